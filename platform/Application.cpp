#include "Application.h"

#include "Dialogs.h"
#include "VclErrors.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
QString g_programFolder;
std::function<void(int)> g_endProcess;
}  // namespace

QString ProgramFolder()
{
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
    if (!g_programFolder.isEmpty() && !g_programFolder.endsWith(u'/'))
        g_programFolder += u'/';
}

void EndProcess(int code)
{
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

TLock::TLock(const QString& path, Open open)
    : m_fd(open == Open::Create ? ::open(QFile::encodeName(path).constData(),
                                         O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600)
                                : ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
{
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
    Guarded([&] { result = QApplication::notify(receiver, event); });
    return result;
}
