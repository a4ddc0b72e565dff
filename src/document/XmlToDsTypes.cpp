// The type inference of the schemaless mapping: from the values the walk
// noted, in document order, the type letter and length of every column. A
// column starts with no type; values move it between N, F, D, T and C by the
// rules in note(), and a text column only grows.
#include "document/XmlToDsScan.h"

#include <QString>

#include <algorithm>
#include <limits>

namespace velaris::xmlmap {

namespace {

const QString kZeroDate = QStringLiteral("30.12.1899");

struct ValueInfo {
    int length = 0;         // in UTF-16 units, as the table counts
    bool integer = false;   // digits, "-" allowed only first
    bool maybeDate = false; // could match one of the date masks at all
};

ValueInfo analyse(const char *s, size_t n)
{
    ValueInfo v;
    bool integer = n > 0;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++v.length;
            if (unsigned(c - '0') > 9u) {
                if (!(i == 0 && c == '-'))
                    integer = false;
                // Every mask has "-" or "." after two digits within its first five characters.
                if ((c == '.' || c == '-') && i >= 2 && isDigit(s[i - 1]) && isDigit(s[i - 2]))
                    v.maybeDate = true;
            }
        } else {
            integer = false;
            if ((c & 0xC0) != 0x80)
                ++v.length;
            if (c >= 0xF0)
                ++v.length; // outside the basic plane: two UTF-16 units
        }
    }
    v.integer = integer;
    v.maybeDate = v.maybeDate && n >= 10;
    return v;
}

// N, or F when the value does not fit 32 bits; a column that is F stays F.
// A value beyond 64 bits makes the column a string column.
char integerType(const char *s, size_t n, char current)
{
    const bool negative = s[0] == '-';
    if (negative && n == 1)
        return 'C';
    unsigned long long magnitude = 0;
    for (size_t i = negative ? 1 : 0; i < n; ++i) {
        const unsigned d = unsigned(s[i] - '0');
        if (magnitude > (std::numeric_limits<unsigned long long>::max() - d) / 10)
            return 'C';
        magnitude = magnitude * 10 + d;
    }
    const unsigned long long limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
    if (magnitude > limit)
        return 'C';
    const bool fits32 = negative ? magnitude <= 2147483648ULL : magnitude <= 2147483647ULL;
    if (!fits32 || current == 'F')
        return 'F';
    return 'N';
}

void note(Column &c, const char *s, size_t n)
{
    if (n == 0) {
        if (c.dateName)
            c.type = 'D';
        return;
    }
    // A text column only grows: a value of no more bytes than the longest so
    // far cannot be longer in UTF-16 units either.
    if (c.type == 'C' && n <= size_t(c.maxLength))
        return;
    // The steady states of a column, decided without a general look at the
    // value: a date or date-time column meeting another date of its shape, a
    // number column meeting another integer.
    if (c.type == 'D' || c.type == 'T') {
        const int shape = exactShape(s, n);
        if (c.type == 'D' ? shape >= 0 && shape <= 2 && !(shape == 2 && std::memcmp(s, "30.12.1899", 10) == 0) : shape >= 3) {
            c.maxLength = std::max(c.maxLength, int(n));
            return;
        }
    } else if ((c.type == 'N' || c.type == 'F') && n <= 18) {
        // Up to 18 characters an integer cannot overflow on the way.
        const bool negative = s[0] == '-';
        long long magnitude = 0;
        size_t i = negative ? 1 : 0;
        for (; i < n && isDigit(s[i]); ++i)
            magnitude = magnitude * 10 + (s[i] - '0');
        if (i == n && n > size_t(negative)) {
            c.maxLength = std::max(c.maxLength, int(n));
            const bool fits32 = negative ? magnitude <= 2147483648LL : magnitude <= 2147483647LL;
            if (!fits32)
                c.type = 'F';
            return;
        }
    }
    const ValueInfo v = analyse(s, n);
    if (v.length > c.maxLength)
        c.maxLength = v.length;
    switch (c.type) {
    case 'C':
        return;
    case 'N':
    case 'F':
        c.type = v.integer ? integerType(s, n, c.type) : 'C';
        return;
    default:
        break;
    }
    // No type yet, D or T.
    if (v.maybeDate) {
        const int shape = exactShape(s, n);
        if (shape >= 3) {
            if (c.type != 'D') {
                c.type = 'T';
                return;
            }
        } else if (shape >= 0) {
            if (shape != 2 || std::memcmp(s, "30.12.1899", 10) != 0) {
                c.type = 'D';
                return;
            }
        } else {
            const QString value = QString::fromUtf8(s, qsizetype(n));
            const TFMask::Match m = dateMatcher().match(value);
            if (m.maskIndex >= 3 && m.text != kZeroDate && c.type != 'D') {
                c.type = 'T';
                return;
            }
            if (m.maskIndex >= 0 && m.maskIndex <= 2 && m.text.size() == value.size() && m.text != kZeroDate) {
                c.type = 'D';
                return;
            }
        }
    }
    if (c.dateName) {
        c.type = 'D';
        return;
    }
    c.type = v.integer ? integerType(s, n, c.type) : 'C';
}

} // namespace

const TFMask &dateMatcher()
{
    static const TFMask matcher(TFMask::dateMasks());
    return matcher;
}

void inferTypes(ColumnSet &columns, ScanPart &part, bool ownColumns)
{
    std::vector<int> to;
    bool same = true; // the part met its columns in the same order as the parts before
    if (!ownColumns) {
        for (const Column &c : part.columns.columns()) {
            to.push_back(columns.find(c.name.constData()));
            same = same && to.back() == int(to.size() - 1);
        }
    }
    const bool remap = !ownColumns && !same;
    for (Token &t : part.tokens) {
        if (t.kind == Token::Record)
            continue;
        if (remap)
            t.column = to[size_t(t.column)];
        if (t.noted)
            note(columns.columns()[size_t(t.column)], t.text, t.length);
    }
}

} // namespace velaris::xmlmap
