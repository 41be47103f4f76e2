#pragma once
// The platform's download of an address into a file, over libcurl.

#include <QString>

#include <atomic>

// Bounds of one transfer, so that no server can keep it going or growing without end.
struct TDownloadLimits {
    // A longer body fails the transfer; negative: no bound.
    qint64 maxBytes = -1;
    // The whole transfer, in seconds; 0: no bound.
    long totalSeconds = 0;
    // Slower than lowSpeedBytes a second for lowSpeedSeconds on end fails the transfer.
    long lowSpeedBytes = 1;
    long lowSpeedSeconds = 60;
};

// Blocking transfer of url into fileName. The file appears only after a complete transfer
// with a 2xx status: the data goes to a new temporary file in the same folder, which is then
// renamed to the name itself. Whatever the name was (an older file, a link, a FIFO) is
// replaced, and nothing a link points at is ever written. A transfer that fails leaves no
// file and no temporary file behind. HTTPS checks the server's certificate and name.
// A redirect keeps or raises the scheme of the address, never lowers https to http. Set from
// another thread, abort ends the transfer within moments, as a failed one.
// Returns true when the file was written.
bool URLDownloadToFile(const QString& url, const QString& fileName, const TDownloadLimits& limits = {},
                       const std::atomic<bool>* abort = nullptr);

// The certificates that HTTPS trusts: a file of them in place of the system's; empty: the
// system's. Tests only.
void SetDownloadCertificateAuthorities(const QString& file);
