// The main window's roads: start-up, open, save, undo, exit and the close request.

#include "Application.h"
#include "CloseListener.h"
#include "Dialogs.h"
#include "SevenZip.h"
#include "TestSupport.h"
#include "Unit1.h"

#include <QDir>
#include <QMessageBox>
#include <QtTest>

#include <memory>

namespace {

const QByteArray kPictureBmp = [] {
    QImage img(320, 240, QImage::Format_RGB888);
    img.fill(QColor(10, 200, 30));
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "BMP");
    return bytes;
}();

// The members of an archive, by extracting it.
QMap<QString, QByteArray> members(const QString& archive)
{
    QTemporaryDir out;
    IInArchive reader = CreateInArchive();
    reader->OpenFile(archive);
    reader->ExtractTo(out.path());
    QMap<QString, QByteArray> result;
    for (const QString& name : QDir(out.path()).entryList(QDir::Files))
        result.insert(name, readFile(out.path() + u'/' + name));
    return result;
}

QStringList errors()
{
    QStringList texts;
    for (const ShownBox& b : ShownBoxes())
        if (b.kind == ShownBox::Error)
            texts << b.text;
    return texts;
}

QStringList messages()
{
    QStringList texts;
    for (const ShownBox& b : ShownBoxes())
        if (b.kind != ShownBox::Error)
            texts << b.text;
    return texts;
}

void resetModuleState()
{
    CardOpen = CardModified = AutoSave = TabInTable = false;
    CardPath.clear();
    CardName.clear();
    FilesDir.clear();
    TempDir.clear();
    PrintMode.clear();
    BackColor = 0;
    OutArchive.reset();
}

} // namespace

class TstMainWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QCoreApplication::setApplicationName(ProgramTitle); }
    void init();
    void cleanup();

    void firstStart();
    void startWithoutModule();
    void startWithBlockedFolder_data();
    void startWithBlockedFolder();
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
    void exitRoutine_data();
    void exitRoutine();
    void exitWritesLayout();
    void exitStopsOnBlockedLayoutFile();
    void everyExitCommandRunsTheExitRoutine_data();
    void everyExitCommandRunsTheExitRoutine();
    void closeRequestWithoutBox();
    void closeRequestClosesQuestion();
    void closeRequestClosesMessage();

private:
    void start();
    QString makeCard(const QString& name, const QMap<QString, QByteArray>& files);
    void openEntry(const QString& entry);

    std::unique_ptr<ProgramFolderFixture> m_folder;
    std::unique_ptr<TForm1> m_form;
    int m_ended = 0;
};

void TstMainWindow::init()
{
    m_folder = std::make_unique<ProgramFolderFixture>();
    SetProgramFolder(m_folder->path());
    m_ended = 0;
    SetEndProcessHandler([this](int) { ++m_ended; });
    SetScriptedBoxes(true);
    ShownBoxes().clear();
    resetModuleState();
}

void TstMainWindow::cleanup()
{
    m_form.reset();
    SetProgramFolder(QString());
    QDir::setCurrent(QDir::tempPath());
    m_folder.reset();
}

void TstMainWindow::start()
{
    m_form = std::make_unique<TForm1>();
}

QString TstMainWindow::makeCard(const QString& name, const QMap<QString, QByteArray>& files)
{
    QDir().mkpath(m_folder->file("FILES"));
    QTemporaryDir src;
    IOutArchive writer = CreateOutArchive();
    for (auto it = files.begin(); it != files.end(); ++it) {
        writeFile(src.path() + u'/' + it.key(), it.value());
        writer->AddFile(src.path() + u'/' + it.key(), it.key());
    }
    writer->SetProperty("X", 3);
    const QString path = m_folder->file("FILES/" + name + ".tvn");
    writer->SaveToFile(path);
    return path;
}

void TstMainWindow::openEntry(const QString& entry)
{
    m_form->List->SetItemIndex(m_form->List->IndexOfName(entry));
    QVERIFY(m_form->List->ItemIndex() >= 0);
    Guarded([this] { m_form->ListDblClick(); });
}

void TstMainWindow::firstStart()
{
    start();
    QVERIFY(QFileInfo(m_folder->file("FILES")).isDir());
    QVERIFY(QFileInfo(m_folder->file("TEMP")).isDir());
    QCOMPARE(FilesDir, m_folder->file("FILES/"));
    QCOMPARE(TempDir, m_folder->file("TEMP/"));
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Gorvalis Tivona"));
    QCOMPARE(BackColor, 0xE0CEBE);
    QCOMPARE(m_form->ClientPanel()->palette().color(QPalette::Window), QColor(190, 206, 224));
    QVERIFY(AutoSave);
    QVERIFY(TabInTable);
    QVERIFY(m_form->ListB->Tabs());
    QCOMPARE(m_form->ListB->horizontalHeaderItem(0)->text(), QStringLiteral("Předmět"));
    QCOMPARE(m_form->ListB->horizontalHeaderItem(1)->text(), QStringLiteral("Hodnota"));
    QCOMPARE(m_form->List->Count(), 0);
    QVERIFY(!CardOpen);
    QVERIFY(m_form->Panel7->isHidden());
    QVERIFY(!m_form->Edit1->menuAction()->isEnabled());
    QVERIFY(!m_form->Save1->isEnabled());
    QVERIFY(!m_form->SpeedButton3->isEnabled());
    QVERIFY(!m_form->Panel3->isEnabled());
    QVERIFY(m_form->Add1->isEnabled());
    QCOMPARE(m_form->Panel3->width(), m_form->SpeedButton1->width() + m_form->SpeedButton2->width() + 4);
    // Version 10 pixels from the corner, the host link 10 left of it, the title to 10 before the edge.
    const QWidget* c = m_form->ClientPanel();
    QCOMPARE(m_form->Label2->geometry().right() + 1, c->width() - 10);
    QCOMPARE(m_form->Label2->geometry().bottom() + 1, c->height() - 10);
    QCOMPARE(m_form->Label5->geometry().right() + 1, m_form->Label2->x() - 10);
    QCOMPARE(m_form->Label1->x(), m_form->List->x() + m_form->List->width());
    QCOMPARE(m_form->Label1->geometry().right() + 1, c->width() - 10);
    QCOMPARE(QDir::currentPath() + u'/', FilesDir);
    QCOMPARE(m_ended, 0);
    QVERIFY(ShownBoxes().isEmpty());
}

void TstMainWindow::startWithoutModule()
{
    QFile::remove(m_folder->file("7z.dll"));
    start();
    QCOMPARE(messages(),
             QStringList{QStringLiteral("Nebyla nalezena kihovna \"7z.dll\", která je potřeba pro spuštění Gorvalis Tivony.\n\r"
                                        "Stáhněte prosím Tivonu znovu z ") + WebHostName()});
    QCOMPARE(m_ended, 1);
    QVERIFY(!QFileInfo::exists(m_folder->file("FILES")));
    QVERIFY(!QFileInfo::exists(m_folder->file("TEMP")));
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
    writeFile(m_folder->file(blocked), "x");
    start();
    QCOMPARE(errors(), QStringList{"File access denied"});
    QCOMPARE(m_ended, 0);
    // The rest of the start-up is skipped: design state, no colour, no list folder.
    QCOMPARE(BackColor, 0);
    QVERIFY(!m_form->Panel7->isHidden());
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Gorvalis Tivona"));
    QVERIFY(m_form->Edit1->menuAction()->isEnabled());
    QCOMPARE(FilesDir.isEmpty(), blocked == "FILES");
    QVERIFY(TempDir.isEmpty());
    QVERIFY(!QFileInfo::exists(m_folder->file("TEMP")) || blocked == "TEMP");
}

void TstMainWindow::openNewCard()
{
    start();
    // A new card's archive has no members at all.
    const QString path = makeCard(QStringLiteral("Nová karta"), {});
    m_form->List->Update();
    openEntry(QStringLiteral("Nová karta.tvn"));
    QVERIFY(errors().isEmpty());
    QVERIFY(CardOpen);
    QVERIFY(!CardModified);
    QCOMPARE(CardPath, path);
    QCOMPARE(CardName, QStringLiteral("Nová karta"));
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Gorvalis Tivona - (1) Nová karta"));
    QVERIFY(m_form->ListB->Strings().isEmpty());
    QCOMPARE(m_form->ListB->rowCount(), 1);
    QVERIFY(m_form->Memo1->toPlainText().isEmpty());
    QCOMPARE(m_form->Image1->Picture().size(), QSize(320, 240));
    QCOMPARE(m_form->Image1->Picture(), QImage(":/NSELECT.bmp"));
    QVERIFY(!m_form->Panel7->isHidden());
    QVERIFY(!m_form->Image1->isHidden());
    QVERIFY(m_form->Save1->isEnabled());
    QVERIFY(m_form->Edit1->menuAction()->isEnabled());
    QCOMPARE(QDir(TempDir).entryList(QDir::Files),
             (QStringList{"Nová karta.tbl", "Nová karta.txt"}));
    QCOMPARE(QFileInfo(TempDir + "Nová karta.tbl").size(), 0);
    QCOMPARE(QFileInfo(TempDir + "Nová karta.txt").size(), 0);

    Guarded([this] { m_form->SpeedButton3Click(); });
    QVERIFY(errors().isEmpty());
    const auto stored = members(path);
    QCOMPARE(stored.keys(), (QStringList{"Nová karta.tbl", "Nová karta.txt"}));
    QVERIFY(stored.value("Nová karta.tbl").isEmpty());
    QVERIFY(OutArchive);
}

void TstMainWindow::openReadsMembers()
{
    start();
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
    m_form->List->Update();
    openEntry("C.tvn");
    QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Gorvalis Tivona - (3) C"));
    const QStringList lines{QStringLiteral("Jméno=Karel"), QStringLiteral("bez rovnítka"), QStringLiteral("klíč=a=b"),
                            "=", QStringLiteral("poslední=x")};
    QCOMPARE(m_form->ListB->Strings(), lines);
    QCOMPARE(m_form->ListB->item(1, 0)->text(), QString());
    QCOMPARE(m_form->ListB->item(1, 1)->text(), QStringLiteral("bez rovnítka"));
    QCOMPARE(m_form->ListB->item(2, 1)->text(), QStringLiteral("a=b"));
    QCOMPARE(m_form->Memo1->toPlainText(), QStringLiteral("první\ndruhá\ntřetí"));
    QCOMPARE(m_form->Image1->Picture().size(), QSize(320, 240));
    QCOMPARE(m_form->Image1->Picture().pixelColor(5, 5), QColor(10, 200, 30));
    QVERIFY(!CardModified);

    Guarded([this] { m_form->SpeedButton3Click(); });
    const auto stored = members(path);
    QCOMPARE(stored.keys(), (QStringList{"C.tbl", "C.txt", "C1.bmp"}));
    QCOMPARE(stored.value("C.tbl"),
             QByteArray("Jm\xe9no=Karel\r\nbez rovn\xedtka\r\nkl\xed\xe8=a=b\r\n=\r\nposledn\xed=x\r\n"));
    QCOMPARE(stored.value("C.txt"), QByteArray("prvn\xed\r\ndruh\xe1\r\nt\xf8\x65t\xed"));
    QCOMPARE(stored.value("C1.bmp"), kPictureBmp);
}

void TstMainWindow::openFindsMembersInOtherCase()
{
    start();
    const QString path = makeCard("Karta", {{"KARTA.tbl", "a=1\r\n"}, {"karta.TXT", "text"}, {"KARTA1.BMP", kPictureBmp}});
    m_form->List->Update();
    openEntry("Karta.tvn");
    QCOMPARE(m_form->ListB->Strings(), QStringList{"a=1"});
    QCOMPARE(m_form->Memo1->toPlainText(), QStringLiteral("text"));
    QCOMPARE(m_form->Image1->Picture().size(), QSize(320, 240));
    Guarded([this] { m_form->SpeedButton3Click(); });
    QCOMPARE(members(path).keys(), (QStringList{"Karta.tbl", "Karta.txt", "Karta1.bmp"}));
}

void TstMainWindow::openNonZip()
{
    start();
    makeCard("A", {{"A.tbl", "a=1\r\n"}});
    writeFile(m_folder->file("FILES/B.tvn"), "this is no archive");
    m_form->List->Update();
    openEntry("A.tvn");
    QVERIFY(CardOpen);
    openEntry("B.tvn");
    QCOMPARE(errors().size(), 1);
    QVERIFY(!CardOpen);
    QVERIFY(!CardModified);
    QVERIFY(m_form->Panel7->isHidden());
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Gorvalis Tivona"));
    QVERIFY(!m_form->Save1->isEnabled());
    QCOMPARE(readFile(m_folder->file("FILES/B.tvn")), QByteArray("this is no archive"));
}

void TstMainWindow::openMissingEntry()
{
    start();
    makeCard("A", {{"A.tbl", "a=1\r\n"}});
    makeCard("B", {{"B.tbl", "b=2\r\n"}});
    m_form->List->Update();
    openEntry("A.tvn");
    QFile::remove(m_folder->file("FILES/B.tvn"));
    openEntry("B.tvn");
    const QString missing = m_folder->file("FILES/B.tvn");
    QCOMPARE(messages(), QStringList{"(L) Soubor nenalezen - " + missing});
    // The editor keeps the previous card; only the path moved on.
    QVERIFY(CardOpen);
    QCOMPARE(CardName, QStringLiteral("A"));
    QCOMPARE(CardPath, missing);
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Gorvalis Tivona - (1) A"));
    QCOMPARE(m_form->ListB->Strings(), QStringList{"a=1"});
    ShownBoxes().clear();
    CardModified = true;
    Guarded([this] { m_form->SpeedButton3Click(); });
    QCOMPARE(messages(), QStringList{"(S) Soubor nenalezen - " + missing});
    QVERIFY(CardModified);
    QVERIFY(!QFileInfo::exists(missing));
}

void TstMainWindow::openAsksOrSaves_data()
{
    QTest::addColumn<bool>("autoSave");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("saved");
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
    m_form->List->Update();
    const QByteArray before = readFile(a);
    AutoSave = autoSave;
    openEntry("A.tvn");
    m_form->Memo1->setPlainText("new");
    QVERIFY(CardModified);
    QueueBoxAnswer(answer);
    openEntry("B.tvn");
    QCOMPARE(messages(), asked ? QStringList{QStringLiteral("Uložit změny v \"A\" ?")} : QStringList());
    QCOMPARE(CardName, QStringLiteral("B"));
    QVERIFY(!CardModified);
    if (saved)
        QCOMPARE(members(a).value("A.txt"), QByteArray("new"));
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
    m_form->List->Update();
    openEntry("A.tvn");
    // A new picture in the working folder, the table and the text edited.
    QImage other(320, 240, QImage::Format_RGB888);
    other.fill(Qt::red);
    other.save(TempDir + "A1.bmp", "BMP");
    m_form->ListB->SetStrings({"x=9"});
    m_form->Memo1->setPlainText("changed");
    // Another entry selected: undo reloads the open card all the same.
    m_form->List->SetItemIndex(1);
    Guarded([this] { m_form->Undo1Click(); });
    QVERIFY(messages().isEmpty());
    QVERIFY(!CardModified);
    QCOMPARE(CardName, QStringLiteral("A"));
    QCOMPARE(m_form->List->ItemIndex(), 0);
    QCOMPARE(m_form->ListB->Strings(), QStringList{"a=1"});
    QCOMPARE(m_form->Memo1->toPlainText(), QStringLiteral("text"));
    QCOMPARE(QFileInfo::exists(TempDir + "A1.bmp"), storedPicture);
    if (storedPicture)
        QCOMPARE(m_form->Image1->Picture().pixelColor(5, 5), QColor(10, 200, 30));
    else
        QCOMPARE(m_form->Image1->Picture(), QImage(":/NSELECT.bmp"));
}

void TstMainWindow::undoWithoutEntry()
{
    start();
    makeCard("A", {{"A.tbl", "a=1\r\n"}});
    m_form->List->Update();
    openEntry("A.tvn");
    QFile::rename(m_folder->file("FILES/A.tvn"), m_folder->file("FILES/Z.tvn"));
    m_form->List->Update();
    m_form->Memo1->setPlainText("kept");
    Guarded([this] { m_form->Undo1Click(); });
    QCOMPARE(m_form->List->ItemIndex(), -1);
    QVERIFY(!CardModified);
    QVERIFY(CardOpen);
    QCOMPARE(m_form->Memo1->toPlainText(), QStringLiteral("kept"));
    QVERIFY(ShownBoxes().isEmpty());
}

void TstMainWindow::removedPictureLeavesArchive()
{
    start();
    const QString path = makeCard("A", {{"A.tbl", ""}, {"A.txt", ""}, {"A1.bmp", kPictureBmp}});
    m_form->List->Update();
    openEntry("A.tvn");
    QVERIFY(QFile::remove(TempDir + "A1.bmp"));
    Guarded([this] { m_form->SpeedButton3Click(); });
    QCOMPARE(members(path).keys(), (QStringList{"A.tbl", "A.txt"}));
}

void TstMainWindow::failedSaveKeepsArchive()
{
    start();
    const QString path = makeCard("A", {{"A.tbl", "a=1\r\n"}, {"A.txt", "text"}});
    m_form->List->Update();
    openEntry("A.tvn");
    const QByteArray before = readFile(path);
    m_form->Memo1->setPlainText("lost?");
    // A folder where the working text file must go.
    QFile::remove(TempDir + "A.txt");
    QDir().mkdir(TempDir + "A.txt");
    Guarded([this] { m_form->SpeedButton3Click(); });
    QCOMPARE(errors(), QStringList{"File access denied"});
    QVERIFY(CardModified);
    QCOMPARE(readFile(path), before);
    // Nor does the exit end the program then.
    ShownBoxes().clear();
    Guarded([this] { m_form->SpeedButton5Click(); });
    QCOMPARE(errors(), QStringList{"File access denied"});
    QCOMPARE(m_ended, 0);
    QCOMPARE(readFile(path), before);
}

void TstMainWindow::exitRoutine_data()
{
    QTest::addColumn<bool>("modified");
    QTest::addColumn<bool>("autoSave");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("saved");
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
    m_form->List->Update();
    openEntry("A.tvn");
    const QByteArray before = readFile(path);
    AutoSave = autoSave;
    if (modified)
        m_form->Memo1->setPlainText("new");
    QueueBoxAnswer(answer);
    Guarded([this] { m_form->SpeedButton5Click(); });
    QCOMPARE(messages(), asked ? QStringList{QStringLiteral("Uložit změny v \"A\" ?")} : QStringList());
    QCOMPARE(m_ended, 1);
    if (saved)
        QCOMPARE(members(path).value("A.txt"), QByteArray("new"));
    else
        QCOMPARE(readFile(path), before);
    QVERIFY(QDir(TempDir).entryList(QDir::Files).isEmpty());
    QVERIFY(!OutArchive);
    for (const char* f : {"colw.ini", "cbar.ini", "winpos.ini"})
        QVERIFY(QFileInfo::exists(m_folder->file(f)));
}

void TstMainWindow::exitWritesLayout()
{
    start();
    m_form->move(40, 50);
    Guarded([this] { m_form->SpeedButton5Click(); });
    QCOMPARE(m_ended, 1);
    QVERIFY(messages().isEmpty());
    QCOMPARE(readFile(m_folder->file("colw.ini")), QByteArray("167\r\n387\r\n"));
    // Band order Panel2, Panel3, Panel1, Panel5, Panel6, Panel4.
    QCOMPARE(readFile(m_folder->file("cbar.ini")), QByteArray("11\r\n563\r\n728\r\n629\r\n395\r\n182\r\n"));
    QCOMPARE(readFile(m_folder->file("winpos.ini")),
             QByteArray::number(m_form->x()) + "\r\n" + QByteArray::number(m_form->y()) + "\r\n0\r\n");
    QVERIFY(!QFileInfo::exists(m_folder->file("config.ini")));
    QVERIFY(!QFileInfo::exists(m_folder->file("font.ini")));
}

void TstMainWindow::exitStopsOnBlockedLayoutFile()
{
    start();
    makeCard("A", {{"A.tbl", "a=1\r\n"}});
    m_form->List->Update();
    openEntry("A.tvn");
    QDir().mkdir(m_folder->file("cbar.ini"));
    Guarded([this] { m_form->SpeedButton5Click(); });
    QCOMPARE(errors(), QStringList{"File access denied"});
    QCOMPARE(m_ended, 0);
    // The files before it are written; the working folder is not emptied.
    QVERIFY(QFileInfo::exists(m_folder->file("colw.ini")));
    QVERIFY(!QFileInfo::exists(m_folder->file("winpos.ini")));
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
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    switch (command) {
    case 0:
        m_form->close();
        break;
    case 1:
        m_form->Konec1->trigger();
        break;
    case 2:
        m_form->SpeedButton5->click();
        break;
    case 3:
        QTest::keyClick(m_form.get(), Qt::Key_F10);
        break;
    }
    QCOMPARE(m_ended, 1);
    QVERIFY(QFileInfo::exists(m_folder->file("winpos.ini")));
    // The window stays; in the program the process has ended.
    QVERIFY(m_form->isVisible());
}

void TstMainWindow::closeRequestWithoutBox()
{
    start();
    CloseHandshake();
    QCOMPARE(m_ended, 1);
}

void TstMainWindow::closeRequestClosesQuestion()
{
    // The request arrives through the socket while the exit routine's real question is open.
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    TCloseListener listener(ProgramTitle);
    QVERIFY(listener.IsListening());
    connect(&listener, &TCloseListener::CloseRequested, this, [] { CloseHandshake(); });
    start();
    const QString path = makeCard("A", {{"A.tbl", "a=1\r\n"}});
    m_form->List->Update();
    openEntry("A.tvn");
    const QByteArray before = readFile(path);
    AutoSave = false;
    m_form->Memo1->setPlainText("changed");
    SetScriptedBoxes(false);
    bool sawBox = false;
    QTimer::singleShot(50, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        sawBox = box && box->windowTitle() == ProgramTitle;
        QVERIFY(SendCloseRequest(ProgramTitle));
    });
    Guarded([this] { m_form->SpeedButton5Click(); });
    SetScriptedBoxes(true);
    QVERIFY(sawBox);
    QCOMPARE(messages(), QStringList{QStringLiteral("Uložit změny v \"A\" ?")});
    // As if No was chosen: nothing saved, and the exit went on to its end.
    QCOMPARE(m_ended, 1);
    QCOMPARE(readFile(path), before);
    qunsetenv("XDG_RUNTIME_DIR");
}

void TstMainWindow::closeRequestClosesMessage()
{
    start();
    SetScriptedBoxes(false);
    QTimer::singleShot(50, this, [] { CloseHandshake(); });
    ShowMessage("(L) Soubor nenalezen - x");
    SetScriptedBoxes(true);
    // The box closed as OK and the program runs on.
    QCOMPARE(m_ended, 0);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
