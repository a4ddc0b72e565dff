#pragma once
// TFrmEdItem ("Редактирование"): one goods item of the declaration in three
// panels ("Сведения о товаре", "Сведения об акцизах", "Сведения об НДС"),
// recalculated as its fields change. The declaration window fills it from the
// item (ItemToEditor), opens it modally and stores it back (EditorToItem).
#include "declaration/GoodsItems.h"
#include "controls/ChangeTracker.h"

#include <QDialog>
#include <QHash>
#include <functional>

class QGridLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QTableWidget;

namespace velaris {
class TClassifierSource;
class TMemTable;
}

namespace velaris::gui {

class TClSlMtEdit;
class TRadioGroup;

class TFrmEdItem : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmEdItem(TClassifierSource *classifiers, QWidget *parent = nullptr);

    // What the item window asks of its declaration.
    struct TContext {
        std::function<goods::TCurrencyFacts()> facts;   // the declaration's dates and version reason
        goods::TRateLookup rates;                        // ExchangeRate and CurrencyUnits
        goods::TReducedRateLookup reduced;               // the reduced VAT rates by commodity code
        // Payer mode: keeps a typed rate in the exchange-rate cache; false when it could not be saved.
        std::function<bool(const QString &code, const QString &date, const QString &rate)> keepTypedRate;
        // The transport documents may be edited (the item's description has them).
        bool transportDocuments = true;
    };
    TContext context;

    bool PriceIncreaseMode = false;  // the version reason is 5 while the item is edited
    bool PartialReturnMode = false;  // the version reason is 6
    // The guard of Recalculate: false while a calculation or an excise type change writes the fields.
    bool CalcArmed = true;

    // The fields as a whole (ItemToEditor and EditorToItem go through these).
    void SetFields(const goods::TItemFields &fields);
    goods::TItemFields Fields() const;

    // A field's value in grid form, and a grid value put into a field.
    QString EditorValue(const QString &name) const;
    void SetEditorValue(const QString &name, const QString &text);

    QString Currency() const;
    bool IsDenominated() const;
    // The item arithmetic over the fields (nothing while CalcArmed is false).
    void Recalculate();
    // The rate and units lookup: C8 (when empty) and kol_unit, then Recalculate.
    void LookupRateAndUnits();
    // The general VAT order with a commodity code of the reduced rates: C18
    // takes its rate and the item is recalculated (C3 left, or a recalculation).
    void ApplyReducedRate();

    // The focus goes to C1 and the window scrolls to its top once it is shown.
    void ArmFocus() { m_focusArmed = true; }
    // Enabling by the two modes (after the fields are set).
    void ApplyModes();

    // "Сохранить": the dates checked, defaults of hidden fields, the typed rate
    // kept (payer mode); closes with OK. False when the window stays open.
    bool Save();

    // The transport-document list and its three commands.
    QTableWidget *TransportList() const { return m_transport; }
    void AddTransportDocument();
    void EditTransportDocument();
    void DeleteTransportDocument();

    // The data module's reference book menu ("Справочники"); the button is hidden without one.
    void setSprMenu(QMenu *menu);
    // The goods table "tov" of the installation: rows of Index (excise type),
    // name (a field), visible and default; null when there is none.
    std::function<const TMemTable *()> goodsTable;

    QWidget *field(const QString &name) const { return m_fields.value(name); }
    // Closing: asks first when something was changed.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    QWidget *addRow(QGridLayout *grid, int row, const QString &label, QWidget *control, const QString &rowName = {});
    QLineEdit *decimalField(const QString &name, int decimals, QWidget *parent);
    TClSlMtEdit *lookupField(const QString &name, const QString &table, bool freeValues, QWidget *parent);
    void exciseTypeChosen(int index);
    void vatTypeChosen(int index);
    void showExciseFields(int type);
    void fillTransportList(const QList<QPair<QString, QString>> &docs);
    QList<QPair<QString, QString>> transportRows() const;
    void updateCurrencyLabels();
    QString text(const QString &name) const;
    void setText(const QString &name, const QString &text);

    QHash<QString, QWidget *> m_fields;
    QHash<QString, QLabel *> m_labels;
    QHash<QString, QWidget *> m_exciseRows; // the rows of the excise panel by field name
    TRadioGroup *m_excise = nullptr;
    TRadioGroup *m_vat = nullptr;
    QTableWidget *m_transport = nullptr;
    QList<QPushButton *> m_transportButtons;
    QPushButton *m_btnSpr = nullptr;
    QScrollArea *m_scroll = nullptr;
    TChangeObject m_tracker;
    bool m_focusArmed = false;
    bool m_settingExciseType = false;
};

} // namespace velaris::gui
