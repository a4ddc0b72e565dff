/*
 * Key rules that need no widgets. For a point, NumberKeyAllowed normalises the current text with
 * NormaliseNumber and tests the text the key would produce with ReadsAsNumber.
 */
#include "common/InputRules.h"

#include "common/Numbers.h"

namespace velaris {

bool ReadsAsNumber(const QString &text)
{
    if (text.isEmpty())
        return false;
    qsizetype i = 0;
    if (text.at(0) == u'-' || text.at(0) == u'+')
        ++i;
    bool digits = false, point = false;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c >= u'0' && c <= u'9') {
            digits = true;
        } else if (c == u'.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    // A sign or a point on its own, such as "-" or ".", has no digit and is rejected.
    return digits;
}

bool NumberKeyAllowed(QChar key, bool isEditField, const QString &text, qsizetype caret)
{
    if (key == QChar(kBackspace) || (key >= u'0' && key <= u'9'))
        return true;
    if (key != u'.')
        return false;
    if (!isEditField)
        return true;
    const QString normalised = NormaliseNumber(text);
    // An empty normalised text always accepts the point.
    if (normalised.isEmpty())
        return true;
    QString candidate = normalised;
    // The caret is compared against the normalised text, whose length can differ from the raw text
    // once blanks are dropped.
    if (caret < 0 || caret > candidate.size())
        candidate.append(u'.');
    else
        candidate.insert(caret, u'.');
    return ReadsAsNumber(candidate);
}

bool DateKeyAllowed(QChar key)
{
    return key == QChar(kBackspace) || key == u'.' || (key >= u'0' && key <= u'9');
}

bool DigitsKeyAllowed(QChar key)
{
    return key == QChar(kBackspace) || key == QChar(kTab) || (key >= u'0' && key <= u'9');
}

} // namespace velaris
