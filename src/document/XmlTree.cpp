/*
 * Holds named XML documents: each TXmlItem owns one pugixml DOM, a lazily filled text cache and,
 * on demand, a collection of child items. Bytes are turned into UTF-8 by the encoding that their
 * declaration or byte-order mark names, then parsed in place. Because the declaration node is
 * kept, saving converts the document back to that same encoding. Changes made through the item
 * clear the cache, but direct DOM edits need DomChanged. Element and attribute names compare
 * case-insensitively, while item display names compare exactly.
 */
#include "document/XmlTree.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cstring>

namespace velaris {

namespace {

// Keeps the declaration node, so Encoding() can read the label and saving writes the declaration
// back; format_no_declaration only drops pugixml's default declaration.
constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_declaration;

// Gives the status as a Russian phrase plus pugixml's offset, which counts bytes of the parsed
// UTF-8 buffer rather than of a file in another encoding.
QString parseErrorText(const pugi::xml_parse_result &r)
{
    QString what;
    switch (r.status) {
    case pugi::status_file_not_found: what = QStringLiteral("файл не найден"); break;
    case pugi::status_io_error: what = QStringLiteral("ошибка чтения"); break;
    case pugi::status_out_of_memory: what = QStringLiteral("недостаточно памяти"); break;
    case pugi::status_unrecognized_tag: what = QStringLiteral("нераспознанный тег"); break;
    case pugi::status_bad_pi: what = QStringLiteral("ошибка в инструкции обработки или объявлении"); break;
    case pugi::status_bad_comment: what = QStringLiteral("ошибка в комментарии"); break;
    case pugi::status_bad_cdata: what = QStringLiteral("ошибка в разделе CDATA"); break;
    case pugi::status_bad_doctype: what = QStringLiteral("ошибка в объявлении типа документа"); break;
    case pugi::status_bad_pcdata: what = QStringLiteral("ошибка в тексте элемента"); break;
    case pugi::status_bad_start_element: what = QStringLiteral("ошибка в начальном теге"); break;
    case pugi::status_bad_attribute: what = QStringLiteral("ошибка в атрибуте"); break;
    case pugi::status_bad_end_element: what = QStringLiteral("ошибка в конечном теге"); break;
    case pugi::status_end_element_mismatch: what = QStringLiteral("конечный тег не соответствует начальному"); break;
    case pugi::status_append_invalid_root: what = QStringLiteral("недопустимый корневой узел"); break;
    case pugi::status_no_document_element: what = QStringLiteral("нет корневого элемента"); break;
    default: what = QStringLiteral("неизвестная ошибка"); break;
    }
    return QStringLiteral("Документ XML содержит ошибку: %1 (позиция %2)").arg(what).arg(r.offset);
}

// An empty label counts as UTF-8, the XML default.
bool isAsciiUtf8Label(const QByteArray &label)
{
    const QByteArray l = label.toLower();
    return l.isEmpty() || l == "utf-8" || l == "utf8" || l == "us-ascii" || l == "ascii";
}

bool isUtf16Label(const QByteArray &label)
{
    const QByteArray l = label.toLower();
    return l == "utf-16" || l == "utf-16le" || l == "utf-16be" || l == "unicode";
}

struct StringWriter : pugi::xml_writer {
    QByteArray out;
    void write(const void *data, size_t size) override { out.append(static_cast<const char *>(data), qsizetype(size)); }
};

// Encodes Unicode text in a single-byte or other named encoding; a character the
// encoding cannot hold is written as a character reference, so nothing is lost.
QByteArray encodeWithReferences(const QString &text, const QByteArray &label)
{
    QStringEncoder encoder(label.constData());
    if (!encoder.isValid())
        throw TXmlError(QStringLiteral("Неизвестная кодировка документа: %1").arg(QString::fromLatin1(label)));
    QByteArray bytes = encoder(text);
    if (!encoder.hasError())
        return bytes;
    // Otherwise each character, with a surrogate pair counted as one, goes through a fresh encoder
    // so that one failure does not taint the next; a character of code 20013 that the encoding
    // lacks becomes "&#20013;".
    bytes.clear();
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QStringEncoder one(label.constData());
        const QStringView ch = QStringView(text).mid(i, n);
        const QByteArray b = one(ch);
        if (one.hasError()) {
            const char32_t code = n == 2 ? QChar::surrogateToUcs4(ch.at(0), ch.at(1)) : ch.at(0).unicode();
            bytes += "&#" + QByteArray::number(quint32(code)) + ';';
        } else {
            bytes += b;
        }
        i += n;
    }
    return bytes;
}

inline unsigned char lowerAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

} // namespace

// Folds only A–Z, byte by byte; any non-ASCII byte in either name switches to a Unicode
// case-insensitive comparison of the whole names. Names of different length differ at the shorter
// one's terminating zero.
bool XmlNameEquals(const char *a, const char *b)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *q = reinterpret_cast<const unsigned char *>(b);
    for (;; ++p, ++q) {
        if (*p >= 0x80 || *q >= 0x80)
            return QString::fromUtf8(a).compare(QString::fromUtf8(b), Qt::CaseInsensitive) == 0;
        if (lowerAscii(*p) != lowerAscii(*q))
            return false;
        if (*p == 0)
            return true;
    }
}

bool XmlNameEquals(const char *a, const QString &b)
{
    return XmlNameEquals(a, b.toUtf8().constData());
}

// Trace: a UTF-8 mark gives "UTF-8" and either UTF-16 mark gives "UTF-16". Otherwise the bytes
// must begin exactly with "<?xml"; from encoding = 'windows-1251' the label windows-1251 is taken,
// with blanks allowed around "=". Any other shape gives an empty label.
QByteArray XmlEncodingLabel(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return "UTF-8";
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return "UTF-16";
    if (!bytes.startsWith("<?xml"))
        return {};
    const qsizetype end = bytes.indexOf("?>");
    if (end < 0)
        return {};
    const QByteArray decl = bytes.left(end);
    qsizetype p = decl.indexOf("encoding");
    if (p < 0)
        return {};
    p += 8;
    while (p < decl.size() && (decl.at(p) == ' ' || decl.at(p) == '\t' || decl.at(p) == '\r' || decl.at(p) == '\n'))
        ++p;
    if (p >= decl.size() || decl.at(p) != '=')
        return {};
    ++p;
    while (p < decl.size() && (decl.at(p) == ' ' || decl.at(p) == '\t' || decl.at(p) == '\r' || decl.at(p) == '\n'))
        ++p;
    if (p >= decl.size() || (decl.at(p) != '"' && decl.at(p) != '\''))
        return {};
    const char quote = decl.at(p++);
    const qsizetype close = decl.indexOf(quote, p);
    if (close < 0)
        return {};
    return decl.mid(p, close - p).trimmed();
}

// Empty, UTF-8 and ASCII labels return the bytes unchecked; any other label decodes the whole text
// and re-encodes it. The declaration keeps its old label, so a later save writes the original
// encoding again.
QByteArray XmlBytesToUtf8(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return bytes.mid(3);
    const QByteArray label = XmlEncodingLabel(bytes);
    if (isAsciiUtf8Label(label))
        return bytes;
    QStringDecoder decoder = isUtf16Label(label) ? QStringDecoder(QStringConverter::Utf16)
                                                 : QStringDecoder(label.constData());
    if (!decoder.isValid())
        throw TXmlError(QStringLiteral("Неизвестная кодировка документа: %1").arg(QString::fromLatin1(label)));
    const QString text = decoder(bytes);
    if (decoder.hasError())
        throw TXmlError(QStringLiteral("Документ XML содержит символы, недопустимые в кодировке %1")
                            .arg(QString::fromLatin1(label)));
    return text.toUtf8();
}

// ---------------------------------------------------------------- TXmlItem

TXmlItem::TXmlItem(QString displayName) : m_displayName(std::move(displayName)) {}
TXmlItem::~TXmlItem() = default;

// Created on first use, so even a search through it leaves an empty collection behind.
TXmlCollection &TXmlItem::ChildItems()
{
    if (!m_children)
        m_children = std::make_unique<TXmlCollection>();
    return *m_children;
}

QString TXmlItem::serialise() const
{
    StringWriter w;
    m_doc.save(w, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return QString::fromUtf8(w.out);
}

// An empty cache means the document is not yet serialised; an empty document gives empty text, so
// it is simply recomputed.
QString TXmlItem::XmlString()
{
    if (m_cache.isEmpty())
        m_cache = serialise();
    return m_cache;
}

// The buffer comes from pugixml's allocator because load_buffer_inplace_own frees it with
// pugixml's deallocator; an empty text still allocates one byte. Releasing utf8 right after the
// copy keeps only one copy alive during the parse.
void TXmlItem::parseUtf8(QByteArray utf8)
{
    m_doc.reset();
    // pugixml takes the buffer over and parses it in place: one copy, no more.
    const size_t size = size_t(utf8.size());
    void *buffer = pugi::get_memory_allocation_function()(size ? size : 1);
    if (!buffer)
        throw TXmlError(QStringLiteral("Недостаточно памяти для документа XML"));
    if (size)
        std::memcpy(buffer, utf8.constData(), size);
    utf8 = QByteArray();
    // With embedding, an element's first text is stored as its value instead of in a child text
    // node.
    const unsigned flags = kParseFlags | (m_textInElements ? pugi::parse_embed_pcdata : 0u);
    const pugi::xml_parse_result r = m_doc.load_buffer_inplace_own(buffer, size, flags, pugi::encoding_utf8);
    if (!r) {
        m_doc.reset();
        throw TXmlError(parseErrorText(r));
    }
}

void TXmlItem::setXmlString(const QString &text)
{
    // The cache is set before parsing, so after a parse error XmlString returns the rejected text
    // over an empty DOM.
    m_cache = text;
    if (text.isEmpty()) {
        m_doc.reset();
        return;
    }
    parseUtf8(text.toUtf8());
}

// Only TXmlError becomes false; any other exception passes through.
bool TXmlItem::TrySetXmlString(const QString &text, QString *error)
{
    try {
        setXmlString(text);
        return true;
    } catch (const TXmlError &e) {
        if (error)
            *error = e.message();
        return false;
    }
}

// A decode or parse failure leaves both the DOM and the cache empty before the error is rethrown.
void TXmlItem::LoadXmlBytes(const QByteArray &bytes)
{
    m_cache.clear();
    try {
        parseUtf8(XmlBytesToUtf8(bytes));
    } catch (...) {
        m_doc.reset();
        throw;
    }
}

void TXmlItem::LoadFromFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw TXmlError(QStringLiteral("Ошибка открытия файла: %1").arg(path));
    LoadXmlBytes(f.readAll());
}

// Serialised as UTF-8, then converted by the declaration's label. UTF-16 labels get a byte-order
// mark, which XmlEncodingLabel recognises on load; other labels go through encodeWithReferences,
// which throws for an unknown label.
QByteArray TXmlItem::SaveToBytes() const
{
    StringWriter w;
    m_doc.save(w, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    const QByteArray label = Encoding().toLatin1();
    if (isAsciiUtf8Label(label))
        return w.out;
    const QString text = QString::fromUtf8(w.out);
    if (isUtf16Label(label)) {
        QStringEncoder enc(QStringConverter::Utf16, QStringConverter::Flag::WriteBom);
        return enc(text);
    }
    return encodeWithReferences(text, label);
}

// QSaveFile renames its temporary file over the target only on commit, so a failed write leaves an
// existing file as it was.
void TXmlItem::SaveToFile(const QString &path) const
{
    const QByteArray bytes = SaveToBytes();
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw TXmlError(QStringLiteral("Ошибка записи файла: %1").arg(path));
}

void TXmlItem::Clear()
{
    m_doc.reset();
    m_cache.clear();
}

QString TXmlItem::Encoding() const
{
    const pugi::xml_node decl = m_doc.first_child();
    if (decl.type() != pugi::node_declaration)
        return {};
    return QString::fromUtf8(decl.attribute("encoding").value());
}

// A missing declaration is put before everything else with version 1.0, and an existing encoding
// attribute is overwritten. The cache is cleared because the serialised declaration changes.
void TXmlItem::SetEncoding(const QString &encoding)
{
    pugi::xml_node decl = m_doc.first_child();
    if (decl.type() != pugi::node_declaration) {
        decl = m_doc.prepend_child(pugi::node_declaration);
        decl.append_attribute("version") = "1.0";
    }
    pugi::xml_attribute a = decl.attribute("encoding");
    if (!a)
        a = decl.append_attribute("encoding");
    a.set_value(encoding.toUtf8().constData());
    m_cache.clear();
}

// Pre-order without recursion: after a childless node, climb until an ancestor has a next sibling;
// reaching the document node ends the search.
pugi::xml_node TXmlItem::GetNodeByName(const QString &name) const
{
    const QByteArray wanted = name.toUtf8();
    // Iterative pre-order walk: deep documents must not exhaust the stack.
    pugi::xml_node n = m_doc.first_child();
    while (n) {
        if (n.type() == pugi::node_element && XmlNameEquals(n.name(), wanted.constData()))
            return n;
        if (n.first_child()) {
            n = n.first_child();
            continue;
        }
        while (n && !n.next_sibling()) {
            n = n.parent();
            if (n == m_doc)
                return {};
        }
        if (n)
            n = n.next_sibling();
    }
    return {};
}

pugi::xml_node TXmlItem::FindNodeBySepName(const QString &path) const
{
    // For "a.b" the document element must be named a, and then b is its first element child of
    // that name. Any part that matches nothing gives a null node, and the document node itself is
    // never returned.
    pugi::xml_node node = m_doc;
    for (const QString &part : path.split(u'.')) {
        const QByteArray wanted = part.toUtf8();
        pugi::xml_node found;
        for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
            if (c.type() == pugi::node_element && XmlNameEquals(c.name(), wanted.constData())) {
                found = c;
                break;
            }
        }
        if (!found)
            return {};
        node = found;
    }
    return node == m_doc ? pugi::xml_node() : node;
}

QString TXmlItem::NodeText(const QString &name) const
{
    return NodeValue(GetNodeByName(name));
}

// ---------------------------------------------------------------- TXmlCollection

TXmlItem &TXmlCollection::Add(const QString &name)
{
    // An unnamed item is named by the count before adding, so the first unnamed item of an empty
    // collection is TXmlItem0.
    m_items.push_back(std::make_unique<TXmlItem>(
        name.isEmpty() ? QStringLiteral("TXmlItem%1").arg(m_items.size()) : name));
    m_items.back()->SetTextInElements(true);
    return *m_items.back();
}

int TXmlCollection::IndexOfName(const QString &name) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i]->DisplayName() == name)
            return int(i);
    return -1;
}

TXmlItem &TXmlCollection::Need(const QString &name)
{
    const int i = IndexOfName(name);
    return i >= 0 ? *m_items[size_t(i)] : Add(name);
}

TXmlItem &TXmlCollection::ItemByName(const QString &name)
{
    const int i = IndexOfName(name);
    if (i >= 0)
        return *m_items[size_t(i)];
    TXmlItem &item = Add(name);
    item.Clear();
    return item;
}

// Out-of-range indexes are ignored.
void TXmlCollection::Delete(int index)
{
    if (index >= 0 && size_t(index) < m_items.size())
        m_items.erase(m_items.begin() + index);
}

// Only two levels are searched, and ChildItems creates an empty child collection for every item it
// visits.
TXmlItem *TXmlTree::FindDeep(const QString &name)
{
    const int i = m_list.IndexOfName(name);
    if (i >= 0)
        return &m_list.Item(i);
    for (int k = 0; k < m_list.Count(); ++k) {
        TXmlCollection &children = m_list.Item(k).ChildItems();
        const int j = children.IndexOfName(name);
        if (j >= 0)
            return &children.Item(j);
    }
    return nullptr;
}

QString NodeName(const pugi::xml_node &node)
{
    return QString::fromUtf8(node.name());
}

// For an element or the document, the embedded first text and then each direct text or CDATA child
// are joined. Text inside nested elements is left out, so <a>x<b>y</b>z</a> gives "xz" whether or
// not text was embedded.
QString NodeValue(const pugi::xml_node &node)
{
    if (!node)
        return {};
    if (node.type() != pugi::node_element && node.type() != pugi::node_document)
        return QString::fromUtf8(node.value());
    QByteArray text(node.value()); // the first text, when kept in the element itself
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            text += c.value();
    return QString::fromUtf8(text);
}

// Returns the first attribute whose name matches case-insensitively; an absent attribute and an
// empty one both give an empty string.
QString AttrValue(const pugi::xml_node &node, const char *name)
{
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        if (XmlNameEquals(a.name(), name))
            return QString::fromUtf8(a.value());
    return {};
}

} // namespace velaris
