// The built program as a process in a program folder of its own, closed by the updater's request.

#include "CloseListener.h"
#include "TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

class TstProcess : public QObject {
    Q_OBJECT
private slots:
    void closeRequest_data();
    void closeRequest();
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
    QVERIFY(QFile::copy(GTIVONA_EXE, folder.file("GTivona")));
    QFile::setPermissions(folder.file("GTivona"), QFile::permissions(GTIVONA_EXE));
    QTemporaryDir runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", runtime.path());

    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(QDir::tempPath());
    program.start(folder.file("GTivona"), {});
    QVERIFY(program.waitForStarted());
    // The socket stands for the window that bears the title.
    const QString socket = runtime.path() + "/Gorvalis Tivona";
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 20000);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    // The start-up message may not be up yet; ask until the process goes.
    QTRY_VERIFY_WITH_TIMEOUT(SendCloseRequest("Gorvalis Tivona") || program.state() == QProcess::NotRunning, 20000);
    // waitForFinished is false for a process that has already ended.
    QVERIFY(program.state() == QProcess::NotRunning || program.waitForFinished(20000));
    qunsetenv("XDG_RUNTIME_DIR");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);

    QCOMPARE(QFileInfo::exists(folder.file("FILES")), withModule);
    QCOMPARE(QFileInfo::exists(folder.file("TEMP")), withModule);
    QCOMPARE(QFileInfo::exists(folder.file("winpos.ini")), withModule);
    QCOMPARE(QFileInfo::exists(folder.file("colw.ini")), withModule);
}

QTEST_MAIN(TstProcess)
#include "tst_process.moc"
