#include "http/HttpFront.h"

#include "Dispatcher.h"
#include "Sessions.h"
#include "ops/Operations.h"
#include "service/Operations.h"
#include "service/SoapEnvelope.h"
#include "service/SoapTransport.h"
#include "storage/Db.h"

#include <QElapsedTimer>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <thread>
#include <vector>
#include <zlib.h>

namespace velaris::server {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

namespace {
// gzip (RFC 1952) at the fastest level: answers are compressed on every
// call, and on a LAN the time saved in deflate outweighs the few bytes more.
QByteArray gzipFast(const QByteArray &data) { return gzipCompress(data, Z_BEST_SPEED); }

enum class Inflated { Ok, TooLarge, Broken };

// A gzip or zlib body inflated to at most `limit` bytes: the expanded size
// is bounded while it grows, never after.
Inflated inflateBounded(const std::string &in, size_t limit, std::string *out)
{
    z_stream z{};
    if (inflateInit2(&z, 32 + MAX_WBITS) != Z_OK) // gzip or zlib header, detected
        return Inflated::Broken;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    z.avail_in = uInt(in.size());
    out->clear();
    char chunk[65536];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        z.next_out = reinterpret_cast<Bytef *>(chunk);
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&z);
            return Inflated::Broken;
        }
        const size_t got = sizeof chunk - z.avail_out;
        if (out->size() + got > limit) {
            inflateEnd(&z);
            return Inflated::TooLarge;
        }
        out->append(chunk, got);
        if (rc == Z_OK && got == 0 && z.avail_in == 0) { // truncated
            inflateEnd(&z);
            return Inflated::Broken;
        }
    }
    inflateEnd(&z);
    return Inflated::Ok;
}

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

QString headerText(const Request &req, http::field f)
{
    const beast::string_view v = req[f];
    return QString::fromLatin1(v.data(), qsizetype(v.size()));
}

// Whether a header list (Accept-Encoding) offers the coding without "q=0".
bool offers(beast::string_view list, const char *coding)
{
    const QString text = QString::fromLatin1(list.data(), qsizetype(list.size()));
    for (const QString &item : text.split(QLatin1Char(','))) {
        const QStringList parts = item.split(QLatin1Char(';'));
        if (parts.first().trimmed().compare(QLatin1String(coding), Qt::CaseInsensitive) != 0)
            continue;
        for (const QString &p : parts.mid(1)) {
            const QString param = p.trimmed().remove(QLatin1Char(' '));
            if (param.startsWith(QLatin1String("q="), Qt::CaseInsensitive) && param.mid(2).toDouble() <= 0.0)
                return false;
        }
        return true;
    }
    return false;
}

} // namespace

struct HttpFront::Impl {
    // What the connections use is declared before the event loop, so that it
    // outlives the connections the loop's end destroys.
    HttpOptions opt;
    Dispatcher &dispatcher;
    bool tls = false;
    std::atomic<int> connections{0};
    std::vector<net::ip::address> trusted;
    std::unique_ptr<net::ssl::context> ssl;
    net::io_context ioc;
    tcp::acceptor acceptor{ioc};
    net::steady_timer acceptPause{ioc};
    std::unique_ptr<net::thread_pool> workers;

    template <class Stream>
    class Connection;

    Impl(HttpOptions o, Dispatcher &d) : opt(std::move(o)), dispatcher(d)
    {
        for (const QString &a : opt.trustedProxies) {
            boost::system::error_code ec;
            const auto addr = net::ip::make_address(a.trimmed().toStdString(), ec);
            if (!ec)
                trusted.push_back(addr);
        }
    }

    // The client of a request: the connection's peer, or the last address a
    // trusted balancer put into X-Forwarded-For (a client may send a header
    // of its own; the balancer's comes last).
    QString clientAddress(const net::ip::address &peer, const Request &req) const
    {
        const bool fromProxy = std::find(trusted.begin(), trusted.end(), peer) != trusted.end();
        if (fromProxy) {
            std::string last;
            for (const auto &field : req) {
                if (beast::iequals(field.name_string(), "X-Forwarded-For"))
                    last = std::string(field.value());
            }
            const auto comma = last.rfind(',');
            const std::string hop = comma == std::string::npos ? last : last.substr(comma + 1);
            boost::system::error_code ec;
            const auto addr = net::ip::make_address(QString::fromStdString(hop).trimmed().toStdString(), ec);
            if (!ec)
                return QString::fromStdString(addr.to_string());
        }
        return QString::fromStdString(peer.to_string());
    }

    QString endpointUrl(const Request &req) const
    {
        QString host = headerText(req, http::field::host);
        if (host.isEmpty())
            host = QStringLiteral("%1:%2").arg(opt.host).arg(opt.port);
        return (tls ? QStringLiteral("https://") : QStringLiteral("http://")) + host + opt.path;
    }

    static std::shared_ptr<Response> plain(const Request &req, http::status status, const char *text, bool close)
    {
        auto res = std::make_shared<Response>(status, req.version());
        res->set(http::field::content_type, "text/plain");
        res->body() = text;
        res->keep_alive(!close && req.keep_alive());
        res->prepare_payload();
        return res;
    }

    std::shared_ptr<Response> xml(const Request &req, QByteArray body, http::status status) const
    {
        auto res = std::make_shared<Response>(status, req.version());
        // The workstation asks for gzip through SOAPAction "gzip"; other
        // clients through Accept-Encoding.
        const auto accept = req.find(http::field::accept_encoding);
        const bool gzip = accept != req.end() ? offers(accept->value(), "gzip")
                                              : headerText(req, http::field::soapaction).contains(QLatin1String("gzip"), Qt::CaseInsensitive);
        if (gzip && size_t(body.size()) > opt.compressAbove) {
            const QByteArray packed = gzipFast(body);
            if (!packed.isEmpty()) {
                body = packed;
                res->set(http::field::content_encoding, "gzip");
            }
        }
        res->set(http::field::content_type, "text/xml; charset=utf-8");
        res->body().assign(body.constData(), size_t(body.size()));
        res->keep_alive(req.keep_alive());
        res->prepare_payload();
        return res;
    }

    std::shared_ptr<Response> fault(const Request &req, const QString &text, bool client) const
    {
        return xml(req, soap::buildFault(text, client ? QStringLiteral("soapenv:Client") : QStringLiteral("soapenv:Server")),
                   http::status::internal_server_error);
    }

    // The answer to a complete POST (runs on a worker).
    std::shared_ptr<Response> answerPost(Request &req, const QString &token, size_t limit, const QString &client)
    {
        QElapsedTimer timer;
        timer.start();
        const double cpu0 = threadCpuMs();
        const auto coding = req.find(http::field::content_encoding);
        if (coding != req.end() && !coding->value().empty() && !beast::iequals(coding->value(), "identity")) {
            if (!beast::iequals(coding->value(), "gzip") && !beast::iequals(coding->value(), "x-gzip")
                && !beast::iequals(coding->value(), "deflate"))
                return plain(req, http::status::unsupported_media_type, "Unsupported Content-Encoding", true);
            std::string inflated;
            switch (inflateBounded(req.body(), limit, &inflated)) {
            case Inflated::TooLarge:
                return plain(req, http::status::payload_too_large, "Request too large", true);
            case Inflated::Broken:
                return plain(req, http::status::bad_request, "Bad request body", true);
            case Inflated::Ok:
                break;
            }
            req.body() = std::move(inflated);
        }
        soap::TParsedRequest parsed;
        QString error;
        if (!soap::parseRequest(QByteArray::fromStdString(req.body()), parsed, &error))
            return fault(req, error, true);
        std::string().swap(req.body());
        QMap<QString, QString> args;
        const auto params = parsed.op->params();
        for (size_t i = 0; i < params.size(); ++i) {
            const QVariant &v = parsed.args.value(int(i));
            args.insert(QString::fromLatin1(params[i].name), params[i].type == TParamType::String ? v.toString() : toWireText(params[i].type, v));
        }
        const qint64 tParsed = timer.nsecsElapsed();
        const DispatchResult r = dispatcher.dispatch(parsed.op->qname(), args, token, client);
        const qint64 tDispatched = timer.nsecsElapsed();
        if (r.fault)
            return fault(req, r.faultText, false);
        std::shared_ptr<Response> res;
        if (!r.utf8Result.isEmpty() && parsed.op->result == TParamType::String) {
            res = xml(req, soap::buildResponseCData(*parsed.op, r.utf8Result.bytes()), http::status::ok);
        } else {
            const QVariant result = parsed.op->result == TParamType::Bytes ? QVariant(r.result.toUtf8()) : QVariant(r.result);
            res = xml(req, soap::buildResponse(*parsed.op, result), http::status::ok);
        }
        if (!r.setSessionToken.isEmpty()) {
            std::string cookie = std::string(kSessionCookie) + "=" + r.setSessionToken.toStdString() + "; Path=/; HttpOnly; SameSite=Strict";
            if (tls)
                cookie += "; Secure";
            res->set(http::field::set_cookie, cookie);
        }
        if (opt.slowMs >= 0 && timer.elapsed() >= opt.slowMs) {
            std::fprintf(stderr, "velaris-server: %s took %.2f ms, %.2f ms of CPU (parse %.2f, operation %.2f, answer %.2f)\n",
                         parsed.op->name, double(timer.nsecsElapsed()) / 1e6, threadCpuMs() - cpu0, double(tParsed) / 1e6,
                         double(tDispatched - tParsed) / 1e6, double(timer.nsecsElapsed() - tDispatched) / 1e6);
        }
        return res;
    }

    std::shared_ptr<Response> answerGet(const Request &req)
    {
        const std::string_view target(req.target().data(), req.target().size());
        const auto q = target.find('?');
        // The reduced VAT rates book, published for the payers' workstations.
        if (target.substr(0, q) == kReducedRateBookPath) {
            return xml(req, reducedRateBookDocument(), http::status::ok);
        }
        const QString query = q == std::string_view::npos ? QString() : QString::fromStdString(std::string(target.substr(q + 1)));
        for (const QString &item : query.split(QLatin1Char('&'))) {
            if (item.section(QLatin1Char('='), 0, 0).compare(QLatin1String("wsdl"), Qt::CaseInsensitive) == 0)
                return xml(req, soap::wsdl(endpointUrl(req)), http::status::ok);
        }
        return plain(req, http::status::method_not_allowed, "Use POST for SOAP requests or ?wsdl for the service description", false);
    }

    void accept();
    void serve(tcp::socket socket);
};

// One client connection: reads a request under its deadlines, hands the
// complete request to a worker, writes the answer, and waits for the next.
// Everything but the worker's part runs on the connection's strand.
template <class Stream>
class HttpFront::Impl::Connection : public std::enable_shared_from_this<Connection<Stream>>
{
public:
    template <class... Args>
    Connection(HttpFront::Impl &front, net::ip::address peer, Args &&...streamArgs)
        : m_front(front), m_peer(std::move(peer)), m_stream(std::forward<Args>(streamArgs)...)
    {
        ++m_front.connections;
    }
    ~Connection() { --m_front.connections; }

    void start()
    {
        if constexpr (kTls) {
            lowest().expires_after(std::chrono::seconds(m_front.opt.requestSeconds));
            m_stream.async_handshake(net::ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code ec) {
                if (ec)
                    return self->close();
                self->nextRequest();
            });
        } else {
            nextRequest();
        }
    }

private:
    HttpFront::Impl &m_front;
    net::ip::address m_peer;
    Stream m_stream;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    bool m_started = false;        // the request's first byte has arrived
    bool m_headerHandled = false;
    Clock::time_point m_deadline;  // for the whole request
    QString m_token;
    size_t m_limit = 0;
    // Reads are timed by a timer of their own, not by the stream's, which
    // would close the socket: a request past its deadline is told so (408).
    net::steady_timer m_readTimer{m_stream.get_executor()};
    quint64 m_readSeq = 0;         // the read the timer belongs to
    bool m_readTimedOut = false;

    static constexpr bool kTls = std::is_same_v<Stream, beast::ssl_stream<beast::tcp_stream>>;
    beast::tcp_stream &lowest() { return beast::get_lowest_layer(m_stream); }
    const HttpOptions &opt() const { return m_front.opt; }

    void nextRequest()
    {
        m_parser.emplace();
        m_parser->header_limit(16 * 1024);
        // The largest body anybody may send: a Content-Length above it is
        // refused as soon as the header is read.
        m_parser->body_limit(std::uint64_t(opt().maxRequestBytes));
        m_headerHandled = false;
        m_token.clear();
        m_started = false;
        if (m_buffer.size() > 0)
            begin();
        parse();
    }

    void begin()
    {
        m_started = true;
        m_deadline = Clock::now() + std::chrono::seconds(opt().requestSeconds);
    }

    void readMore()
    {
        // Between requests a kept connection may idle for keepAliveSeconds;
        // once a request has begun it must go on arriving (idleSeconds) and
        // be complete by its deadline.
        const auto now = Clock::now();
        lowest().expires_never();
        m_readTimer.expires_at(m_started ? std::min(m_deadline, now + std::chrono::seconds(opt().idleSeconds))
                                         : now + std::chrono::seconds(opt().keepAliveSeconds));
        const quint64 seq = ++m_readSeq;
        m_readTimedOut = false;
        m_readTimer.async_wait([self = this->shared_from_this(), seq](beast::error_code ec) {
            if (ec || seq != self->m_readSeq)
                return;
            self->m_readTimedOut = true;
            beast::error_code ignored;
            self->lowest().socket().cancel(ignored);
        });
        m_stream.async_read_some(m_buffer.prepare(64 * 1024), [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
            self->onRead(ec, n);
        });
    }

    void onRead(beast::error_code ec, std::size_t n)
    {
        ++m_readSeq; // the timer of this read has nothing more to do
        m_readTimer.cancel();
        if (m_readTimedOut) {
            // A TLS stream whose read was cancelled is closed without a word.
            if (m_started && !kTls)
                return refuse(http::status::request_timeout, "Request took too long");
            return close();
        }
        if (ec)
            return close();
        m_buffer.commit(n);
        if (!m_started)
            begin();
        parse();
    }

    void parse()
    {
        for (;;) {
            if (m_parser->is_header_done() && !m_headerHandled) {
                m_headerHandled = true;
                return onHeader();
            }
            if (m_parser->is_done())
                return onRequest();
            if (m_buffer.size() == 0)
                return readMore();
            beast::error_code ec;
            const std::size_t used = m_parser->put(m_buffer.data(), ec);
            m_buffer.consume(used);
            if (ec == http::error::need_more)
                return readMore();
            if (ec == http::error::body_limit)
                return refuse(http::status::payload_too_large, "Request too large");
            if (ec == http::error::header_limit)
                return refuse(http::status::request_header_fields_too_large, "Request header too large");
            if (ec)
                return refuse(http::status::bad_request, "Bad request");
        }
    }

    const Request &request() { return m_parser->get(); }

    void onHeader()
    {
        const Request &req = request();
        const std::string_view target(req.target().data(), req.target().size());
        const std::string path(target.substr(0, target.find('?')));
        // Besides the endpoint, the one plain address the payers' workstations read.
        const bool book = req.method() == http::verb::get && path == kReducedRateBookPath;
        if (path != opt().path.toStdString() && !book)
            return refuse(http::status::not_found, "Not found");
        if (req.method() == http::verb::get) {
            // Nothing is read after a GET's header: one with a body is answered and closed.
            if (m_parser->content_length().value_or(0) > 0 || m_parser->chunked())
                return refuse(http::status::bad_request, "Bad request");
            return parse();
        }
        if (req.method() != http::verb::post)
            return refuse(http::status::method_not_allowed, "Method not allowed");
        // The session is known before a byte of the body is read: without one
        // only a small body (a sign-in) is taken, so that nobody can make the
        // server read and parse megabytes before it knows who is asking.
        m_token = tokenFromCookieHeader(headerText(req, http::field::cookie));
        if (m_token.isEmpty())
            return setLimit(false);
        net::post(*m_front.workers, [self = this->shared_from_this(), token = m_token] {
            bool signedIn = false;
            try {
                DbLease lease;
                signedIn = sessionUserId(token).has_value();
            } catch (const std::exception &) {
                // Unknown for now: a small body is still read, and the
                // dispatcher answers it with the database's state then.
            }
            net::post(self->m_stream.get_executor(), [self, signedIn] { self->setLimit(signedIn); });
        });
    }

    void setLimit(bool signedIn)
    {
        m_limit = signedIn ? opt().maxRequestBytes : qMin(opt().maxRequestBytes, opt().maxAnonymousBytes);
        if (m_parser->content_length() && *m_parser->content_length() > m_limit)
            return refuse(http::status::payload_too_large, "Request too large");
        m_parser->body_limit(std::uint64_t(m_limit));
        if (beast::iequals(request()[http::field::expect], "100-continue")) {
            auto interim = std::make_shared<http::response<http::empty_body>>(http::status::continue_, request().version());
            lowest().expires_at(m_deadline);
            http::async_write(m_stream, *interim, [self = this->shared_from_this(), interim](beast::error_code ec, std::size_t) {
                if (ec)
                    return self->close();
                self->parse();
            });
            return;
        }
        parse();
    }

    void onRequest()
    {
        // Nothing is read while the worker answers: the deadline of the next
        // read is set when it starts.
        lowest().expires_never();
        auto req = std::make_shared<Request>(m_parser->release());
        const QString client = m_front.clientAddress(m_peer, *req);
        net::post(*m_front.workers, [self = this->shared_from_this(), req, client, token = m_token, limit = m_limit] {
            std::shared_ptr<Response> res;
            try {
                res = req->method() == http::verb::get ? self->m_front.answerGet(*req)
                                                       : self->m_front.answerPost(*req, token, limit, client);
            } catch (const std::exception &) {
                res = HttpFront::Impl::plain(*req, http::status::internal_server_error, "Internal server error", true);
            }
            net::post(self->m_stream.get_executor(), [self, res] { self->write(res); });
        });
    }

    void write(const std::shared_ptr<Response> &res)
    {
        // A client that does not read its answer is dropped in time.
        lowest().expires_after(std::chrono::seconds(300));
        http::async_write(m_stream, *res, [self = this->shared_from_this(), res](beast::error_code ec, std::size_t) {
            if (ec || !res->keep_alive())
                return self->close();
            self->nextRequest();
        });
    }

    // Answers a request whose body is not read and closes the connection:
    // its unread body would follow as the next request.
    void refuse(http::status status, const char *text)
    {
        auto res = std::make_shared<Response>(status, 11);
        res->set(http::field::content_type, "text/plain");
        res->body() = text;
        res->keep_alive(false);
        res->prepare_payload();
        write(res);
    }

    void close()
    {
        beast::error_code ec;
        m_readTimer.cancel();
        if constexpr (kTls) {
            lowest().expires_after(std::chrono::seconds(5));
            m_stream.async_shutdown([self = this->shared_from_this()](beast::error_code) {
                beast::error_code ignored;
                self->lowest().socket().close(ignored);
            });
        } else {
            lowest().socket().shutdown(tcp::socket::shutdown_send, ec);
            lowest().socket().close(ec);
        }
    }
};

void HttpFront::Impl::accept()
{
    acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted)
            return;
        if (ec) {
            // Out of descriptors or the like: try again shortly instead of spinning.
            acceptPause.expires_after(std::chrono::milliseconds(100));
            acceptPause.async_wait([this](beast::error_code e) {
                if (!e)
                    accept();
            });
            return;
        }
        serve(std::move(socket));
        accept();
    });
}

void HttpFront::Impl::serve(tcp::socket socket)
{
    beast::error_code ec;
    if (connections.load() >= opt.maxConnections) {
        socket.close(ec);
        return;
    }
    // Headers and body go out in separate writes: without this, Nagle and the
    // peer's delayed ACK hold every answer back by some 40 ms.
    socket.set_option(tcp::no_delay(true), ec);
    const auto peer = socket.remote_endpoint(ec);
    if (ec)
        return;
    net::ip::address address = peer.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
    if (tls)
        std::make_shared<Connection<beast::ssl_stream<beast::tcp_stream>>>(*this, address, std::move(socket), *ssl)->start();
    else
        std::make_shared<Connection<beast::tcp_stream>>(*this, address, std::move(socket))->start();
}

HttpFront::HttpFront(HttpOptions options, Dispatcher &dispatcher) : m(std::make_unique<Impl>(std::move(options), dispatcher)) {}

HttpFront::~HttpFront()
{
    stop();
    if (m->workers) {
        m->workers->stop();
        m->workers->join();
    }
}

bool HttpFront::bind(QString *error, int *boundPort)
{
    if (!m->opt.certFile.isEmpty() && !m->opt.keyFile.isEmpty()) {
        try {
            m->ssl = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
            // TLS 1.2 and later only.
            m->ssl->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 | net::ssl::context::no_sslv3
                                | net::ssl::context::no_tlsv1 | net::ssl::context::no_tlsv1_1 | net::ssl::context::single_dh_use);
            m->ssl->use_certificate_chain_file(m->opt.certFile.toStdString());
            m->ssl->use_private_key_file(m->opt.keyFile.toStdString(), net::ssl::context::pem);
        } catch (const std::exception &) {
            *error = QStringLiteral("cannot set up TLS with the given certificate and key");
            return false;
        }
        m->tls = true;
    }
    beast::error_code ec;
    // An address ("127.0.0.1", "::", "[::1]") or a host name.
    QString host = m->opt.host;
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    auto address = net::ip::make_address(host.toStdString(), ec);
    if (ec) {
        tcp::resolver resolver(m->ioc);
        const auto found = resolver.resolve(host.toStdString(), std::to_string(m->opt.port), ec);
        if (ec || found.empty()) {
            *error = QStringLiteral("cannot bind %1: no such address").arg(m->opt.host);
            return false;
        }
        address = found.begin()->endpoint().address();
    }
    const tcp::endpoint endpoint(address, quint16(m->opt.port));
    m->acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        m->acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        m->acceptor.bind(endpoint, ec);
    if (!ec)
        m->acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        *error = QStringLiteral("cannot bind %1:%2").arg(m->opt.host).arg(m->opt.port);
        return false;
    }
    m->opt.port = m->acceptor.local_endpoint().port();
    *boundPort = m->opt.port;
    return true;
}

void HttpFront::run()
{
    m->workers = std::make_unique<net::thread_pool>(size_t(qMax(1, m->opt.threads)));
    net::signal_set stopSignals(m->ioc, SIGINT, SIGTERM);
    stopSignals.async_wait([this](beast::error_code ec, int) {
        if (!ec)
            stop();
    });
    m->accept();
    std::vector<std::thread> io;
    for (int i = 1; i < qMax(1, m->opt.ioThreads); ++i)
        io.emplace_back([this] { m->ioc.run(); });
    m->ioc.run();
    for (std::thread &t : io)
        t.join();
    // Calls being answered finish (their answers are not written any more);
    // those not begun are dropped.
    m->workers->stop();
    m->workers->join();
}

void HttpFront::stop() { m->ioc.stop(); }

} // namespace velaris::server
