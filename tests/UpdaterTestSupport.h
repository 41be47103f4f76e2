#pragma once
// The updater's tests: a web server of the test's own on 127.0.0.1, the test build of
// gtupdt run as a process in a program folder, and signed builds made with a test key.

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// The longest a test waits for a helper process to start, answer or end. The waits end as
// soon as the process does so, or when it ends; the limit only has to be generous, since a
// busy machine may take many seconds for what a quiet one does at once.
constexpr int HelperPatienceMs = 120000;

// A key pair made for one test.
struct TestKey {
    TestKey();
    QByteArray seed;
    QByteArray publicKey;
    QString hex() const { return QString::fromLatin1(publicKey.toHex()); }
};

// A program that records its start as "started.txt" in its own folder: its argument count,
// its own path, its current folder, whether the old program had saved its layout, and
// whether the program folder was free of a running GTivona's lock. Every start adds a line
// to "starts.log" there.
QByteArray markerProgram();
// The marker's record for a start from path with no argument.
QString markerRecord(const QString& path, const QString& currentFolder, bool oldSaved);
// The program with its trailer, as the maker's signing tool writes it.
QByteArray signedBuild(const QByteArray& program, qint32 build, const TestKey& key);

class TestWebServer {
public:
    TestWebServer();
    ~TestWebServer();
    // With a certificate and its key: HTTPS.
    bool start(const QString& certificate = {}, const QString& key = {});
    int port() const { return m_port; }
    // "ver.php" or "gtivonexe.php".
    void setFile(const QString& name, const QByteArray& data);
    void setStatus(const QString& name, int status);
    void setTruncated(const QString& name);
    // Sent chunk bytes at a time with a pause after each; endless: over and over, no length.
    void setStream(const QString& name, int chunk, double pauseSeconds, bool endless);
    QStringList requests() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

// A port on 127.0.0.1 where nothing listens: held without listening while the object lives,
// so that no other server can take it meanwhile.
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// The test build of gtupdt, copied as "gtupdt.exe" into a program folder, run as a process.
class UpdaterRun {
public:
    UpdaterRun() = default;
    ~UpdaterRun();
    // A program folder for the run: gtupdt.exe (the test build) beside an old GTivona.
    static void prepareFolder(const QString& programFolder);
    void start(const QString& programFolder, const QString& currentFolder, const QStringList& arguments, int port,
               const QString& publicKeyHex, int stepMs, const QString& runtimeDir = {});
    // Waits until the output holds the line; false after the timeout.
    bool waitFor(const QString& line, int timeoutMs = HelperPatienceMs);
    bool waitForEnd(int timeoutMs = HelperPatienceMs);
    void send(const QByteArray& command);
    // Lines of the output that start with the prefix, in order.
    QStringList linesStarting(const QString& prefix) const;
    QStringList lines;
    QProcess process;
    // Set before start: variables for the run; an empty value removes the variable.
    QMap<QString, QString> environment;

private:
    void readOutput();
    QByteArray m_pending;
    QTemporaryDir m_runtime;  // the user's runtime folder, unless the test gives one
};

class ProgramFolderFixture;
// A program folder ready for the updater, a current folder apart from it, and a web server.
struct UpdaterFixture {
    UpdaterFixture();
    ~UpdaterFixture();
    // Call from init().
    void setUp();
    std::unique_ptr<ProgramFolderFixture> folder;
    std::unique_ptr<QTemporaryDir> current;
    std::unique_ptr<TestWebServer> server;
};

class TRunningLock;
// The lock that a running GTivona holds on its program folder, held by the test; made while
// the test's runtime folder is set.
class FolderLockHolder {
public:
    explicit FolderLockHolder(const QString& folder);
    ~FolderLockHolder();
    bool held() const;
    void release();

private:
    std::unique_ptr<TRunningLock> m_lock;
};

// Status lines of the trace ("status <pixels>|<text>").
QString statusLine(int pixelSize, const QString& text);
