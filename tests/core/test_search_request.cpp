// The word after a declaration count and the SEARCH document of one declaration.
#include "search/SearchRequest.h"

#include <QHash>
#include <QTest>

using namespace velaris;

class TestSearchRequest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void countWord_data()
    {
        // Both columns hold text, so each count reaches DeclarationsWord and CountMessage as a
        // string, exactly as the row gives it.
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("word");
        // A count ending in 1 takes the first form, and one ending in 2 to 4 takes the second;
        // every other ending takes the third, including 0, 5 to 9 and a last two digits of 11 to
        // 14. For example, 21 ends in 1 and gives "заявление", while 111 ends in 11 and gives
        // "заявлений". Each row is named by its count.
        for (const auto &[count, word] : {std::pair{"1", "заявление"}, {"21", "заявление"}, {"101", "заявление"},
                                          {"2", "заявления"}, {"4", "заявления"}, {"34", "заявления"},
                                          {"0", "заявлений"}, {"5", "заявлений"}, {"100", "заявлений"},
                                          // eleven to fourteen: not the word of their last digit
                                          {"11", "заявлений"}, {"12", "заявлений"}, {"14", "заявлений"},
                                          {"111", "заявлений"}, {"212", "заявлений"}})
            QTest::newRow(count) << QString::fromLatin1(count) << QString::fromUtf8(word);
    }
    void countWord()
    {
        QFETCH(QString, count);
        QFETCH(QString, word);
        // The full message is checked as well as the bare word: the fixed phrase, CRLF, the count,
        // a space, the word and a closing period.
        QCOMPARE(DeclarationsWord(count), word);
        QCOMPARE(CountMessage(count), QStringLiteral("По данным критериям поиска найдено\r\n") + count + u' ' + word + u'.');
    }

    // Figures grouped by thousands and right-aligned; a missing one is "0".
    void sumsBoxGroupsAndAligns()
    {
        // The base sum equals the 20% base plus the 10% base: 1000000.00 + 234567.89 = 1234567.89.
        // One of the eight figures has no entry here, so its line must show "0".
        const QHash<QString, QString> values{{"ndsBaseSum", "1234567.89"}, {"nds20BaseSum", "1000000.00"},
                                             {"nds10BaseSum", "234567.89"}, {"exciseSum", "-5.25"},
                                             {"ndsSum", "246913.58"}, {"nds20Sum", "200000.00"}, {"nds10Sum", "46913.58"}};
        // SumsMessage reads each figure by name through the lambda. For a name not in the hash,
        // QHash::value returns an empty QString, which is the missing case expected to print as
        // "0".
        const QString text = SumsMessage(skRB, false, [&values](const QString &name) { return values.value(name); });
        const QStringList lines = text.split(QStringLiteral("\r\n"));
        // Eleven lines are the heading, eight figure lines and two "В том числе:" lines.
        QCOMPARE(lines.size(), 11);
        QCOMPARE(lines.at(0), QStringLiteral("Итоговые суммы в неденоминированных рублях по данным критериям поиска: "));
        const QStringList figures{"1 234 567.89", "1 000 000.00", "234 567.89", "0", "-5.25", "246 913.58", "200 000.00", "46 913.58"};
        int f = 0;
        for (const QString &line : lines.mid(1)) {
            if (line == u"В том числе:")
                continue;
            // Thousands are grouped with spaces, so 1234567.89 becomes "1 234 567.89". The
            // negative -5.25 has fewer than four digits before the point and stays as it is.
            QVERIFY2(line.endsWith(u' ' + figures.at(f)), qPrintable(line));
            // Every figure line has the width of the first one, which proves that labels and
            // figures are padded to one common width.
            QCOMPARE(line.size(), lines.at(1).size());
            ++f;
        }
        // All eight figures were met, so none was skipped or merged into another line.
        QCOMPARE(f, figures.size());
        // The line right after the first "В том числе:" is indented by four spaces.
        QVERIFY(lines.at(3).startsWith(QStringLiteral("    20%:")));
        // The other kind: one line, in new roubles.
        QCOMPARE(SumsMessage(skTS, true, [](const QString &) { return QStringLiteral("12345.60"); }),
                 QStringLiteral("Итоговые суммы в деноминированных рублях по данным критериям поиска: \r\n"
                                "Расчетная стоимость в бел. рублях:  12 345.60"));
    }

    void oneDeclarationLeavesOutTheCriteria()
    {
        // With an id set, the document searches for that one declaration. The STATUS criterion
        // must not appear in it, and only ID, RESULT_TYPE and CUR_TYPE follow SRCH_TYPE.
        TSearchRequest r;
        r.id = QStringLiteral("42");
        r.criteria = {{QStringLiteral("STATUS"), QStringLiteral("1")}};
        QCOMPARE(SearchDocumentText(r),
                 QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?><SEARCH><SRCH_TYPE>1</SRCH_TYPE><ID>42</ID>"
                                "<RESULT_TYPE>1</RESULT_TYPE><CUR_TYPE>0</CUR_TYPE></SEARCH>"));
    }
};

QTEST_MAIN(TestSearchRequest)
#include "test_search_request.moc"
