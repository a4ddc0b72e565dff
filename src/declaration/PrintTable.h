#pragma once
// The declaration flattened for the print form: name/value tables, one per
// table name asked for (NDS_DECLARATION, NDS_DECLARATION_ITEM,
// NDS_DECLARATION_ADD), each row a group number (the declaration 1, a goods
// item or an additional sheet its number), the name the print form knows the
// value by (the descriptor's PRINT_FORM_MARK) and the value as it is shown.
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace velaris {

class TLList;

struct TPrintRow {
    int Number = 0;
    QString Parameter;
    QString Value;
    bool operator==(const TPrintRow &o) const
    {
        return Number == o.Number && Parameter == o.Parameter && Value == o.Value;
    }
};

// Rows by table name; every name asked for is there, with no rows when the
// declaration has nothing for it.
using TPrintTables = QMap<QString, QList<TPrintRow>>;

// The field lines of a print table: "Number, N, 0", "Parameter, C, 100", "Value, M, 0".
const QStringList &PrintTableFields();
// Each table into the named table of the list, rebuilt and filled in order.
void FillPrintTables(const TPrintTables &tables, TLList &lists);

} // namespace velaris
