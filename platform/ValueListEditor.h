#pragma once
// The value-list grid: a title row, then one row per line "key=value". The key is the text
// before the first "=", the value the rest; a line without "=" shows an empty key.
// Editing a cell rewrites its line while the user types. A cell is a one-line edit of the code
// page (VclControls.h); a key cell refuses "=" with a message and keeps its text and caret.
// An empty table shows one blank row to type into. Down on the last row appends an empty row,
// Insert inserts one above, Ctrl+Up and Ctrl+Down go to the first and the last row; an empty
// row goes away when the cursor leaves it, and by Esc, which first restores a cell being
// edited. Alt with a letter types nothing.

#include <QPersistentModelIndex>
#include <QPointer>
#include <QStringList>
#include <QTableWidget>

class QLineEdit;

class TValueListEditor : public QTableWidget {
    Q_OBJECT
public:
    explicit TValueListEditor(QWidget* parent = nullptr);

    const QStringList& Strings() const { return m_lines; }
    // Replaces all lines at once: one Changing and one Change. The first line becomes the
    // current row and the view settles at once, so no scroll of it comes later.
    void SetStrings(const QStringList& lines);
    void ClearStrings() { SetStrings(QStringList()); }
    // Inserts a line before index (index == count appends).
    void InsertLine(int index, const QString& line);
    // Removes a line. When it is the current row's, the cursor stays on the same row number,
    // which then shows the following line, or moves up one row from the last.
    void DeleteLine(int index);

    static QString KeyOf(const QString& line);
    static QString ValueOf(const QString& line);
    static bool IsEmptyRow(const QString& line);

    // Column titles; a column without a title shows an empty one.
    void SetTitleCaptions(const QStringList& titles);
    const QStringList& TitleCaptions() const { return m_titles; }

    // Row numbers as the class library counts them: 0 is the title row, lines start at 1.
    int Row() const { return currentRow() + 1; }
    void SetRow(int row);
    // Row of the last line, or 1 for the blank row of an empty table.
    int LastRow() const { return qMax<int>(1, int(m_lines.size())); }

    int ColCount() const { return columnCount(); }
    int ColWidth(int col) const { return columnWidth(col); }
    void SetColWidth(int col, int width) { setColumnWidth(col, width); }

    // TAB moves between cells while set; otherwise it leaves the grid.
    void SetTabs(bool tabs);
    bool Tabs() const { return m_tabs; }

    // The cell editor, while one is open.
    QLineEdit* CellEditor() const;

signals:
    void StringsChanging();
    void StringsChange();
    void TopLeftChanged();
    // Every key that produces a character, also those typed into the cell editor.
    void KeyPress(QChar key);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    friend class TValueListDelegate;
    void rebuildRows();
    void showLine(int index);
    void setCellText(int row, int col, const QString& text);
    void cellEdited(QTableWidgetItem* item);
    void currentMoved(int row, int previousRow);
    void editorOpened(QLineEdit* editor, const QModelIndex& index);
    void editorTextEdited(QLineEdit* editor, const QString& text);
    // Grid keys, from the grid or from its cell editor; true when the key was used.
    bool gridKey(QKeyEvent* event, QLineEdit* editor);
    void leaveGrid(bool next);
    void closeCellEditor();
    void showCellEditor();
    bool hasGridFocus() const;
    // Moves the cursor; the cell editor opens on the new cell only when asked.
    void placeCursor(int row, int col, bool openEditor);

    QStringList m_lines;
    QStringList m_titles;
    bool m_tabs = false;
    bool m_filling = false;
    QPointer<QLineEdit> m_editor;
    QString m_editOriginal;
    // The cell being edited; it moves with the rows inserted or removed above it and becomes
    // invalid when its own row goes.
    QPersistentModelIndex m_editIndex;
};
