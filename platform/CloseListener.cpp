#include "CloseListener.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {
const QByteArray kRequest = QByteArrayLiteral("CLOSE\n");
}

QString CloseRequestSocketPath(const QString& title)
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir + u'/' + title;
}

TCloseListener::TCloseListener(const QString& title, QObject* parent)
    : QObject(parent), m_server(new QLocalServer(this))
{
    const QString path = CloseRequestSocketPath(title);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        // A socket left by a program that ended without cleaning up: take it over,
        // unless a running copy still answers on it.
        QLocalSocket probe;
        probe.connectToServer(path);
        if (!probe.waitForConnected(200)) {
            QLocalServer::removeServer(path);
            m_server->listen(path);
        }
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                const QByteArray data = socket->readAll();
                for (qsizetype i = data.indexOf(kRequest); i >= 0; i = data.indexOf(kRequest, i + 1))
                    emit CloseRequested();
            });
        }
    });
}

bool TCloseListener::IsListening() const
{
    return m_server->isListening();
}

bool SendCloseRequest(const QString& title)
{
    QLocalSocket socket;
    socket.connectToServer(CloseRequestSocketPath(title));
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(kRequest);
    const bool written = socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    return written;
}

bool CloseListenerRunning(const QString& title)
{
    // A socket file left by a program that has ended refuses the connection.
    QLocalSocket socket;
    socket.connectToServer(CloseRequestSocketPath(title));
    const bool connected = socket.waitForConnected(1000);
    socket.abort();
    return connected;
}
