#include "FileListBox.h"

#include "FolderSort.h"
#include "Parallel.h"

#include <QDir>
#include <QKeyEvent>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace {

std::function<void(const QString&, const QString&)>& readAheadHook()
{
    static std::function<void(const QString&, const QString&)> hook;
    return hook;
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
        // No thread to be had: the folder is read when the list first takes the reading.
        if (!m_worker.Start([this] { run(); }))
            m_finished = true;
    }
    FolderReading(const FolderReading&) = delete;
    FolderReading& operator=(const FolderReading&) = delete;

    // Takes another mask for the same folder; false when the reading is under way already.
    bool Retarget(const QString& folder, const QString& mask)
    {
        const std::lock_guard guard(m_lock);
        if (m_started || folder != m_folder)
            return false;
        m_mask = mask;
        return true;
    }

    const QString& Folder() const { return m_folder; }
    QString Mask()
    {
        const std::lock_guard guard(m_lock);
        return m_mask;
    }

    bool Finished() const { return m_finished; }

    // Waits for the reading; the names when it was made for this folder and mask.
    std::optional<QStringList> Take(const QString& folder, const QString& mask)
    {
        m_worker.Wait();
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
            m_names = SortedFolder(m_folder, mask);
            m_done = true;
        } catch (...) {
        }
        m_finished = true;
    }

    std::mutex m_lock;
    const QString m_folder;
    QString m_mask;
    bool m_started = false;
    bool m_done = false;  // written by the worker, read after waiting for it
    std::atomic<bool> m_finished = false;
    QStringList m_names;
    // Last, so that the worker ends before what it uses.
    TJobs m_worker;
};

namespace {
// The reading started before any list was given its folder.
std::unique_ptr<FolderReading>& readingAhead()
{
    static std::unique_ptr<FolderReading> reading;
    return reading;
}
}  // namespace

void ReadFolderAhead(const QString& folder, const QString& mask)
{
    readingAhead() = std::make_unique<FolderReading>(folder, mask);
}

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
    if (m_reading && m_reading->Retarget(m_directory, m_mask))
        return;
    dropReading();
    std::unique_ptr<FolderReading>& ahead = readingAhead();
    if (ahead && ahead->Folder() == m_directory) {
        if (ahead->Mask() == m_mask)
            m_reading = std::move(ahead);
        // Else its mask is about to be set, as at start-up; until then a use of the list reads
        // the folder itself.
        return;
    }
    m_reading = std::make_unique<FolderReading>(m_directory, m_mask);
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
    fill(SortedFolder(m_directory, m_mask));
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

void TFileListBox::keyPressEvent(QKeyEvent* event)
{
    if (!event->isAutoRepeat())
        m_pressed.insert(event->key());
    QListView::keyPressEvent(event);
}

void TFileListBox::keyReleaseEvent(QKeyEvent* event)
{
    QListView::keyReleaseEvent(event);
    if (event->isAutoRepeat() || !m_pressed.remove(event->key()))
        return;
    // The class library passes the platform's virtual-key codes; Qt's key numbers are not
    // those (the "." key is 0x2E, the code of Delete), so only the keys named here map.
    const int code = VirtualKeyCode(event->key());
    if (code != 0)
        emit KeyUp(code);
}

void TFileListBox::focusOutEvent(QFocusEvent* event)
{
    // Their releases come elsewhere.
    m_pressed.clear();
    QListView::focusOutEvent(event);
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
