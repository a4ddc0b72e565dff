#pragma once
// SOAP 1.1 envelopes of WSInterface (document/literal, wrapped), shared by the
// client and velaris-server so both sides speak exactly the same shape.
//
// Request (parameter elements unqualified, in table order):
//   <soapenv:Envelope xmlns:soapenv="http://schemas.xmlsoap.org/soap/envelope/">
//    <soapenv:Body>
//     <ns:saveDeclaration xmlns:ns="http://velaris.tax/WSInterface">
//      <docnum>1</docnum><docxml>...</docxml><paramsxml>...</paramsxml>
//     </ns:saveDeclaration>
//    </soapenv:Body>
//   </soapenv:Envelope>
// Answer:
//   ... <ns:saveDeclarationResponse xmlns:ns="..."><saveDeclarationReturn>text</saveDeclarationReturn></ns:saveDeclarationResponse> ...
// Fault:
//   ... <soapenv:Fault><faultcode>soapenv:Server</faultcode><faultstring>text</faultstring></soapenv:Fault> ...
//
// Texts are escaped by the XML library; byte arrays are base64; a carriage
// return goes out as "&#13;" so that it survives the reader's line-end
// normalisation. Readers accept any namespace prefixes and match element names
// by local name; extra elements are ignored.
#include "service/Operations.h"

#include <QByteArray>
#include <QString>
#include <QVariantList>

namespace velaris::soap {

// The service's namespace URI; client and server must agree on it.
inline constexpr char kServiceNamespace[] = "http://velaris.tax/WSInterface";
inline constexpr char kEnvelopeNamespace[] = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr char kServiceName[] = "WSInterfaceService";
inline constexpr char kPortName[] = "WSInterface";
// The SOAPAction the client always sends (quoted on the wire: SOAPAction: "gzip").
inline constexpr char kSoapAction[] = "gzip";

// --- requests

// The request envelope of an operation. args holds one value per parameter in
// table order (see Operations.h for the QVariant types); missing trailing
// values are sent as the type's empty value, extra ones are ignored.
QByteArray buildRequest(const TOperationDef &op, const QVariantList &args);

struct TParsedRequest {
    const TOperationDef *op = nullptr;
    QVariantList args;   // one value per parameter, table order, typed
    QStringList missing; // parameters absent from the message (sent as empty values in args)
};

// Reads a request envelope (the server side). Parameters are matched by
// element name; an absent one gets its type's empty value and is listed in
// missing. false with *error filled (Russian text) for a body that is not
// XML, has no Envelope/Body, names an unknown operation or carries a
// parameter value that is not of its type.
bool parseRequest(const QByteArray &body, TParsedRequest &out, QString *error);

// Counts the elements and the nesting depth of an XML text without building a
// tree, so that a text of millions of tiny elements is refused before a DOM
// costs gigabytes. false with a Russian *why when either limit is passed.
inline constexpr int kMaxXmlElements = 200000;
inline constexpr int kMaxXmlDepth = 128;
bool xmlWithinLimits(QByteArrayView text, QString *why, int maxElements = kMaxXmlElements, int maxDepth = kMaxXmlDepth);

// --- answers

// The answer envelope carrying the operation's result (QString or QByteArray).
QByteArray buildResponse(const TOperationDef &op, const QVariant &result);
// The same answer for a text result given in UTF-8 that holds no "]]>" and
// no control character but tab and line feed (the server's writer of large
// answers makes sure of it): carried in a CDATA section as it is, with no
// second escaping of a large answer that is markup itself.
QByteArray buildResponseCData(const TOperationDef &op, const QByteArray &utf8Text);
// The same envelope built through the XML document model (for comparison).
QByteArray buildResponseDom(const TOperationDef &op, const QVariant &result);

// A SOAP fault. faultcode is a qualified name such as "soapenv:Server" or
// "soapenv:Client" (the prefix is the envelope's own).
QByteArray buildFault(const QString &faultString, const QString &faultCode = QStringLiteral("soapenv:Server"));

struct TParsedResponse {
    enum Kind { Result, Fault, Malformed };
    Kind kind = Malformed;
    QVariant result;     // Result: QString or QByteArray, by the operation's result type
    QString faultCode;   // Fault
    QString faultString; // Fault: the text the caller shows; Malformed: what is wrong (Russian)
};

// Reads an answer of op (the client side): the result, a fault, or Malformed
// for a body that is not XML or not an answer to op. The result element is
// taken by name (op + "Return") or, failing that, as the first child element
// of the response wrapper.
TParsedResponse parseResponse(const QByteArray &body, const TOperationDef &op);

// --- service description

// The WSDL of WSInterfaceService (document/literal wrapped, port WSInterface,
// soapAction "gzip", every operation of the table) with the given endpoint
// address in soap:address.
QByteArray wsdl(const QString &endpointUrl);

} // namespace velaris::soap
