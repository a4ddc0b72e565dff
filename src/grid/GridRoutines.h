#pragma once
// Small routines every list window shares: the grid that owns a pop-up menu
// item, the record count behind a grid, and the sort by a click on a title.
#include <QString>

class QAction;
class QSortFilterProxyModel;
class QTableView;

namespace velaris {
class TMemTable;
}

namespace velaris::gui {

// The grid whose context menu holds the item; nullptr when the item is in no
// pop-up menu or the menu belongs to another control.
QTableView *PopupGrid(QAction *item);
// The in-memory table behind a grid (directly or under a sort proxy); nullptr when none.
TMemTable *GridTable(QTableView *grid);
// The record count of the grid's table; -1 without a table or when it is closed.
int GridRecordCount(QTableView *grid);
// The sort of a title click (row -1 is the title row): a click on the column
// sorted last reverses the direction, another column starts ascending.
// Ascending ignores letter case, descending compares it. Acts only on a grid
// with a sort proxy over an in-memory table with at least one record; the
// current record stays current. True when it sorted.
bool SortByTitleClick(QTableView *grid, int row, int column);

} // namespace velaris::gui
