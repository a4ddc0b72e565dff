// Sign-in of the real workstation against a real velaris-server on loopback.
#include "../server/ServerProcess.h"
#include "ModalDriver.h"
#include "app/DataModule.h"
#include "app/Workstation.h"
#include "controls/GuiMessenger.h"
#include "search/SearchWindow.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace velaris;
using namespace velaris::gui;

class TestSignInLive : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_server.start({})); }

    void wrongPasswordThenSignedIn()
    {
        QTemporaryDir home;
        {
            QSettings ini(home.filePath(QStringLiteral("velaris.ini")), QSettings::IniFormat);
            ini.setValue(QStringLiteral("DMTv/TypeWork"), QStringLiteral("Service"));
            ini.setValue(QStringLiteral("DMTv/DefUrl"), m_server.url());
            ini.setValue(QStringLiteral("DMTv/DefWsdl"), m_server.url() + QStringLiteral("?wsdl"));
        }
        TGuiMessenger messenger;
        int logins = 0;
        ModalDriver driver([&](QWidget *dialog, const ModalDriver::Seen &) -> QString {
            if (dialog->objectName() != QLatin1String("FrmLogin"))
                return QStringLiteral("OK");
            ++logins;
            dialog->findChild<QLineEdit *>(QStringLiteral("EdUserName"))->setText(QStringLiteral("inspector"));
            dialog->findChild<QLineEdit *>(QStringLiteral("EdPassword"))
                ->setText(logins == 1 ? QStringLiteral("not-the-password") : m_server.password(QStringLiteral("inspector")));
            return QStringLiteral("BtnOk");
        });
        TDMTv::Options o;
        o.homeFolder = home.path();
        o.libraryFolder = QStringLiteral(VELARIS_LIB_DIR);
        TDMTv dm(o);
        TWorkstation ws(dm);
        QVERIFY(ws.InitWork());
        QCOMPARE(logins, 2);
        // The refusal came from the service, as a warning, between the two sign-in windows.
        QCOMPARE(driver.seen.at(1).title, QStringLiteral("Внимание"));
        QVERIFY(!driver.seen.at(1).text.isEmpty());
        QVERIFY(!dm.UserId().isEmpty());
        QCOMPARE(dm.Login(), QStringLiteral("inspector"));
        QVERIFY(!dm.CodeInspection().isEmpty());
        QVERIFY(ws.FrmSearch()->windowTitle().contains(QStringLiteral("(inspector)")));
        // The reference books came from the service and their cache files are on disk.
        QVERIFY(QFile::exists(ws.classifiers().xmlPath(QStringLiteral("reduced_rate_nds"))));
        ws.finishStart(true);
        QVERIFY(QTest::qWaitForWindowExposed(ws.FrmSearch()));
    }

private:
    velaris::test::ServerProcess m_server;
};

QTEST_MAIN(TestSignInLive)
#include "test_signin_live.moc"
