#pragma once
// The declaration search as the service sees it: the SEARCH document built
// from the filled criteria, and the texts of the count and sums answers.
#include <QList>
#include <QString>

#include <functional>

namespace velaris {

// Search kinds of the main window.
enum TSearchKind { skRB = 0, skTS = 1 };
// What searchDeclaration returns.
enum TSearchResultType { srtRows = 1, srtCount = 2, srtSums = 3 };

// One filled criterion: the element name and its value as sent.
struct TSearchCriterion {
    QString param;
    QString value;
};

struct TSearchRequest {
    int kind = skRB;
    QString id;             // one declaration; the criteria are then left out
    int resultType = srtRows;
    int currencyIndex = 0;  // the currency choice (kind 0 only)
    QList<TSearchCriterion> criteria;
    bool withCurrency = true; // false: no CUR_TYPE (a search repeated elsewhere)
};

// SRCH_TYPE, ID, RESULT_TYPE, CUR_TYPE (kind 0; SumsCurrencyType for sums), then the
// criteria in their order; labelled windows-1251.
QString SearchDocumentText(const TSearchRequest &request);

// The word after a count: "заявление", "заявления" or "заявлений".
QString DeclarationsWord(const QString &count);
// "По данным критериям поиска найдено\r\n" + count + " " + word + "."
QString CountMessage(const QString &count);
// CUR_TYPE of a sums search: "1" when the choice is non-denominated roubles
// ("неденоминированных"), else "2": sums in the currencies as declared would
// add old and new roubles together.
QString SumsCurrencyType(int currencyIndex);
// The sums box of a kind, in denominated or non-denominated roubles; value(name)
// gives the answer's value ("0" when missing). Figures grouped by thousands
// with blanks and right-aligned under each other.
QString SumsMessage(int kind, bool denominated, const std::function<QString(const QString &)> &value);

} // namespace velaris
