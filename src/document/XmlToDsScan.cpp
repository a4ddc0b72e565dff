// The walk of the schemaless mapping: every record under the root in document
// order, noting each value with its column for the type inference and the
// filling. A large answer is walked in two parts, one thread each, that meet
// where the second part settles its start.
#include "document/XmlToDsItem.h"
#include "document/XmlToDsScan.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace velaris {
namespace xmlmap {

namespace {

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

} // namespace

void runSideBySide(bool two, const std::function<void()> &first, const std::function<void()> &second)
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

std::vector<ScanPart> scanAnswer(const pugi::xml_node &root)
{
    // A large answer is walked in two parts side by side: the second lists the
    // records and takes the later half, while the first walks from the start
    // and then infers its types; the second part's notes follow.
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
        runSideBySide(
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
    return parts;
}

} // namespace xmlmap

void SetRecordsForTwoParts(size_t records, bool sideBySide)
{
    xmlmap::g_recordsForTwoParts = records;
    xmlmap::g_partsSideBySide = sideBySide;
}

} // namespace velaris
