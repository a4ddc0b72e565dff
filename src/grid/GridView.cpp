/*
 * TGridProxy adds the looks of a stored layout to the sorted proxy: titles, fonts and alignments
 * per field, plus row colours chosen by a rule from status or payment fields. TGridController ties
 * a QTableView to such a proxy. On each new source model or reset it makes sure the grid has a
 * stored layout, then applies column order, widths, visibility and row heights, and restores the
 * saved sort. The layout is written back when the view's window closes, before the column chooser
 * opens and when the controller switches layouts, but never while a borrowed layout is shown. A
 * context menu offers export, column choice, a multi-field sort and fitting widths.
 */
#include "grid/GridView.h"

#include "base/AppHome.h"
#include "base/DataModule.h"
#include "base/UserColors.h"
#include "common/Messenger.h"
#include "controls/BusyCall.h"
#include "document/LList.h"
#include "document/TableModel.h"
#include "grid/SelColsWindow.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QHeaderView>
#include <QMenu>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QUrl>

#include <algorithm>

namespace velaris::gui {

namespace {

// This switch is shared by every controller; openFile reads it before opening an exported file.
bool g_openExported = true;

// Any code other than right or centre, unknown codes included, gives left alignment.
Qt::Alignment alignmentOf(int code)
{
    switch (code) {
    case gaRight: return Qt::AlignRight | Qt::AlignVCenter;
    case gaCenter: return Qt::AlignHCenter | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

// The size a column title needs in full: its text in the header font (bold,
// as the header draws the current column's title), the margins of the style
// and room for the sort arrow, which a title click shows.
QSize titleSize(QHeaderView *header, int logical)
{
    QAbstractItemModel *model = header->model();
    QStyleOptionHeader opt;
    opt.initFrom(header);
    opt.orientation = Qt::Horizontal;
    opt.section = logical;
    QFont font = header->font();
    // A font the model gives for the title (a TGridProxy's stored header font) replaces the
    // header's own font.
    const QVariant own = model ? model->headerData(logical, Qt::Horizontal, Qt::FontRole) : QVariant();
    if (own.canConvert<QFont>())
        font = own.value<QFont>();
    font.setBold(true);
    opt.fontMetrics = QFontMetrics(font);
    opt.text = model ? model->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString() : QString();
    // A sort indicator set on the option makes the style reserve room for the arrow even while
    // none is shown.
    opt.sortIndicator = QStyleOptionHeader::SortDown;
    return header->style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), header);
}

} // namespace

// Stored colours are 0x00BBGGRR, so 0x0000FF gives red (255, 0, 0) and 0xFF0000 gives blue.
QColor ColorOfStored(int stored)
{
    return QColor(stored & 0xFF, (stored >> 8) & 0xFF, (stored >> 16) & 0xFF);
}

QFont FontOfGridFont(const TGridFont &font, const QFont &base)
{
    // An empty name or a size of zero or less keeps the base font's family or size, but the four
    // style bits always replace the base's own.
    QFont f = base;
    if (!font.name.isEmpty())
        f.setFamily(font.name);
    if (font.size > 0)
        f.setPointSize(font.size);
    f.setBold(font.style & 1);
    f.setItalic(font.style & 2);
    f.setUnderline(font.style & 4);
    f.setStrikeOut(font.style & 8);
    return f;
}

TGridFont GridFontOf(const QFont &font, int color)
{
    TGridFont f;
    f.name = font.family();
    // A font sized in pixels reports a point size of -1 and is stored as size 8.
    f.size = font.pointSize() > 0 ? font.pointSize() : 8;
    f.color = color;
    f.style = (font.bold() ? 1 : 0) | (font.italic() ? 2 : 0) | (font.underline() ? 4 : 0) | (font.strikeOut() ? 8 : 0);
    return f;
}

// ---------------------------------------------------------------- proxy

TGridProxy::TGridProxy(QObject *parent) : TGridSortProxy(parent) {}

void TGridProxy::setSourceModel(QAbstractItemModel *model)
{
    // Only this class's own reset handler is dropped here; TGridSortProxy::setSourceModel drops
    // the rest.
    if (QAbstractItemModel *old = sourceModel())
        disconnect(old, &QAbstractItemModel::modelReset, this, &TGridProxy::resolveRuleFields);
    TGridSortProxy::setSourceModel(model);
    // Connected after the base's handlers, so the rule columns are looked up after the sort
    // columns on each reset.
    if (model)
        connect(model, &QAbstractItemModel::modelReset, this, &TGridProxy::resolveRuleFields);
    // Without a model, each rule column comes out as -1.
    resolveRuleFields();
}

void TGridProxy::setColumnLayout(const QList<TGridColumn> &columns)
{
    QHash<QString, QString> titles;
    m_looks.clear();
    for (const TGridColumn &c : columns) {
        titles.insert(c.fieldName, c.colName);
        // Rows are keyed by case-folded field name, so a later row for the same field replaces an
        // earlier one, both here and in the titles.
        m_looks.insert(c.fieldName.toCaseFolded(), {c.font, c.fontHeader, c.align, c.alignHeader});
    }
    setTitles(titles);
    // Signals a change in every cell so that views re-read fonts, colours and alignment.
    if (rowCount() > 0 && columnCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

const TGridProxy::ColumnLook *TGridProxy::lookOf(int sourceColumn) const
{
    // With no layout applied, every column uses the view's default look.
    if (m_looks.isEmpty())
        return nullptr;
    const auto it = m_looks.constFind(fieldNameOf(sourceColumn).toCaseFolded());
    return it != m_looks.constEnd() ? &*it : nullptr;
}

QString TGridProxy::columnFontText(int sourceColumn) const
{
    const ColumnLook *l = lookOf(sourceColumn);
    return l ? l->font : QString();
}

QString TGridProxy::headerFontText(int sourceColumn) const
{
    const ColumnLook *l = lookOf(sourceColumn);
    return l ? l->fontHeader : QString();
}

void TGridProxy::setRowColors(const TRowColors &colors, TRowColorRule rule)
{
    m_colors = colors;
    m_rule = rule;
    resolveRuleFields();
    if (rowCount() > 0 && columnCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

// Each index is -1 when the table lacks that field; rowPaint then reads an empty value for it.
void TGridProxy::resolveRuleFields()
{
    m_statusField = sourceColumnOf(QStringLiteral("STATUS"));
    m_rateField = sourceColumnOf(QStringLiteral("UNCOMMON_NDS_RATE_ITEMS"));
    m_paymentCodeField = sourceColumnOf(QStringLiteral("PAYMENT_CODE"));
    m_paField = sourceColumnOf(QStringLiteral("PA"));
}

TRowPaint TGridProxy::rowPaint(int proxyRow) const
{
    TRowPaint none;
    // A background of -1 means the row has no colour of its own, and data() returns no background
    // then.
    none.background = -1;
    if (m_rule == TRowColorRule::None || !sourceModel())
        return none;
    // Colours follow the record rather than the row's position on screen, so they move with it
    // when the list is re-sorted.
    const int row = mapToSource(index(proxyRow, 0)).row();
    if (row < 0)
        return none;
    auto value = [&](int column) {
        if (column < 0)
            return QString();
        if (TMemTable *t = table())
            return t->CellByView(row, column);
        return sourceModel()->index(row, column).data().toString();
    };
    // The SearchList rule reads status and rate; any other rule reads the payment code and PA.
    if (m_rule == TRowColorRule::SearchList)
        return m_colors.paint(SearchRowColorItem(value(m_statusField), value(m_rateField)));
    return PaymentRowPaint(m_colors, value(m_paymentCodeField), value(m_paField));
}

QVariant TGridProxy::data(const QModelIndex &index, int role) const
{
    switch (role) {
    case Qt::BackgroundRole:
    case Qt::ForegroundRole: {
        // With no rule, neither a row colour nor a column font's colour is used: both roles go to
        // the base class.
        if (m_rule == TRowColorRule::None)
            break;
        const TRowPaint p = rowPaint(index.row());
        if (role == Qt::BackgroundRole)
            return p.background >= 0 ? QVariant(ColorOfStored(p.background)) : QVariant();
        // Text colour precedence: the row's own font colour, then a non-zero colour of the column
        // font, else none. A column font colour of 0 counts as unset.
        if (p.ownFont)
            return ColorOfStored(p.font);
        if (const ColumnLook *l = lookOf(mapToSource(index).column())) {
            TGridFont f;
            if (TGridFont::fromText(l->font, &f) && f.color != 0)
                return ColorOfStored(f.color);
        }
        return {};
    }
    case Qt::FontRole: {
        const ColumnLook *l = lookOf(mapToSource(index).column());
        TGridFont f;
        const bool own = l && TGridFont::fromText(l->font, &f);
        // A bold row adds bold to the column font, or to the application's default font when the
        // column has none.
        const bool bold = m_rule != TRowColorRule::None && rowPaint(index.row()).bold;
        if (!own && !bold)
            break;
        QFont font = own ? FontOfGridFont(f) : QFont();
        if (bold)
            font.setBold(true);
        return font;
    }
    case Qt::TextAlignmentRole:
        // Left alignment returns nothing of its own, so the base class decides.
        if (const ColumnLook *l = lookOf(mapToSource(index).column()); l && l->align != gaLeft)
            return int(alignmentOf(l->align));
        break;
    default:
        break;
    }
    return TGridSortProxy::data(index, role);
}

QVariant TGridProxy::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (role == Qt::FontRole) {
            // The header section is used as the source column as it is, since columns are never
            // filtered.
            if (const ColumnLook *l = lookOf(section)) {
                TGridFont f;
                if (TGridFont::fromText(l->fontHeader, &f))
                    return FontOfGridFont(f);
            }
        } else if (role == Qt::TextAlignmentRole) {
            // Unlike the cells, a title takes its stored alignment even when it is left.
            if (const ColumnLook *l = lookOf(section))
                return int(alignmentOf(l->alignHeader));
        }
    }
    return TGridSortProxy::headerData(section, orientation, role);
}

// ---------------------------------------------------------------- controller

void TGridController::setOpenExportedFiles(bool open) { g_openExported = open; }
bool TGridController::openExportedFiles() { return g_openExported; }

// With no parent given, the controller becomes the view's child and is destroyed with it.
TGridController::TGridController(QTableView *view, const QString &layoutName, TDMTv &dm, QObject *parent)
    : QObject(parent ? parent : view), m_view(view), m_layoutName(layoutName), m_dm(dm)
{
    m_proxy = new TGridProxy(this);
    m_proxy->setObjectName(layoutName + QStringLiteral("_Proxy"));
    m_view->setModel(m_proxy);
    // The header still reports clicks, and titleClicked does the sorting.
    m_view->setSortingEnabled(false); // the title click is ours: the proxy sorts, the table never moves
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    QHeaderView *header = m_view->horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    // The arrow appears only after a title click; setGridSort hides it again.
    header->setSortIndicatorShown(false);
    connect(header, &QHeaderView::sectionClicked, this, &TGridController::titleClicked);

    m_menu = new QMenu(m_view);
    m_menu->setObjectName(QStringLiteral("GridPopup"));
    // Actions get object names so they can be looked up by name.
    auto add = [this](const char *name, const QString &text) {
        QAction *a = m_menu->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    m_actWord = add("ActExportWord", QStringLiteral("Экспорт в Word"));
    m_actExcel = add("ActExportExcel", QStringLiteral("Экспорт в Excel"));
    m_actCsv = add("ActExportCsv", QStringLiteral("Экспорт в CSV"));
    m_menu->addSeparator();
    m_actSelCols = add("ActSelCols", QStringLiteral("Выбор полей"));
    m_actSortCols = add("ActSortCols", QStringLiteral("Сортировка по нескольким полям"));
    m_actOptimalWidth = add("ActOptimalWidth", QStringLiteral("Оптимальный размер колонок"));
    connect(m_actWord, &QAction::triggered, this, [this] { exportGrid(TExportFormat::Word); });
    connect(m_actExcel, &QAction::triggered, this, [this] { exportGrid(TExportFormat::Excel); });
    connect(m_actCsv, &QAction::triggered, this, [this] { exportGrid(TExportFormat::Csv); });
    connect(m_actSelCols, &QAction::triggered, this, &TGridController::chooseColumns);
    connect(m_actSortCols, &QAction::triggered, this, &TGridController::chooseSort);
    connect(m_actOptimalWidth, &QAction::triggered, this, &TGridController::fitColumns);
    // Colours saved in the settings window repaint the list at once.
    connect(&TUserColorsNews::instance(), &TUserColorsNews::changed, this, [this](const TRowColorItems &items) {
        if (m_proxy->rowColorRule() == TRowColorRule::None)
            return;
        TRowColors colors = m_proxy->rowColors();
        colors.overlay(TRowColors::FromItems(items));
        setRowColors(colors, m_proxy->rowColorRule());
        m_view->viewport()->update();
    });
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view, &QWidget::customContextMenuRequested, this, &TGridController::showMenu);
}

TGridController::~TGridController() = default;

void TGridController::setSourceModel(QAbstractItemModel *model)
{
    m_source = model;
    m_proxy->setSourceModel(model);
    if (model) {
        // A new answer rebuilds the table's fields: the layout goes on again.
        connect(model, &QAbstractItemModel::modelReset, this, &TGridController::applyLayout, Qt::UniqueConnection);
    }
    applyLayout();
    // The list keeps the sort the user chose last time.
    if (model && m_proxy->gridSort().isEmpty())
        restoreGridSort();
}

void TGridController::setTable(TLStrItem *item)
{
    // A null item clears the source.
    setSourceModel(item ? item->DataSMt() : nullptr);
}

QStringList TGridController::tableFields() const
{
    // The list has one entry per source column in source order; the bookkeeping field stays as an
    // empty string so positions still match columns.
    QStringList out;
    if (!m_source)
        return out;
    for (int c = 0; c < m_source->columnCount(); ++c) {
        // The table's own bookkeeping field is never a column of a grid.
        const QString field = m_proxy->fieldNameOf(c);
        out << (field == kActionField ? QString() : field);
    }
    return out;
}

bool TGridController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::Close)
        saveLayout();
    return QObject::eventFilter(watched, event);
}

void TGridController::applyLayout()
{
    // The layout is saved when the window closes (the view may have been
    // placed into its window after the controller was made).
    if (m_watchedWindow != m_view->window()) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = m_view->window();
        m_watchedWindow->installEventFilter(this);
    }
    const QStringList fields = tableFields();
    TGridSettings &store = TGridSettings::Of(m_dm);
    // Only a real answer (one with rows) teaches the store new fields; a grid
    // seen for the first time gets its defaults from whatever fields it has.
    const bool rows = m_source && m_source->rowCount() > 0;
    // For example, an empty answer for a known grid leaves the store alone, while one for an
    // unknown grid still gets defaults from its fields; new rows take the header's default section
    // width.
    if (!fields.isEmpty() && (rows || !store.HasGrid(m_layoutName))) {
        QStringList named = fields;
        named.removeAll(QString());
        store.EnsureGrid(m_layoutName, named, m_view->horizontalHeader()->defaultSectionSize());
    }
    // True when at least one column of the layout exists in the current table.
    auto knows = [this](const QList<TGridColumn> &columns) {
        return std::any_of(columns.cbegin(), columns.cend(), [this](const TGridColumn &c) {
            return m_proxy->sourceColumnOf(c.fieldName) >= 0;
        });
    };
    QList<TGridColumn> shown = store.ShownColumns(m_layoutName);
    // Looks and titles come from every row, hidden ones included, so a column shown later already
    // has its font and title.
    m_proxy->setColumnLayout(store.Columns(m_layoutName));
    QHeaderView *header = m_view->horizontalHeader();
    // A layout that does not fit the table (an empty answer, an answer of
    // another kind) is not the user's choice: it is shown through the
    // program's own layout and never saved from there.
    m_borrowedLayout = !knows(shown);
    if (m_borrowedLayout) {
        shown = store.ShippedShownColumns(m_layoutName);
        if (!knows(shown)) {
            for (int c = 0; c < fields.size(); ++c)
                m_view->setColumnHidden(c, fields.at(c).isEmpty());
            fitTitles();
            Q_EMIT layoutApplied();
            return;
        }
    }
    QList<int> order;
    for (const TGridColumn &c : shown) {
        const int logical = m_proxy->sourceColumnOf(c.fieldName);
        // Fields missing from the table and repeated fields are skipped; a width of zero or less
        // keeps the section's current width.
        if (logical < 0 || order.contains(logical))
            continue;
        order << logical;
        if (c.width > 0)
            header->resizeSection(logical, c.width);
    }
    // Every source column that is not in the layout is hidden, the bookkeeping column included.
    for (int c = 0; c < fields.size(); ++c)
        m_view->setColumnHidden(c, !order.contains(c));
    // Each column is moved to its visual slot from the left. For order 3, 0, column 3 is moved to
    // slot 0 first; column 0, now at slot 1, then needs no move.
    for (int visual = 0; visual < order.size(); ++visual) {
        const int from = header->visualIndex(order.at(visual));
        if (from != visual)
            header->moveSection(from, visual);
    }
    // shown cannot be empty here because knows(shown) was true; both heights are read from its
    // first row only.
    const TGridColumn &first = shown.first();
    if (first.rowHeight > 0)
        m_view->verticalHeader()->setDefaultSectionSize(std::max(first.rowHeight, m_view->fontMetrics().height() + 4));
    if (first.fixRowHeight > 0)
        header->setFixedHeight(first.fixRowHeight);
    fitTitles();
    Q_EMIT layoutApplied();
}

void TGridController::fitTitles()
{
    // A stored width or height made for another font never clips a title.
    QHeaderView *header = m_view->horizontalHeader();
    int height = 0;
    for (int logical = 0; logical < header->count(); ++logical) {
        if (header->isSectionHidden(logical))
            continue;
        const QSize need = titleSize(header, logical);
        height = std::max(height, need.height());
        if (header->sectionSize(logical) < need.width())
            header->resizeSection(logical, need.width());
    }
    // Widths only grow. The header height is raised only when it already has a positive minimum
    // height, as after setFixedHeight, and that minimum is lower than a title needs.
    if (height > 0 && header->minimumHeight() > 0 && header->minimumHeight() < height)
        header->setFixedHeight(height);
}

void TGridController::fitColumns()
{
    // Each shown column as wide as its widest text (the rows on screen and
    // the title), the title never clipped.
    QHeaderView *header = m_view->horizontalHeader();
    for (int logical = 0; logical < header->count(); ++logical) {
        if (header->isSectionHidden(logical))
            continue;
        m_view->resizeColumnToContents(logical);
        const int need = titleSize(header, logical).width();
        // A title wider than the widest cell widens the column further.
        if (header->sectionSize(logical) < need)
            header->resizeSection(logical, need);
    }
}

bool TGridController::saveLayout()
{
    // What an empty answer or one the layout does not fit shows is never the
    // user's layout: saving it would hand the next start the wrong columns.
    if (!m_source || m_source->columnCount() == 0 || m_source->rowCount() == 0 || m_borrowedLayout)
        return false;
    QHeaderView *header = m_view->horizontalHeader();
    QList<TGridColumnState> shown;
    // Columns are collected in visual order, so columns the user dragged keep their places; hidden
    // ones are left out.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (logical < 0 || header->isSectionHidden(logical))
            continue;
        shown.append({m_proxy->fieldNameOf(logical), header->sectionSize(logical), m_proxy->columnFontText(logical),
                      m_proxy->headerFontText(logical)});
    }
    TGridSettings &store = TGridSettings::Of(m_dm);
    QStringList named = tableFields();
    named.removeAll(QString());
    // Every field of the table gets a row before the layout is stored, so fields left out of the
    // shown list remain as hidden rows.
    store.EnsureGrid(m_layoutName, named);
    // The header's current height is stored as the title row height.
    store.StoreLayout(m_layoutName, shown, m_view->verticalHeader()->defaultSectionSize(), header->height());
    QString error;
    // A failed write is shown to the user and gives false.
    if (!store.Save(&error)) {
        ShowMsg(error, TMsgKind::Error);
        return false;
    }
    return true;
}

void TGridController::switchLayout(const QString &layoutName)
{
    if (layoutName == m_layoutName)
        return;
    // The old layout is saved under the old name first; then the new name's layout and its saved
    // sort are applied.
    saveLayout();
    m_layoutName = layoutName;
    applyLayout();
    restoreGridSort();
}

void TGridController::setRowColors(const TRowColors &colors, TRowColorRule rule)
{
    m_proxy->setRowColors(colors, rule);
}

void TGridController::loadRowColors(TRowColorRule rule, const TRowColors &serviceColors)
{
    // Colours come from the user's settings, with the service's colours laid over them.
    TRowColors colors = TRowColors::FromSettings(m_dm.settings());
    colors.overlay(serviceColors);
    setRowColors(colors, rule);
}

void TGridController::setGridSort(const TGridSort &sort, bool store)
{
    m_proxy->setGridSort(sort);
    // A field sort shows no arrow, because the arrow marks a single column only.
    m_view->horizontalHeader()->setSortIndicatorShown(false);
    // The first row becomes current, at the first visual column.
    if (m_proxy->rowCount() > 0)
        m_view->setCurrentIndex(m_proxy->index(0, m_view->horizontalHeader()->logicalIndex(0)));
    if (store) {
        WriteGridSort(m_dm.settings(), m_section, m_layoutName, sort);
        m_dm.settings().sync();
    }
    Q_EMIT sorted();
}

void TGridController::restoreGridSort()
{
    // The restored sort is not written back to the settings it came from.
    setGridSort(ReadGridSort(m_dm.settings(), m_section, m_layoutName), false);
}

void TGridController::setPopupMenu(bool on)
{
    // Disconnecting first means that turning the menu on twice still leaves a single connection.
    disconnect(m_view, &QWidget::customContextMenuRequested, this, &TGridController::showMenu);
    if (on)
        connect(m_view, &QWidget::customContextMenuRequested, this, &TGridController::showMenu);
}

void TGridController::titleClicked(int logicalIndex)
{
    if (!m_titleClickSort || !m_source || m_source->rowCount() == 0)
        return;
    // The current record stays current.
    const QModelIndex current = m_proxy->mapToSource(m_view->currentIndex());
    const Qt::SortOrder order = m_proxy->sortByTitleClick(logicalIndex);
    QHeaderView *header = m_view->horizontalHeader();
    header->setSortIndicatorShown(true);
    header->setSortIndicator(logicalIndex, order);
    if (current.isValid())
        m_view->setCurrentIndex(m_proxy->mapFromSource(current));
    Q_EMIT sorted();
}

void TGridController::showMenu(const QPoint &pos)
{
    const bool rows = m_source && m_source->rowCount() > 0;
    // A multi-field sort is offered only over an in-memory table with rows, as chooseSort
    // requires.
    m_actSortCols->setEnabled(rows && m_proxy->table());
    m_actOptimalWidth->setEnabled(m_source && m_source->columnCount() > 0);
    m_actSelCols->setEnabled(m_source && m_source->columnCount() > 0);
    m_menu->popup(m_view->viewport()->mapToGlobal(pos));
}

bool TGridController::chooseColumns()
{
    if (!m_source || m_source->columnCount() == 0)
        return false;
    // The chooser starts from the widths and order currently shown.
    saveLayout(); // widths and order as they are now
    TFrmSelCols dlg(TGridSettings::Of(m_dm), m_layoutName, m_view->window());
    TArrowCursorDuringDialog arrow;
    if (dlg.exec() != QDialog::Accepted)
        return false;
    // The dialog changed the store, and applyLayout shows the result.
    applyLayout();
    return true;
}

bool TGridController::chooseSort()
{
    // Only over an in-memory table with rows.
    if (!m_proxy->table() || !m_source || m_source->rowCount() == 0)
        return false;
    QList<QPair<QString, QString>> columns;
    QHeaderView *header = m_view->horizontalHeader();
    // The dialog offers only visible columns, in their visual order, as field and title pairs.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical))
            columns.append({m_proxy->fieldNameOf(logical), m_proxy->titleOf(logical)});
    }
    TFrmSelSortCols dlg(columns, m_proxy->gridSort(), m_view->window());
    TArrowCursorDuringDialog arrow;
    if (dlg.exec() != QDialog::Accepted)
        return false;
    // The chosen sort replaces any title-click sort.
    setGridSort(dlg.result());
    return true;
}

TExportData TGridController::exportData() const
{
    TExportData data;
    if (!m_source)
        return data;
    QList<QPair<QString, QString>> fields;
    QHeaderView *header = m_view->horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical))
            fields.append({m_proxy->fieldNameOf(logical), m_proxy->titleOf(logical)});
    }
    if (TMemTable *t = m_proxy->table()) {
        // The rows in the order shown; the cells are read, never changed.
        std::vector<int> stored;
        // Each row shown is mapped to the stored record behind it, so the export follows the order
        // on screen.
        stored.reserve(size_t(m_proxy->rowCount()));
        for (int r = 0; r < m_proxy->rowCount(); ++r)
            stored.push_back(t->StoredRow(m_proxy->mapToSource(m_proxy->index(r, 0)).row()));
        return ExportDataFromTable(*t, exportName(), fields, std::move(stored));
    }
    QList<QStringList> texts;
    QStringList titles;
    for (const auto &f : fields)
        titles << f.second;
    // Without a table the first row holds the titles, followed by the display texts of the visible
    // columns in visual order.
    texts << titles;
    for (int r = 0; r < m_proxy->rowCount(); ++r) {
        QStringList row;
        for (int visual = 0; visual < header->count(); ++visual) {
            const int logical = header->logicalIndex(visual);
            if (!header->isSectionHidden(logical))
                row << m_proxy->index(r, logical).data().toString();
        }
        texts << row;
    }
    return ExportDataFromTexts(exportName(), texts);
}

QString TGridController::exportGrid(TExportFormat format, const QString &name)
{
    if (!m_source)
        return {};
    // An empty list exports nothing and shows a warning.
    if (m_source->rowCount() == 0) {
        ShowMsg(QStringLiteral("Таблица не содержит данных."), TMsgKind::Warning);
        return {};
    }
    const TExportData data = exportData();
    const QString temp = privateTempFolder();
    // Excel files go to the private temporary folder; Word and CSV files go to the export folder
    // in the home folder.
    const QString folder = format == TExportFormat::Excel ? temp : exportFolder();
    QString error;
    const QString path = runBusy(QStringLiteral("Ждите...\n\rИдет экспорт."), [&] {
        return ExportToFolder(format, data, folder, name, temp, &error);
    });
    // An empty path means the export failed; the message names the format and adds the error text.
    if (path.isEmpty()) {
        static const char *what[] = {"Ошибка экспорта в Excel.", "Ошибка экспорта в Word.", "Ошибка экспорта в CSV."};
        ShowMsg(QString::fromUtf8(what[int(format)]) + QStringLiteral("\r\n") + error, TMsgKind::Error);
        return {};
    }
    // Word and CSV files go to a folder the user does not see otherwise: the message says where.
    if (format != TExportFormat::Excel)
        ShowMsg(QStringLiteral("Экспортировано в файл: \r\n") + QDir::toNativeSeparators(path), TMsgKind::Information);
    // CSV files are never opened; Word and Excel files are opened unless opening is switched off.
    if (format != TExportFormat::Csv)
        openFile(path);
    return path;
}

QString TGridController::exportFolder() const
{
    const QString folder = QDir(m_dm.homeFolder()).filePath(QStringLiteral("Экспорт"));
    // The folder is created when missing; an existing one is left as it is.
    QDir().mkpath(folder);
    return folder;
}

void TGridController::openFile(const QString &path)
{
    if (!g_openExported)
        return;
    // When no program opens the file, a warning is shown with the path where the file was saved.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        ShowMsg(QStringLiteral("Файл сохранён, но открыть его не удалось: нет программы для файлов этого типа.\r\n")
                    + QDir::toNativeSeparators(path),
                TMsgKind::Warning);
}

} // namespace velaris::gui
