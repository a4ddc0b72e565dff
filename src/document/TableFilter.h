#pragma once
// The filter language of the in-memory tables: comparisons of a field with a
// literal, joined by "and", "or", "not" and parentheses, for example
//     [TypeSearch] = 'all' or [TypeSearch] = 'ts'
//     [ID_PARENT]='-3'
//     NOT ([SUM] > 100.5) AND [NAME] <> ''
// A field is written in brackets (or as a bare name); a literal is a quoted
// text ('' inside for a quote) or a number. Operators: = <> < > <= >=.
// Numeric fields compare numerically with a number literal, date fields compare
// as dates with a "dd.MM.yyyy" literal, everything else as text. The text is
// compiled once into a predicate; it never becomes part of any other language.
#include "document/MemTable.h"

namespace velaris {

// TTableError with a Russian message for a text that does not parse or names
// an unknown field.
TMemTable::RowPredicate CompileFilter(const TMemTable &table, const QString &text);

} // namespace velaris
