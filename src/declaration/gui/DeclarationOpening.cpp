// The declaration window's openings: a stored declaration from the service or
// the search list, a file, a new declaration of either mode, and what every
// opening does once the window shows.
#include "declaration/gui/DeclarationWindow.h"

#include "base/AppHome.h"
#include "base/DataModule.h"
#include "base/DeclarationCalls.h"
#include "common/Messenger.h"
#include "controls/BusyCall.h"
#include "controls/ClassifierEdit.h"
#include "controls/InputRoutines.h"
#include "controls/RadioGroup.h"
#include "declaration/ControlBinding.h"
#include "declaration/DeclarationFormat.h"
#include "declaration/DeclarationRules.h"
#include "declaration/MnsDocument.h"
#include "declaration/gui/DeclarationToolbars.h"
#include "declaration/gui/GoodsPanel.h"
#include "declaration/gui/StringGrid.h"
#include "declaration/gui/WidgetHost.h"
#include "document/MemTable.h"
#include "service/ServiceCall.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>

namespace velaris::gui {

namespace {

// The settings section of this window, where the goods column layout is stored.
const QString kSection = QStringLiteral("TFormTv");
QColor colourOfBgr(int bgr) { return QColor(bgr & 0xff, (bgr >> 8) & 0xff, (bgr >> 16) & 0xff); }

} // namespace

// Builds the model from descriptor table 15; when that table is missing, inactive or empty,
// BuildModel leaves the current model in place and the user gets an error message.
bool TFormTv::buildDeclarationModel()
{
    if (BuildModel(15))
        return true;
    ShowMsg(QStringLiteral("Не загружено описание заявления (descr_15)"), TMsgKind::Error);
    return false;
}

// An empty declaration is the model with one child record added under each record-form attribute.
// Its registration date is set to today as dd.MM.yyyy and its version reason to "1". OpenFile
// treats "1" as a primary declaration.
bool TFormTv::buildEmptyDeclaration()
{
    if (!buildDeclarationModel())
        return false;
    for (qsizetype i = 0; i < m_root->AttributeCount(); ++i)
        if (m_root->Attribute(i)->AttrType() == TAttrType::atRecForm)
            m_root->Attribute(i)->AddChild();
    if (TMnsAttribute *date = decl::RecordValue(*m_root, QStringLiteral("P1_REG_DATE")))
        date->SetValue(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
    if (TMnsAttribute *reason = decl::RecordValue(*m_root, QStringLiteral("version_reason_id")))
        reason->SetValue(QStringLiteral("1"));
    return true;
}

// Puts every per-opening flag back to a fresh opening. SavedOnce defaults to true, and only
// PrepareNewPayerDeclaration sets it back to false. Leaving the view mode here lets a later
// opening decide it again.
void TFormTv::resetOpeningState()
{
    OpenedFromFile = false;
    PayerNew = false;
    SavedOnce = true;
    ReasonFree = false;
    PendingOldId.clear();
    RowVersion.clear();
    FileName.clear();
    AcceptDate.clear();
    ZeroRateAccepted = false;
    FromOtherInspection = false;
    OtherStatesView = false;
    if (m_showAsView)
        SetShowAsView(false);
}


// Looks up "descr_N" among the loaded tables. If that table is absent, inactive or empty,
// m_documentNumber becomes -1 and nothing else changes. Otherwise the window is cleared and the
// old model is dropped before the new one is built over the same table.
bool TFormTv::BuildModel(int documentNumber)
{
    TLStrItem *table = m_dm.LList().Items().Find(QStringLiteral("descr_%1").arg(documentNumber));
    if (!table || !table->MemTable().Active() || table->MemTable().RecordCount() == 0) {
        m_documentNumber = -1;
        return false;
    }
    clearWindow();
    if (m_root)
        m_root->ClearAttributes();
    m_root.reset();
    // The inspector works against the database and the payer on local data, and the mode is fixed
    // when the model is built.
    const TTypeWork mode = inspectorMode() ? TTypeWork::twDB : TTypeWork::twLocal;
    m_root = std::make_unique<TMnsObject>(table->MemTable(), mode, &m_dm.LList(), m_host.get());
    m_root->BuildAttributes(QString::number(documentNumber), QStringLiteral("-1"));
    m_documentNumber = documentNumber;
    return true;
}

// Wrapped in BeginUpdate/EndUpdate so the host treats the whole reset as one batch. Clearing
// attributes first empties the bound controls; the loops below catch the controls no record binds.
void TFormTv::clearWindow()
{
    // Controls that no record binds keep their texts: a declaration read next must not find them.
    m_host->BeginUpdate();
    if (m_root)
        m_root->ClearAttributes();
    for (QLineEdit *e : m_content->findChildren<QLineEdit *>()) {
        if (auto *lookup = qobject_cast<TClSlMtEdit *>(e))
            lookup->setValue(QString());
        // Unnamed edits and Qt's internal "qt_" children, such as the edit inside a spin box, are
        // left alone; only named edits that still hold text are cleared.
        if (!e->objectName().isEmpty() && !e->objectName().startsWith(QLatin1String("qt_")) && !e->text().isEmpty())
            e->clear();
        // Error marks and tints of the last declaration go.
        if (e->testAttribute(Qt::WA_SetPalette))
            e->setPalette(QPalette());
        if (!e->toolTip().isEmpty())
            e->setToolTip(QString());
    }
    for (TRadioGroup *g : m_content->findChildren<TRadioGroup *>())
        g->setItemIndex(-1);
    for (QCheckBox *b : m_content->findChildren<QCheckBox *>())
        b->setChecked(false);
    // The marks of the last check on the grids, groups and boxes go too.
    for (QWidget *w : m_content->findChildren<QWidget *>()) {
        // Line edits were handled above. Any other widget counts only if a check marked it through
        // the "ShowHint" property, and that property is cleared together with its tint and
        // tooltip.
        if (qobject_cast<QLineEdit *>(w) || !w->property("ShowHint").toBool())
            continue;
        w->setPalette(QPalette());
        w->setToolTip(QString());
        w->setProperty("ShowHint", false);
    }
    m_host->EndUpdate();
    // The status, registration number and checksum labels are not bound to records, so they are
    // cleared by name.
    m_content->findChild<QLabel *>(QStringLiteral("LbStatus"))->clear();
    m_content->findChild<QLabel *>(QStringLiteral("LbRegNum"))->clear();
    m_content->findChild<QLabel *>(QStringLiteral("LbCrc"))->clear();
    m_goodsPanel->HideTotals();
}

// Loads a declaration's text into a freshly built model. On failure the half-filled window is
// cleared and false is returned without a message, so the caller reports the error. The opening
// flags are not reset here; LoadFromService resets them before calling.
bool TFormTv::LoadText(const QString &text)
{
    if (!buildDeclarationModel())
        return false;
    m_host->BeginUpdate();
    const bool ok = m_root->LoadFromText(text);
    m_host->EndUpdate();
    if (!ok) {
        clearWindow();
        return false;
    }
    afterModelBuilt();
    return true;
}

// Reads a declaration file into a fresh model and shows the reader's error text on failure. The
// opening state is reset only after a successful read, so a failed read keeps the flags of
// whatever was open before.
bool TFormTv::OpenFile(const QString &path)
{
    if (!buildDeclarationModel())
        return false;
    QString error;
    m_host->BeginUpdate();
    const bool ok = decl::OpenDeclarationFile(path, *m_root, &error);
    m_host->EndUpdate();
    if (!ok) {
        clearWindow();
        ShowMsg(error, TMsgKind::Error);
        return false;
    }
    resetOpeningState();
    // Only the inspector's file openings count as "opened from file"; this is what triggers the
    // one-time logic check in prepareOpening.
    OpenedFromFile = inspectorMode();
    // A primary declaration just read from a file may still become any version.
    const TMnsAttribute *reason = decl::RecordValue(*m_root, QStringLiteral("version_reason_id"));
    // Examples: a missing reason, an empty one or "1" gives true; "2" gives false.
    ReasonFree = !reason || reason->GetText().isEmpty() || reason->GetText() == u"1";
    FileName = path;
    afterModelBuilt();
    SetReadOnly(false);
    return true;
}

// Applies the declaration's currency to the model and the goods panel and selects the first goods
// row, or -1 when there are no items. m_needsPreparing makes the next showEvent run
// prepareOpening.
void TFormTv::afterModelBuilt()
{
    const QString currency = DeclarationCurrency();
    m_root->SetCurrency(currency);
    m_goodsPanel->ShowSumsIn(currency);
    m_goodsPanel->SetCurrentItemRow(ItemCount() > 0 ? 0 : -1);
    m_needsPreparing = true;
}

// ---------------------------------------------------------------- from the service

bool TFormTv::LoadFromService(const QString &id)
{
    // Without a service connection nothing is loaded and the current declaration stays as it was.
    if (!m_service) {
        ShowMsg(kConnectionErrorText, TMsgKind::Warning);
        return false;
    }
    const QString userId = m_dm.UserId();
    const TLoadedDeclaration loaded = runBusy(QString(), [&] { return LoadDeclarationById(*m_service, userId, id); });
    // The answer is kept even when the status below reports a failure, so the service's text stays
    // available afterwards. The temporary file is written only when the private folder exists.
    if (!loaded.answerText.isEmpty()) {
        // The last answer, as the service gave it: the named document "Resp" and
        // "~tmp.xml". The payer's data go to our private temporary folder
        // (0700), never into the program's folder where others may read them.
        m_dm.XmlTree().ItemByName(QStringLiteral("Resp")).TrySetXmlString(loaded.answerText, nullptr);
        const QString privateFolder = privateTempFolder();
        QSaveFile tmp(QDir(privateFolder).filePath(QStringLiteral("~tmp.xml")));
        if (!privateFolder.isEmpty() && tmp.open(QIODevice::WriteOnly)) {
            tmp.write(loaded.answerText.toUtf8());
            tmp.commit();
        }
    }
    // On failure the window is cleared only if a model exists, since clearWindow works through
    // m_root.
    if (failed(loaded.status)) {
        ShowMsg(loaded.error.isEmpty() ? kConnectionErrorText : loaded.error, TMsgKind::Warning);
        if (m_root)
            clearWindow();
        return false;
    }
    // The flags are reset before loading because the id, status and row version set after LoadText
    // belong to this opening.
    resetOpeningState();
    if (!LoadText(loaded.document))
        return false;
    SetDeclarationId(id);
    SetStatus(loaded.declarationStatus);
    RowVersion = loaded.rowVersion;
    return true;
}

// Opens the current row of the service search result, in inspector mode only. The search table
// must have a current record, and the definition table must have a row whose "key" is "service".
// The row's fields are read before loading, and a field missing from the table reads as empty.
bool TFormTv::OpenFromSearchList(int searchKind)
{
    if (!inspectorMode())
        return false;
    TLStrItem *result = m_dm.LList().Items().Find(QStringLiteral("searchfromservice"));
    TLStrItem *definition = m_dm.LList().Items().Find(QStringLiteral("search"));
    if (!result || !result->MemTable().Active() || result->MemTable().RecordCount() == 0 || result->MemTable().RecNo() < 0
        || !definition)
        return false;
    // Declarations open only when the installed search definition names the service as their source.
    const TMemTable &def = definition->MemTable();
    bool service = false;
    const int fKey = def.FieldIndex(QStringLiteral("key"));
    // The loop stops testing once any row matches; if the "key" field is absent, service stays
    // false.
    for (int r = 0; fKey >= 0 && r < def.StoredCount(); ++r)
        service = service || def.Cell(r, fKey).trimmed() == u"service";
    if (!service)
        return false;

    TMemTable &t = result->MemTable();
    auto value = [&t](const char *field) {
        return t.FieldIndex(QLatin1String(field)) >= 0 ? t.Value(QLatin1String(field)).trimmed() : QString();
    };
    const QString id = value("id");
    const QString inspection = value("code_inspection");
    const QString rowStatus = value("status");
    const QString active = value("Active");
    const QString zero = value("zero_admitted");
    const QString bossPost = value("p2_boss_post");
    const QString acceptDate = value("accept_date");
    const QString revision = value("revision_reason");
    if (id.isEmpty())
        return false;
    if (!LoadFromService(id))
        return false;
    // These values are taken from the row after LoadFromService, because its resetOpeningState
    // would otherwise wipe them.
    ZeroRateAccepted = zero == u"1";
    BossPost = bossPost;
    AcceptDate = acceptDate;
    Corrected = revision == u"1";
    // A non-empty status in the search row takes precedence over the status the service returned
    // with the document.
    if (!rowStatus.isEmpty())
        SetStatus(rowStatus);
    FromOtherInspection = !inspection.isEmpty() && inspection != m_dm.CodeInspection();
    // What the viewer shows elsewhere opens here read-only: another inspection's
    // declaration, a level other than the district, a viewing-only user, an inactive row.
    const bool viewer = m_dm.userHasFunction(15) || m_dm.InspectionLevel() != 3 || searchKind == 1 || active != u"1"
        || FromOtherInspection;
    const bool editable = !viewer && m_dm.userHasFunction(2) && (Status() == u"0" || Status() == u"1");
    SetReadOnly(!editable);
    OtherStatesView = searchKind == 1;
    // Who may not edit declarations at all sees the print output instead of the form.
    SetShowAsView(!m_dm.userHasFunction(2));
    // The flag is cleared before the modal run so that only changes stored during this run refresh
    // the search row afterwards.
    m_storedChange = false;
    exec();
    if (!DeclarationId().isEmpty() && RefreshSearchRow && m_storedChange)
        RefreshSearchRow(DeclarationId());
    m_storedChange = false;
    return true;
}

// ---------------------------------------------------------------- new declarations

bool TFormTv::PrepareNewInspectorDeclaration()
{
    if (!buildEmptyDeclaration())
        return false;
    resetOpeningState();
    afterModelBuilt();
    SetReadOnly(false);
    return true;
}

// Example: a stored " 7 " gives "8"; an absent or unparsable option gives "2".
QString TFormTv::nextPayerNumber() const
{
    bool ok = false;
    const int last = readOption(QStringLiteral("EdRegNum.Text")).trimmed().toInt(&ok);
    return QString::number(ok ? last + 1 : 2);
}

// The settings live in the "TFrmOpt" section, and const is cast away only to call readString on
// the data module.
QString TFormTv::readOption(const QString &key) const
{
    return const_cast<TDMTv &>(m_dm).readString(QStringLiteral("TFrmOpt"), key);
}

// Each listed field takes the setting "<name>.Text", even an empty one, and its control is tinted
// to show that the value came from the settings. The buyer's country falls back to the default
// code when its setting is empty.
void TFormTv::fillFromPayerDefaults()
{
    // The buyer, the buyer's chief and the registering body of the payer's settings.
    static const char *const names[] = {"P1_02_BUYER_NAME", "P1_04_BUYER_ADDRESS", "P1_BUYER_INN", "P1_BUYER_CHIEF_NAME",
                                        "RegOrganName"};
    // kWindowColour is stored with red in the low byte: 0x00FF8000 gives red 0, green 128, blue
    // 255.
    const QColor tint = colourOfBgr(kWindowColour);
    auto tinted = [&tint](QWidget *w) {
        QPalette p = w->palette();
        p.setColor(QPalette::Base, tint);
        w->setPalette(p);
    };
    for (const char *name : names) {
        const QString value = readOption(QLatin1String(name) + QStringLiteral(".Text"));
        if (TMnsAttribute *a = decl::RecordValue(*m_root, QLatin1String(name)))
            a->SetValue(value);
        if (QWidget *w = findControl(m_content, QLatin1String(name)))
            tinted(w);
    }
    const QString country = readOption(keys::kBuyerCountryCode);
    if (TMnsAttribute *a = decl::RecordValue(*m_root, QStringLiteral("P1_04_BUYER_COUNTRY_CODE")))
        a->SetValue(country.isEmpty() ? defaults::kBuyerCountryCode : country);
    if (QWidget *w = findControl(m_content, QStringLiteral("P1_04_BUYER_COUNTRY_CODE")))
        tinted(w);
}

// SavedOnce and PayerNew are set after resetOpeningState, which would otherwise restore true and
// false. Errors are cleared before the defaults are filled, and the document number is the saved
// last number plus one.
bool TFormTv::PrepareNewPayerDeclaration()
{
    if (!buildEmptyDeclaration())
        return false;
    resetOpeningState();
    SavedOnce = false;
    PayerNew = true;
    m_content->findChild<QLabel *>(QStringLiteral("LbCrc"))->clear();
    m_root->ClearErrors();
    fillFromPayerDefaults();
    if (TMnsAttribute *number = decl::RecordValue(*m_root, QStringLiteral("DOCUMENT_NUMBER")))
        number->SetValue(nextPayerNumber());
    afterModelBuilt();
    SetReadOnly(false);
    return true;
}

// ---------------------------------------------------------------- showing

void TFormTv::showEvent(QShowEvent *event)
{
    // The flag is cleared before preparing, so the preparation runs once per opening rather than
    // on every show of the dialog.
    QDialog::showEvent(event);
    if (m_needsPreparing) {
        m_needsPreparing = false;
        prepareOpening();
    }
}

// Runs when the window shows after an opening. The steps are ordered: the mode and buttons come
// first, then marks, section 3, currency and status bar, then fix-ups and totals. ResetChanges
// comes last, so values set during preparation are the starting point for change tracking.
void TFormTv::prepareOpening()
{
    if (!m_root)
        return;
    const bool inspector = inspectorMode();
    m_toolbars->ShowMode(inspector);
    m_content->findChild<QWidget *>(QStringLiteral("PnlR2"))->setVisible(inspector);
    m_revoked = false;

    // 1. Buttons by status; a declaration opened from a file is checked, once per opening.
    auto *line = m_content->findChild<QLabel *>(QStringLiteral("LbStatus"));
    line->setVisible(inspector && !Status().isEmpty());
    if (inspector) {
        RefreshButtons();
        // A declaration without an id has never been stored, so actions that need a stored
        // declaration are disabled here.
        if (DeclarationId().isEmpty()) {
            for (const char *name : {"BtnRevoke", "BtnPrint", "BtnAccept", "BtnPayments"})
                findChild<QWidget *>(QLatin1String(name))->setEnabled(false);
            // Without a status the table enables no saving: a new declaration must still be saved.
            for (const char *name : {"btnsave", "BtnSaveAs"})
                findChild<QWidget *>(QLatin1String(name))->setEnabled(!m_readOnly);
            m_content->findChild<QWidget *>(QStringLiteral("PnlItemButtons"))->setVisible(!m_readOnly);
        }
        // Here, once per opening (not on every activation of the window).
        if (OpenedFromFile && RunLogicCheck)
            RunLogicCheck();
    } else {
        m_content->findChild<QWidget *>(QStringLiteral("PnlItemButtons"))->setVisible(!m_readOnly);
    }

    // 2. Format mark and version reason as the writer's output has them.
    decl::ApplyShownMarksFromValues(*m_root, OpenedFromFile || (!inspector && !PayerNew));
    // VersionReasonClicked runs once with ReasonInitialised false, and the flag is true for every
    // later call.
    ReasonInitialised = false;
    VersionReasonClicked();
    ReasonInitialised = true;

    // 3. Section 3 open when the declaration has one, or any of its fields is filled.
    bool section3 = decl::HasSection3(*m_root);
    for (const char *name : {"P3_SELLER_KIND", "P3_BUYER_KIND"})
        section3 = section3 || m_content->findChild<TRadioGroup *>(QLatin1String(name))->itemIndex() >= 0;
    for (QLineEdit *e : m_content->findChild<QWidget *>(QStringLiteral("PnlR3Body"))->findChildren<QLineEdit *>())
        section3 = section3 || !e->text().trimmed().isEmpty();
    auto *spec3 = m_content->findChild<TStringGrid *>(QStringLiteral("SPEC_3"));
    // Looks at every column of the first row below the fixed rows of SPEC_3; a non-blank cell
    // there means section 3 is in use.
    for (int c = 0; c < spec3->ColCount(); ++c)
        section3 = section3 || !spec3->Cell(c, spec3->FixedRows()).trimmed().isEmpty();
    m_content->findChild<QWidget *>(QStringLiteral("PnlR3Body"))->setVisible(section3);
    m_content->findChild<QPushButton *>(QStringLiteral("BtnR3"))
        ->setText(section3 ? QStringLiteral("Удалить третий раздел") : QStringLiteral("Добавить третий раздел"));
    m_content->findChild<QPushButton *>(QStringLiteral("BtnClearR3"))->setEnabled(section3);

    // 4. The currency in the headers of columns 15, 19 and 20.
    Currency = DeclarationCurrency();
    m_root->SetCurrency(Currency);
    m_goodsPanel->ShowCurrencyInTitles(Currency);

    // 5. The status bar: the payer's file name; the inspector has none.
    m_statusBar->setVisible(!inspector);
    m_statusBar->setText(FileName.isEmpty() ? QString() : QDir::toNativeSeparators(FileName));

    // 6. Column layout, fix-ups, totals, the change tracker.
    m_goodsPanel->PrepareOpening(m_dm.readString(kSection, QStringLiteral("GoodsColumns")));
    applyLoadFixups();
    m_goodsPanel->RecomputeTotals();
    // Reselecting the current row refreshes what the panel shows for it after the totals are
    // recomputed.
    m_goodsPanel->SetCurrentItemRow(m_goodsPanel->CurrentItemRow());
    m_scroll->verticalScrollBar()->setValue(0);
    ResetChanges();
    // In the view mode the print output stands in place of the form.
    if (m_showAsView)
        showPrintOutput();
}

// Applies the load fix-ups and the transport columns within one host update. It then sets the
// registering body and the shown registration number from the model.
void TFormTv::applyLoadFixups()
{
    const bool inspector = inspectorMode();
    decl::TLoadFacts facts;
    facts.payerMode = !inspector;
    facts.inspectorName = m_dm.Inspector();
    facts.registeringBody = readOption(QStringLiteral("RegOrganName.Text"));
    m_host->BeginUpdate();
    decl::ApplyLoadFixups(*m_root, facts);
    m_goodsPanel->ShowTransportColumns();
    m_host->EndUpdate();
    // Shown only to the inspector, and only when the PRESENT_TYPE control reads "2".
    m_content->findChild<QLabel *>(QStringLiteral("LbPresentType"))
        ->setVisible(inspector && ControlText(QStringLiteral("PRESENT_TYPE")) == u"2");
    if (inspector) {
        // The registering body: the tax department of the declaration, else the user's inspection.
        auto *department = m_content->findChild<TClSlMtEdit *>(QStringLiteral("TAX_DEPARTMENT"));
        // Example: an empty department text with the inspection name empty gives the inspection
        // code as the body.
        QString body = department->text().trimmed();
        if (body.isEmpty())
            body = m_dm.NameInspection().isEmpty() ? m_dm.CodeInspection() : m_dm.NameInspection();
        if (TMnsAttribute *reg = decl::RecordValue(*m_root, QStringLiteral("RegOrganName")))
            reg->SetValue(body);
        else
            m_content->findChild<QLineEdit *>(QStringLiteral("RegOrganName"))->setText(body);
        // Only when the department has neither a value nor text is it set to the user's inspection
        // code.
        if (department->Value().isEmpty() && department->text().trimmed().isEmpty())
            if (TMnsAttribute *dep = decl::RecordValue(*m_root, QStringLiteral("TAX_DEPARTMENT")))
                dep->SetValue(m_dm.CodeInspection());
    }
    // The label mirrors the P2_REG_NUM control as it reads after the fix-ups.
    m_content->findChild<QLabel *>(QStringLiteral("LbRegNum"))->setText(ControlText(QStringLiteral("P2_REG_NUM")));
}

} // namespace velaris::gui
