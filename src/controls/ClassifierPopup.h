#pragma once
// TSlPopMtForm: the one drop-down list of the classifier fields. A borderless
// window on top of the others, filled by a read-only grid (GridCl) bound to the
// classifier table's item model; it is attached to one field at a time and
// closes whenever it loses the focus.
#include <QPointer>
#include <QWidget>

class QTableView;

namespace velaris {
class TLStrItem;
class TLTableModel;
} // namespace velaris

namespace velaris::gui {

class TClSlMtEdit;

class TSlPopMtForm : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kInitialWidth = 331;
    static constexpr int kInitialHeight = 186;
    // A column is as wide as its widest text plus this.
    static constexpr int kColumnPadding = 20;

    // The program's instance, created on first use and freed with the application.
    static TSlPopMtForm *instance();
    // The instance when it exists, without creating it.
    static TSlPopMtForm *existing();

    QTableView *GridCl() const { return m_grid; }
    TClSlMtEdit *field() const { return m_field; }
    // The attached field's table; nullptr when it has none (or it is gone).
    TLStrItem *dataSource() const;
    bool shownFor(const TClSlMtEdit *field) const { return isVisible() && m_field == field; }

    // Binds the grid to the field's table (its columns and their widths) and
    // places the window under the field, or above it near the bottom of the screen.
    void attach(TClSlMtEdit *field);
    // Shows the attached list standing on the table's current row, the focus on the grid.
    void open();
    // The current row becomes the field's chosen row; the list closes.
    void pickCurrent();
    // Closes the list and gives the focus back to the field.
    void returnToField();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    explicit TSlPopMtForm(QWidget *parent = nullptr);
    void bind(TLStrItem *source, const QStringList &popupColumns);
    void sizeColumns();
    void place(const TClSlMtEdit *field);
    void gridRowChanged(int row);
    void pickRow(int row);

    QTableView *m_grid;
    QPointer<TClSlMtEdit> m_field;
    QPointer<TLTableModel> m_model; // gone with its table
    TLStrItem *m_source = nullptr;
};

} // namespace velaris::gui
