#pragma once
// The reference books ("classifiers") of the workstation: each one is a named
// in-memory table of the data module, cached in the work folder as the
// service's XML answer and as a ".stbl" table, and fetched from the service
// only on request. The attribute descriptions of the document kinds
// ("descr_1", "descr_15") are cached the same way.
#include <QList>
#include <QPair>
#include <QString>
#include <functional>

namespace velaris {

class TDMTv;
class TServiceClient;

// Table name of a classifier number; empty for an unknown number.
QString ClToItemName(int number);
// Number of a table name, 0 when it is not one of the numbered classifiers.
int ItemNameToClType(const QString &tableName);
// Server table name of a classifier; empty when it has none.
QString ClToTableName(int number);
// The book's Russian name ("Справочник кодов стран"); empty for an unknown number.
QString ClassifierTitle(int number);

class TClassifierCache
{
public:
    // client may be null (the payer mode has no service).
    TClassifierCache(TDMTv &dm, TServiceClient *client);

    // Network work (fetching into the cache files) goes through this runner,
    // which the windows point at a worker thread; tables are only touched by
    // the caller's thread. Default: run in place.
    std::function<void(const std::function<void()> &)> runNetwork;

    // One classifier into its table: from the cache, or first fetched from the
    // service when refresh is set (the cache is used when the fetch fails).
    bool LoadClassif(int number, bool refresh);
    // A table kept in the cache only, by name (its ".stbl" file); a missing file leaves it empty, silently.
    bool LoadCacheOnly(const QString &tableName);
    // Copies the reference books shipped with the program into an empty work folder.
    void InstallShippedFiles();
    // The start-up load, step by step behind the wait window.
    void LoadAllClassifs();
    // "Обновить справочники": fetches every classifier the service keeps, then
    // the description of kind 1, then refreshLists (the lists made from the
    // books). False after "Ошибка обновления справочников", which names each
    // book that failed and why.
    bool RefreshAll(const std::function<void()> &refreshLists = {});
    // The reduced VAT rates alone: "Справочник обновлен" or "Ошибка обновления справочника".
    bool RefreshReducedRates();
    // getDocAttributes for a document kind into "descr_<kind>" and its ".stbl"
    // file; true when it has rows. With reason: the service's errors are not
    // shown but handed back there.
    bool LoadDescription(int kind, QString *reason = nullptr);
    // After sign-in: kinds 1 and 15 from their cache files when present, else from the service.
    bool LoadDescriptionsAfterSignIn();

    // The statuses of the status classifier as (code, name), in table order.
    QList<QPair<QString, QString>> Statuses() const;

    QString xmlPath(const QString &tableName) const;
    QString stblPath(const QString &tableName) const;

private:
    // reason: quiet service calls, the cause of a failure handed back.
    bool fetch(int number, QString *reason);
    bool loadFromCache(int number, QString *reason = nullptr);
    bool rebuildFromXml(int number, QString *reason = nullptr);
    void afterLoad(int number);
    void deriveStatusTS();
    bool loadStbl(const QString &tableName);
    void finishTable(int number);
    void adjustFields(int number, QStringList &lines) const;
    void ensureBuiltInXml(int number, const QString &xml);

    TDMTv &m_dm;
    TServiceClient *m_client;
    bool m_unreachable = false; // the last fetch found no service
};

} // namespace velaris
