#include "document/XmlToDsItem.h"

#include "document/DateMask.h"

#include <QDate>
#include <QStringDecoder>
#include <cstdio>
#include <QTime>

#include <cstring>
#include <atomic>
#include <deque>
#include <exception>
#include <thread>
#include <limits>
#include <string>
#include <unordered_map>

namespace velaris {

namespace {

const QString kZeroDate = QStringLiteral("30.12.1899");

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// ---------------------------------------------------------------- columns

struct Column {
    QByteArray name;   // as first seen
    char type = 0;     // 0 (none yet), 'C', 'N', 'F', 'D', 'T'
    int maxLength = 1;
    bool dateName = false; // "dto" and "dfrom" are dates even when empty
    bool paymentName = false; // "WRITTEN_OUT_SUM_1" in some spelling
};

// What the scan notes in document order: where a record starts, every element
// text and attribute value with its column (filled into the table), and every
// value the type inference looks at (noted). Type inference depends on the
// order of values, so it runs over these notes in order after the walk, which
// lets parts of a large answer be walked side by side.
struct Token {
    enum Kind : unsigned { Record, Text, PaymentText, Attribute, NoteOnly };
    const char *text;
    unsigned length;
    int column : 24; // columns are counted far below this
    unsigned kind : 7;
    unsigned noted : 1;
};
static_assert(sizeof(Token) == 16);

// Column look-up by name, case-insensitive. Rows of an answer repeat their
// names in the same order, so the column that followed the previous one last
// time is tried first, by a plain byte comparison.
class ColumnSet
{
public:
    int lookup(const char *name, int previous)
    {
        const size_t slot = size_t(previous + 1);
        const int guess = m_nextAfter[slot];
        if (guess >= 0 && std::strcmp(m_columns[size_t(guess)].name.constData(), name) == 0)
            return guess;
        const int found = find(name);
        m_nextAfter[slot] = found;
        return found;
    }

    std::vector<Column> &columns() { return m_columns; }

    // The column of a name, added when new.
    int find(const char *name)
    {
        const std::string k = key(name);
        const auto it = m_byKey.find(k);
        if (it != m_byKey.end())
            return it->second;
        const int index = int(m_columns.size());
        Column c;
        c.name = QByteArray(name);
        c.dateName = k == "dto" || k == "dfrom";
        c.paymentName = k == "written_out_sum_1";
        m_columns.push_back(std::move(c));
        m_nextAfter.push_back(-1);
        m_byKey.emplace(k, index);
        return index;
    }

private:
    static std::string key(const char *name)
    {
        std::string k;
        for (const char *p = name; *p; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c >= 0x80)
                return QString::fromUtf8(name).toCaseFolded().toStdString();
            k += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
        }
        return k;
    }

    std::vector<Column> m_columns;
    std::unordered_map<std::string, int> m_byKey;
    std::vector<int> m_nextAfter{-1}; // [previous + 1] -> guessed next column
};

// ---------------------------------------------------------------- type inference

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

// The characters of a pattern: 'd' a digit, anything else itself.
bool shapeIs(const char *s, const char *pattern, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (pattern[i] == 'd' ? !isDigit(s[i]) : s[i] != pattern[i])
            return false;
    return true;
}

// The date mask a value matches as a whole, -1 for none. Masks of one length
// exclude each other, so a whole match is also the mask matcher's best match
// (nothing longer than the value can match): the common values need no search.
int exactShape(const char *s, size_t n)
{
    switch (n) {
    case 10:
        if (shapeIs(s, "dd.dd.dddd", 10))
            return 2;
        if (shapeIs(s, "dddd-dd-dd", 10))
            return 0;
        if (shapeIs(s, "dd-dd-dddd", 10))
            return 1;
        return -1;
    case 16:
        if (shapeIs(s, "dd.dd.dddd dd:dd", 16))
            return 4;
        if (shapeIs(s, "dddd-dd-dd dd:dd", 16))
            return 3;
        return -1;
    case 19:
        return shapeIs(s, "dd.dd.dddd dd:dd:dd", 19) ? 5 : -1;
    default:
        return -1;
    }
}

const TFMask &dateMatcher()
{
    static const TFMask matcher(TFMask::dateMasks());
    return matcher;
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

// ---------------------------------------------------------------- dates

struct DateParts {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The parts of a text matched by a mask, read in that mask's format.
template <typename Char>
DateParts partsOf(const Char *t, int mask)
{
    auto num = [t](int from, int len) {
        int v = 0;
        for (int i = from; i < from + len; ++i)
            v = v * 10 + (int(t[i]) - '0');
        return v;
    };
    DateParts p;
    if (mask == 0 || mask == 3) {
        p.year = num(0, 4), p.month = num(5, 2), p.day = num(8, 2);
    } else {
        p.day = num(0, 2), p.month = num(3, 2), p.year = num(6, 4);
    }
    if (mask >= 3) {
        p.hour = num(11, 2), p.minute = num(14, 2);
        if (mask == 5)
            p.second = num(17, 2);
    }
    return p;
}

// The value of a date or date-time field: the best mask's matched text read in
// that mask's format, written "dd.MM.yyyy" or "dd.MM.yyyy hh:mm:ss" into out;
// a date field keeps the date only. Returns the length written, 0 for the zero
// date (an empty value), -1 when no mask matches (the value is kept as it is).
int convertDate(const char *s, size_t n, bool unescape, bool dateField, const QString &fieldName, char out[19])
{
    int mask = exactShape(s, n);
    DateParts p;
    if (mask >= 0) {
        p = partsOf(s, mask);
    } else {
        QString value = QString::fromUtf8(s, qsizetype(n));
        if (unescape)
            value = UnescapeAnswerText(std::move(value));
        const TFMask::Match m = dateMatcher().match(value);
        if (m.maskIndex < 0)
            return -1;
        mask = m.maskIndex;
        p = partsOf(reinterpret_cast<const char16_t *>(m.text.utf16()), mask);
    }
    if (!QDate::isValid(p.year, p.month, p.day) || !QTime::isValid(p.hour, p.minute, p.second)) {
        throw TXmlError(QStringLiteral("Значение «%1» поля %2 не является правильной датой")
                            .arg(QString::fromUtf8(s, qsizetype(n)), fieldName));
    }
    if (p.year == 1899 && p.month == 12 && p.day == 30 && p.hour == 0 && p.minute == 0 && p.second == 0)
        return 0;
    auto put = [out](int at, int v, int width) {
        for (int i = width - 1; i >= 0; --i, v /= 10)
            out[at + i] = char('0' + v % 10);
    };
    put(0, p.day, 2), out[2] = '.', put(3, p.month, 2), out[5] = '.', put(6, p.year, 4);
    if (mask < 3 || dateField)
        return 10;
    out[10] = ' ', put(11, p.hour, 2), out[13] = ':', put(14, p.minute, 2), out[16] = ':', put(17, p.second, 2);
    return 19;
}

// ---------------------------------------------------------------- walking

inline bool isText(const pugi::xml_node &n)
{
    return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

// The element holds text and nothing else; the text (joined when in pieces).
// The first text may be kept in the element itself (see TXmlItem).
bool textOnly(const pugi::xml_node &e, const char **s, size_t *n, std::string &buffer)
{
    const char *own = e.value();
    const pugi::xml_node first = e.first_child();
    // A single text needs no joining: it is pointed to where it is.
    const char *single = *own ? (first ? nullptr : own) : (isText(first) && !first.next_sibling() ? first.value() : nullptr);
    if (single) {
        *s = single;
        *n = std::strlen(single);
        return true;
    }
    if (!*own && !isText(first))
        return false;
    buffer.assign(own);
    for (pugi::xml_node c = first; c; c = c.next_sibling()) {
        if (!isText(c))
            return false;
        buffer += c.value();
    }
    *s = buffer.data();
    *n = buffer.size();
    return true;
}

// Pre-order successor of a node within the subtree of top; null at the end.
inline pugi::xml_node nextInSubtree(pugi::xml_node n, const pugi::xml_node &top, bool descend)
{
    if (descend && n.first_child())
        return n.first_child();
    while (n != top) {
        if (pugi::xml_node s = n.next_sibling())
            return s;
        n = n.parent();
    }
    return {};
}

// Pre-order successor element of a node within the subtree of top, entering
// the node's children when descend; null at the end.
inline pugi::xml_node nextElementInSubtree(pugi::xml_node n, const pugi::xml_node &top, bool descend)
{
    if (descend) {
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element)
                return c;
    }
    while (n != top) {
        for (pugi::xml_node s = n.next_sibling(); s; s = s.next_sibling())
            if (s.type() == pugi::node_element)
                return s;
        n = n.parent();
    }
    return {};
}

// A run of records walked by one scanner: its own columns (merged afterwards),
// its tokens, and the texts the tokens point to that are not in the document.
struct ScanPart {
    ColumnSet columns;
    std::vector<Token> tokens;
    std::deque<std::string> kept;
    int records = 0;
    std::exception_ptr error;
};

class Scanner
{
public:
    explicit Scanner(ScanPart &part) : m_columns(part.columns), m_tokens(part.tokens), m_kept(part.kept) {}

    void record() { push({nullptr, 0, -1, Token::Record, 0}); }

    // Notes an element, its attributes and its text children; true when it has
    // element children, which the caller scans next.
    bool element(const pugi::xml_node &e)
    {
        const char *name = e.name();
        // The element's first text when the slot keeps it in the element
        // itself; it then stands for a first text child.
        const char *inside = e.value();
        const pugi::xml_node first = e.first_child();
        const pugi::xml_node_type firstType = first.type();
        const bool hasAttributes = bool(e.first_attribute());
        const char *leaf = *inside ? (first ? nullptr : inside)
                                   : (firstType == pugi::node_pcdata && !first.next_sibling() ? first.value() : nullptr);
        if (leaf) {
            // The common leaf: one text and nothing else. Its length and any
            // line break or tab are found in one pass.
            const char *v = leaf;
            size_t n = 0;
            bool controls = false;
            for (;; ++n) {
                const unsigned char c = static_cast<unsigned char>(v[n]);
                if (c <= '\r') {
                    if (c == 0)
                        break;
                    controls = controls || c == '\r' || c == '\n' || c == '\t';
                }
            }
            if (!controls && !hasAttributes) {
                // Noted and filled as one token.
                m_previous = m_columns.lookup(name, m_previous);
                const Column &c = m_columns.columns()[size_t(m_previous)];
                if (n > 0) {
                    const bool payment = c.paymentName && std::strcmp(name, "WRITTEN_OUT_SUM_1") == 0;
                    push({v, unsigned(n), m_previous, payment ? Token::PaymentText : Token::Text, 1});
                } else if (c.dateName) {
                    push({v, 0, m_previous, Token::NoteOnly, 1});
                }
                return false;
            }
            if (controls) {
                strip(v);
                noteName(name, keep(m_buffer), m_buffer.size());
            } else {
                noteName(name, v, n);
            }
            textToken(name, v, n);
            if (hasAttributes)
                attributeTokens(e);
            // The text child notes the element again, and its attributes; with
            // the same text and no attributes that changes nothing.
            if (hasAttributes || controls) {
                noteName(name, v, n);
                attributes(e);
            }
            return false;
        }

        // The element's own text: its text up to the first child element, line
        // breaks and tabs removed.
        const char *own = "";
        size_t ownLength = 0;
        if (*inside || firstType == pugi::node_pcdata) {
            own = *inside ? inside : first.value();
            ownLength = std::strlen(own);
            if (std::strpbrk(own, "\r\n\t")) {
                strip(own);
                own = keep(m_buffer);
                ownLength = m_buffer.size();
            }
        }
        noteName(name, own, ownLength);
        const char *text = nullptr;
        size_t textLength = 0;
        if (textOnly(e, &text, &textLength, m_joined)) {
            if (text == m_joined.data())
                text = keep(m_joined);
            textToken(name, text, textLength);
        }
        attributeTokens(e);
        if (*inside) {
            noteName(name, inside, std::strlen(inside));
            attributes(e);
        }
        bool elements = false;
        for (pugi::xml_node c = first; c; c = c.next_sibling()) {
            const pugi::xml_node_type t = c.type();
            if (t == pugi::node_element) {
                elements = true;
            } else if (t == pugi::node_pcdata || t == pugi::node_cdata) {
                const char *v = c.value();
                noteName(name, v, std::strlen(v));
                attributes(e);
            }
        }
        return elements;
    }

private:
    // Growth is rare (the parts reserve room), so the common case stays inline.
    [[gnu::always_inline]] void push(const Token &t)
    {
        if (m_tokens.size() == m_tokens.capacity()) [[unlikely]]
            m_tokens.reserve(std::max<size_t>(64, m_tokens.capacity() * 2));
        m_tokens.push_back(t);
    }

    void strip(const char *v)
    {
        m_buffer.clear();
        for (const char *p = v; *p; ++p)
            if (*p != '\r' && *p != '\n' && *p != '\t')
                m_buffer += *p;
    }

    // A text kept beside the document for as long as the tokens.
    const char *keep(const std::string &text)
    {
        m_kept.emplace_back(text);
        return m_kept.back().data();
    }

    void textToken(const char *name, const char *text, size_t n)
    {
        if (n == 0)
            return;
        const int column = m_previous;
        const bool payment = m_columns.columns()[size_t(column)].paymentName
                             && std::strcmp(name, "WRITTEN_OUT_SUM_1") == 0;
        valueToken(text, n, column, payment ? Token::PaymentText : Token::Text);
    }

    // A value to fill; the note just made of the same value becomes it.
    void valueToken(const char *text, size_t n, int column, Token::Kind kind)
    {
        if (!m_tokens.empty()) {
            Token &last = m_tokens.back();
            if (last.kind == Token::NoteOnly && last.text == text && last.length == n && last.column == column) {
                last.kind = kind;
                return;
            }
        }
        push({text, unsigned(n), column, kind, 0});
    }

    void attributeTokens(const pugi::xml_node &e)
    {
        for (pugi::xml_attribute a = e.first_attribute(); a; a = a.next_attribute()) {
            const char *v = a.value();
            const size_t n = std::strlen(v);
            noteName(a.name(), v, n);
            if (n > 0)
                valueToken(v, n, m_previous, Token::Attribute);
        }
    }

    void attributes(const pugi::xml_node &e)
    {
        for (pugi::xml_attribute a = e.first_attribute(); a; a = a.next_attribute()) {
            const char *v = a.value();
            noteName(a.name(), v, std::strlen(v));
        }
    }

    void noteName(const char *name, const char *s, size_t n)
    {
        m_previous = m_columns.lookup(name, m_previous);
        // An empty value tells the inference something only for a date name.
        if (n > 0 || m_columns.columns()[size_t(m_previous)].dateName)
            push({s, unsigned(n), m_previous, Token::NoteOnly, 1});
    }

    ColumnSet &m_columns;
    std::vector<Token> &m_tokens;
    std::deque<std::string> &m_kept;
    int m_previous = -1;
    std::string m_buffer;
    std::string m_joined;
};

// Walks one record in document order: down into element children, then on to
// the next sibling, up as far as needed (no stack).
void scanRecord(Scanner &scan, const pugi::xml_node &record)
{
    scan.record();
    pugi::xml_node n = record;
    bool descend = scan.element(n);
    while ((n = nextElementInSubtree(n, record, descend)))
        descend = scan.element(n);
}

inline pugi::xml_node nextElementSibling(pugi::xml_node n)
{
    do
        n = n.next_sibling();
    while (n && n.type() != pugi::node_element);
    return n;
}

inline pugi::xml_node firstElementChild(const pugi::xml_node &n)
{
    const pugi::xml_node c = n.first_child();
    return !c || c.type() == pugi::node_element ? c : nextElementSibling(c);
}

// Where the two parts of a large answer meet. The first part takes records
// from the start one by one; the second, once it has listed the records,
// settles where it starts: the middle, or further on if the first part is
// already past it. One atomic word holds both numbers, so that a record is
// taken by exactly one part.
class Meeting
{
public:
    // True when the first part takes the record of this index.
    bool take(uint32_t index)
    {
        uint64_t state = m_state.load();
        for (;;) {
            if (index >= uint32_t(state >> 32) || uint32_t(state) != index)
                return false;
            if (m_state.compare_exchange_weak(state, (state & 0xFFFFFFFF00000000ULL) | (index + 1)))
                return true;
        }
    }

    static constexpr uint32_t kOpen = 0xFFFFFFFF;
    // Where the first part stops; kOpen while the second has not settled.
    uint32_t limit() const { return uint32_t(m_state.load(std::memory_order_relaxed) >> 32); }

    // The index where the second part starts, at least `wanted`.
    uint32_t settle(uint32_t wanted)
    {
        uint64_t state = m_state.load();
        uint32_t start = 0;
        do
            start = std::max(wanted, uint32_t(state));
        while (!m_state.compare_exchange_weak(state, (uint64_t(start) << 32) | uint32_t(state)));
        return start;
    }

private:
    std::atomic<uint64_t> m_state{0xFFFFFFFF00000000ULL}; // limit << 32 | next index of the first part
};

// The first part: records from the start for as long as the meeting allows
// (all of them when there is no second part).
void scanFirstPart(const pugi::xml_node &root, Meeting *meeting, ScanPart &part)
{
    try {
        Scanner scan(part);
        uint32_t index = 0;
        bool reserved = false;
        for (pugi::xml_node record = root ? firstElementChild(root) : pugi::xml_node(); record;
             record = nextElementSibling(record), ++index) {
            if (meeting && !meeting->take(index))
                break;
            // The records of an answer are alike: once the part's size is
            // known, room for as many tokens as the first record needed, for
            // each of them.
            if (meeting && !reserved && meeting->limit() != Meeting::kOpen) {
                part.tokens.reserve(part.tokens.size() / std::max<size_t>(1, index) * meeting->limit() + 16);
                reserved = true;
            }
            scanRecord(scan, record);
            ++part.records;
        }
    } catch (...) {
        part.error = std::current_exception();
    }
}

// The second part: lists the records, settles where it starts and walks from
// there to the end.
void listSecondPart(const pugi::xml_node &root, Meeting &meeting, std::vector<pugi::xml_node> &records, uint32_t *start)
{
    for (pugi::xml_node record = firstElementChild(root); record; record = nextElementSibling(record))
        records.push_back(record);
    *start = meeting.settle(uint32_t(records.size() / 2));
}

void scanSecondPart(const std::vector<pugi::xml_node> &records, uint32_t start, ScanPart &part)
{
    try {
        Scanner scan(part);
        for (size_t i = start; i < records.size(); ++i) {
            if (i == start + 1)
                part.tokens.reserve(part.tokens.size() * (records.size() - start) + 16);
            scanRecord(scan, records[i]);
            ++part.records;
        }
    } catch (...) {
        part.error = std::current_exception();
    }
}

// The type inference over a part's notes, in order; the part's columns are
// first mapped onto those of the parts before it.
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

// Below this many records an answer is walked in one piece: a thread costs
// more than it saves.
std::atomic<size_t> g_recordsForTwoParts{2000};
std::atomic<bool> g_partsSideBySide{true};

// The root has enough records for two parts.
bool twoParts(const pugi::xml_node &root)
{
    if (!root || (g_partsSideBySide.load() && std::thread::hardware_concurrency() < 2))
        return false;
    const size_t wanted = std::max<size_t>(2, g_recordsForTwoParts.load());
    size_t n = 0;
    for (pugi::xml_node r = firstElementChild(root); r && n < wanted; r = nextElementSibling(r))
        ++n;
    return n >= wanted;
}

// Runs second beside first, or after it when parts are taken one by one.
template <typename First, typename Second>
void sideBySide(bool two, First first, Second second)
{
    if (!two) {
        first();
    } else if (!g_partsSideBySide.load()) {
        first();
        second();
    } else {
        std::thread other(second);
        first();
        other.join();
    }
}

// What every filler reads of the table being filled.
struct FillPlan {
    const TMemTable &table;
    const std::vector<int> &fieldOf; // column -> field, -1 when dropped
    std::vector<char> dateKind;      // per field: 'D', 'T' or 0
    int curCodeField;
    int writtenOutField;

    FillPlan(const TMemTable &t, const std::vector<int> &columnFields)
        : table(t), fieldOf(columnFields), dateKind(size_t(t.FieldCount()), 0),
          curCodeField(t.FieldIndex(QStringLiteral("CUR_CODE"))),
          writtenOutField(t.FieldIndex(QStringLiteral("WRITTEN_OUT_SUM")))
    {
        for (int f = 0; f < t.FieldCount(); ++f) {
            const TFieldKind k = t.Fields().at(f).kind;
            dateKind[size_t(f)] = k == TFieldKind::Date ? 'D' : k == TFieldKind::DateTime ? 'T' : 0;
        }
    }
};

// Fills the rows of one part's records from its tokens. The texts go into the
// blocks of `texts` (the table itself, or a table that hands them over later),
// not each onto the heap.
class Filler
{
public:
    Filler(const FillPlan &plan, TMemTable &cells, TMemTable &texts, int firstRow)
        : m_plan(plan), m_cells(cells), m_texts(texts), m_firstRow(firstRow), m_recent(size_t(cells.FieldCount()))
    {
    }

    void run(const std::vector<Token> &tokens)
    {
        try {
            fill(tokens);
        } catch (...) {
            error = std::current_exception();
        }
    }

    std::exception_ptr error;
    std::function<void(int row)> setUp; // called for each row before its values

private:
    void fill(const std::vector<Token> &tokens)
    {
        static const QString zeroSum = QStringLiteral("0.00");
        const int curCodeField = m_plan.curCodeField, writtenOutField = m_plan.writtenOutField;
        int rowIndex = m_firstRow - 1;
        QString *row = nullptr;
        for (const Token &t : tokens) {
            if (t.kind == Token::Record) {
                if (setUp)
                    setUp(++rowIndex);
                else
                    ++rowIndex;
                row = m_cells.RowData(rowIndex);
                continue;
            }
            if (t.kind == Token::NoteOnly)
                continue;
            const int field = m_plan.fieldOf[size_t(t.column)];
            if (field < 0)
                continue;
            // Payments in BYN: the written-off sum moves to WRITTEN_OUT_SUM_1.
            if (t.kind == Token::PaymentText && curCodeField >= 0 && row[curCodeField] == u"933") {
                if (writtenOutField >= 0) {
                    row[field] = row[writtenOutField];
                    row[writtenOutField] = zeroSum;
                } else {
                    row[field].clear();
                }
                continue;
            }
            store(row, field, t.text, t.length, t.kind != Token::Attribute);
        }
    }

    QString keepUtf8(const char *s, size_t n)
    {
        // Codes, numbers and dates are ASCII: widened in place, without the decoder.
        size_t ascii = 0;
        while (ascii < n && static_cast<unsigned char>(s[ascii]) < 0x80)
            ++ascii;
        if (ascii == n) {
            QChar *room = m_texts.TextRoom(qsizetype(n));
            for (size_t i = 0; i < n; ++i)
                room[i] = QLatin1Char(s[i]);
            return m_texts.KeepText(room, room + n);
        }
        QChar *room = m_texts.TextRoom(m_utf8.requiredSpace(qsizetype(n)));
        return m_texts.KeepText(room, m_utf8.appendToBuffer(room, QByteArrayView(s, qsizetype(n))));
    }

    // entities: the value is read with unescaping and holds an "&".
    QString convert(int field, const char *s, size_t n, bool unescape, bool entities)
    {
        if (const char kind = m_plan.dateKind[size_t(field)]) {
            char date[19];
            const int length = convertDate(s, n, unescape, kind == 'D', m_plan.table.Fields().at(field).name, date);
            if (length == 0)
                return QString();
            if (length > 0) {
                QChar *room = m_texts.TextRoom(length);
                for (int i = 0; i < length; ++i)
                    room[i] = QLatin1Char(date[i]);
                return m_texts.KeepText(room, room + length);
            }
        }
        return entities ? UnescapeAnswerText(QString::fromUtf8(s, qsizetype(n))) : keepUtf8(s, n);
    }

    // Answers repeat values (codes, statuses, dates, names): a column's recent
    // values are kept by their bytes and shared, not converted and stored
    // again. A column whose values rarely repeat stops looking after a while.
    void store(QString *row, int field, const char *s, size_t n, bool unescape)
    {
        RecentValues &r = m_recent[size_t(field)];
        const bool entities = unescape && std::memchr(s, '&', n);
        if (r.off || n > 32 || entities) {
            row[field] = convert(field, s, n, unescape, entities);
            return;
        }
        unsigned h = unsigned(n);
        for (size_t i = 0; i < n; ++i)
            h = h * 31 + static_cast<unsigned char>(s[i]);
        const size_t slot = (h ^ (h >> 7)) & 7;
        if (r.bytes[slot].size() == n && std::memcmp(r.bytes[slot].data(), s, n) == 0) {
            ++r.hits;
            row[field] = r.value[slot];
            return;
        }
        row[field] = convert(field, s, n, unescape, false);
        r.bytes[slot].assign(s, n);
        r.value[slot] = row[field];
        if (++r.tries >= 512 && r.hits < r.tries / 4)
            r.off = true;
    }

    struct RecentValues {
        std::string bytes[8];
        QString value[8];
        unsigned tries = 0, hits = 0;
        bool off = false;
    };

    const FillPlan &m_plan;
    TMemTable &m_cells;
    TMemTable &m_texts;
    int m_firstRow;
    std::vector<RecentValues> m_recent;
    QStringDecoder m_utf8{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom};
};

} // namespace

QString UnescapeAnswerText(QString text)
{
    // Every replaced text starts with "&" and one of these letters.
    bool candidate = false;
    for (qsizetype at = text.indexOf(u'&'); at >= 0 && !candidate; at = text.indexOf(u'&', at + 1)) {
        const char16_t next = at + 1 < text.size() ? text.at(at + 1).unicode() : 0;
        candidate = next == u'l' || next == u'g' || next == u'q' || next == u'a' || next == u'#' || next == u'L'
                    || next == u'G' || next == u'Q' || next == u'A';
    }
    if (!candidate)
        return text;
    static const struct { QString from; QChar to; } steps[] = {
        {QStringLiteral("&lt;"), u'<'},   {QStringLiteral("&gt;"), u'>'},  {QStringLiteral("&quot;"), u'"'},
        {QStringLiteral("&amp;quot;"), u'"'}, {QStringLiteral("&#38;"), u'&'},
        {QStringLiteral("&LT;"), u'<'},   {QStringLiteral("&GT;"), u'>'},  {QStringLiteral("&QUOT;"), u'"'},
        {QStringLiteral("&AMP;QUOT;"), u'"'}, {QStringLiteral("&#38;"), u'&'},
    };
    for (const auto &s : steps)
        text.replace(s.from, QString(s.to));
    return text;
}

// ---------------------------------------------------------------- TXmlToDsItem

void SetRecordsForTwoParts(size_t records, bool sideBySide)
{
    g_recordsForTwoParts = records;
    g_partsSideBySide = sideBySide;
}

bool TXmlToDsItem::Ready()
{
    if (!XmlItems || !DsItems)
        return false;
    XmlItems->ItemByName(XmlItemName);
    DsItems->Items().Need(DsItemName);
    return true;
}

TLStrItem *TXmlToDsItem::LoadFromFile(const QString &path)
{
    if (!Ready())
        return nullptr;
    XmlItems->ItemByName(XmlItemName).LoadFromFile(path);
    return Execute();
}

TLStrItem *TXmlToDsItem::Execute()
{
    if (!Ready())
        return nullptr;
    TXmlItem &source = XmlItems->ItemByName(XmlItemName);
    TLStrItem &target = DsItems->Items().Need(DsItemName);

    pugi::xml_node root = RootNodeName.isEmpty() ? pugi::xml_node() : source.GetNodeByName(RootNodeName);
    if (!root)
        root = source.Xml().document_element();

    // 1. The walk over everything under the root (not the root itself), and
    // the type inference over what it noted, in document order. A large answer
    // is walked in two parts side by side: the second lists the records and
    // takes the later half, while the first walks from the start and then
    // infers its types; the second part's notes follow.
    std::vector<ScanPart> parts(twoParts(root) ? 2 : 1);
    ColumnSet &columns = parts[0].columns;
    if (parts.size() == 1) {
        scanFirstPart(root, nullptr, parts[0]);
    } else {
        Meeting meeting;
        std::vector<pugi::xml_node> later;
        uint32_t start = 0;
        if (!g_partsSideBySide.load())
            listSecondPart(root, meeting, later, &start); // decided before the first part starts
        sideBySide(
            true,
            [&] {
                scanFirstPart(root, &meeting, parts[0]);
                if (!parts[0].error)
                    inferTypes(columns, parts[0], true);
            },
            [&] {
                if (g_partsSideBySide.load())
                    listSecondPart(root, meeting, later, &start);
                scanSecondPart(later, start, parts[1]);
            });
    }
    for (const ScanPart &part : parts)
        if (part.error)
            std::rethrow_exception(part.error);
    if (parts.size() == 1)
        inferTypes(columns, parts[0], true);
    else
        inferTypes(columns, parts[1], false);
    int records = 0;
    for (const ScanPart &part : parts)
        records += part.records;

    // 2. The field definition lines.
    m_kept.clear();
    for (const Column &c : columns.columns()) {
        QString name = QString::fromUtf8(c.name);
        QString type = QString(QChar(c.type ? c.type : 'C'));
        int length = type == u"C" ? c.maxLength : 0;
        bool add = true;
        if (OnAddField)
            OnAddField(*this, name, type, length, add);
        if (add)
            m_kept.append(name + QStringLiteral(", ") + type + QStringLiteral(", ") + QString::number(length));
    }
    if (OnCreateKeep)
        OnCreateKeep(*this, m_kept);

    // 3. Fill a table aside; the target takes it over only when all went well.
    TMemTable filled;
    for (const QString &line : m_kept)
        filled.AddFieldLine(line);
    if (!filled.HasField(kActionField))
        filled.AddFieldLine(kActionField + QStringLiteral(", C, 5"));
    filled.Open();
    filled.Reserve(records);

    std::vector<int> fieldOf(columns.columns().size(), -1);
    for (size_t i = 0; i < columns.columns().size(); ++i)
        fieldOf[i] = filled.FieldIndex(QString::fromUtf8(columns.columns()[i].name));
    const FillPlan fillPlan(filled, fieldOf);

    // Every record is set up as appending one would, before its values; then
    // each part of the answer fills its own rows, side by side. Records that
    // take a key or a master's key are set up in order first; others by the
    // part that fills them.
    const TLStrItem::NewRecordPlan plan = target.PlanNewRecords(filled);
    const bool setUpInOrder = plan.keyField >= 0 || target.Master();
    filled.AppendRaw(records);
    if (setUpInOrder) {
        for (int r = 0; r < records; ++r)
            target.InitNewRecord(plan, filled, r);
    }
    auto setUp = [&](int row) { target.InitNewRecord(plan, filled, row); };
    TMemTable secondTexts; // the second part's texts, until the table takes them
    std::vector<Filler> fillers;
    fillers.reserve(parts.size());
    int firstRow = 0;
    for (size_t p = 0; p < parts.size(); ++p) {
        fillers.emplace_back(fillPlan, filled, p == 0 ? filled : secondTexts, firstRow);
        if (!setUpInOrder)
            fillers.back().setUp = setUp;
        firstRow += parts[p].records;
    }
    {
        sideBySide(
            parts.size() == 2, [&] { fillers[0].run(parts[0].tokens); }, [&] { fillers[1].run(parts[1].tokens); });
        for (const Filler &f : fillers)
            if (f.error)
                std::rethrow_exception(f.error);
    }
    filled.TakeTextBlocks(secondTexts);
    if (OnAddRecord) {
        for (int r = 0; r < records; ++r)
            OnAddRecord(*this, filled, r);
    }
    target.Close();
    target.OpenOptions = ooFromList;
    target.List = m_kept;
    target.Open();
    target.MemTable().TakeContents(filled);
    if (OnCreateDataSet)
        OnCreateDataSet(*this, target.MemTable());
    return &target;
}

// ---------------------------------------------------------------- field adjustments

void XmlToDsAddField(const QString &slotName, QString &name, QString &type, int &length, bool &add)
{
    Q_UNUSED(add);
    const QString upper = name.toUpper();
    auto set = [&](const char *t, int len) {
        type = QString::fromLatin1(t);
        length = len;
    };
    auto in = [&upper](std::initializer_list<const char *> names) {
        for (const char *n : names)
            if (upper == QLatin1String(n))
                return true;
        return false;
    };
    if (slotName == u"paymentdocs") {
        if (in({"PAYMENT_SUM", "WRITTEN_OUT_SUM", "PAY_SUM_NDS", "WRITTEN_OUT_SUM_1"}))
            set("F", 0);
        else if (upper == u"PAYMENT_CODE")
            set("C", 100);
    } else if (slotName == u"paydecl") {
        if (in({"PAY_SUM_NDS", "SUM_LEFT", "PAYMENT_SUM"}))
            set("F", 0);
        else if (upper == u"PAYMENT_CODE")
            set("C", 100);
    } else if (slotName == u"search_result") {
        if (in({"P1_BUYER_INN", "P1_SELLER_INN", "P1_05_CONTRACT_NUM", "PREV_MARK_NUM"}))
            set("C", 100);
        else if (type.trimmed().toUpper() == u"C" && length < 100)
            set("C", 100);
    } else if (slotName == u"requests") {
        if (in({"P1_BUYER_INN", "P1_SELLER_INN", "P1_BUYER_KPP", "P1_SELLER_KPP"}))
            set("C", 100);
    } else if (slotName == u"resp") {
        if (in({"P2_REG_NUM", "ID_DECL", "PAYMENT_CODE"}))
            set("C", 100);
    }
}

void InstallXmlToDsAddField(TXmlToDsItem &mapper)
{
    mapper.OnAddField = [](TXmlToDsItem &sender, QString &name, QString &type, int &length, bool &add) {
        XmlToDsAddField(sender.XmlItemName, name, type, length, add);
    };
}

// ---------------------------------------------------------------- fixed schema

TListCol::TListCol()
{
    m_lists.insert(QStringLiteral("descr_1"), DescriptorColumns());
    m_lists.insert(QStringLiteral("descr_15"), DescriptorColumns());
}

const QStringList &TListCol::DescriptorColumns()
{
    static const QStringList lines = {
        QStringLiteral("ID, N, 0"),           QStringLiteral("ID_DOCUMENT, N, 0"),
        QStringLiteral("NAME, C, 150"),       QStringLiteral("ATTR_TYPE, C, 30"),
        QStringLiteral("XML_TAG, C, 50"),     QStringLiteral("DESCRIPTION, C, 150"),
        QStringLiteral("FORM_POSITION, N, 0"), QStringLiteral("FORM_CONTROL, C, 50"),
        QStringLiteral("DB_TABLE, C, 30"),    QStringLiteral("DB_TAB_COLUMN, C, 30"),
        QStringLiteral("XML_PARENT_TAG, C, 50"), QStringLiteral("DB_PARENT_TABLE, C, 30"),
        QStringLiteral("PARENT_ATTR_ID, N, 0"), QStringLiteral("PRINT_FORM_MARK, C, 100"),
        QStringLiteral("XML_ORDER, N, 0"),    QStringLiteral("XML_EXCHANGE_MARK, N, 0"),
        QStringLiteral("XML_NODE_TYPE, C, 1"), QStringLiteral("DROP_IF_EMPTY, N, 0"),
    };
    return lines;
}

TLStrItem *XmlToDataSet(TLList &lists, TXmlTree &tree, const TListCol &listCol, const QString &tableName,
                        const QString &xmlText)
{
    QStringList columns;
    if (tableName == u"searchfromservice" || tableName == u"listst") {
        TLStrItem *search = lists.Items().Find(QStringLiteral("search"));
        if (search && search->MemTable().RecordCount() > 0) {
            TMemTable &s = search->MemTable();
            for (int r = 0; r < s.StoredCount(); ++r) {
                auto cell = [&s, r](const char *f) {
                    const int i = s.FieldIndex(QString::fromLatin1(f));
                    return i >= 0 ? s.Cell(r, i) : QString();
                };
                if (cell("IsDataSet") == u"1")
                    columns.append(cell("FldName") + QStringLiteral(", ") + cell("DataType") + QStringLiteral(", ")
                                   + cell("DataLength"));
            }
        }
    }
    if (columns.isEmpty() && listCol.Has(tableName))
        columns = listCol.ListCollection(tableName);

    // Parse first: a broken answer leaves the table as it was.
    TXmlItem &slot = tree.ItemByName(tableName);
    slot.setXmlString(xmlText);

    TLStrItem &item = lists.Items().Need(tableName);
    if (item.MemTable().Active())
        item.MemTable().EmptyTable();
    item.OpenOptions = ooFromList;
    if (columns.isEmpty())
        return nullptr;
    item.List = columns;
    item.Open();
    TMemTable &t = item.MemTable();

    const pugi::xml_node top = slot.Xml().document_element();
    std::string buffer;
    for (pugi::xml_node n = top; n; n = nextInSubtree(n, top, n.type() == pugi::node_element)) {
        if (n.type() != pugi::node_element || n == top)
            continue;
        const char *s = nullptr;
        size_t len = 0;
        if (textOnly(n, &s, &len, buffer)) {
            if (t.RecNo() >= 0)
                t.SetValue(QString::fromUtf8(n.name()), UnescapeAnswerText(QString::fromUtf8(s, qsizetype(len))));
        } else if (n.first_child()) {
            if (n.parent() == top)
                t.Append();
        } else if (t.RecNo() >= 0) {
            for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
                t.SetValue(QString::fromUtf8(a.name()), QString::fromUtf8(a.value()));
        }
    }
    t.Post();
    t.First();
    return &item;
}

// ---------------------------------------------------------------- ShowXmlInGrid

int ShowXmlInGrid(TXmlToDsItem &mapper, const QString &slotName, const QString &rootNodeName,
                  const QString &gridName, const QStringList &gridColumnFields, const QString &tableName,
                  TLStrItem **item)
{
    mapper.XmlItemName = slotName;
    mapper.RootNodeName = rootNodeName;
    mapper.DsItemName = tableName;
    TLStrItem *table = mapper.Execute();
    if (item)
        *item = table;
    if (!table)
        return -1;
    if (gridName == u"GrdUsers") {
        // Configured columns must exist even when the answer lacks them.
        TXmlItem &source = mapper.XmlItems->ItemByName(slotName);
        pugi::xml_node user;
        if (const pugi::xml_node users = source.GetNodeByName(QStringLiteral("users"))) {
            for (pugi::xml_node c = users.first_child(); c; c = c.next_sibling())
                if (c.type() == pugi::node_element && XmlNameEquals(c.name(), "user")) {
                    user = c;
                    break;
                }
        }
        bool added = false;
        for (const QString &field : gridColumnFields) {
            if (field.isEmpty() || table->MemTable().HasField(field) || !user)
                continue;
            user.append_child(field.toUtf8().constData());
            added = true;
        }
        if (added) {
            source.DomChanged();
            table = mapper.Execute();
            if (item)
                *item = table;
        }
    }
    const int count = table ? table->MemTable().RecordCount() : 0;
    if (count <= 0)
        return -1;
    table->MemTable().First();
    return count;
}

} // namespace velaris
