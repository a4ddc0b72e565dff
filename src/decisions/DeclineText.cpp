/*
 * Builds the decline document by parsing the whole declaration with pugixml. It copies the chosen
 * root attributes, appends the decline facts as escaped attributes and prints every element child
 * of the root raw inside. RegionalInspectionCode supplies code_insp_obl, and CleanDeclineMessage
 * turns a typed reason into one trimmed line.
 */
#include "decisions/DeclineText.h"

#include <pugixml.hpp>

#include <cstring>
#include <string>

namespace velaris {

namespace {

QString escaped(const QString &text)
{
    QString s;
    s.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
        case '&': s += QLatin1String("&amp;"); break;
        case '<': s += QLatin1String("&lt;"); break;
        case '>': s += QLatin1String("&gt;"); break;
        case '"': s += QLatin1String("&quot;"); break;
        case '\'': s += QLatin1String("&apos;"); break;
        // A raw line end in an attribute is read back as a blank: written as a
        // reference it keeps the memo as typed.
        case '\r': s += QLatin1String("&#13;"); break;
        case '\n': s += QLatin1String("&#10;"); break;
        // A tab is kept the same way.
        case '\t': s += QLatin1String("&#9;"); break;
        default: s += c;
        }
    }
    return s;
}

// The attributes of the declaration's own object, as the document model writes them.
void modelAttribute(QString &out, const char *name, const char *value)
{
    out += QLatin1Char(' ');
    out += QLatin1String(name);
    // Written with blanks around "=", unlike attribute below; both spellings appear in the same
    // tag and are part of its bytes.
    out += QLatin1String(" = \"");
    out += escaped(QString::fromUtf8(value));
    out += QLatin1Char('"');
}

void attribute(QString &out, const char *name, const QString &value)
{
    out += QLatin1Char(' ');
    out += QLatin1String(name);
    out += QLatin1String("=\"");
    out += escaped(value);
    out += QLatin1Char('"');
}

struct Sink : pugi::xml_writer {
    std::string text;
    // Collects pugixml's output bytes, which are UTF-8 as print is told to write them, and
    // fromStdString decodes them as UTF-8.
    void write(const void *data, size_t size) override { text.append(static_cast<const char *>(data), size); }
};

} // namespace

QString RegionalInspectionCode(const QString &codeInsp)
{
    // Example: " 512" gives "500", and an empty code gives "00".
    return codeInsp.trimmed().left(1) + QStringLiteral("00");
}

QString DeclineDocumentText(const QString &declarationText, const TDeclineFacts &facts)
{
    pugi::xml_document doc;
    const QByteArray bytes = declarationText.toUtf8();
    // A text that fails to parse or has no registry_document root gives an empty string.
    if (!doc.load_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_default, pugi::encoding_utf8))
        return {};
    const pugi::xml_node root = doc.child("registry_document");
    if (!root)
        return {};
    static const char *const kept[] = {"id_buyer", "name_buyer", "decl_num", "decl_date",
                                       "mark_num", "mark_date", "tax_department", "address_buyer"};
    QString out = QStringLiteral("<decline_document");
    // decline_date below repeats this same date.
    attribute(out, "decline_document_from", facts.declineDate);
    // Attributes are copied in the root's own order, not the list's, and a listed attribute
    // missing from the root is left out.
    for (pugi::xml_attribute a : root.attributes()) {
        for (const char *name : kept) {
            if (std::strcmp(a.name(), name) == 0) {
                modelAttribute(out, a.name(), a.value());
                break;
            }
        }
    }
    attribute(out, "code_insp", facts.codeInsp);
    attribute(out, "code_insp_obl", RegionalInspectionCode(facts.codeInsp));
    attribute(out, "name_insp_obl", facts.nameInspObl);
    attribute(out, "code_mns", QStringLiteral("001"));
    attribute(out, "name_mns", facts.nameMns);
    attribute(out, "decline_date", facts.declineDate);
    attribute(out, "decline_message", facts.message);
    attribute(out, "insp_name", facts.inspName);
    out += QLatin1Char('>');
    Sink sink;
    // Only element children are printed, without indentation or line breaks; text and comment
    // nodes between them are dropped.
    for (pugi::xml_node child : root.children()) {
        if (child.type() == pugi::node_element)
            child.print(sink, "", pugi::format_raw, pugi::encoding_utf8);
    }
    out += QString::fromStdString(sink.text);
    out += QLatin1String("</decline_document>");
    return out;
}

QString CleanDeclineMessage(const QString &memo)
{
    QString s = memo;
    for (const QChar c : {u'<', u'>', u'&', u'"'})
        s.remove(c);
    // CRLF is replaced first so that the pair becomes one blank: "a\r\nb\n" ends as "a b", and a
    // blank memo ends empty.
    s.replace(QLatin1String("\r\n"), QLatin1String(" "));
    s.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s.trimmed();
}

} // namespace velaris
