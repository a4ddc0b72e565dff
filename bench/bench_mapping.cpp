// Mapping a large search answer (50,000 rows, about 20 MB) onto a table: the
// whole mapping (reading the bytes into a slot, both passes, the table) against
// the bare parse of the same bytes by pugixml and by QDomDocument, in one run.
// Prints the ratios (targets: 3 or less against pugixml; below 1 against QDomDocument).
#include "RatioReporter.h"
#include "base/AnswerFieldRules.h"
#include "document/XmlToDsItem.h"

#include <QDomDocument>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <map>
#include <vector>

using namespace velaris;

namespace {

constexpr int kRows = 50000;

const char *const kNames[] = {"ООО «Восток»", "ЗАО Ромашка", "ИП Петров С.И.", "ОАО \"МЗ\"",
                              "Trade &amp; Co"};

// A search answer as the service sends it: 13 elements a row, dates in both
// shapes, sums with decimals, names in Russian, now and then an entity.
QByteArray makeAnswer()
{
    QByteArray xml;
    xml.reserve(21 * 1024 * 1024);
    xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?><answer><error_msg/><info_msg/><result>";
    char buf[2048];
    for (int i = 0; i < kRows; ++i) {
        const int day = 1 + i % 28, month = 1 + i % 12, year = 2016 + i % 9;
        const int n = std::snprintf(
            buf, sizeof buf,
            "<row><ID>%d</ID><P2_REG_NUM>%03d%07d</P2_REG_NUM><P2_REG_DATE>%02d.%02d.%d</P2_REG_DATE>"
            "<STATUS>%d</STATUS><P1_BUYER_INN>%09d</P1_BUYER_INN><P1_BUYER_NAME>%s</P1_BUYER_NAME>"
            "<P1_SELLER_INN>77%08d</P1_SELLER_INN><P1_SELLER_NAME>%s</P1_SELLER_NAME>"
            "<P1_05_CONTRACT_NUM>Д-%d/%d</P1_05_CONTRACT_NUM><P1_05_CONTRACT_DATE>%d-%02d-%02d</P1_05_CONTRACT_DATE>"
            "<RECEIPT_DATE>%02d.%02d.%d 10:%02d</RECEIPT_DATE><SUM_NDS>%d.%02d</SUM_NDS><CUR_CODE>933</CUR_CODE></row>",
            i + 1, 100 + i % 300, i, day, month, year, 1 + i % 4, 100000000 + i, kNames[i % 5], i,
            kNames[(i + 2) % 5], i % 977, year, year, month, day, day, month, year, i % 60, (i * 37) % 100000,
            i % 100);
        xml.append(buf, n);
    }
    xml += "</result></answer>";
    return xml;
}

const QByteArray &answer()
{
    static const QByteArray bytes = makeAnswer();
    return bytes;
}

// A slot, a table list and the general mapper, as the data module has them,
// mapping the answer's bytes whole.
struct Mapping {
    TXmlTree tree;
    TLList lists;
    TXmlToDsItem mapper;

    TLStrItem *run(const QByteArray &bytes)
    {
        mapper.XmlItems = &tree;
        mapper.DsItems = &lists;
        mapper.XmlItemName = QStringLiteral("search_result");
        mapper.DsItemName = QStringLiteral("search_result");
        mapper.RootNodeName = QStringLiteral("result");
        mapper.SetFieldRules(GeneralAnswerFieldRules());
        tree.ItemByName(mapper.XmlItemName).LoadXmlBytes(bytes);
        return mapper.Execute();
    }
};

void BM_WholeMapping(benchmark::State &state)
{
    const QByteArray &bytes = answer();
    for (auto _ : state) {
        Mapping m;
        TLStrItem *item = m.run(bytes);
        if (!item || item->MemTable().RecordCount() != kRows)
            state.SkipWithError("wrong record count");
        benchmark::DoNotOptimize(item);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

void BM_PugixmlParse(benchmark::State &state)
{
    const QByteArray &bytes = answer();
    for (auto _ : state) {
        pugi::xml_document doc;
        const pugi::xml_parse_result r = doc.load_buffer(bytes.constData(), size_t(bytes.size()));
        if (!r)
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(doc.first_child());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

void BM_QDomParse(benchmark::State &state)
{
    const QByteArray &bytes = answer();
    for (auto _ : state) {
        QDomDocument doc;
        if (!doc.setContent(bytes))
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(doc.documentElement());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

using velaris::bench::RatioReporter;

double mapOnce()
{
    QElapsedTimer t;
    t.start();
    Mapping m;
    benchmark::DoNotOptimize(m.run(answer()));
    return double(t.nsecsElapsed()) / 1e6;
}

double parseOnce()
{
    QElapsedTimer t;
    t.start();
    {
        pugi::xml_document doc;
        doc.load_buffer(answer().constData(), size_t(answer().size()));
        benchmark::DoNotOptimize(doc.first_child());
    }
    return double(t.nsecsElapsed()) / 1e6;
}

// The two measured in turn, so that a machine whose speed drifts (other
// work, a shared host) weighs on both alike; medians of the pairs.
void printInterleaved()
{
    constexpr int kPairs = 15;
    std::vector<double> mapping, parse;
    for (int i = 0; i < kPairs; ++i) {
        mapping.push_back(mapOnce());
        parse.push_back(parseOnce());
    }
    std::sort(mapping.begin(), mapping.end());
    std::sort(parse.begin(), parse.end());
    const double m = mapping[kPairs / 2], p = parse[kPairs / 2];
    std::printf("in turn, %d pairs: whole mapping median %.1f ms, pugixml parse median %.1f ms: ratio %.2f (target 3 or less)\n",
                kPairs, m, p, m / p);
}

} // namespace

// Five repetitions each: a shared host that slows down now and then (another
// job on the two cores) moves the means; the medians show the code.
BENCHMARK(BM_WholeMapping)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(5);
BENCHMARK(BM_PugixmlParse)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(5);
BENCHMARK(BM_QDomParse)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(3);

int main(int argc, char **argv)
{
#if defined(__GLIBC__)
    // Left to itself, glibc hands the memory of a freed document (tens of
    // megabytes) back to the kernel whenever its heap top grows past a
    // threshold it moves at run time, and the next run pays for every page
    // again: about half of a bare parse's time in a fresh process, less after
    // other runs. Both sides are measured with the memory kept, as a
    // long-running workstation's heap keeps it.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
#endif
    std::printf("answer: %d rows, %.1f MB\n", kRows, double(answer().size()) / (1024.0 * 1024.0));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    printInterleaved();
    const double mapping = reporter.times["BM_WholeMapping"];
    const double pugi = reporter.times["BM_PugixmlParse"];
    const double dom = reporter.times["BM_QDomParse"];
    if (mapping > 0 && pugi > 0)
        std::printf("means: whole mapping %.1f ms, pugixml parse %.1f ms: ratio %.2f (target 3 or less)\n", mapping, pugi,
                    mapping / pugi);
    const double mappingMedian = reporter.medians["BM_WholeMapping"];
    const double pugiMedian = reporter.medians["BM_PugixmlParse"];
    if (mappingMedian > 0 && pugiMedian > 0)
        std::printf("medians of the repetitions: whole mapping %.1f ms, pugixml parse %.1f ms: ratio %.2f (target 3 or less)\n",
                    mappingMedian, pugiMedian, mappingMedian / pugiMedian);
    if (mapping > 0 && dom > 0)
        std::printf("whole mapping %.1f ms, QDomDocument parse %.1f ms: ratio %.2f (target below 1)\n", mapping, dom,
                    mapping / dom);
    const double mappingCpu = reporter.cpuTimes["BM_WholeMapping"];
    const double pugiCpu = reporter.cpuTimes["BM_PugixmlParse"];
    const double domCpu = reporter.cpuTimes["BM_QDomParse"];
    if (mappingCpu > 0 && pugiCpu > 0 && domCpu > 0)
        std::printf("CPU time: mapping %.1f ms, pugixml %.1f ms, QDomDocument %.1f ms: ratios %.2f and %.2f\n",
                    mappingCpu, pugiCpu, domCpu, mappingCpu / pugiCpu, mappingCpu / domCpu);
    return 0;
}
