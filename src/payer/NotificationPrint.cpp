/*
 * Turns a declaration's fields into the name/value list of the notification template and writes
 * that list as a PDF through the report layer. NotificationValues reads the fields through the
 * caller's Field function. ExportNotification then fills the template, creates an output file and
 * either returns its path or reports the error text.
 */
#include "payer/NotificationPrint.h"

#include "common/DateText.h"
#include "report/PdfOutput.h"

#include <QFile>

namespace velaris::payer {

namespace {

// A text that parses as a date is shown in the common form; anything else, including an empty
// text, comes back only trimmed.
QString shownDate(const QString &text)
{
    const QDate d = ReadDate(text.trimmed());
    return d.isValid() ? DateString(d, TDateForm::Shown) : text.trimmed();
}

} // namespace

report::TNameValues NotificationValues(const TNotificationPrintInput &in)
{
    // Without a Field function every declaration field is empty. Each value is trimmed before use.
    auto field = [&in](const char *name) { return in.Field ? in.Field(QLatin1String(name)).trimmed() : QString(); };
    // The acceptance date is converted once and used for both INSP_ACCEPT_DATE and
    // INSP_ACCEPT_DATE_1.
    const QString accepted = shownDate(in.AcceptDate);
    return {
        {QStringLiteral("DATA_FORM"), DateString(in.Today, TDateForm::Shown)},
        {QStringLiteral("DOCUMENT_NUMBER"), field("DOCUMENT_NUMBER")},
        {QStringLiteral("P1_BUYER_INN"), field("P1_BUYER_INN")},
        {QStringLiteral("P1_02_BUYER_NAME"), field("P1_02_BUYER_NAME")},
        {QStringLiteral("P1_REG_DATE"), shownDate(field("P1_REG_DATE"))},
        {QStringLiteral("INSPECTION_NAME"), in.InspectionName + QStringLiteral(" (код ") + in.InspectionCode + u')'},
        {QStringLiteral("P2_REG_NUM"), field("P2_REG_NUM")},
        {QStringLiteral("P2_REG_DATE"), shownDate(field("P2_REG_DATE"))},
        {QStringLiteral("INSP_ACCEPT_DATE"), accepted},
        {QStringLiteral("P2_NDS_TOTAL_SUM"), field("P2_NDS_TOTAL_SUM")},
        {QStringLiteral("P2_EXCISE_TOTAL_SUM"), field("P2_EXCISE_TOTAL_SUM")},
        {QStringLiteral("P2_INSPECTOR_NAME"), field("P2_INSPECTOR_NAME")},
        {QStringLiteral("P2_INSPECTOR_POST"), field("p2_inspector_post")},
        {QStringLiteral("INSP_ACCEPT_DATE_1"), accepted},
    };
}

QString ExportNotification(const report::TNameValues &values, const QString &dataFolder, const QString &outputFolder, bool open,
                           QString &error)
{
    // The template is loaded from the data folder before any file is created, so a bad template
    // leaves nothing on disk.
    report::TPDFExport pdf(report::TemplatePath(dataFolder, kNotificationTemplate), values);
    if (!pdf.IsValid()) {
        error = pdf.ErrorText();
        return {};
    }
    // CreateOutputFile fills error itself when it returns an empty path.
    const QString path = report::CreateOutputFile(outputFolder, error);
    if (path.isEmpty())
        return {};
    if (!pdf.Export(path, false, open)) {
        // The file created for the export is removed again, so a failed export leaves no partial
        // PDF behind.
        QFile::remove(path);
        error = pdf.ErrorText();
        return {};
    }
    return path;
}

} // namespace velaris::payer
