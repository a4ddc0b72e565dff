// The word after a declaration count and the SEARCH document of one declaration.
#include "search/SearchRequest.h"

#include <QTest>

using namespace velaris;

class TestSearchRequest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void countWord_data()
    {
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("word");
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
        QCOMPARE(DeclarationsWord(count), word);
        QCOMPARE(CountMessage(count), QStringLiteral("По данным критериям поиска найдено\r\n") + count + u' ' + word + u'.');
    }

    void oneDeclarationLeavesOutTheCriteria()
    {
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
