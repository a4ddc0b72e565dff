#pragma once
// TPDFExport: one print form, a template of data/templates filled with the
// print data by name and written as PDF (QPainter on QPdfWriter: A4, fonts
// embedded). Every printed document of the program goes through it.
//
//   TPDFExport pdf(TemplatePath(dataFolder, "rep16.xml"), values);
//   if (!pdf.Export(path, false, true))
//       ShowMsg(pdf.ErrorText(), TMsgKind::Error);
//
// A template that is missing or cannot be read makes an exporter that prints
// nothing: Export writes no file and ErrorText names the template.
#include "declaration/PrintTable.h"
#include "report/ReportTemplate.h"

#include <QList>
#include <QPair>
#include <QString>

namespace velaris::report {

using TNameValues = QList<QPair<QString, QString>>;

// The declaration's print data: the fields (NDS_DECLARATION), the goods items
// (NDS_DECLARATION_ITEM, the same rows for each item) and the additional
// sheets (NDS_DECLARATION_ADD), each row a group number, a name and a value.
struct TDeclarationDatasets {
    QList<TPrintRow> Fields;
    QList<TPrintRow> Items;
    QList<TPrintRow> Sheets;
};

// The template's path in the installed data (its folder "templates").
QString TemplatePath(const QString &dataFolder, const QString &templateName);

class TPDFExport
{
public:
    enum class TFill {
        AtOnce,      // the template's text objects take their values now
        WhenPrinted  // each object takes its value as it is drawn
    };
    // A name/value list: a text object whose name equals a name (exactly,
    // letter case counts) shows its value.
    TPDFExport(const QString &templatePath, const TNameValues &values, TFill fill = TFill::AtOnce);
    // The declaration's datasets, filled as each object is drawn: text objects
    // by name from the sheets ("name_sheet") and then the fields; marks (lines
    // not named "Line...") shown by name + value; the goods into the cross
    // table; the sheets from the fourth on pages of their own, three a page.
    TPDFExport(const QString &templatePath, const TDeclarationDatasets &data);

    // Writes the PDF to the path (an existing file is replaced). compress: the
    // writer compresses its streams in any case. False, with ErrorText, when
    // there is no template or the file cannot be written.
    bool Export(const QString &path, bool compress, bool openAfterExport);

    bool IsValid() const { return m_error.isEmpty(); }
    const QString &ErrorText() const { return m_error; }
    // Pages of the last export.
    int PageCount() const { return m_pageCount; }
    // The template as filled (after a name/value fill at once, or an export).
    const TReportTemplate &Filled() const { return m_template; }

private:
    enum class TSource { Values, Declaration };
    void fillValues();
    void fillDeclaration();

    TReportTemplate m_template;
    TSource m_source;
    TFill m_fill;
    bool m_filled = false;
    TNameValues m_values;
    TDeclarationDatasets m_data;
    QString m_error;
    int m_pageCount = 0;
    // Laid out by the declaration fill: the goods (one string list an item)
    // and the pages of the sheets from the fourth on.
    QList<QStringList> m_crossRows;
    QList<TReportPage> m_extraSheetPages;
};

} // namespace velaris::report
