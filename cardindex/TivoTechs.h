#pragma once
// Helpers without a window.

#include <QFont>
#include <QImage>
#include <QString>

// Deletes every ordinary file directly in folder: not folders, not hidden files (a name
// that starts with "."), not sockets, pipes or devices. A file that cannot be deleted stays;
// nothing is reported.
void ClearTempFolder(const QString& folder);

// --- font styles ---

// --- pictures ---
