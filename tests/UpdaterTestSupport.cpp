/*
 * Helpers for the updater tests: a fresh key pair, a marker program that records how it was
 * started, a web server script run under python3, a loopback port with nothing listening, and a
 * runner for the updater process that gathers its output lines. UpdaterFixture::setUp builds a
 * program folder holding the updater and the old program, a current folder and a running server.
 * UpdaterRun::start then launches the updater from that folder, with the port, public key and
 * timings passed through the environment; its output is split into lines that waitFor and
 * linesStarting search.
 */
#include "UpdaterTestSupport.h"

#include "BuildSignature.h"
#include "CloseListener.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The public key is derived from a fresh seed, so each TestKey is a new matching pair.
TestKey::TestKey() : seed(BuildSignature::NewSeed()), publicKey(BuildSignature::PublicKeyOfSeed(seed)) {}

QByteArray markerProgram()
{
    // Writes its record to started.tmp and only then renames it to started.txt, so a reader never
    // sees half a record; starts.log gains one line per start. Without XDG_RUNTIME_DIR the folder
    // itself is the lock file, and a missing lock counts as free.
    return QByteArrayLiteral(
        "#!/bin/sh\n"
        // Started from an open file, the script is named by its descriptor.
        "p=$(readlink -f \"$0\")\n"
        "d=$(dirname \"$p\")\n"
        "{ echo \"args $#\"; echo \"self $p\"; echo \"cwd $(pwd)\";\n"
        "  if [ -f \"$d/winpos.ini\" ]; then echo 'old saved'; else echo 'old not saved'; fi;\n"
        // The lock that a running GTivona of the folder holds.
        "  l=\"$d\"; [ -z \"$XDG_RUNTIME_DIR\" ] ||\n"
        "    l=\"$XDG_RUNTIME_DIR/Gorvalis Tivona $(stat -c %d-%i \"$d\").run\";\n"
        "  if [ ! -e \"$l\" ] || flock -n \"$l\" true; then echo 'folder free'; else echo 'folder locked'; fi;\n"
        "} > \"$d/started.tmp\"\n"
        "echo started >> \"$d/starts.log\"\n"
        "mv \"$d/started.tmp\" \"$d/started.txt\"\n"
        "exit 0\n");
}

QString markerRecord(const QString& path, const QString& currentFolder, bool oldSaved)
{
    // The exact started.txt of a start with no arguments and a free folder; with oldSaved true its
    // fourth line is "old saved".
    return QStringLiteral("args 0\nself %1\ncwd %2\n%3\nfolder free\n")
        .arg(path, currentFolder, oldSaved ? QStringLiteral("old saved") : QStringLiteral("old not saved"));
}

QByteArray signedBuild(const QByteArray& program, qint32 build, const TestKey& key)
{
    return BuildSignature::Sign(program, build, key.seed);
}

TestWebServer::TestWebServer()
{
    // The server's errors go to the test log; standard output is kept for the port line.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

TestWebServer::~TestWebServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool TestWebServer::start(const QString& certificate, const QString& key)
{
    QStringList arguments{QStringLiteral(UPDATER_SERVER_SCRIPT), m_dir.path()};
    if (!certificate.isEmpty())
        arguments << QStringLiteral("--tls") << certificate << key;
    m_process.start(QStringLiteral("python3"), arguments);
    // Until the server says its port, or ends without.
    const QDeadlineTimer patience(HelperPatienceMs);
    // Waits for one whole line, bounded by HelperPatienceMs, and gives up early if the server
    // ends.
    while (!m_process.canReadLine()) {
        if (m_process.state() == QProcess::NotRunning || patience.hasExpired())
            return false;
        m_process.waitForReadyRead(int(patience.remainingTime()));
    }
    // A line that is no number gives 0, so start fails.
    m_port = m_process.readLine().trimmed().toInt();
    return m_port > 0;
}

void TestWebServer::setFile(const QString& name, const QByteArray& data)
{
    QFile f(m_dir.filePath(name));
    // QVERIFY returns from setFile and fails the case when the file cannot be made.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

void TestWebServer::setStatus(const QString& name, int status)
{
    setFile(name + QStringLiteral(".status"), QByteArray::number(status));
}

void TestWebServer::setTruncated(const QString& name)
{
    setFile(name + QStringLiteral(".truncate"), {});
}

void TestWebServer::setStream(const QString& name, int chunk, double pauseSeconds, bool endless)
{
    // Each setting is a file beside the served one, named with a suffix; setStream("a", 100, 0.5,
    // true) writes "100 0.5 endless" to a.stream.
    setFile(name + QStringLiteral(".stream"),
            QStringLiteral("%1 %2%3").arg(chunk).arg(pauseSeconds).arg(endless ? " endless" : "").toLatin1());
}

QStringList TestWebServer::requests() const
{
    QFile f(m_dir.filePath(QStringLiteral("requests.log")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // One request per line with empty lines dropped; no log yet gives an empty list.
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

ClosedPort::ClosedPort() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Bound to port 0 on loopback but never listening: the kernel picks a free port, which refuses
    // connections while this socket holds it.
    if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) == 0
        && ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        m_port = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

UpdaterRun::~UpdaterRun()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
}

void UpdaterRun::prepareFolder(const QString& programFolder)
{
    const QString updater = programFolder + QStringLiteral("gtupdt.exe");
    QVERIFY(QFile::copy(QStringLiteral(GTUPDT_TEST_EXE), updater));
    // Source permissions are copied too, so both copies stay executable.
    QFile::setPermissions(updater, QFile::permissions(QStringLiteral(GTUPDT_TEST_EXE)));
    const QString old = programFolder + QStringLiteral("GTivona");
    QVERIFY(QFile::copy(QStringLiteral(GTIVONA_EXE), old));
    QFile::setPermissions(old, QFile::permissions(QStringLiteral(GTIVONA_EXE)));
}

void UpdaterRun::start(const QString& programFolder, const QString& currentFolder, const QStringList& arguments,
                       int port, const QString& publicKeyHex, int stepMs, const QString& runtimeDir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("GTUPDT_TEST_PORT"), QString::number(port));
    env.insert(QStringLiteral("GTUPDT_TEST_PUBLIC_KEY"), publicKeyHex);
    env.insert(QStringLiteral("GTUPDT_TEST_STEP_MS"), QString::number(stepMs));
    // By default the run's own temporary folder, keeping its locks apart from the user's.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.isEmpty() ? m_runtime.path() : runtimeDir);
    // Short enough that a stalled transfer fails within the test.
    env.insert(QStringLiteral("GTUPDT_TEST_LOW_SPEED_TIME"), QStringLiteral("2"));
    env.insert(QStringLiteral("GTUPDT_TEST_VERSION_TIME_LIMIT"), QStringLiteral("4"));
    // Applied last, so overrides win: an empty value removes the variable, any other sets it.
    for (auto it = environment.cbegin(); it != environment.cend(); ++it) {
        if (it.value().isEmpty())
            env.remove(it.key());
        else
            env.insert(it.key(), it.value());
    }
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(currentFolder);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Connected before start so that no early output is missed.
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] { readOutput(); });
    process.start(programFolder + QStringLiteral("gtupdt.exe"), arguments);
    QVERIFY(process.waitForStarted(HelperPatienceMs));
}

void UpdaterRun::readOutput()
{
    m_pending += process.readAllStandardOutput();
    // A partial last line waits in m_pending for its newline: "a\nb" gives the line "a" and keeps
    // "b".
    for (qsizetype end; (end = m_pending.indexOf('\n')) >= 0;) {
        lines.append(QString::fromUtf8(m_pending.left(end)));
        m_pending.remove(0, end + 1);
    }
}

bool UpdaterRun::waitFor(const QString& line, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!lines.contains(line)) {
        // On timeout or end, output is read once more, since the last lines may still be unread.
        if (timer.elapsed() > timeoutMs || process.state() == QProcess::NotRunning) {
            readOutput();
            return lines.contains(line);
        }
        // qWait runs the event loop, which delivers readyReadStandardOutput to readOutput.
        QTest::qWait(10);
    }
    return true;
}

bool UpdaterRun::waitForEnd(int timeoutMs)
{
    // Reads what remains even when the process did not end in time.
    const bool ended = process.state() == QProcess::NotRunning || process.waitForFinished(timeoutMs);
    readOutput();
    return ended;
}

void UpdaterRun::send(const QByteArray& command)
{
    process.write(command + '\n');
}

QStringList UpdaterRun::linesStarting(const QString& prefix) const
{
    QStringList found;
    for (const QString& l : lines)
        if (l.startsWith(prefix))
            found.append(l);
    return found;
}

FolderLockHolder::FolderLockHolder(const QString& folder) : m_lock(std::make_unique<TRunningLock>(folder)) {}

FolderLockHolder::~FolderLockHolder() = default;

bool FolderLockHolder::held() const
{
    // False once release() has destroyed the lock.
    return m_lock && m_lock->Held();
}

void FolderLockHolder::release()
{
    m_lock.reset();
}

QString statusLine(int pixelSize, const QString& text)
{
    // statusLine(12, "x") gives "status 12|x".
    return QStringLiteral("status %1|%2").arg(pixelSize).arg(text);
}

UpdaterFixture::UpdaterFixture() = default;
UpdaterFixture::~UpdaterFixture() = default;

void UpdaterFixture::setUp()
{
    folder = std::make_unique<ProgramFolderFixture>();
    UpdaterRun::prepareFolder(folder->path());
    current = std::make_unique<QTemporaryDir>();
    server = std::make_unique<TestWebServer>();
    // QVERIFY stops setUp, and fails the case, when the server reports no port.
    QVERIFY(server->start());
}
