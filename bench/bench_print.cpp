// Printing a declaration of 100 goods items to PDF through the report layer
// (template filled by name, drawn with QPainter into QPdfWriter) against Qt's
// own QTextDocument printing the same values as an HTML table into a PDF.
#include "RatioReporter.h"

#include "declaration/DeclarationFormat.h"
#include "declaration/MnsDocument.h"
#include "document/MemTable.h"
#include "report/DeclarationPrint.h"
#include "report/PDFExport.h"

#include <QFile>
#include <QGuiApplication>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTextDocument>

#include <cstdio>

using namespace velaris;
using namespace velaris::report;

namespace {

// Number of goods items the printed declaration is built with.
constexpr int kItems = 100;

// Lives on main's stack and is reached through g: the print datasets, the reference HTML, the
// directory for both PDFs, and the size of the last PDF each benchmark wrote.
struct Globals {
    TDeclarationDatasets data;
    QString html;
    QTemporaryDir dir;
    qint64 oursBytes = 0, referenceBytes = 0;
} *g = nullptr;

bool prepare()
{
    TMemTable descriptor;
    // The descriptor is loaded before the object is built on it; full.xml from the test data
    // supplies the values.
    decl::LoadShippedDescriptor(QStringLiteral(VELARIS_LIB_DIR), descriptor);
    TMnsObject root(descriptor, TTypeWork::twLocal);
    QString error;
    if (!decl::OpenDeclarationFile(QStringLiteral(VELARIS_TEST_DATA "/declarations/full.xml"), root, &error))
        return false;
    TDeclarationPrintInput in;
    // ToPrintTable flattens the three tables into rows keyed by table name, each row with a
    // Parameter, a Value and an item Number.
    in.Tables = root.ToPrintTable({QStringLiteral("NDS_DECLARATION"), QStringLiteral("NDS_DECLARATION_ITEM"),
                                   QStringLiteral("NDS_DECLARATION_ADD")});
    // A plain declaration (no price-increase filter) of 100 items made from the first.
    for (TPrintRow &r : in.Tables[QStringLiteral("NDS_DECLARATION")])
        if (r.Parameter == u"VERSION_REASON_ID")
            r.Value = QStringLiteral("1");
    // The rows of item 1 are copied out before the item table is cleared, since items refers to
    // that same list.
    QList<TPrintRow> first;
    for (const TPrintRow &r : std::as_const(in.Tables[QStringLiteral("NDS_DECLARATION_ITEM")]))
        if (r.Number == 1)
            first.append(r);
    QList<TPrintRow> &items = in.Tables[QStringLiteral("NDS_DECLARATION_ITEM")];
    items.clear();
    for (int n = 1; n <= kItems; ++n)
        for (TPrintRow r : std::as_const(first)) {
            r.Number = n;
            if (r.Parameter == u"NAME_GOODS")
                r.Value = QStringLiteral("Товар номер %1, станок токарный с числовым программным управлением").arg(n);
            else if (r.Parameter == u"ORDER_NUM")
                r.Value = QString::number(n);
            items.append(r);
        }
    in.PayerMode = true;
    in.PassedControl = true;
    in.ControlSum = QStringLiteral("1 234 567 890");
    // BuildDeclarationPrint turns the input into Fields, Items and Sheets; both benchmarks print
    // these same values.
    g->data = BuildDeclarationPrint(in);

    // The same values for the reference: the fields as a two-column table, the goods as a 22-column one.
    QString html = QStringLiteral("<html><body style=\"font-family: 'DejaVu Sans'; font-size: 8pt\"><h3>ЗАЯВЛЕНИЕ</h3>"
                                  "<table border=\"1\" cellspacing=\"0\">");
    for (const TPrintRow &r : std::as_const(g->data.Fields))
        html += QStringLiteral("<tr><td>%1</td><td>%2</td></tr>").arg(r.Parameter.toHtmlEscaped(), r.Value.toHtmlEscaped());
    html += QStringLiteral("</table><table border=\"1\" cellspacing=\"0\" style=\"font-size: 5pt\"><tr>");
    // Header row of 22 numbered columns.
    for (int c = 1; c <= 22; ++c)
        html += QStringLiteral("<th>%1</th>").arg(c);
    html += QStringLiteral("</tr>");
    int number = 0;
    // A new table row opens whenever Number changes. number starts at 0, so the first item opens
    // with a bare <tr>, and later ones close the previous row first. The rows of one item must be
    // adjacent: numbers 1,1,2 give <tr><td/><td/></tr><tr><td/>.
    for (const TPrintRow &r : std::as_const(g->data.Items)) {
        if (r.Number != number) {
            html += number ? QStringLiteral("</tr><tr>") : QStringLiteral("<tr>");
            number = r.Number;
        }
        html += QStringLiteral("<td>%1</td>").arg(r.Value.toHtmlEscaped());
    }
    html += QStringLiteral("</tr></table>");
    for (const TPrintRow &r : std::as_const(g->data.Sheets))
        html += QStringLiteral("<p>%1: %2</p>").arg(r.Parameter.toHtmlEscaped(), r.Value.toHtmlEscaped());
    g->html = html + QStringLiteral("</body></html>");
    return true;
}

void BM_ReportLayer(benchmark::State &state)
{
    // Each iteration overwrites the same file, so the size kept after the loop is that of the last
    // PDF written.
    const QString path = g->dir.filePath(QStringLiteral("ours.pdf"));
    const QString templatePath = TemplatePath(QStringLiteral(VELARIS_LIB_DIR "/data"), kDeclarationTemplate);
    for (auto _ : state) {
        TPDFExport pdf(templatePath, g->data);
        // On failure the export's error text is reported and the function returns, leaving the
        // loop after SkipWithError; oursBytes then stays 0.
        if (!pdf.Export(path, false, false)) {
            state.SkipWithError(pdf.ErrorText().toUtf8().constData());
            return;
        }
    }
    g->oursBytes = QFileInfo(path).size();
}
BENCHMARK(BM_ReportLayer)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_QTextDocument(benchmark::State &state)
{
    const QString path = g->dir.filePath(QStringLiteral("reference.pdf"));
    for (auto _ : state) {
        // The document and the writer are built anew each iteration, so HTML parsing and layout
        // are timed along with printing, just as filling the template is timed on the other side.
        QTextDocument doc;
        doc.setHtml(g->html);
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QPageSize::A4));
        doc.print(&writer);
    }
    g->referenceBytes = QFileInfo(path).size();
}
BENCHMARK(BM_QTextDocument)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    // QGuiApplication rather than QCoreApplication, because QPdfWriter, QPainter and QTextDocument
    // layout need the GUI font support.
    QGuiApplication app(argc, argv);
    // Globals is built after the application, and g points to it until main ends.
    Globals globals;
    g = &globals;
    if (!prepare()) {
        std::fprintf(stderr, "bench_print: the declaration could not be prepared\n");
        return 1;
    }
    std::printf("declaration: %d goods items, %lld print values\n", kItems,
                static_cast<long long>(g->data.Fields.size() + g->data.Items.size() + g->data.Sheets.size()));
    benchmark::Initialize(&argc, argv);
    velaris::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double ours = reporter.times["BM_ReportLayer"], reference = reporter.times["BM_QTextDocument"];
    // The ratio is printed only when both times are positive; the byte counts are those of the
    // last PDF each benchmark wrote.
    if (ours > 0 && reference > 0)
        std::printf("report layer %.1f ms (%lld bytes), QTextDocument %.1f ms (%lld bytes): ratio %.2f (target 1 or less)\n", ours,
                    static_cast<long long>(g->oursBytes), reference, static_cast<long long>(g->referenceBytes), ours / reference);
    // g is cleared because globals is destroyed on return.
    g = nullptr;
    return 0;
}
