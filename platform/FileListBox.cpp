#include "FileListBox.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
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

// The file names in a folder that match one of the patterns, without regard to letter case,
// as the platform matches them. Files are ordinary files, also hidden ones, links to files
// and the other non-folders; "." and ".." and folders are left out.
QStringList matchingFiles(const QString& folder, const QString& mask)
{
    QStringList names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    // "*.*" matches every file, with or without an extension. A pattern "*.ext" is a test
    // of the name's end; anything else a wildcard expression.
    QStringList suffixes;
    QList<QRegularExpression> others;
    bool everything = false;
    for (const QString& pattern : mask.split(u';', Qt::SkipEmptyParts)) {
        const QString rest = pattern.mid(1);
        if (pattern == u"*.*" || pattern == u"*")
            everything = true;
        else if (pattern.startsWith(u'*') && !rest.contains(u'*') && !rest.contains(u'?') && !rest.contains(u'['))
            suffixes << rest;
        else
            others << QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern),
                                         QRegularExpression::CaseInsensitiveOption);
    }
    const int fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const char* raw = entry->d_name;
        if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0)))
            continue;
        bool folderEntry = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat st;
            // A link counts as what it points at; a broken link as a file.
            folderEntry = ::fstatat(fd, raw, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (folderEntry)
            continue;
        const QString name = QFile::decodeName(raw);
        bool match = everything;
        for (qsizetype i = 0; !match && i < suffixes.size(); ++i)
            match = name.size() > suffixes[i].size() - 1 && name.endsWith(suffixes[i], Qt::CaseInsensitive);
        for (qsizetype i = 0; !match && i < others.size(); ++i)
            match = others[i].match(name).hasMatch();
        if (match)
            names << name;
    }
    ::closedir(dir);
    return names;
}

// Sorts names by a key made once for each; equal keys keep their order.
template <typename KeyOf, typename Less>
void sortByKey(QStringList& names, KeyOf keyOf, Less less)
{
    using Key = decltype(keyOf(QString()));
    std::vector<std::pair<Key, qsizetype>> keys;
    keys.reserve(static_cast<size_t>(names.size()));
    for (qsizetype i = 0; i < names.size(); ++i)
        keys.emplace_back(keyOf(names[i]), i);
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) { return less(a.first, b.first); });
    QStringList sorted;
    sorted.reserve(names.size());
    for (const auto& key : keys)
        sorted << names[key.second];
    names = std::move(sorted);
}

// The folder's matching names in the list's order.
QStringList sortedMatchingFiles(const QString& folder, const QString& mask)
{
    QStringList names = matchingFiles(folder, mask);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    if (collator.locale().language() == QLocale::C) {
        // Here Qt's collator compares the case-folded texts (and its keys would keep case).
        sortByKey(
            names, [](const QString& name) { return name.toCaseFolded(); },
            [](const QString& x, const QString& y) { return x < y; });
    } else {
        // The collator's keys compare as the collator does, at a fraction of its cost.
        sortByKey(
            names, [&](const QString& name) { return collator.sortKey(name); },
            [](const QCollatorSortKey& x, const QCollatorSortKey& y) { return x.compare(y) < 0; });
    }
    return names;
}

} // namespace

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
} // namespace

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
