/*
 * Drives the declaration's goods grid and its item commands. The grid's rows mirror the goods
 * container of the model that the context supplies, and m_current is the item index (grid row
 * minus fixed rows) that the commands act on. Adding, copying and editing go through the item
 * window, which reads an item into its fields and writes them back when accepted. After each
 * stored edit the totals are recomputed from the grid cells and placed under their columns, and
 * unreadable sums stay marked as errors on their items until the next count. A row delegate
 * colours rows by the VAT rate and the version reason, and changes are tracked through the grid
 * model's signals.
 */
#include "declaration/gui/GoodsPanel.h"

#include "base/DataModule.h"
#include "common/Messenger.h"
#include "common/Numbers.h"
#include "controls/BusyCall.h"
#include "declaration/DeclarationFormat.h"
#include "declaration/GoodsArithmetic.h"
#include "declaration/MnsDocument.h"
#include "declaration/gui/DeclarationForm.h"
#include "declaration/gui/ItemWindow.h"
#include "declaration/gui/StringGrid.h"
#include "declaration/gui/WidgetHost.h"
#include "grid/RowColors.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace velaris::gui {

namespace {

// The totals panel's edits and their goods columns.
const QList<QPair<QString, int>> &totalEdits()
{
    // Columns 19 and 20 each feed two edits; the P2_ edits form a second row under the same
    // columns (see PlaceTotals).
    static const QList<QPair<QString, int>> edits = {
        {QStringLiteral("sum_6"), 6},   {QStringLiteral("Sum_15"), 15},
        {QStringLiteral("Sum_19"), 19}, {QStringLiteral("Sum_20"), 20},
        {QStringLiteral("P2_EXCISE_TOTAL_SUM_TO_PAY"), 19}, {QStringLiteral("P2_NDS_TOTAL_SUM_TO_PAY"), 20},
    };
    return edits;
}

// Set for "1" or any letter case of "true"; anything else, empty included, counts as unset.
bool flagSet(const QString &text) { return text == u"1" || text.compare(u"true", Qt::CaseInsensitive) == 0; }

// Red is taken from the low byte and blue from the third byte, so 0x0000FF gives pure red and
// 0xFF0000 pure blue.
QColor colourOfBgr(int bgr) { return QColor(bgr & 0xff, (bgr >> 8) & 0xff, (bgr >> 16) & 0xff); }

// Read again by PrepareOpening, so changed settings apply at the next opening.
TRowPaint uncommonRatePaint(TDMTv &dm) { return TRowColors::FromSettings(dm.settings()).paint(QStringLiteral("UNCOMMON_NDS_RATE")); }

// The goods rows: an uncommon VAT rate in the colours of the settings, a
// returned item red italic under reason 6, a price-increased one blue italic under 5.
class GoodsRowDelegate final : public QStyledItemDelegate
{
public:
    // The reason is a function, so every paint sees the reason current at that moment.
    GoodsRowDelegate(std::function<QString()> versionReason, TStringGrid *grid, TRowPaint uncommon)
        : QStyledItemDelegate(grid), m_versionReason(std::move(versionReason)), m_grid(grid), m_uncommon(uncommon)
    {
    }
    void setUncommon(TRowPaint paint) { m_uncommon = paint; }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const int row = index.row();
        // Fixed header rows keep the default look.
        if (row < m_grid->FixedRows())
            return;
        const QString reason = m_versionReason();
        long double rate = 0;
        const QString rateText = m_grid->Cell(18, row).trimmed();
        // When the column 18 rate reads as a number other than 20, the row takes the uncommon-rate
        // colours; an empty or unreadable rate leaves it plain.
        if (!rateText.isEmpty() && ReadNumber(rateText, &rate) && rate != 20) {
            option->backgroundBrush = colourOfBgr(m_uncommon.background);
            // The text colour changes only when the settings give the rule its own font colour.
            if (m_uncommon.ownFont)
                option->palette.setColor(QPalette::Text, colourOfBgr(m_uncommon.font));
            option->font.setBold(m_uncommon.bold);
        }
        // Applied after the rate colours, so red or blue text replaces an uncommon rate's font
        // colour while its background stays.
        if (reason == u"6" && flagSet(m_grid->Cell(goods::kColInReturn, row))) {
            option->palette.setColor(QPalette::Text, Qt::red);
            option->font.setItalic(true);
        } else if (reason == u"5" && flagSet(m_grid->Cell(goods::kColNewPrice, row))) {
            option->palette.setColor(QPalette::Text, Qt::blue);
            option->font.setItalic(true);
        }
    }

private:
    std::function<QString()> m_versionReason;
    TStringGrid *m_grid;
    TRowPaint m_uncommon;
};

} // namespace

TGoodsPanel::TGoodsPanel(TDMTv &dm, QWidget *form, TWidgetHost &host, TFrmEdItem *item, TGoodsContext context, QObject *parent)
    : QObject(parent), m_dm(dm), m_form(form), m_host(host), m_item(item), m_context(std::move(context)),
      m_grid(form->findChild<TStringGrid *>(QStringLiteral("NDS_DECLARATION_ITEM")))
{
    // The delegate is parented to the grid and reads the reason at paint time, so a reason change
    // needs only a repaint.
    m_grid->setItemDelegate(new GoodsRowDelegate(m_context.versionReason, m_grid, uncommonRatePaint(m_dm)));

    // The form must already hold controls with these object names.
    auto button = [this](const char *name) { return static_cast<QPushButton *>(formControl(name)); };
    connect(button("BtnAddItem"), &QPushButton::clicked, this, &TGoodsPanel::AddItemA);
    connect(button("BtnAddCurrent"), &QPushButton::clicked, this, &TGoodsPanel::AddCurrentA);
    connect(button("BtnEditItem"), &QPushButton::clicked, this, &TGoodsPanel::EditItemA);
    connect(button("BtnDeleteItem"), &QPushButton::clicked, this, &TGoodsPanel::DeleteItemA);

    auto menuItem = [this](const QString &text, const char *name) {
        auto *a = new QAction(text, m_grid);
        a->setObjectName(QLatin1String(name));
        m_grid->addAction(a);
        return a;
    };
    m_menuAdd = menuItem(QStringLiteral("Добавить"), "AddItemA");
    m_menuEdit = menuItem(QStringLiteral("Изменить"), "EditItemA");
    m_menuDelete = menuItem(QStringLiteral("Удалить"), "DeleteItemA");
    connect(m_menuAdd, &QAction::triggered, this, &TGoodsPanel::AddItemA);
    connect(m_menuEdit, &QAction::triggered, this, &TGoodsPanel::EditItemA);
    connect(m_menuDelete, &QAction::triggered, this, &TGoodsPanel::DeleteItemA);
    // The grid's exports and card view have no action here: present, never shown.
    for (const auto &[text, name] : {std::pair{"Экспорт в Excel", "GoodsToExcelA"}, {"Экспорт в Word", "GoodsToWordA"},
                                     {"Показать в виде ленты", "GoodsCardViewA"}}) {
        QAction *a = menuItem(QString::fromUtf8(text), name);
        a->setProperty(kDormantProperty, true);
        a->setVisible(false);
    }

    // The grid is tracked by its model's reports, not by comparing every cell.
    m_grid->setProperty("Untracked", true);
    // m_changed is only ever set here; any cell change, row insert or removal, or model reset
    // counts, the panel's own changes such as ShowSumsIn included.
    const auto touched = [this] { m_changed = true; };
    QAbstractItemModel *cells = m_grid->model();
    connect(cells, &QAbstractItemModel::dataChanged, this, touched);
    connect(cells, &QAbstractItemModel::rowsInserted, this, touched);
    connect(cells, &QAbstractItemModel::rowsRemoved, this, touched);
    connect(cells, &QAbstractItemModel::modelReset, this, touched);

    // The filter catches Return and Enter on the grid (see eventFilter).
    m_grid->installEventFilter(this);
    connect(m_grid, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) { editFromGrid(index.row()); });
    // Moving onto a header row keeps the last item as current.
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &current) {
        if (current.isValid() && current.row() >= m_grid->FixedRows())
            m_current = current.row() - m_grid->FixedRows();
    });
    // The totals follow their columns when the grid scrolls sideways or a column is resized.
    connect(m_grid->horizontalScrollBar(), &QScrollBar::valueChanged, this, &TGoodsPanel::PlaceTotals);
    connect(m_grid->horizontalHeader(), &QHeaderView::sectionResized, this, &TGoodsPanel::PlaceTotals);
}

QWidget *TGoodsPanel::formControl(const char *name) const { return m_form->findChild<QWidget *>(QLatin1String(name)); }

TMnsAttribute *TGoodsPanel::goodsContainer() const
{
    // Null while the context has no model; the callers then do nothing or count zero.
    TMnsObject *root = m_context.root();
    return root ? goods::GoodsContainer(*root) : nullptr;
}

int TGoodsPanel::ItemCount() const
{
    TMnsAttribute *goods = goodsContainer();
    return goods ? goods->ChildObjects().Count() : 0;
}

void TGoodsPanel::SetCurrentItemRow(int row)
{
    m_current = row;
    // Item row plus fixed rows gives the grid row, so item 0 under one fixed row selects grid row
    // 1, column 1. A negative row only sets m_current and leaves the grid's selection as it was.
    if (row >= 0)
        m_grid->setCurrentIndex(m_grid->model()->index(row + m_grid->FixedRows(), 1));
}

void TGoodsPanel::editFromGrid(int gridRow)
{
    // A header row keeps the current item, which is then edited.
    if (gridRow >= m_grid->FixedRows())
        m_current = gridRow - m_grid->FixedRows();
    // Needs the edit button enabled and the item button panel shown, so reason rules and read-only
    // bar edits started from the grid too.
    if (formControl("BtnEditItem")->isEnabled() && formControl("PnlItemButtons")->isVisibleTo(m_form))
        EditItemA();
}

// ---------------------------------------------------------------- the item window

void TGoodsPanel::ItemToEditor(bool fromReason)
{
    TMnsAttribute *goods = goodsContainer();
    // A stale or unset current index does nothing.
    if (!goods || m_current < 0 || m_current >= goods->ChildObjects().Count())
        return;
    TMnsObject &item = *goods->ChildObjects().Object(m_current);
    goods::TReadOptions options;
    options.fromReason = fromReason;
    options.versionReason = m_context.versionReason();
    // Without a rate provider the standard rate falls back to "20".
    options.standardVatRate = m_context.standardVatRate ? m_context.standardVatRate() : QStringLiteral("20");
    goods::TItemFields f = goods::ReadItem(item, options);
    f.units.clear();
    // Tells the window whether the item carries a transport document record.
    m_item->context.transportDocuments = item.FindRec(QStringLiteral("NDS_DECL_ITEM_TRANSP_DOC")) != nullptr;
    m_item->SetFields(f);
}

void TGoodsPanel::EditorToItem()
{
    TMnsAttribute *goods = goodsContainer();
    if (!goods || m_current < 0 || m_current >= goods->ChildObjects().Count())
        return;
    goods::WriteItem(*goods->ChildObjects().Object(m_current), m_item->Fields(), m_context.currency());
}

bool TGoodsPanel::editCurrentItem(bool fromReason, bool removeOnCancel)
{
    const QString reason = m_context.versionReason();
    // The modes are set from the reason before the fields are loaded and ApplyModes runs.
    m_item->PriceIncreaseMode = reason == u"5";
    m_item->PartialReturnMode = reason == u"6";
    // A context without a keeper gives a default-constructed rule.
    m_item->context.keepTypedRate = m_context.typedRateKeeper ? m_context.typedRateKeeper() : TGoodsContext::TKeepTypedRate();
    ItemToEditor(fromReason);
    m_item->ApplyModes();
    m_item->ArmFocus();
    if (m_item->exec() != QDialog::Accepted) {
        // On cancel an item made for this edit is deleted, and the selection moves to the item now
        // at that index, or to the last one; with none left m_current becomes -1.
        if (removeOnCancel)
            if (TMnsAttribute *goods = goodsContainer(); goods && m_current >= 0) {
                goods->DeleteChild(m_current);
                SetCurrentItemRow(qMin(m_current, goods->ChildObjects().Count() - 1));
            }
        return false;
    }
    // Only an accepted window writes back, and the totals are recomputed before itemStored is
    // called.
    EditorToItem();
    RecomputeTotals();
    // Under reasons 4, 5 and 6 the rows are repainted so their colouring follows the edited item.
    if (reason == u"4" || reason == u"5" || reason == u"6")
        m_grid->viewport()->update();
    if (m_context.itemStored)
        m_context.itemStored();
    return true;
}

void TGoodsPanel::AddItemA()
{
    TMnsAttribute *goods = goodsContainer();
    if (!goods || m_context.readOnly())
        return;
    // The new item is appended, made current and opened; cancelling removes it again.
    goods->AddChild();
    SetCurrentItemRow(goods->ChildObjects().Count() - 1);
    editCurrentItem(true, true);
}

void TGoodsPanel::AddCurrentA()
{
    TMnsAttribute *goods = goodsContainer();
    if (!goods || m_context.readOnly() || goods->ChildObjects().Count() == 0)
        return;
    if (m_current < 0 || m_current >= goods->ChildObjects().Count())
        m_current = goods->ChildObjects().Count() - 1;
    // The window starts from the current item; the copy is a new item of its own.
    ItemToEditor(true);
    // Fields of the current item are taken from the window and written into a new last item, with
    // field 1 set to its position, so a copy made as the fifth item gets "5".
    goods::TItemFields copy = m_item->Fields();
    goods->AddChild();
    SetCurrentItemRow(goods->ChildObjects().Count() - 1);
    copy.c[1] = QString::number(goods->ChildObjects().Count());
    goods::WriteItem(*goods->ChildObjects().Object(m_current), copy, m_context.currency());
    editCurrentItem(true, true);
}

void TGoodsPanel::EditItemA()
{
    TMnsAttribute *goods = goodsContainer();
    if (!goods || m_context.readOnly())
        return;
    bool added = false;
    // With no goods an empty item is made, so there is something to edit.
    if (goods->ChildObjects().Count() == 0) {
        goods->AddChild();
        added = true;
    }
    // An unset or stale current index falls back to the first item.
    if (m_current < 0 || m_current >= goods->ChildObjects().Count())
        SetCurrentItemRow(0);
    // An item made only to be edited goes again when the edit is cancelled.
    editCurrentItem(true, added);
}

void TGoodsPanel::DeleteItemA()
{
    TMnsAttribute *goods = goodsContainer();
    if (!goods || m_context.readOnly() || m_current < 0 || m_current >= goods->ChildObjects().Count())
        return;
    if (ShowMsg(QStringLiteral("Удалить?"), TMsgKind::Confirmation, mbYes | mbNo) != mrYes)
        return;
    // When the only item is deleted, the first grid row's transport columns are blanked first.
    if (goods->ChildObjects().Count() == 1) {
        m_grid->SetCell(goods::kColSeries, m_grid->FixedRows(), QString());
        m_grid->SetCell(goods::kColDates, m_grid->FixedRows(), QString());
    }
    goods->DeleteChild(m_current);
    // The remaining items are renumbered by the reason's rules, then the selection is clamped as
    // after a cancelled add.
    goods->Renumber(m_context.versionReason());
    SetCurrentItemRow(qMin(m_current, goods->ChildObjects().Count() - 1));
    RecomputeTotals();
}

void TGoodsPanel::RecalculateAllItems(bool fromReason)
{
    TMnsAttribute *goods = goodsContainer();
    if (!goods)
        return;
    TBusyCursor busy;
    const QString reason = m_context.versionReason();
    m_item->PriceIncreaseMode = reason == u"5";
    m_item->PartialReturnMode = reason == u"6";
    // The loop borrows m_current and restores it afterwards, so the user's selection is kept.
    const int current = m_current;
    m_host.BeginUpdate();
    // Each item passes, unseen, through the window's read, rate and units lookup, reduced rate and
    // write-back, all between the host's BeginUpdate and EndUpdate.
    for (int i = 0; i < goods->ChildObjects().Count(); ++i) {
        m_current = i;
        ItemToEditor(fromReason);
        m_item->LookupRateAndUnits();
        m_item->ApplyReducedRate();
        EditorToItem();
    }
    m_host.EndUpdate();
    m_current = current;
    RecomputeTotals();
}

// ---------------------------------------------------------------- totals

void TGoodsPanel::RecomputeTotals()
{
    TMnsObject *root = m_context.root();
    if (!root)
        return;
    TMnsAttribute *goods = goods::GoodsContainer(*root);
    const int count = goods ? goods->ChildObjects().Count() : 0;
    const int fixed = m_grid->FixedRows();
    // Errors of unreadable sums put by the last count go first.
    for (const auto &[i, column] : std::as_const(m_markedSums))
        if (i < count)
            if (TMnsAttribute *a = goods::GoodsColumn(*goods->ChildObjects().Object(i), column))
                a->SetError(QString());
    m_markedSums.clear();
    TStringGridModel &cells = m_grid->gridModel();
    // Cells are read as the grid views them, by item and column, so item 0 under one fixed row is
    // read from grid row 1.
    const goods::TGoodsTotals totals = goods::ComputeTotals(
        count, [&cells, fixed](int item, int column) { return cells.cellView(column, item + fixed).toString(); },
        m_context.versionReason());
    auto set = [this](const char *name, const QString &text) { m_form->findChild<QLineEdit *>(QLatin1String(name))->setText(text); };
    set("sum_6", totals.sum6);
    set("Sum_15", totals.sum15);
    set("Sum_19", totals.sum19);
    set("Sum_20", totals.sum20);
    set("P2_EXCISE_TOTAL_SUM_TO_PAY", totals.exciseToPay);
    set("P2_NDS_TOTAL_SUM_TO_PAY", totals.vatToPay);
    // An exempt item counts: the VAT to pay is then at least "0".
    bool exempt = false;
    for (int i = 0; i < count; ++i) {
        const TMnsAttribute *type = goods->ChildObjects().Object(i)->FindByTag(QStringLiteral("nds_type"));
        exempt = exempt || (type && type->GetText() == u"1");
    }
    if (exempt && totals.vatToPay.isEmpty())
        set("P2_NDS_TOTAL_SUM_TO_PAY", QStringLiteral("0"));
    // The record values take the column 19 and 20 sums, not the to-pay sums.
    if (TMnsAttribute *a = decl::RecordValue(*root, QStringLiteral("P2_EXCISE_TOTAL_SUM")))
        a->SetValue(totals.sum19);
    if (TMnsAttribute *a = decl::RecordValue(*root, QStringLiteral("P2_NDS_TOTAL_SUM")))
        a->SetValue(totals.sum20);
    // A cell that is no number is left out of its total and marked on its item, so that the check fails.
    for (const auto &[item, column] : totals.unreadable)
        if (TMnsAttribute *a = goods::GoodsColumn(*goods->ChildObjects().Object(item), column)) {
            a->SetError(goods::UnreadableSumError(a->Description()));
            m_markedSums.insert({item, column});
        }
    // Placing comes last, because the edits' texts decide which of them are shown.
    PlaceTotals();
}

void TGoodsPanel::PlaceTotals()
{
    auto *panel = formControl("PnlTotals");
    // Turns a viewport x into panel x: the grid's left edge relative to the panel, plus the grid's
    // frame.
    const int offset = m_grid->x() - panel->x() + m_grid->frameWidth();
    for (const auto &[name, column] : totalEdits()) {
        auto *e = panel->findChild<QLineEdit *>(name);
        const int x = m_grid->columnViewportPosition(column);
        const bool row2 = name.startsWith(QLatin1String("P2_"));
        // An edit is hidden when it is empty, when its column is hidden, or when its column is
        // scrolled out of view on either side.
        if (e->text().isEmpty() || x < 0 || m_grid->isColumnHidden(column) || x >= m_grid->viewport()->width()) {
            e->hide();
            continue;
        }
        // P2_ edits sit in the lower row and the others in the upper; each takes its column's
        // width.
        e->setGeometry(offset + x, row2 ? 29 : 4, m_grid->columnWidth(column), 22);
        e->show();
    }
}

void TGoodsPanel::HideTotals()
{
    for (const auto &[name, column] : totalEdits()) {
        Q_UNUSED(column);
        m_form->findChild<QLineEdit *>(name)->hide();
    }
    // The marked sums are forgotten, so a later count clears none of their errors.
    m_markedSums.clear();
    m_current = -1;
}

// ---------------------------------------------------------------- opening and modes

void TGoodsPanel::ShowSumsIn(const QString &currency)
{
    // Only BYN sums are reformatted; any other currency leaves the cells as read.
    if (currency != u"BYN")
        return;
    // Sums of the goods were read before the currency was known: shown with
    // two decimals now, in the cells that hold them (the model's values are the cells).
    TStringGridModel &cells = m_grid->gridModel();
    cells.beginBulk();
    for (int i = 0, n = ItemCount(); i < n; ++i)
        for (int column : {15, 19, 20}) {
            const int row = i + cells.fixedRows();
            long double v = 0;
            if (const QString text = cells.cell(column, row); !text.isEmpty() && ReadNumber(text, &v))
                cells.setCellText(column, row, CentsText(v));
        }
    cells.endBulk();
}

void TGoodsPanel::ShowCurrencyInTitles(const QString &currency)
{
    QStringList titles = GoodsColumnTitles();
    // The titles are rebuilt from GoodsColumnTitles each time, so the bracketed currency never
    // doubles, and they are set only when they differ.
    for (int c : {15, 19, 20})
        titles[c] += QStringLiteral(" (") + currency + u')';
    if (m_grid->HeaderList() != titles)
        m_grid->setHeaderList(titles);
}

void TGoodsPanel::ShowTransportColumns()
{
    TMnsAttribute *goods = goodsContainer();
    const int fixed = m_grid->FixedRows();
    // Without goods, the first grid row's transport columns are blanked.
    if (!goods || goods->ChildObjects().Count() == 0) {
        m_grid->SetCell(goods::kColSeries, fixed, QString());
        m_grid->SetCell(goods::kColDates, fixed, QString());
        return;
    }
    TStringGridModel &cells = m_grid->gridModel();
    cells.beginCellBatch();
    QString series, dates;
    for (int i = 0; i < goods->ChildObjects().Count(); ++i) {
        // Each item's transport texts go into the two columns, inside one cell batch.
        goods::TransportColumnTexts(*goods->ChildObjects().Object(i), &series, &dates);
        cells.setCellText(goods::kColSeries, fixed + i, series);
        cells.setCellText(goods::kColDates, fixed + i, dates);
    }
    cells.endCellBatch();
}

void TGoodsPanel::PrepareOpening(const QString &savedWidths)
{
    // Comma-separated widths as ColumnWidths writes them. Empty parts are dropped; zero,
    // unreadable or unchanged widths and entries past the last column are skipped, so "80,0,120"
    // sets columns 0 and 2.
    const QStringList widths = savedWidths.split(u',', Qt::SkipEmptyParts);
    for (int c = 0; c < widths.size() && c < m_grid->ColCount(); ++c)
        if (const int w = widths.at(c).toInt(); w > 0 && w != m_grid->columnWidth(c))
            m_grid->setColumnWidth(c, w);
    // The colours may have changed in the settings since the last opening.
    if (auto *delegate = dynamic_cast<GoodsRowDelegate *>(m_grid->itemDelegate()))
        delegate->setUncommon(uncommonRatePaint(m_dm));
}

QString TGoodsPanel::ColumnWidths() const
{
    QStringList widths;
    for (int c = 0; c < m_grid->ColCount(); ++c)
        widths << QString::number(m_grid->columnWidth(c));
    return widths.join(u',');
}

void TGoodsPanel::ApplyReasonRules(const decl::TReasonMode &mode)
{
    auto rule = [](decl::TCommandRule r, QWidget *w) {
        // Keep leaves a control as it is; any other rule enables it only when it is Enable.
        if (r != decl::TCommandRule::Keep)
            w->setEnabled(r == decl::TCommandRule::Enable);
    };
    rule(mode.add, formControl("BtnAddItem"));
    rule(mode.addCopy, formControl("BtnAddCurrent"));
    rule(mode.edit, formControl("BtnEditItem"));
    rule(mode.remove, formControl("BtnDeleteItem"));
    rule(mode.recalc, formControl("BtnRecalc"));
    // Menu Add and Delete follow one flag; menu Edit is left untouched.
    m_menuAdd->setEnabled(mode.menuAddRemove);
    m_menuDelete->setEnabled(mode.menuAddRemove);
}

void TGoodsPanel::SetReadOnly(bool on)
{
    // Turning read-only off shows the menu actions again but does not show the button panel again.
    if (on)
        formControl("PnlItemButtons")->hide();
    for (QAction *a : {m_menuAdd, m_menuEdit, m_menuDelete})
        a->setVisible(!on);
}

bool TGoodsPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Return and Enter are consumed and edit the current row; an invalid index passes -1,
        // which keeps m_current.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            const QModelIndex current = m_grid->currentIndex();
            editFromGrid(current.isValid() ? current.row() : -1);
            return true;
        }
    }
    return false;
}

} // namespace velaris::gui
