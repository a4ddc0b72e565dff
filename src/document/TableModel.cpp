/*
 * Shows one TMemTable to Qt views as a flat table and keeps the views in step with it. The model
 * registers itself as the table's listener. The table's change notices become the matching
 * begin/end calls of QAbstractTableModel. Rows are the table's view rows, and the sort role maps
 * each one to its stored row to fetch the typed value. Edits go through the table's current-record
 * calls: move to the row, set the value, post.
 */
#include "document/TableModel.h"

namespace velaris {

TLTableModel::TLTableModel(TMemTable *table, QObject *parent) : QAbstractTableModel(parent), m_table(table)
{
    // The table must outlive the model, which keeps only a pointer and unregisters itself in its
    // destructor.
    m_table->setListener(this);
}

TLTableModel::~TLTableModel()
{
    m_table->setListener(nullptr);
}

int TLTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_table->RecordCount();
}

int TLTableModel::columnCount(const QModelIndex &parent) const
{
    // An inactive table shows no columns, even if its field list is already defined.
    return parent.isValid() || !m_table->Active() ? 0 : m_table->FieldCount();
}

QVariant TLTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_table->RecordCount() || index.column() >= m_table->FieldCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return m_table->CellByView(index.row(), index.column());
    case SortRole:
        // Typed values are read by stored row, so the view row goes through StoredRow first.
        return m_table->TypedValue(m_table->StoredRow(index.row()), index.column());
    case Qt::TextAlignmentRole:
        if (m_table->Fields().at(index.column()).isNumeric())
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

QVariant TLTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_table->FieldCount())
        return m_table->Fields().at(section).name;
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags TLTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (m_editable && index.isValid())
        f |= Qt::ItemIsEditable;
    return f;
}

bool TLTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // MoveTo makes the row current; a row it cannot reach rejects the edit before any value is
    // set.
    if (!m_editable || role != Qt::EditRole || !index.isValid() || !m_table->MoveTo(index.row()))
        return false;
    if (!m_table->SetValue(index.column(), value.toString()))
        return false;
    // Post commits at once, so each accepted cell edit is posted on its own.
    m_table->Post();
    return true;
}

void TLTableModel::tableAboutToReset() { beginResetModel(); }
void TLTableModel::tableReset() { endResetModel(); }
// Each begin call here must be followed by the table's matching end notice, as the Qt model
// contract requires.
void TLTableModel::rowAboutToBeAppended(int viewRow) { beginInsertRows({}, viewRow, viewRow); }
void TLTableModel::rowAppended() { endInsertRows(); }

void TLTableModel::rowChanged(int viewRow)
{
    // Rows outside the current view are ignored rather than turned into indexes.
    if (viewRow < 0 || viewRow >= m_table->RecordCount())
        return;
    Q_EMIT dataChanged(index(viewRow, 0), index(viewRow, m_table->FieldCount() - 1));
}

void TLTableModel::rowAboutToBeRemoved(int viewRow) { beginRemoveRows({}, viewRow, viewRow); }
void TLTableModel::rowRemoved() { endRemoveRows(); }

} // namespace velaris
