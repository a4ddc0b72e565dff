/*
 * Turns a search request into one parameterised SQL statement over the declarations table and runs
 * it, answering a count, a set of summed totals, or the rows themselves. buildWhere maps each
 * named criterion through the criteria table to a condition plus bound values, and searchSql wraps
 * those into a count, a sums or a paged row query according to the result type. For row results
 * the exchange rates are loaded into PriceColumns before the main query runs. writeRows then
 * formats each row into a SearchRowSink: dates shown dotted, money converted to the currency asked
 * for, and one price column per currency. runSearch gathers the rows as strings, while
 * streamSearchRows hands them to the caller's sink.
 */
#include "storage/SearchQuery.h"

#include "storage/Db.h"
#include "service/OperationRights.h"

#include "common/DateText.h"

#include <QDate>
#include <QVariant>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>

namespace velaris::server {

namespace {

// Decides how buildWhere turns one criterion's trimmed, non-empty value into a condition.
enum class Kind {
    Control,     // read elsewhere (SRCH_TYPE ...)
    Ignored,     // accepted, no effect (the scope decides)
    Equal,       // column = value
    DateEqual,   // date column = date
    DateFrom,    // date column >= date
    DateTill,    // date column <= date
    MonthOf,     // date column within the month of the date
    NumFrom,     // zero-padded number text >= value
    // Zero-padded number text <= value.
    NumTill,
    NameLike,    // upper-cased name column contains the value
    Flag,        // "1": the fixed condition; "0": nothing
    Choice,      // "99": nothing; else column = value
    // Written by name in buildWhere's Custom branch, each with its own checks.
    Custom
};

// One row of the criteria table; name is matched without regard to case by findCriterion.
struct CriterionDef {
    const char *name;
    Kind kind;
    const char *column;   // or the fixed condition of a Flag
};

// Every criterion name a request may carry; any other name fails the whole search. Column and Flag
// texts are pasted into the SQL as they stand, and only the request values are bound. The order
// here is also the order searchCriteriaNames reports.
const QList<CriterionDef> &criteria()
{
    static const QList<CriterionDef> list = {
        {"SRCH_TYPE", Kind::Control, nullptr},
        {"RESULT_TYPE", Kind::Control, nullptr},
        {"CUR_TYPE", Kind::Control, nullptr},
        {"ID", Kind::Control, nullptr},
        {"PAGE_SIZE", Kind::Control, nullptr},
        {"PAGE_NUM", Kind::Control, nullptr},
        {"ALL_INSPECTION", Kind::Ignored, nullptr},
        {"SLAVE_INSP", Kind::Ignored, nullptr},
        {"SELLER_3", Kind::Control, nullptr},
        {"BUYER_3", Kind::Control, nullptr},
        {"P1_SELLER_INN", Kind::Custom, nullptr},
        {"P1_BUYER_INN", Kind::Custom, nullptr},
        {"P1_SELLER_KPP", Kind::Equal, "d.p1_seller_kpp"},
        {"P1_BUYER_KPP", Kind::Equal, "d.p1_buyer_kpp"},
        {"P1_01_SELLER_NAME", Kind::NameLike, "d.seller_name_uc"},
        {"P1_02_BUYER_NAME", Kind::NameLike, "d.buyer_name_uc"},
        {"P1_03_SELLER_COUNTRY_CODE", Kind::Equal, "d.p1_03_seller_country_code"},
        {"P1_04_BUYER_COUNTRY_CODE", Kind::Equal, "d.p1_04_buyer_country_code"},
        {"P1_05_CONTRACT_NUM", Kind::Equal, "d.p1_05_contract_num"},
        {"DOCUMENT_NUMBER", Kind::Equal, "d.document_number"},
        {"VERSION_REASON_ID", Kind::Equal, "d.version_reason_id"},
        {"P1_REG_DATE", Kind::DateEqual, "d.p1_reg_date"},
        {"P1_REG_DATE_FROM", Kind::DateFrom, "d.p1_reg_date"},
        {"P1_REG_DATE_TILL", Kind::DateTill, "d.p1_reg_date"},
        {"P1_REG_MONTH", Kind::MonthOf, "d.p1_reg_date"},
        {"RECEIPT_DATE_FROM", Kind::DateFrom, "d.receipt_date"},
        {"RECEIPT_DATE_TILL", Kind::DateTill, "d.receipt_date"},
        {"P2_REG_NUM", Kind::Custom, nullptr},
        {"P2_REG_NUM_FROM", Kind::NumFrom, "d.p2_reg_num"},
        {"P2_REG_NUM_TILL", Kind::NumTill, "d.p2_reg_num"},
        {"P2_REG_DATE", Kind::DateEqual, "d.p2_reg_date"},
        {"P2_REG_DATE_FROM", Kind::DateFrom, "d.p2_reg_date"},
        {"P2_REG_DATE_TILL", Kind::DateTill, "d.p2_reg_date"},
        {"P2_REG_DATE_1", Kind::DateFrom, "d.p2_reg_date"},
        {"P2_REG_DATE_2", Kind::DateTill, "d.p2_reg_date"},
        {"P2_REG_MONTH", Kind::MonthOf, "d.p2_reg_date"},
        {"ACCEPT_DATE_FROM", Kind::DateFrom, "d.accept_date"},
        {"ACCEPT_DATE_TILL", Kind::DateTill, "d.accept_date"},
        {"ARTICLE_REG_DATE_FROM", Kind::Custom, nullptr},
        {"ARTICLE_REG_DATE_TILL", Kind::Custom, nullptr},
        {"C03_ARTICLE_CODE", Kind::Custom, nullptr},
        {"PREV_MARK_NUM", Kind::Equal, "d.prev_mark_num"},
        {"PREV_MARK_DATE", Kind::DateEqual, "d.prev_mark_date"},
        {"STATUS", Kind::Choice, "d.status"},
        {"PRESENT_TYPE", Kind::Choice, "d.present_type"},
        {"NDS_DECL_ADD", Kind::Custom, nullptr},
        {"AREA", Kind::Custom, nullptr},
        {"REGION", Kind::Custom, nullptr},
        {"INSPECTORS", Kind::Custom, nullptr},
        {"HAS_SECT3", Kind::Flag, "d.has_sect3 = 1"},
        {"HAS_ERRORS", Kind::Flag, "d.has_errors = 1"},
        {"WITH_VERSION", Kind::Flag, "d.version_reason_id <> '1'"},
        {"NDS_REDUCED_RATE", Kind::Flag, "d.nds_reduced_rate = 1"},
        {"ZERO_ADMITTED", Kind::Flag, "d.zero_admitted = 1"},
        {"NO_ZERO_ADMITTED", Kind::Flag, "d.zero_admitted = 0"},
        {"ONLY_ACTIVE", Kind::Flag, "d.active = 1"},
    };
    return list;
}

const CriterionDef *findCriterion(const QString &name)
{
    // Linear scan over the upper-cased name; the returned pointer points into the static list, so
    // it stays valid, and nullptr means unknown.
    const QString up = name.toUpper();
    for (const CriterionDef &c : criteria()) {
        if (up == QLatin1String(c.name))
            return &c;
    }
    return nullptr;
}

std::optional<QDate> parseDate(const QString &v)
{
    // Accepts dotted or ISO text after trimming; an invalid date gives nullopt, which callers
    // report through badDate.
    const QDate d = ReadDateText(QStringView(v).trimmed(), dsDotted | dsIso);
    if (d.isValid())
        return d;
    return std::nullopt;
}

QString likeEscape(QString v)
{
    // '!' is doubled first so the '!' added before '%' and '_' is not doubled again; e.g. "5%_!"
    // becomes "5!%!_!!", matching the ESCAPE '!' in every LIKE here.
    v.replace(QLatin1Char('!'), QStringLiteral("!!")).replace(QLatin1Char('%'), QStringLiteral("!%")).replace(QLatin1Char('_'), QStringLiteral("!_"));
    return v;
}

QString padNumber(const QString &v)
{
    QString t = v.trimmed();
    bool digits = !t.isEmpty();
    for (QChar c : t)
        digits = digits && c.isDigit();
    // Pure digit text shorter than seven is left-padded, e.g. "42" becomes "0000042", so text
    // comparison orders it like a number; longer or non-digit text is only trimmed.
    return digits && t.size() < 7 ? t.rightJustified(7, QLatin1Char('0')) : t;
}

// where parts are joined with AND by searchSql; values fill the '?' placeholders in the same
// order; a non-empty error stops the search.
struct Built {
    QStringList where;
    QVariantList values;
    QString error;
};

QString badValue(const QString &name, const QString &value)
{
    // The quoted value is cut to 64 characters to keep the message short.
    return QStringLiteral("Неверное значение условия поиска %1: \"%2\"").arg(name, value.left(64));
}

// A code or a number of the criteria: digits only, so that junk is refused
// instead of being compared as text.
bool digitsOnly(const QString &v, int maxLength = 20)
{
    // Empty or longer than maxLength (20 unless given) fails; only ASCII 0-9 pass.
    if (v.isEmpty() || v.size() > maxLength)
        return false;
    for (QChar c : v) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

QString badDate(const QString &name, const QString &value)
{
    // Unlike badValue, the value is quoted in full.
    return QStringLiteral("Неверная дата в условии поиска %1: \"%2\"").arg(name, value);
}

// Conditions and values are appended in step, so every push to where must be matched by exactly as
// many values as it has placeholders.
Built buildWhere(const SearchRequest &r)
{
    Built b;
    // The search type is the first condition and first bound value in every case.
    b.where << QStringLiteral("d.srch_type = ?");
    b.values << r.srchType;
    switch (r.scope.kind) {
    case InspectionScope::Kind::All:
        break;
    case InspectionScope::Kind::Prefix:
        // Prefix scope: the escaped value followed by '%'.
        b.where << QStringLiteral("d.code_inspection LIKE ? ESCAPE '!'");
        b.values << likeEscape(r.scope.value) + QLatin1Char('%');
        break;
    case InspectionScope::Kind::Exact:
        b.where << QStringLiteral("d.code_inspection = ?");
        b.values << r.scope.value;
        break;
    }
    // With an id, the criteria are not read at all, so even unknown names raise no error.
    if (r.id) {
        b.where << QStringLiteral("d.id = ?");
        b.values << *r.id;
        return b;
    }
    // A first pass reads SELLER_3 and BUYER_3 so they affect the INN conditions wherever they sit
    // in the list; the last occurrence wins and only "1" turns them on.
    bool seller3 = false, buyer3 = false;
    for (const auto &c : r.criteria) {
        if (c.first.compare(QLatin1String("SELLER_3"), Qt::CaseInsensitive) == 0)
            seller3 = c.second.trimmed() == QLatin1String("1");
        if (c.first.compare(QLatin1String("BUYER_3"), Qt::CaseInsensitive) == 0)
            buyer3 = c.second.trimmed() == QLatin1String("1");
    }
    for (const auto &c : r.criteria) {
        const QString value = c.second.trimmed();
        const CriterionDef *def = findCriterion(c.first);
        // An unknown name ends the build at once, leaving a partial where that searchSql discards
        // because error is set.
        if (!def) {
            b.error = QStringLiteral("Неизвестное условие поиска: %1").arg(c.first);
            return b;
        }
        // An empty value imposes nothing, even for kinds that would otherwise refuse it.
        if (value.isEmpty() || def->kind == Kind::Control || def->kind == Kind::Ignored)
            continue;
        // Custom criteria have no column, so col is empty for them.
        const QString col = def->column ? QString::fromLatin1(def->column) : QString();
        const QString name = QString::fromLatin1(def->name);
        switch (def->kind) {
        case Kind::Equal:
            b.where << col + QStringLiteral(" = ?");
            b.values << value;
            break;
        case Kind::DateEqual:
        case Kind::DateFrom:
        case Kind::DateTill:
        case Kind::MonthOf: {
            const auto d = parseDate(value);
            if (!d) {
                b.error = badDate(name, value);
                return b;
            }
            if (def->kind == Kind::MonthOf) {
                // Month of the given day: from the first of that month up to, but excluding, the
                // first of the next; addMonths rolls December into January of the following year.
                const QDate first(d->year(), d->month(), 1);
                b.where << col + QStringLiteral(" >= ? AND ") + col + QStringLiteral(" < ?");
                b.values << first.toString(Qt::ISODate) << first.addMonths(1).toString(Qt::ISODate);
            } else {
                const char *op = def->kind == Kind::DateEqual ? " = ?" : def->kind == Kind::DateFrom ? " >= ?" : " <= ?";
                b.where << col + QLatin1String(op);
                // Dates are bound as ISO text whichever form the request used.
                b.values << d->toString(Qt::ISODate);
            }
            break;
        }
        case Kind::NumFrom:
        case Kind::NumTill:
            // Up to 20 digits, then padded the same way as the stored comparison text.
            if (!digitsOnly(value)) {
                b.error = badValue(name, value);
                return b;
            }
            b.where << col + (def->kind == Kind::NumFrom ? QStringLiteral(" >= ?") : QStringLiteral(" <= ?"));
            b.values << padNumber(value);
            break;
        case Kind::NameLike:
            b.where << col + QStringLiteral(" LIKE ? ESCAPE '!'");
            // The value is upper-cased to match the upper-cased name column and wrapped in '%' for
            // a contains match.
            b.values << QLatin1Char('%') + likeEscape(value.toUpper()) + QLatin1Char('%');
            break;
        case Kind::Flag:
            // "1" adds the fixed condition with no bound value, "0" adds nothing, anything else is
            // an error.
            if (value == QLatin1String("1"))
                b.where << QString::fromLatin1(def->column);
            else if (value != QLatin1String("0")) {
                b.error = badValue(name, value);
                return b;
            }
            break;
        case Kind::Choice:
            // At most four digits; "99" stands for any value and adds no condition.
            if (!digitsOnly(value, 4)) {
                b.error = badValue(name, value);
                return b;
            }
            if (value != QLatin1String("99")) {
                b.where << col + QStringLiteral(" = ?");
                b.values << value;
            }
            break;
        case Kind::Custom:
            // When the matching SELLER_3/BUYER_3 is "1", either the p1 or the p3 INN column may
            // match, so the value is bound twice, once per placeholder.
            if (name == QLatin1String("P1_SELLER_INN") || name == QLatin1String("P1_BUYER_INN")) {
                const bool seller = name == QLatin1String("P1_SELLER_INN");
                const bool with3 = seller ? seller3 : buyer3;
                const QString c1 = seller ? QStringLiteral("d.p1_seller_inn") : QStringLiteral("d.p1_buyer_inn");
                const QString c3 = seller ? QStringLiteral("d.p3_seller_inn") : QStringLiteral("d.p3_buyer_inn");
                if (with3) {
                    b.where << QStringLiteral("(%1 = ? OR %2 = ?)").arg(c1, c3);
                    b.values << value << value;
                } else {
                    b.where << c1 + QStringLiteral(" = ?");
                    b.values << value;
                }
            } else if (name == QLatin1String("P2_REG_NUM")) {
                // Exact match on the same padded text the range criteria use.
                if (!digitsOnly(value)) {
                    b.error = badValue(name, value);
                    return b;
                }
                b.where << QStringLiteral("d.p2_reg_num = ?");
                b.values << padNumber(value);
            } else if (name == QLatin1String("ARTICLE_REG_DATE_FROM") || name == QLatin1String("ARTICLE_REG_DATE_TILL")) {
                const auto d = parseDate(value);
                if (!d) {
                    b.error = badDate(name, value);
                    return b;
                }
                // Each bound is its own EXISTS over the declaration's items, so FROM and TILL may
                // be met by different items.
                b.where << (name.endsWith(QLatin1String("FROM"))
                                ? QStringLiteral("EXISTS (SELECT 1 FROM decl_items i WHERE i.decl_id = d.id AND i.accepting_date >= ?)")
                                : QStringLiteral("EXISTS (SELECT 1 FROM decl_items i WHERE i.decl_id = d.id AND i.accepting_date <= ?)"));
                b.values << d->toString(Qt::ISODate);
            } else if (name == QLatin1String("C03_ARTICLE_CODE")) {
                // Prefix match on any item's tnved code.
                b.where << QStringLiteral("EXISTS (SELECT 1 FROM decl_items i WHERE i.decl_id = d.id AND i.tnved LIKE ? ESCAPE '!')");
                b.values << likeEscape(value) + QLatin1Char('%');
            } else if (name == QLatin1String("NDS_DECL_ADD")) {
                // "1" wants sheets, "0" wants none, "99" adds nothing, anything else is an error.
                if (value == QLatin1String("1"))
                    b.where << QStringLiteral("d.n_sheets > 0");
                else if (value == QLatin1String("0"))
                    b.where << QStringLiteral("d.n_sheets = 0");
                else if (value != QLatin1String("99")) {
                    b.error = badValue(name, value);
                    return b;
                }
            } else if ((name == QLatin1String("AREA") || name == QLatin1String("REGION")) && !digitsOnly(value, 8)) {
                b.error = badValue(name, value);
                return b;
            } else if (name == QLatin1String("AREA")) {
                // Only the first character of the area is used as a prefix of the inspection code,
                // e.g. "45" gives "4%".
                b.where << QStringLiteral("d.code_inspection LIKE ? ESCAPE '!'");
                b.values << likeEscape(value.left(1)) + QLatin1Char('%');
            } else if (name == QLatin1String("REGION")) {
                // An inspection stands for itself and the inspections below it,
                // by the level rule the callers' own scope follows: the
                // ministry (the one the central level's criterion starts at)
                // covers every inspection, a regional one its region.
                const QString code = value == QLatin1String("1") ? QStringLiteral("001") : value;
                // A value of "1" is looked up as "001"; level 1 adds no condition, level 2 matches
                // every code sharing its first character, and any other level matches its code
                // exactly.
                switch (inspectionLevelOf(code)) {
                case 1:
                    break;
                case 2:
                    b.where << QStringLiteral("d.code_inspection LIKE ? ESCAPE '!'");
                    b.values << likeEscape(code.left(1)) + QLatin1Char('%');
                    break;
                default:
                    b.where << QStringLiteral("d.code_inspection = ?");
                    b.values << code;
                    break;
                }
            } else if (name == QLatin1String("INSPECTORS")) {
                bool ok = false;
                // Bound as a 64-bit number; text that does not parse as one is an error.
                const qint64 id = value.toLongLong(&ok);
                if (!ok) {
                    b.error = QStringLiteral("Неверный код инспектора: \"%1\"").arg(value);
                    return b;
                }
                b.where << QStringLiteral("d.inspector_id = ?");
                b.values << id;
            }
            break;
        default:
            break;
        }
    }
    return b;
}

// Column order must match outColumns entry for entry, because writeRows reads each value by
// position. The last expression is 1 when the excise sum is non-zero. The LEFT JOIN keeps
// declarations whose status has no cl_status row, giving them a null status name.
const char *kRowSelect =
    "SELECT d.id, d.code_inspection, d.status, s.name, d.active, d.present_type, d.version_reason_id,"
    " d.document_number, d.p1_reg_date, d.receipt_date, d.currency, d.p1_seller_inn, d.p1_01_seller_name,"
    " d.p1_03_seller_country_code, d.p1_buyer_inn, d.p1_02_buyer_name, d.p1_04_buyer_country_code,"
    " d.p1_05_contract_num, d.p1_05_contract_date, d.p2_reg_num, d.p2_reg_date, d.p2_inspector_name,"
    " d.p2_boss_name, d.p2_boss_post, d.prev_mark_num, d.prev_mark_date, d.accept_date, d.zero_admitted,"
    " d.has_sect3, d.n_sheets, d.n_items, d.id_in_file, d.inspector_id, d.nds_base_c, d.excise_sum_c,"
    " d.nds_sum_c, d.price933_c, d.p1_seller_kpp, d.p1_buyer_kpp, d.uncommon_rate_items,"
    " d.excise_admitted, d.zero_period_date, d.excise_admit_date, d.excise_period_date,"
    " CASE WHEN d.excise_sum_c <> 0 THEN 1 ELSE 0 END"
    " FROM declarations d LEFT JOIN cl_status s ON s.code = d.status";

// Answer column names, in the order of kRowSelect; kinds: t text, d date, m money.
struct OutCol {
    const char *name;
    char kind;
};
// Kind 'p' (PRICE_SUM_933) is written as stored kopecks with no currency conversion, unlike 'm'.
const QList<OutCol> &outColumns()
{
    static const QList<OutCol> cols = {
        {"ID", 't'}, {"CODE_INSPECTION", 't'}, {"STATUS", 't'}, {"STATUS_NAME", 't'}, {"ACTIVE", 't'},
        {"PRESENT_TYPE", 't'}, {"VERSION_REASON_ID", 't'}, {"DOCUMENT_NUMBER", 't'}, {"P1_REG_DATE", 'd'},
        {"RECEIPT_DATE", 'd'}, {"CURRENCY", 't'}, {"P1_SELLER_INN", 't'}, {"P1_01_SELLER_NAME", 't'},
        {"P1_03_SELLER_COUNTRY_CODE", 't'}, {"P1_BUYER_INN", 't'}, {"P1_02_BUYER_NAME", 't'},
        {"P1_04_BUYER_COUNTRY_CODE", 't'}, {"P1_05_CONTRACT_NUM", 't'}, {"P1_05_CONTRACT_DATE", 'd'},
        {"P2_REG_NUM", 't'}, {"P2_REG_DATE", 'd'}, {"P2_INSPECTOR_NAME", 't'}, {"P2_BOSS_NAME", 't'},
        {"P2_BOSS_POST", 't'}, {"PREV_MARK_NUM", 't'}, {"PREV_MARK_DATE", 'd'}, {"ACCEPT_DATE", 'd'},
        {"ZERO_ADMITTED", 't'}, {"HAS_SECT3", 't'}, {"SHEETS_COUNT", 't'}, {"ITEMS_COUNT", 't'},
        {"ID_IN_FILE", 't'}, {"INSPECTOR_ID", 't'}, {"P2_NDS_BASE_SUM", 'm'}, {"P2_EXCISE_TOTAL_SUM", 'm'},
        {"P2_NDS_TOTAL_SUM", 'm'}, {"PRICE_SUM_933", 'p'}, {"P1_SELLER_KPP", 't'}, {"P1_BUYER_KPP", 't'},
        {"UNCOMMON_NDS_RATE_ITEMS", 't'}, {"EXCISE_ADMITTED", 't'}, {"ZERO_PERIOD_DATE", 'd'},
        {"EXCISE_ADMIT_DATE", 'd'}, {"EXCISE_PERIOD_DATE", 'd'}, {"HAVE_EXCISE_BASE", 't'}};
    return cols;
}

// Columns of the row computed from the selected ones, after those of kRowSelect.
constexpr int kRegDateCol = 8, kCurrencyCol = 10, kExciseCol = 34, kNdsCol = 35, kPrice933Col = 36;
// Appended after outColumns; writeRows fills them from kNdsCol then kExciseCol, the same order as
// here.
const char *const kNotRoundedColumns[] = {"P2_NDS_TOTAL_SUM_NOT_ROUNDING", "P2_EXCISE_TOTAL_SUM_NOT_ROUNDING"};

// "yyyy-MM-dd" as the number yyyyMMdd; 0 for anything else.
int isoDay(QStringView v)
{
    // Month and day ranges are not checked; the number only has to sort the way the text does, so
    // on() can binary-search it.
    if (v.size() != 10 || v.at(4) != u'-' || v.at(7) != u'-')
        return 0;
    int n = 0;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        const char16_t c = v.at(i).unicode();
        if (c < u'0' || c > u'9')
            return 0;
        n = n * 10 + (c - u'0');
    }
    return n;
}

// The exchange rates of every currency but the rouble itself, read once per
// search: each row's price in each currency at the rate of its date.
struct PriceColumns {
    // One rate in force from day onward.
    struct Rate {
        int day = 0;         // yyyyMMdd
        double perRouble = 0; // units of the currency one new rouble buys; 0: no usable rate
    };
    std::vector<std::string> names;         // "PRICE_SUM_643" ...
    std::vector<std::vector<Rate>> rates;   // by name, by date ascending

    // Rows come ordered by code and then date, so a new names/rates entry starts whenever the code
    // changes and each list is ascending by day, as on() needs; codes 933 and 974 get no column.
    void load()
    {
        Query q(QStringLiteral("SELECT code, rate_date, value, units FROM exchange_rates"
                               " WHERE code NOT IN ('933', '974') ORDER BY code, rate_date"));
        q.exec();
        QString last;
        while (q.next()) {
            const QString code = q.str(0);
            // names.empty() starts the first list even when the first code is empty and equals the
            // initial last.
            if (code != last || names.empty()) {
                names.push_back("PRICE_SUM_" + code.toStdString());
                rates.emplace_back();
                last = code;
            }
            const QString date = q.str(1);
            // A rate date that is not ISO text gets day 0, and an unusable rate gets perRouble 0;
            // writeRows leaves the cell empty in either case.
            rates.back().push_back({isoDay(date), currencyPerRouble(q.str(2), int(q.i64(3)), date)});
        }
    }
    // The rate in force on a day (the last one set on or before it).
    const Rate *on(size_t column, int day) const
    {
        const std::vector<Rate> &list = rates[column];
        // upper_bound finds the first rate set after day, so the one before it is in force; a day
        // before every rate gives nullptr.
        auto it = std::upper_bound(list.begin(), list.end(), day, [](int d, const Rate &r) { return d < r.day; });
        return it == list.begin() ? nullptr : &*(it - 1);
    }
};

// A stored "yyyy-MM-dd" of a real date as "dd.MM.yyyy" in out. Every row of
// every search goes through here, so the common form is rearranged in place
// instead of going through the locale-aware date formatter.
bool isoDateToDisplay(QStringView v, char (&out)[10])
{
    TDateParts p;
    // Only a full date reading is accepted; WriteDateParts fills all ten characters of out.
    if (ReadDateParts(v, dsIso, &p) != TDateRead::Date)
        return false;
    WriteDateParts(out, p, TDateForm::Shown, false);
    return true;
}

// Stored dates to "dd.MM.yyyy"; a text that is no date stays as it is.
QString isoToDisplay(const QString &v)
{
    // Empty text stays empty.
    if (v.isEmpty())
        return v;
    char out[10];
    if (isoDateToDisplay(v, out))
        return QString::fromLatin1(out, 10);
    // Text QDate still reads as ISO is shown dotted as well; anything else is returned unchanged.
    const QDate d = QDate::fromString(v, Qt::ISODate);
    return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : v;
}

} // namespace

namespace {
// Kopecks as "rub.kk" at the end of buf (at least 24 bytes); returns the text.
std::string_view centsText(qint64 cents, char *buf, size_t size)
{
    const bool neg = cents < 0;
    // Negated as unsigned, so the smallest qint64 is handled without overflow.
    const quint64 a = neg ? quint64(0) - quint64(cents) : quint64(cents);
    // Written by hand: every sum of every search row comes through here.
    char *end = buf + size;
    char *p = end;
    quint64 rest = a;
    *--p = char('0' + rest % 10);
    rest /= 10;
    *--p = char('0' + rest % 10);
    rest /= 10;
    *--p = '.';
    do {
        *--p = char('0' + rest % 10);
        rest /= 10;
    } while (rest);
    if (neg)
        *--p = '-';
    return {p, size_t(end - p)};
}
} // namespace

QString formatCents(qint64 cents)
{
    char buf[32];
    const std::string_view t = centsText(cents, buf, sizeof buf);
    return QString::fromLatin1(t.data(), qsizetype(t.size()));
}

qint64 convertCents(qint64 cents, const QString &currency, int curType)
{
    // Currency "974" holds old roubles. With curType 2 the old kopecks are divided by 10000,
    // rounding half away from zero: 15000 gives 2, 14999 gives 1, -15000 gives -2. With curType 1,
    // any other currency is multiplied by 10000. Every other case is returned unchanged.
    const bool old = currency == QLatin1String("974");
    if (curType == 2 && old) {
        const qint64 half = cents >= 0 ? 5000 : -5000;
        return (cents + half) / 10000;
    }
    if (curType == 1 && !old)
        return cents * 10000;
    return cents;
}

QString convertedSumNotRounded(qint64 cents, const QString &currency, int curType)
{
    // Only old roubles shown as new ones differ from the rounded value.
    if (!(curType == 2 && currency == QLatin1String("974")))
        return formatCents(convertCents(cents, currency, curType));
    // Kopecks of old roubles in new roubles: six decimals, trailing zeros
    // dropped down to two.
    const bool neg = cents < 0;
    const quint64 a = neg ? quint64(0) - quint64(cents) : quint64(cents);
    // Old kopecks divided by a million give new roubles: -1234500 gives whole 1 and fraction
    // "234500", trimmed to "2345", so the result is "-1.2345".
    QString frac = QStringLiteral("%1").arg(a % 1000000, 6, 10, QLatin1Char('0'));
    while (frac.size() > 2 && frac.endsWith(QLatin1Char('0')))
        frac.chop(1);
    return (neg ? QStringLiteral("-") : QString()) + QString::number(a / 1000000) + QLatin1Char('.') + frac;
}

double currencyPerRouble(const QString &rate, int units, const QString &rateDate)
{
    bool ok = false;
    const double perUnits = rate.trimmed().toDouble(&ok);
    // Non-numeric, non-positive or infinite rates and non-positive units give 0, meaning no usable
    // rate.
    if (!ok || !(perUnits > 0) || !std::isfinite(perUnits) || units <= 0)
        return 0;
    // Rates set before the denomination count old roubles: 10000 of them make one new.
    const double roubles = rateDate < QLatin1String("2016-07-01") ? 10000.0 : 1.0;
    // Units of the currency per rouble: a rate of 80 for 1 unit gives 0.0125, and the same rate
    // set before the cut-off gives 125.
    return roubles * units / perUnits;
}

QStringList searchCriteriaNames()
{
    // Names in table order, including Control and Ignored ones.
    QStringList out;
    for (const CriterionDef &c : criteria())
        out << QString::fromLatin1(c.name);
    return out;
}

QPair<QString, QVariantList> searchSql(const SearchRequest &r, int rowLimit, QString *error)
{
    Built b = buildWhere(r);
    // On a build error the pair is empty and the message goes to error when it is given.
    if (!b.error.isEmpty()) {
        if (error)
            *error = b.error;
        return {};
    }
    // The search type condition is always present, so WHERE is never empty.
    const QString where = QStringLiteral(" WHERE ") + b.where.join(QStringLiteral(" AND "));
    // Result type 2 counts, 3 sums, and any other value lists rows.
    if (r.resultType == 2)
        return {QStringLiteral("SELECT COUNT(*) FROM declarations d") + where, b.values};
    if (r.resultType == 3) {
        // Each declaration is converted (and rounded) on its own, as the list shows it;
        // sums are in new roubles unless old ones are asked for.
        static const char *cols[] = {"nds_base_c", "nds20_base_c", "nds10_base_c", "nds0_base_c", "excise_sum_c",
                                     "nds_sum_c", "nds20_sum_c", "nds10_sum_c"};
        QStringList exprs;
        for (const char *c : cols) {
            const QString col = QStringLiteral("d.") + QLatin1String(c);
            // curType 1 gives old-rouble kopecks (multiplying non-974 rows by 10000); otherwise
            // 974 rows are brought to new kopecks by adding 5000 and dividing. The ninth sum,
            // price933_c, is not converted; runSearch reads the nine in this order.
            exprs << (r.curType == 1 ? QStringLiteral("SUM(CASE WHEN d.currency = '974' THEN %1 ELSE %1 * 10000 END)").arg(col)
                                     : QStringLiteral("SUM(CASE WHEN d.currency = '974' THEN (%1 + 5000) / 10000 ELSE %1 END)").arg(col));
        }
        exprs << QStringLiteral("SUM(d.price933_c)");
        return {QStringLiteral("SELECT ") + exprs.join(QStringLiteral(", ")) + QStringLiteral(" FROM declarations d") + where, b.values};
    }
    QVariantList values = b.values;
    // Without paging, one row more than the limit is fetched so writeRows can tell the answer was
    // cut. With paging, the page is capped at rowLimit and a page number below 1 counts as 1: page
    // size 50 and page 3 give offset 100.
    int limit = rowLimit + 1;
    qint64 offset = 0;
    if (r.pageSize > 0) {
        limit = qMin(r.pageSize, rowLimit);
        offset = qint64(qMax(0, r.pageNum - 1)) * r.pageSize;
    }
    values << limit << offset;
    // Newest registration date first, with the id as tie-break so pages do not overlap.
    return {QLatin1String(kRowSelect) + where + QStringLiteral(" ORDER BY d.p1_reg_date DESC, d.id DESC LIMIT ? OFFSET ?"),
            values};
}

const std::vector<std::string_view> &searchColumns()
{
    // Views into the static literals of outColumns, so they outlive every call.
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> v;
        for (const OutCol &c : outColumns())
            v.emplace_back(c.name);
        return v;
    }();
    return names;
}

namespace {

// One value of a row as the database gave it, without a copy where it is
// text already.
void writeValue(const QVariant &v, SearchRowSink &sink)
{
    // Text is passed to the sink by reference, integers are printed with to_chars, and a null
    // value becomes empty text.
    switch (v.typeId()) {
    case QMetaType::QString:
        sink.text(*static_cast<const QString *>(v.constData()));
        return;
    case QMetaType::LongLong:
    case QMetaType::Int: {
        char buf[24];
        const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v.toLongLong());
        sink.plain(ec == std::errc() ? std::string_view(buf, size_t(end - buf)) : std::string_view());
        return;
    }
    default:
        if (v.isNull())
            sink.text({});
        else
            sink.text(v.toString());
        return;
    }
}

// A stored "yyyy-MM-dd" as "dd.MM.yyyy"; other forms through isoToDisplay.
void writeDate(const QVariant &v, SearchRowSink &sink)
{
    // A null non-string value becomes empty text through isoToDisplay.
    if (v.typeId() != QMetaType::QString) {
        sink.text(isoToDisplay(v.isNull() ? QString() : v.toString()));
        return;
    }
    const QString &s = *static_cast<const QString *>(v.constData());
    char out[10];
    if (isoDateToDisplay(s, out)) {
        sink.plain(std::string_view(out, 10));
        return;
    }
    sink.text(isoToDisplay(s));
}

// prices is read before q runs: a forward-only PostgreSQL result is fetched row
// by row, and another statement on the connection meanwhile would cut it short.
void writeRows(Query &q, const PriceColumns &prices, const SearchRequest &r, int rowLimit, SearchRowSink &sink,
               bool *truncated)
{
    // The sink receives names in the order outColumns, the two not-rounded sums, then one price
    // per currency, and each row's values follow the same order.
    const QList<OutCol> &cols = outColumns();
    const int currencyCol = kCurrencyCol;
    std::vector<std::string_view> names = searchColumns();
    for (const char *n : kNotRoundedColumns)
        names.emplace_back(n);
    for (const std::string &n : prices.names)
        names.emplace_back(n);
    sink.columns(names);
    int rows = 0;
    while (q.next()) {
        // Without paging, reaching rowLimit with a further row fetched marks the answer truncated;
        // paged answers are never marked.
        if (r.pageSize <= 0 && rows >= rowLimit) {
            *truncated = true;
            break;
        }
        ++rows;
        sink.beginRow();
        // The row's own currency drives the conversion of every 'm' column and of the not-rounded
        // sums.
        const QVariant currencyValue = q.value(currencyCol);
        const QString currency = currencyValue.isNull() ? QString() : currencyValue.toString();
        for (int i = 0; i < cols.size(); ++i) {
            switch (cols[i].kind) {
            case 'd': writeDate(q.value(i), sink); break;
            case 'm':
            case 'p': {
                const qint64 cents = q.i64(i);
                char buf[32];
                // 'm' sums are converted to the currency asked for; the 'p' price stays in stored
                // kopecks.
                sink.plain(centsText(cols[i].kind == 'm' ? convertCents(cents, currency, r.curType) : cents, buf, sizeof buf));
                break;
            }
            default:
                // The sums of the row are in the currency asked for.
                if (i == currencyCol && r.curType == 1)
                    sink.plain("974");
                else if (i == currencyCol && r.curType == 2)
                    sink.plain("933");
                else
                    writeValue(q.value(i), sink);
                break;
            }
        }
        for (const int sumCol : {kNdsCol, kExciseCol})
            sink.text(convertedSumNotRounded(q.i64(sumCol), currency, r.curType));
        const QVariant regDate = q.value(kRegDateCol);
        // A registration date that is not ISO text gives day 0, leaving every price column empty.
        const int day = regDate.typeId() == QMetaType::QString ? isoDay(*static_cast<const QString *>(regDate.constData()))
                                                                : isoDay(regDate.toString());
        const qint64 price933 = q.i64(kPrice933Col);
        for (size_t c = 0; c < prices.names.size(); ++c) {
            const PriceColumns::Rate *rate = day ? prices.on(c, day) : nullptr;
            // Price times units per rouble, rounded to kopecks: 10000 kopecks at 0.0125 give 125,
            // written "1.25". Results beyond 9e15 or not finite are left empty so llround stays
            // within qint64.
            const double cents = rate ? double(price933) * rate->perRouble : 0;
            if (!rate || !(rate->perRouble > 0) || !std::isfinite(cents) || std::fabs(cents) > 9.0e15) {
                sink.text({});
                continue;
            }
            char buf[32];
            sink.plain(centsText(qint64(std::llround(cents)), buf, sizeof buf));
        }
        sink.endRow();
    }
}

} // namespace

SearchResult runSearch(const SearchRequest &r, int rowLimit)
{
    SearchResult res;
    // A build error returns a result carrying only the error.
    const auto [sql, values] = searchSql(r, rowLimit, &res.error);
    if (!res.error.isEmpty())
        return res;
    PriceColumns prices;
    // Rates are read before the main query starts, and only for row results.
    if (r.resultType != 2 && r.resultType != 3)
        prices.load();
    Query q(sql);
    q.bindAll(values).exec();
    if (r.resultType == 2) {
        // No row gives a count of 0.
        res.count = q.next() ? q.i64(0) : 0;
        return res;
    }
    if (r.resultType == 3) {
        // The nine sums stay zero when the query gives no row; names below follow the column order
        // of searchSql.
        qint64 s[9] = {};
        if (q.next()) {
            for (int i = 0; i < 9; ++i)
                s[i] = q.i64(i);
        }
        const char *names[9] = {"ndsBaseSum", "nds20BaseSum", "nds10BaseSum", "nds0BaseSum", "exciseSum",
                                "ndsSum", "nds20Sum", "nds10Sum", "priceSum933"};
        for (int i = 0; i < 9; ++i)
            res.sums << qMakePair(QString::fromLatin1(names[i]), formatCents(s[i]));
        return res;
    }
    // The rows through the same writer the answer uses, kept as strings.
    struct Collect final : SearchRowSink {
        QList<QStringList> &rows;
        explicit Collect(QList<QStringList> &r) : rows(r) {}
        void beginRow() override { rows.append(QStringList()); }
        void text(QStringView v) override { rows.last().append(v.toString()); }
        void plain(std::string_view v) override { rows.last().append(QString::fromLatin1(v.data(), qsizetype(v.size()))); }
        void endRow() override {}
        void columns(const std::vector<std::string_view> &names) override
        {
            for (const std::string_view c : names)
                out << QString::fromLatin1(c.data(), qsizetype(c.size()));
        }
        QStringList out;
    } collect(res.rows);
    writeRows(q, prices, r, rowLimit, collect, &res.truncated);
    res.columns = collect.out;
    return res;
}

QString streamSearchRows(const SearchRequest &r, int rowLimit, SearchRowSink &sink, bool *truncated)
{
    *truncated = false;
    // Only row results can be streamed, whereas runSearch treats any type other than 2 or 3 as
    // rows.
    if (r.resultType != 1)
        return QStringLiteral("Неверный вид поиска");
    QString error;
    const auto [sql, values] = searchSql(r, rowLimit, &error);
    if (!error.isEmpty())
        return error;
    PriceColumns prices;
    // Rates are loaded before the main query executes, as writeRows needs.
    prices.load();
    Query q(sql);
    q.bindAll(values).exec();
    writeRows(q, prices, r, rowLimit, sink, truncated);
    // An empty string means the rows were written.
    return {};
}

} // namespace velaris::server
