// gtupdt as a process against a web server of the test's own: the version check, the
// download and its verification, and the maker's signing tool.

#include "BuildSignature.h"
#include "CloseListener.h"
#include "TestSupport.h"
#include "UpdaterTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QtTest>

namespace {
const QString kChecking = QStringLiteral("Kontrola aktualizací...");
const QString kOffer = QStringLiteral("Je k dispozici novější verze Gorvalis Tivony. Chcete provést aktualizaci?");
const QString kUpToDate = QStringLiteral("Používáte nejnovější verzi Gorvalis Tivony.");
const QString kNoConnection = QStringLiteral("Selhalo připojení k internetu.");
const QString kBadFile = QStringLiteral("Stažený soubor je poškozený nebo nepochází od autora Gorvalis Tivony.");
constexpr int kStep = 100;
} // namespace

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
    void handOverWithoutGTivona();
    void rejectedDownload_data();
    void rejectedDownload();
    void signingTool();

private:
    // Runs the check with the version file's content up to its outcome.
    void runToOffer(UpdaterRun& run, const QString& build = QStringLiteral("75\r\nGTivona 0.7.5\r\n"));

    std::unique_ptr<ProgramFolderFixture> m_folder;
    std::unique_ptr<QTemporaryDir> m_current;  // the updater's current folder, not the program folder
    std::unique_ptr<TestWebServer> m_server;
    const TestKey m_key;  // made for this run
};

void TstUpdater::init()
{
    m_folder = std::make_unique<ProgramFolderFixture>();
    UpdaterRun::prepareFolder(m_folder->path());
    m_current = std::make_unique<QTemporaryDir>();
    m_server = std::make_unique<TestWebServer>();
    QVERIFY(m_server->start());
}

void TstUpdater::versionCheck_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QByteArray>("versionFile");
    QTest::addColumn<QString>("status");    // with its pixel size, or empty: the error box
    QTest::addColumn<QString>("error");
    QTest::addColumn<QByteArray>("end");

    const QString offer = statusLine(15, kOffer), upToDate = statusLine(15, kUpToDate);
    QTest::newRow("newer") << "074" << QByteArray("75\r\nGTivona 0.7.5\r\n") << offer << "" << QByteArray("click ne");
    QTest::newRow("same") << "074" << QByteArray("74\r\nx\r\n") << upToDate << "" << QByteArray("click ok");
    QTest::newRow("older") << "074" << QByteArray("73\nx\n") << upToDate << "" << QByteArray("click ok");
    QTest::newRow("signed comparison") << "074" << QByteArray("-1\r\n") << upToDate << "" << QByteArray("close");
    QTest::newRow("one line, no line end") << "074" << QByteArray("75") << offer << "" << QByteArray("close");
    QTest::newRow("three lines") << "074" << QByteArray("75\r\n\r\nnot read\r\n") << offer << "" << QByteArray("click ne");
    QTest::newRow("empty file") << "074" << QByteArray() << "" << "'' is not a valid integer value" << QByteArray("close");
    QTest::newRow("page of text") << "074" << QByteArray("<html>\r\n<body>Not here</body>\r\n")
                                  << "" << "'<html>' is not a valid integer value" << QByteArray("close");
    QTest::newRow("hexadecimal") << "074" << QByteArray("$4B\r\n") << "" << "'$4B' is not a valid integer value"
                                 << QByteArray("close");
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
    m_server->setFile("ver.php", versionFile);

    UpdaterRun run;
    run.start(m_folder->path(), m_current->path(), {argument}, m_server->port(), m_key.hex(), kStep);
    if (status.isEmpty()) {
        QVERIFY(run.waitFor("box 2|gtupdt|" + error));
        // The timer stays off while the box is open: one box, one check.
        QTest::qWait(1200);
        QCOMPARE(run.linesStarting("box ").size(), 1);
        QVERIFY(run.linesStarting("status ").isEmpty());
        QVERIFY(run.linesStarting("strip ").isEmpty());
    } else {
        QVERIFY(run.waitFor(status));
        // One step, since the file is there at the first test; then the attention.
        QCOMPARE(run.lines.mid(0, 3), QStringList({"sleep 100", "alert", status}));
        QVERIFY(run.linesStarting("box ").isEmpty());
        QVERIFY(!QFileInfo::exists(m_current->filePath("ver.txt")));
    }
    QCOMPARE(m_server->requests(), argument == "abc" ? QStringList() : QStringList({"/gtivon/ver.php"}));
    QVERIFY(!QFileInfo::exists(m_folder->file("ver.txt")));

    run.send(end);
    QVERIFY(run.waitForEnd(5000));
    QCOMPARE(run.process.exitCode(), 0);
    // Nothing was fetched but the version file.
    QVERIFY(!QDir(m_folder->path()).entryList({"GTivona7*"}).size());
}

void TstUpdater::noConnection_data()
{
    QTest::addColumn<bool>("serverRunning");
    QTest::newRow("no server") << false;
    QTest::newRow("current folder cannot take the file") << true;
}

void TstUpdater::noConnection()
{
    QFETCH(bool, serverRunning);
    m_server->setFile("ver.php", "75\r\n");
    if (serverRunning)
        QVERIFY(QDir(m_current->path()).mkdir("ver.txt"));

    UpdaterRun run;
    run.start(m_folder->path(), m_current->path(), {"074"}, serverRunning ? m_server->port() : closedPort(),
              m_key.hex(), kStep);
    const QString failed = statusLine(21, kNoConnection);
    QVERIFY(run.waitFor(failed));
    QStringList expected(20, "sleep 100");
    expected << "alert" << failed << "strip ok";
    QCOMPARE(run.lines, expected);
    run.send("click ok");
    QVERIFY(run.waitForEnd(5000));
    QCOMPARE(QDir(m_current->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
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
    const QString shipped = m_folder->file("gtupdt.exe");
    QFile::remove(shipped);
    QVERIFY(QFile::copy(GTUPDT_EXE, shipped));
    QFile::setPermissions(shipped, QFile::permissions(GTUPDT_EXE));
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(m_current->path());
    QElapsedTimer clock;
    clock.start();
    process.start(shipped, arguments);
    QVERIFY(process.waitForFinished(20000));
    // The first tick of the start timer ends it.
    QVERIFY2(clock.elapsed() >= 450, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    QCOMPARE(QDir(m_current->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TstUpdater::runToOffer(UpdaterRun& run, const QString& build)
{
    m_server->setFile("ver.php", build.toUtf8());
    run.start(m_folder->path(), m_current->path(), {"074"}, m_server->port(), m_key.hex(), kStep);
    QVERIFY(run.waitFor("strip yn"));
}

void TstUpdater::handOverWithoutGTivona()
{
    // Nobody listens for the close request: nothing is sent and the new build still starts.
    QTemporaryDir runtime;
    const QByteArray oldProgram = readFile(m_folder->file("GTivona"));
    m_server->setFile("gtivonexe.php", signedBuild(markerProgram(), 75, m_key));
    UpdaterRun run;
    m_server->setFile("ver.php", "75\r\n");
    run.start(m_folder->path(), m_current->path(), {"074"}, m_server->port(), m_key.hex(), kStep, runtime.path());
    QVERIFY(run.waitFor("strip yn"));
    run.send("click ano");
    QVERIFY(run.waitForEnd());
    QCOMPARE(run.process.exitCode(), 0);

    const QString started = m_folder->file("started.txt");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(started), 10000);
    const QString path = m_folder->file("GTivona75.exe");
    QCOMPARE(QString::fromUtf8(readFile(started)),
             "args 0\nself " + path + "\ncwd " + m_current->path() + "\nold not saved\n");
    QVERIFY(QFileInfo(path).isExecutable());
    QCOMPARE(readFile(m_folder->file("GTivona")), oldProgram);
    QCOMPARE(m_server->requests(), QStringList({"/gtivon/ver.php", "/DOWNLOAD/gtivonexe.php"}));

    // "Stahování..." is painted before the download; then the wait's two halves, in turn.
    const qsizetype from = run.lines.indexOf("strip yn") + 1;
    QCOMPARE(run.lines.mid(from, 6),
             QStringList({statusLine(21, "Stahování..."), statusLine(21, "Stahování.. "), "sleep 50",
                          statusLine(21, "Stahování..."), "sleep 50", "close request: nobody listens"}));
    QCOMPARE(run.lines.last(), "start " + path);
}

void TstUpdater::rejectedDownload_data()
{
    QTest::addColumn<QByteArray>("served");      // empty: the download fails
    QTest::addColumn<QByteArray>("versionFile");
    QTest::addColumn<int>("downloadStatus");     // 0: a normal answer
    QTest::addColumn<bool>("truncated");
    QTest::addColumn<QByteArray>("earlier");     // a GTivona75.exe left by an earlier download
    QTest::addColumn<bool>("withKey");

    const TestKey other;
    const TestKey& key = m_key;
    const QByteArray program = markerProgram();
    const QByteArray good = signedBuild(program, 75, key);
    QByteArray badSignature = good;
    badSignature[badSignature.size() - 5] = char(badSignature[badSignature.size() - 5] ^ 1);
    QByteArray flipped = good;
    flipped[3] = char(flipped[3] ^ 0x20);
    QByteArray renumbered = good;  // the build number changed after signing
    renumbered[program.size() + 8] = 76;

    QTest::newRow("no trailer") << program << QByteArray("75") << 0 << false << QByteArray() << true;
    QTest::newRow("bad signature") << badSignature << QByteArray("75") << 0 << false << QByteArray() << true;
    QTest::newRow("flipped byte in the program") << flipped << QByteArray("75") << 0 << false << QByteArray() << true;
    QTest::newRow("signed build number changed") << renumbered << QByteArray("76") << 0 << false << QByteArray() << true;
    QTest::newRow("another key") << signedBuild(program, 75, other) << QByteArray("75") << 0 << false << QByteArray() << true;
    QTest::newRow("older build served as newer") << signedBuild(program, 73, key) << QByteArray("75") << 0 << false
                                                 << QByteArray() << true;
    QTest::newRow("build 75 when 76 is announced") << good << QByteArray("76") << 0 << false << QByteArray() << true;
    QTest::newRow("trailer only") << good.right(BuildSignature::TrailerSize) << QByteArray("75") << 0 << false
                                  << QByteArray() << true;
    QTest::newRow("updater without a key") << good << QByteArray("75") << 0 << false << QByteArray() << false;
    QTest::newRow("earlier bad file, download fails") << QByteArray() << QByteArray("75") << 404 << false
                                                      << program << true;
    QTest::newRow("truncated transfer") << good << QByteArray("75") << 0 << true << QByteArray() << true;
    QTest::newRow("404 page") << good << QByteArray("75") << 404 << false << QByteArray() << true;
    QTest::newRow("500 page") << good << QByteArray("75") << 500 << false << QByteArray() << true;
}

void TstUpdater::rejectedDownload()
{
    QFETCH(QByteArray, served);
    QFETCH(QByteArray, versionFile);
    QFETCH(int, downloadStatus);
    QFETCH(bool, truncated);
    QFETCH(QByteArray, earlier);
    QFETCH(bool, withKey);
    // A running GTivona that must be left alone.
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    TCloseListener gtivona(QStringLiteral("Gorvalis Tivona"));
    qunsetenv("XDG_RUNTIME_DIR");
    QVERIFY(gtivona.IsListening());
    int requests = 0;
    connect(&gtivona, &TCloseListener::CloseRequested, this, [&] { ++requests; });

    const QString downloaded = m_folder->file("GTivona" + QString::fromLatin1(versionFile) + ".exe");
    if (!earlier.isEmpty())
        writeFile(downloaded, earlier);
    if (!served.isEmpty())
        m_server->setFile("gtivonexe.php", served);
    if (downloadStatus)
        m_server->setStatus("gtivonexe.php", downloadStatus);
    if (truncated)
        m_server->setTruncated("gtivonexe.php");

    m_server->setFile("ver.php", versionFile);
    UpdaterRun run;
    run.start(m_folder->path(), m_current->path(), {"074"}, m_server->port(), withKey ? m_key.hex() : QString(),
              kStep, runtime.path());
    QVERIFY(run.waitFor("strip yn"));
    run.send("click ano");
    const bool transferFails = downloadStatus || truncated;
    if (transferFails && earlier.isEmpty()) {
        // No file: the wait goes on, and the close box ends it.
        QTRY_VERIFY_WITH_TIMEOUT(run.linesStarting("sleep 50").size() >= 6, 20000);
        QCOMPARE(QDir(m_folder->path()).entryList({"GTivona7*", ".*GTivona*"}, QDir::Files | QDir::Hidden),
                 QStringList());
    } else {
        const QString failed = withKey
            ? statusLine(15, kBadFile)
            : statusLine(15, "Tato verze aktualizace nemá klíč autora Gorvalis Tivony a nemůže stažený soubor ověřit.");
        QVERIFY(run.waitFor(failed));
        QVERIFY(!QFileInfo::exists(downloaded));
    }
    QCOMPARE(run.process.state(), QProcess::Running);
    run.send("close");
    QVERIFY(run.waitForEnd(5000));
    QVERIFY(run.linesStarting("close request").isEmpty());
    QVERIFY(run.linesStarting("start ").isEmpty());
    QCoreApplication::processEvents();
    QCOMPARE(requests, 0);
    QVERIFY(gtivona.IsListening());
    QVERIFY(!QFileInfo::exists(m_folder->file("started.txt")));
}

void TstUpdater::signingTool()
{
    QTemporaryDir dir;
    const QString keyFile = dir.filePath("maker.key");
    QProcess keygen;
    keygen.start(GTSIGN_EXE, {"keygen", keyFile});
    QVERIFY(keygen.waitForFinished());
    QCOMPARE(keygen.exitCode(), 0);
    const QString publicKey = QString::fromUtf8(keygen.readAllStandardOutput()).trimmed().split('\n').last();
    QVERIFY(QRegularExpression("^[0-9a-f]{64}$").match(publicKey).hasMatch());
    QCOMPARE(QFile::permissions(keyFile), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    // An existing key is never overwritten.
    const QByteArray secret = readFile(keyFile);
    QProcess again;
    again.start(GTSIGN_EXE, {"keygen", keyFile});
    QVERIFY(again.waitForFinished());
    QVERIFY(again.exitCode() != 0);
    QVERIFY(!again.readAllStandardError().isEmpty());
    QCOMPARE(readFile(keyFile), secret);

    const QString program = dir.filePath("GTivona");
    writeFile(program, markerProgram());
    const QString output = dir.filePath("gtivonexe.php");
    QProcess sign;
    sign.start(GTSIGN_EXE, {"sign", keyFile, "75", program, output});
    QVERIFY(sign.waitForFinished());
    QCOMPARE(sign.exitCode(), 0);
    const QByteArray key = QByteArray::fromHex(publicKey.toLatin1());
    QCOMPARE(BuildSignature::SignedBuild(readFile(output), key), std::optional<qint32>(75));
    QVERIFY(readFile(output).startsWith(markerProgram()));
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
    for (const QStringList& arguments : failing) {
        QProcess p;
        p.start(GTSIGN_EXE, arguments);
        QVERIFY(p.waitForFinished());
        QVERIFY2(p.exitCode() != 0, qPrintable(arguments.join(' ')));
        QVERIFY2(!p.readAllStandardError().isEmpty(), qPrintable(arguments.join(' ')));
    }
    QVERIFY(!QFileInfo::exists(dir.filePath("a")));
}

QTEST_MAIN(TstUpdater)
#include "tst_updater.moc"
