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
// Characters an XML 1.0 document may not carry at all, even as references:
// control characters other than tab, line feed and carriage return, U+FFFE,
// U+FFFF and surrogates that are not a pair (the caller tells which).
inline bool IsXmlForbidden(char16_t c)
{
    return (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF;
}
// Whether the text holds one of them (a lone surrogate included).
bool HasXmlForbidden(QStringView text);
// The text with each of them made a blank (a valid surrogate pair stays).
QString BlankXmlForbidden(const QString &text);

} // namespace velaris::decl
