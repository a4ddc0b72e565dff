/*
 * Works out which currency a declaration is kept in and whether an item's own amounts still need
 * converting from old roubles. It gives the units a payer-mode rate is quoted for, recalculates
 * one item's excise, VAT base and VAT from its field texts, and sums and formats a goods column.
 * Recalculate has to run its steps in order, because the VAT base adds the excise just computed
 * and the VAT reads the base just written. Totals take two calls: SumColumn reads the cells and
 * notes the unreadable ones, then TotalText formats the sum in one of three forms.
 */
#include "declaration/GoodsArithmetic.h"

#include "declaration/MnsDocument.h"

#include <cmath>

namespace velaris::goods {

namespace {

// An empty date (invalid here) counts as before every date.
bool before(const QDate &date, const QDate &limit) { return !date.isValid() || date < limit; }
// The mirror of before: an empty date is never on or after a limit.
bool onOrAfter(const QDate &date, const QDate &limit) { return date.isValid() && date >= limit; }

bool isOld(const QString &currency) { return currency == QLatin1String("BYR"); }

// The display form of a number text: trailing zeros of the fraction off,
// grouped in thousands.
QString displayGrouped(const QString &text) { return GroupThousands(DisplayNumber(text)); }

// A units text as a whole positive number; 0 when it is none.
long double unitsOf(const QString &text)
{
    long double units = 0;
    if (!ReadNumber(text, &units) || units <= 0 || units != std::floor(units))
        return 0;
    return units;
}

} // namespace

// ---------------------------------------------------------------- currency

QString DeclarationCurrency(const TCurrencyFacts &facts)
{
    static const QString byr = QStringLiteral("BYR"), byn = QStringLiteral("BYN");
    // A registration before the denomination, or no registration date, gives BYR whatever the
    // reason.
    if (before(facts.regDate, kDenominationDate))
        return byr;
    const QString &r = facts.reason;
    if (r == u"1" || r == u"4" || r == u"6")
        return byn;
    // Under reason "5" a later mark date decides first, then the period start: mark 2016-06-01
    // with period 2016-07-01 gives BYN, and both empty gives BYR.
    if (r == u"5") {
        if (onOrAfter(facts.markDate, kDenominationDate))
            return byn;
        return onOrAfter(facts.periodStart, kDenominationDate) ? byn : byr;
    }
    return byr;
}

bool IsDenominated(const TCurrencyFacts &facts, const QDate &accounted)
{
    // A declaration still kept in BYR has nothing to denominate, so this is the same first test as
    // in DeclarationCurrency.
    if (before(facts.regDate, kDenominationDate))
        return false;
    const QDate &d = kDenominationDate;
    const QString &r = facts.reason;
    if ((r == u"1" || r == u"4") && before(accounted, d))
        return true;
    // Reason "6" needs a source mark date, and then either an early mark or an early acceptance
    // suffices; an empty acceptance date counts as early.
    if (r == u"6" && facts.sourceMarkDate.isValid() && (facts.sourceMarkDate < d || before(accounted, d)))
        return true;
    if (r == u"5") {
        // Reason "5" has two cases: an earlier mark before the limit with the period on or after
        // it, or a mark on or after the limit with the item accepted before it.
        if (facts.markDate.isValid() && facts.markDate < d && onOrAfter(facts.periodStart, d))
            return true;
        if (onOrAfter(facts.markDate, d) && before(accounted, d))
            return true;
    }
    return false;
}

QString PayerCurrencyUnits(const QString &currencyCode, const QDate &date)
{
    // An empty date counts as before, so it also gives "1".
    if (before(date, kDenominationDate))
        return QStringLiteral("1");
    static const struct {
        const char *units;
        std::initializer_list<const char *> codes;
    } table[] = {
        {"1", {"933", "974", "826", "124", "840", "036", "978", "756"}},
        {"10", {"986", "032", "208", "985", "972", "981", "156", "752"}},
        {"100", {"417", "643", "008", "980", "901", "764", "392"}},
        {"1000", {"398", "051", "368"}},
        {"10000", {"170"}},
        {"100000", {"364"}},
    };
    // The first row listing the code gives its units. An unknown code gives an empty text, and
    // unitsOf turns that into 0, which skips the steps that divide by units.
    for (const auto &row : table)
        for (const char *code : row.codes)
            if (currencyCode == QLatin1String(code))
                return QString::fromLatin1(row.units);
    return {};
}

// ---------------------------------------------------------------- one item

TExciseType ExciseTypeOf(const QString &stored)
{
    bool ok = false;
    const int n = stored.trimmed().toInt(&ok);
    // " 2 " gives AdValorem, while "7", "0" and "x" give None.
    return ok && n >= 1 && n <= 5 ? TExciseType(n) : TExciseType::None;
}

void Recalculate(TItemTexts &item, TExciseType exciseType, const QString &currency, bool denominated)
{
    // Only undenominated items of a BYR declaration round to whole units; denominated amounts
    // become new roubles and keep cents.
    const bool oldRoubles = !denominated && isOld(currency);
    // An empty field stops a step before ReadNumber is asked at all.
    auto read = [](const QString &text, long double *v) { return !text.isEmpty() && ReadNumber(text, v); };

    // 1. Excise.
    if (exciseType == TExciseType::Specific) {
        long double base = 0, perUnit = 0;
        if (read(item.exciseBase, &base) && read(item.perUnit, &perUnit)) {
            const long double sum = base * perUnit;
            // Base 12.5 at 3 per unit gives 37.5, which becomes 38 in old roubles and a
            // two-decimal text otherwise.
            item.excise = oldRoubles ? WholeText(RoundWhole(sum)) : CentsText(RoundCents(sum));
        }
    } else if (exciseType == TExciseType::AdValorem) {
        long double rate = 0, cost = 0;
        const long double units = unitsOf(item.units);
        if (read(item.rate, &rate) && read(item.cost, &cost) && units > 0) {
            // The base is cost × rate / units, scaled for a denominated item: cost 100 at rate
            // 30000 per 1 unit gives 100 × 3 = 300.00 new roubles.
            if (denominated)
                item.exciseBase = CentsPlain(RoundCents(cost * (rate / units * kDenominationFactor)));
            else if (oldRoubles)
                item.exciseBase = WholeText(RoundWhole(cost * rate / units));
            else
                item.exciseBase = CentsText(RoundCents(cost * (rate / units)));
        }
        // This reads the base written just above, or the stored base when that step did not run.
        long double base = 0, percent = 0;
        if (read(item.exciseBase, &base) && read(item.percent, &percent))
            item.excise = oldRoubles ? WholeText(RoundWhole(base * 0.01L * percent)) : CentsText(base * percent / 100.0L);
    }

    // 2. VAT base: the excise (none counts as 0) and the cost in the declaration's currency.
    {
        long double cost = 0, rate = 0, excise = 0;
        const long double units = unitsOf(item.units);
        // An empty excise counts as 0, but an excise text that cannot be read stops the VAT base.
        const bool exciseOk = item.excise.isEmpty() || ReadNumber(item.excise, &excise);
        if (read(item.cost, &cost) && read(item.rate, &rate) && units > 0 && exciseOk) {
            // Cost 200 at rate 2.5 per 100 units converts to 5; with an excise of 1.20 the base is
            // 6.20.
            long double converted = cost * rate / units;
            if (denominated)
                converted *= kDenominationFactor;
            const long double base = excise + converted;
            item.vatBase = oldRoubles ? WholeText(RoundWhole(base)) : CentsText(RoundCents(base));
        }
    }

    // 3. VAT.
    long double base = 0, rate = 0;
    // Base 6.20 at a rate of 20 gives 1.24.
    if (read(item.vatBase, &base) && read(item.vatRate, &rate)) {
        const long double sum = base * 0.01L * rate;
        item.vat = oldRoubles ? WholeText(RoundWhole(sum)) : CentsText(RoundCents(sum));
    }
}

// ---------------------------------------------------------------- totals

TColumnTotal SumColumn(const QList<TTotalCell> &cells)
{
    TColumnTotal total;
    for (int i = 0; i < cells.size(); ++i) {
        const TTotalCell &cell = cells.at(i);
        // Rows that do not count are skipped before reading, so their unreadable texts are never
        // reported.
        if (!cell.counts)
            continue;
        // ReadNumber drops the blanks and no-break spaces and reads "," as the point.
        if (cell.text.trimmed().isEmpty())
            continue;
        long double v = 0;
        // The index is the cell's position in the list; the cells after it are still summed.
        if (!ReadNumber(cell.text, &v)) {
            total.unreadable.append(i);
            continue;
        }
        total.sum += v;
        // Only a read cell sets any, so a column of blanks gives an empty total rather than 0.
        total.any = true;
    }
    return total;
}

QString TotalText(const TColumnTotal &total, TTotalForm form)
{
    if (!total.any)
        return {};
    switch (form) {
    case TTotalForm::Whole:
        // Rounded to whole units, then shortest text, display form and grouping.
        return displayGrouped(ShortestNumberText(RoundWhole(total.sum)));
    case TTotalForm::Cents:
        // Two decimals, without grouping.
        return CentsText(total.sum);
    case TTotalForm::Cost: {
        // "#.##": at most two decimals, rounded half away from zero.
        QString text = CentsPlain(total.sum);
        return displayGrouped(text);
    }
    }
    // Reached only for a value outside the three forms.
    return {};
}

} // namespace velaris::goods
