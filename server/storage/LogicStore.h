#pragma once
// What the logic control of a declaration asks of the stored declarations:
// where the buyer is kept and whether the declaration is there already.
#include <QString>
#include <optional>

namespace velaris::server {

// The inspection that keeps the buyer's latest active declaration of the
// republic; nothing when the buyer has none.
std::optional<QString> buyerInspection(const QString &buyerInn);

// An active declaration of the republic of the same buyer with the same
// number and date ("yyyy-MM-dd"), other than the one with excludeId (0: none);
// its id, nothing when there is none.
std::optional<qint64> duplicateDeclaration(const QString &buyerInn, const QString &number, const QString &isoDate,
                                           qint64 excludeId);

} // namespace velaris::server
