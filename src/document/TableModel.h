#pragma once
// TLTableModel: the item model over one in-memory table. Grids show the table
// through it directly (nothing is copied into widgets); a QSortFilterProxyModel
// on top sorts by SortRole, which gives numbers and dates their own order.
#include "document/MemTable.h"

#include <QAbstractTableModel>

namespace velaris {

class TLTableModel : public QAbstractTableModel, private TMemTableListener
{
    Q_OBJECT

public:
    // Numbers as numbers, dates as sortable numbers, text as text.
    static constexpr int SortRole = Qt::UserRole + 1;

    explicit TLTableModel(TMemTable *table, QObject *parent = nullptr);
    ~TLTableModel() override;

    TMemTable *table() const { return m_table; }
    // Cells can be edited through the model (the table's Edit/Post rules apply).
    void setEditable(bool editable) { m_editable = editable; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

private:
    void tableAboutToReset() override;
    void tableReset() override;
    void rowAboutToBeAppended(int viewRow) override;
    void rowAppended() override;
    void rowChanged(int viewRow) override;
    void rowAboutToBeRemoved(int viewRow) override;
    void rowRemoved() override;

    TMemTable *m_table;
    bool m_editable = false;
};

} // namespace velaris
