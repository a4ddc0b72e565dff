#pragma once
// The descriptor of the declaration: the table "descr_15" read once into
// records, grouped by document and parent, with an index of each group's tags
// for the reader.
#include "rules/RuleDocument.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <string_view>
#include <unordered_map>
#include <vector>

namespace velaris {

class TMemTable;

// One record of the descriptor, shared by every attribute built from it. What
// the reader and the writers look at for every value comes first, in one cache line.
struct TAttrDescr {
    TAttrType AttrType = TAttrType::atUnknown;
    int column = -1;          // FormPosition as a number, -1 when empty
    bool isSpec = false;      // DbTable contains "SPEC"
    bool isZeroOne = false;   // in_return, new_price: written "1"/"0"
    bool isOrderPril = false; // the number of an additional sheet
    bool drop = false;        // DropIfEmpty is "1"
    bool plainTag = false;    // XmlTag is an ASCII XML name (the file writer's fast path)
    bool bound = false;       // FormControlName is set
    bool repeatsTag = false;  // an earlier record of its group has the same tag (ignoring case)
    QByteArray tagUtf8;       // XmlTag for the reader
    // The records under this one (its own document), set once the table is read.
    const std::vector<TAttrDescr> *children = nullptr;
    QString Id, IdDocument, Name, XmlTag, Description, FormPosition, FormControlName, DbTable, DbTabColumn,
        IdParent, DropIfEmpty;
    QString PrintFormMark;    // the name the print form knows the value by; empty: not printed
    QStringList radioValues;  // Name split at ","
    QByteArray tagLower;      // tagUtf8 in ASCII lower case
};

// A record of a form or of a table: its values are elements of their own.
inline bool IsContainerType(TAttrType t) { return t == TAttrType::atRecForm || t == TAttrType::atRecTable; }

// The records of one group by their tag in ASCII lower case: the reader's lookup.
struct TTagIndex {
    bool usable = false;                            // every tag ASCII
    std::unordered_map<std::string_view, int> tags; // -1: more than one record has it
    std::vector<int> containers;                    // positions of the records and tables
    int key = -1, link = -1, orderPril = -1;        // the first of each; -1: none
};

// The descriptor table read once into records grouped by document and parent.
class TDescriptor
{
public:
    // Columns looked up by name, case-insensitively; records with an empty
    // XML_TAG or ATTR_TYPE are left out.
    explicit TDescriptor(const TMemTable &table);
    // The records point at each other and the indexes at the records: never copied.
    TDescriptor(const TDescriptor &) = delete;
    TDescriptor &operator=(const TDescriptor &) = delete;
    // The records of one document under one parent, in the table's order.
    const std::vector<TAttrDescr> &Children(const QString &document, const QString &parentId) const;
    int Size() const { return m_size; }
    // The tag index of a group Children gave.
    const TTagIndex *IndexOf(const std::vector<TAttrDescr> &group) const;

private:
    QHash<QString, std::vector<TAttrDescr>> m_groups;
    std::unordered_map<const std::vector<TAttrDescr> *, TTagIndex> m_indexes;
    int m_size = 0;
};

TAttrType AttrTypeOfCode(const QString &code);

} // namespace velaris
