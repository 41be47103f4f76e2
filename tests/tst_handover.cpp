// The hand-over end to end: gtupdt as a process asks the running GTivona to close, waits
// until it is gone and starts the new build.

#include "Application.h"
#include "CloseListener.h"
#include "Dialogs.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "UpdaterTestSupport.h"

#include <QDir>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
const QString kWaiting = QStringLiteral("Čekám na ukončení běžící Gorvalis Tivony...");
constexpr int kStep = 100;

// The test's user runtime folder, where both programs meet.
struct RuntimeFolder {
    RuntimeFolder() { qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path())); }
    ~RuntimeFolder() { qunsetenv("XDG_RUNTIME_DIR"); }
    QTemporaryDir dir;
};

// GTivona started in its program folder, with the runtime folder where its updater meets it;
// back once it listens and has made its folders.
void startGTivona(QProcess& gtivona, const ProgramFolderFixture& folder, const RuntimeFolder& runtime)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", runtime.dir.path());
    gtivona.setProcessEnvironment(env);
    gtivona.start(folder.file("GTivona"), {});
    QVERIFY(gtivona.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(CloseListenerRunning(folder.path()) && QFileInfo(folder.file("FILES")).isDir(),
                             HelperPatienceMs);
}

void stop(QProcess& program)
{
    program.kill();
    program.waitForFinished();
}
}  // namespace

class TstHandOver : public QObject {
    Q_OBJECT
private slots:
    void init();
    void runningGTivona_data();
    void runningGTivona();
    void twoFolders();
    void questionOpen_data();
    void questionOpen();
    void requestInPieces();
    void busyListenerKeepsItsSocket();

private:
    std::unique_ptr<TestWebServer> m_server;
    const TestKey m_key;
};

void TstHandOver::init()
{
    m_server = std::make_unique<TestWebServer>();
    QVERIFY(m_server->start());
    m_server->setFile("ver.php", "75\r\nGTivona 0.7.5\r\n");
}

void TstHandOver::runningGTivona_data()
{
    QTest::addColumn<bool>("newIsGTivona");   // else a program that records its start
    QTest::addColumn<QByteArray>("earlier");  // GTivona75.exe left by an earlier download
    QTest::addColumn<bool>("downloadFails");
    const QByteArray marker = signedBuild(markerProgram(), 75, m_key);
    QTest::newRow("download") << false << QByteArray() << false;
    QTest::newRow("an earlier file replaced by the download") << false << QByteArray("old download") << false;
    QTest::newRow("an earlier good file, download fails") << false << marker << true;
    QTest::newRow("the new build is GTivona") << true << QByteArray() << false;
}

void TstHandOver::runningGTivona()
{
    QFETCH(bool, newIsGTivona);
    QFETCH(QByteArray, earlier);
    QFETCH(bool, downloadFails);
    RuntimeFolder runtime;
    ProgramFolderFixture folder;
    UpdaterRun::prepareFolder(folder.path());
    const QByteArray oldProgram = readFile(folder.file("GTivona"));
    const QByteArray newProgram = newIsGTivona ? oldProgram : markerProgram();
    const QString downloaded = folder.file("GTivona75.exe");
    if (!earlier.isEmpty())
        writeFile(downloaded, earlier);
    m_server->setFile("gtivonexe.php", signedBuild(newProgram, 75, m_key));
    if (downloadFails)
        m_server->setStatus("gtivonexe.php", 404);

    QProcess gtivona;
    const auto stopGTivona = qScopeGuard([&] { stop(gtivona); });
    startGTivona(gtivona, folder, runtime);

    // GTivona's current folder, which the updater inherits, is its card folder.
    UpdaterRun run;
    run.start(folder.path(), folder.file("FILES"), {"074"}, m_server->port(), m_key.hex(), kStep, runtime.dir.path());
    QVERIFY(run.waitFor("strip yn"));
    run.send("click ano");
    QVERIFY(run.waitForEnd());
    QCOMPARE(run.process.exitCode(), 0);
    // GTivona went through its exit routine before the new build started.
    QVERIFY(gtivona.waitForFinished(HelperPatienceMs));
    QCOMPARE(gtivona.exitCode(), 0);
    QVERIFY(QFileInfo::exists(folder.file("winpos.ini")));
    const qsizetype sent = run.lines.indexOf("close request sent");
    QVERIFY(sent > 0);
    QCOMPARE(run.lines.at(sent + 1), statusLine(15, kWaiting));
    QCOMPARE(run.lines.last(), "start " + downloaded);
    QCOMPARE(readFile(folder.file("GTivona")), oldProgram);
    QVERIFY(readFile(downloaded).startsWith(newProgram));

    if (newIsGTivona) {
        // The signed file runs as GTivona: its own listener appears; close it again.
        QTRY_VERIFY_WITH_TIMEOUT(CloseListenerRunning(folder.path()), HelperPatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(SendCloseRequest(folder.path()) || !CloseListenerRunning(folder.path()),
                                 HelperPatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(!CloseListenerRunning(folder.path()), HelperPatienceMs);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(folder.file("started.txt")), 60000);
        QCOMPARE(QString::fromUtf8(readFile(folder.file("started.txt"))),
                 markerRecord(downloaded, folder.file("FILES"), true));
    }
}

void TstHandOver::twoFolders()
{
    // GTivonas of two program folders of one user: the updater of each closes its own, and
    // the other runs on until its own updater closes it.
    RuntimeFolder runtime;
    ProgramFolderFixture folders[2];
    QProcess gtivonas[2];
    const auto stopAll = qScopeGuard([&] {
        for (QProcess& gtivona : gtivonas)
            stop(gtivona);
    });
    m_server->setFile("gtivonexe.php", signedBuild(markerProgram(), 75, m_key));
    for (int i = 0; i < 2; ++i) {
        UpdaterRun::prepareFolder(folders[i].path());
        startGTivona(gtivonas[i], folders[i], runtime);
    }
    // The second folder's first: its GTivona found the first one's listening at its start.
    for (const int i : {1, 0}) {
        UpdaterRun run;
        run.start(folders[i].path(), folders[i].file("FILES"), {"074"}, m_server->port(), m_key.hex(), kStep,
                  runtime.dir.path());
        QVERIFY(run.waitFor("strip yn"));
        run.send("click ano");
        QVERIFY(run.waitForEnd());
        QVERIFY(gtivonas[i].waitForFinished(HelperPatienceMs));
        QCOMPARE(gtivonas[i].exitCode(), 0);
        QVERIFY(QFileInfo::exists(folders[i].file("winpos.ini")));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(folders[i].file("started.txt")), HelperPatienceMs);
        QCOMPARE(QString::fromUtf8(readFile(folders[i].file("started.txt"))),
                 markerRecord(folders[i].file("GTivona75.exe"), folders[i].file("FILES"), true));
        if (i == 1) {
            QCOMPARE(gtivonas[0].state(), QProcess::Running);
            QVERIFY(!QFileInfo::exists(folders[0].file("winpos.ini")));
            QVERIFY(CloseListenerRunning(folders[0].path()));
        }
    }
}

void TstHandOver::questionOpen_data()
{
    QTest::addColumn<bool>("closeGTivona");  // else the user closes the updater
    QTest::newRow("then the user closes GTivona") << true;
    QTest::newRow("then the user closes the updater") << false;
}

void TstHandOver::questionOpen()
{
    // GTivona in this process, with its folder's lock held here as its start would, so that
    // one of its question boxes can be open when the request arrives: the request leaves the
    // box to the user, and the updater waits for GTivona to end.
    QFETCH(bool, closeGTivona);
    RuntimeFolder runtime;
    MainWindowFixture fx;
    fx.setUp();
    FolderLockHolder lock(fx.folder->path());
    QVERIFY(lock.held());
    auto listener = std::make_unique<TCloseListener>(fx.folder->path());
    QVERIFY(listener->IsListening());
    int requests = 0;
    connect(listener.get(), &TCloseListener::CloseRequested, this, [&] {
        ++requests;
        Guarded(CloseHandshake);
    });
    fx.start();
    const QString a = fx.makeCard("A", {{"A.tbl", "a=1\r\n"}});
    fx.makeCard("B", {{"B.tbl", "b=2\r\n"}});
    fx.form->List->Update();
    fx.openEntry("A.tvn");
    const QByteArray before = readFile(a);
    AutoSave = false;
    fx.form->Memo1->setPlainText("changed");
    QVERIFY(CardModified);

    UpdaterRun::prepareFolder(fx.folder->path());
    m_server->setFile("gtivonexe.php", signedBuild(markerProgram(), 75, m_key));
    UpdaterRun run;
    run.start(fx.folder->path(), fx.folder->file("FILES"), {"074"}, m_server->port(), m_key.hex(), kStep,
              runtime.dir.path());
    QVERIFY(run.waitFor("strip yn"));

    // "Ano" while the question of opening another card is open.
    SetScriptedBoxes(false);
    bool stayed = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll.stop();
        run.send("click ano");
        stayed = QTest::qWaitFor([&] { return requests > 0; }, 30000) && requests == 1 && box->isVisible();
        // The user's own answer.
        box->button(QMessageBox::No)->click();
    });
    poll.start(20);
    fx.openEntry("B.tvn");
    SetScriptedBoxes(true);
    QVERIFY(stayed);
    QCOMPARE(shownMessages(), QStringList{QStringLiteral("Uložit změny v \"A\" ?")});
    // Answered No by the user: A is not saved, B is open, GTivona runs on.
    QCOMPARE(readFile(a), before);
    QCOMPARE(CardName, QStringLiteral("B"));
    QCOMPARE(fx.ended, 0);

    // The updater says that it waits, and waits.
    QVERIFY(run.waitFor(statusLine(15, kWaiting)));
    const qsizetype waiting = run.lines.indexOf(statusLine(15, kWaiting));
    QTRY_VERIFY_WITH_TIMEOUT(run.lines.size() > waiting + 4, HelperPatienceMs);
    QVERIFY(run.linesStarting("start ").isEmpty());

    const QString started = fx.folder->file("started.txt");
    if (closeGTivona) {
        fx.form->close();
        QCOMPARE(fx.ended, 1);
        // The process has ended.
        listener.reset();
        lock.release();
        QVERIFY(run.waitForEnd());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(started), 60000);
        QVERIFY(readFile(started).startsWith("args 0\n"));
    } else {
        run.send("close");
        QVERIFY(run.waitForEnd());
        QVERIFY(run.linesStarting("start ").isEmpty());
        QCOMPARE(fx.ended, 0);
        QVERIFY(listener->IsListening());
        // The download stays in place.
        QVERIFY(QFileInfo::exists(fx.folder->file("GTivona75.exe")));
        QTest::qWait(200);
        QVERIFY(!QFileInfo::exists(started));
    }
    fx.tearDown();
}

void TstHandOver::requestInPieces()
{
    // The request is a line, however the socket splits it.
    RuntimeFolder runtime;
    const ProgramFolderFixture folder;
    TCloseListener listener(folder.path());
    QVERIFY(listener.IsListening());
    int requests = 0;
    connect(&listener, &TCloseListener::CloseRequested, this, [&] { ++requests; });
    QLocalSocket socket;
    socket.connectToServer(CloseRequestSocketPath(folder.path()));
    QVERIFY(socket.waitForConnected(1000));
    for (const QByteArray piece : {"CL", "OSE\nCLOSE", "\n"}) {
        socket.write(piece);
        QVERIFY(socket.waitForBytesWritten(1000));
        // Read by the listener before the next piece comes.
        QTest::qWait(200);
    }
    QCOMPARE(requests, 2);
}

void TstHandOver::busyListenerKeepsItsSocket()
{
    // A GTivona that takes no connections for a while (a long job) fills its socket's queue;
    // a second listener must not take that for a socket left behind and take it over.
    RuntimeFolder runtime;
    const ProgramFolderFixture folder;
    TCloseListener first(folder.path());
    QVERIFY(first.IsListening());
    const QByteArray path = QFile::encodeName(CloseRequestSocketPath(folder.path()));
    std::vector<int> queued;
    const auto closeQueued = [&] {
        for (int fd : queued)
            ::close(fd);
        queued.clear();
    };
    const auto closeAll = qScopeGuard(closeQueued);
    // A connection queued without waiting; false once the queue is full.
    const auto queueOne = [&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, path.constData(), sizeof address.sun_path);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        queued.push_back(fd);
        return true;
    };
    while (queued.size() < 4096 && queueOne()) {
    }
    QVERIFY(queued.size() < 4096);

    TCloseListener second(folder.path());
    QVERIFY(!second.IsListening());
    int requests = 0;
    connect(&first, &TCloseListener::CloseRequested, this, [&] { ++requests; });
    closeQueued();
    // The first takes its queue once its loop runs again; the request then reaches it. The
    // queue is watched without blocking, since a request waits on a full queue, and the loop
    // with it; each check is made until it holds once, as a second try may meet a full queue.
    bool room = false;
    QTRY_VERIFY_WITH_TIMEOUT(room = room || queueOne(), HelperPatienceMs);
    closeQueued();
    bool sent = false;
    QTRY_VERIFY_WITH_TIMEOUT(sent = sent || SendCloseRequest(folder.path()), HelperPatienceMs);
    QTRY_VERIFY(requests >= 1);
}

QTEST_MAIN(TstHandOver)
#include "tst_handover.moc"
