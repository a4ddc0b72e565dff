// Feeds arbitrary bytes to the answer mapper: the bytes are read by their
// encoding label into a slot and mapped onto a table, once whole and once
// walked in two parts, which must agree; a slot that keeps every text in a
// node of its own must give the same table and the same text; the table then
// goes through the ".stbl" text form and must come back unchanged. The first
// byte picks the slot (and so the field rules) and the root node.
#include "base/AnswerFieldRules.h"
#include "declaration/DescriptorColumns.h"
#include "document/XmlToDsItem.h"

#include <cstdint>
#include <cstdlib>

using namespace velaris;

namespace {

bool sameTable(const TMemTable &a, const TMemTable &b)
{
    if (a.StoredCount() != b.StoredCount() || a.FieldCount() != b.FieldCount())
        return false;
    for (int f = 0; f < a.FieldCount(); ++f)
        if (a.Fields().at(f).name != b.Fields().at(f).name)
            return false;
    for (int r = 0; r < a.StoredCount(); ++r)
        for (int f = 0; f < a.FieldCount(); ++f)
            if (a.CellRef(r, f) != b.CellRef(r, f))
                return false;
    return true;
}

// A mapper over a tree's slot into a table list, as the data module sets one up.
void setUp(TXmlToDsItem &m, TXmlTree &tree, TLList &lists, const QString &slot, const QString &root)
{
    m.XmlItems = &tree;
    m.DsItems = &lists;
    m.XmlItemName = slot;
    m.DsItemName = QStringLiteral("t");
    m.RootNodeName = root;
    m.SetFieldRules(GeneralAnswerFieldRules());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const char *const slotNames[] = {"resp", "paymentdocs", "search_result", "other"};
    static const char *const rootNames[] = {"", "result", "row", "users"};
    const uint8_t selector = data[0];
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    TXmlTree tree;
    TLList lists;
    TXmlToDsItem mapper;
    setUp(mapper, tree, lists, QString::fromLatin1(slotNames[selector & 3]), QString::fromLatin1(rootNames[(selector >> 2) & 3]));

    try {
        tree.ItemByName(mapper.XmlItemName).LoadXmlBytes(bytes);
    } catch (const TXmlError &) {
        return 0;
    }
    // The same slot mapped in two parts (whenever it has two records or more)
    // into a second table list: fields, values and errors as read whole.
    TLList partsLists;
    TXmlToDsItem parts;
    setUp(parts, tree, partsLists, mapper.XmlItemName, mapper.RootNodeName);
    QString partsError;
    TLStrItem *partsItem = nullptr;
    SetRecordsForTwoParts(2, false);
    try {
        partsItem = parts.Execute();
    } catch (const TXmlError &e) {
        partsError = e.message();
    }
    SetRecordsForTwoParts(size_t(-1));

    TLStrItem *item = nullptr;
    try {
        item = mapper.Execute();
    } catch (const TXmlError &e) {
        if (e.message() != partsError)
            abort();
        return 0;
    }
    if (!item || !partsItem || parts.KeptLines() != mapper.KeptLines())
        abort();
    if (!sameTable(item->MemTable(), partsItem->MemTable()))
        abort();

    // The same bytes in a slot that keeps every text in a node of its own.
    TXmlTree plainTree;
    TLList plainLists;
    TXmlToDsItem plain;
    setUp(plain, plainTree, plainLists, mapper.XmlItemName, mapper.RootNodeName);
    TXmlItem &plainSlot = plainTree.ItemByName(plain.XmlItemName);
    plainSlot.SetTextInElements(false);
    plainSlot.LoadXmlBytes(bytes); // read once already: cannot fail now
    TLStrItem *plainItem = nullptr;
    try {
        plainItem = plain.Execute();
    } catch (const TXmlError &) {
        abort();
    }
    if (!plainItem || plain.KeptLines() != mapper.KeptLines() || !sameTable(item->MemTable(), plainItem->MemTable()))
        abort();

    // Serialising the slot again must give text that parses, and the same
    // text as the slot of text nodes.
    TXmlItem &slot = tree.ItemByName(mapper.XmlItemName);
    const QString text = slot.XmlString();
    if (text != plainSlot.XmlString())
        abort();
    TXmlItem again;
    if (!again.TrySetXmlString(text, nullptr))
        abort();

    // The table survives its text form unchanged.
    const TMemTable &t = item->MemTable();
    TMemTable copy;
    try {
        copy.LoadFromBytes(t.SaveToBytes());
    } catch (const TTableError &) {
        abort();
    }
    if (copy.StoredCount() != t.StoredCount() || copy.FieldCount() != t.FieldCount())
        abort();
    for (int r = 0; r < t.StoredCount(); ++r)
        for (int f = 0; f < t.FieldCount(); ++f)
            if (copy.Cell(r, f) != t.Cell(r, f))
                abort();

    // The fixed-schema mapping over the same text.
    if (selector & 0x10) {
        TListCol listCol;
        decl::RegisterDescriptorColumns(listCol);
        TLStrItem *a = nullptr, *b = nullptr;
        bool failedA = false, failedB = false;
        try {
            a = XmlToDataSet(lists, tree, listCol, QStringLiteral("descr_15"), text);
        } catch (const TXmlError &) {
            failedA = true;
        }
        plainTree.ItemByName(QStringLiteral("descr_15")).SetTextInElements(false);
        try {
            b = XmlToDataSet(plainLists, plainTree, listCol, QStringLiteral("descr_15"), text);
        } catch (const TXmlError &) {
            failedB = true;
        }
        if (failedA != failedB || bool(a) != bool(b) || (a && !sameTable(a->MemTable(), b->MemTable())))
            abort();
    }
    return 0;
}
