/*
 * Builds the workstation's long-lived windows and runs its start. The constructor creates the
 * search main window, the settings window, the about box, the declaration window and the chief's
 * date window, and wires their menu actions and callbacks back to this object. InitWork picks the
 * mode. The inspector mode loops through the connection test, login method, sign-in, an optional
 * password change, the update offer and the after-sign-in setup, while the payer mode loads cached
 * reference books and mounts the local-file panel. finishStart then shows the main window or
 * starts its close timer.
 */
#include "app/Workstation.h"

#include "admin/AuditWindow.h"
#include "admin/ChangePasswordDialog.h"
#include "admin/UserSearchWindow.h"
#include "app/AboutBox.h"
#include "app/InspectionSelectWindow.h"
#include "app/LoginWindow.h"
#include "app/NeedUpdateWindow.h"
#include "base/MenuRights.h"
#include "base/SignIn.h"
#include "base/UserColors.h"
#include "common/Messenger.h"
#include "app/OptionsWindow.h"
#include "app/QtTranslations.h"
#include "controls/BusyCall.h"
#include "decisions/gui/AcceptDateBossWindow.h"
#include "decisions/gui/ChiefApproval.h"
#include "decisions/gui/ViewCertWindow.h"
#include "document/MemTable.h"
#include "payments/gui/AcceptWindow.h"
#include "payments/gui/ViewPaymentsWindow.h"
#include "declaration/gui/DeclarationWindow.h"
#include "payer/gui/FormalizedMessagesWindow.h"
#include "payer/gui/SendMessageWindow.h"
#include "search/LocalFilesPanel.h"
#include "search/ReducedRateBook.h"
#include "search/ReducedRatesExport.h"
#include "search/SearchWindow.h"
#include "declaration/gui/LoadDeclWindow.h"
#include "controls/WaitWindow.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace velaris::gui {

// m_cache gets &m_service here, which works because m_service is declared before m_cache and so is
// already constructed; reordering those members would hand the cache an unconstructed client.
TWorkstation::TWorkstation(TDMTv &dm, QObject *parent) : QObject(parent), m_dm(dm), m_cache(dm, &m_service)
{
    // Qt's own dialogs speak the language of the rest of the program.
    InstallQtTranslations();
    // Fetching reference books runs off the user-interface thread; the tables are filled on it.
    m_cache.runNetwork = [](const std::function<void()> &work) { runBusyVoid(QString(), work); };
    // The long-lived windows, in their order.
    m_frmSearch = std::make_unique<TFrmSearch>();
    // Both windows take the search window as their Qt parent, so m_frmSearch must exist before
    // them.
    m_frmOpt = std::make_unique<TFrmOpt>(m_dm, m_frmSearch.get());
    m_aboutBox = std::make_unique<TAboutBox>(m_dm.fileVersion(), m_frmSearch.get());

    // The settings window knows nothing of the service; colours saved in the inspector mode reach
    // SaveServiceColors through this callback.
    m_frmOpt->saveColorsToService = [this](const QMap<QString, TListColor> &colors) { SaveServiceColors(colors); };
    m_updateSetup.programPath = QCoreApplication::applicationFilePath();
    // mid(1) drops the program path and keeps only the arguments a restarted program gets.
    m_updateSetup.restartArguments = QCoreApplication::arguments().mid(1);
    m_updateSetup.checksumLibraryName = TCRC32::libraryFileName();
    m_updateSetup.publisherCertFile = QDir(m_dm.dataFolder()).filePath(QStringLiteral("update-publisher.pem"));

    connect(m_frmSearch.get(), &TFrmSearch::optionsRequested, this, [this] { ShowOptions(); });
    connect(m_frmSearch.get(), &TFrmSearch::aboutRequested, this, [this] { m_aboutBox->exec(); });
    m_frmSearch->setContext(&m_dm, &m_service);
    // The search window gets back whether the settings were saved.
    m_frmSearch->ShowOptions = [this] { return ShowOptions(); };
    m_frmSearch->ShowCertificate = [this](const QString &info) { ShowCertificateInfo(info, m_frmSearch.get()); };
    // The refresh takes a completion callback; the criteria panel is rebuilt from the refreshed
    // books only when that callback runs.
    connect(m_frmSearch.get(), &TFrmSearch::refreshClassifiersRequested, this,
            [this] { m_cache.RefreshAll([this] { m_frmSearch->BuildCriteriaPanel(); }); });
    connect(m_frmSearch.get(), &TFrmSearch::exportReducedRatesRequested, this,
            [this] { ExportReducedRates(m_cache, m_frmSearch.get()); });

    // The declaration window, opened from the list and by "Новое заявление".
    m_formTv = new TFormTv(m_dm, &m_service, m_frmSearch.get());
    // The rate is read from the settings window at each call, so a rate set there during sign-in
    // reaches every declaration opened later.
    m_formTv->StandardVatRate = [this] { return m_frmOpt->standardVatRate(); };
    m_formTv->RefreshSearchRow = [this](const QString &id) { m_frmSearch->RefreshSearchById(id); };
    m_formTv->setSprMenu(m_frmSearch->SprMenu());
    // In the payer mode, once the local-file panel exists, the panel edits its current file;
    // otherwise the declaration window opens the list entry of the current search kind.
    connect(m_frmSearch.get(), &TFrmSearch::openDeclarationRequested, this, [this] {
        if (m_frmSrch && m_dm.TypeWork() == TTypeWork::twLocal)
            m_frmSrch->EditA();
        else
            m_formTv->OpenFromSearchList(m_frmSearch->searchKind());
    });
    // Each menu item is made available first, then connected only when an action of that object
    // name exists; a missing action is skipped.
    m_frmSearch->setItemAvailable(menu::kNewDeclaration);
    if (QAction *a = m_frmSearch->findChild<QAction *>(menu::kNewDeclaration))
        connect(a, &QAction::triggered, this, &TWorkstation::NewDeclaration);
    ConnectAdministration();
    m_frmSearch->setItemAvailable(menu::kOpenFromFile);
    if (QAction *a = m_frmSearch->findChild<QAction *>(menu::kOpenFromFile))
        connect(a, &QAction::triggered, this, &TWorkstation::OpenFromFileA);
    m_frmSearch->setItemAvailable(QStringLiteral("RefreshReducedRatesA"));
    if (QAction *a = m_frmSearch->findChild<QAction *>(QStringLiteral("RefreshReducedRatesA")))
        connect(a, &QAction::triggered, this, &TWorkstation::RefreshReducedRatesA);

    // The formalized-message book and the message to any payer's cabinet.
    m_frmSearch->setItemAvailable(QStringLiteral("SprMessagesA"));
    if (QAction *a = m_frmSearch->findChild<QAction *>(QStringLiteral("SprMessagesA")))
        connect(a, &QAction::triggered, this, [this] { TClMessages(m_dm, m_service, m_frmSearch.get()).Execute(); });
    m_frmSearch->setItemAvailable(QStringLiteral("BtnCabinetMessage"));
    if (QAction *a = m_frmSearch->findChild<QAction *>(QStringLiteral("BtnCabinetMessage")))
        connect(a, &QAction::triggered, this, [this] { TFrmSendMess(m_dm, m_service, m_frmSearch.get()).Execute(); });

    // Acceptance and payments, from the declaration window and from the list.
    m_acceptDateBoss = std::make_unique<TAcceptDateBoss>(m_frmSearch.get());
    // Copies this object's TAcceptResult into the declaration window's own outcome type field by
    // field.
    m_formTv->OpenAcceptWindow = [this](const QString &id, const QString &unp, const QString &presentType,
                                        const QString &currency) {
        const TAcceptResult r = OpenAcceptWindow(id, unp, presentType, currency);
        return TFormTv::TAcceptOutcome{r.accepted, r.inspectorName, r.inspectorPost};
    };
    m_formTv->ApproveByChief = [this](const QString &id, const QString &presentType) { return ApproveByChief(id, presentType); };
    m_formTv->ShowPayments = [this](const QString &id) { ShowLinkedPayments(m_dm, m_service, id, m_formTv); };
    // The same make-available-then-connect pattern for two list actions, driven by pairs of object
    // name and member function.
    for (const auto &[name, slot] : {std::pair{"ApproveA", &TWorkstation::AcceptFromList},
                                     std::pair{"ViewPaymentsA", &TWorkstation::ViewPaymentsFromList}}) {
        m_frmSearch->setItemAvailable(QLatin1String(name));
        if (QAction *a = m_frmSearch->findChild<QAction *>(QLatin1String(name)))
            connect(a, &QAction::triggered, this, slot);
    }
}

TWorkstation::TAcceptResult TWorkstation::OpenAcceptWindow(const QString &id, const QString &payerUnp,
                                                           const QString &presentType, const QString &currency)
{
    // The window is parented to whichever window is active, for example the declaration window,
    // and falls back to the main window when none is.
    TFrmAccept window(m_dm, m_service, QApplication::activeWindow() ? QApplication::activeWindow() : m_frmSearch.get());
    window.DeclarationId = id;
    window.PayerUnp = payerUnp;
    window.PresentType = presentType;
    window.SetDeclarationCurrency(currency);
    window.RefreshSearchRow = [this](const QString &declarationId) { m_frmSearch->RefreshSearchById(declarationId); };
    // Its answer is shown; the window opens whatever it is.
    window.CheckPaymentAccount();
    // The inspector fields are cleared before exec, so the result carries only what this run of
    // the window filled in.
    window.InspectorName.clear();
    window.InspectorPost.clear();
    TAcceptResult r;
    // accepted is true only for an Accepted close; the inspector name and post are copied either
    // way.
    r.accepted = window.exec() == QDialog::Accepted;
    r.inspectorName = window.InspectorName;
    r.inspectorPost = window.InspectorPost;
    return r;
}

bool TWorkstation::ApproveByChief(const QString &id, const QString &presentType)
{
    // After an approval on paper the notification window over the declaration,
    // read into the declaration window first when it holds another one.
    auto notify = [this](const QString &declarationId) {
        // When the window already holds this id nothing is loaded; when it holds another one and
        // loading it from the service fails, no notification is shown.
        if (m_formTv->DeclarationId() != declarationId && !m_formTv->LoadFromService(declarationId))
            return;
        m_formTv->NotificationA();
    };
    // A new approval object is made for each call and shares the long-lived date window and the
    // notify callback.
    TChiefApproval approval{m_dm, m_service, *m_acceptDateBoss, notify};
    return approval.Approve(id, presentType);
}

void TWorkstation::AcceptFromList()
{
    TMemTable *t = m_frmSearch->ResultTable();
    // Without a result table, or with a negative record number, there is no current row to act on.
    if (!t || t->RecNo() < 0)
        return;
    const QString id = t->Value(QStringLiteral("ID")).trimmed(), status = t->Value(QStringLiteral("STATUS")).trimmed(),
                  presentType = t->Value(QStringLiteral("PRESENT_TYPE")).trimmed();
    if (id.isEmpty())
        return;
    bool changed = false;
    // Status "2" goes to the chief's approval and "1" to the acceptance window, with P1_BUYER_INN
    // passed as the payer number; any other status does nothing and changed stays false.
    if (status == u"2")
        changed = ApproveByChief(id, presentType);
    else if (status == u"1")
        changed = OpenAcceptWindow(id, t->Value(QStringLiteral("P1_BUYER_INN")).trimmed(), presentType,
                                   t->Value(QStringLiteral("CURRENCY")).trimmed())
                      .accepted;
    // Only a changed row is read again, so cancelling either window leaves the list as it is.
    if (changed)
        m_frmSearch->RefreshSearchById(id);
}

void TWorkstation::ViewPaymentsFromList()
{
    TMemTable *t = m_frmSearch->ResultTable();
    // Same guards as AcceptFromList: a current row with a non-empty ID is needed.
    if (!t || t->RecNo() < 0 || t->Value(QStringLiteral("ID")).trimmed().isEmpty())
        return;
    ShowLinkedPayments(m_dm, m_service, t->Value(QStringLiteral("ID")).trimmed(), m_frmSearch.get());

}

void TWorkstation::ConnectAdministration()
{
    for (const QString &name : {menu::kUsers, menu::kAudit, menu::kZeroPeriod, menu::kChangePassword})
        m_frmSearch->setItemAvailable(name);
    // The handler's type is deduced at each call, so lambdas without a shared type can all be
    // connected through this helper.
    const auto on = [this](const QString &name, auto handler) {
        if (QAction *a = m_frmSearch->findChild<QAction *>(name))
            connect(a, &QAction::triggered, this, handler);
    };
    // Each handler builds its modal window on the stack, so every trigger starts with a fresh
    // window.
    on(menu::kUsersSearch, [this] {
        TFrmUserSrch w(m_dm, m_service, m_frmSearch.get());
        w.exec();
    });
    on(menu::kAudit, [this] {
        TfrmAudit w(m_dm, m_service, m_frmSearch.get());
        w.exec();
    });
    // The zero-period item reuses the audit window, switched by SetZeroMode before it is shown.
    on(menu::kZeroPeriod, [this] {
        TfrmAudit w(m_dm, m_service, m_frmSearch.get());
        w.SetZeroMode();
        w.exec();
    });
    on(menu::kChangePassword, [this] { ChangeOwnPassword(false); });
}

bool TWorkstation::ChangeOwnPassword(bool firstSignIn)
{
    TfChPsw dialog(m_service, m_frmSearch.get());
    dialog.setFirstSignIn(firstSignIn);
    // The arrow cursor overrides any busy cursor the caller holds, such as the one InitWork keeps
    // during sign-in.
    TArrowCursorDuringDialog arrow;
    return dialog.exec() == QDialog::Accepted;
}

void TWorkstation::NewDeclaration()
{
    // Every mode other than twDB, twUnknown included, takes the payer path.
    const bool payer = m_dm.TypeWork() != TTypeWork::twDB;
    const bool ready = payer ? m_formTv->PrepareNewPayerDeclaration() : m_formTv->PrepareNewInspectorDeclaration();
    if (!ready)
        return;
    m_formTv->exec();
    // A payer declaration saved to a file is handed to the local panel's Scan; an unsaved one
    // leaves FileName empty and nothing is scanned.
    if (payer && m_frmSrch && !m_formTv->FileName.isEmpty())
        m_frmSrch->Scan(m_formTv->FileName);
}

void TWorkstation::StartLocalPanel()
{
    // The panel is built and wired only on the first call; later calls only restart it.
    if (!m_frmSrch) {
        QWidget *host = m_frmSearch->PnlTree();
        // A vertical layout already on the host is reused; otherwise one with no margins is
        // created.
        auto *layout = qobject_cast<QVBoxLayout *>(host->layout());
        if (!layout) {
            layout = new QVBoxLayout(host);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        m_frmSrch = new TFrmSrch(m_dm, host);
        layout->addWidget(m_frmSrch);
        m_frmSrch->StandardVatRate = [this] { return m_frmOpt->standardVatRate(); };
        m_frmSrch->EditFile = [this](const QString &path) { return EditLocalFile(path); };
        // The panel's new-declaration callback returns the file the declaration was saved to,
        // empty when it was not saved.
        m_frmSrch->NewDeclaration = [this] {
            NewDeclaration();
            return m_formTv->FileName;
        };
        // The index is saved when the main window closes; because the panel is the receiver, the
        // connection ends if the panel is destroyed first.
        connect(m_frmSearch.get(), &TFrmSearch::closing, m_frmSrch, [this] { m_frmSrch->SaveIndex(); });
        const std::pair<const char *, void (TFrmSrch::*)()> items[] = {
            {"NewFolderA", &TFrmSrch::NewDirA}, {"DeleteFolderA", &TFrmSrch::DeleteA},
            {"ToMnsA", &TFrmSrch::CopyDirFileA}, {"BackupA", &TFrmSrch::BackupA},
            {"RestoreA", &TFrmSrch::RestoreA}};
        for (const auto &[name, slot] : items) {
            const QString objectName = QString::fromLatin1(name);
            m_frmSearch->setItemAvailable(objectName);
            if (QAction *a = m_frmSearch->findChild<QAction *>(objectName))
                connect(a, &QAction::triggered, m_frmSrch, slot);
        }
        // The same filter value SetTypeWork applies for twLocal.
        m_frmSearch->ApplyModeFilter(2);
        if (QAction *edit = m_frmSearch->findChild<QAction *>(QStringLiteral("EditDeclA")))
            edit->setEnabled(true);
    }
    // Start runs on every call, also when the panel already existed.
    m_frmSrch->Start();
}

QString TWorkstation::EditLocalFile(const QString &path)
{
    // Size and modification time are taken before editing, to detect a save over the same file.
    const QFileInfo before(path);
    const qint64 size = before.size();
    const QDateTime time = before.lastModified();
    {
        // The busy cursor is scoped to the open, so it is gone before the modal exec.
        TBusyCursor busy;
        if (!m_formTv->OpenFile(path))
            return {};
    }
    m_formTv->exec();
    // An empty FileName means the window kept the original path.
    const QString saved = m_formTv->FileName.isEmpty() ? path : m_formTv->FileName;
    const QFileInfo after(path);
    // Saved under another name, or over the file: the depot is scanned again.
    if (saved != path || after.size() != size || after.lastModified() != time)
        return saved;
    // Example: the file keeps its 1200 bytes and its time, and FileName is empty or the same path:
    // empty is returned and the depot is not scanned.
    return {};
}

void TWorkstation::OpenFromFileA()
{
    // In the inspector mode the load window picks and registers the payer's file; the declaration
    // is shown only when that window is accepted.
    if (m_dm.TypeWork() == TTypeWork::twDB) {
        TfrmLoadDecl window(m_dm, m_service, *m_formTv, m_frmSearch.get());
        if (window.exec() != QDialog::Accepted)
            return;
        ShowLoadedDeclaration(*m_formTv, m_dm);
        return;
    }
    // The last folder used is kept in the search window's settings section.
    const QString section = keys::kSectionFrmSearch, key = QStringLiteral("OpenFromFilePath");
    const QString stored = m_dm.readString(section, key);
    // The stored folder is used only while it is still a directory, else the library folder.
    QFileDialog dialog(m_frmSearch.get(), QStringLiteral("Открыть из файла"),
                       QFileInfo(stored).isDir() ? stored : m_dm.libraryFolder(), QStringLiteral("*.xml (*.xml);;*.* (*)"));
    dialog.setObjectName(QStringLiteral("OpenFromFileDialog"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Qt's own dialog is forced, so its texts come from the translations InstallQtTranslations
    // installs.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    {
        TArrowCursorDuringDialog arrow;
        // Cancelling, or accepting without a selection, stores nothing.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
    }
    const QString path = dialog.selectedFiles().first();
    // Only the folder of the chosen file is stored, not the file itself.
    m_dm.writeString(section, key, QFileInfo(path).absolutePath());
    OpenDeclarationFile(path);
}

void TWorkstation::RefreshReducedRatesA()
{
    // The inspector mode refreshes the book through the classifier cache between showing and
    // hiding a wait window.
    if (m_dm.TypeWork() == TTypeWork::twDB) {
        TMsgFrm::ShowWait(QStringLiteral("Загружается\n\rСправочник льготных ставок НДС"));
        m_cache.RefreshReducedRates();
        TMsgFrm::HideWait();
        return;
    }
    QByteArray bytes;
    QString error;
    // The payer mode downloads from the configured address, or from the default one when none is
    // set.
    const QString url = m_dm.GetUrlNds().isEmpty() ? defaults::urlNds() : m_dm.GetUrlNds();
    // The download runs under runBusy with a byte cap of rates::kMaxBookBytes, the service
    // context's CA file and the executable's file name.
    const bool fetched = runBusy(QString(), [&] {
        return rates::DownloadCapped(url, rates::kMaxBookBytes, m_dm.ServiceContext().caFile,
                                     QFileInfo(QCoreApplication::applicationFilePath()).fileName(), &bytes, &error);
    });
    if (!fetched) {
        // The download's error text is not shown here; an install error is appended to the message
        // below.
        ShowMsg(QStringLiteral("Не удалось скачать файл."), TMsgKind::Warning);
        return;
    }
    if (!rates::InstallBook(m_dm, m_cache, bytes, &error)) {
        ShowMsg(QStringLiteral("Ошибка чтения файла. ") + error, TMsgKind::Warning);
        return;
    }
    ShowMsg(QStringLiteral("Обновление завершено."), TMsgKind::Information);
}

TWorkstation::~TWorkstation()
{
    // Children of the main window go with it.
    m_aboutBox.release();
    m_frmOpt.release();
}

void TWorkstation::SetTypeWork(TTypeWork mode)
{
    // The mode panels are shown only for twDB.
    m_frmSearch->showModePanels(mode == TTypeWork::twDB);
    if (mode == TTypeWork::twLocal)
        m_frmSearch->ApplyModeFilter(2);
    // The settings window switches its tabs before the mode is stored in the data module.
    m_frmOpt->applyTypeWork(mode);
    m_dm.StoreTypeWork(mode);
}

bool TWorkstation::ShowOptions()
{
    // The tabs follow the data module's current mode on every call.
    m_frmOpt->applyTypeWork(m_dm.TypeWork());
    // Service colours are fetched only in the inspector mode with a signed-in user id, and are
    // handed over before loadFromDataModule fills the fields.
    if (m_dm.TypeWork() == TTypeWork::twDB && !m_dm.UserId().isEmpty())
        m_frmOpt->setServiceColors(ReadServiceColors());
    m_frmOpt->loadFromDataModule();
    bool saved;
    {
        TArrowCursorDuringDialog arrow;
        saved = m_frmOpt->exec() == QDialog::Accepted;
    }
    // The depot folder may have changed.
    if (saved && m_frmSrch && m_dm.TypeWork() == TTypeWork::twLocal)
        m_frmSrch->Scan();
    return saved;
}

bool TWorkstation::InitWork(const QString &declarationFile)
{
    // The busy cursor is held for the whole start; dialogs opened during it switch to an arrow
    // while they are shown.
    TBusyCursor busy;
    bool started = false;
    // The start file is kept as an absolute path until finishStart opens it.
    m_startFile = declarationFile.isEmpty() ? QString() : QFileInfo(declarationFile).absoluteFilePath();
    // Any start file forces the payer branch; only a missing file together with a stored twDB
    // setting enters the inspector branch.
    if (m_startFile.isEmpty() && m_dm.ReadTypeWorkSetting() == TTypeWork::twDB) {
        SetTypeWork(TTypeWork::twDB);
        m_frmSearch->setWindowTitle(m_dm.StartCaption());
        started = ConnectAndSignIn();
        // The signed-in caption replaces the start caption only after a successful sign-in.
        if (started)
            m_frmSearch->setWindowTitle(m_dm.SignedInCaption());
    } else {
        SetTypeWork(TTypeWork::twLocal);
        m_dm.ResolveDepotForStart();
        m_frmSearch->setWindowTitle(m_dm.StartCaption());
        m_dm.ReadLocalSettings();
        m_cache.LoadAllClassifs();
        StartLocalPanel();
        // No step of the payer start reports failure here, so it always returns true.
        started = true;
    }
    // The display name is set in both branches, after the title change.
    QApplication::setApplicationDisplayName(m_dm.GetMainFormCaption().trimmed());
    return started;
}

bool TWorkstation::ConnectAndSignIn()
{
    // Each pass reads the service settings again, so addresses edited in the settings window apply
    // on the next pass.
    for (;;) {
        m_dm.ReadServiceSettings();
        // When addresses had to be filled in, the settings window is shown, and cancelling it ends
        // the start.
        if (m_dm.FillMissingServiceAddresses() && !ShowOptions())
            return false;
        CreateServiceProxy();
        // True means the connection test or the login-method call failed: a message is shown, the
        // settings window opens and the loop starts again.
        if (ReadLoginMethod()) {
            ShowMsg(kConnectionErrorText, TMsgKind::Warning);
            m_dm.ReadServiceSettings();
            if (!ShowOptions())
                return false;
            continue;
        }

        QList<QPair<QString, QString>> params;
        TSignInResult result;
        // The key path fills params from the key's owner; stop ends the start.
        if (m_dm.LoginMethod() == TLoginMethod::lmKey) {
            bool stop = false;
            result = KeyLookup(params, stop);
            if (stop)
                return false;
        } else {
            TFrmLogin login(m_frmSearch.get());
            {
                TArrowCursorDuringDialog arrow;
                if (login.exec() != QDialog::Accepted)
                    return false;
            }
            // The password path fills the same list with the typed user name and password.
            params = {{QStringLiteral("username"), login.userName()}, {QStringLiteral("password"), login.password()}};
        }
        // A failed key lookup has already set a message and skips GetUserId; the password path
        // always reaches it.
        if (result.message.isEmpty())
            result = runBusy(QString(), [&] { return GetUserId(m_service, m_dm, params); });
        if (result.status == siOk) {
            // A password the server handed out is replaced before anything else; closing the window ends the program.
            if (result.mustChangePassword) {
                if (!ChangeOwnPassword(true))
                    return false;
                // After the change the VAT rate is asked for again; when that call fails, the rate
                // from the sign-in answer stays.
                TParamsDocument rate;
                rate.add(QStringLiteral("user_id"), m_dm.UserId());
                TServiceAnswer rateAnswer;
                if (!failed(runBusy(QString(), [&] { return m_service.Call(Op::GetNdsRate, {rate.toString()}, rateAnswer); })))
                    result.ndsRate = rateAnswer.value(u"nds_rate").trimmed();
            }
            // An empty rate leaves the settings window's own value in place.
            if (!result.ndsRate.isEmpty())
                m_frmOpt->setStandardVatRate(result.ndsRate);
            // The check needs the session: a refused or failed sign-in is never offered an update.
            if (OfferUpdate())
                return false;
            ConfigureAfterSignIn();
            return true;
        }
        ShowMsg(result.message, TMsgKind::Warning);
        // siUnreachable reopens the settings window; siRefused starts a new pass with a fresh
        // connection test and login; any other status ends the start.
        switch (result.status) {
        case siUnreachable:
            m_dm.ReadServiceSettings();
            if (!ShowOptions())
                return false;
            continue;
        case siRefused:
            continue;
        default: // too old: the program ends
            return false;
        }
    }
}

QMap<QString, TListColor> TWorkstation::ReadServiceColors()
{
    TRowColorItems items;
    QString error;
    // On a failed read the error is shown and an empty map is returned.
    if (failed(runBusy(QString(), [&] { return ReadUserColors(m_service, items, &error); }))) {
        ShowMsg(error, TMsgKind::Error);
        return {};
    }
    // Keys are upper-cased, so item names match whatever their case on the service.
    QMap<QString, TListColor> colors;
    for (auto it = items.cbegin(); it != items.cend(); ++it)
        colors.insert(it.key().toUpper(), it.value());
    return colors;
}

void TWorkstation::SaveServiceColors(const QMap<QString, TListColor> &colors)
{
    // The save's result is not passed back to the settings window.
    runBusy(QString(), [&] { return SaveUserColors(m_service, colors); });
}

TSignInResult TWorkstation::KeyLookup(QList<QPair<QString, QString>> &params, bool &stop)
{
    TSignInResult result;
    // The signing library is loaded from the library folder.
    TDigSign sign(m_dm.libraryFolder());
    if (!sign.libraryLoaded()) {
        // Without the library there is no other way in: say so before the program ends.
        ShowMsg(QStringLiteral("Библиотека подписи не найдена: вход по ключу невозможен."), TMsgKind::Error);
        // stop with an empty result makes the caller end the start.
        stop = true;
        return result;
    }
    // An unavailable key or a failed key login also stops, without a message from here.
    if (!sign.available() || !sign.Login()) {
        stop = true;
        return result;
    }
    QString signedText;
    // The text "1" is signed; on failure the library's last error is preferred, and the signed
    // text is shown when that error is empty.
    if (!sign.Sign(QStringLiteral("1"), signedText, false)) {
        result.status = siRefused;
        result.message = sign.lastError().isEmpty() ? signedText : sign.lastError();
        return result;
    }
    if (failed(CheckConnection())) {
        // The test has shown the transport's text and logged it: the sign-in
        // loop adds the common text once, without testing again.
        result.status = siUnreachable;
        result.message = kConnectionErrorText;
        return result;
    }

    TServiceAnswer answer;
    QString error;
    // The call runs with cfQuiet and cfNoCheck, so its failure is reported here: the transport
    // error when set, else the answer's own message.
    const int status = runBusy(QString(), [&] {
        return m_service.Call(Op::getUserParamsFromSignedStr, {signedText}, answer, cfQuiet | cfNoCheck, &error);
    });
    if (failed(status)) {
        result.status = siRefused;
        result.message = error.isEmpty() ? answer.errorMsg() : error;
        return result;
    }
    const pugi::xml_node root = answer.node(u"result");
    QStringList inspections;
    int children = 0;
    // Only element children count. fio and work_post become parameters under fixed lowercase
    // names, matched in any case, and each inspection element is collected for the choice.
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        ++children;
        const QString name = QString::fromUtf8(child.name());
        const QString text = QString::fromUtf8(child.text().get());
        if (name.compare(QLatin1String("fio"), Qt::CaseInsensitive) == 0)
            params.append({QStringLiteral("fio"), text});
        else if (name.compare(QLatin1String("work_post"), Qt::CaseInsensitive) == 0)
            params.append({QStringLiteral("work_post"), text});
        else if (name.compare(QLatin1String("inspection"), Qt::CaseInsensitive) == 0)
            inspections.append(text);
    }
    // Example: fio, work_post and one inspection make three children, so the choice is shown; an
    // answer with only fio and work_post counts two and adds no code_inspection.
    if (children > 2) {
        // Before the first sign-in there is no cached book yet: the codes are shown then.
        if (QFile::exists(m_cache.xmlPath(ClToTableName(9))))
            m_cache.LoadClassif(9, false);
        // Book 9 is looked up whether or not it was loaded; a missing table is passed on as null.
        TLStrItem *table = m_dm.LList().Items().Find(ClToItemName(9));
        TfrmUserLoginInspectionSelect choice(m_frmSearch.get());
        choice.setInspections(inspections, table ? &table->MemTable() : nullptr);
        TArrowCursorDuringDialog arrow;
        if (choice.exec() != QDialog::Accepted) {
            result.status = siRefused;
            result.message = QStringLiteral("Инспекция пользователя не выбрана.");
            // A cancelled choice clears the parameters already collected and reports a refusal.
            params.clear();
            return result;
        }
        params.append({QStringLiteral("code_inspection"), choice.chosenCode()});
    }
    return result;
}

bool TWorkstation::ReadLoginMethod()
{
    // A failed connection test returns true without calling the service.
    if (failed(CheckConnection()))
        return true;
    QString answer;
    try {
        answer = runBusy(QString(), [this] { return m_service.ws().getLoginMethod(); });
    } catch (const ESOAPHTTPException &e) {
        ShowMsg(e.message(), TMsgKind::Warning);
        m_dm.AppendErrorLog(e.message());
        return true;
    }
    // The login method is set only after a successful call.
    m_dm.setLoginMethod(LoginMethodFromAnswer(answer));
    return false;
}

void TWorkstation::ConfigureAfterSignIn()
{
    // Filter value 1 here, where the payer mode uses 2.
    m_frmSearch->ApplyModeFilter(1);
    // The reference books and the descriptions of the declaration.
    m_cache.LoadAllClassifs();
    m_cache.LoadDescriptionsAfterSignIn();
    // The search criteria need the statuses and inspections even before the first refresh.
    for (int n : {6, 9, 19}) {
        const TLStrItem *t = m_dm.LList().Items().Find(ClToItemName(n));
        if (!t || !t->MemTable().Active() || t->MemTable().RecordCount() == 0)
            m_cache.LoadClassif(n, true);
    }
    // The search is prepared only when srch.stbl in the data folder loads.
    if (m_frmSearch->LoadSearchDefinition(QDir(m_dm.dataFolder()).filePath(QStringLiteral("srch.stbl"))))
        m_frmSearch->PrepareSearch();
    m_frmSearch->ApplyRights(m_dm.UserFunctions(), m_dm.InspectionLevel());
    // The colour frames of the settings window are built from these statuses.
    m_frmOpt->setStatuses(m_cache.Statuses());
    // The signing wrapper stays until the program ends.
    m_dm.CreateDigSign();

    // Server settings that change what some windows allow.
    auto setting = [this](const QString &code) {
        // Each setting is read in its own busy call, one per code.
        return runBusy(QString(), [&] { return m_service.GetSettings(code); });
    };
    // Each flag is true for one exact answer only: "0" for code "22", "2" for "42", "1" for "43";
    // any other answer leaves it false.
    m_dm.AllowBadChecksum = setting(QStringLiteral("22")) == QLatin1String("0");
    m_dm.DownloadBankPayments = setting(QStringLiteral("42")) == QLatin1String("2");
    m_dm.PlainDuplicatePrompt = setting(QStringLiteral("43")) == QLatin1String("1");
}

bool TWorkstation::OfferUpdate()
{
    // Leftovers of an earlier update are removed at every sign-in, before the NeedUpdate test.
    RemoveUpdateLeftovers(m_updateSetup);
    // Only a NeedUpdate value of exactly 1 leads to a check.
    if (m_dm.NeedUpdate() != 1)
        return false;
    TUpdateOffer offer;
    QString error;
    const TUpdateCheckResult found = runBusy(QString(), [&] {
        return CheckForUpdate(m_service, m_dm.fileVersion(), m_dm.CodeInspection(), offer, &error);
    });
    if (found == TUpdateCheckResult::Failed) {
        // The user is signed in: the program goes on in its present version.
        ShowMsg(QStringLiteral("Ошибка проверки обновлений.\r\n") + error, TMsgKind::Warning);
        return false;
    }
    if (found == TUpdateCheckResult::NoUpdate)
        return false;
    // A copy gets the running version and the service's CA file, so m_updateSetup itself is not
    // changed.
    TUpdateSetup setup = m_updateSetup;
    setup.runningVersion = m_dm.fileVersion();
    setup.caFile = m_service.context().caFile;
    TFrmNeedUpdate window(setup, offer, m_frmSearch.get());
    TArrowCursorDuringDialog arrow;
    return window.exec() == QDialog::Accepted;
}

void TWorkstation::CreateServiceProxy()
{
    // The context is set first, so the binding to the new address uses the current context.
    m_service.setContext(m_dm.ServiceContext());
    m_service.BindService(m_dm.DefUrl());
}

int TWorkstation::CheckConnection()
{
    return runBusy(QString(), [this] { return m_service.CheckConnection(); });
}

void TWorkstation::finishStart(bool started)
{
    if (!started) {
        // A failed start shows no window; the close timer ends the run.
        m_frmSearch->startCloseTimer();
        return;
    }
    // The start file's open below is deferred by a zero-delay timer until the event loop runs, and
    // std::exchange empties m_startFile so the file opens only once.
    m_frmSearch->show();
    // Opened once the main window is up, so that closing the declaration leaves the user in it.
    if (!m_startFile.isEmpty())
        QTimer::singleShot(0, this, [this, path = std::exchange(m_startFile, QString())] { OpenDeclarationFile(path); });
}

void TWorkstation::OpenDeclarationFile(const QString &path)
{
    // The window is shown only when the file was opened.
    if (m_formTv->OpenFile(path))
        m_formTv->exec();
}

} // namespace velaris::gui
