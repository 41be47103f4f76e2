#pragma once
// The shell's "open": web pages in the user's browser, and other programs started beside us.

#include <QString>
#include <QStringList>
#include <functional>

// Opens the address in the desktop's default browser. Whether anything opens is not
// reported: the caller goes on either way.
void OpenInBrowser(const QString& address);
// Tests put a recorder in place of the browser; an empty handler restores the browser.
void SetOpenInBrowserHandler(std::function<void(const QString&)> handler);

// Starts the program with these arguments and does not wait for it. It inherits our
// current folder. Whether it starts is not reported.
void StartDetached(const QString& program, const QStringList& arguments);
