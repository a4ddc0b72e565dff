// A declaration with 5,000 goods items (each with a transport document) read
// into the declaration model bound to real widgets (the goods grid and the
// head's fields, offscreen) and written back as the payer mode saves a file,
// against pugixml's bare parse plus serialisation of the same bytes, in one run.
// Prints the ratio (target: 5 or less).
#include "RatioReporter.h"
#include "declaration/DeclarationFormat.h"
#include "declaration/MnsDocument.h"
#include "declaration/gui/StringGrid.h"
#include "declaration/gui/WidgetHost.h"
#include "document/MemTable.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <vector>

using namespace velaris;
using namespace velaris::gui;

namespace {

constexpr int kItems = 5000;

// Builds the test declaration in memory: a root element with the head's attributes, then kItems
// commodity elements, each with one transdocs child. Values vary with the index, so no two items
// are alike. For example, item i = 13 gets day 1 + 13 % 28 = 14 and month 1 + 13 % 12 = 2.
QByteArray makeDeclaration()
{
    QByteArray xml;
    // Reserves 4 MiB up front so the 5,000 appends do not keep reallocating; main prints the
    // length actually produced.
    xml.reserve(4 * 1024 * 1024);
    xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?><registry_document format_version=\"2.1.0.0\" version_reason_id=\"1\" "
           "decl_num=\"17\" decl_date=\"2016-07-01\" id_seller=\"7701234567\" name_seller=\"ООО &quot;Восток&quot;\" "
           "country_seller=\"643\" id_buyer=\"190123456\" name_buyer=\"ЗАО Ромашка\" country_buyer=\"112\" "
           "contract_num_1=\"Д-5/2016\" date_contract_1=\"2016-01-20\" leasing_sign=\"false\" nds_total_sum=\"123456.78\">";
    // One formatted commodity must fit in these 2048 bytes, so the item template and its values
    // have to stay under that size.
    char buf[2048];
    for (int i = 0; i < kItems; ++i) {
        const int day = 1 + i % 28, month = 1 + i % 12;
        const int n = std::snprintf(
            buf, sizeof buf,
            "<commodity num=\"%d\" name_goods=\"Товар №%d &amp; принадлежности\" tnved=\"84%08d\" unit=\"796\" quantity=\"%d\" "
            "comm_price=\"%d.%02d\" currency=\"643\" rate=\"0.0301\" invoice_num=\"СФ-%d\" invoice_date=\"2016-%02d-%02d\" "
            "accepting_date=\"2016-%02d-%02d\" excise_base=\"\" nds_base=\"%d.%02d\" excise_perc_st=\"\" excise_perc_ad=\"\" "
            "nds_perc=\"20\" excise_sum=\"\" nds_sum=\"%d.%02d\" new_price=\"0\" in_return=\"0\" nds_type=\"0\">"
            "<transdocs transdoc_serie=\"CMR %d\" transdoc_date=\"2016-%02d-%02d\"/></commodity>",
            i + 1, i + 1, i, 1 + i % 50, 100 + i * 7, i % 100, i + 1, month, day, month, day, 120 + i * 7, i % 100,
            24 + i, (i * 3) % 100, i + 1, month, day);
        // Appends exactly the n bytes that snprintf reports, which leaves out the terminating
        // null.
        xml.append(buf, n);
    }
    xml += "</registry_document>";
    return xml;
}

// The function-local static builds the bytes once, on the first call. Every benchmark and printout
// then reads the same input, and generating it is never timed.
const QByteArray &declaration()
{
    static const QByteArray bytes = makeDeclaration();
    return bytes;
}

// The head's fields and the goods grid, named as on the declaration window.
struct BoundWindow {
    // Parent of every widget below, so they are deleted with it. It is declared before host
    // because members are initialised in declaration order, and host receives its address.
    QWidget area;
    TWidgetHost host{&area};
    BoundWindow()
    {
        // Each head field is a QLineEdit told apart only by its object name, as on the declaration
        // window.
        for (const char *name : {"DOCUMENT_NUMBER", "P1_REG_DATE", "FORMAT_VERSION", "P1_SELLER_INN", "P1_01_SELLER_NAME",
                                 "P1_BUYER_INN", "P1_02_BUYER_NAME", "P1_05_CONTRACT_NUM", "P1_05_CONTRACT_DATE",
                                 "P2_NDS_TOTAL_SUM"})
            (new QLineEdit(&area))->setObjectName(QLatin1String(name));
        (new QCheckBox(&area))->setObjectName(QStringLiteral("P1_07_LEASING_SIGN"));
        // The grid is owned by area: 23 columns and one fixed row. That fixed row is why the read
        // benchmark expects kItems + 1 rows.
        auto *grid = new TStringGrid(&area);
        grid->setObjectName(QStringLiteral("NDS_DECLARATION_ITEM"));
        grid->setColCount(23);
        grid->setFixedRows(1);
        // Sizes and shows the window so the widgets are visible ones under the offscreen platform
        // that main selects.
        area.resize(1200, 800);
        area.show();
    }
};

// Fills table first, then builds d from it. The field order keeps table alive and loaded for as
// long as d refers to it.
struct Descriptor {
    TMemTable table;
    std::shared_ptr<const TDescriptor> d;
    Descriptor()
    {
        // Reads the shipped descriptor from the program's own folder, so those files have to sit
        // beside the executable.
        decl::LoadShippedDescriptor(QCoreApplication::applicationDirPath(), table);
        d = std::make_shared<const TDescriptor>(table);
    }
};

void BM_BoundModelReadWrite(benchmark::State &state)
{
    // Static, so the descriptor is loaded once per process and is never inside the timed loop,
    // even when the benchmark function is entered again.
    static Descriptor descriptor;
    BoundWindow window;
    // The root is bound to window.host, so each read fills the real widgets and not only the
    // model.
    TMnsObject root(descriptor.d, &descriptor.table, TTypeWork::twLocal, nullptr, &window.host);
    const QByteArray &bytes = declaration();
    auto *grid = window.area.findChild<TStringGrid *>(QStringLiteral("NDS_DECLARATION_ITEM"));
    for (auto _ : state) {
        // Clearing and rebuilding on every iteration makes each read start from an empty model.
        // This cost is part of the measured time.
        root.ClearAttributes();
        root.BuildAttributes(QStringLiteral("15"), QStringLiteral("-1"));
        if (!root.LoadFromBytes(bytes))
            state.SkipWithError("not read");
        const QByteArray written = decl::LocalFileBytes(root);
        // Checks every iteration: the grid must hold 5,000 item rows plus the fixed row (5,001 in
        // all), and the written file must be at least half the input's size.
        if (grid->RowCount() != kItems + 1 || written.size() < bytes.size() / 2)
            state.SkipWithError("wrong result");
        benchmark::DoNotOptimize(written.constData());
    }
    // Counts the input size per iteration, so the reported throughput matches the pugixml
    // benchmark's figure.
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

// pugixml writer that collects the serialised text in a std::string, the counterpart of the
// model's file bytes.
struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void *data, size_t size) override { out.append(static_cast<const char *>(data), size); }
};

// Baseline: each iteration parses into a fresh DOM and saves it as raw UTF-8 with no indentation.
// The DOM is freed at the end of the iteration, inside the timing.
void BM_PugixmlParseSave(benchmark::State &state)
{
    const QByteArray &bytes = declaration();
    for (auto _ : state) {
        pugi::xml_document doc;
        if (!doc.load_buffer(bytes.constData(), size_t(bytes.size())))
            state.SkipWithError("parse failed");
        StringWriter w;
        // Reserves the input's size, because raw output is close to it; the baseline then does not
        // pay for string growth.
        w.out.reserve(size_t(bytes.size()));
        doc.save(w, "", pugi::format_raw, pugi::encoding_utf8);
        benchmark::DoNotOptimize(w.out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

// Where one run's time goes, printed once before the measured runs.
void printPhases()
{
    static Descriptor descriptor;
    BoundWindow window;
    TMnsObject root(descriptor.d, &descriptor.table, TTypeWork::twLocal, nullptr, &window.host);
    // Totals in milliseconds summed over kRuns, divided by kRuns only when printed.
    double clear = 0, read = 0, text = 0, file = 0;
    constexpr int kRuns = 3;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer t;
        t.start();
        root.ClearAttributes();
        root.BuildAttributes(QStringLiteral("15"), QStringLiteral("-1"));
        // a to d are cumulative readings from one start, so each phase is the difference between
        // neighbouring readings. The first phase is a itself: clearing plus rebuilding.
        const qint64 a = t.nsecsElapsed();
        root.LoadFromBytes(declaration());
        const qint64 b = t.nsecsElapsed();
        // ToXml is timed on its own and printed apart, because the file bytes below are produced
        // without it.
        const QString xml = root.ToXml(false);
        const qint64 c = t.nsecsElapsed();
        const QByteArray bytes = decl::LocalFileBytes(root);
        const qint64 d = t.nsecsElapsed();
        clear += double(a) / 1e6;
        read += double(b - a) / 1e6;
        text += double(c - b) / 1e6;
        file += double(d - c) / 1e6;
    }
    std::printf("one run: previous declaration freed %.1f ms, read %.1f ms, file bytes %.1f ms (the writer's text for "
                "the service, not part of a save: %.1f ms)\n",
                clear / kRuns, read / kRuns, file / kRuns, text / kRuns);
}

// The same two measurements in turn, one run of each per pair: the host's speed
// drifts, and pairs weigh the drift on both alike. Medians of the pairs.
void printInterleaved()
{
    static Descriptor descriptor;
    BoundWindow window;
    TMnsObject root(descriptor.d, &descriptor.table, TTypeWork::twLocal, nullptr, &window.host);
    const QByteArray &bytes = declaration();
    // An odd pair count gives an exact median: index 15 / 2 = 7 of the sorted 15.
    constexpr int kPairs = 15;
    std::vector<double> model, pugi;
    for (int i = 0; i < kPairs; ++i) {
        QElapsedTimer t;
        t.start();
        root.ClearAttributes();
        root.BuildAttributes(QStringLiteral("15"), QStringLiteral("-1"));
        root.LoadFromBytes(bytes);
        const QByteArray written = decl::LocalFileBytes(root);
        benchmark::DoNotOptimize(written.constData());
        model.push_back(double(t.nsecsElapsed()) / 1e6);
        // Restarting the timer keeps the model's time out of the pugixml sample of the same pair.
        t.restart();
        {
            // Scoped so the DOM and the string are destroyed before the reading, as they are in
            // BM_PugixmlParseSave.
            pugi::xml_document doc;
            doc.load_buffer(bytes.constData(), size_t(bytes.size()));
            StringWriter w;
            w.out.reserve(size_t(bytes.size()));
            doc.save(w, "", pugi::format_raw, pugi::encoding_utf8);
            benchmark::DoNotOptimize(w.out.data());
        }
        pugi.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(model.begin(), model.end());
    std::sort(pugi.begin(), pugi.end());
    const double m = model[kPairs / 2], p = pugi[kPairs / 2];
    std::printf("in turn, %d pairs: bound model read and write median %.1f ms, pugixml parse and save median %.1f ms: "
                "ratio %.2f (target 5 or less)\n",
                kPairs, m, p, m / p);
}

using velaris::bench::RatioReporter;

} // namespace

// Each benchmark runs for at least 3 s of wall time, and wall time also decides its iteration
// count.
BENCHMARK(BM_BoundModelReadWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_PugixmlParseSave)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

int main(int argc, char **argv)
{
    // Falls back to the offscreen platform only when none is set, so an explicit choice is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Must exist before any widget, and before the Descriptor statics call applicationDirPath.
    QApplication app(argc, argv);
    std::printf("declaration: %d goods items, %.1f MB\n", kItems, double(declaration().size()) / (1024.0 * 1024.0));
    printPhases();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    printInterleaved();
    const double model = reporter.times["BM_BoundModelReadWrite"];
    const double pugi = reporter.times["BM_PugixmlParseSave"];
    // The ratio is printed only when both times are positive.
    if (model > 0 && pugi > 0)
        std::printf("bound model read and write %.1f ms, pugixml parse and save %.1f ms: ratio %.2f (target 5 or less)\n",
                    model, pugi, model / pugi);
    const double modelCpu = reporter.cpuTimes["BM_BoundModelReadWrite"];
    const double pugiCpu = reporter.cpuTimes["BM_PugixmlParseSave"];
    if (modelCpu > 0 && pugiCpu > 0)
        std::printf("CPU time: model %.1f ms, pugixml %.1f ms: ratio %.2f\n", modelCpu, pugiCpu, modelCpu / pugiCpu);
    return 0;
}
