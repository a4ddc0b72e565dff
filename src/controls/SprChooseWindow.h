#pragma once
// The reference-book window in its choosing mode: a classifier field's
// "choose from the book" button shows the whole book in a grid, the chosen
// row named below it; "Выбрать" or a double click on a row closes it with OK.
#include <QDialog>

class QLabel;
class QTableView;

namespace velaris {
class TLStrItem;
}

namespace velaris::gui {

class TSprChooseWindow : public QDialog
{
    Q_OBJECT
public:
    // The table is shown as it is (its filter is the caller's business).
    TSprChooseWindow(TLStrItem &table, const QString &caption, QWidget *parent = nullptr);

    // "Выбрано: " and the display text of the grid's current row.
    QString SelectionLabel() const;

private:
    void currentRowChanged();
    void choose();

    TLStrItem &m_table;
    QTableView *m_grid;
    QLabel *m_lbSelected;
};

} // namespace velaris::gui
