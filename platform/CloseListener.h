#pragma once
// The close request between the updater and the running program: a local socket of the
// user's own, named after the application title, in the user's runtime folder.

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class TLock;

// Full path of the socket for a title; empty where no folder is the user's alone. The
// folder is $XDG_RUNTIME_DIR or, when that is not set, "runtime-<user>" in the temporary
// folder, made when missing; either is taken only when it is a real folder of this user that
// nobody else may enter (mode 0700), so that no other user can listen in our place.
QString CloseRequestSocketPath(const QString& title);

class TCloseListener : public QObject {
    Q_OBJECT
public:
    explicit TCloseListener(const QString& title, QObject* parent = nullptr);
    ~TCloseListener() override;
    bool IsListening() const;

signals:
    // One per request; handled from the event loop.
    void CloseRequested();

private:
    QLocalServer* m_server;
    std::unique_ptr<TLock> m_lock;
};

// Sends one close request without waiting for an answer; false when nobody listens.
bool SendCloseRequest(const QString& title);
// True while a program listens for close requests under the title; asks nothing of it.
bool CloseListenerRunning(const QString& title);
