#pragma once
// The rules behind the key filters of numeric, date and code inputs. The
// controls kit applies them to key presses; they need no widgets.
#include <QChar>
#include <QString>

namespace velaris {

// A text that reads as a decimal number with "." (an optional sign, digits, at most one point).
bool ReadsAsNumber(const QString &text);

// Numeric inputs: digits and backspace pass; "." passes when the control is not
// an edit field, or when the normalised text is empty or still reads as a
// number with the point put at the caret (appended when the caret is beyond it).
bool NumberKeyAllowed(QChar key, bool isEditField, const QString &text, qsizetype caret);
// Date inputs: backspace, "." and digits.
bool DateKeyAllowed(QChar key);
// Code, month and year inputs: backspace, tab and digits.
bool DigitsKeyAllowed(QChar key);

inline constexpr char16_t kBackspace = 8;
inline constexpr char16_t kTab = 9;

} // namespace velaris
