#pragma once
// The escapings of the declaration's values: the writer's own, which the
// service and older files expect, and its undoing when a value is set. (The
// signed refusal document takes the standard one, QString::toHtmlEscaped.)
#include <QString>
#include <QStringView>

namespace velaris::decl {

// The writer's own escaping: "<", ">", "&", the double quote, in this order.
QString WriterEscape(const QString &text);
// WriterEscape(text) appended to out in one pass.
void AppendWriterEscaped(QString &out, QStringView text);
// What SetValue undoes: "&lt;", "&gt;", "&quot;", "&amp;quot;", "&#38;", then the same upper-cased.
QString WriterUnescape(const QString &text);
// Whether WriterUnescape has anything to replace in the text.
bool HasWriterEntity(QStringView text);

} // namespace velaris::decl
