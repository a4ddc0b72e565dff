/*
 * Shows a TLStrItem's model in a read-only grid with single-row selection and lets the user accept
 * one row. Grid row numbers are used directly as record numbers of the table's MemTable.
 * currentRowChanged reads the row's locate cell into the label. choose moves the table to that row
 * before accepting, so the caller reads the choice from the table itself.
 */
#include "controls/SprChooseWindow.h"

#include "document/LList.h"
#include "document/TableModel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace velaris::gui {

TSprChooseWindow::TSprChooseWindow(TLStrItem &table, const QString &caption, QWidget *parent)
    : QDialog(parent), m_table(table)
{
    setObjectName(QStringLiteral("FrmSpr"));
    setWindowTitle(caption);
    resize(640, 420);

    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("GrdSpr"));
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->hide();
    // Column indexes looked up in MemTable are applied to this grid as they are.
    m_grid->setModel(table.DataSMt());
    // The bookkeeping column is no one's business here.
    if (const int action = table.MemTable().FieldIndex(QStringLiteral("Action")); action >= 0)
        m_grid->setColumnHidden(action, true);

    auto *btnSelect = new QPushButton(QStringLiteral("Выбрать"), this);
    btnSelect->setObjectName(QStringLiteral("BtnSelect"));
    auto *btnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    btnClose->setObjectName(QStringLiteral("BtnClose"));
    m_lbSelected = new QLabel(this);
    m_lbSelected->setObjectName(QStringLiteral("LbSelected"));

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(btnSelect);
    bottom->addWidget(m_lbSelected, 1);
    bottom->addWidget(btnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_grid, 1);
    layout->addLayout(bottom);

    connect(btnSelect, &QPushButton::clicked, this, &TSprChooseWindow::choose);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_grid, &QTableView::doubleClicked, this, &TSprChooseWindow::choose);
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TSprChooseWindow::currentRowChanged);

    // The grid starts on the table's current record.
    const int row = std::max(0, table.MemTable().RecNo());
    if (table.MemTable().RecordCount() > 0)
        m_grid->selectRow(row);
    // Called directly so the label is filled even when no row gets selected.
    currentRowChanged();
}

QString TSprChooseWindow::SelectionLabel() const { return m_lbSelected->text(); }

void TSprChooseWindow::currentRowChanged()
{
    const TMemTable &t = m_table.MemTable();
    const int row = m_grid->currentIndex().isValid() ? m_grid->currentIndex().row() : -1;
    const int locate = t.FieldIndex(QStringLiteral("locate"));
    QString text;
    // The text stays empty when no row is current, the row is past the end or the table has no
    // locate field.
    if (row >= 0 && row < t.RecordCount() && locate >= 0)
        text = t.CellByView(row, locate);
    m_lbSelected->setText(QStringLiteral("Выбрано: ") + text);
}

void TSprChooseWindow::choose()
{
    const int row = m_grid->currentIndex().isValid() ? m_grid->currentIndex().row() : -1;
    // A failed MoveTo also leaves the dialog open.
    if (row < 0 || !m_table.MemTable().MoveTo(row))
        return; // nothing chosen yet: the window stays
    accept();
}

} // namespace velaris::gui
