#include "UrlDownload.h"

#include <QSaveFile>

#include <curl/curl.h>

namespace {

struct Target {
    QSaveFile file;
    qint64 maxBytes;
};

size_t writeToFile(char* data, size_t size, size_t count, void* target)
{
    auto* t = static_cast<Target*>(target);
    const qint64 bytes = qint64(size * count);
    if (t->maxBytes >= 0 && t->file.pos() + bytes > t->maxBytes)
        return 0;
    // A short count makes libcurl stop the transfer with a write error.
    return t->file.write(data, bytes) == bytes ? size * count : 0;
}

} // namespace

bool URLDownloadToFile(const QString& url, const QString& fileName, qint64 maxBytes)
{
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised)
        return false;
    CURL* curl = curl_easy_init();
    if (!curl)
        return false;

    Target target{QSaveFile(fileName), maxBytes};
    QSaveFile& file = target.file;
    // The temporary file must be renamed into place, never written in place.
    file.setDirectWriteFallback(false);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok) {
        const QByteArray address = url.toUtf8();
        curl_easy_setopt(curl, CURLOPT_URL, address.constData());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        // No answer at all, or a transfer that stalls, ends instead of blocking for ever.
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeToFile);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &target);
        long status = 0;
        ok = curl_easy_perform(curl) == CURLE_OK
             && curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK
             && status >= 200 && status < 300;
        ok = ok && file.commit();
    }
    curl_easy_cleanup(curl);
    // An uncommitted QSaveFile removes its temporary file.
    return ok;
}
