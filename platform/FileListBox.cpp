#include "FileListBox.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

std::function<void(const QString&, const QString&)>& readAheadHook()
{
    static std::function<void(const QString&, const QString&)> hook;
    return hook;
}

// The names of a folder's files, in the folder's order, in one block of bytes: files are
// ordinary files, also hidden ones, links to files and the other non-folders; "." and ".."
// and folders are left out.
struct RawNames {
    std::string bytes;  // each name ends in a NUL
    std::vector<size_t> starts;
};

RawNames folderFiles(const QString& folder)
{
    RawNames raw;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return raw;
    const int fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        bool folderEntry = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat st;
            // A link counts as what it points at; a broken link as a file.
            folderEntry = ::fstatat(fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (folderEntry)
            continue;
        raw.starts.push_back(raw.bytes.size());
        raw.bytes.append(name, std::strlen(name) + 1);
    }
    ::closedir(dir);
    return raw;
}

// Whether a file name matches one of the mask's patterns, without regard to letter case, as
// the platform matches them. Each thread has its own.
class MaskMatcher {
public:
    explicit MaskMatcher(const QString& mask)
    {
        // "*.*" matches every file, with or without an extension. A pattern "*.ext" is a test
        // of the name's end; anything else a wildcard expression.
        for (const QString& pattern : mask.split(u';', Qt::SkipEmptyParts)) {
            const QString rest = pattern.mid(1);
            if (pattern == u"*.*" || pattern == u"*")
                m_everything = true;
            else if (pattern.startsWith(u'*') && !rest.contains(u'*') && !rest.contains(u'?') && !rest.contains(u'['))
                m_suffixes << rest;
            else
                m_others << QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern),
                                               QRegularExpression::CaseInsensitiveOption);
        }
    }
    bool Matches(const QString& name) const
    {
        bool match = m_everything;
        for (qsizetype i = 0; !match && i < m_suffixes.size(); ++i)
            match = name.size() > m_suffixes[i].size() - 1 && name.endsWith(m_suffixes[i], Qt::CaseInsensitive);
        for (qsizetype i = 0; !match && i < m_others.size(); ++i)
            match = m_others[i].match(name).hasMatch();
        return match;
    }

private:
    QStringList m_suffixes;
    QList<QRegularExpression> m_others;
    bool m_everything = false;
};

// Runs job(part) for each of parts parts at once; parts for which no thread can be had run
// on the calling thread.
void inParallel(int parts, const std::function<void(int)>& job)
{
    std::vector<std::thread> threads;
    int part = 1;
    try {
        for (; part < parts; ++part)
            threads.emplace_back(job, part);
    } catch (const std::system_error&) {
    }
    for (int rest = part; rest < parts; ++rest)
        job(rest);
    job(0);
    for (std::thread& t : threads)
        t.join();
}

// How many of the first d items of the stable merge of x and y come from x: those of y come
// first only when less than x's.
template <typename T, typename Less>
size_t mergeSplit(const std::vector<T>& x, const std::vector<T>& y, size_t d, Less less)
{
    size_t lo = d > y.size() ? d - y.size() : 0;
    size_t hi = std::min(d, x.size());
    while (lo < hi) {
        const size_t i = (lo + hi) / 2;
        if (less(y[d - i - 1], x[i]))
            hi = i;
        else
            lo = i + 1;
    }
    return lo;
}

// The matching names sorted by a key made once for each; equal keys keep the folder's order.
// A big folder is decoded, matched, keyed and sorted in parts on all cores, then merged.
template <typename KeyMaker, typename Less>
QStringList sortByKey(const RawNames& raw, const QString& mask, KeyMaker makeKeyOf, Less less)
{
    using Key = decltype(makeKeyOf()(QString()));
    using Item = std::pair<Key, QString>;
    const size_t count = raw.starts.size();
    const int parts = count < 4096 ? 1 : qBound(1, QThread::idealThreadCount(), 16);
    std::vector<std::vector<Item>> sorted(static_cast<size_t>(parts));
    inParallel(parts, [&](int part) {
        const MaskMatcher matcher(mask);
        const auto partKeyOf = makeKeyOf();
        std::vector<Item>& items = sorted[size_t(part)];
        const size_t first = count * size_t(part) / size_t(parts);
        const size_t last = count * size_t(part + 1) / size_t(parts);
        items.reserve(last - first);
        for (size_t i = first; i < last; ++i) {
            QString name = QFile::decodeName(raw.bytes.data() + raw.starts[i]);
            if (matcher.Matches(name)) {
                auto key = partKeyOf(name);
                items.emplace_back(std::move(key), std::move(name));
            }
        }
        std::stable_sort(items.begin(), items.end(),
                         [&](const Item& a, const Item& b) { return less(a.first, b.first); });
    });
    // Neighbouring parts merged in pairs, on all cores, until one run is left: of equal keys
    // the earlier part's name first, as the folder has it. The runs hold pointers, so the keys
    // stay where they were made.
    std::vector<std::vector<Item*>> runs(sorted.size());
    for (size_t p = 0; p < sorted.size(); ++p) {
        runs[p].reserve(sorted[p].size());
        for (Item& item : sorted[p])
            runs[p].push_back(&item);
    }
    const auto itemLess = [&](const Item* a, const Item* b) { return less(a->first, b->first); };
    for (size_t width = 1; width < runs.size(); width *= 2) {
        // Each pair's merge is cut into pieces, so that all cores work also on the last one.
        const size_t pairs = (runs.size() + 2 * width - 1) / (2 * width);
        const size_t pieces = std::max<size_t>(1, size_t(parts) / pairs);
        std::vector<std::vector<Item*>> merged(pairs);
        for (size_t pair = 0; pair < pairs; ++pair) {
            const size_t a = pair * 2 * width;
            if (a + width < runs.size())
                merged[pair].resize(runs[a].size() + runs[a + width].size());
        }
        inParallel(int(pairs * pieces), [&](int task) {
            const size_t pair = size_t(task) % pairs;
            const size_t piece = size_t(task) / pairs;
            const size_t a = pair * 2 * width;
            if (a + width >= runs.size())
                return;
            const std::vector<Item*>& x = runs[a];
            const std::vector<Item*>& y = runs[a + width];
            std::vector<Item*>& out = merged[pair];
            const size_t from = out.size() * piece / pieces;
            const size_t to = out.size() * (piece + 1) / pieces;
            const size_t i = mergeSplit(x, y, from, itemLess);
            const size_t k = mergeSplit(x, y, to, itemLess);
            std::merge(x.begin() + qsizetype(i), x.begin() + qsizetype(k), y.begin() + qsizetype(from - i),
                       y.begin() + qsizetype(to - k), out.begin() + qsizetype(from), itemLess);
        });
        for (size_t pair = 0; pair < pairs; ++pair) {
            const size_t a = pair * 2 * width;
            if (a + width < runs.size()) {
                runs[a].swap(merged[pair]);
                std::vector<Item*>().swap(runs[a + width]);
            }
        }
    }
    // The names taken out in slices on all cores: one thread alone waits on the memory.
    const std::vector<Item*>& order = runs[0];
    QStringList names(qsizetype(order.size()));
    QString* out = names.data();
    inParallel(parts, [&](int part) {
        const size_t last = order.size() * size_t(part + 1) / size_t(parts);
        for (size_t i = order.size() * size_t(part) / size_t(parts); i < last; ++i)
            out[i] = std::move(order[i]->second);
    });
    // The keys go where they were made.
    inParallel(parts, [&](int part) { std::vector<Item>().swap(sorted[size_t(part)]); });
    return names;
}

// The folder's matching names in the list's order.
QStringList sortedMatchingFiles(const QString& folder, const QString& mask)
{
    const RawNames raw = folderFiles(folder);
    const QLocale locale;
    if (locale.language() == QLocale::C) {
        // Here Qt's collator compares the case-folded texts (and its keys would keep case).
        return sortByKey(
            raw, mask, [] { return [](const QString& name) { return name.toCaseFolded(); }; },
            [](const QString& x, const QString& y) { return x < y; });
    }
    // The collator's keys compare as the collator does, at a fraction of its cost. A collator
    // serves one thread.
    return sortByKey(
        raw, mask,
        [] {
            auto collator = std::make_shared<QCollator>();
            collator->setCaseSensitivity(Qt::CaseInsensitive);
            return [collator](const QString& name) { return collator->sortKey(name); };
        },
        [](const QCollatorSortKey& x, const QCollatorSortKey& y) { return x.compare(y) < 0; });
}

}  // namespace

void SetFolderReadAheadHook(std::function<void(const QString&, const QString&)> hook)
{
    readAheadHook() = std::move(hook);
}

// One reading of a folder on a thread of its own. The mask may still change until the
// worker starts on the folder, as it does at start-up right after the folder is set.
class FolderReading {
public:
    FolderReading(const QString& folder, const QString& mask) : m_folder(folder), m_mask(mask)
    {
        try {
            m_worker = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // No thread to be had: the list reads the folder itself when it is first used.
            m_started = true;
            m_finished = true;
        }
    }
    FolderReading(const FolderReading&) = delete;
    FolderReading& operator=(const FolderReading&) = delete;
    ~FolderReading()
    {
        if (m_worker.joinable())
            m_worker.join();
    }

    // Takes another mask for the same folder; false when the reading is under way already.
    bool Retarget(const QString& folder, const QString& mask)
    {
        const std::lock_guard guard(m_lock);
        if (m_started || folder != m_folder)
            return false;
        m_mask = mask;
        return true;
    }

    bool Finished() const { return m_finished; }

    // Waits for the reading; the names when it was made for this folder and mask.
    std::optional<QStringList> Take(const QString& folder, const QString& mask)
    {
        if (m_worker.joinable())
            m_worker.join();
        if (!m_done || folder != m_folder || mask != m_mask)
            return std::nullopt;
        return std::move(m_names);
    }

private:
    void run()
    {
        QString mask;
        {
            const std::lock_guard guard(m_lock);
            m_started = true;
            mask = m_mask;
        }
        if (readAheadHook())
            readAheadHook()(m_folder, mask);
        // A failure here is met again, and reported, when the list reads the folder itself.
        try {
            m_names = sortedMatchingFiles(m_folder, mask);
            m_done = true;
        } catch (...) {
        }
        m_finished = true;
    }

    std::mutex m_lock;
    const QString m_folder;
    QString m_mask;
    bool m_started = false;
    bool m_done = false;  // written by the worker, read after joining it
    std::atomic<bool> m_finished = false;
    QStringList m_names;
    std::thread m_worker;
};

TFileListBox::TFileListBox(QWidget* parent) : QListView(parent), m_model(new QStringListModel(this))
{
    setModel(m_model);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    m_directory = QDir::currentPath();
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        if (!m_programmatic)
            emit Change();
    });
    // Until it is pointed elsewhere the list shows the current folder.
}

TFileListBox::~TFileListBox() = default;

void TFileListBox::dropReading()
{
    std::erase_if(m_dropped, [](const std::unique_ptr<FolderReading>& r) { return r->Finished(); });
    if (m_reading && !m_reading->Finished())
        m_dropped.push_back(std::move(m_reading));
    m_reading.reset();
}

void TFileListBox::SetDirectory(const QString& folder)
{
    m_directory = folder;
    QDir::setCurrent(folder);
    stale();
}

void TFileListBox::SetMask(const QString& mask)
{
    m_mask = mask;
    stale();
}

void TFileListBox::stale()
{
    m_stale = true;
    // A list on the screen shows the change at once.
    if (isVisible()) {
        Update();
        return;
    }
    if (!m_reading || !m_reading->Retarget(m_directory, m_mask)) {
        dropReading();
        m_reading = std::make_unique<FolderReading>(m_directory, m_mask);
    }
}

void TFileListBox::fillWhenStale()
{
    if (!m_stale)
        return;
    std::optional<QStringList> names;
    if (m_reading)
        names = m_reading->Take(m_directory, m_mask);
    if (names)
        fill(*names);
    else
        Update();
}

namespace {
// The events by which the list, or its viewport, is first seen or used.
bool seenOrUsed(QEvent::Type type)
{
    switch (type) {
    case QEvent::Show:
    case QEvent::Paint:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::FocusIn:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        return true;
    default:
        return false;
    }
}
}  // namespace

bool TFileListBox::event(QEvent* event)
{
    if (seenOrUsed(event->type()))
        fillWhenStale();
    return QListView::event(event);
}

bool TFileListBox::viewportEvent(QEvent* event)
{
    if (seenOrUsed(event->type()))
        fillWhenStale();
    return QListView::viewportEvent(event);
}

void TFileListBox::Update()
{
    fill(sortedMatchingFiles(m_directory, m_mask));
}

void TFileListBox::fill(const QStringList& names)
{
    m_stale = false;
    dropReading();
    m_programmatic = true;
    m_model->setStringList(names);
    setCurrentIndex(QModelIndex());
    clearSelection();
    m_programmatic = false;
    emit Change();
}

int TFileListBox::Count()
{
    fillWhenStale();
    return m_model->rowCount();
}

QString TFileListBox::Entry(int index)
{
    fillWhenStale();
    return index >= 0 && index < m_model->rowCount() ? m_model->index(index).data().toString() : QString();
}

QStringList TFileListBox::Entries()
{
    fillWhenStale();
    return m_model->stringList();
}

int TFileListBox::ItemIndex()
{
    fillWhenStale();
    const QModelIndex current = currentIndex();
    return current.isValid() && selectionModel()->isSelected(current) ? current.row() : -1;
}

void TFileListBox::SetItemIndex(int index)
{
    fillWhenStale();
    m_programmatic = true;
    if (index >= 0 && index < m_model->rowCount()) {
        selectionModel()->setCurrentIndex(m_model->index(index), QItemSelectionModel::ClearAndSelect);
    } else {
        setCurrentIndex(QModelIndex());
        clearSelection();
    }
    m_programmatic = false;
}

int TFileListBox::IndexOfName(const QString& name)
{
    fillWhenStale();
    const QStringList& names = m_model->stringList();
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names[i].compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

void TFileListBox::keyReleaseEvent(QKeyEvent* event)
{
    QListView::keyReleaseEvent(event);
    if (event->isAutoRepeat())
        return;
    // The class library passes the platform's virtual-key codes; Qt's key numbers are not
    // those (the "." key is 0x2E, the code of Delete), so only the keys named here map.
    const int code = VirtualKeyCode(event->key());
    if (code != 0)
        emit KeyUp(code);
}

int TFileListBox::VirtualKeyCode(int key)
{
    switch (key) {
    case Qt::Key_Delete:  // the keypad's Delete too, which differs only by its modifier
        return 46;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    default:
        return 0;
    }
}

void TFileListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    QListView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit DblClick();
}
