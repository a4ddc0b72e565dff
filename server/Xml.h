#pragma once
// Reading parameter documents and building answer documents (pugixml).
#include <QList>
#include <QPair>
#include <QString>
#include <memory>
#include <pugixml.hpp>

namespace velaris::server {

// A parameter document as the workstation sends it: elements are looked up
// by name anywhere, case-insensitively, the first in document order.
class ParamDoc
{
public:
    explicit ParamDoc(const QString &text);
    bool ok() const { return m_ok; }
    bool has(const QString &name) const;
    QString value(const QString &name) const;
    // Every element with this name (case-insensitive), in document order.
    QList<QString> values(const QString &name) const;
    // Every element and every attribute with this name (case-insensitive).
    QList<QString> valuesAndAttributes(const QString &name) const;
    // The direct children of the root element: name and text.
    QList<QPair<QString, QString>> rootChildren() const;
    QString rootName() const;

private:
    pugi::xml_node find(const QString &name) const;
    pugi::xml_document m_doc;
    bool m_ok = false;
};

// An answer: root "result" with named children; serialised without declaration.
class Answer
{
public:
    Answer();
    pugi::xml_node root() { return m_root; }
    Answer &add(const char *name, const QString &text);
    static pugi::xml_node addChild(pugi::xml_node parent, const char *name, const QString &text);
    static void setAttr(pugi::xml_node node, const char *name, const QString &value);
    QString toString() const;

private:
    pugi::xml_document m_doc;
    pugi::xml_node m_root;
};

QString errorAnswer(const QString &text);

// Appends <name>text</name> (or <name/>) with the text escaped as the answer
// documents escape it; for answers of many rows, written without a DOM.
void appendElement(QString &out, QLatin1StringView name, QStringView text);
QString infoAnswer(const QString &text);


} // namespace velaris::server
