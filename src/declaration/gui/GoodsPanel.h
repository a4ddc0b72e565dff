#pragma once
// The goods of the declaration window: the grid of items with its row
// colours, the item commands that go through the item window, and the totals
// panel kept under its columns. The window hands in what the goods depend on
// (the model, the version reason, the currency) and forwards its commands.
#include "declaration/DeclarationRules.h"
#include "declaration/GoodsItems.h"

#include <QObject>
#include <QSet>

#include <functional>

class QAction;
class QWidget;

namespace velaris {
class TDMTv;
class TMnsObject;
} // namespace velaris

namespace velaris::gui {

class TFrmEdItem;
class TStringGrid;
class TWidgetHost;

// What the goods read from the window around them.
struct TGoodsContext {
    std::function<TMnsObject *()> root;           // the declaration model (null before one is built)
    std::function<QString()> versionReason;       // "1" when none is chosen
    std::function<QString()> currency;            // the declaration's currency from the window's fields
    std::function<bool()> readOnly;
    std::function<QString()> standardVatRate;     // may be empty: "20"
    using TKeepTypedRate = std::function<bool(const QString &code, const QString &date, const QString &rate)>;
    // What keeps a rate typed in the item window: empty where typed rates are
    // not kept (the inspector's rates come from the service).
    std::function<TKeepTypedRate()> typedRateKeeper;
    // After an item was stored from the item window.
    std::function<void()> itemStored;
};

class TGoodsPanel : public QObject
{
    Q_OBJECT
public:
    // form: the scroll box's contents (the grid, the item buttons and the totals panel are there).
    TGoodsPanel(TDMTv &dm, QWidget *form, TWidgetHost &host, TFrmEdItem *item, TGoodsContext context, QObject *parent);

    TStringGrid *Grid() const { return m_grid; }
    int ItemCount() const;
    int CurrentItemRow() const { return m_current; }
    // The item the commands work on (-1: none), also made the grid's current row.
    void SetCurrentItemRow(int row);

    // --- the item commands
    void AddItemA();
    void AddCurrentA();
    void EditItemA();
    void DeleteItemA();
    // Recalculates every item keeping their flags (a new rate date or currency).
    void RecalculateAllItems(bool fromReason);
    void ItemToEditor(bool fromReason);
    void EditorToItem();

    // --- totals
    void RecomputeTotals();
    // Places the totals under their columns as the grid scrolls.
    void PlaceTotals();
    void HideTotals();

    // --- opening and the window's modes
    // Sums read before the currency was known, shown in the currency's form.
    void ShowSumsIn(const QString &currency);
    // The currency in the titles of columns 15, 19 and 20.
    void ShowCurrencyInTitles(const QString &currency);
    void ShowTransportColumns();
    // Column widths as the last closing saved them ("w0,w1,..."), the settings' row colours, the totals.
    void PrepareOpening(const QString &savedWidths);
    QString ColumnWidths() const;
    // The item commands a version reason allows.
    void ApplyReasonRules(const decl::TReasonMode &mode);
    void SetReadOnly(bool on);

    // --- the close question: changed since the last reset
    bool Changed() const { return m_changed; }
    void ResetChanged() { m_changed = false; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TMnsAttribute *goodsContainer() const;
    bool editCurrentItem(bool fromReason, bool removeOnCancel);
    // Double click and Enter on a row: the row's item in the item window, when editing is open.
    void editFromGrid(int gridRow);
    QWidget *formControl(const char *name) const;

    TDMTv &m_dm;
    QWidget *m_form;
    TWidgetHost &m_host;
    TFrmEdItem *m_item;
    TGoodsContext m_context;
    TStringGrid *m_grid;
    QAction *m_menuAdd = nullptr, *m_menuEdit = nullptr, *m_menuDelete = nullptr;
    int m_current = -1;
    QSet<QPair<int, int>> m_markedSums; // (item, column) of sums marked unreadable
    bool m_changed = false;
};

} // namespace velaris::gui
