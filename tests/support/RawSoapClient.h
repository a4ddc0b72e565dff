/*
 * Implements a minimal blocking SOAP client over HTTP/1.1 on one TCP socket to 127.0.0.1. call()
 * looks up the operation, connects lazily, builds the request with soap::buildRequest, then writes
 * headers and body with sendAll. readResponse parses the status and headers and reads exactly
 * Content-Length bytes through fill. Bytes received beyond one response stay in m_buffer for the
 * next. The cookie from Set-Cookie, the status and the connection count persist between calls, so
 * tests can check reuse and sessions.
 */
#pragma once
// A plain HTTP/1.1 client of the SOAP service over one blocking socket, for
// load and connection tests: it keeps its one connection (and says so when
// the server closed it), carries the session cookie it was given or got at a
// sign-in, and can add headers of its own. Requests go uncompressed.
#include "service/Operations.h"
#include "service/SoapEnvelope.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantList>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace velaris::test {

class RawSoapClient
{
public:
    explicit RawSoapClient(int port, QString path = QStringLiteral("/WSTest/services/WSInterface"))
        : m_port(port), m_path(std::move(path))
    {
    }
    ~RawSoapClient() { disconnect(); }
    // Copies would share and double-close one descriptor.
    RawSoapClient(const RawSoapClient &) = delete;
    RawSoapClient &operator=(const RawSoapClient &) = delete;

    bool connect(int timeoutMs = 60000)
    {
        // Any earlier connection and its unread bytes are dropped first.
        disconnect();
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_fd < 0)
            return false;
        // 60000 ms becomes 60 s and 0 µs, 1500 ms becomes 1 s and 500000 µs; a send or recv
        // blocked longer fails.
        timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(quint16(m_port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            disconnect();
            return false;
        }
        // Only successful connects count, so a test sees whether calls reused one connection.
        ++m_connections;
        return true;
    }

    void disconnect()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_buffer.clear();
    }

    bool connected() const { return m_fd >= 0; }
    int connectionsOpened() const { return m_connections; }
    void setCookie(const QByteArray &cookie) { m_cookie = cookie; }
    QByteArray cookie() const { return m_cookie; }
    void setExtraHeaders(const QList<QByteArray> &headers) { m_extra = headers; }
    int lastStatus() const { return m_status; }

    // Calls the operation on the kept connection (connecting first when there
    // is none). The result text, or nothing with *error: the HTTP status, a
    // fault's text, or what went wrong on the connection.
    std::optional<QString> call(const char *operation, const QVariantList &args, QString *error)
    {
        const TOperationDef *op = findOperation(QString::fromLatin1(operation));
        if (!op) {
            *error = QStringLiteral("no operation ") + QLatin1String(operation);
            return std::nullopt;
        }
        // After the server closed the connection, the next call reconnects here.
        if (m_fd < 0 && !connect()) {
            *error = QStringLiteral("cannot connect");
            return std::nullopt;
        }
        const QByteArray body = soap::buildRequest(*op, args);
        // Content-Length is the byte size of the UTF-8 body, not its character count.
        QByteArray head = "POST " + m_path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\n"
                          "SOAPAction: \"\"\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
        if (!m_cookie.isEmpty())
            head += "Cookie: " + m_cookie + "\r\n";
        for (const QByteArray &h : m_extra)
            head += h + "\r\n";
        head += "\r\n";
        if (!sendAll(head + body)) {
            *error = QStringLiteral("send failed");
            disconnect();
            return std::nullopt;
        }
        QByteArray answer;
        bool close = false;
        // After a failed read the buffer may hold part of an answer, so the connection is dropped.
        if (!readResponse(&answer, &close, error)) {
            disconnect();
            return std::nullopt;
        }
        // On "Connection: close" the socket is dropped, so the next call opens a new one.
        if (close)
            disconnect();
        // 500 is let through because SOAP faults arrive with it and are reported by their fault
        // text below.
        if (m_status != 200 && m_status != 500) {
            *error = QStringLiteral("HTTP %1").arg(m_status);
            return std::nullopt;
        }
        const soap::TParsedResponse r = soap::parseResponse(answer, *op);
        if (r.kind != soap::TParsedResponse::Result) {
            *error = r.faultString;
            return std::nullopt;
        }
        return r.result.toString();
    }

private:
    bool sendAll(const QByteArray &data)
    {
        qsizetype sent = 0;
        while (sent < data.size()) {
            // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising
            // SIGPIPE.
            const ssize_t n = ::send(m_fd, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
            // 0 or -1, including a send timeout, ends the send.
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }

    // Reads until the buffer holds `wanted` bytes; false when the connection ends first.
    bool fill(qsizetype wanted)
    {
        // Reads in chunks of up to 64 KiB; bytes past `wanted` stay buffered.
        char buf[65536];
        while (m_buffer.size() < wanted) {
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0)
                return false;
            m_buffer.append(buf, qsizetype(n));
        }
        return true;
    }

    bool readResponse(QByteArray *body, bool *close, QString *error)
    {
        qsizetype end = -1;
        while ((end = m_buffer.indexOf("\r\n\r\n")) < 0) {
            // Asks for at least one more byte until the blank line after the headers arrives.
            if (!fill(m_buffer.size() + 1)) {
                *error = QStringLiteral("the connection ended before an answer");
                return false;
            }
        }
        // Lines split on '\n'; trailing '\r' is removed by trimmed() below.
        const QList<QByteArray> lines = m_buffer.left(end).split('\n');
        // The +4 also drops the blank line, so the buffer starts at the body.
        m_buffer.remove(0, end + 4);
        // "HTTP/1.1 200 OK" yields the second word, 200; an unparsable line gives 0.
        m_status = lines.value(0).split(' ').value(1).toInt();
        // Without a Content-Length header the body is taken as empty.
        qsizetype length = 0;
        for (const QByteArray &raw : lines.mid(1)) {
            const QByteArray line = raw.trimmed();
            const qsizetype colon = line.indexOf(':');
            // Header names are compared in lower case, since HTTP names ignore case.
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length")
                length = value.toLongLong();
            else if (name == "connection")
                *close = value.toLower() == "close";
            else if (name == "set-cookie")
                m_cookie = value.split(';').first();
        }
        // Bytes already buffered count, so no recv happens when the whole body came with the
        // headers.
        if (!fill(length)) {
            *error = QStringLiteral("the connection ended inside an answer");
            return false;
        }
        *body = m_buffer.left(length);
        m_buffer.remove(0, length);
        return true;
    }

    int m_port;
    QString m_path;
    int m_fd = -1;
    int m_connections = 0;
    int m_status = 0;
    QByteArray m_cookie;
    QList<QByteArray> m_extra;
    // Bytes received but not yet consumed by a response.
    QByteArray m_buffer;
};

} // namespace velaris::test
