#include "http/HttpFront.h"

#include "Dispatcher.h"
#include "Sessions.h"
#include "service/Operations.h"
#include "service/SoapEnvelope.h"
#include "storage/Db.h"

#include <QElapsedTimer>
#include <cstdlib>
#include <libdeflate.h>
#include <memory>
#include <cstdio>
#include <ctime>
#include <httplib.h>
#include <zlib.h>

namespace velaris::server {

namespace {
// gzip (RFC 1952) at the fastest level: answers are compressed on every
// call, and on a LAN the time saved in deflate outweighs the few bytes more.
// libdeflate compresses a whole buffer in one go about three times as fast as
// a zlib stream, which matters for the pages of a search.
QByteArray gzipFast(const QByteArray &data)
{
    thread_local std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
        libdeflate_alloc_compressor(1), &libdeflate_free_compressor);
    if (!compressor)
        return {};
    QByteArray out(qsizetype(libdeflate_gzip_compress_bound(compressor.get(), size_t(data.size()))), Qt::Uninitialized);
    const size_t n = libdeflate_gzip_compress(compressor.get(), data.constData(), size_t(data.size()), out.data(), size_t(out.size()));
    if (n == 0)
        return {};
    out.truncate(qsizetype(n));
    return out;
}

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}
} // namespace

struct HttpFront::Impl {
    HttpOptions opt;
    Dispatcher &dispatcher;
    std::unique_ptr<httplib::Server> server;
    bool tls = false;

    Impl(HttpOptions o, Dispatcher &d) : opt(std::move(o)), dispatcher(d) {}

    QString endpointUrl(const httplib::Request &req) const
    {
        QString host = QString::fromStdString(req.get_header_value("Host"));
        if (host.isEmpty())
            host = QStringLiteral("%1:%2").arg(opt.host).arg(opt.port);
        return (tls ? QStringLiteral("https://") : QStringLiteral("http://")) + host + opt.path;
    }

    void answerXml(const httplib::Request &req, httplib::Response &res, QByteArray body, int status)
    {
        res.status = status;
        // A client that lists Accept-Encoding gets the library's own compression;
        // the workstation asks for it only through SOAPAction "gzip".
        const bool acceptsList = req.has_header("Accept-Encoding");
        const bool gzipAction = QString::fromStdString(req.get_header_value("SOAPAction")).contains(QLatin1String("gzip"), Qt::CaseInsensitive);
        if (!acceptsList && gzipAction && size_t(body.size()) > opt.compressAbove) {
            const QByteArray packed = gzipFast(body);
            if (!packed.isEmpty()) {
                body = packed;
                res.set_header("Content-Encoding", "gzip");
            }
        }
        res.set_content(body.constData(), size_t(body.size()), "text/xml; charset=utf-8");
    }

    void fault(const httplib::Request &req, httplib::Response &res, const QString &text, bool client)
    {
        answerXml(req, res, soap::buildFault(text, client ? QStringLiteral("soapenv:Client") : QStringLiteral("soapenv:Server")), 500);
    }

    // Refuses a request whose body is not read (the connection is not kept:
    // its unread body would follow as the next request).
    static void refuse(httplib::Response &res, int status, const char *text)
    {
        res.status = status;
        res.set_header("Connection", "close");
        res.set_content(text, "text/plain");
    }

    void handlePost(const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader)
    {
        // The session is known before a byte of the body is read: without one
        // only a small body (a sign-in) is taken, so that nobody can make the
        // server read and parse megabytes before it knows who is asking.
        const QString token = tokenFromCookieHeader(QString::fromStdString(req.get_header_value("Cookie")));
        bool signedIn = false;
        if (!token.isEmpty()) {
            try {
                DbLease lease;
                signedIn = sessionUserId(token).has_value();
            } catch (const DbError &) {
                // Unknown for now: a small body is still read, and the
                // dispatcher answers it with the database's state then.
            }
        }
        const size_t limit = signedIn ? opt.maxRequestBytes : qMin(opt.maxRequestBytes, opt.maxAnonymousBytes);
        if (req.has_header("Content-Length")) {
            const std::string declared = req.get_header_value("Content-Length");
            char *end = nullptr;
            const unsigned long long n = std::strtoull(declared.c_str(), &end, 10);
            if (declared.empty() || *end != '\0' || n > limit) {
                refuse(res, 413, "Request too large");
                return;
            }
        }
        std::string body;
        bool tooLarge = false, tooSlow = false;
        QElapsedTimer arriving;
        arriving.start();
        const bool read = reader([&](const char *data, size_t len) {
            if (body.size() + len > limit) {
                tooLarge = true;
                return false;
            }
            if (arriving.elapsed() > qint64(opt.requestSeconds) * 1000) {
                tooSlow = true;
                return false;
            }
            body.append(data, len);
            return true;
        });
        if (tooLarge) {
            refuse(res, 413, "Request too large");
            return;
        }
        if (tooSlow) {
            refuse(res, 408, "Request took too long");
            return;
        }
        if (!read) {
            refuse(res, 400, "Bad request body");
            return;
        }
        QElapsedTimer timer;
        timer.start();
        const double cpu0 = threadCpuMs();
        soap::TParsedRequest parsed;
        QString error;
        if (!soap::parseRequest(QByteArray::fromStdString(body), parsed, &error)) {
            fault(req, res, error, true);
            return;
        }
        QMap<QString, QString> args;
        const auto params = parsed.op->params();
        for (size_t i = 0; i < params.size(); ++i) {
            const QVariant &v = parsed.args.value(int(i));
            args.insert(QString::fromLatin1(params[i].name), params[i].type == TParamType::String ? v.toString() : toWireText(params[i].type, v));
        }
        const qint64 tParsed = timer.nsecsElapsed();
        const DispatchResult r = dispatcher.dispatch(parsed.op->qname(), args, token, QString::fromStdString(req.remote_addr));
        const qint64 tDispatched = timer.nsecsElapsed();
        if (r.fault) {
            fault(req, res, r.faultText, false);
            return;
        }
        if (!r.setSessionToken.isEmpty()) {
            std::string cookie = std::string(kSessionCookie) + "=" + r.setSessionToken.toStdString() + "; Path=/; HttpOnly; SameSite=Strict";
            if (tls)
                cookie += "; Secure";
            res.set_header("Set-Cookie", cookie);
        }
        if (!r.utf8Result.isEmpty() && parsed.op->result == TParamType::String) {
            answerXml(req, res, soap::buildResponseCData(*parsed.op, r.utf8Result.bytes()), 200);
        } else {
            const QVariant result = parsed.op->result == TParamType::Bytes ? QVariant(r.result.toUtf8()) : QVariant(r.result);
            answerXml(req, res, soap::buildResponse(*parsed.op, result), 200);
        }
        if (opt.slowMs >= 0 && timer.elapsed() >= opt.slowMs) {
            std::fprintf(stderr, "velaris-server: %s took %.2f ms, %.2f ms of CPU (parse %.2f, operation %.2f, answer %.2f)\n",
                         parsed.op->name, double(timer.nsecsElapsed()) / 1e6, threadCpuMs() - cpu0, double(tParsed) / 1e6,
                         double(tDispatched - tParsed) / 1e6, double(timer.nsecsElapsed() - tDispatched) / 1e6);
        }
    }
};

HttpFront::HttpFront(HttpOptions options, Dispatcher &dispatcher)
    : m(std::make_unique<Impl>(std::move(options), dispatcher))
{
    if (!m->opt.certFile.isEmpty() && !m->opt.keyFile.isEmpty()) {
        m->server = std::make_unique<httplib::SSLServer>(m->opt.certFile.toLocal8Bit().constData(),
                                                         m->opt.keyFile.toLocal8Bit().constData());
        m->tls = true;
    } else {
        m->server = std::make_unique<httplib::Server>();
    }
    httplib::Server &s = *m->server;
    const int threads = m->opt.threads;
    s.new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };
    // The workstation keeps one connection for a whole session.
    s.set_keep_alive_max_count(200); // a busy connection gives its worker up now and then
    // Headers and body go out in separate writes: without this, Nagle and the
    // peer's delayed ACK hold every answer back by some 40 ms.
    s.set_tcp_nodelay(true);
    // An idle kept connection holds a worker (and a clean shutdown) this long.
    s.set_keep_alive_timeout(5);
    // A client that stops sending for this long is dropped; the body as a
    // whole has requestSeconds.
    s.set_read_timeout(30, 0);
    s.set_write_timeout(300, 0);
    // Raw bodies with a Content-Length are refused early; gzip bodies are
    // bounded again after decompression in handlePost.
    s.set_payload_max_length(m->opt.maxRequestBytes);
    const std::string path = m->opt.path.toStdString();
    Impl *impl = m.get();
    s.Post(path, [impl](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
        impl->handlePost(req, res, reader);
    });
    s.Get(path, [impl](const httplib::Request &req, httplib::Response &res) {
        if (req.has_param("wsdl") || req.has_param("WSDL")) {
            impl->answerXml(req, res, soap::wsdl(impl->endpointUrl(req)), 200);
            return;
        }
        res.status = 405;
        res.set_content("Use POST for SOAP requests or ?wsdl for the service description", "text/plain");
    });
    s.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
        res.status = 500;
        res.set_content("Internal server error", "text/plain");
    });
}

HttpFront::~HttpFront() = default;

bool HttpFront::bind(QString *error, int *boundPort)
{
    if (!m->server->is_valid()) {
        *error = QStringLiteral("cannot set up TLS with the given certificate and key");
        return false;
    }
    const std::string host = m->opt.host.toStdString();
    int port = m->opt.port;
    if (port == 0) {
        port = m->server->bind_to_any_port(host);
        if (port <= 0) {
            *error = QStringLiteral("cannot bind %1").arg(m->opt.host);
            return false;
        }
    } else if (!m->server->bind_to_port(host, port)) {
        *error = QStringLiteral("cannot bind %1:%2").arg(m->opt.host).arg(port);
        return false;
    }
    m->opt.port = port;
    *boundPort = port;
    return true;
}

void HttpFront::run() { m->server->listen_after_bind(); }
void HttpFront::stop() { m->server->stop(); }

} // namespace velaris::server
