// Backup and restore of the service's SQLite database through the real
// velaris-server program: a copy taken while the service runs, a restore
// refused while it runs and for a file that is no backup of ours, and a
// restore that brings the database back to the copy.
#include "ServerProcess.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace velaris;
using namespace velaris::test;

namespace {

struct Run {
    int code = -1;
    QString output;
};

Run runServer(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(VELARIS_SERVER_BIN), args);
    Run r;
    if (p.waitForFinished(60000))
        r.code = p.exitCode();
    r.output = QString::fromUtf8(p.readAll());
    return r;
}

} // namespace

class TestServerBackup : public QObject
{
    Q_OBJECT

    // The inspector's colour of status 1 as the service keeps it; empty when none.
    QString colour()
    {
        TWSInterface ws;
        ws.setURL(m_server.url());
        const QString id = signIn(ws, QStringLiteral("inspector"), m_server.password(QStringLiteral("inspector")));
        const AnswerDoc got(ws.getUserSettings(QStringLiteral("<params><user_id>%1</user_id></params>").arg(id)));
        return got.value("STATUS_1");
    }

    void setColour(const QString &value)
    {
        TWSInterface ws;
        ws.setURL(m_server.url());
        const QString id = signIn(ws, QStringLiteral("inspector"), m_server.password(QStringLiteral("inspector")));
        QCOMPARE(AnswerDoc(ws.saveUserSettings(
                               QStringLiteral("<params><user_id>%1</user_id><STATUS_1>%2</STATUS_1></params>").arg(id, value)))
                     .error(),
                 QString());
    }

private Q_SLOTS:
    void backupAndRestore()
    {
        if (qEnvironmentVariable("VELARIS_TEST_DB") == QLatin1String("postgres"))
            QSKIP("a PostgreSQL database is backed up with its own tools");
        QVERIFY(m_server.start({QStringLiteral("--seed-demo"), QStringLiteral("20")}));
        setColour(QStringLiteral("255|0|1"));
        const QStringList data{QStringLiteral("--data-dir"), m_server.dataDir()};
        const QString copy = m_files.filePath(QStringLiteral("copy.sqlite"));

        // A copy while the service runs.
        Run r = runServer(data + QStringList{QStringLiteral("--backup"), copy});
        QVERIFY2(r.code == 0, qPrintable(r.output));
        QVERIFY(QFile::exists(copy));
        QCOMPARE(QFile(copy).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
        // A second copy never overwrites the first.
        r = runServer(data + QStringList{QStringLiteral("--backup"), copy});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.output.contains(QLatin1String("exists already")), qPrintable(r.output));

        // Work goes on after the copy.
        setColour(QStringLiteral("65280|0|0"));

        // Not over a running service.
        r = runServer(data + QStringList{QStringLiteral("--restore"), copy});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.output.contains(QLatin1String("in use by a running velaris-server")), qPrintable(r.output));
        QCOMPARE(colour(), QStringLiteral("65280|0|0"));
        m_server.stop();

        // A file that is no backup of ours leaves the database alone.
        const QString junk = m_files.filePath(QStringLiteral("junk.sqlite"));
        QFile j(junk);
        QVERIFY(j.open(QIODevice::WriteOnly));
        j.write("not a database at all, just some bytes");
        j.close();
        r = runServer(data + QStringList{QStringLiteral("--restore"), junk});
        QCOMPARE(r.code, 1);
        r = runServer(data + QStringList{QStringLiteral("--restore"), m_files.filePath(QStringLiteral("missing.sqlite"))});
        QCOMPARE(r.code, 1);
        QVERIFY(m_server.restart());
        QCOMPARE(colour(), QStringLiteral("65280|0|0"));
        m_server.stop();

        // The copy back in place: the work after it is gone, the rest is there.
        r = runServer(data + QStringList{QStringLiteral("--restore"), copy});
        QVERIFY2(r.code == 0, qPrintable(r.output));
        r = runServer(data + QStringList{QStringLiteral("--check-db")});
        QVERIFY2(r.code == 0, qPrintable(r.output));
        QVERIFY(m_server.restart());
        QCOMPARE(colour(), QStringLiteral("255|0|1"));
    }

private:
    ServerProcess m_server;
    QTemporaryDir m_files;
};

QTEST_GUILESS_MAIN(TestServerBackup)
#include "test_server_backup.moc"
