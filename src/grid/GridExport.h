#pragma once
// Exports of a grid: an Excel workbook (.xlsx), a Word document (RTF) and a
// semicolon-separated text (CSV). The writers read the grid's values and
// convert them while writing: the grid's table is never changed. Every file
// is written under a temporary name and renamed into place; a failed export
// leaves no file behind and says why.
#include "document/MemTable.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace velaris {

enum class TExportKind {
    Text,      // text cells ("@" in Excel): codes keep their leading zeros
    Integer,   // whole numbers (format "0"); a code with leading zeros stays text
    Number,    // other numbers, general format
    Sum,       // sums as shown ("1 234.50"): blanks removed, written as numbers
    Date,      // "dd.mm.yyyy"
    DateTime,  // "dd.mm.yyyy hh:mm"
};

struct TExportColumn {
    QString field;
    QString title;
    TExportKind kind = TExportKind::Text;
};

// What an export writes: the titles and kinds of the shown columns and the
// shown rows, in the grid's order.
struct TExportData {
    QString gridName;
    QList<TExportColumn> columns;
    int rows = 0;
    // The text of a cell as the grid shows it.
    std::function<QString(int row, int column)> text;
};

// "PRICE_SUM_" + a currency code of up to three digits (the code in *currency).
bool IsPriceSumField(const QString &field, QString *currency = nullptr);
// The sum fields that every export writes as numbers (the prices in every currency among them).
bool IsExportSumField(const QString &field);
// The sum fields that the CSV export writes with two decimals and a decimal comma.
bool IsCsvSumField(const QString &field);
// The kind of a table field in an export.
TExportKind ExportKindOf(const TFieldDef &field);

// The shown fields of a table (field name, title), rows as stored rows in
// the order shown. Fields the table lacks are left out.
TExportData ExportDataFromTable(const TMemTable &table, const QString &gridName,
                                const QList<QPair<QString, QString>> &fieldsAndTitles, std::vector<int> storedRows);
// A plain grid of texts: the first row holds the titles; a column titled
// "Стоимость товара (работы)" is a sum.
TExportData ExportDataFromTexts(const QString &gridName, const QList<QStringList> &rowsWithTitles);

// name + extension in the folder, else the first free name + N + extension
// with N from 1 (a name that cannot name a file is made safe first).
QString FirstFreeFileName(const QString &folder, const QString &name, const QString &extension);

// The writers. False with a Russian message in *error; the file is then absent.
// tempFolder: where the workbook writer may keep its working files.
bool WriteXlsx(const TExportData &data, const QString &path, const QString &tempFolder, QString *error);
bool WriteRtf(const TExportData &data, const QString &path, QString *error);
bool WriteCsv(const TExportData &data, const QString &path, QString *error);

// The bytes of the RTF and CSV forms (UTF-8 with a byte-order mark for CSV).
QByteArray RtfBytes(const TExportData &data);
QByteArray CsvBytes(const TExportData &data);
// A sum of the CSV form: "1 234.5" gives "1234,50"; a text that is no number stays as it is.
QString CsvSumText(const QString &text);

enum class TExportFormat { Excel, Word, Csv };

// Writes the data under the first free name of the name (the grid's name when
// empty) in the folder: ".xlsx", ".rtf" or ".csv". Returns the path, or an
// empty string with a Russian message in *error.
QString ExportToFolder(TExportFormat format, const TExportData &data, const QString &folder, const QString &name,
                       const QString &tempFolder, QString *error);

} // namespace velaris
