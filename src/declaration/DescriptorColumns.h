#pragma once
// The columns of the declaration descriptor as the service sends it (operation
// getDocAttributes): the fixed schema of the descriptor tables "descr_1" and
// "descr_15", which the model (MnsDocument.h) reads by these names.
#include <QStringList>

namespace velaris {

class TListCol;

namespace decl {

// The field definition lines of a descriptor table, in the service's order.
const QStringList &DescriptorColumns();

// Registers the column lists of "descr_1" and "descr_15" in a ListCol, for the
// fixed-schema mapping of the descriptor answers.
void RegisterDescriptorColumns(TListCol &listCol);

} // namespace decl
} // namespace velaris
