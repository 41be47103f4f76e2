#pragma once
// The close request between the updater and the running program: a local socket of the
// user's own, named after the application title, in the user's runtime folder.

#include <QObject>
#include <QString>

class QLocalServer;

// Full path of the socket for a title.
QString CloseRequestSocketPath(const QString& title);

class TCloseListener : public QObject {
    Q_OBJECT
public:
    explicit TCloseListener(const QString& title, QObject* parent = nullptr);
    bool IsListening() const;

signals:
    // One per request; handled from the event loop.
    void CloseRequested();

private:
    QLocalServer* m_server;
};

// Sends one close request without waiting for an answer; false when nobody listens.
bool SendCloseRequest(const QString& title);
// True while a program listens for close requests under the title; asks nothing of it.
bool CloseListenerRunning(const QString& title);
