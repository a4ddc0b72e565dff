/*
 * Stores a table of text cells in one flat row-major vector, with fields looked up by case-folded
 * name, a cursor, and Browse, Edit and Insert states around editing. When a filter predicate hides
 * rows or a chosen index orders them, a view of stored row numbers maps cursor positions to rows.
 * Every change that moves rows rebuilds or patches that view. Changes are reported to an optional
 * listener (reset, append, remove, change) and to hooks (append, edit, scroll). Cell text can live
 * in bump-allocated blocks that strings refer to without copying. The whole table round-trips
 * through a comma-separated .stbl text.
 */
#include "document/MemTable.h"

#include "document/TableFilter.h"

#include "common/DateText.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <limits>

namespace velaris {

namespace {

// Field names are keyed by case folding, so "Name" and "NAME" are the same field.
QString foldName(const QString &name) { return name.toCaseFolded(); }

// Maps the one-letter field type codes of field lines and .stbl files to kinds. Any other letter
// returns false, which makes ParseFieldLine and LoadFromBytes reject the field.
bool kindOfLetter(QChar letter, TFieldKind *kind)
{
    switch (letter.unicode()) {
    case 'B': *kind = TFieldKind::Blob; return true;
    case 'C': *kind = TFieldKind::String; return true;
    case 'D': *kind = TFieldKind::Date; return true;
    case 'F': *kind = TFieldKind::Float; return true;
    case 'G': *kind = TFieldKind::Graphic; return true;
    case 'I': *kind = TFieldKind::SmallInt; return true;
    case 'M': *kind = TFieldKind::Memo; return true;
    case 'N': *kind = TFieldKind::Integer; return true;
    case 'R': *kind = TFieldKind::Currency; return true;
    case 'T': *kind = TFieldKind::DateTime; return true;
    default: return false;
    }
}

// A real date "dd.MM.yyyy", followed by " hh:mm" or " hh:mm:ss" when the
// value has a time, as the number yyyyMMddhhmmss; what follows the date
// otherwise is no part of the key. False for no date.
bool sortableDate(QStringView t, qint64 *out)
{
    TDateParts p;
    TDateRead read = TDateRead::NoShape;
    // The longest shape is tried first so that a date-time is not read as its bare date prefix.
    // The loop stops at the first length whose prefix ReadDateParts recognises as some shape.
    for (const qsizetype length : {19, 16, 10}) {
        if (t.size() >= length && (read = ReadDateParts(t.first(length), dsDotted | dsMinutes | dsSeconds, &p)) != TDateRead::NoShape)
            break;
    }
    // Only a fully read date counts. The packing makes numeric order equal chronological order:
    // "05.03.2024 14:30:15" becomes 20240305143015.
    if (read != TDateRead::Date)
        return false;
    *out = ((((qint64(p.year) * 100 + p.month) * 100 + p.day) * 100 + p.hour) * 100 + p.minute) * 100 + p.second;
    return true;
}

// --- the comma-separated text form

void appendCsvValue(QString &out, const QString &value)
{
    // A comma, a quote or a line break anywhere in the value forces quoting.
    bool quote = false;
    for (const QChar c : value) {
        if (c == u',' || c == u'"' || c == u'\r' || c == u'\n') {
            quote = true;
            break;
        }
    }
    // Leading or trailing whitespace also forces quotes, so such a value is kept as written.
    if (!quote && !value.isEmpty() && (value.front().isSpace() || value.back().isSpace()))
        quote = true;
    if (!quote) {
        out += value;
        return;
    }
    // Inside quotes each '"' is doubled, so a"b is written as "a""b".
    out += u'"';
    for (const QChar c : value) {
        if (c == u'"')
            out += u'"';
        out += c;
    }
    out += u'"';
}

void appendCsvRecord(QString &out, const QStringList &values)
{
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i)
            out += u',';
        appendCsvValue(out, values.at(i));
    }
    // Each record ends with a bare '\n'; the reader also accepts "\r\n" and a lone '\r'.
    out += u'\n';
}

// Reads the text written by appendCsvRecord one record at a time and counts lines for error
// messages. m_text is held by reference, so the text must outlive the reader.
class CsvReader
{
public:
    explicit CsvReader(const QString &text) : m_text(text) {}
    bool atEnd() const { return m_pos >= m_text.size(); }
    int line() const { return m_line; }

    // One record; throws on an unterminated quote.
    QStringList record()
    {
        QStringList values;
        QString value;
        bool quoted = false;
        for (;;) {
            // The end of the text ends the record, so a last line without '\n' still yields its
            // values; an empty remainder yields one empty value.
            if (m_pos >= m_text.size()) {
                values.append(value);
                return values;
            }
            const QChar c = m_text.at(m_pos);
            // A quote opens a quoted section only at the start of a value; a '"' anywhere else is
            // kept as an ordinary character.
            if (c == u'"' && value.isEmpty() && !quoted) {
                quoted = true;
                ++m_pos;
                for (;;) {
                    if (m_pos >= m_text.size())
                        throw TTableError(QStringLiteral("Ошибка в файле таблицы: незакрытые кавычки (строка %1)").arg(m_line));
                    const QChar q = m_text.at(m_pos++);
                    if (q == u'"') {
                        // A doubled quote inside quotes stands for one '"' and does not close the
                        // section.
                        if (m_pos < m_text.size() && m_text.at(m_pos) == u'"') {
                            value += u'"';
                            ++m_pos;
                            continue;
                        }
                        break;
                    }
                    // Line breaks inside quotes become part of the value but still advance the
                    // line count.
                    if (q == u'\n')
                        ++m_line;
                    value += q;
                }
                // After the closing quote, any characters up to the next separator are appended to
                // the value. The quoted flag stops a second opening quote within the same value.
                continue;
            }
            ++m_pos;
            if (c == u',') {
                values.append(value);
                value.clear();
                quoted = false;
            } else if (c == u'\n' || c == u'\r') {
                // "\r\n" counts as one line break.
                if (c == u'\r' && m_pos < m_text.size() && m_text.at(m_pos) == u'\n')
                    ++m_pos;
                ++m_line;
                values.append(value);
                return values;
            } else {
                value += c;
            }
        }
    }

private:
    const QString &m_text;
    qsizetype m_pos = 0;
    int m_line = 1;
};

// Together with the format number "1", this forms the first record of every .stbl text.
const QString kStblMagic = QStringLiteral("STBL");

TTableError badFile(const QString &what)
{
    return TTableError(QStringLiteral("Ошибка в файле таблицы: %1").arg(what));
}

} // namespace

bool TFieldDef::isNumeric() const
{
    // Dates are not numeric; they are handled separately through isDate.
    return kind == TFieldKind::Float || kind == TFieldKind::SmallInt || kind == TFieldKind::Integer
        || kind == TFieldKind::Currency;
}

// Example: "Code, n, 10" gives type 'N', kind Integer and length 10. The name is taken as written,
// without trimming.
bool ParseFieldLine(const QString &line, TFieldDef *def)
{
    const QStringList parts = line.split(u',');
    if (parts.size() < 3)
        return false;
    const QString type = parts.at(1).trimmed().toUpper();
    TFieldDef d;
    d.name = parts.at(0);
    // Only a single letter is a type code. A longer or empty type text makes the field a 'C'
    // string, while an unknown single letter rejects the line.
    if (type.size() == 1) {
        if (!kindOfLetter(type.at(0), &d.kind))
            return false;
        d.type = type.at(0);
    } else {
        d.type = u'C';
        d.kind = TFieldKind::String;
    }
    // A length that is not a number becomes 0.
    d.length = parts.at(2).trimmed().toInt();
    *def = d;
    return true;
}

QString FieldLine(const TFieldDef &def)
{
    // Writes the form that ParseFieldLine reads back.
    return def.name + QStringLiteral(", ") + def.type + QStringLiteral(", ") + QString::number(def.length);
}

// ---------------------------------------------------------------- structure

int TMemTable::FieldIndex(const QString &name) const
{
    // Returns -1 for an unknown name.
    return m_index.value(foldName(name), -1);
}

bool TMemTable::AddField(const TFieldDef &def)
{
    // Fields can change only while the table is closed, because cells are laid out by field
    // position.
    if (Active())
        throw TTableError(QStringLiteral("Нельзя изменить поля открытой таблицы"));
    const QString key = foldName(def.name);
    // A duplicate name, compared case-insensitively, is refused with false rather than an
    // exception.
    if (m_index.contains(key))
        return false;
    m_index.insert(key, int(m_fields.size()));
    m_fields.append(def);
    return true;
}

bool TMemTable::AddFieldLine(const QString &line)
{
    TFieldDef def;
    // Returns false both for an unreadable line and for a duplicate name.
    return ParseFieldLine(line, &def) && AddField(def);
}

void TMemTable::ClearFields()
{
    if (Active())
        throw TTableError(QStringLiteral("Нельзя изменить поля открытой таблицы"));
    m_fields.clear();
    m_index.clear();
}

void TMemTable::rebuildIndex()
{
    m_index.clear();
    // Positions in the name map follow the order of m_fields.
    for (int i = 0; i < m_fields.size(); ++i)
        m_index.insert(foldName(m_fields.at(i).name), i);
}

// ---------------------------------------------------------------- opening

void TMemTable::beginReset()
{
    // Each full rebuild is bracketed by beginReset and endReset so that a listener can drop
    // everything and read it again.
    if (m_listener)
        m_listener->tableAboutToReset();
}

void TMemTable::endReset()
{
    if (m_listener)
        m_listener->tableReset();
}

// Opens the table empty with its current fields. Cells, text blocks, indexes and the filter are
// dropped, and the column count is taken from the fields.
void TMemTable::Open()
{
    beginReset();
    // A filter refers to fields by position: it belongs to the table as opened.
    m_filter = {};
    m_filterText.clear();
    m_cells.clear();
    // Cells are cleared before the blocks their strings may point into are freed; the same order
    // holds in Close and EmptyTable.
    dropBlocks();
    dropIndexes();
    m_cols = int(m_fields.size());
    m_rows = 0;
    m_state = State::Browse;
    m_view.clear();
    resetCursor();
    endReset();
}

void TMemTable::Close()
{
    beginReset();
    m_filter = {};
    m_filterText.clear();
    m_cells.clear();
    // Closing also hands back the cell vector's memory.
    m_cells.shrink_to_fit();
    dropBlocks();
    m_rows = 0;
    m_state = State::Inactive;
    dropIndexes();
    m_view.clear();
    m_current = -1;
    m_eof = true;
    endReset();
}

void TMemTable::EmptyTable()
{
    // Emptying keeps the fields, the indexes and the filter; only the rows go, and no hooks fire.
    if (!Active())
        return;
    beginReset();
    m_cells.clear();
    dropBlocks();
    m_rows = 0;
    m_state = State::Browse;
    rebuildView();
    resetCursor();
    endReset();
}

void TMemTable::resetCursor()
{
    // The cursor goes to the first record, or to -1 with eof set when the table is empty.
    m_current = RecordCount() > 0 ? 0 : -1;
    m_eof = m_current < 0;
}

// ---------------------------------------------------------------- records

int TMemTable::RecordCount() const
{
    if (!Active())
        return 0;
    // With a view this counts the visible rows; otherwise it counts all stored rows.
    return viewed() ? int(m_view.size()) : m_rows;
}

int TMemTable::StoredRow(int viewRow) const
{
    // There is no bounds check: viewRow must be a valid position.
    return viewed() ? m_view[size_t(viewRow)] : viewRow;
}

void TMemTable::First()
{
    // A pending edit is posted before the cursor moves.
    if (m_state == State::Edit || m_state == State::Insert)
        Post();
    const int before = m_current;
    resetCursor();
    // afterScroll fires only when the position changed, so First on row 0 calls no hook.
    if (m_hooks && before != m_current)
        m_hooks->afterScroll();
}

void TMemTable::Next()
{
    if (m_state == State::Edit || m_state == State::Insert)
        Post();
    // At the last record only eof is set, and no hook fires.
    if (m_current + 1 < RecordCount()) {
        ++m_current;
        if (m_hooks)
            m_hooks->afterScroll();
    } else {
        m_eof = true;
    }
}

bool TMemTable::MoveTo(int viewRow)
{
    if (viewRow < 0 || viewRow >= RecordCount())
        return false;
    if (viewRow == m_current)
        return true;
    if (m_state == State::Edit || m_state == State::Insert)
        Post();
    // Post can drop the edited record from a filtered view, so the range is checked again.
    if (viewRow >= RecordCount())
        return false;
    m_current = viewRow;
    m_eof = false;
    if (m_hooks)
        m_hooks->afterScroll();
    return true;
}

QString TMemTable::Value(int field) const
{
    // Returns an empty string when there is no current record or the field is out of range.
    if (m_current < 0 || field < 0 || field >= m_cols)
        return {};
    return Cell(StoredRow(m_current), field);
}

QString TMemTable::Value(const QString &fieldName) const
{
    return Value(FieldIndex(fieldName));
}

bool TMemTable::checkValue(int field, const QString &value) const
{
    const TFieldDef &f = m_fields.at(field);
    // Empty text always passes, and non-numeric fields accept any text. Example: "40000" fails a
    // SmallInt, "1e3" passes a Float, and "12abc" fails both because the whole text must convert.
    if (value.isEmpty() || !f.isNumeric())
        return true;
    bool ok = false;
    switch (f.kind) {
    case TFieldKind::SmallInt: {
        const qlonglong v = value.toLongLong(&ok);
        return ok && v >= -32768 && v <= 32767;
    }
    case TFieldKind::Integer: {
        const qlonglong v = value.toLongLong(&ok);
        return ok && v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max();
    }
    default:
        value.toDouble(&ok);
        return ok;
    }
}

bool TMemTable::SetValue(int field, const QString &value)
{
    if (!Active() || field < 0 || field >= m_cols || m_current < 0)
        return false;
    // In Browse the record is first put into Edit, which fires afterEdit; if the edit is refused,
    // the value is refused too.
    if (m_state == State::Browse && !Edit())
        return false;
    if (!checkValue(field, value))
        return false;
    // Cells are row-major: stored row r, field f sits at r * m_cols + f, so with 3 fields, row 2
    // field 1 is cell 7.
    m_cells[size_t(StoredRow(m_current)) * m_cols + field] = value;
    if (m_listener)
        m_listener->rowChanged(m_current);
    return true;
}

bool TMemTable::SetValue(const QString &fieldName, const QString &value)
{
    return SetValue(FieldIndex(fieldName), value);
}

namespace {

QVariant typedText(const TFieldDef &f, QStringView text)
{
    // Empty numbers and dates become a null QVariant, which sorts first; empty text stays an empty
    // string. Text that cannot be read as its field's kind comes back as a string.
    if (text.isEmpty())
        return f.isNumeric() || f.isDate() ? QVariant() : QVariant(QString());
    bool ok = false;
    switch (f.kind) {
    case TFieldKind::SmallInt:
    case TFieldKind::Integer: {
        const qlonglong v = text.toLongLong(&ok);
        if (ok)
            return v;
        break;
    }
    case TFieldKind::Float:
    case TFieldKind::Currency: {
        const double v = text.toDouble(&ok);
        if (ok)
            return v;
        break;
    }
    case TFieldKind::Date:
    case TFieldKind::DateTime: {
        qint64 v = 0;
        if (sortableDate(text, &v))
            return v;
        break;
    }
    default:
        break;
    }
    return text.toString();
}

// Empty values first; numbers and dates by value; a text that did not read as
// its field's type after the ones that did, then by text.
int compareTyped(const QVariant &a, const QVariant &b)
{
    // Two nulls are equal, and a null comes before any value.
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? 0 : a.isNull() ? -1 : 1;
    const bool aText = a.typeId() == QMetaType::QString, bText = b.typeId() == QMetaType::QString;
    if (aText != bText)
        return aText ? 1 : -1;
    if (aText) {
        const int c = QString::compare(a.toString(), b.toString());
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    // Mixed integer and floating values compare as doubles, so 2 against 2.5 gives -1.
    if (a.typeId() == QMetaType::Double || b.typeId() == QMetaType::Double) {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    // Integers and packed dates compare exactly as 64-bit values.
    const qlonglong x = a.toLongLong(), y = b.toLongLong();
    return x < y ? -1 : x > y ? 1 : 0;
}

} // namespace

QVariant TMemTable::TypedValue(int storedRow, int field) const
{
    // The conversion is done again on each call; nothing is cached.
    return typedText(m_fields.at(field), CellRef(storedRow, field));
}

// ---------------------------------------------------------------- editing

void TMemTable::Append()
{
    // Appending to a closed table throws TTableError.
    if (!Active())
        throw TTableError(QStringLiteral("Таблица не открыта"));
    if (m_state == State::Edit || m_state == State::Insert)
        Post();
    // beforeAppend runs before the row exists.
    if (m_hooks)
        m_hooks->beforeAppend();
    if (m_listener)
        m_listener->rowAboutToBeAppended(RecordCount());
    // A blank row is added at the end of the cells, and its stored number is the old row count.
    m_cells.resize(m_cells.size() + size_t(m_cols));
    const int stored = m_rows++;
    if (viewed()) {
        m_view.push_back(stored); // an ordered table puts it in its place when it is posted
        if (m_order >= 0)
            m_keyOrder.push_back(stored);
    }
    // The cursor moves to the new record, which is the last visible position.
    m_current = RecordCount() - 1;
    m_eof = false;
    m_state = State::Insert;
    if (m_listener)
        m_listener->rowAppended();
    // afterAppend runs while the record is in Insert, so the hooks can fill its cells.
    if (m_hooks)
        m_hooks->afterAppend();
}

bool TMemTable::Edit()
{
    // While already editing, Edit returns true without taking a new backup.
    if (m_state == State::Edit || m_state == State::Insert)
        return true;
    if (m_state != State::Browse || m_current < 0)
        return false;
    const size_t base = size_t(StoredRow(m_current)) * m_cols;
    // A copy of the row is kept so that Cancel can restore it.
    m_backup.assign(m_cells.begin() + qsizetype(base), m_cells.begin() + qsizetype(base + m_cols));
    m_state = State::Edit;
    // afterEdit fires after the state has changed to Edit.
    if (m_hooks)
        m_hooks->afterEdit();
    return true;
}

void TMemTable::Post()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    if (m_order >= 0 && m_current >= 0) {
        // duplicateOf checks every stored row, hidden ones included. On a duplicate TTableError is
        // thrown, and the record stays in Edit or Insert.
        if (const int other = duplicateOf(StoredRow(m_current)); other >= 0)
            throw TTableError(QStringLiteral("Запись с таким ключом уже есть (индекс %1)").arg(m_indexes.at(m_order).name));
    }
    m_state = State::Browse;
    m_backup.clear();
    if (m_order >= 0 && m_current >= 0) {
        // The record takes its place in the order of the index.
        const int stored = StoredRow(m_current);
        beginReset();
        rebuildView();
        const auto at = std::find(m_view.begin(), m_view.end(), stored);
        // The cursor follows the record to its new position. If the filter now hides the record,
        // the cursor keeps its old position, clamped to the last record.
        m_current = at == m_view.end() ? std::min(m_current, RecordCount() - 1) : int(at - m_view.begin());
        m_eof = m_current < 0;
        endReset();
        return;
    }
    // Only unindexed tables reach this point; an indexed table has returned above.
    if (m_filter && m_current >= 0 && !passes(StoredRow(m_current))) {
        // The record no longer meets the filter: it leaves the view.
        if (m_listener)
            m_listener->rowAboutToBeRemoved(m_current);
        m_view.erase(m_view.begin() + m_current);
        if (m_listener)
            m_listener->rowRemoved();
        if (m_current >= RecordCount())
            m_current = RecordCount() - 1;
        m_eof = m_current < 0;
    }
}

void TMemTable::Cancel()
{
    // Edit restores the backed-up row, Insert removes the appended row through Delete, and Browse
    // does nothing.
    if (m_state == State::Edit) {
        const size_t base = size_t(StoredRow(m_current)) * m_cols;
        for (int i = 0; i < m_cols; ++i)
            m_cells[base + size_t(i)] = m_backup[size_t(i)];
        m_backup.clear();
        m_state = State::Browse;
        if (m_listener)
            m_listener->rowChanged(m_current);
    } else if (m_state == State::Insert) {
        m_state = State::Browse;
        Delete();
    }
}

void TMemTable::Delete()
{
    if (!Active() || m_current < 0)
        return;
    // Deleting during an edit discards the edit; no restore is needed because the row goes anyway.
    if (m_state == State::Edit || m_state == State::Insert) {
        m_state = State::Browse;
        m_backup.clear();
    }
    const int stored = StoredRow(m_current);
    if (m_listener)
        m_listener->rowAboutToBeRemoved(m_current);
    const auto from = m_cells.begin() + qsizetype(size_t(stored) * m_cols);
    m_cells.erase(from, from + m_cols);
    --m_rows;
    // Every stored number above the removed row drops by one, because the cells close up. Example:
    // deleting stored row 2 turns the view [4, 2, 0] into [3, 0].
    if (viewed()) {
        m_view.erase(m_view.begin() + m_current);
        for (int &r : m_view)
            if (r > stored)
                --r;
        if (m_order >= 0) {
            std::erase(m_keyOrder, stored);
            for (int &r : m_keyOrder)
                if (r > stored)
                    --r;
        }
    }
    if (m_listener)
        m_listener->rowRemoved();
    // The cursor keeps its position, which now shows the next record, clamped to the last one.
    if (m_current >= RecordCount())
        m_current = RecordCount() - 1;
    m_eof = m_current < 0;
}

void TMemTable::SetCell(int storedRow, int field, const QString &value)
{
    // SetCell writes by stored row with no state change, no value check and no hooks. Out-of-range
    // arguments are ignored.
    if (storedRow < 0 || storedRow >= m_rows || field < 0 || field >= m_cols)
        return;
    m_cells[size_t(storedRow) * m_cols + field] = value;
    // A change to a field of the current index can move the row, so the view is rebuilt and the
    // cursor follows its stored row.
    if (ordersBy(field)) {
        beginReset();
        const int current = m_current >= 0 ? StoredRow(m_current) : -1;
        rebuildView();
        const auto at = std::find(m_view.begin(), m_view.end(), current);
        if (at != m_view.end())
            m_current = int(at - m_view.begin());
        endReset();
        return;
    }
    // Otherwise each view position showing the row is reported; with no view, the stored row is
    // the position.
    if (m_listener) {
        if (!viewed()) {
            m_listener->rowChanged(storedRow);
        } else {
            for (size_t v = 0; v < m_view.size(); ++v)
                if (m_view[v] == storedRow)
                    m_listener->rowChanged(int(v));
        }
    }
}

// ---------------------------------------------------------------- filter

bool TMemTable::passes(int storedRow) const
{
    // Without a filter every row passes.
    return !m_filter || m_filter(*this, storedRow);
}

void TMemTable::rebuildView()
{
    m_view.clear();
    m_keyOrder.clear();
    // With an index, m_keyOrder holds every stored row sorted stably by key (ties keep stored
    // order), and the view takes those that pass the filter.
    if (m_order >= 0) {
        const TIndexDef &index = m_indexes.at(m_order);
        m_keyOrder.resize(size_t(m_rows));
        for (int r = 0; r < m_rows; ++r)
            m_keyOrder[size_t(r)] = r;
        std::stable_sort(m_keyOrder.begin(), m_keyOrder.end(),
                         [this, &index](int a, int b) { return compareRows(index, a, b) < 0; });
        for (int r : m_keyOrder)
            if (passes(r))
                m_view.push_back(r);
        return;
    }
    // With neither index nor filter the view stays empty.
    if (!m_filter)
        return;
    for (int r = 0; r < m_rows; ++r)
        if (m_filter(*this, r))
            m_view.push_back(r);
}

// ---------------------------------------------------------------- indexes

QList<int> TMemTable::indexFields(const TIndexDef &index) const
{
    // Names are trimmed, and unknown names give -1; AddIndex has already checked that they exist.
    QList<int> out;
    for (const QString &name : index.fields)
        out.append(FieldIndex(name.trimmed()));
    return out;
}

int TMemTable::compareRows(const TIndexDef &index, int a, int b) const
{
    // Fields are compared in index order and the first difference decides; descending reverses the
    // result for every field. With an index (Date, Sum), rows with equal Date are ordered by Sum.
    for (const int f : indexFields(index)) {
        const int c = compareTyped(TypedValue(a, f), TypedValue(b, f));
        if (c != 0)
            return index.descending ? -c : c;
    }
    return 0;
}

int TMemTable::compareKey(const TIndexDef &index, int row, const QStringList &values) const
{
    // Key texts are read as their fields' types. A missing value reads as empty, which is null for
    // numbers and dates.
    const QList<int> fields = indexFields(index);
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const int f = fields.at(i);
        const int c = compareTyped(TypedValue(row, f), typedText(m_fields.at(f), QStringView(values.value(i))));
        if (c != 0)
            return index.descending ? -c : c;
    }
    return 0;
}

bool TMemTable::ordersBy(int field) const
{
    return m_order >= 0 && indexFields(m_indexes.at(m_order)).contains(field);
}

int TMemTable::duplicateOf(int storedRow) const
{
    const TIndexDef &index = m_indexes.at(m_order);
    // A non-unique index allows duplicates.
    if (!index.unique)
        return -1;
    for (int r = 0; r < m_rows; ++r)
        if (r != storedRow && compareRows(index, r, storedRow) == 0)
            return r;
    return -1;
}

void TMemTable::dropIndexes()
{
    // Without indexes the table returns to stored order.
    m_indexes.clear();
    m_order = -1;
    m_keyOrder.clear();
}

void TMemTable::AddIndex(const TIndexDef &def)
{
    // The name must be non-empty and not yet used, compared case-insensitively.
    if (def.name.isEmpty() || HasIndex(def.name))
        throw TTableError(QStringLiteral("Индекс %1 уже есть или не назван").arg(def.name));
    if (def.fields.isEmpty())
        throw TTableError(QStringLiteral("У индекса %1 нет полей").arg(def.name));
    for (const QString &name : def.fields)
        if (!HasField(name.trimmed()))
            throw TTableError(QStringLiteral("В таблице нет поля %1 индекса %2").arg(name.trimmed(), def.name));
    // Existing rows are checked for a repeated key by sorting them and comparing neighbours. The
    // first pair found is reported with its field values joined by ';'.
    if (def.unique) {
        std::vector<int> rows(static_cast<size_t>(m_rows));
        for (int r = 0; r < m_rows; ++r)
            rows[size_t(r)] = r;
        std::stable_sort(rows.begin(), rows.end(), [this, &def](int a, int b) { return compareRows(def, a, b) < 0; });
        for (size_t i = 1; i < rows.size(); ++i) {
            if (compareRows(def, rows[i - 1], rows[i]) == 0) {
                QStringList key;
                for (const int f : indexFields(def))
                    key << Cell(rows[i], f);
                throw TTableError(QStringLiteral("Повторяющийся ключ %1 в индексе %2").arg(key.join(u';'), def.name));
            }
        }
    }
    // Adding an index does not select it; SetIndexName does that.
    m_indexes.append(def);
}

bool TMemTable::HasIndex(const QString &name) const
{
    return std::any_of(m_indexes.cbegin(), m_indexes.cend(),
                       [&name](const TIndexDef &d) { return d.name.compare(name, Qt::CaseInsensitive) == 0; });
}

void TMemTable::SetIndexName(const QString &name)
{
    int order = -1;
    // An empty name means no index. An unknown name throws before anything changes.
    if (!name.isEmpty()) {
        for (int i = 0; i < m_indexes.size(); ++i)
            if (m_indexes.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
                order = i;
        if (order < 0)
            throw TTableError(QStringLiteral("В таблице нет индекса %1").arg(name));
    }
    // A pending edit is posted in the old order first.
    if (m_state == State::Edit || m_state == State::Insert)
        Post();
    beginReset();
    m_order = order;
    rebuildView();
    resetCursor();
    endReset();
}

QString TMemTable::IndexName() const
{
    return m_order >= 0 ? m_indexes.at(m_order).name : QString();
}

int TMemTable::FindKey(const QStringList &values) const
{
    if (m_order < 0)
        return -1;
    const TIndexDef &index = m_indexes.at(m_order);
    // This is a binary search over m_keyOrder, which holds every stored row (filtered or not) in
    // current index order; the value 0 passed in is never read. The result is a stored row, not a
    // view position, and -1 when there is no index or no row with that key.
    const auto at = std::lower_bound(m_keyOrder.begin(), m_keyOrder.end(), 0,
                                     [this, &index, &values](int row, int) { return compareKey(index, row, values) < 0; });
    return at != m_keyOrder.end() && compareKey(index, *at, values) == 0 ? *at : -1;
}

void TMemTable::SetFilter(RowPredicate predicate)
{
    // A pending edit is posted before the predicate changes.
    if (m_state == State::Edit || m_state == State::Insert)
        Post();
    beginReset();
    m_filter = std::move(predicate);
    // The text is cleared because a bare predicate has no text form.
    m_filterText.clear();
    rebuildView();
    resetCursor();
    endReset();
}

void TMemTable::SetFilterText(const QString &text)
{
    if (text.trimmed().isEmpty()) {
        ClearFilter();
        return;
    }
    RowPredicate p = CompileFilter(*this, text);
    SetFilter(std::move(p));
    // The text is set only after SetFilter, because SetFilter clears it.
    m_filterText = text;
}

void TMemTable::ClearFilter()
{
    // Without a filter nothing changes and no reset is reported.
    if (!m_filter)
        return;
    SetFilter({});
}

// ---------------------------------------------------------------- bulk

void TMemTable::Reserve(int rows)
{
    // This only reserves memory; no rows are created.
    m_cells.reserve(m_cells.size() + size_t(rows) * size_t(m_cols));
}

int TMemTable::AppendRaw()
{
    return AppendRaw(1);
}

int TMemTable::AppendRaw(int n)
{
    // Adds n blank stored rows without hooks, state change, cursor move or row notifications; only
    // an indexed table rebuilds its view, with a reset. With 10 rows, AppendRaw(3) returns 10 and
    // rows 10 to 12 are new.
    m_cells.resize(m_cells.size() + size_t(n) * size_t(m_cols));
    const int first = m_rows;
    m_rows += n;
    if (m_order >= 0) {
        beginReset();
        rebuildView();
        endReset();
    }
    return first;
}

namespace {
// Blocks grow from small (a table of a few rows) to this size.
constexpr qsizetype kFirstBlockUnits = 512;
// Block sizes count QChars, not bytes.
constexpr qsizetype kBlockUnits = 128 * 1024;
}

QChar *TMemTable::TextRoom(qsizetype n)
{
    // Returns room for at least n QChars for the caller to fill; KeepText then claims what was
    // written. Two calls without KeepText return the same room.
    if (n > m_roomLeft) {
        // A long text gets a block of its own; the current block stays in use.
        if (n > kBlockUnits / 4) {
            // This own block is not m_room, so KeepText on it does not advance the shared room.
            m_blocks.push_back(std::make_unique_for_overwrite<QChar[]>(size_t(n)));
            return m_blocks.back().get();
        }
        // Block size doubles from 512 up to 131072, and doubles further while still smaller than
        // n. A first request of 3000 grows 512 to 4096. The unused rest of the old block is
        // abandoned.
        m_blockUnits = std::min(kBlockUnits, m_blockUnits ? m_blockUnits * 2 : kFirstBlockUnits);
        while (m_blockUnits < n)
            m_blockUnits *= 2;
        m_blocks.push_back(std::make_unique_for_overwrite<QChar[]>(size_t(m_blockUnits)));
        m_room = m_blocks.back().get();
        m_roomLeft = m_blockUnits;
    }
    return m_room;
}

QString TMemTable::KeepText(const QChar *begin, const QChar *end)
{
    const qsizetype n = end - begin;
    if (n == 0)
        return {};
    // Only text written at the start of the room advances the room by its length.
    if (begin == m_room) {
        m_room += n;
        m_roomLeft -= n;
    }
    // fromRawData does not copy, so the string points into the block and is valid only while the
    // block lives.
    return QString::fromRawData(begin, n);
}

void TMemTable::TakeTextBlocks(TMemTable &other)
{
    // Strings that point into the other table's blocks stay valid here after the other table drops
    // them.
    for (auto &b : other.m_blocks)
        m_blocks.push_back(std::move(b));
    other.dropBlocks();
}

void TMemTable::dropBlocks()
{
    m_blocks.clear();
    m_room = nullptr;
    m_roomLeft = 0;
    m_blockUnits = 0;
}

void TMemTable::TakeContents(TMemTable &other)
{
    // Swaps in the other table's fields, cells and text blocks, and leaves the other table closed
    // and empty.
    beginReset();
    m_fields.swap(other.m_fields);
    m_index.swap(other.m_index);
    m_cells.swap(other.m_cells);
    m_blocks.swap(other.m_blocks);
    std::swap(m_room, other.m_room);
    std::swap(m_roomLeft, other.m_roomLeft);
    std::swap(m_blockUnits, other.m_blockUnits);
    std::swap(m_cols, other.m_cols);
    std::swap(m_rows, other.m_rows);
    // An active source makes this table browse its rows; an inactive source leaves it closed.
    m_state = other.m_state == State::Inactive ? State::Inactive : State::Browse;
    m_backup.clear();
    // A filter and indexes refer to fields by position: they do not survive new fields.
    m_filter = {};
    m_filterText.clear();
    dropIndexes();
    rebuildView();
    resetCursor();
    endReset();
    // The old cells, now held by other, are cleared before the old blocks they may point into.
    other.m_cells.clear();
    other.dropBlocks();
    other.m_rows = 0;
    other.m_state = State::Inactive;
}

// ---------------------------------------------------------------- .stbl

QByteArray TMemTable::SaveToBytes() const
{
    QString out;
    // The layout is "STBL,1", then "FIELDS,n" with n field records, then "ROWS,m" with m records
    // of cell values.
    appendCsvRecord(out, {kStblMagic, QStringLiteral("1")});
    appendCsvRecord(out, {QStringLiteral("FIELDS"), QString::number(m_fields.size())});
    for (const TFieldDef &f : m_fields)
        appendCsvRecord(out, {f.name, QString(f.type), QString::number(f.length)});
    // A closed table saves its fields and zero rows.
    const int rows = Active() ? m_rows : 0;
    appendCsvRecord(out, {QStringLiteral("ROWS"), QString::number(rows)});
    QStringList values;
    for (int r = 0; r < rows; ++r) {
        values.clear();
        for (int c = 0; c < m_cols; ++c)
            values.append(Cell(r, c));
        appendCsvRecord(out, values);
    }
    return out.toUtf8();
}

void TMemTable::LoadFromBytes(const QByteArray &bytes)
{
    // Everything is parsed into locals first. Any error throws TTableError before the table is
    // touched, so a failed load leaves the table as it was.
    const QString text = QString::fromUtf8(bytes);
    CsvReader in(text);
    auto header = [&in](const QString &name) {
        if (in.atEnd())
            throw badFile(QStringLiteral("нет раздела %1").arg(name));
        const QStringList rec = in.record();
        bool ok = false;
        // Each section header must be exactly the two values "NAME,n" with n at least 0.
        const int n = rec.size() == 2 && rec.at(0) == name ? rec.at(1).toInt(&ok) : -1;
        if (!ok || n < 0)
            throw badFile(QStringLiteral("ожидался раздел %1 (строка %2)").arg(name).arg(in.line()));
        return n;
    };
    // The magic word and format number must match exactly.
    if (in.atEnd() || in.record() != QStringList{kStblMagic, QStringLiteral("1")})
        throw badFile(QStringLiteral("неизвестный формат"));
    const int fieldCount = header(QStringLiteral("FIELDS"));
    QList<TFieldDef> fields;
    QHash<QString, int> index;
    for (int i = 0; i < fieldCount; ++i) {
        if (in.atEnd())
            throw badFile(QStringLiteral("не хватает описаний полей"));
        const QStringList rec = in.record();
        TFieldDef def;
        bool ok = false;
        // Each field record needs a name, a known one-letter type and an integer length, and names
        // must be unique case-insensitively.
        if (rec.size() != 3 || rec.at(1).size() != 1 || !kindOfLetter(rec.at(1).at(0), &def.kind))
            throw badFile(QStringLiteral("неверное описание поля (строка %1)").arg(in.line()));
        def.name = rec.at(0);
        def.type = rec.at(1).at(0);
        def.length = rec.at(2).toInt(&ok);
        if (!ok || index.contains(foldName(def.name)))
            throw badFile(QStringLiteral("неверное описание поля (строка %1)").arg(in.line()));
        index.insert(foldName(def.name), int(fields.size()));
        fields.append(def);
    }
    const int rowCount = header(QStringLiteral("ROWS"));
    std::vector<QString> cells;
    cells.reserve(size_t(rowCount) * size_t(fieldCount));
    for (int r = 0; r < rowCount; ++r) {
        if (in.atEnd())
            throw badFile(QStringLiteral("не хватает записей"));
        QStringList rec = in.record();
        // A table without fields writes each row as an empty line, which reads back as one empty
        // value; that is taken as zero values.
        if (fieldCount == 0 && rec.size() == 1 && rec.at(0).isEmpty())
            rec.clear();
        if (rec.size() != fieldCount)
            throw badFile(QStringLiteral("неверное число значений в записи (строка %1)").arg(in.line()));
        for (QString &v : rec)
            cells.push_back(std::move(v));
    }

    beginReset();
    m_fields = fields;
    m_index = index;
    m_cells.swap(cells);
    cells.clear(); // the old cells go before the blocks they may refer to
    dropBlocks();
    m_cols = fieldCount;
    m_rows = rowCount;
    m_state = State::Browse;
    m_backup.clear();
    m_filter = {};
    m_filterText.clear();
    dropIndexes();
    rebuildView();
    resetCursor();
    endReset();
}

void TMemTable::SaveToFile(const QString &path) const
{
    const QByteArray bytes = SaveToBytes();
    QSaveFile f(path);
    // QSaveFile replaces the target only on commit, so a failed write leaves the old file in
    // place; any failure throws.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw TTableError(QStringLiteral("Ошибка записи файла: %1").arg(path));
}

void TMemTable::LoadFromFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw TTableError(QStringLiteral("Ошибка открытия файла: %1").arg(path));
    // Parse errors from LoadFromBytes pass through as TTableError.
    LoadFromBytes(f.readAll());
}

} // namespace velaris
