/*
 * Builds and reads the SOAP envelopes of the service, and writes its WSDL. Requests, faults and
 * the comparison answer are built as pugixml trees and flattened by serialise. Ordinary answers
 * are written straight into a byte array by responseEnvelope, with appendEscaped or a CDATA
 * section. Readers go through loadBody, which parses into a document the caller owns and returns
 * the Body node; the nodes it returns stay valid only while that document lives. Elements are
 * found by local name, so any prefix the peer chooses is accepted, and value conversion is left to
 * toWireText, fromWireText and emptyValue.
 */
#include "service/SoapEnvelope.h"

#include <pugixml.hpp>

#include <cstring>
#include <string>

namespace velaris::soap {

namespace {

// Collects pugixml's output chunks into one byte array, so save writes straight into the buffer
// that is returned.
struct ByteWriter : pugi::xml_writer {
    QByteArray out;
    void write(const void *data, size_t size) override
    {
        out.append(static_cast<const char *>(data), static_cast<qsizetype>(size));
    }
};

// Serialises without indentation. The library writes a carriage return in
// text as it is, and every reader turns "\r\n" into "\n"; a character
// reference keeps it. Our documents carry no line breaks of their own, so each
// "\r" in the output belongs to a text value.
QByteArray serialise(const pugi::xml_document &doc, qsizetype sizeHint = 1024)
{
    // The hint only avoids regrowth; a wrong guess costs reallocations, not bytes.
    ByteWriter w;
    w.out.reserve(sizeHint);
    // An empty indent with format_raw puts the whole document on one line, which is what makes
    // every remaining carriage return a text character.
    doc.save(w, "", pugi::format_raw, pugi::encoding_utf8);
    // The scan skips the replace pass, which would copy the buffer, in the common case of no
    // carriage return.
    if (w.out.contains('\r'))
        w.out.replace("\r", "&#13;");
    return w.out;
}

QByteArray utf8(const QString &s)
{
    return s.toUtf8();
}

QString fromUtf8(const char *s)
{
    return QString::fromUtf8(s);
}

// Strips everything up to the last colon: "soapenv:Body" gives "Body", and "Body" stays as it is.
// The namespace URI itself is never checked.
const char *localName(const pugi::xml_node &node)
{
    const char *name = node.name();
    const char *colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

// Non-element nodes such as text or comments never match, even when their name is equal.
bool isNamed(const pugi::xml_node &node, const char *local)
{
    return node.type() == pugi::node_element && std::strcmp(localName(node), local) == 0;
}

// Only direct children are searched and the first match wins, so a repeated parameter element
// counts by its first occurrence. Returns a null node when none matches, which callers test
// through its bool conversion.
pugi::xml_node childNamed(const pugi::xml_node &parent, const char *local)
{
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (isNamed(c, local))
            return c;
    return {};
}

// Skips text, whitespace and comment nodes to reach the first child element; returns null when
// there is none.
pugi::xml_node firstElement(const pugi::xml_node &parent)
{
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            return c;
    return {};
}

// The element's own text: all its text and CDATA children, joined.
QString innerText(const pugi::xml_node &node)
{
    // Nested elements are not descended into: for "<a>x<b>y</b>z</a>" the result is "xz".
    std::string text;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            text += c.value();
    return QString::fromStdString(text);
}

// Any attribute whose local name is "nil" counts, whatever its prefix. Only the values "true" and
// "1" mean nil, and the first such attribute decides.
bool isNil(const pugi::xml_node &node)
{
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        const char *name = a.name();
        const char *colon = std::strrchr(name, ':');
        if (std::strcmp(colon ? colon + 1 : name, "nil") == 0)
            return std::strcmp(a.value(), "true") == 0 || std::strcmp(a.value(), "1") == 0;
    }
    return false;
}

// Loads a body and returns its soap Body element, or fills error. request:
// the body is a request the server reads, else an answer the client reads.
pugi::xml_node loadBody(pugi::xml_document &doc, const QByteArray &body, QString *error, bool request = false)
{
    // Requests come from outside, so their element count and depth are checked with a linear scan
    // before pugixml builds a tree; answers the client asked for skip the check.
    if (request && !xmlWithinLimits(body, error))
        return {};
    // Blank-only text is a value too (a comment of one space).
    const pugi::xml_parse_result parsed = doc.load_buffer(body.constData(), static_cast<size_t>(body.size()),
                                                          pugi::parse_default | pugi::parse_ws_pcdata,
                                                          pugi::encoding_utf8);
    if (!parsed) {
        if (error)
            *error = (request ? QStringLiteral("Запрос не является документом XML: %1 (позиция %2)")
                              : QStringLiteral("Ответ сервера не является документом XML: %1 (позиция %2)"))
                         .arg(fromUtf8(parsed.description()))
                         .arg(parsed.offset);
        return {};
    }
    // The Body must be a direct child of a root element whose local name is Envelope; anything
    // else gives a null node and the error text.
    const pugi::xml_node envelope = doc.document_element();
    pugi::xml_node soapBody;
    if (isNamed(envelope, "Envelope"))
        soapBody = childNamed(envelope, "Body");
    if (!soapBody && error)
        *error = QStringLiteral("Сообщение не является конвертом SOAP (нет элементов Envelope и Body)");
    return soapBody;
}

// Fills an empty document with the XML declaration and a soapenv Envelope holding an empty Body,
// and returns that Body for the caller to fill. The declaration is appended first so that it comes
// before the root.
pugi::xml_node startEnvelope(pugi::xml_document &doc)
{
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    pugi::xml_node env = doc.append_child("soapenv:Envelope");
    env.append_attribute("xmlns:soapenv") = kEnvelopeNamespace;
    return env.append_child("soapenv:Body");
}

} // namespace

QByteArray buildRequest(const TOperationDef &op, const QVariantList &args)
{
    pugi::xml_document doc;
    pugi::xml_node body = startEnvelope(doc);
    // The wrapper carries the operation name and the service namespace under the ns prefix;
    // parameter elements below it stay unprefixed.
    pugi::xml_node wrapper = body.append_child((std::string("ns:") + op.name).c_str());
    wrapper.append_attribute("xmlns:ns") = kServiceNamespace;
    const auto params = op.params();
    // Starts from a guess for the envelope markup. Each value then adds its own size, an eighth
    // more for escapes and 32 for its tags: an 800-byte value adds 800 + 100 + 32 = 932.
    qsizetype size = 512;
    // Parameters go out in table order, one element each; args beyond the table are never read.
    for (size_t i = 0; i < params.size(); ++i) {
        const TParamDef &p = params[i];
        const QVariant value = static_cast<qsizetype>(i) < args.size() ? args.at(static_cast<qsizetype>(i))
                                                                        : emptyValue(p.type);
        const QByteArray text = utf8(toWireText(p.type, value));
        size += text.size() + text.size() / 8 + 32; // room for escapes
        // The value is set as element text, so pugixml escapes it when the document is saved.
        wrapper.append_child(p.name).text().set(text.constData());
    }
    return serialise(doc, size);
}

// Counts start tags and tracks depth in one pass over the bytes, without validating anything: an
// opening tag adds one level and a closing tag removes one. For "<a><b/></a>" it sees two elements
// and a greatest depth of 1.
bool xmlWithinLimits(QByteArrayView text, QString *why, int maxElements, int maxDepth)
{
    const char *p = text.data();
    const char *end = p + text.size();
    int elements = 0, depth = 0;
    // Moves p just past the next occurrence of mark, or to end when there is none, so an
    // unterminated comment or CDATA section ends the scan.
    auto skipPast = [&](const char *mark) {
        const size_t n = std::strlen(mark);
        while (p < end && !(size_t(end - p) >= n && std::memcmp(p, mark, n) == 0))
            ++p;
        p = p < end ? p + n : end;
    };
    while (p < end) {
        p = static_cast<const char *>(std::memchr(p, '<', size_t(end - p)));
        if (!p)
            break;
        ++p;
        if (p >= end)
            break;
        // A closing tag lowers the depth. Declarations, comments, CDATA and doctype, handled
        // below, change neither count.
        if (*p == '/') {
            --depth;
            skipPast(">");
        } else if (*p == '?') {
            skipPast("?>");
        } else if (*p == '!') {
            if (end - p >= 3 && p[1] == '-' && p[2] == '-')
                skipPast("-->");
            else if (end - p >= 8 && std::memcmp(p, "![CDATA[", 8) == 0)
                skipPast("]]>");
            else
                skipPast(">");
        } else {
            // A start tag: to its end, past quoted attribute values.
            char quote = 0;
            // last keeps the byte before '>', so a self-closing tag such as "<b/>" counts as an
            // element without raising the depth.
            const char *last = p;
            while (p < end && (quote || *p != '>')) {
                // A '>' inside a quoted attribute value does not end the tag; a quote only closes
                // on the same character that opened it.
                if (quote ? *p == quote : (*p == '"' || *p == '\''))
                    quote = quote ? 0 : *p;
                last = p++;
            }
            ++p;
            ++elements;
            if (*last != '/')
                ++depth;
            // Both limits are checked after every start tag, so the scan stops at the first tag
            // that passes one instead of reading the rest.
            if (elements > maxElements) {
                if (why)
                    *why = QStringLiteral("Слишком много элементов XML в запросе (более %1)").arg(maxElements);
                return false;
            }
            if (depth > maxDepth) {
                if (why)
                    *why = QStringLiteral("Слишком глубокая вложенность элементов XML в запросе (более %1)").arg(maxDepth);
                return false;
            }
        }
    }
    return true;
}

bool parseRequest(const QByteArray &body, TParsedRequest &out, QString *error)
{
    // out is cleared first, so a failing call leaves no operation behind from an earlier call.
    out = {};
    pugi::xml_document doc;
    QString why;
    // The loader writes into a local string so that a null error pointer is still allowed.
    const pugi::xml_node soapBody = loadBody(doc, body, &why, true);
    if (!soapBody) {
        if (error)
            *error = why;
        return false;
    }
    // The first element child of Body is taken as the call; later siblings are ignored.
    const pugi::xml_node wrapper = firstElement(soapBody);
    if (!wrapper) {
        if (error)
            *error = QStringLiteral("В конверте SOAP нет вызова операции");
        return false;
    }
    // The operation is looked up by local name, so the wrapper's prefix and namespace are not
    // checked.
    const QString name = fromUtf8(localName(wrapper));
    out.op = findOperation(name);
    if (!out.op) {
        if (error)
            *error = QStringLiteral("Неизвестная операция: %1").arg(name);
        return false;
    }
    for (const TParamDef &p : out.op->params()) {
        const pugi::xml_node element = childNamed(wrapper, p.name);
        // An absent element and a nil element are treated alike: the type's empty value goes into
        // args and the name into missing, so args keeps one entry per parameter.
        if (!element || isNil(element)) {
            out.args.append(emptyValue(p.type));
            out.missing.append(QString::fromLatin1(p.name));
            continue;
        }
        bool ok = false;
        // Because of parse_ws_pcdata, blank text survives parsing, so " " reaches fromWireText as
        // a space rather than an empty string.
        QVariant value = fromWireText(p.type, innerText(element), &ok);
        if (!ok) {
            if (error)
                *error = QStringLiteral("Значение параметра %1 операции %2 не соответствует его типу")
                             .arg(QString::fromLatin1(p.name), name);
            // A type mismatch resets op and args so the caller cannot use a half-filled request.
            out.op = nullptr;
            out.args.clear();
            return false;
        }
        out.args.append(std::move(value));
    }
    return true;
}

// Bytes a character grows by when escaped as the serialiser above escapes it:
// "&amp;", "&lt;", "&gt;", and "&#NN;" for control characters but tab and
// line feed.
struct EscapeTable {
    // Indexed by byte value; zero means the byte is copied unchanged.
    unsigned char extra[256] = {};
    constexpr EscapeTable()
    {
        // A control byte becomes "&#NN;", five bytes for one, hence 4 extra; tab and line feed are
        // copied as they are.
        for (int c = 0; c < 32; ++c)
            extra[c] = (c == '\t' || c == '\n') ? 0 : 4;
        // "&amp;" takes five bytes for one (4 extra); "&lt;" and "&gt;" take four for one (3
        // extra).
        extra[int('&')] = 4;
        extra[int('<')] = 3;
        extra[int('>')] = 3;
    }
};
constexpr EscapeTable kEscape;

// The size first, then runs of plain bytes copied whole: answers are mostly
// markup to escape, hundreds of kilobytes of it for a page of a search.
void appendEscaped(QByteArray &out, const QByteArray &text)
{
    const auto *begin = reinterpret_cast<const unsigned char *>(text.constData());
    const auto *end = begin + text.size();
    qsizetype extra = 0;
    // The first pass computes the exact growth, so out is resized once and the second pass writes
    // through a raw pointer. For "a<b" extra is 3 and six bytes are written.
    for (const unsigned char *p = begin; p < end; ++p)
        extra += kEscape.extra[*p];
    const qsizetype start = out.size();
    out.resize(start + text.size() + extra);
    char *w = out.data() + start;
    if (extra == 0) {
        std::memcpy(w, begin, size_t(text.size()));
        return;
    }
    const unsigned char *plain = begin;
    for (const unsigned char *p = begin; p < end; ++p) {
        if (!kEscape.extra[*p])
            continue;
        // Copies the run of plain bytes since the last escape, then writes this byte's entity.
        std::memcpy(w, plain, size_t(p - plain));
        w += p - plain;
        plain = p + 1;
        switch (*p) {
        case '&': std::memcpy(w, "&amp;", 5); w += 5; break;
        case '<': std::memcpy(w, "&lt;", 4); w += 4; break;
        case '>': std::memcpy(w, "&gt;", 4); w += 4; break;
        // Only bytes below 32 reach here, so two decimal digits always suffice: 13 becomes "&#13;"
        // and 7 becomes "&#07;".
        default:
            *w++ = '&';
            *w++ = '#';
            *w++ = char('0' + *p / 10);
            *w++ = char('0' + *p % 10);
            *w++ = ';';
            break;
        }
    }
    // Copies the tail after the last escaped byte; the write ends exactly at the size computed by
    // the first pass.
    std::memcpy(w, plain, size_t(end - plain));
}

// An answer is one text in a fixed envelope; written directly, since answers
// carry whole result lists and the document model would only copy them.
namespace {
// The envelope around a return text; fill writes the escaped text itself.
template <typename Fill>
QByteArray responseEnvelope(const TOperationDef &op, qsizetype textSize, Fill fill)
{
    // The operation name goes into element names as given, without escaping.
    const QByteArray name(op.name);
    QByteArray out;
    // The 320 bytes cover the fixed markup and a usual operation name; reserve is only a hint, so
    // a longer name just grows the array.
    out.reserve(320 + textSize);
    // The wrapper is ns-prefixed and the Return element unprefixed, the same shape that
    // buildResponseDom produces and parseResponse reads.
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope xmlns:soapenv=\"";
    out += kEnvelopeNamespace;
    out += "\"><soapenv:Body><ns:" + name + "Response xmlns:ns=\"";
    out += kServiceNamespace;
    out += "\"><" + name + "Return>";
    fill(out);
    out += "</" + name + "Return></ns:" + name + "Response></soapenv:Body></soapenv:Envelope>";
    return out;
}
} // namespace

QByteArray buildResponse(const TOperationDef &op, const QVariant &result)
{
    const QByteArray text = utf8(toWireText(op.result, result));
    // The extra quarter is room for escapes; appendEscaped resizes to the exact size either way.
    return responseEnvelope(op, text.size() + text.size() / 4, [&](QByteArray &out) { appendEscaped(out, text); });
}

QByteArray buildResponseCData(const TOperationDef &op, const QByteArray &utf8Text)
{
    // The 12 extra bytes are the 9 of "<![CDATA[" and the 3 of "]]>". The text is inserted
    // unchanged, so it must already meet the conditions stated for this function.
    return responseEnvelope(op, utf8Text.size() + 12, [&](QByteArray &out) {
        out += "<![CDATA[";
        out += utf8Text;
        out += "]]>";
    });
}

// The same answer through the document model: what the direct writer must match.
QByteArray buildResponseDom(const TOperationDef &op, const QVariant &result)
{
    pugi::xml_document doc;
    pugi::xml_node body = startEnvelope(doc);
    const std::string name = op.name;
    pugi::xml_node wrapper = body.append_child(("ns:" + name + "Response").c_str());
    wrapper.append_attribute("xmlns:ns") = kServiceNamespace;
    const QByteArray text = utf8(toWireText(op.result, result));
    wrapper.append_child((name + "Return").c_str()).text().set(text.constData());
    // This goes through serialise, so a carriage return in the result comes out as "&#13;" here
    // too.
    return serialise(doc, 512 + text.size() + text.size() / 8);
}

QByteArray buildFault(const QString &faultString, const QString &faultCode)
{
    pugi::xml_document doc;
    pugi::xml_node body = startEnvelope(doc);
    pugi::xml_node fault = body.append_child("soapenv:Fault");
    // Both texts are set as element text and escaped on saving; faultcode is written as given,
    // prefix included.
    fault.append_child("faultcode").text().set(utf8(faultCode).constData());
    fault.append_child("faultstring").text().set(utf8(faultString).constData());
    return serialise(doc);
}

TParsedResponse parseResponse(const QByteArray &body, const TOperationDef &op)
{
    // kind starts as Malformed, so each early return below reports a malformed answer.
    TParsedResponse r;
    pugi::xml_document doc;
    // loadBody writes its error into faultString, which is where a Malformed answer carries its
    // reason.
    const pugi::xml_node soapBody = loadBody(doc, body, &r.faultString);
    if (!soapBody)
        return r;
    const pugi::xml_node wrapper = firstElement(soapBody);
    // A Fault is recognised by local name before the operation is checked, so a fault is accepted
    // as the answer to any operation. A missing faultcode or faultstring child yields empty text.
    if (isNamed(wrapper, "Fault")) {
        r.kind = TParsedResponse::Fault;
        r.faultCode = innerText(childNamed(wrapper, "faultcode"));
        r.faultString = innerText(childNamed(wrapper, "faultstring"));
        // Without a faultstring the code is shown instead, so the caller has some text to show
        // whenever either one is present.
        if (r.faultString.isEmpty())
            r.faultString = r.faultCode;
        return r;
    }
    const std::string name = op.name;
    if (!isNamed(wrapper, (name + "Response").c_str())) {
        r.faultString = QStringLiteral("Ответ сервера не относится к операции %1").arg(op.qname());
        return r;
    }
    pugi::xml_node value = childNamed(wrapper, (name + "Return").c_str());
    // A Return element with another name is still accepted, as the first child element of the
    // wrapper.
    if (!value)
        value = firstElement(wrapper);
    bool ok = true;
    // ok stays true when there is no value element, and the result is then the type's empty value
    // rather than an error.
    r.result = value ? fromWireText(op.result, innerText(value), &ok) : emptyValue(op.result);
    if (!ok) {
        r.faultString = QStringLiteral("Результат операции %1 не соответствует его типу").arg(op.qname());
        // A result that fails its type is dropped, so a Malformed answer never carries a partial
        // value.
        r.result = {};
        return r;
    }
    r.kind = TParsedResponse::Result;
    return r;
}

QByteArray wsdl(const QString &endpointUrl)
{
    // Built as a tree and saved with two-space indentation, not through serialise.
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";

    pugi::xml_node defs = doc.append_child("wsdl:definitions");
    defs.append_attribute("xmlns:wsdl") = "http://schemas.xmlsoap.org/wsdl/";
    defs.append_attribute("xmlns:soap") = "http://schemas.xmlsoap.org/wsdl/soap/";
    defs.append_attribute("xmlns:xsd") = "http://www.w3.org/2001/XMLSchema";
    defs.append_attribute("xmlns:tns") = kServiceNamespace;
    defs.append_attribute("targetNamespace") = kServiceNamespace;
    defs.append_attribute("name") = kServiceName;

    pugi::xml_node schema = defs.append_child("wsdl:types").append_child("xsd:schema");
    schema.append_attribute("targetNamespace") = kServiceNamespace;
    schema.append_attribute("elementFormDefault") = "unqualified";

    pugi::xml_node portType = defs.append_child("wsdl:portType");
    portType.append_attribute("name") = kPortName;

    pugi::xml_node binding = defs.append_child("wsdl:binding");
    binding.append_attribute("name") = "WSInterfaceSoapBinding";
    binding.append_attribute("type") = "tns:WSInterface";
    pugi::xml_node soapBinding = binding.append_child("soap:binding");
    soapBinding.append_attribute("style") = "document";
    soapBinding.append_attribute("transport") = "http://schemas.xmlsoap.org/soap/http";

    // Messages go before the port type, as the schema of WSDL 1.1 orders them.
    pugi::xml_node messagesAfter = schema.parent();

    // For each operation the loop adds schema elements for the request and the answer, two
    // messages, a port type operation and a binding operation, all named from op.name.
    for (const TOperationDef &op : operations()) {
        const std::string name = op.name;

        pugi::xml_node in = schema.append_child("xsd:element");
        in.append_attribute("name") = op.name;
        pugi::xml_node inSeq = in.append_child("xsd:complexType").append_child("xsd:sequence");
        for (const TParamDef &p : op.params()) {
            pugi::xml_node e = inSeq.append_child("xsd:element");
            e.append_attribute("name") = p.name;
            e.append_attribute("type") = xsdTypeName(p.type);
            // Every parameter is optional and nillable, which matches parseRequest: it fills
            // absent or nil parameters with empty values.
            e.append_attribute("minOccurs") = "0";
            e.append_attribute("nillable") = "true";
        }
        pugi::xml_node outEl = schema.append_child("xsd:element");
        outEl.append_attribute("name") = (name + "Response").c_str();
        pugi::xml_node outSeq = outEl.append_child("xsd:complexType").append_child("xsd:sequence");
        pugi::xml_node ret = outSeq.append_child("xsd:element");
        ret.append_attribute("name") = (name + "Return").c_str();
        ret.append_attribute("type") = xsdTypeName(op.result);
        ret.append_attribute("minOccurs") = "0";
        ret.append_attribute("nillable") = "true";

        // messagesAfter starts as the parent of schema, which is the types element. Each message
        // is inserted after the previous one, and messagesAfter then moves to msgOut, so the
        // messages sit between types and the port type in table order.
        pugi::xml_node msgIn = defs.insert_child_after("wsdl:message", messagesAfter);
        msgIn.append_attribute("name") = (name + "Request").c_str();
        pugi::xml_node partIn = msgIn.append_child("wsdl:part");
        partIn.append_attribute("name") = "parameters";
        partIn.append_attribute("element") = ("tns:" + name).c_str();
        pugi::xml_node msgOut = defs.insert_child_after("wsdl:message", msgIn);
        msgOut.append_attribute("name") = (name + "Response").c_str();
        pugi::xml_node partOut = msgOut.append_child("wsdl:part");
        partOut.append_attribute("name") = "parameters";
        partOut.append_attribute("element") = ("tns:" + name + "Response").c_str();
        messagesAfter = msgOut;

        pugi::xml_node pOp = portType.append_child("wsdl:operation");
        pOp.append_attribute("name") = op.name;
        pOp.append_child("wsdl:input").append_attribute("message") = ("tns:" + name + "Request").c_str();
        pOp.append_child("wsdl:output").append_attribute("message") = ("tns:" + name + "Response").c_str();

        pugi::xml_node bOp = binding.append_child("wsdl:operation");
        bOp.append_attribute("name") = op.name;
        pugi::xml_node soapOp = bOp.append_child("soap:operation");
        soapOp.append_attribute("soapAction") = kSoapAction;
        soapOp.append_attribute("style") = "document";
        bOp.append_child("wsdl:input").append_child("soap:body").append_attribute("use") = "literal";
        bOp.append_child("wsdl:output").append_child("soap:body").append_attribute("use") = "literal";
    }

    pugi::xml_node service = defs.append_child("wsdl:service");
    service.append_attribute("name") = kServiceName;
    pugi::xml_node port = service.append_child("wsdl:port");
    port.append_attribute("name") = kPortName;
    port.append_attribute("binding") = "tns:WSInterfaceSoapBinding";
    // The endpoint address appears only here; the rest of the description does not depend on it.
    port.append_child("soap:address").append_attribute("location") = utf8(endpointUrl).constData();

    ByteWriter w;
    doc.save(w, "  ", pugi::format_indent, pugi::encoding_utf8);
    return w.out;
}

} // namespace velaris::soap
