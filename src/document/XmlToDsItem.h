#pragma once
// TXmlToDsItem: maps one XML slot onto one named table without a schema. The
// first pass infers a column (type letter and length) for every element and
// attribute name under the chosen root; the second fills one record per child
// element of the root. The owners of particular answers adjust the inferred
// columns through field rules or the OnAddField handler. Also the fixed-schema
// mapping (XmlToDataSet) over the column lists their owners register.
//
// The walk, the type inference and the filling live in XmlToDsScan.cpp,
// XmlToDsTypes.cpp and XmlToDsItem.cpp.
#include "document/LList.h"
#include "document/XmlTree.h"

#include <QHash>

#include <functional>

namespace velaris {

// The replacements applied to a text taken from an answer into a table: the
// entities the service escaped twice, lower case first, then upper case.
QString UnescapeAnswerText(QString text);

// A change of the inferred columns that the owner of an answer registers with
// the mapper. For the answers of one source slot (its exact name) the columns
// named get this type letter and length; a column's name is upper-cased to be
// compared, so the names are written in upper case. A rule without names takes
// every text column shorter than its length instead.
struct TFieldRule {
    QString slot;
    QStringList names;
    QString type;
    int length = 0;
};
using TFieldRules = QList<TFieldRule>;

// Applies the first of the rules for slotName that takes the column to its
// type and length; without one both are left as they are.
void ApplyFieldRules(const TFieldRules &rules, const QString &slotName, const QString &name, QString &type, int &length);

class TXmlToDsItem
{
public:
    TXmlTree *XmlItems = nullptr;
    QString XmlItemName;
    QString RootNodeName;
    TLList *DsItems = nullptr;
    QString DsItemName;
    bool AddRootNode = false; // kept for the classifier loader; the mapping ignores it

    // The column changes by source slot, applied to every inferred column
    // before OnAddField sees it. None unless set.
    void SetFieldRules(TFieldRules rules) { m_fieldRules = std::move(rules); }
    const TFieldRules &FieldRules() const { return m_fieldRules; }

    // Once per inferred column in order of first appearance; may rename it,
    // change its type letter and length, or drop it (add = false).
    std::function<void(TXmlToDsItem &sender, QString &name, QString &type, int &length, bool &add)> OnAddField;
    // Once, with the finished field definition lines.
    std::function<void(TXmlToDsItem &sender, QStringList &lines)> OnCreateKeep;
    // Once per record, in order, after the records are filled: the table being
    // filled and the record's row in it.
    std::function<void(TXmlToDsItem &sender, TMemTable &table, int row)> OnAddRecord;
    // Once after the last record, with the finished table.
    std::function<void(TXmlToDsItem &sender, TMemTable &table)> OnCreateDataSet;

    // The source slot and the target table exist (both are created when missing).
    bool Ready();
    // Maps the source slot onto the target table and returns the table's item;
    // nullptr when not Ready. A date value that matches a date mask but is no
    // real date throws TXmlError; the target table is then left as it was.
    TLStrItem *Execute();
    // Loads the file (by its encoding label) into the source slot, then Execute.
    TLStrItem *LoadFromFile(const QString &path);

    // The field definition lines of the last Execute ("NAME, T, LENGTH").
    const QStringList &KeptLines() const { return m_kept; }

private:
    QStringList m_kept;
    TFieldRules m_fieldRules;
};

// Answers of at least this many records are walked and filled in two parts
// side by side (2,000 unless set). The fuzz target sets it low, with the parts
// taken one after the other in one thread, to check that the parts read
// exactly as the whole.
void SetRecordsForTwoParts(size_t records, bool sideBySide = true);

// Named column lists (the data module's ListCol) for the fixed-schema
// mapping, registered by their owners: the declaration's descriptors, the
// search result columns, display labels.
class TListCol
{
public:
    bool Has(const QString &name) const { return m_lists.contains(name); }
    QStringList ListCollection(const QString &name) const { return m_lists.value(name); }
    void SetListCollection(const QString &name, const QStringList &lines) { m_lists.insert(name, lines); }

private:
    QHash<QString, QStringList> m_lists;
};

// The fixed-schema mapping of an answer (the descriptors' answers are of its
// shape) into the table of that name, columns from the search descriptor for
// "searchfromservice" and "listst", else from ListCol. Returns the table's item,
// or nullptr when there is no column list for the name. A text that does not
// parse throws TXmlError before the table is touched.
TLStrItem *XmlToDataSet(TLList &lists, TXmlTree &tree, const TListCol &listCol, const QString &tableName,
                        const QString &xmlText);

// Columns a grid shows that its table must have even when the answer lacks
// them: each field the table lacks is added to the answer as an empty element
// of the first `record` element among the children of the node `container`
// (both names in any case), and the answer is mapped again. Nothing is added
// when the answer has no such element.
struct TRequiredColumns {
    QString container;
    QString record;
    QStringList fields;
};

// The mapping half of showing an answer in a grid: maps the slot's rows under
// the root node into the table, with the required columns when the caller
// gives them. Returns -1 when the table is empty, else the record count with
// the table on its first record; *item receives the table's item (bind its
// DataSMt).
int ShowXmlInGrid(TXmlToDsItem &mapper, const QString &slotName, const QString &rootNodeName, const QString &tableName,
                  TLStrItem **item = nullptr, const TRequiredColumns &required = {});

} // namespace velaris
