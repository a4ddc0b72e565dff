/*
 * Supplies the fixed column definitions of the descriptor tables and registers them under both
 * table names. Each line is a column name followed by a type letter and a number, and one list
 * serves both descr_1 and descr_15.
 */
#include "declaration/DescriptorColumns.h"

#include "document/XmlToDsItem.h"

namespace velaris::decl {

const QStringList &DescriptorColumns()
{
    // Built once on first call and returned by reference; TDescriptor finds columns by name, not
    // by position in this list.
    static const QStringList lines = {
        QStringLiteral("ID, N, 0"),           QStringLiteral("ID_DOCUMENT, N, 0"),
        QStringLiteral("NAME, C, 150"),       QStringLiteral("ATTR_TYPE, C, 30"),
        QStringLiteral("XML_TAG, C, 50"),     QStringLiteral("DESCRIPTION, C, 150"),
        QStringLiteral("FORM_POSITION, N, 0"), QStringLiteral("FORM_CONTROL, C, 50"),
        QStringLiteral("DB_TABLE, C, 30"),    QStringLiteral("DB_TAB_COLUMN, C, 30"),
        QStringLiteral("XML_PARENT_TAG, C, 50"), QStringLiteral("DB_PARENT_TABLE, C, 30"),
        QStringLiteral("PARENT_ATTR_ID, N, 0"), QStringLiteral("PRINT_FORM_MARK, C, 100"),
        QStringLiteral("XML_ORDER, N, 0"),    QStringLiteral("XML_EXCHANGE_MARK, N, 0"),
        QStringLiteral("XML_NODE_TYPE, C, 1"), QStringLiteral("DROP_IF_EMPTY, N, 0"),
    };
    return lines;
}

void RegisterDescriptorColumns(TListCol &listCol)
{
    // Both tables get the identical list, so a change here affects both.
    listCol.SetListCollection(QStringLiteral("descr_1"), DescriptorColumns());
    listCol.SetListCollection(QStringLiteral("descr_15"), DescriptorColumns());
}

} // namespace velaris::decl
