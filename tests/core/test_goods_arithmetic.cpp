// The tax arithmetic of goods items: number texts, the declaration currency,
// the item calculation and the column totals.
#include "declaration/GoodsArithmetic.h"

#include <QtTest>

using namespace velaris;
using namespace velaris::goods;

namespace {

// Turns "dd.MM.yyyy" text into a date; an empty or null text gives an invalid QDate, which is how
// the cases below say "no date". An empty QString passed through qPrintable arrives here as "", so
// empty table cells take this branch.
QDate day(const char *text) { return text && *text ? QDate::fromString(QString::fromLatin1(text), u"dd.MM.yyyy") : QDate(); }

} // namespace

// Table-driven checks of the goods arithmetic: each _data slot lists named rows and the matching
// slot runs one row at a time through the function it names, comparing the texts and flags it
// returns.
class TestGoodsArithmetic : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Separators are accepted loosely: a point, a comma or an apostrophe can mark the fraction,
    // and spaces, including the no-break space, group thousands. An empty text, letters, a second
    // separator, inf, nan and hex are all refused.
    void readNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        QTest::newRow("point") << "12.5" << true << 12.5;
        QTest::newRow("comma and blanks") << "1 234,5" << true << 1234.5;
        QTest::newRow("no-break space") << QStringLiteral("1\u00a0000") << true << 1000.0;
        QTest::newRow("apostrophe") << "3'25" << true << 3.25;
        QTest::newRow("leading point") << ".5" << true << 0.5;
        QTest::newRow("minus") << "-2.7" << true << -2.7;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("letters") << "12a" << false << 0.0;
        QTest::newRow("two points") << "1.2.3" << false << 0.0;
        QTest::newRow("infinity") << "inf" << false << 0.0;
        QTest::newRow("not a number") << "nan" << false << 0.0;
        QTest::newRow("hexadecimal") << "0x10" << false << 0.0;
    }
    void readNumber()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, value);
        // Starts at -1 so a value left untouched would show, though the value is only compared
        // when reading succeeds.
        long double v = -1;
        QCOMPARE(ReadNumber(text, &v), ok);
        if (ok)
            QCOMPARE(double(v), value);
    }

    // Each row gives the input text, the RoundCents result printed with two decimals, and the
    // RoundWhole result.
    void rounding_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("cents");
        QTest::addColumn<QString>("whole");
        // RoundCents and RoundWhole side by side; the examples the users know by heart first.
        QTest::newRow("2.675") << "2.675" << "2.68" << "3";
        // Values that a binary double holds just below the half still round up to the cent here,
        // e.g. 1.005 gives 1.01.
        QTest::newRow("1.005") << "1.005" << "1.01" << "1";
        QTest::newRow("0.125") << "0.125" << "0.13" << "0";
        QTest::newRow("2.6649") << "2.6649" << "2.66" << "3";
        QTest::newRow("2.49999 rounds up") << "2.49999" << "2.50" << "3";
        // These two rows pin the whole-rounding boundary: both round to 2.50 in cents, yet only
        // 2.49999 goes up to 3.
        QTest::newRow("2.49998 does not") << "2.49998" << "2.50" << "2";
        QTest::newRow("negative whole is the absolute integer part") << "-2.7" << "-2.70" << "2";
        QTest::newRow("half cent to even after the third digit") << "0.0149" << "0.01" << "0";
    }
    void rounding()
    {
        QFETCH(QString, value);
        QFETCH(QString, cents);
        QFETCH(QString, whole);
        long double v = 0;
        QVERIFY(ReadNumber(value, &v));
        QCOMPARE(CentsPlain(RoundCents(v)), cents);
        // RoundWhole is printed with no decimals so that only its integer value is compared.
        QCOMPARE(QString::number(double(RoundWhole(v)), 'f', 0), whole);
    }

    // CentsText always shows two decimals and WholeText one; both group thousands with a space.
    // For example, 999.995 carries to "1 000.00".
    void texts_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("cents");
        QTest::addColumn<QString>("whole");
        QTest::newRow("thousands") << 1234.5 << "1 234.50" << "1 234.0";
        QTest::newRow("half away from zero on the digits") << 1.005 << "1.01" << "1.0";
        QTest::newRow("carry into a new digit") << 999.995 << "1 000.00" << "999.0";
        QTest::newRow("zero") << 0.0 << "0.00" << "0.0";
        QTest::newRow("below half a cent") << 0.004 << "0.00" << "0.0";
        QTest::newRow("half a cent") << 0.005 << "0.01" << "0.0";
        QTest::newRow("negative") << -1.005 << "-1.01" << "-1.0";
        QTest::newRow("millions") << 20350000.0 << "20 350 000.00" << "20 350 000.0";
    }
    void texts()
    {
        QFETCH(double, value);
        QFETCH(QString, cents);
        QFETCH(QString, whole);
        QCOMPARE(CentsText(value), cents);
        // WholeText is given the truncated value, so -1.005 reads "-1.0" and keeps its sign.
        QCOMPARE(WholeText(std::trunc(value)), whole);
    }

    // The changeover day is 01.07.2016. Reason 1 goes by the registration date alone, and a
    // missing date counts as before it. Reasons 4 and 6 registered in July give BYN. Reason 5 with
    // a mark before the changeover follows the period start instead. Reason 9 stays BYR even in
    // July.
    void currency_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("reg");
        QTest::addColumn<QString>("mark");
        QTest::addColumn<QString>("period");
        QTest::addColumn<QString>("currency");
        QTest::newRow("registered before the denomination") << "1" << "30.06.2016" << "" << "" << "BYR";
        QTest::newRow("registered on the day") << "1" << "01.07.2016" << "" << "" << "BYN";
        QTest::newRow("no registration date") << "1" << "" << "" << "" << "BYR";
        QTest::newRow("in place of an earlier one") << "4" << "10.07.2016" << "" << "" << "BYN";
        QTest::newRow("partial return") << "6" << "10.07.2016" << "" << "" << "BYN";
        QTest::newRow("price increase, old mark, July") << "5" << "10.07.2016" << "15.06.2016" << "01.07.2016" << "BYN";
        QTest::newRow("price increase, old mark, June") << "5" << "10.07.2016" << "15.06.2016" << "01.06.2016" << "BYR";
        QTest::newRow("price increase, new mark") << "5" << "10.07.2016" << "02.07.2016" << "" << "BYN";
        QTest::newRow("unknown reason") << "9" << "10.07.2016" << "" << "" << "BYR";
    }
    void currency()
    {
        QFETCH(QString, reason);
        QFETCH(QString, reg);
        QFETCH(QString, mark);
        QFETCH(QString, period);
        QFETCH(QString, currency);
        TCurrencyFacts facts;
        facts.reason = reason;
        // Dates the row leaves blank stay invalid in the facts.
        facts.regDate = day(qPrintable(reg));
        facts.markDate = day(qPrintable(mark));
        facts.periodStart = day(qPrintable(period));
        QCOMPARE(DeclarationCurrency(facts), currency);
    }

    // The last column is the date the goods were accepted. A registration before 01.07.2016 is
    // never denominated, and a missing acceptance date counts as denominated. A return (reason 6)
    // needs a source mark date before the changeover. A price increase with an old mark and a July
    // period is denominated, whatever the acceptance date.
    void denominated_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("reg");
        QTest::addColumn<QString>("mark");
        QTest::addColumn<QString>("period");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("accounted");
        QTest::addColumn<bool>("denominated");
        QTest::newRow("old declaration is never") << "1" << "30.06.2016" << "" << "" << "" << "01.06.2016" << false;
        QTest::newRow("goods accepted before") << "1" << "01.07.2016" << "" << "" << "" << "30.06.2016" << true;
        QTest::newRow("no acceptance date yet") << "1" << "01.07.2016" << "" << "" << "" << "" << true;
        QTest::newRow("goods accepted after") << "4" << "01.07.2016" << "" << "" << "" << "05.07.2016" << false;
        QTest::newRow("return of an old source") << "6" << "10.07.2016" << "" << "" << "20.06.2016" << "05.07.2016" << true;
        QTest::newRow("return without a source date") << "6" << "10.07.2016" << "" << "" << "" << "20.06.2016" << false;
        QTest::newRow("increase, old mark, new period") << "5" << "10.07.2016" << "15.06.2016" << "01.07.2016" << "" << "05.07.2016" << true;
        QTest::newRow("increase, new mark, old goods") << "5" << "10.07.2016" << "02.07.2016" << "" << "" << "20.06.2016" << true;
        QTest::newRow("increase, new mark, new goods") << "5" << "10.07.2016" << "02.07.2016" << "" << "" << "05.07.2016" << false;
    }
    void denominated()
    {
        QFETCH(QString, reason);
        QFETCH(QString, reg);
        QFETCH(QString, mark);
        QFETCH(QString, period);
        QFETCH(QString, source);
        QFETCH(QString, accounted);
        QFETCH(bool, denominated);
        TCurrencyFacts facts;
        facts.reason = reason;
        facts.regDate = day(qPrintable(reg));
        facts.markDate = day(qPrintable(mark));
        facts.periodStart = day(qPrintable(period));
        facts.sourceMarkDate = day(qPrintable(source));
        QCOMPARE(IsDenominated(facts, day(qPrintable(accounted))), denominated);
    }

    // From 01.07.2016 each known code has its own unit count, e.g. 364 gives 100000, and an
    // unknown code gives an empty text. Before that date, or with no date at all, every code gives
    // "1".
    void payerUnits_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("units");
        QTest::newRow("rouble of Russia") << "643" << "02.07.2016" << "100";
        QTest::newRow("rial") << "364" << "02.07.2016" << "100000";
        QTest::newRow("tenge") << "398" << "02.07.2016" << "1000";
        QTest::newRow("euro") << "978" << "02.07.2016" << "1";
        QTest::newRow("unknown code") << "999" << "02.07.2016" << "";
        QTest::newRow("any code before the denomination") << "364" << "30.06.2016" << "1";
        QTest::newRow("no date") << "999" << "" << "1";
    }
    void payerUnits()
    {
        QFETCH(QString, code);
        QFETCH(QString, date);
        QFETCH(QString, units);
        QCOMPARE(PayerCurrencyUnits(code, day(qPrintable(date))), units);
    }

    // Each row gives the excise type as its TExciseType number, then the declaration currency and
    // the denominated flag.
    void recalculate_data()
    {
        QTest::addColumn<int>("exciseType");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<bool>("den");
        QTest::addColumn<QStringList>("in");  // cost, rate, units, C14, C16, C17, C18, C19
        QTest::addColumn<QStringList>("out"); // C14, C19, C15, C20
        QTest::newRow("dollars in new roubles") << 5 << "BYN" << false
                                                << QStringList{"100.00", "2.5", "1", "", "", "", "20", ""}
                                                << QStringList{"", "", "250.00", "50.00"};
        // BYR results take the whole form: 1000 × 20350 / 1 = 20 350 000.0, and 20 % of that is 4
        // 070 000.0.
        QTest::newRow("old roubles") << 5 << "BYR" << false << QStringList{"1000", "20350", "1", "", "", "", "20", ""}
                                     << QStringList{"", "", "20 350 000.0", "4 070 000.0"};
        // When denominated, the product is divided by 10000: 100 × 2.5 = 250, which becomes 0.025
        // and rounds to 0.03. The VAT of 20 % on that is 0.005, which rounds to 0.01.
        QTest::newRow("new item of a new declaration") << 5 << "BYN" << true
                                                       << QStringList{"100.00", "2.5", "1", "", "", "", "20", ""}
                                                       << QStringList{"", "", "0.03", "0.01"};
        // 1000 × 20350 = 20 350 000, divided by 10000 gives 2 035.00, with 407.00 VAT.
        QTest::newRow("old goods in a new declaration") << 5 << "BYN" << true
                                                        << QStringList{"1000", "20350", "1", "", "", "", "20", ""}
                                                        << QStringList{"", "", "2 035.00", "407.00"};
        // Ad valorem: base 100 × 3 = 300.00 and 10 % excise 30.00. The VAT base adds them to
        // 330.00, and 20 % of it is 66.00.
        QTest::newRow("ad valorem") << 2 << "BYN" << false << QStringList{"100", "3", "1", "", "", "10", "20", ""}
                                    << QStringList{"300.00", "30.00", "330.00", "66.00"};
        // Specific: the excise is base × per-unit rate, 50 × 1.2 = 60.00. With no cost the VAT
        // columns stay empty.
        QTest::newRow("specific") << 1 << "BYN" << false << QStringList{"", "", "", "50", "1.2", "", "", ""}
                                  << QStringList{"50", "60.00", "", ""};
        // The rate is for 100 units, so 1000 × 3.2 / 100 = 32.00.
        QTest::newRow("units of a rate") << 5 << "BYN" << false << QStringList{"1000", "3.2", "100", "", "", "", "20", ""}
                                         << QStringList{"", "", "32.00", "6.40"};
        // With zero units no base is derived, so the typed base 7 stays. The excise is recomputed
        // as 10 % of it, 0.70, replacing the typed 9, and both VAT results stay empty.
        QTest::newRow("zero units end the steps that need them")
            << 2 << "BYN" << false << QStringList{"100", "3", "0", "7", "", "10", "20", "9"}
            << QStringList{"7", "0.70", "", ""};
        QTest::newRow("a cost that is no number keeps the results")
            << 5 << "BYN" << false << QStringList{"abc", "2.5", "1", "", "", "", "20", ""} << QStringList{"", "", "", ""};
        // Type 4 keeps the typed excise 10.50 and adds it to 100 × 2 = 200, giving a VAT base of
        // 210.50 and VAT of 42.10.
        QTest::newRow("paid elsewhere: the typed excise joins the base")
            << 4 << "BYN" << false << QStringList{"100", "2", "1", "", "", "", "20", "10.50"}
            << QStringList{"", "10.50", "210.50", "42.10"};
    }
    void recalculate()
    {
        QFETCH(int, exciseType);
        QFETCH(QString, currency);
        QFETCH(bool, den);
        QFETCH(QStringList, in);
        QFETCH(QStringList, out);
        TItemTexts item;
        item.cost = in[0];
        item.rate = in[1];
        item.units = in[2];
        item.exciseBase = in[3];
        item.perUnit = in[4];
        item.percent = in[5];
        item.vatRate = in[6];
        item.excise = in[7];
        // The item is changed in place, so the results are read back from the same fields that
        // carried the input.
        Recalculate(item, TExciseType(exciseType), currency, den);
        QCOMPARE(item.exciseBase, out[0]);
        QCOMPARE(item.excise, out[1]);
        QCOMPARE(item.vatBase, out[2]);
        QCOMPARE(item.vat, out[3]);
    }

    // Only a recognised code maps to a type; "0", a non-digit and an empty text all give None.
    void exciseTypeOf()
    {
        QCOMPARE(ExciseTypeOf(QStringLiteral("2")), TExciseType::AdValorem);
        QCOMPARE(ExciseTypeOf(QStringLiteral("0")), TExciseType::None);
        QCOMPARE(ExciseTypeOf(QStringLiteral("x")), TExciseType::None);
        QCOMPARE(ExciseTypeOf(QString()), TExciseType::None);
    }

    // Totals are summed once and then printed in the chosen form: Whole gives one decimal rounded
    // to an integer, Cents two decimals, Cost without trailing zeros.
    void totals()
    {
        // 10.40 + 20.30 = 30.70; the null third cell adds nothing.
        const TColumnTotal vat = SumColumn({{QStringLiteral("10.40")}, {QStringLiteral("20.30")}, {QString()}});
        QCOMPARE(TotalText(vat, TTotalForm::Whole), QStringLiteral("31.0"));
        QCOMPARE(TotalText(vat, TTotalForm::Cents), QStringLiteral("30.70"));

        // Under a price increase only the rows taking part count.
        const TColumnTotal increase = SumColumn({{QStringLiteral("100"), true}, {QStringLiteral("5 000"), false}});
        // The second flag marks a row as taking part; the 5 000 row is false, so only 100 is
        // summed.
        QCOMPARE(TotalText(increase, TTotalForm::Cents), QStringLiteral("100.00"));

        // A cell that is no number is named and left out; the rows before it still count.
        const TColumnTotal broken = SumColumn({{QStringLiteral("1 000,5")}, {QStringLiteral("abc")}, {QStringLiteral("2")}});
        // Rows are counted from zero, so the "abc" cell in the second row is reported as 1, while
        // 1000.5 + 2 = 1002.5 still sums.
        QCOMPARE(broken.unreadable, QList<int>{1});
        QCOMPARE(TotalText(broken, TTotalForm::Cents), QStringLiteral("1 002.50"));
        QCOMPARE(TotalText(broken, TTotalForm::Cost), QStringLiteral("1 002.5"));

        // Nothing read: no text at all.
        QCOMPARE(TotalText(SumColumn({{QString()}, {QStringLiteral("  ")}}), TTotalForm::Whole), QString());
    }
};

// GUI-less main, since the checks need no widgets.
QTEST_GUILESS_MAIN(TestGoodsArithmetic)
#include "test_goods_arithmetic.moc"
