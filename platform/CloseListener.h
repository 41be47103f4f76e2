#pragma once
// What the running program and the updater of one program folder share: the close request,
// a local socket of the user's own, and the locks that tell whether a GTivona runs from the
// folder and whether an update of it is under way. All are files of the user's runtime folder
// named after the program folder's identity (its device and inode), so that each folder has
// its own and no other user can reach, open or lock them.

#include "Application.h"

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

// Full path of the program folder's file in the user's runtime folder, with the suffix after
// its name; empty where no folder is the user's alone, or the program folder cannot be
// examined. The runtime folder is $XDG_RUNTIME_DIR or, when that is not set,
// "runtime-<user>" in the temporary folder, made when missing; either is taken only when it is
// a real folder of this user that nobody else may enter (mode 0700), so that no other user can
// listen or lock in our place.
QString ProgramFolderRuntimeFile(const QString& programFolder, const QString& suffix);
// The close socket of the program folder.
QString CloseRequestSocketPath(const QString& programFolder);

// The lock that a GTivona holds for its whole run on its program folder, taken once without
// waiting. Without a runtime folder of the user's own it is held on the program folder itself.
class TRunningLock : public TLock {
public:
    explicit TRunningLock(const QString& programFolder);

private:
    TRunningLock(const QString& file, const QString& programFolder);
};

class TCloseListener : public QObject {
    Q_OBJECT
public:
    explicit TCloseListener(const QString& programFolder, QObject* parent = nullptr);
    ~TCloseListener() override;
    bool IsListening() const;

signals:
    // One per request; handled from the event loop.
    void CloseRequested();

private:
    QLocalServer* m_server;
    std::unique_ptr<TLock> m_lock;
};

// Sends one close request to the GTivona of the program folder without waiting for an
// answer; false when nobody listens.
bool SendCloseRequest(const QString& programFolder);
// True while a program listens for close requests of the folder; asks nothing of it.
bool CloseListenerRunning(const QString& programFolder);
