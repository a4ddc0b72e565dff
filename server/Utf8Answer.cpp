/*
 * Writes answer elements directly as UTF-8 into m_bytes. Each appender reserves an upper bound
 * with utf8Room, writes through a raw pointer, and done() cuts the array back to the bytes
 * actually written. plainElement takes pure ASCII with nothing to escape. element encodes UTF-16
 * to UTF-8 and escapes as it goes, and text holding a surrogate is built by appendElement and
 * converted by QString::toUtf8.
 */
#include "Utf8Answer.h"

#include "Xml.h"

#include <cstring>

namespace velaris::server {

namespace {

// Room for n more bytes without a reallocation per value; the caller gives
// back what it did not use with done().
char *utf8Room(QByteArray &out, qsizetype n)
{
    const qsizetype size = out.size();
    // Capacity at least doubles, so many small elements cost few reallocations: capacity 100, size
    // 90 and n 20 reserve 200.
    if (out.capacity() - size < n)
        out.reserve(qMax(out.capacity() * 2, size + n));
    // The pointer returned below is valid only until the next resize of out.
    out.resize(size + n);
    return out.data() + size;
}

// end must lie within the room utf8Room handed out, and whatever lies beyond it is dropped.
void done(QByteArray &out, const char *end) { out.truncate(end - out.constData()); }

char *put(char *w, std::string_view s)
{
    std::memcpy(w, s.data(), s.size());
    return w + s.size();
}

template <size_t N>
char *put(char *w, const char (&s)[N])
{
    // N - 1 leaves out the literal's terminating null.
    std::memcpy(w, s, N - 1);
    return w + N - 1;
}

char *openTag(char *w, std::string_view name) { return put(put(put(w, "<"), name), ">"); }
char *closeTag(char *w, std::string_view name) { return put(put(put(w, "</"), name), ">"); }
char *emptyTag(char *w, std::string_view name) { return put(put(put(w, "<"), name), "/>"); }

} // namespace

void Utf8Answer::tag(std::string_view name, bool closing)
{
    QByteArray &out = m_bytes;
    // Three bytes cover "</" and ">", the longer of the two tag forms.
    char *w = utf8Room(out, qsizetype(name.size()) + 3);
    done(out, closing ? closeTag(w, name) : openTag(w, name));
}

void Utf8Answer::plainElement(std::string_view name, std::string_view text)
{
    for (const char c : text) {
        // Any control byte, non-ASCII byte or markup character sends the text through element,
        // which decodes it as UTF-8 and escapes it.
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) >= 0x80 || c == '&' || c == '<' || c == '>') {
            element(name, QString::fromUtf8(text.data(), qsizetype(text.size())));
            return;
        }
    }
    QByteArray &out = m_bytes;
    // The five bytes are "<", ">", "</" and ">". The empty form "<name/>" needs only name + 3.
    char *w = utf8Room(out, 2 * qsizetype(name.size()) + qsizetype(text.size()) + 5);
    done(out, text.empty() ? emptyTag(w, name) : closeTag(put(openTag(w, name), text), name));
}

void Utf8Answer::element(std::string_view name, QStringView text)
{
    QByteArray &out = m_bytes;
    // Empty text gives "<name/>", as appendElement writes it.
    if (text.isEmpty()) {
        plainElement(name, {});
        return;
    }
    // A half of a surrogate pair alone is left to the UTF-8 codec, as the
    // envelope writer does.
    for (const QChar c : text) {
        // A surrogate is left to appendElement and QString::toUtf8.
        if (c.isSurrogate()) {
            QString inner;
            appendElement(inner, QLatin1StringView(name.data(), qsizetype(name.size())), text);
            out += inner.toUtf8();
            return;
        }
    }
    // At most 5 bytes a character ("&amp;", "&#NN;"); 3 for any other one.
    char *w = openTag(utf8Room(out, 2 * qsizetype(name.size()) + 5 + text.size() * 5), name);
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c >= 0x80) {
            // For example, U+00E9 becomes C3 A9, and U+20AC becomes E2 82 AC.
            if (c < 0x800) {
                *w++ = char(0xC0 | (c >> 6));
                *w++ = char(0x80 | (c & 0x3F));
            } else {
                *w++ = char(0xE0 | (c >> 12));
                *w++ = char(0x80 | ((c >> 6) & 0x3F));
                *w++ = char(0x80 | (c & 0x3F));
            }
            continue;
        }
        switch (c) {
        case u'&': w = put(w, "&amp;"); break;
        case u'<': w = put(w, "&lt;"); break;
        case u'>': w = put(w, "&gt;"); break;
        default:
            // Control characters other than tab and line feed become two-digit decimal references.
            // For example, CR (13) gives "&#13;" and 1 gives "&#01;", matching appendElement's
            // zero padding.
            if (c < 32 && c != u'\t' && c != u'\n') {
                w = put(w, "&#");
                *w++ = char('0' + c / 10);
                *w++ = char('0' + c % 10);
                *w++ = ';';
            } else {
                *w++ = char(c);
            }
            break;
        }
    }
    done(out, closeTag(w, name));
}

} // namespace velaris::server
