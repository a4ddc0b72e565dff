// Goods items of a declaration model without controls: an item read as the
// item window holds it and stored back, the transport documents, the load
// fix-ups, the whole-declaration recalculation of the payer mode, the totals,
// and velaris-cli recalc on a fixture file.
#include "declaration/DeclarationFormat.h"
#include "declaration/DeclarationRules.h"
#include "declaration/GoodsItems.h"
#include "declaration/MnsDocument.h"
#include "document/MemTable.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace velaris;
using namespace velaris::goods;

namespace {

// Every fixture path is joined under the folder named by VELARIS_TEST_DATA; an unset variable
// leaves a path that starts at "/".
QString dataPath(const QString &relative) { return qEnvironmentVariable("VELARIS_TEST_DATA") + u'/' + relative; }

// One static descriptor table serves every test in this file: it is loaded from the shipped
// library folder on the first call and, since it stays active afterwards, is not loaded again.
TMemTable &descriptor()
{
    static TMemTable table;
    if (!table.Active())
        decl::LoadShippedDescriptor(QStringLiteral(VELARIS_LIB_DIR), table);
    return table;
}

// The rates of the fixture cache and the reduced rate of the shipped book's heading 0401.
struct Books {
    // rates comes from the fixture cache, while reduced is built in memory with one row, so only
    // heading 0401 has a reduced rate; its "10" shows up as the 10.0 VAT rate of the fourth item
    // in the payer-mode recalculation.
    TMemTable rates, reduced;
    Books()
    {
        rates.LoadFromFile(dataPath(QStringLiteral("rates/rates.stbl")));
        reduced.AddFieldLine(QStringLiteral("code, C, 10"));
        reduced.AddFieldLine(QStringLiteral("item, C, 10"));
        reduced.Open();
        const int r = reduced.AppendRaw();
        reduced.SetCell(r, 0, QStringLiteral("0401"));
        reduced.SetCell(r, 1, QStringLiteral("10"));
    }
};

// The index is the item's zero-based position among the goods container's children, in file order.
TMnsObject *item(TMnsObject &root, int index) { return GoodsContainer(root)->ChildObjects().Object(index); }

QString xmlAttr(const QString &xml, int commodity, const char *name)
{
    // The value of an attribute of the commodity-th <commodity element of a writer's output.
    qsizetype at = -1;
    // Each pass searches from one past the previous hit, so after commodity + 1 passes the
    // position is the start of the wanted element; index 0 is the first commodity.
    for (int i = 0; i <= commodity; ++i)
        at = xml.indexOf(QLatin1String("<commodity"), at + 1);
    const qsizetype end = xml.indexOf(u'>', at);
    const QString head = xml.mid(at, end - at);
    // The key carries a leading blank and " = \"" with spaces, the way the writer spells
    // attributes, so an attribute whose name merely ends in the wanted name does not match.
    const QString key = u' ' + QLatin1String(name) + QStringLiteral(" = \"");
    const qsizetype v = head.indexOf(key);
    // A missing attribute gives a marker that no expected value equals, so a comparison shows the
    // absence plainly instead of matching an empty value.
    if (v < 0)
        return QStringLiteral("<absent>");
    const qsizetype from = v + key.size();
    return head.mid(from, head.indexOf(u'"', from) - from);
}

} // namespace

class TestGoodsItems : public QObject
{
    Q_OBJECT

private:
    // Each test gets its own freshly read declaration, so values one test changes never reach
    // another; a failed read is only warned about, and the test's comparisons then fail.
    std::unique_ptr<TMnsObject> open()
    {
        auto root = std::make_unique<TMnsObject>(descriptor(), TTypeWork::twLocal);
        QString error;
        if (!decl::OpenDeclarationFile(dataPath(QStringLiteral("declarations/goods.xml")), *root, &error))
            qWarning("%s", qPrintable(error));
        return root;
    }

private Q_SLOTS:
    // Items 6, 4 and 1 of the fixture stand for a specific-excise item, an item whose VAT type
    // reads as 1, and an item with two transport documents, the first of them an empty row.
    void readItem_asTheItemWindowHoldsIt()
    {
        auto root = open();
        TReadOptions options;
        options.standardVatRate = QStringLiteral("20");
        const TItemFields specific = ReadItem(*item(*root, 6), options);
        QCOMPARE(specific.exciseItem, 1);
        QCOMPARE(specific.vatItem, 3);
        QCOMPARE(specific.fixedUnit, QStringLiteral("112"));
        QCOMPARE(specific.c[14], QStringLiteral("50.0")); // money fields in display form
        QCOMPARE(specific.c[16], QStringLiteral("1.2"));
        QCOMPARE(specific.c[18], QStringLiteral("20.0"));
        QCOMPARE(specific.c[13], QStringLiteral("05.07.2016"));
        QCOMPARE(specific.transdocs, (QList<QPair<QString, QString>>{{QString(), QString()}})); // one empty row
        const TItemFields exempt = ReadItem(*item(*root, 4), options);
        QCOMPARE(exempt.vatItem, 1);
        const TItemFields two = ReadItem(*item(*root, 1), options);
        QCOMPARE(two.transdocs.size(), 2);
        QCOMPARE(two.transdocs.at(1), qMakePair(QStringLiteral("CMR 2"), QStringLiteral("02.07.2016")));
        // An empty VAT rate is the standard one of the settings.
        GoodsColumn(*item(*root, 0), 18)->SetValue(QString());
        options.standardVatRate = QStringLiteral("18");
        QCOMPARE(ReadItem(*item(*root, 0), options).c[18], QStringLiteral("18.0"));
        // The flags follow the version reason when asked, the stored values otherwise.
        GoodsColumn(*item(*root, 0), kColNewPrice)->SetValue(QStringLiteral("1"));
        QVERIFY(ReadItem(*item(*root, 0), options).newPrice);
        // With fromReason set, the stored "1" no longer counts: under reason "6" newPrice is off
        // and inReturn on, the same split that normaliseFlags_byReason expects for reason 6.
        options.fromReason = true;
        options.versionReason = QStringLiteral("6");
        const TItemFields byReason = ReadItem(*item(*root, 0), options);
        QVERIFY(!byReason.newPrice);
        QVERIFY(byReason.inReturn);
    }

    // What the item window gives back is stored in the item: every column,
    // the types, flags and unit; the transport documents become the list's
    // rows that have a number; the grid of BYN sums gets two decimals.
    void writeItem_storesTheFieldsAndTheListOfDocuments()
    {
        auto root = open();
        TMnsObject &second = *item(*root, 1);
        // Reading with default options and writing changed fields back exercises the round trip
        // the item window makes.
        TItemFields f = ReadItem(second, {});
        f.c[2] = QStringLiteral("Часы наручные");
        f.c[15] = QStringLiteral("1234,5");
        f.exciseItem = 4;
        f.vatItem = 2;
        f.inReturn = true;
        f.transdocs = {{QStringLiteral("A"), QStringLiteral("01.07.2016")}, {QString(), QString()},
                       {QStringLiteral("B"), QStringLiteral("03.07.2016")}};
        WriteItem(second, f, QStringLiteral("BYN"));
        QCOMPARE(GoodsColumn(second, 2)->GetText(), QStringLiteral("Часы наручные"));
        // The comma typed as the decimal sign in "1234,5" is stored with a point; the currency
        // affects only the grid form, where BYN pads to "1 234.50" and BYR keeps "1 234.5".
        QCOMPARE(GoodsColumn(second, 15)->GetXmlText(), QStringLiteral("1234.5"));
        QCOMPARE(GridText(second, 15, QStringLiteral("BYN")), QStringLiteral("1 234.50"));
        QCOMPARE(GridText(second, 15, QStringLiteral("BYR")), QStringLiteral("1 234.5"));
        QCOMPARE(second.FindByTag(QStringLiteral("excise_type"))->GetText(), QStringLiteral("4"));
        QCOMPARE(second.FindByTag(QStringLiteral("nds_type"))->GetText(), QStringLiteral("2"));
        const QString xml = root->ToXml(false);
        // The flags reach the XML as 0 or 1: inReturn set to true becomes "1", and new_price, left
        // as read, "0".
        QCOMPARE(xmlAttr(xml, 1, "in_return"), QStringLiteral("1"));
        QCOMPARE(xmlAttr(xml, 1, "new_price"), QStringLiteral("0"));
        // The middle empty row is dropped, so A and B remain in their order and nothing else does.
        QCOMPARE(TransportDocuments(second),
                 (QList<QPair<QString, QString>>{{QStringLiteral("A"), QStringLiteral("01.07.2016")},
                                                 {QStringLiteral("B"), QStringLiteral("03.07.2016")}}));
        // The grid's columns 9 and 10 as an opened declaration shows them.
        QString series = QStringLiteral("left from the last item"), dates;
        // series starts with leftover text to prove the call replaces it rather than appends; with
        // two documents each text is followed by "; ", the trailing one included.
        TransportColumnTexts(second, &series, &dates);
        QCOMPARE(series, QStringLiteral("A; B; "));
        QCOMPARE(dates, QStringLiteral("01.07.2016; 03.07.2016; "));
        // Every document gone from the list: none stays with the item.
        f.transdocs = {{QString(), QString()}};
        WriteItem(second, f, QStringLiteral("BYN"));
        QVERIFY(TransportDocuments(second).isEmpty());
    }

    // The empty transport-document row belongs to the second item: storing
    // that item drops it, whatever the first item holds.
    void emptyTransportRows_ofTheItemStored()
    {
        auto root = open();
        // Before storing, the second item lists two rows, the empty one and CMR 2; after one
        // read-and-write round trip only CMR 2 is left, and the first item, never stored, still
        // holds its single document.
        QCOMPARE(TransportDocuments(*item(*root, 1)).size(), 2);
        WriteItem(*item(*root, 1), ReadItem(*item(*root, 1), {}), QStringLiteral("BYN"));
        QCOMPARE(TransportDocuments(*item(*root, 1)),
                 (QList<QPair<QString, QString>>{{QStringLiteral("CMR 2"), QStringLiteral("02.07.2016")}}));
        QCOMPARE(TransportDocuments(*item(*root, 0)).size(), 1);
        // One document alone goes without the separator.
        QString series, dates;
        TransportColumnTexts(*item(*root, 1), &series, &dates);
        QCOMPARE(series, QStringLiteral("CMR 2"));
        QCOMPARE(dates, QStringLiteral("02.07.2016"));
    }

    void joinTransportTexts_data()
    {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("joined");
        QTest::newRow("one document alone") << QStringList{QStringLiteral("A")} << "A";
        QTest::newRow("two, each followed by the separator") << QStringList{QStringLiteral("A"), QStringLiteral("B")} << "A; B; ";
        // The separator follows from how many entries there are, not how many are filled: "A" with
        // an empty second entry still gets "; ", while the empty entry itself adds nothing.
        QTest::newRow("an empty row left out") << QStringList{QStringLiteral("A"), QString()} << "A; ";
        // A single empty entry joins to the empty string.
        QTest::newRow("nothing") << QStringList{QString()} << "";
    }
    void joinTransportTexts()
    {
        QFETCH(QStringList, values);
        QFETCH(QString, joined);
        QCOMPARE(JoinTransportTexts(values), joined);
    }

    void goodsFixups_numbersSumsAndFlags_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("firstNumber");
        // Reasons 1 and 4 renumber the items from 1; under 5 and 6 the first item keeps its stored
        // number 7.
        QTest::newRow("primary: renumbered") << "1" << "1";
        QTest::newRow("replacement: renumbered") << "4" << "1";
        QTest::newRow("price increase: numbers kept") << "5" << "7";
        QTest::newRow("partial return: numbers kept") << "6" << "7";
    }
    void goodsFixups_numbersSumsAndFlags()
    {
        QFETCH(QString, reason);
        QFETCH(QString, firstNumber);
        auto root = open();
        decl::RecordValue(*root, QStringLiteral("version_reason_id"))->SetValue(reason);
        decl::ApplyGoodsFixups(*root);
        QCOMPARE(GoodsColumn(*item(*root, 0), 1)->GetText(), firstNumber);
        // The exempt item's empty VAT sum is "0"; the others keep theirs empty.
        QCOMPARE(GoodsColumn(*item(*root, 4), 20)->GetText(), QStringLiteral("0.0"));
        QCOMPARE(GoodsColumn(*item(*root, 2), 20)->GetText(), QString());
        // After the fix-ups the two flags are stored in different spellings, "false" for the price
        // increase and "0" for the return.
        QCOMPARE(GoodsColumn(*item(*root, 0), kColNewPrice)->GetText(), QStringLiteral("false"));
        QCOMPARE(GoodsColumn(*item(*root, 0), kColInReturn)->GetText(), QStringLiteral("0"));
    }

    void normaliseFlags_byReason_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("increased");
        QTest::addColumn<QString>("returned");
        QTest::newRow("1 clears both") << "1" << "0" << "0";
        QTest::newRow("5 keeps the price increase") << "5" << "1" << "0";
        QTest::newRow("6 keeps the return") << "6" << "0" << "1";
        QTest::newRow("4 keeps both") << "4" << "1" << "1";
    }
    void normaliseFlags_byReason()
    {
        QFETCH(QString, reason);
        QFETCH(QString, increased);
        QFETCH(QString, returned);
        auto root = open();
        // Both flags are set first, one as "true" and one as "1"; the XML then shows which flag
        // each reason lets stay, always written as 0 or 1.
        GoodsColumn(*item(*root, 0), kColNewPrice)->SetValue(QStringLiteral("true"));
        GoodsColumn(*item(*root, 0), kColInReturn)->SetValue(QStringLiteral("1"));
        decl::NormaliseGoodsFlags(*root, reason);
        const QString xml = root->ToXml(false);
        QCOMPARE(xmlAttr(xml, 0, "new_price"), increased);
        QCOMPARE(xmlAttr(xml, 0, "in_return"), returned);
    }

    // "Пересчитать все товары" of the payer mode over the fixture: a rate from
    // the cache where none was typed, typed rates kept, the units of the payer
    // table, the reduced rate of heading 0401, an old-rouble item of a new
    // declaration, the specific excise.
    void recalculateGoods_payerMode()
    {
        auto root = open();
        Books books;
        // "20" is the standard VAT rate for items without one; the closing true is what the later
        // check of the flags against the version reason relies on.
        RecalculateGoods(*root, PayerRateLookup(&books.rates), ReducedRateLookup(&books.reduced), QStringLiteral("20"), true);
        const QString cur = QStringLiteral("BYN");
        auto grid = [&](int i, int c) { return GridText(*item(*root, i), c, cur); };
        // Worked values: item 0's VAT 40.20 is 20% of 201.00; item 2's cost 3.30 is its 3.0 plus
        // the excise 0.30 of column 19, and 0.66 is 20% of 3.30; item 3 takes the reduced 10.0 of
        // heading 0401; item 5's 407.00 is 20% of 2 035.00; the exempt item 4 pays 0.00.
        QCOMPARE(grid(0, 8), QStringLiteral("2.01"));
        QCOMPARE(grid(0, 15), QStringLiteral("201.00"));
        QCOMPARE(grid(0, 20), QStringLiteral("40.20"));
        QCOMPARE(grid(1, 8), QStringLiteral("2.5"));
        QCOMPARE(grid(1, 15), QStringLiteral("250.00"));
        QCOMPARE(grid(2, 14), QStringLiteral("3.0"));
        QCOMPARE(grid(2, 19), QStringLiteral("0.30"));
        QCOMPARE(grid(2, 15), QStringLiteral("3.30"));
        QCOMPARE(grid(2, 20), QStringLiteral("0.66"));
        QCOMPARE(grid(3, 18), QStringLiteral("10.0"));
        QCOMPARE(grid(3, 20), QStringLiteral("200.00"));
        QCOMPARE(grid(4, 20), QStringLiteral("0.00"));
        QCOMPARE(grid(5, 15), QStringLiteral("2 035.00"));
        QCOMPARE(grid(5, 20), QStringLiteral("407.00"));
        QCOMPARE(grid(6, 19), QStringLiteral("60.00"));
        QCOMPARE(grid(6, 15), QStringLiteral("80.00"));
        // Started from the action: the flags follow the version reason.
        QCOMPARE(xmlAttr(root->ToXml(false), 0, "new_price"), QStringLiteral("0"));

        // Column 15 totals 201.00 + 250.00 + 3.30 + 2 000.00 + 100.00 + 2 035.00 + 80.00 = 4
        // 669.30; excise to pay is 0.30 + 60.00 = 60.30 and VAT to pay 40.20 + 50.00 + 0.66 +
        // 200.00 + 0.00 + 407.00 + 16.00 = 713.86, while sum19 and sum20 hold those amounts
        // rounded to whole units, 60.0 and 714.0.
        const TGoodsTotals totals = ComputeTotals(7, grid, QStringLiteral("1"));
        QCOMPARE(totals.sum15, QStringLiteral("4 669.30"));
        QCOMPARE(totals.sum19, QStringLiteral("60.0"));
        QCOMPARE(totals.sum20, QStringLiteral("714.0"));
        QCOMPARE(totals.exciseToPay, QStringLiteral("60.30"));
        QCOMPARE(totals.vatToPay, QStringLiteral("713.86"));
        QCOMPARE(totals.sum6, QStringLiteral("2 360.0"));
    }

    // Under a price increase only the items taking part count; a cell that is
    // no number is named with its item and column, and the others still count.
    void totals_priceIncreaseAndUnreadableCells()
    {
        // Each row gives one item's price-increase flag, column-15 cost and column-20 VAT; the
        // third row spells its flag "true" and has a cost that is no number.
        const QList<QStringList> rows = {{"1", "100.00", "10.40"}, {"0", "200.00", "20.30"}, {"true", "abc", "5"}};
        auto cell = [&](int i, int column) {
            switch (column) {
            case kColNewPrice: return rows.at(i).at(0);
            case 15: return rows.at(i).at(1);
            case 20: return rows.at(i).at(2);
            default: return QString();
            }
        };
        // Under reason 1 every item counts: costs 100.00 + 200.00 = 300.00, with "abc" reported as
        // item 2, column 15, and VAT 10.40 + 20.30 + 5 = 35.70.
        const TGoodsTotals all = ComputeTotals(3, cell, QStringLiteral("1"));
        QCOMPARE(all.sum15, QStringLiteral("300.00"));
        QCOMPARE(all.vatToPay, QStringLiteral("35.70"));
        QCOMPARE(all.unreadable, (QList<QPair<int, int>>{{2, 15}}));
        // Under reason 5 only flagged items count, "1" and "true" alike: cost 100.00, the third's
        // being unreadable, and VAT 10.40 + 5 = 15.40, while sum6 stays empty.
        const TGoodsTotals increase = ComputeTotals(3, cell, QStringLiteral("5"));
        QCOMPARE(increase.sum15, QStringLiteral("100.00"));
        QCOMPARE(increase.vatToPay, QStringLiteral("15.40"));
        QCOMPARE(increase.sum6, QString());
    }

    void cli_recalcTable()
    {
        QProcess cli;
        cli.start(QStringLiteral(VELARIS_CLI),
                  {QStringLiteral("recalc"), dataPath(QStringLiteral("declarations/goods.xml")), QStringLiteral("--table"),
                   QStringLiteral("--rates"), dataPath(QStringLiteral("rates/rates.stbl"))});
        QVERIFY(cli.waitForFinished(30000));
        QCOMPARE(cli.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(cli.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        // Each item line holds a running number followed by the item's columns 14, 15, 19 and 20,
        // empty where the item has none; the totals line repeats the in-process figures 4 669.30,
        // 60.0, 714.0, 60.30 and 713.86.
        QCOMPARE(lines, (QStringList{
                            QStringLiteral("1\t\t201.00\t\t40.20"),
                            QStringLiteral("2\t\t250.00\t\t50.00"),
                            QStringLiteral("3\t3.0\t3.30\t0.30\t0.66"),
                            QStringLiteral("4\t\t2 000.00\t\t200.00"),
                            QStringLiteral("5\t\t100.00\t\t0.00"),
                            QStringLiteral("6\t\t2 035.00\t\t407.00"),
                            QStringLiteral("7\t50.0\t80.00\t60.00\t16.00"),
                            QStringLiteral("totals\t4 669.30\t60.0\t714.0\t60.30\t713.86"),
                        }));
    }

    void cli_recalcWritesTheDeclaration()
    {
        QTemporaryDir dir;
        // The result is written with -o into a temporary folder and opened again as a declaration,
        // so the checks see what the file holds.
        const QString out = dir.filePath(QStringLiteral("out.xml"));
        QProcess cli;
        cli.start(QStringLiteral(VELARIS_CLI), {QStringLiteral("recalc"), dataPath(QStringLiteral("declarations/goods.xml")),
                                                QStringLiteral("-o"), out, QStringLiteral("--rates"),
                                                dataPath(QStringLiteral("rates/rates.stbl"))});
        QVERIFY(cli.waitForFinished(30000));
        QCOMPARE(cli.exitCode(), 0);
        TMnsObject root(descriptor(), TTypeWork::twLocal);
        QString error;
        QVERIFY2(decl::OpenDeclarationFile(out, root, &error), qPrintable(error));
        // The file holds the XML form, 40.2 without the grid's trailing zero; the totals land in
        // P2_NDS_TOTAL_SUM and P2_EXCISE_TOTAL_SUM as the rounded 714.0 and 60.0, and the second
        // item's empty transport row is gone.
        QCOMPARE(GoodsColumn(*item(root, 0), 20)->GetXmlText(), QStringLiteral("40.2"));
        QCOMPARE(decl::RecordValue(root, QStringLiteral("P2_NDS_TOTAL_SUM"))->GetXmlText(), QStringLiteral("714.0"));
        QCOMPARE(decl::RecordValue(root, QStringLiteral("P2_EXCISE_TOTAL_SUM"))->GetXmlText(), QStringLiteral("60.0"));
        QCOMPARE(TransportDocuments(*item(root, 1)).size(), 1);
    }

    void cli_recalcRefusesWhatItCannotRead_data()
    {
        QTest::addColumn<QString>("content");
        // A null QString marks the case where no input file is written at all; the other rows are
        // written as given.
        QTest::newRow("not well-formed") << "<registry_document decl_num=\"1\"";
        QTest::newRow("no declaration") << "<?xml version=\"1.0\"?><other/>";
        QTest::newRow("missing file") << QString();
    }
    void cli_recalcRefusesWhatItCannotRead()
    {
        QFETCH(QString, content);
        QTemporaryDir dir;
        const QString in = dir.filePath(QStringLiteral("in.xml"));
        const QString out = dir.filePath(QStringLiteral("out.xml"));
        if (!content.isNull()) {
            QFile f(in);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content.toUtf8());
        }
        QProcess cli;
        cli.start(QStringLiteral(VELARIS_CLI), {QStringLiteral("recalc"), in, QStringLiteral("-o"), out});
        QVERIFY(cli.waitForFinished(30000));
        // A refusal is exit code 2 with a message on standard error containing either word; no
        // output file may appear and standard output must stay empty.
        QCOMPARE(cli.exitCode(), 2);
        const QString message = QString::fromUtf8(cli.readAllStandardError());
        QVERIFY2(message.contains(QStringLiteral("Ошибка")) || message.contains(QStringLiteral("Файл")), qPrintable(message));
        QVERIFY(!QFile::exists(out));
        QVERIFY(cli.readAllStandardOutput().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestGoodsItems)
#include "test_goods_items.moc"
