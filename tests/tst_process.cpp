// The built program as a process in a program folder of its own, closed by the updater's request.

#include "CloseListener.h"
#include "TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

#include <sys/stat.h>

namespace {
// GTivona copied into the folder and started there, meeting the test in the runtime folder.
void startGTivona(QProcess& program, const ProgramFolderFixture& folder, const QString& runtime)
{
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
} // namespace

class TstProcess : public QObject {
    Q_OBJECT
private slots:
    void closeRequest_data();
    void closeRequest();
    void secondStart();
    void otherUserHoldsFolder();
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

void TstProcess::otherUserHoldsFolder()
{
    // Another user who may only read the program folder locks it: the owner's GTivona
    // starts and runs all the same.
    ProgramFolderFixture folder;
    QVERIFY(::chmod(QFile::encodeName(folder.path()).constData(), 0755) == 0);
    OtherUserLock other(folder.path());
    GT_NEED_OTHER_USER(other);
    QTemporaryDir runtime;
    QProcess program;
    startGTivona(program, folder, runtime.path());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(folder.file("TEMP")).isDir(), 20000);
    closeByRequest(program, folder, runtime.path());
    QVERIFY(QFileInfo::exists(folder.file("winpos.ini")));
}

QTEST_MAIN(TstProcess)
#include "tst_process.moc"
