/*
 * Builds the request texts of the payer service and reads its answers. Requests are assembled as
 * strings, with every value escaped by element(). Answers are parsed with pugixml: results() finds
 * the top-level result elements, and each reader walks only their direct children. An answer that
 * does not parse gives an empty list or text.
 */
#include "payer/PayerMessages.h"

#include <pugixml.hpp>

namespace velaris::payer {

namespace {

// toHtmlEscaped covers <, >, & and the double quote; the apostrophe is added so that all five XML
// special characters are escaped, for example a'b becomes a&apos;b.
QString escaped(const QString &text) { return text.toHtmlEscaped().replace(u'\'', QStringLiteral("&apos;")); }

// For example, element("unp", "1<2") gives <unp>1&lt;2</unp>. Only the value is escaped; the name
// is inserted as given.
QString element(const char *name, const QString &text)
{
    const QString n = QLatin1String(name);
    return u'<' + n + u'>' + escaped(text) + QStringLiteral("</") + n + u'>';
}

bool load(pugi::xml_document &doc, const QString &answer)
{
    // The answer is re-encoded as UTF-8, and the encoding is passed explicitly rather than
    // detected from the text.
    const QByteArray bytes = answer.toUtf8();
    return bool(doc.load_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_default, pugi::encoding_utf8));
}

// The top-level result elements of an answer: the root when it is one, else
// the root's children of that name (in any letter case).
QList<pugi::xml_node> results(const pugi::xml_document &doc)
{
    QList<pugi::xml_node> out;
    // An empty document has a null root that is no result and has no children, so the list comes
    // back empty. Result elements nested below the root's children are not found.
    const pugi::xml_node root = doc.document_element();
    auto isResult = [](const pugi::xml_node &n) {
        return n.type() == pugi::node_element && QByteArray(n.name()).compare("result", Qt::CaseInsensitive) == 0;
    };
    if (isResult(root)) {
        out.append(root);
        return out;
    }
    for (pugi::xml_node n : root.children())
        if (isResult(n))
            out.append(n);
    return out;
}

// A missing attribute yields an empty string.
QString attribute(const pugi::xml_node &n, const char *name) { return QString::fromUtf8(n.attribute(name).value()); }

// A row of a list answer: an element, but not the call convention's messages.
bool isRow(const pugi::xml_node &n)
{
    if (n.type() != pugi::node_element)
        return false;
    const QByteArray name(n.name());
    return name.compare("error_msg", Qt::CaseInsensitive) != 0 && name.compare("info_msg", Qt::CaseInsensitive) != 0;
}

} // namespace

QList<QPair<QString, QString>> NotificationTypes(const QString &answer)
{
    pugi::xml_document doc;
    QList<QPair<QString, QString>> out;
    if (!load(doc, answer))
        return out;
    for (const pugi::xml_node &result : results(doc))
        for (pugi::xml_node n : result.children()) {
            // The code attribute must be present, though it may be empty; children that are not
            // elements are skipped.
            if (n.type() != pugi::node_element || !n.attribute("code"))
                continue;
            out.append({attribute(n, "code"), attribute(n, "notification")});
        }
    return out;
}

QString NotificationItem(const QString &code, const QString &name) { return code + QStringLiteral("-") + name; }

QString NotificationCode(const QString &item)
{
    // For example, "12-Почтой" gives "12", and a text with no dash is returned whole but trimmed.
    const qsizetype dash = item.indexOf(u'-');
    return (dash < 0 ? item : item.left(dash)).trimmed();
}

QString NotificationRequest(const QString &declarationId, const QString &isoDate, const QString &type)
{
    // Unlike the message requests, this request carries no XML declaration.
    return QStringLiteral("<registry_document>") + element("decl_id", declarationId) + element("notification_date", isoDate)
           + element("notification_type", type) + QStringLiteral("</registry_document>");
}

QString ResultText(const QString &answer)
{
    pugi::xml_document doc;
    if (!load(doc, answer))
        return {};
    QString text;
    // Text nodes directly under each result are joined across all results, and the text inside
    // child elements is ignored.
    for (const pugi::xml_node &result : results(doc))
        for (pugi::xml_node n : result.children())
            if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)
                text += QString::fromUtf8(n.value());
    return text.trimmed();
}

QString MessageText(const QString &typed) { return typed.trimmed(); }

QString SendMessageRequest(const QString &unp, const QString &message)
{
    return kRequestDeclaration + QStringLiteral("<registry_document>") + element("unp", unp) + element("message", message)
           + QStringLiteral("</registry_document>");
}

QList<TFormalizedMessage> FormalizedMessages(const QString &answer)
{
    pugi::xml_document doc;
    QList<TFormalizedMessage> out;
    if (!load(doc, answer))
        return out;
    for (const pugi::xml_node &result : results(doc))
        for (pugi::xml_node n : result.children()) {
            if (!isRow(n))
                continue;
            TFormalizedMessage m;
            // The number counts only the rows kept, so skipped message elements leave no gaps: 1,
            // 2, 3 and so on.
            m.RowNum = QString::number(out.size() + 1);
            m.Id = attribute(n, "id");
            m.MessageText = attribute(n, "message_text");
            m.CreationDate = attribute(n, "creation_date");
            m.UserId = attribute(n, "user_id");
            m.CodeInspection = attribute(n, "code_inspection");
            out.append(m);
        }
    return out;
}

QString ReturnFormalizedMessageRequest(const QString &userId)
{
    return QStringLiteral("<registry_document>") + element("user_id", userId) + QStringLiteral("</registry_document>");
}

QString AddFormalizedMessageRequest(const QString &text, const QString &codeInspection, const QString &userId)
{
    return kRequestDeclaration + QStringLiteral("<registry_document>") + element("message_Text", text)
           + element("code_inspection", codeInspection) + element("user_id", userId) + QStringLiteral("</registry_document>");
}

QString DeleteFormalizedMessageRequest(const QString &id)
{
    return kRequestDeclaration + QStringLiteral("<registry_document>") + element("id_message", id) + QStringLiteral("</registry_document>");
}

QString RegisterSearchByUnp(const QString &unp)
{
    return kRequestDeclaration + QStringLiteral("<search>") + element("UNP", unp) + QStringLiteral("</search>");
}

QString RegisterParams(const QString &userId)
{
    return QStringLiteral("<params>") + element("user_id", userId) + QStringLiteral("</params>");
}

QList<TTaxpayer> Taxpayers(const QString &answer)
{
    pugi::xml_document doc;
    QList<TTaxpayer> out;
    if (!load(doc, answer))
        return out;
    for (const pugi::xml_node &result : results(doc))
        for (pugi::xml_node n : result.children())
            if (n.type() == pugi::node_element && n.attribute("cunp"))
                out.append({attribute(n, "cunp"), attribute(n, "vnaimp"), attribute(n, "vpadres"), attribute(n, "nmns")});
    return out;
}

} // namespace velaris::payer
