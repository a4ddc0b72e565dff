/*
 * Parses parameter strings with pugixml and builds answers. ParamDoc reads a size-checked string
 * as UTF-8 and looks up elements anywhere by case-insensitive name. Answer grows a "result"
 * document and saves it raw without a declaration. appendElement writes a single escaped element
 * as text, and errorAnswer and infoAnswer give the fixed message shapes.
 */
#include "Xml.h"

#include "service/SoapEnvelope.h"

#include <sstream>

namespace velaris::server {

namespace {
bool sameName(const char *a, const QByteArray &b)
{
    // The names are compared byte by byte, ignoring case.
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
    // Past the limits m_ok stays false and m_doc stays empty, so every lookup finds nothing.
    if (!soap::xmlWithinLimits(utf8, nullptr))
        return;
    // The strings arrive as UTF-8 whatever their declaration says.
    const pugi::xml_parse_result r = m_doc.load_buffer(utf8.constData(), size_t(utf8.size()),
                                                       pugi::parse_default, pugi::encoding_utf8);
    // A parse that succeeds but leaves no root element still counts as failed.
    m_ok = bool(r) && m_doc.document_element();
}

pugi::xml_node ParamDoc::find(const QString &name) const
{
    const QByteArray n = name.toUtf8();
    // find_node searches depth-first and returns the first match in document order.
    return m_doc.find_node([&](pugi::xml_node x) { return x.type() == pugi::node_element && sameName(x.name(), n); });
}

bool ParamDoc::has(const QString &name) const { return bool(find(name)); }

QString ParamDoc::value(const QString &name) const
{
    const pugi::xml_node n = find(name);
    // A missing element and an empty one both give an empty string. has() tells them apart.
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
    // traverse is a non-const member. The walker only reads the tree.
    const_cast<pugi::xml_document &>(m_doc).traverse(w);
    return out;
}

QList<QString> ParamDoc::valuesAndAttributes(const QString &name) const
{
    QList<QString> out;
    const QByteArray n = name.toUtf8();
    struct Walker : pugi::xml_tree_walker {
        const QByteArray *name;
        QList<QString> *out;
        bool for_each(pugi::xml_node &x) override
        {
            if (x.type() != pugi::node_element)
                return true;
            if (sameName(x.name(), *name))
                *out << text(x);
            // Each element's attributes follow its own text. With name x, <a x="1"><x>2</x></a>
            // yields "1" then "2".
            for (pugi::xml_attribute a : x.attributes()) {
                if (sameName(a.name(), *name))
                    *out << QString::fromUtf8(a.value());
            }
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
    // Only direct children are listed, and nested markup is not flattened.
    // <p><a>1</a><b><c>2</c></b></p> gives (a,"1") and (b,"").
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
    // Empty text adds no text node, so the child saves as <name/>.
    if (!t.isEmpty())
        n.text().set(t.toUtf8().constData());
    return n;
}

void Answer::setAttr(pugi::xml_node node, const char *name, const QString &value)
{
    // append_attribute always adds an attribute, so a repeated name appears twice.
    node.append_attribute(name).set_value(value.toUtf8().constData());
}

QString Answer::toString() const
{
    std::ostringstream os;
    // The output is unindented, has no declaration and is in UTF-8, which fromStdString decodes.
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
    // plain marks the start of the run not yet copied, so runs go out in one append each. For
    // "a<b": "a", then "&lt;", then "b".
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

QString errorAnswer(const QString &t)
{
    Answer a;
    a.add("error_msg", t);
    return a.toString();
}

QString infoAnswer(const QString &t)
{
    Answer a;
    // The empty error_msg comes first and is saved as <error_msg/>.
    a.add("error_msg", QString());
    a.add("info_msg", t);
    return a.toString();
}

} // namespace velaris::server
