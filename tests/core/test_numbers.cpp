// The number and date texts of the core: the display form, grouping, the two
// roundings and the 0.00 text; the date shapes read and written.
#include "common/DateText.h"
#include "common/Numbers.h"

#include <QtTest>

using namespace velaris;

class TestNumbers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The two-decimal rounding and the 0.00 text decide on the decimal digits:
    // 1.005 and 2.675 are stored just below the half, where a binary formatter
    // ("%.2f") gives 1.00 and 2.67, and 0.125 is an exact half it rounds to even.
    void cents_data()
    {
        // Values are given as text and parsed with ReadNumber, so the digits in each row name are
        // exactly what the reader sees.
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("rounded"); // RoundCents, written plain
        QTest::addColumn<QString>("text");    // the 0.00 text of the value itself
        QTest::newRow("2.675") << "2.675" << "2.68" << "2.68";
        QTest::newRow("1.005") << "1.005" << "1.01" << "1.01";
        QTest::newRow("0.125") << "0.125" << "0.13" << "0.13";
        QTest::newRow("2.6649") << "2.6649" << "2.66" << "2.66";
        // The value 999.995 rounds up through every nine to 1000.00. The 0.00 text then groups the
        // four-digit whole part as 1 000.00, while CentsPlain leaves it ungrouped.
        QTest::newRow("carry through the nines") << "999.995" << "1000.00" << "1 000.00";
        QTest::newRow("millions grouped") << "20350000.004" << "20350000.00" << "20 350 000.00";
        // The two roundings part on a negative half: RoundCents gives -1.00 for -1.005, while
        // CentsText gives -1.01. The two therefore cannot stand in for each other.
        QTest::newRow("negative half goes towards zero") << "-1.005" << "-1.00" << "-1.01";
        QTest::newRow("negative above the half") << "-1.006" << "-1.01" << "-1.01";
    }
    void cents()
    {
        QFETCH(QString, value);
        QFETCH(QString, rounded);
        QFETCH(QString, text);
        long double v = 0;
        QVERIFY(ReadNumber(value, &v));
        // CentsPlain is applied to the rounded value and CentsText to the raw one, so each row
        // checks both roundings separately.
        QCOMPARE(CentsPlain(RoundCents(v)), rounded);
        QCOMPARE(CentsText(v), text);
    }

    void displayAndGroup_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("display"); // DisplayNumber
        QTest::addColumn<QString>("grouped"); // GroupThousands of that
        // DisplayNumber drops trailing fractional zeros but keeps at least one decimal, so 12.50
        // becomes 12.5 and 12 becomes 12.0.
        QTest::newRow("trailing zeros") << "12.50" << "12.5" << "12.5";
        QTest::newRow("whole gets a decimal") << "12" << "12.0" << "12.0";
        // Plain and no-break blanks are read as digit grouping and removed, and the comma is read
        // as the decimal point.
        QTest::newRow("comma, blanks, thousands") << QStringLiteral("1 234\u00a0567,50") << "1234567.5" << "1 234 567.5";
        QTest::newRow("apostrophe as the point") << "3'20" << "3.2" << "3.2";
        QTest::newRow("leading point") << ",5" << "0.5" << "0.5";
        QTest::newRow("minus stays in front") << "-1234.0" << "-1234.0" << "-1 234.0";
        // When the integer part is not all digits, DisplayNumber returns the text unchanged and
        // GroupThousands leaves it alone as well.
        QTest::newRow("no integer part kept as it is") << "1a.50" << "1a.50" << "1a.50";
    }
    void displayAndGroup()
    {
        QFETCH(QString, text);
        QFETCH(QString, display);
        QFETCH(QString, grouped);
        QCOMPARE(DisplayNumber(text), display);
        // GroupThousands puts a blank before every third digit counted leftward from the point.
        // The fraction and a leading minus stay as they are.
        QCOMPARE(GroupThousands(DisplayNumber(text)), grouped);
    }

    void groupThousandsTrims()
    {
        // Surrounding blanks are dropped before grouping. A text with no point groups its whole
        // length, so 2345072345 gives 2 345 072 345.
        QCOMPARE(GroupThousands(QStringLiteral(" 1234567.5 ")), QStringLiteral("1 234 567.5"));
        QCOMPARE(GroupThousands(QStringLiteral("2345072345")), QStringLiteral("2 345 072 345"));
    }

    void roundWhole_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<double>("whole");
        // RoundWhole rounds a half up with a tolerance: 2.49999 is close enough to the half to
        // give 3, and 2.49998 is not.
        QTest::newRow("2.49999 counts as half") << "2.49999" << 3.0;
        QTest::newRow("2.49998 does not") << "2.49998" << 2.0;
        // For a negative value the result is the integer part of its absolute value. So -2.7 gives
        // 2, not -3 or 3.
        QTest::newRow("negative: absolute integer part") << "-2.7" << 2.0;
        // The value lies past the 32-bit range: 12345678901.5 rounds to 12345678902, compared as a
        // double.
        QTest::newRow("large") << "12345678901.5" << 12345678902.0;
    }
    void roundWhole()
    {
        QFETCH(QString, value);
        QFETCH(double, whole);
        long double v = 0;
        QVERIFY(ReadNumber(value, &v));
        QCOMPARE(double(RoundWhole(v)), whole);
    }

    // Shapes each reader accepts, and validity by the calendar.
    void dateParts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint>("shapes");
        QTest::addColumn<int>("read");    // TDateRead
        QTest::addColumn<QString>("xml"); // the date written "yyyy-MM-dd" (with the time when read)
        // The dates flags allow every date shape. The times flags allow only ISO and dotted dates,
        // with minutes or seconds, and dsTimeT is added only in the last row.
        const uint dates = kAnyDateShape, times = dsIso | dsDotted | dsMinutes | dsSeconds;
        // A read has three outcomes. NoShape means the text fits no allowed shape, NoDate means
        // the shape fits but the calendar rejects the value, and Date means both hold.
        const int no = int(TDateRead::NoShape), bad = int(TDateRead::NoDate), ok = int(TDateRead::Date);
        QTest::newRow("xml") << "2016-07-01" << dates << ok << "2016-07-01";
        QTest::newRow("shown") << "01.07.2016" << dates << ok << "2016-07-01";
        QTest::newRow("older files") << "01-07-2016" << dates << ok << "2016-07-01";
        QTest::newRow("leap day") << "29.02.2024" << dates << ok << "2024-02-29";
        QTest::newRow("no leap day in 2023") << "29.02.2023" << dates << bad << "";
        // 1900 is divisible by 100 but not by 400, so it has no 29 February, while 2000 does.
        QTest::newRow("no leap day in 1900") << "1900-02-29" << dates << bad << "";
        QTest::newRow("leap day of 2000") << "2000-02-29" << dates << ok << "2000-02-29";
        QTest::newRow("31 April") << "31.04.2016" << dates << bad << "";
        QTest::newRow("month 13") << "01.13.2016" << dates << bad << "";
        QTest::newRow("year 0") << "0000-01-01" << dates << bad << "";
        QTest::newRow("mixed separators") << "01.07-2016" << dates << no << "";
        QTest::newRow("short day") << "1.07.2016" << dates << no << "";
        QTest::newRow("letters") << "2016-O7-01" << dates << no << "";
        // Leaving the dashed shape out of the flags turns a valid date into NoShape rather than
        // NoDate.
        QTest::newRow("shape not allowed") << "01-07-2016" << uint(dsDotted | dsIso) << no << "";
        QTest::newRow("time not allowed") << "01.07.2016 10:15" << dates << no << "";
        QTest::newRow("minutes") << "01.07.2016 10:15" << times << ok << "2016-07-01 10:15:00";
        QTest::newRow("seconds") << "2016-07-01 23:59:59" << times << ok << "2016-07-01 23:59:59";
        // Hour 24 matches the time shape but is refused as a time, so the read gives NoDate
        // instead of NoShape.
        QTest::newRow("hour 24") << "01.07.2016 24:00" << times << bad << "";
        QTest::newRow("T not allowed") << "2016-07-01T10:15" << times << no << "";
        QTest::newRow("T allowed") << "2016-07-01T10:15" << (times | dsTimeT) << ok << "2016-07-01 10:15:00";
    }
    void dateParts()
    {
        QFETCH(QString, text);
        QFETCH(uint, shapes);
        QFETCH(int, read);
        QFETCH(QString, xml);
        TDateParts p;
        // Every row is read twice, once from the QString and once from a Latin-1 view, and both
        // readers must give the same outcome.
        QCOMPARE(int(ReadDateParts(text, shapes, &p)), read);
        const QByteArray latin1 = text.toLatin1();
        TDateParts q;
        QCOMPARE(int(ReadDateParts(QLatin1StringView(latin1), shapes, &q)), read);
        if (read != int(TDateRead::Date))
            return;
        // Nineteen code units hold yyyy-MM-dd HH:mm:ss. WriteDateParts returns the count it wrote,
        // which is used as the string length. The time is written only when the reader set
        // hasTime.
        char16_t wide[19];
        QCOMPARE(QString(reinterpret_cast<const QChar *>(wide), WriteDateParts(wide, p, TDateForm::Xml, p.hasTime)), xml);
        char narrow[19];
        QCOMPARE(QString::fromLatin1(narrow, WriteDateParts(narrow, q, TDateForm::Xml, q.hasTime)), xml);
    }

    // A value's date: a bare date, else the first form found in the text.
    void declarationDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("bare") << "2016-07-01" << "01.07.2016";
        QTest::newRow("with a time") << "2016-07-01T00:00:00" << "01.07.2016";
        QTest::newRow("inside a text") << "от 01.07.2016 г." << "01.07.2016";
        // An ISO date anywhere in the text is taken before a dotted date that comes earlier.
        QTest::newRow("xml form wins over the shown one") << "01.02.2016 2016-07-01" << "01.07.2016";
        // The date 30.12.1899 is treated as the zero date and shows as an empty text.
        QTest::newRow("zero date means none") << "30.12.1899" << "";
        // Only the first date found counts. When it is invalid, the valid date after it is not
        // tried.
        QTest::newRow("first found is no date") << "2016-02-30 01.07.2016" << "";
        QTest::newRow("no date") << "вчера" << "";
    }
    void declarationDate()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(DateText(text, TDateForm::Shown), shown);
        // ReadDate followed by DateString must give the same text as DateText does in one step.
        QCOMPARE(DateString(ReadDate(text), TDateForm::Shown), shown);
        const QByteArray latin1 = text.toLatin1();
        // Texts with characters outside Latin-1 do not survive toLatin1, so the narrow DateView
        // check runs only for the other rows.
        if (QString::fromLatin1(latin1) == text) {
            // The room holds the characters of the view that DateView returns, and that view is
            // read within the room's scope.
            TTextRoom<char> room;
            QCOMPARE(QString::fromLatin1(DateView(QLatin1StringView(latin1), TDateForm::Shown, room)), shown);
        }
    }
};

QTEST_GUILESS_MAIN(TestNumbers)
#include "test_numbers.moc"
