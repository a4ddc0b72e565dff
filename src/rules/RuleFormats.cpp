/*
 * Implements the rule engine's number formatting and its date patterns. FormatRuleFloat walks the
 * format itself, copying literal text and expanding its single conversion through QString::number,
 * then reshapes exponents and groups digits. ParseDatePattern splits a pattern into a date part
 * and a time part; tokenize turns each part into field runs and literals, which readPart matches
 * against text and writePart fills from a QDate and QTime. Dates travel as day numbers counted
 * from kDayZero with the time of day as the fraction, the same epoch for reading, writing and
 * NowDayNumber.
 */
#include "rules/RuleFormats.h"

#include "rules/LineParser.h"

#include <QDateTime>

#include <cmath>

namespace velaris {

namespace {

// Caps on the width and precision digits; the digit reader throws as soon as its running value
// passes the cap, so the number never overflows.
constexpr int kMaxWidth = 1000;
constexpr int kMaxPrecision = 18;

// Every rejected format goes through here, so all failures carry the same message naming the whole
// format.
[[noreturn]] void badFormat(const QString &format)
{
    throw EConvertError(QStringLiteral("Format '") + format + QStringLiteral("' invalid or incompatible with argument"));
}

// "1.5e+20" -> "1.5E20", "1e-07" -> "1E-7"
QString generalExponent(QString s)
{
    // The exponent loses its plus sign and its leading zeros but keeps one digit: "1e+00" gives
    // "1E0", and "1e-07" gives "1E-7".
    const qsizetype e = s.indexOf(u'e');
    if (e < 0)
        return s;
    QString exp = s.mid(e + 1);
    const bool negative = exp.startsWith(u'-');
    if (exp.startsWith(u'+') || negative)
        exp.remove(0, 1);
    while (exp.size() > 1 && exp.front() == u'0')
        exp.remove(0, 1);
    return s.left(e) + u'E' + (negative ? QStringLiteral("-") : QString()) + exp;
}

// "1.2345e+03" -> "1.2345E+003"
QString scientificExponent(QString s)
{
    // The exponent always gets a sign and is padded to three digits: "1.5e-07" gives "1.5E-007".
    const qsizetype e = s.indexOf(u'e');
    if (e < 0)
        return s;
    QString exp = s.mid(e + 1);
    const QChar sign = exp.front() == u'-' ? u'-' : u'+';
    if (exp.front() == u'-' || exp.front() == u'+')
        exp.remove(0, 1);
    while (exp.size() < 3)
        exp.prepend(u'0');
    return s.left(e) + u'E' + sign + exp;
}

// Inserts a blank every three digits counting left from the point, never before the first digit:
// "-1234567.50" gives "-1 234 567.50".
QString groupThousands(const QString &fixed)
{
    const bool negative = fixed.startsWith(u'-');
    const QString body = negative ? fixed.mid(1) : fixed;
    const qsizetype point = body.indexOf(u'.');
    QString integer = point < 0 ? body : body.left(point);
    const QString fraction = point < 0 ? QString() : body.mid(point);
    for (qsizetype i = integer.size() - 3; i > 0; i -= 3)
        integer.insert(i, u' ');
    return (negative ? QStringLiteral("-") : QString()) + integer + fraction;
}

} // namespace

// Scans the format once; characters outside the conversion are copied as they are and the
// conversion is replaced by the formatted value.
QString FormatRuleFloat(const QString &format, double value)
{
    QString out;
    int conversions = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c != u'%') {
            out += c;
            continue;
        }
        // "%%" writes one percent sign and does not count as a conversion.
        if (i + 1 < format.size() && format.at(i + 1) == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        ++i;
        bool left = false;
        if (i < format.size() && format.at(i) == u'-') {
            left = true;
            ++i;
        }
        // Reads ASCII digits from i on and gives -1 when there are none; digits of other scripts
        // end the number instead of being read.
        auto number = [&](int limit) {
            int n = -1;
            while (i < format.size() && format.at(i).isDigit() && format.at(i).unicode() < 128) {
                n = (n < 0 ? 0 : n) * 10 + (format.at(i).unicode() - u'0');
                if (n > limit)
                    badFormat(format);
                ++i;
            }
            return n;
        };
        const int width = number(kMaxWidth);
        int precision = -1;
        // A point with no digits after it, as in "%.f", means precision 0.
        if (i < format.size() && format.at(i) == u'.') {
            ++i;
            precision = number(kMaxPrecision);
            if (precision < 0)
                precision = 0;
        }
        // A conversion that runs to the end of the format has no type letter.
        if (i >= format.size())
            badFormat(format);
        QString piece;
        switch (format.at(i).toLower().unicode()) {
        case u'f':
            // Without a precision f and n give two decimals: "%f" of 3.14159 gives "3.14".
            piece = QString::number(value, 'f', precision < 0 ? 2 : precision);
            break;
        case u'n':
            piece = groupThousands(QString::number(value, 'f', precision < 0 ? 2 : precision));
            break;
        case u'e':
            // For e the precision counts significant digits, so one fewer goes after the point:
            // "%.3e" of 1234.5 becomes "1.23e+03" and then "1.23E+003"; no precision means 15
            // digits.
            piece = scientificExponent(QString::number(value, 'e', std::max(0, (precision < 0 ? 15 : precision) - 1)));
            break;
        case u'g':
            // For g a missing or zero precision means 15 significant digits.
            piece = generalExponent(QString::number(value, 'g', precision <= 0 ? 15 : precision));
            break;
        default:
            badFormat(format);
        }
        // The count is checked after the piece is built, so a second conversion throws even when
        // the first was valid.
        if (++conversions > 1)
            badFormat(format);
        // Width only pads and never cuts: "%8.1f" of 3.5 gives five blanks before "3.5", "%-8.1f"
        // puts them after.
        if (width > piece.size())
            piece = left ? piece.leftJustified(width) : piece.rightJustified(width);
        out += piece;
    }
    // A format with no conversion at all, such as "abc" or "100%%", is rejected here.
    if (conversions != 1)
        badFormat(format);
    return out;
}

// --- dates -------------------------------------------------------------------

namespace {

// Day 0 is 30.12.1899, so 01.01.1900 is day 2.
const QDate kDayZero(1899, 12, 30);
constexpr double kMinDay = -693593;   // 01.01.0001
// WriteDateByPattern accepts day numbers from kMinDay up to, not including, kMaxDay.
constexpr double kMaxDay = 2958466;   // after 31.12.9999

// M is in neither set because it means month in the date part and minutes in the time part, so it
// joins whichever part it follows.
bool isDateLetter(QChar c) { return c == u'Y' || c == u'D'; }
bool isTimeLetter(QChar c) { return c == u'H' || c == u'S' || c == u'I' || c == u'N'; }

struct Token {
    QChar field;   // Y M D H N S (N: minutes), or null for a literal
    int run = 0;   // letters in the field
    QChar literal;
};

QList<Token> tokenize(const QString &part, bool timePart)
{
    QList<Token> tokens;
    for (qsizetype i = 0; i < part.size();) {
        QChar c = part.at(i);
        qsizetype j = i;
        while (j < part.size() && part.at(j) == c)
            ++j;
        QChar field;
        if (c == u'Y' || c == u'D' || c == u'H' || c == u'S')
            field = c;
        else if (c == u'M')
            field = timePart ? QChar(u'N') : QChar(u'M');
        else if (c == u'N' || c == u'I')
            field = u'N';
        if (field.isNull()) {
            tokens.append(Token{QChar(), 0, c});
            i += 1;
            continue;
        }
        // "MI" (minutes) is one field.
        if (!tokens.isEmpty() && tokens.back().field == u'N' && field == u'N' && timePart) {
            tokens.back().run += int(j - i);
        } else {
            tokens.append(Token{field, int(j - i), QChar()});
        }
        i = j;
    }
    return tokens;
}

// Reads the fields of one part; `lenient` lets a time stop early (seconds omitted).
bool readPart(const QList<Token> &tokens, const QString &text, bool lenient, int values[6], int digitsRead[6])
{
    // The position of a field letter here is its slot in values and digitsRead: Y 0, M 1, D 2, H
    // 3, N 4, S 5.
    static const QString fields = QStringLiteral("YMDHNS");
    qsizetype pos = 0;
    for (qsizetype t = 0; t < tokens.size(); ++t) {
        const Token &tok = tokens.at(t);
        // With lenient text that ends after the first token leaves the remaining fields as the
        // caller set them: "HH:NN:SS" reads "14:30" as 14:30 with seconds 0.
        if (pos >= text.size() && lenient && t > 0)
            return true;
        if (tok.field.isNull()) {
            if (pos >= text.size() || text.at(pos).toUpper() != tok.literal)
                return false;
            ++pos;
            continue;
        }
        // A field followed directly by another field, as in "YYYYMMDD", must read exactly its
        // run's digits, since nothing else marks the boundary; a field before a literal or at the
        // end reads up to 4 digits for a year and 2 otherwise, so "DD.MM.YYYY" also reads
        // "5.3.2024".
        const bool adjacent = t + 1 < tokens.size() && !tokens.at(t + 1).field.isNull();
        const int maxDigits = adjacent ? tok.run : (tok.field == u'Y' ? 4 : 2);
        int n = 0, count = 0;
        while (pos < text.size() && count < maxDigits && text.at(pos).unicode() >= u'0' && text.at(pos).unicode() <= u'9') {
            n = n * 10 + (text.at(pos).unicode() - u'0');
            ++pos;
            ++count;
        }
        if (count == 0 || (adjacent && count != tok.run))
            return false;
        const qsizetype k = fields.indexOf(tok.field);
        values[k] = n;
        digitsRead[k] = count;
    }
    // Text left over after the last token makes the read fail.
    return pos == text.size();
}

QString writePart(const QList<Token> &tokens, const QDate &date, const QTime &time)
{
    QString out;
    for (const Token &tok : tokens) {
        if (tok.field.isNull()) {
            out += tok.literal;
            continue;
        }
        int v = 0;
        // A one-letter field is written without padding, longer runs pad to 2; a year of run 1 or
        // 2 is written as its last two digits ("YY" of 2024 gives "24"), a longer run as four.
        int width = tok.run >= 2 ? 2 : 1;
        switch (tok.field.unicode()) {
        case u'Y':
            v = date.year();
            if (tok.run <= 2) {
                v %= 100;
                width = 2;
            } else {
                width = 4;
            }
            break;
        case u'M': v = date.month(); break;
        case u'D': v = date.day(); break;
        case u'H': v = time.hour(); break;
        case u'N': v = time.minute(); break;
        case u'S': v = time.second(); break;
        default: break;
        }
        out += QString::number(v).rightJustified(width, u'0');
    }
    return out;
}

} // namespace

// A character that is neither a date nor a time letter joins the part of the last letter seen, or
// the date part before any letter; "DD.MM.YYYY HH:NN" gives date part "DD.MM.YYYY" and time part
// "HH:NN".
TDatePattern ParseDatePattern(const QString &pattern)
{
    TDatePattern p;
    enum { None, Date, Time } current = None;
    for (const QChar c : pattern) {
        if (c == u' ') {
            current = None;
            continue;
        }
        if (isDateLetter(c))
            current = Date;
        else if (isTimeLetter(c))
            current = Time;
        (current == Time ? p.timePart : p.datePart) += c;
    }
    return p;
}

bool ReadDateByPattern(const TDatePattern &pattern, const QString &value, double &dayNumber)
{
    dayNumber = 0;
    if (!pattern.hasDate() && !pattern.hasTime())
        return true;
    const QString text = value.trimmed();
    QString datePortion, timePortion;
    // With both parts the text splits at its first blank; text without a blank is read as the date
    // alone, at midnight.
    if (pattern.hasDate() && pattern.hasTime()) {
        const qsizetype blank = text.indexOf(u' ');
        datePortion = blank < 0 ? text : text.left(blank);
        timePortion = blank < 0 ? QString() : text.mid(blank + 1).trimmed();
    } else if (pattern.hasDate()) {
        datePortion = text;
    } else {
        timePortion = text;
    }
    int values[6] = {0, 0, 0, 0, 0, 0};
    int digits[6] = {0, 0, 0, 0, 0, 0};
    double day = 0;
    if (pattern.hasDate()) {
        if (!readPart(tokenize(pattern.datePart, false), datePortion, false, values, digits))
            return false;
        int year = values[0];
        // Years read with one or two digits pivot at 50: "49" is 2049, "50" is 1950. A date part
        // without Y reads year 0 with no digits and so becomes 2000.
        if (digits[0] <= 2)
            year += year < 50 ? 2000 : 1900;
        const QDate date(year, values[1], values[2]);
        if (!date.isValid() || year < 1)
            return false;
        day = double(kDayZero.daysTo(date));
    }
    // An empty time portion leaves the time at midnight even when the pattern has a time part.
    if (!timePortion.isEmpty()) {
        if (!readPart(tokenize(pattern.timePart, true), timePortion, true, values, digits))
            return false;
        if (values[3] > 23 || values[4] > 59 || values[5] > 59)
            return false;
        // 12:00:00 adds 0.5 to the day number, 06:00:00 adds 0.25.
        day += (values[3] * 3600 + values[4] * 60 + values[5]) / 86400.0;
    }
    dayNumber = day;
    return true;
}

bool WriteDateByPattern(const TDatePattern &pattern, double dayNumber, QString &text)
{
    if (!std::isfinite(dayNumber) || dayNumber < kMinDay || dayNumber >= kMaxDay)
        return false;
    double whole = std::floor(dayNumber);
    // Seconds are rounded to the nearest whole second; a fraction that rounds up to a full day
    // moves to 00:00:00 of the next day, so 24:00 is never written. A negative number such as
    // -0.25 floors to day -1 with fraction 0.75, that is 29.12.1899 18:00.
    qint64 seconds = qint64(std::llround((dayNumber - whole) * 86400.0));
    if (seconds >= 86400) {
        whole += 1;
        seconds -= 86400;
    }
    const QDate date = kDayZero.addDays(qint64(whole));
    const QTime time = QTime(0, 0).addSecs(int(seconds));
    QStringList parts;
    if (pattern.hasDate())
        parts << writePart(tokenize(pattern.datePart, false), date, time);
    if (pattern.hasTime())
        parts << writePart(tokenize(pattern.timePart, true), date, time);
    // The date part and the time part are joined by a single blank.
    text = parts.join(u' ');
    return true;
}

double NowDayNumber()
{
    const QDateTime now = QDateTime::currentDateTime();
    return double(kDayZero.daysTo(now.date())) + now.time().msecsSinceStartOfDay() / 86400000.0;
}

} // namespace velaris
