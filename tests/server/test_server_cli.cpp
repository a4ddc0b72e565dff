// The command line of velaris-server, run as a process: help, options with
// their value after a blank or an "=", and the errors that end it.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Each data row runs the velaris-server binary once, with the arguments of that row. The test then
// checks the exit code, a fragment of standard output and a fragment of standard error. When the
// command line is refused, it also checks that no data folder was created.
class TestServerCli : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args"); // "DIR" stands for an empty data folder
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");      // part of standard output
        QTest::addColumn<QString>("err");      // part of standard error
        QTest::newRow("help") << QStringList{"--help"} << 0 << "Usage: velaris-server" << QString();
        QTest::newRow("short help") << QStringList{"-h"} << 0 << "--import-rates FILE" << QString();
        // The same option is given first in its "=" form and then in its blank-separated form.
        // Both must point the integrity check at the fresh data folder and exit with 0.
        QTest::newRow("value after =") << QStringList{"--data-dir=DIR", "--check-db"} << 0 << "integrity check: ok" << QString();
        QTest::newRow("value after a blank") << QStringList{"--data-dir", "DIR", "--check-db"} << 0 << "integrity check: ok"
                                             << QString();
        QTest::newRow("unknown option") << QStringList{"--data-dir=DIR", "--no-such-thing"} << 2 << QString()
                                        << "no-such-thing";
        // "--listen" is the last argument, so no value follows it. The run must end with code 2
        // and name the option.
        QTest::newRow("value missing") << QStringList{"--check-db", "--listen"} << 2 << QString() << "listen";
        QTest::newRow("bad address") << QStringList{"--listen=nowhere"} << 2 << QString() << "--listen wants ADDR:PORT, got nowhere";
        QTest::newRow("bad login method") << QStringList{"--login-method=token"} << 2 << QString()
                                          << "--login-method wants key or password, got token";
        // A value after "=" does not rescue a setting whose name before the "=" is empty.
        QTest::newRow("bad setting") << QStringList{"--setting", "=1"} << 2 << QString() << "--setting wants NAME=VALUE, got =1";
        QTest::newRow("user missing") << QStringList{"--grant-inspections=700"} << 2 << QString()
                                      << "--grant-inspections wants USER=VALUE, got 700";
        // The option is refused for any value. So no row can pass a database password through
        // argv.
        QTest::newRow("password on the line") << QStringList{"--db-password=secret"} << 2 << QString()
                                              << "passwords are not taken from the command line";
        QTest::newRow("stray argument") << QStringList{"--check-db", "extra"} << 2 << QString() << "unexpected argument extra";
        QTest::newRow("unknown storage") << QStringList{"--db=oracle"} << 2 << QString() << "--db wants sqlite or postgres, got oracle";
    }

    // Every row goes through the same steps: substitute the folder, run, wait, then compare the
    // code and both output streams.
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // "DIR" becomes a "data" subfolder that does not exist yet. The final check can then tell
        // whether the program created it.
        for (QString &a : args)
            a.replace(QLatin1String("DIR"), dir.filePath(QStringLiteral("data")));
        QProcess server;
        server.start(QStringLiteral(VELARIS_SERVER_BIN), args);
        QVERIFY(server.waitForFinished(60000));
        const QString stdOut = QString::fromUtf8(server.readAllStandardOutput());
        const QString stdErr = QString::fromUtf8(server.readAllStandardError());
        // Both streams are printed on failure. A crash or a wrong code then shows what the program
        // wrote.
        QVERIFY2(server.exitStatus() == QProcess::NormalExit && server.exitCode() == exitCode, qPrintable(stdOut + stdErr));
        // QString::contains with an empty string is true. So an empty "out" or "err" column puts
        // no demand on that stream.
        QVERIFY2(stdOut.contains(out), qPrintable(stdOut));
        QVERIFY2(stdErr.contains(err), qPrintable(stdErr));
        if (exitCode != 0)
            QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("data")))); // refused before anything is made
    }
};

QTEST_GUILESS_MAIN(TestServerCli)
#include "test_server_cli.moc"
