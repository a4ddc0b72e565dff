/*
 * Launches haproxy as a child process in front of velaris-server ports on loopback and tears it
 * down again. freeLoopbackPort picks the listening port. Balancer::start fills the config
 * template's @BIND@ and @SERVERS@ placeholders, writes the result into its own temporary folder,
 * starts haproxy on it, and polls until the port accepts connections. port(), url() and pid() mean
 * something only after a successful start. stop(), also run by the destructor, terminates the
 * process and kills it if it lingers.
 */
#pragma once
// HAProxy in front of velaris-server processes on loopback, configured from
// the template scripts/run-cluster.sh uses (scripts/cluster/haproxy.cfg.in),
// for the cluster test and the cluster benchmark.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <arpa/inet.h>
#include <csignal>
#include <memory>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velaris::test {

// A loopback port nobody listens on just now.
inline int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The zeroed sin_port asks the kernel to pick an ephemeral port, which getsockname reads back;
    // the result is 0 when bind or getsockname fails.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

class Balancer
{
public:
    // The haproxy program: VELARIS_CLUSTER_HAPROXY, else from the search path
    // and /usr/sbin. Empty when there is none.
    static QString program()
    {
        const QString given = qEnvironmentVariable("VELARIS_CLUSTER_HAPROXY");
        // A set variable is returned as given, without checking that the file exists.
        if (!given.isEmpty())
            return given;
        // With a non-empty folder list Qt searches only these two folders, not PATH.
        return QStandardPaths::findExecutable(QStringLiteral("haproxy"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    }

    // Starts the balancer on a free loopback port in front of the servers'
    // ports; waits until it accepts connections.
    bool start(const QString &templateFile, const QList<int> &serverPorts, QString *error)
    {
        QFile in(templateFile);
        if (!in.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("no template ") + templateFile;
            return false;
        }
        m_port = freeLoopbackPort();
        QString servers;
        for (int i = 0; i < serverPorts.size(); ++i)
            servers += QStringLiteral("    server s%1 127.0.0.1:%2\n").arg(i + 1).arg(serverPorts[i]);
        QString config = QString::fromUtf8(in.readAll());
        config.replace(QLatin1String("@BIND@"), QStringLiteral("127.0.0.1:%1").arg(m_port));
        config.replace(QLatin1String("@SERVERS@"), servers);
        // The config lives in m_dir, which is removed together with the Balancer.
        const QString path = m_dir.filePath(QStringLiteral("haproxy.cfg"));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(config.toUtf8()) < 0) {
            *error = QStringLiteral("cannot write ") + path;
            return false;
        }
        out.close();
        m_proc = std::make_unique<QProcess>();
        m_proc->setProcessChannelMode(QProcess::ForwardedChannels);
        // Runs in the child before exec, so haproxy gets SIGTERM when the test process dies.
        m_proc->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        // -db keeps haproxy in the foreground, so QProcess tracks the real process.
        m_proc->start(program(), {QStringLiteral("-f"), path, QStringLiteral("-db")});
        if (!m_proc->waitForStarted(10000)) {
            *error = QStringLiteral("haproxy did not start");
            return false;
        }
        QElapsedTimer t;
        t.start();
        // Tries a connect every 100 ms for up to 20 s, giving up early once haproxy has exited,
        // for example on a bad config.
        while (t.elapsed() < 20000 && m_proc->state() == QProcess::Running) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(quint16(m_port));
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool up = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
            ::close(fd);
            if (up)
                return true;
            QThread::msleep(100);
        }
        *error = QStringLiteral("haproxy does not listen");
        return false;
    }

    void stop()
    {
        // Safe to call again or before start; a process that ignores SIGTERM for 10 s is killed.
        if (m_proc && m_proc->state() != QProcess::NotRunning) {
            m_proc->terminate();
            if (!m_proc->waitForFinished(10000)) {
                m_proc->kill();
                m_proc->waitForFinished(5000);
            }
        }
    }
    ~Balancer() { stop(); }

    int port() const { return m_port; }
    // 0 before start.
    qint64 pid() const { return m_proc ? m_proc->processId() : 0; }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/WSTest/services/WSInterface").arg(m_port); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_proc;
    int m_port = 0;
};

} // namespace velaris::test
