#pragma once
// The HTTP(S) side of the server: one POST address for SOAP requests, the
// service description at "?wsdl", request size limits, gzip both ways, the
// session cookie.
#include <QString>
#include <memory>

namespace velaris::server {

class Dispatcher;

struct HttpOptions {
    QString host = QStringLiteral("127.0.0.1");
    int port = 8080;                 // 0: any free port
    QString path = QStringLiteral("/WSTest/services/WSInterface");
    QString certFile, keyFile;       // both set: HTTPS
    int threads = 32;                // a kept connection holds a worker while it is busy
    size_t maxRequestBytes = 64u << 20;   // after decompression
    size_t maxAnonymousBytes = 64u << 10; // a request without a valid session (sign-in), after decompression
    int requestSeconds = 120;             // the whole body must arrive within this
    size_t compressAbove = 2048;          // answers larger than this are gzipped for gzip clients
    int slowMs = -1;                      // log calls slower than this to stderr (-1: never)
};

class HttpFront
{
public:
    HttpFront(HttpOptions options, Dispatcher &dispatcher);
    ~HttpFront();
    // Binds the address; false with *error when it cannot. Returns the bound port.
    bool bind(QString *error, int *boundPort);
    // Serves until stop() (blocks).
    void run();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace velaris::server
