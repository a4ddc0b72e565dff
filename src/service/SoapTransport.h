#pragma once
// THTTPReqResp2: the HTTP transport of the service client (libcurl).
//
// Every request is a POST with the header SOAPAction: "gzip". A body larger
// than minpacksize bytes goes out gzip-compressed (RFC 1952, modification time
// 0) with "Content-Encoding: gzip" and no Content-Type; a smaller one with
// "Content-Type: text/xml". An answer marked gzip is decompressed; one that
// does not decompress is used as it came.
//
// One connection is kept open between calls and opened anew after a failure.
// The proxy comes from the environment (http_proxy, https_proxy, no_proxy).
// TLS certificates and host names are always verified, against caFile when
// set, else the system's store. Cookies that the server sets (the session of
// sign-in) are kept in memory and sent back with every later call.
//
// One call at a time per object; calls may come from any thread (they are
// serialised). Errors are thrown as ESOAPHTTPException.
#include <QByteArray>
#include <QMutex>
#include <QString>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace velaris {

// A transport or SOAP error: a text for the user and the HTTP status (0 when
// there is none, 500 for a SOAP fault).
class ESOAPHTTPException : public std::runtime_error
{
public:
    explicit ESOAPHTTPException(const QString &message, int statusCode = 0)
        : std::runtime_error(message.toStdString()), m_message(message), m_statusCode(statusCode) {}
    const QString &message() const { return m_message; }
    int statusCode() const { return m_statusCode; }

private:
    QString m_message;
    int m_statusCode;
};

// gzip (RFC 1952) at the default level (or the zlib level given, 1 fastest
// to 9 smallest), no name, no comment, mtime 0.
QByteArray gzipCompress(const QByteArray &data, int level = -1);
// Inflates a gzip stream; false (out untouched) when it is not one or is damaged.
bool gzipDecompress(const QByteArray &data, QByteArray &out);

// True for http:// addresses whose host is not the loopback (localhost,
// 127.0.0.0/8, ::1): the password would cross the network in clear.
bool isPlainHttpToRemoteHost(const QString &url);

class THTTPReqResp2
{
public:
    THTTPReqResp2();
    ~THTTPReqResp2();
    THTTPReqResp2(const THTTPReqResp2 &) = delete;
    THTTPReqResp2 &operator=(const THTTPReqResp2 &) = delete;

    // The endpoint. A changed address closes the connection; the cookies stay
    // (they belong to their host anyway).
    void setURL(const QString &url);
    QString URL() const;

    // Posts one SOAP request body and returns the answer body (decompressed).
    // Throws ESOAPHTTPException:
    //  - no address: "No WSDL or URL property was set in the THTTPRIO component. ..."
    //  - another scheme: "Invalid url '<url>' - only supports 'http' and 'https' schemes"
    //  - network failure: a first line for the user ("Не удалось подключиться к
    //    серверу <host>:<port>." when no connection was made), then
    //    "<text> - URL:<url> - SOAPAction:gzip"
    //  - HTTP status >= 300 other than 500: "<status text> (<code>) - '<url>'"
    //  - a text/plain or text/html answer:
    //    "Received content of invalid Content-Type setting: <type> - SOAP expects "text/xml""
    // A 500 answer is returned (it carries the SOAP fault); lastStatus() tells.
    QByteArray Execute(const QByteArray &request);

    int lastStatus() const { return m_lastStatus; }
    // Drops the kept connection; the next call opens a new one.
    void closeConnection();

    // --- settings (set before calls)
    QString Agent = QStringLiteral("Borland SOAP 1.2");
    int minpacksize = 2048;  // request bodies strictly larger are compressed
    bool enablepack = true;
    bool UseUTF8InHeader = false;
    QString caFile;          // PEM bundle to verify the server against; empty: the system's
    // Connect time-out, and the longest time without any data while sending
    // or receiving.
    std::chrono::milliseconds connectTimeout {18000000};
    std::chrono::milliseconds idleTimeout {18000000};

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    mutable QMutex m_mutex;
    int m_lastStatus = 0;
};

} // namespace velaris
