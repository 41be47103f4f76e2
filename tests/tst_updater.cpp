// gtupdt as a process against a web server of the test's own: the version check; and the
// maker's signing tool.

#include "BuildSignature.h"
#include "TestSupport.h"
#include "UpdaterTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QtTest>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Runs the gtupdt updater as a child process through UpdaterRun, against the fixture's own web
// server and folders, and judges each outcome only from the lines the process reports and the
// files it leaves. init calls the fixture's setUp before every test function and data row.
// versionCheck serves a version file and expects either an offer, an up-to-date status or one
// error box. noConnection expects the same no-connection trace on every failing route. noArgument
// starts a copy of the shipped executable with no usable argument. signingTool runs the signing
// tool and checks its key file, its signed output and its refusals.
const QString kOffer = QStringLiteral("Je k dispozici novější verze Gorvalis Tivony. Chcete provést aktualizaci?");
const QString kUpToDate = QStringLiteral("Používáte nejnovější verzi Gorvalis Tivony.");
const QString kNoConnection = QStringLiteral("Selhalo připojení k internetu.");
// Passed as the step to every run; the expected traces spell their waits as "sleep 100", so
// changing it means changing those lines too.
constexpr int kStep = 100;
}  // namespace

class TstUpdater : public QObject {
    Q_OBJECT
private slots:
    void init();
    void versionCheck_data();
    void versionCheck();
    void noConnection_data();
    void noConnection();
    void noArgument_data();
    void noArgument();
    void signingTool();

private:
    UpdaterFixture m_fx;
    // One key for every test function and row, since init leaves it alone; its hex form goes to
    // each run as the key the updater verifies with.
    const TestKey m_key;  // made for this run
};

void TstUpdater::init()
{
    // QtTest calls this before every test function and before each of its data rows, so every row
    // gets its own setUp.
    m_fx.setUp();
}

void TstUpdater::versionCheck_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QByteArray>("versionFile");
    QTest::addColumn<QString>("status");  // with its pixel size, or empty: the error box
    QTest::addColumn<QString>("error");
    // What is sent to the running updater to end it: a click on a box button, or a close.
    QTest::addColumn<QByteArray>("end");

    // 15 is the pixel size expected for the check's own status lines; the no-connection status
    // uses 21 instead.
    const QString offer = statusLine(15, kOffer), upToDate = statusLine(15, kUpToDate);
    QTest::newRow("newer") << "074" << QByteArray("75\r\nGTivona 0.7.5\r\n") << offer << "" << QByteArray("click ne");
    QTest::newRow("same") << "074" << QByteArray("74\r\nx\r\n") << upToDate << "" << QByteArray("click ok");
    QTest::newRow("older") << "074" << QByteArray("73\nx\n") << upToDate << "" << QByteArray("click ok");
    // -1 is below 74 only in a signed comparison; read as unsigned it would look newer and be
    // offered.
    QTest::newRow("signed comparison") << "074" << QByteArray("-1\r\n") << upToDate << "" << QByteArray("close");
    // Only the first line is read as the build number, so a bare "75" with no line end still
    // counts as 75 > 74 and offers.
    QTest::newRow("one line, no line end") << "074" << QByteArray("75") << offer << "" << QByteArray("close");
    QTest::newRow("three lines") << "074" << QByteArray("75\r\n\r\nnot read\r\n") << offer << ""
                                 << QByteArray("click ne");
    // An empty file yields an empty first line, reported as an invalid integer in the error box
    // rather than read as zero.
    QTest::newRow("empty file") << "074" << QByteArray() << ""
                                << "'' is not a valid integer value" << QByteArray("close");
    QTest::newRow("page of text") << "074" << QByteArray("<html>\r\n<body>Not here</body>\r\n") << ""
                                  << "'<html>' is not a valid integer value" << QByteArray("close");
    // A "$" hex prefix is refused, so only decimal build numbers are taken.
    QTest::newRow("hexadecimal") << "074" << QByteArray("$4B\r\n") << ""
                                 << "'$4B' is not a valid integer value" << QByteArray("close");
    // The argument is parsed as well; with "abc" the server must receive no request at all.
    QTest::newRow("argument not a number") << "abc" << QByteArray("75\r\n") << ""
                                           << "'abc' is not a valid integer value" << QByteArray("close");
}

void TstUpdater::versionCheck()
{
    QFETCH(QString, argument);
    QFETCH(QByteArray, versionFile);
    QFETCH(QString, status);
    QFETCH(QString, error);
    QFETCH(QByteArray, end);
    m_fx.server->setFile("ver.php", versionFile);
    // A download killed part-way, and a user's own copy of a program.
    const QString stray = m_fx.folder->file(".gtz-99-0123456789ab.tmp");
    const QString copy = m_fx.folder->file("GTivona75.exe.before");
    // Both files are written before the run: the partial download must be gone by the end, and the
    // user's copy must stay.
    writeFile(stray, "part");
    writeFile(copy, "mine");

    UpdaterRun run;
    run.start(m_fx.folder->path(), m_fx.current->path(), {argument}, m_fx.server->port(), m_key.hex(), kStep);
    // An empty status column marks the rows that end in the error box instead of a status line.
    if (status.isEmpty()) {
        QVERIFY(run.waitFor("box 2|gtupdt|" + error));
        // The timer stays off while the box is open: one box, one check.
        QTest::qWait(1200);
        // After 1.2 s with the box still open, exactly one box and no status or strip line show
        // that no second check ran.
        QCOMPARE(run.linesStarting("box ").size(), 1);
        QVERIFY(run.linesStarting("status ").isEmpty());
        QVERIFY(run.linesStarting("strip ").isEmpty());
    } else {
        QVERIFY(run.waitFor(status));
        // One step, since the file is there at the first test; then the attention.
        QCOMPARE(run.lines.mid(0, 3), QStringList({"sleep 100", "alert", status}));
        QVERIFY(run.linesStarting("box ").isEmpty());
        // The version file must not be left behind in the current folder once it has been read.
        QVERIFY(!QFileInfo::exists(m_fx.current->filePath("ver.txt")));
    }
    // Only the version file is requested, and nothing at all when the argument fails to parse.
    QCOMPARE(m_fx.server->requests(), argument == "abc" ? QStringList() : QStringList({"/gtivon/ver.php"}));
    QVERIFY(!QFileInfo::exists(m_fx.folder->file("ver.txt")));

    run.send(end);
    QVERIFY(run.waitForEnd());
    // Exit code 0 on every row, the error-box rows included.
    QCOMPARE(run.process.exitCode(), 0);
    // Nothing was fetched but the version file.
    QCOMPARE(QDir(m_fx.folder->path()).entryList({"GTivona7*"}), QStringList{"GTivona75.exe.before"});
    // The stray partial download is removed by the run.
    QVERIFY(!QFileInfo::exists(stray));
}

// Routes on which the check cannot get a usable version file; every one must end in the same
// no-connection trace.
enum class Road { NoServer, Blocked, LeftNoServer, LeftRefused, SharedFolder };
Q_DECLARE_METATYPE(Road)

void TstUpdater::noConnection_data()
{
    QTest::addColumn<Road>("road");
    QTest::newRow("no server") << Road::NoServer;
    QTest::newRow("current folder cannot take the file") << Road::Blocked;
    // A "ver.txt" that this download did not write is never read.
    QTest::newRow("ver.txt left, no server") << Road::LeftNoServer;
    QTest::newRow("ver.txt left, download refused") << Road::LeftRefused;
    QTest::newRow("another user's ver.txt in a shared folder") << Road::SharedFolder;
}

void TstUpdater::noConnection()
{
    QFETCH(Road, road);
    // The server offers 75, so any route on which it were read would show an offer instead of the
    // failure.
    m_fx.server->setFile("ver.php", "75\r\n");
    const QString left = m_fx.current->filePath("ver.txt");
    const QByteArray leftText = "76\r\nleft here\r\n";
    // NoServer and LeftNoServer point the run at a closed port; the other routes keep the fixture
    // server.
    const bool serverRunning = road != Road::NoServer && road != Road::LeftNoServer;
    if (road == Road::Blocked)
        QVERIFY(QDir(m_fx.current->path()).mkdir("ver.txt"));
    if (road == Road::LeftNoServer || road == Road::LeftRefused || road == Road::SharedFolder)
        writeFile(left, leftText);
    if (road == Road::LeftRefused)
        m_fx.server->setStatus("ver.php", 404);

    UpdaterRun run;
    if (road == Road::SharedFolder) {
        // The updater runs as an ordinary user in a folder where everybody may write; the file
        // there is another's, which the download cannot replace.
        const passwd* nobody = ::getpwnam("nobody");
        // Skipped unless run as root with a "nobody" account, since the child must switch to a
        // different user.
        if (::geteuid() != 0 || !nobody)
            QSKIP("needs root to act as two users");
        const uid_t uid = nobody->pw_uid;
        const gid_t gid = nobody->pw_gid;
        // 01777 is world-writable with the sticky bit: the child can create files there but cannot
        // remove or replace the ver.txt that root wrote.
        QVERIFY(::chmod(QFile::encodeName(m_fx.current->path()).constData(), 01777) == 0);
        // 0755 leaves the program folder readable and searchable for the child while only its
        // owner may write.
        QVERIFY(::chmod(QFile::encodeName(m_fx.folder->path()).constData(), 0755) == 0);
        // Runs in the child before exec: supplementary groups and the group are dropped before
        // setuid, because after setuid they could no longer be changed; any failure exits with 126
        // so the updater never runs as root.
        run.process.setChildProcessModifier([uid, gid] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(126);
        });
    }
    const ClosedPort closed;
    run.start(m_fx.folder->path(), m_fx.current->path(), {"074"}, serverRunning ? m_fx.server->port() : closed.port(),
              m_key.hex(), kStep);
    // 21 is the pixel size of the no-connection status, against 15 for the check's outcomes.
    const QString failed = statusLine(21, kNoConnection);
    QVERIFY(run.waitFor("strip ok"));
    // The whole trace must be exactly twenty "sleep 100" steps, then the alert, the failure status
    // and the ok strip, with no offer and no box on any route.
    QStringList expected(20, "sleep 100");
    expected << "alert" << failed << "strip ok";
    QCOMPARE(run.lines, expected);
    run.send("click ok");
    QVERIFY(run.waitForEnd());
    const bool wasLeft = road == Road::LeftNoServer || road == Road::LeftRefused || road == Road::SharedFolder;
    // Files and hidden files only, so the directory of the Blocked route is not counted; a left
    // ver.txt stays and nothing else is written.
    QCOMPARE(QDir(m_fx.current->path()).entryList(QDir::Files | QDir::Hidden),
             wasLeft ? QStringList({"ver.txt"}) : QStringList());
    if (wasLeft)
        QCOMPARE(readFile(left), leftText);
}

void TstUpdater::noArgument_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("none") << QStringList();
    QTest::newRow("empty") << QStringList({""});
}

void TstUpdater::noArgument()
{
    // The shipped build: it ends before it would reach the network.
    QFETCH(QStringList, arguments);
    // The copy sits in the program folder under the shipped name; its permissions are copied too
    // so it stays executable.
    const QString shipped = m_fx.folder->file("gtupdt.exe");
    QFile::remove(shipped);
    QVERIFY(QFile::copy(GTUPDT_EXE, shipped));
    QFile::setPermissions(shipped, QFile::permissions(GTUPDT_EXE));
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the GUI process start without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(m_fx.current->path());
    QElapsedTimer clock;
    clock.start();
    process.start(shipped, arguments);
    QVERIFY(process.waitForFinished(HelperPatienceMs));
    // The first tick of the start timer ends it.
    QVERIFY2(clock.elapsed() >= 450, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // No output and no file in the current folder: nothing was fetched before it ended.
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    QCOMPARE(QDir(m_fx.current->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TstUpdater::signingTool()
{
    QTemporaryDir dir;
    const QString keyFile = dir.filePath("maker.key");
    QProcess keygen;
    keygen.start(GTSIGN_EXE, {"keygen", keyFile});
    QVERIFY(keygen.waitForFinished());
    QCOMPARE(keygen.exitCode(), 0);
    // The public key is the last line of standard output and must be 64 lowercase hex digits,
    // which is 32 bytes.
    const QString publicKey = QString::fromUtf8(keygen.readAllStandardOutput()).trimmed().split('\n').last();
    QVERIFY(QRegularExpression("^[0-9a-f]{64}$").match(publicKey).hasMatch());
    // Only owner read and write; for the running user's own file Qt reports the matching user bits
    // as well.
    QCOMPARE(QFile::permissions(keyFile), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    // An existing key is never overwritten.
    const QByteArray secret = readFile(keyFile);
    QProcess again;
    again.start(GTSIGN_EXE, {"keygen", keyFile});
    QVERIFY(again.waitForFinished());
    // The second keygen must fail with a message and leave the secret byte for byte as it was.
    QVERIFY(again.exitCode() != 0);
    QVERIFY(!again.readAllStandardError().isEmpty());
    QCOMPARE(readFile(keyFile), secret);

    const QString program = dir.filePath("GTivona");
    writeFile(program, markerProgram());
    const QString output = dir.filePath("gtivonexe.php");
    QProcess sign;
    // Signs the program as build 75 into output.
    sign.start(GTSIGN_EXE, {"sign", keyFile, "75", program, output});
    QVERIFY(sign.waitForFinished());
    QCOMPARE(sign.exitCode(), 0);
    const QByteArray key = QByteArray::fromHex(publicKey.toLatin1());
    // Reading the output back under the printed public key must yield build 75.
    QCOMPARE(BuildSignature::SignedBuild(readFile(output), key), std::optional<qint32>(75));
    // The program bytes stay at the start of the signed output.
    QVERIFY(readFile(output).startsWith(markerProgram()));
    // The same file verifies against 75 with 74 but not against 75 with 75.
    QVERIFY(BuildSignature::VerifyBuildFile(output, key, 75, 74));
    QVERIFY(!BuildSignature::VerifyBuildFile(output, key, 75, 75));

    // Every failure says why and ends with a non-zero status, writing nothing.
    const QList<QStringList> failing = {
        {"sign", keyFile, "7x", program, dir.filePath("a")},
        {"sign", keyFile, "4294967371", program, dir.filePath("a")},
        {"sign", dir.filePath("missing.key"), "75", program, dir.filePath("a")},
        {"sign", program, "75", program, dir.filePath("a")},
        {"sign", keyFile, "75", dir.filePath("missing"), dir.filePath("a")},
        {"sign", keyFile, "75", program, dir.filePath("no/such/folder")},
        {"keygen", dir.filePath("no/such/folder")},
        {"sign", keyFile},
        {},
    };
    // Each case must fail with a message: a non-numeric build, 4294967371 (2^32 + 75, which a
    // 32-bit wrap would turn into 75), a missing key, a file that is not a key, a missing program,
    // an unwritable output, keygen into a missing folder, too few arguments and none.
    for (const QStringList& arguments : failing) {
        QProcess p;
        p.start(GTSIGN_EXE, arguments);
        QVERIFY(p.waitForFinished());
        QVERIFY2(p.exitCode() != 0, qPrintable(arguments.join(' ')));
        QVERIFY2(!p.readAllStandardError().isEmpty(), qPrintable(arguments.join(' ')));
    }
    // No failing case may have created the shared output name "a".
    QVERIFY(!QFileInfo::exists(dir.filePath("a")));
}

QTEST_MAIN(TstUpdater)
#include "tst_updater.moc"
