/*
 * Tests TXmlItem and TXmlTree from XmlTree.h. It loads bytes under the encoding named in the XML
 * declaration, or with a byte-order mark, or with neither, and saves them back in the labelled
 * encoding. It checks that malformed text and unknown encodings are reported through TXmlError or
 * an error string, and that nodes are found by name or by dotted path. Each TXmlItem holds a
 * pugixml document reached through Xml() and a serialised copy returned by XmlString(). The tests
 * show that the copy is rebuilt after Clear() and after DomChanged(), but not after a bare DOM
 * edit.
 */
#include "base/AppHome.h"
#include "document/XmlTree.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace velaris;

class TestXmlTree : public QObject
{
    Q_OBJECT

    static QString dataFile(const QString &name)
    {
        // The sample files live in the xml folder under the path in VELARIS_TEST_DATA; the
        // variable is not checked here, so it must be set for the loads to find anything.
        return qEnvironmentVariable("VELARIS_TEST_DATA") + QStringLiteral("/xml/") + name;
    }

private Q_SLOTS:
    // Bytes are read by their label: a windows-1251 file and a UTF-8 file give the same text.
    void loadHonoursEncodingLabel_data()
    {
        // Both files must hold the same answer in different encodings. The test expects identical
        // NAME and city texts from each, and expects Encoding() to give back the label exactly as
        // written in the file.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("label");
        QTest::newRow("windows-1251") << "answer_cp1251.xml" << "windows-1251";
        QTest::newRow("UTF-8") << "answer_utf8.xml" << "UTF-8";
    }
    void loadHonoursEncodingLabel()
    {
        QFETCH(QString, file);
        QFETCH(QString, label);
        TXmlItem item;
        item.LoadFromFile(dataFile(file));
        QCOMPARE(item.NodeText(QStringLiteral("NAME")), QStringLiteral("Проверка «кавычек» №1"));
        QCOMPARE(item.NodeText(QStringLiteral("city")), QStringLiteral("Минск"));
        QCOMPARE(item.Encoding(), label);
        // Serialised in memory the label stays as it was.
        QVERIFY(item.XmlString().startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?><answer>").arg(label)));
    }

    void bytesWithoutLabelOrWithBom_data()
    {
        // The three byte forms must all decode to the letter the test expects. Without a
        // declaration, and after the three-byte UTF-8 mark, the bytes are read as UTF-8. The
        // single-quoted 'cp1251' label shows that this alias and single quotes are both accepted.
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("no declaration") << QByteArray("<a>\xd0\x96</a>");
        QTest::newRow("UTF-8 byte-order mark") << QByteArray("\xEF\xBB\xBF<a>\xd0\x96</a>");
        QTest::newRow("cp1251 label, single quotes") << QByteArray("<?xml version='1.0' encoding='cp1251'?><a>\xc6</a>");
    }
    void bytesWithoutLabelOrWithBom()
    {
        QFETCH(QByteArray, bytes);
        TXmlItem item;
        item.LoadXmlBytes(bytes);
        QCOMPARE(item.NodeText(QStringLiteral("a")), QStringLiteral("Ж"));
    }

    // A windows-1251 label gives windows-1251 bytes on disk; a character that
    // encoding lacks becomes a character reference instead of being lost.
    void saveInLabelledEncoding()
    {
        // Once SetEncoding is set, XmlString() gains a declaration carrying the label, while the
        // element text stays unchanged.
        TXmlItem item;
        item.setXmlString(QStringLiteral("<params><name>Жук 漢</name></params>"));
        item.SetEncoding(QStringLiteral("windows-1251"));
        QCOMPARE(item.XmlString(),
                 QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?><params><name>Жук 漢</name></params>"));
        // The folder and the saved file are removed when dir goes out of scope at the end of the
        // test.
        QTemporaryDir dir(privateTempFolder() + QStringLiteral("/xmltree-XXXXXX"));
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("out.xml"));
        item.SaveToFile(path);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // On disk the Cyrillic letters take one byte each, and 漢 (U+6F22) is written as the
        // decimal reference &#28450;, because 0x6F22 = 28450.
        QVERIFY(bytes.contains("<name>\xc6\xf3\xea &#28450;</name>"));
        TXmlItem back;
        // Reading the file back resolves the reference, so the text makes the round trip
        // unchanged.
        back.LoadFromFile(path);
        QCOMPARE(back.NodeText(QStringLiteral("name")), QStringLiteral("Жук 漢"));

        // Switching the label to UTF-8 changes the saved bytes: the same Ж then starts with the
        // two bytes D0 96.
        item.SetEncoding(QStringLiteral("UTF-8"));
        QVERIFY(item.SaveToBytes().contains("<name>\xd0\x96"));
    }

    // Each text must fail to parse, whether from a broken structure, a missing root, a bad
    // attribute or trailing junk after the root.
    void malformedTextIsReported_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("unclosed element") << "<a><b></a>";
        QTest::newRow("no root element") << "<?xml version=\"1.0\"?>";
        QTest::newRow("plain text") << "не XML";
        QTest::newRow("bad attribute") << "<a x=1/>";
        QTest::newRow("second root is text") << "<a/><b";
    }
    void malformedTextIsReported()
    {
        QFETCH(QString, text);
        TXmlItem item;
        QString error;
        // TrySetXmlString returns false and sets the error text. The next two checks show that it
        // also leaves the item with no document element, and that setXmlString throws TXmlError
        // for the same text.
        QVERIFY(!item.TrySetXmlString(text, &error));
        QVERIFY2(error.startsWith(QStringLiteral("Документ XML содержит ошибку: ")), qPrintable(error));
        QVERIFY(!item.Xml().document_element());
        QVERIFY_THROWS_EXCEPTION(TXmlError, item.setXmlString(text));
    }

    // An unknown encoding label throws TXmlError with the label in the message; QFAIL is reached
    // only if nothing is thrown. A file that does not exist throws the same exception type.
    void unknownEncodingIsReported()
    {
        TXmlItem item;
        try {
            item.LoadXmlBytes("<?xml version=\"1.0\" encoding=\"x-no-such\"?><a/>");
            QFAIL("no error");
        } catch (const TXmlError &e) {
            QCOMPARE(e.message(), QStringLiteral("Неизвестная кодировка документа: x-no-such"));
        }
        QVERIFY_THROWS_EXCEPTION(TXmlError, item.LoadFromFile(dataFile(QStringLiteral("no-such-file.xml"))));
    }

    void getNodeByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text"); // "<none>": not found
        QTest::newRow("deep, case-insensitive") << "ERROR_MSG" << "плохо";
        QTest::newRow("first in document order") << "v" << "1";
        // The answer element has only child elements, so its NodeValue is the empty string.
        QTest::newRow("document element") << "ANSWER" << "";
        QTest::newRow("attribute names do not count") << "attr" << "<none>";
        QTest::newRow("absent") << "info_msg" << "<none>";
    }
    void getNodeByName()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        TXmlItem item;
        item.setXmlString(QStringLiteral(
            "<answer attr=\"x\"><result><row><v>1</v></row></result><v>2</v><deep><er><Error_Msg>плохо</Error_Msg></er></deep></answer>"));
        const pugi::xml_node n = item.GetNodeByName(name);
        if (text == u"<none>") {
            QVERIFY(!n);
            return;
        }
        QVERIFY(n);
        QCOMPARE(NodeValue(n), text);
    }

    // A path splits at dots. Its first part must match the document element, case-insensitively,
    // and each later part must be a direct child of the previous one. "answer.row" fails because
    // row sits under result, and a lone "result" fails because it is compared with the root.
    void findNodeBySepName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("text");
        QTest::newRow("path from the document element") << "Answer.RESULT.row.v" << "1";
        QTest::newRow("parts are direct children only") << "answer.v" << "2";
        QTest::newRow("skipping a level finds nothing") << "answer.row" << "<none>";
        QTest::newRow("first part names the document element") << "result" << "<none>";
    }
    void findNodeBySepName()
    {
        QFETCH(QString, path);
        QFETCH(QString, text);
        TXmlItem item;
        item.setXmlString(QStringLiteral("<answer><result><row><v>1</v></row></result><v>2</v></answer>"));
        const pugi::xml_node n = item.FindNodeBySepName(path);
        // NodeValue is read only when a node was expected, so a null node is never dereferenced.
        if (text == u"<none>")
            QVERIFY(!n);
        else
            QCOMPARE(NodeValue(n), text);
    }

    // Text given to setXmlString is returned verbatim, including the two spaces, rather than
    // re-serialised.
    void xmlStringCacheAndClear()
    {
        TXmlItem item;
        item.setXmlString(QStringLiteral("<a>  <b>x</b></a>"));
        QCOMPARE(item.XmlString(), QStringLiteral("<a>  <b>x</b></a>")); // the cached text as given
        // Clear() empties both the cached text and the DOM.
        item.Clear();
        QCOMPARE(item.XmlString(), QString());
        QVERIFY(!item.Xml().document_element());
        // A request built through the DOM is serialised on the next read.
        item.Xml().append_child("params").append_child("user_id").text().set("7");
        QCOMPARE(item.XmlString(), QStringLiteral("<params><user_id>7</user_id></params>"));
        // This edit leaves the cached text stale until DomChanged() is called; code that edits the
        // DOM must make that call before reading the text.
        item.Xml().document_element().append_child("x");
        QCOMPARE(item.XmlString(), QStringLiteral("<params><user_id>7</user_id></params>")); // cached
        item.DomChanged();
        QCOMPARE(item.XmlString(), QStringLiteral("<params><user_id>7</user_id><x/></params>"));
    }

    // ItemByName adds an item under a name it does not yet hold, and names are case-sensitive, so
    // "Resp" becomes a second item. The test relies on the first reference still naming the same
    // item after another one is added. Need returns that existing item with its document intact,
    // and FindDeep also searches the child collections of items.
    void collectionLookup()
    {
        TXmlTree tree;
        TXmlItem &resp = tree.ItemByName(QStringLiteral("resp"));
        resp.setXmlString(QStringLiteral("<a/>"));
        QCOMPARE(tree.ListXml().IndexOfName(QStringLiteral("resp")), 0);
        QCOMPARE(tree.ListXml().IndexOfName(QStringLiteral("Resp")), -1); // names are case-sensitive
        TXmlItem &other = tree.ItemByName(QStringLiteral("Resp"));
        QVERIFY(&other != &resp);
        QCOMPARE(&tree.Need(QStringLiteral("resp")), &resp);
        QVERIFY(tree.ItemByName(QStringLiteral("resp")).Xml().document_element()); // unchanged
        tree.ListXml().Item(0).ChildItems().Need(QStringLiteral("sub"));
        QVERIFY(tree.FindDeep(QStringLiteral("sub")));
        QVERIFY(!tree.FindDeep(QStringLiteral("none")));
    }
};

QTEST_GUILESS_MAIN(TestXmlTree)
#include "test_xmltree.moc"
