// The texts of an acceptance as both the workstation and the server build
// them: the facts read from the root tag alone, every attribute value
// escaped, the sums and dates in their signed forms; and the arithmetic of
// the acceptance window's payments.
#include "decisions/AcceptanceText.h"
#include "payments/PaymentCalls.h"

#include <QtTest>

using namespace velaris;

class TestAcceptanceText : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs a text with the buyer INN expected from its root tag. A leading declaration
    // or comment is skipped, and a quoted '>' does not end the tag. A differently named root, an
    // unclosed tag, a root that is not first, or an empty text gives none.
    void rootTag_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("buyer"); // "-": no root tag found
        QTest::newRow("plain") << "<registry_document id_buyer=\"190123456\"><commodity num=\"1\"/></registry_document>" << "190123456";
        QTest::newRow("declaration and comment first")
            << "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<!-- a > b --><registry_document id_buyer=\"1\"/>" << "1";
        // A ">" inside a value does not end the tag.
        QTest::newRow("greater-than in a value")
            << "<registry_document address_buyer=\"a > b\" id_buyer='2'><x/></registry_document>" << "2";
        QTest::newRow("another root") << "<registry_documents id_buyer=\"3\"/>" << "-";
        QTest::newRow("unclosed tag") << "<registry_document id_buyer=\"4" << "-";
        QTest::newRow("not at the start") << "<result><registry_document id_buyer=\"5\"/></result>" << "-";
        QTest::newRow("empty") << "" << "-";
    }
    void rootTag()
    {
        QFETCH(QString, text);
        QFETCH(QString, buyer);
        qsizetype from = 0, to = 0;
        const bool found = DeclarationRootTag(text, &from, &to);
        // The tag is found exactly when a buyer is expected; AcceptanceFactsOf then reads id_buyer
        // from that tag and gives an empty INN when there is no tag.
        QCOMPARE(found, buyer != u"-");
        QCOMPARE(AcceptanceFactsOf(text).buyerInn, buyer == u"-" ? QString() : buyer);
        // to ends just past the root tag's closing '>'.
        if (found)
            QCOMPARE(text.at(to - 1), QLatin1Char('>'));
    }

    // Every value is escaped, the quotes and the ampersand of a name included;
    // a declaration without such characters gives the text it always gave.
    void texts_escapeEveryValue()
    {
        // The stored values are entity-escaped. AcceptanceFactsOf decodes them and the built texts
        // escape them again, so O'Brien is written with &apos; and the sums 1500.00 and 12.50 come
        // out as 1500.0 and 12.5.
        const QString stored = QStringLiteral(
            "<registry_document id_buyer=\"190&lt;1&gt;\" address_buyer=\"ул. &quot;Садовая&quot; &amp; К°\" decl_num=\"7&apos;\""
            " decl_date=\"2024-03-15\" mark_num=\"0000012\" mark_date=\"2024-03-16\" nds_total_sum=\"1500.00\""
            " excise_total_sum=\"12.50\" inspector_name=\"O'Brien\" reg_organ_name=\"ИМНС &quot;Центр&quot;\"/>");
        const TAcceptanceFacts f = AcceptanceFactsOf(stored);
        QCOMPARE(f.buyerAddress, QStringLiteral("ул. \"Садовая\" & К°"));
        const QDate day(2024, 3, 20);
        // The notification takes the inspection code and the date from its arguments and every
        // other value from the facts.
        QCOMPARE(InspectorNotificationText(f, QStringLiteral("101"), day),
                 QStringLiteral("<insp_info buyer_inn=\"190&lt;1&gt;\" buyer_address=\"ул. &quot;Садовая&quot; &amp; К°\""
                                " document_number=\"7&apos;\" p1_reg_date=\"2024-03-15\" p2_reg_num=\"0000012\""
                                " p2_reg_date=\"2024-03-16\" nds_sum_all=\"1500.0\" excise_sum_all=\"12.5\""
                                " tax_department=\"ИМНС &quot;Центр&quot;\" code_insp=\"101\" insp_name=\"O&apos;Brien\""
                                " insp_accept_date=\"2024-03-20\"></insp_info>"));
        // insp_name comes from the name passed here, not from the facts, with its ampersand
        // escaped.
        QCOMPARE(InspectorAcceptanceText(f, QStringLiteral("Иванов & Ко"), day, QStringLiteral("<<registry_document/>")),
                 QStringLiteral("<insp_accept nds_sum_all=\"1500.0\" excise_sum_all=\"12.5\" tax_department=\"ИМНС &quot;Центр&quot;\""
                                " insp_name=\"Иванов &amp; Ко\" insp_accept_date=\"2024-03-20\"><registry_document/></insp_accept>"));
        QCOMPARE(ChiefAcceptanceText(day, QStringLiteral("<insp_accept/>")),
                 QStringLiteral("<chief_accept chief_accept_date=\"2024-03-20\"><insp_accept/></chief_accept>"));
        // A dd.MM.yyyy date becomes yyyy-MM-dd, and one already in that form is kept.
        QCOMPARE(SignedDateText(QStringLiteral("05.01.2024")), QStringLiteral("2024-01-05"));
        QCOMPARE(SignedDateText(QStringLiteral("2024-01-05")), QStringLiteral("2024-01-05"));
    }

    // 974 and 933 are the ISO codes of the old and new Belarusian rubles, and one new ruble equals
    // 10000 old ones. A 974 row fills only writtenOut and a 933 row only writtenOut1. So 1234567
    // old rubles make 123.4567, rounded to 123.46 for a BYN declaration, and 12.34 new rubles make
    // 123400 old ones.
    void availableSum_data()
    {
        QTest::addColumn<QString>("curCode");
        QTest::addColumn<double>("writtenOut");
        QTest::addColumn<double>("writtenOut1");
        QTest::addColumn<bool>("byn");
        QTest::addColumn<double>("expected");
        QTest::newRow("BYR payment, BYN declaration") << "974" << 1234567.0 << 0.0 << true << 123.46;
        QTest::newRow("BYR payment, BYR declaration") << "974" << 1234567.0 << 0.0 << false << 1234567.0;
        QTest::newRow("BYN payment, BYR declaration") << "933" << 0.0 << 12.34 << false << 123400.0;
        QTest::newRow("BYN payment, BYN declaration") << "933" << 0.0 << 12.345 << true << 12.35;
    }
    void availableSum()
    {
        QFETCH(QString, curCode);
        QFETCH(double, writtenOut);
        QFETCH(double, writtenOut1);
        QFETCH(bool, byn);
        QFETCH(double, expected);
        QCOMPARE(AvailablePaymentSum(curCode, writtenOut, writtenOut1, byn), expected);
    }

    // A leftover that rounds to no cents is none: 0.1 + 0.2 - 0.3 is not an exact zero.
    void leftoverInCents()
    {
        // Proves the residue is not an exact zero, so the next check passes only through rounding
        // to cents.
        QVERIFY(0.1 + 0.2 - 0.3 != 0.0);
        QVERIFY(NoLeftover(0.1 + 0.2 - 0.3));
        // Less than half a cent of either sign is no leftover, while 0.005 and -0.01 round to a
        // cent and count.
        QVERIFY(NoLeftover(-0.004));
        QVERIFY(!NoLeftover(0.005));
        QVERIFY(!NoLeftover(-0.01));
        // A zero second argument gives zero even against 10.0.
        QCOMPARE(MaxLinkSum(10.0, 0.0), 0.0);
    }

    void reasonCleaned()
    {
        // '<' becomes &lt;, '&' becomes &#38; and each double quote becomes &quot;. A CR LF pair
        // turns into one space, and so does the literal #13;#10;.
        QCOMPARE(CleanPaymentReason(QStringLiteral("пеня < 5 & \"штраф\"\r\nза март#13;#10;и апрель")),
                 QStringLiteral("пеня &lt; 5 &#38; &quot;штраф&quot; за март и апрель"));
    }

    // The rows are set relative to the current year, and every year from 2013 up to this one
    // passes with no message. The three-digit 201 gets the length message rather than the 2013
    // bound, so length is checked first. An empty year or an empty UNP gets its own "not filled"
    // message.
    void refreshChecks_data()
    {
        QTest::addColumn<QString>("year");
        QTest::addColumn<QString>("unp");
        QTest::addColumn<QString>("message");
        const int now = QDate::currentDate().year();
        QTest::newRow("2013") << "2013" << "190123456" << "";
        QTest::newRow("this year") << QString::number(now) << "190123456" << "";
        QTest::newRow("2012") << "2012" << "190123456" << "Поле \"Год\" должно быть >= 2013.";
        QTest::newRow("next year") << QString::number(now + 1) << "190123456" << "Поле \"Год\" не может быть больше текущего.";
        QTest::newRow("three digits") << "201" << "190123456" << "Поле \"Год\" должно содержать 4 цифры.";
        QTest::newRow("no year") << "" << "190123456" << "Не заполнено поле \"Год\".";
        QTest::newRow("no UNP") << "2020" << "" << "Не заполнено поле \"УНП\".";
    }
    void refreshChecks()
    {
        QFETCH(QString, year);
        QFETCH(QString, unp);
        QFETCH(QString, message);
        // The current year is passed in, so the upper bound is checked against the same year the
        // data rows used.
        QCOMPARE(CheckUpdatePayments(year, unp, QDate::currentDate().year()).message, message);
    }
};

QTEST_GUILESS_MAIN(TestAcceptanceText)
#include "test_acceptance_text.moc"
