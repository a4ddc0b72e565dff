// Feeds arbitrary bytes to the answer mapper: the bytes are read by their
// encoding label into a slot and mapped onto a table, once whole and once
// walked in two parts, which must agree; the table then goes through the
// ".stbl" text form and must come back unchanged. The first byte picks the
// slot (and so the field adjustments) and the root node.
#include "document/XmlToDsItem.h"

#include <cstdint>
#include <cstdlib>

using namespace velaris;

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
    mapper.XmlItems = &tree;
    mapper.DsItems = &lists;
    mapper.XmlItemName = QString::fromLatin1(slotNames[selector & 3]);
    mapper.DsItemName = QStringLiteral("t");
    mapper.RootNodeName = QString::fromLatin1(rootNames[(selector >> 2) & 3]);
    InstallXmlToDsAddField(mapper);

    try {
        tree.ItemByName(mapper.XmlItemName).LoadXmlBytes(bytes);
    } catch (const TXmlError &) {
        return 0;
    }
    // The same slot mapped in two parts (whenever it has two records or more)
    // into a second table list: fields, values and errors as read whole.
    TLList partsLists;
    TXmlToDsItem parts;
    parts.XmlItems = &tree;
    parts.DsItems = &partsLists;
    parts.XmlItemName = mapper.XmlItemName;
    parts.DsItemName = mapper.DsItemName;
    parts.RootNodeName = mapper.RootNodeName;
    InstallXmlToDsAddField(parts);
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
    {
        const TMemTable &a = item->MemTable(), &b = partsItem->MemTable();
        if (a.StoredCount() != b.StoredCount() || a.FieldCount() != b.FieldCount())
            abort();
        for (int r = 0; r < a.StoredCount(); ++r)
            for (int f = 0; f < a.FieldCount(); ++f)
                if (a.CellRef(r, f) != b.CellRef(r, f))
                    abort();
    }

    // Serialising the slot again must give text that parses.
    TXmlItem &slot = tree.ItemByName(mapper.XmlItemName);
    const QString text = slot.XmlString();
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
        try {
            XmlToDataSet(lists, tree, listCol, QStringLiteral("descr_15"), text);
        } catch (const TXmlError &) {
        }
    }
    return 0;
}
