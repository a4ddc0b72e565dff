#pragma once
// The exchange rates of goods items (ExchangeRate, CurrencyUnits): the
// reference table "currency_rate" caches them in the work folder. In the
// inspector mode a rate the cache lacks is asked of the service
// (getExchangeRateByDate) and kept; in the payer mode the cache is the only
// source, the units come from the payer-mode table, and the rates the user
// types are kept in it.
#include "declaration/GoodsItems.h"

#include <QString>
#include <functional>

namespace velaris {

class TDMTv;
class TMemTable;
class TServiceClient;

// The rate table's index "Idx" (unique, descending, on code and date) put in
// use: added when missing, after the date field is made a date field (older
// caches kept it as text) and repeated rows of one currency and day are
// dropped, the first kept. The rates then run newest first per currency and a
// rate is found by its key. False when the table lacks the code or date field.
bool UseRateIndex(TMemTable &rates);
inline const QString kRateIndexName = QStringLiteral("Idx");

class TExchangeRates
{
public:
    // service may be null (the payer mode).
    TExchangeRates(TDMTv &dm, TServiceClient *service);

    // Network work goes through this runner (the windows run it off the
    // user-interface thread); default: in place.
    std::function<void(const std::function<void()> &)> runNetwork;

    // The rate and units of a currency on a day ("dd.MM.yyyy"); empty texts when unknown.
    goods::TRateAnswer Lookup(const QString &code, const QString &date);
    QString ExchangeRate(const QString &code, const QString &date) { return Lookup(code, date).rate; }
    QString CurrencyUnits(const QString &code, const QString &date) { return Lookup(code, date).units; }

    // Payer mode: a rate the user typed for a currency and day goes into the
    // cache (the row rewritten when its value differs, appended when there is
    // none) and the cache is saved as "currency_rate.stbl" in one step. False
    // when the file could not be written (the cache in memory keeps the rate).
    bool KeepTypedRate(const QString &code, const QString &date, const QString &value);

    // The cache table, opened (from its file in the work folder when there is one).
    TMemTable &Cache();
    QString CachePath() const;

private:
    bool appendRow(const QString &code, const QString &date, const QString &value, const QString &units);

    TDMTv &m_dm;
    TServiceClient *m_service;
};

} // namespace velaris
