#include "Xml.h"

#include <cstring>
#include <sstream>

namespace velaris::server {

namespace {
bool sameName(const char *a, const QByteArray &b)
{
    return qstricmp(a, b.constData()) == 0;
}

QString text(pugi::xml_node n)
{
    return QString::fromUtf8(n.text().get());
}
} // namespace

ParamDoc::ParamDoc(const QString &t)
{
    const QByteArray utf8 = t.toUtf8();
    // The strings arrive as UTF-8 whatever their declaration says.
    const pugi::xml_parse_result r = m_doc.load_buffer(utf8.constData(), size_t(utf8.size()),
                                                       pugi::parse_default, pugi::encoding_utf8);
    m_ok = bool(r) && m_doc.document_element();
}

pugi::xml_node ParamDoc::find(const QString &name) const
{
    const QByteArray n = name.toUtf8();
    return m_doc.find_node([&](pugi::xml_node x) { return x.type() == pugi::node_element && sameName(x.name(), n); });
}

bool ParamDoc::has(const QString &name) const { return bool(find(name)); }

QString ParamDoc::value(const QString &name) const
{
    const pugi::xml_node n = find(name);
    return n ? text(n) : QString();
}

QList<QString> ParamDoc::values(const QString &name) const
{
    QList<QString> out;
    const QByteArray n = name.toUtf8();
    struct Walker : pugi::xml_tree_walker {
        const QByteArray *name;
        QList<QString> *out;
        bool for_each(pugi::xml_node &x) override
        {
            if (x.type() == pugi::node_element && sameName(x.name(), *name))
                *out << text(x);
            return true;
        }
    } w;
    w.name = &n;
    w.out = &out;
    const_cast<pugi::xml_document &>(m_doc).traverse(w);
    return out;
}

QList<QPair<QString, QString>> ParamDoc::rootChildren() const
{
    QList<QPair<QString, QString>> out;
    for (pugi::xml_node c : m_doc.document_element().children()) {
        if (c.type() == pugi::node_element)
            out << qMakePair(QString::fromUtf8(c.name()), text(c));
    }
    return out;
}

QString ParamDoc::rootName() const { return QString::fromUtf8(m_doc.document_element().name()); }

Answer::Answer() { m_root = m_doc.append_child("result"); }

Answer &Answer::add(const char *name, const QString &t)
{
    addChild(m_root, name, t);
    return *this;
}

pugi::xml_node Answer::addChild(pugi::xml_node parent, const char *name, const QString &t)
{
    pugi::xml_node n = parent.append_child(name);
    if (!t.isEmpty())
        n.text().set(t.toUtf8().constData());
    return n;
}

void Answer::setAttr(pugi::xml_node node, const char *name, const QString &value)
{
    node.append_attribute(name).set_value(value.toUtf8().constData());
}

QString Answer::toString() const
{
    std::ostringstream os;
    m_doc.save(os, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return QString::fromStdString(os.str());
}

void appendElement(QString &out, QLatin1StringView name, QStringView text)
{
    out += u'<';
    out += name;
    if (text.isEmpty()) {
        out += u"/>";
        return;
    }
    out += u'>';
    qsizetype plain = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const bool special = c == u'&' || c == u'<' || c == u'>' || (c < 32 && c != u'\t' && c != u'\n');
        if (!special)
            continue;
        out += text.mid(plain, i - plain);
        if (c == u'&')
            out += u"&amp;";
        else if (c == u'<')
            out += u"&lt;";
        else if (c == u'>')
            out += u"&gt;";
        else if (c == u'\r')
            out += u"&#13;"; // a bare CR would be read back as a line break of its own
        else
            out += QStringLiteral("&#%1;").arg(int(c), 2, 10, QLatin1Char('0'));
        plain = i + 1;
    }
    out += text.mid(plain);
    out += u"</";
    out += name;
    out += u'>';
}

namespace {

// Room for n more bytes without a reallocation per value; the caller gives
// back what it did not use with done().
char *utf8Room(QByteArray &out, qsizetype n)
{
    const qsizetype size = out.size();
    if (out.capacity() - size < n)
        out.reserve(qMax(out.capacity() * 2, size + n));
    out.resize(size + n);
    return out.data() + size;
}

void done(QByteArray &out, const char *end) { out.truncate(end - out.constData()); }

char *put(char *w, std::string_view s)
{
    std::memcpy(w, s.data(), s.size());
    return w + s.size();
}

template <size_t N>
char *put(char *w, const char (&s)[N])
{
    std::memcpy(w, s, N - 1);
    return w + N - 1;
}

char *openTag(char *w, std::string_view name) { return put(put(put(w, "<"), name), ">"); }
char *closeTag(char *w, std::string_view name) { return put(put(put(w, "</"), name), ">"); }
char *emptyTag(char *w, std::string_view name) { return put(put(put(w, "<"), name), "/>"); }

} // namespace

void appendUtf8Tag(QByteArray &out, std::string_view name, bool closing)
{
    char *w = utf8Room(out, qsizetype(name.size()) + 3);
    done(out, closing ? closeTag(w, name) : openTag(w, name));
}

void appendUtf8PlainElement(QByteArray &out, std::string_view name, std::string_view text)
{
    char *w = utf8Room(out, 2 * qsizetype(name.size()) + qsizetype(text.size()) + 5);
    done(out, text.empty() ? emptyTag(w, name) : closeTag(put(openTag(w, name), text), name));
}

void appendUtf8Element(QByteArray &out, std::string_view name, QStringView text)
{
    if (text.isEmpty()) {
        appendUtf8PlainElement(out, name, {});
        return;
    }
    // A half of a surrogate pair alone is left to the UTF-8 codec, as the
    // envelope writer does.
    for (const QChar c : text) {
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

QString errorAnswer(const QString &t)
{
    Answer a;
    a.add("error_msg", t);
    return a.toString();
}

QString infoAnswer(const QString &t)
{
    Answer a;
    a.add("error_msg", QString());
    a.add("info_msg", t);
    return a.toString();
}

} // namespace velaris::server
