// Grid utilities without widgets: the column layout store, the sorted view,
// the row colours and the three export writers (read back by tools of others).
#include "TestHome.h"
#include "RecordingMessenger.h"
#include "base/DataModule.h"
#include "common/InstallPaths.h"
#include "document/LList.h"
#include "document/TableModel.h"
#include "grid/GridExport.h"
#include "grid/GridSettings.h"
#include "grid/GridSort.h"
#include "grid/GridValues.h"
#include "grid/RowColors.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <optional>

using namespace velaris;

namespace {

// A small search answer as the mapper leaves it: sums as text with blanks,
// codes with leading zeros, dates as dd.MM.yyyy.
void fillDeclarations(TMemTable &t)
{
    // The letter after each name is the field type; the rows below give the D field dates and the
    // T field a date-time or nothing.
    for (const char *line : {"ID, N, 0", "STATUS, N, 0", "P2_REG_NUM, C, 100", "P1_REG_DATE, D, 0",
                             "ACCEPT_DATE, T, 0", "P1_02_BUYER_NAME, C, 100", "P2_NDS_TOTAL_SUM, C, 100",
                             "PRICE_SUM, C, 100", "UNCOMMON_NDS_RATE_ITEMS, N, 0", "CODE_INSPECTION, N, 0"})
        t.AddFieldLine(QString::fromLatin1(line));
    t.Open();
    // The rows feed the sort and export checks: the VAT sums sort numerically as -5.25 < 9.10 < 1
    // 234.50 < 10 000.00, which text order would not give, the codes 0700 and 0701 keep leading
    // zeros next to 700 and 701, and row 12 carries quotes and a PRICE_SUM that is no number.
    const QList<QStringList> rows = {
        {"11", "1", "0001234", "05.03.2019", "06.03.2019 10:15:00", "ООО «Ромашка»", "1 234.50", "1 234.5", "0", "0700"},
        {"12", "2", "0000007", "01.02.2020", "", "Zeta \"quoted\"", "9.10", "abc", "2", "700"},
        {"13", "1", "0100000", "31.12.2018", "", "альфа", "10 000.00", "", "0", "0701"},
        {"14", "4", "0000042", "15.06.2021", "", "Бета", "-5.25", "7", "", "701"},
    };
    // Cells go straight into the row data as text, with no conversion.
    for (const QStringList &r : rows) {
        const int row = t.AppendRaw();
        for (int c = 0; c < r.size(); ++c)
            t.RowData(row)[c] = r.at(c);
    }
}

// Eight of the ten fields are exported, in this order and with these titles; STATUS and
// UNCOMMON_NDS_RATE_ITEMS are left out, so in an export column 5 is the VAT total, 6 the price and
// 7 the inspection code.
QList<QPair<QString, QString>> declarationColumns()
{
    return {{"ID", "Идентификатор"},        {"P2_REG_NUM", "Регистрационный номер"},
            {"P1_REG_DATE", "Дата заявления"}, {"ACCEPT_DATE", "Дата утверждения"},
            {"P1_02_BUYER_NAME", "Покупатель"}, {"P2_NDS_TOTAL_SUM", "Итоговые суммы НДС"},
            {"PRICE_SUM", "Стоимость"},       {"CODE_INSPECTION", "Код ИМНС"}};
}

// Row indices 0 to StoredCount() - 1 in table order: an export of every row.
std::vector<int> allRows(const TMemTable &t)
{
    std::vector<int> rows;
    for (int r = 0; r < t.StoredCount(); ++r)
        rows.push_back(r);
    return rows;
}

// Runs a program: its standard output, or nothing when it does not end well.
std::optional<QByteArray> runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    // A run still going after sixty seconds, a crash or a nonzero exit each give nullopt, with the
    // tool's error output logged.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), p.readAllStandardError().constData());
        return std::nullopt;
    }
    return p.readAllStandardOutput();
}

QStringList proxyColumn(const QAbstractItemModel &m, int column)
{
    // Display texts are read in the proxy's current row order, which is how the sort checks
    // observe the result.
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        out << m.index(r, column).data().toString();
    return out;
}

} // namespace

class TestGrid : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // ------------------------------------------------------------ store

    void storeLivesWithTheSettingsAndSurvivesRestart()
    {
        // Any message raised while storing or loading is recorded and fails the test at its end.
        RecordingMessenger messenger;
        QTemporaryDir home;
        {
            // The inner block destroys this data module before the second is built over the same
            // home folder, so the second reads only what reached the disk.
            TDMTv dm(optionsFor(home.path()));
            dm.StoreTypeWork(TTypeWork::twDB);
            TGridSettings &store = TGridSettings::Of(dm);
            // Next to the settings file, not in any temporary folder.
            QCOMPARE(QFileInfo(store.path()).absolutePath(), QFileInfo(dm.GetCurrIniFileName()).absolutePath());
            QCOMPARE(QFileInfo(store.path()).fileName(), QStringLiteral("grds.grdm"));
            QVERIFY(store.EnsureGrid(QStringLiteral("GrdX"), {"A", "B", "C"}));
            QVERIFY(store.SetVisibleFields(QStringLiteral("GrdX"), {"C", "A"}, TGridFont().toText(),
                                           DefaultHeaderFont().toText()));
            QVERIFY(store.Save());
            // Switching to local work gives a separate grds.grdp store that does not know GrdX.
            dm.StoreTypeWork(TTypeWork::twLocal);
            QCOMPARE(QFileInfo(TGridSettings::Of(dm).path()).fileName(), QStringLiteral("grds.grdp"));
            QVERIFY(!TGridSettings::Of(dm).HasGrid(QStringLiteral("GrdX")));
        }
        TDMTv dm(optionsFor(home.path()));
        dm.StoreTypeWork(TTypeWork::twDB);
        // After the restart the two visible columns come back in the order given, C before A, with
        // the default header font.
        const QList<TGridColumn> shown = TGridSettings::Of(dm).ShownColumns(QStringLiteral("GrdX"));
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown.at(0).fieldName, QStringLiteral("C"));
        QCOMPARE(shown.at(1).fieldName, QStringLiteral("A"));
        TGridFont header;
        QVERIFY(TGridFont::fromText(shown.at(0).fontHeader, &header));
        QCOMPARE(header, DefaultHeaderFont());
        QVERIFY2(messenger.messages.isEmpty(), qPrintable(messenger.messages.value(0).text));
    }

    void gridSeenFirstGetsDefaultsOrShippedLayout()
    {
        QTemporaryDir dir;
        // The store file does not exist yet; the second argument is the shipped layout that grids
        // seen for the first time draw their titles from.
        TGridSettings store(dir.filePath(QStringLiteral("grds.grdm")),
                            TGridSettings::ShippedPath(ShippedDataFolder(QStringLiteral(VELARIS_LIB_DIR))));
        QVERIFY(store.Load());
        // Unknown grid: every field shown, titled by its name, header Tahoma 10 bold, centred.
        QVERIFY(store.EnsureGrid(QStringLiteral("GrdNew"), {"F1", "F2"}, 80));
        const QList<TGridColumn> fresh = store.ShownColumns(QStringLiteral("GrdNew"));
        QCOMPARE(fresh.size(), 2);
        QCOMPARE(fresh.at(0).colName, QStringLiteral("F1"));
        QCOMPARE(fresh.at(1).order, 2);
        QCOMPARE(fresh.at(1).width, 80);
        QCOMPARE(fresh.at(0).alignHeader, int(gaCenter));
        TGridFont hf;
        QVERIFY(TGridFont::fromText(fresh.at(0).fontHeader, &hf));
        QCOMPARE(hf.name, QStringLiteral("Tahoma"));
        QCOMPARE(hf.charset, 204);
        QCOMPARE(hf.size, 10);
        QVERIFY(hf.bold());
        // A second call adds nothing.
        QVERIFY(!store.EnsureGrid(QStringLiteral("GrdNew"), {"F1", "F2"}));

        // The search grid: Russian titles from the shipped layout; a field the
        // layout does not know is offered but hidden.
        QVERIFY(store.EnsureGrid(QStringLiteral("SearchRB"), {"ID", "STATUS_NAME", "NEW_FIELD"}));
        QCOMPARE(store.Title(QStringLiteral("SearchRB"), QStringLiteral("STATUS_NAME")),
                 QStringLiteral("Статус заявления"));
        QVERIFY(!store.ShownColumns(QStringLiteral("SearchRB")).isEmpty());
        // Hidden columns come sorted by title with case ignored, as the check below requires.
        const QList<TGridColumn> hidden = store.HiddenColumns(QStringLiteral("SearchRB"));
        QVERIFY(std::any_of(hidden.cbegin(), hidden.cend(), [](const TGridColumn &c) { return c.fieldName == u"NEW_FIELD"; }));
        QVERIFY(std::is_sorted(hidden.cbegin(), hidden.cend(), [](const TGridColumn &a, const TGridColumn &b) {
            return a.colName.compare(b.colName, Qt::CaseInsensitive) < 0;
        }));
    }

    void shownColumnsLeaveOutKpp_data()
    {
        QTest::addColumn<QString>("grid");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("requests") << "GrdRequests" << QStringList{"A", "kpp"};
        QTest::newRow("requests ts") << "GrdRequestsTS" << QStringList{"A", "kpp"};
        QTest::newRow("Grd") << "Grd" << QStringList{"A", "P1_BUYER_KPP", "P1_SELLER_KPP"};
        QTest::newRow("other") << "GrdOther" << QStringList{"A", "P1_BUYER_KPP", "P1_SELLER_KPP", "kpp"};
    }

    void shownColumnsLeaveOutKpp()
    {
        QFETCH(QString, grid);
        QFETCH(QStringList, expected);
        // A default-constructed store with no file: the grid name alone decides which kpp columns
        // are left out of the shown list, as the data rows give them.
        TGridSettings store;
        store.EnsureGrid(grid, {"A", "P1_BUYER_KPP", "P1_SELLER_KPP", "kpp"});
        QStringList shown;
        for (const TGridColumn &c : store.ShownColumns(grid))
            shown << c.fieldName;
        QCOMPARE(shown, expected);
    }

    void layoutSavedAsShown()
    {
        QTemporaryDir dir;
        TGridSettings store(dir.filePath(QStringLiteral("grds.grdm")), {});
        store.EnsureGrid(QStringLiteral("G"), {"A", "B", "C", "D"});
        TGridFont bold;
        bold.style = 1;
        // Field names match with case ignored, so "b" stores the layout of B; only D and B stay
        // shown, in that order, A and C going to the hidden list, and the row heights 20 and 24
        // are read back on the first column.
        store.StoreLayout(QStringLiteral("G"), {{"D", 120, bold.toText(), {}}, {"b", 30, {}, {}}}, 20, 24);
        // Refused: nothing visible.
        QVERIFY(!store.SetVisibleFields(QStringLiteral("G"), {}, {}, {}));
        QVERIFY(store.Save());
        // A second store over the same path shows what Save wrote, not the first store's memory.
        TGridSettings again(store.path(), {});
        QVERIFY(again.Load());
        const QList<TGridColumn> shown = again.ShownColumns(QStringLiteral("G"));
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown.at(0).fieldName, QStringLiteral("D"));
        QCOMPARE(shown.at(0).width, 120);
        QCOMPARE(shown.at(0).rowHeight, 20);
        QCOMPARE(shown.at(0).fixRowHeight, 24);
        TGridFont f;
        QVERIFY(TGridFont::fromText(shown.at(0).font, &f));
        QVERIFY(f.bold());
        QCOMPARE(shown.at(1).fieldName, QStringLiteral("B"));
        QCOMPARE(again.HiddenColumns(QStringLiteral("G")).size(), 2);
    }

    void brokenStoreIsKeptAsideAndReported()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("grds.grdm"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The bytes are kept so the file moved aside can be compared with them afterwards.
        f.write("STBL,1\nFIELDS,2\nId,C,10\n");
        f.close();
        TGridSettings store(path, {});
        QString error;
        // A store that fails to load gives a message naming the damage, starts empty, and its file
        // moves to path + ".bad" unchanged, leaving nothing under the store's own name.
        QVERIFY(!store.Load(&error));
        QVERIFY2(error.contains(QStringLiteral("повреждён")), qPrintable(error));
        QVERIFY(store.rows().isEmpty());
        QVERIFY(!QFile::exists(path));
        QFile aside(path + QStringLiteral(".bad"));
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), QByteArray("STBL,1\nFIELDS,2\nId,C,10\n"));
    }

    // ------------------------------------------------------------ sort

    void sortByTwoFieldsLeavesTheTableAlone_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QStringList>("ids");
        // With status first, status 1 holds 11 and 13 ordered by sum, 1 234.50 before 10 000.00,
        // then 12 with status 2 and 14 with status 4; descending turns the whole order round.
        QTest::newRow("status, sum ascending") << QStringList{"STATUS", "P2_NDS_TOTAL_SUM"} << true
                                               << QStringList{"11", "13", "12", "14"};
        QTest::newRow("status, sum descending") << QStringList{"STATUS", "P2_NDS_TOTAL_SUM"} << false
                                                << QStringList{"14", "12", "13", "11"};
        // As text "10 000.00" would come before "9.10"; the numeric order is 14 (-5.25), 12, 11,
        // 13.
        QTest::newRow("sum alone: numbers, not text") << QStringList{"P2_NDS_TOTAL_SUM"} << true
                                                      << QStringList{"14", "12", "11", "13"};
        // Dates compare as dates: 31.12.2018 (13), 05.03.2019 (11), 01.02.2020 (12), 15.06.2021
        // (14), whereas as text 01.02.2020 would come first.
        QTest::newRow("date") << QStringList{"P1_REG_DATE"} << true << QStringList{"13", "11", "12", "14"};
        // The unknown field is passed over and STATUS alone sorts; 11 stays before 13 because
        // equal keys keep table order.
        QTest::newRow("unknown field skipped") << QStringList{"NOPE", "STATUS"} << true
                                               << QStringList{"11", "13", "12", "14"};
        QTest::newRow("empty list: table order") << QStringList{} << true << QStringList{"11", "12", "13", "14"};
    }

    void sortByTwoFieldsLeavesTheTableAlone()
    {
        QFETCH(QStringList, fields);
        QFETCH(bool, ascending);
        QFETCH(QStringList, ids);
        TMemTable table;
        fillDeclarations(table);
        // The table's saved bytes are taken before sorting to show that the proxy never reorders
        // or alters the table itself.
        const QByteArray before = table.SaveToBytes();
        TLTableModel model(&table);
        TGridSortProxy proxy;
        proxy.setSourceModel(&model);
        // A different sort is set first so the check proves the second call replaces it rather
        // than adding to it.
        proxy.setGridSort({QStringList{"P1_REG_DATE"}, false}); // some other order first
        proxy.setGridSort({fields, ascending});
        QCOMPARE(proxyColumn(proxy, 0), ids);
        QCOMPARE(table.SaveToBytes(), before);
    }

    void russianAlphabeticalOrder_data()
    {
        QTest::addColumn<bool>("titleClick");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QStringList>("expected");
        // Case aside, "ежов" precedes "Елизаров" because ж comes before л, and "Елизаров" precedes
        // "Ёлкин" because Ё counts as Е and и comes before к.
        const QStringList alphabet{"ежов", "Елизаров", "Ёлкин", "Ёлкин", "Жуков", "Яковлев"};
        QStringList reversed = alphabet;
        std::reverse(reversed.begin(), reversed.end());
        QTest::newRow("field sort ascending") << false << true << alphabet;
        QTest::newRow("field sort descending") << false << false << reversed;
        QTest::newRow("title click") << true << true << alphabet;
    }

    // "Ё" is "Е" for the alphabet, not a letter after "Я"; equal names keep the table's order.
    void russianAlphabeticalOrder()
    {
        QFETCH(bool, titleClick);
        QFETCH(bool, ascending);
        QFETCH(QStringList, expected);
        TMemTable table;
        table.AddFieldLine(QStringLiteral("ID, N, 0"));
        table.AddFieldLine(QStringLiteral("NAME, C, 100"));
        table.Open();
        // Ёлкин appears twice, with ids 2 and 6; the last check wants 2 before 6 in either
        // direction, so equal names keep table order even when descending.
        const QStringList names{"Яковлев", "Ёлкин", "Жуков", "Елизаров", "ежов", "Ёлкин"};
        for (int i = 0; i < names.size(); ++i) {
            const int row = table.AppendRaw();
            table.RowData(row)[0] = QString::number(i + 1);
            table.RowData(row)[1] = names.at(i);
        }
        TLTableModel model(&table);
        TGridSortProxy proxy;
        proxy.setSourceModel(&model);
        if (titleClick)
            QCOMPARE(proxy.sortByTitleClick(1), Qt::AscendingOrder);
        else
            proxy.setGridSort({{"NAME"}, ascending});
        QCOMPARE(proxyColumn(proxy, 1), expected);
        const QStringList ids = proxyColumn(proxy, 0);
        QVERIFY(ids.indexOf(u"2") < ids.indexOf(u"6"));
    }

    void titleClickReversesAndFollowsChanges()
    {
        TMemTable table;
        fillDeclarations(table);
        TLTableModel model(&table);
        TGridSortProxy proxy;
        proxy.setSourceModel(&model);
        const int name = table.FieldIndex(QStringLiteral("P1_02_BUYER_NAME"));
        // Russian alphabetical order: Cyrillic names first, letter case aside.
        QCOMPARE(proxy.sortByTitleClick(name), Qt::AscendingOrder);
        QCOMPARE(proxyColumn(proxy, name), (QStringList{"альфа", "Бета", "ООО «Ромашка»", "Zeta \"quoted\""}));
        QCOMPARE(proxy.sortByTitleClick(name), Qt::DescendingOrder);
        QCOMPARE(proxyColumn(proxy, name), (QStringList{"Zeta \"quoted\"", "ООО «Ромашка»", "Бета", "альфа"}));
        // Another column starts ascending again.
        QCOMPARE(proxy.sortByTitleClick(0), Qt::AscendingOrder);
        // A changed value moves its row.
        QVERIFY(table.MoveTo(0));
        // Setting the first row's ID to 99 and posting re-sorts the live proxy by the column
        // clicked last, so 99 moves to the end.
        QVERIFY(table.SetValue(0, QStringLiteral("99")));
        table.Post();
        QCOMPARE(proxyColumn(proxy, 0), (QStringList{"12", "13", "14", "99"}));
        // Titles replace field names in the header.
        proxy.setTitles({{"id", "Идентификатор"}});
        QCOMPARE(proxy.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Идентификатор"));
        QCOMPARE(proxy.headerData(1, Qt::Horizontal).toString(), QStringLiteral("STATUS"));
        // A plain sort(column) from outside replaces the field sort and follows the sort role.
        proxy.setGridSort({{"STATUS", "ID"}, true});
        proxy.setSortRole(TLTableModel::SortRole);
        // A sort by column number drops the field sort, and with SortRole the dates order as
        // dates, descending: 2021 (14), 2020 (12), 2019 (the row now 99), 2018 (13).
        proxy.sort(table.FieldIndex(QStringLiteral("P1_REG_DATE")), Qt::DescendingOrder);
        QVERIFY(proxy.gridSort().isEmpty());
        QCOMPARE(proxyColumn(proxy, 0), (QStringList{"14", "12", "99", "13"}));
    }

    void sortIsKeptInTheSettingsFile()
    {
        QTemporaryDir dir;
        QSettings s(dir.filePath(QStringLiteral("v.ini")), QSettings::IniFormat);
        // The sort is kept in the form's section under SortFields and SortAsc suffixed with the
        // grid name; fields are joined with ";" and descending is stored as "0".
        WriteGridSort(s, QStringLiteral("TFrmSearch"), QStringLiteral("SearchRB"), {{"STATUS", "PRICE_SUM"}, false});
        QCOMPARE(s.value(QStringLiteral("TFrmSearch/SortFieldsSearchRB")).toString(), QStringLiteral("STATUS;PRICE_SUM"));
        QCOMPARE(s.value(QStringLiteral("TFrmSearch/SortAscSearchRB")).toString(), QStringLiteral("0"));
        const TGridSort back = ReadGridSort(s, QStringLiteral("TFrmSearch"), QStringLiteral("SearchRB"));
        QCOMPARE(back, (TGridSort{{"STATUS", "PRICE_SUM"}, false}));
        // A grid with no stored keys reads back as an empty sort.
        QVERIFY(ReadGridSort(s, QStringLiteral("TFrmSearch"), QStringLiteral("Other")).isEmpty());
    }

    // ------------------------------------------------------------ colours

    void rowColoursByStatus()
    {
        QTemporaryDir dir;
        QSettings s(dir.filePath(QStringLiteral("v.ini")), QSettings::IniFormat);
        // Colours are stored as decimal numbers; the UNCOMMON_NDS_RATE item with "bad" is not
        // loaded, so two items are counted.
        s.setValue(QStringLiteral("TFrmOpt/Status_1_ColorRow"), QStringLiteral("255"));
        s.setValue(QStringLiteral("TFrmOpt/Status_1_ColorFont"), QStringLiteral("16777215"));
        s.setValue(QStringLiteral("TFrmOpt/Status_1_fsBold"), QStringLiteral("1"));
        s.setValue(QStringLiteral("TFrmOpt/Status_2_ColorRow"), QStringLiteral("65280"));
        s.setValue(QStringLiteral("TFrmOpt/Status_2_ColorFont"), QStringLiteral("0"));
        s.setValue(QStringLiteral("TFrmOpt/UNCOMMON_NDS_RATE_ColorRow"), QStringLiteral("bad"));
        TRowColors colors = TRowColors::FromSettings(s);
        QCOMPARE(colors.count(), 2);
        QCOMPARE(colors.paint(QStringLiteral("Status_1")), (TRowPaint{255, 16777215, true, true}));
        // A missing item: white background, black font.
        QCOMPARE(colors.paint(QStringLiteral("Status_9")), (TRowPaint{0xFFFFFF, 0, false, true}));
        // The service's items (upper-case names) win.
        TRowColors service;
        // The service names its item in upper case and still replaces Status_2, so item names
        // match with case ignored and the overlay's values win.
        service.set(QStringLiteral("STATUS_2"), {123, 456, false});
        colors.overlay(service);
        QCOMPARE(colors.item(QStringLiteral("Status_2")), (TRowColorItem{123, 456, false}));

        // A count of uncommon-rate items that is empty or "0" colours the row by status; any other
        // count picks UNCOMMON_NDS_RATE.
        QCOMPARE(SearchRowColorItem(QStringLiteral("4"), QStringLiteral("0")), QStringLiteral("Status_4"));
        QCOMPARE(SearchRowColorItem(QStringLiteral("4"), QString()), QStringLiteral("Status_4"));
        QCOMPARE(SearchRowColorItem(QStringLiteral("4"), QStringLiteral("3")), QStringLiteral("UNCOMMON_NDS_RATE"));

        // For payments, "1234" with "1" takes the UNCOMMON_PAYMENT item whole; "0123" with "0"
        // gets only a font colour of its own and a background of -1; "0123" with "1" gets no font
        // of its own.
        colors.set(QStringLiteral("UNCOMMON_PAYMENT"), {111, 222, true});
        QCOMPARE(PaymentRowPaint(colors, QStringLiteral("1234"), QStringLiteral("1")), (TRowPaint{111, 222, true, true}));
        const TRowPaint red = PaymentRowPaint(colors, QStringLiteral("0123"), QStringLiteral("0"));
        QCOMPARE(red.font, 0x0000FF);
        QVERIFY(red.ownFont);
        QCOMPARE(red.background, -1);
        QVERIFY(!PaymentRowPaint(colors, QStringLiteral("0123"), QStringLiteral("1")).ownFont);
    }

    // ------------------------------------------------------------ values

    void numbersAsShown_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        // Blanks and no-break spaces group digits and either a comma or a point marks the
        // decimals; exponents, a second point, words, the empty text and a lone sign are rejected.
        QTest::newRow("grouped") << "1 234 567.89" << true << 1234567.89;
        QTest::newRow("no-break space, comma") << QString::fromUtf8("1\u00a0234,5") << true << 1234.5;
        QTest::newRow("negative") << "-5.25" << true << -5.25;
        QTest::newRow("two points") << "1.2.3" << false << 0.0;
        QTest::newRow("exponent") << "1e5" << false << 0.0;
        QTest::newRow("word") << "abc" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("sign alone") << "-" << false << 0.0;
    }

    void numbersAsShown()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, value);
        double v = 0;
        QCOMPARE(ReadGridNumber(text, &v), ok);
        // The value is compared only when reading succeeds; nothing is required of it on failure.
        if (ok)
            QCOMPARE(v, value);
    }

    void plainIntegers()
    {
        QVERIFY(IsPlainInteger(QStringLiteral("0")));
        QVERIFY(IsPlainInteger(QStringLiteral("700")));
        QVERIFY(IsPlainInteger(QStringLiteral("-12")));
        // A leading zero keeps a code as text, so "0700" is written as it stands while "700"
        // becomes a number, as the workbook check shows.
        QVERIFY(!IsPlainInteger(QStringLiteral("0700")));
        QVERIFY(!IsPlainInteger(QStringLiteral("1234567890123456"))); // more than a spreadsheet keeps exactly
        QVERIFY(!IsPlainInteger(QStringLiteral("12a")));
        QVERIFY(!IsPlainInteger(QString()));
    }

    // ------------------------------------------------------------ exports

    void sumFieldsWrittenAsNumbers_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("everyExport"); // Excel writes it as a number
        QTest::addColumn<bool>("csv");         // CSV writes "1234,50"
        // A sum field is PRICE_SUM_ followed by exactly three digits with case ignored, either
        // NOT_ROUNDING total, or P2_NDS_TOTAL_SUM; among these, PRICE_SUM_933 and P2_NDS_TOTAL_SUM
        // stay as shown in CSV.
        QTest::newRow("price in roubles") << "PRICE_SUM_933" << true << false;
        QTest::newRow("price in dollars") << "PRICE_SUM_840" << true << true;
        QTest::newRow("price in yuan, any currency") << "price_sum_156" << true << true;
        QTest::newRow("not a currency code") << "PRICE_SUM_USD" << false << false;
        QTest::newRow("code too long") << "PRICE_SUM_1234" << false << false;
        QTest::newRow("no code") << "PRICE_SUM_" << false << false;
        QTest::newRow("VAT not rounded") << "P2_NDS_TOTAL_SUM_NOT_ROUNDING" << true << true;
        QTest::newRow("excise not rounded") << "P2_EXCISE_TOTAL_SUM_NOT_ROUNDING" << true << true;
        QTest::newRow("VAT as shown") << "P2_NDS_TOTAL_SUM" << true << false;
    }

    void sumFieldsWrittenAsNumbers()
    {
        QFETCH(QString, field);
        QFETCH(bool, everyExport);
        QFETCH(bool, csv);
        QCOMPARE(IsExportSumField(field), everyExport);
        QCOMPARE(IsCsvSumField(field), csv);
        TMemTable table;
        table.AddFieldLine(field + QStringLiteral(", C, 100"));
        table.Open();
        table.RowData(table.AppendRaw())[0] = QStringLiteral("1 234.5");
        const TExportData data = ExportDataFromTable(table, QStringLiteral("SrchGrd"), {{field, field}}, allRows(table));
        QCOMPARE(data.columns.first().kind, everyExport ? TExportKind::Sum : TExportKind::Text);
        const QStringList lines = QString::fromUtf8(CsvBytes(data).mid(3)).split(QStringLiteral("\r\n"));
        // A CSV sum loses its grouping and gets a comma and two decimals, "1 234.5" becoming
        // "1234,50"; other fields are written as shown.
        QCOMPARE(lines.at(1), csv ? QStringLiteral("\"1234,50\";") : QStringLiteral("\"1 234.5\";"));
    }

    void secondExportTakesTheNextFreeName()
    {
        QTemporaryDir dir;
        TMemTable table;
        fillDeclarations(table);
        const TExportData data = ExportDataFromTable(table, QStringLiteral("SrchGrd"), declarationColumns(), allRows(table));
        QString error;
        for (const auto &[format, ext] : {std::pair{TExportFormat::Excel, ".xlsx"}, std::pair{TExportFormat::Word, ".rtf"},
                                          std::pair{TExportFormat::Csv, ".csv"}}) {
            // For each format two exports go to the same folder: the first takes the grid name
            // plus the extension, the second the first free name with 1 appended.
            const QString first = ExportToFolder(format, data, dir.path(), {}, dir.path(), &error);
            const QString second = ExportToFolder(format, data, dir.path(), {}, dir.path(), &error);
            QCOMPARE(QFileInfo(first).fileName(), QStringLiteral("SrchGrd") + QLatin1String(ext));
            QCOMPARE(QFileInfo(second).fileName(), QStringLiteral("SrchGrd1") + QLatin1String(ext));
        }
        // A name is never a path.
        QCOMPARE(QFileInfo(FirstFreeFileName(dir.path(), QStringLiteral("../x/y"), QStringLiteral(".csv"))).fileName(),
                 QStringLiteral("_x_y.csv"));
        // "../x/y" comes out as "_x_y.csv" and stays inside the target folder, never above it.
        QCOMPARE(QFileInfo(FirstFreeFileName(dir.path(), QStringLiteral("../x/y"), QStringLiteral(".csv"))).absolutePath(),
                 QFileInfo(dir.path()).absoluteFilePath());
        // Only the six files: no working files left behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 6);
    }

    void csvAsTheAuditExportWritesIt()
    {
        TMemTable table;
        fillDeclarations(table);
        const TExportData data = ExportDataFromTable(table, QStringLiteral("ZeroPrt"), declarationColumns(), allRows(table));
        const QByteArray bytes = CsvBytes(data);
        // The bytes begin with a UTF-8 byte-order mark and lines end in CR LF, so the split leaves
        // an empty text after the last row.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 6); // titles, four rows, the empty rest after the last line end
        QCOMPARE(lines.at(0), QStringLiteral("\"Идентификатор\";\"Регистрационный номер\";\"Дата заявления\";"
                                             "\"Дата утверждения\";\"Покупатель\";\"Итоговые суммы НДС\";\"Стоимость\";\"Код ИМНС\";"));
        // PRICE_SUM "1 234.5" -> 1234,50; the VAT total is not one of the CSV sums and stays as shown.
        QCOMPARE(lines.at(1), QStringLiteral("\"11\";\"0001234\";\"05.03.2019\";\"06.03.2019 10:15:00\";"
                                             "\"ООО «Ромашка»\";\"1 234.50\";\"1234,50\";\"0700\";"));
        // Quotes doubled; a sum that is no number written as shown.
        QCOMPARE(lines.at(2), QStringLiteral("\"12\";\"0000007\";\"01.02.2020\";\"\";\"Zeta \"\"quoted\"\"\";\"9.10\";\"abc\";\"700\";"));
        // A whole number gets two decimals after a comma, "7" becoming "7,00".
        QCOMPARE(CsvSumText(QStringLiteral("7")), QStringLiteral("7,00"));
    }

    // A CSV sum has two decimals rounded on its decimal digits, as the grid
    // shows sums; a binary formatter would write 1,00 for 1.005.
    void csvSumText_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("written");
        // Rounding is half up on the written digits: 1.005 gives 1,01 and 2.675 gives 2,68, though
        // the nearest doubles lie just below them; 0.125 goes up to 0,13; 2.6649 looks only at its
        // third decimal, 4, so it stays 2,66.
        QTest::newRow("1.005") << "1.005" << "1,01";
        QTest::newRow("2.675") << "2.675" << "2,68";
        QTest::newRow("0.125") << "0.125" << "0,13";
        QTest::newRow("2.6649") << "2.6649" << "2,66";
        QTest::newRow("grouped with a comma") << "1 234,5" << "1234,50";
        QTest::newRow("negative") << "-0.5" << "-0,50";
        // Text that is no number is written unchanged.
        QTest::newRow("no number") << "abc" << "abc";
    }
    void csvSumText()
    {
        QFETCH(QString, shown);
        QFETCH(QString, written);
        QCOMPARE(CsvSumText(shown), written);
    }

    void excelReadBackWithOpenpyxl()
    {
        // Debian's interpreter, where python3-openpyxl lives (a user's own python3 may come first on PATH).
        QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
        if (python.isEmpty())
            python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        // Without an interpreter able to import openpyxl the test is skipped, not failed.
        if (python.isEmpty() || !runTool(python, {"-c", "import openpyxl"}))
            QSKIP("python3-openpyxl is not installed (scripts/debian-packages.txt)");
        QTemporaryDir dir;
        TMemTable table;
        fillDeclarations(table);
        const QByteArray before = table.SaveToBytes();
        const TExportData data = ExportDataFromTable(table, QStringLiteral("SrchGrd"), declarationColumns(), allRows(table));
        QString error;
        const QString path = dir.filePath(QStringLiteral("SrchGrd.xlsx"));
        QVERIFY2(WriteXlsx(data, path, dir.path(), &error), qPrintable(error));
        // Values were converted while writing: the table is as it was.
        QCOMPARE(table.SaveToBytes(), before);

        // The script prints one JSON object: for each cell its Python type name, its value with
        // date-times as text, number format, bold, font size and horizontal alignment, followed by
        // the sheet's orientation and column widths.
        const char *script = R"(
import json, sys, datetime, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.active
cells = []
for row in ws.iter_rows(min_row=1, max_row=ws.max_row):
    out = []
    for c in row:
        v = c.value
        kind = type(v).__name__
        if isinstance(v, datetime.datetime):
            v = v.strftime('%Y-%m-%d %H:%M')
        out.append({'t': kind, 'v': v, 'f': c.number_format, 'b': bool(c.font.b), 's': c.font.sz,
                    'h': c.alignment.horizontal})
    cells.append(out)
widths = [ws.column_dimensions[openpyxl.utils.get_column_letter(i + 1)].width for i in range(ws.max_column)]
print(json.dumps({'cells': cells, 'orientation': ws.page_setup.orientation, 'widths': widths}))
)";
        // A failed run yields empty output, which parses to an empty object and fails the next
        // check with that output shown.
        const QByteArray out = runTool(python, {"-c", QString::fromLatin1(script), path}).value_or(QByteArray());
        const QJsonObject doc = QJsonDocument::fromJson(out).object();
        QVERIFY2(!doc.isEmpty(), out.constData());
        QCOMPARE(doc.value("orientation").toString(), QStringLiteral("landscape"));
        const QJsonArray rows = doc.value("cells").toArray();
        // Five rows: the title row and the four declarations.
        QCOMPARE(rows.size(), 5);
        auto cell = [&](int r, int c) { return rows.at(r).toArray().at(c).toObject(); };
        // Titles: bold, size 12, centred.
        QCOMPARE(cell(0, 1).value("v").toString(), QStringLiteral("Регистрационный номер"));
        QVERIFY(cell(0, 1).value("b").toBool());
        QCOMPARE(cell(0, 1).value("s").toDouble(), 12.0);
        QCOMPARE(cell(0, 1).value("h").toString(), QStringLiteral("center"));
        // Integer field: a number in format "0"; codes keep their zeros as text.
        QCOMPARE(cell(1, 0).value("t").toString(), QStringLiteral("int"));
        QCOMPARE(cell(1, 0).value("f").toString(), QStringLiteral("0"));
        QCOMPARE(cell(1, 1).value("t").toString(), QStringLiteral("str"));
        QCOMPARE(cell(1, 1).value("v").toString(), QStringLiteral("0001234"));
        QCOMPARE(cell(1, 1).value("f").toString(), QStringLiteral("@"));
        QCOMPARE(cell(1, 7).value("v").toString(), QStringLiteral("0700"));
        // Row 2's code 700 has no leading zero and is written as an integer.
        QCOMPARE(cell(2, 7).value("t").toString(), QStringLiteral("int"));
        // Dates are dates in the date format; date-times keep their time.
        QCOMPARE(cell(1, 2).value("t").toString(), QStringLiteral("datetime"));
        QCOMPARE(cell(1, 2).value("v").toString(), QStringLiteral("2019-03-05 00:00"));
        QCOMPARE(cell(1, 2).value("f").toString(), QStringLiteral("dd.mm.yyyy"));
        QCOMPARE(cell(1, 3).value("v").toString(), QStringLiteral("2019-03-06 10:15"));
        QCOMPARE(cell(1, 3).value("f").toString(), QStringLiteral("dd.mm.yyyy hh:mm"));
        // Sums: numbers in the general format; one that is no number stays as shown.
        QCOMPARE(cell(1, 5).value("t").toString(), QStringLiteral("float"));
        QCOMPARE(cell(1, 5).value("v").toDouble(), 1234.5);
        QCOMPARE(cell(1, 5).value("f").toString(), QStringLiteral("General"));
        QCOMPARE(cell(3, 5).value("v").toDouble(), 10000.0);
        QCOMPARE(cell(4, 5).value("v").toDouble(), -5.25);
        QCOMPARE(cell(2, 6).value("v").toString(), QStringLiteral("abc"));
        QCOMPARE(cell(1, 4).value("v").toString(), QStringLiteral("ООО «Ромашка»"));
        QCOMPARE(cell(1, 4).value("h").toString(), QStringLiteral("left"));
        // Widths fitted to the texts: the long buyer column is wider than the short id.
        const QJsonArray widths = doc.value("widths").toArray();
        // Either the buyer column is wider than the id column or the registration-number column is
        // wider than 20; the next check needs that column at least as wide as its title has
        // characters.
        QVERIFY(widths.at(4).toDouble() > widths.at(0).toDouble() || widths.at(1).toDouble() > 20);
        QVERIFY(widths.at(1).toDouble() >= QStringLiteral("Регистрационный номер").size());
    }

    void wordReadBackWithUnrtf()
    {
        const QString unrtf = QStandardPaths::findExecutable(QStringLiteral("unrtf"));
        if (unrtf.isEmpty())
            QSKIP("unrtf is not installed (scripts/debian-packages.txt)");
        QTemporaryDir dir;
        TMemTable table;
        fillDeclarations(table);
        const TExportData data = ExportDataFromTable(table, QStringLiteral("SrchGrd"), declarationColumns(), allRows(table));
        const QString path = dir.filePath(QStringLiteral("SrchGrd.rtf"));
        QString error;
        QVERIFY2(WriteRtf(data, path, &error), qPrintable(error));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray raw = f.readAll();
        // Plain ASCII on disk: every Cyrillic letter is an escape.
        QVERIFY(std::all_of(raw.cbegin(), raw.cend(), [](char c) { return uchar(c) < 0x80; }));
        QVERIFY(raw.contains("\\landscape"));
        // "Р" and "«" as their codes, then their windows-1251 bytes for readers that skip the codes.
        QVERIFY(raw.contains("\\u1056\\'d0"));
        QVERIFY(raw.contains("\\u171\\'ab"));
        // The HTML form: unrtf's plain text form cannot carry characters beyond its 8-bit set.
        QString text = QString::fromUtf8(runTool(unrtf, {"--html", path}).value_or(QByteArray()));
        // Numeric references are turned back into characters by walking the matches and copying
        // the text between them; each reference becomes one UTF-16 unit.
        static const QRegularExpression entity(QStringLiteral("&#(\\d+);"));
        QString decoded;
        qsizetype at = 0;
        for (auto it = entity.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            decoded += text.mid(at, m.capturedStart() - at);
            decoded += QChar(char16_t(m.captured(1).toUInt()));
            at = m.capturedEnd();
        }
        decoded += text.mid(at);
        // Its tags fall between words: only the text counts.
        static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
        // Named entities for quotes and guillemets are replaced after tags are removed and blanks
        // collapsed, so texts split over tags or lines compare as whole phrases.
        text = decoded.remove(tag).simplified().replace(QStringLiteral("&quot;"), QStringLiteral("\"")).replace(QStringLiteral("&laquo;"), QStringLiteral("«"))
                   .replace(QStringLiteral("&raquo;"), QStringLiteral("»"));
        // Titles, a Cyrillic name in guillemets, a quoted Latin name, a code with leading zeros
        // and a grouped sum must all survive.
        for (const char *expected : {"Регистрационный номер", "ООО «Ромашка»", "альфа", "Zeta \"quoted\"", "0001234",
                                     "1 234.50"})
            QVERIFY2(text.contains(QString::fromUtf8(expected)), qPrintable(QString::fromUtf8(expected) + u'\n' + text));
    }

    void textLongerThanACellHolds()
    {
        // A cell of a workbook holds 32,767 characters: a longer text is cut, the export goes on.
        QTemporaryDir dir;
        // The first list holds the titles and the second the only row; the price title's column is
        // classed as a sum, and the 40,000-character text exceeds what a cell holds.
        const TExportData data = ExportDataFromTexts(
            QStringLiteral("Grd"), {{"Стоимость товара (работы)", "Описание"}, {"1 000.5", QString(40000, u'ж')}});
        QCOMPARE(data.columns.at(0).kind, TExportKind::Sum);
        QString error;
        QVERIFY2(WriteXlsx(data, dir.filePath(QStringLiteral("Grd.xlsx")), dir.path(), &error), qPrintable(error));
    }

    void failedExportLeavesNoFileAndSaysWhy()
    {
        QTemporaryDir dir;
        TMemTable table;
        fillDeclarations(table);
        const TExportData data = ExportDataFromTable(table, QStringLiteral("SrchGrd"), declarationColumns(), allRows(table));
        QString error;
        // The workbook is complete but cannot take its name (a folder of that
        // name, or a file that appeared meanwhile): its working file goes, the
        // file already there stays as it was.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("SrchGrd.xlsx")));
        QVERIFY(!WriteXlsx(data, dir.filePath(QStringLiteral("SrchGrd.xlsx")), dir.path(), &error));
        QVERIFY2(error.startsWith(QStringLiteral("Не удалось сохранить файл")), qPrintable(error));
        // After the failure the folder holds no file at all, hidden or not, so the working file
        // was removed.
        QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        QFile existing(dir.filePath(QStringLiteral("Other.xlsx")));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("mine");
        existing.close();
        // Writing over an existing file fails too, and "mine" is still its whole content.
        QVERIFY(!WriteXlsx(data, existing.fileName(), dir.path(), &error));
        QVERIFY(existing.open(QIODevice::ReadOnly));
        QCOMPARE(existing.readAll(), QByteArray("mine"));
        existing.close();
        // The folder is emptied so the later checks can count its files.
        QVERIFY(existing.remove());
        QVERIFY(QDir(dir.path()).rmdir(QStringLiteral("SrchGrd.xlsx")));
        // A folder that is not there.
        error.clear();
        // An export into a folder that does not exist returns an empty path and an error that says
        // the folder is unavailable.
        QVERIFY(ExportToFolder(TExportFormat::Csv, data, dir.filePath(QStringLiteral("gone")), {}, dir.path(), &error).isEmpty());
        QVERIFY2(error.contains(QStringLiteral("недоступна")), qPrintable(error));
        // The target's folder is a file.
        error.clear();
        QFile blocker(dir.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // With a file where the folder should be, both writers fail and the only entry left is
        // that blocking file.
        QVERIFY(!WriteRtf(data, dir.filePath(QStringLiteral("file/SrchGrd.rtf")), &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!WriteXlsx(data, dir.filePath(QStringLiteral("file/SrchGrd.xlsx")), dir.path(), &error));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"file"});
    }
};

QTEST_GUILESS_MAIN(TestGrid)
#include "test_grid.moc"
