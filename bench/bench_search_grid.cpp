// A search answer of 50,000 declarations shown in the main window's result
// grid: the mapping of the answer onto the result table (the reference), against
// the whole showing (the same mapping, the grid's layout, sort proxy and colours
// put on, the first row made current and the visible part of the grid painted).
// Prints the ratios of real and CPU time (target: 1.3 or less in CPU time, the
// grid adding little to the mapping; real time also counts whatever else runs).
#include "RatioReporter.h"
#include "base/DataModule.h"
#include "document/XmlToDsItem.h"
#include "search/SearchWindow.h"

#include <QApplication>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

using namespace velaris;

namespace {

// Row count of the generated answer, and the count both benchmarks expect back from the mapping
// and from the grid's model.
constexpr int kRows = 50000;

// Seller and buyer names are cycled from this list by i % 5 and (i + 2) % 5, so a row's two names
// always differ; they carry quotes, an entity and non-Latin text for the parser and the grid.
const char *const kNames[] = {"ООО «Восток»", "ЗАО Ромашка", "ИП Петров С.И.", "ОАО \"МЗ\"", "Trade &amp; Co"};

// The columns of velaris-server's answer rows, as it sends them.
QByteArray makeAnswer()
{
    QByteArray xml;
    // Reserved up front so that appending 50,000 rows does not keep reallocating the buffer; main
    // prints the real size.
    xml.reserve(40 * 1024 * 1024);
    xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?><answer><result>";
    // Holds the text of one DECLARATION row at a time.
    char buf[4096];
    for (int i = 0; i < kRows; ++i) {
        // Dates cycle with the row index, e.g. i = 30 gives day 1 + 2 = 3, month 1 + 6 = 7, year
        // 2016 + 3 = 2019, i.e. 03.07.2019.
        const int day = 1 + i % 28, month = 1 + i % 12, year = 2016 + i % 9;
        const int n = std::snprintf(
            buf, sizeof buf,
            "<DECLARATION><ID>%d</ID><CODE_INSPECTION>%d</CODE_INSPECTION><STATUS>%d</STATUS>"
            "<STATUS_NAME>Статус %d</STATUS_NAME><ACTIVE>1</ACTIVE><PRESENT_TYPE>%d</PRESENT_TYPE>"
            "<VERSION_REASON_ID>1</VERSION_REASON_ID><DOCUMENT_NUMBER>%d</DOCUMENT_NUMBER>"
            "<P1_REG_DATE>%02d.%02d.%d</P1_REG_DATE><RECEIPT_DATE>%02d.%02d.%d</RECEIPT_DATE><CURRENCY>933</CURRENCY>"
            "<P1_SELLER_INN>77%08d</P1_SELLER_INN><P1_01_SELLER_NAME>%s</P1_01_SELLER_NAME>"
            "<P1_03_SELLER_COUNTRY_CODE>643</P1_03_SELLER_COUNTRY_CODE><P1_BUYER_INN>%09d</P1_BUYER_INN>"
            "<P1_02_BUYER_NAME>%s</P1_02_BUYER_NAME><P1_04_BUYER_COUNTRY_CODE>112</P1_04_BUYER_COUNTRY_CODE>"
            "<P1_05_CONTRACT_NUM>Д-%d</P1_05_CONTRACT_NUM><P1_05_CONTRACT_DATE>%02d.%02d.%d</P1_05_CONTRACT_DATE>"
            "<P2_REG_NUM> %07d</P2_REG_NUM><P2_REG_DATE>%02d.%02d.%d</P2_REG_DATE>"
            "<P2_INSPECTOR_NAME>Ковалёва И.П.</P2_INSPECTOR_NAME><P2_BOSS_NAME/><P2_BOSS_POST/><PREV_MARK_NUM/>"
            "<PREV_MARK_DATE/><ACCEPT_DATE/><ZERO_ADMITTED>0</ZERO_ADMITTED><HAS_SECT3>0</HAS_SECT3>"
            "<SHEETS_COUNT>0</SHEETS_COUNT><ITEMS_COUNT>%d</ITEMS_COUNT><ID_IN_FILE/><INSPECTOR_ID>3</INSPECTOR_ID>"
            "<P2_NDS_BASE_SUM>%d.%02d</P2_NDS_BASE_SUM><P2_EXCISE_TOTAL_SUM>0.00</P2_EXCISE_TOTAL_SUM>"
            "<P2_NDS_TOTAL_SUM>%d.%02d</P2_NDS_TOTAL_SUM><PRICE_SUM_933>%d.%02d</PRICE_SUM_933>"
            "<P1_SELLER_KPP>7701%05d</P1_SELLER_KPP><P1_BUYER_KPP/></DECLARATION>",
            i + 1, 101 + i % 3, i % 18, i % 18, 1 + i % 2, 100000 + i, day, month, year, day, month, year, i,
            kNames[i % 5], 100000000 + i, kNames[(i + 2) % 5], i % 977, day, month, year, i, day, month, year,
            1 + i % 9, (i * 37) % 100000, i % 100, (i * 7) % 20000, i % 100, (i * 41) % 100000, i % 100, i % 100000);
        // Appends exactly the n bytes that snprintf formatted, without the terminating zero.
        xml.append(buf, n);
    }
    xml += "</result></answer>";
    return xml;
}

const QByteArray &answer()
{
    // Built once, on the first call; main calls it while printing the size, so generation never
    // falls inside a timed loop.
    static const QByteArray bytes = makeAnswer();
    return bytes;
}

// The data module of the run (created in main, after the application object).
TDMTv *g_dm = nullptr;

// Valid only while main has g_dm set, which covers the whole benchmark run.
TDMTv &dataModule() { return *g_dm; }

void BM_Mapping(benchmark::State &state)
{
    TDMTv &dm = dataModule();
    for (auto _ : state) {
        // Every iteration reloads the same bytes into the "search_result" item, so each pass maps
        // a fresh answer and the load is timed on both sides alike.
        dm.XmlTree().ItemByName(QStringLiteral("search_result")).LoadXmlBytes(answer());
        TLStrItem *item = nullptr;
        const int n = ShowXmlInGrid(dm.XmlToDs(), QStringLiteral("search_result"), QStringLiteral("result"),
                                    QStringLiteral("searchfromservice_ref"), &item);
        // A count other than kRows marks the run as failed instead of reporting a time for a wrong
        // mapping.
        if (n != kRows)
            state.SkipWithError("wrong record count");
    }
}

void BM_ShowInGrid(benchmark::State &state)
{
    TDMTv &dm = dataModule();
    // The form is built, given the data module, shown and its pending events handled before the
    // loop, so window creation stays out of the timing.
    gui::TFrmSearch frm;
    frm.setContext(&dm, nullptr);
    frm.show();
    QApplication::processEvents();
    for (auto _ : state) {
        dm.XmlTree().ItemByName(QStringLiteral("search_result")).LoadXmlBytes(answer());
        frm.ShowSearchResult();
        // repaint() paints the visible rows immediately instead of queueing a paint event, so the
        // painting cost lands inside the iteration.
        frm.SrchGrd()->viewport()->repaint();
        // Counts rows through the view's model, i.e. what the grid actually shows after the sort
        // proxy.
        if (frm.SrchGrd()->model()->rowCount() != kRows)
            state.SkipWithError("wrong row count");
    }
}

using velaris::bench::RatioReporter;

} // namespace

// Wall time decides the iteration count, and each benchmark runs for at least 3 seconds.
BENCHMARK(BM_Mapping)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_ShowInGrid)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

int main(int argc, char **argv)
{
    // Must be set before the QApplication is constructed for the platform choice to take effect;
    // the grid then paints without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Declared before dm, so the data module is destroyed first and the temporary home folder is
    // removed last.
    QTemporaryDir home;
    TDMTv::Options o;
    o.homeFolder = home.path();
    o.libraryFolder = QStringLiteral(VELARIS_LIB_DIR);
    TDMTv dm(o);
    dm.StoreTypeWork(TTypeWork::twDB);
    // Published before any benchmark runs, since both read the data module through dataModule().
    g_dm = &dm;
    std::printf("answer: %d rows, %.1f MB\n", kRows, double(answer().size()) / (1024.0 * 1024.0));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double mapping = reporter.times["BM_Mapping"];
    const double shown = reporter.times["BM_ShowInGrid"];
    // Printed only when both times are positive; e.g. shown 130 ms over mapping 100 ms gives 1.30,
    // right at the target.
    if (mapping > 0 && shown > 0)
        std::printf("shown in the grid %.1f ms, mapping alone %.1f ms: ratio %.2f\n", shown, mapping,
                    shown / mapping);
    const double mappingCpu = reporter.cpuTimes["BM_Mapping"];
    const double shownCpu = reporter.cpuTimes["BM_ShowInGrid"];
    if (mappingCpu > 0 && shownCpu > 0)
        std::printf("CPU time: shown %.1f ms, mapping %.1f ms: ratio %.2f (target 1.3 or less)\n", shownCpu, mappingCpu,
                    shownCpu / mappingCpu);
    std::fflush(stdout);
    // Cleared before dm goes out of scope so no pointer to the destroyed module remains.
    g_dm = nullptr;
    return 0;
}
