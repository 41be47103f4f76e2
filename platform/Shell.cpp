/*
 * Routes addresses to a settable handler, or to the desktop's URL opener while none is set, and
 * starts other programs detached from this process.
 */
#include "Shell.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace {
std::function<void(const QString&)> g_openInBrowser;
}  // namespace

void OpenInBrowser(const QString& address)
{
    // While a handler is set, the desktop never receives the address.
    if (g_openInBrowser) {
        g_openInBrowser(address);
        return;
    }
    QDesktopServices::openUrl(QUrl(address));
}

void SetOpenInBrowserHandler(std::function<void(const QString&)> handler)
{
    g_openInBrowser = std::move(handler);
}

void StartDetached(const QString& program, const QStringList& arguments)
{
    // An empty working folder keeps ours.
    QProcess::startDetached(program, arguments, QString());
}
