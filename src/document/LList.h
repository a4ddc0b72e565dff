#pragma once
// Named in-memory tables: TLList holds a TLists collection of TLStrItem, each
// owning one TMemTable and the item model grids show (DataSMt).
//
// Bookkeeping of client-side changes: every table has an "Action" field that
// becomes "A" when a record is appended and "E" when an existing record is put
// into edit; editing a detail marks its masters "E". A new record gets the next
// negative InId as its key; a detail takes its master's key.
#include "document/MemTable.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <vector>

namespace velaris {

class TLists;
class TLTableModel;

enum TOpenOption { ooFromList = 1, ooFromDataSet = 2, ooChild = 4, ooUseSelfFields = 8 };
using TOpenOptions = int;

inline const QString kActionField = QStringLiteral("Action");

class TLStrItem : private TMemTableHooks
{
public:
    TLStrItem(TLists *owner, const QString &displayName);
    ~TLStrItem() override;
    TLStrItem(const TLStrItem &) = delete;
    TLStrItem &operator=(const TLStrItem &) = delete;

    QStringList AddFields;
    QStringList DefValues;     // "FIELD=value", applied on every change of state
    QStringList NotNullValues;
    QString Info;
    QString KeyName;
    QStringList List;          // field definition lines
    QString ParentItemName;
    QString ParentKeyName;
    int Tag = 0;
    TOpenOptions OpenOptions = ooFromList | ooFromDataSet | ooChild;
    bool UseFilter = false;

    const QString &DisplayName() const { return m_displayName; }
    void setDisplayName(const QString &name) { m_displayName = name; }

    const QStringList &ChildItemsNames() const { return m_childItemsNames; }
    // Also makes every named item's ParentItemName this item's name.
    void setChildItemsNames(const QStringList &names);

    TMemTable &MemTable() { return m_table; }
    const TMemTable &MemTable() const { return m_table; }
    // The item model over the table (what grids bind to).
    TLTableModel *DataSMt();

    // Builds the table's fields from List (and Action) and opens it empty; opens
    // the details too when ooChild is set.
    void Open();
    // Closes the details, then the table, and clears its filter.
    void Close();

    TLStrItem *Master() const;
    QList<TLStrItem *> Details() const;
    TLists *Owner() const { return m_owner; }

    // Applies DefValues to the current record.
    void ApplyDefValues();

    // What an appended record receives (Action "A", a new key, the master's
    // key, DefValues), worked out once for filling a table in bulk.
    struct NewRecordPlan {
        int actionField = -1;
        int keyField = -1;
        int parentKeyField = -1;
        QList<QPair<int, QString>> defValues;
    };
    NewRecordPlan PlanNewRecords(const TMemTable &table) const;
    // Gives a row of a table with this item's fields what an appended record gets.
    void InitNewRecord(const NewRecordPlan &plan, TMemTable &table, int storedRow);

private:
    void beforeAppend() override;
    void afterAppend() override;
    void afterEdit() override;
    void afterScroll() override;
    void markMasters();
    void filterDetails();

    TLists *m_owner;
    QString m_displayName;
    QStringList m_childItemsNames;
    TMemTable m_table;
    std::unique_ptr<TLTableModel> m_model;
    int m_lastRecNo = -1;
};

class TLists
{
public:
    TLists() = default;
    TLists(const TLists &) = delete;
    TLists &operator=(const TLists &) = delete;

    int Count() const { return int(m_items.size()); }
    TLStrItem &Item(int index) { return *m_items.at(size_t(index)); }
    // Exact, case-sensitive; nullptr when absent.
    TLStrItem *Find(const QString &name) const;
    int IndexOf(const QString &name) const;
    // The item of that name, created with a new table when absent.
    TLStrItem &Need(const QString &name);
    // Deletes an item and removes its name from its master's ChildItemsNames.
    void Delete(int index);
    // Frees the item and, depth-first, its details.
    void FreeTree(const QString &name);

    // -1, -2, -3 ...: the keys of records that exist only on this client.
    int InId() { return --m_inId; }

private:
    std::vector<std::unique_ptr<TLStrItem>> m_items;
    int m_inId = 0;
};

class TLList
{
public:
    TLists &Items() { return m_items; }
    QString DateFormat = QStringLiteral("DD.MM.YYYY");
    QString TimeFormat = QStringLiteral("HH24:MI:SS");

    // The record count of the named table, -1 when it is unknown or closed.
    int CountOf(const QString &name, TLStrItem **item = nullptr) const;

private:
    TLists m_items;
};

} // namespace velaris
