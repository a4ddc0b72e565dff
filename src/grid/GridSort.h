#pragma once
// TGridSortProxy: the sorted view of a grid's table. Sorting happens in the
// proxy only (the table and its records keep their order); by several fields
// at once or by one clicked title. Numbers and dates compare as such, and a
// text column whose every value is a number (sums shown with blanks between
// thousands) compares as numbers too. Texts compare in Russian alphabetical
// order ("Ё" with "Е", not after "Я").
#include <QCollatorSortKey>
#include <QHash>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QStringList>

#include <optional>
#include <vector>

namespace velaris {

class TMemTable;

struct TGridSort {
    QStringList fields;     // field names, in order of precedence
    bool ascending = true;
    bool isEmpty() const { return fields.isEmpty(); }
    bool operator==(const TGridSort &o) const = default;
};

// "SortFields" + grid and "SortAsc" + grid of a settings section.
TGridSort ReadGridSort(QSettings &settings, const QString &section, const QString &grid);
void WriteGridSort(QSettings &settings, const QString &section, const QString &grid, const TGridSort &sort);

class TGridSortProxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit TGridSortProxy(QObject *parent = nullptr);

    void setSourceModel(QAbstractItemModel *model) override;

    // The table behind the source model (a TLTableModel), when there is one.
    TMemTable *table() const;
    // The source column of a field name (letter case ignored); -1 when absent.
    int sourceColumnOf(const QString &fieldName) const;
    // The field name of a source column.
    QString fieldNameOf(int sourceColumn) const;

    // Sorts by the fields (unknown ones are skipped); an empty list gives the
    // table's own order back.
    void setGridSort(const TGridSort &sort);
    const TGridSort &gridSort() const { return m_sort; }

    // A click on a title: the same column again reverses the direction,
    // another column sorts ascending. Returns the new direction.
    Qt::SortOrder sortByTitleClick(int sourceColumn);

    // Titles shown instead of the field names (field name -> title).
    void setTitles(const QHash<QString, QString> &titlesByField);
    QString titleOf(int sourceColumn) const;

    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // A sort by one column from outside (a plain title-click routine): the
    // field sort in force gives way and the usual rules (sortRole) apply.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    struct Key {
        enum Kind : unsigned char { Empty, Number, Text } kind = Empty;
        double number = 0;
        QString text;                             // while the keys are built
        std::optional<QCollatorSortKey> collated; // a text's place in the alphabet
    };
    void rebuildKeys() const;
    void applySort();
    int compareKey(const Key &a, const Key &b, bool caseSensitive) const;

    TGridSort m_sort;
    QList<int> m_sortColumns;
    bool m_caseSensitive = false;     // a descending title-click sort compares letter case
    bool m_applying = false;          // our own sort() call
    QHash<QString, QString> m_titles; // folded field name -> title
    mutable std::vector<Key> m_keys;  // rows x sort columns, by source row
    mutable bool m_keysValid = false;
};

} // namespace velaris
