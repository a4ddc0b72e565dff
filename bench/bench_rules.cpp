// Checking 40 rules over a 5,000-item goods table. Each rule is compiled once
// and evaluated per row (the engine as built), against two references measured
// in the same run: compiling the translated rule again for every row, and the
// same 40 checks written by hand in C++.
// Prints the compile-once time and the ratios compile-per-row / compile-once
// and compile-once / hand-written.
#include "rules/ParsFunc.h"

#include "../tests/core/RuleTestDocument.h"

#include <benchmark/benchmark.h>

#include <QDate>

#include <cstdio>
#include <functional>
#include <map>

using namespace velaris;

namespace {

// Rows in the goods table; main also uses it for the per-rule-and-row time.
constexpr int kItems = 5000;

// The index k of a tag in makeDeclaration decides its attribute type, so reordering this list
// changes which fields are atNumber and which are atMoney.
const QStringList kNumericTags = {"COMM_PRICE", "NDS_PERC", "NDS_BASE", "NDS_SUM", "EXCISE_SUM", "UNITS", "QTY", "WEIGHT"};
// Thirteen tags that every row carries, each given one "filled" rule.
const QStringList kAllTags = {"TNVED", "COMM_PRICE", "NDS_PERC", "NDS_BASE", "NDS_SUM", "EXCISE_SUM", "UNITS", "QTY",
                              "WEIGHT", "ACCEPTING_DATE", "INVOICE_DATE", "COUNTRY", "NAME"};

// Builds a root holding one record table of kItems rows and returns that table through items. The
// root owns the table, so items is valid only while the root lives.
std::unique_ptr<TestObject> makeDeclaration(TestAttribute *&items)
{
    auto root = std::make_unique<TestObject>();
    items = root->add(QStringLiteral("NDS_DECLARATION_ITEM"), TAttrType::atRecTable);
    for (int i = 0; i < kItems; ++i) {
        TestObject *row = items->addRow();
        // The code is empty when i % 101 == 0 (i = 0, 101, …), six digits when i is a multiple of
        // 5, and ten digits otherwise. For example, i=5 gives "870323" and i=7 the ten-digit code.
        row->add(QStringLiteral("tnved"), TAttrType::atClassif, i % 101 == 0 ? QString() : (i % 5 ? QStringLiteral("8703231981") : QStringLiteral("870323")));
        for (int k = 0; k < kNumericTags.size(); ++k) {
            const QString tag = kNumericTags[k].toLower();
            // Index 1 (NDS_PERC) and indexes 5 to 7 (UNITS, QTY, WEIGHT) are atNumber; the rest
            // are atMoney.
            const TAttrType type = k == 1 || k >= 5 ? TAttrType::atNumber : TAttrType::atMoney;
            // The value is "0" when (i + k) % 97 == 0, and (i*37 + k*11) % 4050 + 0.5 otherwise,
            // which lies between 0.5 and 4049.5. Some rows therefore fail the >0 rules and some
            // the <=4000 rules. For example, i=1, k=0 gives 37.5.
            row->add(tag, type, (i + k) % 97 == 0 ? QStringLiteral("0") : QString::number((i * 37 + k * 11) % 4050 + 0.5));
        }
        row->add(QStringLiteral("accepting_date"), TAttrType::atDate, QDate(2016, 1, 1).addDays(i % 400).toString(Qt::ISODate));
        // Accepting dates spread over 400 days from 2016-01-01. Invoice dates spread over 300 days
        // from 2015-12-01 and are empty when i % 13 == 0.
        row->add(QStringLiteral("invoice_date"), TAttrType::atDate, i % 13 == 0 ? QString() : QDate(2015, 12, 1).addDays(i % 300).toString(Qt::ISODate));
        // Every third row (i divisible by 3) gets 398; the others get 643.
        row->add(QStringLiteral("country"), TAttrType::atClassif, i % 3 ? QStringLiteral("643") : QStringLiteral("398"));
        row->add(QStringLiteral("name"), TAttrType::atString, QStringLiteral("Товар %1, O'Brien").arg(i));
    }
    return root;
}

// The 40 rules and their hand-written twins.
struct BenchRule {
    TLogicRule rule;
    std::function<bool(const TestObject &)> skip; // the IF condition is false
    // Returns true when the row passes. An empty skip means the rule has no IF, so every row is
    // checked.
    std::function<bool(const TestObject &)> check;
};

// The rules name tags in upper case while the rows were built with lower-case tags, and
// FindByTag's result is dereferenced directly, so every tag a rule names must be found on each
// row.
QString xml(const TestObject &o, const QString &tag) { return o.FindByTag(tag)->GetXmlText(); }

QList<BenchRule> makeRules()
{
    QList<BenchRule> rules;
    auto add = [&rules](QString ifc, QString check, std::function<bool(const TestObject &)> skip,
                        std::function<bool(const TestObject &)> ok) {
        TLogicRule r;
        r.Section = QStringLiteral("commodity");
        r.IF_Condition = std::move(ifc);
        r.Check_Condition = std::move(check);
        // Messages are numbered from 1 in the order the rules are added.
        r.Message = QStringLiteral("Правило %1").arg(rules.size() + 1);
        rules.append({r, std::move(skip), std::move(ok)});
    };
    // 13: every field filled.
    for (const QString &tag : kAllTags)
        add({}, QStringLiteral("F[%1]<>NULL").arg(tag), {}, [tag](const TestObject &o) { return !xml(o, tag).isEmpty(); });
    // 8: numbers positive.
    for (const QString &tag : kNumericTags)
        add({}, QStringLiteral("F[%1]>0").arg(tag), {}, [tag](const TestObject &o) { return xml(o, tag).toDouble() > 0; });
    // 8: numbers below a limit when the code is filled.
    for (const QString &tag : kNumericTags)
        add(QStringLiteral("F[TNVED]<>NULL"), QStringLiteral("F[%1]<=4000").arg(tag),
            [](const TestObject &o) { return xml(o, QStringLiteral("TNVED")).isEmpty(); },
            [tag](const TestObject &o) { return xml(o, tag).toDouble() <= 4000; });
    // 4: types.
    for (const auto &[tag, letter] : {std::pair{"TNVED", "I"}, {"ACCEPTING_DATE", "D"}, {"COMM_PRICE", "F"}, {"UNITS", "I"}}) {
        // Expected type letters: TNVED (a classifier) and UNITS (a number) read I, ACCEPTING_DATE
        // reads D, and COMM_PRICE reads F.
        const QString t = QString::fromLatin1(tag), l = QString::fromLatin1(letter);
        add({}, QStringLiteral("TYPE(%1)=%2").arg(t, l), {}, [t, l](const TestObject &o) {
            const TAttrType type = o.FindByTag(t)->AttrType();
            // Date maps to D, money to F and string to S; every other type, classifier and number
            // included, maps to I.
            const QString got = type == TAttrType::atDate ? "D" : type == TAttrType::atMoney ? "F"
                : type == TAttrType::atString ? "S" : "I";
            return got == l;
        });
    }
    // 4: code length and prefix, dates not in the future.
    add({}, QStringLiteral("F[TNVED]<>NULL&LEN(TNVED)=10"), {}, [](const TestObject &o) {
        // The code must be filled and exactly ten characters long, so the six-digit and empty
        // codes fail.
        const QString v = xml(o, QStringLiteral("TNVED"));
        return !v.isEmpty() && v.size() == 10;
    });
    // Only rows with a code are checked; the twin compares the code's first two characters with
    // "87".
    add(QStringLiteral("F[TNVED]<>NULL"), QStringLiteral("COPY(F[TNVED],0,2)='87'"),
        [](const TestObject &o) { return xml(o, QStringLiteral("TNVED")).isEmpty(); },
        [](const TestObject &o) { return xml(o, QStringLiteral("TNVED")).left(2) == QLatin1String("87"); });
    for (const QString &tag : {QStringLiteral("ACCEPTING_DATE"), QStringLiteral("INVOICE_DATE")}) {
        add({}, QStringLiteral("F[%1]<=SYSDATE").arg(tag), {}, [tag](const TestObject &o) {
            // Removing the dashes turns an ISO date into yyyyMMdd, which compares as text with
            // today written the same way: "2016-02-03" becomes "20160203". An empty invoice date
            // compares below any date and passes.
            return xml(o, tag).remove(u'-') <= QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
        });
    }
    // 3: combinations.
    add({}, QStringLiteral("F[COUNTRY]=643|F[COUNTRY]=398"), {}, [](const TestObject &o) {
        const QString c = xml(o, QStringLiteral("COUNTRY"));
        // Every row holds 643 or 398, so this rule never fails.
        return c == QLatin1String("643") || c == QLatin1String("398");
    });
    // On rows with 643 both VAT fields must be non-empty; a value of "0" still counts as filled.
    add(QStringLiteral("F[COUNTRY]=643"), QStringLiteral("F[NDS_BASE]<>NULL&F[NDS_SUM]<>NULL"),
        [](const TestObject &o) { return xml(o, QStringLiteral("COUNTRY")) != QLatin1String("643"); },
        [](const TestObject &o) { return !xml(o, QStringLiteral("NDS_BASE")).isEmpty() && !xml(o, QStringLiteral("NDS_SUM")).isEmpty(); });
    add({}, QStringLiteral("F[INVOICE_DATE]=NULL|F[INVOICE_DATE]<=F[ACCEPTING_DATE]"), {}, [](const TestObject &o) {
        const QString inv = xml(o, QStringLiteral("INVOICE_DATE"));
        // ISO dates have a fixed width, so they compare as text in date order; an empty invoice
        // date passes.
        return inv.isEmpty() || inv <= xml(o, QStringLiteral("ACCEPTING_DATE"));
    });
    return rules;
}

// items is declared before root because root's initializer fills it; members initialize in
// declaration order.
struct Fixture {
    TestAttribute *items = nullptr;
    std::unique_ptr<TestObject> root = makeDeclaration(items);
    QList<BenchRule> rules = makeRules();
};

Fixture &fixture()
{
    // Built once on the first call, which is the agreement check in main, then shared by every
    // benchmark and round.
    static Fixture f;
    return f;
}

// The engine as built: each rule compiled once, then run over the rows.
int checkCompileOnce(TParsFunc &f, const Fixture &fx)
{
    int failures = 0;
    // RunRule compiles each rule once and runs it over all rows of items; each call of the
    // callback counts as one failing row.
    for (const BenchRule &r : fx.rules)
        f.RunRule(r.rule, fx.items, QString(), [&failures](const QString &, bool) { ++failures; });
    return failures;
}

// Reference: the translated rule compiled again for every row.
int checkCompilePerRow(TParsFunc &f, const Fixture &fx)
{
    int failures = 0;
    for (const BenchRule &r : fx.rules) {
        // Translation runs once per rule, while setExpr and Evaluate run once per row. The
        // conditions are wrapped in single quotes before LogicStr. An empty IF yields empty text,
        // so every row goes straight to the check.
        const QString ifText = r.rule.IF_Condition.isEmpty() ? QString() : TParsFunc::LogicStr(u'\'' + r.rule.IF_Condition + u'\'');
        const QString checkText = TParsFunc::LogicStr(u'\'' + r.rule.Check_Condition + u'\'');
        for (qsizetype i = 0; i < fx.items->ChildCount(); ++i) {
            f.CurrentObject = fx.items->Child(i);
            // FoundAttribute is reset for each row, so a value left over from an earlier row can't
            // make a false check count; a false check counts only when its own evaluation set it.
            f.FoundAttribute = nullptr;
            if (!ifText.isEmpty()) {
                f.LPars().setExpr(ifText);
                if (!TParsFunc::ReadBool(f.LPars().Evaluate()))
                    continue;
            }
            f.LPars().setExpr(checkText);
            if (!TParsFunc::ReadBool(f.LPars().Evaluate()) && f.FoundAttribute)
                ++failures;
        }
    }
    return failures;
}

// Reference: the same checks in plain C++.
int checkHandWritten(const Fixture &fx)
{
    int failures = 0;
    for (const BenchRule &r : fx.rules) {
        for (const auto &row : fx.items->rows) {
            if (r.skip && r.skip(*row))
                continue;
            if (!r.check(*row))
                ++failures;
        }
    }
    return failures;
}

void clearErrors(const Fixture &fx)
{
    // Errors recorded on the goods table are cleared before each compile-once pass, so every
    // iteration starts from the same table state.
    fx.items->error.clear();
}

void BM_CompileOnce(benchmark::State &state)
{
    Fixture &fx = fixture();
    TParsFunc f;
    int failures = 0;
    for (auto _ : state) {
        clearErrors(fx);
        failures = checkCompileOnce(f, fx);
    }
    state.counters["failures"] = failures;
    // Rule-row pairs in one pass: 40 × 5000 = 200,000.
    state.counters["rows"] = double(fx.rules.size()) * kItems;
}

void BM_CompilePerRow(benchmark::State &state)
{
    Fixture &fx = fixture();
    TParsFunc f;
    int failures = 0;
    for (auto _ : state)
        failures = checkCompilePerRow(f, fx);
    state.counters["failures"] = failures;
}

void BM_HandWritten(benchmark::State &state)
{
    Fixture &fx = fixture();
    int failures = 0;
    for (auto _ : state) {
        failures = checkHandWritten(fx);
        // DoNotOptimize keeps the hand-written pass from being optimized away.
        benchmark::DoNotOptimize(failures);
    }
    state.counters["failures"] = failures;
}

// Console reporter that also keeps, for each benchmark function, the lowest per-iteration real
// time across all of its rounds.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            // Aggregates and runs that reported an error are left out of the best times.
            if (r.run_type != Run::RT_Iteration || r.error_occurred)
                continue;
            // The "/round:N" suffix is cut off, so "BM_CompileOnce/round:2" counts under
            // "BM_CompileOnce".
            const std::string kind = r.run_name.function_name.substr(0, r.run_name.function_name.find('/'));
            // Adjusted real time is per iteration, in the benchmark's unit, which is milliseconds
            // here.
            const double t = r.GetAdjustedRealTime();
            if (!best.count(kind) || t < best[kind])
                best[kind] = t;
        }
    }
    std::map<std::string, double> best;
};

// Each benchmark is registered this many times, and the summary reports the best of the rounds.
constexpr int kRounds = 3;

} // namespace

int main(int argc, char **argv)
{
    // The three ways must agree before they are timed.
    {
        Fixture &fx = fixture();
        TParsFunc f;
        // One TParsFunc serves compile-once and compile-per-row. All three failure counts, and the
        // rule count, must match before anything is timed.
        const int once = checkCompileOnce(f, fx);
        const int perRow = checkCompilePerRow(f, fx);
        const int hand = checkHandWritten(fx);
        std::printf("40 rules x %d items: %d failing rows (compile once), %d (compile per row), %d (hand-written)\n",
                    kItems, once, perRow, hand);
        // The rule count is checked against 40 because the printed lines and the per-rule-and-row
        // time have 40 written in.
        if (once != perRow || once != hand || fx.rules.size() != 40) {
            std::printf("the checks disagree\n");
            return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    // Rounds are registered interleaved (once, per row, hand-written), so each kind is measured at
    // three points in the run.
    for (int round = 1; round <= kRounds; ++round) {
        const std::string suffix = "/round:" + std::to_string(round);
        benchmark::RegisterBenchmark(("BM_CompileOnce" + suffix).c_str(), BM_CompileOnce)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
        benchmark::RegisterBenchmark(("BM_CompilePerRow" + suffix).c_str(), BM_CompilePerRow)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
        benchmark::RegisterBenchmark(("BM_HandWritten" + suffix).c_str(), BM_HandWritten)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // best is a std::map, so operator[] reads 0 for a kind with no successful run, and the summary
    // is then skipped.
    const double once = reporter.best["BM_CompileOnce"];
    const double perRow = reporter.best["BM_CompilePerRow"];
    const double hand = reporter.best["BM_HandWritten"];
    if (once > 0 && perRow > 0 && hand > 0) {
        // Time per rule and row in microseconds is once × 1000 / (40 × kItems): a 200 ms pass
        // gives 200000 / 200000 = 1.00 us.
        std::printf("40 rules over %d items, best of %d rounds: compile once %.1f ms (%.2f us a rule and row), "
                    "compile per row %.1f ms, hand-written C++ %.2f ms\n",
                    kItems, kRounds, once, once * 1000.0 / (40.0 * kItems), perRow, hand);
        std::printf("ratio compile per row / compile once: %.2f; ratio compile once / hand-written: %.1f\n",
                    perRow / once, once / hand);
    }
    return 0;
}
