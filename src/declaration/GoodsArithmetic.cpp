#include "declaration/GoodsArithmetic.h"

#include "declaration/MnsDocument.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace velaris::goods {

namespace {

// An empty date (invalid here) counts as before every date.
bool before(const QDate &date, const QDate &limit) { return !date.isValid() || date < limit; }
bool onOrAfter(const QDate &date, const QDate &limit) { return date.isValid() && date >= limit; }

bool isOld(const QString &currency) { return currency == QLatin1String("BYR"); }

// The display form of a number text: trailing zeros of the fraction off,
// grouped in thousands.
QString displayGrouped(const QString &text) { return decl::GroupThousands(decl::NormaliseMoney(decl::PlainNumber(text))); }

// The shortest text of a number as the program writes numbers: up to fifteen
// significant digits, an exponent from 1e15 on.
QString shortestText(long double value)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15Lg", value);
    QString text = QString::fromLatin1(buf);
    text.replace(QLatin1String("e+"), QLatin1String("E")).replace(QLatin1String("e-"), QLatin1String("E-"));
    return text;
}

// A units text as a whole positive number; 0 when it is none.
long double unitsOf(const QString &text)
{
    long double units = 0;
    if (!ReadNumber(text, &units) || units <= 0 || units != std::floor(units))
        return 0;
    return units;
}

} // namespace

// ---------------------------------------------------------------- number texts

QString NormaliseNumber(const QString &text)
{
    QString out;
    out.reserve(text.size() + 1);
    for (const QChar c : text) {
        if (c == u',' || c == u'\'' || c == u'.')
            out.append(u'.');
        else if (c != u' ' && c != QChar(0xA0))
            out.append(c);
    }
    if (out.startsWith(u'.'))
        out.prepend(u'0');
    return out;
}

bool ReadNumber(const QString &text, long double *value)
{
    // NormaliseNumber's text, made straight into a buffer of bytes: a number is
    // read for every cell of a goods column, and a character outside ASCII is
    // no part of a number anyway.
    char buffer[128];
    size_t n = 0;
    for (const QChar c : text) {
        if (c == u' ' || c == QChar(0xA0))
            continue;
        if (n + 2 >= sizeof buffer || c.unicode() > 0x7f)
            return false;
        const char ch = (c == u',' || c == u'\'') ? '.' : char(c.unicode());
        if (n == 0 && ch == '.')
            buffer[n++] = '0';
        buffer[n++] = ch;
    }
    const char *first = buffer;
    const char *last = buffer + n;
    bool negative = false;
    if (first != last && (*first == '-' || *first == '+')) {
        negative = *first == '-';
        ++first;
    }
    // Digits, one point and an exponent only: no "inf", "nan" or hexadecimal.
    if (first == last || !(std::isdigit(static_cast<unsigned char>(*first)) || *first == '.'))
        return false;
    long double v = 0;
    const auto [end, error] = std::from_chars(first, last, v, std::chars_format::general);
    if (error != std::errc() || end != last)
        return false;
    *value = negative ? -v : v;
    return true;
}

long double RoundCents(long double value)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.8Lf", value);
    if (const char *dot = std::strchr(buf, '.'); dot && dot[1] && dot[2] && dot[3] == '5')
        value += 0.001L;
    // The default rounding mode rounds halves to even.
    return std::nearbyint(value * 100.0L) / 100.0L;
}

long double RoundWhole(long double value)
{
    if (value < 0)
        return std::fabs(std::trunc(value));
    // The fraction compared in decimal digits: 2.49999 has no exact binary
    // form, and its binary fraction may fall just short of 0.49999.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.12Lf", value);
    const char *dot = std::strchr(buf, '.');
    long double whole = 0;
    std::from_chars(buf, dot ? dot : buf + std::strlen(buf), whole, std::chars_format::fixed);
    if (dot && std::strncmp(dot + 1, "49999", 5) >= 0)
        whole += 1;
    return whole;
}

QString WholeText(long double whole)
{
    const QString text = shortestText(whole);
    if (text.contains(u'.') || text.contains(u'E'))
        return decl::GroupThousands(text);
    return decl::GroupThousands(text) + QLatin1String(".0");
}

QString CentsPlain(long double value)
{
    // Fifteen significant digits, then rounded half away from zero at the
    // second decimal on those digits (1.005 is 1.00500000000000 there).
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14Le", value);
    const bool negative = buf[0] == '-';
    const char *p = buf + (negative ? 1 : 0);
    std::string digits;
    for (; *p && *p != 'e'; ++p)
        if (*p != '.')
            digits += *p;
    const int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
    const int intDigits = exponent + 1; // digits before the point
    const int keep = intDigits + 2;     // digits up to the second decimal
    std::string kept;
    if (keep > 0)
        kept = keep <= int(digits.size()) ? digits.substr(0, size_t(keep)) : digits + std::string(size_t(keep) - digits.size(), '0');
    const bool up = keep >= 0 && keep < int(digits.size()) && digits[size_t(keep)] >= '5';
    if (kept.empty())
        kept = "0";
    if (up) {
        int i = int(kept.size()) - 1;
        for (; i >= 0 && kept[size_t(i)] == '9'; --i)
            kept[size_t(i)] = '0';
        if (i < 0)
            kept.insert(kept.begin(), '1');
        else
            ++kept[size_t(i)];
    }
    while (kept.size() < 3)
        kept.insert(kept.begin(), '0');
    std::string text = kept.substr(0, kept.size() - 2) + '.' + kept.substr(kept.size() - 2);
    while (text.size() > 4 && text[0] == '0')
        text.erase(0, 1);
    const bool zero = text.find_first_not_of("0.") == std::string::npos;
    if (negative && !zero)
        text.insert(text.begin(), '-');
    return QString::fromLatin1(text);
}

QString CentsText(long double value) { return decl::GroupThousands(CentsPlain(value)); }

// ---------------------------------------------------------------- currency

QString DeclarationCurrency(const TCurrencyFacts &facts)
{
    static const QString byr = QStringLiteral("BYR"), byn = QStringLiteral("BYN");
    if (before(facts.regDate, kDenominationDate))
        return byr;
    const QString &r = facts.reason;
    if (r == u"1" || r == u"4" || r == u"6")
        return byn;
    if (r == u"5") {
        if (onOrAfter(facts.markDate, kDenominationDate))
            return byn;
        return onOrAfter(facts.periodStart, kDenominationDate) ? byn : byr;
    }
    return byr;
}

bool IsDenominated(const TCurrencyFacts &facts, const QDate &accounted)
{
    if (before(facts.regDate, kDenominationDate))
        return false;
    const QDate &d = kDenominationDate;
    const QString &r = facts.reason;
    if ((r == u"1" || r == u"4") && before(accounted, d))
        return true;
    if (r == u"6" && facts.sourceMarkDate.isValid() && (facts.sourceMarkDate < d || before(accounted, d)))
        return true;
    if (r == u"5") {
        if (facts.markDate.isValid() && facts.markDate < d && onOrAfter(facts.periodStart, d))
            return true;
        if (onOrAfter(facts.markDate, d) && before(accounted, d))
            return true;
    }
    return false;
}

QString PayerCurrencyUnits(const QString &currencyCode, const QDate &date)
{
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
    return ok && n >= 1 && n <= 5 ? TExciseType(n) : TExciseType::None;
}

void Recalculate(TItemTexts &item, TExciseType exciseType, const QString &currency, bool denominated)
{
    const bool oldRoubles = !denominated && isOld(currency);
    auto read = [](const QString &text, long double *v) { return !text.isEmpty() && ReadNumber(text, v); };

    // 1. Excise.
    if (exciseType == TExciseType::Specific) {
        long double base = 0, perUnit = 0;
        if (read(item.exciseBase, &base) && read(item.perUnit, &perUnit)) {
            const long double sum = base * perUnit;
            item.excise = oldRoubles ? WholeText(RoundWhole(sum)) : CentsText(RoundCents(sum));
        }
    } else if (exciseType == TExciseType::AdValorem) {
        long double rate = 0, cost = 0;
        const long double units = unitsOf(item.units);
        if (read(item.rate, &rate) && read(item.cost, &cost) && units > 0) {
            if (denominated)
                item.exciseBase = CentsPlain(RoundCents(cost * (rate / units * kDenominationFactor)));
            else if (oldRoubles)
                item.exciseBase = WholeText(RoundWhole(cost * rate / units));
            else
                item.exciseBase = CentsText(RoundCents(cost * (rate / units)));
        }
        long double base = 0, percent = 0;
        if (read(item.exciseBase, &base) && read(item.percent, &percent))
            item.excise = oldRoubles ? WholeText(RoundWhole(base * 0.01L * percent)) : CentsText(base * percent / 100.0L);
    }

    // 2. VAT base: the excise (none counts as 0) and the cost in the declaration's currency.
    {
        long double cost = 0, rate = 0, excise = 0;
        const long double units = unitsOf(item.units);
        const bool exciseOk = item.excise.isEmpty() || ReadNumber(item.excise, &excise);
        if (read(item.cost, &cost) && read(item.rate, &rate) && units > 0 && exciseOk) {
            long double converted = cost * rate / units;
            if (denominated)
                converted *= kDenominationFactor;
            const long double base = excise + converted;
            item.vatBase = oldRoubles ? WholeText(RoundWhole(base)) : CentsText(RoundCents(base));
        }
    }

    // 3. VAT.
    long double base = 0, rate = 0;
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
        if (!cell.counts)
            continue;
        // ReadNumber drops the blanks and no-break spaces and reads "," as the point.
        if (cell.text.trimmed().isEmpty())
            continue;
        long double v = 0;
        if (!ReadNumber(cell.text, &v)) {
            total.unreadable.append(i);
            continue;
        }
        total.sum += v;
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
        return displayGrouped(shortestText(RoundWhole(total.sum)));
    case TTotalForm::Cents:
        return CentsText(total.sum);
    case TTotalForm::Cost: {
        // "#.##": at most two decimals, rounded half away from zero.
        QString text = CentsPlain(total.sum);
        return displayGrouped(text);
    }
    }
    return {};
}

} // namespace velaris::goods
