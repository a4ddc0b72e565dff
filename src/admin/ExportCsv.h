#pragma once
// ExportCsv: a grid as a semicolon-separated text in the export folder, under
// the first free name of the name given (the grid's name when empty). One
// column list makes the header and every line alike: the grid's shown
// columns, and for the users list ("GrdUsers") the function columns after
// them; a field a row lacks is written empty. Returns the path, or empty
// after a message.
#include <QString>

namespace velaris::gui {

class TGridController;

QString ExportCsv(TGridController &grid, const QString &name = {});

} // namespace velaris::gui
