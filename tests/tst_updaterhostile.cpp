// gtupdt as a process against a hostile web server and a hostile program folder: what it
// fetches is bounded in size and time, what it starts is the file it verified, it writes
// through no link, talks to no socket in a folder of another user, and hands over once,
// after the old GTivona has ended.

#include "CloseListener.h"
#include "TestSupport.h"
#include "UpdaterTestSupport.h"

#include <QDir>
#include <QLocalServer>
#include <QScopeGuard>
#include <QtTest>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Runs gtupdt as a child process against a fixture server made to misbehave, and a program folder
// laid with links, FIFOs, other users' sockets and folders, and a running GTivona, then checks its
// reported lines and the file system. hostileServer streams the version file and the build at
// chosen chunk sizes and pauses, and each row must end in a no-connection status, an error box, an
// offer or a download that fails back into waiting. hostileFolder lays one local trap per row
// before the run, answers "ano", and checks what was started, how often, and that nothing outside
// the folder changed. init gives each row a fresh fixture and an outside folder holding
// victim.txt.
const QString kNoConnection = QStringLiteral("Selhalo připojení k internetu.");
// Matched at pixel size 15: the wait for GTivona to end, and the two outcomes a second updater
// reports about a hand-over.
const QString kWaiting = QStringLiteral("Čekám na ukončení běžící Gorvalis Tivony...");
const QString kOtherHandOver = QStringLiteral("Aktualizace Gorvalis Tivony už probíhá v jiném okně.");
const QString kHandedOver = QStringLiteral("Aktualizace Gorvalis Tivony už proběhla v jiném okně.");
// Passed as the step to every run, as in the plain updater tests.
constexpr int kStep = 100;

// Outside the program folder: what a link points at, and what must stay as it is.
const QByteArray kVictim = "the user's own file\n";
// What a replaced file would run.
const QByteArray kForeignProgram = "#!/bin/sh\necho foreign > \"$(dirname \"$(readlink -f \"$0\")\")/foreign.txt\"\n";

// How a hostileServer row stands when the test sends close.
enum class End { NoConnection, ErrorBox, Offer, WaitingForFile, ClosedDuringDownload };

// One local trap per hostileFolder row.
enum class Local {
    LinkAtVersionFile,
    FifoAtVersionFile,
    LinkAtProgram,
    FifoAtProgram,
    LinkToSignedBuildDownloadFails,
    FifoAtProgramDownloadFails,
    ReplacedDuringWait,
    ForeignRuntimeFolder,
    ForeignFallbackFolder,
    StoppedGTivona,
    TwoUpdaters,
    // Another user who may only read the folder, and the program folder's hand-overs.
    OtherUserHoldsFolder,
    OtherUserHoldsUpdater,
    TwoUpdatersInTurn,
};

// The test's user runtime folder in this process, where the programs meet.
struct RuntimeFolder {
    // The member dir is built before this body runs, so its path exists when exported; the
    // destructor unsets the variable rather than restoring an earlier value.
    RuntimeFolder() { qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path())); }
    ~RuntimeFolder() { qunsetenv("XDG_RUNTIME_DIR"); }
    QTemporaryDir dir;
};

// A folder that another user could have made first: not ours alone.
void makeForeign(const QString& path)
{
    QVERIFY(QDir().mkpath(path));
    // 0777 without the sticky bit lets any user add or remove entries.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0777) == 0);
    // Only root can hand the folder to nobody; otherwise it stays the test user's, merely
    // world-writable.
    if (::geteuid() == 0)
        if (const passwd* nobody = ::getpwnam("nobody"))
            QVERIFY(::chown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid) == 0);
}

// The name that the program folder's close socket has in a runtime folder.
QString socketName(const QString& programFolder)
{
    // The name comes from the device and inode, so two paths to one folder give one name; a folder
    // that cannot be stat'ed gives an empty name.
    struct stat st {};
    if (::stat(QFile::encodeName(programFolder).constData(), &st) != 0)
        return {};
    return QStringLiteral("Gorvalis Tivona %1-%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
}

QStringList entries(const QString& folder)
{
    // Hidden and system entries are included, so links, FIFOs and sockets are listed too.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}
}  // namespace

Q_DECLARE_METATYPE(End)
Q_DECLARE_METATYPE(Local)

class TstUpdaterHostile : public QObject {
    Q_OBJECT
private slots:
    void init();
    void hostileServer_data();
    void hostileServer();
    void hostileFolder_data();
    void hostileFolder();

private:
    UpdaterFixture m_fx;
    const TestKey m_key;
    // Recreated in each init, outside the program folder, with victim.txt as the file that must
    // not change.
    std::unique_ptr<QTemporaryDir> m_outside;
};

void TstUpdaterHostile::init()
{
    m_fx.setUp();
    m_outside = std::make_unique<QTemporaryDir>();
    writeFile(m_outside->filePath("victim.txt"), kVictim);
}

void TstUpdaterHostile::hostileServer_data()
{
    QTest::addColumn<QByteArray>("versionFile");
    QTest::addColumn<QString>("versionStream");  // "chunk pause [endless]", or empty
    QTest::addColumn<QString>("programStream");
    QTest::addColumn<End>("end");
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("programSeconds");  // the program's whole transfer; 0: the shipped bound

    const QByteArray head = "75\r\nGTivona 0.7.5\r\n";
    // Chunks of 65536 bytes with no pause, sent forever: only a size bound can end it.
    QTest::newRow("endless version file") << head << "65536 0 endless"
                                          << "" << End::NoConnection << "" << 0;
    // The header plus filler gives 65537 bytes, one over 64 KiB, and must fail; the next row at
    // exactly 65536 must still offer.
    QTest::newRow("version file over 64 KiB") << head + QByteArray(65536 - head.size() + 1, 'x') << ""
                                              << "" << End::NoConnection << "" << 0;
    QTest::newRow("version file of 64 KiB") << head + QByteArray(65536 - head.size(), 'x') << ""
                                            << "" << End::Offer << "" << 0;
    // One byte every 0.1 s, forever.
    QTest::newRow("drip-fed version file") << head << "1 0.1 endless"
                                           << "" << End::NoConnection << "" << 0;
    // 30019 bytes at 400 bytes per 0.1 s take about 7.5 s, which the row expects to exceed the
    // version file's time limit.
    QTest::newRow("version file past its time limit") << head + QByteArray(30000, 'x') << "400 0.1"
                                                      << "" << End::NoConnection << "" << 0;
    // A 60005-byte first line that starts "75abc" is not a number; the box quotes only its first
    // 200 characters, then "...".
    const QByteArray line = "75abc" + QByteArray(60000, '7');
    QTest::newRow("long first line") << line + "\r\n"
                                     << ""
                                     << "" << End::ErrorBox
                                     << "'" + QString::fromLatin1(line.left(200)) + "...' is not a valid integer value"
                                     << 0;
    QTest::newRow("drip-fed program") << head << ""
                                      << "1 0.1 endless" << End::WaitingForFile << "" << 0;
    // 2048 bytes a second is half of 4 KiB/s, so the download must be given up.
    QTest::newRow("program slower than 4 KiB/s") << head << ""
                                                 << "2048 1 endless" << End::WaitingForFile << "" << 0;
    // 64 KiB every 0.25 s is fast enough not to stall; programSeconds sets a 4-second
    // whole-transfer limit through the environment instead.
    QTest::newRow("program past its time limit") << head << ""
                                                 << "65536 0.25 endless" << End::WaitingForFile << "" << 4;
    // 8 KiB every 0.25 s keeps the download going while the close is sent.
    QTest::newRow("closed during the program download") << head << ""
                                                        << "8192 0.25 endless" << End::ClosedDuringDownload << "" << 0;
}

void TstUpdaterHostile::hostileServer()
{
    QFETCH(QByteArray, versionFile);
    QFETCH(QString, versionStream);
    QFETCH(QString, programStream);
    QFETCH(End, end);
    QFETCH(QString, box);
    QFETCH(int, programSeconds);
    // An empty description leaves the file served whole; otherwise the words are chunk size, pause
    // in seconds and an optional "endless".
    const auto stream = [&](const QString& name, const QString& how) {
        const QStringList words = how.split(' ');
        if (!how.isEmpty())
            m_fx.server->setStream(name, words[0].toInt(), words[1].toDouble(), words.contains("endless"));
    };
    m_fx.server->setFile("ver.php", versionFile);
    stream("ver.php", versionStream);
    // Large enough to be sent in chunks at the pace the row asks for.
    m_fx.server->setFile("gtivonexe.php", signedBuild(markerProgram() + QByteArray(256 * 1024, '#'), 75, m_key));
    stream("gtivonexe.php", programStream);

    UpdaterRun run;
    if (programSeconds)
        run.environment.insert("GTUPDT_TEST_PROGRAM_TIME_LIMIT", QString::number(programSeconds));
    run.start(m_fx.folder->path(), m_fx.current->path(), {"074"}, m_fx.server->port(), m_key.hex(), kStep);
    switch (end) {
    case End::NoConnection:
        QVERIFY(run.waitFor("strip ok"));
        // Only the last three lines are compared, since the number of waiting steps before them
        // depends on the row's timing.
        QCOMPARE(run.lines.mid(run.lines.size() - 3),
                 QStringList({"alert", statusLine(21, kNoConnection), "strip ok"}));
        break;
    case End::ErrorBox:
        // The error box with the quoted text and no strip: the check stopped before any offer.
        QVERIFY(run.waitFor("box 2|gtupdt|" + box));
        QVERIFY(run.linesStarting("strip ").isEmpty());
        break;
    case End::Offer:
        QVERIFY(run.waitFor("strip yn"));
        break;
    case End::WaitingForFile:
        QVERIFY(run.waitFor("strip yn"));
        run.send("click ano");
        // The stalled download has failed: the window is back in the wait, which goes on.
        QTRY_VERIFY_WITH_TIMEOUT(run.linesStarting("sleep 50").size() >= 6, 20000);
        break;
    case End::ClosedDuringDownload:
        QVERIFY(run.waitFor("strip yn"));
        run.send("click ano");
        // Part of the file has come; the window still takes the close box.
        QTRY_VERIFY_WITH_TIMEOUT(
            QDir(m_fx.folder->path()).entryInfoList({".gtz-*.tmp"}, QDir::Files | QDir::Hidden).value(0).size() > 8192,
            20000);
        // No "sleep 50" yet: the download has not failed back into the wait when close is sent.
        QVERIFY(run.linesStarting("sleep 50").isEmpty());
        break;
    }
    // Nothing of the transfer stays in the current folder; a file that the check stopped at stays.
    QCOMPARE(entries(m_fx.current->path()), end == End::ErrorBox ? QStringList({"ver.txt"}) : QStringList());
    // The updater must still be running here on every row, so a bound ended a transfer and not the
    // process.
    QCOMPARE(run.process.state(), QProcess::Running);
    run.send("close");
    QVERIFY(run.waitForEnd());
    // No start line, no started.txt and no program, partial file or GTivona-named hidden file may
    // be left in the program folder.
    QVERIFY(run.linesStarting("start ").isEmpty());
    QVERIFY(!QFileInfo::exists(m_fx.folder->file("started.txt")));
    QCOMPARE(QDir(m_fx.folder->path()).entryList({"GTivona7*", ".*GTivona*", ".gtz-*"}, QDir::Files | QDir::Hidden),
             QStringList());
}

void TstUpdaterHostile::hostileFolder_data()
{
    QTest::addColumn<Local>("local");
    QTest::addColumn<bool>("started");  // else the updater waits and the close box ends it
    QTest::newRow("link at ver.txt") << Local::LinkAtVersionFile << true;
    QTest::newRow("FIFO at ver.txt") << Local::FifoAtVersionFile << true;
    QTest::newRow("link at GTivona75.exe") << Local::LinkAtProgram << true;
    QTest::newRow("FIFO at GTivona75.exe") << Local::FifoAtProgram << true;
    QTest::newRow("link to a signed build, download fails") << Local::LinkToSignedBuildDownloadFails << false;
    QTest::newRow("FIFO at GTivona75.exe, download fails") << Local::FifoAtProgramDownloadFails << false;
    QTest::newRow("GTivona75.exe replaced during the wait") << Local::ReplacedDuringWait << true;
    QTest::newRow("runtime folder of another user") << Local::ForeignRuntimeFolder << true;
    QTest::newRow("no runtime folder, shared fallback taken") << Local::ForeignFallbackFolder << true;
    QTest::newRow("GTivona stopped for a while") << Local::StoppedGTivona << true;
    QTest::newRow("two updaters") << Local::TwoUpdaters << true;
    QTest::newRow("another user holds the program folder") << Local::OtherUserHoldsFolder << true;
    QTest::newRow("another user holds gtupdt.exe") << Local::OtherUserHoldsUpdater << true;
    QTest::newRow("two updaters, the second after the first's hand-over") << Local::TwoUpdatersInTurn << true;
}

void TstUpdaterHostile::hostileFolder()
{
    QFETCH(Local, local);
    QFETCH(bool, started);
    const QString program = m_fx.folder->file("GTivona75.exe");
    const QString outside = m_outside->path();
    const QString victim = m_outside->filePath("victim.txt");
    // Build 75 signed with the run's key, served as the download on every row.
    const QByteArray build = signedBuild(markerProgram(), 75, m_key);
    m_fx.server->setFile("ver.php", "75\r\nGTivona 0.7.5\r\n");
    m_fx.server->setFile("gtivonexe.php", build);
    // Sets XDG_RUNTIME_DIR for this process and, unless a row sets its own, is handed to the
    // updater as well.
    RuntimeFolder runtime;
    UpdaterRun run;
    QTemporaryDir tmp;
    std::unique_ptr<OtherUserLock> other;

    switch (local) {
    case Local::LinkAtVersionFile:
        // A symbolic link at ver.txt points at victim.txt; writing the version file through it
        // would change the victim.
        QVERIFY(QFile::link(victim, m_fx.current->filePath("ver.txt")));
        break;
    case Local::FifoAtVersionFile:
        // A FIFO at ver.txt would block a plain open until another process opened its other end.
        QVERIFY(::mkfifo(QFile::encodeName(m_fx.current->filePath("ver.txt")).constData(), 0600) == 0);
        break;
    case Local::LinkAtProgram:
        // A link at the program's name points at victim.txt, which a download written through it
        // would overwrite.
        QVERIFY(QFile::link(victim, program));
        break;
    case Local::FifoAtProgram:
    case Local::FifoAtProgramDownloadFails:
        QVERIFY(::mkfifo(QFile::encodeName(program).constData(), 0600) == 0);
        break;
    case Local::LinkToSignedBuildDownloadFails:
        writeFile(m_outside->filePath("build.exe"), build);
        // An executable copy of the signed build outside the folder, so the link's target would
        // pass verification; with the download refused it still must not be started.
        QFile::setPermissions(m_outside->filePath("build.exe"), QFile::permissions(victim) | QFile::ExeOwner);
        QVERIFY(QFile::link(m_outside->filePath("build.exe"), program));
        break;
    case Local::ForeignRuntimeFolder:
        // A world-writable runtime folder, chowned to nobody when root, given as XDG_RUNTIME_DIR,
        // with TMPDIR at its parent.
        makeForeign(tmp.filePath("foreign"));
        run.environment.insert("XDG_RUNTIME_DIR", tmp.filePath("foreign"));
        run.environment.insert("TMPDIR", tmp.path());
        break;
    case Local::ForeignFallbackFolder:
        makeForeign(tmp.filePath("runtime-" + QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name)));
        // With XDG_RUNTIME_DIR empty the updater must use the runtime-<user> folder under TMPDIR,
        // which was made foreign beforehand.
        run.environment.insert("XDG_RUNTIME_DIR", "");
        run.environment.insert("TMPDIR", tmp.path());
        break;
    case Local::OtherUserHoldsFolder:
    case Local::OtherUserHoldsUpdater:
        // 0755 so that the other user can read the folder but not write it.
        QVERIFY(::chmod(QFile::encodeName(m_fx.folder->path()).constData(), 0755) == 0);
        other = std::make_unique<OtherUserLock>(local == Local::OtherUserHoldsFolder ? m_fx.folder->path()
                                                                                     : m_fx.folder->file("gtupdt.exe"));
        GT_NEED_OTHER_USER(*other);
        break;
    default:
        break;
    }
    if (local == Local::LinkToSignedBuildDownloadFails || local == Local::FifoAtProgramDownloadFails)
        m_fx.server->setStatus("gtivonexe.php", 404);
    // The outside folder's listing before the run, compared at the end.
    const QStringList outsideBefore = entries(outside);

    // Another user's socket wherever the old rules would have looked for one, and where the
    // program folder's would be.
    QLocalServer foreignFallback, foreignRuntime, foreignFolder;
    const QString foreignDir =
        local == Local::ForeignRuntimeFolder
            ? tmp.filePath("foreign")
            : tmp.filePath("runtime-" + QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name));
    // Three sockets of another user: the plain name under TMPDIR, the plain name in the foreign
    // folder, and the program folder's own name there; none may receive a connection.
    if (local == Local::ForeignRuntimeFolder || local == Local::ForeignFallbackFolder) {
        QVERIFY(foreignFallback.listen(tmp.filePath("Gorvalis Tivona")));
        QVERIFY(foreignRuntime.listen(foreignDir + "/Gorvalis Tivona"));
        QVERIFY(foreignFolder.listen(foreignDir + "/" + socketName(m_fx.folder->path())));
    }

    // A running GTivona: a real one, or the test in its place with its lock and its listener.
    QProcess gtivona;
    // Ends a GTivona still running when the test leaves early, sending SIGCONT first in case it
    // was stopped.
    const auto stopGTivona = qScopeGuard([&] {
        if (gtivona.state() != QProcess::NotRunning) {
            ::kill(pid_t(gtivona.processId()), SIGCONT);
            gtivona.kill();
            gtivona.waitForFinished();
        }
    });
    std::unique_ptr<FolderLockHolder> lock;
    std::unique_ptr<TCloseListener> listener;
    int requests = 0;
    if (local == Local::StoppedGTivona) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", runtime.dir.path());
        gtivona.setProcessEnvironment(env);
        // A real GTivona, started offscreen with the test's runtime folder; the wait lasts until
        // its close listener runs and its TEMP folder exists.
        gtivona.start(m_fx.folder->file("GTivona"), {});
        QVERIFY(gtivona.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(
            CloseListenerRunning(m_fx.folder->path()) && QFileInfo(m_fx.folder->file("TEMP")).isDir(), 20000);
    } else if (local == Local::ReplacedDuringWait || local == Local::TwoUpdaters) {
        // The test holds the folder lock and a close listener as a running GTivona would, and
        // counts each close request it receives.
        lock = std::make_unique<FolderLockHolder>(m_fx.folder->path());
        QVERIFY(lock->held());
        listener = std::make_unique<TCloseListener>(m_fx.folder->path());
        QVERIFY(listener->IsListening());
        connect(listener.get(), &TCloseListener::CloseRequested, this, [&] { ++requests; });
    }
    // Acts out GTivona ending: the listener goes first, then the lock.
    const auto gtivonaEnds = [&] {
        listener.reset();
        lock.reset();
    };

    // The runtime path is given only when the row has not set XDG_RUNTIME_DIR itself, so the
    // foreign-folder rows keep their own.
    run.start(m_fx.folder->path(), m_fx.current->path(), {"074"}, m_fx.server->port(), m_key.hex(), kStep,
              run.environment.contains("XDG_RUNTIME_DIR") ? QString() : runtime.dir.path());
    QVERIFY(run.waitFor("strip yn"));
    UpdaterRun second;
    QTemporaryDir secondCurrent;
    if (local == Local::TwoUpdaters || local == Local::TwoUpdatersInTurn) {
        // A second updater for the same program folder and runtime folder, but with its own
        // current folder.
        second.start(m_fx.folder->path(), secondCurrent.path(), {"074"}, m_fx.server->port(), m_key.hex(), kStep,
                     runtime.dir.path());
        QVERIFY(second.waitFor("strip yn"));
    }
    if (local == Local::StoppedGTivona)
        QVERIFY(::kill(pid_t(gtivona.processId()), SIGSTOP) == 0);
    run.send("click ano");

    switch (local) {
    case Local::ReplacedDuringWait:
        QVERIFY(run.waitFor(statusLine(15, kWaiting)));
        // Once the updater waits, another executable is renamed over GTivona75.exe; rename swaps
        // the name at once, and the verified file keeps its own inode.
        writeFile(m_fx.folder->file("replacement"), kForeignProgram);
        QFile::setPermissions(m_fx.folder->file("replacement"), QFile::permissions(victim) | QFile::ExeOwner);
        QVERIFY(::rename(QFile::encodeName(m_fx.folder->file("replacement")).constData(),
                         QFile::encodeName(program).constData())
                == 0);
        // Exactly one close request reaches the listener before GTivona ends.
        QTRY_COMPARE(requests, 1);
        gtivonaEnds();
        break;
    case Local::StoppedGTivona:
        QVERIFY(run.waitFor(statusLine(15, kWaiting)));
        // Far longer than the queue of a socket lasts at the wait's pace; a user may take as long.
        QTest::qWait(5000);
        QVERIFY(run.linesStarting("start ").isEmpty());
        QVERIFY(!QFileInfo::exists(m_fx.folder->file("started.txt")));
        // Continued, the real GTivona must take the close request and exit with 0.
        QVERIFY(::kill(pid_t(gtivona.processId()), SIGCONT) == 0);
        QVERIFY(gtivona.waitForFinished(20000));
        QCOMPARE(gtivona.exitCode(), 0);
        break;
    case Local::TwoUpdaters:
        QVERIFY(run.waitFor(statusLine(15, kWaiting)));
        second.send("click ano");
        // The second updater's "ano" must meet the first one's hand-over and report that another
        // window is updating.
        QVERIFY(second.waitFor(statusLine(15, kOtherHandOver)));
        // Still one close request: the second updater sent none.
        QTRY_COMPARE(requests, 1);
        gtivonaEnds();
        break;
    default:
        break;
    }

    if (started) {
        QVERIFY(run.waitForEnd());
        QCOMPARE(run.process.exitCode(), 0);
        // The last reported line is the start of the program's path.
        QCOMPARE(run.lines.last(), "start " + program);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_fx.folder->file("started.txt")), 10000);
        const QString record = QString::fromUtf8(readFile(m_fx.folder->file("started.txt")));
        if (local == Local::ReplacedDuringWait) {
            // The verified file runs, though its name now belongs to another.
            QVERIFY2(record.startsWith("args 0\nself " + program + " (deleted)\n"), qPrintable(record));
            // "(deleted)" in the self path shows the process runs the verified inode, not the file
            // now under that name.
            QVERIFY(record.endsWith("folder free\n"));
        } else {
            // markerRecord is given whether GTivona was stopped, since the record of that row
            // differs.
            QCOMPARE(record, markerRecord(program, m_fx.current->path(), local == Local::StoppedGTivona));
            // The program file holds exactly the served build.
            QCOMPARE(readFile(program), build);
        }
    } else {
        // At least six "sleep 50" lines show the updater is back in the wait after the refused
        // download.
        QTRY_VERIFY_WITH_TIMEOUT(run.linesStarting("sleep 50").size() >= 6, 20000);
        QCOMPARE(run.process.state(), QProcess::Running);
        run.send("close");
        QVERIFY(run.waitForEnd());
        QVERIFY(run.linesStarting("start ").isEmpty());
    }
    if (local == Local::TwoUpdaters || local == Local::TwoUpdatersInTurn) {
        if (local == Local::TwoUpdatersInTurn) {
            // "Ano" in the second after the first has started the build that both offered.
            second.send("click ano");
            QVERIFY(second.waitFor(statusLine(15, kHandedOver)));
        }
        // The second one fetched nothing, asked nothing and starts nothing.
        QTest::qWait(500);
        QCOMPARE(second.process.state(), QProcess::Running);
        second.send("close");
        QVERIFY(second.waitForEnd());
        QVERIFY(second.linesStarting("start ").isEmpty());
        QVERIFY(second.linesStarting("close request").isEmpty());
        // The build was downloaded once across both updaters.
        QCOMPARE(m_fx.server->requests().count("/DOWNLOAD/gtivonexe.php"), 1);
        // Close requests are counted only where the test's GTivona listened: one when both ran
        // together, none in the in-turn row.
        QCOMPARE(requests, local == Local::TwoUpdaters ? 1 : 0);
    }
    if (local == Local::ForeignRuntimeFolder || local == Local::ForeignFallbackFolder) {
        // The updater reports that nobody listens rather than talking to a foreign socket.
        QVERIFY(run.lines.contains("close request: nobody listens"));
        QVERIFY(!foreignFallback.hasPendingConnections());
        QVERIFY(!foreignRuntime.hasPendingConnections());
        QVERIFY(!foreignFolder.hasPendingConnections());
        // GTivona keeps to the same rule: no listener where another user could listen first.
        foreignFallback.close();
        foreignRuntime.close();
        foreignFolder.close();
        // Keeps this process's runtime path so the guard can put it back after the check.
        const QByteArray keep = qgetenv("XDG_RUNTIME_DIR");
        if (local == Local::ForeignRuntimeFolder)
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(tmp.filePath("foreign")));
        else
            qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_RUNTIME_DIR", keep);
            qunsetenv("TMPDIR");
        });
        // A listener made under the same foreign surroundings must refuse to listen and leave no
        // socket file behind.
        TCloseListener refused(m_fx.folder->path());
        QVERIFY(!refused.IsListening());
        QVERIFY(!QFileInfo::exists(tmp.filePath("Gorvalis Tivona")));
        QVERIFY(!QFileInfo::exists(foreignDir + "/" + socketName(m_fx.folder->path())));
    }

    // Nothing ran but the verified build, and nothing outside the folder changed.
    QVERIFY(!QFileInfo::exists(m_fx.folder->file("foreign.txt")));
    QCOMPARE(entries(outside), outsideBefore);
    QCOMPARE(readFile(victim), kVictim);
    // starts.log holds a single "started" line when the build ran, so it ran exactly once, and is
    // empty otherwise.
    QCOMPARE(readFile(m_fx.folder->file("starts.log")), started ? QByteArray("started\n") : QByteArray());
    if (!started)
        QVERIFY(!QFileInfo::exists(m_fx.folder->file("started.txt")));
}

QTEST_MAIN(TstUpdaterHostile)
#include "tst_updaterhostile.moc"
