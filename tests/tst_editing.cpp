// Editing the card's table through the grid and the row commands, and what marks a card changed.

#include "Application.h"
#include "Dialogs.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "Unit5.h"

#include <QClipboard>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollBar>
#include <QtTest>

// Tests how the card's key=value table and its text box are edited through a real main window, and
// when an edit marks the card changed. Each test opens card A through openTable, with a second
// card B to switch to. It then drives clicks, keys, pastes or drops through runStep and enterText,
// and checks the grid's Strings, Row and CardModified, or saves with F2 and compares the archive's
// bytes. init and cleanup set up and tear down the fixture around every test function, so each
// data row starts from fresh cards. SetRow and Row count rows from 1, while setCurrentCell and
// "click r,c" count from 0.
class TstEditing : public QObject {
    Q_OBJECT
private slots:
    void init();
    // Tears the fixture down after every test function, so the next init builds its cards and
    // window again.
    void cleanup() { m_fx.tearDown(); }

    void rowCommands_data();
    void rowCommands();
    void addedRowGoesWhenLeftEmpty();
    void gridKeys_data();
    void gridKeys();
    void typingRewritesTheLine();
    void typingIntoEmptyTable();
    void equalsSignRefusedInKey();
    void equalsSignKeepsTheCell_data();
    void equalsSignKeepsTheCell();
    void lineBreakEndsCellText_data();
    void lineBreakEndsCellText();
    void foreignCharactersAsStored_data();
    void foreignCharactersAsStored();
    void altLetterTypesNothing_data();
    void altLetterTypesNothing();
    void pressInSelectionStartsNoDrag();
    void escapeRestoresThenRemoves();
    void tabKey_data();
    void tabKey();
    void changesMarkTheCard_data();
    void changesMarkTheCard();
    void popupMenuCaptions();
    void keySequences_data();
    void keySequences();
    void addRightAfterOpen_data();
    void addRightAfterOpen();
    void rowCommandLeavesFocus_data();
    void rowCommandLeavesFocus();
    void openDoesNotMarkTheCard_data();
    void openDoesNotMarkTheCard();

private:
    void openTable(const QByteArray& table);
    // The grid that shows card A's table after openTable.
    TValueListEditor* grid() const { return m_fx.form->ListB; }
    // Runs one step of a scripted sequence; the format is described above its definition.
    void runStep(const QString& step);
    // Puts text into a box by "paste", "type" or any other road, which is taken as a drop.
    static void enterText(QWidget* target, const QString& road, const QString& text);
    // Holds the form, the card folder and the card helpers; it is rebuilt for each test function
    // by init.
    MainWindowFixture m_fx;
};

void TstEditing::init()
{
    m_fx.setUp();
    m_fx.start();
    m_fx.form->show();
    // Key clicks reach the widget that has the focus, so the window must be active before any test
    // sends keys; the wait fails the test if activation never comes.
    QApplication::setActiveWindow(m_fx.form.get());
    QVERIFY(QTest::qWaitForWindowActive(m_fx.form.get()));
}

void TstEditing::openTable(const QByteArray& table)
{
    // Card A holds the table under test as its member "A.tbl"; card B, with one line, gives the
    // tests a second card to open.
    m_fx.makeCard("A", {{"A.tbl", table}});
    m_fx.makeCard("B", {{"B.tbl", "b=2\r\n"}});
    // Refreshes the card list so both new cards are in it before "A.tvn" is opened.
    m_fx.form->List->Update();
    m_fx.openEntry("A.tvn");
    QVERIFY(CardOpen);
}

void TstEditing::rowCommands_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("rowAfter");
    QTest::addColumn<bool>("modified");
    // Rows of the table are given as SetRow and Row count them, from 1. The expectations record
    // that Ctrl+D on row 1 leaves the table unchanged and unmarked. On row 3 of three it drops
    // "c=3" and the current row becomes 2. Enter on an empty table adds no line but still marks
    // the card, while Ctrl+A there does neither.
    const QByteArray three = "a=1\r\nb=2\r\nc=3\r\n";
    QTest::newRow("add on an empty table") << QByteArray() << 1 << "add" << QStringList() << 1 << false;
    QTest::newRow("add on the last row") << three << 3 << "add" << QStringList{"a=1", "b=2", "c=3", "="} << 4 << true;
    QTest::newRow("add in the middle") << three << 1 << "add" << QStringList{"a=1", "=", "b=2", "c=3"} << 2 << true;
    QTest::newRow("Enter adds below") << three << 2 << "enter" << QStringList{"a=1", "b=2", "=", "c=3"} << 3 << true;
    QTest::newRow("Enter on an empty table") << QByteArray() << 1 << "enter" << QStringList() << 1 << true;
    QTest::newRow("remove the one line") << QByteArray("a=1\r\n") << 1 << "remove" << QStringList{"a=1"} << 1 << false;
    QTest::newRow("remove the first row") << three << 1 << "remove" << QStringList{"a=1", "b=2", "c=3"} << 1 << false;
    QTest::newRow("remove the last row") << three << 3 << "remove" << QStringList{"a=1", "b=2"} << 2 << true;
    QTest::newRow("remove a middle row") << three << 2 << "remove" << QStringList{"a=1", "c=3"} << 2 << true;
}

void TstEditing::rowCommands()
{
    QFETCH(QByteArray, table);
    QFETCH(int, row);
    QFETCH(QString, command);
    QFETCH(QStringList, lines);
    QFETCH(int, rowAfter);
    QFETCH(bool, modified);
    openTable(table);
    grid()->SetRow(row);
    // Cleared after the open, so only the command under test can set it.
    CardModified = false;
    // Ctrl+A and Ctrl+D go to the main window as shortcuts. Enter goes to the open cell editor
    // when there is one, because that editor holds the focus; otherwise it goes to the grid.
    if (command == "add")
        QTest::keyClick(m_fx.form.get(), Qt::Key_A, Qt::ControlModifier);
    else if (command == "remove")
        QTest::keyClick(m_fx.form.get(), Qt::Key_D, Qt::ControlModifier);
    else
        QTest::keyClick(grid()->CellEditor() ? static_cast<QWidget*>(grid()->CellEditor()) : grid(), Qt::Key_Return);
    QCOMPARE(grid()->Strings(), lines);
    QCOMPARE(grid()->Row(), rowAfter);
    QCOMPARE(CardModified, modified);
}

void TstEditing::addedRowGoesWhenLeftEmpty()
{
    openTable("a=1\r\nb=2\r\n");
    grid()->SetRow(2);
    // Adds an empty "=" line below row 2, as the menu item does.
    m_fx.form->Addline1Click();
    QCOMPARE(grid()->Strings(), (QStringList{"a=1", "b=2", "="}));
    // Moving to row 1 leaves the added row without a key or value, so it is dropped. rowCount
    // shows that the grid's rows shrank too, not only the list of lines.
    grid()->SetRow(1);
    QCOMPARE(grid()->Strings(), (QStringList{"a=1", "b=2"}));
    QCOMPARE(grid()->rowCount(), 2);
}

void TstEditing::gridKeys_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("rowAfter");
    // Down and Insert add a row only when the current row has a key: a last row "=x" keeps its
    // place for both keys. Ctrl+Down and Ctrl+Up jump to the last and first rows. Leaving the
    // empty "=" row 2 with Up removes it, and row 1 is then current.
    QTest::newRow("Down on the last row appends")
        << QByteArray("a=1\r\nb=2\r\n") << 2 << int(Qt::Key_Down) << 0 << QStringList{"a=1", "b=2", "="} << 3;
    QTest::newRow("Down on a last row without key")
        << QByteArray("a=1\r\n=x\r\n") << 2 << int(Qt::Key_Down) << 0 << QStringList{"a=1", "=x"} << 2;
    QTest::newRow("Down elsewhere moves")
        << QByteArray("a=1\r\nb=2\r\n") << 1 << int(Qt::Key_Down) << 0 << QStringList{"a=1", "b=2"} << 2;
    QTest::newRow("Insert inserts above")
        << QByteArray("a=1\r\nb=2\r\n") << 2 << int(Qt::Key_Insert) << 0 << QStringList{"a=1", "=", "b=2"} << 2;
    QTest::newRow("Insert on a row without key")
        << QByteArray("a=1\r\n=x\r\n") << 2 << int(Qt::Key_Insert) << 0 << QStringList{"a=1", "=x"} << 2;
    QTest::newRow("Ctrl+Down to the last row") << QByteArray("a\r\nb\r\nc\r\nd\r\n") << 1 << int(Qt::Key_Down)
                                               << int(Qt::ControlModifier) << QStringList{"a", "b", "c", "d"} << 4;
    QTest::newRow("Ctrl+Up to the first row") << QByteArray("a\r\nb\r\nc\r\nd\r\n") << 3 << int(Qt::Key_Up)
                                              << int(Qt::ControlModifier) << QStringList{"a", "b", "c", "d"} << 1;
    QTest::newRow("leaving an empty row removes it")
        << QByteArray("a=1\r\n=\r\nb=2\r\n") << 2 << int(Qt::Key_Up) << 0 << QStringList{"a=1", "b=2"} << 1;
}

void TstEditing::gridKeys()
{
    QFETCH(QByteArray, table);
    QFETCH(int, row);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QStringList, lines);
    QFETCH(int, rowAfter);
    openTable(table);
    // The grid takes the focus first, so that the keys below act within it.
    grid()->setFocus();
    grid()->SetRow(row);
    // When the current cell is being edited, its editor receives the key instead of the grid.
    QWidget* target = grid()->CellEditor() ? static_cast<QWidget*>(grid()->CellEditor()) : grid();
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(grid()->Strings(), lines);
    QCOMPARE(grid()->Row(), rowAfter);
}

void TstEditing::typingRewritesTheLine()
{
    // The second line has no "=", so it is shown with an empty key.
    openTable("kl\xed\xe8=hodnota\r\nbez rovn\xedtka\r\n");
    grid()->setFocus();
    // Row 0-based 1, column 0: the empty key of the line without "=".
    grid()->setCurrentCell(1, 0);
    QVERIFY(grid()->CellEditor());
    // Typing a key into that line makes its whole text the value, as "k=bez rovnítka" shows.
    QTest::keyClicks(grid()->CellEditor(), "k");
    // Rewritten while typing, before the cell is left.
    QCOMPARE(grid()->Strings(), (QStringList{QStringLiteral("klíč=hodnota"), QStringLiteral("k=bez rovnítka")}));
    QVERIFY(CardModified);
    grid()->setCurrentCell(0, 1);
    grid()->CellEditor()->end(false);  // End itself is the menu's "last card"
    QTest::keyClicks(grid()->CellEditor(), "=x");
    QCOMPARE(grid()->Strings().at(0), QStringLiteral("klíč=hodnota=x"));
    // The save takes what is typed, without the cell being left first.
    QTest::keyClick(grid()->CellEditor(), Qt::Key_F2);
    // The saved member holds the same two lines in the file's single-byte form, each followed by
    // CRLF, with the "=x" typed into the first value kept.
    QCOMPARE(archiveMembers(CardPath).value("A.tbl"), QByteArray("kl\xed\xe8=hodnota=x\r\nk=bez rovn\xedtka\r\n"));
}

void TstEditing::typingIntoEmptyTable()
{
    openTable(QByteArray());
    // An empty table still shows one row to type into.
    QCOMPARE(grid()->rowCount(), 1);
    grid()->setFocus();
    grid()->setCurrentCell(0, 1);
    // A value typed first gives the line "=v"; the key typed afterwards goes in front of the "=".
    QTest::keyClicks(grid()->CellEditor(), "v");
    QCOMPARE(grid()->Strings(), QStringList{"=v"});
    grid()->setCurrentCell(0, 0);
    QTest::keyClicks(grid()->CellEditor(), "k");
    QCOMPARE(grid()->Strings(), QStringList{"k=v"});
}

void TstEditing::equalsSignRefusedInKey()
{
    openTable("a=1\r\n");
    grid()->setFocus();
    grid()->setCurrentCell(0, 0);
    grid()->CellEditor()->end(false);  // End itself is the menu's "last card"
    // Of "b=c" only the "=" is refused; "b" and "c" follow "a", so the key becomes "abc" and
    // exactly one error is shown.
    QTest::keyClicks(grid()->CellEditor(), "b=c");
    QCOMPARE(grid()->Strings(), QStringList{"abc=1"});
    QCOMPARE(shownErrors().size(), 1);
}

void TstEditing::equalsSignKeepsTheCell_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QByteArray>("saved");
    // Every case expects one refusal, checked in the test, and the saved line shows what survived.
    // A paste that contains "=" adds nothing at all, not even the text around it: after "Barva"
    // and "a=b", typing "zelena" gives "Barvazelena". With two Left presses the caret sits before
    // "va", so "zel" lands there and gives "Barzelva". The click selects the key "a"; a refused
    // paste keeps that selection, so "z" then replaces it and gives "z=1".
    QTest::newRow("typed") << QStringList{"type Barva", "type =", "type zelena"} << QByteArray("Barvazelena=1\r\n");
    QTest::newRow("pasted with text") << QStringList{"type Barva", "paste a=b", "type zelena"}
                                      << QByteArray("Barvazelena=1\r\n");
    QTest::newRow("pasted alone") << QStringList{"type Barva", "paste =", "type zelena"}
                                  << QByteArray("Barvazelena=1\r\n");
    QTest::newRow("pasted in the middle")
        << QStringList{"type Barva", "Left", "Left", "paste x=y", "type zel"} << QByteArray("Barzelva=1\r\n");
    QTest::newRow("pasted over a selection") << QStringList{"paste k=v", "type z"} << QByteArray("z=1\r\n");
}

// The message box is a real one, answered with Enter; the window then has the focus again, as
// the window manager gives it back.
void TstEditing::equalsSignKeepsTheCell()
{
    QFETCH(QStringList, steps);
    QFETCH(QByteArray, saved);
    openTable("a=1\r\n");
    runStep("click 0,0");
    QVERIFY(grid()->CellEditor());
    // Turns scripted boxes off so that the refusal shows a real modal box, which the timer below
    // finds and answers.
    SetScriptedBoxes(false);
    int answered = 0;
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            QTest::keyClick(box, Qt::Key_Return);
            ++answered;
        }
    });
    // Polls every 10 ms for a modal message box and presses Return in it, counting each answer.
    answer.start(10);
    for (const QString& step : steps) {
        // Counts the answers before the step, so the window is made active again only after a step
        // that raised a box.
        const int before = answered;
        runStep(step);
        // A pasted "=" is refused once the paste is done.
        QCoreApplication::processEvents();
        // No box may still be open once the step and its queued events are done.
        QVERIFY(!QApplication::activeModalWidget());
        if (answered > before)
            QApplication::setActiveWindow(m_fx.form.get());
    }
    answer.stop();
    // Scripted boxes are back on before the errors shown across all steps are checked: exactly one
    // refusal is expected.
    SetScriptedBoxes(true);
    QCOMPARE(shownErrors(), QStringList{QStringLiteral("A key may not contain '='")});
    // F2 goes to the widget that still has the focus, the cell editor, so the save has to take the
    // typed text from it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
    QCOMPARE(archiveMembers(CardPath).value("A.tbl"), saved);
}

void TstEditing::lineBreakEndsCellText_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("saved");
    const QByteArray rest = "b=2\r\n";
    // Each of the three line break forms gets four rows: paste or drop, into a key or into a
    // value.
    for (const char* lineBreak : {"\n", "\r\n", "\r"}) {
        const QString text = QStringLiteral("x%1y=z").arg(QLatin1String(lineBreak));
        // Makes the break readable in the row name; for example, "\r\n" becomes "CR\n" and then
        // "CRLF".
        const QByteArray name = QByteArray(lineBreak).replace('\r', "CR").replace('\n', "LF");
        // The click selects the cell's text, and a paste replaces it with the text up to the first
        // break, "x". So the key gives "x=1" and the value gives "a=x".
        QTest::addRow("pasted into a key, %s", name.constData()) << 0 << "paste" << text << "x=1\r\n" + rest;
        QTest::addRow("pasted into a value, %s", name.constData()) << 1 << "paste" << text << "a=x\r\n" + rest;
        // A drop goes in front of the cell's text, which stays after it.
        QTest::addRow("dropped on a key, %s", name.constData()) << 0 << "drop" << text << "xa=1\r\n" + rest;
        QTest::addRow("dropped on a value, %s", name.constData()) << 1 << "drop" << text << "a=x1\r\n" + rest;
    }
}

void TstEditing::lineBreakEndsCellText()
{
    QFETCH(int, column);
    QFETCH(QString, road);
    QFETCH(QString, text);
    QFETCH(QByteArray, saved);
    openTable("a=1\r\nb=2\r\n");
    runStep(QStringLiteral("click 0,%1").arg(column));
    QVERIFY(grid()->CellEditor());
    enterText(grid()->CellEditor(), road, text);
    // Saves from the focused cell editor without leaving the cell first.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
    QCOMPARE(archiveMembers(CardPath).value("A.tbl"), saved);
    // Read again, the table has its two rows.
    m_fx.form->Undo1Click();
    QCOMPARE(grid()->rowCount(), 2);
}

// Text comes into a box by the clipboard, by keys (one character each) or dropped.
void TstEditing::enterText(QWidget* target, const QString& road, const QString& text)
{
    if (road == "paste") {
        // Ctrl+V in the target inserts whatever the clipboard holds.
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
    } else if (road == "type") {
        // Sends one key event per character, carrying the character as the event's text with no
        // key code.
        for (qsizetype i = 0; i < text.size(); ++i) {
            // A character outside the basic plane takes two UTF-16 units, and both are sent in one
            // event. For example, in "a" followed by the emoji, index 0 is sent alone and indices
            // 1 and 2 together. The step below and the loop's ++i then skip the low surrogate.
            const qsizetype size = text.at(i).isHighSurrogate() ? 2 : 1;
            QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, text.mid(i, size), Qt::NoModifier);
            i += size - 1;
        }
    } else {
        QMimeData mime;
        mime.setText(text);
        // A scroll area such as the text box takes drops on its viewport; a line edit takes them
        // on itself.
        auto* area = qobject_cast<QAbstractScrollArea*>(target);
        QWidget* receiver = area ? area->viewport() : target;
        // x = 1 at half the height puts the drop at the very start of a one-line box, which is why
        // a dropped text goes in front of the cell's text.
        const QPointF at(1, receiver->height() / 2);
        // A drop reaches the widget that took the drag when it entered.
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(receiver, &enter);
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(receiver, &drop);
    }
}

void TstEditing::foreignCharactersAsStored_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("road");
    QTest::addColumn<QByteArray>("saved");
    // Three roads times four boxes. Each row expects the bytes that its box's file gets: the table
    // line, the text member, or the first line of config.ini, where the two column titles are
    // joined by ";".
    for (const char* road : {"paste", "type", "drop"}) {
        QTest::addRow("%s into a key", road) << "key" << road << QByteArray("S?ren \xf8\x80?=1\r\n");
        QTest::addRow("%s into a value", road) << "value" << road << QByteArray("a=S?ren \xf8\x80?\r\n");
        QTest::addRow("%s into the text", road) << "text" << road << QByteArray("S?ren \xf8\x80?");
        QTest::addRow("%s into a column title", road) << "title" << road << QByteArray("S?ren \xf8\x80?;Hodnota");
    }
}

// What a box shows is what its file gets: a character that the code page lacks is "?" at once.
void TstEditing::foreignCharactersAsStored()
{
    QFETCH(QString, box);
    QFETCH(QString, road);
    QFETCH(QByteArray, saved);
    const QString text = QStringLiteral("Søren ř€\U0001F600");
    // The character "ø" and the emoji become "?", while "ř" and "€" are kept, in the box itself
    // and in the file.
    const QString stored = QStringLiteral("S?ren ř€?");
    openTable("a=1\r\n");
    if (box == "title") {
        // Clearing the first title leaves only the entered text in it; the second title is fixed
        // so that the saved line can be predicted.
        SetForm->NadpisEdit1->clear();
        SetForm->NadpisEdit2->setText("Hodnota");
        enterText(SetForm->NadpisEdit1, road, text);
        QCOMPARE(SetForm->NadpisEdit1->text(), stored);
        ApplySettings();
        // ApplySettings writes the settings, and only the part before the first CR of config.ini
        // is compared.
        QCOMPARE(readFile(m_fx.folder->file("config.ini")).split('\r').value(0), saved);
        return;
    }
    QWidget* target = m_fx.form->Memo1;
    if (box != "text") {
        runStep(box == "key" ? "click 0,0" : "click 0,1");
        target = grid()->CellEditor();
        QVERIFY(target);
        // The click selects the cell's text, and Backspace removes it, so the cell holds only what
        // is entered next.
        QTest::keyClick(target, Qt::Key_Backspace);
    }
    enterText(target, road, text);
    if (box == "text") {
        QCOMPARE(m_fx.form->Memo1->toPlainText(), stored);
    } else {
        QCOMPARE(grid()->CellEditor()->text(), stored);
    }
    // F2 saves; the text box goes to member "A.txt" and the table to "A.tbl".
    QTest::keyClick(target, Qt::Key_F2);
    QCOMPARE(archiveMembers(CardPath).value(box == "text" ? "A.txt" : "A.tbl"), saved);
}

void TstEditing::altLetterTypesNothing_data()
{
    QTest::addColumn<QString>("box");
    QTest::newRow("key") << "key";
    QTest::newRow("value") << "value";
    QTest::newRow("text") << "text";
}

// Alt with a letter is the menu's, as on the class library's platform: nothing is typed.
void TstEditing::altLetterTypesNothing()
{
    QFETCH(QString, box);
    openTable("k=v\r\n");
    QWidget* target = m_fx.form->Memo1;
    if (box != "text") {
        runStep(box == "key" ? "click 0,0" : "click 0,1");
        target = grid()->CellEditor();
    }
    target->setFocus();
    // Cleared so that any change the Alt keys cause would show up in the check below.
    CardModified = false;
    // Alt+S, Alt+X and Alt+1 must type nothing into the table or the text, and must not mark the
    // card.
    for (Qt::Key key : {Qt::Key_S, Qt::Key_X, Qt::Key_1})
        QTest::keyClick(target, key, Qt::AltModifier);
    QCOMPARE(grid()->Strings(), QStringList{"k=v"});
    QCOMPARE(m_fx.form->Memo1->toPlainText(), QString());
    QVERIFY(!CardModified);
}

// The text drags nothing, as an edit control of the class library's platform: a press in
// the selection places the caret there, so that no drag can carry the lines off the card.
void TstEditing::pressInSelectionStartsNoDrag()
{
    openTable("k=v\r\n");
    QPlainTextEdit* memo = m_fx.form->Memo1;
    memo->setPlainText("Alfa\nBeta\nGama");
    memo->selectAll();
    QTextCursor inside = memo->textCursor();
    // Position 7 is inside "Beta", two characters after the line break that follows "Alfa".
    inside.setPosition(7);
    // The pixel at the centre of the caret rectangle for position 7, which lies inside the
    // selection.
    const QPoint at = memo->cursorRect(inside).center();
    QTest::mousePress(memo->viewport(), Qt::LeftButton, {}, at);
    // The press alone must clear the selection and put the caret at 7, before any release.
    QVERIFY(!memo->textCursor().hasSelection());
    QCOMPARE(memo->textCursor().position(), 7);
    QTest::mouseRelease(memo->viewport(), Qt::LeftButton, {}, at);
    // After the release the text is unchanged, so no drag moved any of it.
    QCOMPARE(memo->toPlainText(), QStringLiteral("Alfa\nBeta\nGama"));
}

void TstEditing::escapeRestoresThenRemoves()
{
    openTable("a=1\r\n=\r\n");
    grid()->setFocus();
    grid()->setCurrentCell(0, 1);
    grid()->CellEditor()->end(false);  // End itself is the menu's "last card"
    // With the caret at the end, "23" gives the value "123".
    QTest::keyClicks(grid()->CellEditor(), "23");
    QCOMPARE(grid()->Strings().at(0), QStringLiteral("a=123"));
    // Esc gives the cell back the value it had before editing, not an empty one.
    QTest::keyClick(grid()->CellEditor(), Qt::Key_Escape);
    QCOMPARE(grid()->Strings(), (QStringList{"a=1", "="}));
    grid()->setCurrentCell(1, 0);
    // Esc on the empty "=" row removes the row.
    QTest::keyClick(grid()->CellEditor(), Qt::Key_Escape);
    QCOMPARE(grid()->Strings(), QStringList{"a=1"});
}

void TstEditing::tabKey_data()
{
    QTest::addColumn<bool>("tabs");
    QTest::newRow("TAB in the table") << true;
    QTest::newRow("TAB leaves the table") << false;
}

void TstEditing::tabKey()
{
    QFETCH(bool, tabs);
    openTable("a=1\r\nb=2\r\n");
    // The setting and the grid's own flag are set to the same value, so both see one choice.
    TabInTable = tabs;
    grid()->SetTabs(tabs);
    grid()->setFocus();
    grid()->setCurrentCell(0, 0);
    QTest::keyClick(grid()->CellEditor(), Qt::Key_Tab);
    // With tabs on, Tab moves to the value column and the focus stays in the grid or its editor;
    // with tabs off, the focus leaves the grid entirely.
    if (tabs) {
        QCOMPARE(grid()->currentColumn(), 1);
        QVERIFY(grid()->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == grid());
    } else {
        QVERIFY(QApplication::focusWidget() != grid() && !grid()->isAncestorOf(QApplication::focusWidget()));
    }
}

void TstEditing::changesMarkTheCard_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("scrolling the table") << "scroll";
    QTest::newRow("a key typed in the table") << "key";
    QTest::newRow("a change of the text") << "text";
}

void TstEditing::changesMarkTheCard()
{
    QFETCH(QString, change);
    QByteArray table;
    // A hundred rows give the grid a vertical scroll bar that can move.
    for (int i = 0; i < 100; ++i)
        table += "k" + QByteArray::number(i) + "=v\r\n";
    openTable(table);
    // The archive's bytes as opened, for the comparison after the answer No.
    const QByteArray before = readFile(CardPath);
    QVERIFY(!CardModified);
    if (change == "scroll") {
        // The test expects scrolling alone to mark the card.
        grid()->verticalScrollBar()->setValue(10);
    } else if (change == "key") {
        grid()->setFocus();
        grid()->setCurrentCell(0, 1);
        // A caret move changes nothing and must leave the card unmarked; the Backspace that
        // follows deletes a character.
        QTest::keyClick(grid()->CellEditor(), Qt::Key_Left);
        QVERIFY(!CardModified);
        QTest::keyClick(grid()->CellEditor(), Qt::Key_Backspace);
    } else {
        QTest::keyClicks(m_fx.form->Memo1, "x");
    }
    QVERIFY(CardModified);
    // Opening another card then asks; No leaves the archive as it was.
    AutoSave = false;
    // The next question is answered No.
    QueueBoxAnswer(false);
    m_fx.openEntry("B.tvn");
    QCOMPARE(shownMessages(), QStringList{QStringLiteral("Uložit změny v \"A\" ?")});
    // Card A is read by its folder path, since B is open by then; its archive must still be the
    // bytes from before the change.
    QCOMPARE(readFile(m_fx.folder->file("FILES/A.tvn")), before);
}

void TstEditing::popupMenuCaptions()
{
    QStringList captions;
    for (QAction* a : m_fx.form->PopupMenu1->actions())
        captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(captions,
             (QStringList{QStringLiteral("Přidat řádek (Ctrl+A) "), QStringLiteral("Odstranit řádek (Ctrl+D)"), "-",
                          QStringLiteral("Uložit soubor (F2)")}));
}

// One step of a key sequence: "click r,c" clicks the cell (row 0 is the first line), "type x"
// types the text, anything else is a key with optional "Ctrl+". Keys go where the focus is.
void TstEditing::runStep(const QString& step)
{
    if (step.startsWith("click ")) {
        // "click 1,0" gives row 1 and column 0, both counted from 0.
        const QStringList rc = step.mid(6).split(u',');
        const QRect cell = grid()->visualRect(grid()->model()->index(rc.at(0).toInt(), rc.at(1).toInt()));
        // Clicks the centre of the cell on the viewport, as a user would, so the grid opens its
        // editor there.
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, cell.center());
        return;
    }
    // Every other step goes to whatever has the focus after the steps before it; no focus fails
    // the test with the step's text.
    QWidget* target = QApplication::focusWidget();
    QVERIFY2(target, qPrintable(step));
    if (step.startsWith("type ")) {
        QTest::keyClicks(target, step.mid(5));
        return;
    }
    if (step.startsWith("paste ")) {
        QGuiApplication::clipboard()->setText(step.mid(6));
        QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
        return;
    }
    // The key names a sequence may use; any other name fails the test with the step's text.
    static const QMap<QString, Qt::Key> keys{{"Enter", Qt::Key_Return}, {"Down", Qt::Key_Down},     {"Up", Qt::Key_Up},
                                             {"Esc", Qt::Key_Escape},   {"Insert", Qt::Key_Insert}, {"A", Qt::Key_A},
                                             {"D", Qt::Key_D},          {"Left", Qt::Key_Left}};
    // A "Ctrl+" prefix adds the Control modifier to the named key.
    const bool ctrl = step.startsWith("Ctrl+");
    const QString name = ctrl ? step.mid(5) : step;
    QVERIFY2(keys.contains(name), qPrintable(step));
    QTest::keyClick(target, keys.value(name), ctrl ? Qt::ControlModifier : Qt::NoModifier);
}

void TstEditing::keySequences_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QByteArray>("saved");
    const QByteArray abc = "a=1\r\nb=2\r\nc=3\r\n";
    // The gap table has an empty "=" row in the middle.
    const QByteArray gap = "a=1\r\n=\r\nb=2\r\n";
    // A click selects the cell's text, so typing replaces it. Enter adds one empty row below and
    // moves into it in the same column, and a second Enter or Ctrl+A on that empty row adds
    // nothing more. An empty row is dropped when it is left by Up, Down, Ctrl+D or Esc. After
    // that, typing lands in the row the cursor reaches, for example "zq=2" after Enter and Up.
    QTest::newRow("Enter on a key, then typing")
        << abc << QStringList{"click 1,0", "Enter", "type zq"} << QByteArray("a=1\r\nb=2\r\nzq=\r\nc=3\r\n");
    QTest::newRow("Enter on a value, then typing")
        << abc << QStringList{"click 1,1", "type X", "Enter", "type Y"} << QByteArray("a=1\r\nb=X\r\n=Y\r\nc=3\r\n");
    QTest::newRow("Enter twice, then typing")
        << abc << QStringList{"click 1,0", "Enter", "Enter", "type zq"} << QByteArray("a=1\r\nb=2\r\nzq=\r\nc=3\r\n");
    QTest::newRow("Enter on the last row")
        << abc << QStringList{"click 2,0", "Enter", "type zq"} << QByteArray("a=1\r\nb=2\r\nc=3\r\nzq=\r\n");
    QTest::newRow("Ctrl+A twice, then typing")
        << abc << QStringList{"click 1,0", "Ctrl+A", "Ctrl+A", "type zq"} << QByteArray("a=1\r\nb=2\r\nzq=\r\nc=3\r\n");
    QTest::newRow("Ctrl+D on a middle row, then typing")
        << abc << QStringList{"click 1,0", "Ctrl+D", "type zq"} << QByteArray("a=1\r\nzq=3\r\n");
    QTest::newRow("Ctrl+D on the last row, then typing")
        << abc << QStringList{"click 2,1", "Ctrl+D", "type zq"} << QByteArray("a=1\r\nb=zq\r\n");
    QTest::newRow("Ctrl+A on the last row, then Ctrl+D")
        << abc << QStringList{"click 2,0", "Ctrl+A", "Ctrl+D", "type zq"} << QByteArray("a=1\r\nb=2\r\nzq=3\r\n");
    QTest::newRow("Down from an empty middle row")
        << gap << QStringList{"click 1,0", "Down", "type zq"} << QByteArray("a=1\r\nzq=2\r\n");
    QTest::newRow("Up from an empty middle row")
        << gap << QStringList{"click 1,1", "Up", "type zq"} << QByteArray("a=zq\r\nb=2\r\n");
    QTest::newRow("Down on the last row, then typing")
        << abc << QStringList{"click 2,0", "Down", "type zq"} << QByteArray("a=1\r\nb=2\r\nc=3\r\nzq=\r\n");
    QTest::newRow("Insert, then typing") << abc << QStringList{"click 1,0", "Insert", "type zq"}
                                         << QByteArray("a=1\r\nzq=\r\nb=2\r\nc=3\r\n");
    QTest::newRow("typing in the middle of a cell")
        << abc << QStringList{"click 1,0", "type Barva", "Left", "Left", "type zel"}
        << QByteArray("a=1\r\nBarzelva=2\r\nc=3\r\n");
    QTest::newRow("Enter, then Esc") << abc << QStringList{"click 1,0", "Enter", "Esc"} << abc;
    QTest::newRow("Enter, Up, then typing")
        << abc << QStringList{"click 1,0", "Enter", "Up", "type zq"} << QByteArray("a=1\r\nzq=2\r\nc=3\r\n");
}

void TstEditing::keySequences()
{
    QFETCH(QByteArray, table);
    QFETCH(QStringList, steps);
    QFETCH(QByteArray, saved);
    // A commit from an editor that the grid has already closed means a key was handled twice.
    QTest::failOnWarning(QRegularExpression("commitData"));
    openTable(table);
    for (const QString& step : steps)
        runStep(step);
    // Saves from the focused widget, so text still in an open editor must reach the file.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
    QCOMPARE(archiveMembers(CardPath).value("A.tbl"), saved);
}

void TstEditing::addRightAfterOpen_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("Ctrl+A") << "key";
    QTest::newRow("toolbar button") << "button";
    QTest::newRow("menu item") << "menu";
    QTest::newRow("pop-up item") << "popup";
}

void TstEditing::addRightAfterOpen()
{
    QFETCH(QString, command);
    openTable("a=1\r\nb=2\r\n");
    // The first line is the current row until the user moves elsewhere.
    QCOMPARE(grid()->Row(), 1);
    // All four ways add an empty row below the first line and move to it. Ctrl+A is sent to the
    // card list, so it works without the grid having the focus.
    if (command == "key")
        QTest::keyClick(m_fx.form->List, Qt::Key_A, Qt::ControlModifier);
    else if (command == "button")
        QTest::mouseClick(m_fx.form->SpeedButton1, Qt::LeftButton);
    else if (command == "menu")
        m_fx.form->Addline1->trigger();
    else
        m_fx.form->Add2->trigger();
    QCOMPARE(grid()->Strings(), (QStringList{"a=1", "=", "b=2"}));
    QCOMPARE(grid()->Row(), 2);
}

void TstEditing::rowCommandLeavesFocus_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("rowAfter");
    const QStringList added{"a=1", "b=2", "=", "c=3"};
    const QStringList removed{"a=1", "c=3"};
    // Three controls times two keys, with row 2 current: Ctrl+A adds below "b=2" and makes row 3
    // current, while Ctrl+D removes "b=2" and leaves "c=3" as row 2.
    for (const char* control : {"quick-search box", "text", "card list"}) {
        QTest::addRow("Ctrl+A in the %s", control) << control << int(Qt::Key_A) << added << 3;
        QTest::addRow("Ctrl+D in the %s", control) << control << int(Qt::Key_D) << removed << 2;
    }
}

void TstEditing::rowCommandLeavesFocus()
{
    QFETCH(QString, control);
    QFETCH(int, key);
    QFETCH(QStringList, lines);
    QFETCH(int, rowAfter);
    openTable("a=1\r\nb=2\r\nc=3\r\n");
    QWidget* target = control == "quick-search box" ? static_cast<QWidget*>(m_fx.form->Edit2)
                      : control == "text"           ? static_cast<QWidget*>(m_fx.form->Memo1)
                                                    : static_cast<QWidget*>(m_fx.form->List);
    // The cursor on the second row, then the focus elsewhere.
    runStep("click 1,0");
    // Moves the focus away after the click, so the command key comes from another control.
    target->setFocus();
    QCOMPARE(QApplication::focusWidget(), target);
    // The key goes to that control, not to the grid, but must still act on the grid's current row.
    QTest::keyClick(target, Qt::Key(key), Qt::ControlModifier);
    QCOMPARE(grid()->Strings(), lines);
    QCOMPARE(grid()->Row(), rowAfter);
    // The next keys still go where the user was.
    QCOMPARE(QApplication::focusWidget(), target);
    // Typed text goes into the control with the focus, so the table's lines stay as they were
    // after the command.
    QTest::keyClicks(QApplication::focusWidget(), "zq");
    QCOMPARE(grid()->Strings(), lines);
}

void TstEditing::openDoesNotMarkTheCard_data()
{
    QTest::addColumn<bool>("autoSave");
    QTest::newRow("asks when not saved automatically") << false;
    QTest::newRow("saves automatically") << true;
}

void TstEditing::openDoesNotMarkTheCard()
{
    QFETCH(bool, autoSave);
    QByteArray longTable;
    // Two hundred rows make room to scroll far down.
    for (int i = 0; i < 200; ++i)
        longTable += "k" + QByteArray::number(i) + "=v\r\n";
    openTable(longTable);
    // Card C is made after A is open, and the list is refreshed so that it can be opened.
    m_fx.makeCard("C", {{"C.tbl", "c=3\r\n"}});
    m_fx.form->List->Update();
    AutoSave = autoSave;
    // Scrolling marks card A, so leaving it either asks or saves, depending on AutoSave.
    grid()->verticalScrollBar()->setValue(150);
    QTest::qWait(20);
    // When a question comes, it is answered No.
    QueueBoxAnswer(false);
    m_fx.openEntry("B.tvn");
    QTest::qWait(20);
    // B's archive as it stands right after B was opened.
    const QByteArray second = readFile(CardPath);
    ShownBoxes().clear();
    // Opening C must ask nothing, and B's file must be unchanged, so the open of B neither marked
    // B nor saved it.
    m_fx.openEntry("C.tvn");
    QVERIFY(ShownBoxes().isEmpty());
    QCOMPARE(readFile(m_fx.folder->file("FILES/B.tvn")), second);
    // Undo is an open too.
    m_fx.form->Undo1Click();
    QTest::qWait(20);
    QVERIFY(!CardModified);
}

// Creates the application and runs every private slot as a test; the moc include supplies the
// meta-object code for the class defined in this file.
QTEST_MAIN(TstEditing)
#include "tst_editing.moc"
