#pragma once
// The platform's download of an address into a file, over libcurl.

#include <QString>

// Blocking transfer of url into fileName. The file appears only after a complete transfer
// with a 2xx status: the data goes to a temporary file in the same folder, which is then
// renamed into place (replacing an older file of that name). A transfer that fails leaves
// no file and no temporary file behind. HTTPS checks the server's certificate and name.
// A transfer longer than maxBytes (when not negative) fails as well.
// Returns true when the file was written.
bool URLDownloadToFile(const QString& url, const QString& fileName, qint64 maxBytes = -1);
