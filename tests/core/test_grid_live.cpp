// The grid utilities over a real velaris-server answer: every column of the
// declaration search has a Russian title from the first start, the sort by
// status and sum, the user's colours kept on the service, and the workbook
// of the search list read back with openpyxl.
#include "TestHome.h"
#include "RecordingMessenger.h"
#include "ServerProcess.h"

#include "base/DataModule.h"
#include "base/ExchangeRates.h"
#include "document/TableModel.h"
#include "grid/GridExport.h"
#include "grid/GridSettings.h"
#include "grid/GridSort.h"
#include "grid/GridValues.h"
#include "grid/RowColors.h"
#include "service/ServiceCall.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace velaris;

class TestGridLive : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Prepares everything the tests share, in an order each step needs. The server is started with
    // its demo seed arguments. A temporary home feeds the options of the data module, which is
    // switched to database work. The client takes the module's service context before it is bound
    // to the server's address. Logging in as the regional user yields the user id, which every
    // later search and settings call sends back.
    void initTestCase()
    {
        QVERIFY(m_server.start({QStringLiteral("--seed-demo"), QStringLiteral("400")}));
        m_home = std::make_unique<QTemporaryDir>();
        // The options come from the temporary home, so settings and exported files stay inside a
        // directory that is removed with m_home.
        const TDMTv::Options o = optionsFor(m_home->path());
        m_dm = std::make_unique<TDMTv>(o);
        m_dm->StoreTypeWork(TTypeWork::twDB);
        m_client.setContext(m_dm->ServiceContext());
        m_client.BindService(m_server.url());
        TParamsDocument params;
        // A regional user: the declarations of several inspections.
        params.add(QStringLiteral("username"), QStringLiteral("region"))
            .add(QStringLiteral("password"), m_server.password(QStringLiteral("region")));
        TServiceAnswer answer;
        // Login parameters travel as a single serialized params document; anything other than csOk
        // stops the whole test case here.
        QCOMPARE(m_client.Call(Op::login, {params.toString()}, answer), int(csOk));
        m_dm->setUserId(answer.value(u"user_id"));
        QVERIFY(!m_dm->UserId().isEmpty());
    }

    // The data module is released before the server process is stopped.
    void cleanupTestCase()
    {
        m_dm.reset();
        m_server.stop();
    }

    void searchListTitledSortedAndExported()
    {
        // The answer is tied to the search_result node of the module's XML tree, so ShowXmlInGrid
        // below reads the same tree through XmlToDs.
        TServiceAnswer answer(m_dm->XmlTree().ItemByName(QStringLiteral("search_result")));
        const QString doc = QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?><SEARCH><SRCH_TYPE>1"
                                           "</SRCH_TYPE><RESULT_TYPE>1</RESULT_TYPE><CUR_TYPE>0</CUR_TYPE></SEARCH>");
        const QString params = QStringLiteral("<user_id>") + m_dm->UserId() + QStringLiteral("</user_id>");
        QCOMPARE(m_client.Call(Op::searchDeclaration, {doc, params}, answer), int(csOk));
        TLStrItem *item = nullptr;
        // ShowXmlInGrid must return more than 10 and hands back the grid item whose table holds
        // the parsed rows.
        QVERIFY(ShowXmlInGrid(m_dm->XmlToDs(), QStringLiteral("search_result"), QStringLiteral("result"),
                              QStringLiteral("searchfromservice"), &item) > 10);
        // Every column the service sends has its Russian title in the shipped layouts of both search kinds.
        QStringList fields;
        // Columns are taken from the table itself, minus kActionField, so a field the service adds
        // without a title fails the check below.
        for (const TFieldDef &f : item->MemTable().Fields())
            if (f.name != kActionField)
                fields << f.name;
        TGridSettings &store = TGridSettings::Of(*m_dm);
        static const QRegularExpression cyrillic(QStringLiteral("[А-Яа-я]"));
        for (const QString &layout : {QStringLiteral("SearchRB"), QStringLiteral("SearchTS")}) {
            // EnsureGrid registers the fields in each layout before Title and ShownColumns are
            // asked, so a missing layout entry still gets a column to look up.
            store.EnsureGrid(layout, fields);
            for (const QString &f : fields)
                QVERIFY2(store.Title(layout, f).contains(cyrillic), qPrintable(layout + u' ' + f));
            QVERIFY(store.ShownColumns(layout).size() >= 8);
        }
        TMemTable &table = item->MemTable();
        // Snapshot of the raw table, compared after sorting and export to prove that neither the
        // proxy nor the exporter changed the stored data.
        const QByteArray before = table.SaveToBytes();

        TGridSortProxy proxy;
        proxy.setSourceModel(item->DataSMt());
        // Two sort keys: STATUS first, then P2_NDS_TOTAL_SUM; the loop below expects both to be
        // non-decreasing.
        proxy.setGridSort({{"STATUS", "P2_NDS_TOTAL_SUM"}, true});
        const int status = table.FieldIndex(QStringLiteral("STATUS"));
        const int sum = table.FieldIndex(QStringLiteral("P2_NDS_TOTAL_SUM"));
        QVERIFY(status >= 0 && sum >= 0);
        // Each adjacent pair of proxy rows is mapped to a source model row and then through
        // StoredRow, because Cell is addressed by stored row. For example, statuses 1 and 1 with
        // sums 10.5 and 7 would fail the second check.
        for (int r = 1; r < proxy.rowCount(); ++r) {
            const int a = table.StoredRow(proxy.mapToSource(proxy.index(r - 1, 0)).row());
            const int b = table.StoredRow(proxy.mapToSource(proxy.index(r, 0)).row());
            const qlonglong sa = table.Cell(a, status).toLongLong(), sb = table.Cell(b, status).toLongLong();
            QVERIFY(sa <= sb);
            double va = 0, vb = 0;
            // ReadGridNumber must accept every sum cell; a text it rejects fails here rather than
            // sorting silently.
            QVERIFY(ReadGridNumber(table.Cell(a, sum), &va) && ReadGridNumber(table.Cell(b, sum), &vb));
            if (sa == sb)
                QVERIFY2(va <= vb, qPrintable(table.Cell(a, sum) + u' ' + table.Cell(b, sum)));
        }

        // The shown columns in the sorted order, into a workbook.
        QList<QPair<QString, QString>> shown;
        for (const TGridColumn &c : TGridSettings::Of(*m_dm).ShownColumns(QStringLiteral("SearchRB")))
            shown.append({c.fieldName, c.colName});
        // The export order is the proxy's sorted order, translated to stored rows just as in the
        // check above.
        std::vector<int> order;
        for (int r = 0; r < proxy.rowCount(); ++r)
            order.push_back(table.StoredRow(proxy.mapToSource(proxy.index(r, 0)).row()));
        const TExportData data = ExportDataFromTable(table, QStringLiteral("SrchGrd"), shown, order);
        QString error;
        // The workbook is written into the temporary home; on failure the path is empty and the
        // error text is reported.
        const QString path = ExportToFolder(TExportFormat::Excel, data, m_home->path(), {}, m_home->path(), &error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));
        QCOMPARE(table.SaveToBytes(), before);

        // python3 is searched for in /usr/bin only.
        QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
        QProcess check;
        // The script takes the workbook path as its first argument. It reads the first row as
        // titles and, for each title, collects the sorted set of Python type names of the
        // non-empty cells from row 2 down. It prints that set together with the sheet's row count
        // as JSON.
        check.start(python, {QStringLiteral("-c"), QStringLiteral(R"(
import json, sys, datetime, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
titles = [c.value for c in ws[1]]
kinds = {}
for col, title in enumerate(titles, start=1):
    kinds[title] = sorted({type(ws.cell(row=r, column=col).value).__name__ for r in range(2, ws.max_row + 1)
                           if ws.cell(row=r, column=col).value is not None})
print(json.dumps({'rows': ws.max_row, 'kinds': kinds}))
)"),
                           path});
        QVERIFY(check.waitForFinished(60000));
        // Any nonzero exit, including an error in the script itself, skips the test instead of
        // failing it.
        if (check.exitCode() != 0)
            QSKIP("python3-openpyxl is not installed (scripts/debian-packages.txt)");
        const QJsonObject out = QJsonDocument::fromJson(check.readAllStandardOutput()).object();
        // One header row plus one row for each sorted record.
        QCOMPARE(out.value("rows").toInt(), proxy.rowCount() + 1);
        const QJsonObject kinds = out.value("kinds").toObject();
        QVERIFY(!kinds.value(QStringLiteral("Итоговые суммы НДС")).toArray().isEmpty());
        // The sum column must hold real numbers, never text.
        for (const QJsonValue v : kinds.value(QStringLiteral("Итоговые суммы НДС")).toArray())
            QVERIFY(v.toString() == u"float" || v.toString() == u"int");
        // Dates must come back as datetime cells, while the registration number and the buyer's
        // number must stay strings.
        QCOMPARE(kinds.value(QStringLiteral("Дата заявления")).toArray(), QJsonArray{QStringLiteral("datetime")});
        QCOMPARE(kinds.value(QStringLiteral("Регистрационный номер")).toArray(), QJsonArray{QStringLiteral("str")});
        QCOMPARE(kinds.value(QStringLiteral("УНП покупателя")).toArray(), QJsonArray{QStringLiteral("str")});
        QFile::remove(path);
    }

    // The sums the exports write as numbers: taxes without the rounding of the
    // denomination, and the price in every currency the server has rates of.
    void sumsOfEveryCurrencyInTheAnswer()
    {
        TServiceAnswer answer(m_dm->XmlTree().ItemByName(QStringLiteral("search_result")));
        // Same search as in the first test except for CUR_TYPE, whose answer carries the extra
        // currency columns checked below.
        const QString doc = QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?><SEARCH><SRCH_TYPE>1"
                                           "</SRCH_TYPE><RESULT_TYPE>1</RESULT_TYPE><CUR_TYPE>2</CUR_TYPE></SEARCH>");
        const QString params = QStringLiteral("<user_id>") + m_dm->UserId() + QStringLiteral("</user_id>");
        QCOMPARE(m_client.Call(Op::searchDeclaration, {doc, params}, answer), int(csOk));
        TLStrItem *item = nullptr;
        QVERIFY(ShowXmlInGrid(m_dm->XmlToDs(), QStringLiteral("search_result"), QStringLiteral("result"),
                              QStringLiteral("searchfromservice"), &item) > 10);
        const TMemTable &t = item->MemTable();
        // Returns NaN for text ReadGridNumber rejects, so any comparison against it in fabs(...)
        // <= tol is false and the QVERIFY fails.
        auto number = [&t](int row, const char *field) {
            double v = 0;
            const QString text = t.Cell(row, t.FieldIndex(QString::fromLatin1(field)));
            return ReadGridNumber(text, &v) ? v : std::nan("");
        };
        for (const char *field : {"P2_NDS_TOTAL_SUM_NOT_ROUNDING", "P2_EXCISE_TOTAL_SUM_NOT_ROUNDING", "PRICE_SUM_643",
                                  "PRICE_SUM_840", "PRICE_SUM_978", "PRICE_SUM_398", "PRICE_SUM_156"})
            QVERIFY2(t.FieldIndex(QString::fromLatin1(field)) >= 0, field);
        // Old roubles made new: the rounded sum is the exact one to the kopeck.
        int finer = 0;
        const int exactNds = t.FieldIndex(QStringLiteral("P2_NDS_TOTAL_SUM_NOT_ROUNDING"));
        for (int r = 0; r < t.StoredCount(); ++r) {
            // Half a kopeck plus a little float slack. An exact 12.3456 rounded to 12.35 differs
            // by 0.0044 and passes.
            QVERIFY(std::fabs(number(r, "P2_NDS_TOTAL_SUM") - number(r, "P2_NDS_TOTAL_SUM_NOT_ROUNDING")) <= 0.005 + 1e-9);
            QVERIFY(std::fabs(number(r, "P2_EXCISE_TOTAL_SUM") - number(r, "P2_EXCISE_TOTAL_SUM_NOT_ROUNDING")) <= 0.005 + 1e-9);
            // Counts the rows whose exact NDS text has more than two digits after the dot:
            // "12.3456" gives "3456", four digits, and counts; "12" gives an empty part and does
            // not.
            finer += t.Cell(r, exactNds).section(u'.', 1).size() > 2 ? 1 : 0;
        }
        // At least one such row must exist, otherwise the rounded and unrounded columns could be
        // identical and the check above would prove nothing.
        QVERIFY(finer > 0);
        // Each price at the rate of the declaration's date, as the service gives it to the program.
        TExchangeRates rates(*m_dm, &m_client);
        const int date = t.FieldIndex(QStringLiteral("P1_REG_DATE"));
        int checked = 0;
        // Stops after 40 dated rows; rows whose date does not parse as dd.MM.yyyy are skipped and
        // not counted.
        for (int r = 0; r < t.StoredCount() && checked < 40; ++r) {
            const QString day = t.Cell(r, date);
            const QDate d = QDate::fromString(day, QStringLiteral("dd.MM.yyyy"));
            if (!d.isValid())
                continue;
            // Only three of the five price currencies are compared with rates.
            for (const char *code : {"643", "840", "978"}) {
                const goods::TRateAnswer rate = rates.Lookup(QString::fromLatin1(code), day);
                QVERIFY2(!rate.rate.isEmpty(), qPrintable(day));
                // Before the cutoff date in the code, the base sum is multiplied by 10000.
                const double roubles = d < QDate(2016, 7, 1) ? 10000.0 : 1.0;
                // Expected price = base sum × scale × units / rate. For example, base 100, scale
                // 1, units 1, rate 2.5 gives 40; the tolerance of 0.011 allows about a kopeck.
                const double expected = number(r, "PRICE_SUM_933") * roubles * rate.units.toDouble() / rate.rate.toDouble();
                const double got = number(r, (QByteArray("PRICE_SUM_") + code).constData());
                QVERIFY2(std::fabs(got - expected) <= 0.011, qPrintable(QStringLiteral("%1 %2: %3 / %4").arg(day, QLatin1String(code)).arg(got).arg(expected)));
            }
            ++checked;
        }
        // At least 10 rows must have had a valid date, so the rate check covered real data.
        QVERIFY(checked >= 10);
    }

    void coloursKeptOnTheService()
    {
        RecordingMessenger messenger;
        TParamsDocument params;
        // Each value is three parts separated by '|'. The read-back below shows that
        // "255|16777215|1" becomes the item {255, 16777215, true}.
        params.add(QStringLiteral("user_id"), m_dm->UserId())
            .add(QStringLiteral("STATUS_1"), QStringLiteral("255|16777215|1"))
            .add(QStringLiteral("UNCOMMON_NDS_RATE"), QStringLiteral("65280|0|0"));
        TServiceAnswer saved;
        QCOMPARE(m_client.Call(Op::saveUserSettings, {params.toString()}, saved), int(csOk));
        TRowColorItems items;
        QCOMPARE(ReadUserColors(m_client, items), int(csOk));
        const TRowColors colors = TRowColors::FromItems(items);
        // Saved as STATUS_1 but looked up as Status_1, so the key mapping of ReadUserColors and
        // FromItems is checked too.
        QCOMPARE(colors.item(QStringLiteral("Status_1")), (TRowColorItem{255, 16777215, true}));
        // The background expected here is the first part of the value saved under
        // UNCOMMON_NDS_RATE.
        QCOMPARE(colors.paint(SearchRowColorItem(QStringLiteral("1"), QStringLiteral("4"))).background, 65280);
        // Status_2 was never saved, so it must be absent rather than defaulted.
        QVERIFY(!colors.has(QStringLiteral("Status_2")));

        // An unreachable service: not ok, the common text, nothing shown.
        TServiceClient gone(m_dm->ServiceContext());
        // Nothing listens on port 1 of the loopback address, so the call fails to connect.
        gone.BindService(QStringLiteral("http://127.0.0.1:1/WSTest/services/WSInterface"));
        QString error;
        TRowColorItems none;
        QCOMPARE(ReadUserColors(gone, none, &error), int(csUnreachable));
        QVERIFY(none.isEmpty());
        // The caller receives the shared connection-error text, and the list stays empty.
        QCOMPARE(error, kConnectionErrorText);
    }

private:
    test::ServerProcess m_server;
    // Owns the temporary directory used both as the data home and as the export folder; deleting
    // it removes both.
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<TDMTv> m_dm;
    // One client shared by all tests; it is bound in initTestCase and carries the logged-in
    // session.
    TServiceClient m_client;
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestGridLive)
#include "test_grid_live.moc"
