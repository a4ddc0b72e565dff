#pragma once
// The HTTP(S) side of the server: one POST address for SOAP requests, the
// service description at "?wsdl", request size limits and deadlines, gzip
// both ways, the session cookie.
//
// Connections are served by a few event-loop threads; a connection takes a
// worker (and, through the dispatcher, a database connection) only while
// its complete request is being answered. An idle kept connection, or a
// client that sends its request a byte at a time, costs a socket and a
// small buffer, not a worker.
#include <QString>
#include <QStringList>
#include <memory>

namespace velaris::server {

class Dispatcher;

struct HttpOptions {
    QString host = QStringLiteral("127.0.0.1");
    int port = 8080;                 // 0: any free port
    QString path = QStringLiteral("/WSTest/services/WSInterface");
    QString certFile, keyFile;       // both set: HTTPS
    int threads = 32;                // workers answering complete requests
    int ioThreads = 2;               // event-loop threads reading and writing the connections
    int maxConnections = 5000;       // open at once; further ones are closed at once
    int keepAliveSeconds = 600;      // a kept connection may be idle this long between requests
    int idleSeconds = 30;            // a request that stops arriving for this long is dropped
    size_t maxRequestBytes = 64u << 20;   // after decompression
    size_t maxAnonymousBytes = 64u << 10; // a request without a valid session (sign-in), after decompression
    int requestSeconds = 120;             // the whole request, headers and body, from its first byte
    size_t compressAbove = 2048;          // answers larger than this are gzipped for gzip clients
    int slowMs = -1;                      // log calls slower than this to stderr (-1: never)
    // Addresses of balancers whose X-Forwarded-For names the client (the
    // last address in it); a request from anywhere else is taken as coming
    // from its own address.
    QStringList trustedProxies;
};

class HttpFront
{
public:
    HttpFront(HttpOptions options, Dispatcher &dispatcher);
    ~HttpFront();
    // Binds the address; false with *error when it cannot. Returns the bound port.
    bool bind(QString *error, int *boundPort);
    // Serves until stop(), SIGINT or SIGTERM (blocks).
    void run();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace velaris::server
