// The declaration descriptor that velaris-server publishes (getDocAttributes)
// comes from the file shipped beside it, and replaces the small placeholder a
// server without that file seeded before.
#include "ServerProcess.h"

#include <QtTest>

using namespace velaris;
using namespace velaris::test;

namespace {

// A server run of our own: the placeholder needs a copy of the program with no data folder beside it.
struct Run {
    // The process is held by pointer so that startServer can create it when the run begins.
    std::unique_ptr<QProcess> proc;
    int port = 0;
    QString output;
};

// Port 0 lets the system choose a free port, which is read from the server's "listening on" line.
// The function polls stdout every 200 ms for up to 120 s and returns false if the process exits or
// time runs out first.
bool startServer(Run &run, const QString &program, const QString &dataDir)
{
    run.proc = std::make_unique<QProcess>();
    // stderr goes straight to the test's own stderr, so only stdout is read and collected here.
    run.proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // With this Linux prctl, the child server gets SIGTERM if the test process dies, so it does
    // not outlive the test.
    run.proc->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    run.proc->start(program, {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--data-dir"), dataDir,
                              QStringLiteral("--seed-demo"), QStringLiteral("0")});
    if (!run.proc->waitForStarted(10000))
        return false;
    // The pattern accepts both http and https and captures the port digits after the host.
    static const QRegularExpression listening(QStringLiteral("listening on https?://[^:]+:(\\d+)"));
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 120000 && run.proc->state() == QProcess::Running) {
        run.proc->waitForReadyRead(200);
        // Output is accumulated across reads because the listening line can arrive split over
        // several reads.
        run.output += QString::fromUtf8(run.proc->readAllStandardOutput());
        const auto m = listening.match(run.output);
        if (m.hasMatch()) {
            run.port = m.captured(1).toInt();
            return true;
        }
    }
    return false;
}

void stopServer(Run &run)
{
    run.proc->terminate();
    // The server is given 10 s to exit after SIGTERM before it is killed.
    if (!run.proc->waitForFinished(10000))
        run.proc->kill();
}

// A demo user's password from the file the server writes at its first start.
QString passwordOf(const QString &dataDir, const QString &user)
{
    QFile f(QDir(dataDir).filePath(QStringLiteral("demo-passwords.txt")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // With MultilineOption, ^ and $ match at each line, so only a line with leading whitespace,
    // the user name and one password token matches.
    const QRegularExpression line(QStringLiteral("^\\s+%1\\s+(\\S+)\\s*$").arg(user), QRegularExpression::MultilineOption);
    return line.match(QString::fromUtf8(f.readAll())).captured(1);
}

QString url(int port) { return QStringLiteral("http://127.0.0.1:%1/WSTest/services/WSInterface").arg(port); }

using Rows = QList<QHash<QString, QString>>;

// Each item child of the answer's root becomes one row. Its keys are the column elements' names
// and its values are their text.
Rows descriptorRows(TWSInterface &ws, int kind)
{
    const AnswerDoc a(ws.getDocAttributes(kind));
    Rows rows;
    for (pugi::xml_node item : a.root().children("item")) {
        // Each column is a child element of the row (the workstation's descriptor mapping reads that shape).
        QHash<QString, QString> r;
        for (pugi::xml_node column : item.children())
            r.insert(QString::fromUtf8(column.name()), QString::fromUtf8(column.text().get()));
        rows << r;
    }
    return rows;
}

// The pointer points into rows and stays valid only while rows lives unchanged. An empty parentTag
// also matches rows with no XML_PARENT_TAG column, because value() then returns an empty string.
const QHash<QString, QString> *byTag(const Rows &rows, const QString &parentTag, const QString &tag)
{
    for (const auto &r : rows)
        if (r.value(QStringLiteral("XML_TAG")) == tag && r.value(QStringLiteral("XML_PARENT_TAG")) == parentTag)
            return &r;
    return nullptr;
}

} // namespace

class TestServerDescriptor : public QObject
{
    Q_OBJECT

private slots:
    void fullDescriptorReplacesPlaceholder()
    {
        QTemporaryDir work(privateTempFolder() + QStringLiteral("/velaris-descr-XXXXXX"));
        QVERIFY(work.isValid());
        // The binary is copied into bin/ of an empty folder, so this copy has no shipped
        // descriptor beside it.
        const QString bare = work.filePath(QStringLiteral("bin/velaris-server"));
        QVERIFY(QDir().mkpath(work.filePath(QStringLiteral("bin"))));
        QVERIFY(QFile::copy(QStringLiteral(VELARIS_SERVER_BIN), bare));
        // Both runs use this one data folder, so the second server starts on the first one's
        // seeded data and password file.
        const QString data = work.filePath(QStringLiteral("data"));

        // A server with no shipped descriptor seeds the placeholder.
        Run first;
        QVERIFY2(startServer(first, bare, data), qPrintable(first.output));
        const QString password = passwordOf(data, QStringLiteral("inspector"));
        QVERIFY(!password.isEmpty());
        {
            TWSInterface ws;
            ws.setURL(url(first.port));
            QVERIFY(!signIn(ws, QStringLiteral("inspector"), password).isEmpty());
            const Rows placeholder = descriptorRows(ws, 15);
            QVERIFY(!placeholder.isEmpty());
            // The placeholder has fewer than 30 rows, which the full descriptor checked below
            // exceeds by far.
            QVERIFY(placeholder.size() < 30);
        }
        stopServer(first);

        // The installed server replaces it on start, for both document kinds.
        Run second;
        QVERIFY2(startServer(second, QStringLiteral(VELARIS_SERVER_BIN), data), qPrintable(second.output));
        TWSInterface ws;
        ws.setURL(url(second.port));
        QVERIFY(!signIn(ws, QStringLiteral("inspector"), password).isEmpty());
        const Rows rows = descriptorRows(ws, 15);
        // With over 100 rows, the seeded placeholder has been replaced rather than kept.
        QVERIFY2(rows.size() > 100, qPrintable(QString::number(rows.size())));
        QCOMPARE(rows.first().value(QStringLiteral("ID_DOCUMENT")), QStringLiteral("15"));

        // What the program relies on by name.
        const auto *record = byTag(rows, QString(), QStringLiteral("registry_document"));
        QVERIFY(record);
        QCOMPARE(record->value(QStringLiteral("ATTR_TYPE")), QStringLiteral("RF"));
        // -1 as PARENT_ATTR_ID marks a top-level row.
        QCOMPARE(record->value(QStringLiteral("PARENT_ATTR_ID")), QStringLiteral("-1"));
        const auto *goods = byTag(rows, QStringLiteral("registry_document"), QStringLiteral("commodity"));
        QVERIFY(goods);
        QCOMPARE(goods->value(QStringLiteral("ATTR_TYPE")), QStringLiteral("RT"));
        QCOMPARE(goods->value(QStringLiteral("FORM_CONTROL")), QStringLiteral("NDS_DECLARATION_ITEM"));
        // Rows link to their parents by the parent's ID column. This chain runs from
        // registry_document to commodity to nds_sum.
        QCOMPARE(goods->value(QStringLiteral("PARENT_ATTR_ID")), record->value(QStringLiteral("ID")));
        const auto *vat = byTag(rows, QStringLiteral("commodity"), QStringLiteral("nds_sum"));
        QVERIFY(vat);
        QCOMPARE(vat->value(QStringLiteral("FORM_POSITION")), QStringLiteral("20"));
        QCOMPARE(vat->value(QStringLiteral("ATTR_TYPE")), QStringLiteral("M"));
        QCOMPARE(vat->value(QStringLiteral("PARENT_ATTR_ID")), goods->value(QStringLiteral("ID")));
        const auto *status = byTag(rows, QStringLiteral("registry_document"), QStringLiteral("status"));
        QVERIFY(status);
        QCOMPARE(status->value(QStringLiteral("DROP_IF_EMPTY")), QStringLiteral("1"));
        const auto *reason = byTag(rows, QStringLiteral("registry_document"), QStringLiteral("version_reason_id"));
        QVERIFY(reason);
        QCOMPARE(reason->value(QStringLiteral("NAME")), QStringLiteral("1,4,5,6"));
        // Each of these tags must appear somewhere in the descriptor, under any parent.
        for (const char *tag : {"transdocs", "sect_3", "spec_3", "contract", "price_increasing", "spec_5", "spec_7", "spec_add"}) {
            bool found = false;
            for (const auto &r : rows)
                found = found || r.value(QStringLiteral("XML_TAG")) == QLatin1String(tag);
            QVERIFY2(found, tag);
        }
        int keys = 0;
        for (const auto &r : rows)
            keys += r.value(QStringLiteral("ATTR_TYPE")) == u"NK" ? 1 : 0;
        // At least two rows must have ATTR_TYPE "NK".
        QVERIFY(keys >= 2);

        const Rows kind1 = descriptorRows(ws, 1);
        // Kind 1 must give the same number of rows, with its own ID_DOCUMENT of "1".
        QCOMPARE(kind1.size(), rows.size());
        QCOMPARE(kind1.first().value(QStringLiteral("ID_DOCUMENT")), QStringLiteral("1"));
        stopServer(second);
    }
};

QTEST_GUILESS_MAIN(TestServerDescriptor)
#include "test_server_descriptor.moc"
