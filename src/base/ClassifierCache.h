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
    // the description of kind 1. False after "Ошибка обновления справочников".
    bool RefreshAll();
    // getDocAttributes for a document kind into "descr_<kind>" and its ".stbl" file; true when it has rows.
    bool LoadDescription(int kind);
    // After sign-in: kinds 1 and 15 from their cache files when present, else from the service.
    bool LoadDescriptionsAfterSignIn();

    // The statuses of the status classifier as (code, name), in table order.
    QList<QPair<QString, QString>> Statuses() const;

    QString xmlPath(const QString &tableName) const;
    QString stblPath(const QString &tableName) const;

private:
    bool fetch(int number);
    bool loadFromCache(int number);
    bool rebuildFromXml(int number);
    bool loadStbl(const QString &tableName);
    void finishTable(int number);
    void adjustFields(int number, QStringList &lines) const;
    void ensureBuiltInXml(int number, const QString &xml);

    TDMTv &m_dm;
    TServiceClient *m_client;
};

} // namespace velaris
