/*
 * Checks the report service's liveness with one libcurl GET and builds the browser address for a
 * user. PingReportService fills TReportPing as follows. error is set only when curl itself failed.
 * Otherwise the HTTP status is recorded, and online is set only for status 200 with exactly the
 * body "Service online". collect gathers the body but stops storing it past 64 KiB.
 */
#include "search/ReportService.h"

#include <QUrl>

#include <curl/curl.h>

#include <memory>

namespace velaris {

namespace {

size_t collect(char *data, size_t size, size_t count, void *target)
{
    auto *body = static_cast<QByteArray *>(target);
    // The answer we wait for is two words: anything long is no such answer.
    if (body->size() < 64 * 1024)
        body->append(data, qsizetype(size * count));
    // The full chunk size is still returned, so curl does not treat the bytes skipped past the
    // limit as a write error. A body that long then never equals the expected text.
    return size * count;
}

} // namespace

TReportPing PingReportService(const QString &baseUrl, const QString &caFile)
{
    TReportPing result;
    // The unique_ptr releases the handle on every return path.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        result.error = QStringLiteral("не удалось создать соединение");
        return result;
    }
    // The path is appended as it stands, so baseUrl must already end in a separator for the
    // address to be valid.
    const QByteArray url = (baseUrl + QStringLiteral("InspectorLogin/ping/")).toUtf8();
    const QByteArray ca = caFile.toLocal8Bit();
    QByteArray body;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    CURL *c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    // The whole request is limited to 30 s, on top of the 10 s limit for connecting.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 30000L);
    // Basic authentication is allowed, with no credentials of ours.
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, ca.constData());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        result.error = QString::fromLocal8Bit(errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc));
        return result;
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.httpStatus);
    // Any other status, for example 401 or 500, gives online false with an empty error.
    result.online = result.httpStatus == 200 && body == "Service online";
    return result;
}

QString ReportEditorAddress(const QString &baseUrl, const QString &userId)
{
    // Percent-encoding keeps an id with slashes, spaces or non-ASCII characters inside one path
    // segment. For example, "a b" becomes "a%20b".
    return baseUrl + QStringLiteral("InspectorLogin/get/") + QString::fromLatin1(QUrl::toPercentEncoding(userId));
}

} // namespace velaris
