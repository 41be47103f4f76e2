#pragma once
// The file list box: the files of one folder that match a mask, sorted without regard to
// letter case. Every refill leaves no entry selected and then fires Change; so does a move
// of the selection by the user, but not one made by the program.
//
// Setting the folder or the mask of a list that is not on the screen starts one reading of
// the folder on a worker thread, which the list takes when it is first shown, used or asked
// about; so a big folder is read once at start-up, while the rest of the program starts.
// ReadFolderAhead starts that reading before the list exists.
// Update() always reads the folder as it is now.

#include <QListView>
#include <QSet>
#include <QStringListModel>

#include <functional>
#include <memory>
#include <vector>

class FolderReading;

// Starts reading a folder before any list is given it: the first list then given this folder
// and mask takes the reading as its own.
void ReadFolderAhead(const QString& folder, const QString& mask);

// Test seam: runs on the worker thread of each reading ahead, with its folder and mask, just
// before the folder is read.
void SetFolderReadAheadHook(std::function<void(const QString& folder, const QString& mask)> hook);

class TFileListBox : public QListView {
    Q_OBJECT
public:
    explicit TFileListBox(QWidget* parent = nullptr);
    ~TFileListBox() override;

    // Setting the folder makes it the process's current folder, as the class library does.
    void SetDirectory(const QString& folder);
    QString Directory() const { return m_directory; }
    void SetMask(const QString& mask);
    // Refill from the folder, now.
    void Update();

    // These first fill a list whose folder or mask has changed, which fires Change.
    int Count();
    QString Entry(int index);
    // Every entry, in list order.
    QStringList Entries();
    // -1 when no entry is selected.
    int ItemIndex();
    // Selects an entry (-1: none) without firing Change.
    void SetItemIndex(int index);
    // Position (0-based) of the entry equal to name without regard to case; -1 when none.
    int IndexOfName(const QString& name);
    // The platform's virtual-key code of a Qt key for the keys the program uses (Delete 46,
    // Enter 13); 0 for every other key.
    static int VirtualKeyCode(int key);

signals:
    void Change();
    void DblClick();
    // A released key that has a virtual-key code: 46 for Delete, 13 for Enter.
    void KeyUp(int key);

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // Fills the list when a setting has changed since the last filling.
    void fillWhenStale();
    void stale();
    void fill(const QStringList& names);

    // The model holds the names alone, so a big folder costs the memory of its names and no
    // item object for each of them.
    QStringListModel* m_model;
    QString m_directory;
    bool m_stale = true;
    QString m_mask = QStringLiteral("*.*");
    bool m_programmatic = false;
    // Keys pressed here and not yet released: a release acts only where its press came, not
    // after the press closed a box that an earlier release had opened.
    QSet<int> m_pressed;
    // The reading started for the settings of a list not yet seen.
    std::unique_ptr<FolderReading> m_reading;
    // Readings no longer wanted, left to end on their own rather than waited for.
    std::vector<std::unique_ptr<FolderReading>> m_dropped;
    void dropReading();
};
