/*
 * Builds the descriptor from a memory table in three passes. Rows become TAttrDescr records
 * grouped under document/parent keys. A second pass points each record at its child group, and a
 * third builds a tag index for each group, keyed by the address of the group's vector. Children
 * and IndexOf only read these structures, so the groups must not move after construction.
 */
#include "declaration/Descriptor.h"

#include "document/MemTable.h"

namespace velaris {

TAttrType AttrTypeOfCode(const QString &code)
{
    // Codes match exactly and case-sensitively; "GUID" maps to a string, and any unknown code,
    // lower-case "nk" included, gives atUnknown.
    static const QHash<QString, TAttrType> codes = {
        {QStringLiteral("NK"), TAttrType::atKey},       {QStringLiteral("NL"), TAttrType::atLink},
        {QStringLiteral("N"), TAttrType::atNumber},     {QStringLiteral("M"), TAttrType::atMoney},
        {QStringLiteral("S"), TAttrType::atString},     {QStringLiteral("D"), TAttrType::atDate},
        {QStringLiteral("RF"), TAttrType::atRecForm},   {QStringLiteral("RT"), TAttrType::atRecTable},
        {QStringLiteral("GUID"), TAttrType::atString},  {QStringLiteral("KL"), TAttrType::atClassif},
        {QStringLiteral("SP"), TAttrType::atCatalog},   {QStringLiteral("BOOL"), TAttrType::atBool},
    };
    return codes.value(code, TAttrType::atUnknown);
}

namespace {
// Document and parent are joined by "/", so "15" and "302" give "15/302", and an empty parent
// gives "15/".
QString groupKey(const QString &document, const QString &parentId) { return document + u'/' + parentId; }

// A name the file writer may put out as it is: ASCII letters, digits, "_", ":", "-", "."
// and not starting with a digit, "-" or ".".
bool isPlainXmlName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        const bool start = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u':';
        const bool inner = (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
        // A digit, "-" or "." is accepted only after the first character; any non-ASCII character,
        // such as a Cyrillic letter, makes the name not plain.
        if (!(start || (i > 0 && inner)))
            return false;
    }
    return true;
}

const std::vector<TAttrDescr> &emptyGroup()
{
    // One shared empty vector, so Children and the children pointers can hand out a reference that
    // outlives the lookup.
    static const std::vector<TAttrDescr> none;
    return none;
}
} // namespace

TDescriptor::TDescriptor(const TMemTable &table)
{
    auto col = [&table](const char *name) { return table.FieldIndex(QString::fromLatin1(name)); };
    const int cId = col("ID"), cDoc = col("ID_DOCUMENT"), cName = col("NAME"), cType = col("ATTR_TYPE"),
              cTag = col("XML_TAG"), cDescr = col("DESCRIPTION"), cPos = col("FORM_POSITION"),
              cControl = col("FORM_CONTROL"), cTable = col("DB_TABLE"), cColumn = col("DB_TAB_COLUMN"),
              cParent = col("PARENT_ATTR_ID"), cDrop = col("DROP_IF_EMPTY"), cPrint = col("PRINT_FORM_MARK");
    // A column index below zero makes every cell of that column empty; without XML_TAG or
    // ATTR_TYPE every row is then skipped.
    auto cell = [&table](int row, int c) { return c >= 0 ? table.Cell(row, c).trimmed() : QString(); };
    for (int r = 0; r < table.StoredCount(); ++r) {
        TAttrDescr d;
        d.XmlTag = cell(r, cTag);
        const QString type = cell(r, cType);
        // Skipped rows are not counted in m_size.
        if (d.XmlTag.isEmpty() || type.isEmpty())
            continue;
        d.AttrType = AttrTypeOfCode(type);
        d.Id = cell(r, cId);
        d.IdDocument = cell(r, cDoc);
        d.Name = cell(r, cName);
        d.Description = cell(r, cDescr);
        d.FormPosition = cell(r, cPos);
        d.FormControlName = cell(r, cControl);
        d.DbTable = cell(r, cTable);
        d.DbTabColumn = cell(r, cColumn);
        d.IdParent = cell(r, cParent);
        d.DropIfEmpty = cell(r, cDrop);
        d.PrintFormMark = cell(r, cPrint);
        bool ok = false;
        const int column = d.FormPosition.toInt(&ok);
        // FORM_POSITION "7" gives column 7; an empty, non-numeric or negative value gives -1.
        d.column = ok && column >= 0 ? column : -1;
        if (!d.Name.isEmpty())
            d.radioValues = d.Name.split(u',');
        d.tagUtf8 = d.XmlTag.toUtf8();
        d.isSpec = d.DbTable.contains(QLatin1String("SPEC"));
        d.isZeroOne = d.XmlTag == u"in_return" || d.XmlTag == u"new_price";
        d.isOrderPril = d.XmlTag.compare(QLatin1String("order_pril"), Qt::CaseInsensitive) == 0;
        d.drop = d.DropIfEmpty == u"1";
        d.plainTag = isPlainXmlName(d.XmlTag);
        d.bound = !d.FormControlName.isEmpty();
        d.tagLower = d.tagUtf8.toLower();
        m_groups[groupKey(d.IdDocument, d.IdParent)].push_back(std::move(d));
        ++m_size;
    }
    // Each record finds its children without building the key again (the groups move no more).
    for (auto it = m_groups.begin(); it != m_groups.end(); ++it)
        for (TAttrDescr &d : it.value()) {
            // A record's children are the group of the same document whose parent id equals this
            // record's Id; with no such group it points at the shared empty vector.
            const auto children = m_groups.constFind(groupKey(d.IdDocument, d.Id));
            d.children = children == m_groups.cend() ? &emptyGroup() : &children.value();
        }
    for (auto it = m_groups.begin(); it != m_groups.end(); ++it) {
        std::vector<TAttrDescr> &group = it.value();
        // Keyed by the vector's address, which stays valid only because m_groups is not changed
        // after this point.
        TTagIndex &index = m_indexes[&group];
        index.usable = true;
        for (size_t i = 0; i < group.size(); ++i) {
            const QByteArray &tag = group[i].tagLower;
            for (const char c : tag)
                index.usable = index.usable && static_cast<unsigned char>(c) < 0x80;
            if (IsContainerType(group[i].AttrType))
                index.containers.push_back(int(i));
            if (group[i].AttrType == TAttrType::atKey && index.key < 0)
                index.key = int(i);
            if (group[i].AttrType == TAttrType::atLink && index.link < 0)
                index.link = int(i);
            if (group[i].isOrderPril && index.orderPril < 0)
                index.orderPril = int(i);
            // The keys are views into each record's tagLower, so those bytes must stay in place. A
            // tag seen again in the group, compared in lower case, turns its map entry into -1,
            // and the later record is flagged.
            const auto [at, added] = index.tags.emplace(std::string_view(tag.constData(), size_t(tag.size())), int(i));
            if (!added) {
                at->second = -1;
                group[i].repeatsTag = true; // the first of the tag is the one looked up
            }
        }
    }
}

const TTagIndex *TDescriptor::IndexOf(const std::vector<TAttrDescr> &group) const
{
    const auto it = m_indexes.find(&group);
    // Null for a vector this descriptor does not own, such as a copy of a group.
    return it == m_indexes.end() ? nullptr : &it->second;
}

const std::vector<TAttrDescr> &TDescriptor::Children(const QString &document, const QString &parentId) const
{
    const auto it = m_groups.constFind(groupKey(document, parentId));
    // An unknown pair gives the shared empty group; nothing is inserted.
    return it == m_groups.cend() ? emptyGroup() : *it;
}

} // namespace velaris
