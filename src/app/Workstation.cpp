#include "app/Workstation.h"

#include "app/AboutBox.h"
#include "app/Messenger.h"
#include "app/OptionsWindow.h"
#include "controls/BusyCall.h"
#include "search/SearchWindow.h"

#include <QApplication>

namespace velaris::gui {

TWorkstation::TWorkstation(TDMTv &dm, QObject *parent) : QObject(parent), m_dm(dm)
{
    // The long-lived windows, in their order.
    m_frmSearch = std::make_unique<TFrmSearch>();
    m_frmOpt = std::make_unique<TFrmOpt>(m_dm, m_frmSearch.get());
    m_aboutBox = std::make_unique<TAboutBox>(m_dm.fileVersion(), m_frmSearch.get());

    connect(m_frmSearch.get(), &TFrmSearch::optionsRequested, this, [this] { ShowOptions(); });
    connect(m_frmSearch.get(), &TFrmSearch::aboutRequested, this, [this] { m_aboutBox->exec(); });
}

TWorkstation::~TWorkstation()
{
    // Children of the main window go with it.
    m_aboutBox.release();
    m_frmOpt.release();
}

void TWorkstation::SetTypeWork(TTypeWork mode)
{
    m_frmSearch->showModePanels(mode == TTypeWork::twDB);
    m_frmOpt->applyTypeWork(mode);
    m_dm.StoreTypeWork(mode);
}

bool TWorkstation::ShowOptions()
{
    m_frmOpt->applyTypeWork(m_dm.TypeWork());
    m_frmOpt->loadFromDataModule();
    TArrowCursorDuringDialog arrow;
    return m_frmOpt->exec() == QDialog::Accepted;
}

bool TWorkstation::InitWork()
{
    TBusyCursor busy;
    bool started = false;
    if (m_dm.ReadTypeWorkSetting() == TTypeWork::twDB) {
        SetTypeWork(TTypeWork::twDB);
        m_frmSearch->setWindowTitle(m_dm.StartCaption());
        started = ConnectAndSignIn();
        if (started)
            m_frmSearch->setWindowTitle(m_dm.SignedInCaption());
    } else {
        SetTypeWork(TTypeWork::twLocal);
        m_dm.ResolveDepotForStart();
        m_frmSearch->setWindowTitle(m_dm.StartCaption());
        m_dm.ReadLocalSettings();
        started = true;
    }
    QApplication::setApplicationDisplayName(m_dm.GetMainFormCaption().trimmed());
    return started;
}

bool TWorkstation::ConnectAndSignIn()
{
    for (;;) {
        m_dm.ReadServiceSettings();
        if (m_dm.FillMissingServiceAddresses() && !ShowOptions())
            return false;
        if (createServiceProxy)
            createServiceProxy();
        const int status = checkConnection ? checkConnection() : 1;
        if (status != 5) {
            ShowMsg(QStringLiteral("Ошибка соединения с сервером"), TMsgKind::Warning);
            m_dm.ReadServiceSettings();
            if (!ShowOptions())
                return false;
            continue;
        }
        return signIn ? signIn() : false;
    }
}

void TWorkstation::finishStart(bool started)
{
    if (started)
        m_frmSearch->show();
    else
        m_frmSearch->startCloseTimer();
}

} // namespace velaris::gui
