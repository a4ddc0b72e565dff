#pragma once
// A declaration document as the workstation saves it (root registry_document,
// values as attributes): the search columns and the goods rows read from it,
// the marks the server sets written into it, and the checks without which it
// cannot be stored.
#include "storage/DeclStore.h"

#include <QList>
#include <QString>
#include <pugixml.hpp>

namespace velaris::server {

// A message of the checks of a declaration being saved, in the shape of the
// answer's logic_msgs: the value's tag, the text, the value, and whether it
// makes storing impossible whatever the user agrees to.
struct DeclMessage {
    QString tag, message, value;
    bool critical = false;
};

// The parsed document: the registry_document element of doc.
struct DeclDocument {
    pugi::xml_document doc;
    pugi::xml_node root;
};

// Parses the text; false with a Russian text when it is no declaration (not
// well-formed, too large or deep, another root element).
bool parseDeclarationDocument(const QString &text, DeclDocument &out, QString *error);

// The search columns and goods rows of the document (only what the document
// holds: the server's own columns stay as they are in d), with the messages of
// the values that the columns cannot take (a date or a sum that is none) as
// critical ones.
void readDeclarationColumns(const pugi::xml_node &root, DeclRecord &d, QList<DeclMessage> &messages);

// The checks of a saved declaration that belong to the store itself: the
// critical ones of readDeclarationColumns and a declaration without its date
// (the logic control checks the rest).
QList<DeclMessage> storageChecks(const pugi::xml_node &root, DeclRecord &d);

// Sets (or adds) an attribute of the element; an empty value removes it.
void setDocumentAttribute(pugi::xml_node node, const char *name, const QString &value);

// The document as stored: UTF-8 text without a declaration, no indentation.
QString documentText(const pugi::xml_document &doc);

// The stored declaration with one attribute of its root element set: only the
// root's start tag is parsed and written again, the rest of the text (the
// goods, thousands of them) stays as it was. Empty when the text has no root tag.
QString withRootAttribute(const QString &text, const char *name, const QString &value);


} // namespace velaris::server
