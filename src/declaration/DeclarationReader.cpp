/*
 * Loads a declaration from text, bytes, a stream or a file into a TMnsObject. Each entry point
 * parses into the object's XML tree, created on first use, and then hands over to
 * TDeclarationReader::ReadDocument. That method matches the document element to a container
 * attribute by its name and fills a child from AddChild through readElement, which takes
 * attributes first and then child elements, recursing into containers. The host form, when there
 * is one, is held between BeginUpdate and EndUpdate around the whole read.
 */
#include "declaration/DeclarationReader.h"

#include "common/Messenger.h"
#include "declaration/DeclEscape.h"
#include "declaration/MnsObject.h"
#include "document/XmlTree.h"

#include <QFile>
#include <QIODevice>

namespace velaris {

bool TMnsObject::LoadFromText(const QString &text)
{
    if (!m_xml)
        m_xml = std::make_unique<TXmlItem>();
    QString error;
    // A parse error is shown as a message and gives false before anything is read.
    if (!m_xml->TrySetXmlString(text, &error)) {
        ShowMsg(QStringLiteral("Ошибка формата xml\n\r") + error, TMsgKind::Error);
        return false;
    }
    return TDeclarationReader::ReadDocument(*this);
}

bool TMnsObject::LoadFromBytes(const QByteArray &bytes)
{
    if (!m_xml)
        m_xml = std::make_unique<TXmlItem>();
    try {
        m_xml->LoadXmlBytes(bytes);
    } catch (const TXmlError &e) {
        ShowMsg(QStringLiteral("Ошибка формата xml\n\r") + e.message(), TMsgKind::Error);
        return false;
    }
    return TDeclarationReader::ReadDocument(*this);
}

bool TMnsObject::LoadFromStream(QIODevice &stream)
{
    return LoadFromBytes(stream.readAll());
}

bool TMnsObject::LoadFromFile(const QString &fileName)
{
    QFile f(fileName);
    // A missing or unreadable file gives false without a message, unlike a parse error.
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return false;
    return LoadFromStream(f);
}

bool TDeclarationReader::ReadDocument(TMnsObject &object)
{
    const pugi::xml_node root = object.m_xml->Xml().document_element();
    if (!root)
        return false;
    size_t hint = 0;
    const size_t at = object.findByTagUtf8(root.name(), hint);
    // The root element must name a container; an unknown name or any other type gives false, and
    // nothing is read.
    if (at == size_t(-1) || !IsContainerType(object.descrAt(at).AttrType))
        return false;
    TMnsAttribute *container = object.attr(at);
    TControlHost *host = object.Root()->ParentForm();
    if (host)
        host->BeginUpdate();
    readElement(*container->AddChild(), root);
    if (host)
        host->EndUpdate();
    return true;
}

void TDeclarationReader::readElement(TMnsObject &object, const pugi::xml_node &node)
{
    size_t hint = 0;
    for (const pugi::xml_attribute &xa : node.attributes()) {
        const char *name = xa.name();
        // Only names beginning with "s" or "S" are compared further, so the older source_mark_*
        // attributes are read into the prev_mark_* values.
        if (name[0] == 's' || name[0] == 'S') {
            if (XmlNameEquals(name, "source_mark_date"))
                name = "prev_mark_date";
            else if (XmlNameEquals(name, "source_mark_num"))
                name = "prev_mark_num";
        }
        // hint is carried from one attribute lookup to the next and is reset before the children.
        // Names with no entry are skipped.
        const size_t at = object.findByTagUtf8(name, hint);
        if (at == size_t(-1))
            continue;
        TMnsValue a = object.valueAt(at);
        if (!a.isValue())
            continue;
        // Most values are ASCII (numbers, dates, codes): those shown in a grid go
        // straight into their cell, unless an "&" may belong to the writer's
        // entities; the others are read as Latin-1, the rest as UTF-8.
        const char *v = xa.value();
        size_t n = 0;
        bool ascii = true, ampersand = false, control = false;
        for (; v[n]; ++n) {
            const auto c = static_cast<unsigned char>(v[n]);
            ascii = ascii && c < 0x80;
            ampersand = ampersand || c == '&';
            control = control || c < 0x20;
        }
        // When setGridLatin1 declines, the value falls through to setValue like any other.
        if (ascii && !ampersand && !control && a.inGridCell() && a.setGridLatin1(QLatin1StringView(v, qsizetype(n))))
            continue;
        // A character XML 1.0 forbids (a vertical tab written as "&#11;") is read as a blank.
        a.setValue(ascii && !control ? QString::fromLatin1(v, qsizetype(n))
                                     : decl::BlankXmlForbidden(QString::fromUtf8(v, qsizetype(n))));
    }
    hint = 0;
    for (const pugi::xml_node &child : node.children()) {
        if (child.type() != pugi::node_element)
            continue;
        const size_t at = object.findByTagUtf8(child.name(), hint);
        if (at == size_t(-1))
            continue;
        TMnsValue a = object.valueAt(at);
        // A child element naming a container is read into a new child of that container,
        // recursively. A value element takes the element's text with forbidden characters made
        // blanks.
        if (a.isContainer())
            readElement(*object.attr(at)->AddChild(), child);
        else if (a.isValue())
            a.setValue(decl::BlankXmlForbidden(NodeValue(child)));
    }
}

} // namespace velaris
