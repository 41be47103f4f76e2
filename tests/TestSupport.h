#pragma once
// Shared helpers of the tests: temporary program folders, the main window in such a folder,
// and small file utilities.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class TForm1;

// A fresh program folder holding a copy of the archive module "7z.dll".
class ProgramFolderFixture {
public:
    explicit ProgramFolderFixture(bool withModule = true);
    QString path() const;  // with a trailing "/"
    QString file(const QString& name) const { return path() + name; }
    bool isValid() const { return m_dir.isValid(); }

private:
    QTemporaryDir m_dir;
};

// The main window and its dialogs running in a program folder of their own, with scripted
// boxes and an end of the process that only counts.
class MainWindowFixture {
public:
    // Call from init() and cleanup().
    void setUp();
    void tearDown();
    // Program start: the main window, then the dialogs.
    void start();
    // The end of the run without the exit routine, and a new start in the same folder.
    void restart();
    // Writes FILES/<name>.tvn with the given members; returns its path.
    QString makeCard(const QString& name, const QMap<QString, QByteArray>& files);
    // Selects the entry and opens it, as a double click does.
    void openEntry(const QString& entry);

    std::unique_ptr<ProgramFolderFixture> folder;
    std::unique_ptr<TForm1> form;
    int ended = 0;
    // Addresses given to the browser, in order; no browser is started.
    QStringList openedPages;

private:
    void resetModuleState();
    void closeWindows();
};

// The members of an archive and their contents.
QMap<QString, QByteArray> archiveMembers(const QString& archive);
// Texts of the error boxes, and of the other boxes, shown since the last clear.
QStringList shownErrors();
QStringList shownMessages();
// A 320 x 240 bitmap file of one colour.
QByteArray solidBitmap(int r, int g, int b);

// While it lives, the process acts as the ordinary user "nobody" when it runs as root, since
// root may write every file; as an ordinary user it changes nothing. active() is false when
// no ordinary user could be taken on.
class OrdinaryUser {
public:
    OrdinaryUser();
    ~OrdinaryUser();
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;
    bool active() const { return m_active; }

private:
    bool m_active = false;
    bool m_switched = false;
};

class QProcess;
// A lock that the ordinary user "nobody" holds on a path it may only read, with
// `flock -n PATH sleep 300`, while the object lives. Only root can act as another user:
// held() is false otherwise. With Write, the file is opened for appending (made when missing,
// never emptied) and locked, as a writer of its folder can.
class OtherUserLock {
public:
    enum class Access { Read, Write };
    explicit OtherUserLock(const QString& path, Access access = Access::Read);
    ~OtherUserLock();
    OtherUserLock(const OtherUserLock&) = delete;
    OtherUserLock& operator=(const OtherUserLock&) = delete;
    bool held() const { return m_held; }

private:
    std::unique_ptr<QProcess> m_process;
    bool m_held = false;
};
// Skips the case where another user cannot be had; fails it where root is required.
#define GT_NEED_OTHER_USER(lock)                                                                                       \
    do {                                                                                                               \
        if (!(lock).held()) {                                                                                          \
            if (qEnvironmentVariableIsSet("GT_REQUIRE_ROOT_TESTS"))                                                    \
                QFAIL("needs root: another user holds the lock, and GT_REQUIRE_ROOT_TESTS is set");                    \
            QSKIP("needs root: another user holds the lock");                                                          \
        }                                                                                                              \
    } while (false)

QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& data);
QString fixture(const QString& name);

// A print server of the test's own (private-cupsd.sh): its own folders and socket, with a
// cups-pdf queue as the default printer or with no printer at all. The process's CUPS_SERVER
// points to it; start it before the application object.
class PrivateCupsServer {
public:
    // False when the server could not start; the reason goes to the test log.
    bool start(const QString& queue);
    void stop();
    ~PrivateCupsServer() { stop(); }
    QString socket() const { return m_dir.path() + QStringLiteral("/cups.sock"); }
    // Where cups-pdf writes the printed jobs.
    QString outputFolder() const { return m_dir.path() + QStringLiteral("/out"); }
    bool addQueue(const QString& queue);

private:
    QTemporaryDir m_dir;
    bool m_running = false;
};

// Runs the test object's cases against a private print server (queue: the default printer,
// empty for none).
int RunWithPrintServer(int argc, char** argv, QObject* test, const QString& queue);
// The server of RunWithPrintServer while it runs.
PrivateCupsServer* TestPrintServer();
