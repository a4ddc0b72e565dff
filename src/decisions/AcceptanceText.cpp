/*
 * Builds the signed acceptance and notification texts as plain strings, with a fixed attribute
 * order and fixed spacing. The facts come only from the root start tag of a stored declaration:
 * DeclarationRootTag finds that tag, and AcceptanceFactsOf makes it self-closing and parses it
 * with pugixml. The inspector texts embed the declaration. The chief texts wrap the inspector's
 * text, and both pass the embedded text through SignedDeclarationPart.
 */
#include "decisions/AcceptanceText.h"

#include "common/Numbers.h"

#include <pugixml.hpp>

namespace velaris {

namespace {

QString escaped(const QString &text)
{
    QString s = text;
    // The ampersand is replaced first; replacing it later would escape again the ampersands of the
    // entities just written.
    s.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    s.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    s.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    s.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    s.replace(QLatin1Char('\''), QLatin1String("&apos;"));
    return s;
}

// Every value is escaped: a name or an address with a quote or an ampersand
// must not break the document the payer and the chief receive.
void attribute(QString &out, const char *name, const QString &value)
{
    out += QLatin1Char(' ');
    out += QLatin1String(name);
    out += QLatin1String("=\"");
    out += escaped(value);
    out += QLatin1Char('"');
}

QString isoDate(const QDate &date) { return date.toString(QStringLiteral("yyyy-MM-dd")); }

} // namespace

bool DeclarationRootTag(const QString &text, qsizetype *from, qsizetype *to)
{
    static const QLatin1String open("<registry_document");
    qsizetype at = 0;
    // Only a declaration, comments or blanks may stand before the root element.
    while (at < text.size()) {
        while (at < text.size() && text.at(at).isSpace())
            ++at;
        QLatin1String close;
        if (QStringView(text).mid(at).startsWith(QLatin1String("<?")))
            close = QLatin1String("?>");
        else if (QStringView(text).mid(at).startsWith(QLatin1String("<!--")))
            close = QLatin1String("-->");
        else
            break;
        at = text.indexOf(close, at);
        // An unterminated block means there is no root tag.
        if (at < 0)
            return false;
        at += close.size();
    }
    if (!QStringView(text).mid(at).startsWith(open))
        return false;
    const qsizetype next = at + open.size();
    // The name must end here: "<registry_documents" is rejected because "s" is neither a blank,
    // ">" nor "/".
    if (next >= text.size() || !(text.at(next).isSpace() || text.at(next) == u'>' || text.at(next) == u'/'))
        return false;
    QChar quote;
    // A ">" inside a quoted value does not end the tag, so in <registry_document a="x>y"> the tag
    // runs to the last ">".
    for (qsizetype i = next; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'>') {
            *from = at;
            *to = i + 1;
            return true;
        }
    }
    return false;
}

TAcceptanceFacts AcceptanceFactsOf(const QString &declarationText)
{
    TAcceptanceFacts f;
    qsizetype from = 0, to = 0;
    // Any failure returns facts with every field empty.
    if (!DeclarationRootTag(declarationText, &from, &to))
        return f;
    QString tag = declarationText.mid(from, to - from);
    // The tag is closed on its own so that it parses without the rest of the document:
    // <registry_document a="1"> becomes <registry_document a="1"/>, and a tag already ending in
    // "/>" is kept as it is.
    if (!tag.endsWith(QLatin1String("/>"))) {
        tag.chop(1);
        tag += QLatin1String("/>");
    }
    pugi::xml_document doc;
    const QByteArray bytes = tag.toUtf8();
    if (!doc.load_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_default, pugi::encoding_utf8))
        return f;
    const pugi::xml_node root = doc.child("registry_document");
    if (!root)
        return f;
    // pugixml gives an empty string for a missing attribute, so absent facts come back empty.
    auto value = [&](const char *name) { return QString::fromUtf8(root.attribute(name).value()); };
    f.ndsSumAll = value("nds_total_sum");
    f.exciseSumAll = value("excise_total_sum");
    f.buyerInn = value("id_buyer");
    f.buyerAddress = value("address_buyer");
    f.documentNumber = value("decl_num");
    f.p1RegDate = value("decl_date");
    f.p2RegNum = value("mark_num");
    f.p2RegDate = value("mark_date");
    f.inspectorName = value("inspector_name");
    f.regOrganName = value("reg_organ_name");
    return f;
}

QString SignedDateText(const QString &text)
{
    const QString t = text.trimmed();
    const QDate shown = QDate::fromString(t, QStringLiteral("dd.MM.yyyy"));
    if (shown.isValid())
        return isoDate(shown);
    // Anything not in "dd.MM.yyyy" form comes back trimmed, "yyyy-MM-dd" included; only text that
    // is blank is returned untouched.
    return t.isEmpty() ? text : t;
}

QString SignedDeclarationPart(const QString &answer)
{
    QString r = answer;
    // Collapses a doubled opening bracket before the root name; all other text passes through
    // unchanged.
    r.replace(QLatin1String("<<registry_document"), QLatin1String("<registry_document"));
    return r;
}

QString InspectorAcceptanceText(const TAcceptanceFacts &facts, const QString &inspectorName, const QDate &date,
                                const QString &declaration)
{
    QString out = QStringLiteral("<insp_accept");
    // Attributes are written in this order, so changing the order or the form of a value changes
    // the signed bytes.
    attribute(out, "nds_sum_all", DisplayNumber(facts.ndsSumAll));
    attribute(out, "excise_sum_all", DisplayNumber(facts.exciseSumAll));
    attribute(out, "tax_department", facts.regOrganName);
    attribute(out, "insp_name", inspectorName);
    attribute(out, "insp_accept_date", isoDate(date));
    out += QLatin1Char('>');
    out += SignedDeclarationPart(declaration);
    out += QLatin1String("</insp_accept>");
    return out;
}

QString InspectorNotificationText(const TAcceptanceFacts &facts, const QString &codeInspection, const QDate &date)
{
    QString out = QStringLiteral("<insp_info");
    attribute(out, "buyer_inn", facts.buyerInn);
    attribute(out, "buyer_address", facts.buyerAddress);
    attribute(out, "document_number", facts.documentNumber);
    attribute(out, "p1_reg_date", SignedDateText(facts.p1RegDate));
    attribute(out, "p2_reg_num", facts.p2RegNum);
    attribute(out, "p2_reg_date", SignedDateText(facts.p2RegDate));
    attribute(out, "nds_sum_all", DisplayNumber(facts.ndsSumAll));
    attribute(out, "excise_sum_all", DisplayNumber(facts.exciseSumAll));
    attribute(out, "tax_department", facts.regOrganName);
    attribute(out, "code_insp", codeInspection);
    attribute(out, "insp_name", facts.inspectorName);
    attribute(out, "insp_accept_date", isoDate(date));
    // Written with an explicit end tag rather than "/>".
    out += QLatin1String("></insp_info>");
    return out;
}

QString ChiefAcceptanceText(const QDate &date, const QString &inspectorAcceptance)
{
    QString out = QStringLiteral("<chief_accept");
    attribute(out, "chief_accept_date", isoDate(date));
    out += QLatin1Char('>');
    // The whole inspector text is embedded and passes once more through SignedDeclarationPart.
    out += SignedDeclarationPart(inspectorAcceptance);
    out += QLatin1String("</chief_accept>");
    return out;
}

QString ChiefNotificationText(const QDate &date, const QString &inspectorNotification)
{
    QString out = QStringLiteral("<chief_info");
    attribute(out, "chief_accept_date", isoDate(date));
    out += QLatin1Char('>');
    out += SignedDeclarationPart(inspectorNotification);
    out += QLatin1String("</chief_info>");
    return out;
}

} // namespace velaris
