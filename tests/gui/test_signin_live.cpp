// Sign-in of the real workstation against a real velaris-server on loopback.
#include "TestHome.h"
#include "SignTestKeys.h"
#include "ServerProcess.h"
#include "ModalDriver.h"
#include "base/DataModule.h"
#include "app/Workstation.h"
#include "controls/GuiMessenger.h"
#include "decisions/gui/SelectAttrCertWindow.h"
#include "search/SearchWindow.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QCloseEvent>
#include <QTimer>
#include <QtTest/qtestspontaneevent.h>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

using namespace velaris;
using namespace velaris::gui;

namespace {

// A home folder whose settings point the workstation at the server.
void pointAtServer(const QTemporaryDir &home, const velaris::test::ServerProcess &server)
{
    QSettings ini(home.filePath(QStringLiteral("velaris.ini")), QSettings::IniFormat);
    ini.setValue(QStringLiteral("DMTv/TypeWork"), QStringLiteral("Service"));
    ini.setValue(QStringLiteral("DMTv/DefUrl"), server.url());
    ini.setValue(QStringLiteral("DMTv/DefWsdl"), server.url() + QStringLiteral("?wsdl"));
}

} // namespace

class TestSignInLive : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // As the program's start does: attribute certificates are chosen in their window.
        installAttrCertWindow();
        QVERIFY(m_server.start({}));
    }

    void wrongPasswordThenSignedIn()
    {
        QTemporaryDir home;
        pointAtServer(home, m_server);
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
        TDMTv dm(optionsFor(home.path()));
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

    void tooOldVersionEndsTheProgram()
    {
        velaris::test::ServerProcess server;
        QVERIFY2(server.start({QStringLiteral("--setting"), QStringLiteral("min_file_version=99.0.0.0")}), qPrintable(server.output()));
        QTemporaryDir home;
        pointAtServer(home, server);
        TGuiMessenger messenger;
        int logins = 0;
        ModalDriver driver([&](QWidget *dialog, const ModalDriver::Seen &) -> QString {
            if (dialog->objectName() != QLatin1String("FrmLogin"))
                return QStringLiteral("OK");
            ++logins;
            dialog->findChild<QLineEdit *>(QStringLiteral("EdUserName"))->setText(QStringLiteral("inspector"));
            dialog->findChild<QLineEdit *>(QStringLiteral("EdPassword"))->setText(server.password(QStringLiteral("inspector")));
            return QStringLiteral("BtnOk");
        });
        TDMTv dm(optionsFor(home.path()));
        TWorkstation ws(dm);
        QVERIFY(!ws.InitWork());
        QCOMPARE(logins, 1); // no second sign-in window
        QCOMPARE(driver.seen.last().title, QStringLiteral("Внимание"));
        QCOMPARE(driver.seen.last().text, QStringLiteral("Версия Веларис для работы с сервером должна быть не менее 99.0.0.0"));
        ws.finishStart(false);
        QVERIFY(!ws.FrmSearch()->isVisible());
        QVERIFY(ws.FrmSearch()->CloseTimer().isActive());
    }

    // Sign-in with a signature key, end to end: the real workstation, the real
    // library in its non-interactive mode signing "1" under the attribute
    // certificate chosen in its window, the real server that registered the
    // user's certificate file as the demo keys script writes it (the key's own
    // certificate first, then the attribute certificates).
    // choices: one entry per inspection choice window, the code to pick or ""
    // to cancel it.
    void keySignIn_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QStringList>("choices");
        QTest::addColumn<QString>("code");
        QTest::newRow("one inspection") << "inspector" << QStringList() << "101";
        QTest::newRow("several, the choice cancelled and then made") << "region" << QStringList({"", "102"}) << "102";
    }
    void keySignIn()
    {
        QFETCH(QString, user);
        QFETCH(QStringList, choices);
        QFETCH(QString, code);
        signtest::Fixture keys(2, user);
        const QString certFile = keys.path(user + QStringLiteral(".pem"));
        signtest::writeFile(certFile, signtest::pem({keys.user, keys.attrCerts[0], keys.attrCerts[1]}));
        velaris::test::ServerProcess server;
        QVERIFY2(server.start({QStringLiteral("--ca"), keys.caFile(), QStringLiteral("--login-method"), QStringLiteral("key"),
                               QStringLiteral("--register-certificate"), user + QLatin1Char('=') + certFile,
                               QStringLiteral("--grant-inspections"), QStringLiteral("region=101,102")}),
                 qPrintable(server.output()));
        qputenv("VELARIS_SIGN_CONFIG", keys.autoConfig().toLocal8Bit());

        QTemporaryDir home;
        pointAtServer(home, server);
        TGuiMessenger messenger;
        int choiceWindows = 0;
        QStringList offered;
        QList<QStringList> certificatesOffered;
        ModalDriver driver([&](QWidget *dialog, const ModalDriver::Seen &) -> QString {
            if (dialog->objectName() == QLatin1String("TSelectAttrCrtForms")) {
                auto *certs = dialog->findChild<QComboBox *>(QStringLiteral("CrtCombo"));
                QStringList captions;
                for (int i = 0; i < certs->count(); ++i)
                    captions << certs->itemText(i);
                certificatesOffered << captions;
                certs->setCurrentIndex(int(captions.indexOf(QStringLiteral("Инспектор - ИМНС по Советскому району г. Минска"))));
                return QStringLiteral("BtnOk");
            }
            if (dialog->objectName() != QLatin1String("frmUserLoginInspectionSelect"))
                return QStringLiteral("OK");
            const QString pick = choices.value(choiceWindows++);
            auto *list = dialog->findChild<QComboBox *>(QStringLiteral("CbInspections"));
            offered.clear();
            for (int i = 0; i < list->count(); ++i)
                offered << list->itemText(i).left(3);
            if (pick.isEmpty())
                return QStringLiteral("BtnCancel");
            for (int i = 0; i < list->count(); ++i) {
                if (list->itemText(i).startsWith(pick))
                    list->setCurrentIndex(i);
            }
            return QStringLiteral("BtnOk");
        });
        TDMTv dm(optionsFor(home.path()));
        TWorkstation ws(dm);
        QVERIFY(ws.InitWork());
        qunsetenv("VELARIS_SIGN_CONFIG");
        QCOMPARE(choiceWindows, int(choices.size()));
        if (!choices.isEmpty())
            QCOMPARE(offered, QStringList({"100", "101", "102"}));
        // Each pass of the sign-in asked for the attribute certificate once, offering both.
        const qsizetype passes = choices.contains(QString()) ? 2 : 1;
        QCOMPARE(certificatesOffered.size(), passes);
        QCOMPARE(certificatesOffered.first(), (QStringList{QStringLiteral("Инспектор - ИМНС по Советскому району г. Минска"),
                                                           QStringLiteral("Начальник отдела - ИМНС по Ленинскому району г. Минска")}));
        bool warnedOfTheCancel = false;
        for (const ModalDriver::Seen &seen : driver.seen)
            warnedOfTheCancel = warnedOfTheCancel || seen.text == QStringLiteral("Инспекция пользователя не выбрана.");
        // Nothing else was said: no missing reference book before the first sign-in.
        QCOMPARE(driver.seen.size(), passes + choices.size() + (warnedOfTheCancel ? 1 : 0));
        QCOMPARE(warnedOfTheCancel, choices.contains(QString()));
        QCOMPARE(dm.Login(), user);
        QCOMPARE(dm.CodeInspection(), code);
        QVERIFY(!dm.UserId().isEmpty());
    }

    void keySignInWithoutTheLibrary_saysWhyTheProgramEnds()
    {
        signtest::Fixture keys(0);
        velaris::test::ServerProcess server;
        QVERIFY2(server.start({QStringLiteral("--ca"), keys.caFile(), QStringLiteral("--login-method"), QStringLiteral("key")}),
                 qPrintable(server.output()));
        QTemporaryDir home, noLibrary;
        pointAtServer(home, server);
        // The program's folder without the signature library (the checksum library is there).
        QVERIFY(QFile::copy(QStringLiteral(VELARIS_LIB_DIR "/") + TCRC32::libraryFileName(),
                            noLibrary.filePath(TCRC32::libraryFileName())));
        TGuiMessenger messenger;
        ModalDriver driver([](QWidget *, const ModalDriver::Seen &) { return QStringLiteral("OK"); });
        TDMTv::Options options = optionsFor(home.path());
        options.libraryFolder = noLibrary.path();
        TDMTv dm(options);
        TWorkstation ws(dm);
        QVERIFY(!ws.InitWork());
        QCOMPARE(driver.seen.size(), 1);
        QCOMPARE(driver.seen[0].title, QStringLiteral("Ошибка"));
        QCOMPARE(driver.seen[0].text, QStringLiteral("Библиотека подписи не найдена: вход по ключу невозможен."));
        ws.finishStart(false);
        QVERIFY(ws.FrmSearch()->CloseTimer().isActive());
    }

    // The main window closed with its title-bar button while a call hangs on a
    // stopped server: the close waits for the call, which then still shows
    // its message; only after that is the user asked and the program ends.
    void closeDuringACallWaitsForIt()
    {
        velaris::test::ServerProcess server;
        QVERIFY2(server.start({}), qPrintable(server.output()));
        QTemporaryDir home;
        pointAtServer(home, server);
        TGuiMessenger messenger;
        QStringList events;
        ModalDriver driver([&](QWidget *, const ModalDriver::Seen &seen) {
            events << QStringLiteral("box: ") + seen.text;
            return QStringLiteral("OK");
        });
        TDMTv dm(optionsFor(home.path()));
        dm.ReadServiceSettings();
        TWorkstation ws(dm);
        ws.CreateServiceProxy();
        ws.finishStart(true);
        QVERIFY(QTest::qWaitForWindowExposed(ws.FrmSearch()));
        connect(ws.FrmSearch(), &TFrmSearch::closing, this, [&] { events << QStringLiteral("closing"); });

        // The server stops answering, and goes away a while after the close.
        const pid_t pid = pid_t(server.pid());
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        std::atomic<bool> ended {false};
        std::thread killer([pid] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            ::kill(pid, SIGKILL);
        });
        // Deadlocked, the user-interface thread would never come back.
        std::thread watchdog([&] {
            for (int i = 0; i < 300 && !ended; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!ended)
                qFatal("the program hangs: closed during a call");
        });

        int status = 0;
        QTimer::singleShot(0, this, [&] {
            status = ws.CheckConnection();
            events << QStringLiteral("call ended");
        });
        QTimer::singleShot(500, ws.FrmSearch(), [&] {
            events << QStringLiteral("close asked");
            // The title-bar button: the window system's close event to the window.
            QCloseEvent close;
            QSpontaneKeyEvent::setSpontaneous(&close);
            QApplication::sendEvent(ws.FrmSearch()->windowHandle(), &close);
        });
        // The last window closed ends the application's loop, as in the program.
        QApplication::exec();
        ended = true;
        killer.join();
        watchdog.join();

        QCOMPARE(status, int(csUnreachable));
        QVERIFY(!ws.FrmSearch()->isVisible());
        QCOMPARE(events.size(), 5);
        QCOMPARE(events.at(0), QStringLiteral("close asked"));
        // The call's own warning, with the technical text under its first line.
        QVERIFY2(events.at(1).startsWith(QStringLiteral("box: ")) && events.at(1).contains(server.url()),
                 qPrintable(events.at(1)));
        QCOMPARE(events.at(2), QStringLiteral("call ended"));
        QCOMPARE(events.at(3), QStringLiteral("box: Выйти из программы"));
        QCOMPARE(events.at(4), QStringLiteral("closing"));
    }

private:
    velaris::test::ServerProcess m_server;
};

QTEST_MAIN(TestSignInLive)
#include "test_signin_live.moc"
