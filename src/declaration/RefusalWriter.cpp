/*
 * Writes the body of a refusal document for a declaration tree. Write copies a fixed set of
 * identifying values from each object through TServiceWriter::WriteValue, in the writer's own
 * escaping. A nested object then gets the refusal's own values, HTML-escaped, and the '>' that
 * closes its start tag. Write then recurses only into the records of "registry_document"
 * containers, wrapping each one in a decline_document element. ToDeclineXml fills in the date and
 * starts the recursion at the root.
 */
#include "declaration/RefusalWriter.h"

#include "declaration/DeclEscape.h"
#include "declaration/MnsObject.h"
#include "declaration/ServiceWriter.h"

#include <QDate>
#include <QStringList>

namespace velaris {

void TRefusalWriter::Write(QString &out, const TMnsObject &object, bool withKeys, const QString &date,
                           const TDeclineInfo &info)
{
    // Only values whose tag is in this list are copied; every other value of the object is left
    // out.
    static const QStringList tags = {QStringLiteral("id_buyer"),   QStringLiteral("name_buyer"),
                                     QStringLiteral("decl_num"),   QStringLiteral("decl_date"),
                                     QStringLiteral("mark_num"),   QStringLiteral("mark_date"),
                                     QStringLiteral("tax_department"), QStringLiteral("address_buyer")};
    for (size_t i = 0; i < object.m_attributes.size(); ++i)
        if (const TMnsValue a = object.valueAt(i); a.isValue() && tags.contains(a.d->XmlTag))
            TServiceWriter::WriteValue(out, a, withKeys);
    // The root has no parent attribute, so it gets neither the refusal values nor the '>'; its
    // element tags are left to the caller.
    if (object.m_parentAttribute) {
        // A signed document: every value escaped, whatever the inspector typed.
        auto put = [&out](const char *name, const QString &value) {
            out += u' ';
            out += QLatin1String(name);
            out += QLatin1String("=\"");
            out += value;
            out += u'"';
        };
        const QString code = info.codeInspection;
        put("code_insp", code.toHtmlEscaped());
        // The regional code is the code's first character followed by "00": code "512" gives
        // "500", and an empty code gives "00".
        put("code_insp_obl", (code.left(1) + QLatin1String("00")).toHtmlEscaped());
        put("name_insp_obl", info.nameInspectionObl.toHtmlEscaped());
        put("code_mns", QStringLiteral("001"));
        put("name_mns", info.nameMns.toHtmlEscaped());
        put("decline_date", date.toHtmlEscaped());
        // The text is escaped first and the CR LF pairs are replaced afterwards, so the inserted
        // "&#13;&#10;" is not escaped again; a lone CR or LF is left as it is.
        QString message = info.message.toHtmlEscaped();
        message.replace(QLatin1String("\r\n"), QLatin1String("&#13;&#10;"));
        put("decline_message", message);
        put("insp_name", info.inspectorName.toHtmlEscaped());
        out += u'>';
    }
    // Unlike the service writer, this loop descends into no container except "registry_document";
    // the others are not written at all.
    for (const auto &a : object.m_attributes) {
        if (!a || !a->IsContainer() || a->d->XmlTag != u"registry_document")
            continue;
        for (int c = 0; c < a->ChildObjects().Count(); ++c) {
            out += QLatin1String("<decline_document decline_document_from=\"");
            out += date.toHtmlEscaped();
            out += u'"';
            // The nested call appends the child's values to the decline_document start tag just
            // opened.
            Write(out, *a->ChildObjects().Object(c), withKeys, date, info);
            out += QLatin1String("</decline_document>");
        }
    }
}

QString TMnsObject::ToDeclineXml(bool withKeys, const QString &declineDate, const TDeclineInfo &info) const
{
    // An empty date means today, written as yyyy-MM-dd.
    const QString date = declineDate.isEmpty() ? QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) : declineDate;
    QString out;
    TRefusalWriter::Write(out, *this, withKeys, date, info);
    return out;
}

} // namespace velaris
