/*
 * Runs the dialog in which a declaration is entered or viewed, in inspector mode or in payer mode
 * depending on the data module's work type. The constructor assembles the tool bars, a scroll area
 * holding the generated form, a status line, a widget host that makes additional-sheet
 * sub-windows, the item window and the goods panel. It then runs the wire* steps, which find
 * controls by object name. The model in m_root, m_readOnly and m_revoked are shared by most
 * methods. Field values are read through ControlText by control name. That is how the button
 * rules, the version reason and the currency are worked out. Goods work is delegated to the goods
 * panel.
 */
#include "declaration/gui/DeclarationWindow.h"

#include "base/DataModule.h"
#include "base/DeclarationCalls.h"
#include "base/ExchangeRates.h"
#include "common/Messenger.h"
#include "controls/BusyCall.h"
#include "controls/ClassifierEdit.h"
#include "controls/DateEdit.h"
#include "controls/InputRoutines.h"
#include "controls/RadioGroup.h"
#include "declaration/DeclarationFormat.h"
#include "declaration/DeclarationRules.h"
#include "declaration/MnsDocument.h"
#include "declaration/gui/DateFields.h"
#include "declaration/gui/DeclarationForm.h"
#include "declaration/gui/DeclarationToolbars.h"
#include "declaration/gui/GoodsPanel.h"
#include "declaration/gui/ItemWindow.h"
#include "declaration/gui/StringGrid.h"
#include "declaration/gui/WidgetHost.h"
#include "document/MemTable.h"
#include "service/ServiceCall.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace velaris::gui {

namespace {

// Settings section under which reject stores the goods grid column widths.
const QString kSection = QStringLiteral("TFormTv");
const QString kCaptionEdit = QStringLiteral("Ввод и редактирование заявления");
const QString kCaptionView = QStringLiteral("Просмотр заявления");
// The colour of a radio group that holds the focus.
constexpr int kFocusedGroupBgr = 8454143;

// Unpacks a colour packed with red in the lowest byte, green in the next and blue in the third.
// For example, 0x123456 gives red 0x56, green 0x34 and blue 0x12.
QColor colourOfBgr(int bgr) { return QColor(bgr & 0xff, (bgr >> 8) & 0xff, (bgr >> 16) & 0xff); }

} // namespace

TFormTv::TFormTv(TDMTv &dm, TServiceClient *service, QWidget *parent)
    : QDialog(parent), m_dm(dm), m_service(service), m_rates(std::make_unique<TExchangeRates>(dm, service))
{
    setObjectName(QStringLiteral("FormTv"));
    setWindowTitle(kCaptionEdit);
    setSizeGripEnabled(true);
    // Exchange-rate network lookups run through runBusyVoid with an empty caption.
    m_rates->runNetwork = [](const std::function<void()> &work) { runBusyVoid(QString(), work); };

    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    // The tool bars' close button calls this dialog's reject, so closing that way also passes
    // through the unsaved-change question in reject.
    m_toolbars = new TDeclarationToolbars(this, [this] { reject(); });
    v->addWidget(m_toolbars->Inspector());
    v->addWidget(m_toolbars->Payer());

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("ScrollBox"));
    m_scroll->setWidgetResizable(true);
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("PnlScroll"));
    // Every control that later code finds by object name is created here, so this call must come
    // before any of those lookups.
    BuildDeclarationForm(m_content, &m_dm);
    // With the scroll area resizing its widget, this minimum width makes a narrow window scroll
    // horizontally instead of squeezing the form.
    m_content->setMinimumWidth(1060);
    m_scroll->setWidget(m_content);
    // Wheel events on the viewport are taken over in eventFilter.
    m_scroll->viewport()->installEventFilter(this);
    v->addWidget(m_scroll, 1);

    m_statusBar = new QLabel(this);
    m_statusBar->setObjectName(QStringLiteral("StatusBar"));
    m_statusBar->setContentsMargins(6, 2, 6, 2);
    v->addWidget(m_statusBar);

    // The host makes TFrmDeclAdd sub-windows through makeSheet, which hands each sheet to m_sheets
    // only once wireSheets has created it.
    auto factories = std::make_shared<TSubWindowFactories>();
    (*factories)[QStringLiteral("TFrmDeclAdd")] = [this](QWidget *area) { return makeSheet(area); };
    m_host = std::make_unique<TWidgetHost>(m_content, factories);
    // The version-reason group must be found before wireControls connects to its signal.
    m_reason = m_content->findChild<TRadioGroup *>(QStringLiteral("version_reason_id"));

    m_item = new TFrmEdItem(&m_dm, this);
    m_item->context.facts = [this] { return CurrencyFacts(); };
    m_item->context.rates = [this](const QString &code, const QString &date) { return m_rates->Lookup(code, date); };
    // When the reduced-rate list is missing, ReducedRateLookup is given a null table.
    m_item->context.reduced = [this](const QString &code) {
        TLStrItem *t = m_dm.LList().Items().Find(QStringLiteral("reduced_rate_nds"));
        return goods::ReducedRateLookup(t ? &t->MemTable() : nullptr)(code);
    };
    // Returns null when the data module holds no "tov" list.
    m_item->goodsTable = [this]() -> const TMemTable * {
        TLStrItem *t = m_dm.LList().Items().Find(QStringLiteral("tov"));
        return t ? &t->MemTable() : nullptr;
    };

    // Each callback reads the form's state at the moment it is called, not at construction.
    TGoodsContext goodsContext;
    goodsContext.root = [this] { return m_root.get(); };
    goodsContext.versionReason = [this] { return VersionReason(); };
    goodsContext.currency = [this] { return DeclarationCurrency(); };
    goodsContext.readOnly = [this] { return m_readOnly; };
    // Gives an empty rate when no StandardVatRate function has been set.
    goodsContext.standardVatRate = [this] { return StandardVatRate ? StandardVatRate() : QString(); };
    // A rate typed in the item window is kept in the payer's own rate cache; the inspector's come from the service.
    goodsContext.typedRateKeeper = [this]() -> TGoodsContext::TKeepTypedRate {
        // In inspector mode the keeper is an empty function, so typed rates are not kept.
        if (inspectorMode())
            return {};
        return [this](const QString &code, const QString &date, const QString &rate) { return m_rates->KeepTypedRate(code, date, rate); };
    };
    // The payer's item is checked with the declaration as soon as it is stored.
    goodsContext.itemStored = [this] {
        if (!inspectorMode())
            RunClientChecks(false);
    };
    // The panel needs the host and the item window, so both are built above.
    m_goodsPanel = new TGoodsPanel(m_dm, m_content, *m_host, m_item, std::move(goodsContext), this);

    wireControls();
    wireSaving();
    // wireSheets creates m_sheets; sheets that makeSheet produced before this point are not
    // adopted.
    wireSheets();
    wireLogicControl();
    wirePrinting();
    wireAcceptance();
    wireMessages();
    resize(1180, 860);
}

TFormTv::~TFormTv()
{
    // The model lets go of its controls before they go.
    if (m_root)
        m_root->ClearAttributes();
    // The model is destroyed here, while the dialog's child widgets still exist.
    m_root.reset();
}

// Inspector mode is the data module's twDB work type; every other work type counts as payer mode.
bool TFormTv::inspectorMode() const { return m_dm.TypeWork() == TTypeWork::twDB; }

// ---------------------------------------------------------------- the model and its controls

QWidget *TFormTv::ScrollBox() const { return m_content; }

// A null menu hides both reference-book buttons. Disconnecting first drops the previous popup
// connection, so repeated calls never open the menu twice. The menu pops up under the button's
// bottom-left corner.
void TFormTv::setSprMenu(QMenu *menu)
{
    m_sprMenu = menu;
    m_item->setSprMenu(menu);
    for (const char *name : {"BtnSpr", "BtnSprPayer"}) {
        auto *b = findChild<QPushButton *>(QLatin1String(name));
        b->disconnect();
        b->setVisible(menu != nullptr);
        if (menu)
            connect(b, &QPushButton::clicked, this, [this, b] { m_sprMenu->popup(b->mapToGlobal(QPoint(0, b->height()))); });
    }
    // Re-arranging closes or opens the gap that the shown or hidden buttons leave.
    m_toolbars->Arrange();
}

void TFormTv::wireControls()
{
    // Date fields: the calendar on Alt+Down, the keypad's decimal key, the check on leaving.
    for (TDateEdit *d : m_content->findChildren<TDateEdit *>()) {
        TDateFieldBehaviour::install(d);
        // The check is skipped for read-only fields and while the window is hidden.
        connect(d, &QLineEdit::editingFinished, this, [this, d] {
            if (d->isReadOnly() || !isVisible())
                return;
            // A date that fails its check stops here. Only the registration date goes on to the
            // currency check.
            if (!CheckDateField(m_content, d->objectName(), true))
                return;
            if (d->objectName() == u"P1_REG_DATE")
                CheckCurrencyChange();
        });
    }
    // Registration marks are not typed; entering them puts the caret at the start.
    for (const char *name : {"P2_REG_NUM", "P2_REG_DATE", "P2_REVOKED_REG_NUM"}) {
        // Every one of these fields gets the focus filter. P2_REVOKED_REG_NUM is the only one left
        // editable.
        auto *e = m_content->findChild<QLineEdit *>(QLatin1String(name));
        e->installEventFilter(this);
        if (qstrcmp(name, "P2_REVOKED_REG_NUM") != 0)
            e->setReadOnly(true);
    }
    // The seller's address takes any length once changed.
    auto *address = m_content->findChild<QLineEdit *>(QStringLiteral("P1_03_SELLER_ADDRESS"));
    // Holds 255 characters until the user edits the field. After that it allows 32767, QLineEdit's
    // default limit.
    address->setMaxLength(255);
    connect(address, &QLineEdit::textEdited, address, [address] { address->setMaxLength(32767); });
    // Radio groups show where the focus is.
    for (TRadioGroup *g : m_content->findChildren<TRadioGroup *>())
        for (int i = 0; i < g->items().size(); ++i)
            g->button(i)->installEventFilter(this);
    // m_inReasonClick keeps VersionReasonClicked from re-entering itself when it changes the
    // selection.
    connect(m_reason, &TRadioGroup::itemIndexChanged, this, [this] {
        if (!m_inReasonClick && isVisible())
            VersionReasonClicked();
    });

    auto button = [this](const char *name) { return m_content->findChild<QPushButton *>(QLatin1String(name)); };
    connect(button("BtnRecalc"), &QPushButton::clicked, this, &TFormTv::RecalcA);
    // BtnSetWorkStatus lives on the inspector tool bar, not in the form, so it is looked up there.
    connect(m_toolbars->Inspector()->findChild<QPushButton *>(QStringLiteral("BtnSetWorkStatus")), &QPushButton::clicked, this,
            &TFormTv::setWorkStatus);

    // Section 3.
    connect(button("BtnR3"), &QPushButton::clicked, this, &TFormTv::ToggleSection3);
    connect(button("BtnClearR3"), &QPushButton::clicked, this, [this] { ClearSection3(true); });
    // The clear button stays disabled until ToggleSection3 opens the section.
    button("BtnClearR3")->setEnabled(false);
    // Party look-ups in the counterparty book and the additional sheets have no action here: present, never shown.
    for (const char *name : {"BtnSelectSeller", "BtnSelectR3Seller", "BtnSelectR3Buyer", "BtnAddSheet"}) {
        // The dormant flag keeps RefreshButtons from showing these buttons again.
        button(name)->setProperty(kDormantProperty, true);
        button(name)->hide();
    }
}

// Returns empty when there is no model, no declaration record, or the record returns empty.
QString TFormTv::DeclarationId() const
{
    TMnsObject *record = m_root ? goods::DeclarationRecord(*m_root) : nullptr;
    return record ? record->KeyValue() : QString();
}

// Does nothing when the model, the record or its key attribute is missing.
void TFormTv::SetDeclarationId(const QString &id)
{
    TMnsObject *record = m_root ? goods::DeclarationRecord(*m_root) : nullptr;
    if (TMnsAttribute *key = record ? record->KeyAttribute() : nullptr)
        key->SetValue(id);
}

// Returns the first value attribute whose database column reads STATUS in any letter case, or
// null.
TMnsAttribute *TFormTv::statusAttribute() const
{
    TMnsObject *record = m_root ? goods::DeclarationRecord(*m_root) : nullptr;
    for (qsizetype i = 0; record && i < record->AttributeCount(); ++i) {
        TMnsAttribute *a = record->Attribute(i);
        if (a->IsValue() && a->DbTabColumn().toUpper() == u"STATUS")
            return a;
    }
    return nullptr;
}

QString TFormTv::Status() const
{
    const TMnsAttribute *status = statusAttribute();
    return status ? status->GetText() : QString();
}

// Finds the display text of a status code in the "status" list by comparing the trimmed "code"
// column with the code. It returns empty when the list or either column is missing, the code is
// empty, or no row matches.
QString TFormTv::statusName(const QString &code) const
{
    TLStrItem *item = m_dm.LList().Items().Find(QStringLiteral("status"));
    if (!item || code.isEmpty())
        return {};
    const TMemTable &t = item->MemTable();
    const int fCode = t.FieldIndex(QStringLiteral("code")), fLocate = t.FieldIndex(QStringLiteral("locate"));
    for (int r = 0; fCode >= 0 && fLocate >= 0 && r < t.StoredCount(); ++r)
        if (t.Cell(r, fCode).trimmed() == code)
            return t.Cell(r, fLocate);
    return {};
}

// With no status attribute, the status line is cleared and nothing is stored. Otherwise the code
// is first normalised by StoredStatus, and that stored form is written to the model and named on
// the line.
void TFormTv::SetStatus(const QString &code)
{
    auto *line = m_content->findChild<QLabel *>(QStringLiteral("LbStatus"));
    TMnsAttribute *status = statusAttribute();
    if (!status) {
        line->clear();
        return;
    }
    const QString stored = decl::StoredStatus(code);
    status->SetValue(stored);
    // The line's sizes are point sizes; the label's rich text reads "size" as an HTML size step.
    QString text = decl::StatusLineText(statusName(stored));
    static const QRegularExpression size(QStringLiteral("size=\"(\\d+)\""));
    // For example, size="3" becomes style="font-size:3pt".
    text.replace(size, QStringLiteral("style=\"font-size:\\1pt\""));
    line->setText(text);
}

// The cache of lowercase names is built on the first call and never refreshed, so lookups are
// case-insensitive. Children of PnlTotals are left out of it. A name that is not cached, or a
// cached widget that is no longer under the form, falls back to findControl.
QWidget *TFormTv::controlNamed(const QString &name) const
{
    if (m_controls.isEmpty())
        for (QWidget *w : m_content->findChildren<QWidget *>())
            if (!w->objectName().isEmpty() && w->parentWidget() && w->parentWidget()->objectName() != u"PnlTotals")
                m_controls.insert(w->objectName().toLower(), w);
    // A sub-window's controls are not the form's: those of the sheets are looked for among them.
    QWidget *w = m_controls.value(name.toLower());
    return w && m_content->isAncestorOf(w) ? w : findControl(m_content, name);
}

// Turns a control into text. A classifier edit gives its code, or its trimmed text when it has no
// code. A line edit gives its trimmed text and a check box gives "1" or "0". A radio group gives
// its 1-based index, so the third item gives "3", and the version-reason group gives ReasonOfItem
// of its item instead. No selection, an unknown control or another widget type gives empty.
QString TFormTv::ControlText(const QString &name) const
{
    QWidget *w = controlNamed(name);
    if (!w)
        return {};
    if (auto *lookup = qobject_cast<TClSlMtEdit *>(w)) {
        const QString code = lookup->Value();
        return code.isEmpty() ? lookup->text().trimmed() : code;
    }
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text().trimmed();
    if (auto *radio = qobject_cast<TRadioGroup *>(w)) {
        if (radio == m_reason)
            return radio->itemIndex() < 0 ? QString() : decl::ReasonOfItem(radio->items().at(radio->itemIndex()));
        return radio->itemIndex() < 0 ? QString() : QString::number(radio->itemIndex() + 1);
    }
    if (auto *box = qobject_cast<QCheckBox *>(w))
        return box->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    return {};
}

goods::TCurrencyFacts TFormTv::CurrencyFacts() const
{
    return goods::CurrencyFactsOf([this](const QString &name) { return ControlText(name); });
}

QString TFormTv::DeclarationCurrency() const { return goods::DeclarationCurrency(CurrencyFacts()); }

// With no reason selected, the declaration counts as reason "1".
QString TFormTv::VersionReason() const
{
    const QString r = ControlText(QStringLiteral("version_reason_id"));
    return r.isEmpty() ? QStringLiteral("1") : r;
}

int TFormTv::ItemCount() const { return m_goodsPanel->ItemCount(); }

// ---------------------------------------------------------------- buttons

void TFormTv::RefreshButtons()
{
    // ButtonStates turns these facts into an on or off state per control name. Names that are not
    // found in the dialog are skipped.
    decl::TButtonFacts f;
    f.status = Status();
    f.payerMode = !inspectorMode();
    f.viewingOnly = m_dm.userHasFunction(15);
    f.inspectionLevel = m_dm.InspectionLevel();
    f.zeroRate = ZeroRateAccepted;
    f.fromOtherInspection = FromOtherInspection;
    f.presentType = ControlText(QStringLiteral("PRESENT_TYPE"));
    for (const decl::TControlState &state : decl::ButtonStates(f)) {
        QWidget *w = findChild<QWidget *>(state.name);
        if (!w)
            continue;
        // The item buttons panel only changes visibility, and it stays hidden while the form is
        // read-only.
        if (state.name == u"PnlItemButtons") {
            w->setVisible(state.on && !m_readOnly);
            continue;
        }
        // Once DisableBtns has marked the declaration revoked, BtnReject is the only control a
        // rule can still enable.
        const bool on = state.on && !(m_revoked && state.name != u"BtnReject");
        w->setEnabled(on);
        // Visibility follows the enabled state only for names that ButtonRuleShows accepts, and
        // never for dormant buttons.
        if (decl::ButtonRuleShows(state.name) && !w->property(kDormantProperty).toBool())
            w->setVisible(on);
    }
    m_toolbars->Arrange();
}

// Disables the main action buttons on either tool bar. With withRevoke it also sets m_revoked,
// which makes later RefreshButtons calls keep everything except BtnReject disabled.
void TFormTv::DisableBtns(bool withRevoke)
{
    for (const char *name : {"BtnLogic", "btnsave", "BtnSaveAs", "BtnPrint", "BtnAccept", "BtnPayments", "BtnSetWorkStatus"})
        if (QWidget *w = findChild<QWidget *>(QLatin1String(name)))
            w->setEnabled(false);
    if (withRevoke) {
        m_revoked = true;
        findChild<QWidget *>(QStringLiteral("BtnRevoke"))->setEnabled(false);
    }
}

void TFormTv::ArrangeToolbar() { m_toolbars->Arrange(); }

// Classifier edits are disabled rather than made read-only. Edits in PnlTotals are left untouched,
// and the two registration marks stay read-only in both modes.
void TFormTv::SetReadOnly(bool on)
{
    m_readOnly = on;
    setWindowTitle(on ? kCaptionView : kCaptionEdit);
    static const QStringList alwaysReadOnly = {QStringLiteral("P2_REG_NUM"), QStringLiteral("P2_REG_DATE")};
    for (QLineEdit *e : m_content->findChildren<QLineEdit *>()) {
        if (qobject_cast<TClSlMtEdit *>(e))
            e->setEnabled(!on);
        else if (!e->parentWidget() || e->parentWidget()->objectName() != u"PnlTotals")
            e->setReadOnly(on || alwaysReadOnly.contains(e->objectName()));
    }
    for (TRadioGroup *g : m_content->findChildren<TRadioGroup *>())
        g->setEnabled(!on);
    for (QCheckBox *b : m_content->findChildren<QCheckBox *>())
        b->setEnabled(!on);
    for (const char *name : {"BtnR3", "BtnClearR3"})
        m_content->findChild<QWidget *>(QLatin1String(name))->setVisible(!on);
    m_goodsPanel->SetReadOnly(on);
    applySheetsReadOnly(on);
}

// ---------------------------------------------------------------- version reason

void TFormTv::SetVersionReason(const QString &reason)
{
    // Selects the item whose reason equals the given one and enables its button, so the chosen
    // reason is never shown greyed out. An unknown reason leaves the selection unchanged.
    const QStringList &items = decl::ReasonItems();
    for (int i = 0; i < items.size(); ++i)
        if (decl::ReasonOfItem(items.at(i)) == reason) {
            m_reason->button(i)->setEnabled(true);
            m_reason->setItemIndex(i);
        }
}

// The mode for the reason sets the PnlRP panel's visibility and caption. It shows only the
// price-increase fields it lists, each with its "Lb"-prefixed label, renames labels and passes its
// rules to the goods panel.
void TFormTv::applyReasonMode(const QString &reason)
{
    const decl::TReasonMode mode = decl::ReasonMode(reason);
    auto *panel = m_content->findChild<QWidget *>(QStringLiteral("PnlRP"));
    panel->setVisible(mode.panelShown);
    m_content->findChild<QLabel *>(QStringLiteral("LbRPMode"))->setText(mode.caption);
    for (const QString &name : decl::PriceIncreaseFields()) {
        const bool shown = mode.fields.contains(name);
        if (QWidget *w = panel->findChild<QWidget *>(name))
            w->setVisible(shown);
        if (QLabel *l = panel->findChild<QLabel *>(QStringLiteral("Lb") + name))
            l->setVisible(shown);
    }
    for (const auto &[name, text] : mode.labels)
        if (QLabel *l = panel->findChild<QLabel *>(QStringLiteral("Lb") + name))
            l->setText(text);
    m_goodsPanel->ApplyReasonRules(mode);
}

void TFormTv::VersionReasonClicked()
{
    // Needs a model, and it does not re-enter while a previous call is still running.
    if (!m_root || m_inReasonClick)
        return;
    m_inReasonClick = true;
    const QString reason = VersionReason();
    // The reason was read before this, so with nothing selected it is already "1". Selecting item
    // "1" here cannot recurse, because the guard is set.
    if (m_reason->itemIndex() < 0)
        SetVersionReason(QStringLiteral("1"));
    applyReasonMode(reason);
    const bool inspector = inspectorMode();
    // Writes to the record attribute of that name when one exists, and otherwise straight into the
    // form's line edit.
    auto set = [this](const char *name, const QString &value) {
        if (TMnsAttribute *a = decl::RecordValue(*m_root, QLatin1String(name)))
            a->SetValue(value);
        else if (auto *e = m_content->findChild<QLineEdit *>(QLatin1String(name)))
            e->setText(value);
    };

    // After initialisation, reasons 4 and 6 clear the previous marks and detach the declaration
    // id, so saving creates a new declaration.
    if (ReasonInitialised && (reason == u"4" || reason == u"6")) {
        set("PREV_MARK_NUM", QString());
        set("PREV_MARK_DATE", QString());
        const QString id = DeclarationId();
        if (!id.isEmpty()) {
            // Saving makes a new declaration; closing unsaved gives the id back.
            PendingOldId = id;
            SetDeclarationId(QString());
        }
    }
    // A declaration whose version is still free becomes a new version when the
    // user chooses a reason; the opening itself leaves its number and date alone.
    if (ReasonFree && !PayerNew && ReasonInitialised) {
        // For reasons 4, 5 and 6 an inspector moves the registration marks aside. Reason 5 puts
        // them in the PI fields and the others in the PREV fields. The registration number and
        // date are then cleared.
        if (inspector && !ControlText(QStringLiteral("P2_REG_NUM")).isEmpty() && (reason == u"4" || reason == u"5" || reason == u"6")) {
            const QString num = ControlText(QStringLiteral("P2_REG_NUM")), date = ControlText(QStringLiteral("P2_REG_DATE"));
            if (reason == u"5") {
                set("PI_MARK_NUM", num);
                set("PI_MARK_DATE", date);
            } else {
                set("PREV_MARK_NUM", num);
                set("PREV_MARK_DATE", date);
            }
            set("P2_REG_NUM", QString());
            set("P2_REG_DATE", QString());
        }
        set("DOCUMENT_NUMBER", QString());
        set("P1_REG_DATE", QString());
        // A payer's new version gets the next payer number and today's date as dd.MM.yyyy.
        if (!inspector) {
            set("DOCUMENT_NUMBER", nextPayerNumber());
            set("P1_REG_DATE", QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
        }
    }
    // Which reasons may still be chosen: the selected one always, the others
    // after a replacement (but not back to primary) or while the choice is free.
    const int selected = m_reason->itemIndex();
    for (int i = 0; i < m_reason->items().size(); ++i) {
        // With reason "4", every item except the first is enabled. While ReasonFree holds, all
        // items are enabled. Otherwise only the selected item is. Read-only mode disables them
        // all.
        const bool on = i == selected || (reason == u"4" && i != 0) || ReasonFree;
        m_reason->button(i)->setEnabled(on && !m_readOnly);
    }
    decl::NormaliseGoodsFlags(*m_root, reason);
    if (TMnsObject *record = goods::DeclarationRecord(*m_root)) {
        // Reason 5 makes sure the price-increase record has a child. Any other reason deletes all
        // of its children.
        if (TMnsAttribute *increase = record->FindRec(QStringLiteral("NDS_DECL_PRICE_INCREASING"))) {
            if (reason == u"5" && increase->ChildObjects().Count() == 0)
                increase->AddChild();
            else if (reason != u"5")
                while (increase->ChildObjects().Count() > 0)
                    increase->DeleteChild(0);
        }
    }
    // The goods grid is repainted because the goods flags may have changed.
    GoodsGrid()->viewport()->update();
    m_inReasonClick = false;
}

// ---------------------------------------------------------------- section 3

bool TFormTv::Section3Open() const { return m_content->findChild<QWidget *>(QStringLiteral("PnlR3Body"))->isVisibleTo(m_content); }

// Opening the section shows its body and adds an empty section record if none exists. Closing asks
// first, then clears the fields and deletes every section record.
void TFormTv::ToggleSection3()
{
    TMnsObject *record = m_root ? goods::DeclarationRecord(*m_root) : nullptr;
    TMnsAttribute *section = record ? record->FindRec(QStringLiteral("NDS_DECL_PART_3")) : nullptr;
    auto *body = m_content->findChild<QWidget *>(QStringLiteral("PnlR3Body"));
    auto *toggle = m_content->findChild<QPushButton *>(QStringLiteral("BtnR3"));
    auto *clear = m_content->findChild<QPushButton *>(QStringLiteral("BtnClearR3"));
    if (!Section3Open()) {
        body->show();
        toggle->setText(QStringLiteral("Удалить третий раздел"));
        clear->setEnabled(true);
        if (section && section->ChildObjects().Count() == 0)
            section->AddChild();
        return;
    }
    if (ShowMsg(QStringLiteral("Удалить третий раздел?"), TMsgKind::Confirmation, mbYes | mbNo) != mrYes)
        return;
    // The fields go with the record: added again, the section starts empty.
    ClearSection3(false);
    if (section)
        while (section->ChildObjects().Count() > 0)
            section->DeleteChild(0);
    body->hide();
    toggle->setText(QStringLiteral("Добавить третий раздел"));
    clear->setEnabled(false);
}

// Clears the section's edits and radio groups, deletes the SPEC_3 rows of the first section record
// and empties the grid's first data row.
void TFormTv::ClearSection3(bool ask)
{
    if (ask && ShowMsg(QStringLiteral("Очистить данные по 3-му разделу?"), TMsgKind::Confirmation, mbYes | mbNo) != mrYes)
        return;
    auto *body = m_content->findChild<QWidget *>(QStringLiteral("PnlR3Body"));
    for (QLineEdit *e : body->findChildren<QLineEdit *>()) {
        if (auto *lookup = qobject_cast<TClSlMtEdit *>(e))
            lookup->setValue(QString());
        e->clear();
    }
    for (TRadioGroup *g : body->findChildren<TRadioGroup *>())
        g->setItemIndex(-1);
    TMnsObject *record = m_root ? goods::DeclarationRecord(*m_root) : nullptr;
    TMnsAttribute *section = record ? record->FindRec(QStringLiteral("NDS_DECL_PART_3")) : nullptr;
    if (section && section->ChildObjects().Count() > 0)
        if (TMnsAttribute *rows = section->ChildObjects().Object(0)->FindRec(QStringLiteral("SPEC_3")))
            while (rows->ChildObjects().Count() > 0)
                rows->DeleteChild(rows->ChildObjects().Count() - 1);
    auto *spec = body->findChild<TStringGrid *>(QStringLiteral("SPEC_3"));
    spec->ClearRow(spec->FixedRows());
}

// ---------------------------------------------------------------- goods

TStringGrid *TFormTv::GoodsGrid() const { return m_goodsPanel->Grid(); }
void TFormTv::AddItemA() { m_goodsPanel->AddItemA(); }
void TFormTv::AddCurrentA() { m_goodsPanel->AddCurrentA(); }
void TFormTv::EditItemA() { m_goodsPanel->EditItemA(); }
void TFormTv::DeleteItemA() { m_goodsPanel->DeleteItemA(); }
void TFormTv::RecalculateAllItems(bool fromReason) { m_goodsPanel->RecalculateAllItems(fromReason); }
void TFormTv::ItemToEditor(bool fromReason) { m_goodsPanel->ItemToEditor(fromReason); }
void TFormTv::EditorToItem() { m_goodsPanel->EditorToItem(); }
void TFormTv::RecomputeTotals() { m_goodsPanel->RecomputeTotals(); }

// Recalculation is refused in inspector mode and while read-only.
void TFormTv::RecalcA()
{
    if (inspectorMode() || m_readOnly)
        return;
    RecalculateAllItems(true);
    ShowMsg(QStringLiteral("Товары пересчитаны"), TMsgKind::Information);
}

// Currency holds the last currency applied to the model. Goods are recalculated only when items
// exist and a currency had been set before, so the first currency ever set asks nothing.
void TFormTv::CheckCurrencyChange()
{
    const QString now = DeclarationCurrency();
    if (now == Currency)
        return;
    m_root->SetCurrency(now);
    const QString before = Currency;
    Currency = now;
    m_goodsPanel->ShowCurrencyInTitles(Currency);
    if (ItemCount() > 0 && !before.isEmpty()) {
        ShowMsg(QStringLiteral("Дата заявления изменена. Необходимо пересчитать товары"), TMsgKind::Information);
        RecalculateAllItems(false);
    }
}

// ---------------------------------------------------------------- work status

void TFormTv::setWorkStatus()
{
    // Needs the service, a confirmation and an active search result table.
    if (!m_service)
        return;
    if (ShowMsg(QStringLiteral("Сделать заявление рабочим в районе?"), TMsgKind::Confirmation, mbYes | mbNo) != mrYes)
        return;
    TLStrItem *result = m_dm.LList().Items().Find(QStringLiteral("searchfromservice"));
    if (!result || !result->MemTable().Active())
        return;
    const QString id = DeclarationId();
    const QString userId = m_dm.UserId();
    QString workId;
    // runBusy wraps the service call; a failed status ends the method with nothing changed.
    const int status = runBusy(QString(), [&] { return SetWorkStatus(*m_service, userId, id, &workId); });
    if (failed(status))
        return;
    // When the service reports a different id, the declaration takes that id.
    if (!workId.isEmpty() && workId != id)
        SetDeclarationId(workId);
    m_storedChange = true;
    if (RefreshSearchRow)
        RefreshSearchRow(DeclarationId());
    RefreshStatus();
    RefreshButtons();
}

// Takes the status from the search table's current row, but only when that row carries this
// declaration's id or the table has no id column.
void TFormTv::RefreshStatus()
{
    TLStrItem *result = m_dm.LList().Items().Find(QStringLiteral("searchfromservice"));
    if (!result || !result->MemTable().Active())
        return;
    TMemTable &t = result->MemTable();
    const int fStatus = t.FieldIndex(QStringLiteral("status"));
    const int fId = t.FieldIndex(QStringLiteral("id"));
    // Only the row of this declaration: another current row has another status.
    if (fStatus >= 0 && t.RecNo() >= 0 && (fId < 0 || t.Value(fId).trimmed() == DeclarationId()))
        SetStatus(t.Value(fStatus).trimmed());
}

// ---------------------------------------------------------------- closing

bool TFormTv::HasChanges() const
{
    // Nothing counts as changed while the form's scroll area is not visible.
    return m_scroll->isVisible() && (m_goodsPanel->Changed() || m_tracker.HasChanges(m_content));
}

void TFormTv::ResetChanges()
{
    m_tracker.ResetChanges(m_content);
    m_goodsPanel->ResetChanged();
}

// After the user agrees to discard changes, an id that a reason change detached and that was never
// saved is restored. The grid's column widths are also stored and the payer-new flag is cleared.
void TFormTv::reject()
{
    if (HasChanges()
        && ShowMsg(QStringLiteral("Заявление было изменено\n\rВыйти без сохранения?"), TMsgKind::Confirmation, mbYes | mbNo)
            != mrYes)
        return;
    if (DeclarationId().isEmpty() && !PendingOldId.isEmpty())
        SetDeclarationId(PendingOldId);
    m_dm.writeString(kSection, QStringLiteral("GoodsColumns"), m_goodsPanel->ColumnWidths());
    PayerNew = false;
    m_content->findChild<QLineEdit *>(QStringLiteral("RegOrganName"))->clear();
    QDialog::reject();
}

bool TFormTv::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Wheel:
        if (watched == m_scroll->viewport()) {
            auto *wheel = static_cast<QWheelEvent *>(event);
            QScrollBar *bar = m_scroll->verticalScrollBar();
            // One wheel notch reports an angle delta of 120, giving 120 / 120 × 5 = 5 single
            // steps. With a single step of 20, that scrolls 100 pixels. Returning true keeps the
            // scroll area from scrolling as well.
            bar->setValue(bar->value() - wheel->angleDelta().y() / 120 * 5 * bar->singleStep());
            return true;
        }
        return false;
    case QEvent::FocusIn:
        if (auto *edit = qobject_cast<QLineEdit *>(watched)) {
            // The registration marks: the caret at the start, nothing selected.
            QTimer::singleShot(0, edit, [edit] {
                edit->deselect();
                edit->setCursorPosition(0);
            });
            return false;
        }
        // A FocusIn on anything other than a line edit continues as a radio-button focus change.
        [[fallthrough]];
    case QEvent::FocusOut:
        // A button inside a TRadioGroup paints its group in the focus colour on FocusIn and back
        // in the dialog's window colour on FocusOut. The background is filled only while the group
        // is focused.
        if (auto *button = qobject_cast<QWidget *>(watched); button && qobject_cast<TRadioGroup *>(button->parentWidget())) {
            auto *group = static_cast<TRadioGroup *>(button->parentWidget());
            const bool in = event->type() == QEvent::FocusIn;
            QPalette p = group->palette();
            p.setColor(QPalette::Window, in ? colourOfBgr(kFocusedGroupBgr) : palette().color(QPalette::Window));
            group->setPalette(p);
            group->setAutoFillBackground(in);
        }
        return false;
    default:
        return false;
    }
}

} // namespace velaris::gui
