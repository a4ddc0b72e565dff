#pragma once
// The workstation's start-up and its long-lived windows: creates them in
// order, runs the start in the work mode of the settings file, and lets the
// program end when the start fails.
#include "base/ClassifierCache.h"
#include "base/DataModule.h"
#include "base/SelfUpdate.h"
#include "base/SignIn.h"
#include "decisions/DigSign.h"
#include "app/ListColorFrame.h"
#include "service/ServiceCall.h"

#include <QObject>
#include <functional>
#include <memory>

namespace velaris::gui {

class TAboutBox;
class TAcceptDateBoss;
class TFormTv;
class TFrmOpt;
class TFrmSearch;
class TFrmSrch;
class TGuiMessenger;

class TWorkstation : public QObject
{
    Q_OBJECT
public:
    explicit TWorkstation(TDMTv &dm, QObject *parent = nullptr);
    ~TWorkstation() override;

    TDMTv &dm() { return m_dm; }
    TFrmSearch *FrmSearch() const { return m_frmSearch.get(); }
    TFrmOpt *FrmOpt() const { return m_frmOpt.get(); }
    // The local-file panel of the payer mode (made at the start of that mode, else null).
    TFrmSrch *FrmSrch() const { return m_frmSrch; }
    TAboutBox *AboutBox() const { return m_aboutBox.get(); }
    // The declaration window (a child of the main window, reused for every declaration).
    TFormTv *FormTv() const { return m_formTv; }
    // "Новое заявление": an empty declaration in the window of the work mode.
    void NewDeclaration();

    // The start: true when the main window may be shown. A declaration file
    // given (a double click on it in the file manager) starts the payer mode
    // for this run only: the work mode of the settings file stays as it is.
    bool InitWork(const QString &declarationFile = QString());
    // Shows the main window after a good start, else starts its close timer;
    // the declaration file of the start then opens in its window.
    void finishStart(bool started);
    // Opens a declaration file in the declaration window (payer mode).
    void OpenDeclarationFile(const QString &path);
    // "Открыть из файла": any file in the payer mode, a payer's file to register in the inspector mode.
    void OpenFromFileA();
    // "Обновить справочник льготных ставок".
    void RefreshReducedRatesA();

    // Acceptance from the main list's current row ("Утвердить заявление"):
    // the acceptance window in status "1", the chief's approval in "2".
    void AcceptFromList();
    // "Просмотр платежей" of the main list's current row.
    void ViewPaymentsFromList();
    // The acceptance window over a declaration; what it answered.
    struct TAcceptResult {
        bool accepted = false;
        QString inspectorName, inspectorPost;
    };
    TAcceptResult OpenAcceptWindow(const QString &id, const QString &payerUnp, const QString &presentType,
                                   const QString &currency);
    bool ApproveByChief(const QString &id, const QString &presentType);
    // The chief's date window, made once.
    TAcceptDateBoss *AcceptDateBoss() const { return m_acceptDateBoss.get(); }

    // Fills the settings window from the current values and shows it; true when saved.
    bool ShowOptions();
    void SetTypeWork(TTypeWork mode);

    // The service client: the only way to the server.
    TServiceClient &service() { return m_service; }
    TClassifierCache &classifiers() { return m_cache; }
    // The signing wrapper after sign-in (null before and in the payer mode).
    TDigSign *digSign() const { return m_dm.DigSign(); }
    // Points the service client at the current address (each pass of the sign-in loop).
    void CreateServiceProxy();
    // The connection test, run off the user-interface thread: 5 or 1.
    int CheckConnection();
    // Where a self-update puts the new program and whom it trusts (the running
    // executable, its arguments, the publisher's certificate of the shipped data).
    TUpdateSetup &updateSetup() { return m_updateSetup; }

private:
    void StartLocalPanel();
    // Opens the file for editing; the file saved to when it changed, else empty.
    QString EditLocalFile(const QString &path);
    bool ConnectAndSignIn();
    // getLoginMethod after the connection test; true when the test failed.
    bool ReadLoginMethod();
    // Signs "1" with the personal key and asks the service whose key it is;
    // fills the login parameters. stop: the key log-in was cancelled or failed.
    TSignInResult KeyLookup(QList<QPair<QString, QString>> &params, bool &stop);
    void ConfigureAfterSignIn();
    // After a successful sign-in: asks for a newer build and offers it. True
    // when the new program was started and this one is to end.
    bool OfferUpdate();
    // The users, audit and password items of the main menu.
    void ConnectAdministration();
    // TfChPsw; true when the password was changed.
    bool ChangeOwnPassword(bool firstSignIn);
    // The list colours the user keeps on the service.
    QMap<QString, TListColor> ReadServiceColors();
    void SaveServiceColors(const QMap<QString, TListColor> &colors);

    TDMTv &m_dm;
    TServiceClient m_service;
    TClassifierCache m_cache;
    std::unique_ptr<TFrmSearch> m_frmSearch;
    std::unique_ptr<TFrmOpt> m_frmOpt;
    std::unique_ptr<TAboutBox> m_aboutBox;
    TFormTv *m_formTv = nullptr;
    std::unique_ptr<TAcceptDateBoss> m_acceptDateBoss;
    TFrmSrch *m_frmSrch = nullptr;
    QString m_startFile;
    TUpdateSetup m_updateSetup;
};

} // namespace velaris::gui
