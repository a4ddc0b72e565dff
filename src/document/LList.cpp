/*
 * Builds named in-memory tables that are linked by name into master/detail trees. Each TLStrItem
 * owns its TMemTable and listens to it as its hooks: appends and edits stamp the Action field, new
 * client keys, parent keys and DefValues, edits mark the masters above, and a cursor move
 * refilters the details. TLists owns the items, resolves names by linear search, creates items on
 * demand, hands out negative keys and deletes whole trees. TLList wraps TLists with formats and
 * record counts.
 */
#include "document/LList.h"

#include "document/TableModel.h"

namespace velaris {

TLStrItem::TLStrItem(TLists *owner, const QString &displayName) : m_owner(owner), m_displayName(displayName)
{
    // From here on the table calls this item before and after appends, after edits and after
    // scrolls.
    m_table.setHooks(this);
}

TLStrItem::~TLStrItem()
{
    // The grid model built over the table is released first. The hooks are then cleared so the
    // table stops calling back into the item while it is destroyed.
    m_model.reset();
    m_table.setHooks(nullptr);
}

TLTableModel *TLStrItem::DataSMt()
{
    // The model is created on first request and kept for the item's lifetime.
    if (!m_model)
        m_model = std::make_unique<TLTableModel>(&m_table);
    return m_model.get();
}

void TLStrItem::setChildItemsNames(const QStringList &names)
{
    m_childItemsNames = names;
    if (!m_owner)
        return;
    // Each named child is created through Need if it is missing. Names dropped from the list keep
    // their old ParentItemName.
    for (const QString &n : names)
        m_owner->Need(n).ParentItemName = m_displayName;
}

TLStrItem *TLStrItem::Master() const
{
    // The master is resolved by name on every call. It is nullptr without an owner, without a
    // parent name, or when no item has that name.
    return m_owner && !ParentItemName.isEmpty() ? m_owner->Find(ParentItemName) : nullptr;
}

QList<TLStrItem *> TLStrItem::Details() const
{
    QList<TLStrItem *> list;
    if (!m_owner)
        return list;
    // Unknown names and the item itself are skipped, so a self-listed name cannot make Open or
    // Close recurse into the same item.
    for (const QString &n : m_childItemsNames)
        if (TLStrItem *d = m_owner->Find(n); d && d != this)
            list.append(d);
    return list;
}

void TLStrItem::Open()
{
    // Closing first also closes any open details, so reopening a master starts its tree afresh.
    Close();
    // Unless ooUseSelfFields keeps the fields already on the table, they are rebuilt from List.
    // Lines that ParseFieldLine rejects, and duplicate names, are skipped.
    if (!(OpenOptions & ooUseSelfFields))
        m_table.ClearFields();
    if (OpenOptions & ooFromList)
        for (const QString &line : List)
            m_table.AddFieldLine(line);
    // Every table gets the 5-character Action field that holds the change marks.
    if (!m_table.HasField(kActionField)) {
        TFieldDef action;
        action.name = kActionField;
        action.type = u'C';
        action.length = 5;
        m_table.AddField(action);
    }
    m_table.Open();
    // The starting record number is remembered so afterScroll reacts only to real moves.
    m_lastRecNo = m_table.RecNo();
    // Only details that are still closed are opened.
    if (OpenOptions & ooChild)
        for (TLStrItem *d : Details())
            if (!d->MemTable().Active())
                d->Open();
}

void TLStrItem::Close()
{
    for (TLStrItem *d : Details())
        if (d->MemTable().Active())
            d->Close();
    m_table.Close();
    m_table.ClearFilter();
}

void TLStrItem::ApplyDefValues()
{
    // Without a current record there is nothing to fill.
    if (m_table.RecNo() < 0)
        return;
    const int row = m_table.StoredRow(m_table.RecNo());
    for (const QString &line : DefValues) {
        const qsizetype eq = line.indexOf(u'=');
        // Lines without '=' or with an empty name are skipped. The value is everything after the
        // first '=', so "STATUS=1=2" gives STATUS the value "1=2".
        if (eq <= 0)
            continue;
        const int field = m_table.FieldIndex(line.left(eq));
        // SetCell writes directly, so no value check and no change of edit state happen.
        if (field >= 0)
            m_table.SetCell(row, field, line.mid(eq + 1));
    }
}

void TLStrItem::beforeAppend()
{
    // The master's pending edit is stored before the detail record exists, so the master's key is
    // final when the detail copies it.
    if (TLStrItem *master = Master())
        master->MemTable().Post();
}

TLStrItem::NewRecordPlan TLStrItem::PlanNewRecords(const TMemTable &table) const
{
    NewRecordPlan plan;
    // Field positions are resolved once against the given table, so a bulk fill does not look
    // names up for each row.
    plan.actionField = table.FieldIndex(kActionField);
    // A key needs an owner to draw InId from; a parent key needs a master.
    if (!KeyName.isEmpty() && m_owner)
        plan.keyField = table.FieldIndex(KeyName);
    if (Master() && !ParentKeyName.isEmpty())
        plan.parentKeyField = table.FieldIndex(ParentKeyName);
    for (const QString &line : DefValues) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const int field = table.FieldIndex(line.left(eq));
        if (field >= 0)
            plan.defValues.append({field, line.mid(eq + 1)});
    }
    return plan;
}

void TLStrItem::InitNewRecord(const NewRecordPlan &plan, TMemTable &table, int row)
{
    static const QString appended = QStringLiteral("A");
    // An Action that is already set is kept.
    if (plan.actionField >= 0 && table.Cell(row, plan.actionField).isEmpty())
        table.SetCell(row, plan.actionField, appended);
    // Each new record draws the next negative key: -1, then -2, and so on.
    if (plan.keyField >= 0)
        table.SetCell(row, plan.keyField, QString::number(m_owner->InId()));
    if (TLStrItem *master = Master()) {
        // The master is posted first so that the key copied from its current record is the stored
        // one.
        master->MemTable().Post();
        // When the master has no current record, the parent key stays empty.
        if (plan.parentKeyField >= 0 && master->MemTable().RecNo() >= 0)
            table.SetCell(row, plan.parentKeyField, master->MemTable().Value(master->KeyName));
        markMasters();
    }
    // DefValues go last, so they override the Action, key or parent key when they name those
    // fields.
    for (const auto &[field, value] : plan.defValues)
        table.SetCell(row, field, value);
}

void TLStrItem::afterAppend()
{
    // A plan is worked out for each single append.
    InitNewRecord(PlanNewRecords(m_table), m_table, m_table.StoredRow(m_table.RecNo()));
}

void TLStrItem::afterEdit()
{
    const int row = m_table.StoredRow(m_table.RecNo());
    const int action = m_table.FieldIndex(kActionField);
    // An appended record keeps its "A"; only an unmarked record becomes "E".
    if (action >= 0 && m_table.Cell(row, action).isEmpty())
        m_table.SetCell(row, action, QStringLiteral("E"));
    markMasters();
    ApplyDefValues();
}

// A changed detail changes its master document: every master up the chain
// whose record is unchanged so far becomes "E".
void TLStrItem::markMasters()
{
    int guard = 0;
    // The walk stops on a cycle (a master that is this item, or 64 steps). It also stops at the
    // first master that is closed or has no current record.
    for (TLStrItem *m = Master(); m && m != this && guard < 64; m = m->Master(), ++guard) {
        TMemTable &t = m->MemTable();
        if (!t.Active() || t.RecNo() < 0)
            break;
        const int row = t.StoredRow(t.RecNo());
        const int action = t.FieldIndex(kActionField);
        if (action >= 0 && t.Cell(row, action).isEmpty()) {
            t.SetCell(row, action, QStringLiteral("E"));
            // The master's own DefValues are applied again once it is marked.
            m->ApplyDefValues();
        }
    }
}

void TLStrItem::afterScroll()
{
    // Moves within the same record number do nothing.
    if (m_table.RecNo() == m_lastRecNo)
        return;
    m_lastRecNo = m_table.RecNo();
    if (OpenOptions & ooChild)
        filterDetails();
}

// Shows in each filtered detail the records of the current master record.
// The key is compared as a value, never put into a filter text.
void TLStrItem::filterDetails()
{
    // The key is read once from the master's current record and captured by value in each
    // predicate.
    const QString key = m_table.Value(KeyName);
    for (TLStrItem *d : Details()) {
        // Details without UseFilter, closed details, and details lacking the ParentKeyName field
        // keep their current filter.
        if (!d->UseFilter || !d->MemTable().Active())
            continue;
        const int field = d->MemTable().FieldIndex(d->ParentKeyName);
        if (field < 0)
            continue;
        d->MemTable().SetFilter([field, key](const TMemTable &t, int row) { return t.CellRef(row, field) == key; });
    }
}

// ---------------------------------------------------------------- TLists

TLStrItem *TLists::Find(const QString &name) const
{
    const int i = IndexOf(name);
    // This is an exact, linear search by display name.
    return i >= 0 ? m_items[size_t(i)].get() : nullptr;
}

int TLists::IndexOf(const QString &name) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i]->DisplayName() == name)
            return int(i);
    return -1;
}

TLStrItem &TLists::Need(const QString &name)
{
    if (TLStrItem *item = Find(name))
        return *item;
    // An empty name gets a generated one from the item count; with 3 items the new one is named
    // "TLStrItem3".
    m_items.push_back(std::make_unique<TLStrItem>(
        this, name.isEmpty() ? QStringLiteral("TLStrItem%1").arg(m_items.size()) : name));
    return *m_items.back();
}

void TLists::Delete(int index)
{
    // Out-of-range indexes, including -1 from IndexOf, are ignored.
    if (index < 0 || size_t(index) >= m_items.size())
        return;
    TLStrItem &item = *m_items[size_t(index)];
    if (TLStrItem *master = item.Master()) {
        QStringList names = master->ChildItemsNames();
        names.removeAll(item.DisplayName());
        master->setChildItemsNames(names);
    }
    // Erasing the owning pointer destroys the item, so any pointer to it held elsewhere is left
    // dangling.
    m_items.erase(m_items.begin() + index);
}

void TLists::FreeTree(const QString &name)
{
    TLStrItem *item = Find(name);
    if (!item)
        return;
    // Details first, depth-first; a name seen twice (a cycle) is not followed again.
    QStringList order;
    QList<TLStrItem *> stack{item};
    while (!stack.isEmpty()) {
        TLStrItem *i = stack.takeLast();
        if (order.contains(i->DisplayName()))
            continue;
        // Each visited item goes in front of those visited earlier, so details come before
        // masters. Example: for A with details B and C the order becomes [A], then [C, A], then
        // [B, C, A].
        order.prepend(i->DisplayName());
        for (TLStrItem *d : i->Details())
            stack.append(d);
    }
    for (const QString &n : order)
        Delete(IndexOf(n));
}

int TLList::CountOf(const QString &name, TLStrItem **item) const
{
    TLStrItem *i = m_items.Find(name);
    // The item is reported even when the count is -1.
    if (item)
        *item = i;
    if (!i || !i->MemTable().Active())
        return -1;
    // With a filter or an index this counts only the visible records.
    return i->MemTable().RecordCount();
}

} // namespace velaris
