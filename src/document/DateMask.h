#pragma once
// TFMask: the date mask matcher, and DateByMask, which normalises a date or
// date-time text by the best matching mask.
//
// In a mask "!1" stands for one digit, "!2" for one character whose code is
// above 65, "!" followed by any other character for that character, and any
// other character for itself. A mask matches a value at some position (the
// first such position counts); among several masks the longest matched text
// wins, the first listed on a tie.
#include <QString>
#include <QStringList>

namespace velaris {

class TFMask
{
public:
    TFMask() = default;
    explicit TFMask(QStringList masks) : m_masks(std::move(masks)) {}

    // The six date and date-time masks of the program, in their fixed order.
    static const QStringList &dateMasks();

    struct Match {
        int maskIndex = -1; // -1: no mask matched
        qsizetype position = -1;
        QString text;       // the matched part of the value
    };

    const QStringList &masks() const { return m_masks; }
    void setMasks(QStringList masks) { m_masks = std::move(masks); }

    // The best match over all masks.
    Match match(const QString &value) const;
    // Length of the match of one mask at one position, -1 when it does not match there.
    static qsizetype matchAt(const QString &mask, const QString &value, qsizetype position);
    // First position at which the mask matches, -1 when nowhere.
    static qsizetype find(const QString &mask, const QString &value);

private:
    QStringList m_masks;
};

// Recognises a date or date-time by the best of the six date masks and
// returns it normalised: dates as "dd.MM.yyyy", date-times as
// "dd.MM.yyyy hh:mm:ss". A text no mask matches comes back unchanged; a matched
// text that is no real date or time gives an empty string.
QString DateByMask(const QString &text);

// A date field's text is valid when it is empty or a real calendar date
// written exactly as "dd.MM.yyyy".
bool IsValidDateFieldText(const QString &text);

} // namespace velaris
