/*
 * Fetches one update file over FTP or HTTPS with libcurl. UpdateFileUrl builds the address from
 * the offer. DownloadUpdateFile sets up an easy handle whose callbacks share one stack Transfer
 * record: onData writes into the caller's device under a byte cap, and onProgress polls the cancel
 * flag. The libcurl result and the record's flags are then mapped to Done, Cancelled or Failed
 * with a message.
 */
#include "base/UpdateDownload.h"

#include <QUrl>

#include <curl/curl.h>

#include <memory>

namespace velaris {

namespace {

// The record lives on DownloadUpdateFile's stack for the whole perform; its flags tell afterwards
// why a transfer stopped.
struct Transfer {
    QIODevice *out = nullptr;
    qint64 received = 0;
    qint64 maxBytes = 0;
    bool tooLarge = false;
    bool writeFailed = false;
    const std::function<void(qint64)> *progress = nullptr;
    const std::atomic<bool> *cancel = nullptr;
};

size_t onData(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t n = size * count;
    // The cap is checked before writing. With maxBytes 1000, received 900 and a 200-byte chunk,
    // the total 1100 exceeds the cap, so nothing is written. Reaching exactly 1000 is allowed.
    if (t->received + qint64(n) > t->maxBytes) {
        t->tooLarge = true;
        return 0; // ends the transfer with a write error
    }
    if (t->out->write(data, qint64(n)) != qint64(n)) {
        t->writeFailed = true;
        return 0;
    }
    t->received += qint64(n);
    if (*t->progress)
        (*t->progress)(t->received);
    return n;
}

int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A non-zero answer aborts the transfer at once, even while it waits for data.
    return static_cast<Transfer *>(user)->cancel->load() ? 1 : 0;
}

struct CurlFree {
    void operator()(CURL *c) const { curl_easy_cleanup(c); }
};

} // namespace

QString UpdateFileUrl(const TUpdateOffer &offer, const QString &fileName)
{
    QString path;
    for (const QString &segment : offer.directory.split(u'/', Qt::SkipEmptyParts))
        path += u'/' + QString::fromLatin1(QUrl::toPercentEncoding(segment));
    path += u'/' + QString::fromLatin1(QUrl::toPercentEncoding(fileName));
    return offer.protocol + QStringLiteral("://") + offer.host + u':' + QString::number(offer.effectivePort()) + path;
}

TDownloadResult DownloadUpdateFile(const TUpdateSource &source, const QString &fileName, QIODevice &out,
                                   qint64 maxBytes, const std::function<void(qint64)> &progress,
                                   const std::atomic<bool> &cancel, QString *error)
{
    // A function-local static runs the global initialisation once per process; if it failed, every
    // later call fails here.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return TDownloadResult::Failed;
    };
    // The handle is freed on every return path.
    std::unique_ptr<CURL, CurlFree> curl(initialised ? curl_easy_init() : nullptr);
    if (!curl)
        return fail(QStringLiteral("Не удалось подготовить загрузку обновления."));
    const TUpdateOffer &offer = source.offer;
    const QByteArray url = UpdateFileUrl(offer, fileName).toUtf8();
    const QByteArray user = offer.userName.toUtf8();
    const QByteArray password = offer.password.toUtf8();
    const QByteArray caFile = source.caFile.toLocal8Bit();
    // libcurl writes its message here during perform, so the buffer must outlive that call, as it
    // does on this stack frame.
    char errorBuffer[CURL_ERROR_SIZE] = {};

    Transfer t;
    t.out = &out;
    t.maxBytes = maxBytes;
    t.progress = &progress;
    t.cancel = &cancel;

    CURL *c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    // Only the two ways the service may name, and no redirection to a third.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(source.connectTimeoutSeconds));
    // A speed below 1 byte per second for stallSeconds ends the transfer.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(source.stallSeconds));
    // libcurl can refuse early when the server announces a larger size; onData catches the rest.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(maxBytes));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    // The progress callback, and with it cancelling, is called only when NOPROGRESS is off.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    if (offer.protocol == QLatin1String("https")) {
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!caFile.isEmpty())
            curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
        // An HTTP status of 400 or more becomes an error instead of an error page saved as the
        // package.
        curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
        if (!user.isEmpty())
            curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
    } else if (!offer.passive) {
        // "-" selects active FTP with libcurl's default address.
        curl_easy_setopt(c, CURLOPT_FTPPORT, "-");
    }
    if (!user.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    }

    const CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_OK)
        return TDownloadResult::Done;
    // An abort counts as cancelled only when the flag is set.
    if (rc == CURLE_ABORTED_BY_CALLBACK && cancel.load())
        return TDownloadResult::Cancelled;
    // Overrun is tested before the write failure because both end the transfer the same way inside
    // onData.
    if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
        return fail(QStringLiteral("Сервер обновлений передаёт больше данных, чем объявлено: загрузка прервана."));
    if (t.writeFailed)
        return fail(QStringLiteral("Не удалось записать загружаемый файл: ") + out.errorString());
    // libcurl's own words name the host and the reply, never the password, which it was given apart.
    const QString detail = errorBuffer[0] ? QString::fromLocal8Bit(errorBuffer) : QString::fromLatin1(curl_easy_strerror(rc));
    return fail(detail);
}

} // namespace velaris
