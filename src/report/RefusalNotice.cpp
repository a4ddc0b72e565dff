#include "report/RefusalNotice.h"

#include "common/DateText.h"
#include "report/PdfOutput.h"

#include <QFile>

#include <pugixml.hpp>

#include <cstring>

namespace velaris::report {

namespace {

pugi::xml_node findElement(const pugi::xml_node &from, const char *name)
{
    return from.find_node([name](const pugi::xml_node &n) { return n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0; });
}

QString longDate(const QDate &d)
{
    static const char *const months[] = {"января", "февраля", "марта",    "апреля",  "мая",    "июня",
                                         "июля",   "августа", "сентября", "октября", "ноября", "декабря"};
    if (!d.isValid())
        return {};
    return QStringLiteral("%1 %2 %3").arg(d.day(), 2, 10, QLatin1Char('0')).arg(QString::fromUtf8(months[d.month() - 1])).arg(d.year());
}

QString escaped(const QString &text) { return text.toHtmlEscaped().replace(u'\'', QStringLiteral("&apos;")); }

} // namespace

QString RefusalTemplate(const QString &reason)
{
    if (reason == u"0")
        return QStringLiteral("rep12.xml");
    if (reason == u"1")
        return QStringLiteral("rep14.xml");
    if (reason == u"2")
        return QStringLiteral("rep16.xml");
    return {};
}

QString SignMessageRequest(const QString &declarationId, const QString &reason)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?><result><id_decl>") + escaped(declarationId)
           + QStringLiteral("</id_decl><decl_reason>") + escaped(reason) + QStringLiteral("</decl_reason></result>");
}

bool RefusalNoticeValues(const QString &answer, TNameValues &values, QString &error)
{
    values.clear();
    pugi::xml_document doc;
    const QByteArray bytes = answer.toUtf8();
    doc.load_buffer(bytes.constData(), size_t(bytes.size()));
    const pugi::xml_node decline = findElement(doc, "decline_document");
    if (!decline) {
        error = QStringLiteral("Ошибка в методе getSignMessage");
        return false;
    }
    bool department = false;
    for (const pugi::xml_attribute a : decline.attributes()) {
        const QString name = QString::fromUtf8(a.name());
        QString value = QString::fromUtf8(a.value());
        if (name == u"decline_date") {
            const QDate date = ReadDate(value);
            values.append({QStringLiteral("DECLINE_LONGDATE"), longDate(date)});
            if (date.isValid())
                value = DateString(date, TDateForm::Shown);
        } else if (name == u"decl_date") {
            const QDate date = ReadDate(value);
            if (date.isValid())
                value = DateString(date, TDateForm::Shown);
        } else if (name == u"tax_department") {
            department = !value.isEmpty();
            if (!department)
                continue;
        }
        values.append({name.toUpper(), value});
    }
    if (!department)
        values.append({QStringLiteral("TAX_DEPARTMENT"), kDefaultTaxDepartment});
    return true;
}

QString ExportRefusalNotice(const QString &answer, const QString &reason, const QString &dataFolder,
                            const QString &outputFolder, bool open, QString &error)
{
    TNameValues values;
    if (!RefusalNoticeValues(answer, values, error))
        return {};
    QString code = reason.trimmed();
    if (code.isEmpty()) {
        pugi::xml_document doc;
        const QByteArray bytes = answer.toUtf8();
        doc.load_buffer(bytes.constData(), size_t(bytes.size()));
        code = QString::fromUtf8(findElement(doc, "decl_reason").text().get()).trimmed();
    }
    const QString name = RefusalTemplate(code);
    if (name.isEmpty()) {
        error = QStringLiteral("Неизвестная причина отклонения: \"%1\"").arg(code.left(16));
        return {};
    }
    TPDFExport pdf(TemplatePath(dataFolder, name), values);
    if (!pdf.IsValid()) {
        error = pdf.ErrorText();
        return {};
    }
    const QString path = CreateOutputFile(outputFolder, error);
    if (path.isEmpty())
        return {};
    if (!pdf.Export(path, false, open)) {
        QFile::remove(path);
        error = pdf.ErrorText();
        return {};
    }
    return path;
}

} // namespace velaris::report
