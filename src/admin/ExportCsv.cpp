/*
 * Writes a grid's rows to a CSV file through WriteCsv. The rows come from the grid controller's
 * export data. For the GrdUsers grid that data is widened with one text column per entry of the
 * user function table, and each of those cells is read straight from the memory table row behind
 * each proxy row. The file name is the first free one in the grid's export folder, and both
 * failure and success are reported through ShowMsg.
 */
#include "admin/ExportCsv.h"

#include "base/UserAdmin.h"
#include "common/Messenger.h"
#include "document/MemTable.h"
#include "grid/GridView.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QTableView>

namespace velaris::gui {

QString ExportCsv(TGridController &grid, const QString &name)
{
    QAbstractItemModel *model = grid.view()->model();
    // A missing or empty model stops here, before any file name is taken.
    if (!model || model->rowCount() == 0) {
        ShowMsg(QStringLiteral("Таблица не содержит данных."), TMsgKind::Warning);
        return {};
    }
    TExportData data = grid.exportData();
    const QString gridName = grid.view()->objectName();
    if (gridName == QLatin1String("GrdUsers")) {
        // The function columns of a user: part of every line, also where a user holds none.
        TExportData shown = data;
        QList<int> functionColumns;
        for (const TUserFunction &f : UserFunctionTable()) {
            data.columns.append({UserFunctionField(f.number), QString::fromUtf8(f.caption), TExportKind::Text});
            functionColumns.append(f.number);
        }
        const TMemTable *table = grid.proxy()->table();
        TGridProxy *proxy = grid.proxy();
        // first is the number of shown columns, so column - first indexes functionColumns. With 5
        // shown columns, column 6 reads functionColumns[1].
        const int first = int(shown.columns.size());
        // The lambda keeps the unwidened copy for the shown columns, so shown.text never sees the
        // appended ones.
        data.text = [shown, table, proxy, first, functionColumns](int row, int column) -> QString {
            if (column < first)
                return shown.text(row, column);
            if (!table)
                return {};
            const int field = table->FieldIndex(UserFunctionField(functionColumns.at(column - first)));
            if (field < 0)
                return {};
            // The proxy row is mapped to its source row and then through StoredRow, so grid
            // sorting or filtering does not misalign the function cells.
            return table->Cell(table->StoredRow(proxy->mapToSource(proxy->index(row, 0)).row()), field);
        };
    }
    QString error;
    const QString folder = grid.exportFolder();
    const QString path = FirstFreeFileName(folder, name.isEmpty() ? gridName : name, QStringLiteral(".csv"));
    if (!WriteCsv(data, path, &error)) {
        ShowMsg(error, TMsgKind::Error);
        return {};
    }
    ShowMsg(QStringLiteral("Экспортированно в файл: \r\n") + QDir::toNativeSeparators(path), TMsgKind::Warning);
    return path;
}

} // namespace velaris::gui
