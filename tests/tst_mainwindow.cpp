// The main window's roads: start-up, open, save, undo, exit and the close request.

#include "Application.h"
#include "CloseListener.h"
#include "Dialogs.h"
#include "FileUtil.h"
#include "SevenZip.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit5.h"
#include "Unit6.h"

#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {
// Solid bitmap whose three colour arguments come back as the pixel colour checked after loading,
// QColor(10, 200, 30), so a picture read back from an archive can be told apart from the built-in
// placeholder image.
const QByteArray kPictureBmp = solidBitmap(10, 200, 30);
}  // namespace

// Qt Test class: each private slot is one test function, each _data slot feeds rows to the
// function of the same name, and every function drives the main window through one shared fixture.
class TstMainWindow : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls init before every test function and before each data row, so every case starts
    // from a fresh fixture; cleanup runs after each in the same way.
    void init() { m_fx.setUp(); }
    void cleanup() { m_fx.tearDown(); }

    void firstStart();
    void startWithoutModule();
    void windowCentredOnDesktop();
    void startWithBlockedFolder_data();
    void startWithBlockedFolder();
    void openAfterFailedStartTouchesNoFile_data();
    void openAfterFailedStartTouchesNoFile();
    void openNewCard();
    void openReadsMembers();
    void openFindsMembersInOtherCase();
    void openNonZip();
    void openMissingEntry();
    void openAsksOrSaves_data();
    void openAsksOrSaves();
    void undoDropsChanges_data();
    void undoDropsChanges();
    void undoWithoutEntry();
    void removedPictureLeavesArchive();
    void failedSaveKeepsArchive();
    void protectedArchiveIsNotReplaced();
    void exitRoutine_data();
    void exitRoutine();
    void exitWritesLayout();
    void windowPositionRoundTrip_data();
    void windowPositionRoundTrip();
    void dialogsCentredEveryShowing_data();
    void dialogsCentredEveryShowing();
    void exitStopsOnBlockedLayoutFile();
    void everyExitCommandRunsTheExitRoutine_data();
    void everyExitCommandRunsTheExitRoutine();
    void closeRequestWithoutBox();
    void closeRequestLeavesQuestion();
    void closeRequestClosesMessage();
    void closeRequestWhileDialogOpen();

private:
    void start() { m_fx.start(); }
    QString makeCard(const QString& name, const QMap<QString, QByteArray>& files) { return m_fx.makeCard(name, files); }
    void openEntry(const QString& entry) { m_fx.openEntry(entry); }

    // Owns the window and folder under test; its ended counter keeps rising across restarts, so
    // after the nth exit it reads n.
    MainWindowFixture m_fx;
};

void TstMainWindow::firstStart()
{
    // A start in a fresh folder creates FILES and TEMP beside the program and points FilesDir and
    // TempDir at them, each with a trailing slash.
    start();
    QVERIFY(QFileInfo(m_fx.folder->file("FILES")).isDir());
    QVERIFY(QFileInfo(m_fx.folder->file("TEMP")).isDir());
    QCOMPARE(FilesDir, m_fx.folder->file("FILES/"));
    QCOMPARE(TempDir, m_fx.folder->file("TEMP/"));
    QCOMPARE(m_fx.form->windowTitle(), QStringLiteral("Gorvalis Tivona"));
    // BackColor holds blue in its high byte: 0xE0CEBE splits as E0 = 224 blue, CE = 206 green, BE
    // = 190 red, which is the panel colour QColor(190, 206, 224) checked next.
    QCOMPARE(BackColor, 0xE0CEBE);
    QCOMPARE(m_fx.form->ClientPanel()->palette().color(QPalette::Window), QColor(190, 206, 224));
    QVERIFY(AutoSave);
    QVERIFY(TabInTable);
    QVERIFY(m_fx.form->ListB->Tabs());
    QCOMPARE(m_fx.form->ListB->horizontalHeaderItem(0)->text(), QStringLiteral("Předmět"));
    QCOMPARE(m_fx.form->ListB->horizontalHeaderItem(1)->text(), QStringLiteral("Hodnota"));
    QCOMPARE(m_fx.form->List->Count(), 0);
    // No card is open after the start, so editing, saving and the save button are off while adding
    // a card stays on.
    QVERIFY(!CardOpen);
    QVERIFY(m_fx.form->Panel7->isHidden());
    QVERIFY(!m_fx.form->Edit1->menuAction()->isEnabled());
    QVERIFY(!m_fx.form->Save1->isEnabled());
    QVERIFY(!m_fx.form->SpeedButton3->isEnabled());
    QVERIFY(!m_fx.form->Panel3->isEnabled());
    QVERIFY(m_fx.form->Add1->isEnabled());
    // Panel3 is exactly as wide as its two buttons plus 4 pixels.
    QCOMPARE(m_fx.form->Panel3->width(), m_fx.form->SpeedButton1->width() + m_fx.form->SpeedButton2->width() + 4);
    // Version 10 pixels from the corner, the host link 10 left of it, the title to 10 before the edge.
    const QWidget* c = m_fx.form->ClientPanel();
    // QRect::right() is x + width - 1, so right() + 1 is the first pixel past the label; with a
    // client width of 800 the label must end at pixel 789, leaving exactly 10 pixels free.
    QCOMPARE(m_fx.form->Label2->geometry().right() + 1, c->width() - 10);
    QCOMPARE(m_fx.form->Label2->geometry().bottom() + 1, c->height() - 10);
    QCOMPARE(m_fx.form->Label5->geometry().right() + 1, m_fx.form->Label2->x() - 10);
    // The title label starts right where the card list ends.
    QCOMPARE(m_fx.form->Label1->x(), m_fx.form->List->x() + m_fx.form->List->width());
    QCOMPARE(m_fx.form->Label1->geometry().right() + 1, c->width() - 10);
    // The start also makes the card folder the process's current folder.
    QCOMPARE(QDir::currentPath() + u'/', FilesDir);
    // A normal start neither ends the program nor shows any box.
    QCOMPARE(m_fx.ended, 0);
    QVERIFY(ShownBoxes().isEmpty());
}

void TstMainWindow::windowCentredOnDesktop()
{
    start();
    m_fx.form->show();
    // Waiting for exposure lets the window system place the window, so frameGeometry includes the
    // frame and menu bar.
    QVERIFY(QTest::qWaitForWindowExposed(m_fx.form.get()));
    // The whole window, menu bar and frame included, against the screen.
    const QRect desk = m_fx.form->screen()->availableGeometry();
    const QRect window = m_fx.form->frameGeometry();
    // QRect::center divides by two in integers, so the two centres may differ by one pixel in each
    // axis.
    QVERIFY2(qAbs(window.center().x() - desk.center().x()) <= 1 && qAbs(window.center().y() - desk.center().y()) <= 1,
             qPrintable(QStringLiteral("window %1,%2 %3x%4 on %5x%6")
                            .arg(window.x())
                            .arg(window.y())
                            .arg(window.width())
                            .arg(window.height())
                            .arg(desk.width())
                            .arg(desk.height())));
}

void TstMainWindow::startWithoutModule()
{
    // With the archive library gone the start shows one message, ends the program once and creates
    // neither folder, so the library check runs before anything is made.
    QFile::remove(m_fx.folder->file("7z.dll"));
    start();
    QCOMPARE(shownMessages(),
             QStringList{
                 QStringLiteral("Nebyla nalezena kihovna \"7z.dll\", která je potřeba pro spuštění Gorvalis Tivony.\n\r"
                                "Stáhněte prosím Tivonu znovu z ")
                 + WebHostName()});
    QCOMPARE(m_fx.ended, 1);
    QVERIFY(!QFileInfo::exists(m_fx.folder->file("FILES")));
    QVERIFY(!QFileInfo::exists(m_fx.folder->file("TEMP")));
}

void TstMainWindow::startWithBlockedFolder_data()
{
    QTest::addColumn<QString>("blocked");
    QTest::newRow("FILES") << "FILES";
    QTest::newRow("TEMP") << "TEMP";
}

void TstMainWindow::startWithBlockedFolder()
{
    QFETCH(QString, blocked);
    // A file where the folder must go.
    writeFile(m_fx.folder->file(blocked), "x");
    // A current folder of the test's own, whose files no other test changes meanwhile.
    QTemporaryDir current;
    // One visible and one hidden file, so a list count of 2 shows that hidden files are listed
    // too.
    writeFile(current.path() + "/one", "1");
    writeFile(current.path() + "/.two", "2");
    QDir::setCurrent(current.path());
    start();
    // The blocked folder yields exactly one error and does not end the program.
    QCOMPARE(shownErrors(), QStringList{"File access denied"});
    QCOMPARE(m_fx.ended, 0);
    // The rest of the start-up is skipped: design state, no colour, no list folder.
    QCOMPARE(BackColor, 0);
    QVERIFY(!m_fx.form->Panel7->isHidden());
    QCOMPARE(m_fx.form->windowTitle(), QStringLiteral("Gorvalis Tivona"));
    QVERIFY(m_fx.form->Edit1->menuAction()->isEnabled());
    // FilesDir is set only once FILES exists, so with TEMP blocked it is already set while TempDir
    // stays empty: FILES is made before TEMP.
    QCOMPARE(FilesDir.isEmpty(), blocked == "FILES");
    if (blocked == "FILES") {
        // A list not yet pointed at the card folder shows the current folder, every file.
        QCOMPARE(m_fx.form->List->Directory(), QDir::currentPath());
        QCOMPARE(m_fx.form->List->Count(), 2);
    }
    // The table keeps its design headings.
    QCOMPARE(m_fx.form->ListB->horizontalHeaderItem(0)->text(), QStringLiteral("Předmět"));
    QCOMPARE(m_fx.form->ListB->horizontalHeaderItem(1)->text(), QStringLiteral("Hodnota"));
    QVERIFY(TempDir.isEmpty());
    // TEMP exists only as the blocking file itself; blocking FILES stops the start before TEMP is
    // made.
    QVERIFY(!QFileInfo::exists(m_fx.folder->file("TEMP")) || blocked == "TEMP");
}

void TstMainWindow::openAfterFailedStartTouchesNoFile_data()
{
    QTest::addColumn<QString>("blocked");
    QTest::newRow("FILES") << "FILES";
    QTest::newRow("TEMP") << "TEMP";
}

void TstMainWindow::openAfterFailedStartTouchesNoFile()
{
    QFETCH(QString, blocked);
    // Same blocking file as the previous test, so TempDir stays empty after the start.
    writeFile(m_fx.folder->file(blocked), "x");
    // The current folder, which the card list then shows: a card and files of its working names.
    QTemporaryDir current;
    const QString cwd = current.path() + u'/';
    writeFile(cwd + "card.tbl", "mine");
    writeFile(cwd + "card.txt", "mine");
    writeFile(cwd + "card1.bmp", "mine");
    // A real archive card.tvn holding card.tbl, so the open has a valid archive whose member names
    // match the loose files beside it.
    IOutArchive writer = CreateOutArchive();
    writer->AddFile(cwd + "card.tbl", "card.tbl");
    writer->SaveToFile(cwd + "card.tvn");
    // Snapshot of every entry, hidden ones included, with its bytes, so any file written, changed
    // or removed shows up as a difference.
    const auto contents = [&] {
        QMap<QString, QByteArray> files;
        for (const QString& name : QDir(cwd).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            files.insert(name, readFile(cwd + name));
        return files;
    };
    const auto before = contents();
    QDir::setCurrent(cwd);
    start();
    QVERIFY(TempDir.isEmpty());
    // With an empty TempDir the open must fail without opening the card or touching a single file
    // in the folder.
    openEntry("card.tvn");
    QVERIFY(!CardOpen);
    QCOMPARE(contents(), before);
}

void TstMainWindow::openNewCard()
{
    start();
    // A new card's archive has no members at all.
    const QString path = makeCard(QStringLiteral("Nová karta"), {});
    // makeCard returns the archive's path, compared later with CardPath; the list refresh makes
    // the new archive visible before openEntry looks for it.
    m_fx.form->List->Update();
    openEntry(QStringLiteral("Nová karta.tvn"));
    QVERIFY(shownErrors().isEmpty());
    QVERIFY(CardOpen);
    QVERIFY(!CardModified);
    QCOMPARE(CardPath, path);
    QCOMPARE(CardName, QStringLiteral("Nová karta"));
    // The bracketed number is the card's one-based place in the list; here it is the only card.
    QCOMPARE(m_fx.form->windowTitle(), QStringLiteral("Gorvalis Tivona - (1) Nová karta"));
    QVERIFY(m_fx.form->ListB->Strings().isEmpty());
    // An empty table still shows one row.
    QCOMPARE(m_fx.form->ListB->rowCount(), 1);
    QVERIFY(m_fx.form->Memo1->toPlainText().isEmpty());
    // With no picture member the placeholder resource image is shown at 320×240.
    QCOMPARE(m_fx.form->Image1->Picture().size(), QSize(320, 240));
    QCOMPARE(m_fx.form->Image1->Picture(), QImage(":/NSELECT.bmp"));
    QVERIFY(!m_fx.form->Panel7->isHidden());
    QVERIFY(!m_fx.form->Image1->isHidden());
    QVERIFY(m_fx.form->Save1->isEnabled());
    QVERIFY(m_fx.form->Edit1->menuAction()->isEnabled());
    // Opening writes the table and text working files under the card name even when the archive
    // holds neither, and both start empty.
    QCOMPARE(QDir(TempDir).entryList(QDir::Files), (QStringList{"Nová karta.tbl", "Nová karta.txt"}));
    QCOMPARE(QFileInfo(TempDir + "Nová karta.tbl").size(), 0);
    QCOMPARE(QFileInfo(TempDir + "Nová karta.txt").size(), 0);

    // SpeedButton3Click saves: afterwards the archive holds exactly the two working files, the
    // empty table stored as zero bytes.
    Guarded([this] { m_fx.form->SpeedButton3Click(); });
    QVERIFY(shownErrors().isEmpty());
    const auto stored = archiveMembers(path);
    QCOMPARE(stored.keys(), (QStringList{"Nová karta.tbl", "Nová karta.txt"}));
    QVERIFY(stored.value("Nová karta.tbl").isEmpty());
    // OutArchive stays set after a save; exitRoutine expects it cleared only by the exit.
    QVERIFY(OutArchive);
}

void TstMainWindow::openReadsMembers()
{
    start();
    // Cards A and b before C put C third, which the title's (3) checks; that only holds if the
    // list does not sort every upper-case name before lower-case ones.
    makeCard("A", {});
    makeCard("b", {});
    const QString path = makeCard("C", {{"C.tbl", "Jméno=Karel\r\nbez rovnítka\r\nklíč=a=b\r\n=\r\nposlední=x"},
                                        {"C.txt", "první\rdruhá\ntřetí"},
                                        {"C1.bmp", kPictureBmp},
                                        {"jiný.dat", "ignored"}});
    // Czech text in the code page, as the files hold it.
    makeCard("C", {{"C.tbl", QByteArray("Jm\xe9no=Karel\r\nbez rovn\xedtka\r\nkl\xed\xe8=a=b\r\n=\r\nposledn\xed=x")},
                   {"C.txt", QByteArray("prvn\xed\rdruh\xe1\nt\xf8\x65t\xed")},
                   {"C1.bmp", kPictureBmp},
                   {"jiný.dat", "ignored"}});
    m_fx.form->List->Update();
    openEntry("C.tvn");
    QVERIFY2(shownErrors().isEmpty(), qPrintable(shownErrors().join('\n')));
    QCOMPARE(m_fx.form->windowTitle(), QStringLiteral("Gorvalis Tivona - (3) C"));
    const QStringList lines{QStringLiteral("Jméno=Karel"), QStringLiteral("bez rovnítka"), QStringLiteral("klíč=a=b"),
                            "=", QStringLiteral("poslední=x")};
    QCOMPARE(m_fx.form->ListB->Strings(), lines);
    // A line without '=' goes into the value column with an empty name, and klíč=a=b splits at the
    // first '=' only, leaving a=b as the value.
    QCOMPARE(m_fx.form->ListB->item(1, 0)->text(), QString());
    QCOMPARE(m_fx.form->ListB->item(1, 1)->text(), QStringLiteral("bez rovnítka"));
    QCOMPARE(m_fx.form->ListB->item(2, 1)->text(), QStringLiteral("a=b"));
    // A lone CR and a lone LF in the text file both become line breaks.
    QCOMPARE(m_fx.form->Memo1->toPlainText(), QStringLiteral("první\ndruhá\ntřetí"));
    QCOMPARE(m_fx.form->Image1->Picture().size(), QSize(320, 240));
    // Pixel (5,5) carries kPictureBmp's colour, so the stored bitmap was loaded rather than the
    // placeholder.
    QCOMPARE(m_fx.form->Image1->Picture().pixelColor(5, 5), QColor(10, 200, 30));
    QVERIFY(!CardModified);

    Guarded([this] { m_fx.form->SpeedButton3Click(); });
    const auto stored = archiveMembers(path);
    // The save writes just the card's three members; the unrelated jiný.dat is dropped from the
    // archive.
    QCOMPARE(stored.keys(), (QStringList{"C.tbl", "C.txt", "C1.bmp"}));
    // Table lines are written back with CRLF, and a CRLF is added after the last line, which the
    // loaded file lacked.
    QCOMPARE(stored.value("C.tbl"),
             QByteArray("Jm\xe9no=Karel\r\nbez rovn\xedtka\r\nkl\xed\xe8=a=b\r\n=\r\nposledn\xed=x\r\n"));
    // Text lines come back joined by CRLF with no trailing break, whatever breaks the original
    // used.
    QCOMPARE(stored.value("C.txt"), QByteArray("prvn\xed\r\ndruh\xe1\r\nt\xf8\x65t\xed"));
    QCOMPARE(stored.value("C1.bmp"), kPictureBmp);
}

void TstMainWindow::openFindsMembersInOtherCase()
{
    start();
    // Member names differ in case from the card name and from the usual extensions, yet all three
    // still load.
    const QString path =
        makeCard("Karta", {{"KARTA.tbl", "a=1\r\n"}, {"karta.TXT", "text"}, {"KARTA1.BMP", kPictureBmp}});
    m_fx.form->List->Update();
    openEntry("Karta.tvn");
    QCOMPARE(m_fx.form->ListB->Strings(), QStringList{"a=1"});
    QCOMPARE(m_fx.form->Memo1->toPlainText(), QStringLiteral("text"));
    QCOMPARE(m_fx.form->Image1->Picture().size(), QSize(320, 240));
    Guarded([this] { m_fx.form->SpeedButton3Click(); });
    // Saving renames the members to the card name's case with lower-case extensions.
    QCOMPARE(archiveMembers(path).keys(), (QStringList{"Karta.tbl", "Karta.txt", "Karta1.bmp"}));
    // An archive whose extension differs in case is the card's own: replaced, not joined.
    QFile::rename(path, m_fx.folder->file("FILES/Karta.TVN"));
    m_fx.form->List->Update();
    openEntry("Karta.TVN");
    m_fx.form->Memo1->setPlainText("new");
    Guarded([this] { m_fx.form->SpeedButton3Click(); });
    // Only Karta.TVN remains, holding the new text, so the save wrote that file rather than adding
    // Karta.tvn beside it.
    QCOMPARE(QDir(FilesDir).entryList(QDir::Files), QStringList{"Karta.TVN"});
    QCOMPARE(archiveMembers(FilesDir + "Karta.TVN").value("Karta.txt"), QByteArray("new"));
}

void TstMainWindow::openNonZip()
{
    start();
    makeCard("A", {{"A.tbl", "a=1\r\n"}});
    writeFile(m_fx.folder->file("FILES/B.tvn"), "this is no archive");
    m_fx.form->List->Update();
    // A card is open first, to show that a failed open also closes it.
    openEntry("A.tvn");
    QVERIFY(CardOpen);
    openEntry("B.tvn");
    // Exactly one error, and the window falls back to the no-card state: hidden editor panel, bare
    // title, save off.
    QCOMPARE(shownErrors().size(), 1);
    QVERIFY(!CardOpen);
    QVERIFY(!CardModified);
    QVERIFY(m_fx.form->Panel7->isHidden());
    QCOMPARE(m_fx.form->windowTitle(), QStringLiteral("Gorvalis Tivona"));
    QVERIFY(!m_fx.form->Save1->isEnabled());
    // The bad file is left byte for byte as it was.
    QCOMPARE(readFile(m_fx.folder->file("FILES/B.tvn")), QByteArray("this is no archive"));
}

void TstMainWindow::openMissingEntry()
{
    start();
    makeCard("A", {{"A.tbl", "a=1\r\n"}});
    makeCard("B", {{"B.tbl", "b=2\r\n"}});
    m_fx.form->List->Update();
    openEntry("A.tvn");
    // The archive disappears after the list refresh, so the list still offers B.
    QFile::remove(m_fx.folder->file("FILES/B.tvn"));
    openEntry("B.tvn");
    const QString missing = m_fx.folder->file("FILES/B.tvn");
    // Load failures carry the (L) prefix and the full path; the save failure below carries (S).
    QCOMPARE(shownMessages(), QStringList{"(L) Soubor nenalezen - " + missing});
    // The editor keeps the previous card; only the path moved on.
    QVERIFY(CardOpen);
    QCOMPARE(CardName, QStringLiteral("A"));
    QCOMPARE(CardPath, missing);
    QCOMPARE(m_fx.form->windowTitle(), QStringLiteral("Gorvalis Tivona - (1) A"));
    QCOMPARE(m_fx.form->ListB->Strings(), QStringList{"a=1"});
    ShownBoxes().clear();
    // Set by hand so the failed save can be seen to leave the flag set.
    CardModified = true;
    Guarded([this] { m_fx.form->SpeedButton3Click(); });
    QCOMPARE(shownMessages(), QStringList{"(S) Soubor nenalezen - " + missing});
    QVERIFY(CardModified);
    // The failed save creates no file at the missing path.
    QVERIFY(!QFileInfo::exists(missing));
    // Once that path names a card again, a save still goes to the card that the editor shows.
    const QString b = makeCard("B", {{"B.tbl", "b=2\r\n"}});
    const QByteArray bBytes = readFile(b);
    m_fx.form->Memo1->setPlainText("A's text");
    Guarded([this] { m_fx.form->SpeedButton3Click(); });
    // B's archive stays unchanged and A.tvn receives the edit, even though CardPath names B's
    // file.
    QCOMPARE(readFile(b), bBytes);
    QCOMPARE(archiveMembers(m_fx.folder->file("FILES/A.tvn")).value("A.txt"), QByteArray("A's text"));
}

void TstMainWindow::openAsksOrSaves_data()
{
    QTest::addColumn<bool>("autoSave");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("saved");
    // With automatic saving no question appears, so the queued answer is never read; in the other
    // rows the answer alone decides whether A is saved.
    QTest::newRow("automatic saving") << true << false << false << true;
    QTest::newRow("asked, Yes") << false << true << true << true;
    QTest::newRow("asked, No") << false << false << true << false;
}

void TstMainWindow::openAsksOrSaves()
{
    QFETCH(bool, autoSave);
    QFETCH(bool, answer);
    QFETCH(bool, asked);
    QFETCH(bool, saved);
    start();
    const QString a = makeCard("A", {{"A.tbl", "a=1\r\n"}, {"A.txt", "old"}});
    makeCard("B", {{"B.tbl", "b=2\r\n"}});
    m_fx.form->List->Update();
    const QByteArray before = readFile(a);
    AutoSave = autoSave;
    openEntry("A.tvn");
    m_fx.form->Memo1->setPlainText("new");
    QVERIFY(CardModified);
    // The answer waits for the next scripted box, which switching to B raises only when A is
    // modified and AutoSave is off.
    QueueBoxAnswer(answer);
    openEntry("B.tvn");
    QCOMPARE(shownMessages(), asked ? QStringList{QStringLiteral("Uložit změny v \"A\" ?")} : QStringList());
    QCOMPARE(CardName, QStringLiteral("B"));
    // Whatever the answer, B opens unmodified.
    QVERIFY(!CardModified);
    if (saved)
        QCOMPARE(archiveMembers(a).value("A.txt"), QByteArray("new"));
    else
        QCOMPARE(readFile(a), before);
}

void TstMainWindow::undoDropsChanges_data()
{
    QTest::addColumn<bool>("storedPicture");
    QTest::newRow("card without picture") << false;
    QTest::newRow("card with picture") << true;
}

void TstMainWindow::undoDropsChanges()
{
    QFETCH(bool, storedPicture);
    start();
    QMap<QString, QByteArray> files{{"A.tbl", "a=1\r\n"}, {"A.txt", "text"}};
    if (storedPicture)
        files.insert("A1.bmp", kPictureBmp);
    makeCard("A", files);
    makeCard("B", {});
    m_fx.form->List->Update();
    openEntry("A.tvn");
    // A new picture in the working folder, the table and the text edited.
    QImage other(320, 240, QImage::Format_RGB888);
    other.fill(Qt::red);
    // Written straight into TempDir, so undo has to drop or replace a working picture that the
    // archive may not hold.
    other.save(TempDir + "A1.bmp", "BMP");
    m_fx.form->ListB->SetStrings({"x=9"});
    m_fx.form->Memo1->setPlainText("changed");
    // Another entry selected: undo reloads the open card all the same.
    m_fx.form->List->SetItemIndex(1);
    Guarded([this] { m_fx.form->Undo1Click(); });
    QVERIFY(shownMessages().isEmpty());
    QVERIFY(!CardModified);
    QCOMPARE(CardName, QStringLiteral("A"));
    // Undo also moves the list selection back to the open card, at index 0.
    QCOMPARE(m_fx.form->List->ItemIndex(), 0);
    QCOMPARE(m_fx.form->ListB->Strings(), QStringList{"a=1"});
    QCOMPARE(m_fx.form->Memo1->toPlainText(), QStringLiteral("text"));
    // The working picture exists afterwards only when the archive holds one, so undo rebuilds the
    // working folder from the archive.
    QCOMPARE(QFileInfo::exists(TempDir + "A1.bmp"), storedPicture);
    if (storedPicture)
        QCOMPARE(m_fx.form->Image1->Picture().pixelColor(5, 5), QColor(10, 200, 30));
    else
        QCOMPARE(m_fx.form->Image1->Picture(), QImage(":/NSELECT.bmp"));
}

void TstMainWindow::undoWithoutEntry()
{
    start();
    makeCard("A", {{"A.tbl", "a=1\r\n"}});
    m_fx.form->List->Update();
    openEntry("A.tvn");
    // After the rename, no list entry matches the open card's name.
    QFile::rename(m_fx.folder->file("FILES/A.tvn"), m_fx.folder->file("FILES/Z.tvn"));
    m_fx.form->List->Update();
    m_fx.form->Memo1->setPlainText("kept");
    Guarded([this] { m_fx.form->Undo1Click(); });
    // With no matching entry, undo clears the selection to -1 and the modified flag but keeps the
    // edited text, and shows no box.
    QCOMPARE(m_fx.form->List->ItemIndex(), -1);
    QVERIFY(!CardModified);
    QVERIFY(CardOpen);
    QCOMPARE(m_fx.form->Memo1->toPlainText(), QStringLiteral("kept"));
    QVERIFY(ShownBoxes().isEmpty());
}

void TstMainWindow::removedPictureLeavesArchive()
{
    start();
    const QString path = makeCard("A", {{"A.tbl", ""}, {"A.txt", ""}, {"A1.bmp", kPictureBmp}});
    m_fx.form->List->Update();
    openEntry("A.tvn");
    // Deleting the working picture removes that member on the next save, while the other two
    // members stay.
    QVERIFY(QFile::remove(TempDir + "A1.bmp"));
    Guarded([this] { m_fx.form->SpeedButton3Click(); });
    QCOMPARE(archiveMembers(path).keys(), (QStringList{"A.tbl", "A.txt"}));
}

void TstMainWindow::failedSaveKeepsArchive()
{
    start();
    const QString path = makeCard("A", {{"A.tbl", "a=1\r\n"}, {"A.txt", "text"}});
    m_fx.form->List->Update();
    openEntry("A.tvn");
    const QByteArray before = readFile(path);
    m_fx.form->Memo1->setPlainText("lost?");
    // A folder where the working text file must go.
    QFile::remove(TempDir + "A.txt");
    QDir().mkdir(TempDir + "A.txt");
    // Writing the text file where a directory stands fails: one error, the card stays modified and
    // the archive bytes are unchanged.
    Guarded([this] { m_fx.form->SpeedButton3Click(); });
    QCOMPARE(shownErrors(), QStringList{"File access denied"});
    QVERIFY(CardModified);
    QCOMPARE(readFile(path), before);
    // Nor does the exit end the program then.
    ShownBoxes().clear();
    // SpeedButton5Click is the exit; with AutoSave on from the start it saves first, hits the same
    // error and stops before ending the program.
    Guarded([this] { m_fx.form->SpeedButton5Click(); });
    QCOMPARE(shownErrors(), QStringList{"File access denied"});
    QCOMPARE(m_fx.ended, 0);
    QCOMPARE(readFile(path), before);
}

void TstMainWindow::protectedArchiveIsNotReplaced()
{
    start();
    const QString path = makeCard("A", {{"A.tbl", "a=1\r\n"}});
    m_fx.form->List->Update();
    openEntry("A.tvn");
    const QByteArray before = readFile(path);
    m_fx.form->Memo1->setPlainText("changed");
    // Root may write every file: the check stands in for an archive that the user may not write.
    SetWriteCheck([path](const QString& file) { return file != path; });
    Guarded([this] { m_fx.form->SpeedButton3Click(); });
    // The refused write check produces the same error text as the directory case above, and the
    // archive stays unchanged.
    QCOMPARE(shownErrors(), QStringList{"File access denied"});
    QVERIFY(CardModified);
    QCOMPARE(readFile(path), before);
}

void TstMainWindow::exitRoutine_data()
{
    QTest::addColumn<bool>("modified");
    QTest::addColumn<bool>("autoSave");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("saved");
    // The unmodified row queues Yes yet expects no question, so an unmodified card never raises
    // it.
    QTest::newRow("unmodified") << false << false << true << false << false;
    QTest::newRow("modified, automatic saving") << true << true << false << false << true;
    QTest::newRow("modified, asked, Yes") << true << false << true << true << true;
    QTest::newRow("modified, asked, No") << true << false << false << true << false;
}

void TstMainWindow::exitRoutine()
{
    QFETCH(bool, modified);
    QFETCH(bool, autoSave);
    QFETCH(bool, answer);
    QFETCH(bool, asked);
    QFETCH(bool, saved);
    start();
    const QString path = makeCard("A", {{"A.tbl", "a=1\r\n"}, {"A.txt", "old"}});
    m_fx.form->List->Update();
    openEntry("A.tvn");
    const QByteArray before = readFile(path);
    AutoSave = autoSave;
    if (modified)
        m_fx.form->Memo1->setPlainText("new");
    QueueBoxAnswer(answer);
    Guarded([this] { m_fx.form->SpeedButton5Click(); });
    QCOMPARE(shownMessages(), asked ? QStringList{QStringLiteral("Uložit změny v \"A\" ?")} : QStringList());
    // The program ends in every row, including when No is chosen.
    QCOMPARE(m_fx.ended, 1);
    if (saved)
        QCOMPARE(archiveMembers(path).value("A.txt"), QByteArray("new"));
    else
        QCOMPARE(readFile(path), before);
    // After the exit the working folder is empty, OutArchive is cleared and all three layout files
    // exist.
    QVERIFY(QDir(TempDir).entryList(QDir::Files).isEmpty());
    QVERIFY(!OutArchive);
    for (const char* f : {"colw.ini", "cbar.ini", "winpos.ini"})
        QVERIFY(QFileInfo::exists(m_fx.folder->file(f)));
}

void TstMainWindow::exitWritesLayout()
{
    start();
    // move() sets the frame's position, but the file records geometry(), the client area's place,
    // so the check reads the position back instead of using 40,50.
    m_fx.form->move(40, 50);
    Guarded([this] { m_fx.form->SpeedButton5Click(); });
    QCOMPARE(m_fx.ended, 1);
    QVERIFY(shownMessages().isEmpty());
    // The two column widths, each followed by CRLF.
    QCOMPARE(readFile(m_fx.folder->file("colw.ini")), QByteArray("167\r\n387\r\n"));
    // Band order Panel2, Panel3, Panel1, Panel5, Panel6, Panel4.
    QCOMPARE(readFile(m_fx.folder->file("cbar.ini")), QByteArray("11\r\n563\r\n728\r\n629\r\n395\r\n182\r\n"));
    // The client x and y, then a third value of 0, each ended by CRLF.
    QCOMPARE(readFile(m_fx.folder->file("winpos.ini")), QByteArray::number(m_fx.form->geometry().x()) + "\r\n"
                                                            + QByteArray::number(m_fx.form->geometry().y())
                                                            + "\r\n0\r\n");
    // The exit writes only the layout files, with no config or font file.
    QVERIFY(!QFileInfo::exists(m_fx.folder->file("config.ini")));
    QVERIFY(!QFileInfo::exists(m_fx.folder->file("font.ini")));
}

void TstMainWindow::windowPositionRoundTrip_data()
{
    QTest::addColumn<bool>("moved");
    QTest::newRow("centred at the first start") << false;
    QTest::newRow("moved by the user") << true;
}

void TstMainWindow::windowPositionRoundTrip()
{
    QFETCH(bool, moved);
    start();
    m_fx.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_fx.form.get()));
    if (moved) {
        m_fx.form->move(140, 90);
        // QTRY_COMPARE polls because the window system may apply the move later.
        QTRY_COMPARE(m_fx.form->pos(), QPoint(140, 90));
    }
    const QRect first = m_fx.form->frameGeometry();
    // Several starts: the window comes back where it was, frame and all.
    for (int run = 1; run <= 3; ++run) {
        // ended keeps counting across restarts, so after run n it equals n.
        Guarded([this] { m_fx.form->SpeedButton5Click(); });
        QCOMPARE(m_fx.ended, run);
        m_fx.restart();
        m_fx.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_fx.form.get()));
        // The whole frame rectangle, not only the client position, must come back unchanged on
        // every start.
        QCOMPARE(m_fx.form->frameGeometry(), first);
    }
}

void TstMainWindow::dialogsCentredEveryShowing_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::newRow("About") << "about";
    QTest::newRow("search") << "search";
    QTest::newRow("settings") << "settings";
}

void TstMainWindow::dialogsCentredEveryShowing()
{
    QFETCH(QString, dialog);
    start();
    m_fx.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_fx.form.get()));
    m_fx.form->move(100, 60);
    QTRY_COMPARE(m_fx.form->pos(), QPoint(100, 60));
    // The same row picks both the dialog and the command that opens it.
    QDialog* d = dialog == "about"    ? static_cast<QDialog*>(AboutForm)
                 : dialog == "search" ? static_cast<QDialog*>(FindForm)
                                      : static_cast<QDialog*>(SetForm);
    QAction* command = dialog == "about"    ? m_fx.form->About1
                       : dialog == "search" ? m_fx.form->Vyhledvn1
                                            : m_fx.form->Language1;
    QList<QRect> shown;
    for (int showing = 0; showing < 3; ++showing) {
        // Each trigger is expected to block in the dialog's own loop; the zero timer queued just
        // before fires inside it, records the frame and closes the dialog so that trigger returns.
        // Using d as context drops the call if d is destroyed first.
        QTimer::singleShot(0, d, [&] {
            if (QTest::qWaitForWindowExposed(d))
                shown << d->frameGeometry();
            d->close();
        });
        command->trigger();
    }
    QCOMPARE(shown.size(), 3);
    // The main window moved before the first showing, and every showing must land in the same
    // place.
    QCOMPARE(shown.at(1), shown.at(0));
    QCOMPARE(shown.at(2), shown.at(0));
    // Its frame centred on the main window's.
    const QPoint offset = shown.at(0).center() - m_fx.form->frameGeometry().center();
    // Same one-pixel tolerance as for the main window's own centring.
    QVERIFY2(qAbs(offset.x()) <= 1 && qAbs(offset.y()) <= 1,
             qPrintable(QStringLiteral("off by %1,%2").arg(offset.x()).arg(offset.y())));
}

void TstMainWindow::exitStopsOnBlockedLayoutFile()
{
    start();
    makeCard("A", {{"A.tbl", "a=1\r\n"}});
    m_fx.form->List->Update();
    openEntry("A.tvn");
    // A directory named cbar.ini where the exit writes that file; the checks below show colw.ini
    // is written before it and winpos.ini after, and the exit stops at that failure.
    QDir().mkdir(m_fx.folder->file("cbar.ini"));
    Guarded([this] { m_fx.form->SpeedButton5Click(); });
    QCOMPARE(shownErrors(), QStringList{"File access denied"});
    QCOMPARE(m_fx.ended, 0);
    // The files before it are written; the working folder is not emptied.
    QVERIFY(QFileInfo::exists(m_fx.folder->file("colw.ini")));
    QVERIFY(!QFileInfo::exists(m_fx.folder->file("winpos.ini")));
    QVERIFY(QFileInfo::exists(TempDir + "A.tbl"));
}

void TstMainWindow::everyExitCommandRunsTheExitRoutine_data()
{
    QTest::addColumn<int>("command");
    QTest::newRow("close box") << 0;
    QTest::newRow("menu Konec") << 1;
    QTest::newRow("toolbar Konec") << 2;
    QTest::newRow("F10") << 3;
}

void TstMainWindow::everyExitCommandRunsTheExitRoutine()
{
    QFETCH(int, command);
    start();
    m_fx.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_fx.form.get()));
    // Four routes: closing the window, the menu item, the toolbar button and F10; each must end
    // the program once and write winpos.ini.
    switch (command) {
    case 0:
        m_fx.form->close();
        break;
    case 1:
        m_fx.form->Konec1->trigger();
        break;
    case 2:
        m_fx.form->SpeedButton5->click();
        break;
    case 3:
        QTest::keyClick(m_fx.form.get(), Qt::Key_F10);
        break;
    }
    QCOMPARE(m_fx.ended, 1);
    QVERIFY(QFileInfo::exists(m_fx.folder->file("winpos.ini")));
    // The window stays; in the program the process has ended.
    QVERIFY(m_fx.form->isVisible());
}

void TstMainWindow::closeRequestWithoutBox()
{
    start();
    // With no box open, the handshake ends the program at once.
    CloseHandshake();
    QCOMPARE(m_fx.ended, 1);
}

void TstMainWindow::closeRequestLeavesQuestion()
{
    // The request arrives through the socket while the exit routine's real question is open.
    QTemporaryDir runtime;
    // Points the runtime folder at a fresh temporary folder before the listener is made; it is
    // unset at the end.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    TCloseListener listener(m_fx.folder->path());
    QVERIFY(listener.IsListening());
    int requests = 0;
    // Each request reaching the listener is counted, then handled the same way as in the other
    // close tests.
    connect(&listener, &TCloseListener::CloseRequested, this, [&] {
        ++requests;
        CloseHandshake();
    });
    start();
    const QString path = makeCard("A", {{"A.tbl", "a=1\r\n"}});
    m_fx.form->List->Update();
    openEntry("A.tvn");
    const QByteArray before = readFile(path);
    AutoSave = false;
    m_fx.form->Memo1->setPlainText("changed");
    // Real boxes instead of scripted answers, so the exit's save question is a genuine modal box
    // that must be clicked.
    SetScriptedBoxes(false);
    bool sawBox = false, stayed = false;
    // Fires 50 ms later, while the exit's question is running modally.
    QTimer::singleShot(50, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        sawBox = box && box->windowTitle() == ProgramTitle;
        QVERIFY(SendCloseRequest(m_fx.folder->path()));
        // Waits up to 10 seconds for the request, processing events meanwhile so the listener's
        // signal can arrive while the box is still up.
        const bool arrived = QTest::qWaitFor([&] { return requests > 0; }, 10000);
        // The request is dropped: the question waits for the user, who answers No.
        stayed = arrived && box && box->isVisible();
        if (box)
            box->button(QMessageBox::No)->click();
    });
    // AutoSave is off and the text changed, so the exit asks before ending.
    Guarded([this] { m_fx.form->SpeedButton5Click(); });
    SetScriptedBoxes(true);
    QVERIFY(sawBox);
    QVERIFY(stayed);
    QCOMPARE(shownMessages(), QStringList{QStringLiteral("Uložit změny v \"A\" ?")});
    // No was chosen: nothing saved, and the exit went on to its end.
    QCOMPARE(m_fx.ended, 1);
    QCOMPARE(readFile(path), before);
    qunsetenv("XDG_RUNTIME_DIR");
}

void TstMainWindow::closeRequestClosesMessage()
{
    start();
    SetScriptedBoxes(false);
    // Queued to fire while ShowMessage's real box is open; ShowMessage returns only once the box
    // has closed.
    QTimer::singleShot(50, this, [] { CloseHandshake(); });
    ShowMessage("(L) Soubor nenalezen - x");
    SetScriptedBoxes(true);
    // The box closed as OK and the program runs on.
    QCOMPARE(m_fx.ended, 0);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

void TstMainWindow::closeRequestWhileDialogOpen()
{
    start();
    // A dialog bears no program title: the request reaches the main window and the exit runs.
    int endedWhileOpen = -1;
    // endedWhileOpen starts at -1 so a timer that never fired differs from a count of 0. The timer
    // fires inside the add dialog that Add1Click opens, and closing AddForm afterwards lets
    // Add1Click return.
    QTimer::singleShot(0, this, [&] {
        CloseHandshake();
        endedWhileOpen = m_fx.ended;
        AddForm->close();
    });
    m_fx.form->Add1Click();
    // The program ended while the dialog was open, and the layout was written.
    QCOMPARE(endedWhileOpen, 1);
    QVERIFY(QFileInfo::exists(m_fx.folder->file("winpos.ini")));
}

QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
