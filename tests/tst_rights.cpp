// Writes that the user has no right to make: refused with the platform's text, and the file
// stays as it was; a file the user may write is written, also where its folder is closed.
// Root may write every file, so these cases run as an ordinary user.

#include "Application.h"
#include "FileUtil.h"
#include "SevenZip.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "VclErrors.h"

#include <QtTest>

#include <sys/stat.h>

class TstRights : public QObject {
    Q_OBJECT
private slots:
    void refusedWrites_data();
    void refusedWrites();
    void writableFileInClosedFolder();
    void exitInSharedInstall();
};

namespace {
void setMode(const QString& path, mode_t mode)
{
    if (::chmod(QFile::encodeName(path).constData(), mode) != 0)
        qFatal("cannot chmod %s", qPrintable(path));
}
}  // namespace

void TstRights::refusedWrites_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("archive");
    QTest::newRow("a file without write permission") << "protected" << false;
    QTest::newRow("a new file in a folder without write permission") << "closed/new" << false;
    QTest::newRow("an archive without write permission") << "protected" << true;
}

void TstRights::refusedWrites()
{
    QFETCH(QString, target);
    QFETCH(bool, archive);
    ProgramFolderFixture folder;
    SetProgramFolder(folder.path());
    // The ordinary user must reach the folder.
    QVERIFY(::chmod(QFile::encodeName(folder.path()).constData(), 0777) == 0);
    const QString path = folder.file(target);
    QDir(folder.path()).mkdir("closed");
    if (archive)
        CreateOutArchive()->SaveToFile(path);
    else
        writeFile(folder.file("protected"), "before");
    QVERIFY(::chmod(QFile::encodeName(folder.file("protected")).constData(), 0444) == 0);
    QVERIFY(::chmod(QFile::encodeName(folder.file("closed")).constData(), 0555) == 0);
    const QByteArray before = readFile(path);

    QString error;
    {
        OrdinaryUser user;
        if (!user.active())
            QSKIP("no ordinary user to run as");
        try {
            if (archive) {
                IOutArchive writer = CreateOutArchive();
                writer->SetProperty("X", 2);
                writer->SaveToFile(path);
            } else {
                WriteWholeFile(path, "after");
            }
        } catch (const Exception& e) {
            error = e.Message();
        }
    }
    SetProgramFolder(QString());
    QCOMPARE(error, QStringLiteral("File access denied"));
    QCOMPARE(readFile(path), before);
}

// A shared install: the user may write the settings files, not make new files beside them.
// They are written in place, and nothing else is left in the folder.
void TstRights::writableFileInClosedFolder()
{
    ProgramFolderFixture folder;
    setMode(folder.path(), 0777);
    QDir(folder.path()).mkdir("closed");
    const QString path = folder.file("closed/config.ini");
    writeFile(path, "before, and longer than what replaces it");
    setMode(path, 0666);
    setMode(folder.file("closed"), 0555);
    QString error;
    {
        OrdinaryUser user;
        if (!user.active())
            QSKIP("no ordinary user to run as");
        try {
            TFileRewriter file(path);
            file.WriteLine("after");
            file.Close();
        } catch (const Exception& e) {
            error = e.Message();
        }
    }
    setMode(folder.file("closed"), 0777);
    QCOMPARE(error, QString());
    QCOMPARE(readFile(path), QByteArray("after\r\n"));
    QCOMPARE(QDir(folder.file("closed")).entryList(QDir::Files | QDir::Hidden), QStringList{"config.ini"});
}

// The exit routine writes the layout files of such an install and ends the program.
void TstRights::exitInSharedInstall()
{
    MainWindowFixture fx;
    fx.setUp();
    fx.start();
    const QStringList layout{"colw.ini", "cbar.ini", "winpos.ini"};
    for (const QString& name : layout) {
        writeFile(fx.folder->file(name), "0\r\n");
        setMode(fx.folder->file(name), 0666);
    }
    setMode(fx.folder->path(), 0555);
    {
        OrdinaryUser user;
        if (!user.active()) {
            setMode(fx.folder->path(), 0777);
            fx.tearDown();
            QSKIP("no ordinary user to run as");
        }
        Guarded([&] { fx.form->SpeedButton5Click(); });
    }
    setMode(fx.folder->path(), 0777);
    const QStringList errors = shownErrors();
    const int ended = fx.ended;
    const QByteArray widths = readFile(fx.folder->file("colw.ini"));
    fx.tearDown();
    QCOMPARE(errors, QStringList());
    QCOMPARE(ended, 1);
    QCOMPARE(widths, QByteArray("167\r\n387\r\n"));
}

QTEST_MAIN(TstRights)
#include "tst_rights.moc"
