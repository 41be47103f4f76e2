// New cards, deleting the open card and renaming it.

#include "Application.h"
#include "Dialogs.h"
#include "FileUtil.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "Unit3.h"
#include "Unit4.h"

#include <QClipboard>
#include <QDir>
#include <QInputDialog>
#include <QtTest>

#include <sys/stat.h>

namespace {
// Message expected for any name holding one of the forbidden characters; the new-card rows and the
// rename rows both compare against it, so both paths must show the same text.
const QString kCharMessage = QStringLiteral("Název nesmí obsahovat / * \\ : \" < >  ? | ");
}

class TstCards : public QObject {
    Q_OBJECT
private slots:
    // Each test gets a freshly set up and started main-window fixture, and cleanup tears it down,
    // so no card file or dialog state carries over from one data row to the next.
    void init()
    {
        m_fx.setUp();
        m_fx.start();
    }
    void cleanup() { m_fx.tearDown(); }

    void newCardNames_data();
    void newCardNames();
    void newCardLeavesOpenCard();
    void newCardDialogKeys_data();
    void newCardDialogKeys();
    void deleteOpenCard_data();
    void deleteOpenCard();
    void deleteVanishedCard();
    void deleteReadOnlyCard_data();
    void deleteReadOnlyCard();
    void renameKeepsPictureAndEdits();
    void renameTakesNoStaleWorkingFile();
    void renameRefused_data();
    void renameRefused();
    void renameToEmptyName();
    void renameThatFails_data();
    void renameVanishedCard();
    void renameThatFails();
    void openWhoseWorkingFileCannotTakeItsName();
    void pastedNames_data();
    void pastedNames();

private:
    // Lists every file in the card folder, hidden ones included, so that names starting with a dot
    // (".tvn", ".x.tvn") are counted like any other card.
    QStringList files() const { return QDir(FilesDir).entryList(QDir::Files | QDir::Hidden); }
    MainWindowFixture m_fx;
};

// A row with an empty message is a name that must be accepted as it stands: blanks only, blanks
// around the name and two dots all pass. A row with a message must be refused with exactly that
// text. Duplicates are caught whatever their letter case, and the message quotes the name as
// typed.
void TstCards::newCardNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    // Nine characters, three positions each: 27 rows that all expect the character message.
    for (QChar c : QStringLiteral("/*\\:\"<>?|")) {
        QTest::addRow("'%c' at the start", c.toLatin1()) << QString(c) + "karta" << kCharMessage;
        QTest::addRow("'%c' in the middle", c.toLatin1()) << "ka" + QString(c) + "rta" << kCharMessage;
        QTest::addRow("'%c' at the end", c.toLatin1()) << "karta" + QString(c) << kCharMessage;
    }
    QTest::newRow("empty") << "" << QStringLiteral("Zadejte název souboru!");
    QTest::newRow("existing in other case") << "KARTA" << QStringLiteral("Soubor: \"KARTA\" již existuje!");
    QTest::newRow("existing, same case") << "Karta" << QStringLiteral("Soubor: \"Karta\" již existuje!");
    QTest::newRow("blanks only") << "   "
                                 << "";
    QTest::newRow("blanks kept") << " nová "
                                 << "";
    QTest::newRow("fresh") << QStringLiteral("Nová karta") << "";
    QTest::newRow("two dots") << ".."
                              << "";
}

void TstCards::newCardNames()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    // The existing card "Karta" is what the "KARTA" and "Karta" rows collide with.
    m_fx.makeCard("Karta", {});
    m_fx.form->List->Update();
    const QStringList before = files();
    AddForm->Edit1->setText(name);
    Guarded(CreateCard);
    // A refusal shows one message, writes nothing to the folder and keeps the typed name in the
    // edit so the user can correct it.
    if (!message.isEmpty()) {
        QCOMPARE(shownMessages(), QStringList{message});
        // Checks that the character message is 41 characters long; for other messages the
        // comparison is 41 against 41 and always passes.
        QCOMPARE(message == kCharMessage ? message.size() : 41, 41);
        QCOMPARE(files(), before);
        QCOMPARE(AddForm->Edit1->text(), name);
        return;
    }
    // An accepted name shows no box at all; if one was shown, its error text is printed as the
    // reason for failing.
    QVERIFY2(ShownBoxes().isEmpty(), qPrintable(shownErrors().join(' ')));
    const QString path = FilesDir + name + ".tvn";
    // A valid ZIP without members: the 22-byte end record alone.
    QCOMPARE(readFile(path).size(), 22);
    QVERIFY(archiveMembers(path).isEmpty());
    QCOMPARE(files().size(), before.size() + 1);
    // The new card is added to the list, but the list selection is left empty (index -1).
    QVERIFY(m_fx.form->List->IndexOfName(name + ".tvn") >= 0);
    QCOMPARE(m_fx.form->List->ItemIndex(), -1);
    // It opens as an empty card.
    m_fx.openEntry(name + ".tvn");
    QVERIFY(CardOpen);
    QCOMPARE(CardName, name);
    QVERIFY(m_fx.form->ListB->Strings().isEmpty());
}

// Creating card B while card A is open with unsaved text must not save, close or switch away from
// A: the title, memo and modified flag stay the same, and only the list grows to two entries.
void TstCards::newCardLeavesOpenCard()
{
    m_fx.makeCard("A", {{"A.tbl", "a=1\r\n"}});
    m_fx.form->List->Update();
    m_fx.openEntry("A.tvn");
    m_fx.form->Memo1->setPlainText("unsaved");
    const QString title = m_fx.form->windowTitle();
    AddForm->Edit1->setText("B");
    Guarded(CreateCard);
    QVERIFY(CardOpen);
    QVERIFY(CardModified);
    QCOMPARE(CardName, QStringLiteral("A"));
    QCOMPARE(CardPath, FilesDir + "A.tvn");
    QCOMPARE(m_fx.form->windowTitle(), title);
    QCOMPARE(m_fx.form->Memo1->toPlainText(), QStringLiteral("unsaved"));
    QCOMPARE(m_fx.form->List->ItemIndex(), -1);
    QCOMPARE(m_fx.form->List->Count(), 2);
}

void TstCards::newCardDialogKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("created");
    QTest::newRow("Enter adds") << int(Qt::Key_Return) << true;
    QTest::newRow("Esc cancels") << int(Qt::Key_Escape) << false;
}

// Triggering Add1 shows AddForm modally and returns only once it closes. The zero-delay timer
// therefore runs inside the dialog's loop: it notes whether the edit was cleared and focused at
// show, types a name and presses the row's key.
void TstCards::newCardDialogKeys()
{
    QFETCH(int, key);
    QFETCH(bool, created);
    AddForm->Edit1->setText("left from before");
    bool emptyAtShow = false;
    QTimer::singleShot(0, this, [&] {
        emptyAtShow = AddForm->Edit1->text().isEmpty() && AddForm->focusWidget() == AddForm->Edit1;
        QTest::keyClicks(AddForm->Edit1, "Nova");
        QTest::keyClick(AddForm->Edit1, Qt::Key(key));
        // If the key left the dialog open, it is closed here so the trigger returns and the test
        // cannot hang.
        if (AddForm->isVisible())
            AddForm->close();
    });
    m_fx.form->Add1->trigger();
    QVERIFY(emptyAtShow);
    QVERIFY(!AddForm->isVisible());
    // Only Enter creates "Nova.tvn"; after Esc the folder has no such file.
    QCOMPARE(QFileInfo::exists(FilesDir + "Nova.tvn"), created);
    QCOMPARE(AddForm->windowTitle(), QStringLiteral("Nový soubor"));
}

void TstCards::deleteOpenCard_data()
{
    QTest::addColumn<bool>("byKey");
    QTest::newRow("Ano") << false;
    QTest::newRow("Enter") << true;
}

// The open card A is the one deleted, even though the list selection was moved to B at index 1.
// The dialog names A's file, and B's bytes stay exactly as they were.
void TstCards::deleteOpenCard()
{
    QFETCH(bool, byKey);
    m_fx.makeCard("A", {{"A.tbl", "a=1\r\n"}});
    const QString b = m_fx.makeCard("B", {{"B.tbl", "b=2\r\n"}});
    const QByteArray bBytes = readFile(b);
    m_fx.form->List->Update();
    m_fx.openEntry("A.tvn");
    m_fx.form->List->SetItemIndex(1);
    QString shown;
    // Reads the label while the dialog is up, then confirms in the row's way: Return on the dialog
    // or a click on its button.
    QTimer::singleShot(0, this, [&] {
        shown = DelForm->Label1->text();
        if (byKey)
            QTest::keyClick(DelForm, Qt::Key_Return);
        else
            DelForm->SpeedButton3->click();
    });
    m_fx.form->SpeedButton6->click();
    QCOMPARE(shown, QStringLiteral("A.tvn"));
    QVERIFY(!DelForm->isVisible());
    QCOMPARE(files(), QStringList{"B.tvn"});
    QCOMPARE(readFile(b), bBytes);
    QVERIFY(!CardOpen);
    QVERIFY(!CardModified);
    // With no card open, Panel7 is hidden and the window title drops the card name.
    QVERIFY(m_fx.form->Panel7->isHidden());
    QCOMPARE(m_fx.form->windowTitle(), QStringLiteral("Gorvalis Tivona"));
    QCOMPARE(m_fx.form->List->Count(), 1);
    QVERIFY(ShownBoxes().isEmpty());
}

// The open card's archive is removed behind the program's back. Confirming then shows an error
// with the full path, leaves the dialog visible (read right after the click) and keeps the card
// open.
void TstCards::deleteVanishedCard()
{
    m_fx.makeCard("A", {});
    m_fx.form->List->Update();
    m_fx.openEntry("A.tvn");
    QFile::remove(CardPath);
    bool stillOpen = false;
    QTimer::singleShot(0, this, [&] {
        DelForm->SpeedButton3->click();
        stillOpen = DelForm->isVisible();
        // The test closes the dialog itself so that the trigger returns.
        DelForm->close();
    });
    m_fx.form->Delete1->trigger();
    QCOMPARE(shownMessages(), QStringList{"Chyba: soubor \"" + FilesDir + "A.tvn\" neexistuje."});
    QVERIFY(stillOpen);
    QVERIFY(CardOpen);
}

void TstCards::deleteReadOnlyCard_data()
{
    // Octal permission bits. Only 0600, where the owner may write, lets the card be deleted.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("read-only") << 0444 << false;
    QTest::newRow("read-only, owner only") << 0400 << false;
    QTest::newRow("read-only, executable") << 0555 << false;
    QTest::newRow("written by its owner only") << 0600 << true;
}

// A read-only card stays, for root too, and the delete says so.
void TstCards::deleteReadOnlyCard()
{
    QFETCH(int, mode);
    QFETCH(bool, deleted);
    const QString a = m_fx.makeCard("A", {{"A.tbl", "a=1\r\n"}});
    m_fx.form->List->Update();
    m_fx.openEntry("A.tvn");
    // The mode is changed after the card was opened, so it only matters at delete time; chmod must
    // succeed for the row to mean anything.
    QCOMPARE(::chmod(QFile::encodeName(a).constData(), mode_t(mode)), 0);
    QTimer::singleShot(0, this, [] { DelForm->SpeedButton3->click(); });
    m_fx.form->Delete1->trigger();
    QCOMPARE(QFileInfo::exists(a), !deleted);
    QCOMPARE(shownMessages(),
             deleted ? QStringList() : QStringList{"Chyba: soubor \"" + FilesDir + "A.tvn\" stále existuje."});
    // Whether or not the file went, the card is closed; a refused delete keeps its list entry, so
    // Count is 1.
    QVERIFY(!CardOpen);
    QCOMPARE(m_fx.form->List->Count(), deleted ? 0 : 1);
}

void TstCards::renameKeepsPictureAndEdits()
{
    const QByteArray picture = solidBitmap(1, 2, 3);
    // Every member is renamed after the card, the numbered bitmap too: A1.bmp becomes Nová1.bmp.
    const QString a = m_fx.makeCard("A", {{"A.tbl", "a=1\r\n"}, {"A.txt", "old"}, {"A1.bmp", picture}});
    // A card kept from other users stays so.
    QVERIFY(QFile::setPermissions(a, QFile::ReadOwner | QFile::WriteOwner));
    const QString other = m_fx.makeCard("Z", {{"Z.tbl", "z=26\r\n"}});
    const QByteArray otherBytes = readFile(other);
    m_fx.form->List->Update();
    m_fx.openEntry("A.tvn");
    m_fx.form->Memo1->setPlainText("edited");
    // Another entry selected: the open card is the one renamed.
    m_fx.form->List->SetItemIndex(1);
    // With AutoSave off, the unsaved memo text must still reach the renamed archive, as the stored
    // "edited" text shows.
    AutoSave = false;
    // The queued answer is given to the rename input box, which is the only box expected to
    // appear.
    QueueBoxAnswer(QStringLiteral("Nová"));
    m_fx.form->Pejmenovat1->trigger();
    QCOMPARE(ShownBoxes().size(), 1);
    QCOMPARE(ShownBoxes().at(0).caption, QStringLiteral("Přejmenovat"));
    QCOMPARE(ShownBoxes().at(0).text, QStringLiteral("Prosím napište nový název"));
    QCOMPARE(files(), (QStringList{QStringLiteral("Nová.tvn"), "Z.tvn"}));
    const auto stored = archiveMembers(FilesDir + QStringLiteral("Nová.tvn"));
    QCOMPARE(stored.keys(),
             (QStringList{QStringLiteral("Nová.tbl"), QStringLiteral("Nová.txt"), QStringLiteral("Nová1.bmp")}));
    QCOMPARE(stored.value(QStringLiteral("Nová.txt")), QByteArray("edited"));
    QCOMPARE(stored.value(QStringLiteral("Nová1.bmp")), picture);
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(FilesDir + QStringLiteral("Nová.tvn")).constData(), &st), 0);
    // The renamed archive keeps the owner-only 0600 bits that were set on the old one.
    QCOMPARE(st.st_mode & 0777, 0600u);
    QCOMPARE(readFile(other), otherBytes);
    QVERIFY(CardOpen);
    QVERIFY(!CardModified);
    QCOMPARE(CardName, QStringLiteral("Nová"));
    // The selection follows the renamed card, which sorts first, ahead of Z.tvn.
    QCOMPARE(m_fx.form->List->ItemIndex(), 0);
    QCOMPARE(m_fx.form->windowTitle(), QStringLiteral("Gorvalis Tivona - (1) Nová"));
    QCOMPARE(m_fx.form->Memo1->toPlainText(), QStringLiteral("edited"));
    QCOMPARE(m_fx.form->Image1->Picture().pixelColor(0, 0), QColor(1, 2, 3));
}

void TstCards::renameTakesNoStaleWorkingFile()
{
    // A name that begins with "." makes the working files hidden files.
    m_fx.makeCard(".x", {{".x.tbl", "x=1\r\n"}, {".x1.bmp", solidBitmap(1, 2, 3)}});
    m_fx.makeCard("A", {{"A.tbl", "a=1\r\n"}});
    m_fx.form->List->Update();
    // Opening ".x" leaves its working files, ".x.tbl" and ".x1.bmp", in the working folder;
    // deleting the card must not leave ".x1.bmp" for a later card of that name to pick up.
    m_fx.openEntry(".x.tvn");
    QTimer::singleShot(0, this, [] { DelForm->SpeedButton3->click(); });
    m_fx.form->Delete1->trigger();
    QCOMPARE(files(), QStringList{"A.tvn"});
    m_fx.openEntry("A.tvn");
    QueueBoxAnswer(QStringLiteral(".x"));
    m_fx.form->Pejmenovat1->trigger();
    // Card A renamed to ".x" holds only its own table and text; the deleted card's bitmap did not
    // come in under the new name.
    QCOMPARE(archiveMembers(FilesDir + ".x.tvn").keys(), (QStringList{".x.tbl", ".x.txt"}));
    // With no bitmap, the image is a blank white 320x240 picture.
    QCOMPARE(m_fx.form->Image1->Picture().size(), QSize(320, 240));
    QCOMPARE(m_fx.form->Image1->Picture().pixelColor(0, 0), QColor(Qt::white));
    // Nor does the exit leave the card's working files behind.
    Guarded([this] { m_fx.form->SpeedButton5Click(); });
    // The hidden working files count too: the working folder must be empty after the exit.
    QCOMPARE(QDir(TempDir).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// Every row is refused. Cancel (a null QVariant) gets the exists message for the current name "A".
// Letter case is ignored against the card itself and against other cards. "Nový" collides with an
// archive that is in the folder but not in the list, so the check must look at the folder.
void TstCards::renameRefused_data()
{
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<QString>("message");
    QTest::newRow("Cancel") << QVariant() << QStringLiteral("Soubor \"A\" již existuje!");
    QTest::newRow("own name") << QVariant("A") << QStringLiteral("Soubor \"A\" již existuje!");
    QTest::newRow("own name, other case") << QVariant("a") << QStringLiteral("Soubor \"a\" již existuje!");
    QTest::newRow("another card, other case") << QVariant("zeta") << QStringLiteral("Soubor \"zeta\" již existuje!");
    // "../x" holds "/", so it gets the character message rather than being read as a path.
    QTest::newRow("forbidden character") << QVariant("../x") << kCharMessage;
    QTest::newRow("a file not yet in the list") << QVariant("Nový") << QStringLiteral("Soubor \"Nový\" již existuje!");
}

void TstCards::renameRefused()
{
    QFETCH(QVariant, answer);
    QFETCH(QString, message);
    const QString a = m_fx.makeCard("A", {{"A.tbl", "a=1\r\n"}});
    m_fx.makeCard("Zeta", {});
    m_fx.form->List->Update();
    // An archive that another program put into the folder after the list was read.
    const QString late = m_fx.makeCard(QStringLiteral("Nový"), {{QStringLiteral("Nový.txt"), "keep me"}});
    const QByteArray lateBytes = readFile(late);
    m_fx.openEntry("A.tvn");
    m_fx.form->Memo1->setPlainText("unsaved");
    // Snapshots taken after opening: a refused rename may change no file in the folder, the late
    // archive included.
    const QByteArray aBytes = readFile(a);
    const QStringList before = files();
    QueueBoxAnswer(answer);
    m_fx.form->Pejmenovat1Click();
    // The prompt text is recorded before the refusal, so two messages are expected in order.
    QCOMPARE(shownMessages(), (QStringList{QStringLiteral("Prosím napište nový název"), message}));
    QCOMPARE(files(), before);
    QCOMPARE(readFile(a), aBytes);
    QCOMPARE(readFile(late), lateBytes);
    QCOMPARE(CardName, QStringLiteral("A"));
    // The edits stay unsaved, and the working files keep their old names A.tbl and A.txt.
    QVERIFY(CardModified);
    QCOMPARE(QDir(TempDir).entryList(QDir::Files), (QStringList{"A.tbl", "A.txt"}));
}

// An empty answer is not refused. The card becomes ".tvn" with members ".tbl" and ".txt", and
// stays open with its table loaded.
void TstCards::renameToEmptyName()
{
    m_fx.makeCard("A", {{"A.tbl", "a=1\r\n"}});
    m_fx.form->List->Update();
    m_fx.openEntry("A.tvn");
    QueueBoxAnswer(QString());
    m_fx.form->Pejmenovat1Click();
    QCOMPARE(files(), QStringList{".tvn"});
    QVERIFY(CardOpen);
    QCOMPARE(CardName, QString());
    QCOMPARE(m_fx.form->ListB->Strings(), QStringList{"a=1"});
    QCOMPARE(archiveMembers(FilesDir + ".tvn").keys(), (QStringList{".tbl", ".txt"}));
}

// Each row blocks one step of the rename: a directory under the working table file's new name, a
// write check that refuses .tvn paths, a card folder without write rights when running as an
// ordinary user, or a directory under the new archive's name. The last row has no block, only a
// 300-character name.
void TstCards::renameThatFails_data()
{
    QTest::addColumn<QString>("block");
    QTest::addColumn<QString>("name");
    QTest::newRow("working table file cannot be written") << "table" << QStringLiteral("Nová");
    QTest::newRow("card may not be written") << "rights" << QStringLiteral("Nová");
    QTest::newRow("card folder takes no new file") << "folder" << QStringLiteral("Nová");
    QTest::newRow("a folder bears the new archive name") << "archive" << QStringLiteral("Nová");
    QTest::newRow("name too long for the file system") << "" << QString(300, u'x');
}

// A rename that cannot be completed leaves the card whole under its old name, open with its
// edits, the working files under their old names and the list as the folder is.
void TstCards::renameThatFails()
{
    QFETCH(QString, block);
    QFETCH(QString, name);
    const QString a = m_fx.makeCard("A", {{"A.tbl", "a=1\r\n"}, {"A.txt", "text"}});
    m_fx.form->List->Update();
    m_fx.openEntry("A.tvn");
    m_fx.form->Memo1->setPlainText("edited");
    const QByteArray before = readFile(a);
    // Records a test failure if chmod does not succeed on the path.
    const auto setMode = [](const QString& path, mode_t mode) {
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
    };
    std::unique_ptr<OrdinaryUser> user;
    if (block == "table") {
        QVERIFY(QDir().mkpath(TempDir + name + ".tbl"));
    } else if (block == "rights") {
        // Any path ending in ".tvn" is reported as not writable; other paths pass.
        SetWriteCheck([](const QString& path) { return !path.endsWith(".tvn"); });
    } else if (block == "archive") {
        QVERIFY(QDir().mkpath(FilesDir + name + ".tvn"));
    } else if (block == "folder") {
        // The fixture root and the working folder are opened to everyone and the card made
        // writable for all. That way only the read-only card folder (0555) stands in the way while
        // running as OrdinaryUser. When no such user is available, the folder mode is restored
        // before skipping.
        for (const QString& path : {m_fx.folder->path(), TempDir})
            setMode(path, 0777);
        setMode(a, 0666);
        setMode(FilesDir, 0555);
        user = std::make_unique<OrdinaryUser>();
        if (!user->active()) {
            user.reset();
            setMode(FilesDir, 0755);
            QSKIP("no ordinary user to run as");
        }
    }
    QueueBoxAnswer(name);
    Guarded([this] { m_fx.form->Pejmenovat1Click(); });
    // The ordinary-user state ends first, then every block is undone, so the checks and the save
    // below run with normal rights and the blocking directories are gone.
    user.reset();
    setMode(FilesDir, 0755);
    SetWriteCheck({});
    QDir().rmdir(TempDir + name + ".tbl");
    QDir().rmdir(FilesDir + name + ".tvn");

    QCOMPARE(shownErrors().size(), 1);
    // The one error must not be the "not found" message, which belongs to the vanished-card case.
    QVERIFY(!shownMessages().join('|').contains("Soubor nenalezen"));
    QCOMPARE(files(), QStringList{"A.tvn"});
    QCOMPARE(readFile(a), before);
    QVERIFY(CardOpen);
    QVERIFY(CardModified);
    QCOMPARE(CardName, QStringLiteral("A"));
    QCOMPARE(CardPath, a);
    QCOMPARE(m_fx.form->List->Count(), 1);
    QCOMPARE(m_fx.form->List->Entry(0), QStringLiteral("A.tvn"));
    QCOMPARE(m_fx.form->Memo1->toPlainText(), QStringLiteral("edited"));
    QCOMPARE(QDir(TempDir).entryList(QDir::Files), (QStringList{"A.tbl", "A.txt"}));
    // The card is saved with its edits as before.
    m_fx.form->SpeedButton3Click();
    const auto stored = archiveMembers(a);
    QCOMPARE(stored.keys(), (QStringList{"A.tbl", "A.txt"}));
    QCOMPARE(stored.value("A.txt"), QByteArray("edited"));
}

// A card whose archive went since it was opened is not renamed: nothing is written, and the
// card stays open under its name with its edits.
void TstCards::renameVanishedCard()
{
    const QString a = m_fx.makeCard("A", {{"A.tbl", "a=1\r\n"}});
    m_fx.form->List->Update();
    m_fx.openEntry("A.tvn");
    m_fx.form->Memo1->setPlainText("edited");
    // The archive is removed after opening, so only the rename can find it gone.
    QVERIFY(QFile::remove(a));
    QueueBoxAnswer(QStringLiteral("Nová"));
    m_fx.form->Pejmenovat1Click();
    QCOMPARE(shownMessages().last(), "(S) Soubor nenalezen - " + a);
    // Nothing is written: the folder stays empty, with no archive under either name.
    QCOMPARE(files(), QStringList());
    QCOMPARE(CardName, QStringLiteral("A"));
    QCOMPARE(CardPath, a);
    QVERIFY(CardModified);
    QCOMPARE(QDir(TempDir).entryList(QDir::Files), (QStringList{"A.tbl", "A.txt"}));
}

// A member in other letter case is renamed to the card's own name when the card opens; when
// that fails (a folder holds the name), the open fails with the system's error instead of
// showing no picture and dropping it at the next save.
void TstCards::openWhoseWorkingFileCannotTakeItsName()
{
    m_fx.makeCard("Karta", {{"Karta.tbl", "a=1\r\n"}, {"Karta.txt", "text"}, {"karta1.BMP", solidBitmap(0, 0, 200)}});
    m_fx.form->List->Update();
    // A directory with the correctly cased member name blocks renaming "karta1.BMP" when the card
    // opens.
    QVERIFY(QDir().mkpath(TempDir + "Karta1.bmp"));
    m_fx.openEntry("Karta.tvn");
    // The error names the working path that could not be written.
    QCOMPARE(shownErrors(), QStringList{"Cannot write '" + TempDir + "Karta1.bmp': File access denied"});
    QVERIFY(!CardOpen);
}

// "road" picks the new-card dialog or the rename box. A multi-line paste keeps only the first
// line, with LF or CR LF line ends alike. Non-Latin characters, one of them outside the Basic
// Multilingual Plane, must survive unchanged in the file name.
void TstCards::pastedNames_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("name");
    const QString foreign = QStringLiteral("Søren \U0001F600 \u4e2d");
    for (const char* road : {"new card", "rename"}) {
        QTest::addRow("%s: two lines", road) << road << "Nova\nDruha"
                                             << "Nova";
        QTest::addRow("%s: CR LF", road) << road << "Nova\r\nDruha\r\n"
                                         << "Nova";
        // A name is a file name: it keeps what the code page of the card files lacks.
        QTest::addRow("%s: foreign characters", road) << road << foreign << foreign;
    }
}

// A name pasted into the new-card dialog or into the rename box, as the user pastes it.
void TstCards::pastedNames()
{
    QFETCH(QString, road);
    QFETCH(QString, pasted);
    QFETCH(QString, name);
    m_fx.makeCard("A", {{"A.tbl", "a=1\r\n"}});
    m_fx.form->List->Update();
    QGuiApplication::clipboard()->setText(pasted);
    if (road == "new card") {
        AddForm->Edit1->clear();
        // Ctrl+V pastes the clipboard into the edit the way a user would, instead of setting the
        // text directly.
        QTest::keyClick(AddForm->Edit1, Qt::Key_V, Qt::ControlModifier);
        Guarded(CreateCard);
        QCOMPARE(files(), (QStringList{"A.tvn", name + ".tvn"}));
        return;
    }
    m_fx.openEntry("A.tvn");
    // Scripted boxes are turned off so the rename prompt shows as a real QInputDialog; the timer's
    // lambda turns them back on as soon as it runs.
    SetScriptedBoxes(false);
    bool pastedInBox = false;
    QTimer::singleShot(0, this, [&] {
        SetScriptedBoxes(true);
        QWidget* modal = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<QInputDialog*>(modal);
        auto* edit = dialog ? dialog->findChild<QLineEdit*>() : nullptr;
        // If the modal widget is not an input dialog with a line edit, whatever is modal is closed
        // so the trigger returns, and pastedInBox stays false so the test fails.
        if (!edit) {
            if (modal)
                modal->close();
            return;
        }
        // Selecting all first makes the paste replace the prefilled text instead of adding to it.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        pastedInBox = true;
        QTest::keyClick(edit, Qt::Key_Return);
    });
    m_fx.form->Pejmenovat1->trigger();
    QVERIFY(pastedInBox);
    QCOMPARE(files(), QStringList{name + ".tvn"});
    QCOMPARE(CardName, name);
}

QTEST_MAIN(TstCards)
#include "tst_cards.moc"
