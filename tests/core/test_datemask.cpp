/*
 * Tests date mask matching. DateByMask finds a date or date-time inside text and rewrites it
 * day-first with points. TFMask reports the first position in a value where a mask fits, and for
 * several masks it keeps the longest match, with the first listed mask winning a tie.
 * IsValidDateFieldText accepts only an empty text or a full day-first calendar date.
 */
#include "document/DateMask.h"

#include <QTest>

using namespace velaris;

class TestDateMask : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dateByMask_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("year first") << "2016-07-01" << "01.07.2016";
        QTest::newRow("day first, hyphens") << "01-07-2016" << "01.07.2016";
        QTest::newRow("day first, points") << "01.07.2016" << "01.07.2016";
        // The longest mask wins: the time of a year-first date-time is kept.
        QTest::newRow("year first with time") << "2016-07-01 09:05" << "01.07.2016 09:05:00";
        QTest::newRow("day first with time") << "01.07.2016 23:59" << "01.07.2016 23:59:00";
        QTest::newRow("with seconds") << "01.07.2016 23:59:58" << "01.07.2016 23:59:58";
        QTest::newRow("inside other text") << "до 2016-07-01г." << "01.07.2016";
        // When no mask matches, the input comes back unchanged. A mask that matches an impossible
        // date or time gives an empty string instead, as the rows below show.
        QTest::newRow("no mask matches") << "1.7.2016" << "1.7.2016";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("not a date") << "31.02.2016" << "";
        QTest::newRow("month 13") << "2016-13-01" << "";
        QTest::newRow("not a time") << "01.07.2016 24:10" << "";
        QTest::newRow("leap day") << "2016-02-29" << "29.02.2016";
        QTest::newRow("no leap day") << "2015-02-29" << "";
    }
    void dateByMask()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(DateByMask(input), expected);
    }

    void maskSymbols_data()
    {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("position");
        // "!1" stands for a digit, "!2" for a letter, "!!" for a literal '!', and any other
        // character stands for itself. The result is the index of the first place where the whole
        // mask fits, or -1.
        QTest::newRow("digit") << "!1!1" << "ab12" << 2;
        QTest::newRow("letter above code 65") << "!2!1" << "A1B1" << 2;
        QTest::newRow("escaped character") << "!!!1" << "1!5" << 1;
        QTest::newRow("literal") << "N-!1" << "xN-7" << 1;
        QTest::newRow("no match") << "!1!1!1" << "12a4" << -1;
        QTest::newRow("value shorter than mask") << "!1!1" << "1" << -1;
    }
    void maskSymbols()
    {
        QFETCH(QString, mask);
        QFETCH(QString, value);
        QFETCH(int, position);
        QCOMPARE(TFMask::find(mask, value), qsizetype(position));
    }

    void firstListedWinsATie()
    {
        // Both masks match the two characters, so the match keeps index 0, the first one listed.
        const TFMask matcher({QStringLiteral("!1!1"), QStringLiteral("!1!2")});
        const auto m = matcher.match(QStringLiteral("12"));
        QCOMPARE(m.maskIndex, 0);
        QCOMPARE(m.text, QStringLiteral("12"));
    }

    void dateFieldText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        // Empty text is valid so that a date field can be left blank. Anything other than exactly
        // two-digit day and month, a four-digit year and points is rejected, as are impossible
        // dates.
        QTest::newRow("empty") << "" << true;
        QTest::newRow("real date") << "29.02.2016" << true;
        QTest::newRow("year first") << "2016-02-29" << false;
        QTest::newRow("not a calendar date") << "30.02.2016" << false;
        QTest::newRow("text matching no mask") << "abc" << false;
        QTest::newRow("short year") << "01.07.16" << false;
        QTest::newRow("single digits") << "1.7.2016" << false;
        QTest::newRow("trailing text") << "01.07.2016x" << false;
        QTest::newRow("date and time") << "01.07.2016 10:00" << false;
    }
    void dateFieldText()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(IsValidDateFieldText(text), valid);
    }
};

QTEST_GUILESS_MAIN(TestDateMask)
#include "test_datemask.moc"
