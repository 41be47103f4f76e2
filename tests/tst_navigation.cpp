// The main window's menus, toolbar, keys, card list and the navigation through the cards.

#include "Application.h"
#include "Dialogs.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "Unit4.h"
#include "Unit5.h"

#include <QCollator>
#include <QMessageBox>
#include <QScopeGuard>
#include <QtTest>

#include <algorithm>
#include <mutex>

#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

// Qt Test runs each private slot as a test, in declaration order. A slot ending in _data feeds
// rows to the slot of the same name without it. init() and cleanup() run around every test and
// every data row, so each row starts with a new fixture and window.
class TstNavigation : public QObject {
    Q_OBJECT
private slots:
    void init();
    // Tears the fixture down after each test or row, so files, cards and window state do not carry
    // over into the next one.
    void cleanup() { m_fx.tearDown(); }

    void mainMenu();
    void toolbar();
    void navigation_data();
    void navigation();
    void goTo_data();
    void goTo();
    void goToCancelAsksFirst();
    void navigationKeysBeforeTheEditors_data();
    void navigationKeysBeforeTheEditors();
    void disabledShortcutsDoNothing();
    void listHint();
    void listMask();
    void bigFolderSorted();
    void hiddenListReadsAhead();
    void sortOrder_data();
    void sortOrder();
    void entriesAreTextsOfTheirOwn();
    void readingAheadTakenByItsList();
    void listKeys();
    void listDeleteKeys_data();
    void listDeleteKeys();
    void enterClosesAnOpenBoxOnce_data();
    void enterClosesAnOpenBoxOnce();
    void leftPanelLayout();
    void compactToolbar();

private:
    // Makes the cards "a", "B" and "c", mixing letter case, and refreshes the list. Sorted without
    // regard to case they come out as a, B, c, and the navigation rows rely on that order.
    void threeCards();
    // Gives an empty string when no card is open, so data rows can write "" for "nothing opened"
    // and compare it with QCOMPARE.
    QString openCard() const { return CardOpen ? CardName : QString(); }
    MainWindowFixture m_fx;
};

// The window must be shown and active before any test runs, or the key clicks QTest sends would
// not reach its widgets. If the wait fails, QVERIFY returns from init() and Qt Test fails the
// test.
void TstNavigation::init()
{
    m_fx.setUp();
    m_fx.start();
    m_fx.form->show();
    QApplication::setActiveWindow(m_fx.form.get());
    QVERIFY(QTest::qWaitForWindowActive(m_fx.form.get()));
}

void TstNavigation::threeCards()
{
    m_fx.makeCard("a", {{"a.tbl", "x=1\r\n"}});
    m_fx.makeCard("B", {{"B.tbl", "x=2\r\n"}});
    m_fx.makeCard("c", {{"c.tbl", "x=3\r\n"}});
    // Update() reads the folder again, so the three new files show up as entries.
    m_fx.form->List->Update();
}

void TstNavigation::mainMenu()
{
    // Caption, key and enabled state with no card open, item by item.
    QStringList items;
    // Builds one line per item. A top-level caption gets no indent and a submenu item gets two
    // spaces. A separator becomes "  -", a shortcut is added in brackets, and " (off)" marks a
    // disabled action. A top-level action without a menu is listed and then skipped.
    for (QAction* top : m_fx.form->MainMenu1->actions()) {
        items << top->text() + (top->isEnabled() ? "" : " (off)");
        if (!top->menu())
            continue;
        for (QAction* a : top->menu()->actions()) {
            if (a->isSeparator()) {
                items << "  -";
                continue;
            }
            items << "  " + a->text() + (a->shortcut().isEmpty() ? "" : " [" + a->shortcut().toString() + "]")
                         + (a->isEnabled() ? "" : " (off)");
        }
    }
    // With no card open the whole "Úpravy" menu is off, and so is every card command under it. The
    // "Nastavení" entry has no items under it.
    const QStringList expected{"Soubor",
                               QStringLiteral("  Nový soubor [F7]"),
                               "  Odstranit soubor [F8] (off)",
                               QStringLiteral("  Uložit soubor [F2] (off)"),
                               QStringLiteral("  Přejmenovat (off)"),
                               "  -",
                               "  Konec [F10]",
                               QStringLiteral("Úpravy (off)"),
                               QStringLiteral("  Vrátit změny [F11] (off)"),
                               "  -",
                               QStringLiteral("  Přidat řádek [Ctrl+A] (off)"),
                               QStringLiteral("  Odstranit řádek [Ctrl+D] (off)"),
                               "  -",
                               QStringLiteral("  Vybrat obrázek [F9] (off)"),
                               QStringLiteral("  Načíst obrázek ze schránky (off)"),
                               QStringLiteral("  Odstranit obrázek (off)"),
                               "Tisk",
                               QStringLiteral("  Vybraný soubor [F5] (off)"),
                               QStringLiteral("  Seznam všech"),
                               "  -",
                               QStringLiteral("  Nastavení tisku"),
                               "Navigace",
                               QStringLiteral("  Přejít na kartu č. [F12]"),
                               "  -",
                               QStringLiteral("  Přejít na první [Home]"),
                               QStringLiteral("  Přejít na poslední [End]"),
                               "  -",
                               QStringLiteral("  Další [PgDown]"),
                               QStringLiteral("  Předchozí [PgUp]"),
                               QStringLiteral("Nástroje"),
                               QStringLiteral("  Vyhledávání"),
                               QStringLiteral("  Najít další [F3]"),
                               "  -",
                               "  Zkontrolovat aktualizace",
                               QStringLiteral("Nastavení"),
                               "Pomoc",
                               QStringLiteral("  Internetové stránky"),
                               QStringLiteral("  Nápověda [F1]"),
                               "  -",
                               QStringLiteral("  O Tivoně")};
    QCOMPARE(items, expected);
    // With a card open the card commands come on.
    threeCards();
    // Opening a card must turn on the Edit menu and each card command that was off before.
    // QVERIFY2 prints the action's text when one of them fails.
    m_fx.openEntry("a.tvn");
    QVERIFY(m_fx.form->Edit1->menuAction()->isEnabled());
    for (QAction* a : {m_fx.form->Save1, m_fx.form->Delete1, m_fx.form->Pejmenovat1, m_fx.form->Selecteditem1,
                       m_fx.form->Undo1, m_fx.form->Addline1, m_fx.form->Odstranitobrzek2})
        QVERIFY2(a->isEnabled(), qPrintable(a->text()));
}

void TstNavigation::toolbar()
{
    TForm1* f = m_fx.form.get();
    QStringList bands;
    // Each band is written as "left:width" in the bar's band order. That order is not the order
    // from left to right. Band 1, Panel3, starts at 563, while the last band, Panel4, starts at
    // 182.
    for (int i = 0; i < f->CBar->Bands().size(); ++i)
        bands << QString::number(f->CBar->BandLeft(i)) + ":" + QString::number(f->CBar->Bands().at(i)->width());
    // Fixed order Panel2, Panel3, Panel1, Panel5, Panel6, Panel4.
    QCOMPARE(bands, (QStringList{"11:158", "563:52", "728:59", "629:86", "395:155", "182:200"}));
    QCOMPARE(f->CBar->Bands().at(0), f->Panel2);
    QCOMPARE(f->CBar->Bands().at(5), f->Panel4);
    // The expected caption and tooltip for each toolbar button. Some buttons are expected to have
    // empty text. Every tooltip names the button's shortcut where it has one.
    const QList<std::tuple<QToolButton*, QString, QString>> buttons{
        {f->SpeedButton4, QStringLiteral("Nový"), QStringLiteral("Nový soubor (F7)")},
        {f->SpeedButton6, "Odstranit", "Odstranit soubor (F8)"},
        {f->SpeedButton1, "", QStringLiteral("Přidat řádek (Ctrl+A)")},
        {f->SpeedButton2, "", QStringLiteral("Odebrat řádek (Ctrl+D)")},
        {f->SpeedButton5, "Konec", "Konec (F10)"},
        {f->SpeedButton10, QStringLiteral("Nápověda"), QStringLiteral("Nápověda (F1)")},
        {f->SpeedButton11, "Tisknout", QStringLiteral("Tisk otevřeného souboru (F5)")},
        {f->SpeedButton3, QStringLiteral("Uložit"), QStringLiteral("Uložit soubor (F2)")},
        {f->SpeedButton12, "", QStringLiteral("Vrátit změny (F11)")},
        {f->SpeedButton14, "Hledat", QStringLiteral("Vyhledat / Najít další (F3)")},
        {f->SpeedButton13, ">>", QStringLiteral("Pokročilé vyhledávání")},
        {f->SpeedButton8, "<<", "Předchozí (Page up)"},
        {f->SpeedButton9, ">>", QStringLiteral("Další (Page down)")}};
    for (const auto& [button, caption, hint] : buttons) {
        QCOMPARE(button->text(), caption);
        QCOMPARE(button->toolTip(), hint);
    }
    // The undo button starts hidden. compactToolbar checks that it shows once the toolbar is made
    // compact.
    QVERIFY(f->SpeedButton12->isHidden());
    QCOMPARE(f->Image1->toolTip(), QStringLiteral("Klikněte pro vybrání obrázku. (Nejlépe 4:3)"));
    // A band dragged by its grab handle moves along the bar.
    const QPoint grip(f->Panel1->x() - 5, f->Panel1->y() + 10);
    QTest::mousePress(f->CBar, Qt::LeftButton, {}, grip);
    QTest::mouseMove(f->CBar, grip - QPoint(40, 0));
    QTest::mouseRelease(f->CBar, Qt::LeftButton, {}, grip - QPoint(40, 0));
    QCOMPARE(f->CBar->BandLeft(2), 688);
}

void TstNavigation::navigation_data()
{
    // Column "selected" is the list index set before the command, where -1 means no selection.
    // Column "opened" is the card that must end up open, where "" means none.
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("opened");
    // Next with no selection opens the first card. Previous with no selection opens nothing, and
    // neither does stepping past either end.
    QTest::newRow("next from no selection") << -1 << "next"
                                            << "a";
    QTest::newRow("next from the first") << 0 << "next"
                                         << "B";
    QTest::newRow("next on the last") << 2 << "next"
                                      << "";
    QTest::newRow("previous from no selection") << -1 << "previous"
                                                << "";
    QTest::newRow("previous on the first") << 0 << "previous"
                                           << "";
    QTest::newRow("previous from the last") << 2 << "previous"
                                            << "B";
    QTest::newRow("first") << 1 << "first"
                           << "a";
    QTest::newRow("first from no selection") << -1 << "first"
                                             << "a";
    QTest::newRow("last") << -1 << "last"
                          << "c";
    QTest::newRow("next by its button") << 0 << ">>"
                                        << "B";
    QTest::newRow("previous by its button") << 1 << "<<"
                                            << "a";
    QTest::newRow("Page Down") << 0 << "PgDown"
                               << "B";
    QTest::newRow("Page Up") << 2 << "PgUp"
                             << "B";
}

// Runs one command through its menu action, its toolbar button or its key sent to the list. The
// test then checks which card is open and that the selection follows it.
void TstNavigation::navigation()
{
    QFETCH(int, selected);
    QFETCH(QString, command);
    QFETCH(QString, opened);
    threeCards();
    m_fx.form->List->SetItemIndex(selected);
    TForm1* f = m_fx.form.get();
    if (command == "next")
        f->Dal1->trigger();
    else if (command == "previous")
        f->Pedchoz1->trigger();
    else if (command == "first")
        f->Pejtnaprvn1->trigger();
    else if (command == "last")
        f->Pejtnaposledn1->trigger();
    else if (command == ">>")
        f->SpeedButton9->click();
    else if (command == "<<")
        f->SpeedButton8->click();
    else
        QTest::keyClick(f->List, command == "PgDown" ? Qt::Key_PageDown : Qt::Key_PageUp);
    QCOMPARE(openCard(), opened);
    // When a card opened, the selected entry must be that card's file, for example "B" selects
    // "B.tvn".
    if (!opened.isEmpty())
        QCOMPARE(f->List->Entry(f->List->ItemIndex()), opened + ".tvn");
    // Nothing past the ends, on an empty list either.
    QVERIFY(ShownBoxes().isEmpty());
}

void TstNavigation::goTo_data()
{
    // A null QVariant stands for Cancel on the input box. Text that is no number, such as "abc" or
    // "", keeps the selection. "0" and "9" are outside 1..3, so they clear the selection to -1.
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<int>("selectedAfter");
    QTest::newRow("letters") << QVariant("abc") << "" << 1;
    QTest::newRow("empty") << QVariant("") << "" << 1;
    QTest::newRow("0") << QVariant("0") << "" << -1;
    // The number counts cards from 1. "2" selects index 1 and opens B, and "3" selects index 2 and
    // opens c.
    QTest::newRow("2") << QVariant("2") << "B" << 1;
    QTest::newRow("3") << QVariant("3") << "c" << 2;
    QTest::newRow("above the count") << QVariant("9") << "" << -1;
    QTest::newRow("Cancel opens the selected") << QVariant() << "B" << 1;
    // The answer is read as decimal: hexadecimal forms are no number.
    QTest::newRow("0x2") << QVariant("0x2") << "" << 1;
    QTest::newRow("$2") << QVariant("$2") << "" << 1;
    QTest::newRow("x2") << QVariant("x2") << "" << 1;
    // Leading spaces are accepted, so " 3" works like "3".
    QTest::newRow(" 3") << QVariant(" 3") << "c" << 2;
}

void TstNavigation::goTo()
{
    QFETCH(QVariant, answer);
    QFETCH(QString, opened);
    QFETCH(int, selectedAfter);
    threeCards();
    // B is selected first. The rows that reject the answer then show that the selection stays at
    // 1, and the Cancel row shows that the selected card is the one opened.
    m_fx.form->List->SetItemIndex(1);
    // Queues the answer that the next scripted box will take. F12 on the list then raises exactly
    // one box, whose text gives the card count, "Maximálně: 3".
    QueueBoxAnswer(answer);
    QTest::keyClick(m_fx.form->List, Qt::Key_F12);
    QCOMPARE(ShownBoxes().size(), 1);
    QCOMPARE(ShownBoxes().at(0).caption, QStringLiteral("Přejít na kartu číslo:"));
    QCOMPARE(ShownBoxes().at(0).text, QStringLiteral("Maximálně: 3"));
    QCOMPARE(openCard(), opened);
    QCOMPARE(m_fx.form->List->ItemIndex(), selectedAfter);
}

void TstNavigation::goToCancelAsksFirst()
{
    threeCards();
    // The file's bytes are kept so the test can show that answering No leaves the card's file
    // unchanged.
    m_fx.openEntry("B.tvn");
    const QByteArray before = readFile(CardPath);
    // With AutoSave off, the edited memo is left unsaved, so going to another card has to ask
    // first.
    AutoSave = false;
    m_fx.form->Memo1->setPlainText("changed");
    // The queued answers are taken in order. Cancel on the number box makes the code reopen the
    // selected card B. Before that it asks to save the changed card, and false answers No.
    QueueBoxAnswer(QVariant());  // Cancel: the initial text, the selected card's number
    QueueBoxAnswer(false);       // No to the save question
    m_fx.form->Pejtnakartu1Click();
    QCOMPARE(shownMessages(), (QStringList{QStringLiteral("Maximálně: 3"), QStringLiteral("Uložit změny v \"B\" ?")}));
    // After No, the reopened card shows its stored text, which is empty. The change is dropped and
    // nothing is marked as modified.
    QCOMPARE(m_fx.form->Memo1->toPlainText(), QString());
    QVERIFY(!CardModified);
    QCOMPARE(readFile(CardPath), before);
}

void TstNavigation::navigationKeysBeforeTheEditors_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("keypad");
    // Makes eight rows: four places for the focus, each once with the plain Home key and once with
    // the keypad Home. addRow builds each row name from the format.
    for (const bool keypad : {false, true}) {
        const char* const key = keypad ? "keypad Home, " : "Home, ";
        QTest::addRow("%scaret in the text", key) << "text" << keypad;
        QTest::addRow("%scaret in the table", key) << "table" << keypad;
        QTest::addRow("%sin the search box", key) << "search" << keypad;
        QTest::addRow("%sin the card list", key) << "list" << keypad;
    }
}

void TstNavigation::navigationKeysBeforeTheEditors()
{
    QFETCH(QString, focus);
    QFETCH(bool, keypad);
    threeCards();
    m_fx.openEntry("c.tvn");
    QWidget* target = m_fx.form->Memo1;
    // For the table, a cell is made current so its cell editor is open. The key then goes to that
    // editor, not to the table.
    if (focus == "table") {
        m_fx.form->ListB->setFocus();
        m_fx.form->ListB->setCurrentCell(0, 1);
        target = m_fx.form->ListB->CellEditor();
    } else if (focus == "search") {
        target = m_fx.form->Edit2;
    } else if (focus == "list") {
        target = m_fx.form->List;
    }
    // Home must go to the first card wherever the focus is. It must do so even in the text or the
    // cell editor, where Home would move the caret. Card c is open, so reaching "a" shows the jump
    // happened.
    target->setFocus();
    // With NumLock off the keypad's Home is Home with the keypad's mark.
    QTest::keyClick(target, Qt::Key_Home, keypad ? Qt::KeypadModifier : Qt::NoModifier);
    QCOMPARE(openCard(), QStringLiteral("a"));
}

void TstNavigation::disabledShortcutsDoNothing()
{
    threeCards();
    // An entry is selected so that a command reaching it would have a card to act on. Each of
    // these shortcuts is off while no card is open, as mainMenu shows.
    m_fx.form->List->SetItemIndex(0);
    // With no card open: F2, F8 and Ctrl+A reach nothing.
    for (QKeyCombination key :
         {QKeyCombination(Qt::Key_F2), QKeyCombination(Qt::Key_F8), QKeyCombination(Qt::ControlModifier, Qt::Key_A),
          QKeyCombination(Qt::ControlModifier, Qt::Key_D), QKeyCombination(Qt::Key_F11)})
        QTest::keyClick(m_fx.form->List, key.key(), key.keyboardModifiers());
    // None of the keys may open a card or raise a box.
    QVERIFY(!CardOpen);
    QVERIFY(ShownBoxes().isEmpty());
}

void TstNavigation::listHint()
{
    // A card with no files still counts as an entry. The tooltip gives the total, and after an
    // Update() nothing is selected (-1).
    m_fx.makeCard("jediná", {});
    m_fx.form->List->Update();
    QCOMPARE(m_fx.form->List->toolTip(), QStringLiteral("Celkem 1 záznamů."));
    QCOMPARE(m_fx.form->List->ItemIndex(), -1);
    threeCards();
    // The three cards added on top make four entries. Entry 1 is "B" after "a", so an uppercase
    // name does not sort before a lowercase one.
    QCOMPARE(m_fx.form->List->toolTip(), QStringLiteral("Celkem 4 záznamů."));
    // Sorted without regard to letter case.
    QCOMPARE(m_fx.form->List->Entry(0), QStringLiteral("a.tvn"));
    QCOMPARE(m_fx.form->List->Entry(1), QStringLiteral("B.tvn"));
}

void TstNavigation::listMask()
{
    // The mask "*.tvn" as the platform matches it: any letter case, hidden files and links
    // to files too; folders and other extensions never.
    const QString files = m_fx.folder->file("FILES/");
    // Files that must not match are "c.tvnx", the bare "tvn" and "d.tvn.bak". ".skryta.tvn" is
    // hidden, and the two case variants must still match.
    for (const char* name : {"a.tvn", "B.TVN", ".skryta.tvn", "c.tvnx", "tvn", "d.tvn.bak", "e.Tvn"})
        writeFile(files + name, "x");
    QVERIFY(QDir(files).mkdir("slozka.tvn"));
    // A link to a file is listed like a file. The folder "slozka.tvn" and the link to it are never
    // listed, even though their names match the mask.
    QVERIFY(QFile::link(files + "a.tvn", files + "odkaz.tvn"));
    QVERIFY(QFile::link(files + "slozka.tvn", files + "odkaz na slozku.tvn"));
    m_fx.form->List->Update();
    QStringList entries;
    for (int i = 0; i < m_fx.form->List->Count(); ++i)
        entries << m_fx.form->List->Entry(i);
    // Sorted here so this part checks which names are listed, not their order.
    entries.sort(Qt::CaseInsensitive);
    QCOMPARE(entries, (QStringList{".skryta.tvn", "a.tvn", "B.TVN", "e.Tvn", "odkaz.tvn"}));

    // Sorted by the language's own rules: in Czech "č" follows "c" and "ch" follows "h".
    for (const QString& name : QDir(files).entryList(QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(files + name);
    for (const char* name : {"hrad.tvn", "chata.tvn", "dům.tvn", "Cesta.tvn", "čaj.tvn", "Hora.tvn"})
        writeFile(files + QString::fromUtf8(name), "x");
    // The Czech locale is the default only while Update() runs, so the list sorts by Czech rules.
    // Setting it back to C right after keeps later checks on the plain order.
    QLocale::setDefault(QLocale(QLocale::Czech, QLocale::Czechia));
    m_fx.form->List->Update();
    QLocale::setDefault(QLocale::c());
    entries.clear();
    for (int i = 0; i < m_fx.form->List->Count(); ++i)
        entries << m_fx.form->List->Entry(i);
    // "Hora" comes before "hrad" without regard to case. "chata" comes after both, because "ch"
    // sorts after "h".
    QCOMPARE(entries, (QStringList{"Cesta.tvn", "čaj.tvn", "dům.tvn", "Hora.tvn", "hrad.tvn", "chata.tvn"}));
}

void TstNavigation::bigFolderSorted()
{
    // A folder big enough to be sorted in parts on several cores and merged: one order over
    // all of them, whatever the letter case and the folder's order.
    const QString files = m_fx.folder->file("FILES/");
    QStringList expected;
    // 9000 empty files are made in a scrambled order. 7919 shares no factor with 9000, so n takes
    // every value from 0 to 8999 exactly once. For example, i=1 gives 7919 and i=2 gives 6838.
    for (int i = 0; i < 9000; ++i) {
        const int n = (i * 7919) % 9000;
        // Multiples of 3 get uppercase names, for example n=0 gives "KARTA 00000.TVN". Every other
        // n gets a lowercase name, such as "karta 00001.tvn". Padding to five digits makes text
        // order and number order agree.
        const QString name = QString::asprintf(n % 3 ? "karta %05d.tvn" : "KARTA %05d.TVN", n);
        // Opening the file for writing creates it empty. It is closed when the QFile goes out of
        // scope at the end of the iteration.
        QFile file(files + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        expected << name;
    }
    // After case folding, no two names are equal, so a case-insensitive sort gives exactly one
    // order for the list to match.
    expected.sort(Qt::CaseInsensitive);
    m_fx.form->List->Update();
    QCOMPARE(m_fx.form->List->Entries(), expected);
}

namespace {
// Each reading ahead while it lives, as the worker saw it: "folder mask", or "on the window
// thread".
class ReadingsAhead {
public:
    // Remembers the thread that builds the recorder as the window thread. The hook then records
    // "folder mask", or a marker when a reading runs on that thread, which the tests expect never
    // to happen.
    ReadingsAhead()
    {
        QThread* windowThread = QThread::currentThread();
        SetFolderReadAheadHook([this, windowThread](const QString& folder, const QString& mask) {
            // The hook is called from the worker while the test reads All() on its own thread, so
            // both take the lock.
            const std::lock_guard guard(m_lock);
            m_all << (QThread::currentThread() == windowThread ? QStringLiteral("on the window thread")
                                                               : folder + u' ' + mask);
        });
    }
    // Copying is deleted because the hook captures this object. A copy's destructor would clear a
    // hook that still points at the original.
    ReadingsAhead(const ReadingsAhead&) = delete;
    ReadingsAhead& operator=(const ReadingsAhead&) = delete;
    // Clears the hook so that no later reading calls into a recorder that is gone.
    ~ReadingsAhead() { SetFolderReadAheadHook({}); }
    // Returns a copy under the lock, so the caller never sees the list while the worker appends to
    // it.
    QStringList All() const
    {
        const std::lock_guard guard(m_lock);
        return m_all;
    }

private:
    // Mutable so that the const All() can still lock it.
    mutable std::mutex m_lock;
    QStringList m_all;
};
}  // namespace

void TstNavigation::hiddenListReadsAhead()
{
    // A list not yet seen reads its folder on a worker. The mask set right after the folder,
    // as at start-up, or once the worker is under way, or after the first use, is the one
    // shown; Update() reads the folder anew.
    const QString files = m_fx.folder->file("FILES/");
    for (const char* name : {"a.tvn", "b.txt", "c.TVN"})
        writeFile(files + name, "x");
    const ReadingsAhead readsAhead;
    // QList::value gives an empty string when nothing has been recorded yet, so a missing reading
    // shows as a failed comparison, not a crash.
    const auto lastReadAhead = [&] {
        const QStringList all = readsAhead.All();
        return all.value(all.size() - 1);
    };
    // A list of its own that is never shown, so its folder is read on a worker.
    TFileListBox list;
    int changes = 0;
    connect(&list, &TFileListBox::Change, [&changes] { ++changes; });
    const auto entries = [&list] {
        QStringList names;
        for (int i = 0; i < list.Count(); ++i)
            names << list.Entry(i);
        return names;
    };
    // The mask set right after the folder, as at start-up, is the one read ahead and shown. The
    // test expects one Change signal for it.
    list.SetDirectory(files);
    list.SetMask("*.tvn");
    QCOMPARE(entries(), (QStringList{"a.tvn", "c.TVN"}));
    QCOMPARE(changes, 1);
    QCOMPARE(lastReadAhead(), files + " *.tvn");
    // Changing the mask after the first use starts a new reading with "*.txt".
    list.SetMask("*.txt");
    QCOMPARE(entries(), QStringList{"b.txt"});
    QCOMPARE(lastReadAhead(), files + " *.txt");
    // The pause lets the worker for the old mask get under way before the mask changes. The new
    // mask must still be the one shown and the last one read.
    list.SetDirectory(files);
    QThread::msleep(100);
    list.SetMask("*.tvn");
    QCOMPARE(entries(), (QStringList{"a.tvn", "c.TVN"}));
    QCOMPARE(lastReadAhead(), files + " *.tvn");
    // Remembered so the test can show that Update() adds no reading.
    const qsizetype before = readsAhead.All().size();
    writeFile(files + "d.tvn", "x");
    list.Update();
    QCOMPARE(entries(), (QStringList{"a.tvn", "c.TVN", "d.tvn"}));
    // Update() picks up the new "d.tvn". The three refills after the first bring the Change count
    // to four.
    QCOMPARE(changes, 4);
    // Update() reads the folder itself, with no reading ahead.
    QCOMPARE(readsAhead.All().size(), before);
    QVERIFY(!readsAhead.All().contains(QStringLiteral("on the window thread")));
}

namespace {
// File names as bytes, made as they are: some are not valid UTF-8.
void makeFiles(const QString& folder, const QList<QByteArray>& names)
{
    // POSIX open() takes the raw bytes, so names that are not valid UTF-8 are created exactly as
    // given. A file left over from an earlier run is truncated. If the open fails, QVERIFY2
    // returns from this helper before close().
    for (const QByteArray& name : names) {
        const int fd = ::open((QFile::encodeName(folder) + name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY2(fd >= 0, name.constData());
        ::close(fd);
    }
}

// The names in a folder of files, in the folder's own order, decoded as the system decodes
// them.
QStringList folderOrder(const QString& folder)
{
    QStringList names;
    // If the folder cannot be opened, dir is null, the loop never runs, and the list stays empty.
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    while (const dirent* entry = dir ? ::readdir(dir) : nullptr) {
        // Skips the "." and ".." entries. Every other name is decoded the way Qt decodes file
        // names from the system, so the names match what the list sees.
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names << QFile::decodeName(entry->d_name);
    }
    if (dir)
        ::closedir(dir);
    return names;
}
}  // namespace

void TstNavigation::sortOrder_data()
{
    QTest::addColumn<bool>("czech");
    QTest::addColumn<int>("fillers");
    // Each sorting rule is tried on a small folder and on one with 9000 extra names, so the big
    // folder runs through the chunked sort and merge path.
    QTest::newRow("no collation, small folder") << false << 0;
    QTest::newRow("no collation, big folder") << false << 9000;
    QTest::newRow("Czech, small folder") << true << 0;
    QTest::newRow("Czech, big folder") << true << 9000;
}

void TstNavigation::sortOrder()
{
    // Every name in the place the definition gives: with no collation the case-folded texts
    // compared by UTF-16 units, otherwise the language's collator without regard to case;
    // equal keys in the folder's order. A big folder is read and sorted in chunks on several
    // cores and merged.
    QFETCH(bool, czech);
    QFETCH(int, fillers);
    const QString files = m_fx.folder->file("FILES/");
    // Names that are equal without regard to case, such as "a"/"A" and "Zebra"/"zebra", test that
    // equal keys keep the folder's order. The punctuation and control characters test the plain
    // ordering by code unit.
    QList<QByteArray> names{
        "a.tvn", "A.tvn", "B.tvn", "b.TVN", "Zebra.tvn", "zebra.tvn", "@.tvn", "[.tvn", "_.tvn", "`.tvn", "{.tvn",
        "\x7f.tvn", "\x01.tvn", " .tvn", "Karta 1.tvn", "Karta 10.tvn", "Karta 2.tvn", "1234.tvn", "abcdefghijk.tvn",
        "abcdefghijkl.tvn", "ABCDEFGHIJKL.tvn", "abcdefghijklm.tvn", "ABCDEFGHIJKLM.tvn",
        "a very long card title 1.tvn", "A VERY LONG CARD TITLE 2.tvn", "a very long card title.tvn",
        "a very long card title 1.tvn.tvn",
        // Letters beyond ASCII, some folding to ASCII ones, one beyond the basic plane.
        "\xc3\x84rger.tvn", "\xc3\xa4rger.tvn",
        "Stra\xc3\x9f"
        "e.tvn",
        "STRASSE.tvn",
        "\xe2\x84\xaa"
        "elvin.tvn",
        "kelvin.tvn", "\xc5\xbf.tvn", "s.tvn", "\xf0\x9f\x98\x80.tvn", "\xef\xbc\xa1.tvn", "\xef\xbd\x81.tvn",
        "\xc4\x8d"
        "aj.tvn",
        "cesta.tvn", "chata.tvn", "hrad.tvn", "Hora.tvn", "dlouh\xc3\xbd n\xc3\xa1zev karty s diakritikou.tvn",
        "DLOUH\xc3\x9d N\xc3\x81ZEV KARTY S DIAKRITIKOU.tvn",
        // Not UTF-8: shown, and sorted, as the system's decoding makes them.
        "\xff.tvn", "\xfe.tvn", "caf\xe9.tvn",
        // Not matching the mask.
        "a.txt", "\xc3\xa4.txt", "tvn"};
    // Extra names in the same scrambled order as in bigFolderSorted. For example, n=3 gives "KARTA
    // 3.tvn", because 3 is a multiple of 3 but odd and not a multiple of 5. n=5 gives "karta
    // 5.TVN". Multiples of 6 take the third prefix.
    for (int i = 0; i < fillers; ++i) {
        const int n = (i * 7919) % fillers;
        names << QByteArray(n % 3   ? "karta "
                            : n % 2 ? "KARTA "
                                    : "\xc4\x8d\x61rka ")
                     + QByteArray::number(n) + (n % 5 ? ".tvn" : ".TVN");
    }
    // The files are made from raw bytes so the names that are not valid UTF-8 exist as given.
    makeFiles(files, names);
    // The folder's own removal cannot name what is not UTF-8.
    const auto removeFiles = qScopeGuard([&] {
        for (const QByteArray& name : std::as_const(names))
            ::unlink((QFile::encodeName(files) + name).constData());
    });
    QStringList expected;
    // The expected list starts in the folder's own order, keeping only names ending in ".tvn" in
    // any case. The bare "tvn" and the ".txt" files drop out. "a very long card title 1.tvn.tvn"
    // stays.
    for (const QString& name : folderOrder(files)) {
        if (name.endsWith(QStringLiteral(".tvn"), Qt::CaseInsensitive))
            expected << name;
    }
    if (czech) {
        QCollator collator(QLocale(QLocale::Czech, QLocale::Czechia));
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // std::stable_sort keeps equal keys in the folder's order, which is what the list must
        // also do. After that, the Czech locale is made the default for the list's Update().
        std::stable_sort(expected.begin(), expected.end(),
                         [&](const QString& x, const QString& y) { return collator.compare(x, y) < 0; });
        QLocale::setDefault(QLocale(QLocale::Czech, QLocale::Czechia));
    } else {
        // QString's operator< compares UTF-16 code units, so this is the plain order with case
        // folding applied first.
        std::stable_sort(expected.begin(), expected.end(),
                         [](const QString& x, const QString& y) { return x.toCaseFolded() < y.toCaseFolded(); });
    }
    // The locale goes back to C on every exit. In the rows without collation, this is also
    // harmless.
    const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::c()); });
    m_fx.form->List->Update();
    QCOMPARE(m_fx.form->List->Entries(), expected);
}

void TstNavigation::entriesAreTextsOfTheirOwn()
{
    // The list's texts stay whole, and ended by a NUL, whatever is done with copies of them
    // and with the list.
    const QString files = m_fx.folder->file("FILES/");
    QList<QByteArray> names;
    // 6000 names. Every seventh one, starting with i=0, gets a non-ASCII suffix, so both kinds of
    // text end up among the entries.
    for (int i = 0; i < 6000; ++i)
        names << "karta " + QByteArray::number(i) + (i % 7 ? ".tvn" : " \xc4\x8d.tvn");
    makeFiles(files, names);
    TFileListBox* list = m_fx.form->List;
    list->Update();
    QStringList entries = list->Entries();
    QStringList deep;
    for (const QString& entry : std::as_const(entries)) {
        // The character just past each entry's end must be NUL, so each text's data ends with a
        // terminator.
        QCOMPARE(entry.constData()[entry.size()], QChar());
        // Building a QString from the pointer and the size gives an independent copy. It keeps the
        // original value whatever later happens to the entries.
        deep << QString(entry.constData(), entry.size());
    }
    // The copies are changed in several ways. None of these changes may reach the texts the list
    // holds, which are checked against the independent copies just below.
    QString changed = entries[0];
    changed.append(QStringLiteral("x"));
    changed[0] = u'K';
    entries[1].chop(4);
    entries[2].replace(0, 5, QStringLiteral("KARTA"));
    QCOMPARE(changed, u'K' + deep[0].mid(1) + u'x');
    QCOMPARE(entries[1], deep[1].chopped(4));
    QCOMPARE(list->Entry(0), deep[0]);
    QCOMPARE(list->Entry(1), deep[1]);
    QCOMPARE(list->Entry(2), deep[2]);
    QCOMPARE(list->Entry(3), deep[3]);
    // A text kept from a list that has since been refilled, and from one that is gone.
    const QString kept = list->Entry(5000);
    entries.clear();
    for (const QByteArray& name : std::as_const(names))
        QFile::remove(files + QString::fromUtf8(name));
    list->Update();
    // The refill really emptied the list, so the kept text no longer has any list entry behind it.
    QCOMPARE(list->Count(), 0);
    QCOMPARE(kept, deep[5000]);
    QString grown = kept;
    for (int i = 0; i < 100; ++i)
        grown += kept;
    QCOMPARE(grown.size(), kept.size() * 101);
    QCOMPARE(kept, deep[5000]);
}

void TstNavigation::readingAheadTakenByItsList()
{
    // A reading started before the list is taken by the first list given its folder and
    // mask, the mask set right after the folder as at start-up; a list given another mask
    // reads the folder itself and leaves the reading to its own list.
    const QString files = m_fx.folder->file("FILES/");
    for (const char* name : {"a.tvn", "b.txt", "c.TVN"})
        writeFile(files + name, "x");
    const ReadingsAhead readsAhead;

    // The reading starts before any list exists. The first list given that folder, with "*.tvn"
    // right after it, takes that reading. That is why just one reading is recorded.
    ReadFolderAhead(files, "*.tvn");
    TFileListBox first;
    first.SetDirectory(files);
    first.SetMask("*.tvn");
    QCOMPARE(first.Entries(), (QStringList{"a.tvn", "c.TVN"}));
    QCOMPARE(readsAhead.All(), QStringList{files + " *.tvn"});

    // A reading for "*.txt" is started. "other" asks for "*.tvn", so it reads the folder itself
    // and leaves the reading alone. "own" then takes it. Only the two readings started here are
    // ever recorded.
    ReadFolderAhead(files, "*.txt");
    TFileListBox other;
    other.SetDirectory(files);
    other.SetMask("*.tvn");
    QCOMPARE(other.Entries(), (QStringList{"a.tvn", "c.TVN"}));
    TFileListBox own;
    own.SetDirectory(files);
    own.SetMask("*.txt");
    QCOMPARE(own.Entries(), QStringList{"b.txt"});
    QCOMPARE(readsAhead.All(), (QStringList{files + " *.tvn", files + " *.txt"}));
}

void TstNavigation::listKeys()
{
    threeCards();
    TForm1* f = m_fx.form.get();
    // Enter with no entry selected, Delete with no card open: nothing.
    QTest::keyClick(f->List, Qt::Key_Return);
    QTest::keyClick(f->List, Qt::Key_Delete);
    QVERIFY(!CardOpen);
    f->List->SetItemIndex(2);
    QTest::keyClick(f->List, Qt::Key_Return);
    QCOMPARE(openCard(), QStringLiteral("c"));
    // Delete offers the open card, not the selected entry.
    f->List->SetItemIndex(0);
    QString offered;
    // The zero timer fires once an event loop runs, here the delete form's. It records the offered
    // name and closes the form without deleting anything.
    QTimer::singleShot(0, this, [&] {
        offered = DelForm->Label1->text();
        DelForm->close();
    });
    QTest::keyClick(f->List, Qt::Key_Delete);
    QCOMPARE(offered, QStringLiteral("c.tvn"));
    // Closing the form must leave the card's file in place.
    QVERIFY(QFileInfo::exists(m_fx.folder->file("FILES/c.tvn")));
}

void TstNavigation::listDeleteKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("offered");
    // Delete is offered with and without the keypad mark. The period key, including the keypad's,
    // must never count as Delete.
    QTest::newRow("Delete") << int(Qt::Key_Delete) << 0 << true;
    QTest::newRow("the keypad's Delete") << int(Qt::Key_Delete) << int(Qt::KeypadModifier) << true;
    QTest::newRow(".") << int(Qt::Key_Period) << 0 << false;
    QTest::newRow("the keypad's .") << int(Qt::Key_Period) << int(Qt::KeypadModifier) << false;
}

void TstNavigation::listDeleteKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, offered);
    threeCards();
    m_fx.openEntry("a.tvn");
    bool shown = false;
    QTimer::singleShot(0, this, [&] {
        shown = DelForm->isVisible();
        DelForm->close();
    });
    QTest::keyClick(m_fx.form->List, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // When no form is shown, no inner event loop runs the timer, so events are processed here. The
    // timer then finds the form hidden and `shown` stays false.
    if (!offered)
        QCoreApplication::processEvents();
    QCOMPARE(shown, offered);
    QVERIFY(QFileInfo::exists(m_fx.folder->file("FILES/a.tvn")));
}

void TstNavigation::enterClosesAnOpenBoxOnce_data()
{
    // An empty value removes the card's file, and any other value replaces it with bytes that are
    // not a ZIP archive. Either way, opening the card raises a box.
    QTest::addColumn<QByteArray>("archive");  // empty: the card's file is gone
    QTest::newRow("card file gone") << QByteArray();
    QTest::newRow("no ZIP archive") << QByteArray("no archive at all");
}

void TstNavigation::enterClosesAnOpenBoxOnce()
{
    // Enter in the list opens the selected card, whose open shows a box; the next Enter
    // closes the box, and its release, which comes to the list once the box has gone, opens
    // nothing again.
    QFETCH(QByteArray, archive);
    threeCards();
    const QString path = m_fx.folder->file("FILES/B.tvn");
    if (archive.isEmpty())
        QVERIFY(QFile::remove(path));
    else
        writeFile(path, archive);
    TForm1* f = m_fx.form.get();
    f->List->SetItemIndex(1);
    // With scripted boxes off, the box is a real modal QMessageBox, which the poll finds as the
    // active modal widget.
    SetScriptedBoxes(false);
    int boxes = 0;
    QTimer poll;
    // Every 20 ms, a visible box gets a Return press. A Return release is posted to the list, as a
    // real release would reach the list after the box had gone.
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // Ended by hand where every release brings the box back.
        if (++boxes > 3) {
            box->done(QMessageBox::Ok);
            return;
        }
        QTest::keyPress(box, Qt::Key_Return);
        QCoreApplication::postEvent(f->List, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier));
    });
    poll.start(20);
    // The press opens B, whose box runs its own loop, and the poll answers it there. The release
    // posted afterwards is delivered to the list right away.
    QTest::keyPress(f->List, Qt::Key_Return);
    QTest::keyRelease(f->List, Qt::Key_Return);
    QCoreApplication::sendPostedEvents(f->List, QEvent::KeyRelease);
    poll.stop();
    SetScriptedBoxes(true);
    // Exactly one box, and afterwards no modal widget and no open card. The release did not open
    // the card again.
    QCOMPARE(boxes, 1);
    QCOMPARE(ShownBoxes().size(), 1);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY(!CardOpen);
}

void TstNavigation::leftPanelLayout()
{
    TForm1* f = m_fx.form.get();
    QCOMPARE(f->List->geometry(), QRect(1, 0, 202, 468));
    QCOMPARE(f->SpeedButton8->geometry(), QRect(0, 470, 100, 23));
    QCOMPARE(f->SpeedButton9->geometry(), QRect(103, 470, 100, 23));
    // Asking for 40 leaves Panel9 100 wide, so the panel does not get narrower than 100. The list
    // then fills 98 of it from x=1. The two buttons split it as 48 wide, a 3 px gap, and 48 wide,
    // ending at x=99.
    f->Splitter4->MoveTo(40);
    QCOMPARE(f->Panel9->width(), 100);
    QCOMPARE(f->List->geometry(), QRect(1, 0, 98, 468));
    QCOMPARE(f->SpeedButton8->geometry(), QRect(0, 470, 48, 23));
    QCOMPARE(f->SpeedButton9->geometry(), QRect(51, 470, 48, 23));
}

void TstNavigation::compactToolbar()
{
    TForm1* f = m_fx.form.get();
    // Describes each button as "text@x+width", then each band as "x+width" in band order, then the
    // search box.
    auto layout = [f] {
        QStringList out;
        for (QToolButton* b : {f->SpeedButton3, f->SpeedButton4, f->SpeedButton5, f->SpeedButton6, f->SpeedButton10,
                               f->SpeedButton11, f->SpeedButton12, f->SpeedButton14, f->SpeedButton13})
            out << b->text() + "@" + QString::number(b->x()) + "+" + QString::number(b->width());
        for (QWidget* band : f->CBar->Bands())
            out << QString::number(band->x()) + "+" + QString::number(band->width());
        out << QString::number(f->Edit2->x()) + "+" + QString::number(f->Edit2->width());
        return out;
    };
    CompactToolbar();
    const QStringList once = layout();
    // In compact form every button is 30 wide with no text, except ">>", which is 20 wide. The
    // search box spans 0 to 113, and the search button sits right after it at 113. The undo button
    // shows.
    QCOMPARE(once, (QStringList{"@76+30", "@2+30", "@2+30", "@40+30", "@2+30", "@2+30", "@40+30", "@113+30",
                                ">>@145+20", "11+75", "563+52", "728+35", "629+35", "395+110", "182+165", "0+113"}));
    QVERIFY(!f->SpeedButton12->isHidden());
    // Compacting twice must give the same layout as compacting once.
    CompactToolbar();
    QCOMPARE(layout(), once);
}

// QTEST_MAIN makes the application object and runs every test. The class is declared in this
// source file, so its moc output is included here.
QTEST_MAIN(TstNavigation)
#include "tst_navigation.moc"
