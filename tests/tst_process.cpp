// The built program as a process in a program folder of its own, closed by the updater's request.

#include "CloseListener.h"
#include "TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

#include <pwd.h>
#include <sys/stat.h>

namespace {
// GTivona copied into the folder and started there, meeting the test in the runtime folder.
void startGTivona(QProcess& program, const ProgramFolderFixture& folder, const QString& runtime)
{
    // A run before this one may have left its copy.
    QFile::remove(folder.file("GTivona"));
    QVERIFY(QFile::copy(GTIVONA_EXE, folder.file("GTivona")));
    QFile::setPermissions(folder.file("GTivona"), QFile::permissions(GTIVONA_EXE));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", runtime);
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(QDir::tempPath());
    program.start(folder.file("GTivona"), {});
    QVERIFY(program.waitForStarted());
}

// The test's side of the runtime folder that it shares with the program.
struct InRuntime {
    explicit InRuntime(const QString& runtime) { qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime)); }
    ~InRuntime() { qunsetenv("XDG_RUNTIME_DIR"); }
};

// Asks until the process goes: its first box may not be up yet.
void closeByRequest(QProcess& program, const ProgramFolderFixture& folder, const QString& runtime)
{
    const InRuntime in(runtime);
    QTRY_VERIFY_WITH_TIMEOUT(SendCloseRequest(folder.path()) || program.state() == QProcess::NotRunning, 20000);
    // waitForFinished is false for a process that has already ended.
    QVERIFY(program.state() == QProcess::NotRunning || program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

const QString kWritersLock = QStringLiteral(".GTivona.lock");

// One whole run of GTivona in the folder: started, running (its working folder made), closed.
void runAndClose(const ProgramFolderFixture& folder)
{
    QTemporaryDir runtime;
    QProcess program;
    startGTivona(program, folder, runtime.path());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(folder.file("TEMP")).isDir() || program.state() == QProcess::NotRunning, 20000);
    closeByRequest(program, folder, runtime.path());
}
}  // namespace

class TstProcess : public QObject {
    Q_OBJECT
private slots:
    void closeRequest_data();
    void closeRequest();
    void secondStart();
    void otherUserHoldsFolder_data();
    void otherUserHoldsFolder();
    void otherWriterRuns_data();
    void otherWriterRuns();
    void writersLockRights_data();
    void writersLockRights();
    void writersLockHostile_data();
    void writersLockHostile();
};

void TstProcess::closeRequest_data()
{
    QTest::addColumn<bool>("withModule");
    QTest::newRow("without 7z.dll: the message, then the end") << false;
    QTest::newRow("running: the exit routine") << true;
}

void TstProcess::closeRequest()
{
    QFETCH(bool, withModule);
    ProgramFolderFixture folder(withModule);
    QTemporaryDir runtime;
    QProcess program;
    startGTivona(program, folder, runtime.path());
    // The socket stands for the window that bears the title; it is the program folder's own.
    const QString socket = [&] {
        const InRuntime in(runtime.path());
        return CloseRequestSocketPath(folder.path());
    }();
    QVERIFY(socket.startsWith(runtime.path() + "/"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 20000);
    closeByRequest(program, folder, runtime.path());

    QCOMPARE(QFileInfo::exists(folder.file("FILES")), withModule);
    QCOMPARE(QFileInfo::exists(folder.file("TEMP")), withModule);
    QCOMPARE(QFileInfo::exists(folder.file("winpos.ini")), withModule);
    QCOMPARE(QFileInfo::exists(folder.file("colw.ini")), withModule);
}

void TstProcess::secondStart()
{
    // A GTivona already runs from the folder (its lock is held here, in its place): a second
    // start says so and ends, leaving the first one's working files and settings alone. Its
    // message has only OK, so a close request closes it.
    ProgramFolderFixture folder;
    QVERIFY(QDir().mkdir(folder.file("TEMP")));
    writeFile(folder.file("TEMP/A.tbl"), "a=1\r\n");
    writeFile(folder.file("TEMP/A.jpg"), "picture");
    QTemporaryDir runtime;
    const InRuntime in(runtime.path());
    const TRunningLock lock(folder.path());
    QVERIFY(lock.Held());
    QProcess program;
    startGTivona(program, folder, runtime.path());
    closeByRequest(program, folder, runtime.path());

    QCOMPARE(QDir(folder.file("TEMP")).entryList(QDir::Files | QDir::Hidden), QStringList({"A.jpg", "A.tbl"}));
    QCOMPARE(readFile(folder.file("TEMP/A.jpg")), QByteArray("picture"));
    QVERIFY(!QFileInfo::exists(folder.file("FILES")));
    QVERIFY(!QFileInfo::exists(folder.file("winpos.ini")));
    QVERIFY(!QFileInfo::exists(folder.file("colw.ini")));
}

void TstProcess::otherUserHoldsFolder_data()
{
    QTest::addColumn<bool>("lockFile");
    QTest::newRow("the folder") << false;
    QTest::newRow("and the writers' lock in it") << true;
}

void TstProcess::otherUserHoldsFolder()
{
    // Another user who may only read the program folder locks it: the owner's GTivona
    // starts and runs all the same. The writers' lock that an earlier run left has no read
    // bits and only the owner's write bit, so that user cannot even open it.
    QFETCH(bool, lockFile);
    ProgramFolderFixture folder;
    QVERIFY(::chmod(QFile::encodeName(folder.path()).constData(), 0755) == 0);
    if (lockFile)
        runAndClose(folder);
    OtherUserLock other(folder.path());
    GT_NEED_OTHER_USER(other);
    if (lockFile) {
        QVERIFY(QFileInfo::exists(folder.file(kWritersLock)));
        QVERIFY(!OtherUserLock(folder.file(kWritersLock)).held());
        QVERIFY(!OtherUserLock(folder.file(kWritersLock), OtherUserLock::Access::Write).held());
        QVERIFY(QFile::remove(folder.file("winpos.ini")));
    }
    QTemporaryDir runtime;
    QProcess program;
    startGTivona(program, folder, runtime.path());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(folder.file("TEMP")).isDir(), 20000);
    closeByRequest(program, folder, runtime.path());
    QVERIFY(QFileInfo::exists(folder.file("winpos.ini")));
}

void TstProcess::otherWriterRuns_data()
{
    QTest::addColumn<bool>("madeByOwner");
    QTest::newRow("the lock made by the other user") << false;
    QTest::newRow("the lock left by the owner's earlier run") << true;
}

void TstProcess::otherWriterRuns()
{
    // Another user who may write the program folder runs GTivona there (holds its writers'
    // lock): the owner's GTivona would empty the same TEMP, so it says so and ends, leaving
    // the working files and settings alone.
    QFETCH(bool, madeByOwner);
    ProgramFolderFixture folder;
    QVERIFY(::chmod(QFile::encodeName(folder.path()).constData(), 0777) == 0);
    if (madeByOwner) {
        runAndClose(folder);
        for (const char* made : {"FILES", "TEMP"})
            QVERIFY(QDir(folder.file(made)).removeRecursively());
        for (const char* made : {"winpos.ini", "colw.ini"})
            QFile::remove(folder.file(made));
    }
    OtherUserLock other(folder.file(kWritersLock), OtherUserLock::Access::Write);
    GT_NEED_OTHER_USER(other);
    QVERIFY(QDir().mkdir(folder.file("TEMP")));
    writeFile(folder.file("TEMP/A.tbl"), "a=1\r\n");
    QTemporaryDir runtime;
    QProcess program;
    startGTivona(program, folder, runtime.path());
    closeByRequest(program, folder, runtime.path());

    QCOMPARE(QDir(folder.file("TEMP")).entryList(QDir::Files | QDir::Hidden), QStringList({"A.tbl"}));
    QVERIFY(!QFileInfo::exists(folder.file("FILES")));
    QVERIFY(!QFileInfo::exists(folder.file("winpos.ini")));
    QVERIFY(!QFileInfo::exists(folder.file("colw.ini")));
}

void TstProcess::writersLockRights_data()
{
    QTest::addColumn<int>("folderMode");
    QTest::newRow("the owner's alone") << 0700;
    QTest::newRow("readable by all") << 0755;
    QTest::newRow("writable by the group") << 0775;
    QTest::newRow("writable by the group, others pass") << 0731;
    QTest::newRow("writable by all") << 0777;
}

void TstProcess::writersLockRights()
{
    // The writers' lock GTivona makes has the folder's write bits and no read bit, and the
    // folder's group: exactly the folder's writers may open it.
    QFETCH(int, folderMode);
    ProgramFolderFixture folder;
    const QByteArray path = QFile::encodeName(folder.path());
    const passwd* nobody = ::getpwnam("nobody");
    // Only root may give the folder a group it is no member of.
    if (::geteuid() == 0 && nobody)
        QVERIFY(::chown(path.constData(), uid_t(-1), nobody->pw_gid) == 0);
    QVERIFY(::chmod(path.constData(), mode_t(folderMode)) == 0);
    runAndClose(folder);
    struct stat dir {};
    struct stat lock {};
    QVERIFY(::stat(path.constData(), &dir) == 0);
    QVERIFY(::lstat(QFile::encodeName(folder.file(kWritersLock)).constData(), &lock) == 0);
    QVERIFY(S_ISREG(lock.st_mode));
    QCOMPARE(lock.st_mode & 07777, (mode_t(folderMode) & 0222) | 0200);
    QCOMPARE(lock.st_gid, dir.st_gid);
    QCOMPARE(lock.st_size, 0);
}

void TstProcess::writersLockHostile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a link to a file") << "link";
    QTest::newRow("a link to nowhere") << "dangling";
    QTest::newRow("a folder") << "folder";
}

void TstProcess::writersLockHostile()
{
    // Something other than a plain file at the lock's name is no lock: GTivona runs, follows
    // no link and changes nothing where one points.
    QFETCH(QString, kind);
    ProgramFolderFixture folder;
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath("target");
    if (kind == "link") {
        writeFile(target, "keep");
        QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner));
    }
    if (kind == "folder")
        QVERIFY(QDir().mkdir(folder.file(kWritersLock)));
    else
        QVERIFY(QFile::link(target, folder.file(kWritersLock)));
    runAndClose(folder);
    QVERIFY(QFileInfo::exists(folder.file("winpos.ini")));
    if (kind == "link") {
        QCOMPARE(readFile(target), QByteArray("keep"));
        QCOMPARE(QFile::permissions(target), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    } else {
        QVERIFY(!QFileInfo::exists(target));
    }
}

QTEST_MAIN(TstProcess)
#include "tst_process.moc"
