#pragma once
// What the three steps of the schemaless mapping share: the walk of an answer
// (XmlToDsScan.cpp) notes every value with its column in document order, the
// type inference (XmlToDsTypes.cpp) guesses each column's type and length from
// those notes, and the filling (XmlToDsItem.cpp) writes the table from them.
// Used by those files only; the public interface is XmlToDsItem.h.
#include "document/DateMask.h"

#include <QByteArray>

#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

namespace velaris::xmlmap {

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

// ---------------------------------------------------------------- date shapes

// The characters of a pattern: 'd' a digit, anything else itself.
inline bool shapeIs(const char *s, const char *pattern, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (pattern[i] == 'd' ? !isDigit(s[i]) : s[i] != pattern[i])
            return false;
    return true;
}

// The date mask a value matches as a whole, -1 for none. Masks of one length
// exclude each other, so a whole match is also the mask matcher's best match
// (nothing longer than the value can match): the common values need no search.
inline int exactShape(const char *s, size_t n)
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

// The matcher of the six date masks, for values of no common shape.
const TFMask &dateMatcher();

// ---------------------------------------------------------------- texts

inline bool isText(const pugi::xml_node &n)
{
    return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

// The element holds text and nothing else; the text (joined when in pieces).
// The first text may be kept in the element itself (see TXmlItem).
inline bool textOnly(const pugi::xml_node &e, const char **s, size_t *n, std::string &buffer)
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

// ---------------------------------------------------------------- the walk

// A run of records walked by one scanner: its own columns (merged afterwards),
// its tokens, and the texts the tokens point to that are not in the document.
struct ScanPart {
    ColumnSet columns;
    std::vector<Token> tokens;
    std::deque<std::string> kept;
    int records = 0;
    std::exception_ptr error;
};

// Walks everything under the root (not the root itself) and infers the column
// types from what the walk noted, in document order. One part, or two for a
// large answer; the columns with their types are those of the first part.
// The first error of the walk, in document order, is thrown.
std::vector<ScanPart> scanAnswer(const pugi::xml_node &root);

// The type inference over a part's notes, in order. ownColumns: the part is
// the first, its columns are the answer's; otherwise its columns are first
// mapped onto those of the parts before it.
void inferTypes(ColumnSet &columns, ScanPart &part, bool ownColumns);

// Runs second beside first when two, or after it when the parts are taken one
// by one (SetRecordsForTwoParts); first alone when not two.
void runSideBySide(bool two, const std::function<void()> &first, const std::function<void()> &second);

} // namespace velaris::xmlmap
