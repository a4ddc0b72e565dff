#include "declaration/PrintTable.h"

#include "declaration/MnsObject.h"
#include "document/LList.h"
#include "document/MemTable.h"

namespace velaris {

namespace {

// The marks of a group of records below a table that is not printed on its own
// (transport documents, specifications, section 3, the price increase), in the
// descriptor's order, the records below its containers in their place.
void collectMarks(const std::vector<TAttrDescr> &group, QStringList &marks)
{
    for (const TAttrDescr &d : group) {
        if (IsContainerType(d.AttrType)) {
            if (d.children)
                collectMarks(*d.children, marks);
        } else if (!d.PrintFormMark.isEmpty() && !marks.contains(d.PrintFormMark)) {
            marks.append(d.PrintFormMark);
        }
    }
}

} // namespace

// The value as the form prints it: the shown text; a Boolean as "1" or "0",
// which is what the form's marks test, whether a check box or a file gave it.
QString TMnsObject::printValue(size_t i) const
{
    const TMnsValue v = valueAt(i);
    if (v.d->AttrType != TAttrType::atBool)
        return v.getText();
    const QString raw = v.rawText().trimmed();
    if (raw.isEmpty())
        return QString();
    return v.plainXmlForm(raw) == u"true" ? QStringLiteral("1") : QStringLiteral("0");
}

void TMnsObject::gatherPrintValues(QMap<QString, QStringList> &values) const
{
    for (size_t i = 0; i < m_attributes.size(); ++i) {
        const TMnsValue v = valueAt(i);
        if (v.isContainer()) {
            const TMnsAttribute *a = attr(i);
            for (int c = 0; c < a->ChildObjects().Count(); ++c)
                a->ChildObjects().Object(c)->gatherPrintValues(values);
        } else if (v.isValue() && !v.d->PrintFormMark.isEmpty()) {
            const QString text = printValue(i);
            if (!text.isEmpty())
                values[v.d->PrintFormMark].append(text);
        }
    }
}

void TMnsObject::printInto(TPrintTables &tables, const QStringList &tableNames, QList<TPrintRow> *rows,
                           int number) const
{
    for (size_t i = 0; i < m_attributes.size(); ++i) {
        const TMnsValue v = valueAt(i);
        if (v.isValue()) {
            if (rows && !v.d->PrintFormMark.isEmpty())
                rows->append({number, v.d->PrintFormMark, printValue(i)});
            continue;
        }
        if (!v.isContainer())
            continue;
        const TMnsAttribute *a = attr(i);
        if (tableNames.contains(v.d->DbTable)) {
            // Each row (or record) is a group of its own table, numbered from 1.
            QList<TPrintRow> &target = tables[v.d->DbTable];
            for (int c = 0; c < a->ChildObjects().Count(); ++c)
                a->ChildObjects().Object(c)->printInto(tables, tableNames, &target, c + 1);
        } else if (rows) {
            // Printed with the group above: one row for each name, the values of
            // all its rows joined; a name without values still has its row, so
            // that every goods item has the same rows.
            QStringList marks;
            if (v.d->children)
                collectMarks(*v.d->children, marks);
            QMap<QString, QStringList> values;
            for (int c = 0; c < a->ChildObjects().Count(); ++c)
                a->ChildObjects().Object(c)->gatherPrintValues(values);
            for (const QString &mark : std::as_const(marks))
                rows->append({number, mark, values.value(mark).join(QStringLiteral("; "))});
        } else {
            for (int c = 0; c < a->ChildObjects().Count(); ++c)
                a->ChildObjects().Object(c)->printInto(tables, tableNames, nullptr, 0);
        }
    }
}

TPrintTables TMnsObject::ToPrintTable(const QStringList &tableNames) const
{
    TPrintTables tables;
    for (const QString &name : tableNames)
        tables[name];
    printInto(tables, tableNames, nullptr, 0);
    return tables;
}

const QStringList &PrintTableFields()
{
    static const QStringList fields = {QStringLiteral("Number, N, 0"), QStringLiteral("Parameter, C, 100"),
                                       QStringLiteral("Value, M, 0")};
    return fields;
}

void FillPrintTables(const TPrintTables &tables, TLList &lists)
{
    for (auto it = tables.cbegin(); it != tables.cend(); ++it) {
        TLStrItem &item = lists.Items().Need(it.key());
        item.Close();
        item.OpenOptions = ooFromList;
        item.List = PrintTableFields();
        item.Open();
        TMemTable &table = item.MemTable();
        const int number = table.FieldIndex(QStringLiteral("Number"));
        const int parameter = table.FieldIndex(QStringLiteral("Parameter"));
        const int value = table.FieldIndex(QStringLiteral("Value"));
        for (const TPrintRow &row : it.value()) {
            table.Append();
            table.SetValue(number, QString::number(row.Number));
            table.SetValue(parameter, row.Parameter);
            table.SetValue(value, row.Value);
            table.Post();
        }
    }
}

} // namespace velaris
