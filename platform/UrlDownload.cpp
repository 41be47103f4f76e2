#include "UrlDownload.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

QByteArray g_certificateAuthorities;

struct Target {
    int fd = -1;
    qint64 written = 0;
    qint64 maxBytes = -1;
};

size_t writeToFile(char* data, size_t size, size_t count, void* target)
{
    auto* t = static_cast<Target*>(target);
    const qint64 bytes = qint64(size * count);
    if (t->maxBytes >= 0 && t->written + bytes > t->maxBytes)
        return 0;
    // A short count makes libcurl stop the transfer with a write error.
    for (qint64 done = 0; done < bytes;) {
        const ssize_t n = ::write(t->fd, data + done, size_t(bytes - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        done += n;
    }
    t->written += bytes;
    return size * count;
}

// A new file beside the target, made by us alone: O_EXCL neither follows nor reuses a name
// that someone else put there.
int createTemporary(const QString& fileName, QByteArray& path)
{
    const QFileInfo info(fileName);
    const QString stem = info.path() + QStringLiteral("/.") + info.fileName() + u'.';
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = QFile::encodeName(stem + QString::number(QRandomGenerator::system()->generate64(), 36)
                                 + QStringLiteral(".tmp"));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Non-zero makes libcurl end the transfer as failed.
int abortRequested(void* abort, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const std::atomic<bool>*>(abort)->load() ? 1 : 0;
}

// The scheme as libcurl itself reads the address, so that the check and the transfer agree.
bool isPlainHttp(const QByteArray& address)
{
    CURLU* parsed = curl_url();
    char* scheme = nullptr;
    const bool http = parsed && curl_url_set(parsed, CURLUPART_URL, address.constData(), 0) == CURLUE_OK
                      && curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK
                      && qstricmp(scheme, "http") == 0;
    curl_free(scheme);
    curl_url_cleanup(parsed);
    return http;
}

bool transfer(CURL* curl, const QString& url, const TDownloadLimits& limits, const std::atomic<bool>* abort,
              Target& target)
{
    const QByteArray address = url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect never lowers the scheme: what began over https stays on it.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, isPlainHttp(address) ? "http,https" : "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!g_certificateAuthorities.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, g_certificateAuthorities.constData());
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // No answer at all, or a transfer that stalls or drags on, ends instead of blocking.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytes);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, limits.totalSeconds);
    if (limits.maxBytes >= 0)
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.maxBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &target);
    if (abort) {
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, abortRequested);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(abort));
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }
    long status = 0;
    return curl_easy_perform(curl) == CURLE_OK && curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK
           && status >= 200 && status < 300;
}

}  // namespace

void SetDownloadCertificateAuthorities(const QString& file)
{
    g_certificateAuthorities = QFile::encodeName(file);
}

bool URLDownloadToFile(const QString& url, const QString& fileName, const TDownloadLimits& limits,
                       const std::atomic<bool>* abort)
{
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised)
        return false;
    CURL* curl = curl_easy_init();
    if (!curl)
        return false;

    QByteArray temporary;
    Target target;
    target.maxBytes = limits.maxBytes;
    target.fd = createTemporary(fileName, temporary);
    bool ok = target.fd >= 0 && transfer(curl, url, limits, abort, target);
    curl_easy_cleanup(curl);
    if (target.fd >= 0) {
        ok = ::close(target.fd) == 0 && ok;
        // rename replaces the name itself, whatever it is, and never what a link points at.
        ok = ok && std::rename(temporary.constData(), QFile::encodeName(fileName).constData()) == 0;
        if (!ok)
            ::unlink(temporary.constData());
    }
    return ok;
}
