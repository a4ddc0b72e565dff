/*
 * Tests the XML-to-table mapper end to end: a Fixture wires one named slot of a TXmlTree and a
 * TLList into a TXmlToDsItem, loads an answer into the slot, runs Execute and reads back the kept
 * field lines ("name, type letter, length") and the cells of the resulting memory table.
 * Data-driven cases pin how a column's type follows from all its values, how element text and
 * entities are read, how dates are parsed or rejected, and how field rules keyed by slot name
 * reshape columns. Other tests reach the same mapping through ShowXmlInGrid, XmlToDataSet, a sort
 * proxy over the table model and the command-line tool run as a child process.
 */
#include "document/TableModel.h"
#include "document/XmlToDsItem.h"

#include "base/AnswerFieldRules.h"
#include "base/AppHome.h"
#include "declaration/DescriptorColumns.h"

#include <QProcess>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTest>

using namespace velaris;

// Registers TFieldRule with Qt's meta-type system so the rules test can carry rule lists through
// QTest data columns.
Q_DECLARE_METATYPE(velaris::TFieldRule)

namespace {

// A tree, a table list and the general mapper, as the data module has them.
struct Fixture {
    // Holds the named XML slots; the mapper reads the slot named by XmlItemName from it.
    TXmlTree tree;
    // Receives the mapped table under DsItemName; repeated Execute calls reuse the same item,
    // which is why tests can keep an earlier item pointer.
    TLList lists;
    TXmlToDsItem mapper;

    // The default slot "resp" matters: the general rules change some columns only for that exact
    // slot name, as fieldAdjustments shows for id_decl.
    explicit Fixture(const QString &slot = QStringLiteral("resp"))
    {
        mapper.XmlItems = &tree;
        mapper.DsItems = &lists;
        mapper.XmlItemName = slot;
        mapper.DsItemName = QStringLiteral("table");
        mapper.RootNodeName = QStringLiteral("result");
        // Rules are matched by slot name, so the slot passed above decides which columns change,
        // for example sums becoming F under "paymentdocs".
        mapper.SetFieldRules(GeneralAnswerFieldRules());
    }

    // Replaces the slot's XML, then maps it; Execute throws TXmlError on a broken answer or a
    // wrong date instead of returning.
    TLStrItem *map(const QString &xml)
    {
        tree.ItemByName(mapper.XmlItemName).setXmlString(xml);
        return mapper.Execute();
    }

    // Looks the column up by name and returns the cell as text; the name is read as Latin-1.
    static QString value(TLStrItem *item, int row, const char *field)
    {
        const TMemTable &t = item->MemTable();
        return t.Cell(row, t.FieldIndex(QString::fromLatin1(field)));
    }
};

// "<result><row><v>a</v></row><row><v>b</v></row></result>" for the values of one column.
QString rowsOf(const char *column, const QStringList &values)
{
    // Values go in unescaped, so callers pass XML text as written; the root "result" sits one
    // level below the outer element. N values give N records.
    QString xml = QStringLiteral("<answer><result>");
    for (const QString &v : values)
        xml += QStringLiteral("<row><%1>%2</%1></row>").arg(QString::fromLatin1(column), v);
    return xml + QStringLiteral("</result></answer>");
}

} // namespace

class TestMapper : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each expected line is "column, type, length" for v; the mapper always also keeps "row, C, 1"
    // for the row element. Text length is the longest value, e.g. "12.5" gives C, 4.
    void typeInference_data()
    {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("line");
        QTest::newRow("decimal fraction makes C") << QStringList{"1", "2", "12.5"} << "v, C, 4";
        QTest::newRow("above 32 bits makes F") << QStringList{"1", "3000000000"} << "v, F, 0";
        QTest::newRow("both date shapes make D") << QStringList{"01.02.2020", "2020-02-01"} << "v, D, 0";
        // Order matters: a date-time column accepts a later plain date, but a date column meeting
        // a date-time falls back to text of length 16, the length of "01.02.2020 10:15".
        QTest::newRow("date-time then date makes D") << QStringList{"01.02.2020 10:15", "01.02.2020"} << "v, D, 0";
        QTest::newRow("date then date-time makes C") << QStringList{"01.02.2020", "01.02.2020 10:15"} << "v, C, 16";
        QTest::newRow("date-time") << QStringList{"2020-02-01 10:15", "01.02.2020 10:15:30"} << "v, T, 0";
        QTest::newRow("integers") << QStringList{"-5", "007", "2147483647"} << "v, N, 0";
        QTest::newRow("lowest 32-bit value is N") << QStringList{"-2147483648"} << "v, N, 0";
        // The zero date is not taken as a date, so the column is text of its 10 characters.
        QTest::newRow("zero date is text") << QStringList{"30.12.1899"} << "v, C, 10";
        QTest::newRow("date inside text is text") << QStringList{"до 01.02.2020"} << "v, C, 13";
        // Twenty digits fit neither 32 nor 64 bits, so the column is text of length 20.
        QTest::newRow("beyond 64 bits makes C") << QStringList{"1", "99999999999999999999"} << "v, C, 20";
        QTest::newRow("a lone minus is text") << QStringList{"-"} << "v, C, 1";
        // A column of only empty values is still text with the minimum length 1.
        QTest::newRow("empty values only") << QStringList{"", ""} << "v, C, 1";
        // Once a column is text a later integer does not change it back; the length 3 comes from
        // "abc".
        QTest::newRow("string is final") << QStringList{"abc", "1"} << "v, C, 3";
        // The element's own text drops line breaks, its text node keeps them.
        QTest::newRow("line breaks around a number") << QStringList{"\n12\n"} << "v, C, 4";
        // A column once F stays F, and values below the 32-bit range make F too.
        QTest::newRow("F stays F after a small value") << QStringList{"3000000000", "5"} << "v, F, 0";
        QTest::newRow("below 32 bits makes F") << QStringList{"-2147483649"} << "v, F, 0";
        QTest::newRow("below 32 bits, then small") << QStringList{"1", "-3000000000", "7"} << "v, F, 0";
    }
    void typeInference()
    {
        QFETCH(QStringList, values);
        QFETCH(QString, line);
        Fixture fx;
        QVERIFY(fx.map(rowsOf("v", values)));
        // Compares the whole kept list, so an extra or reordered column fails too.
        QCOMPARE(fx.mapper.KeptLines(), (QStringList{QStringLiteral("row, C, 1"), line}));
    }

    // Values of an F column keep all their digits in the table.
    void largeIntegersKeepTheirValue()
    {
        Fixture fx;
        // Row 1 holds the small value 5 between two values outside 32 bits.
        TLStrItem *item = fx.map(rowsOf("v", {"3000000000", "5", "-3000000000"}));
        QCOMPARE(Fixture::value(item, 0, "v"), QStringLiteral("3000000000"));
        QCOMPARE(Fixture::value(item, 2, "v"), QStringLiteral("-3000000000"));
        const int f = item->MemTable().FieldIndex(QStringLiteral("v"));
        // TypedValue of an F column is a double; -3000000000 is exact in a double.
        QCOMPARE(item->MemTable().TypedValue(2, f), QVariant(double(-3000000000.0)));
    }

    void datesAndEmptyDateColumns()
    {
        Fixture fx;
        // dto is empty or absent in every row yet kept as D, unlike the all-empty v of
        // typeInference which became C, 1.
        TLStrItem *item = fx.map(QStringLiteral(
            "<a><result><row><dto/><d>2020-02-01</d><t>2020-02-01 10:15</t></row>"
            "<row><dto></dto><d>01-03-2021</d><t>01.02.2020 10:15:30</t></row>"
            "<row><d>1899-12-30</d></row></result></a>"));
        QCOMPARE(fx.mapper.KeptLines(),
                 (QStringList{"row, C, 1", "dto, D, 0", "d, D, 0", "t, T, 0"}));
        // Both input shapes, "2020-02-01" and "01-03-2021", are stored as dd.MM.yyyy.
        QCOMPARE(Fixture::value(item, 0, "d"), QStringLiteral("01.02.2020"));
        QCOMPARE(Fixture::value(item, 1, "d"), QStringLiteral("01.03.2021"));
        // A date-time without seconds is stored with ":00" added.
        QCOMPARE(Fixture::value(item, 0, "t"), QStringLiteral("01.02.2020 10:15:00"));
        QCOMPARE(Fixture::value(item, 1, "t"), QStringLiteral("01.02.2020 10:15:30"));
        QCOMPARE(Fixture::value(item, 2, "d"), QString()); // the zero date reads as empty
    }

    // A date that matches a mask but does not exist ends the mapping with an
    // error; the table keeps what it had.
    void invalidDateAbortsAndKeepsTheTable()
    {
        Fixture fx;
        // The first, valid mapping leaves one record to check against after the failing one.
        TLStrItem *item = fx.map(rowsOf("d", {"01.02.2020"}));
        QCOMPARE(item->MemTable().RecordCount(), 1);
        // The invalid date sits in attribute d of a nested element of the second row, and the
        // error still names field d.
        fx.tree.ItemByName(QStringLiteral("resp"))
            .setXmlString(QStringLiteral("<a><result><row><d>2020-02-01</d></row><row><d>2020-02-01</d><x d=\"31.02.2020\"/></row></result></a>"));
        try {
            fx.mapper.Execute();
            QFAIL("no error");
        } catch (const TXmlError &e) {
            QCOMPARE(e.message(), QStringLiteral("Значение «31.02.2020» поля d не является правильной датой"));
        }
        // The failed Execute leaves the earlier single record in place rather than a partial table
        // of the new answer.
        QCOMPARE(item->MemTable().RecordCount(), 1);
        QCOMPARE(Fixture::value(item, 0, "d"), QStringLiteral("01.02.2020"));
    }

    // A large answer is walked in two parts side by side: types, column order
    // and spelling, values and the first error are those of the whole answer
    // read in order.
    void largeAnswerReadsAsAWhole()
    {
        // 3000 rows of answer text; the comment above ties the two-part walk to this size.
        const int rows = 3000; // enough to be walked in two parts
        auto answer = [rows](int badDateRow1, int badDateRow2) {
            QString xml = QStringLiteral("<a><result>");
            for (int r = 0; r < rows; ++r) {
                // Only the last row's n is text, so n becomes C with length 4 from the longest
                // number "2998", not from "x1".
                xml += QStringLiteral("<row><n>%1</n>").arg(r == rows - 1 ? QStringLiteral("x1") : QString::number(r));
                // The same column is spelled MIXED in the first half and mixed in the second; it
                // is kept once, spelled as first seen, length 7 from "low2999".
                xml += r < rows / 2 ? QStringLiteral("<MIXED>up%1</MIXED>").arg(r) : QStringLiteral("<mixed>low%1</mixed>").arg(r);
                // late appears only in the last 100 rows, so it comes after d in the column order.
                if (r >= rows - 100)
                    xml += QStringLiteral("<late>2021-03-%1 08:30</late>").arg(1 + r % 28, 2, 10, QLatin1Char('0'));
                const bool bad = r == badDateRow1 || r == badDateRow2;
                // Bad rows get "30.02.2020" (first bad row) or "31.02.2020" (second), so the
                // message tells which error was reported.
                xml += QStringLiteral("<d>%1</d></row>").arg(bad ? QStringLiteral("3%1.02.2020").arg(r == badDateRow1 ? 0 : 1)
                                                                 : QStringLiteral("01.02.2020"));
            }
            return xml + QStringLiteral("</result></a>");
        };
        Fixture fx;
        TLStrItem *item = fx.map(answer(-1, -1));
        // Column order is first appearance in the answer: late is last because it first occurs
        // near the end.
        QCOMPARE(fx.mapper.KeptLines(), (QStringList{"row, C, 1", "n, C, 4", "MIXED, C, 7", "d, D, 0", "late, T, 0"}));
        const TMemTable &t = item->MemTable();
        QCOMPARE(t.RecordCount(), rows);
        for (int r : {0, rows / 2 - 1, rows / 2, rows - 1}) {
            QCOMPARE(Fixture::value(item, r, "n"), r == rows - 1 ? QStringLiteral("x1") : QString::number(r));
            QCOMPARE(Fixture::value(item, r, "MIXED"), (r < rows / 2 ? QStringLiteral("up%1") : QStringLiteral("low%1")).arg(r));
            QCOMPARE(Fixture::value(item, r, "d"), QStringLiteral("01.02.2020"));
            // Every mapped record carries "A" in the action field.
            QCOMPARE(t.Cell(r, t.FieldIndex(kActionField)), QStringLiteral("A"));
        }
        QCOMPARE(Fixture::value(item, rows - 1, "late"),
                 QStringLiteral("%1.03.2021 08:30:00").arg(1 + (rows - 1) % 28, 2, 10, QLatin1Char('0')));
        // Rows without late give an empty cell, not a parse error.
        QCOMPARE(Fixture::value(item, 0, "late"), QString());

        // A value taken from the table outlives the table's contents.
        const QString kept = Fixture::value(item, rows - 2, "MIXED");
        fx.map(rowsOf("v", {"1"}));
        QCOMPARE(kept, QStringLiteral("low%1").arg(rows - 2));

        // Two wrong dates, one in each part: the first in the answer is reported.
        fx.tree.ItemByName(QStringLiteral("resp")).setXmlString(answer(10, rows - 10));
        try {
            fx.mapper.Execute();
            QFAIL("no error");
        } catch (const TXmlError &e) {
            QCOMPARE(e.message(), QStringLiteral("Значение «30.02.2020» поля d не является правильной датой"));
        }
        // With only the late error present, it alone is reported.
        fx.tree.ItemByName(QStringLiteral("resp")).setXmlString(answer(-1, rows - 10));
        try {
            fx.mapper.Execute();
            QFAIL("no error");
        } catch (const TXmlError &e) {
            QCOMPARE(e.message(), QStringLiteral("Значение «31.02.2020» поля d не является правильной датой"));
        }
    }

    // A slot of the tree keeps an element's first text in the element itself;
    // every shape of text must map as from a slot of text nodes, and the slot
    // must serialise to the same text.
    void textInElementsMapsAsTextNodes_data()
    {
        // Each record is placed into two rows, so values must repeat and not carry over between
        // records.
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::newRow("leaf") << "<v>one</v>" << "v" << "one";
        QTest::newRow("empty leaf") << "<v/><w>1</w>" << "w" << "1";
        QTest::newRow("text split by a comment") << "<v>te<!--c-->xt</v>" << "v" << "text";
        QTest::newRow("text before and after a child") << "<v>mix<e>in</e>tail</v>" << "e" << "in";
        // A parent with child elements gets an empty value of its own; "mix" and "tail" are
        // dropped.
        QTest::newRow("own text of a parent") << "<v>mix<e>in</e>tail</v>" << "v" << "";
        // CDATA and plain text join in document order in both directions, as the next row shows.
        QTest::newRow("CDATA first") << "<v><![CDATA[cd]]>after</v>" << "v" << "cdafter";
        QTest::newRow("text then CDATA") << "<v>be<![CDATA[fore]]></v>" << "v" << "before";
        QTest::newRow("attribute and text") << "<v a=\"7\">t</v>" << "a" << "7";
        QTest::newRow("text of an element with an attribute") << "<v a=\"7\">t</v>" << "v" << "t";
        // A CR LF pair becomes a single line feed.
        QTest::newRow("line break removed from the note") << "<v>x\r\ny</v>" << "v" << "x\ny";
        QTest::newRow("line break in a parent's own text") << "<v>1\r\n2<e>in</e></v>" << "e" << "in";
        // Written "&amp;lt;", the parser yields "&lt;" and the mapper unescapes it again to "<".
        QTest::newRow("entity") << "<v>a &amp;lt; b</v>" << "v" << "a < b";
    }

    void textInElementsMapsAsTextNodes()
    {
        QFETCH(QString, record);
        QFETCH(QString, field);
        QFETCH(QString, value);
        const QString xml = QStringLiteral("<answer><result><row>%1</row><row>%1</row></result></answer>").arg(record);
        Fixture inElements, inNodes;
        // A fresh slot keeps text in elements by default; the second fixture is switched to text
        // nodes for comparison.
        QVERIFY(inElements.tree.ItemByName(inElements.mapper.XmlItemName).TextInElements());
        inNodes.tree.ItemByName(inNodes.mapper.XmlItemName).SetTextInElements(false);
        TLStrItem *a = inElements.map(xml);
        TLStrItem *b = inNodes.map(xml);
        QVERIFY(a && b);
        QCOMPARE(inElements.mapper.KeptLines(), inNodes.mapper.KeptLines());
        const TMemTable &ta = a->MemTable(), &tb = b->MemTable();
        QCOMPARE(ta.RecordCount(), 2);
        QCOMPARE(tb.RecordCount(), 2);
        for (int r = 0; r < 2; ++r)
            for (int f = 0; f < ta.FieldCount(); ++f)
                QCOMPARE(ta.Cell(r, f), tb.Cell(r, f));
        // Row 1 is checked so the expected value is the repeated one, not only the first record's.
        QCOMPARE(Fixture::value(a, 1, field.toLatin1().constData()), value);

        TXmlItem &slotA = inElements.tree.ItemByName(inElements.mapper.XmlItemName);
        TXmlItem &slotB = inNodes.tree.ItemByName(inNodes.mapper.XmlItemName);
        // Both slots are marked changed before their text is compared, so the comparison covers
        // their current DOM.
        slotA.DomChanged();
        slotB.DomChanged();
        QCOMPARE(slotA.XmlString(), slotB.XmlString());
        QCOMPARE(slotA.NodeText(QStringLiteral("v")), slotB.NodeText(QStringLiteral("v")));
    }

    void entitiesAreUnescaped_data()
    {
        // The parser undoes one level of escaping and the mapper another; e.g. "&amp;lt;b&amp;gt;"
        // reads "&lt;b&gt;" and maps to "<b>".
        QTest::addColumn<QString>("source"); // as written in the XML text
        QTest::addColumn<QString>("value");
        QTest::newRow("escaped twice") << "&amp;lt;b&amp;gt;" << "<b>";
        // Entity names match in any case: "&AMP;QUOT;" turns into "&QUOT;" and then into a quote.
        QTest::newRow("upper case") << "&amp;AMP;QUOT;" << "\"";
        QTest::newRow("quot and amp-quot") << "&amp;quot;a&amp;amp;quot;" << "\"a\"";
        // A numeric reference to the ampersand is unescaped like the named one.
        QTest::newRow("numeric ampersand") << "a &amp;#38; b" << "a & b";
        // Text escaped once is already plain after parsing and is not touched further.
        QTest::newRow("escaped once stays") << "a &amp; b &lt; c" << "a & b < c";
        // Entities other than those cases stay as text.
        QTest::newRow("other entities stay") << "&amp;apos;" << "&apos;";
    }
    void entitiesAreUnescaped()
    {
        QFETCH(QString, source);
        QFETCH(QString, value);
        Fixture fx;
        TLStrItem *item = fx.map(rowsOf("v", {source}));
        QCOMPARE(Fixture::value(item, 0, "v"), value);
    }

    // Attributes are taken as they are; only element text is unescaped.
    void attributesAreNotUnescaped()
    {
        Fixture fx;
        // After parsing the attribute reads "&lt;b&gt;" and is stored unchanged, unlike element
        // text.
        TLStrItem *item = fx.map(QStringLiteral("<a><result><row v=\"&amp;lt;b&amp;gt;\"/></result></a>"));
        QCOMPARE(Fixture::value(item, 0, "v"), QStringLiteral("&lt;b&gt;"));
    }

    void paymentRule_data()
    {
        QTest::addColumn<QString>("curCode");
        QTest::addColumn<QString>("writtenOut");
        QTest::addColumn<QString>("writtenOut1");
        // For code 933 the sum moves to WRITTEN_OUT_SUM_1 and WRITTEN_OUT_SUM becomes 0.00; for
        // 840 both are kept as sent.
        QTest::newRow("BYN moves the sum") << "933" << "0.00" << "15.00";
        QTest::newRow("other currency keeps both") << "840" << "15.00" << "7.00";
    }
    void paymentRule()
    {
        QFETCH(QString, curCode);
        QFETCH(QString, writtenOut);
        QFETCH(QString, writtenOut1);
        Fixture fx(QStringLiteral("paymentdocs"));
        TLStrItem *item = fx.map(QStringLiteral(
            "<a><result><row><CUR_CODE>%1</CUR_CODE><WRITTEN_OUT_SUM>15.00</WRITTEN_OUT_SUM>"
            "<WRITTEN_OUT_SUM_1>7.00</WRITTEN_OUT_SUM_1><PAYMENT_CODE>1</PAYMENT_CODE></row></result></a>").arg(curCode));
        QCOMPARE(Fixture::value(item, 0, "WRITTEN_OUT_SUM"), writtenOut);
        QCOMPARE(Fixture::value(item, 0, "WRITTEN_OUT_SUM_1"), writtenOut1);
        // Under the paymentdocs rules both sums are F and PAYMENT_CODE is widened text, while
        // CUR_CODE stays the inferred N.
        QCOMPARE(fx.mapper.KeptLines(), (QStringList{"row, C, 1", "CUR_CODE, N, 0", "WRITTEN_OUT_SUM, F, 0",
                                                     "WRITTEN_OUT_SUM_1, F, 0", "PAYMENT_CODE, C, 100"}));
    }

    void fieldAdjustments_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("expected");
        QTest::newRow("paymentdocs sum") << "paymentdocs" << "pay_sum_nds" << "C" << 5 << "pay_sum_nds, F, 0";
        QTest::newRow("paydecl rest") << "paydecl" << "SUM_LEFT" << "N" << 0 << "SUM_LEFT, F, 0";
        QTest::newRow("paydecl code") << "paydecl" << "PAYMENT_CODE" << "N" << 0 << "PAYMENT_CODE, C, 100";
        QTest::newRow("search INN") << "search_result" << "P1_BUYER_INN" << "N" << 0 << "P1_BUYER_INN, C, 100";
        // A short text column is raised to 100, but a longer one keeps its length, as the next row
        // shows.
        QTest::newRow("search short text widened") << "search_result" << "NAME" << "C" << 12 << "NAME, C, 100";
        QTest::newRow("search long text kept") << "search_result" << "NAME" << "C" << 300 << "NAME, C, 300";
        QTest::newRow("search number kept") << "search_result" << "ID" << "N" << 0 << "ID, N, 0";
        QTest::newRow("requests KPP") << "requests" << "P1_SELLER_KPP" << "N" << 0 << "P1_SELLER_KPP, C, 100";
        QTest::newRow("resp id_decl") << "resp" << "id_decl" << "N" << 0 << "id_decl, C, 100";
        // The slot name is matched exactly: "Resp" differs from "resp" and changes nothing.
        QTest::newRow("other slot unchanged") << "Resp" << "id_decl" << "N" << 0 << "id_decl, N, 0";
    }
    void fieldAdjustments()
    {
        QFETCH(QString, slot);
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(int, length);
        QFETCH(QString, expected);
        // ApplyFieldRules changes name, type and length in place.
        ApplyFieldRules(GeneralAnswerFieldRules(), slot, name, type, length);
        QCOMPARE(name + QStringLiteral(", ") + type + QStringLiteral(", ") + QString::number(length), expected);
    }

    // Field rules are the caller's: the rules registered for the slot change
    // its columns (the first rule that takes a column applies) before the
    // handler sees them; without rules, or with rules of other slots only, the
    // columns are those inferred.
    void callerFieldRules_data()
    {
        QTest::addColumn<TFieldRules>("rules");
        QTest::addColumn<QStringList>("lines");
        // What inference alone gives: "007" is N, "15.50" is C of 5 characters, "ab" is C of 2.
        const QStringList inferred{"row, C, 1", "code, N, 0", "SUM, C, 5", "NAME, C, 2"};
        QTest::newRow("no rules") << TFieldRules{} << inferred;
        // Rules for "Mine" or "resp" do not apply to slot "mine".
        QTest::newRow("rules of other slots") << TFieldRules{{"Mine", {"CODE"}, "C", 20}, {"resp", {"SUM"}, "F", 0}}
                                              << inferred;
        QTest::newRow("general answers' rules") << GeneralAnswerFieldRules() << inferred;
        // Column names in a rule match in any case: "CODE" takes column code.
        QTest::newRow("named columns, name in any case")
            << TFieldRules{{"mine", {"CODE"}, "C", 20}, {"mine", {"SUM"}, "F", 0}}
            << QStringList{"row, C, 1", "code, C, 20", "SUM, F, 0", "NAME, C, 2"};
        // A rule with no column names takes every text column, row included, and leaves the N
        // column code alone.
        QTest::newRow("short texts widened") << TFieldRules{{"mine", {}, "C", 50}}
                                             << QStringList{"row, C, 50", "code, N, 0", "SUM, C, 50", "NAME, C, 50"};
        // Length 3 raises row and NAME to 3 but never shortens SUM from 5.
        QTest::newRow("longer texts kept") << TFieldRules{{"mine", {}, "C", 3}}
                                           << QStringList{"row, C, 3", "code, N, 0", "SUM, C, 5", "NAME, C, 3"};
        // NAME matches the first rule and gets 10; the catch-all second rule then takes only the
        // columns left.
        QTest::newRow("first rule applies") << TFieldRules{{"mine", {"NAME"}, "C", 10}, {"mine", {}, "C", 50}}
                                            << QStringList{"row, C, 50", "code, N, 0", "SUM, C, 50", "NAME, C, 10"};
    }
    void callerFieldRules()
    {
        QFETCH(TFieldRules, rules);
        QFETCH(QStringList, lines);
        Fixture fx(QStringLiteral("mine"));
        fx.mapper.SetFieldRules(rules);
        QStringList seen;
        // The handler records each line as it receives it, so matching lines prove rules apply
        // before OnAddField.
        fx.mapper.OnAddField = [&seen](TXmlToDsItem &, QString &name, QString &type, int &length, bool &) {
            seen << name + QStringLiteral(", ") + type + QStringLiteral(", ") + QString::number(length);
        };
        TLStrItem *item = fx.map(QStringLiteral(
            "<a><result><row><code>007</code><SUM>15.50</SUM><NAME>ab</NAME></row></result></a>"));
        QCOMPARE(fx.mapper.KeptLines(), lines);
        QCOMPARE(seen, lines);
        const TMemTable &t = item->MemTable();
        const TFieldDef &sum = t.Fields().at(t.FieldIndex(QStringLiteral("SUM")));
        // The stored kind follows the final type: Float for F, String otherwise.
        QCOMPARE(sum.kind, lines.at(2) == u"SUM, F, 0" ? TFieldKind::Float : TFieldKind::String);
        // The cell text is the same "15.50" whether SUM is F or C.
        QCOMPARE(Fixture::value(item, 0, "SUM"), QStringLiteral("15.50"));
    }

    // Rows of attributes, nested elements and a later value overwriting an earlier one.
    void recordsFromNestedRows()
    {
        Fixture fx;
        // error_msg lies outside result and gives no record.
        TLStrItem *item = fx.map(QStringLiteral(
            "<answer><error_msg/><result>"
            "<row code=\"112\" name=\"Беларусь\"/>"
            "<row code=\"643\"><sub><name>Россия</name><name>РФ</name></sub></row>"
            "</result></answer>"));
        // name has length 8 from "Беларусь"; sub holds only elements, so its column is empty text
        // of length 1.
        QCOMPARE(fx.mapper.KeptLines(), (QStringList{"row, C, 1", "code, N, 0", "name, C, 8", "sub, C, 1"}));
        const TMemTable &t = item->MemTable();
        QCOMPARE(t.RecordCount(), 2);
        // row, code, name and sub plus the action column make 5.
        QCOMPARE(t.FieldCount(), 5); // and Action
        QCOMPARE(Fixture::value(item, 0, "name"), QStringLiteral("Беларусь"));
        // The second name inside sub overwrites the first within the same record.
        QCOMPARE(Fixture::value(item, 1, "name"), QStringLiteral("РФ"));
        QCOMPARE(Fixture::value(item, 1, "Action"), QStringLiteral("A"));
    }

    void handlersRenameDropAndSeeRecords()
    {
        Fixture fx;
        // Clearing add drops a column from the kept lines and the table; type and length may be
        // changed too.
        fx.mapper.OnAddField = [](TXmlToDsItem &, QString &name, QString &type, int &length, bool &add) {
            if (name == u"row")
                add = false;
            if (name == u"a") {
                type = QStringLiteral("C");
                length = 20;
            }
        };
        QStringList keep;
        int records = 0, created = 0;
        // OnCreateKeep receives the lines after OnAddField ran, so "row" is gone and "a" is C, 20.
        fx.mapper.OnCreateKeep = [&keep](TXmlToDsItem &, QStringList &lines) { keep = lines; };
        fx.mapper.OnAddRecord = [&records](TXmlToDsItem &, TMemTable &, int) { ++records; };
        // OnCreateDataSet runs after all records are added, so it sees 3.
        fx.mapper.OnCreateDataSet = [&created](TXmlToDsItem &, TMemTable &t) { created = t.RecordCount(); };
        fx.map(rowsOf("a", {"1", "2", "3"}));
        QCOMPARE(keep, QStringList{"a, C, 20"});
        QCOMPARE(records, 3);
        QCOMPARE(created, 3);
    }

    void emptyRootGivesActionOnly()
    {
        Fixture fx;
        TLStrItem *item = nullptr;
        fx.tree.ItemByName(QStringLiteral("resp")).setXmlString(QStringLiteral("<answer><result/></answer>"));
        // An empty root makes ShowXmlInGrid return -1 while still handing back an item.
        QCOMPARE(ShowXmlInGrid(fx.mapper, QStringLiteral("resp"), QStringLiteral("result"), QStringLiteral("empty"), &item),
                 -1);
        QVERIFY(item);
        QCOMPARE(item->MemTable().FieldCount(), 1);
        QCOMPARE(item->MemTable().Fields().at(0).name, QStringLiteral("Action"));
        QCOMPARE(item->MemTable().RecordCount(), 0);
    }

    // Configured columns of the users grid exist even when the answer lacks them.
    void usersGridGetsItsColumns()
    {
        Fixture fx;
        fx.tree.ItemByName(QStringLiteral("users")).setXmlString(QStringLiteral(
            "<answer><users><user><login>ivanov</login></user><user><login>petrov</login></user></users></answer>"));
        TLStrItem *item = nullptr;
        // Without the grid's columns the table has the answer's own.
        QCOMPARE(ShowXmlInGrid(fx.mapper, QStringLiteral("users"), QStringLiteral("users"), QStringLiteral("users"), &item), 2);
        QVERIFY(!item->MemTable().HasField(QStringLiteral("fio")));
        // The required columns name the slot, the record element and the columns that must exist;
        // fio is added though no user has it.
        const TRequiredColumns usersGrid{QStringLiteral("users"), QStringLiteral("user"),
                                         {QStringLiteral("login"), QStringLiteral("fio")}};
        const int count = ShowXmlInGrid(fx.mapper, QStringLiteral("users"), QStringLiteral("users"), QStringLiteral("users"),
                                        &item, usersGrid);
        QCOMPARE(count, 2);
        QVERIFY(item->MemTable().HasField(QStringLiteral("fio")));
        // The current record is set to the first, so Value reads ivanov.
        QCOMPARE(item->MemTable().RecNo(), 0);
        QCOMPARE(item->MemTable().Value(QStringLiteral("login")), QStringLiteral("ivanov"));
    }

    void descriptorMapping()
    {
        TXmlTree tree;
        TLList lists;
        TListCol listCol;
        // The columns registered here make up the table's 19 fields; mapped values fill them.
        decl::RegisterDescriptorColumns(listCol);
        TLStrItem *item = XmlToDataSet(lists, tree, listCol, QStringLiteral("descr_15"), QStringLiteral(
            "<attributes><attr><ID>1</ID><ID_DOCUMENT>15</ID_DOCUMENT><NAME>&amp;lt;Имя&amp;gt;</NAME><UNKNOWN>x</UNKNOWN></attr>"
            "<attr><ID>2</ID><ATTR_TYPE>RT</ATTR_TYPE><extra XML_TAG=\"P1\" FORM_CONTROL=\"Grd\"/></attr></attributes>"));
        QVERIFY(item);
        const TMemTable &t = item->MemTable();
        QCOMPARE(t.FieldCount(), 19);
        QCOMPARE(t.RecordCount(), 2);
        // Element text is unescaped twice, as in entitiesAreUnescaped.
        QCOMPARE(t.Cell(0, t.FieldIndex(QStringLiteral("NAME"))), QStringLiteral("<Имя>"));
        QCOMPARE(t.Cell(1, t.FieldIndex(QStringLiteral("XML_TAG"))), QStringLiteral("P1"));
        // The lookup by lowercase name finds the value taken from attribute FORM_CONTROL.
        QCOMPARE(t.Cell(1, t.FieldIndex(QStringLiteral("form_control"))), QStringLiteral("Grd"));
        // The name nolist gives no item.
        QVERIFY(!XmlToDataSet(lists, tree, listCol, QStringLiteral("nolist"), QStringLiteral("<a/>")));
        // A broken answer leaves the descriptor as it was.
        QVERIFY_THROWS_EXCEPTION(TXmlError, XmlToDataSet(lists, tree, listCol, QStringLiteral("descr_15"), QStringLiteral("<a>")));
        QCOMPARE(t.RecordCount(), 2);
    }

    // The mapped table goes to a grid through its model; sorting by a proxy
    // orders numbers and dates by value.
    void mappedTableSortsThroughProxy()
    {
        Fixture fx;
        TLStrItem *item = fx.map(QStringLiteral(
            "<a><result><row><n>10</n><d>01.02.2021</d></row><row><n>9</n><d>2020-12-31</d></row>"
            "<row><n>100</n><d>15.01.2021</d></row></result></a>"));
        // The table model is what a grid would show.
        TLTableModel *model = item->DataSMt();
        QCOMPARE(model->rowCount(), 3);
        QSortFilterProxyModel proxy;
        proxy.setSourceModel(model);
        // With SortRole the proxy compares typed values; by display text "100" would sort before
        // "9".
        proxy.setSortRole(TLTableModel::SortRole);
        const int n = item->MemTable().FieldIndex(QStringLiteral("n"));
        const int d = item->MemTable().FieldIndex(QStringLiteral("d"));
        proxy.sort(n);
        QCOMPARE(proxy.index(0, n).data().toString(), QStringLiteral("9"));
        QCOMPARE(proxy.index(2, n).data().toString(), QStringLiteral("100"));
        proxy.sort(d, Qt::DescendingOrder);
        QCOMPARE(proxy.index(0, d).data().toString(), QStringLiteral("01.02.2021"));
        // Descending by date puts 01.02.2021 first, though as text "31.12.2020" is greater; the
        // ISO input is shown as dd.MM.yyyy.
        QCOMPARE(proxy.index(2, d).data().toString(), QStringLiteral("31.12.2020"));
    }

    // "velaris-cli map": the kept field lines, "--", then the records with
    // tab-separated values (tabs and line breaks inside a value escaped).
    void cliMap()
    {
        QTemporaryDir dir(privateTempFolder() + QStringLiteral("/cli-map-XXXXXX"));
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("a.xml"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // &#9; and &#10; put a tab and a line feed into T, which is why T has length 5.
        f.write("<answer><result><row><ID>1</ID><T>a&#9;b&#10;c</T><PAYMENT_SUM>15.00</PAYMENT_SUM></row><row><ID>2</ID></row></result></answer>");
        f.close();
        auto run = [](const QStringList &args, QByteArray *out, QByteArray *err) {
            QProcess p;
            p.start(QStringLiteral(VELARIS_CLI), args);
            // The child gets 30 seconds before output and exit code are read.
            p.waitForFinished(30000);
            *out = p.readAllStandardOutput();
            *err = p.readAllStandardError();
            return p.exitCode();
        };
        QByteArray out, err;
        QCOMPARE(run({QStringLiteral("map"), file, QStringLiteral("--root"), QStringLiteral("result"), QStringLiteral("--slot"),
                      QStringLiteral("paymentdocs")}, &out, &err), 0);
        // Each record line starts with a tab for the empty row column; the second row's missing T
        // and PAYMENT_SUM give empty fields, and PAYMENT_SUM is F because of the paymentdocs slot.
        QCOMPARE(out, QByteArray("row, C, 1\nID, N, 0\nT, C, 5\nPAYMENT_SUM, F, 0\n--\n\t1\ta\\tb\\nc\t15.00\n\t2\t\t\n"));

        // This answer is encoded in cp1251 while the tool writes UTF-8, so the text is decoded
        // from UTF-8 before comparing.
        const QString data = qEnvironmentVariable("VELARIS_TEST_DATA") + QStringLiteral("/xml/answer_cp1251.xml");
        QCOMPARE(run({QStringLiteral("map"), data, QStringLiteral("--root"), QStringLiteral("result")}, &out, &err), 0);
        QCOMPARE(QString::fromUtf8(out), QStringLiteral("row, C, 1\nid, N, 0\nNAME, C, 21\nCITY, C, 5\n--\n\t1\tПроверка «кавычек» №1\tМинск\n"));

        // Rewriting truncates the file to an unclosed answer, so the tool must fail with exit code
        // 1, nothing on stdout and the XML error on stderr.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<answer><result>");
        f.close();
        QCOMPARE(run({QStringLiteral("map"), file}, &out, &err), 1);
        QVERIFY(out.isEmpty());
        QVERIFY2(QString::fromUtf8(err).startsWith(QStringLiteral("Документ XML содержит ошибку")), err.constData());
    }
};

// Runs the tests without a GUI application; the table model and proxy need none.
QTEST_GUILESS_MAIN(TestMapper)
#include "test_mapper.moc"
