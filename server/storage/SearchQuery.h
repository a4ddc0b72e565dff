#pragma once
// The declaration search: criteria of the SEARCH document turned into one
// parameterised query (rows, count or sums), limited to the inspections the
// user may see.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>
#include <string_view>
#include <vector>

namespace velaris::server {

// Where the user may look: every inspection, those whose code starts with a
// prefix (a regional inspection and the ones below it), or one inspection.
struct InspectionScope {
    enum class Kind { All, Prefix, Exact } kind = Kind::Exact;
    QString value;
};

struct SearchRequest {
    int srchType = 1;        // 1 republic, 2 other states
    int resultType = 1;      // 1 rows, 2 count, 3 sums
    int curType = 0;         // 0 as declared, 1 non-denominated, 2 denominated
    std::optional<qint64> id;
    int pageSize = 0;        // 0: every row up to the limit
    int pageNum = 1;
    QList<QPair<QString, QString>> criteria; // element name, value, in document order
    InspectionScope scope;
};

struct SearchResult {
    QString error;                    // a Russian message for a bad criterion
    QStringList columns;              // result columns (rows)
    QList<QStringList> rows;
    qint64 count = 0;
    bool truncated = false;
    QList<QPair<QString, QString>> sums; // name, value
};

// Takes the rows of a search one value at a time, in the order of
// searchColumns(): a page is written out as it is read, with no table of
// strings in between.
class SearchRowSink
{
public:
    virtual ~SearchRowSink() = default;
    // The names of the values of every row, before the first row: those of
    // searchColumns(), then the sums that depend on the data (the price in
    // each currency the server has rates of). Valid until the last row.
    virtual void columns(const std::vector<std::string_view> &names) { Q_UNUSED(names); }
    virtual void beginRow() = 0;
    virtual void text(QStringView value) = 0;
    // Digits, signs, dots and dashes only: nothing in it needs escaping.
    virtual void plain(std::string_view value) = 0;
    virtual void endRow() = 0;
};

// The answer's fixed column names of a rows search, in row order; the
// prices in other currencies follow them (SearchRowSink::columns).
const std::vector<std::string_view> &searchColumns();

// The criteria names the search understands (upper case).
QStringList searchCriteriaNames();
SearchResult runSearch(const SearchRequest &request, int rowLimit);
// A rows search (resultType 1) into the sink; returns the error text of a bad
// criterion (empty when the search ran), *truncated when rows beyond the
// limit were left out.
QString streamSearchRows(const SearchRequest &request, int rowLimit, SearchRowSink &sink, bool *truncated);
// The same query's SQL and values, for the benchmark's bare-SQL reference.
QPair<QString, QVariantList> searchSql(const SearchRequest &request, int rowLimit, QString *error);

// Money helpers: kopecks to text and the denomination (10000 old roubles = 1 new).
QString formatCents(qint64 cents);
qint64 convertCents(qint64 cents, const QString &currency, int curType);
// The same sum converted exactly: old roubles made new keep every digit of
// the division ("12.3456"), other sums are those of convertCents.
QString convertedSumNotRounded(qint64 cents, const QString &currency, int curType);
// How many units of a currency one new rouble buys when `units` of it cost
// `rate` roubles ("2.9735") as set on rateDate (yyyy-MM-dd; a rate set before
// the 2016 denomination is in old roubles); 0 when the rate is no positive number.
double currencyPerRouble(const QString &rate, int units, const QString &rateDate);

} // namespace velaris::server
