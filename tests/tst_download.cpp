// gtupdt as a process after "Ano": the download from a web server of the test's own, its
// verification, and what is started.

#include "BuildSignature.h"
#include "CloseListener.h"
#include "TestSupport.h"
#include "UpdaterTestSupport.h"
#include "UrlDownload.h"

#include <QDir>
#include <QScopeGuard>
#include <QThread>
#include <QtTest>

#include <atomic>

namespace {
// A certificate of its own for 127.0.0.1, and its key.
void makeCertificate(const QString& cert, const QString& key)
{
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                              "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert});
    QVERIFY(openssl.waitForFinished(60000));
    QCOMPARE(openssl.exitCode(), 0);
}

// Status text the updater run must show when a downloaded file fails verification with a key
// present.
const QString kBadFile = QStringLiteral("Stažený soubor je poškozený nebo nepochází od autora Gorvalis Tivony.");
// Step value passed to every updater run by runToOffer.
constexpr int kStep = 100;
}  // namespace

class TstDownload : public QObject {
    Q_OBJECT
private slots:
    void init();
    void urlDownload_data();
    void urlDownload();
    void untrustedCertificate();
    void redirect_data();
    void redirect();
    void abortedTransfer();
    void handOverWithoutGTivona();
    void rejectedDownload_data();
    void rejectedDownload();

private:
    // Runs the check up to the offer.
    void runToOffer(UpdaterRun& run, const QByteArray& versionFile, const QString& runtime, bool withKey = true);

    UpdaterFixture m_fx;
    const TestKey m_key;  // made for this run
};

void TstDownload::init()
{
    m_fx.setUp();
}

void TstDownload::runToOffer(UpdaterRun& run, const QByteArray& versionFile, const QString& runtime, bool withKey)
{
    // Serves the given version file, then starts the updater process with the fixture folders,
    // "074", the server port, the key in hex (empty when withKey is false), the step and the
    // runtime folder. It returns once the transcript shows "strip yn".
    m_fx.server->setFile("ver.php", versionFile);
    run.start(m_fx.folder->path(), m_fx.current->path(), {"074"}, m_fx.server->port(),
              withKey ? m_key.hex() : QString(), kStep, runtime);
    QVERIFY(run.waitFor("strip yn"));
}

void TstDownload::urlDownload_data()
{
    QTest::addColumn<int>("status");  // 0: a normal answer
    QTest::addColumn<bool>("truncated");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<bool>("written");
    // maxBytes -1 sets no limit. The body is 10 bytes, so a limit of 10 passes and a limit of 9
    // fails.
    QTest::newRow("complete") << 0 << false << qint64(-1) << true;
    QTest::newRow("exactly the limit") << 0 << false << qint64(10) << true;
    QTest::newRow("over the limit") << 0 << false << qint64(9) << false;
    QTest::newRow("truncated") << 0 << true << qint64(-1) << false;
    QTest::newRow("404") << 404 << false << qint64(-1) << false;
    QTest::newRow("500") << 500 << false << qint64(-1) << false;
}

void TstDownload::urlDownload()
{
    // The file appears whole or not at all; an older file of that name stays unless replaced.
    QFETCH(int, status);
    QFETCH(bool, truncated);
    QFETCH(qint64, maxBytes);
    QFETCH(bool, written);
    m_fx.server->setFile("gtivonexe.php", "0123456789");
    if (status)
        m_fx.server->setStatus("gtivonexe.php", status);
    if (truncated)
        m_fx.server->setTruncated("gtivonexe.php");
    const QString target = m_fx.current->filePath("GTivona75.exe");
    // The file's earlier "older" content shows that a failed download leaves an existing file
    // untouched.
    writeFile(target, "older");
    const QString address = QStringLiteral("http://127.0.0.1:%1/DOWNLOAD/gtivonexe.php").arg(m_fx.server->port());
    QCOMPARE(URLDownloadToFile(address, target, {maxBytes}), written);
    QCOMPARE(readFile(target), written ? QByteArray("0123456789") : QByteArray("older"));
    // No temporary or partial file is left next to the target, hidden ones included.
    QCOMPARE(QDir(m_fx.current->path()).entryList(QDir::Files | QDir::Hidden), QStringList({"GTivona75.exe"}));
    // Nothing listens: no file at all.
    QFile::remove(target);
    // A port on which nothing listens, so the connection itself fails.
    const ClosedPort closed;
    QVERIFY(!URLDownloadToFile(QStringLiteral("http://127.0.0.1:%1/gtivon/ver.php").arg(closed.port()), target));
    QVERIFY(QDir(m_fx.current->path()).isEmpty(QDir::Files | QDir::Hidden));
}

void TstDownload::untrustedCertificate()
{
    // A server whose certificate the system does not trust gets nothing written.
    QTemporaryDir dir;
    const QString cert = dir.filePath("cert.pem"), key = dir.filePath("key.pem");
    makeCertificate(cert, key);
    TestWebServer tls;
    QVERIFY(tls.start(cert, key));
    tls.setFile("ver.php", "75\r\n");
    const QString target = m_fx.current->filePath("ver.txt");
    // HTTPS with a self-signed certificate that is not trusted fails before anything is written.
    QVERIFY(!URLDownloadToFile(QStringLiteral("https://127.0.0.1:%1/gtivon/ver.php").arg(tls.port()), target));
    QVERIFY(QDir(m_fx.current->path()).isEmpty(QDir::Files | QDir::Hidden));
}

void TstDownload::redirect_data()
{
    QTest::addColumn<QString>("from");  // the scheme of the address given
    QTest::addColumn<QString>("to");    // the scheme the server sends the client on to
    QTest::addColumn<bool>("written");
    QTest::newRow("http to http") << "http"
                                  << "http" << true;
    QTest::newRow("http to https") << "http"
                                   << "https" << true;
    QTest::newRow("https to https") << "https"
                                    << "https" << true;
    QTest::newRow("https to http") << "https"
                                   << "http" << false;
    QTest::newRow("HTTPS to http") << "HTTPS"
                                   << "http" << false;
}

void TstDownload::redirect()
{
    // A redirect may keep or raise the scheme of the address, never lower it.
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, written);
    QTemporaryDir dir;
    const QString cert = dir.filePath("cert.pem"), key = dir.filePath("key.pem");
    makeCertificate(cert, key);
    // The test certificate is trusted for downloads only in this test; the scope guard restores
    // system trust on every return, early QVERIFY returns included.
    SetDownloadCertificateAuthorities(cert);
    const auto trustSystem = qScopeGuard([] { SetDownloadCertificateAuthorities({}); });
    TestWebServer tls;
    QVERIFY(tls.start(cert, key));
    TestWebServer& plain = *m_fx.server;
    // Picks the server by scheme, ignoring case, so the "HTTPS" row uses the TLS server.
    const auto server = [&](const QString& scheme) -> TestWebServer& {
        return scheme.toLower() == "https" ? tls : plain;
    };
    const QString target = QStringLiteral("%1://127.0.0.1:%2/DOWNLOAD/gtivonexe.php").arg(to).arg(server(to).port());
    // The "from" server answers ver.php with a redirect to the target address.
    server(from).setFile("ver.php.redirect", target.toLatin1());
    server(to).setFile("gtivonexe.php", "0123456789");

    const QString file = m_fx.current->filePath("ver.txt");
    QCOMPARE(
        URLDownloadToFile(QStringLiteral("%1://127.0.0.1:%2/gtivon/ver.php").arg(from).arg(server(from).port()), file),
        written);
    // When the redirect lowers the scheme, the target server never receives the request.
    QCOMPARE(server(to).requests().contains("/DOWNLOAD/gtivonexe.php"), written);
    if (written)
        QCOMPARE(readFile(file), QByteArray("0123456789"));
    else
        QVERIFY(QDir(m_fx.current->path()).isEmpty(QDir::Files | QDir::Hidden));
}

void TstDownload::abortedTransfer()
{
    // A transfer told to stop ends at once, mid-way, and leaves nothing behind.
    m_fx.server->setFile("gtivonexe.php", QByteArray(65536, 'x'));
    // The 64 KiB body is served slowly in pieces, so the transfer is still running when abort is
    // set.
    m_fx.server->setStream("gtivonexe.php", 4096, 0.05, true);
    const QString address = QStringLiteral("http://127.0.0.1:%1/DOWNLOAD/gtivonexe.php").arg(m_fx.server->port());
    // Both flags are atomic because the transfer thread and the test thread share them. written
    // starts true, so a false afterwards shows the call really returned false.
    std::atomic<bool> abort = false;
    std::atomic<bool> written = true;
    std::unique_ptr<QThread> transfer(QThread::create(
        [&] { written = URLDownloadToFile(address, m_fx.current->filePath("GTivona75.exe"), {}, &abort); }));
    transfer->start();
    const QDir folder(m_fx.current->path());
    // Waits until the partial file holds more than 4096 bytes, so the abort lands mid-transfer and
    // not before it begins.
    QTRY_VERIFY_WITH_TIMEOUT(folder.entryInfoList(QDir::Files | QDir::Hidden).value(0).size() > 4096, 20000);
    abort = true;
    QVERIFY(transfer->wait(20000));
    QVERIFY(!written);
    // The partial file is removed, not left behind.
    QVERIFY(folder.isEmpty(QDir::Files | QDir::Hidden));
}

void TstDownload::handOverWithoutGTivona()
{
    // Nobody listens for the close request: nothing is sent and the new build still starts.
    QTemporaryDir runtime;
    const QByteArray oldProgram = readFile(m_fx.folder->file("GTivona"));
    // The server offers a build 75 of the marker program signed with the run's key; starting it
    // leaves started.txt in the folder.
    m_fx.server->setFile("gtivonexe.php", signedBuild(markerProgram(), 75, m_key));
    UpdaterRun run;
    runToOffer(run, "75\r\n", runtime.path());
    run.send("click ano");
    QVERIFY(run.waitForEnd());
    QCOMPARE(run.process.exitCode(), 0);

    const QString started = m_fx.folder->file("started.txt");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(started), 60000);
    const QString path = m_fx.folder->file("GTivona75.exe");
    // The record must hold the new program's path and the current folder in the form markerRecord
    // gives.
    QCOMPARE(QString::fromUtf8(readFile(started)), markerRecord(path, m_fx.current->path(), false));
    QVERIFY(QFileInfo(path).isExecutable());
    // The old GTivona program stays byte for byte; the new build sits beside it as GTivona75.exe.
    QCOMPARE(readFile(m_fx.folder->file("GTivona")), oldProgram);
    QCOMPARE(m_fx.server->requests(), QStringList({"/gtivon/ver.php", "/DOWNLOAD/gtivonexe.php"}));

    // "Stahování..." is painted before the download; then the wait's two halves, in turn.
    const qsizetype from = run.lines.indexOf("strip yn") + 1;
    QCOMPARE(run.lines.mid(from, 6),
             QStringList({statusLine(21, "Stahování..."), statusLine(21, "Stahování.. "), "sleep 50",
                          statusLine(21, "Stahování..."), "sleep 50", "close request: nobody listens"}));
    QCOMPARE(run.lines.last(), "start " + path);
}

void TstDownload::rejectedDownload_data()
{
    QTest::addColumn<QByteArray>("served");  // empty: the download fails
    QTest::addColumn<QByteArray>("versionFile");
    QTest::addColumn<int>("downloadStatus");  // 0: a normal answer
    QTest::addColumn<bool>("truncated");
    QTest::addColumn<QByteArray>("earlier");  // a GTivona75.exe left by an earlier download
    QTest::addColumn<bool>("withKey");

    // Each rejected file is derived from the good signed build or from the unsigned program, so
    // each row changes one thing.
    const TestKey other;
    const TestKey& key = m_key;
    const QByteArray program = markerProgram();
    const QByteArray good = signedBuild(program, 75, key);
    QByteArray badSignature = good;
    // Flips the lowest bit of one byte five bytes from the end of the signed file.
    badSignature[badSignature.size() - 5] = char(badSignature[badSignature.size() - 5] ^ 1);
    QByteArray flipped = good;
    // Flips bit 0x20 of byte 3, inside the program bytes.
    flipped[3] = char(flipped[3] ^ 0x20);
    QByteArray renumbered = good;  // the build number changed after signing
    // Sets the build number to 76 and has 76 announced, so only the signature can catch the
    // change.
    renumbered[program.size() + 8] = 76;

    QTest::newRow("no trailer") << program << QByteArray("75") << 0 << false << QByteArray() << true;
    QTest::newRow("bad signature") << badSignature << QByteArray("75") << 0 << false << QByteArray() << true;
    QTest::newRow("flipped byte in the program") << flipped << QByteArray("75") << 0 << false << QByteArray() << true;
    QTest::newRow("signed build number changed")
        << renumbered << QByteArray("76") << 0 << false << QByteArray() << true;
    QTest::newRow("another key") << signedBuild(program, 75, other) << QByteArray("75") << 0 << false << QByteArray()
                                 << true;
    QTest::newRow("older build served as newer")
        << signedBuild(program, 73, key) << QByteArray("75") << 0 << false << QByteArray() << true;
    QTest::newRow("build 75 when 76 is announced") << good << QByteArray("76") << 0 << false << QByteArray() << true;
    QTest::newRow("trailer only") << good.right(BuildSignature::TrailerSize) << QByteArray("75") << 0 << false
                                  << QByteArray() << true;
    QTest::newRow("updater without a key") << good << QByteArray("75") << 0 << false << QByteArray() << false;
    // The download gets a 404, but an unsigned GTivona75.exe from before lies in the folder; it
    // must be rejected and removed, not started.
    QTest::newRow("earlier bad file, download fails")
        << QByteArray() << QByteArray("75") << 404 << false << program << true;
    QTest::newRow("truncated transfer") << good << QByteArray("75") << 0 << true << QByteArray() << true;
    QTest::newRow("404 page") << good << QByteArray("75") << 404 << false << QByteArray() << true;
    QTest::newRow("500 page") << good << QByteArray("75") << 500 << false << QByteArray() << true;
}

void TstDownload::rejectedDownload()
{
    QFETCH(QByteArray, served);
    QFETCH(QByteArray, versionFile);
    QFETCH(int, downloadStatus);
    QFETCH(bool, truncated);
    QFETCH(QByteArray, earlier);
    QFETCH(bool, withKey);
    // A running GTivona that must be left alone.
    QTemporaryDir runtime;
    // The listener is made while XDG_RUNTIME_DIR points at the temporary folder the updater run
    // also gets; the variable is unset again right after.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    TCloseListener gtivona(m_fx.folder->path());
    qunsetenv("XDG_RUNTIME_DIR");
    QVERIFY(gtivona.IsListening());
    int requests = 0;
    connect(&gtivona, &TCloseListener::CloseRequested, this, [&] { ++requests; });

    // The expected file name uses the announced version, so the rows announcing 76 check
    // GTivona76.exe.
    const QString downloaded = m_fx.folder->file("GTivona" + QString::fromLatin1(versionFile) + ".exe");
    if (!earlier.isEmpty())
        writeFile(downloaded, earlier);
    if (!served.isEmpty())
        m_fx.server->setFile("gtivonexe.php", served);
    if (downloadStatus)
        m_fx.server->setStatus("gtivonexe.php", downloadStatus);
    if (truncated)
        m_fx.server->setTruncated("gtivonexe.php");

    UpdaterRun run;
    runToOffer(run, versionFile, runtime.path(), withKey);
    run.send("click ano");
    const bool transferFails = downloadStatus || truncated;
    // A failed transfer with no earlier file gives nothing to verify, so the run keeps waiting
    // instead of showing the failure line.
    if (transferFails && earlier.isEmpty()) {
        // No file: the wait goes on, and the close box ends it.
        QTRY_VERIFY_WITH_TIMEOUT(run.linesStarting("sleep 50").size() >= 6, 20000);
        // No downloaded or temporary file of any of these name patterns is left, hidden ones
        // included.
        QCOMPARE(QDir(m_fx.folder->path()).entryList({"GTivona7*", ".*GTivona*", ".gtz-*"}, QDir::Files | QDir::Hidden),
                 QStringList());
    } else {
        const QString failed =
            withKey ? statusLine(15, kBadFile)
                    : statusLine(
                        15, "Tato verze aktualizace nemá klíč autora Gorvalis Tivony a nemůže stažený soubor ověřit.");
        QVERIFY(run.waitFor(failed));
        QVERIFY(!QFileInfo::exists(downloaded));
    }
    // After any failure the updater stays running until it is told to close.
    QCOMPARE(run.process.state(), QProcess::Running);
    run.send("close");
    QVERIFY(run.waitForEnd());
    QVERIFY(run.linesStarting("close request").isEmpty());
    QVERIFY(run.linesStarting("start ").isEmpty());
    // Delivers any pending close request from the listener before the count is checked.
    QCoreApplication::processEvents();
    QCOMPARE(requests, 0);
    QVERIFY(gtivona.IsListening());
    QVERIFY(!QFileInfo::exists(m_fx.folder->file("started.txt")));
}

QTEST_MAIN(TstDownload)
#include "tst_download.moc"
