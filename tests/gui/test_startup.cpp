/*
 * Checks how the workstation starts up, using a fresh temporary home and a velaris.ini written
 * into it before each test builds the data module and workstation and calls InitWork and usually
 * finishStart. Every modal window is answered by a ModalDriver callback that returns the name of
 * the button to press, and the driver's seen list records each window shown, so the tests can
 * assert which windows appeared and in what order. The cases are the local payer mode, the service
 * mode with an empty or unreachable address, a declaration file given at start, and the exit
 * confirmation.
 */
#include "TestHome.h"
#include "ModalDriver.h"
#include "base/DataModule.h"
#include "app/OptionsWindow.h"
#include "app/Workstation.h"
#include "declaration/gui/DeclarationWindow.h"
#include "controls/GuiMessenger.h"
#include "search/SearchWindow.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace velaris;
using namespace velaris::gui;

namespace {

// Passed to optionsFor; payerMode expects it in the main window title.
const QString kFileVersion = QStringLiteral("4.0.1.79");

// The settings file lives directly in the home folder; both writeIni and the read-back checks use
// this path.
QString iniPath(const QString &home) { return QDir(home).filePath(QStringLiteral("velaris.ini")); }

void writeIni(const QString &home, const QList<QPair<QString, QString>> &values)
{
    // Keys such as "DMTv/TypeWork" land in the [DMTv] section; QSettings writes them out when ini
    // is destroyed at the end of this function.
    QSettings ini(iniPath(home), QSettings::IniFormat);
    for (const auto &[key, value] : values)
        ini.setValue(key, value);
}

// An address on the loopback where nothing listens.
QString deadAddress()
{
    // Port 0 lets the system pick a free port; closing the probe frees it again, so a connection
    // to it is refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/WSTest/services/WSInterface").arg(port);
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test function, so each one starts in a new empty home and the previous
    // folder is removed with the old pointer.
    void init() { m_home = std::make_unique<QTemporaryDir>(); }

    void payerMode_data()
    {
        // All three rows expect the local mode, so even the lower-case "service" does not select
        // the service.
        QTest::addColumn<QString>("typeWork"); // "<none>": no key at all
        QTest::newRow("no TypeWork") << "<none>";
        QTest::newRow("lower-case service") << "service";
        QTest::newRow("Local") << "Local";
    }
    void payerMode()
    {
        QFETCH(QString, typeWork);
        if (typeWork != QLatin1String("<none>"))
            writeIni(m_home->path(), {{QStringLiteral("DMTv/TypeWork"), typeWork}});
        TGuiMessenger messenger;
        // Any window would be cancelled, but the test asserts that none is shown at all.
        ModalDriver driver([](QWidget *, const ModalDriver::Seen &) { return QStringLiteral("Cancel"); });
        TDMTv dm(optionsFor(m_home->path(), kFileVersion));
        TWorkstation ws(dm);
        QVERIFY(ws.InitWork());
        ws.finishStart(true);
        QVERIFY(QTest::qWaitForWindowExposed(ws.FrmSearch()));
        QVERIFY(driver.seen.isEmpty()); // no service, no questions
        QCOMPARE(dm.TypeWork(), TTypeWork::twLocal);
        QCOMPARE(ws.FrmSearch()->windowTitle(), QStringLiteral("Сорнак Версия 4.0.1.79 Дата деноминации: 01.07.2016"));
        QVERIFY(ws.FrmSearch()->PnlTree()->isVisible());
        QVERIFY(!ws.FrmSearch()->PnlSrch()->isVisible());
        // Flushes the data module's own writes so that the separate QSettings below reads them
        // from disk.
        dm.settings().sync();
        QSettings ini(iniPath(m_home->path()), QSettings::IniFormat);
        // With no depot path set, the default is the "заявления/" folder in the home, written back
        // with a trailing slash and created on disk.
        QCOMPARE(ini.value(QStringLiteral("DMTv/DepotPath")).toString(), m_home->filePath(QStringLiteral("заявления/")));
        QVERIFY(QFileInfo(m_home->filePath(QStringLiteral("заявления"))).isDir());
        // No error log file means nothing went wrong during the start.
        QVERIFY(!QFile::exists(dm.errorLogPath()));
    }

    void missingDepotFolderIsLeftInTheFile()
    {
        const QString gone = m_home->filePath(QStringLiteral("старая папка/"));
        writeIni(m_home->path(), {{QStringLiteral("DMTv/TypeWork"), QStringLiteral("Local")},
                                  {QStringLiteral("DMTv/DepotPath"), gone}});
        TGuiMessenger messenger;
        TDMTv dm(optionsFor(m_home->path(), kFileVersion));
        TWorkstation ws(dm);
        QVERIFY(ws.InitWork());
        // The missing folder is replaced for this run by the default one, while the file keeps the
        // old value.
        QCOMPARE(dm.GetDepotPath(), m_home->filePath(QStringLiteral("заявления/")));
        dm.settings().sync();
        QSettings ini(iniPath(m_home->path()), QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("DMTv/DepotPath")).toString(), gone);
    }

    void emptyAddressesOpenTheSettingsFirst()
    {
        writeIni(m_home->path(), {{QStringLiteral("DMTv/TypeWork"), QStringLiteral("Service")}});
        TGuiMessenger messenger;
        QString urlShown;
        ModalDriver driver([&](QWidget *dialog, const ModalDriver::Seen &) {
            if (auto *url = dialog->findChild<QLineEdit *>(QStringLiteral("EdDefUrl")))
                urlShown = url->text();
            return QStringLiteral("BtnCancel");
        });
        TDMTv dm(optionsFor(m_home->path(), kFileVersion));
        TWorkstation ws(dm);
        // Service mode with no DefUrl opens the settings window first; pressing BtnCancel there
        // makes InitWork fail.
        QVERIFY(!ws.InitWork());
        QCOMPARE(driver.seen.size(), 1);
        QCOMPARE(driver.seen.first().objectName, QStringLiteral("FrmOpt"));
        // The settings window offers this address when the file has none.
        QCOMPARE(urlShown, QStringLiteral("http://127.0.0.1:8080/WSTest/services/WSInterface"));
        QVERIFY(!QFile::exists(dm.errorLogPath())); // no connection was tried

        // A failed start never shows the main window; the close timer ends it.
        ws.finishStart(false);
        QVERIFY(ws.FrmSearch()->CloseTimer().isActive());
        QVERIFY(!ws.FrmSearch()->wasShown());
        // Waits up to 3000 ms for the timer to fire and end the program.
        QTRY_VERIFY_WITH_TIMEOUT(!ws.FrmSearch()->CloseTimer().isActive(), 3000);
        QVERIFY(!ws.FrmSearch()->isVisible());
    }

    void unreachableServiceWarnsLogsAndOffersTheSettings()
    {
        const QString url = deadAddress();
        writeIni(m_home->path(), {{QStringLiteral("DMTv/TypeWork"), QStringLiteral("Service")},
                                  {QStringLiteral("DMTv/DefUrl"), url},
                                  {QStringLiteral("DMTv/DefWsdl"), url + QStringLiteral("?wsdl")}});
        TGuiMessenger messenger;
        ModalDriver driver([](QWidget *dialog, const ModalDriver::Seen &) {
            // Message boxes get OK so the start goes on to the settings window, which is
            // cancelled.
            return dialog->objectName() == QLatin1String("FrmOpt") ? QStringLiteral("BtnCancel") : QStringLiteral("OK");
        });
        TDMTv dm(optionsFor(m_home->path(), kFileVersion));
        TWorkstation ws(dm);
        QVERIFY(!ws.InitWork());
        QCOMPARE(driver.seen.size(), 3);
        // The transport's own text first, then the common text, then the settings.
        QCOMPARE(driver.seen.at(0).title, QStringLiteral("Внимание"));
        QVERIFY2(driver.seen.at(0).text.contains(url), qPrintable(driver.seen.at(0).text));
        QCOMPARE(driver.seen.at(1).title, QStringLiteral("Внимание"));
        QCOMPARE(driver.seen.at(1).text, QStringLiteral("Ошибка соединения с сервером"));
        QCOMPARE(driver.seen.at(2).objectName, QStringLiteral("FrmOpt"));
        QFile log(dm.errorLogPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString logged = QString::fromUtf8(log.readAll());
        // Exactly one CRLF-ended entry, holding the failing address, is appended for the failed
        // connection.
        QCOMPARE(logged.count(QStringLiteral("\r\n")), 1);
        QVERIFY(logged.contains(url));
    }

    // A declaration file given at the start (a double click in the file
    // manager): the payer mode for this run, the file in its window, and the
    // settings file still naming the service for the next start.
    void declarationFileOpensInPayerMode()
    {
        writeIni(m_home->path(), {{QStringLiteral("DMTv/TypeWork"), QStringLiteral("Service")},
                                  {QStringLiteral("DMTv/DefUrl"), deadAddress()}});
        // The sample declaration comes from the folder named by the VELARIS_TEST_DATA environment
        // variable.
        const QString file = qEnvironmentVariable("VELARIS_TEST_DATA") + QStringLiteral("/declarations/goods.xml");
        TGuiMessenger messenger;
        QString shownFile, shownSeller;
        ModalDriver driver([&](QWidget *dialog, const ModalDriver::Seen &) {
            // The declaration window is told apart by its type; BtnClosePayer closes it, and any
            // other window gets OK.
            if (auto *form = qobject_cast<TFormTv *>(dialog)) {
                shownFile = form->FileName;
                if (auto *seller = form->findChild<QLineEdit *>(QStringLiteral("P1_SELLER_INN")))
                    shownSeller = seller->text();
                return QStringLiteral("BtnClosePayer");
            }
            return QStringLiteral("OK");
        });
        TDMTv dm(optionsFor(m_home->path(), kFileVersion));
        TWorkstation ws(dm);
        QVERIFY(ws.InitWork(file));
        QCOMPARE(dm.TypeWork(), TTypeWork::twLocal);
        ws.finishStart(true);
        // The declaration window opens only after finishStart, from the event loop, hence the
        // waiting comparison.
        QTRY_COMPARE(driver.seen.size(), 1);
        QCOMPARE(driver.seen.first().objectName, QStringLiteral("FormTv"));
        QCOMPARE(shownFile, file);
        QCOMPARE(shownSeller, QStringLiteral("7701234567"));
        QTRY_VERIFY(!ws.FormTv()->isVisible());
        QVERIFY(ws.FrmSearch()->isVisible());
        QVERIFY(!QFile::exists(dm.errorLogPath())); // the service was never called
        dm.settings().sync();
        // The file argument switches to the payer mode for this run only; the stored mode stays
        // Service.
        QCOMPARE(QSettings(iniPath(m_home->path()), QSettings::IniFormat).value(QStringLiteral("DMTv/TypeWork")).toString(),
                 QStringLiteral("Service"));
    }

    void closingAsksFirst()
    {
        TGuiMessenger messenger;
        QString press = QStringLiteral("Cancel");
        // press is captured by reference, so changing it below changes the answer to the next
        // window.
        ModalDriver driver([&](QWidget *, const ModalDriver::Seen &) { return press; });
        TDMTv dm(optionsFor(m_home->path(), kFileVersion));
        TWorkstation ws(dm);
        QVERIFY(ws.InitWork());
        ws.finishStart(true);
        QVERIFY(QTest::qWaitForWindowExposed(ws.FrmSearch()));
        // With no ini written the start is local, and closing asks for confirmation before the
        // window goes.
        ws.FrmSearch()->close();
        QCOMPARE(driver.seen.size(), 1);
        QCOMPARE(driver.seen.first().title, QStringLiteral("Подтверждение"));
        QCOMPARE(driver.seen.first().text, QStringLiteral("Выйти из программы"));
        QCOMPARE(driver.seen.first().buttons, (QStringList{"ОК", "Отмена"}));
        // Cancel keeps the main window open.
        QVERIFY(ws.FrmSearch()->isVisible());
        press = QStringLiteral("OK");
        ws.FrmSearch()->close();
        QTRY_VERIFY(!ws.FrmSearch()->isVisible());
    }

private:
    // Replaced in init before every test function.
    std::unique_ptr<QTemporaryDir> m_home;
};

// Creates the application object and runs the private slots in order; the moc include is needed
// because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestStartup)
#include "test_startup.moc"
