/*
 * Sends SOAP requests over HTTP with libcurl, and supplies the gzip helpers used on request and
 * answer bodies. THTTPReqResp2 holds an Impl with one easy handle and a cookie share that outlives
 * it. The handle stays open between calls and is reused until the URL or the CA file changes or an
 * error closes it. Execute runs under the object's mutex: it picks or opens the handle, compresses
 * a large request, posts it and collects body and headers through the static callbacks. Network
 * errors, HTTP statuses and error-page content types become ESOAPHTTPException, and the progress
 * callback enforces an idle limit in place of a total time-out.
 */
#include "service/SoapTransport.h"

#include "service/SoapEnvelope.h"

#include <QMutexLocker>
#include <QUrl>

#include <curl/curl.h>
#include <zlib.h>

#include <limits>
#include <mutex>

namespace velaris {

// ---------------------------------------------------------------- gzip

QByteArray gzipCompress(const QByteArray &data, int level)
{
    // zs is zero-initialised so that zlib uses its default allocators.
    z_stream zs {};
    // windowBits 15 + 16: a gzip wrapper; zlib writes no name, no comment and mtime 0.
    if (deflateInit2(&zs, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out;
    // The output is sized from deflateBound in advance so that one deflate call with Z_FINISH can
    // complete; the extra 32 bytes are margin. Any other result gives an empty array.
    out.resize(static_cast<qsizetype>(deflateBound(&zs, static_cast<uLong>(data.size()))) + 32);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    // total_out is read before deflateEnd frees the stream state.
    const auto produced = static_cast<qsizetype>(zs.total_out);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END)
        return {};
    out.resize(produced);
    return out;
}

bool gzipDecompress(const QByteArray &data, QByteArray &out)
{
    z_stream zs {};
    // 15 + 16 makes inflate expect a gzip wrapper.
    if (inflateInit2(&zs, 15 + 16) != Z_OK)
        return false;
    QByteArray result;
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    zs.avail_in = static_cast<uInt>(data.size());
    // Output comes in 64 KiB chunks appended to result, so its size need not be known in advance.
    char buffer[65536];
    int rc = Z_OK;
    // inflate returns Z_OK while it makes progress and Z_STREAM_END at the end of the gzip member;
    // anything else ends the loop.
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef *>(buffer);
        zs.avail_out = sizeof buffer;
        rc = inflate(&zs, Z_NO_FLUSH);
        const auto produced = static_cast<qsizetype>(sizeof buffer - zs.avail_out);
        // The total is kept within int range; larger output is treated as a memory error.
        if (result.size() > std::numeric_limits<int>::max() - produced) {
            rc = Z_MEM_ERROR;
            break;
        }
        result.append(buffer, produced);
        if (rc == Z_BUF_ERROR && zs.avail_in == 0)
            break; // truncated stream
    }
    inflateEnd(&zs);
    // out is replaced only for a complete stream, so on failure the caller's array is left
    // untouched.
    if (rc != Z_STREAM_END)
        return false;
    out = std::move(result);
    return true;
}

bool isPlainHttpToRemoteHost(const QString &url)
{
    const QUrl u(url.trimmed());
    if (u.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0)
        return false;
    QString host = u.host().toLower();
    if (host == QLatin1String("localhost") || host == QLatin1String("::1") || host == QLatin1String("0:0:0:0:0:0:0:1"))
        return false;
    // An IPv4-mapped IPv6 address is judged by its IPv4 part.
    if (host.startsWith(QLatin1String("::ffff:")))
        host = host.mid(7);
    // 127.0.0.0/8
    const QStringList parts = host.split(QLatin1Char('.'));
    // Any host that is not four dotted numbers from 0 to 255, host names included, counts as
    // remote.
    if (parts.size() != 4)
        return true;
    for (const QString &part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok);
        if (!ok || value < 0 || value > 255)
            return true;
    }
    return parts.first().toInt() != 127;
}

// ---------------------------------------------------------------- transport

namespace {

// curl_global_init must run once before any handle is made; call_once keeps that true when objects
// are created on different threads.
void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Appends each chunk to the QByteArray given as WRITEDATA. Returning fewer bytes than offered
// makes curl abort the transfer with a write error.
size_t onBody(char *data, size_t size, size_t count, void *user)
{
    auto *body = static_cast<QByteArray *>(user);
    const size_t n = size * count;
    if (n > static_cast<size_t>(std::numeric_limits<int>::max() - body->size()))
        return 0; // too large for one answer: abort the transfer
    body->append(data, static_cast<qsizetype>(n));
    return n;
}

struct Headers {
    QByteArray statusText;
    QByteArray contentType;
    QByteArray contentEncoding;
};

// curl calls this once for each header line of every answer it reads, status lines included.
size_t onHeader(char *data, size_t size, size_t count, void *user)
{
    auto *h = static_cast<Headers *>(user);
    const size_t n = size * count;
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(n)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new answer begins (after "100 Continue" there are two).
        *h = {};
        const QList<QByteArray> parts = line.split(' ');
        // The reason phrase is everything after the second space: for "HTTP/1.1 404 Not Found" the
        // offset is 8 + 3 + 2 = 13, which gives "Not Found".
        h->statusText = parts.size() > 2 ? line.mid(parts[0].size() + parts[1].size() + 2).trimmed() : QByteArray();
        return n;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon > 0) {
        // Header names are compared in lower case because HTTP header names are case-insensitive;
        // all other headers are ignored.
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-type")
            h->contentType = value;
        else if (name == "content-encoding")
            h->contentEncoding = value;
    }
    return n;
}

// "host:port" of an address, the port given or the scheme's own.
QString serverOf(const QString &url)
{
    const QUrl u(url);
    const QString host = u.host().contains(u':') ? u'[' + u.host() + u']' : u.host();
    const int port = u.port(u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
    return host + u':' + QString::number(port);
}

// Chooses the first, user-facing line of a network error. The idle watch, a failure to reach or
// verify the server, and any other break in the transfer each get their own wording.
QString networkFailureLine(CURLcode rc, bool idleExpired, const QString &url)
{
    if (idleExpired)
        return QStringLiteral("Сервер %1 не отвечает.").arg(serverOf(url));
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT: // only the connect time-out is set: the transfer has its idle watch
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return QStringLiteral("Не удалось подключиться к серверу %1.").arg(serverOf(url));
    default:
        return QStringLiteral("Связь с сервером %1 прервана.").arg(serverOf(url));
    }
}

} // namespace

struct THTTPReqResp2::Impl {
    // Only cookie data is shared, so a new easy handle made after close still sends the cookies of
    // the earlier ones.
    CURLSH *share = nullptr; // cookies outlive the connection
    CURL *curl = nullptr;
    QString url;
    char errorBuffer[CURL_ERROR_SIZE] {};

    // Idle watch: the time of the last byte sent or received.
    std::chrono::steady_clock::time_point lastActivity;
    // Byte counts as last seen by onProgress; any change in them counts as activity.
    curl_off_t lastDown = 0, lastUp = 0;
    std::chrono::milliseconds idleLimit {0};
    bool idleExpired = false;

    // curl calls this during the transfer; a nonzero return aborts it, which is how the idle limit
    // ends a stalled call.
    static int onProgress(void *user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow)
    {
        auto *self = static_cast<Impl *>(user);
        const auto now = std::chrono::steady_clock::now();
        if (dlnow != self->lastDown || ulnow != self->lastUp) {
            self->lastDown = dlnow;
            self->lastUp = ulnow;
            self->lastActivity = now;
            return 0;
        }
        // When the counts have not changed for longer than idleLimit, the call is marked expired
        // so that Execute can report a silent server.
        if (now - self->lastActivity > self->idleLimit) {
            self->idleExpired = true;
            return 1; // abort the transfer
        }
        return 0;
    }

    Impl()
    {
        globalInit();
        share = curl_share_init();
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }
    // close runs before curl_share_cleanup, so no handle still uses the share when it is freed.
    ~Impl()
    {
        close();
        curl_share_cleanup(share);
        for (curl_slist *list : headerLists)
            curl_slist_free_all(list);
    }
    void close()
    {
        if (curl)
            curl_easy_cleanup(curl);
        curl = nullptr;
    }

    // The request headers: [compressed][UseUTF8InHeader], built once.
    curl_slist *headerLists[3] {};
    // Three lists cover the cases. Index 2 is for compressed bodies whatever UseUTF8InHeader says;
    // 1 and 0 are for plain bodies with or without a charset. Each list is built on first use and
    // kept until the destructor, because curl reads it during every perform.
    curl_slist *headers(bool compressed, bool utf8InHeader)
    {
        const int which = compressed ? 2 : utf8InHeader ? 1 : 0;
        if (!headerLists[which]) {
            curl_slist *list = curl_slist_append(nullptr, "SOAPAction: \"gzip\"");
            if (compressed) {
                list = curl_slist_append(list, "Content-Encoding: gzip");
                // An empty "Content-Type:" removes the header curl would add for a POST, so a
                // compressed body goes out with no content type.
                list = curl_slist_append(list, "Content-Type:"); // none at all
            } else {
                list = curl_slist_append(list, utf8InHeader ? "Content-Type: text/xml; charset=\"utf-8\""
                                                            : "Content-Type: text/xml");
            }
            // An empty "Expect:" stops curl from sending "Expect: 100-continue" and waiting for
            // the server before it sends the body.
            headerLists[which] = curl_slist_append(list, "Expect:");
        }
        return headerLists[which];
    }

    // The CA file the handle was set up with; another one needs a new handle
    // (an empty one keeps the library's default store).
    QByteArray caFile;

    CURL *handle(const QByteArray &wantedCaFile)
    {
        // The handle and its open connection are reused while the CA file is unchanged; close sets
        // curl to null, which forces a new handle here.
        if (curl && wantedCaFile == caFile)
            return curl;
        close();
        curl = curl_easy_init();
        if (!curl)
            return nullptr;
        caFile = wantedCaFile;
        // An empty CA file leaves curl's default certificate store in place.
        if (!caFile.isEmpty())
            curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
        curl_easy_setopt(curl, CURLOPT_SHARE, share);
        // An empty file name turns on the cookie engine without reading any file.
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, ""); // in-memory cookie engine
        // NOSIGNAL keeps curl from using signals for its time-outs, which matters when calls run
        // on threads other than the main one.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        // Restricts transfers, redirects included, to http and https.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
        // curl calls onProgress only because NOPROGRESS is set to 0 below.
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        return curl;
    }
};

THTTPReqResp2::THTTPReqResp2() : d(std::make_unique<Impl>()) {}

THTTPReqResp2::~THTTPReqResp2() = default;

// A different URL closes the handle, so the next Execute connects anew instead of reusing a
// connection to the old server.
void THTTPReqResp2::setURL(const QString &url)
{
    QMutexLocker lock(&m_mutex);
    if (url != d->url)
        d->close();
    d->url = url;
}

QString THTTPReqResp2::URL() const
{
    QMutexLocker lock(&m_mutex);
    return d->url;
}

void THTTPReqResp2::closeConnection()
{
    QMutexLocker lock(&m_mutex);
    d->close();
}

// The mutex is held for the whole call, so one object runs one request at a time, and setURL or
// closeConnection waits for it to finish.
QByteArray THTTPReqResp2::Execute(const QByteArray &request)
{
    QMutexLocker lock(&m_mutex);
    // m_lastStatus stays 0 when the call fails before any HTTP answer arrives.
    m_lastStatus = 0;
    const QString url = d->url.trimmed();
    if (url.isEmpty())
        throw ESOAPHTTPException(QStringLiteral(
            "No WSDL or URL property was set in the THTTPRIO component. "
            "You must set the WSDL or URL property before invoking the Web Service"));
    if (!url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        && !url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        throw ESOAPHTTPException(
            QStringLiteral("Invalid url '%1' - only supports 'http' and 'https' schemes").arg(url));

    const QString soapAction = QString::fromLatin1(soap::kSoapAction);
    // If caFile has changed since the last call, handle opens a new easy handle.
    CURL *curl = d->handle(caFile.toLocal8Bit());
    if (!curl)
        throw ESOAPHTTPException(QStringLiteral("Out of memory - URL:%1 - SOAPAction:%2").arg(url, soapAction));

    // A request is gzipped only when enablepack is set and it is longer than minpacksize: with a
    // limit of 1024, a 1024-byte request goes out plain.
    const bool compressed = enablepack && request.size() > minpacksize;
    const QByteArray body = compressed ? gzipCompress(request) : request;
    curl_slist *headers = d->headers(compressed, UseUTF8InHeader);

    const QByteArray urlBytes = url.toUtf8();
    const QByteArray agent = Agent.toUtf8();
    QByteArray answer;
    Headers received;
    d->errorBuffer[0] = '\0';

    curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.constData());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout.count()));
    // No data for the idle time, sending or receiving, ends the call.
    d->idleLimit = idleTimeout;
    // The idle watch is reset for each call, so time spent between calls does not count against
    // it.
    d->idleExpired = false;
    d->lastDown = d->lastUp = 0;
    d->lastActivity = std::chrono::steady_clock::now();
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // body must outlive curl_easy_perform, because CURLOPT_POSTFIELDS keeps the pointer rather
    // than copying the data.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &received);

    const CURLcode rc = curl_easy_perform(curl);
    // The handle outlives body, so the pointer to it is cleared once the transfer is done.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);

    if (rc != CURLE_OK) {
        const QString text = d->idleExpired ? QStringLiteral("Operation timed out: no data for %1 ms").arg(idleTimeout.count())
                             : d->errorBuffer[0]  ? QString::fromLocal8Bit(d->errorBuffer)
                                                  : QString::fromLatin1(curl_easy_strerror(rc));
        // Closing the handle after any failure means a broken connection is never reused.
        d->close(); // the next call opens a new connection
        // The user reads the first line; the library's text with the address
        // stays below it, for the administrator and for "errors.txt".
        throw ESOAPHTTPException(networkFailureLine(rc, d->idleExpired, url) + u'\n'
                                 + QStringLiteral("%1 - URL:%2 - SOAPAction:%3").arg(text, url, soapAction));
    }

    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    m_lastStatus = static_cast<int>(status);
    // Status 500 is let through because a SOAP fault arrives with it, and the caller parses its
    // body. Other statuses of 300 and above throw with the reason phrase.
    if (status >= 300 && status != 500)
        throw ESOAPHTTPException(QStringLiteral("%1 (%2) - '%3'")
                                     .arg(QString::fromLatin1(received.statusText))
                                     .arg(status)
                                     .arg(url),
                                 m_lastStatus);

    // Only the media type counts: "text/html; charset=utf-8" is an error page too.
    const QByteArray mediaType = received.contentType.split(';').first().trimmed().toLower();
    // A text/plain or text/html answer is an error page, not an envelope; the exception carries
    // the full header value.
    if (mediaType == "text/plain" || mediaType == "text/html")
        throw ESOAPHTTPException(QStringLiteral("Received content of invalid Content-Type setting: %1 - SOAP expects \"text/xml\"")
                                     .arg(QString::fromLatin1(received.contentType)),
                                 m_lastStatus);

    // A gzip answer is inflated; if inflation fails, the bytes are returned as they were received.
    if (received.contentEncoding.toLower().contains("gzip")) {
        QByteArray inflated;
        if (gzipDecompress(answer, inflated))
            answer = std::move(inflated);
    }
    return answer;
}

} // namespace velaris
