// The answer texts the server writes without a DOM must read back exactly as
// the values that went in, and agree with what the DOM writer gives.
#include "Passwords.h"
#include "Utf8Answer.h"
#include "Xml.h"
#include "service/SoapEnvelope.h"
#include "storage/SearchQuery.h"

#include <QtTest>
#include <pugixml.hpp>
#include <sstream>

using namespace velaris::server;

class TestServerAnswers : public QObject
{
    Q_OBJECT
private slots:
    void appendElement_matchesTheDomWriter_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("empty") << QString();
        QTest::newRow("plain") << QStringLiteral("ООО \"Ромашка\"");
        QTest::newRow("markup") << QStringLiteral("a<b & c>d </DECLARATION>");
        QTest::newRow("entities") << QStringLiteral("&amp; &lt;");
        QTest::newRow("line breaks and tab") << QStringLiteral("1\r\n2\t3");
        QTest::newRow("control character") << QStringLiteral("x") + QChar(0x01) + QStringLiteral("y");
        QTest::newRow("outside the basic plane") << QString::fromUtf8("\xF0\x9F\x93\x84 док");
    }
    void appendElement_matchesTheDomWriter()
    {
        QFETCH(QString, value);
        QString fast;
        appendElement(fast, QLatin1StringView("NAME"), value);

        pugi::xml_document doc;
        Answer::addChild(doc.append_child("r"), "NAME", value);
        std::ostringstream os;
        doc.first_child().first_child().print(os, "", pugi::format_raw, pugi::encoding_utf8);
        // The same text, except that a carriage return is kept as a reference.
        QCOMPARE(fast, QString::fromStdString(os.str()).replace(QLatin1Char('\r'), QLatin1String("&#13;")));

        if (value.contains(QChar(0x01)))
            return; // not a character XML 1.0 can carry; only the writers' agreement matters
        pugi::xml_document back;
        const QByteArray utf8 = fast.toUtf8();
        QVERIFY(back.load_buffer(utf8.constData(), size_t(utf8.size())));
        QCOMPARE(QString::fromUtf8(back.child("NAME").text().get()), value);
    }

    // A page of a search is written straight into UTF-8 bytes: they must be
    // what appendElement writes, and the envelope must carry them in a CDATA
    // section that reads back as the same text sent as a string.
    void utf8Answer_matchesTheTextWriter_data() { appendElement_matchesTheDomWriter_data(); }
    void utf8Answer_matchesTheTextWriter()
    {
        QFETCH(QString, value);
        const velaris::TOperationDef *op = velaris::findOperation(u"searchDeclaration");
        QVERIFY(op);
        // A lone half of a surrogate pair, and "]]>" that must not end the section.
        for (const QString &v : {value, value + QChar(0xD83D) + QStringLiteral("x]]>")}) {
            QString text = QStringLiteral("<result>");
            appendElement(text, QLatin1StringView("NAME"), v);
            appendElement(text, QLatin1StringView("SUM"), QStringLiteral("-12.05"));
            appendElement(text, QLatin1StringView("ODD"), QStringLiteral("1<2"));
            text += QStringLiteral("</result>");
            Utf8Answer answer;
            answer.tag("result", false);
            answer.element("NAME", v);
            answer.plainElement("SUM", "-12.05");
            answer.plainElement("ODD", "1<2"); // not plain after all: escaped as any text
            answer.tag("result", true);
            QCOMPARE(answer.bytes(), text.toUtf8());

            const QByteArray envelope = velaris::soap::buildResponseCData(*op, answer.bytes());
            QVERIFY(envelope.contains("<![CDATA["));
            const auto read = velaris::soap::parseResponse(envelope, *op);
            QCOMPARE(read.faultString, QString());
            QCOMPARE(read.result.toString(),
                     velaris::soap::parseResponse(velaris::soap::buildResponse(*op, text), *op).result.toString());
            QCOMPARE(read.result.toString(), QString::fromUtf8(answer.bytes()));
        }
    }

    // Hashes of fewer iterations than today's still verify, and are marked for
    // the rehash at the next sign-in; today's are not.
    void passwordHashes_oldOnesVerifyAndAreRenewed()
    {
        const QString old = hashPassword(QStringLiteral("Пароль-1"), 120000);
        QVERIFY(verifyPassword(QStringLiteral("Пароль-1"), old));
        QVERIFY(!verifyPassword(QStringLiteral("Пароль-2"), old));
        QVERIFY(needsRehash(old));
        const QString fresh = hashPassword(QStringLiteral("Пароль-1"));
        QVERIFY(fresh.startsWith(QStringLiteral("pbkdf2-sha256$600000$")));
        QVERIFY(verifyPassword(QStringLiteral("Пароль-1"), fresh));
        QVERIFY(!needsRehash(fresh));
        QVERIFY(needsRehash(QStringLiteral("garbage")));
    }

    // Elements and depth are counted without a tree; text and CDATA are not elements.
    void xmlLimits_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("within");
        QTest::newRow("small") << QByteArray("<a><b x='1>2'/><c>t</c></a>") << true;
        QTest::newRow("cdata with tags") << (QByteArray("<a><![CDATA[") + QByteArray(300000, '<') + "]]></a>") << true;
        QTest::newRow("too many") << ("<a>" + QByteArray(200001 * 4, 'x').replace("xxxx", "<b/>") + "</a>") << false;
        QTest::newRow("too deep") << (QByteArray(129 * 3, 'x').replace("xxx", "<a>") + QByteArray(129 * 4, 'x').replace("xxxx", "</a>")) << false;
        QTest::newRow("deep enough") << (QByteArray(128 * 3, 'x').replace("xxx", "<a>") + QByteArray(128 * 4, 'x').replace("xxxx", "</a>")) << true;
    }
    void xmlLimits()
    {
        QFETCH(QByteArray, xml);
        QFETCH(bool, within);
        QString why;
        QCOMPARE(velaris::soap::xmlWithinLimits(xml, &why), within);
        QCOMPARE(why.isEmpty(), within);
    }

    void formatCents_data()
    {
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("0.00");
        QTest::newRow("kopecks") << qint64(7) << QStringLiteral("0.07");
        QTest::newRow("roubles") << qint64(123456) << QStringLiteral("1234.56");
        QTest::newRow("negative") << qint64(-5) << QStringLiteral("-0.05");
        QTest::newRow("largest") << std::numeric_limits<qint64>::max() << QStringLiteral("92233720368547758.07");
        QTest::newRow("smallest") << std::numeric_limits<qint64>::min() << QStringLiteral("-92233720368547758.08");
    }
    void formatCents()
    {
        QFETCH(qint64, cents);
        QFETCH(QString, text);
        QCOMPARE(velaris::server::formatCents(cents), text);
    }

    // Dates of the search criteria: either form, the calendar decides what is
    // a date, and the query gets "yyyy-MM-dd".
    void searchDates_data()
    {
        QTest::addColumn<QString>("criterion");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("bound"); // empty: refused
        QTest::newRow("shown form") << "P1_REG_DATE_FROM" << "01.07.2016" << QStringList{"2016-07-01"};
        QTest::newRow("xml form") << "RECEIPT_DATE_TILL" << "2016-07-01" << QStringList{"2016-07-01"};
        QTest::newRow("blanks around") << "P2_REG_DATE" << " 01.07.2016 " << QStringList{"2016-07-01"};
        QTest::newRow("leap day") << "P1_REG_DATE" << "29.02.2024" << QStringList{"2024-02-29"};
        QTest::newRow("month of the date") << "P1_REG_MONTH" << "15.12.2016" << QStringList{"2016-12-01", "2017-01-01"};
        QTest::newRow("no leap day") << "P1_REG_DATE" << "29.02.2023" << QStringList();
        QTest::newRow("one-digit day") << "P1_REG_DATE" << "1.07.2016" << QStringList();
        QTest::newRow("older files' form") << "P1_REG_DATE" << "01-07-2016" << QStringList();
    }
    void searchDates()
    {
        QFETCH(QString, criterion);
        QFETCH(QString, value);
        QFETCH(QStringList, bound);
        SearchRequest request;
        request.resultType = 2;
        request.criteria = {{criterion, value}};
        QString error;
        const auto [sql, values] = searchSql(request, 100, &error);
        if (bound.isEmpty()) {
            QCOMPARE(error, QStringLiteral("Неверная дата в условии поиска %1: \"%2\"").arg(criterion, value));
            return;
        }
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QStringList texts;
        for (const QVariant &v : values)
            texts << v.toString();
        for (const QString &date : bound)
            QVERIFY2(texts.contains(date), qPrintable(texts.join(u' ')));
    }
};

QTEST_GUILESS_MAIN(TestServerAnswers)
#include "test_server_answers.moc"
