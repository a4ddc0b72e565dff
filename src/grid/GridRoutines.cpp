/*
 * Finds the grid and in-memory table behind list-window actions, and sorts a grid when its title
 * is clicked. tableModelOf strips any chain of proxy models to reach the table model, and
 * GridTable and GridRecordCount build on it. SortByTitleClick stores the last sorted column and
 * direction as dynamic properties on the grid itself, so each grid keeps its own sort state
 * between clicks.
 */
#include "grid/GridRoutines.h"

#include "document/TableModel.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QSortFilterProxyModel>
#include <QTableView>

namespace velaris::gui {

namespace {
// Names of the dynamic grid properties that hold the last sorted column and its order; they are
// absent until the first sort.
const char kSortColumn[] = "velarisSortColumn";
const char kSortOrder[] = "velarisSortOrder";

TLTableModel *tableModelOf(QAbstractItemModel *model)
{
    // Descends through nested proxies to the first model that is not a proxy; a bottom model that
    // is not a table model gives nullptr.
    while (auto *proxy = qobject_cast<QAbstractProxyModel *>(model))
        model = proxy->sourceModel();
    return qobject_cast<TLTableModel *>(model);
}
} // namespace

QTableView *PopupGrid(QAction *item)
{
    if (!item)
        return nullptr;
    for (QObject *o : item->associatedObjects()) {
        auto *menu = qobject_cast<QMenu *>(o);
        if (!menu)
            continue;
        // Climbs the menu's parents only up to the first window, so a grid in another window is
        // never matched.
        for (QWidget *w = menu->parentWidget(); w; w = w->parentWidget()) {
            if (auto *grid = qobject_cast<QTableView *>(w))
                return grid;
            if (w->isWindow())
                break;
        }
    }
    return nullptr;
}

TMemTable *GridTable(QTableView *grid)
{
    if (!grid)
        return nullptr;
    TLTableModel *model = tableModelOf(grid->model());
    return model ? model->table() : nullptr;
}

int GridRecordCount(QTableView *grid)
{
    TMemTable *table = GridTable(grid);
    if (!table || !table->Active())
        return -1;
    return table->RecordCount();
}

bool SortByTitleClick(QTableView *grid, int row, int column)
{
    if (!grid || row != -1 || column < 0)
        return false;
    auto *proxy = qobject_cast<QSortFilterProxyModel *>(grid->model());
    if (!proxy || GridRecordCount(grid) <= 0)
        return false;
    const QVariant last = grid->property(kSortColumn);
    Qt::SortOrder order = Qt::AscendingOrder;
    // A second click on the same column flips the stored order. For example, column 2 ascending,
    // then a click on column 2 gives descending, then a click on column 3 gives ascending again.
    if (last.isValid() && last.toInt() == column)
        order = grid->property(kSortOrder).toInt() == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    grid->setProperty(kSortColumn, column);
    grid->setProperty(kSortOrder, int(order));

    // The current index is taken in source terms before sorting because proxy rows move; mapping
    // it back afterwards reselects and shows the same record.
    const QModelIndex current = proxy->mapToSource(grid->currentIndex());
    proxy->setSortRole(TLTableModel::SortRole);
    proxy->setSortCaseSensitivity(order == Qt::AscendingOrder ? Qt::CaseInsensitive : Qt::CaseSensitive);
    proxy->sort(column, order);
    grid->horizontalHeader()->setSortIndicatorShown(true);
    grid->horizontalHeader()->setSortIndicator(column, order);
    if (current.isValid()) {
        const QModelIndex back = proxy->mapFromSource(current);
        grid->setCurrentIndex(back);
        grid->scrollTo(back);
    }
    return true;
}

} // namespace velaris::gui
