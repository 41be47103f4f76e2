#pragma once
// The file list box: the files of one folder that match a mask, sorted without regard to
// letter case. Every refill leaves no entry selected and then fires Change; so does a move
// of the selection by the user, but not one made by the program.

#include <QListWidget>

class TFileListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TFileListBox(QWidget* parent = nullptr);

    // Setting the folder makes it the process's current folder, as the class library does.
    void SetDirectory(const QString& folder);
    QString Directory() const { return m_directory; }
    void SetMask(const QString& mask);
    QString Mask() const { return m_mask; }
    // Refill from the folder.
    void Update();

    int Count() const { return count(); }
    QString Entry(int index) const;
    // -1 when no entry is selected.
    int ItemIndex() const;
    // Selects an entry (-1: none) without firing Change.
    void SetItemIndex(int index);
    // Position (0-based) of the entry equal to name without regard to case; -1 when none.
    int IndexOfName(const QString& name) const;

signals:
    void Change();
    void DblClick();
    // The virtual-key code: 46 for Delete, 13 for Enter.
    void KeyUp(int key);

protected:
    void keyReleaseEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QString m_directory;
    QString m_mask = QStringLiteral("*.*");
    bool m_programmatic = false;
};
