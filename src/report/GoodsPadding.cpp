/*
 * Estimates the lines that goods names take in a column 100 width units wide and pads the names
 * with line breaks. paragraphLines wraps words greedily by per-character widths, and
 * EstimatedLines adds up the paragraphs of a text. PadGoodsNames uses those counts with reduced,
 * which folds a count of lines onto the last page, to decide how many breaks to add and to which
 * items.
 */
#include "report/GoodsPadding.h"

namespace velaris::report {

namespace {

constexpr double kLine = 100.0;

double unitWidth(QChar c)
{
    if (c == u' ')
        return 2.59;
    // Upper-case letters, digits and punctuation all take the widest class.
    if (c.isLower())
        return 5.0633333333333335;
    return 6.86;
}

int paragraphLines(const QString &paragraph)
{
    int lines = 1;
    double used = 0;
    // Splitting on single spaces turns a run of spaces into empty words, each adding one space
    // width. An empty paragraph still counts as one line.
    const QStringList words = paragraph.split(u' ');
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString &word = words.at(i);
        double width = 0;
        for (QChar c : word)
            width += unitWidth(c);
        const double space = i > 0 ? unitWidth(u' ') : 0.0;
        // With 95 units used, a space and a one-letter lower-case word need 95 + 2.59 + 5.06 =
        // 102.65, which exceeds 100, so the word starts a new line with 5.06 used.
        if (used + space + width <= kLine) {
            used += space + width;
        } else if (width <= kLine) {
            ++lines;
            used = width;
        } else {
            // Wider than a line: it goes on where the line stands and breaks inside.
            used += space;
            for (QChar c : word) {
                const double w = unitWidth(c);
                // The used > 0 test keeps at least one character on each line, so a single
                // character is never broken off on its own.
                if (used + w > kLine && used > 0) {
                    ++lines;
                    used = 0;
                }
                used += w;
            }
        }
    }
    return lines;
}

int reduced(int lines)
{
    // 39 lines fill the first page and 28 each further one: 50 gives 22, and 67 gives 39 and then
    // 11.
    while (lines >= 39)
        lines -= 28;
    return lines;
}

} // namespace

int EstimatedLines(const QString &text)
{
    int lines = 0;
    for (const QString &paragraph : text.split(u'\n'))
        lines += paragraphLines(paragraph);
    return lines;
}

QStringList PadGoodsNames(const QStringList &names)
{
    const qsizetype n = names.size();
    if (n < 2)
        return names;
    QList<int> lines;
    int total = 0;
    for (const QString &name : names) {
        lines.append(EstimatedLines(name));
        // An item counts as at least two lines in the total, even when its name takes one.
        total += qMax(2, lines.last());
    }
    const int beforeLast = total - qMax(2, lines.last());
    const int s = reduced(total);
    // Padding is added only when the reduced total lands between 9 and 22. For items of 3, 3 and 4
    // lines, the total is 10, the count before the last item is 6, and the padding is 23 - 6 = 17.
    int pad = (s >= 9 && s <= 22) ? 23 - reduced(beforeLast) : 0;
    if (pad <= 0)
        return names;
    QStringList out = names;
    // The padding is split over all items but the last. In the example, share is 17 / 2 = 8, so
    // the first item gets 8 breaks and the second gets the remaining 9.
    const int share = pad / int(n - 1);
    for (qsizetype i = 0; i + 2 < n; ++i) {
        // A one-line item gets one more break on top of its share.
        out[i] += QString(share + (lines.at(i) == 1 ? 1 : 0), u'\n');
        pad -= share;
    }
    // The last-but-one item takes what the integer division left over; the last item is never
    // padded.
    out[n - 2] += QString(qMax(0, pad) + (lines.at(n - 2) == 1 ? 1 : 0), u'\n');
    return out;
}

} // namespace velaris::report
