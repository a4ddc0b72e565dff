#pragma once
// Named XML documents ("slots"): TXmlTree holds a TXmlCollection of TXmlItem,
// each owning one DOM (pugixml) and the cached text of it.
//
// Text kept in a QString is Unicode already: its encoding declaration is only a
// label. Bytes (files, raw answers) are read by the label of their declaration
// (or byte-order mark), so windows-1251 and UTF-8 files both read right.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>
#include <vector>

#include <pugixml.hpp>

namespace velaris {

// A text that is not well-formed XML, an encoding we cannot read or a file we
// cannot open or write. what() and message() carry a Russian text for the user.
class TXmlError : public std::runtime_error
{
public:
    explicit TXmlError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

class TXmlCollection;

// Case-insensitive comparison of two XML names given as UTF-8 (ASCII fast path).
bool XmlNameEquals(const char *a, const char *b);
bool XmlNameEquals(const char *a, const QString &b);

// The encoding named by a document's byte-order mark or XML declaration;
// empty when it names none.
QByteArray XmlEncodingLabel(const QByteArray &bytes);
// The bytes as UTF-8, read by the encoding their label names (UTF-8 when none).
// Throws TXmlError for an encoding we do not know or bytes not valid in it.
QByteArray XmlBytesToUtf8(const QByteArray &bytes);

class TXmlItem
{
public:
    explicit TXmlItem(QString displayName = {});
    ~TXmlItem();
    TXmlItem(const TXmlItem &) = delete;
    TXmlItem &operator=(const TXmlItem &) = delete;

    pugi::xml_document &Xml() { return m_doc; }
    const pugi::xml_document &Xml() const { return m_doc; }

    const QString &DisplayName() const { return m_displayName; }
    void setDisplayName(const QString &name) { m_displayName = name; }

    TXmlCollection &ChildItems();

    // The cached text, or the serialised document (which then becomes the cache).
    QString XmlString();
    // The cache takes the text; a non-empty text is parsed into the DOM.
    // Not well-formed text: TXmlError (the DOM is left empty, the cache keeps the text).
    void setXmlString(const QString &text);
    // The same without an exception: false and a Russian message in *error.
    bool TrySetXmlString(const QString &text, QString *error);

    // Bytes read by their encoding label (windows-1251, UTF-8, UTF-16 ...).
    void LoadXmlBytes(const QByteArray &bytes);
    // A file, read by its encoding label. TXmlError when it cannot be read or parsed.
    void LoadFromFile(const QString &path);
    // Writes the document in the encoding of its label (a windows-1251 label gives
    // windows-1251 bytes), through a temporary name. TXmlError on failure.
    void SaveToFile(const QString &path) const;
    // The serialised document in the encoding of its label.
    QByteArray SaveToBytes() const;

    // Empties the document and the cache.
    void Clear();
    // Call after changing the DOM directly: the cached text is stale.
    void DomChanged() { m_cache.clear(); }

    // The encoding label of the declaration; empty when there is none.
    QString Encoding() const;
    // Sets the label, adding a declaration when the document has none.
    void SetEncoding(const QString &encoding);

    // Pre-order depth-first search for the first element of that name,
    // case-insensitive; a null node when there is none.
    pugi::xml_node GetNodeByName(const QString &name) const;
    // "a.b.c": the document element, then each further part among the direct
    // children of the previous one, case-insensitive.
    pugi::xml_node FindNodeBySepName(const QString &path) const;

    // The text of the first element of that name ("" when absent).
    QString NodeText(const QString &name) const;

    // Whether a load keeps an element's first text in the element itself (its
    // value) instead of in a text node of its own. An answer of leaf elements
    // then has half the nodes, which halves what a walk over it touches. The
    // named slots of a tree do so; a free-standing item does not unless told.
    // The text is the same either way through NodeValue and pugixml's text(),
    // and the document serialises to the same text.
    void SetTextInElements(bool on) { m_textInElements = on; }
    bool TextInElements() const { return m_textInElements; }

private:
    void parseUtf8(QByteArray utf8);
    QString serialise() const;

    pugi::xml_document m_doc;
    bool m_textInElements = false;
    QString m_displayName;
    QString m_cache;
    std::unique_ptr<TXmlCollection> m_children;
};

class TXmlCollection
{
public:
    TXmlCollection() = default;
    TXmlCollection(const TXmlCollection &) = delete;
    TXmlCollection &operator=(const TXmlCollection &) = delete;

    int Count() const { return int(m_items.size()); }
    TXmlItem &Item(int index) { return *m_items.at(size_t(index)); }
    TXmlItem &Add(const QString &name = {});
    // Exact, case-sensitive; -1 when absent.
    int IndexOfName(const QString &name) const;
    // The item of that name, added when absent.
    TXmlItem &Need(const QString &name);
    // The item of that name unchanged, or a new cleared one when absent.
    TXmlItem &ItemByName(const QString &name);
    void Delete(int index);

private:
    std::vector<std::unique_ptr<TXmlItem>> m_items;
};

class TXmlTree
{
public:
    TXmlCollection &ListXml() { return m_list; }
    TXmlItem &Need(const QString &name) { return m_list.Need(name); }
    TXmlItem &ItemByName(const QString &name) { return m_list.ItemByName(name); }
    // The first top-level item of that name, else a match among the items' children.
    TXmlItem *FindDeep(const QString &name);

private:
    TXmlCollection m_list;
};

// Utility readers over pugixml nodes, for the code that reads answers.
QString NodeName(const pugi::xml_node &node);
// The element's text (its text children joined).
QString NodeValue(const pugi::xml_node &node);
QString AttrValue(const pugi::xml_node &node, const char *name);

} // namespace velaris
