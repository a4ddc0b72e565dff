/*
 * Keeps a grid of texts for a QTableView with little overhead per cell. Cells are
 * offset-and-length pairs into one shared block of characters, stored row after row. Replaced or
 * removed texts are only counted as garbage until compactIfWasteful copies the live ones together.
 * Every write goes through cellRoom, which also grows the grid to reach the cell, and then through
 * changed, which signals the view at once, collects a rectangle during a cell batch, or stays
 * silent in bulk mode, where one model reset covers everything. Fixed rows are shown but cannot be
 * edited through the view.
 */
#include "declaration/gui/StringGrid.h"

#include <QHeaderView>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <new>

namespace velaris::gui {

TStringGridModel::TStringGridModel(QObject *parent) : QAbstractTableModel(parent) {}

int TStringGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rowCount;
}

int TStringGridModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_cols; }

QVariant TStringGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    // The display and edit roles both return the stored text; an empty cell gives a null string.
    return cell(index.column(), index.row());
}

bool TStringGridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // The view cannot write into the fixed rows, and flags marks them as not editable to match.
    if (!index.isValid() || role != Qt::EditRole || index.row() < m_fixedRows)
        return false;
    setCell(index.column(), index.row(), value.toString());
    return true;
}

Qt::ItemFlags TStringGridModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.row() >= m_fixedRows)
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant TStringGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < m_headers.size())
        return m_headers.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

QString TStringGridModel::cell(int col, int row) const
{
    const QStringView text = cellView(col, row);
    return text.isEmpty() ? QString() : text.toString();
}

QStringView TStringGridModel::cellView(int col, int row) const
{
    if (row < 0 || row >= m_rowCount || col < 0 || col >= m_cols)
        return {};
    const TCellText &c = m_cells[size_t(row) * size_t(m_cols) + size_t(col)];
    return c.len ? QStringView(m_text.data() + c.at, qsizetype(c.len)) : QStringView();
}

void TStringGridModel::compactIfWasteful()
{
    // When every character is garbage, the block is dropped outright with no copying.
    if (m_garbage == m_text.size()) {
        // Nothing lives: the usual case once the rows are gone.
        m_text.clear();
        m_garbage = 0;
        return;
    }
    // Compaction waits until at least 65536 characters and at least half of the block are garbage:
    // 70000 of 200000 waits, while 120000 of 200000 compacts.
    if (m_garbage < 65536 || m_garbage < m_text.size() / 2)
        return;
    // In place, texts in the order they stand, so that the block keeps its room.
    std::vector<TCellText *> live;
    for (TCellText &c : m_cells)
        if (c.len)
            live.push_back(&c);
    // Sorting by offset means each text only moves left and never over a text that has not moved
    // yet, because the write position can only trail the read position.
    std::sort(live.begin(), live.end(), [](const TCellText *a, const TCellText *b) { return a->at < b->at; });
    quint32 to = 0;
    for (TCellText *c : live) {
        std::memmove(m_text.data() + to, m_text.data() + c->at, c->len * sizeof(char16_t));
        c->at = to;
        to += c->len;
    }
    m_text.resize(to);
    m_garbage = 0;
}

char16_t *TStringGridModel::cellRoom(int col, int row, size_t n)
{
    // Writing past the edge grows the grid first, with the usual row and column signals unless in
    // bulk mode. A column change rebuilds the cell array, so the cell is looked up only
    // afterwards.
    if (col >= m_cols)
        setColumnCount(col + 1);
    if (row >= m_rowCount)
        setRowCount(row + 1);
    TCellText *c = &m_cells[size_t(row) * size_t(m_cols) + size_t(col)];
    // Example: a 4-character cell set to 2 characters keeps its offset, and the 2 characters left
    // over are counted as garbage.
    if (n <= c->len) {
        // In place; what is left over of the old text becomes garbage.
        m_garbage += c->len - n;
        c->len = quint32(n);
        if (n == 0)
            c->at = 0;
        return m_text.data() + c->at;
    }
    // A longer text always goes at the end of the block, and the old characters become garbage.
    m_garbage += c->len;
    *c = TCellText();
    // Offsets are 32-bit. When the block would pass that range, a compaction is tried before
    // giving up with bad_alloc.
    if (m_text.size() + n > std::numeric_limits<quint32>::max()) {
        compactIfWasteful();
        if (m_text.size() + n > std::numeric_limits<quint32>::max())
            throw std::bad_alloc();
    }
    c->at = quint32(m_text.size());
    c->len = quint32(n);
    m_text.resize(m_text.size() + n);
    return m_text.data() + c->at;
}

void TStringGridModel::changed(int col, int row)
{
    if (m_bulk)
        return;
    if (m_batch) {
        if (m_batchTop > m_batchBottom) {
            // The first change of a batch starts the rectangle at that cell, and later changes
            // widen it. Example: cells (2,5) then (0,7) give rows 5 to 7 and columns 0 to 2.
            m_batchTop = m_batchBottom = row;
            m_batchLeft = m_batchRight = col;
        } else {
            m_batchTop = qMin(m_batchTop, row);
            m_batchBottom = qMax(m_batchBottom, row);
            m_batchLeft = qMin(m_batchLeft, col);
            m_batchRight = qMax(m_batchRight, col);
        }
        return;
    }
    const QModelIndex i = index(row, col);
    Q_EMIT dataChanged(i, i);
}

void TStringGridModel::setCellText(int col, int row, QStringView text)
{
    if (row < 0 || col < 0)
        return;
    const size_t n = size_t(text.size());
    const std::less<const char16_t *> before;
    // std::less gives a total order even for pointers into unrelated arrays, so the test for
    // whether text lies inside m_text is well defined.
    if (n && !before(text.utf16(), m_text.data()) && before(text.utf16(), m_text.data() + m_text.size())) {
        // A view of this grid's own texts: copied first, the block may move.
        const QString copy = text.toString();
        setCellText(col, row, copy);
        return;
    }
    char16_t *w = cellRoom(col, row, n);
    std::copy(text.utf16(), text.utf16() + n, w);
    changed(col, row);
}

void TStringGridModel::setCellLatin1(int col, int row, QLatin1StringView text)
{
    if (row < 0 || col < 0)
        return;
    const size_t n = size_t(text.size());
    char16_t *w = cellRoom(col, row, n);
    const char *p = text.data();
    for (size_t i = 0; i < n; ++i)
        w[i] = char16_t(static_cast<unsigned char>(p[i]));
    changed(col, row);
}

void TStringGridModel::setRowCount(int rows)
{
    rows = qMax(rows, 0);
    const int now = m_rowCount;
    if (rows == now)
        return;
    if (rows > now) {
        if (!m_bulk)
            beginInsertRows({}, now, rows - 1);
        m_cells.resize(size_t(rows) * size_t(m_cols));
        m_rowCount = rows;
        if (!m_bulk)
            endInsertRows();
    } else {
        if (!m_bulk)
            beginRemoveRows({}, rows, now - 1);
        // The texts of the dropped rows are counted as garbage before their cells go.
        for (size_t i = size_t(rows) * size_t(m_cols); i < m_cells.size(); ++i)
            m_garbage += m_cells[i].len;
        m_cells.resize(size_t(rows) * size_t(m_cols));
        m_rowCount = rows;
        compactIfWasteful();
        if (!m_bulk)
            endRemoveRows();
    }
}

void TStringGridModel::setColumnCount(int cols)
{
    cols = qMax(cols, 0);
    if (cols == m_cols)
        return;
    if (!m_bulk)
        beginResetModel();
    // Cells are stored row after row, so a column change alters every row's stride and the array
    // has to be rebuilt; columns that are cut off count as garbage.
    std::vector<TCellText> cells(size_t(m_rowCount) * size_t(cols));
    for (int r = 0; r < m_rowCount; ++r)
        for (int c = 0; c < m_cols; ++c) {
            TCellText &old = m_cells[size_t(r) * size_t(m_cols) + size_t(c)];
            if (c < cols)
                cells[size_t(r) * size_t(cols) + size_t(c)] = old;
            else
                m_garbage += old.len;
        }
    m_cells = std::move(cells);
    m_cols = cols;
    compactIfWasteful();
    if (!m_bulk)
        endResetModel();
}

void TStringGridModel::removeGridRow(int row)
{
    if (row < 0 || row >= m_rowCount)
        return;
    if (!m_bulk)
        beginRemoveRows({}, row, row);
    const auto first = m_cells.begin() + qsizetype(row) * m_cols;
    for (auto it = first; it != first + m_cols; ++it)
        m_garbage += it->len;
    // The rows below move up in the cell array, while their texts stay where they are in the
    // block.
    m_cells.erase(first, first + m_cols);
    --m_rowCount;
    compactIfWasteful();
    if (!m_bulk)
        endRemoveRows();
}

void TStringGridModel::setHeaders(const QStringList &headers)
{
    m_headers = headers;
    if (!m_bulk && m_cols > 0)
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, m_cols - 1);
}

void TStringGridModel::beginBulk()
{
    // Only the outermost begin and end reset the model; nested pairs just count, and an extra end
    // is ignored.
    if (m_bulk++ == 0)
        beginResetModel();
}

void TStringGridModel::endBulk()
{
    if (m_bulk > 0 && --m_bulk == 0)
        endResetModel();
}

void TStringGridModel::beginCellBatch()
{
    if (m_batch++ == 0) {
        m_batchTop = m_batchLeft = 0;
        m_batchBottom = m_batchRight = -1;
    }
}

void TStringGridModel::endCellBatch()
{
    if (m_batch == 0 || --m_batch > 0 || m_batchTop > m_batchBottom)
        return;
    // Rows may have gone meanwhile (a bulk change inside the batch signalled a reset).
    const int bottom = qMin(m_batchBottom, m_rowCount - 1), right = qMin(m_batchRight, m_cols - 1);
    m_batchBottom = -1;
    if (m_batchTop <= bottom && m_batchLeft <= right)
        Q_EMIT dataChanged(index(m_batchTop, m_batchLeft), index(bottom, right));
}

TStringGrid::TStringGrid(QWidget *parent) : QTableView(parent)
{
    setModel(&m_model);
    verticalHeader()->hide();
}

void TStringGrid::setFixedRows(int rows)
{
    m_model.setFixedRows(rows);
    // At least one editable row is kept under the fixed rows: one fixed row gives at least two
    // rows.
    if (m_model.rowCount() < rows + 1)
        m_model.setRowCount(rows + 1);
}

void TStringGrid::setHeaderList(const QStringList &headers)
{
    m_headerList = headers;
    // The column count grows to fit the headers but does not shrink when there are fewer.
    if (m_model.columnCount() < headers.size())
        m_model.setColumnCount(int(headers.size()));
    m_model.setHeaders(headers);
}

void TStringGrid::ClearRow(int row)
{
    for (int c = 0; c < m_model.columnCount(); ++c)
        m_model.setCell(c, row, QString());
}

} // namespace velaris::gui
