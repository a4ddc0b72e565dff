// The declaration window's saving: to the service in the inspector mode, to a
// local file in the payer mode, and to a file of the user's choice in both.
#include "declaration/gui/DeclarationWindow.h"

#include "base/DataModule.h"
#include "base/DeclarationCalls.h"
#include "common/Messenger.h"
#include "controls/BusyCall.h"
#include "declaration/DeclarationFormat.h"
#include "declaration/DeclarationRules.h"
#include "declaration/MnsDocument.h"
#include "document/MemTable.h"
#include "service/ServiceCall.h"

#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>

namespace velaris::gui {

namespace {

// Shown when the service marks a message as critical; the save then stops without asking the user.
const QString kCriticalErrors = QStringLiteral("Заявление имеет ошибки, при наличии которых сохранение \r\nв базу невозможно.");

// The values of the stored declaration that the save does not carry and the
// service keeps apart (changeDeclaration puts them back).
struct TKeptValues {
    QString sourceMarkNum, sourceMarkDate, sourceId, idInFile;
    // True when at least one kept value was found; only then is changeDeclaration called after the
    // save.
    bool any() const { return !sourceMarkNum.isEmpty() || !sourceMarkDate.isEmpty() || !sourceId.isEmpty() || !idInFile.isEmpty(); }
};

} // namespace

// The payer and inspector variants of each button share one handler.
void TFormTv::wireSaving()
{
    for (const char *name : {"btnsave", "btnsavePayer"})
        connect(findChild<QPushButton *>(QLatin1String(name)), &QPushButton::clicked, this, [this] { SaveA(); });
    for (const char *name : {"BtnSaveAs", "BtnSaveAsPayer"})
        connect(findChild<QPushButton *>(QLatin1String(name)), &QPushButton::clicked, this, [this] { SaveAsA(); });
}

// Does nothing for a read-only window or an empty document. It scrolls to the top and focuses
// DOCUMENT_NUMBER, if present, before the currency check and the totals, so the save carries the
// recomputed values. SaveToServer and SaveToFile both get true, so they ask their questions and
// announce the result.
void TFormTv::SaveA()
{
    if (!m_root || m_readOnly)
        return;
    m_scroll->verticalScrollBar()->setValue(0);
    if (QWidget *number = m_content->findChild<QWidget *>(QStringLiteral("DOCUMENT_NUMBER")))
        number->setFocus();
    CheckCurrencyChange();
    RecomputeTotals();
    if (inspectorMode())
        SaveToServer(true);
    else
        SaveToFile(true);
}

// ---------------------------------------------------------------- to the service

bool TFormTv::SaveToServer(bool announce)
{
    // Without a service or a working connection, nothing is written or sent. After this check the
    // save goes through these steps: write the service text, load the stored declaration for the
    // values to keep, and call saveDeclaration. If the service returns messages, it may retry with
    // status "0". Then it applies the answer, puts the kept values back, and refreshes the form.
    if (!m_service || unreachable(runBusy(QString(), [this] { return m_service->CheckConnection(); }))) {
        ShowMsg(kConnectionErrorText, TMsgKind::Error);
        return false;
    }
    // The "save" slot holds the text that is sent. writeDocument must run again after the status
    // changes, or the retry would send the old text.
    TXmlItem &slot = m_dm.XmlTree().ItemByName(QStringLiteral("save"));
    auto writeDocument = [&] {
        QString error;
        if (!slot.TrySetXmlString(decl::ServiceText(*m_root), &error)) {
            ShowMsg(error, TMsgKind::Error);
            return false;
        }
        slot.SetEncoding(QStringLiteral("UTF-8"));
        return true;
    };
    if (!writeDocument())
        return false;
    for (const char *name : {"LbCrc", "LbCrcCaption"})
        m_content->findChild<QLabel *>(QLatin1String(name))->hide();

    const QString userId = m_dm.UserId();
    const QString code = m_dm.CodeInspection();
    const QString storedId = DeclarationId();
    TKeptValues kept;
    // Only a declaration that already has an id is loaded back. A failed load stops the save
    // before anything is sent.
    if (!storedId.isEmpty()) {
        const TLoadedDeclaration stored = runBusy(QString(), [&] { return LoadDeclarationById(*m_service, userId, storedId); });
        if (failed(stored.status)) {
            ShowMsg(stored.error.isEmpty() ? kConnectionErrorText : stored.error, TMsgKind::Error);
            return false;
        }
        m_dm.XmlTree().ItemByName(QStringLiteral("Resp")).TrySetXmlString(stored.answerText, nullptr);
        TXmlItem document;
        // If the stored document does not parse, the three source values stay empty.
        if (document.TrySetXmlString(stored.document, nullptr)) {
            const pugi::xml_node root = document.Xml().document_element();
            kept.sourceMarkNum = AttrValue(root, "source_mark_num");
            kept.sourceMarkDate = AttrValue(root, "source_mark_date");
            kept.sourceId = AttrValue(root, "source_id");
        }
        // The row of this declaration in the main list, wherever the list's cursor stands.
        if (TLStrItem *list = m_dm.LList().Items().Find(QStringLiteral("searchfromservice")); list && list->MemTable().Active()) {
            const TMemTable &t = list->MemTable();
            const int fId = t.FieldIndex(QStringLiteral("id")), fFile = t.FieldIndex(QStringLiteral("id_in_file"));
            // The loop runs only when both fields exist. The first row whose trimmed id matches
            // gives id_in_file.
            for (int r = 0; fId >= 0 && fFile >= 0 && r < t.StoredCount(); ++r)
                if (t.Cell(r, fId).trimmed() == storedId) {
                    kept.idInFile = t.Cell(r, fFile).trimmed();
                    break;
                }
        }
    }

    TXmlItem &respSlot = m_dm.XmlTree().ItemByName(QStringLiteral("resp"));
    TServiceAnswer answer(respSlot);
    auto save = [&](bool withErrors) {
        // RowVersion is sent only for a declaration that is already stored; a new one sends none.
        const QString params = SaveDeclarationParams(userId, withErrors, code, storedId.isEmpty() ? QString() : RowVersion);
        const QString text = slot.XmlString();
        return runBusy(QString(), [&] { return m_service->Call(Op::saveDeclaration, {1, text, params}, answer, cfNoCheck); });
    };
    int status = save(false);
    if (failed(status))
        return false;
    // Kept so that a failed retry can put back the status the form had before it was forced to
    // "0".
    const QString statusBefore = Status();
    if (status == csLogicMsgs) {
        const TLogicMessages messages = LogicMessagesOf(respSlot);
        if (ShowLogicMessages)
            ShowLogicMessages(respSlot);
        // A message the service marks critical: no agreement makes such a declaration storable.
        if (messages.critical) {
            ShowMsg(kCriticalErrors, TMsgKind::Error);
            return false;
        }
        if (ShowMsg(QStringLiteral("Заявление имеет ошибки.\n\rСохранить заявление со статусом \"На рассмотрении\"?"),
                    TMsgKind::Confirmation, mbYes | mbNo)
            != mrYes)
            return false;
        // The form's status becomes "0" and the document is written again, so the retry carries
        // it. A second message answer counts as a failure.
        SetStatus(QStringLiteral("0"));
        if (!writeDocument()) {
            SetStatus(statusBefore);
            return false;
        }
        // answer is shared between the two calls, so the first reply is cleared before the retry.
        answer.clear();
        status = save(true);
        if (failed(status) || status == csLogicMsgs) {
            SetStatus(statusBefore);
            return false;
        }
    }
    const QString id = answer.value(u"id").trimmed();
    const QString markNum = answer.value(u"mark_num").trimmed();
    const QString markDate = answer.value(u"mark_date").trimmed();
    QString savedStatus = answer.value(u"status").trimmed();
    RowVersion = answer.value(u"row_version").trimmed();
    // An empty id in the answer keeps the id the form already has.
    if (!id.isEmpty())
        SetDeclarationId(id);
    PendingOldId.clear();
    m_storedChange = true;

    // Sends changeDeclaration for the current id with the given values. On success it takes the
    // new row_version and, when given, the status. The callers ignore the result, so a failed
    // change does not fail the save.
    auto change = [&](const QList<std::pair<QString, QString>> &values) {
        const QString document = ChangeDeclarationDocument(DeclarationId(), values);
        const QString params = QStringLiteral("<user_id>") + XmlEscape(userId) + QStringLiteral("</user_id>");
        TServiceAnswer changed;
        const int s = runBusy(QString(), [&] { return m_service->Call(Op::changeDeclaration, {document, params}, changed); });
        if (!failed(s)) {
            RowVersion = changed.value(u"row_version").trimmed();
            if (const QString st = changed.value(u"status").trimmed(); !st.isEmpty())
                savedStatus = st;
        }
        return !failed(s);
    };
    // Only for a declaration that existed before this save, and only when something was found.
    // ROW_VERSION carries the version just received.
    if (!storedId.isEmpty() && kept.any())
        change({{QStringLiteral("SOURCE_MARK_NUM"), kept.sourceMarkNum},
                {QStringLiteral("SOURCE_MARK_DATE"), kept.sourceMarkDate},
                {QStringLiteral("SOURCE_ID"), kept.sourceId},
                {QStringLiteral("ID_IN_FILE"), kept.idInFile},
                {QStringLiteral("ROW_VERSION"), RowVersion}});

    // The record value in the document tree comes first. The line edit is used only when the tree
    // has no such value; with neither, nothing changes.
    auto setValue = [this](const char *name, const QString &value) {
        if (TMnsAttribute *a = decl::RecordValue(*m_root, QLatin1String(name)))
            a->SetValue(value);
        else if (auto *e = m_content->findChild<QLineEdit *>(QLatin1String(name)))
            e->setText(value);
    };
    if (!markNum.isEmpty())
        setValue("P2_REG_NUM", markNum);
    if (!markDate.isEmpty())
        setValue("P2_REG_DATE", markDate);
    // How the service records the declaration's submission (one the inspector enters: on paper).
    if (const QString presentType = answer.value(u"present_type").trimmed(); !presentType.isEmpty())
        setValue("PRESENT_TYPE", presentType);
    // Read back from the controls, so the label shows the registration number even when this
    // answer brought none.
    const QString regNum = ControlText(QStringLiteral("P2_REG_NUM"));
    const QString regDate = ControlText(QStringLiteral("P2_REG_DATE"));
    if (announce) {
        ShowMsg(markNum.isEmpty() ? QStringLiteral("Заявление сохранено.")
                                  : QStringLiteral("Заявление сохранено.\n\rЗарегистрировано с номером: ") + regNum + QStringLiteral("\n\r")
                                        + QStringLiteral("Дата регистрации: ") + regDate,
                TMsgKind::Information);
    }
    for (const char *name : {"LbRegNum", "LbRegNumCaption"})
        m_content->findChild<QLabel *>(QLatin1String(name))->show();
    m_content->findChild<QLabel *>(QStringLiteral("LbRegNum"))->setText(regNum);

    // A corrective declaration whose earlier ones are not settled waits as "0".
    const QString reason = VersionReason();
    // Skipped when CheckEarlierDeclarations is not set, or when the number or date is empty.
    if ((reason == u"4" || reason == u"6") && !regNum.isEmpty() && !regDate.isEmpty() && CheckEarlierDeclarations
        && !CheckEarlierDeclarations())
        change({{QStringLiteral("STATUS"), QStringLiteral("0")}, {QStringLiteral("ROW_VERSION"), RowVersion}});

    // The status as the service keeps it: a save with messages leaves "0",
    // whether or not the main list shows the declaration.
    if (!savedStatus.isEmpty())
        SetStatus(savedStatus);
    // RefreshSearchRow is optional; the status is refreshed only together with it.
    if (RefreshSearchRow) {
        RefreshSearchRow(DeclarationId());
        RefreshStatus();
    }
    RefreshButtons();
    // Runs last, so HasChanges is false only after a full success.
    ResetChanges();
    return true;
}

// ---------------------------------------------------------------- to a file

bool TFormTv::writeDeclarationFile(const QString &chosen)
{
    // In the payer mode the path with the .xml extension becomes the declaration's file and shows
    // in the status bar. In the inspector mode FileName stays untouched.
    const QString path = decl::WithXmlExtension(chosen);
    if (!inspectorMode()) {
        FileName = path;
        m_statusBar->setText(QDir::toNativeSeparators(path));
    }
    // Written aside and renamed: a file that was there stays whole if the writing fails.
    const QByteArray bytes = decl::LocalFileBytes(*m_root);
    QSaveFile file(path);
    // An open error, a short write or a failed commit all give the same message and return false.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        ShowMsg(QStringLiteral("Ошибка сохранения файла: ") + QDir::toNativeSeparators(path), TMsgKind::Error);
        return false;
    }
    if (inspectorMode())
        return true; // a copy on disk: the declaration itself is still to be saved to the service
    // Only after a successful payer save: the file counts as saved, printing is enabled, and the
    // document number is stored as the EdRegNum.Text option of TFrmOpt.
    SavedOnce = true;
    PayerNew = false;
    if (QWidget *print = findChild<QWidget *>(QStringLiteral("BtnPrintPayer")))
        print->setEnabled(true);
    m_dm.writeString(QStringLiteral("TFrmOpt"), QStringLiteral("EdRegNum.Text"), ControlText(QStringLiteral("DOCUMENT_NUMBER")));
    ResetChanges();
    return true;
}

// Offers a name built from the buyer INN, the document number and the registration date, starting
// in the depot folder. A cancel or an empty selection returns empty.
QString TFormTv::chooseDeclarationFile()
{
    const QString name = decl::LocalFileName(ControlText(QStringLiteral("P1_BUYER_INN")), ControlText(QStringLiteral("DOCUMENT_NUMBER")),
                                             ControlText(QStringLiteral("P1_REG_DATE")));
    QFileDialog dialog(this, QStringLiteral("Сохранить заявление"), m_dm.GetDepotPath(), QStringLiteral("*.xml"));
    dialog.setObjectName(QStringLiteral("SaveDeclarationDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.selectFile(name);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

bool TFormTv::SaveToFile(bool ask)
{
    if (!m_root)
        return false;
    QString path = FileName;
    // There are three cases. An existing file is overwritten, after a question when ask is true. A
    // FileName whose file is missing is written again without a dialog. An empty FileName opens
    // the dialog, and a cancel there returns false with no message.
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        if (ask
            && ShowMsg(QStringLiteral("Файл с именем\r\n") + QDir::toNativeSeparators(path) + QStringLiteral("\r\n") + QStringLiteral("уже существует.")
                           + QStringLiteral("\r\n") + QStringLiteral("\r\n") + QStringLiteral("Переписать файл?"),
                       TMsgKind::Confirmation, mbYes | mbNo)
                   != mrYes) {
            ShowMsg(QStringLiteral("Заявление не сохранено"), TMsgKind::Information);
            return false;
        }
    } else if (path.isEmpty()) {
        path = chooseDeclarationFile();
        if (path.isEmpty())
            return false;
    }
    if (!writeDeclarationFile(path))
        return false;
    if (ask)
        ShowMsg(QStringLiteral("Заявление сохранено: \n\r") + QDir::toNativeSeparators(decl::WithXmlExtension(path)), TMsgKind::Warning);
    return true;
}

void TFormTv::SaveAsA()
{
    // Always asks for a path, even when FileName is set. The totals are recomputed only after a
    // path was chosen, and in the payer mode that path becomes FileName.
    if (!m_root)
        return;
    CheckCurrencyChange();
    const QString path = chooseDeclarationFile();
    if (path.isEmpty())
        return;
    RecomputeTotals();
    if (writeDeclarationFile(path))
        ShowMsg(QStringLiteral("Заявление сохранено"), TMsgKind::Warning);
}

} // namespace velaris::gui
