/*
 * Builds the declaration's object tree from a descriptor table and moves values between that tree,
 * the window's controls and XML text. TDescriptor groups the descriptor records by document and
 * parent id, links each record to its children, and indexes each group by lower-case tag. Each
 * TMnsObject takes a group as its attributes, and container attributes make child objects through
 * AddChild, each child in a single memory block. A value lives in its slot, in a bound control or,
 * for a grid column, in the grid cell itself, so reads go through rawText or rawView and writes
 * through setValue or setGridLatin1. Reading walks a parsed XML tree and finds attributes by tag
 * with a moving hint. Writing produces the service text (ToXml, ToDeclineXml) or the local file
 * bytes (AppendFileXml), using the shared number, money, date and entity helpers in decl.
 */
#include "declaration/MnsDocument.h"

#include "common/Messenger.h"
#include "document/DateMask.h"
#include "document/LList.h"
#include "document/MemTable.h"
#include "document/XmlTree.h"

#include <QBuffer>
#include <QDate>
#include <QFile>
#include <QVarLengthArray>

#include <algorithm>
#include <bit>
#include <functional>
#include <cstdio>
#include <cstring>

namespace velaris {

// ---------------------------------------------------------------- texts

namespace decl {

// Escapes the four characters with replacements that run one after another, so the ampersands
// added by the first two are escaped again. For example, "a<b" becomes "a&lt;b" and then
// "a&#38;lt;b", and "A&B" becomes "A&#38;B". Text containing none of the four is returned as it
// is, without a copy.
QString WriterEscape(const QString &text)
{
    bool special = false;
    for (const QChar c : text)
        if (c == u'<' || c == u'>' || c == u'&' || c == u'"') {
            special = true;
            break;
        }
    if (!special)
        return text;
    QString s = text;
    s.replace(u'<', QLatin1String("&lt;"));
    s.replace(u'>', QLatin1String("&gt;"));
    s.replace(u'&', QLatin1String("&#38;"));
    s.replace(u'"', QLatin1String("&quot;"));
    return s;
}

namespace {
// The writer's entities, each paired by index with the character it stands for. "&#38;" comes
// last, so in WriterUnescape the "&" it gives back cannot start another match in the same pass. As
// a result "&#38;lt;" turns into the text "&lt;", not into "<".
const char *const kEntities[] = {"&lt;", "&gt;", "&quot;", "&amp;quot;", "&#38;"};
const char *const kEntityChars[] = {"<", ">", "\"", "\"", "&"};

// Holds the lower- and upper-case form of each entity, made once. "&LT;" is matched as well as
// "&lt;", but mixed case such as "&Lt;" is not.
struct TEntityPatterns {
    QString lower[5], upper[5];
    TEntityPatterns()
    {
        for (int i = 0; i < 5; ++i) {
            lower[i] = QLatin1String(kEntities[i]);
            upper[i] = lower[i].toUpper();
        }
    }
};

const TEntityPatterns &entityPatterns()
{
    // Built on first use and shared by HasWriterEntity and WriterUnescape.
    static const TEntityPatterns patterns;
    return patterns;
}
} // namespace

// Nothing is replaced unless one of the texts is there to begin with: an "&" of
// ordinary text ("A & B") costs no copy.
bool HasWriterEntity(QStringView text)
{
    // Scans for "&" and tries the five patterns only where the next character can start one; the
    // first match anywhere returns true. A trailing "&" with nothing after it reads NUL as its
    // next character and is skipped.
    const char16_t *p = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype at = 0; at < n; ++at) {
        if (p[at] != u'&')
            continue;
        // Every text starts "&l", "&g", "&q", "&a" or "&#" in either case: an
        // ampersand of ordinary text ("A & B") is passed at once.
        const char16_t next = at + 1 < n ? p[at + 1] : u'\0';
        switch (next) {
        case u'l': case u'g': case u'q': case u'a': case u'#':
        case u'L': case u'G': case u'Q': case u'A':
            break;
        default:
            continue;
        }
        const TEntityPatterns &patterns = entityPatterns();
        const QStringView rest = text.mid(at);
        for (int i = 0; i < 5; ++i)
            if (rest.startsWith(patterns.lower[i]) || rest.startsWith(patterns.upper[i]))
                return true;
    }
    return false;
}

// Undoes the writer's entities in two passes: lower-case patterns first, then upper-case, each
// pass in kEntities order. "A&#38;B" gives "A&B". "&#38;quot;" loses "&#38;" only in the last step
// of the first pass, which leaves the text "&quot;"; the upper-case pass does not match that
// either.
QString WriterUnescape(const QString &text)
{
    if (!HasWriterEntity(text))
        return text;
    const TEntityPatterns &patterns = entityPatterns();
    const char *const *chars = kEntityChars;
    QString s = text;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < 5; ++i)
            s.replace(pass ? patterns.upper[i] : patterns.lower[i], QLatin1String(chars[i]));
    return s;
}

// Removes blanks and no-break spaces (code 160) and turns a decimal comma into a point, so "1
// 234,50" gives "1234.50". It does not check that the result is a number. Text with none of the
// three characters is returned without a copy.
QString PlainNumber(const QString &text)
{
    bool plain = true;
    for (const QChar c : text)
        if (c == u' ' || c.unicode() == 160 || c == u',') {
            plain = false;
            break;
        }
    if (plain)
        return text;
    QString s;
    s.reserve(text.size());
    for (const QChar c : text) {
        if (c == u' ' || c.unicode() == 160)
            continue;
        s += c == u',' ? QChar(u'.') : c;
    }
    return s;
}

// Works like PlainNumber, but the cleaned characters go into the caller's stack buffer and the
// returned view points into it. The view is therefore valid only while buffer lives and stays
// unchanged. Text that needs no change comes back as the same view.
QStringView PlainNumberView(QStringView text, QVarLengthArray<char16_t, 64> &buffer)
{
    for (const QChar c : text)
        if (c == u' ' || c.unicode() == 160 || c == u',') {
            for (const QChar k : text)
                if (k != u' ' && k.unicode() != 160)
                    buffer.append(k == u',' ? u'.' : k.unicode());
            return QStringView(buffer.constData(), buffer.size());
        }
    return text;
}

namespace {
// True for an optional sign, then digits with at most one point, and at least one digit. "-12.5"
// and ".5" pass; "." and "1.2.3" do not. dot receives the point's index, or -1 if there is none.
// The sign is not counted as a digit.
bool isDecimal(QStringView s, qsizetype *dot)
{
    qsizetype i = 0, digits = 0;
    *dot = -1;
    if (i < s.size() && (s.at(i) == u'-' || s.at(i) == u'+'))
        ++i;
    for (; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c >= u'0' && c <= u'9')
            ++digits;
        else if (c == u'.' && *dot < 0)
            *dot = i;
        else
            return false;
    }
    return digits > 0;
}
} // namespace

// NormaliseMoney as a part of the text and a tail to append, without a copy.
void NormalisedMoneyParts(QStringView text, QStringView *head, QLatin1StringView *tail)
{
    // head is always a prefix of text, and tail is one of "", ".0" or "0", so the normalised sum
    // is head followed by tail. Text that is not decimal is left whole.
    qsizetype dot = -1;
    *head = text;
    *tail = QLatin1StringView();
    if (!isDecimal(text, &dot))
        return;
    // No point: "12" gives head "12" and tail ".0".
    if (dot < 0) {
        *tail = QLatin1StringView(".0");
        return;
    }
    qsizetype end = text.size();
    // Trailing zeros of the fraction are cut, so "12.500" gives "12.5".
    while (end > dot + 1 && text.at(end - 1) == u'0')
        --end;
    // All fraction digits were zeros: "12.00" keeps "12." and takes the tail "0", which makes
    // "12.0".
    if (end == dot + 1) {
        *head = text.left(dot + 1);
        *tail = QLatin1StringView("0");
        return;
    }
    *head = text.left(end);
}

QString NormaliseMoney(const QString &text)
{
    QStringView head;
    QLatin1StringView tail;
    NormalisedMoneyParts(text, &head, &tail);
    // The original text is returned when nothing was cut and nothing needs adding.
    if (tail.isEmpty() && head.size() == text.size())
        return text;
    // One text made for the two parts.
    QString out(head.size() + tail.size(), Qt::Uninitialized);
    char16_t *w = reinterpret_cast<char16_t *>(out.data());
    std::copy(head.utf16(), head.utf16() + head.size(), w);
    for (qsizetype i = 0; i < tail.size(); ++i)
        w[head.size() + i] = char16_t(static_cast<unsigned char>(tail.at(i).toLatin1()));
    return out;
}

// Puts a blank before every group of three integer digits, counting from the point, and leaves the
// sign and fraction as they are. Worked example: "-1234567.5" has sign 1 and intLen 7, so blanks
// go before the digits at i = 1 and i = 4, giving "-1 234 567.5"; the output size is 10 + (7 - 1)
// / 3 = 12. Text that is not decimal, or has three integer digits or fewer, is returned unchanged.
QString GroupThousands(const QString &text)
{
    qsizetype dot = -1;
    if (!isDecimal(text, &dot))
        return text;
    const qsizetype sign = (text.startsWith(u'-') || text.startsWith(u'+')) ? 1 : 0;
    const qsizetype intEnd = dot < 0 ? text.size() : dot;
    const qsizetype intLen = intEnd - sign;
    if (intLen <= 3)
        return text;
    QString out(text.size() + (intLen - 1) / 3, Qt::Uninitialized);
    QChar *w = out.data();
    const QChar *in = text.constData();
    if (sign)
        *w++ = in[0];
    for (qsizetype i = 0; i < intLen; ++i) {
        if (i && (intLen - i) % 3 == 0)
            *w++ = u' ';
        *w++ = in[sign + i];
    }
    for (qsizetype i = intEnd; i < text.size(); ++i)
        *w++ = in[i];
    return out;
}

// What GroupThousands(NormaliseMoney(PlainNumber(text))) gives, appended to out
// without the texts in between (a grid shows thousands of sums).
void AppendMoneyDisplay(QStringView text, QVarLengthArray<char16_t, 64> &out)
{
    // Each stage writes into its own stack buffer and passes a view on. head is copied into joined
    // only when a money tail has to be appended. The grouping then repeats GroupThousands on that
    // view, appending to out instead of building a string.
    QVarLengthArray<char16_t, 64> plain;
    text = PlainNumberView(text, plain);
    QStringView head;
    QLatin1StringView tail;
    NormalisedMoneyParts(text, &head, &tail);
    QVarLengthArray<char16_t, 64> joined;
    QStringView money = head;
    if (!tail.isEmpty()) {
        joined.append(head.utf16(), head.size());
        for (const char c : tail)
            joined.append(char16_t(static_cast<unsigned char>(c)));
        money = QStringView(joined.constData(), joined.size());
    }
    qsizetype dot = -1;
    const char16_t *in = money.utf16();
    if (!isDecimal(money, &dot)) {
        out.append(in, money.size());
        return;
    }
    const qsizetype sign = (money.startsWith(u'-') || money.startsWith(u'+')) ? 1 : 0;
    const qsizetype intEnd = dot < 0 ? money.size() : dot;
    const qsizetype intLen = intEnd - sign;
    if (intLen <= 3) {
        out.append(in, money.size());
        return;
    }
    if (sign)
        out.append(in[0]);
    for (qsizetype i = 0; i < intLen; ++i) {
        if (i && (intLen - i) % 3 == 0)
            out.append(u' ');
        out.append(in[sign + i]);
    }
    out.append(in + intEnd, money.size() - intEnd);
}

QDate ReadDate(const QString &text) { return ReadDate(QStringView(text)); }

// A bare date of one of the three forms, ten characters, read without QDate:
// -1 when the text is none of them, 0 when it is no date (or the zero date),
// 1 with the fields set.
int ReadBareDate(QStringView text, int *year, int *month, int *day)
{
    // Only the exact ten-character forms are tried here. Text such as "1.2.2024", or a date
    // followed by a time, returns -1 and is left to the mask search in ReadDate.
    if (text.size() != 10)
        return -1;
    const char16_t *p = text.utf16();
    auto digit = [p](int i) { return p[i] >= u'0' && p[i] <= u'9'; };
    auto number = [p](int at, int n) {
        int v = 0;
        for (int i = 0; i < n; ++i)
            v = v * 10 + (p[at + i] - u'0');
        return v;
    };
    int y = 0, m = 0, d = 0;
    // yyyy-MM-dd: the characters at 4 and 7 must both be "-", and the other eight must all be
    // digits.
    if (p[4] == u'-' && p[7] == u'-' && digit(0) && digit(1) && digit(2) && digit(3) && digit(5) && digit(6)
        && digit(8) && digit(9)) {
        y = number(0, 4);
        m = number(5, 2);
        d = number(8, 2);
    } else if (p[2] == p[5] && (p[2] == u'-' || p[2] == u'.') && digit(0) && digit(1) && digit(3) && digit(4)
               && digit(6) && digit(7) && digit(8) && digit(9)) {
        d = number(0, 2);
        m = number(3, 2);
        y = number(6, 4);
    } else {
        return -1;
    }
    // What QDate takes: no year 0, the Gregorian months and leap years.
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Month and day ranges are checked here so that QDate is never asked to build an invalid date.
    // "2023-02-29" gives 0; "2024-02-29" gives 1, since 2024 is a leap year.
    if (y == 0 || m < 1 || m > 12 || d < 1)
        return 0;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > days[m - 1] + (m == 2 && leap ? 1 : 0))
        return 0;
    // The zero date counts as no date, the same as in ReadDate's mask branch.
    if (y == 1899 && m == 12 && d == 30)
        return 0;
    *year = y;
    *month = m;
    *day = d;
    return 1;
}

// Bare forms are read through ReadBareDate. Only other text is turned into a QString and searched
// against the three date masks in turn. The first mask found decides the result: if its match
// holds an impossible date, the later masks are not tried.
QDate ReadDate(QStringView text)
{
    // Masks and the order of the day, month and year fields in each.
    static const struct {
        // Offsets from the start of a mask's match. The first mask reads the year at 0, the month
        // at 5 and the day at 8. The other two read the day at 0, the month at 3 and the year at
        // 6.
        int day, month, year;
    } fields[] = {{8, 5, 0}, {0, 3, 6}, {0, 3, 6}};
    const QStringList &masks = TFMask::dateMasks();
    static const QDate zeroDate(1899, 12, 30);
    // Reads a fixed number of characters as decimal digits without checking them; the positions
    // come from a mask match.
    auto number = [&text](qsizetype at, int digits) {
        int v = 0;
        for (int i = 0; i < digits; ++i)
            v = v * 10 + (text.at(at + i).unicode() - '0');
        return v;
    };
    // The usual case, a bare date in one of the three forms, without the mask search.
    int y = 0, m = 0, d = 0;
    switch (ReadBareDate(text, &y, &m, &d)) {
    case 1:
        return QDate(y, m, d);
    case 0:
        return {};
    default:
        break;
    }
    // Only the mask search needs a QString of the whole text.
    const QString whole = text.toString();
    for (int i = 0; i < 3; ++i) {
        const qsizetype pos = TFMask::find(masks.at(i), whole);
        if (pos < 0)
            continue;
        const QDate date(number(pos + fields[i].year, 4), number(pos + fields[i].month, 2), number(pos + fields[i].day, 2));
        // An impossible date or the zero date gives an invalid QDate, which callers treat as no
        // date.
        if (!date.isValid() || date == zeroDate)
            return {};
        return date;
    }
    return {};
}

// Applies standard attribute escaping in one pass, "&" included: A&"B gives A&amp;&quot;B. Unlike
// WriterEscape, it always builds a new string and never escapes an ampersand twice.
QString XmlAttrEscape(const QString &text)
{
    QString s;
    s.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': s += QLatin1String("&amp;"); break;
        case '<': s += QLatin1String("&lt;"); break;
        case '>': s += QLatin1String("&gt;"); break;
        case '"': s += QLatin1String("&quot;"); break;
        default: s += c; break;
        }
    }
    return s;
}

} // namespace decl

// ---------------------------------------------------------------- descriptor

TAttrType AttrTypeOfCode(const QString &code)
{
    // Maps the descriptor's type codes. Both "S" and "GUID" give a string type. Any other code,
    // including a lower-case one, gives atUnknown.
    static const QHash<QString, TAttrType> codes = {
        {QStringLiteral("NK"), TAttrType::atKey},       {QStringLiteral("NL"), TAttrType::atLink},
        {QStringLiteral("N"), TAttrType::atNumber},     {QStringLiteral("M"), TAttrType::atMoney},
        {QStringLiteral("S"), TAttrType::atString},     {QStringLiteral("D"), TAttrType::atDate},
        {QStringLiteral("RF"), TAttrType::atRecForm},   {QStringLiteral("RT"), TAttrType::atRecTable},
        {QStringLiteral("GUID"), TAttrType::atString},  {QStringLiteral("KL"), TAttrType::atClassif},
        {QStringLiteral("SP"), TAttrType::atCatalog},   {QStringLiteral("BOOL"), TAttrType::atBool},
    };
    return codes.value(code, TAttrType::atUnknown);
}

namespace {
// Key of a group, meaning the records of one document that share one parent id. Building the same
// key from a record's own id finds that record's children.
QString groupKey(const QString &document, const QString &parentId) { return document + u'/' + parentId; }

// "yyyy-MM-dd" (iso) or "dd.MM.yyyy" without the calendar machinery of QDate::toString.
QString dateText(const QDate &date, bool iso)
{
    // A year outside 1 to 9999 does not fit the fixed ten characters, so it takes snprintf's form,
    // which may be longer or carry a minus sign.
    int y = 0, m = 0, d = 0;
    date.getDate(&y, &m, &d);
    if (y < 1 || y > 9999) {
        char buf[32];
        const int n = iso ? std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d)
                          : std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d, m, y);
        return QString::fromLatin1(buf, n);
    }
    // Dates are read and written for every row of the goods: digits placed directly.
    QString s(10, Qt::Uninitialized);
    char16_t *p = reinterpret_cast<char16_t *>(s.data());
    // two writes a value from 0 to 99 as two digits. four splits the year into hundreds and the
    // rest, so 2024 gives "20" and then "24".
    auto two = [](char16_t *at, int v) {
        at[0] = char16_t(u'0' + v / 10);
        at[1] = char16_t(u'0' + v % 10);
    };
    auto four = [&two](char16_t *at, int v) {
        two(at, v / 100);
        two(at + 2, v % 100);
    };
    if (iso) {
        four(p, y);
        p[4] = u'-';
        two(p + 5, m);
        p[7] = u'-';
        two(p + 8, d);
    } else {
        two(p, d);
        p[2] = u'.';
        two(p + 3, m);
        p[5] = u'.';
        four(p + 6, y);
    }
    return s;
}

// displayForm of a date appended to out: "dd.MM.yyyy", nothing for no date.
void appendDateDisplay(QStringView value, QVarLengthArray<char16_t, 64> &out)
{
    // Bare forms give their fields directly, and only other text is read through the masks. A
    // result of 0 (no date, or the zero date) writes nothing, just as displayForm would give an
    // empty text.
    int y = 0, m = 0, d = 0;
    const int bare = decl::ReadBareDate(value, &y, &m, &d);
    if (bare == 0)
        return;
    QDate date;
    if (bare < 0) {
        date = decl::ReadDate(value);
        if (!date.isValid())
            return;
        date.getDate(&y, &m, &d);
    }
    // Only a date read through the masks can reach this branch, because a bare date always has a
    // year from 1 to 9999.
    if (y < 1 || y > 9999) {
        const QString text = dateText(date, false);
        out.append(reinterpret_cast<const char16_t *>(text.constData()), text.size());
        return;
    }
    // Grows out by ten units and fills them in place: 5 March 2024 gives "05.03.2024".
    const qsizetype at = out.size();
    out.resize(at + 10);
    char16_t *p = out.data() + at;
    p[0] = char16_t(u'0' + d / 10);
    p[1] = char16_t(u'0' + d % 10);
    p[2] = u'.';
    p[3] = char16_t(u'0' + m / 10);
    p[4] = char16_t(u'0' + m % 10);
    p[5] = u'.';
    p[6] = char16_t(u'0' + y / 1000);
    p[7] = char16_t(u'0' + y / 100 % 10);
    p[8] = char16_t(u'0' + y / 10 % 10);
    p[9] = char16_t(u'0' + y % 10);
}

// A name the file writer may put out as it is: ASCII letters, digits, "_", ":", "-", "."
// and not starting with a digit, "-" or ".".
bool isPlainXmlName(const QString &name)
{
    // An empty name is not plain, so a record with an empty tag makes the file writer fail.
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        // Letters, "_" and ":" may appear anywhere; digits, "-" and "." only after the first
        // character. "a-1" passes; "1a", "-a" and ".a" do not. Any non-ASCII character fails.
        const bool start = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u':';
        const bool inner = (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
        if (!(start || (i > 0 && inner)))
            return false;
    }
    return true;
}

// Shared empty group for parents without children, so Children and the children pointers never
// give null.
const std::vector<TAttrDescr> &emptyGroup()
{
    static const std::vector<TAttrDescr> none;
    return none;
}
} // namespace

// Builds every group in one pass over the table, then links children and builds the tag indexes.
// The groups must not change afterwards, because both the children pointers and the index keys are
// addresses of the group vectors inside m_groups.
TDescriptor::TDescriptor(const TMemTable &table)
{
    // A column missing from the table gives index -1, and cell then returns an empty text for
    // every row.
    auto col = [&table](const char *name) { return table.FieldIndex(QString::fromLatin1(name)); };
    const int cId = col("ID"), cDoc = col("ID_DOCUMENT"), cName = col("NAME"), cType = col("ATTR_TYPE"),
              cTag = col("XML_TAG"), cDescr = col("DESCRIPTION"), cPos = col("FORM_POSITION"),
              cControl = col("FORM_CONTROL"), cTable = col("DB_TABLE"), cColumn = col("DB_TAB_COLUMN"),
              cParent = col("PARENT_ATTR_ID"), cDrop = col("DROP_IF_EMPTY");
    auto cell = [&table](int row, int c) { return c >= 0 ? table.Cell(row, c).trimmed() : QString(); };
    for (int r = 0; r < table.StoredCount(); ++r) {
        TAttrDescr d;
        d.XmlTag = cell(r, cTag);
        const QString type = cell(r, cType);
        // Records without a tag or a type are skipped entirely and are not counted in m_size.
        if (d.XmlTag.isEmpty() || type.isEmpty())
            continue;
        d.AttrType = AttrTypeOfCode(type);
        d.Id = cell(r, cId);
        d.IdDocument = cell(r, cDoc);
        d.Name = cell(r, cName);
        d.Description = cell(r, cDescr);
        d.FormPosition = cell(r, cPos);
        d.FormControlName = cell(r, cControl);
        d.DbTable = cell(r, cTable);
        d.DbTabColumn = cell(r, cColumn);
        d.IdParent = cell(r, cParent);
        d.DropIfEmpty = cell(r, cDrop);
        bool ok = false;
        // FORM_POSITION also serves as the record's grid column: "3" gives 3. An empty, negative
        // or non-numeric position gives -1, which keeps the value out of grid cells.
        const int column = d.FormPosition.toInt(&ok);
        d.column = ok && column >= 0 ? column : -1;
        // Name also holds the radio values: "A,B,C" makes index 1 stand for "B".
        if (!d.Name.isEmpty())
            d.radioValues = d.Name.split(u',');
        // Computed once per record so that reading and writing can compare and write bytes without
        // converting the tag each time.
        d.tagUtf8 = d.XmlTag.toUtf8();
        d.isSpec = d.DbTable.contains(QLatin1String("SPEC"));
        d.isZeroOne = d.XmlTag == u"in_return" || d.XmlTag == u"new_price";
        d.isOrderPril = d.XmlTag.compare(QLatin1String("order_pril"), Qt::CaseInsensitive) == 0;
        d.drop = d.DropIfEmpty == u"1";
        d.plainTag = isPlainXmlName(d.XmlTag);
        d.bound = !d.FormControlName.isEmpty();
        d.tagLower = d.tagUtf8.toLower();
        // Records of a group keep the table's order, and that order becomes the attribute order of
        // every object built from the group.
        m_groups[groupKey(d.IdDocument, d.IdParent)].push_back(std::move(d));
        ++m_size;
    }
    // Each record finds its children without building the key again (the groups move no more).
    for (auto it = m_groups.begin(); it != m_groups.end(); ++it)
        for (TAttrDescr &d : it.value()) {
            // A record's children are the group, within the same document, whose parent id equals
            // the record's own id.
            const auto children = m_groups.constFind(groupKey(d.IdDocument, d.Id));
            d.children = children == m_groups.cend() ? &emptyGroup() : &children.value();
        }
    for (const std::vector<TAttrDescr> &group : std::as_const(m_groups)) {
        // Each group gets an index keyed by the group's address.
        TTagIndex &index = m_indexes[&group];
        index.usable = true;
        for (size_t i = 0; i < group.size(); ++i) {
            const QByteArray &tag = group[i].tagLower;
            // The index is usable only when every lower-case tag of the group is ASCII, because
            // findByTagUtf8 lowercases only ASCII letters.
            for (const char c : tag)
                index.usable = index.usable && static_cast<unsigned char>(c) < 0x80;
            // Storing container positions lets freeAttributes and clearGrid visit only the
            // containers of a row.
            if (group[i].AttrType == TAttrType::atRecForm || group[i].AttrType == TAttrType::atRecTable)
                index.containers.push_back(int(i));
            // Only the first key, link and order_pril record of a group is kept.
            if (group[i].AttrType == TAttrType::atKey && index.key < 0)
                index.key = int(i);
            if (group[i].AttrType == TAttrType::atLink && index.link < 0)
                index.link = int(i);
            if (group[i].isOrderPril && index.orderPril < 0)
                index.orderPril = int(i);
            // A tag that appears twice is marked -1, which makes lookup fall back to the linear
            // search.
            const auto [it, added] = index.tags.emplace(std::string_view(tag.constData(), size_t(tag.size())), int(i));
            if (!added)
                it->second = -1;
        }
    }
}

// Null for a group this descriptor did not build, such as the shared empty one; objects built from
// such a group search linearly.
const TTagIndex *TDescriptor::IndexOf(const std::vector<TAttrDescr> &group) const
{
    const auto it = m_indexes.find(&group);
    return it == m_indexes.end() ? nullptr : &it->second;
}

// An unknown document or parent gives the shared empty group.
const std::vector<TAttrDescr> &TDescriptor::Children(const QString &document, const QString &parentId) const
{
    const auto it = m_groups.constFind(groupKey(document, parentId));
    return it == m_groups.cend() ? emptyGroup() : *it;
}

// ---------------------------------------------------------------- collections

void TMnsObjItemFree::operator()(TMnsObjItem *item) const
{
    // Runs the object's destructor before the item's, then frees the single block. AddChild places
    // the item at the start of the block, so the item's address is the block's address.
    if (!item)
        return;
    if (item->m_object)
        item->m_object->~TMnsObject();
    item->~TMnsObjItem();
    ::operator delete(item);
}

// Grows only, copying the stored pointers. A list lent room through adopt frees none of it, and
// owns the new room from then on.
void TMnsAttrList::reserve(size_t capacity)
{
    if (capacity <= m_capacity)
        return;
    auto *data = static_cast<TMnsAttribute **>(::operator new(capacity * sizeof(TMnsAttribute *)));
    if (m_size)
        std::memcpy(data, m_data, m_size * sizeof(TMnsAttribute *));
    if (m_own)
        ::operator delete(m_data);
    m_data = data;
    m_capacity = capacity;
    m_own = true;
}

// Sets the first size entries to null; any pointers already there are overwritten, not destroyed.
void TMnsAttrList::resizeEmpty(size_t size)
{
    reserve(size);
    std::fill(m_data, m_data + size, nullptr);
    m_size = size;
}

// Takes room the list does not own and sets the size to 0; any owned room is freed first.
void TMnsAttrList::adopt(TMnsAttribute **room, size_t capacity)
{
    if (m_own)
        ::operator delete(m_data);
    m_data = room;
    m_size = 0;
    m_capacity = capacity;
    m_own = false;
}

// Linear search by address; returns -1 when the object is not a child here.
int TMnsObjects::IndexOf(const TMnsObject *object) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i]->MnsObject() == object)
            return int(i);
    return -1;
}

// ---------------------------------------------------------------- attribute

TMnsAttribute::TMnsAttribute(TMnsObject *parent, const TAttrDescr *descr, TMnsSlot *slot)
    : TMnsValue(descr, parent, slot)
{
}

TMnsAttribute::~TMnsAttribute()
{
    // Children first: a child's sub-window lives on this object's form.
    while (!m_children.m_items.empty())
        m_children.m_items.pop_back();
}


// Linear search of the parent's list by address; returns -1 when this attribute is not in it.
int TMnsAttribute::OrderNum() const
{
    const auto &list = m_parent->m_attributes;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == this)
            return int(i);
    return -1;
}

QString TMnsAttribute::DisplayName() const
{
    // Without a description, the name carries the attribute's position: the third attribute is
    // "TMnsAttribute2".
    return d->Description.isEmpty() ? QStringLiteral("TMnsAttribute%1").arg(OrderNum()) : d->Description;
}

TRuleObject *TMnsAttribute::Child(qsizetype index) const { return children().Object(int(index)); }

TMnsObjects &TMnsAttribute::children() const
{
    return m_children;
}

// Made on first use, so an attribute that never gets an error or its own control name keeps only a
// null pointer.
TMnsAttribute::TExtra &TMnsAttribute::extra()
{
    if (!m_extra)
        m_extra = std::make_unique<TExtra>();
    return *m_extra;
}

// The name is stored even when empty, and the flag stays set, so from then on FormControlName
// ignores the descriptor's name.
void TMnsAttribute::SetFormControlName(const QString &name)
{
    extra().controlName = name;
    m_slot->ownControlName = true;
    // A new binding starts without an error (the old control keeps its mark).
    if (!name.isEmpty())
        m_extra->error.clear();
    bindNamedControl(name);
}

// Before unbinding, a value held in a grid cell is copied back into the slot and recorded through
// noteValue. That way it survives the change, and its slot is destroyed along with the others.
void TMnsValue::bindNamedControl(const QString &name)
{
    if (inGridCell()) {
        m_slot->value = rawText(); // the cell held the value
        m_parent->noteValue(m_slot);
    }
    m_slot->control = nullptr;
    m_slot->kind = TControlBinding::Kind::Other;
    if (name.isEmpty())
        return;
    // Without a form the attribute stays unbound. A name the form does not have leaves a null
    // control, through attachControl.
    TControlHost *host = m_parent->ParentForm();
    if (!host)
        return;
    attachControl(host->FindControl(name));
}

// Stores the control and its kind once, so later reads and writes switch on the stored kind
// instead of asking the control again.
void TMnsValue::attachControl(TControlBinding *control)
{
    m_slot->control = control;
    if (!control)
        return;
    m_slot->kind = control->kind();
    TControlBinding *const m_control = control;
    switch (m_slot->kind) {
    case TControlBinding::Kind::Classif: {
        // A classifier control is given the descriptor's Name as its classifier, whether the type
        // is a catalog, and the list of that name from the parent's list data sets when there is
        // one.
        TLStrItem *table = m_parent->ListDataSets() ? m_parent->ListDataSets()->Items().Find(d->Name) : nullptr;
        m_control->setClassifier(d->Name, d->AttrType == TAttrType::atCatalog, table);
        break;
    }
    case TControlBinding::Kind::Grid:
        // A grid bound from a row of a table gets tag 1; DeleteChild sets a SPEC grid's tag back
        // to 0 when it empties it.
        if (m_parent->ParentAttribute() && m_parent->ParentAttribute()->AttrType() == TAttrType::atRecTable)
            m_control->setTag(1);
        break;
    default:
        break;
    }
}

bool TMnsValue::inGridCell() const
{
    // All three conditions are needed: a value with column -1 keeps its text in the slot even when
    // bound to a grid.
    return m_slot->control && d->column >= 0 && m_slot->kind == TControlBinding::Kind::Grid;
}

// For a value in a grid cell the slot is empty, so the cell is read instead.
QString TMnsAttribute::Value() const { return inGridCell() ? rawText() : m_slot->value; }

// Data rows follow the grid's fixed rows, so with one header row the first object of a table is
// grid row 1. Valid only while a control is bound.
int TMnsValue::gridRow() const { return m_parent->OrderNum() + m_slot->control->fixedRows(); }

// Reads the value from wherever it lives. An unbound attribute, or one of kind Other, returns its
// slot text. A grid column reads its cell, and returns empty for a row the grid does not have yet.
QString TMnsValue::rawText() const
{
    TControlBinding *const m_control = m_slot->control;
    const QString &m_value = m_slot->value;
    if (!m_control)
        return m_value;
    switch (m_slot->kind) {
    case TControlBinding::Kind::Text:
        return m_control->text();
    case TControlBinding::Kind::Grid: {
        if (d->column < 0)
            return m_value;
        const int row = gridRow();
        return row < m_control->rowCount() ? m_control->cell(d->column, row) : QString();
    }
    // An unselected radio group returns empty. Without radio values the index itself is the value;
    // otherwise it is the value at that index, which is empty when the index is past the end of
    // the list.
    case TControlBinding::Kind::Radio: {
        const int index = m_control->itemIndex();
        if (index < 0)
            return {};
        if (d->radioValues.isEmpty())
            return QString::number(index);
        return d->radioValues.value(index);
    }
    case TControlBinding::Kind::Check:
        // A check box always gives "1" or "0", never an empty text.
        return m_control->checked() ? QStringLiteral("1") : QStringLiteral("0");
    case TControlBinding::Kind::Classif:
        return m_control->value();
    case TControlBinding::Kind::Other:
        break;
    }
    return m_value;
}

// A grid cell is read as a view through dataCellView, addressed by the object's order. When that
// gives nothing, the text comes from rawText into holder, and the returned view is valid only
// while holder lives.
QStringView TMnsValue::rawView(QString &holder) const
{
    if (inGridCell()) {
        // A row past the grid's last gives an empty view, as rawText an empty text.
        QStringView text;
        if (m_slot->control->dataCellView(d->column, m_parent->OrderNum(), &text))
            return text;
    }
    holder = rawText();
    return holder;
}

QString TMnsAttribute::GetText() const { return getText(); }

QString TMnsValue::getText() const
{
    // The value is trimmed first, so a value made only of blanks shows as empty.
    const QString raw = rawText().trimmed();
    if (raw.isEmpty())
        return raw;
    switch (d->AttrType) {
    case TAttrType::atNumber:
        return decl::PlainNumber(raw);
    case TAttrType::atMoney:
        return decl::GroupThousands(decl::NormaliseMoney(decl::PlainNumber(raw)));
    case TAttrType::atDate: {
        // An unreadable date shows as empty rather than as the text that was typed.
        const QDate date = decl::ReadDate(raw);
        return date.isValid() ? dateText(date, false) : QString();
    }
    default:
        return raw;
    }
}

// The form written to XML, before escaping. Numbers lose their separators. Sums are normalised but
// not grouped, so "1 234,50" gives "1234.5". Dates become yyyy-MM-dd. A Boolean is "true" only for
// "1" or "true" in any case, and "false" for any other non-empty text.
QString TMnsValue::plainXmlForm(const QString &raw) const
{
    if (raw.isEmpty())
        return raw;
    switch (d->AttrType) {
    case TAttrType::atNumber:
        return decl::PlainNumber(raw);
    case TAttrType::atMoney:
        return decl::NormaliseMoney(decl::PlainNumber(raw));
    case TAttrType::atDate: {
        const QDate date = decl::ReadDate(raw);
        return date.isValid() ? dateText(date, true) : QString();
    }
    case TAttrType::atBool:
        return (raw == QLatin1StringView("1") || raw.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) ? QStringLiteral("true")
                                                                                            : QStringLiteral("false");
    default:
        return raw;
    }
}

// A number is only ever digits and a point; whatever else was typed is escaped
// like text so that it cannot break the document (dates and Booleans have
// nothing to escape).
QString TMnsValue::xmlForm(const QString &raw) const { return decl::WriterEscape(plainXmlForm(raw)); }

// Trimmed before conversion, the same as getText.
QString TMnsAttribute::GetXmlText() const { return xmlForm(rawText().trimmed()); }

// Only sums and dates change for display; numbers keep whatever separators were typed.
QString TMnsValue::displayForm(const QString &value) const
{
    if (value.isEmpty())
        return value;
    if (d->AttrType == TAttrType::atMoney)
        return decl::GroupThousands(decl::NormaliseMoney(decl::PlainNumber(value)));
    if (d->AttrType == TAttrType::atDate) {
        const QDate date = decl::ReadDate(value);
        return date.isValid() ? dateText(date, false) : QString();
    }
    return value;
}

void TMnsAttribute::SetValue(const QString &text) { setValue(text); }

// Writer entities are undone first, so text read back from a written document stores the
// characters themselves, not "&#38;".
void TMnsValue::setValue(QString value)
{
    if (decl::HasWriterEntity(value))
        value = decl::WriterUnescape(value);
    if (TControlBinding *const m_control = m_slot->control) {
        switch (m_slot->kind) {
        case TControlBinding::Kind::Text:
            // A text control shows the display form, while the slot still keeps the value as
            // given.
            m_control->setText(displayForm(value));
            break;
        case TControlBinding::Kind::Grid: {
            // A grid without a column for this value leaves the value in the slot.
            if (d->column < 0)
                break;
            const int c = d->column;
            // In these three columns of this grid, for a document in BYN, a sum is rounded to two
            // decimals and grouped: "1234,5" reads as 1234.5 and is shown as "1 234.50". The
            // grid's row count is grown first, because this path addresses the cell by gridRow.
            if (!value.isEmpty() && (c == 15 || c == 19 || c == 20) && m_parent->Currency() == QLatin1StringView("BYN")
                && m_control->objectName() == QLatin1StringView("NDS_DECLARATION_ITEM")) {
                const int row = gridRow();
                if (row >= m_control->rowCount())
                    m_control->setRowCount(row + 1);
                bool ok = false;
                // Text that is not a number keeps its display form.
                const double v = decl::PlainNumber(value).toDouble(&ok);
                m_control->setCell(c, row, ok ? decl::GroupThousands(QString::number(v, 'f', 2)) : displayForm(value));
            } else if (!value.isEmpty() && (d->AttrType == TAttrType::atMoney || d->AttrType == TAttrType::atDate)) {
                // The shown form made on the stack, not as a text of its own.
                QVarLengthArray<char16_t, 64> shown;
                if (d->AttrType == TAttrType::atMoney)
                    decl::AppendMoneyDisplay(value, shown);
                else
                    appendDateDisplay(value, shown);
                // The display form is written, with the cell addressed by the object's order.
                m_control->setDataCell(c, m_parent->OrderNum(), QStringView(shown.constData(), shown.size()));
            } else {
                m_control->setDataCell(c, m_parent->OrderNum(), value);
            }
            // The cell holds the value: a second copy per cell would only be freed again.
            if (!m_slot->value.isNull())
                m_slot->value = QString();
            // Returns before noteValue, because the slot's text is now null and the slot does not
            // need to be recorded for destruction.
            return;
        }
        case TControlBinding::Kind::Radio:
            // An empty value clears the selection; a value missing from the radio values also
            // gives index -1.
            if (value.isEmpty())
                m_control->setItemIndex(-1);
            else if (d->radioValues.isEmpty())
                m_control->setItemIndex(value.toInt());
            else
                m_control->setItemIndex(int(d->radioValues.indexOf(value)));
            break;
        case TControlBinding::Kind::Check:
            // Files carry "1" as well as "true": both mean checked.
            m_control->setChecked(value == QLatin1StringView("1") || value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
            break;
        case TControlBinding::Kind::Classif:
            m_control->setValue(value);
            break;
        case TControlBinding::Kind::Other:
            break;
        }
    }
    // Every other kind also keeps a copy in the slot, so the value survives when the control is
    // unbound. noteValue records that this slot now holds a text.
    m_slot->value = std::move(value);
    m_parent->noteValue(m_slot);
}

namespace {
// AppendMoneyDisplay of ASCII text, in ASCII: written character by character,
// as the text was just made (no block copies of what was stored a moment ago).
void moneyDisplayLatin1(QLatin1StringView text, QVarLengthArray<char, 64> &out)
{
    // Works in three stages on char buffers: blanks removed and commas made points; trailing
    // fraction zeros cut while keeping at least one digit; then grouping. Worked example:
    // "1234567" is decimal without a point, becomes "1234567.0" with dot 7, then "1 234 567.0".
    // Unlike PlainNumber, no no-break space is handled, since ASCII text has none.
    const char *in = text.data();
    qsizetype n = text.size();
    // PlainNumber: blanks out, "," made ".".
    QVarLengthArray<char, 64> plain;
    // Only text that contains a blank or a comma is copied.
    for (qsizetype i = 0; i < n; ++i)
        if (in[i] == ' ' || in[i] == ',') {
            for (qsizetype k = 0; k < n; ++k)
                if (in[k] != ' ')
                    plain.append(in[k] == ',' ? '.' : in[k]);
            in = plain.constData();
            n = plain.size();
            break;
        }
    auto decimal = [](const char *p, qsizetype size, qsizetype *dot) {
        qsizetype i = 0, digits = 0;
        *dot = -1;
        if (i < size && (p[i] == '-' || p[i] == '+'))
            ++i;
        for (; i < size; ++i) {
            if (p[i] >= '0' && p[i] <= '9')
                ++digits;
            else if (p[i] == '.' && *dot < 0)
                *dot = i;
            else
                return false;
        }
        return digits > 0;
    };
    qsizetype dot = -1;
    // Text that is not decimal is shown as it came.
    if (!decimal(in, n, &dot)) {
        for (qsizetype i = 0; i < n; ++i)
            out.append(in[i]);
        return;
    }
    // NormaliseMoney: trailing zeros of the fraction off, at least one fraction digit.
    QVarLengthArray<char, 64> money;
    qsizetype end = n;
    if (dot >= 0)
        while (end > dot + 1 && in[end - 1] == '0')
            --end;
    for (qsizetype i = 0; i < end; ++i)
        money.append(in[i]);
    if (dot < 0) {
        money.append('.');
        money.append('0');
        // The point added at the end now marks where the integer digits end.
        dot = n;
    } else if (end == dot + 1) {
        money.append('0');
    }
    // GroupThousands.
    const char *m = money.constData();
    const qsizetype sign = (m[0] == '-' || m[0] == '+') ? 1 : 0;
    const qsizetype intLen = dot - sign;
    if (sign)
        out.append(m[0]);
    for (qsizetype i = 0; i < intLen; ++i) {
        // Three integer digits or fewer get no blank, as in GroupThousands.
        if (intLen > 3 && i && (intLen - i) % 3 == 0)
            out.append(' ');
        out.append(m[sign + i]);
    }
    for (qsizetype i = dot; i < money.size(); ++i)
        out.append(m[i]);
}
} // namespace

// Writes ASCII text straight into the grid cell in its display form. The caller must already have
// checked inGridCell. Entities are not undone here, which is why readElement sends text containing
// "&" to setValue instead.
bool TMnsValue::setGridLatin1(QLatin1StringView text)
{
    const int c = d->column;
    // Returning false leaves the value untouched, so the caller falls back to setValue, which
    // holds the rounding rule for these columns.
    if ((c == 15 || c == 19 || c == 20) && m_parent->Currency() == QLatin1StringView("BYN"))
        return false; // the sums of a grid in roubles take setValue's way
    TControlBinding *const control = m_slot->control;
    const int row = m_parent->OrderNum();
    if (!text.isEmpty() && d->AttrType == TAttrType::atMoney) {
        QVarLengthArray<char, 64> shown;
        moneyDisplayLatin1(text, shown);
        control->setDataCellLatin1(c, row, QLatin1StringView(shown.constData(), shown.size()));
    } else if (!text.isEmpty() && d->AttrType == TAttrType::atDate) {
        // A date goes through the UTF-16 date display and back to bytes. The display holds only
        // digits, points and a sign, so narrowing loses nothing.
        QVarLengthArray<char16_t, 64> wide(text.size());
        for (qsizetype i = 0; i < text.size(); ++i)
            wide[i] = char16_t(static_cast<unsigned char>(text.data()[i]));
        QVarLengthArray<char16_t, 64> shown;
        appendDateDisplay(QStringView(wide.constData(), wide.size()), shown);
        QVarLengthArray<char, 64> narrow(shown.size());
        for (qsizetype i = 0; i < shown.size(); ++i)
            narrow[i] = char(shown[i]); // digits, points and a sign
        control->setDataCellLatin1(c, row, QLatin1StringView(narrow.constData(), narrow.size()));
    } else {
        control->setDataCellLatin1(c, row, text);
    }
    // As in setValue, the cell holds the value, so the slot text is released without calling
    // noteValue.
    if (!m_slot->value.isNull())
        m_slot->value = QString();
    return true;
}

// An empty error on an attribute that never had one allocates nothing. The mark uses the error
// colour for any text and the normal colour for empty.
void TMnsAttribute::SetError(const QString &text)
{
    if (m_extra || !text.isEmpty())
        extra().error = text;
    if (TControlBinding *control = m_slot->control)
        control->setErrorMark(text, text.isEmpty() ? kNormalColour : kErrorColour);
}

// Builds one child object for this container and returns it; the object is owned by the
// container's children list.
TMnsObject *TMnsAttribute::AddChild()
{
    TControlHost *form = m_parent->ParentForm();
    TControlHost *sub = nullptr;
    // The item, the object, its attribute list, slots and containers in one
    // block: a large table has thousands of rows, made and freed together.
    const std::vector<TAttrDescr> &group = *d->children;
    const size_t n = group.size();
    size_t containers = 0;
    for (const TAttrDescr &c : group)
        containers += c.AttrType == TAttrType::atRecForm || c.AttrType == TAttrType::atRecTable;
    // The offsets below place each part right after the previous one, so each part's offset must
    // suit its type's alignment.
    static_assert(sizeof(TMnsObjItem) % alignof(TMnsObject) == 0 && sizeof(TMnsObject) % alignof(TMnsAttribute *) == 0
                  && alignof(TMnsSlot) <= alignof(TMnsAttribute *) && sizeof(TMnsSlot) % alignof(TMnsAttribute) == 0
                  && alignof(TMnsAttribute) <= alignof(TMnsAttribute *));
    // Block layout: the item, the object, n attribute pointers, n slots, then one attribute object
    // per container record. For example, a group of 10 records with 2 containers needs room for 10
    // pointers, 10 slots and 2 attribute objects after the item and the object.
    const size_t listAt = sizeof(TMnsObjItem) + sizeof(TMnsObject);
    const size_t slotsAt = listAt + n * sizeof(TMnsAttribute *);
    const size_t containersAt = slotsAt + n * sizeof(TMnsSlot);
    char *block = static_cast<char *>(::operator new(containersAt + containers * sizeof(TMnsAttribute)));
    // The item owns the block from here on: if the object's constructor throws, the deleter
    // destroys the item and frees the block.
    std::unique_ptr<TMnsObjItem, TMnsObjItemFree> item(new (block) TMnsObjItem);
    TMnsObject *obj = new (block + sizeof(TMnsObjItem)) TMnsObject(m_parent->m_ctx, this, form);
    item->m_object = obj;
    // The object keeps these rooms for buildAttributes, which uses them only when its first group
    // has exactly n records.
    obj->m_roomList = reinterpret_cast<TMnsAttribute **>(block + listAt);
    obj->m_roomSlots = reinterpret_cast<TMnsSlot *>(block + slotsAt);
    obj->m_roomContainers = reinterpret_cast<TMnsAttribute *>(block + containersAt);
    obj->m_roomSize = n;
    TMnsObjects &kids = children();
    // The order is set and the item stored before the attributes are built. That way the values
    // set below land in this row's grid cells, and the previous row sits just before the new one.
    obj->m_order = kids.Count();
    kids.m_items.push_back(std::move(item));
    // A record form with a Name gets its own sub-window on the form. The object then binds its
    // controls there, and frees the sub-window in its destructor.
    if (d->AttrType == TAttrType::atRecForm && !d->Name.isEmpty() && form) {
        sub = form->CreateSubWindow(d->Name, obj);
        if (sub) {
            obj->m_form = sub;
            obj->m_ownForm = sub;
        }
    }
    // Rows of a table on one form bind to the same controls as the row before.
    const TMnsObject *sibling = kids.Count() > 1 ? kids.Object(kids.Count() - 2) : nullptr;
    obj->buildAttributes(group, sibling);
    // The link and the sheet's number set without making their attribute objects.
    const size_t link = obj->indexOfType(TAttrType::atLink);
    const size_t key = m_parent->indexOfType(TAttrType::atKey);
    if (link != size_t(-1) && key != size_t(-1))
        obj->valueAt(link).setValue(m_parent->valueAt(key).getText());
    const int order = kids.Count() - 1;
    // order_pril, when the group has one, numbers the rows from 1: the third child gets "3".
    // Without a tag index, the first record marked order_pril is searched for.
    if (obj->m_tagIndex) {
        if (obj->m_tagIndex->orderPril >= 0)
            obj->valueAt(size_t(obj->m_tagIndex->orderPril)).setValue(QString::number(order + 1));
    } else {
        for (size_t i = 0; i < obj->m_attributes.size(); ++i)
            if (obj->descrAt(i).isOrderPril) {
                obj->valueAt(i).setValue(QString::number(order + 1));
                break;
            }
    }
    TControlBinding *const m_control = m_slot->control;
    // A table shown in a grid gets the row number in its first data column, at data row order:
    // column 0 for a grid whose name contains "SPEC", column 1 otherwise.
    if (d->AttrType == TAttrType::atRecTable && m_control && m_slot->kind == TControlBinding::Kind::Grid) {
        // The row's number, written without a text of its own.
        char number[16];
        const int digits = std::snprintf(number, sizeof number, "%d", order + 1);
        m_control->setDataCellLatin1(m_control->objectName().contains(QLatin1String("SPEC")) ? 0 : 1, order,
                                     QLatin1StringView(number, digits));
    }
    return obj;
}

void TMnsAttribute::DeleteChild(int index)
{
    // An index out of range does nothing.
    if (index < 0 || index >= ChildCount())
        return;
    TMnsObjects &kids = children();
    TControlBinding *const m_control = m_slot->control;
    const bool grid = d->AttrType == TAttrType::atRecTable && m_control
        && m_slot->kind == TControlBinding::Kind::Grid;
    if (grid) {
        const int row = index + m_control->fixedRows();
        // The grid row goes with the object, unless it is the only row.
        if (kids.Count() > 1) {
            if (row < m_control->rowCount())
                m_control->removeRow(row);
        } else {
            // The grid keeps one data row: emptied, headers and column numbers as they were.
            m_control->clearRow(m_control->fixedRows());
            // A SPEC grid also gets its headers back and its tag set to 0; attachControl sets that
            // tag to 1 for rows of a table.
            if (m_control->objectName().contains(QLatin1String("SPEC"))) {
                m_control->restoreHeaders();
                m_control->setTag(0);
            }
        }
    }
    // Erasing the item destroys the object together with its attributes and sub-window, and frees
    // its block.
    kids.m_items.erase(kids.m_items.begin() + index);
    // Later objects move up one place, which keeps each m_order equal to its index and so to its
    // grid row.
    for (int i = index; i < kids.Count(); ++i)
        kids.Object(i)->m_order = i;
    // Additional sheets keep their numbers 1, 2, 3 ...
    for (int i = 0; i < kids.Count(); ++i)
        if (TMnsAttribute *pril = kids.Object(i)->FindByTag(QStringLiteral("order_pril")))
            pril->SetValue(QString::number(i + 1));
}

// Writes the row numbers 1, 2, 3 into each row's number fields. Records with FormPosition "0" in a
// SPEC table are always numbered. Records with FormPosition "1" outside SPEC are numbered only
// when the version reason is "1" or "4". Values are set through the slots, without making
// attribute objects.
void TMnsAttribute::Renumber(const QString &versionReason)
{
    const bool goodsNumbers = versionReason == u"1" || versionReason == u"4";
    const TMnsObjects &kids = m_children;
    for (int i = 0; i < kids.Count(); ++i) {
        TMnsObject *row = kids.Object(i);
        for (size_t k = 0; k < row->m_attributes.size(); ++k) {
            const TAttrDescr &rd = row->descrAt(k);
            if ((!rd.isSpec && rd.FormPosition == u"1" && goodsNumbers) || (rd.isSpec && rd.FormPosition == u"0"))
                row->valueAt(k).setValue(QString::number(i + 1));
        }
    }
}

void TMnsAttribute::clearGrid()
{
    // Tables further down keep their rows on the window as long as their grid: empty them all.
    for (int c = 0; c < m_children.Count(); ++c) {
        const TMnsObject *row = m_children.Object(c);
        if (row->m_tagIndex) {
            // Only the containers of a row can hold grids: the rows of a large
            // table are not walked value by value.
            for (const int i : row->m_tagIndex->containers)
                row->m_attributes[size_t(i)]->clearGrid();
            continue;
        }
        // Without a tag index, every attribute that has been made is checked. A table with no rows
        // is included, so its grid is reset too.
        for (const auto &a : row->m_attributes)
            if (a && (a->hasChildren() || a->d->AttrType == TAttrType::atRecTable))
                a->clearGrid();
    }
    TControlBinding *const m_control = m_slot->control;
    if (d->AttrType != TAttrType::atRecTable || !m_control || m_slot->kind != TControlBinding::Kind::Grid)
        return;
    // Leaves the fixed rows plus one empty data row, so a grid with one header row ends up with
    // two rows.
    const int fixed = m_control->fixedRows();
    m_control->setRowCount(fixed + 1);
    m_control->clearRow(fixed);
}

// ---------------------------------------------------------------- object

TMnsObject::TMnsObject(const TMemTable &descriptor, TTypeWork typeWork, TLList *lists, TControlHost *form)
    : m_ctx(std::make_shared<TMnsContext>()), m_form(form)
{
    // Root object: builds its own descriptor from the table, in a new context that every child
    // made through AddChild shares.
    m_ctx->descriptor = std::make_shared<TDescriptor>(descriptor);
    m_ctx->descrDataSet = &descriptor;
    m_ctx->typeWork = typeWork;
    m_ctx->lists = lists;
}

// Root object that shares a descriptor already built, so several documents can use one descriptor
// without building it again.
TMnsObject::TMnsObject(std::shared_ptr<const TDescriptor> descriptor, const TMemTable *table, TTypeWork typeWork,
                       TLList *lists, TControlHost *form)
    : m_ctx(std::make_shared<TMnsContext>()), m_form(form)
{
    m_ctx->descriptor = std::move(descriptor);
    m_ctx->descrDataSet = table;
    m_ctx->typeWork = typeWork;
    m_ctx->lists = lists;
}

// Child object made by AddChild; it shares the parent's context, descriptor included.
TMnsObject::TMnsObject(std::shared_ptr<TMnsContext> context, TMnsAttribute *parentAttribute, TControlHost *form)
    : m_ctx(std::move(context)), m_parentAttribute(parentAttribute), m_form(form)
{
}

// Attributes are freed before the sub-window, and the sub-window is freed through the parent
// object's form.
TMnsObject::~TMnsObject()
{
    freeAttributes();
    if (m_ownForm && m_parentAttribute) {
        if (TControlHost *host = m_parentAttribute->ParentObject()->ParentForm())
            host->FreeSubWindow(m_ownForm);
    }
}

TMnsObject *TMnsObject::Root()
{
    TMnsObject *o = this;
    while (o->m_parentAttribute)
        o = o->m_parentAttribute->ParentObject();
    return o;
}

int TMnsObject::OrderNum() const { return m_order; }

void TMnsObject::BuildAttributes(const QString &documentNumber, const QString &parentId)
{
    buildAttributes(m_ctx->descriptor->Children(documentNumber, parentId));
}

void TMnsObject::buildAttributes(const std::vector<TAttrDescr> &group, const TMnsObject *sibling)
{
    // A sibling is reused only when all of these hold: both rows bind to the same form, come from
    // the same group, and were built under the same nonzero lookup generation, and this object has
    // no attributes yet. Otherwise each control is searched for by name.
    const uint64_t generation = m_form ? m_form->LookupGeneration() : 0;
    if (!sibling || !m_form || generation == 0 || sibling->m_form != m_form || sibling->m_group != &group
        || sibling->m_lookupGeneration != generation || !m_attributes.empty())
        sibling = nullptr;
    if (m_attributes.empty())
        m_lookupGeneration = generation;
    // Only an object built from a single group keeps that group and its tag index. A second group
    // makes the list mixed, and every lookup becomes linear.
    if (m_attributes.empty()) {
        m_group = &group;
        m_tagIndex = m_ctx->descriptor->IndexOf(group);
    } else {
        m_group = nullptr; // mixed groups: no index shortcut
        m_tagIndex = nullptr;
    }
    if (group.empty())
        return;
    const size_t n = group.size();
    // A row's first group takes the room made with the row: slots only, the
    // attribute objects of its values made when asked for. Otherwise every
    // attribute is made with its slot, a group in one block.
    const bool lazy = m_attributes.empty() && m_blocks.empty() && m_roomSlots && m_roomSize == n;
    TMnsSlot *slotArray = nullptr;
    TMnsAttribute *attributes = nullptr;
    if (lazy) {
        slotArray = m_roomSlots;
        m_attributes.adopt(m_roomList, n);
        m_attributes.resizeEmpty(n);
        m_slots = slotArray;
        m_slotsGroup = &group;
        m_containerRoom = m_roomContainers;
        m_containersMade = 0;
        // The room is taken only once; any later call goes the block way.
        m_roomSlots = nullptr;
        m_roomList = nullptr;
        m_roomContainers = nullptr;
    } else {
        static_assert(sizeof(TMnsSlot) % alignof(TMnsAttribute) == 0);
        // Non-lazy block: n slots followed by n attribute objects, destroyed and freed together in
        // freeAttributes.
        void *block = ::operator new(n * (sizeof(TMnsSlot) + sizeof(TMnsAttribute)));
        m_blocks.emplace_back(block, n);
        slotArray = static_cast<TMnsSlot *>(block);
        attributes = reinterpret_cast<TMnsAttribute *>(slotArray + n);
        m_attributes.reserve(m_attributes.size() + n);
    }
    const TControlBinding *tagged = nullptr; // a grid this row has marked already
    for (size_t i = 0; i < n; ++i) {
        const TAttrDescr &d = group[i];
        TMnsSlot *slot = new (slotArray + i) TMnsSlot;
        if (!lazy)
            m_attributes.push_back(new (attributes + i) TMnsAttribute(this, &d, slot));
        else if (d.AttrType == TAttrType::atRecForm || d.AttrType == TAttrType::atRecTable)
            m_attributes.set(i, new (m_containerRoom + m_containersMade++) TMnsAttribute(this, &d, slot));
        // Unbound records keep a null control, and their slots stay at their defaults.
        if (!d.bound)
            continue;
        // A temporary value pointing at the slot does the binding without making an attribute
        // object.
        TMnsValue value(&d, this, slot);
        const TMnsSlot *same = sibling ? &sibling->slotAt(i) : nullptr;
        if (same && !same->ownControlName) {
            // What FindControl would give again; the columns of one grid mark it once.
            if (same->control && same->kind == TControlBinding::Kind::Grid && same->control == tagged) {
                slot->control = same->control;
                slot->kind = same->kind;
                continue;
            }
            // The previous row's control, which may be null, is attached without searching the
            // form. A slot that had its own control name in the previous row is not copied.
            value.attachControl(same->control);
            // The control actually attached decides, so a null or non-grid control never becomes
            // tagged.
            if (slot->control && slot->kind == TControlBinding::Kind::Grid)
                tagged = slot->control;
        } else {
            value.bindNamedControl(d.FormControlName);
        }
    }
}

// Makes a value's attribute object on the heap when one is asked for. madeAlone tells
// freeAttributes to delete it rather than only run its destructor, and the count turns off the
// container-only path there.
TMnsAttribute *TMnsObject::makeAttribute(size_t i) const
{
    TMnsSlot &slot = m_slots[i];
    auto *a = new TMnsAttribute(const_cast<TMnsObject *>(this), &(*m_slotsGroup)[i], &slot);
    slot.madeAlone = true;
    ++m_madeAlone;
    m_attributes.set(i, a);
    return a;
}

// Records which lazy slots have been given a text, so that freeAttributes destroys only those. A
// slot outside this object's slot array is ignored; std::less can compare the pointers even when
// they belong to different arrays. Slot 3 sets the bit of value 8. A slot at 64 or beyond sets
// m_valuesBeyond, after which every slot is destroyed.
void TMnsObject::noteValue(const TMnsSlot *slot)
{
    if (!m_slots)
        return;
    const std::less<const TMnsSlot *> before;
    if (before(slot, m_slots) || !before(slot, m_slots + m_slotsGroup->size()))
        return;
    const size_t i = size_t(slot - m_slots);
    if (i < 64)
        m_valueBits |= uint64_t(1) << i;
    else
        m_valuesBeyond = true;
}

size_t TMnsObject::indexOfType(TAttrType type) const
{
    // Key and link come from the tag index. Other types, or an object without an index, take the
    // first record of that type.
    if (m_tagIndex && (type == TAttrType::atKey || type == TAttrType::atLink)) {
        const int at = type == TAttrType::atKey ? m_tagIndex->key : m_tagIndex->link;
        return at < 0 ? size_t(-1) : size_t(at);
    }
    for (size_t i = 0; i < m_attributes.size(); ++i)
        if (descrAt(i).AttrType == type)
            return i;
    return size_t(-1);
}

void TMnsObject::freeAttributes()
{
    // Last first, each out of the list before it goes, as the children's windows expect.
    if (m_slots && m_madeAlone == 0 && m_tagIndex && m_group == m_slotsGroup) {
        // A row whose only attribute objects are its containers: those, not the whole list.
        const std::vector<int> &containers = m_tagIndex->containers;
        // Container objects live in the row's room, so only their destructors run. The list is
        // then emptied, which leaves the loop below nothing to do.
        for (auto it = containers.rbegin(); it != containers.rend(); ++it) {
            TMnsAttribute *a = m_attributes[size_t(*it)];
            m_attributes.set(size_t(*it), nullptr);
            a->~TMnsAttribute();
        }
        m_attributes.resizeEmpty(0);
    }
    while (!m_attributes.empty()) {
        TMnsAttribute *a = m_attributes.back();
        m_attributes.pop_back();
        if (!a)
            continue;
        // Heap-made attributes are deleted; those placed in a block or room only have their
        // destructors run, since their memory goes with the block.
        if (a->m_slot->madeAlone)
            delete a;
        else
            a->~TMnsAttribute();
    }
    if (m_slots) {
        // Only slots that were given a text hold one.
        const size_t n = m_slotsGroup->size();
        // Once any slot beyond the first 64 has had a text, every slot is destroyed. Otherwise the
        // bits are walked lowest first, one slot per bit: bits 0b1010 destroy slots 1 and 3.
        if (m_valuesBeyond) {
            for (size_t i = 0; i < n; ++i)
                m_slots[i].~TMnsSlot();
        } else {
            for (uint64_t bits = m_valueBits; bits; bits &= bits - 1)
                m_slots[size_t(std::countr_zero(bits))].~TMnsSlot();
        }
        m_valueBits = 0;
        m_valuesBeyond = false;
        m_madeAlone = 0;
        m_slots = nullptr;
        m_slotsGroup = nullptr;
        m_containerRoom = nullptr;
        m_containersMade = 0;
    }
    // Every slot of a full block is destroyed, because those slots were not tracked; the block's
    // attribute objects were already destroyed above.
    for (const auto &[block, count] : m_blocks) {
        auto *slotArray = static_cast<TMnsSlot *>(block);
        for (size_t i = 0; i < count; ++i)
            slotArray[i].~TMnsSlot();
        ::operator delete(block);
    }
    m_blocks.clear();
}

// Grids are emptied while the attributes still exist, between the form's BeginUpdate and
// EndUpdate. Everything is then freed, and the object can be built again.
void TMnsObject::ClearAttributes()
{
    if (m_form)
        m_form->BeginUpdate();
    for (const auto &a : m_attributes)
        if (a)
            a->clearGrid();
    freeAttributes();
    m_group = nullptr;
    m_tagIndex = nullptr;
    if (m_form)
        m_form->EndUpdate();
}

// Linear and case-insensitive; returns the first record with the tag.
TMnsAttribute *TMnsObject::FindByTag(const QString &tag) const
{
    for (size_t i = 0; i < m_attributes.size(); ++i)
        if (descrAt(i).XmlTag.compare(tag, Qt::CaseInsensitive) == 0)
            return attr(i);
    return nullptr;
}

namespace {
// Two short names, equal byte for byte: compared in place, as most are equal.
inline bool sameName(const char *a, const char *b)
{
    // True when both strings are equal byte for byte, up to and including the terminator.
    for (;; ++a, ++b) {
        if (*a != *b)
            return false;
        if (!*a)
            return true;
    }
}
} // namespace

// Finds the attribute for an XML name and moves hint past it, so the next call starts where this
// one ended. Three ways are tried in turn: the hinted record by exact bytes, the group's
// lower-case index, and a circular scan from hint.
size_t TMnsObject::findByTagUtf8(const char *name, size_t &hint) const
{
    // Documents list their values in the descriptor's order as a rule: look
    // after the last match first.
    constexpr size_t none = size_t(-1);
    const size_t n = m_attributes.size();
    if (n == 0)
        return none;
    // The hinted record must match byte for byte; on success the hint moves on to the next record.
    if (hint < n && sameName((m_group ? (*m_group)[hint] : descrAt(hint)).tagUtf8.constData(), name))
        return hint++;
    // Otherwise the group's index answers for a tag only one record has.
    if (m_tagIndex && m_tagIndex->usable) {
        char lower[64];
        size_t len = 0;
        bool ascii = true;
        // A name of 64 bytes or more, or one with non-ASCII bytes, skips the index.
        for (; name[len] && len < sizeof lower; ++len) {
            const auto c = static_cast<unsigned char>(name[len]);
            ascii = ascii && c < 0x80;
            lower[len] = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
        }
        if (ascii && !name[len]) {
            const auto it = m_tagIndex->tags.find(std::string_view(lower, len));
            // A name missing from the index is not in the group, so no scan follows. A duplicate
            // tag (-1) goes on to the scan.
            if (it == m_tagIndex->tags.end())
                return none;
            if (it->second >= 0) {
                hint = size_t(it->second) + 1;
                return size_t(it->second);
            }
        }
    }
    for (size_t k = 0; k < n; ++k) {
        // Starts at hint and wraps around: with hint 5 and 8 records, records 5, 6, 7, 0 and so on
        // up to 4 are tried.
        const size_t i = (hint + k) % n;
        const char *tag = descrAt(i).tagUtf8.constData();
        if (std::strcmp(tag, name) == 0 || XmlNameEquals(tag, name)) {
            hint = i + 1;
            return i;
        }
    }
    return none;
}

// Case-insensitive match on the database column; returns the first match.
TMnsAttribute *TMnsObject::FindByColumn(const QString &column) const
{
    for (size_t i = 0; i < m_attributes.size(); ++i)
        if (descrAt(i).DbTabColumn.compare(column, Qt::CaseInsensitive) == 0)
            return attr(i);
    return nullptr;
}

namespace {
bool isContainerType(TAttrType t) { return t == TAttrType::atRecForm || t == TAttrType::atRecTable; }
} // namespace

// occurrence counts matches down to zero over the whole search, so occurrence 1 returns the second
// container with that name. This object's containers are tried first, then the rows below, depth
// first.
TMnsAttribute *TMnsObject::findRec(const QString &name, bool deep, int &occurrence) const
{
    // Containers only: the values of a table's rows are not made into attributes.
    for (size_t i = 0; i < m_attributes.size(); ++i) {
        if (!isContainerType(descrAt(i).AttrType))
            continue;
        TMnsAttribute *a = attr(i);
        // FindRec has already uppercased the name, and it is compared exactly.
        if (a->FormControlName() == name && occurrence-- == 0)
            return a;
    }
    if (!deep)
        return nullptr;
    for (size_t i = 0; i < m_attributes.size(); ++i) {
        if (!isContainerType(descrAt(i).AttrType))
            continue;
        TMnsAttribute *a = attr(i);
        for (int c = 0; c < a->ChildObjects().Count(); ++c)
            if (TMnsAttribute *found = a->ChildObjects().Object(c)->findRec(name, deep, occurrence))
                return found;
    }
    return nullptr;
}

TMnsAttribute *TMnsObject::FindRec(const QString &controlName, bool deep, int occurrence) const
{
    // Passed as a copy, because findRec counts it down.
    int left = occurrence;
    return findRec(controlName.toUpper(), deep, left);
}

TMnsAttribute *TMnsObject::KeyAttribute() const
{
    const size_t i = indexOfType(TAttrType::atKey);
    return i == size_t(-1) ? nullptr : attr(i);
}

TMnsAttribute *TMnsObject::LinkAttribute() const
{
    const size_t i = indexOfType(TAttrType::atLink);
    return i == size_t(-1) ? nullptr : attr(i);
}

// Values are checked through their slots; a value uses its own control name when one was set.
void TMnsObject::FindAttrsByControl(const QString &controlName, QList<TMnsAttribute *> &result) const
{
    for (size_t i = 0; i < m_attributes.size(); ++i) {
        const TMnsValue v = valueAt(i);
        const QString &name = v.m_slot->ownControlName ? attr(i)->FormControlName() : v.d->FormControlName;
        if (v.isValue() && name.compare(controlName, Qt::CaseInsensitive) == 0)
            result.append(attr(i));
        // Container rows are searched recursively, so matches are appended in tree order.
        if (v.isContainer()) {
            const TMnsAttribute *a = attr(i);
            for (int c = 0; c < a->ChildObjects().Count(); ++c)
                a->ChildObjects().Object(c)->FindAttrsByControl(controlName, result);
        }
    }
}

// Returns the key's escaped XML form, trimmed.
QString TMnsObject::KeyValue() const
{
    const size_t i = indexOfType(TAttrType::atKey);
    if (i == size_t(-1))
        return QString();
    const TMnsValue key = valueAt(i);
    return key.xmlForm(key.rawText().trimmed());
}

QString TMnsObject::KeyName() const
{
    const size_t i = indexOfType(TAttrType::atKey);
    return i == size_t(-1) ? QString() : valueAt(i).getText();
}

void TMnsObject::SetKeyName(const QString &value)
{
    const size_t i = indexOfType(TAttrType::atKey);
    if (i != size_t(-1))
        valueAt(i).setValue(value);
}

// Only attributes with a stored, non-empty error are reset, so the controls of the others keep
// their marks untouched.
void TMnsObject::clearErrorsDeep()
{
    // An attribute not made yet has no error.
    for (const auto &a : m_attributes) {
        if (!a)
            continue;
        if (a->m_extra && !a->m_extra->error.isEmpty())
            a->SetError(QString());
        for (qsizetype c = 0; c < a->ChildCount(); ++c)
            a->ChildObjects().Object(int(c))->clearErrorsDeep();
    }
}

// Also resets the marks of three named check boxes on the root form.
void TMnsObject::ClearErrors()
{
    clearErrorsDeep();
    if (TControlHost *host = Root()->ParentForm())
        for (const char *name : {"P1_07_LEASING_SIGN", "P1_07_RAW_MATERIALS_SIGN", "P1_07_NOT_IP_SIGN"})
            if (TControlBinding *box = host->FindControl(QLatin1String(name)))
                box->setErrorMark(QString(), kNormalColour);
}

// ---------------------------------------------------------------- writing

bool TMnsObject::writtenValue(const TMnsValue &a, bool withKeys, bool escaped, QString &x)
{
    // Puts a value's text for writing into x and says whether to write it. Keys and links are left
    // out unless withKeys is set, records without a tag are left out, and an empty text is left
    // out when the record drops empties. escaped chooses xmlForm over plainXmlForm.
    const TAttrType t = a.d->AttrType;
    const bool key = t == TAttrType::atKey || t == TAttrType::atLink;
    if (key && !withKeys)
        return false;
    // A value without a name would make the document unreadable: never written.
    if (a.d->tagUtf8.isEmpty())
        return false;
    QString raw = a.rawText();
    // Only text with blanks at either end is trimmed, which saves a copy in the usual case.
    if (!raw.isEmpty() && (raw.at(0).isSpace() || raw.at(raw.size() - 1).isSpace()))
        raw = std::move(raw).trimmed();
    x = escaped ? a.xmlForm(raw) : a.plainXmlForm(raw);
    // Zero-one records become "0" or "1": "false" gives "0", and any other non-empty text gives
    // "1". An empty value gives "0" unless it is dropped.
    if (a.d->isZeroOne) {
        // Empty stays empty (a "0", or nothing when dropped); "false" is "0", anything else "1".
        if (!x.isEmpty())
            x = x == QLatin1StringView("false") ? QStringLiteral("0") : QStringLiteral("1");
        else if (!a.d->drop)
            x = QStringLiteral("0");
    }
    return !(x.isEmpty() && a.d->drop);
}

namespace {
// WriterEscape(text) appended to out in one pass: the "&" its first two
// replacements bring in is escaped again, as the replacements run in turn.
void appendWriterEscaped(QString &out, QStringView text)
{
    // Produces the same characters as WriterEscape: "<" becomes "&#38;lt;", ">" becomes
    // "&#38;gt;", "&" becomes "&#38;" and a quote becomes "&quot;". The runs of text between them
    // are appended unchanged.
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char *with = nullptr;
        switch (text.at(i).unicode()) {
        case u'<': with = "&#38;lt;"; break;
        case u'>': with = "&#38;gt;"; break;
        case u'&': with = "&#38;"; break;
        case u'"': with = "&quot;"; break;
        default: continue;
        }
        out += text.mid(from, i - from);
        out += QLatin1StringView(with);
        from = i + 1;
    }
    out += text.mid(from);
}
} // namespace

bool TMnsObject::writeValue(QString &out, const TMnsValue &a, bool withKeys) const
{
    // Texts and plain numbers go from where they are kept (a grid's cell) into
    // the text, escaped on the way; other values take writtenValue's way.
    const TAttrType t = a.d->AttrType;
    // Text-like values and numbers without separators go from their view straight into out. A
    // number with a blank, a no-break space or a comma needs PlainNumber, so it takes the general
    // way.
    if ((t == TAttrType::atString || t == TAttrType::atClassif || t == TAttrType::atCatalog || t == TAttrType::atNumber)
        && !a.d->isZeroOne && !a.d->tagUtf8.isEmpty()) {
        QString holder;
        const QStringView raw = a.rawView(holder).trimmed();
        bool plain = true;
        if (t == TAttrType::atNumber)
            for (const QChar c : raw)
                plain = plain && c != u' ' && c.unicode() != 160 && c != u',';
        if (plain) {
            // An empty value of a record that drops empties is not written; otherwise an empty
            // value is written as tag = "".
            if (raw.isEmpty() && a.d->drop)
                return false;
            // The service text puts blanks around "=".
            out += u' ';
            out += a.d->XmlTag;
            out += QLatin1String(" = \"");
            appendWriterEscaped(out, raw);
            out += u'"';
            return true;
        }
    }
    QString x;
    if (!writtenValue(a, withKeys, true, x))
        return false;
    out += u' ';
    out += a.d->XmlTag;
    out += QLatin1String(" = \"");
    out += x;
    out += u'"';
    return true;
}

// ---------------------------------------------------------------- the local file

// A growing byte buffer written through a pointer: the file has hundreds of
// thousands of small pieces.
struct TByteSink {
    // Appends at the array's current end. len counts the bytes used, which may be fewer than the
    // array's size until finish is called.
    explicit TByteSink(QByteArray &bytes) : buf(bytes), len(bytes.size()) {}
    char *room(qsizetype n)
    {
        // Grows to at least twice the current size plus 4096, so many small puts resize rarely.
        // room does not advance len.
        if (len + n > buf.size())
            buf.resize(qMax(len + n, buf.size() * 2 + 4096));
        return buf.data() + len;
    }
    void put(char c)
    {
        *room(1) = c;
        ++len;
    }
    void put(const char *s, qsizetype n)
    {
        if (n <= 0)
            return; // an empty text may come without an address
        std::memcpy(room(n), s, size_t(n));
        len += n;
    }
    // Cuts off the unused grown part; it must run before the array is used.
    void finish() { buf.truncate(len); }

    QByteArray &buf;
    qsizetype len;
};

namespace {

// The bytes QString::toUtf8 gives for a lone surrogate inside a text.
const QByteArray &loneSurrogateUtf8(char16_t c)
{
    // Encodes the surrogate followed by "x" and then cuts the single byte of "x". The bytes left
    // are what toUtf8 gives for a lone surrogate in the middle of a text. Both results are
    // computed only once.
    static const auto of = [](char16_t unit) {
        QString s;
        s.append(QChar(unit));
        s.append(u'x');
        QByteArray b = s.toUtf8();
        b.chop(1);
        return b;
    };
    static const QByteArray high = of(0xD800), low = of(0xDC00);
    return QChar::isHighSurrogate(c) ? high : low;
}

// A value as it stands in the local file. The file is what an XML parser makes
// of the writer's output, written back: the writer's escaping undone ("<" and
// ">" were escaped twice and stay as the texts "&lt;" and "&gt;"), tabs and line
// breaks read as blanks (CR LF as one), then the standard escaping of attribute
// values with other control characters as two-digit references. False for a NUL
// character, which no parser takes.
bool appendFileValue(TByteSink &out, QStringView value)
{
    const char16_t *p = value.utf16();
    const qsizetype n = value.size();
    // Eight bytes per unit is the most any unit needs ("&amp;lt;"), so the writes below need no
    // further room checks. len is advanced only at the end, so a false return leaves nothing
    // written.
    char *const start = out.room(n * 8);
    char *w = start;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c >= 0x20 && c < 0x80) {
            switch (c) {
            // The writer would have turned "<" into "&#38;lt;", which a parser reads as the text
            // "&lt;"; written back out, that text is "&amp;lt;".
            case u'<': std::memcpy(w, "&amp;lt;", 8); w += 8; break;
            case u'>': std::memcpy(w, "&amp;gt;", 8); w += 8; break;
            case u'&': std::memcpy(w, "&amp;", 5); w += 5; break;
            case u'"': std::memcpy(w, "&quot;", 6); w += 6; break;
            default: *w++ = char(c); break;
            }
        } else if (c < 0x20) {
            // A tab or line feed reads as a blank, and a CR LF pair together makes one blank.
            if (c == u'\t' || c == u'\n') {
                *w++ = ' ';
            } else if (c == u'\r') {
                *w++ = ' ';
                if (i + 1 < n && p[i + 1] == u'\n')
                    ++i;
            } else if (c == 0) {
                // A NUL character ends the write with false. Other control characters become
                // two-digit references, so 27 gives "&#27;".
                return false;
            } else {
                *w++ = '&';
                *w++ = '#';
                *w++ = char('0' + c / 10);
                *w++ = char('0' + c % 10);
                *w++ = ';';
            }
        } else if (c < 0x800) {
            *w++ = char(0xC0 | (c >> 6));
            *w++ = char(0x80 | (c & 0x3F));
        } else if (!QChar::isSurrogate(c)) {
            *w++ = char(0xE0 | (c >> 12));
            *w++ = char(0x80 | ((c >> 6) & 0x3F));
            *w++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            // A surrogate pair becomes four bytes: U+1F600 gives F0 9F 98 80.
            const char32_t u = QChar::surrogateToUcs4(c, p[i + 1]);
            ++i;
            *w++ = char(0xF0 | (u >> 18));
            *w++ = char(0x80 | ((u >> 12) & 0x3F));
            *w++ = char(0x80 | ((u >> 6) & 0x3F));
            *w++ = char(0x80 | (u & 0x3F));
        } else {
            // A surrogate without its partner is written the way toUtf8 would write it.
            const QByteArray &b = loneSurrogateUtf8(c);
            std::memcpy(w, b.constData(), size_t(b.size()));
            w += b.size();
        }
    }
    out.len += w - start;
    return true;
}

} // namespace

// A date or a sum written straight from its text: what writtenValue gives for
// them, without the texts in between. False when the value takes the general way.
bool TMnsObject::writeFileDateOrSum(TByteSink &out, const TMnsValue &a, bool *ok)
{
    // Writes a date or sum attribute straight into the byte sink. Returns true when it has
    // finished with the value: written, left out as an empty dropped value, or failed, which *ok
    // reports as false for the whole file. Returns false only for a mask-read date with a year
    // outside 1 to 9999, which then goes the general way.
    const TAttrDescr &d = *a.d;
    *ok = true;
    QString holder;
    const QStringView raw = a.rawView(holder).trimmed();
    QDate date;
    int y = 0, m = 0, day = 0;
    bool validDate = false;
    if (d.AttrType == TAttrType::atDate && !raw.isEmpty()) {
        const int bare = decl::ReadBareDate(raw, &y, &m, &day);
        if (bare >= 0) {
            validDate = bare == 1;
        } else {
            date = decl::ReadDate(raw);
            validDate = date.isValid();
            if (validDate)
                date.getDate(&y, &m, &day);
            if (validDate && (y < 1 || y > 9999))
                return false;
        }
    }
    // A date text that reads as no date counts as empty, so it is either dropped or written as an
    // empty attribute.
    const bool empty = raw.isEmpty() || (d.AttrType == TAttrType::atDate && !validDate);
    if (empty && d.drop)
        return true;
    // A tag that is not a plain XML name cannot be written to the file at all, so the whole write
    // fails.
    if (!d.plainTag) {
        *ok = false;
        return true;
    }
    out.put(' ');
    out.put(d.tagUtf8.constData(), d.tagUtf8.size());
    out.put("=\"", 2);
    // Dates are written as yyyy-MM-dd: 5 March 2024 gives "2024-03-05".
    if (!empty && d.AttrType == TAttrType::atDate) {
        char *w = out.room(10);
        w[0] = char('0' + y / 1000);
        w[1] = char('0' + y / 100 % 10);
        w[2] = char('0' + y / 10 % 10);
        w[3] = char('0' + y % 10);
        w[4] = '-';
        w[5] = char('0' + m / 10);
        w[6] = char('0' + m % 10);
        w[7] = '-';
        w[8] = char('0' + day / 10);
        w[9] = char('0' + day % 10);
        out.len += 10;
    } else if (!empty) {
        // PlainNumber, then NormaliseMoney, in a buffer of the stack.
        QVarLengthArray<char16_t, 64> plain;
        // Sums are normalised but not grouped: "1 234,50" gives head "1234.5", and "12" gives head
        // "12" with tail ".0". head may still hold characters that need escaping; tail never does.
        const QStringView text = decl::PlainNumberView(raw, plain);
        QStringView head;
        QLatin1StringView tail;
        decl::NormalisedMoneyParts(text, &head, &tail);
        if (!appendFileValue(out, head)) {
            *ok = false;
            return true;
        }
        out.put(tail.data(), tail.size());
    }
    out.put('"');
    return true;
}

// What writtenValue gives without keys and unescaped, as a view where no text
// has to be made: 1 with *value set, -1 when the value is left out, 0 when it
// takes writtenValue's way. holder may keep the text the view shows.
int TMnsObject::plainFileValue(const TMnsValue &a, QString &holder, QStringView *value)
{
    const TAttrDescr &d = *a.d;
    // An empty tag leaves the value out, as writtenValue would.
    if (d.tagUtf8.isEmpty())
        return -1;
    const TAttrType t = d.AttrType;
    const bool text = t == TAttrType::atString || t == TAttrType::atClassif || t == TAttrType::atCatalog;
    if (!text && t != TAttrType::atNumber && t != TAttrType::atBool)
        return 0;
    // Zero-one texts and numbers need writtenValue's mapping; of the zero-one records, only
    // Booleans are handled here.
    if (d.isZeroOne && t != TAttrType::atBool)
        return 0;
    const QStringView raw = a.rawView(holder).trimmed();
    if (t == TAttrType::atNumber) {
        for (const QChar c : raw)
            if (c == u' ' || c.unicode() == 160 || c == u',')
                return 0;
    } else if (t == TAttrType::atBool) {
        // An empty Boolean is written as "0" for a zero-one record, and as an empty attribute
        // otherwise, unless it is dropped.
        if (raw.isEmpty()) {
            if (d.drop)
                return -1;
            *value = d.isZeroOne ? QStringView(u"0") : QStringView();
            return 1;
        }
        // Reads the value the same way as plainXmlForm: "1" or "true" in any case means set.
        const bool set = raw == QLatin1StringView("1") || raw.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        if (d.isZeroOne)
            *value = set ? QStringView(u"1") : QStringView(u"0");
        else
            *value = set ? QStringView(u"true") : QStringView(u"false");
        return 1;
    }
    // Text and plain numbers are written trimmed, as they stand; appendFileValue applies the
    // file's escaping.
    if (raw.isEmpty() && d.drop)
        return -1;
    *value = raw;
    return 1;
}

// Writes this object as one element of the local file. The parent has already written "<tag"; this
// writes the attributes, closes the start tag when containers follow, writes each child the same
// way, and ends with "/>" or the end tag. Keys and links are never written. A tag that is not a
// plain name, or a NUL in a value, makes it return false.
bool TMnsObject::writeFile(TByteSink &out) const
{
    // The root's own values would stand outside every element, where a parser drops them.
    if (m_parentAttribute) {
        QString x;
        for (size_t i = 0; i < m_attributes.size(); ++i) {
            const TMnsValue a = valueAt(i);
            if (!a.isValue())
                continue;
            const TAttrType t = a.d->AttrType;
            // Dates and sums first try the direct path; the general path is used only when the
            // direct one declines.
            if ((t == TAttrType::atDate || t == TAttrType::atMoney) && !a.d->isZeroOne) {
                bool ok = true;
                if (writeFileDateOrSum(out, a, &ok)) {
                    if (!ok)
                        return false;
                    continue;
                }
            }
            QStringView value;
            // x holds the text behind the view, whichever path produced it.
            const int plain = plainFileValue(a, x, &value);
            if (plain < 0)
                continue;
            if (plain == 0) {
                if (!writtenValue(a, false, false, x))
                    continue;
                value = x;
            }
            if (!a.d->plainTag)
                return false;
            out.put(' ');
            out.put(a.d->tagUtf8.constData(), a.d->tagUtf8.size());
            out.put("=\"", 2);
            if (!appendFileValue(out, value))
                return false;
            out.put('"');
        }
    }
    bool elements = false;
    for (const auto &a : m_attributes) {
        if (!a || !a->IsContainer() || a->ChildObjects().Count() == 0)
            continue;
        if (!a->d->plainTag)
            return false;
        // The first container with rows closes this element's start tag; the root has no start tag
        // to close.
        if (!elements && m_parentAttribute)
            out.put('>');
        elements = true;
        for (int c = 0; c < a->ChildObjects().Count(); ++c) {
            // Each row is an element of its own, named by the container's tag; the row writes the
            // rest of it.
            out.put('<');
            out.put(a->d->tagUtf8.constData(), a->d->tagUtf8.size());
            if (!a->ChildObjects().Object(c)->writeFile(out))
                return false;
        }
    }
    // For the root, true only if some container had rows.
    if (!m_parentAttribute)
        return elements; // no element at all is no document
    const QByteArray &tag = m_parentAttribute->d->tagUtf8;
    if (!elements) {
        out.put("/>", 2);
    } else {
        out.put("</", 2);
        out.put(tag.constData(), tag.size());
        out.put('>');
    }
    return true;
}

bool TMnsObject::AppendFileXml(QByteArray &out) const
{
    // On failure the array is cut back to its size on entry, so no part of a failed write remains.
    const qsizetype size = out.size();
    TByteSink sink(out);
    const bool done = writeFile(sink);
    sink.finish();
    if (!done)
        out.truncate(size);
    return done;
}

// Writes the service text: this object's values, then ">" for a non-root object, then one element
// per row of every container, each closed here. The root's values come before any element.
void TMnsObject::writeXml(QString &out, bool withKeys) const
{
    for (size_t i = 0; i < m_attributes.size(); ++i)
        if (const TMnsValue a = valueAt(i); a.isValue())
            writeValue(out, a, withKeys);
    // The parent has written "<tag" and writes the end tag after this returns.
    if (m_parentAttribute)
        out += u'>';
    for (const auto &a : m_attributes) {
        if (!a || !a->IsContainer())
            continue;
        for (int c = 0; c < a->ChildObjects().Count(); ++c) {
            out += u'<';
            out += a->d->XmlTag;
            a->ChildObjects().Object(c)->writeXml(out, withKeys);
            out += QLatin1String("</");
            out += a->d->XmlTag;
            out += u'>';
        }
    }
}

QString TMnsObject::ToXml(bool withKeys) const
{
    QString out;
    // Reserves 4096 characters to avoid early reallocations.
    out.reserve(4096);
    writeXml(out, withKeys);
    return out;
}

// Writes the refusal text. Only the listed buyer and mark values of each object are written, and
// below them only the rows of registry_document containers, each wrapped as a decline_document
// element dated with date.
void TMnsObject::writeDecline(QString &out, bool withKeys, const QString &date, const TDeclineInfo &info) const
{
    static const QStringList tags = {QStringLiteral("id_buyer"),   QStringLiteral("name_buyer"),
                                     QStringLiteral("decl_num"),   QStringLiteral("decl_date"),
                                     QStringLiteral("mark_num"),   QStringLiteral("mark_date"),
                                     QStringLiteral("tax_department"), QStringLiteral("address_buyer")};
    for (size_t i = 0; i < m_attributes.size(); ++i)
        if (const TMnsValue a = valueAt(i); a.isValue() && tags.contains(a.d->XmlTag))
            writeValue(out, a, withKeys);
    if (m_parentAttribute) {
        // A signed document: every value escaped, whatever the inspector typed.
        auto put = [&out](const char *name, const QString &value) {
            out += u' ';
            out += QLatin1String(name);
            out += QLatin1String("=\"");
            out += value;
            out += u'"';
        };
        // code_insp_obl is the code's first character followed by "00": "512" gives "500", and an
        // empty code gives "00".
        const QString code = info.codeInspection;
        put("code_insp", decl::XmlAttrEscape(code));
        put("code_insp_obl", decl::XmlAttrEscape(code.left(1) + QLatin1String("00")));
        put("name_insp_obl", decl::XmlAttrEscape(info.nameInspectionObl));
        put("code_mns", QStringLiteral("001"));
        put("name_mns", decl::XmlAttrEscape(info.nameMns));
        put("decline_date", decl::XmlAttrEscape(date));
        // Escaping leaves CR and LF as they are, so each CR LF pair is turned into character
        // references afterwards, and the "&" of those references is not escaped again.
        QString message = decl::XmlAttrEscape(info.message);
        message.replace(QLatin1String("\r\n"), QLatin1String("&#13;&#10;"));
        put("decline_message", message);
        put("insp_name", decl::XmlAttrEscape(info.inspectorName));
        out += u'>';
    }
    for (const auto &a : m_attributes) {
        if (!a || !a->IsContainer() || a->d->XmlTag != u"registry_document")
            continue;
        for (int c = 0; c < a->ChildObjects().Count(); ++c) {
            out += QLatin1String("<decline_document decline_document_from=\"");
            out += decl::XmlAttrEscape(date);
            out += u'"';
            a->ChildObjects().Object(c)->writeDecline(out, withKeys, date, info);
            out += QLatin1String("</decline_document>");
        }
    }
}

QString TMnsObject::ToDeclineXml(bool withKeys, const QString &declineDate, const TDeclineInfo &info) const
{
    // Without a given date, today's date is used, as yyyy-MM-dd.
    const QString date = declineDate.isEmpty() ? QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) : declineDate;
    QString out;
    writeDecline(out, withKeys, date, info);
    return out;
}

// ---------------------------------------------------------------- reading

bool TMnsObject::LoadFromText(const QString &text)
{
    // The XML tree is made once and reused by later loads.
    if (!m_xml)
        m_xml = std::make_unique<TXmlItem>();
    QString error;
    // A parse error is reported through ShowMsg, and nothing is read.
    if (!m_xml->TrySetXmlString(text, &error)) {
        ShowMsg(QStringLiteral("Ошибка формата xml\n\r") + error, TMsgKind::Error);
        return false;
    }
    return readDocument();
}

bool TMnsObject::LoadFromBytes(const QByteArray &bytes)
{
    if (!m_xml)
        m_xml = std::make_unique<TXmlItem>();
    try {
        m_xml->LoadXmlBytes(bytes);
    } catch (const TXmlError &e) {
        ShowMsg(QStringLiteral("Ошибка формата xml\n\r") + e.message(), TMsgKind::Error);
        return false;
    }
    return readDocument();
}

bool TMnsObject::LoadFromStream(QIODevice &stream)
{
    return LoadFromBytes(stream.readAll());
}

bool TMnsObject::LoadFromFile(const QString &fileName)
{
    QFile f(fileName);
    // A missing or unreadable file gives false without any message.
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return false;
    return LoadFromStream(f);
}

// The document element's name must be a container tag of this object. A new row of that container
// is added and filled, with the form's updates held off until all values are set.
bool TMnsObject::readDocument()
{
    const pugi::xml_node root = m_xml->Xml().document_element();
    if (!root)
        return false;
    size_t hint = 0;
    const size_t at = findByTagUtf8(root.name(), hint);
    if (at == size_t(-1) || !isContainerType(descrAt(at).AttrType))
        return false;
    TMnsAttribute *container = attr(at);
    TControlHost *host = Root()->ParentForm();
    if (host)
        host->BeginUpdate();
    container->AddChild()->readElement(root);
    if (host)
        host->EndUpdate();
    return true;
}

void TMnsObject::readElement(const pugi::xml_node &node)
{
    size_t hint = 0;
    for (const pugi::xml_attribute &xa : node.attributes()) {
        const char *name = xa.name();
        // Older names are read as the current ones; checking the first letter filters out most
        // names before any comparison.
        if (name[0] == 's' || name[0] == 'S') {
            if (XmlNameEquals(name, "source_mark_date"))
                name = "prev_mark_date";
            else if (XmlNameEquals(name, "source_mark_num"))
                name = "prev_mark_num";
        }
        // One hint serves all attributes of the element, since they usually follow the
        // descriptor's order.
        const size_t at = findByTagUtf8(name, hint);
        if (at == size_t(-1))
            continue;
        TMnsValue a = valueAt(at);
        // An attribute that names a container is ignored.
        if (!a.isValue())
            continue;
        // Most values are ASCII (numbers, dates, codes): those shown in a grid go
        // straight into their cell, unless an "&" may belong to the writer's
        // entities; the others are read as Latin-1, the rest as UTF-8.
        const char *v = xa.value();
        size_t n = 0;
        bool ascii = true, ampersand = false;
        for (; v[n]; ++n) {
            ascii = ascii && static_cast<unsigned char>(v[n]) < 0x80;
            ampersand = ampersand || v[n] == '&';
        }
        // setGridLatin1 may decline (for the rounded columns), in which case setValue runs
        // instead.
        if (ascii && !ampersand && a.inGridCell() && a.setGridLatin1(QLatin1StringView(v, qsizetype(n))))
            continue;
        // For ASCII text, reading as Latin-1 gives the same characters as UTF-8.
        a.setValue(ascii ? QString::fromLatin1(v, qsizetype(n)) : QString::fromUtf8(v, qsizetype(n)));
    }
    // Elements are matched with a fresh hint, because their order is separate from the attributes'
    // order.
    hint = 0;
    for (const pugi::xml_node &child : node.children()) {
        if (child.type() != pugi::node_element)
            continue;
        const size_t at = findByTagUtf8(child.name(), hint);
        if (at == size_t(-1))
            continue;
        TMnsValue a = valueAt(at);
        // A container element adds a new row each time, so repeated elements make repeated rows. A
        // value element sets the value from NodeValue of the node.
        if (a.isContainer())
            attr(at)->AddChild()->readElement(child);
        else if (a.isValue())
            a.setValue(NodeValue(child));
    }
}

} // namespace velaris
