/*
 * Writes a grid's rows to a CSV, RTF or XLSX file. TExportData describes the columns (field,
 * title, kind) and reads each cell's text through a callback; ExportDataFromTable and
 * ExportDataFromTexts build it. ExportToFolder picks an unused file name and calls the writer for
 * the chosen format. Field names decide which columns are sums, and each format treats them its
 * own way: CSV rewrites some as plain decimals, while XLSX writes numbers, dates and integers as
 * typed cells. Every writer writes under a temporary name and moves the file into place only when
 * it is complete.
 */
#include "grid/GridExport.h"

#include "grid/GridValues.h"

#include "common/DateText.h"
#include "common/Numbers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace velaris {

namespace {

// Case-insensitive exact match against a list of names.
bool inNames(const QString &field, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (field.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// "dd.MM.yyyy" or "yyyy-MM-dd", optionally followed by a blank or "T" and
// "hh:mm[:ss]"; invalid for any other text and for a date or time that is none.
QDateTime readDateTime(const QString &text)
{
    TDateParts p;
    // Only a full Date result counts; text with extra or missing parts gives an invalid QDateTime,
    // which the workbook writer then writes as plain text.
    if (ReadDateParts(QStringView(text).trimmed(), dsIso | dsDotted | dsMinutes | dsSeconds | dsTimeT, &p) != TDateRead::Date)
        return {};
    return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second));
}

QString safeBaseName(QString name)
{
    // A grid's name or a caption: never a path.
    static const QString bad = QStringLiteral("/\\:*?\"<>|");
    // Path separators, wildcards, quotes and control characters become '_', then leading dots are
    // removed: "../a" turns into ".._a" and then "_a". A name left empty becomes "export".
    for (QChar &c : name)
        if (bad.contains(c) || c.unicode() < 32)
            c = u'_';
    name = name.trimmed();
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    return name.isEmpty() ? QStringLiteral("export") : name;
}

QString writeFailed(const QString &path, const QString &reason)
{
    return QStringLiteral("Не удалось сохранить файл %1:\r\n%2").arg(QDir::toNativeSeparators(path), reason);
}

bool saveBytes(const QByteArray &bytes, const QString &path, QString *error)
{
    // A temporary file next to the target, renamed into place on success.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        // The message names the path and QSaveFile's reason; no partial file replaces the target.
        if (error)
            *error = writeFailed(path, file.errorString());
        return false;
    }
    return true;
}

// --- RTF

// The windows-1251 byte of the letters a list mostly holds; -1 for others.
int cp1251Of(char16_t c)
{
    // The contiguous Cyrillic block maps in one step: U+0410 gives 0xC0 and U+044F gives 0xFF.
    if (c >= 0x0410 && c <= 0x044F)
        return 0xC0 + (c - 0x0410);
    switch (c) {
    case 0x0401: return 0xA8; // Ё
    case 0x0451: return 0xB8; // ё
    case 0x00AB: return 0xAB; // «
    case 0x00BB: return 0xBB; // »
    case 0x2116: return 0xB9; // №
    case 0x2013: return 0x96;
    case 0x2014: return 0x97;
    case 0x00A0: return 0xA0;
    default: return -1;
    }
}

void appendRtfText(QByteArray &out, const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // Backslash and braces are RTF syntax and must be escaped.
        if (c == u'\\' || c == u'{' || c == u'}') {
            out += '\\';
            out += char(c);
        } else if (c == u'\n') {
            out += "\\line ";
        } else if (c == u'\r') {
            if (i + 1 >= text.size() || text.at(i + 1) != u'\n')
                out += "\\line ";
        } else if (c == u'\t') {
            out += "\\tab ";
        } else if (c < 0x20) {
            continue;
        } else if (c < 0x80) {
            out += char(c);
        } else {
            // Any character beyond ASCII as its code (signed 16 bits, as the
            // format wants), followed by its windows-1251 byte (or "?") for
            // readers that do not know the escape.
            out += "\\u";
            out += QByteArray::number(int(qint16(c)));
            const int ansi = cp1251Of(c);
            if (ansi < 0) {
                out += '?';
            } else {
                static const char hex[] = "0123456789abcdef";
                out += "\\'";
                out += hex[ansi >> 4];
                out += hex[ansi & 15];
            }
        }
    }
}

// A failure of the workbook library in words the user reads.
QString workbookError(lxw_error e)
{
    switch (e) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED:
        return QStringLiteral("недостаточно памяти");
    case LXW_ERROR_CREATING_XLSX_FILE:
        return QStringLiteral("файл не создаётся (нет прав на папку или места на диске)");
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
        return QStringLiteral("ошибка рабочего файла во временной папке");
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_PARAMETER_ERROR:
    case LXW_ERROR_ZIP_BAD_ZIP_FILE:
    case LXW_ERROR_ZIP_INTERNAL_ERROR:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
        return QStringLiteral("ошибка записи файла (возможно, нет места на диске)");
    case LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE:
        return QStringLiteral("в списке больше строк или колонок, чем помещается на лист Excel");
    // Other codes show the library's own description.
    default:
        return QStringLiteral("ошибка записи книги Excel (%1)").arg(QString::fromUtf8(lxw_strerror(e)));
    }
}

// The longest text a cell of a workbook holds.
constexpr qsizetype kMaxCellText = 32767;

} // namespace

// True for "PRICE_SUM_" followed by one to three digits, in any letter case. "PRICE_SUM_933" gives
// the currency "933", while "PRICE_SUM_" alone, "PRICE_SUM_1234" and "PRICE_SUM_9a" are rejected.
bool IsPriceSumField(const QString &field, QString *currency)
{
    static const QLatin1StringView prefix("PRICE_SUM_");
    if (!field.startsWith(prefix, Qt::CaseInsensitive) || field.size() == prefix.size() || field.size() > prefix.size() + 3)
        return false;
    for (qsizetype i = prefix.size(); i < field.size(); ++i)
        if (field.at(i) < u'0' || field.at(i) > u'9')
            return false;
    if (currency)
        *currency = field.mid(prefix.size());
    return true;
}

// Fields matched here become Sum columns through ExportKindOf.
bool IsExportSumField(const QString &field)
{
    return IsPriceSumField(field)
           || inNames(field, {"P2_EXCISE_TOTAL_SUM", "P2_NDS_TOTAL_SUM", "P2_EXCISE_TOTAL_SUM_NOT_ROUNDING",
                              "P2_NDS_TOTAL_SUM_NOT_ROUNDING", "PRICE_SUM", "PAYMENT_SUM", "NDS_SUM", "EXCISE_SUM",
                              "PAY_SUM"});
}

// Matched by field name, not by column kind, so the Sum kind alone does not change a CSV value.
bool IsCsvSumField(const QString &field)
{
    // The price in roubles stays as the list shows it; those in other currencies become numbers.
    QString currency;
    if (IsPriceSumField(field, &currency))
        return currency != u"933";
    return inNames(field, {"P2_EXCISE_TOTAL_SUM_NOT_ROUNDING", "P2_NDS_TOTAL_SUM_NOT_ROUNDING", "PRICE_SUM"});
}

// The name test comes first, so a sum field is Sum whatever its stored kind; kinds not listed
// export as text.
TExportKind ExportKindOf(const TFieldDef &field)
{
    if (IsExportSumField(field.name))
        return TExportKind::Sum;
    switch (field.kind) {
    case TFieldKind::Integer:
    case TFieldKind::SmallInt:
        return TExportKind::Integer;
    case TFieldKind::Float:
    case TFieldKind::Currency:
        return TExportKind::Number;
    case TFieldKind::Date:
        return TExportKind::Date;
    case TFieldKind::DateTime:
        return TExportKind::DateTime;
    default:
        return TExportKind::Text;
    }
}

// Fields absent from the table are skipped together with their titles, so columns stay in step.
// The text callback keeps a reference to the table, which must outlive the returned data, and maps
// export row r to storedRows[r].
TExportData ExportDataFromTable(const TMemTable &table, const QString &gridName,
                                const QList<QPair<QString, QString>> &fieldsAndTitles, std::vector<int> storedRows)
{
    TExportData data;
    data.gridName = gridName;
    std::vector<int> fields;
    for (const auto &[field, title] : fieldsAndTitles) {
        const int f = table.FieldIndex(field);
        if (f < 0)
            continue;
        fields.push_back(f);
        data.columns.append({table.Fields().at(f).name, title, ExportKindOf(table.Fields().at(f))});
    }
    data.rows = int(storedRows.size());
    data.text = [&table, fields = std::move(fields), rows = std::move(storedRows)](int row, int column) {
        return table.Cell(rows[size_t(row)], fields[size_t(column)]);
    };
    return data;
}

// The first list holds the titles and each later list holds a row; value() gives an empty text for
// a row shorter than the titles. The whole list is copied into the callback. An empty input gives
// data with only the grid name set.
TExportData ExportDataFromTexts(const QString &gridName, const QList<QStringList> &rowsWithTitles)
{
    TExportData data;
    data.gridName = gridName;
    if (rowsWithTitles.isEmpty())
        return data;
    for (const QString &title : rowsWithTitles.first()) {
        const bool sum = title == QStringLiteral("Стоимость товара (работы)");
        data.columns.append({title, title, sum ? TExportKind::Sum : TExportKind::Text});
    }
    data.rows = int(rowsWithTitles.size()) - 1;
    data.text = [rowsWithTitles](int row, int column) { return rowsWithTitles.at(row + 1).value(column); };
    return data;
}

// Example: when "Report.xlsx" exists, "Report1.xlsx" and then "Report2.xlsx" are tried. A name is
// only known to be free at the time of the check.
QString FirstFreeFileName(const QString &folder, const QString &name, const QString &extension)
{
    const QDir dir(folder);
    const QString base = safeBaseName(name);
    QString path = dir.filePath(base + extension);
    for (int n = 1; QFileInfo::exists(path); ++n)
        path = dir.filePath(base + QString::number(n) + extension);
    return path;
}

// ---------------------------------------------------------------- CSV

QString CsvSumText(const QString &text)
{
    // A text that does not read as a grid number is kept; otherwise CentsPlain's form is written
    // with a decimal comma.
    double v = 0;
    if (!ReadGridNumber(text, &v))
        return text;
    return CentsPlain(v).replace(u'.', u',');
}

QByteArray CsvBytes(const TExportData &data)
{
    // Every value is quoted, with inner quotes doubled, and followed by ";", so each line ends in
    // ";" before CR LF, the last value included: He said "hi" becomes "He said ""hi""";.
    auto quoted = [](QString v) {
        v.replace(u'"', QStringLiteral("\"\""));
        return u'"' + v + QStringLiteral("\";");
    };
    QString out;
    for (const TExportColumn &c : data.columns)
        out += quoted(c.title);
    out += QStringLiteral("\r\n");
    for (int r = 0; r < data.rows; ++r) {
        for (int c = 0; c < data.columns.size(); ++c) {
            const QString v = data.text(r, c);
            out += quoted(IsCsvSumField(data.columns.at(c).field) ? CsvSumText(v) : v);
        }
        out += QStringLiteral("\r\n");
    }
    // With a byte-order mark: spreadsheet programs then read the Cyrillic right.
    return QByteArray("\xEF\xBB\xBF") + out.toUtf8();
}

bool WriteCsv(const TExportData &data, const QString &path, QString *error)
{
    return saveBytes(CsvBytes(data), path, error);
}

// ---------------------------------------------------------------- RTF

QByteArray RtfBytes(const TExportData &data)
{
    QByteArray out;
    out += "{\\rtf1\\ansi\\ansicpg1251\\deff0\\deflang1049\\uc1"
           "{\\fonttbl{\\f0\\fswiss\\fcharset204 Arial;}}\r\n";
    // A4 landscape with 1 cm margins.
    const int pageWidth = 16838, margin = 567;
    // Sizes are in twips: 16838 by 11906 is A4 landscape and 567 is about 1 cm. \fs16 is 8 points,
    // since font size counts half-points.
    out += "\\paperw16838\\paperh11906\\landscape\\margl567\\margr567\\margt567\\margb567\\fs16\r\n";
    const int cols = int(data.columns.size());
    if (cols > 0) {
        // Column widths by the longest text (a sample of the rows), fitted to the page.
        std::vector<int> chars(size_t(cols), 4);
        // Only the first 2000 rows are measured, so a long list is not read in full just for
        // widths.
        const int sample = std::min(data.rows, 2000);
        for (int c = 0; c < cols; ++c) {
            chars[size_t(c)] = std::max(chars[size_t(c)], int(data.columns.at(c).title.size()));
            for (int r = 0; r < sample; ++r)
                chars[size_t(c)] = std::max(chars[size_t(c)], int(data.text(r, c).size()));
            // Each column counts at least 4 and at most 40 characters, title included.
            chars[size_t(c)] = std::min(chars[size_t(c)], 40);
        }
        const double total = std::accumulate(chars.begin(), chars.end(), 0.0);
        const double usable = pageWidth - 2 * margin;
        QByteArray rowDef = "\\trowd\\trgaph57\\trleft0";
        double edge = 0;
        for (int c = 0; c < cols; ++c) {
            // \cellx takes each cell's right edge, so widths accumulate: with two columns of 10
            // and 30 characters, the usable 15704 twips give edges 3926 and 15704.
            edge += usable * chars[size_t(c)] / total;
            rowDef += "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10\\clbrdrb\\brdrs\\brdrw10"
                      "\\clbrdrr\\brdrs\\brdrw10\\cellx";
            rowDef += QByteArray::number(int(std::lround(edge)));
        }
        // The title row repeats on every page.
        out += rowDef + "\\trhdr\r\n";
        for (const TExportColumn &c : data.columns) {
            out += "\\pard\\intbl\\qc\\b ";
            appendRtfText(out, c.title);
            out += "\\b0\\cell";
        }
        out += "\\row\r\n";
        for (int r = 0; r < data.rows; ++r) {
            out += rowDef + "\r\n";
            for (int c = 0; c < cols; ++c) {
                out += "\\pard\\intbl\\ql ";
                appendRtfText(out, data.text(r, c));
                out += "\\cell";
            }
            out += "\\row\r\n";
        }
    }
    // With no columns, the document holds only this empty paragraph.
    out += "\\pard\\par}\r\n";
    return out;
}

bool WriteRtf(const TExportData &data, const QString &path, QString *error)
{
    return saveBytes(RtfBytes(data), path, error);
}

// ---------------------------------------------------------------- Excel

bool WriteXlsx(const TExportData &data, const QString &path, const QString &tempFolder, QString *error)
{
    const QFileInfo target(path);
    // The workbook is written next to the target under a temporary name, then renamed.
    QTemporaryFile reserve(target.absoluteDir().filePath(QStringLiteral(".") + target.completeBaseName()
                                                         + QStringLiteral(".XXXXXX.part")));
    if (!reserve.open()) {
        if (error)
            *error = writeFailed(path, reserve.errorString());
        return false;
    }
    // The reserved file is closed and kept rather than removed, so the workbook library can write
    // under its name.
    const QString partPath = reserve.fileName();
    reserve.close();
    reserve.setAutoRemove(false);
    // Every failure after this point removes the part file, so a half-written workbook is not left
    // behind.
    auto fail = [&](const QString &reason) {
        QFile::remove(partPath);
        if (error)
            *error = writeFailed(path, reason);
        return false;
    };

    const QByteArray partName = QFile::encodeName(partPath);
    const QByteArray tmpDir = QFile::encodeName(tempFolder);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE; // rows go to disk as they are written
    // A null tmpdir leaves the library's default temporary folder.
    options.tmpdir = tempFolder.isEmpty() ? nullptr : const_cast<char *>(tmpDir.constData());
    // ZIP64 lets a large export exceed the plain ZIP size limits.
    options.use_zip64 = LXW_TRUE;
    lxw_workbook *book = workbook_new_opt(partName.constData(), &options);
    if (!book)
        return fail(QStringLiteral("не удалось создать книгу Excel"));
    lxw_worksheet *sheet = workbook_add_worksheet(book, nullptr);
    if (!sheet) {
        // The book is closed even when it is unusable, so its resources are freed.
        workbook_close(book);
        return fail(QStringLiteral("не удалось создать лист книги Excel"));
    }

    lxw_format *titleFormat = workbook_add_format(book);
    format_set_bold(titleFormat);
    format_set_font_size(titleFormat, 12);
    format_set_align(titleFormat, LXW_ALIGN_CENTER);
    auto cellFormat = [book](const char *numFormat) {
        lxw_format *f = workbook_add_format(book);
        if (numFormat)
            format_set_num_format(f, numFormat);
        format_set_align(f, LXW_ALIGN_LEFT);
        return f;
    };
    // Formats are created once and shared by all cells: "@" is Excel's text format, and the
    // general format has no number format set.
    lxw_format *textFormat = cellFormat("@");
    lxw_format *dateFormat = cellFormat("dd.mm.yyyy");
    lxw_format *dateTimeFormat = cellFormat("dd.mm.yyyy hh:mm");
    lxw_format *integerFormat = cellFormat("0");
    lxw_format *generalFormat = cellFormat(nullptr);

    const int cols = int(data.columns.size());
    std::vector<double> widths(size_t(cols), 8.0);
    lxw_error err = LXW_NO_ERROR;
    // Only the first error is kept; later calls still run, but the row loop stops once an error is
    // recorded.
    auto check = [&err](lxw_error e) {
        if (e != LXW_NO_ERROR && err == LXW_NO_ERROR)
            err = e;
    };
    // Titles take row 0; a width starts at 8, and a 10-character title raises it to 10 × 1.3 + 2 =
    // 15.
    for (int c = 0; c < cols; ++c) {
        const QByteArray title = data.columns.at(c).title.toUtf8();
        check(worksheet_write_string(sheet, 0, lxw_col_t(c), title.constData(), titleFormat));
        // Size 12 bold titles are wider than the data font.
        widths[size_t(c)] = std::max(widths[size_t(c)], data.columns.at(c).title.size() * 1.3 + 2);
    }
    for (int r = 0; r < data.rows && err == LXW_NO_ERROR; ++r) {
        const lxw_row_t row = lxw_row_t(r + 1);
        for (int c = 0; c < cols; ++c) {
            const QString text = data.text(r, c);
            // An empty text leaves the cell blank, whatever the column kind.
            if (text.isEmpty())
                continue;
            const lxw_col_t col = lxw_col_t(c);
            qsizetype shown = text.size();
            auto writeText = [&] {
                // Texts are cut to the workbook's cell limit of kMaxCellText UTF-16 units before
                // conversion.
                const QByteArray utf8 = text.left(kMaxCellText).toUtf8();
                check(worksheet_write_string(sheet, row, col, utf8.constData(), textFormat));
            };
            switch (data.columns.at(c).kind) {
            case TExportKind::Sum:
            case TExportKind::Number: {
                double v = 0;
                if (ReadGridNumber(text, &v)) {
                    check(worksheet_write_number(sheet, row, col, v, generalFormat));
                    // The width counts the text without its blanks.
                    shown = WithoutBlanks(text).size();
                } else {
                    writeText();
                }
                break;
            }
            case TExportKind::Integer:
                if (IsPlainInteger(text))
                    check(worksheet_write_number(sheet, row, col, text.toDouble(), integerFormat));
                else
                    writeText();
                break;
            case TExportKind::Date:
            case TExportKind::DateTime: {
                const QDateTime dt = readDateTime(text);
                // Dates before 1900, which the workbook's date numbers do not reach, stay text.
                if (!dt.isValid() || dt.date().year() < 1900) {
                    writeText();
                    break;
                }
                lxw_datetime value{dt.date().year(), dt.date().month(), dt.date().day(),
                                   dt.time().hour(), dt.time().minute(), double(dt.time().second())};
                const bool withTime = data.columns.at(c).kind == TExportKind::DateTime;
                check(worksheet_write_datetime(sheet, row, col, &value, withTime ? dateTimeFormat : dateFormat));
                // These are the lengths of the shown forms "dd.mm.yyyy hh:mm" and "dd.mm.yyyy".
                shown = withTime ? 16 : 10;
                break;
            }
            case TExportKind::Text:
                writeText();
                break;
            }
            // Example: a 30-character text gives width 31.5; texts count at most 80 characters,
            // and set_column caps widths at 100.
            widths[size_t(c)] = std::max(widths[size_t(c)], double(std::min<qsizetype>(shown, 80)) + 1.5);
        }
    }
    // Column formats apply to the cells left blank; Sum and Number columns keep the default.
    for (int c = 0; c < cols; ++c) {
        lxw_format *columnFormat = nullptr;
        switch (data.columns.at(c).kind) {
        case TExportKind::Text: columnFormat = textFormat; break;
        case TExportKind::Date: columnFormat = dateFormat; break;
        case TExportKind::DateTime: columnFormat = dateTimeFormat; break;
        case TExportKind::Integer: columnFormat = integerFormat; break;
        default: break;
        }
        check(worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), std::min(widths[size_t(c)], 100.0), columnFormat));
    }
    worksheet_set_landscape(sheet);
    // The book is closed before errors are reported, which frees it and, on success, writes the
    // file; an earlier write error takes precedence over a close error.
    const lxw_error closed = workbook_close(book);
    if (err != LXW_NO_ERROR)
        return fail(workbookError(err));
    if (closed != LXW_NO_ERROR)
        return fail(workbookError(closed));
    // The target name was free when chosen; never replace a file that appeared since.
    if (!QFile::rename(partPath, path))
        return fail(QStringLiteral("файл с таким именем уже существует или папка недоступна"));
    return true;
}

// Returns the written path, or an empty string with *error set by the check here or by the writer.
// The Word format is written as RTF.
QString ExportToFolder(TExportFormat format, const TExportData &data, const QString &folder, const QString &name,
                       const QString &tempFolder, QString *error)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        if (error)
            *error = QStringLiteral("Папка для сохранения файла недоступна: %1").arg(QDir::toNativeSeparators(folder));
        return {};
    }
    // An empty name falls back to the grid's name, and safeBaseName then makes it usable as a file
    // name.
    const QString base = name.isEmpty() ? data.gridName : name;
    bool ok = false;
    QString path;
    switch (format) {
    case TExportFormat::Excel:
        path = FirstFreeFileName(folder, base, QStringLiteral(".xlsx"));
        ok = WriteXlsx(data, path, tempFolder, error);
        break;
    case TExportFormat::Word:
        path = FirstFreeFileName(folder, base, QStringLiteral(".rtf"));
        ok = WriteRtf(data, path, error);
        break;
    case TExportFormat::Csv:
        path = FirstFreeFileName(folder, base, QStringLiteral(".csv"));
        ok = WriteCsv(data, path, error);
        break;
    }
    return ok ? path : QString();
}

} // namespace velaris
