#include "UrlDownload.h"

#include "WholeFile.h"

#include <QFile>

#include <curl/curl.h>

namespace {

QByteArray g_certificateAuthorities;

struct Target {
    wholefile::Writer file;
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
    if (!t->file.Write(data, size_t(bytes)))
        return 0;
    t->written += bytes;
    return size * count;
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

    Target target;
    target.maxBytes = limits.maxBytes;
    // The rename replaces the name itself, whatever it is, and never what a link points at; a
    // transfer that fails takes its temporary file with it.
    bool ok = target.file.Open(QFile::encodeName(fileName).toStdString()) && transfer(curl, url, limits, abort, target);
    curl_easy_cleanup(curl);
    return ok && target.file.Commit();
}
