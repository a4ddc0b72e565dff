#pragma once
// TXmlToDsItem: maps one XML slot onto one named table without a schema. The
// first pass infers a column (type letter and length) for every element and
// attribute name under the chosen root; the second fills one record per child
// element of the root. Also the fixed-schema mapping of the descriptors
// (XmlToDataSet) and the field adjustments of the general answers.
#include "document/LList.h"
#include "document/XmlTree.h"

#include <QHash>

#include <functional>

namespace velaris {

// The replacements applied to a text taken from an answer into a table: the
// entities the service escaped twice, lower case first, then upper case.
QString UnescapeAnswerText(QString text);

class TXmlToDsItem
{
public:
    TXmlTree *XmlItems = nullptr;
    QString XmlItemName;
    QString RootNodeName;
    TLList *DsItems = nullptr;
    QString DsItemName;
    bool AddRootNode = false; // kept for the classifier loader; the mapping ignores it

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
};

// Answers of at least this many records are walked and filled in two parts
// side by side (2,000 unless set). The fuzz target sets it low, with the parts
// taken one after the other in one thread, to check that the parts read
// exactly as the whole.
void SetRecordsForTwoParts(size_t records, bool sideBySide = true);

// The type and length changes of the general mapper by source slot
// ("paymentdocs", "paydecl", "search_result", "requests", "resp").
void XmlToDsAddField(const QString &slotName, QString &name, QString &type, int &length, bool &add);
// Makes XmlToDsAddField the mapper's OnAddField handler.
void InstallXmlToDsAddField(TXmlToDsItem &mapper);

// Named column lists (the data module's ListCol): "descr_1" and "descr_15"
// come built in; others (the search result columns, display labels) are set
// by their owners.
class TListCol
{
public:
    TListCol();
    static const QStringList &DescriptorColumns();
    bool Has(const QString &name) const { return m_lists.contains(name); }
    QStringList ListCollection(const QString &name) const { return m_lists.value(name); }
    void SetListCollection(const QString &name, const QStringList &lines) { m_lists.insert(name, lines); }

private:
    QHash<QString, QStringList> m_lists;
};

// The fixed-schema mapping of a descriptor answer into the table of that name
// (columns from the search descriptor or ListCol). Returns the table's item,
// or nullptr when there is no column list for the name. A text that does not
// parse throws TXmlError before the table is touched.
TLStrItem *XmlToDataSet(TLList &lists, TXmlTree &tree, const TListCol &listCol, const QString &tableName,
                        const QString &xmlText);

// The mapping half of showing an answer in a grid: maps the slot's rows under
// the root node into the table, for the grid "GrdUsers" first adding every
// configured column the answer lacks as an empty element of its first user.
// Returns -1 when the table is empty, else the record count with the table on
// its first record; *item receives the table's item (bind its DataSMt).
int ShowXmlInGrid(TXmlToDsItem &mapper, const QString &slotName, const QString &rootNodeName,
                  const QString &gridName, const QStringList &gridColumnFields, const QString &tableName,
                  TLStrItem **item = nullptr);

} // namespace velaris
