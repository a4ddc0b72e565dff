#pragma once
// TStringGrid: a grid of texts addressed by column and row, with fixed rows at
// the top (a numbering row, for example) and a list of column headers. The
// declaration's tables show their rows in such grids.
#include <QAbstractTableModel>
#include <QStringList>
#include <QTableView>

#include <vector>

namespace velaris::gui {

class TStringGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TStringGridModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    QString cell(int col, int row) const;
    // The same without a copy; valid until the next change of the grid.
    QStringView cellView(int col, int row) const;
    void setCell(int col, int row, const QString &text) { setCellText(col, row, text); }
    void setCellText(int col, int row, QStringView text);
    void setCellLatin1(int col, int row, QLatin1StringView text);
    void setRowCount(int rows);
    void setColumnCount(int cols);
    void removeGridRow(int row);
    void setHeaders(const QStringList &headers);
    const QStringList &headers() const { return m_headers; }
    void setFixedRows(int rows) { m_fixedRows = rows; }
    int fixedRows() const { return m_fixedRows; }

    // Between these, changes reset the model once at the end instead of signalling each.
    void beginBulk();
    void endBulk();
    // Between these, cell texts change without a signal each; the end signals
    // once over the cells changed. Rows and columns keep, so do the view's
    // current cell and selection (a reset would lose them).
    void beginCellBatch();
    void endCellBatch();

private:
    // A cell's text in m_text; an empty cell has no text.
    struct TCellText {
        quint32 at = 0;
        quint32 len = 0;
    };
    // Copies the live texts together when most of m_text is garbage.
    void compactIfWasteful();
    // Room for a cell's n characters: where they go, the cell set to them.
    char16_t *cellRoom(int col, int row, size_t n);
    void changed(int col, int row);

    // Row after row in one array, the texts in one block: a declaration's goods
    // fill thousands of rows at once and are thrown away at once.
    std::vector<TCellText> m_cells;
    std::vector<char16_t> m_text;
    size_t m_garbage = 0; // characters of m_text no cell uses
    int m_rowCount = 0;
    int m_cols = 0;
    int m_fixedRows = 0;
    QStringList m_headers;
    int m_bulk = 0;
    int m_batch = 0;
    // The rectangle of the cells changed in a batch; empty while top > bottom.
    int m_batchTop = 0, m_batchBottom = -1, m_batchLeft = 0, m_batchRight = -1;
};

class TStringGrid : public QTableView
{
    Q_OBJECT
    Q_PROPERTY(int FixedRows READ FixedRows WRITE setFixedRows)
    Q_PROPERTY(int ColCount READ ColCount WRITE setColCount)
    Q_PROPERTY(int RowCount READ RowCount WRITE setRowCount)
    Q_PROPERTY(int Tag READ Tag WRITE setTag)
    Q_PROPERTY(QStringList HeaderList READ HeaderList WRITE setHeaderList)

public:
    explicit TStringGrid(QWidget *parent = nullptr);

    int FixedRows() const { return m_model.fixedRows(); }
    void setFixedRows(int rows);
    int ColCount() const { return m_model.columnCount(); }
    void setColCount(int cols) { m_model.setColumnCount(cols); }
    int RowCount() const { return m_model.rowCount(); }
    void setRowCount(int rows) { m_model.setRowCount(rows); }
    int Tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    // The column titles; also written into the header when set.
    QStringList HeaderList() const { return m_headerList; }
    void setHeaderList(const QStringList &headers);
    void RestoreHeaders() { m_model.setHeaders(m_headerList); }

    QString Cell(int col, int row) const { return m_model.cell(col, row); }
    void SetCell(int col, int row, const QString &text) { m_model.setCell(col, row, text); }
    void RemoveRow(int row) { m_model.removeGridRow(row); }
    // Empties the cells of a row.
    void ClearRow(int row);
    TStringGridModel &gridModel() { return m_model; }

private:
    TStringGridModel m_model;
    QStringList m_headerList;
    int m_tag = 0;
};

} // namespace velaris::gui
