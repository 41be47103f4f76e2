#pragma once
// The application object and the two seams that let tests run the windows in process:
// the program folder, and the routine that ends the process.

#include <QApplication>
#include <QString>
#include <functional>

// Folder of the running program file, with a trailing "/".
QString ProgramFolder();
// Tests point the program at a folder of their own; an empty text restores the default.
void SetProgramFolder(const QString& folder);

// Ends the process at once with the given code. Tests replace the routine so that
// the caller runs on to its end.
void EndProcess(int code = 0);
void SetEndProcessHandler(std::function<void(int)> handler);

// The application title: the caption of every box and the name the updater looks for.
QString ApplicationTitle();

// Runs an event handler; an error that escapes it ends the handler and shows the error box.
// Returns false when the handler failed.
bool Guarded(const std::function<void()>& handler);
// A slot that runs the form's handler guarded.
template <typename Form> auto GuardedHandler(Form* form, void (Form::*handler)())
{
    return [form, handler] { Guarded([&] { (form->*handler)(); }); };
}

// An exclusive lock on a file or folder, tried once without waiting and held while the object
// lives; a started program does not inherit it. The running GTivona holds one on its program
// folder for its whole run, whatever it is doing, so the lock tells whether it has ended.
class TLock {
public:
    // Create makes a missing file (mode 0600; a link at the path is refused). Writers opens
    // the file for writing only, so that nobody who may not write it can lock it, and makes a
    // missing one with the write bits and the group of its folder: exactly the folder's writers
    // may open it. A link, or anything but a plain file, at the path is no lock.
    enum class Open { Existing, Create, Writers };
    explicit TLock(const QString& path, Open open = Open::Existing);
    ~TLock();
    TLock(const TLock&) = delete;
    TLock& operator=(const TLock&) = delete;
    // Another process holds the lock. Where no lock can be had at all, nobody holds one.
    bool InUse() const { return m_inUse; }
    // This object holds the lock.
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    bool m_inUse = false;
};

class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    // Nothing may pass through the event loop: an escaping error becomes the error box.
    bool notify(QObject* receiver, QEvent* event) override;
};
