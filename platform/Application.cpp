/*
 * Keeps the program folder override and the end-process routine as file-local state, turns errors
 * that escape event handlers into error boxes, and takes exclusive file locks without waiting.
 * TLock's constructor opens the path the way its Open value asks, then tries flock once; on
 * failure it records whether another process holds the lock and drops the descriptor.
 * TApplication::notify sends every event through Guarded.
 */
#include "Application.h"

#include "Dialogs.h"
#include "VclErrors.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString g_programFolder;
std::function<void(int)> g_endProcess;
}  // namespace

QString ProgramFolder()
{
    // An override set by SetProgramFolder wins; otherwise the folder is read anew on each call and
    // given its trailing slash, so "/opt/app" becomes "/opt/app/".
    if (!g_programFolder.isEmpty())
        return g_programFolder;
    QString dir = QCoreApplication::applicationDirPath();
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

void SetProgramFolder(const QString& folder)
{
    g_programFolder = folder;
    // An empty text stays empty, so ProgramFolder falls back to the default.
    if (!g_programFolder.isEmpty() && !g_programFolder.endsWith(u'/'))
        g_programFolder += u'/';
}

void EndProcess(int code)
{
    // A set handler runs instead of the exit, and control returns to the caller.
    if (g_endProcess) {
        g_endProcess(code);
        return;
    }
    // Everything the program writes is closed by now; skip destructors and the event loop.
    ::_exit(code);
}

void SetEndProcessHandler(std::function<void(int)> handler)
{
    g_endProcess = std::move(handler);
}

QString ApplicationTitle()
{
    return QCoreApplication::applicationName();
}

bool Guarded(const std::function<void()>& handler)
{
    try {
        handler();
        return true;
    } catch (const Exception& e) {
        ShowErrorBox(e.Message());
    } catch (const std::bad_alloc&) {
        ShowErrorBox(QStringLiteral("Out of memory"));
    } catch (const std::exception& e) {
        ShowErrorBox(QString::fromLocal8Bit(e.what()));
    }
    return false;
}

namespace {
int openForWriters(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    constexpr int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    // Made here, or found: only a file this process made takes the folder's rights.
    int fd = ::open(name.constData(), flags | O_CREAT | O_EXCL, 0200);
    if (fd >= 0) {
        struct stat folder {};
        // The write bits are taken from the folder: a folder of mode 0775 gives (0775 & 0222) |
        // 0200 = 0220.
        if (::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &folder) == 0) {
            // Best effort: where the group cannot be given, the file keeps the user's own.
            if (::fchown(fd, uid_t(-1), folder.st_gid) != 0) {
            }
            ::fchmod(fd, (folder.st_mode & 0222) | 0200);
        }
    } else if (errno == EEXIST) {
        fd = ::open(name.constData(), flags);
    }
    struct stat st {};
    // A directory, fifo or device at the path is closed and reported as -1.
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

int openLock(const QString& path, TLock::Open open)
{
    switch (open) {
    case TLock::Open::Create:
        return ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                      0600);
    case TLock::Open::Writers:
        return openForWriters(path);
    case TLock::Open::Existing:
        break;
    }
    // A read-only open also works on a folder, which is how TRunningLock locks the program folder
    // itself.
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}
}  // namespace

TLock::TLock(const QString& path, Open open) : m_fd(openLock(path, open))
{
    // If the open failed, nothing is tried and m_inUse stays false. A flock error other than
    // EWOULDBLOCK also leaves it false.
    if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        m_inUse = errno == EWOULDBLOCK;
        ::close(m_fd);
        m_fd = -1;
    }
}

TLock::~TLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    bool result = false;
    // When the handler throws, result stays false and the event counts as unhandled.
    Guarded([&] { result = QApplication::notify(receiver, event); });
    return result;
}
