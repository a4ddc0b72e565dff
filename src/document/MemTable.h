#pragma once
// TMemTable: the in-memory table under every named table (TLStrItem).
//
// Values are kept as text, one QString per cell in one flat vector (rows one
// after another). Texts filled in bulk (the mapper) live in blocks the table
// owns, so that a large answer costs no allocation per value; such a cell is
// only ever handed out as a copy of its own (Cell) or as a view (CellRef).
// Field types matter where a value is read as a number or date (sorting, typed
// readers) and in the saved field definitions.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace velaris {

// A file or definition we cannot read, or a call the table's state forbids.
// message() carries a Russian text for the user.
class TTableError : public std::runtime_error
{
public:
    explicit TTableError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

enum class TFieldKind {
    Blob,      // B
    String,    // C, or a type of more than one letter
    Date,      // D
    Float,     // F
    Graphic,   // G
    SmallInt,  // I
    Memo,      // M
    Integer,   // N
    Currency,  // R
    DateTime,  // T
};

struct TFieldDef {
    QString name;
    QChar type;      // the type letter as given ('C' for a string of a longer type name)
    int length = 0;
    TFieldKind kind = TFieldKind::String;

    bool isNumeric() const;
    bool isDate() const { return kind == TFieldKind::Date || kind == TFieldKind::DateTime; }
};

// Reads a field definition line "NAME, TYPE, LENGTH[, ...]". False for a line
// with fewer than two commas or a one-letter type not in the type table.
bool ParseFieldLine(const QString &line, TFieldDef *def);
// "NAME, T, LENGTH"
QString FieldLine(const TFieldDef &def);

// Listener of a table's changes (the item model).
class TMemTableListener
{
public:
    virtual ~TMemTableListener() = default;
    virtual void tableAboutToReset() = 0;
    virtual void tableReset() = 0;
    virtual void rowAboutToBeAppended(int viewRow) = 0;
    virtual void rowAppended() = 0;
    virtual void rowChanged(int viewRow) = 0;
    virtual void rowAboutToBeRemoved(int viewRow) = 0;
    virtual void rowRemoved() = 0;
};

// Bookkeeping hooks of the owner (the Action field, keys, masters).
class TMemTableHooks
{
public:
    virtual ~TMemTableHooks() = default;
    virtual void beforeAppend() {}
    virtual void afterAppend() {}
    virtual void afterEdit() {}
    virtual void afterScroll() {}
};

// A named index: the records' order by the values of its fields, compared
// by their types (numbers as numbers, dates as dates, texts as texts).
struct TIndexDef {
    QString name;
    QStringList fields;
    bool unique = false;     // no two records with the same key
    bool descending = false; // largest key first, over every field
};

class TMemTable
{
public:
    enum class State { Inactive, Browse, Edit, Insert };
    using RowPredicate = std::function<bool(const TMemTable &table, int row)>;

    TMemTable() = default;
    TMemTable(const TMemTable &) = delete;
    TMemTable &operator=(const TMemTable &) = delete;

    // --- structure (only while closed)
    const QList<TFieldDef> &Fields() const { return m_fields; }
    int FieldCount() const { return int(m_fields.size()); }
    // Case-insensitive; -1 when the table has no such field.
    int FieldIndex(const QString &name) const;
    bool HasField(const QString &name) const { return FieldIndex(name) >= 0; }
    // Adds a field unless one of that name exists (case-insensitive); false then.
    bool AddField(const TFieldDef &def);
    // Adds the field of a definition line; false when the line is skipped.
    bool AddFieldLine(const QString &line);
    void ClearFields();

    // --- opening
    bool Active() const { return m_state != State::Inactive; }
    State state() const { return m_state; }
    // Opens empty.
    void Open();
    // Closes and drops the records.
    void Close();
    // Drops every record of an open table.
    void EmptyTable();

    // --- records (in the order of the view: the filter applied)
    int RecordCount() const;
    // Every record, the filter ignored.
    int StoredCount() const { return m_rows; }
    int RecNo() const { return m_current; }   // -1 when there is none
    bool Eof() const { return m_eof; }
    void First();
    void Next();
    bool MoveTo(int viewRow);
    // The stored row number of a view row.
    int StoredRow(int viewRow) const;

    // --- values of the current record
    QString Value(int field) const;
    QString Value(const QString &fieldName) const;
    // Sets a value, putting the record into edit first when browsing. False when
    // the field is unknown or the value does not fit a numeric field.
    bool SetValue(int field, const QString &value);
    bool SetValue(const QString &fieldName, const QString &value);

    // --- values of any stored row
    QString Cell(int storedRow, int field) const
    {
        const QString &c = m_cells[size_t(storedRow) * m_cols + field];
        return inBlocks(c) ? QString(c.constData(), c.size()) : c;
    }
    // The value without a copy; valid until the table changes.
    QStringView CellRef(int storedRow, int field) const { return m_cells[size_t(storedRow) * m_cols + field]; }
    QString CellByView(int viewRow, int field) const { return Cell(StoredRow(viewRow), field); }
    // The value typed for comparisons: integers and floats as numbers, dates
    // as sortable numbers, strings as text.
    QVariant TypedValue(int storedRow, int field) const;

    // --- editing
    void Append();
    // False when there is no current record.
    bool Edit();
    void Post();
    void Cancel();
    // Deletes the current record.
    void Delete();
    // Sets a value of a stored row directly (no state change, no bookkeeping).
    void SetCell(int storedRow, int field, const QString &value);

    // --- filter (of the open table: Open, Close and loading drop it)
    void SetFilter(RowPredicate predicate);
    // Parses a filter text (see TableFilter.h); TTableError with a Russian
    // message when it does not parse.
    void SetFilterText(const QString &text);
    void ClearFilter();
    bool Filtered() const { return bool(m_filter); }
    const RowPredicate &FilterPredicate() const { return m_filter; }
    const QString &FilterText() const { return m_filterText; }

    // --- bulk filling (the mapper): rows are appended without bookkeeping.
    // Reserve room for n more rows.
    void Reserve(int rows);
    // Appends an empty row and returns its stored number.
    int AppendRaw();
    // Appends n empty rows and returns the stored number of the first.
    int AppendRaw(int n);
    // The cells of a stored row, for filling in bulk.
    QString *RowData(int storedRow) { return m_cells.data() + size_t(storedRow) * m_cols; }
    // Room for a text of up to n UTF-16 units in the table's own blocks, valid
    // until the next call; KeepText(begin, end) then gives the value to put in
    // a cell of this table (and of no other: the blocks go with the table).
    QChar *TextRoom(qsizetype n);
    QString KeepText(const QChar *begin, const QChar *end);
    // Takes over the text blocks of another table that served only to hold
    // texts for this one (filled by a second thread); none of its own cells
    // may refer to them.
    void TakeTextBlocks(TMemTable &other);

    // --- indexes (Open, Close and loading drop them, as they drop the filter)
    // Adds an index; TTableError when a field is unknown, the name is taken,
    // or a unique index finds two records with one key (the index is not added).
    void AddIndex(const TIndexDef &def);
    bool HasIndex(const QString &name) const;
    // The records follow the named index (an empty name: the stored order).
    // TTableError for an unknown name.
    void SetIndexName(const QString &name);
    QString IndexName() const;
    // The stored row whose key under the index in use equals the values (one
    // per field, read as the fields' types), filter ignored; -1 when none or
    // no index is in use.
    int FindKey(const QStringList &values) const;
    // Records appended in bulk and SetCell keep the order of the index in use
    // but are not checked against its uniqueness; Post is (TTableError, the
    // record staying in edit).

    // --- the comma-separated text form (".stbl")
    QByteArray SaveToBytes() const;
    // Replaces fields and records with those of the text. TTableError when it
    // does not read; the table is then unchanged.
    void LoadFromBytes(const QByteArray &bytes);
    void SaveToFile(const QString &path) const;
    void LoadFromFile(const QString &path);

    void setListener(TMemTableListener *listener) { m_listener = listener; }
    void setHooks(TMemTableHooks *hooks) { m_hooks = hooks; }

    // Swaps fields and records with another table (a table filled aside).
    void TakeContents(TMemTable &other);

private:
    void rebuildView();
    bool viewed() const { return bool(m_filter) || m_order >= 0; }
    int compareRows(const TIndexDef &index, int a, int b) const;
    int compareKey(const TIndexDef &index, int row, const QStringList &values) const;
    QList<int> indexFields(const TIndexDef &index) const;
    bool ordersBy(int field) const;
    // The other stored row with the current record's key under a unique index in use, -1 none.
    int duplicateOf(int storedRow) const;
    void dropIndexes();
    bool passes(int storedRow) const;
    void rebuildIndex();
    bool checkValue(int field, const QString &value) const;
    void resetCursor();
    void beginReset();
    void endReset();

    // A text in the table's blocks: it has no heap data of its own.
    static bool inBlocks(const QString &c) { return !c.isEmpty() && !const_cast<QString &>(c).data_ptr().d_ptr(); }
    void dropBlocks();

    QList<TFieldDef> m_fields;
    QHash<QString, int> m_index; // case-folded name -> field
    std::vector<QString> m_cells;
    std::vector<std::unique_ptr<QChar[]>> m_blocks;
    QChar *m_room = nullptr;
    qsizetype m_roomLeft = 0;
    qsizetype m_blockUnits = 0; // the size of the last regular block
    int m_cols = 0;
    int m_rows = 0;

    State m_state = State::Inactive;
    int m_current = -1;
    bool m_eof = true;
    std::vector<QString> m_backup; // the record before Edit, for Cancel

    RowPredicate m_filter;
    QString m_filterText;
    std::vector<int> m_view; // stored rows in view order, used while filtered or ordered

    QList<TIndexDef> m_indexes;
    int m_order = -1;            // the index in use, -1: stored order
    std::vector<int> m_keyOrder; // every stored row in the order of the index in use

    TMemTableListener *m_listener = nullptr;
    TMemTableHooks *m_hooks = nullptr;
};

} // namespace velaris
