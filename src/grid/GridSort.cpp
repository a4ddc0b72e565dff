/*
 * Keeps a grid's multi-field sort in QSettings and applies it in a proxy that reorders rows
 * without touching the source table. applySort turns the field names into source columns. On the
 * first lessThan after a change, rebuildKeys builds a grid of keys with one entry per source row
 * and sort column. The grid stays cached until a source signal, a new sort or a new source marks
 * it stale. lessThan compares the keys column by column, flips the sign for a descending sort and
 * breaks ties by source row. Calls to sort() from outside drop the field sort, but applySort's own
 * calls keep it because m_applying is set.
 */
#include "grid/GridSort.h"

#include "document/MemTable.h"
#include "document/TableModel.h"
#include "grid/GridValues.h"

#include <QCollator>

namespace velaris {

namespace {

// An empty grid name gives the bare key, e.g. "SortFields"; grid "GrdRequests" gives
// "SortFieldsGrdRequests".
QString sortKey(const QString &prefix, const QString &grid) { return grid.isEmpty() ? prefix : prefix + grid; }

// The lists hold Russian names: their alphabet decides, not the code points.
QCollator russianCollator(bool caseSensitive)
{
    // A new collator is built on each call; rebuildKeys calls this once per rebuild, outside its
    // row loops.
    QCollator c{QLocale(QLocale::Russian, QLocale::Russia)};
    c.setCaseSensitivity(caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
    return c;
}

} // namespace

TGridSort ReadGridSort(QSettings &settings, const QString &section, const QString &grid)
{
    TGridSort s;
    // The fields are one ';'-joined string; empty pieces and pieces of blanks only are dropped, so
    // "INN;;  ; NAME" gives INN and NAME.
    const QString fields = settings.value(section + u'/' + sortKey(QStringLiteral("SortFields"), grid)).toString();
    for (const QString &f : fields.split(u';', Qt::SkipEmptyParts))
        if (!f.trimmed().isEmpty())
            s.fields << f.trimmed();
    // Any stored value other than "0" means ascending, and so does a missing one, which defaults
    // to "1".
    s.ascending = settings.value(section + u'/' + sortKey(QStringLiteral("SortAsc"), grid), QStringLiteral("1")).toString()
                  != QLatin1String("0");
    return s;
}

void WriteGridSort(QSettings &settings, const QString &section, const QString &grid, const TGridSort &sort)
{
    // An empty field list is written as an empty string, which ReadGridSort reads back as no sort.
    settings.setValue(section + u'/' + sortKey(QStringLiteral("SortFields"), grid), sort.fields.join(u';'));
    settings.setValue(section + u'/' + sortKey(QStringLiteral("SortAsc"), grid),
                      sort.ascending ? QStringLiteral("1") : QStringLiteral("0"));
}

TGridSortProxy::TGridSortProxy(QObject *parent) : QSortFilterProxyModel(parent)
{
    setDynamicSortFilter(true);
}

void TGridSortProxy::setSourceModel(QAbstractItemModel *model)
{
    // Drops every connection from the old model to this proxy, including the reset lambda
    // connected further down.
    if (QAbstractItemModel *old = sourceModel())
        disconnect(old, nullptr, this, nullptr);
    m_keysValid = false;
    if (model) {
        // Connected before the proxy's own handlers, so a re-sort never reads stale keys.
        auto stale = [this] { m_keysValid = false; };
        connect(model, &QAbstractItemModel::modelReset, this, stale);
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, stale);
        connect(model, &QAbstractItemModel::rowsInserted, this, stale);
        connect(model, &QAbstractItemModel::rowsRemoved, this, stale);
        connect(model, &QAbstractItemModel::dataChanged, this, stale);
        connect(model, &QAbstractItemModel::layoutChanged, this, stale);
    }
    // The base class connects its own handlers here, after the stale-key lambdas above and before
    // the reset lambda below.
    QSortFilterProxyModel::setSourceModel(model);
    if (model) {
        // After a reset the columns may have changed: resolve the fields again
        // (after the proxy has taken the reset itself).
        connect(model, &QAbstractItemModel::modelReset, this, [this] {
            if (!m_sort.isEmpty())
                applySort();
        });
    }
    // Resolves the current sort against the new model; with no model no field is found and the
    // proxy goes back to the source order.
    applySort();
}

TMemTable *TGridSortProxy::table() const
{
    // Only a TLTableModel exposes a TMemTable; any other model is read through its header texts
    // and display data.
    auto *m = qobject_cast<TLTableModel *>(sourceModel());
    return m ? m->table() : nullptr;
}

int TGridSortProxy::sourceColumnOf(const QString &fieldName) const
{
    // An inactive table has no fields, so every name is absent (-1).
    if (TMemTable *t = table())
        return t->Active() ? t->FieldIndex(fieldName) : -1;
    QAbstractItemModel *m = sourceModel();
    if (!m)
        return -1;
    // Without a table the name is matched against the source's horizontal header text, so "inn"
    // finds a column titled "INN".
    for (int c = 0; c < m->columnCount(); ++c)
        if (m->headerData(c, Qt::Horizontal).toString().compare(fieldName, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

QString TGridSortProxy::fieldNameOf(int sourceColumn) const
{
    // A column out of range gives an empty name, which sortByTitleClick takes as "nothing to
    // sort".
    if (TMemTable *t = table())
        return sourceColumn >= 0 && sourceColumn < t->FieldCount() ? t->Fields().at(sourceColumn).name : QString();
    QAbstractItemModel *m = sourceModel();
    return m ? m->headerData(sourceColumn, Qt::Horizontal).toString() : QString();
}

void TGridSortProxy::setGridSort(const TGridSort &sort)
{
    m_sort = sort;
    // A sort set from outside always compares texts without letter case; only sortByTitleClick
    // turns case on.
    m_caseSensitive = false;
    applySort();
}

Qt::SortOrder TGridSortProxy::sortByTitleClick(int sourceColumn)
{
    const QString field = fieldNameOf(sourceColumn);
    if (field.isEmpty())
        return Qt::AscendingOrder;
    // The click counts as repeated only when the sort is exactly that one field: with INN, NAME in
    // force, a click on INN sorts INN ascending rather than reversing.
    const bool same = m_sort.fields.size() == 1 && m_sort.fields.first().compare(field, Qt::CaseInsensitive) == 0;
    m_sort.fields = {field};
    // Example: a first click on NAME sorts ascending without case, a second sorts descending with
    // case, and a third sorts ascending again.
    m_sort.ascending = same ? !m_sort.ascending : true;
    // Ascending ignores letter case, descending compares it.
    m_caseSensitive = !m_sort.ascending;
    applySort();
    return m_sort.ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
}

void TGridSortProxy::applySort()
{
    // Unknown fields and repeats are skipped, so NAME, name, XYZ give one column when NAME exists
    // and XYZ does not.
    m_sortColumns.clear();
    for (const QString &f : m_sort.fields) {
        const int c = sourceColumnOf(f);
        if (c >= 0 && !m_sortColumns.contains(c))
            m_sortColumns << c;
    }
    // The columns or the letter-case rule may have changed, so the keys have to be built again.
    m_keysValid = false;
    // While this is set, the sort() override keeps m_sort and m_sortColumns.
    m_applying = true;
    if (m_sortColumns.isEmpty()) {
        // Column -1 gives the source order back.
        sort(-1);
    } else {
        // The direction lives in lessThan; the proxy always sorts "ascending" by it.
        invalidate();
        // The first column only gives the base class a valid sort column; lessThan reads every
        // column of m_sortColumns.
        sort(m_sortColumns.first(), Qt::AscendingOrder);
    }
    m_applying = false;
}

void TGridSortProxy::sort(int column, Qt::SortOrder order)
{
    // When the call comes from outside, the field sort is cleared, so lessThan falls back to the
    // base comparison.
    if (!m_applying) {
        m_sort = {};
        m_sortColumns.clear();
        m_caseSensitive = false;
    }
    QSortFilterProxyModel::sort(column, order);
}

void TGridSortProxy::setTitles(const QHash<QString, QString> &titlesByField)
{
    // The keys are case-folded so that titleOf finds a title whatever the letter case of the field
    // name.
    m_titles.clear();
    for (auto it = titlesByField.cbegin(); it != titlesByField.cend(); ++it)
        m_titles.insert(it.key().toCaseFolded(), it.value());
    // Views re-read every title.
    if (columnCount() > 0)
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

QString TGridSortProxy::titleOf(int sourceColumn) const
{
    const QString field = fieldNameOf(sourceColumn);
    const auto it = m_titles.constFind(field.toCaseFolded());
    // A field without a title shows its field name.
    return it != m_titles.constEnd() ? *it : field;
}

QVariant TGridSortProxy::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && sourceModel())
        return titleOf(section); // columns are never filtered: proxy and source sections agree
    if (orientation == Qt::Vertical && role == Qt::DisplayRole)
        return section + 1; // the position shown, not the row's place in the table
    return QSortFilterProxyModel::headerData(section, orientation, role);
}

// Entry (r, k) of m_keys sits at r * cols + k, where r is the source row. Typed numeric or date
// columns use their typed values. Every other column is read as text and becomes numbers only when
// all of its non-empty cells read as numbers.
void TGridSortProxy::rebuildKeys() const
{
    QAbstractItemModel *m = sourceModel();
    const int rows = m ? m->rowCount() : 0;
    const int cols = int(m_sortColumns.size());
    // Every entry starts as Empty, and the collated keys of the previous build are dropped.
    m_keys.assign(size_t(rows) * size_t(cols), Key());
    TMemTable *t = table();
    // The collator takes the letter-case rule in force now, so a change of m_caseSensitive needs a
    // rebuild; applySort always forces one.
    const QCollator collator = russianCollator(m_caseSensitive);
    // A list repeats its texts (statuses, inspections, names): each distinct
    // text gets its sort key once.
    QHash<QString, QCollatorSortKey> known;
    // Replaces a key's text with its collated key, computed once per distinct text, and frees the
    // text.
    auto collate = [&](Key &key) {
        auto it = known.constFind(key.text);
        if (it == known.constEnd())
            it = known.insert(key.text, collator.sortKey(key.text));
        key.collated = *it;
        key.text.clear();
    };
    for (int k = 0; k < cols; ++k) {
        const int column = m_sortColumns.at(k);
        // Only a table field with a numeric or date type is typed; columns of a plain model are
        // always read as text first.
        const bool typed = t && !t->Fields().at(column).type.isNull()
                           && (t->Fields().at(column).isNumeric() || t->Fields().at(column).isDate());
        // A text column whose every value reads as a number sorts as numbers.
        bool allNumbers = !typed;
        for (int r = 0; r < rows; ++r) {
            Key &key = m_keys[size_t(r) * cols + k];
            if (t) {
                // The key stays at source row r; StoredRow gives the place of the record that the
                // table reads its cells from.
                const int stored = t->StoredRow(r);
                if (typed) {
                    const QVariant v = t->TypedValue(stored, column);
                    if (!v.isValid()) {
                        key.kind = Key::Empty;
                    } else if (v.typeId() == QMetaType::QString) {
                        key.kind = Key::Text;
                        key.text = v.toString();
                        collate(key);
                    } else {
                        key.kind = Key::Number;
                        key.number = v.toDouble();
                    }
                    // Typed keys are final at this point and skip the number check.
                    continue;
                }
                key.text = t->Cell(stored, column);
            } else {
                key.text = m->index(r, column).data(Qt::DisplayRole).toString();
            }
            // Blank cells become Empty and do not stop a column from counting as numbers.
            key.kind = key.text.isEmpty() ? Key::Empty : Key::Text;
            // For example, "1 234,50" and "-7" both read as numbers, but one cell with letters
            // makes the whole column text. A successful read has already put the value in
            // key.number for the second pass.
            if (allNumbers && key.kind == Key::Text && !ReadGridNumber(key.text, &key.number))
                allNumbers = false;
        }
        if (typed)
            continue;
        // Known only now: numbers, or texts keyed once here so that comparing is cheap.
        for (int r = 0; r < rows; ++r) {
            Key &key = m_keys[size_t(r) * cols + k];
            if (key.kind != Key::Text)
                continue;
            // This pass needs a second loop because whether every cell is a number is known only
            // after the whole column has been read.
            if (allNumbers) {
                key.kind = Key::Number;
                key.text.clear();
            } else {
                collate(key);
            }
        }
    }
    m_keysValid = true;
}

int TGridSortProxy::compareKey(const Key &a, const Key &b, bool caseSensitive) const
{
    // Kinds are ordered Empty, Number, Text; a descending sort reverses this, so blanks come last.
    if (a.kind != b.kind)
        return a.kind < b.kind ? -1 : 1; // empty first, then numbers, then texts
    switch (a.kind) {
    case Key::Empty:
        return 0;
    case Key::Number:
        return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
    case Key::Text:
        Q_UNUSED(caseSensitive); // the collator of the keys knows the letter case rule
        // rebuildKeys sets collated on every Text key, either in the typed branch or in the second
        // pass.
        return a.collated->compare(*b.collated);
    }
    return 0;
}

bool TGridSortProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    if (m_sortColumns.isEmpty())
        return QSortFilterProxyModel::lessThan(left, right);
    // The size check also rebuilds the keys when the row count differs from the cached grid
    // without a signal having marked them stale.
    if (!m_keysValid || m_keys.size() != size_t(sourceModel()->rowCount()) * size_t(m_sortColumns.size()))
        rebuildKeys();
    const size_t cols = size_t(m_sortColumns.size());
    // lessThan receives source indexes, so their rows index the key grid directly.
    const Key *a = &m_keys[size_t(left.row()) * cols];
    const Key *b = &m_keys[size_t(right.row()) * cols];
    for (size_t k = 0; k < cols; ++k) {
        int c = compareKey(a[k], b[k], m_caseSensitive);
        if (c == 0)
            continue;
        // Only the sign is flipped, so the direction applies to every sort column alike; ties
        // still keep source order.
        if (!m_sort.ascending)
            c = -c;
        return c < 0;
    }
    // Equal rows keep the table's order.
    return left.row() < right.row();
}

} // namespace velaris
