#pragma once
#include <QtGlobal>

namespace velaris::server {

// Payment documents for the payers of the demo declarations after an id:
// payments that cover a declaration, short ones, ones in BYR from before the
// denomination, penalties, a deleted one; the accepted declarations covered
// by links. Deterministic for a seed.
void generateDemoPayments(qint64 afterDeclarationId, unsigned seed);

} // namespace velaris::server
