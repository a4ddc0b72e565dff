#pragma once
// The goods names of the printed declaration padded with empty lines, so that
// the last items do not stand alone at the top of a page: the paper form's
// goods table holds 39 name lines on its first page and 28 on each further one.
#include <QString>
#include <QStringList>

namespace velaris::report {

// Lines a text takes in a column of 100 width units, estimated by character
// classes (a space 2.59, a lower-case letter 5.0633..., any other 6.86),
// broken at spaces and, for a word wider than the line, inside it. A line
// break of the text starts a new line.
int EstimatedLines(const QString &text);

// The names with their padding appended as line breaks. With fewer than two
// items there is nothing to spread the padding over and nothing is added.
QStringList PadGoodsNames(const QStringList &names);

} // namespace velaris::report
