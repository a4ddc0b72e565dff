#include "declaration/FileWriter.h"

#include "declaration/MnsObject.h"

#include <QString>

#include <cstring>

namespace velaris {

// A growing byte buffer written through a pointer: the file has hundreds of
// thousands of small pieces.
struct TByteSink {
    explicit TByteSink(QByteArray &bytes) : buf(bytes), len(bytes.size()) {}
    char *room(qsizetype n)
    {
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
    void finish() { buf.truncate(len); }

    QByteArray &buf;
    qsizetype len;
};

namespace {

// A value as it stands in the local file. The file is what an XML parser makes
// of the writer's output, written back: the writer's escaping undone ("<" and
// ">" were escaped twice and stay as the texts "&lt;" and "&gt;"), tabs and line
// breaks read as blanks (CR LF as one), then the standard escaping of attribute
// values. Characters XML 1.0 forbids (other control characters, U+FFFE, U+FFFF,
// half a surrogate pair) become blanks, as the service text has them.
bool appendFileValue(TByteSink &out, QStringView value)
{
    const char16_t *p = value.utf16();
    const qsizetype n = value.size();
    char *const start = out.room(n * 8);
    char *w = start;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c >= 0x20 && c < 0x80) {
            switch (c) {
            case u'<': std::memcpy(w, "&amp;lt;", 8); w += 8; break;
            case u'>': std::memcpy(w, "&amp;gt;", 8); w += 8; break;
            case u'&': std::memcpy(w, "&amp;", 5); w += 5; break;
            case u'"': std::memcpy(w, "&quot;", 6); w += 6; break;
            default: *w++ = char(c); break;
            }
        } else if (c < 0x20) {
            if (c == u'\t' || c == u'\n') {
                *w++ = ' ';
            } else if (c == u'\r') {
                *w++ = ' ';
                if (i + 1 < n && p[i + 1] == u'\n')
                    ++i;
            } else {
                *w++ = ' '; // XML 1.0 has no place for it, not even as a reference
            }
        } else if (c < 0x800) {
            *w++ = char(0xC0 | (c >> 6));
            *w++ = char(0x80 | (c & 0x3F));
        } else if (c == 0xFFFE || c == 0xFFFF) {
            *w++ = ' ';
        } else if (!QChar::isSurrogate(c)) {
            *w++ = char(0xE0 | (c >> 12));
            *w++ = char(0x80 | ((c >> 6) & 0x3F));
            *w++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            const char32_t u = QChar::surrogateToUcs4(c, p[i + 1]);
            ++i;
            *w++ = char(0xF0 | (u >> 18));
            *w++ = char(0x80 | ((u >> 12) & 0x3F));
            *w++ = char(0x80 | ((u >> 6) & 0x3F));
            *w++ = char(0x80 | (u & 0x3F));
        } else {
            *w++ = ' '; // half a pair is no character
        }
    }
    out.len += w - start;
    return true;
}

} // namespace

bool TFileWriter::write(TByteSink &out, const TMnsObject &object)
{
    // The root's own values would stand outside every element, where a parser drops them.
    if (object.m_parentAttribute) {
        TValueText text;
        for (size_t i = 0; i < object.m_attributes.size(); ++i) {
            const TMnsValue a = object.valueAt(i);
            if (!a.isValue() || !a.writtenText(false, text))
                continue;
            if (!a.d->plainTag)
                return false;
            out.put(' ');
            out.put(a.d->tagUtf8.constData(), a.d->tagUtf8.size());
            out.put("=\"", 2);
            if (!appendFileValue(out, text.view))
                return false;
            out.put('"');
        }
    }
    bool elements = false;
    for (const auto &a : object.m_attributes) {
        if (!a || !a->IsContainer() || a->ChildObjects().Count() == 0)
            continue;
        if (!a->d->plainTag)
            return false;
        if (!elements && object.m_parentAttribute)
            out.put('>');
        elements = true;
        for (int c = 0; c < a->ChildObjects().Count(); ++c) {
            out.put('<');
            out.put(a->d->tagUtf8.constData(), a->d->tagUtf8.size());
            if (!write(out, *a->ChildObjects().Object(c)))
                return false;
        }
    }
    if (!object.m_parentAttribute)
        return elements; // no element at all is no document
    const QByteArray &tag = object.m_parentAttribute->d->tagUtf8;
    if (!elements) {
        out.put("/>", 2);
    } else {
        out.put("</", 2);
        out.put(tag.constData(), tag.size());
        out.put('>');
    }
    return true;
}

bool TFileWriter::Append(QByteArray &out, const TMnsObject &root)
{
    const qsizetype size = out.size();
    TByteSink sink(out);
    const bool done = write(sink, root);
    sink.finish();
    if (!done)
        out.truncate(size);
    return done;
}

bool TMnsObject::AppendFileXml(QByteArray &out) const { return TFileWriter::Append(out, *this); }

} // namespace velaris
