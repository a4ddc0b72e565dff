// A search list of 50,000 rows: the sort by two fields of the grid view
// against the stock proxy's sort by one column (a number column, and the text
// column in alphabetical order the stock way, by the locale), and the Excel
// export of the shown columns against the bare workbook library writing the
// same texts, in one run. Prints the ratios (targets: below 1 for the sort;
// 2 or less for the export).
#include "RatioReporter.h"
#include "base/AppHome.h"
#include "document/TableModel.h"
#include "grid/GridExport.h"
#include "grid/GridSort.h"

#include <QDir>
#include <QFile>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

#include <cstdio>
#include <map>

using namespace velaris;

namespace {

// Row count shared by the table build and by exportData's row list, so the export always covers
// every row of the table.
constexpr int kRows = 50000;

// Five names picked by i % 5 for the buyer and (i + 2) % 5 for the seller, so the two names in a
// row always differ; they mix Cyrillic and Latin text with quote and ampersand characters.
const char *const kNames[] = {"ООО «Восток»", "ЗАО Ромашка", "ИП Петров С.И.", "ОАО \"МЗ\"", "Trade & Co"};
// Picked by i % 5, the same index that gives STATUS its code 1 + i % 5, so the STATUS code and
// STATUS_NAME agree on every row.
const char *const kStatuses[] = {"На рассмотрении", "Принято", "Утверждено", "Отклонено", "Отозвано"};

// The table as the mapper leaves a search answer: codes, dates, sums as text.
TMemTable &table()
{
    // Built on the first call and shared by every benchmark and by exportData; once it is open,
    // Active() is true and later calls return the filled table as it is.
    static TMemTable t;
    if (t.Active())
        return t;
    // Each line gives "name, type, size" as they stand; the order of these 16 lines fixes the cell
    // indices c[0]..c[15] below, so a field added or moved here shifts those indices.
    for (const char *line : {"ID, N, 0", "CODE_INSPECTION, N, 0", "STATUS, N, 0", "STATUS_NAME, C, 100",
                             "DOCUMENT_NUMBER, N, 0", "P1_REG_DATE, D, 0", "P1_BUYER_INN, C, 100",
                             "P1_02_BUYER_NAME, C, 100", "P1_SELLER_INN, C, 100", "P1_01_SELLER_NAME, C, 100",
                             "P2_REG_NUM, C, 100", "P2_REG_DATE, D, 0", "ACCEPT_DATE, T, 0", "P2_NDS_BASE_SUM, C, 100",
                             "P2_EXCISE_TOTAL_SUM, C, 100", "P2_NDS_TOTAL_SUM, C, 100"})
        t.AddFieldLine(QString::fromLatin1(line));
    // Fields are all declared before Open, and rows are appended only after it.
    t.Open();
    t.Reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        // AppendRaw gives the new row's index, and RowData points at its cells in field order.
        const int row = t.AppendRaw();
        QString *c = t.RowData(row);
        // Day runs 1..28, month 1..12 and year 2016..2024; for example, i = 30 gives day 3, month
        // 7 and year 2019, so the text "03.07.2019".
        const int day = 1 + i % 28, month = 1 + i % 12, year = 2016 + i % 9;
        const QString date = QStringLiteral("%1.%2.%3").arg(day, 2, 10, QLatin1Char('0')).arg(month, 2, 10, QLatin1Char('0')).arg(year);
        c[0] = QString::number(i + 1);
        c[1] = QString::number(100 + i % 7);
        c[2] = QString::number(1 + i % 5);
        c[3] = QString::fromUtf8(kStatuses[i % 5]);
        // Repeats every 977 rows, so this column holds duplicate values.
        c[4] = QString::number(i % 977);
        c[5] = date;
        c[6] = QStringLiteral("%1").arg(100000000 + i);
        c[7] = QString::fromUtf8(kNames[i % 5]);
        // "77" followed by eight zero-padded digits; i = 5 gives "7700000005".
        c[8] = QStringLiteral("77%1").arg(i, 8, 10, QLatin1Char('0'));
        c[9] = QString::fromUtf8(kNames[(i + 2) % 5]);
        c[10] = QStringLiteral("%1").arg(i, 7, 10, QLatin1Char('0'));
        c[11] = date;
        // The row's date followed by " 10:MM:00", with the minutes taken from i % 60.
        c[12] = date + QStringLiteral(" 10:%1:00").arg(i % 60, 2, 10, QLatin1Char('0'));
        // A sum as text, with a space between the groups and an unpadded first group; i = 5 gives
        // "185 035.05" and i = 1 gives "37 007.01".
        c[13] = QStringLiteral("%1 %2.%3").arg((i * 37) % 1000).arg((i * 7) % 1000, 3, 10, QLatin1Char('0')).arg(i % 100, 2, 10, QLatin1Char('0'));
        // i = 5 gives "65.05".
        c[14] = QStringLiteral("%1.%2").arg((i * 13) % 100000).arg(i % 100, 2, 10, QLatin1Char('0'));
        // i = 5 gives "85 015.05".
        c[15] = QStringLiteral("%1 %2.%3").arg((i * 17) % 1000).arg((i * 3) % 1000, 3, 10, QLatin1Char('0')).arg(i % 100, 2, 10, QLatin1Char('0'));
    }
    return t;
}

QString workFolder()
{
    // Created once, on the first call; the XXXXXX in the template becomes unique characters, and
    // the static QTemporaryDir deletes the folder and its files when the program exits.
    static QTemporaryDir dir(privateTempFolder() + QStringLiteral("/bench-grid-XXXXXX"));
    return dir.path();
}

TExportData exportData()
{
    // Every field of the table, in table order, is paired with its own name.
    QList<QPair<QString, QString>> shown;
    for (const TFieldDef &f : table().Fields())
        shown.append({f.name, f.name});
    // The indices 0..kRows-1 in table order, so the export writes every row unsorted.
    std::vector<int> rows(static_cast<size_t>(kRows), 0);
    for (int i = 0; i < kRows; ++i)
        rows[size_t(i)] = i;
    return ExportDataFromTable(table(), QStringLiteral("SrchGrd"), shown, std::move(rows));
}

// Model and proxy are built once, outside the timed loop, so each iteration measures only a
// re-sort of all 50,000 rows.
void BM_GridSortTwoFields(benchmark::State &state)
{
    TLTableModel model(&table());
    TGridSortProxy proxy;
    proxy.setSourceModel(&model);
    // The direction is flipped after each pass, so no pass asks for the order the rows are already
    // in.
    bool ascending = true;
    for (auto _ : state) {
        // Sorts by STATUS_NAME first and by P2_NDS_TOTAL_SUM within equal names; the bool is the
        // direction.
        proxy.setGridSort({{QStringLiteral("STATUS_NAME"), QStringLiteral("P2_NDS_TOTAL_SUM")}, ascending});
        ascending = !ascending;
        // Reads the first cell through the proxy, so the sorted result is used and the work cannot
        // be optimized away.
        benchmark::DoNotOptimize(proxy.index(0, 0).data());
    }
}

void BM_StockProxySortOneColumn(benchmark::State &state)
{
    TLTableModel model(&table());
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    // The stock proxy compares the values the model gives under its SortRole.
    proxy.setSortRole(TLTableModel::SortRole);
    // The grid's second sort field, sorted here on its own.
    const int column = table().FieldIndex(QStringLiteral("P2_NDS_TOTAL_SUM"));
    bool ascending = true;
    for (auto _ : state) {
        proxy.sort(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        ascending = !ascending;
        benchmark::DoNotOptimize(proxy.index(0, 0).data());
    }
}

// The stock proxy's alphabetical sort of the text column the grid sorts first.
void BM_StockProxyLocaleAwareText(benchmark::State &state)
{
    TLTableModel model(&table());
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.setSortRole(TLTableModel::SortRole);
    // Case-insensitive, locale-aware comparison makes the stock proxy compare strings by the
    // locale, on the column the grid sorts first.
    proxy.setSortCaseSensitivity(Qt::CaseInsensitive);
    proxy.setSortLocaleAware(true);
    const int column = table().FieldIndex(QStringLiteral("STATUS_NAME"));
    bool ascending = true;
    for (auto _ : state) {
        proxy.sort(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        ascending = !ascending;
        benchmark::DoNotOptimize(proxy.index(0, 0).data());
    }
}

void BM_ExportXlsx(benchmark::State &state)
{
    // The export data is built once, outside the timing, so only the writing is measured.
    const TExportData data = exportData();
    const QString path = QDir(workFolder()).filePath(QStringLiteral("grid.xlsx"));
    for (auto _ : state) {
        // The previous iteration's file is removed, so each pass writes a new workbook.
        QFile::remove(path);
        QString error;
        if (!WriteXlsx(data, path, workFolder(), &error))
            state.SkipWithError("export failed");
    }
}

// The library alone: every cell as a string, nothing converted or measured.
void BM_BareXlsxStrings(benchmark::State &state)
{
    const TExportData data = exportData();
    // The library takes char paths, so both paths go through QFile::encodeName.
    const QByteArray path = QFile::encodeName(QDir(workFolder()).filePath(QStringLiteral("bare.xlsx")));
    const QByteArray tmp = QFile::encodeName(workFolder());
    for (auto _ : state) {
        // In constant_memory mode libxlsxwriter writes each row out as soon as a later row starts,
        // so cells must come in ascending row order, as the loops below give them; tmpdir is the
        // folder its temporary files go to.
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = const_cast<char *>(tmp.constData());
        lxw_workbook *book = workbook_new_opt(path.constData(), &options);
        // With a null name the library gives the sheet its default name.
        lxw_worksheet *sheet = workbook_add_worksheet(book, nullptr);
        // Row 0 holds the column titles, so the data rows start at row 1 (r + 1).
        for (int c = 0; c < int(data.columns.size()); ++c)
            worksheet_write_string(sheet, 0, lxw_col_t(c), data.columns.at(c).title.toUtf8().constData(), nullptr);
        for (int r = 0; r < data.rows; ++r)
            for (int c = 0; c < int(data.columns.size()); ++c)
                worksheet_write_string(sheet, lxw_row_t(r + 1), lxw_col_t(c), data.text(r, c).toUtf8().constData(), nullptr);
        // workbook_close writes the file and frees the workbook; any other result marks the run as
        // failed.
        if (workbook_close(book) != LXW_NO_ERROR)
            state.SkipWithError("bare export failed");
    }
}

using velaris::bench::RatioReporter;

} // namespace

// Times are in milliseconds of wall-clock time; each sort runs for at least 2 s, and each export
// for at least 3 s.
BENCHMARK(BM_GridSortTwoFields)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_StockProxySortOneColumn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_StockProxyLocaleAwareText)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ExportXlsx)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_BareXlsxStrings)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

int main(int argc, char **argv)
{
    // Calling table() here builds the 50,000 rows before any benchmark starts.
    std::printf("search list: %d rows, %d fields\n", kRows, int(table().FieldCount()));
    // Removes Google Benchmark's own flags from argc and argv, such as the filter.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The reporter's times, looked up by benchmark name.
    const double sort = reporter.times["BM_GridSortTwoFields"];
    const double stock = reporter.times["BM_StockProxySortOneColumn"];
    const double stockText = reporter.times["BM_StockProxyLocaleAwareText"];
    const double xlsx = reporter.times["BM_ExportXlsx"];
    const double bare = reporter.times["BM_BareXlsxStrings"];
    // A ratio line is printed only when both times are positive; for example, 40 ms against 50 ms
    // prints 0.80, which meets the target.
    if (sort > 0 && stock > 0)
        std::printf("sort by two fields %.1f ms, stock proxy by one column %.1f ms: ratio %.2f (target below 1)\n", sort,
                    stock, sort / stock);
    if (sort > 0 && stockText > 0)
        std::printf("sort by two fields %.1f ms, stock proxy by the text column in locale order %.1f ms: ratio %.2f "
                    "(target below 1)\n",
                    sort, stockText, sort / stockText);
    // For example, 600 ms against 400 ms prints 1.50, which is within the target of 2.
    if (xlsx > 0 && bare > 0)
        std::printf("Excel export %.1f ms, bare library with texts %.1f ms: ratio %.2f (target 2 or less)\n", xlsx, bare,
                    xlsx / bare);
    auto cpu = [&reporter](const char *name) { return reporter.cpuTimes[name]; };
    // The CPU line is printed only when all four benchmarks have a positive CPU time.
    if (cpu("BM_GridSortTwoFields") > 0 && cpu("BM_StockProxySortOneColumn") > 0 && cpu("BM_ExportXlsx") > 0
        && cpu("BM_BareXlsxStrings") > 0)
        std::printf("CPU time: sort %.1f ms against %.1f ms (ratio %.2f), export %.1f ms against %.1f ms (ratio %.2f)\n",
                    cpu("BM_GridSortTwoFields"), cpu("BM_StockProxySortOneColumn"),
                    cpu("BM_GridSortTwoFields") / cpu("BM_StockProxySortOneColumn"), cpu("BM_ExportXlsx"),
                    cpu("BM_BareXlsxStrings"), cpu("BM_ExportXlsx") / cpu("BM_BareXlsxStrings"));
    return 0;
}
