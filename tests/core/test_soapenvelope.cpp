// The operation table and the SOAP envelopes shared by client and server.
#include "service/Operations.h"
#include "service/SoapEnvelope.h"

#include <QtTest>

#include <pugixml.hpp>

using namespace velaris;

class TestSoapEnvelope : public QObject
{
    Q_OBJECT

private slots:
    void table_data();
    void table();
    void tableOrderAndLookup();
    void requestShape();
    void requestRoundTrip_data();
    void requestRoundTrip();
    void requestErrors_data();
    void requestErrors();
    void responseRoundTrip();
    void responseForeignPrefixes();
    void responseErrors_data();
    void directAnswerMatchesTheDocumentModel_data();
    void directAnswerMatchesTheDocumentModel();
    void responseErrors();
    void wsdlDescribesEveryOperation();
};

void TestSoapEnvelope::table_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("params"); // name:type, ...
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("called");

    // Types are compared as plain integers from TParamType; S and B are its String and Bytes
    // values.
    const int S = int(TParamType::String), B = int(TParamType::Bytes);
    // Rows sample both ends of the table, names that differ only in case (srchXml and srchxml,
    // docXml and paramsXml), non-string parameter types and a Bytes result.
    QTest::newRow("first") << "acceptDocument" << 1
                           << "signedxml:0,signature:0,notificationxml:0,notificationsignature:0,paramsxml:0" << S << true;
    QTest::newRow("klassifname") << "getClassif" << 18 << "klassifname:0" << S << true;
    QTest::newRow("docid int") << "getDocAttributes" << 19 << "docid:1" << S << true;
    QTest::newRow("no params") << "initialize" << 41 << "" << S << true;
    QTest::newRow("bytes in") << "loadPaymentDocsFromDbf" << 43 << "dbf:2,xml:0,paramsxml:0" << S << true;
    QTest::newRow("login") << "login" << 45 << "username:0" << S << true;
    QTest::newRow("saveDeclaration") << "saveDeclaration" << 52 << "docnum:1,docxml:0,paramsxml:0" << S << true;
    QTest::newRow("srchXml") << "searchDeclaration" << 53 << "srchXml:0,paramsxml:0" << S << true;
    QTest::newRow("srchxml") << "searchImpExpLogs" << 57 << "srchxml:0,paramsxml:0" << S << true;
    QTest::newRow("docXml paramsXml") << "saveRegisterRu" << 88 << "docXml:0,paramsXml:0" << S << false;
    QTest::newRow("bytes out") << "getNdsDeclScanDoc" << 104 << "id:0" << B << true;
    QTest::newRow("rejec") << "setNdsImnsMessage" << 106 << "declarationId:0,message:0,rejec:3" << S << false;
    QTest::newRow("signature last") << "unreliableRequestToZeroRate" << 121 << "paramsxml:0,docxml:0,signature:0" << S << true;
    QTest::newRow("getVelaris") << "getVelaris" << 135 << "id:0,amount:0,offset:0" << S << false;
    QTest::newRow("ArrFile") << "saveDeclarationInfo" << 139 << "ArrFile:2,paramsxml:0" << S << true;
    QTest::newRow("last") << "getRejectMessage" << 151 << "paramsxml:0" << S << true;
}

void TestSoapEnvelope::table()
{
    QFETCH(QString, name);
    QFETCH(int, number);
    QFETCH(QString, params);
    QFETCH(int, result);
    QFETCH(bool, called);

    // Lookup is by exact name; the parameter list is rebuilt as "name:type" pairs so it can be
    // compared with the row as one string.
    const TOperationDef *op = findOperation(name);
    QVERIFY(op);
    QCOMPARE(op->number, number);
    QStringList got;
    for (const TParamDef &p : op->params())
        got << QStringLiteral("%1:%2").arg(QLatin1String(p.name)).arg(int(p.type));
    QCOMPARE(got.join(QLatin1Char(',')), params);
    QCOMPARE(int(op->result), result);
    QCOMPARE(op->called, called);
}

void TestSoapEnvelope::tableOrderAndLookup()
{
    QCOMPARE(operations().size(), size_t(kOperationCount));
    QCOMPARE(kOperationCount, 151);
    QSet<QString> names;
    int notCalled = 0;
    for (const TOperationDef &op : operations()) {
        // Every entry is found again by its number as the same object, so no two entries share a
        // number.
        QCOMPARE(operationByNumber(op.number), &op);
        names.insert(op.qname().toLower());
        notCalled += op.called ? 0 : 1;
    }
    QCOMPARE(names.size(), 151); // unique even ignoring case
    // Exactly 27 entries have called set to false.
    QCOMPARE(notCalled, 27);
    QCOMPARE(Op::saveDeclaration, 52);
    QCOMPARE(Op::getRejectMessage, 151);
    QVERIFY(!findOperation(u"savedeclaration")); // names are exact
    // Numbers outside the table, 0 and 152, give null rather than an entry.
    QVERIFY(!operationByNumber(0));
    QVERIFY(!operationByNumber(152));
}

void TestSoapEnvelope::requestShape()
{
    // The arguments follow the parameter order docnum, docxml, paramsxml.
    const QByteArray body = soap::buildRequest(*findOperation(u"saveDeclaration"),
                                               {1, QStringLiteral("<a>&</a>"), QStringLiteral("<params/>")});
    // The body is fixed byte for byte: the XML declaration, the soapenv envelope, the operation
    // under prefix ns in the service namespace, and unprefixed parameter children in table order
    // with their markup escaped as text.
    QCOMPARE(body,
             QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                        "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>"
                        "<ns:saveDeclaration xmlns:ns=\"http://velaris.tax/WSInterface\">"
                        "<docnum>1</docnum><docxml>&lt;a&gt;&amp;&lt;/a&gt;</docxml><paramsxml>&lt;params/&gt;</paramsxml>"
                        "</ns:saveDeclaration></soapenv:Body></soapenv:Envelope>"));
}

void TestSoapEnvelope::requestRoundTrip_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QVariantList>("args");

    // Holds an XML declaration, CRLF, characters that need escaping, a CDATA end marker, Cyrillic
    // and trailing whitespace, and all of it must survive the round trip unchanged.
    const QString awkward = QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<params>"
                                           "<c>a < b & \"c\" 'd' ]]> Ёж</c></params>\r\n\t ");
    QTest::newRow("strings") << "acceptDocument"
                             << QVariantList{awkward, QString(), QStringLiteral("x"), QStringLiteral("  "), QStringLiteral("z")};
    QTest::newRow("int") << "getDocAttributes" << QVariantList{15};
    QTest::newRow("negative int") << "loadFromDBById" << QVariantList{-7, awkward};
    QByteArray bytes;
    // All 256 byte values exercise the base64 encoding of a Bytes parameter.
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    QTest::newRow("bytes") << "saveDeclarationInfo" << QVariantList{bytes, QStringLiteral("<params/>")};
    QTest::newRow("empty bytes") << "loadPaymentDocsFromDbf" << QVariantList{QByteArray(), QString(), QString()};
    QTest::newRow("bool") << "setNdsImnsMessage" << QVariantList{QStringLiteral("5"), QStringLiteral("m"), true};
    QTest::newRow("no params") << "initialize" << QVariantList{};
}

void TestSoapEnvelope::requestRoundTrip()
{
    QFETCH(QString, operation);
    QFETCH(QVariantList, args);
    const TOperationDef *op = findOperation(operation);
    QVERIFY(op);

    soap::TParsedRequest parsed;
    QString error;
    // The built request is parsed back; every argument must return in order with its QVariant
    // type, so ints, bools and byte arrays are not read back as strings.
    QVERIFY2(soap::parseRequest(soap::buildRequest(*op, args), parsed, &error), qPrintable(error));
    QCOMPARE(parsed.op, op);
    QVERIFY(parsed.missing.isEmpty());
    QCOMPARE(parsed.args.size(), args.size());
    for (qsizetype i = 0; i < args.size(); ++i) {
        QCOMPARE(parsed.args[i].typeId(), args[i].typeId());
        QCOMPARE(parsed.args[i], args[i]);
    }
}

void TestSoapEnvelope::requestErrors_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");

    QTest::newRow("not xml") << QByteArray("<soapenv:Envelope") << "Запрос не является документом XML";
    // 600 x's become 200 "<a>" and 800 x's become 200 "</a>", so the nesting of 200 exceeds the
    // limit of 128 named in the message.
    QTest::newRow("too deep") << (QByteArray(200 * 3, 'x').replace("xxx", "<a>") + QByteArray(200 * 4, 'x').replace("xxxx", "</a>"))
                              << "Слишком глубокая вложенность элементов XML в запросе (более 128)";
    QTest::newRow("no body") << QByteArray("<Envelope><Header/></Envelope>") << "Сообщение не является конвертом SOAP";
    QTest::newRow("empty body") << QByteArray("<e:Envelope xmlns:e=\"x\"><e:Body/></e:Envelope>") << "В конверте SOAP нет вызова операции";
    // The operation is named by the local name of the first body child, and an unknown name is
    // quoted in the error.
    QTest::newRow("unknown") << QByteArray("<Envelope><Body><ns:dropTables xmlns:ns=\"n\"/></Body></Envelope>")
                             << "Неизвестная операция: dropTables";
    QTest::newRow("bad int") << QByteArray("<Envelope><Body><getDocLogic><docid>x1</docid></getDocLogic></Body></Envelope>")
                             << "Значение параметра docid операции getDocLogic не соответствует его типу";
    QTest::newRow("bad base64")
        << QByteArray("<Envelope><Body><saveDeclarationInfo><ArrFile>@@@</ArrFile></saveDeclarationInfo></Body></Envelope>")
        << "Значение параметра ArrFile операции saveDeclarationInfo не соответствует его типу";
    // The first element of the body is the call; an absent parameter is reported, not refused.
    QTest::newRow("missing param") << QByteArray("<Envelope><Body><getNdsDeclScanDoc/><saveDeclarationInfo/></Body></Envelope>")
                                   << QString();
}

void TestSoapEnvelope::requestErrors()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    soap::TParsedRequest parsed;
    QString got;
    const bool ok = soap::parseRequest(body, parsed, &got);
    // An empty expected error marks the success row: getNdsDeclScanDoc (104) is taken, its absent
    // id is listed in missing and filled with an empty QString.
    if (error.isEmpty()) {
        QVERIFY(ok);
        QCOMPARE(parsed.op->number, 104);
        QCOMPARE(parsed.missing, QStringList{QStringLiteral("id")});
        QCOMPARE(parsed.args, QVariantList{QString()});
        return;
    }
    // On failure no operation is set, and the message only has to start with the expected text,
    // since details may follow.
    QVERIFY(!ok);
    QVERIFY(!parsed.op);
    QVERIFY2(got.startsWith(error), qPrintable(got));
}

void TestSoapEnvelope::responseRoundTrip()
{
    const TOperationDef &login = *findOperation(u"login");
    const QString text = QStringLiteral("<result><error_msg>a < b &amp; c\r\nстрока</error_msg></result>");
    // A text result comes back unchanged, with its raw and escaped markup and its CRLF.
    soap::TParsedResponse r = soap::parseResponse(soap::buildResponse(login, text), login);
    QCOMPARE(r.kind, soap::TParsedResponse::Result);
    QCOMPARE(r.result.toString(), text);

    const TOperationDef &scan = *findOperation(u"getNdsDeclScanDoc");
    // The explicit length of 11 (8 characters, a zero byte and two more) keeps the embedded zero,
    // so the Bytes result must pass through base64 intact.
    const QByteArray pdf("%PDF-1.4\0\xff\x01", 11);
    r = soap::parseResponse(soap::buildResponse(scan, pdf), scan);
    QCOMPARE(r.kind, soap::TParsedResponse::Result);
    QCOMPARE(r.result.toByteArray(), pdf);

    // A fault built from text containing & and < parses as Fault, with code soapenv:Server and the
    // text restored.
    r = soap::parseResponse(soap::buildFault(QStringLiteral("Пользователь не найден & <заблокирован>")), login);
    QCOMPARE(r.kind, soap::TParsedResponse::Fault);
    QCOMPARE(r.faultCode, QStringLiteral("soapenv:Server"));
    QCOMPARE(r.faultString, QStringLiteral("Пользователь не найден & <заблокирован>"));
}

void TestSoapEnvelope::responseForeignPrefixes()
{
    // What other SOAP stacks send: other prefixes, default namespaces, CDATA, no Return name.
    const TOperationDef &init = *findOperation(u"initialize");
    // Besides the S prefix and the empty Header, the response element uses a default namespace,
    // and the CDATA section must merge with the text around it.
    const QByteArray other =
        "<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\"><S:Header/><S:Body>"
        "<initializeResponse xmlns=\"http://velaris.tax/WSInterface\"><return>ok <![CDATA[<&>]]> end</return>"
        "</initializeResponse></S:Body></S:Envelope>";
    soap::TParsedResponse r = soap::parseResponse(other, init);
    QCOMPARE(r.kind, soap::TParsedResponse::Result);
    QCOMPARE(r.result.toString(), QStringLiteral("ok <&> end"));

    // The envelope prefix is e, while faultcode and faultstring are unprefixed, and the fault must
    // still be recognised.
    const QByteArray fault = "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><e:Fault>"
                             "<faultcode>e:Client</faultcode><faultstring>bad</faultstring><detail/></e:Fault></e:Body></e:Envelope>";
    r = soap::parseResponse(fault, init);
    QCOMPARE(r.kind, soap::TParsedResponse::Fault);
    QCOMPARE(r.faultString, QStringLiteral("bad"));
}

void TestSoapEnvelope::directAnswerMatchesTheDocumentModel_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QVariant>("result");
    QTest::newRow("empty") << "login" << QVariant(QString());
    QTest::newRow("answer document") << "searchDeclaration"
                                     << QVariant(QStringLiteral("<result><DECLARATION><NAME>ООО \"Ромашка\" & Co</NAME><X/></DECLARATION></result>"));
    QTest::newRow("line breaks") << "getSetting" << QVariant(QStringLiteral("a\r\nb\tc\rd"));
    // U+001F may not appear literally in XML 1.0 text, so both builders must produce the same
    // encoding and parsing must restore the character.
    QTest::newRow("control character") << "getSetting" << QVariant(QStringLiteral("a") + QChar(0x1F) + QStringLiteral("b"));
    QTest::newRow("bytes") << "getNdsDeclScanDoc" << QVariant(QByteArray("\x00\x01\xFFpdf"));
}

void TestSoapEnvelope::directAnswerMatchesTheDocumentModel()
{
    QFETCH(QString, op);
    QFETCH(QVariant, result);
    const TOperationDef *def = findOperation(op);
    QVERIFY(def);
    // The directly written response must match the DOM-built one byte for byte, and parsing it
    // must give the original QVariant back.
    QCOMPARE(soap::buildResponse(*def, result), soap::buildResponseDom(*def, result));
    const soap::TParsedResponse r = soap::parseResponse(soap::buildResponse(*def, result), *def);
    QCOMPARE(r.kind, soap::TParsedResponse::Result);
    QCOMPARE(r.result, result);
}

void TestSoapEnvelope::responseErrors_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    // Empty input is not XML, HTML parses but has no envelope, and a valid login response does not
    // belong to initialize, the operation every row is parsed for.
    QTest::newRow("empty") << QByteArray() << "Ответ сервера не является документом XML";
    QTest::newRow("html") << QByteArray("<html><body>Error</body></html>") << "Сообщение не является конвертом SOAP";
    QTest::newRow("other op") << soap::buildResponse(*findOperation(u"login"), QString())
                              << "Ответ сервера не относится к операции initialize";
}

void TestSoapEnvelope::responseErrors()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    const soap::TParsedResponse r = soap::parseResponse(body, *findOperation(u"initialize"));
    QCOMPARE(r.kind, soap::TParsedResponse::Malformed);
    // A malformed response carries its message in faultString, which is matched by prefix.
    QVERIFY2(r.faultString.startsWith(error), qPrintable(r.faultString));
}

void TestSoapEnvelope::wsdlDescribesEveryOperation()
{
    const QByteArray text = soap::wsdl(QStringLiteral("http://127.0.0.1:8080/WSInterface"));
    pugi::xml_document doc;
    QVERIFY(doc.load_buffer(text.constData(), size_t(text.size())));
    const pugi::xml_node defs = doc.document_element();
    // The root's targetNamespace must equal kServiceNamespace.
    QCOMPARE(QString::fromUtf8(defs.attribute("targetNamespace").value()), QString::fromLatin1(soap::kServiceNamespace));

    // The port must sit under the WSInterfaceService service, with its soap:address location equal
    // to the URL passed to wsdl().
    const pugi::xml_node port = defs.select_node("wsdl:service[@name='WSInterfaceService']/wsdl:port[@name='WSInterface']").node();
    QVERIFY(port);
    QCOMPARE(QString::fromUtf8(port.child("soap:address").attribute("location").value()),
             QStringLiteral("http://127.0.0.1:8080/WSInterface"));

    const pugi::xpath_node_set ops = defs.select_nodes("wsdl:portType[@name='WSInterface']/wsdl:operation");
    QCOMPARE(ops.size(), size_t(151));
    // Index 51 holds saveDeclaration, which is number 52, as it would in table order.
    QCOMPARE(QString::fromUtf8(ops[51].node().attribute("name").value()), QStringLiteral("saveDeclaration"));

    const pugi::xml_node rejec = defs.select_node(
        "wsdl:types/xsd:schema/xsd:element[@name='setNdsImnsMessage']//xsd:element[@name='rejec']").node();
    QCOMPARE(QString::fromUtf8(rejec.attribute("type").value()), QStringLiteral("xsd:boolean"));
    // The response element of the Bytes-returning operation has a Return suffix on its name and
    // the type xsd:base64Binary.
    const pugi::xml_node scan = defs.select_node(
        "wsdl:types/xsd:schema/xsd:element[@name='getNdsDeclScanDocResponse']//xsd:element").node();
    QCOMPARE(QString::fromUtf8(scan.attribute("name").value()), QStringLiteral("getNdsDeclScanDocReturn"));
    QCOMPARE(QString::fromUtf8(scan.attribute("type").value()), QStringLiteral("xsd:base64Binary"));
    // 302 is 151 × 2.
    QCOMPARE(defs.select_nodes("wsdl:message").size(), size_t(302));
    // All 151 soap:operation entries in the binding must carry soapAction "gzip".
    QCOMPARE(defs.select_nodes("wsdl:binding/wsdl:operation/soap:operation[@soapAction='gzip']").size(), size_t(151));
}

QTEST_GUILESS_MAIN(TestSoapEnvelope)
#include "test_soapenvelope.moc"
