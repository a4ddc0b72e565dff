/*
 * Turns declaration facts into window decisions and fixes up a declaration model that has just
 * been read. ButtonStates turns status and rights into a named on/off list. ReasonMode turns the
 * version reason into a panel-and-commands description, and ReasonItems with ReasonOfItem map
 * radio texts to stored codes. The model helpers start from goods::DeclarationRecord or
 * goods::GoodsContainer and do nothing when these are absent. ApplyLoadFixups runs
 * ApplyGoodsFixups first, then writes the payer-mode or inspector-mode marks through RecordValue.
 */
#include "declaration/DeclarationRules.h"

#include "declaration/DeclarationFormat.h"
#include "declaration/GoodsItems.h"
#include "declaration/MnsDocument.h"

namespace velaris::decl {

namespace {

// Exact, case-sensitive match of the status against each listed code; an empty list gives false.
bool in(const QString &status, std::initializer_list<const char *> codes)
{
    for (const char *c : codes)
        if (status == QLatin1String(c))
            return true;
    return false;
}

// A goods flag counts as set for "1" or any case of "true"; "0", "false", empty and any other text
// count as unset.
bool isSet(const QString &text) { return text == u"1" || text.compare(u"true", Qt::CaseInsensitive) == 0; }

} // namespace

QString StatusLineText(const QString &statusName)
{
    // An empty name gives an empty line rather than the caption with an empty status.
    if (statusName.isEmpty())
        return {};
    QString line = QStringLiteral("<FONT  size=\"10\"   face=\"Tahoma\" >Статус заявления: </FONT>"
                                  "<FONT  size=\"11\" color=\"#0000FF\" size=\"12\"><B>$$$</B></FONT>");
    // The name is HTML-escaped before it replaces the $$$ placeholder, so a name like "A&B" lands
    // inside the bold tag as "A&amp;B".
    return line.replace(QLatin1String("$$$"), statusName.toHtmlEscaped());
}

// Only "-1" is mapped, to "1"; every other code, empty included, is returned unchanged.
QString StoredStatus(const QString &code) { return code == u"-1" ? QStringLiteral("1") : code; }

// Each entry is evaluated on its own from the facts, in a fixed order. Example: status "2", not
// payer mode, not viewing-only, inspection level 3 gives BtnSetWorkStatus on, BtnAccept on and
// btnsave off.
QList<TControlState> ButtonStates(const TButtonFacts &f)
{
    const QString &s = f.status;
    // True when the user is not restricted to viewing; BtnRevoke, BtnSetWorkStatus, BtnZeroRateNDS
    // and BtnCancelZeroRate all require it.
    const bool noView = !f.viewingOnly;
    // payerMode widens only BtnLogic, BtnSaveAs and BtnPrint. btnNotification needs status "4"
    // with present type "1" or status "17" with present type "2", and never turns on for a
    // declaration from another inspection.
    return {
        {QStringLiteral("BtnLogic"), in(s, {"0", "1", "4", "5", "6"}) || f.payerMode},
        {QStringLiteral("btnsave"), in(s, {"0", "1"})},
        {QStringLiteral("BtnSaveAs"), in(s, {"0", "1", "4", "5", "6"}) || f.payerMode},
        {QStringLiteral("BtnPrint"), in(s, {"0", "1", "2", "4", "5", "6"}) || f.payerMode},
        {QStringLiteral("BtnAccept"), in(s, {"1", "2"})},
        {QStringLiteral("BtnPayments"), in(s, {"0", "1", "2", "4", "5", "6"})},
        {QStringLiteral("BtnRevoke"), in(s, {"0", "1", "4", "5", "6", "7"}) && noView},
        {QStringLiteral("PnlItemButtons"), in(s, {"0", "1"})},
        {QStringLiteral("BtnSetWorkStatus"), in(s, {"2", "4", "16"}) && noView && f.inspectionLevel == 3},
        {QStringLiteral("BtnZeroRateNDS"), noView && s != u"15" && !f.zeroRate},
        {QStringLiteral("BtnCancelZeroRate"), noView && f.zeroRate},
        {QStringLiteral("BtnReject"), in(s, {"0", "1", "2", "3", "16"})},
        {QStringLiteral("btnNotification"),
         !f.fromOtherInspection && ((s == u"4" && f.presentType == u"1") || (s == u"17" && f.presentType == u"2"))},
        {QStringLiteral("BtnDisconDecl"), !f.fromOtherInspection && in(s, {"0", "1", "2"})},
        {QStringLiteral("btnAddScanDoc"), in(s, {"0", "1"}) && f.presentType == u"1"},
    };
}

bool ButtonRuleShows(const QString &name)
{
    // Case-sensitive membership test over four names from ButtonStates; the same name in another
    // case gives false.
    static const QStringList shown = {QStringLiteral("PnlItemButtons"), QStringLiteral("BtnCancelZeroRate"),
                                      QStringLiteral("btnNotification"), QStringLiteral("btnAddScanDoc")};
    return shown.contains(name);
}

const QStringList &PriceIncreaseFields()
{
    // Built once on first call and returned by reference. ReasonMode shows the PI_ fields under
    // reason "5" and the PREV_ fields under "4" and "6"; the SOURCE_ fields belong to no mode
    // here.
    static const QStringList fields = {QStringLiteral("PI_MARK_NUM"),      QStringLiteral("PI_MARK_DATE"),
                                       QStringLiteral("PI_MONTH"),         QStringLiteral("PI_YEAR"),
                                       QStringLiteral("SOURCE_MARK_NUM"),  QStringLiteral("SOURCE_MARK_DATE"),
                                       QStringLiteral("PREV_MARK_NUM"),    QStringLiteral("PREV_MARK_DATE")};
    return fields;
}

TReasonMode ReasonMode(const QString &reason)
{
    // Any reason other than "4", "5" or "6", including "1" and empty, keeps the TReasonMode
    // defaults: panel hidden, no fields, every command enabled and add/delete in the context menu.
    TReasonMode m;
    m.reason = reason;
    if (reason == u"5") {
        m.panelShown = true;
        m.caption = QStringLiteral("Режим увеличения цены.");
        m.fields = {QStringLiteral("PI_MARK_NUM"), QStringLiteral("PI_MARK_DATE"), QStringLiteral("PI_MONTH"),
                    QStringLiteral("PI_YEAR")};
        m.labels = {{QStringLiteral("PI_MARK_NUM"), QStringLiteral("Номер отметки о регистрации заявления:")},
                    {QStringLiteral("PI_MARK_DATE"), QStringLiteral("Дата отметки о регистрации заявления:")},
                    {QStringLiteral("PI_MONTH"), QStringLiteral("Месяц увеличения цены:")},
                    {QStringLiteral("PI_YEAR"), QStringLiteral("Год:")}};
        // Price increase: existing items can only be edited; adding, copying, removing and
        // recalculating are off.
        m.add = m.addCopy = m.remove = m.recalc = TCommandRule::Disable;
        m.edit = TCommandRule::Enable;
        m.menuAddRemove = false;
    } else if (reason == u"6") {
        m.panelShown = true;
        m.caption = QStringLiteral("Режим частичного возврата.");
        m.fields = {QStringLiteral("PREV_MARK_NUM"), QStringLiteral("PREV_MARK_DATE")};
        m.labels = {{QStringLiteral("PREV_MARK_NUM"), QStringLiteral("Номер отметки о регистрации")},
                    {QStringLiteral("PREV_MARK_DATE"), QStringLiteral("Дата отметки о регистрации:")}};
        // Partial return: existing items may be edited or removed, but nothing is added, copied or
        // recalculated.
        m.add = m.addCopy = m.recalc = TCommandRule::Disable;
        m.remove = m.edit = TCommandRule::Enable;
        m.menuAddRemove = false;
    } else if (reason == u"4") {
        m.panelShown = true;
        m.caption = QStringLiteral("Режим замены ранее представленного.");
        m.fields = {QStringLiteral("PREV_MARK_NUM"), QStringLiteral("PREV_MARK_DATE")};
        m.labels = {{QStringLiteral("PREV_MARK_NUM"), QStringLiteral("Номер отметки о регистрации предыдущего заявления")},
                    {QStringLiteral("PREV_MARK_DATE"), QStringLiteral("Дата отметки о регистрации предыдущего заявления:")}};
        // Replacement shows the panel but leaves the item commands as they are, while still taking
        // add and delete out of the context menu.
        m.add = m.addCopy = m.edit = m.remove = m.recalc = TCommandRule::Keep;
        m.menuAddRemove = false;
    }
    return m;
}

const QStringList &ReasonItems()
{
    static const QStringList items = {QStringLiteral("1 - Первичный"), QStringLiteral("4 - Взамен"),
                                      QStringLiteral("5 - Увеличение цены"), QStringLiteral("6 - Частичный возврат")};
    return items;
}

// Takes the first character, so "4 - Взамен" gives "4"; this holds because every item of
// ReasonItems starts with a one-digit code. An empty text gives empty.
QString ReasonOfItem(const QString &itemText) { return itemText.left(1); }

TMnsAttribute *RecordValue(const TMnsObject &root, const QString &controlName)
{
    TMnsObject *record = goods::DeclarationRecord(root);
    if (!record)
        return nullptr;
    // Linear scan of the record's own attributes that skips non-values and compares the form
    // control name case-insensitively; the first match wins.
    for (qsizetype i = 0; i < record->AttributeCount(); ++i) {
        TMnsAttribute *a = record->Attribute(i);
        if (a->IsValue() && a->FormControlName().compare(controlName, Qt::CaseInsensitive) == 0)
            return a;
    }
    return nullptr;
}

void ApplyShownMarksFromValues(TMnsObject &root, bool fromFile)
{
    TMnsObject *record = goods::DeclarationRecord(root);
    if (!record)
        return;
    if (TMnsAttribute *format = record->FindByTag(QStringLiteral("format_version")))
        format->SetValue(fromFile && format->GetXmlText().contains(kOldFormatVersion) ? kOldFormatVersion : kFormatVersion);
    if (TMnsAttribute *reason = record->FindByTag(QStringLiteral("version_reason_id"))) {
        const QString r = reason->GetXmlText();
        // Only "4", "5" and "6" survive; any other reason text, empty included, becomes "1".
        reason->SetValue(r == u"4" || r == u"5" || r == u"6" ? r : QStringLiteral("1"));
    }
}

bool HasSection3(const TMnsObject &root)
{
    TMnsObject *record = goods::DeclarationRecord(root);
    const TMnsAttribute *section = record ? record->FindRec(QStringLiteral("NDS_DECL_PART_3")) : nullptr;
    // True only when an NDS_DECL_PART_3 record exists and holds at least one child object.
    return section && section->ChildObjects().Count() > 0;
}

void NormaliseGoodsFlags(TMnsObject &root, const QString &reason)
{
    TMnsAttribute *goods = goods::GoodsContainer(root);
    if (!goods)
        return;
    // Reason "1" clears both flags, "5" only in-return and "6" only new-price; "4" and any other
    // reason clear nothing. Only cells that read as set are written.
    const bool clearReturned = reason == u"1" || reason == u"5";
    const bool clearIncreased = reason == u"1" || reason == u"6";
    for (int i = 0; i < goods->ChildObjects().Count(); ++i) {
        const TMnsObject &item = *goods->ChildObjects().Object(i);
        if (clearReturned && isSet(goods::GoodsCell(item, goods::kColInReturn)))
            goods::SetGoodsFlag(item, goods::kColInReturn, QStringLiteral("0"));
        if (clearIncreased && isSet(goods::GoodsCell(item, goods::kColNewPrice)))
            goods::SetGoodsFlag(item, goods::kColNewPrice, QStringLiteral("0"));
    }
}

void ApplyGoodsFixups(TMnsObject &root)
{
    // Read before renumbering because Renumber takes the reason text; with no such value an empty
    // reason is passed.
    const TMnsAttribute *reason = RecordValue(root, QStringLiteral("version_reason_id"));
    if (TMnsAttribute *goods = goods::GoodsContainer(root)) {
        // Numbered already (as a declaration written by the program is): nothing to write.
        bool numbered = true;
        // Stops at the first row whose column 1 is not its 1-based position, so rows "1", "2", "4"
        // fail at the third. An empty goods list counts as numbered.
        for (int i = 0; numbered && i < goods->ChildObjects().Count(); ++i)
            numbered = goods::GoodsCell(*goods->ChildObjects().Object(i), 1) == QString::number(i + 1);
        if (!numbered)
            goods->Renumber(reason ? reason->GetText() : QString());
        // Values are read as the grid holds them; an attribute is made only to change one.
        auto set = [](const TMnsObject &item, int column, const char *value) {
            // Flag columns go through SetGoodsFlag; any other column is written only if
            // GoodsColumn finds an attribute for it.
            if (column == goods::kColNewPrice || column == goods::kColInReturn)
                goods::SetGoodsFlag(item, column, QLatin1String(value));
            else if (TMnsAttribute *a = goods::GoodsColumn(item, column))
                a->SetValue(QLatin1String(value));
        };
        for (int i = 0; i < goods->ChildObjects().Count(); ++i) {
            const TMnsObject &item = *goods->ChildObjects().Object(i);
            // An empty column 20 becomes "0" only when the item's nds_type is "1"; items of other
            // types keep the empty cell.
            if (goods::GoodsCell(item, 20).isEmpty()) {
                const TMnsAttribute *type = item.FindByTag(QStringLiteral("nds_type"));
                if (type && type->GetText() == u"1")
                    set(item, 20, "0");
            }
            if (goods::GoodsCell(item, goods::kColNewPrice).isEmpty())
                set(item, goods::kColNewPrice, "false");
            const QString returned = goods::GoodsCell(item, goods::kColInReturn);
            // In-return is brought to "0" or "1": empty or any case of "false" gives "0", and any
            // case of "true" gives "1". Any other text, including "0" and "1", is left alone.
            if (returned.isEmpty() || returned.compare(u"false", Qt::CaseInsensitive) == 0) {
                if (returned != u"0")
                    set(item, goods::kColInReturn, "0");
            } else if (returned.compare(u"true", Qt::CaseInsensitive) == 0) {
                set(item, goods::kColInReturn, "1");
            }
        }
    }
}

void ApplyLoadFixups(TMnsObject &root, const TLoadFacts &facts)
{
    // Without a declaration record nothing is touched, not even the goods.
    if (!goods::DeclarationRecord(root))
        return;
    // Goods fix-ups run in both modes, before payer mode returns early.
    ApplyGoodsFixups(root);
    TMnsAttribute *presentType = RecordValue(root, QStringLiteral("PRESENT_TYPE"));
    // Payer mode overwrites TAX_DEPARTMENT with the registering body even if it holds a value and
    // empties PRESENT_TYPE, skipping the inspector marks.
    if (facts.payerMode) {
        if (TMnsAttribute *body = RecordValue(root, QStringLiteral("TAX_DEPARTMENT")))
            body->SetValue(facts.registeringBody);
        if (presentType)
            presentType->SetValue(QString());
        return;
    }
    // Inspector mode fills the inspector name, and PRESENT_TYPE with "1", only where they are
    // empty, so values read from the file are kept.
    if (TMnsAttribute *inspector = RecordValue(root, QStringLiteral("P2_INSPECTOR_NAME")); inspector
        && inspector->GetText().isEmpty())
        inspector->SetValue(facts.inspectorName);
    if (presentType && presentType->GetText().isEmpty())
        presentType->SetValue(QStringLiteral("1"));
}

} // namespace velaris::decl
