#pragma once
// Starts a real velaris-server on a free loopback port with its own data
// folder, reads the port from its output and the first-start passwords from
// the file it writes into the data folder, and stops it at the end.
#include "base/AppHome.h"
#include "service/WSInterface.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <sys/prctl.h>

namespace velaris::test {

class ServerProcess
{
public:
    // extraArgs: e.g. {"--seed-demo", "300"}; config: INI text written to a file and passed with --config.
    // The demo users are made unless demoUsers is false (a plain new server
    // then has one administrator, whose password must be changed). With wait
    // false the process is only started, and waitStarted() follows.
    bool start(const QStringList &extraArgs, const QString &config = {}, int timeoutMs = 180000, bool demoUsers = true,
               bool wait = true)
    {
        m_dir = std::make_unique<QTemporaryDir>(privateTempFolder() + QStringLiteral("/velaris-server-test-XXXXXX"));
        if (!m_dir->isValid())
            return false;
        m_dataDir = m_dir->filePath(QStringLiteral("data"));
        QStringList args{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--data-dir"), dataDir()};
        if (!config.isEmpty()) {
            const QString path = m_dir->filePath(QStringLiteral("server.ini"));
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly))
                return false;
            f.write(config.toUtf8());
            f.close();
            args << QStringLiteral("--config") << path;
        }
        if (demoUsers)
            args << QStringLiteral("--seed-demo") << QStringLiteral("0"); // a later --seed-demo N counts
        args << extraArgs;
        return wait ? launch(args, timeoutMs) : spawn(args);
    }

    // Another server process on the database of the first one: its data
    // folder, and its schema on PostgreSQL.
    bool startBeside(const ServerProcess &first, const QStringList &extraArgs = {}, int timeoutMs = 180000, bool wait = true)
    {
        m_dataDir = first.dataDir();
        m_schema = first.m_schema;
        const QStringList args = QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--data-dir"),
                                             dataDir()} + extraArgs;
        return wait ? launch(args, timeoutMs) : spawn(args);
    }

    // Waits for a server started without waiting to listen.
    bool waitStarted(int timeoutMs = 180000) { return waitListening(timeoutMs); }

    // Starts again on the same data folder (no new passwords are printed then).
    bool restart(const QStringList &extraArgs = {}, int timeoutMs = 60000)
    {
        stop();
        QStringList args{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--data-dir"), dataDir()};
        args << extraArgs;
        return launch(args, timeoutMs);
    }

    void stop()
    {
        if (m_proc && m_proc->state() != QProcess::NotRunning) {
            m_proc->terminate();
            if (!m_proc->waitForFinished(10000)) {
                m_proc->kill();
                m_proc->waitForFinished(5000);
            }
        }
    }

    void kill()
    {
        if (m_proc && m_proc->state() != QProcess::NotRunning) {
            m_proc->kill(); // SIGKILL
            m_proc->waitForFinished(5000);
        }
    }

    ~ServerProcess() { stop(); }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/WSTest/services/WSInterface").arg(m_port); }
    int port() const { return m_port; }
    QString password(const QString &user) const { return m_passwords.value(user); }
    QString dataDir() const { return m_dataDir; }
    QString output() const { return m_output; }
    qint64 pid() const { return m_proc ? m_proc->processId() : 0; }
    // The PostgreSQL schema of the server's database (VELARIS_TEST_DB=postgres), empty on SQLite.
    QString schema() const { return m_schema; }

    // Runs velaris-server once with a maintenance command (--import-rates,
    // --check-db ...) on this server's database: its data folder and, on
    // PostgreSQL, its schema. The exit code; output gets what it printed.
    int runCommand(const QStringList &args, QString *output = nullptr, int timeoutMs = 60000)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        QStringList all{QStringLiteral("--data-dir"), dataDir()};
        all << args;
        selectDatabase(p, all);
        p.start(QStringLiteral(VELARIS_SERVER_BIN), all);
        if (!p.waitForFinished(timeoutMs))
            return -1;
        if (output)
            *output = QString::fromUtf8(p.readAll());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

private:
    bool launch(const QStringList &args, int timeoutMs) { return spawn(args) && waitListening(timeoutMs); }

    // VELARIS_TEST_DB=postgres (scripts/with-postgres.sh): each server gets a schema of its own.
    void selectDatabase(QProcess &p, QStringList &args)
    {
        if (qEnvironmentVariable("VELARIS_TEST_DB") != QLatin1String("postgres"))
            return;
        if (m_schema.isEmpty())
            m_schema = QStringLiteral("t_%1_%2").arg(QCoreApplication::applicationPid()).arg(++schemaCounter());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELARIS_DB_SCHEMA"), m_schema);
        p.setProcessEnvironment(env);
        args << QStringLiteral("--db") << QStringLiteral("postgres");
    }

    bool spawn(const QStringList &args)
    {
        m_proc = std::make_unique<QProcess>();
        m_proc->setProcessChannelMode(QProcess::ForwardedErrorChannel); // server errors show in the test log
        QStringList all = args;
        selectDatabase(*m_proc, all);
        // The server ends with the test, also when the test is killed.
        m_proc->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_proc->start(QStringLiteral(VELARIS_SERVER_BIN), all);
        return m_proc->waitForStarted(10000);
    }

    bool waitListening(int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        static const QRegularExpression listening(QStringLiteral("listening on https?://[^:]+:(\\d+)"));
        static const QRegularExpression userLine(QStringLiteral("^\\s+(\\S+)\\s+(\\S+)\\s*$"), QRegularExpression::MultilineOption);
        m_port = 0;
        m_output.clear();
        while (t.elapsed() < timeoutMs && m_proc->state() == QProcess::Running) {
            m_proc->waitForReadyRead(200);
            m_output += QString::fromUtf8(m_proc->readAllStandardOutput());
            const auto m = listening.match(m_output);
            if (m.hasMatch()) {
                m_port = m.captured(1).toInt();
                break;
            }
        }
        for (const char *name : {"demo-passwords.txt", "admin-password.txt"}) {
            QFile f(QDir(dataDir()).filePath(QLatin1String(name)));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            auto it = userLine.globalMatch(QString::fromUtf8(f.readAll()));
            while (it.hasNext()) {
                const auto m = it.next();
                m_passwords.insert(m.captured(1), m.captured(2));
            }
        }
        if (m_port == 0)
            qWarning("velaris-server did not start: %s %s", qPrintable(m_output), m_proc->readAllStandardError().constData());
        return m_port != 0;
    }

    static int &schemaCounter()
    {
        static int n = 0;
        return n;
    }

    QString m_schema;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_dataDir;
    std::unique_ptr<QProcess> m_proc;
    QString m_output;
    QHash<QString, QString> m_passwords;
    int m_port = 0;
};

// An answer document with the look-up of the call convention (first element
// by name, anywhere, case-insensitive).
class AnswerDoc
{
public:
    explicit AnswerDoc(const QString &text)
    {
        const QByteArray b = text.toUtf8();
        m_ok = bool(m_doc.load_buffer(b.constData(), size_t(b.size()), pugi::parse_default, pugi::encoding_utf8));
    }
    bool ok() const { return m_ok; }
    pugi::xml_node node(const char *name) const
    {
        return m_doc.find_node([&](pugi::xml_node n) { return n.type() == pugi::node_element && qstricmp(n.name(), name) == 0; });
    }
    QString value(const char *name) const { return QString::fromUtf8(node(name).text().get()); }
    bool has(const char *name) const { return bool(node(name)); }
    QString error() const { return value("error_msg"); }
    pugi::xml_node root() const { return m_doc.document_element(); }

private:
    pugi::xml_document m_doc;
    bool m_ok = false;
};

inline QString loginParams(const QString &user, const QString &password)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?><params><username>%1</username><password>%2</password></params>")
        .arg(user.toHtmlEscaped(), password.toHtmlEscaped());
}

// Signs in a client; returns the user id, or an empty string (with the error in *error).
inline QString signIn(TWSInterface &ws, const QString &user, const QString &password, QString *error = nullptr)
{
    const AnswerDoc a(ws.login(loginParams(user, password)));
    if (error)
        *error = a.error();
    return a.error().isEmpty() ? a.value("user_id") : QString();
}

// One signed-in service client a user, made on first use, for tests that call
// the server as several users; ids holds each user's user_id.
class SignedInClients
{
public:
    explicit SignedInClients(const ServerProcess &server) : m_server(server) {}

    TWSInterface &as(const QString &user)
    {
        std::unique_ptr<TWSInterface> &c = m_clients[user];
        if (!c) {
            c = std::make_unique<TWSInterface>();
            c->setURL(m_server.url());
            QString error;
            ids.insert(user, signIn(*c, user, m_server.password(user), &error));
            if (!error.isEmpty())
                qWarning("sign-in of %s failed: %s", qPrintable(user), qPrintable(error));
        }
        return *c;
    }
    // Forgets the clients (after a server restart); the next call signs in anew.
    void clear() { m_clients.clear(); }

    QHash<QString, QString> ids;

private:
    const ServerProcess &m_server;
    std::map<QString, std::unique_ptr<TWSInterface>> m_clients;
};

} // namespace velaris::test
