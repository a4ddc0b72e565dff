#include "search/SearchWindow.h"

#include "app/Messenger.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QVBoxLayout>

namespace velaris::gui {

TFrmSearch::TFrmSearch(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("FrmSearch"));
    setWindowTitle(QStringLiteral("Поиск заявлений"));

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("PnlMain"));
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pnlSrch = new QWidget(central);
    m_pnlSrch->setObjectName(QStringLiteral("PnlSrch"));
    m_pnlTree = new QWidget(central);
    m_pnlTree->setObjectName(QStringLiteral("PnlTree"));
    layout->addWidget(m_pnlSrch, 1);
    layout->addWidget(m_pnlTree, 1);
    m_pnlTree->hide();
    setCentralWidget(central);

    QMenu *fileMenu = menuBar()->addMenu(QStringLiteral("Файл"));
    fileMenu->setObjectName(QStringLiteral("MnFile"));
    QAction *exitA = fileMenu->addAction(QStringLiteral("Выход"));
    exitA->setObjectName(QStringLiteral("ExitA"));
    connect(exitA, &QAction::triggered, this, &QWidget::close);

    m_refMenu = menuBar()->addMenu(QStringLiteral("Справочники"));
    m_refMenu->setObjectName(QStringLiteral("MnSpr"));
    m_refMenu->menuAction()->setVisible(false); // filled by the reference book windows

    QMenu *serviceMenu = menuBar()->addMenu(QStringLiteral("Сервис"));
    serviceMenu->setObjectName(QStringLiteral("MnService"));
    m_optionsA = serviceMenu->addAction(QStringLiteral("Настройки"));
    m_optionsA->setObjectName(QStringLiteral("OptionsA"));
    connect(m_optionsA, &QAction::triggered, this, &TFrmSearch::optionsRequested);

    QMenu *helpMenu = menuBar()->addMenu(QStringLiteral("Справка"));
    helpMenu->setObjectName(QStringLiteral("MnHelp"));
    m_aboutA = helpMenu->addAction(QStringLiteral("О программе"));
    m_aboutA->setObjectName(QStringLiteral("AboutA"));
    connect(m_aboutA, &QAction::triggered, this, &TFrmSearch::aboutRequested);

    statusBar()->setObjectName(QStringLiteral("StatusBar"));

    m_closeTimer.setObjectName(QStringLiteral("CloseTimer"));
    m_closeTimer.setInterval(1000);
    m_closeTimer.setSingleShot(false);
    connect(&m_closeTimer, &QTimer::timeout, this, [this] {
        m_closeTimer.stop();
        close();
        QApplication::quit();
    });
    resize(1100, 700);
}

void TFrmSearch::showModePanels(bool inspectorMode)
{
    m_pnlSrch->setVisible(inspectorMode);
    m_pnlTree->setVisible(!inspectorMode);
}

void TFrmSearch::startCloseTimer() { m_closeTimer.start(); }

void TFrmSearch::showEvent(QShowEvent *event)
{
    m_wasShown = true;
    QMainWindow::showEvent(event);
}

void TFrmSearch::closeEvent(QCloseEvent *event)
{
    // A window that was never shown (a failed start) closes at once.
    if (!m_wasShown || m_closeConfirmed) {
        event->accept();
        return;
    }
    if (ShowMsg(QStringLiteral("Выйти из программы"), TMsgKind::Confirmation, mbOK | mbCancel) != mrOk) {
        event->ignore();
        return;
    }
    m_closeConfirmed = true;
    Q_EMIT closing();
    event->accept();
}

} // namespace velaris::gui
