#include "declaration/DeclEscape.h"

namespace velaris::decl {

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

// The "&" that the first two replacements of WriterEscape bring in is escaped
// again, as the replacements run in turn.
void AppendWriterEscaped(QString &out, QStringView text)
{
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
