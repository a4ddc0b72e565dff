#include "declaration/DeclEscape.h"

namespace velaris::decl {

namespace {
// A lone half of a surrogate pair at i.
bool loneSurrogateAt(QStringView text, qsizetype i)
{
    const char16_t c = text.at(i).unicode();
    if (QChar::isHighSurrogate(c))
        return i + 1 >= text.size() || !QChar::isLowSurrogate(text.at(i + 1).unicode());
    if (QChar::isLowSurrogate(c))
        return i == 0 || !QChar::isHighSurrogate(text.at(i - 1).unicode());
    return false;
}
} // namespace

bool HasXmlForbidden(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (IsXmlForbidden(c) || (QChar::isSurrogate(c) && loneSurrogateAt(text, i)))
            return true;
    }
    return false;
}

QString BlankXmlForbidden(const QString &text)
{
    if (!HasXmlForbidden(text))
        return text;
    QString s = text;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s.at(i).unicode();
        if (IsXmlForbidden(c) || (QChar::isSurrogate(c) && loneSurrogateAt(s, i)))
            s[i] = u' ';
    }
    return s;
}

QString WriterEscape(const QString &input)
{
    // A value typed into a control reaches the writer without being set: the
    // characters no XML reader takes go here as well.
    const QString text = BlankXmlForbidden(input);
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

// The "&" that the first two replacements of WriterEscape bring in is escaped
// again, as the replacements run in turn. Characters XML forbids become blanks.
void AppendWriterEscaped(QString &out, QStringView text)
{
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char *with = nullptr;
        const char16_t c = text.at(i).unicode();
        switch (c) {
        case u'<': with = "&#38;lt;"; break;
        case u'>': with = "&#38;gt;"; break;
        case u'&': with = "&#38;"; break;
        case u'"': with = "&quot;"; break;
        default:
            if (IsXmlForbidden(c) || (QChar::isSurrogate(c) && loneSurrogateAt(text, i)))
                with = " ";
            else
                continue;
        }
        out += text.mid(from, i - from);
        out += QLatin1StringView(with);
        from = i + 1;
    }
    out += text.mid(from);
}

namespace {
const char *const kEntities[] = {"&lt;", "&gt;", "&quot;", "&amp;quot;", "&#38;"};
const char *const kEntityChars[] = {"<", ">", "\"", "\"", "&"};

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
    static const TEntityPatterns patterns;
    return patterns;
}
} // namespace

// Nothing is replaced unless one of the texts is there to begin with: an "&" of
// ordinary text ("A & B") costs no copy.
bool HasWriterEntity(QStringView text)
{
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

QString WriterUnescape(const QString &text)
{
    if (!HasWriterEntity(text))
        return text;
    const TEntityPatterns &patterns = entityPatterns();
    QString s = text;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < 5; ++i)
            s.replace(pass ? patterns.upper[i] : patterns.lower[i], QLatin1String(kEntityChars[i]));
    return s;
}

} // namespace velaris::decl
