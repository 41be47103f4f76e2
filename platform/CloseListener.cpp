#include "CloseListener.h"

#include "ProgramTitle.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QByteArray kRequest = QByteArrayLiteral("CLOSE");
// A request is one short line; anything longer is no request.
constexpr qint64 kMaxLine = 64;

bool isPrivateFolder(const QString& dir)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(dir).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
           && (st.st_mode & 077) == 0;
}

QString privateRuntimeFolder()
{
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty()) {
        const passwd* user = ::getpwuid(::geteuid());
        if (!user)
            return {};
        dir = QDir::tempPath() + QStringLiteral("/runtime-") + QString::fromLocal8Bit(user->pw_name);
        // Made by us with no rights for others, or found and checked below.
        ::mkdir(QFile::encodeName(dir).constData(), 0700);
    }
    return isPrivateFolder(dir) ? dir : QString();
}
}  // namespace

QString ProgramFolderRuntimeFile(const QString& programFolder, const QString& suffix)
{
    // The folder's identity, not its name: every name of one folder meets at the same files.
    struct stat st {};
    if (::stat(QFile::encodeName(programFolder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    const QString dir = privateRuntimeFolder();
    if (dir.isEmpty())
        return {};
    return QStringLiteral("%1/%2 %3-%4%5")
        .arg(dir, ProgramTitle)
        .arg(quint64(st.st_dev))
        .arg(quint64(st.st_ino))
        .arg(suffix);
}

QString CloseRequestSocketPath(const QString& programFolder)
{
    return ProgramFolderRuntimeFile(programFolder, {});
}

TRunningLock::TRunningLock(const QString& programFolder)
    : TRunningLock(ProgramFolderRuntimeFile(programFolder, QStringLiteral(".run")), programFolder)
{
}

TRunningLock::TRunningLock(const QString& file, const QString& programFolder)
    : TLock(file.isEmpty() ? programFolder : file, file.isEmpty() ? Open::Existing : Open::Create)
{
}

TCloseListener::TCloseListener(const QString& programFolder, QObject* parent)
    : QObject(parent), m_server(new QLocalServer(this))
{
    const QString path = CloseRequestSocketPath(programFolder);
    if (path.isEmpty())
        return;
    // The listener holds a lock beside its socket for its whole run: a socket whose lock
    // nobody holds was left by a program that has ended, however busy a live one may be.
    m_lock = std::make_unique<TLock>(path + QStringLiteral(".lock"), TLock::Open::Create);
    if (!m_lock->Held())
        return;
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        QLocalServer::removeServer(path);
        m_server->listen(path);
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // A request may come in pieces: it is read by whole lines.
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                while (socket->canReadLine()) {
                    if (socket->readLine(kMaxLine + 1) == kRequest + '\n')
                        emit CloseRequested();
                }
                if (socket->bytesAvailable() > kMaxLine)
                    socket->abort();
            });
        }
    });
}

TCloseListener::~TCloseListener()
{
    // The socket goes before the lock that guards it.
    m_server->close();
}

bool TCloseListener::IsListening() const
{
    return m_server->isListening();
}

bool SendCloseRequest(const QString& programFolder)
{
    const QString path = CloseRequestSocketPath(programFolder);
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(kRequest + '\n');
    const bool written = socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    return written;
}

bool CloseListenerRunning(const QString& programFolder)
{
    const QString path = CloseRequestSocketPath(programFolder);
    if (path.isEmpty())
        return false;
    // A socket file left by a program that has ended refuses the connection.
    QLocalSocket socket;
    socket.connectToServer(path);
    const bool connected = socket.waitForConnected(1000);
    socket.abort();
    return connected;
}
