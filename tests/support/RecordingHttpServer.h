#pragma once
// A small HTTP server on 127.0.0.1 (ephemeral port) that records every request
// the client sends and answers with what the test asks for. By default it
// answers each SOAP request with an envelope whose result is the text the
// test sets in reply (or, for "echo", the request's own paramsxml).
#include "service/SoapEnvelope.h"

#include <httplib.h>

#include <QByteArray>
#include <QString>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class RecordingHttpServer
{
public:
    struct Hit {
        std::string path;
        std::string soapAction;
        bool hasContentType = false;
        std::string contentType;
        std::string contentEncoding;
        std::string contentLength; // bytes on the wire
        std::string cookie;
        std::string userAgent;
        QByteArray body;           // as the server library hands it (decompressed)
        int remotePort = 0;        // one port per TCP connection
    };
    using Handler = std::function<void(const httplib::Request &, httplib::Response &)>;

    explicit RecordingHttpServer(int port = 0) { start(port); }
    ~RecordingHttpServer() { stop(); }

    void start(int port = 0)
    {
        m_server = std::make_unique<httplib::Server>();
        m_server->set_keep_alive_max_count(1000000);
        m_server->set_tcp_nodelay(true);
        m_server->set_keep_alive_timeout(2); // stop() waits this long for an idle kept connection
        auto record = [this](const httplib::Request &req, httplib::Response &res) {
            Hit h;
            h.path = req.path;
            h.soapAction = req.get_header_value("SOAPAction");
            h.hasContentType = req.has_header("Content-Type");
            h.contentType = req.get_header_value("Content-Type");
            h.contentEncoding = req.get_header_value("Content-Encoding");
            h.contentLength = req.get_header_value("Content-Length");
            h.cookie = req.get_header_value("Cookie");
            h.userAgent = req.get_header_value("User-Agent");
            h.body = QByteArray::fromStdString(req.body);
            h.remotePort = req.remote_port;
            Handler handler;
            QString text;
            {
                std::lock_guard lock(m_mutex);
                m_hits.push_back(h);
                handler = m_handler;
                text = m_reply;
            }
            if (handler)
                handler(req, res);
            else
                answerResult(req, res, text);
        };
        m_server->Post("/ws", record);
        m_server->Post("/missing", [record](const httplib::Request &req, httplib::Response &res) {
            record(req, res);
            res.status = 404;
        });
        m_port = port ? (m_server->bind_to_port("127.0.0.1", port) ? port : -1)
                      : m_server->bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        for (int i = 0; i < 500 && !m_server->is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    void stop()
    {
        if (!m_server)
            return;
        m_server->stop();
        if (m_thread.joinable())
            m_thread.join();
        m_server.reset();
    }

    int port() const { return m_port; }
    QString url(const char *path = "/ws") const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QLatin1String(path));
    }

    std::vector<Hit> takeHits()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_hits, {});
    }

    // The SOAP answer carrying text as the result of the request's operation.
    static void answerResult(const httplib::Request &req, httplib::Response &res, const QString &text)
    {
        velaris::soap::TParsedRequest parsed;
        QString error;
        if (!velaris::soap::parseRequest(QByteArray::fromStdString(req.body), parsed, &error)) {
            res.status = 500;
            res.set_content(velaris::soap::buildFault(error, QStringLiteral("soapenv:Client")).toStdString(), "text/xml");
            return;
        }
        const QString result = text == QLatin1String("echo") ? parsed.args.value(0).toString() : text;
        res.set_content(velaris::soap::buildResponse(*parsed.op, result).toStdString(), "text/xml; charset=utf-8");
    }

    // What the next requests get: a result text, or a handler of its own.
    void setReply(const QString &text)
    {
        std::lock_guard lock(m_mutex);
        m_reply = text;
        m_handler = nullptr;
    }
    void setHandler(Handler handler)
    {
        std::lock_guard lock(m_mutex);
        m_handler = std::move(handler);
    }

private:
    QString m_reply = QStringLiteral("<result/>");
    Handler m_handler;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<Hit> m_hits;
    int m_port = -1;
};
