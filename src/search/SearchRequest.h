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

// SRCH_TYPE, ID, RESULT_TYPE, CUR_TYPE (kind 0; "2" for sums), then the
// criteria in their order; labelled windows-1251.
QString SearchDocumentText(const TSearchRequest &request);

// The word after a count: "заявление", "заявления" or "заявлений".
QString DeclarationsWord(const QString &count);
// "По данным критериям поиска найдено\r\n" + count + " " + word + "."
QString CountMessage(const QString &count);
// The sums box of a kind; value(name) gives the answer's value ("0" when missing).
QString SumsMessage(int kind, const std::function<QString(const QString &)> &value);

} // namespace velaris
