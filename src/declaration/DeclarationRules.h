#pragma once
// What the declaration window decides from the declaration's status, the
// user's rights and the version reason, and the fix-ups it applies to a
// declaration just read: rules over texts and the document model, kept apart
// from the widgets so that the window and the tests read one table.
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace velaris {
class TMnsObject;
class TMnsAttribute;
} // namespace velaris

namespace velaris::decl {

// ---------------------------------------------------------------- status

// The status line shown for a status text ("locate" of the status book); empty for none.
QString StatusLineText(const QString &statusName);
// The status as SetStatus stores it ("-1" becomes "1").
QString StoredStatus(const QString &code);

// What the enabling of the window's buttons depends on.
struct TButtonFacts {
    QString status;
    bool payerMode = false;
    bool viewingOnly = false;        // the user has function 15
    int inspectionLevel = 0;
    bool zeroRate = false;           // the zero-rate decision is in force
    bool fromOtherInspection = false;
    QString presentType;
};

// One control of the window and whether the rule enables (or shows) it.
struct TControlState {
    QString name;
    bool on = false;
};

// The enabling table, by the controls' object names: BtnLogic, btnsave,
// BtnSaveAs, BtnPrint, BtnAccept, BtnPayments, BtnRevoke, PnlItemButtons,
// BtnSetWorkStatus, BtnZeroRateNDS, BtnCancelZeroRate, BtnReject,
// btnNotification, BtnDisconDecl, btnAddScanDoc.
QList<TControlState> ButtonStates(const TButtonFacts &facts);
// Whether a control named in ButtonStates is shown rather than enabled by its rule.
bool ButtonRuleShows(const QString &name);

// ---------------------------------------------------------------- version reason

enum class TCommandRule { Keep, Enable, Disable };

// What a version reason makes of the price-increase/replacement panel and the item commands.
struct TReasonMode {
    QString reason;
    bool panelShown = false;
    QString caption;                 // the mode caption of PnlRP
    QStringList fields;              // the fields of PnlRP shown
    QList<QPair<QString, QString>> labels; // label texts of the shown fields (field, text)
    TCommandRule add = TCommandRule::Enable, addCopy = TCommandRule::Enable, edit = TCommandRule::Enable,
                 remove = TCommandRule::Enable, recalc = TCommandRule::Enable;
    bool menuAddRemove = true;       // the grid's context menu: add and delete
};
TReasonMode ReasonMode(const QString &reason);
// The fields of PnlRP, in their order.
const QStringList &PriceIncreaseFields();

// The radio items of the version reason, and the stored value of an item ("1 - Первичный" gives "1").
const QStringList &ReasonItems();
QString ReasonOfItem(const QString &itemText);

// ---------------------------------------------------------------- load fix-ups

// What the fix-ups need besides the model.
struct TLoadFacts {
    bool payerMode = false;
    QString inspectorName;          // inspector mode: the signed-in inspector
    QString registeringBody;        // payer mode: the options' registering body
};

// The fix-ups of the goods after every load: rows renumbered (version
// reasons 1 and 4), an exempt item's empty VAT sum "0", an empty column 21
// "false", column 22 "0" or "1".
void ApplyGoodsFixups(TMnsObject &root);
// ApplyGoodsFixups and the mode's marks (payer mode: the registering body, no
// PRESENT_TYPE; inspector mode: the inspector's name and PRESENT_TYPE "1" when empty).
void ApplyLoadFixups(TMnsObject &root, const TLoadFacts &facts);

// The normalised flags of the goods under a version reason: column 22 set
// ("1", "true") becomes "0" under 1 and 5, column 21 under 1 and 6.
void NormaliseGoodsFlags(TMnsObject &root, const QString &reason);

// The format mark and the version reason a declaration shows, as
// decl::ApplyShownMarks sets them, read from the record's own values instead
// of the writer's output (the same marks: the writer writes these values).
void ApplyShownMarksFromValues(TMnsObject &root, bool fromFile);
// Whether the declaration has a section 3 record.
bool HasSection3(const TMnsObject &root);

// The value attribute of the declaration record bound to a control name; nullptr when none.
TMnsAttribute *RecordValue(const TMnsObject &root, const QString &controlName);

} // namespace velaris::decl
