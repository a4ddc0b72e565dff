/*
 * Keeps currency rates in the shared named table "currency_rate", loaded from and saved to a
 * ".stbl" file in the work folder. Cache opens the table, rebuilds it with a fixed layout when it
 * is missing or unusable, and puts the code/date index in use through UseRateIndex. Lookup reads
 * the cache; in the inspector mode with a service it asks the service for a missing rate and
 * appends it. KeepTypedRate stores a rate the user typed. Each change writes the whole table to
 * the file at once.
 */
#include "base/ExchangeRates.h"

#include "base/DataModule.h"
#include "common/Messenger.h"
#include "document/MemTable.h"
#include "service/ServiceCall.h"

#include <QDir>
#include <QFile>
#include <QSet>

namespace velaris {

namespace {
const QString kCacheName = QStringLiteral("currency_rate");
} // namespace

bool UseRateIndex(TMemTable &t)
{
    // An inactive table, or one without both code and date fields, is left without the index.
    if (!t.Active())
        return false;
    const int fCode = t.FieldIndex(QStringLiteral("code"));
    int fDate = t.FieldIndex(QStringLiteral("date"));
    if (fCode < 0 || fDate < 0)
        return false;
    // Once the index exists it is only selected; the conversion and duplicate removal below run
    // only while it is missing.
    if (t.HasIndex(kRateIndexName)) {
        if (t.IndexName() != kRateIndexName)
            t.SetIndexName(kRateIndexName);
        return true;
    }
    // The rows are copied into a new table whose date field is a date field, and that table's
    // contents replace the old ones; the date column index is then read again.
    if (!t.Fields().at(fDate).isDate()) {
        // Newest first needs the dates ordered as dates, not as "dd.MM.yyyy" texts.
        TMemTable typed;
        for (TFieldDef f : t.Fields()) {
            if (f.name.compare(QLatin1String("date"), Qt::CaseInsensitive) == 0) {
                f.type = u'D';
                f.kind = TFieldKind::Date;
                f.length = 0;
            }
            typed.AddField(f);
        }
        typed.Open();
        const int cols = t.FieldCount();
        const int first = typed.AppendRaw(t.StoredCount());
        for (int r = 0; r < t.StoredCount(); ++r) {
            QString *row = typed.RowData(first + r);
            for (int c = 0; c < cols; ++c)
                row[c] = t.Cell(r, c);
        }
        t.TakeContents(typed);
        fDate = t.FieldIndex(QStringLiteral("date"));
    }
    // One rate per currency and day: a repeated row (the first one counts) goes.
    t.ClearFilter();
    QSet<QString> seen;
    // r is not advanced after a delete because the next row moves into position r; rows (USD,
    // day1), (USD, day1), (EUR, day1) lose the second, and EUR is then checked at index 1.
    for (int r = 0; r < t.StoredCount();) {
        // The key is the trimmed code, a unit separator and the typed date, so " USD" and "USD" on
        // the same day count as one rate.
        const QString key = t.CellRef(r, fCode).trimmed().toString() + u'\x1f' + t.TypedValue(r, fDate).toString();
        if (seen.contains(key)) {
            t.MoveTo(r);
            t.Delete();
            continue;
        }
        seen.insert(key);
        ++r;
    }
    TIndexDef idx;
    idx.name = kRateIndexName;
    idx.fields = {QStringLiteral("code"), QStringLiteral("date")};
    // The unique index depends on the duplicates having been removed above.
    idx.unique = true;
    idx.descending = true;
    t.AddIndex(idx);
    t.SetIndexName(kRateIndexName);
    return true;
}

TExchangeRates::TExchangeRates(TDMTv &dm, TServiceClient *service) : m_dm(dm), m_service(service)
{
    // By default the work runs at once on the calling thread.
    runNetwork = [](const std::function<void()> &work) { work(); };
}

QString TExchangeRates::CachePath() const
{
    // const_cast because the data module's GetWorkPath is not const.
    return QDir(const_cast<TDMTv &>(m_dm).GetWorkPath()).filePath(kCacheName + QStringLiteral(".stbl"));
}

TMemTable &TExchangeRates::Cache()
{
    TLStrItem &item = m_dm.LList().Items().Need(kCacheName);
    TMemTable &t = item.MemTable();
    // A table already open with code and value fields is reused; only the index is ensured.
    if (t.Active() && t.HasField(QStringLiteral("code")) && t.HasField(QStringLiteral("value"))) {
        UseRateIndex(t);
        return t;
    }
    // Otherwise the file is loaded if present; a load error is swallowed and the checks below
    // decide.
    if (QFile::exists(CachePath())) {
        try {
            t.LoadFromFile(CachePath());
        } catch (const TTableError &) {
            // A broken cache file is set aside: the cache starts empty and the file is written anew when a rate is kept.
        }
    }
    // A table still without code or value gets the fixed field list and is reopened, which leaves
    // an empty cache.
    if (!t.Active() || !t.HasField(QStringLiteral("code")) || !t.HasField(QStringLiteral("value"))) {
        item.List = {QStringLiteral("value, C, 20"), QStringLiteral("code, C, 3"), QStringLiteral("name, C, 100"),
                     QStringLiteral("date, D, 0"), QStringLiteral("kolval, C, 10"), QStringLiteral("locate, C, 600")};
        item.Close();
        item.Open();
    }
    UseRateIndex(t);
    return t;
}

bool TExchangeRates::appendRow(const QString &code, const QString &date, const QString &value, const QString &units)
{
    TMemTable &t = Cache();
    const int row = t.AppendRaw();
    // Fields the table lacks are skipped silently rather than failing the append.
    auto set = [&](const char *field, const QString &v) {
        const int f = t.FieldIndex(QLatin1String(field));
        if (f >= 0)
            t.SetCell(row, f, v);
    };
    set("code", code);
    set("date", date);
    set("value", value);
    set("kolval", units);
    set("locate", value + QStringLiteral(" - ") + code + u' ' + date);
    // The row stays in memory even when saving fails; false only reports that the file was not
    // written.
    try {
        t.SaveToFile(CachePath());
    } catch (const TTableError &) {
        return false;
    }
    return true;
}

goods::TRateAnswer TExchangeRates::Lookup(const QString &code, const QString &date)
{
    goods::TRateAnswer a;
    const QString c = code.trimmed(), d = date.trimmed();
    if (c.isEmpty() || d.isEmpty())
        return a;
    TMemTable &cache = Cache();
    const int row = goods::CachedRateRow(cache, c, d);
    // Outside the DB mode, or without a service, the cache-only payer lookup answers, and the row
    // found above is not used.
    const bool payer = m_dm.TypeWork() != TTypeWork::twDB || !m_service;
    if (payer)
        return goods::PayerRateLookup(&cache)(c, d);
    // A cached row is used only when both rate and units are non-empty; a typed rate stored
    // without units falls through to the service.
    if (row >= 0) {
        a.rate = cache.Cell(row, cache.FieldIndex(QStringLiteral("value"))).trimmed();
        const int units = cache.FieldIndex(QStringLiteral("kolval"));
        a.units = units >= 0 ? cache.Cell(row, units).trimmed() : QString();
        if (!a.rate.isEmpty() && !a.units.isEmpty())
            return a;
    }
    TParamsDocument params;
    params.add(QStringLiteral("user_id"), m_dm.UserId())
        .add(QStringLiteral("currency_code"), c)
        .add(QStringLiteral("exchange_date"), d);
    TServiceAnswer answer;
    int status = 0;
    // status and answer are read right after, so the runner is expected to have finished the work
    // by the time it returns.
    runNetwork([&] { status = m_service->Call(Op::getExchangeRateByDate, {params.toString(false)}, answer, cfQuiet); });
    // An unreachable service gives a warning and a fully empty answer, even if a cached rate was
    // found.
    if (unreachable(status)) {
        ShowMsg(kConnectionErrorText, TMsgKind::Warning);
        return {};
    }
    if (failed(status))
        return a; // no rate for that day: the fields stay for the user to fill
    a.rate = answer.value(u"rate").trimmed();
    a.units = answer.value(u"count").trimmed();
    // A new rate is kept only when no row existed; a cached row missing its units is not
    // rewritten, so the service is asked again next time.
    if (!a.rate.isEmpty() && row < 0)
        appendRow(c, d, a.rate, a.units);
    return a;
}

bool TExchangeRates::KeepTypedRate(const QString &code, const QString &date, const QString &value)
{
    const QString c = code.trimmed(), d = date.trimmed(), v = value.trimmed();
    // Empty input is nothing to keep and counts as success.
    if (c.isEmpty() || d.isEmpty() || v.isEmpty())
        return true;
    TMemTable &t = Cache();
    const int row = goods::CachedRateRow(t, c, d);
    if (row < 0)
        return appendRow(c, d, v, QString());
    const int fValue = t.FieldIndex(QStringLiteral("value"));
    // An unchanged value skips the rewrite and the file save.
    if (t.Cell(row, fValue).trimmed() == v)
        return true;
    t.SetCell(row, t.FieldIndex(QStringLiteral("code")), c);
    t.SetCell(row, t.FieldIndex(QStringLiteral("date")), d);
    t.SetCell(row, fValue, v);
    if (const int locate = t.FieldIndex(QStringLiteral("locate")); locate >= 0)
        t.SetCell(row, locate, v + QStringLiteral(" - ") + c + u' ' + d);
    try {
        t.SaveToFile(CachePath());
    } catch (const TTableError &) {
        return false;
    }
    return true;
}

} // namespace velaris
