/*
 * Keeps the lines in m_lines as the one record of the grid's content; the table items only mirror
 * them, one row per line plus a blank row when there are none. Typing reaches m_lines through the
 * delegate's textEdited connection into setCellText, which emits StringsChanging and StringsChange
 * around each change. Key presses in a cell editor pass through the delegate's event filter into
 * gridKey before the editor sees them. m_filling is set while the grid itself rewrites items or
 * moves the cursor, so cellEdited, currentMoved and focusInEvent ignore the signals and events
 * this raises.
 */
#include "ValueListEditor.h"

#include "Dialogs.h"
#include "VclControls.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace {
// Shown by the validator for an "=" brought in by paste or other roads, and by gridKey for a typed
// one.
const QString kKeyRefused = QStringLiteral("A key may not contain '='");
}  // namespace

// A key cell refuses a change that would bring "=" into it, by whatever road; the grid's
// message follows once the edit has undone the change.
class TKeyCellValidator : public TEditValidator {
public:
    TKeyCellValidator(TValueListEditor* grid, QObject* parent)
        : TEditValidator(OneLine | CodePage, parent), m_grid(grid)
    {
    }
    // Returning Invalid makes the QLineEdit keep its previous text; the box is queued so it opens
    // after the edit has finished handling the input, and it is dropped if the grid is gone by
    // then.
    State validate(QString& input, int& pos) const override
    {
        const State state = TEditValidator::validate(input, pos);
        if (!input.contains(u'='))
            return state;
        QMetaObject::invokeMethod(
            m_grid, [] { ShowErrorBox(kKeyRefused); }, Qt::QueuedConnection);
        return Invalid;
    }

private:
    TValueListEditor* m_grid;
};

// Cell editors that report every keystroke to the grid.
class TValueListDelegate : public QStyledItemDelegate {
public:
    explicit TValueListDelegate(TValueListEditor* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    // The validators are children of the editor and go with it. The grid learns of the editor
    // before it is shown, so Escape knows the cell's original text.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        auto* editor = new QLineEdit(parent);
        editor->setFrame(false);
        Q_UNUSED(option);
        if (index.column() == 0)
            editor->setValidator(new TKeyCellValidator(m_grid, editor));
        else
            editor->setValidator(new TEditValidator(TEditValidator::OneLine | TEditValidator::CodePage, editor));
        m_grid->editorOpened(editor, index);
        // textEdited fires only for the user's changes, not for setText, so each keystroke
        // rewrites the line and programmatic changes do not come back here.
        QObject::connect(editor, &QLineEdit::textEdited, m_grid,
                         [grid = m_grid, editor](const QString& text) { grid->editorTextEdited(editor, text); });
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        // The cell's own edit changed the model: the caret stays where the user types.
        auto* edit = qobject_cast<QLineEdit*>(editor);
        if (edit && edit->text() == index.data(Qt::EditRole).toString())
            return;
        // Where the texts differ, the change came from elsewhere and replaces the editor's text.
        QStyledItemDelegate::setEditorData(editor, index);
    }

protected:
    // The view installs the delegate as its editors' event filter, so gridKey sees each key before
    // the editor; true swallows it.
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto* editor = qobject_cast<QLineEdit*>(object);
            if (editor && m_grid->gridKey(static_cast<QKeyEvent*>(event), editor))
                return true;
        }
        // The cell stays open, text and caret as they were, while another window has the
        // focus: a message box, a menu, another program.
        if (event->type() == QEvent::FocusOut) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // Returning false skips the base filter, which would commit the cell and close the
            // editor on focus-out.
            if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
                return false;
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    TValueListEditor* m_grid;
};

// All edit triggers open the editor on any click, key or move of the current cell; placeCursor
// removes the last one when needed.
TValueListEditor::TValueListEditor(QWidget* parent) : QTableWidget(parent)
{
    setColumnCount(2);
    setRowCount(1);
    setItemDelegate(new TValueListDelegate(this));
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::AllEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
    setTabKeyNavigation(false);
    setWordWrap(false);
    SetTitleCaptions({});
    rebuildRows();
    // Connected after rebuildRows, whose item changes must not count as edits.
    connect(this, &QTableWidget::itemChanged, this, &TValueListEditor::cellEdited);
    connect(this, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int previousRow, int) { currentMoved(row, previousRow); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &TValueListEditor::TopLeftChanged);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &TValueListEditor::TopLeftChanged);
}

// "a=b=c" gives key "a" and value "b=c"; "abc" gives key "" and value "abc".
QString TValueListEditor::KeyOf(const QString& line)
{
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? QString() : line.left(eq);
}

QString TValueListEditor::ValueOf(const QString& line)
{
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? line : line.mid(eq + 1);
}

// Only "" and "=" count; " =" is a line with a key.
bool TValueListEditor::IsEmptyRow(const QString& line)
{
    return line.isEmpty() || line == u"=";
}

QLineEdit* TValueListEditor::CellEditor() const
{
    return m_editor;
}

void TValueListEditor::closeCellEditor()
{
    if (m_editor)
        closeEditor(m_editor, QAbstractItemDelegate::NoHint);
    m_editor = nullptr;
    m_editIndex = QPersistentModelIndex();
}

// Clears the record however the view closes the editor, so showCellEditor can open a new one.
void TValueListEditor::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    if (editor == m_editor) {
        m_editor = nullptr;
        m_editIndex = QPersistentModelIndex();
    }
    QTableWidget::closeEditor(editor, hint);
}

void TValueListEditor::SetStrings(const QStringList& lines)
{
    const bool focused = hasGridFocus();
    emit StringsChanging();
    {
        // Held through closing, rebuilding and placing the cursor: currentMoved would otherwise
        // delete the old current row if it was empty, and the editor would open halfway through.
        const QScopedValueRollback filling(m_filling, true);
        closeCellEditor();
        m_lines = lines;
        rebuildRows();
        placeCursor(0, qMax(0, currentColumn()), false);
        // The view lays its rows out later by itself; done now, the scroll that the new lines
        // bring comes with them and not after the caller has finished.
        doItemsLayout();
        scrollToTop();
    }
    if (focused)
        showCellEditor();
    emit StringsChange();
}

void TValueListEditor::InsertLine(int index, const QString& line)
{
    emit StringsChanging();
    {
        const QScopedValueRollback filling(m_filling, true);
        m_lines.insert(index, line);
        // An empty list already shows its blank row, so the first line takes it over rather than
        // adding one.
        if (m_lines.size() > 1)
            insertRow(index);
        showLine(index);
    }
    emit StringsChange();
}

void TValueListEditor::DeleteLine(int index)
{
    if (index < 0 || index >= m_lines.size())
        return;
    emit StringsChanging();
    {
        const QScopedValueRollback filling(m_filling, true);
        // An editor on another row stays open; its persistent index follows its row.
        if (m_editor && m_editIndex.row() == index)
            closeCellEditor();
        // The cursor moves before the removal: to the next line, which then takes this row number,
        // or up from the last. With lines a, b, c and the cursor on c, it goes to b. m_filling
        // keeps currentMoved from deleting anything on this move.
        if (currentRow() == index && m_lines.size() > 1)
            placeCursor(index + 1 < m_lines.size() ? index + 1 : index - 1, qMax(0, currentColumn()), hasGridFocus());
        m_lines.removeAt(index);
        // The last line's row stays as the blank row, its items emptied.
        if (m_lines.isEmpty()) {
            item(0, 0)->setText(QString());
            item(0, 1)->setText(QString());
        } else {
            removeRow(index);
        }
    }
    emit StringsChange();
}

void TValueListEditor::focusInEvent(QFocusEvent* event)
{
    QTableWidget::focusInEvent(event);
    // The cell editor is always shown while the grid has the focus.
    if (!m_filling)
        showCellEditor();
}

void TValueListEditor::showCellEditor()
{
    // The QPointer is null once the editor is deleted, and the index is invalid once its row has
    // gone; either lets a new editor open.
    if ((!m_editor || !m_editIndex.isValid()) && currentIndex().isValid() && state() != EditingState)
        edit(currentIndex());
}

void TValueListEditor::SetTitleCaptions(const QStringList& titles)
{
    m_titles = titles;
    // Titles beyond the second are kept but not shown.
    setHorizontalHeaderLabels({titles.value(0), titles.value(1)});
}

void TValueListEditor::SetRow(int row)
{
    // SetRow(1) makes table row 0 current.
    placeCursor(row - 1, qMax(0, currentColumn()), hasGridFocus());
}

bool TValueListEditor::hasGridFocus() const
{
    const QWidget* focus = QApplication::focusWidget();
    // The cell editor lives inside the grid, so focus in it counts.
    return focus && (focus == this || isAncestorOf(focus));
}

void TValueListEditor::placeCursor(int row, int col, bool openEditor)
{
    // The cell editor would take the focus from wherever the command was given.
    if (openEditor) {
        setCurrentCell(row, col);
        return;
    }
    const EditTriggers triggers = editTriggers();
    // Without CurrentChanged the move opens no editor; the triggers come back at once.
    setEditTriggers(triggers & ~CurrentChanged);
    setCurrentCell(row, col);
    setEditTriggers(triggers);
}

void TValueListEditor::SetTabs(bool tabs)
{
    m_tabs = tabs;
    setTabKeyNavigation(tabs);
}

void TValueListEditor::rebuildRows()
{
    const QScopedValueRollback filling(m_filling, true);
    // The rebuild's itemChanged and currentCellChanged signals reach nobody.
    const bool blocked = blockSignals(true);
    clearContents();
    setRowCount(qMax<qsizetype>(1, m_lines.size()));
    for (int i = 0; i < m_lines.size(); ++i)
        showLine(i);
    if (m_lines.isEmpty()) {
        // The blank row gets real items, so item(0, 0) and item(0, 1) are never null.
        setItem(0, 0, new QTableWidgetItem());
        setItem(0, 1, new QTableWidgetItem());
    }
    blockSignals(blocked);
}

void TValueListEditor::showLine(int index)
{
    const QScopedValueRollback filling(m_filling, true);
    const QString& line = m_lines.at(index);
    setItem(index, 0, new QTableWidgetItem(KeyOf(line)));
    setItem(index, 1, new QTableWidgetItem(ValueOf(line)));
}

// The line is rebuilt from the other column's stored part, always with an "=": typing "x" as the
// key of the line "abc" gives "x=abc". On an empty table, typing "k" as a key makes the first line
// "k=".
void TValueListEditor::setCellText(int row, int col, const QString& text)
{
    const QString key = col == 0 ? text : (row < m_lines.size() ? KeyOf(m_lines.at(row)) : QString());
    const QString value = col == 1 ? text : (row < m_lines.size() ? ValueOf(m_lines.at(row)) : QString());
    emit StringsChanging();
    // Typing into the blank row of an empty table makes the first line.
    if (row >= m_lines.size())
        m_lines.append(key + u'=' + value);
    else
        m_lines[row] = key + u'=' + value;
    {
        const QScopedValueRollback filling(m_filling, true);
        // Under m_filling, the itemChanged this raises does not come back through cellEdited.
        if (QTableWidgetItem* it = item(row, col))
            it->setText(text);
    }
    emit StringsChange();
}

void TValueListEditor::cellEdited(QTableWidgetItem* item)
{
    if (m_filling || !item)
        return;
    const int row = item->row();
    const QString current =
        row < m_lines.size() ? (item->column() == 0 ? KeyOf(m_lines.at(row)) : ValueOf(m_lines.at(row))) : QString();
    // A commit of text that typing has already written changes nothing.
    if (item->text() != current)
        setCellText(row, item->column(), item->text());
}

void TValueListEditor::editorOpened(QLineEdit* editor, const QModelIndex& index)
{
    m_editor = editor;
    m_editIndex = index;
    const QTableWidgetItem* it = item(index.row(), index.column());
    m_editOriginal = it ? it->text() : QString();
}

void TValueListEditor::editorTextEdited(QLineEdit* editor, const QString& text)
{
    // Signals from an editor that is no longer the open one, or whose row has been deleted, are
    // dropped.
    if (editor != m_editor || !m_editIndex.isValid())
        return;
    setCellText(m_editIndex.row(), m_editIndex.column(), text);
}

void TValueListEditor::currentMoved(int row, int previousRow)
{
    if (m_filling || previousRow == row || previousRow < 0 || previousRow >= m_lines.size())
        return;
    // The cursor has already left, so DeleteLine leaves the cursor where it is.
    if (IsEmptyRow(m_lines.at(previousRow)))
        DeleteLine(previousRow);
}

bool TValueListEditor::gridKey(QKeyEvent* event, QLineEdit* editor)
{
    // Neither typed nor a key press of the grid.
    if (IsMenuKey(event))
        return true;
    // Emitted before the grid acts, also for keys it then refuses, such as "=" in a key cell.
    if (!event->text().isEmpty())
        emit KeyPress(event->text().at(0));
    const int row = currentRow();
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    // Refused here so the editor never receives it and the message appears at once.
    if (editor && m_editIndex.column() == 0 && event->text() == u"=") {
        ShowErrorBox(kKeyRefused);
        return true;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Handled here alone: neither the cell editor nor the view acts on it again.
        return true;
    case Qt::Key_Down:
        if (mods == Qt::ControlModifier) {
            SetRow(LastRow());
            return true;
        }
        // An empty last row swallows Down, so no second blank row is added. With lines ["a=1"],
        // Down on row 0 appends "=" and moves to it.
        if (mods == Qt::NoModifier && row == m_lines.size() - 1) {
            if (!KeyOf(m_lines.at(row)).isEmpty()) {
                InsertLine(int(m_lines.size()), QStringLiteral("="));
                SetRow(LastRow());
            }
            return true;
        }
        break;
    case Qt::Key_Up:
        if (mods == Qt::ControlModifier) {
            SetRow(1);
            return true;
        }
        break;
    case Qt::Key_Insert:
        // The blank line goes above the current one; the current cell moves down with its line,
        // and SetRow(row + 1) brings it back onto the new blank row.
        if (mods == Qt::NoModifier && row >= 0 && row < m_lines.size()) {
            if (!KeyOf(m_lines.at(row)).isEmpty()) {
                InsertLine(row, QStringLiteral("="));
                SetRow(row + 1);
            }
            return true;
        }
        break;
    case Qt::Key_Escape:
        if (editor && editor->text() != m_editOriginal) {
            // setText raises no textEdited, so the line is restored explicitly. A second Esc then
            // removes the row if it is empty.
            editor->setText(m_editOriginal);
            if (m_editIndex.isValid())
                setCellText(m_editIndex.row(), m_editIndex.column(), m_editOriginal);
            return true;
        }
        if (row >= 0 && row < m_lines.size() && IsEmptyRow(m_lines.at(row))) {
            DeleteLine(row);
            return true;
        }
        // Esc is always consumed.
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (!m_tabs) {
            leaveGrid(event->key() == Qt::Key_Tab);
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

void TValueListEditor::keyPressEvent(QKeyEvent* event)
{
    // A key that the focused cell editor passed on has been through gridKey already.
    const bool fromEditor = m_editor && m_editor->hasFocus();
    // Keys from the grid itself go through gridKey here.
    if (!fromEditor && gridKey(event, nullptr))
        return;
    QTableWidget::keyPressEvent(event);
}

bool TValueListEditor::focusNextPrevChild(bool next)
{
    if (m_tabs)
        return QTableWidget::focusNextPrevChild(next);
    // Tab leaves the grid whether it comes from the focus chain or from gridKey.
    leaveGrid(next);
    return true;
}

void TValueListEditor::leaveGrid(bool next)
{
    // The next control in the focus chain that is not part of the grid.
    QWidget* w = this;
    // The chain is a cycle back to the grid; the guard bounds the walk.
    for (int guard = 0; guard < 1000; ++guard) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == this)
            return;
        // The grid's own children are skipped: its editor, scroll bars and headers.
        if (isAncestorOf(w))
            continue;
        // When no control qualifies, the focus stays where it is.
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(window()) && w->isEnabled()) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}
