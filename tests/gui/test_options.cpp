/*
 * Drives the options window (TFrmOpt) over a TDMTv whose settings live in a fresh temporary home
 * folder for each test. It checks which tabs each work mode shows, and that saved values reach
 * velaris.ini and come back on a new start. Each test builds its own TDMTv and window, edits child
 * widgets found by object name, presses BtnSave, then reads the ini file directly with QSettings.
 * Modal boxes are answered by a ModalDriver whose callback returns the button to press and which
 * records the title and text of each box it saw.
 */
#include "TestHome.h"
#include "ModalDriver.h"
#include "base/DataModule.h"
#include "app/OptionsWindow.h"
#include "controls/GuiMessenger.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QToolButton>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace velaris;
using namespace velaris::gui;

namespace {

// Looks up a line edit by object name anywhere under w. A misspelt name stops the whole run
// through qFatal, instead of leaving a null pointer to crash later.
QLineEdit *field(QWidget *w, const char *name)
{
    auto *e = w->findChild<QLineEdit *>(QString::fromLatin1(name));
    if (!e)
        qFatal("no field %s", name);
    return e;
}

// Returns the object names of the visible pages of the PgOptions tab widget in index order, so the
// comparisons depend on both visibility and tab order.
QStringList visibleTabs(QWidget *w)
{
    auto *tabs = w->findChild<QTabWidget *>(QStringLiteral("PgOptions"));
    QStringList out;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->isTabVisible(i))
            out.append(tabs->widget(i)->objectName());
    return out;
}

} // namespace

class TestOptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init before every test function; replacing the pointer destroys the previous
    // QTemporaryDir and its folder, so no test sees another's velaris.ini.
    void init() { m_home = std::make_unique<QTemporaryDir>(); }

    // applyTypeWork can be called again on the same window: switching from twDB to twLocal
    // replaces the two service tabs with the two local ones rather than adding to them.
    void tabsFollowTheMode()
    {
        TGuiMessenger messenger;
        TDMTv dm(optionsFor(m_home->path()));
        TFrmOpt window(dm);
        QCOMPARE(window.windowTitle(), QStringLiteral("Настройки"));
        window.applyTypeWork(TTypeWork::twDB);
        QCOMPARE(visibleTabs(&window), (QStringList{"TabServiceFolders", "TabListColors"}));
        window.applyTypeWork(TTypeWork::twLocal);
        QCOMPARE(visibleTabs(&window), (QStringList{"TabLocalFolders", "TabBuyer"}));
    }

    // Saves in an inner scope so the TDMTv and window are gone before the ini file is read, then
    // builds new ones on the same folder to check that everything comes back.
    void inspectorRoundTrip()
    {
        TGuiMessenger messenger;
        {
            TDMTv dm(optionsFor(m_home->path()));
            dm.ReadServiceSettings();
            TFrmOpt window(dm);
            // Three statuses are offered; the one with code 99 must get no colour frame, as the
            // key list below shows.
            window.setStatuses({{QStringLiteral("1"), QStringLiteral("На рассмотрении")},
                                {QStringLiteral("2"), QStringLiteral("Принято")},
                                {QStringLiteral("99"), QStringLiteral("Любой")}});
            window.applyTypeWork(TTypeWork::twDB);
            // Fields are loaded only after the mode and statuses are set, the order every test
            // here keeps.
            window.loadFromDataModule();
            window.show();
            field(&window, "EdDefUrl")->setText(QStringLiteral("https://ws.example.org/WSTest/services/WSInterface"));
            field(&window, "EdDefWsdl")->setText(QStringLiteral("https://ws.example.org/WSTest/services/WSInterface?wsdl"));
            field(&window, "EdDefReportMNSUrl")->setText(QStringLiteral("https://ws.example.org/reportMNS/"));
            // Statuses come in reverse order, without "99", then the two fixed items.
            const auto frames = window.listColors().keys();
            // The keys name each colour frame: one per status except 99, plus the two fixed
            // UNCOMMON ones.
            QCOMPARE(frames, (QList<QString>{"Status_1", "Status_2", "UNCOMMON_NDS_RATE", "UNCOMMON_PAYMENT"}));
            // Style check boxes are named after their frame key plus the style; the same name
            // becomes the ini key under TFrmOpt.
            window.findChild<QCheckBox *>(QStringLiteral("Status_2_fsBold"))->setChecked(true);
            QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("BtnSave")), Qt::LeftButton);
            // Accepted shows that the save passed its checks and ended the dialog.
            QCOMPARE(window.result(), int(QDialog::Accepted));
            // The TDMTv itself holds the new address right after saving, not only the ini file.
            QCOMPARE(dm.DefUrl(), QStringLiteral("https://ws.example.org/WSTest/services/WSInterface"));
        }
        // The file is read once the inner scope has ended, so whatever the window and TDMTv wrote
        // on save or destruction is on disk.
        QSettings ini(QDir(m_home->path()).filePath(QStringLiteral("velaris.ini")), QSettings::IniFormat);
        // twDB is stored as the text Service.
        QCOMPARE(ini.value(QStringLiteral("DMTv/TypeWork")).toString(), QStringLiteral("Service"));
        QCOMPARE(ini.value(QStringLiteral("DMTv/DefUrl")).toString(),
                 QStringLiteral("https://ws.example.org/WSTest/services/WSInterface"));
        QCOMPARE(ini.value(QStringLiteral("DMTv/DefReportMNSUrl")).toString(), QStringLiteral("https://ws.example.org/reportMNS/"));
        // Booleans are stored as 1 and 0, and the untouched Status_1 style is written as well.
        QCOMPARE(ini.value(QStringLiteral("TFrmOpt/Status_2_fsBold")).toString(), QStringLiteral("1"));
        QCOMPARE(ini.value(QStringLiteral("TFrmOpt/Status_1_fsBold")).toString(), QStringLiteral("0"));
        // A row colour left at its default is still written, as a number.
        QCOMPARE(ini.value(QStringLiteral("TFrmOpt/UNCOMMON_PAYMENT_ColorRow")).toString(), QStringLiteral("16777215"));

        // A new start reads it all back.
        TDMTv dm(optionsFor(m_home->path()));
        dm.ReadServiceSettings();
        TFrmOpt window(dm);
        // Only status 2 is offered this time; the bold style saved for it must still reach its
        // frame.
        window.setStatuses({{QStringLiteral("2"), QStringLiteral("Принято")}});
        window.applyTypeWork(TTypeWork::twDB);
        window.loadFromDataModule();
        // The WSDL field, which was not checked through the TDMTv before, comes back from the ini
        // file.
        QCOMPARE(field(&window, "EdDefWsdl")->text(), QStringLiteral("https://ws.example.org/WSTest/services/WSInterface?wsdl"));
        QVERIFY(window.listColors().value(QStringLiteral("Status_2")).bold);
    }

    // The CA file of https is chosen with a file chooser, refused when it
    // cannot be read, and is what the service client then verifies with.
    void caFileChosenAndChecked()
    {
        TGuiMessenger messenger;
        // A PEM file holding only empty BEGIN/END lines is enough here: the file just has to
        // exist.
        const QString pem = QDir(m_home->path()).filePath(QStringLiteral("inspectorate-ca.pem"));
        QFile f(pem);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n");
        f.close();
        QString missing;
        // Any QFileDialog is handed to chooseInFileDialog with the PEM path and gets no button
        // name back. Every other dialog, such as the error box, is answered with OK.
        ModalDriver driver([&](QWidget *dialog, const ModalDriver::Seen &) -> QString {
            if (auto *chooser = qobject_cast<QFileDialog *>(dialog)) {
                chooseInFileDialog(chooser, pem);
                return QString();
            }
            return QStringLiteral("OK");
        });
        TDMTv dm(optionsFor(m_home->path()));
        dm.ReadServiceSettings();
        TFrmOpt window(dm);
        window.applyTypeWork(TTypeWork::twDB);
        window.loadFromDataModule();
        window.show();
        // A fresh home has no CA file, so the field starts empty.
        QCOMPARE(field(&window, "EdCaFile")->text(), QString());

        // A file that is not there: refused, nothing written, the window stays.
        missing = QDir(m_home->path()).filePath(QStringLiteral("gone.pem"));
        // The path is typed in rather than chosen, so the check made on save has to catch it.
        field(&window, "EdCaFile")->setText(missing);
        QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("BtnSave")), Qt::LeftButton);
        // QTRY_COMPARE keeps the event loop turning until the driver has recorded the box.
        QTRY_COMPARE(driver.seen.size(), 1);
        QCOMPARE(driver.seen[0].title, QStringLiteral("Ошибка"));
        // The expected text is taken from TFrmOpt::caFileError for the same path, so the message
        // is not written out here.
        QCOMPARE(driver.seen[0].text, TFrmOpt::caFileError(missing));
        QVERIFY(window.isVisible());
        // Either no ini file exists yet, or it has no DMTv/CaFile key: a refused save writes
        // nothing.
        QVERIFY(!QFile::exists(QDir(m_home->path()).filePath(QStringLiteral("velaris.ini")))
                || !QSettings(QDir(m_home->path()).filePath(QStringLiteral("velaris.ini")), QSettings::IniFormat)
                        .contains(QStringLiteral("DMTv/CaFile")));

        // Chosen with the button, then saved.
        window.findChild<QToolButton *>(QStringLiteral("BtnEdCaFile"))->click();
        // The edit may show native separators, so its text is normalised before being compared
        // with the path built by QDir.
        QCOMPARE(QDir::fromNativeSeparators(field(&window, "EdCaFile")->text()), pem);
        QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("BtnSave")), Qt::LeftButton);
        QCOMPARE(window.result(), int(QDialog::Accepted));
        QSettings ini(QDir(m_home->path()).filePath(QStringLiteral("velaris.ini")), QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("DMTv/CaFile")).toString(), pem);
        // ServiceContext carries the new CA file right after the save, without a new start.
        QCOMPARE(dm.ServiceContext().caFile, pem);

        // Shown again next time; emptied, the system's store is used again.
        TFrmOpt again(dm);
        again.applyTypeWork(TTypeWork::twDB);
        again.loadFromDataModule();
        QCOMPARE(QDir::fromNativeSeparators(field(&again, "EdCaFile")->text()), pem);
        field(&again, "EdCaFile")->clear();
        // save is called directly rather than through the button; an empty field must clear caFile
        // in ServiceContext.
        again.save();
        QCOMPARE(dm.ServiceContext().caFile, QString());
    }

    void payerRoundTrip()
    {
        TGuiMessenger messenger;
        {
            TDMTv dm(optionsFor(m_home->path()));
            // The local-mode settings are read here, where the service tests read the service
            // ones.
            dm.ReadLocalSettings();
            TFrmOpt window(dm);
            QCOMPARE(window.standardVatRate(), QStringLiteral("20")); // empty becomes 20
            window.applyTypeWork(TTypeWork::twLocal);
            window.loadFromDataModule();
            window.show();
            // The name holds quotes, a comma and №, all of which must survive the ini file
            // unchanged.
            field(&window, "P1_02_BUYER_NAME")->setText(QStringLiteral("ООО \"Ромашка\", склад №2"));
            field(&window, "P1_BUYER_INN")->setText(QStringLiteral("190000001"));
            field(&window, "P1_04_BUYER_COUNTRY_CODE")->setText(QStringLiteral("112"));
            field(&window, "EdNdsRate")->setText(QStringLiteral("10"));
            QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("BtnSave")), Qt::LeftButton);
            QCOMPARE(window.result(), int(QDialog::Accepted));
            // An accepted rate is normalised to two decimals: 10 becomes 10.00.
            QCOMPARE(window.standardVatRate(), QStringLiteral("10.00"));
        }
        QSettings ini(QDir(m_home->path()).filePath(QStringLiteral("velaris.ini")), QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("DMTv/TypeWork")).toString(), QStringLiteral("Local"));
        // Code fields are stored under their object name with a _Value suffix.
        QCOMPARE(ini.value(QStringLiteral("TFrmOpt/P1_04_BUYER_COUNTRY_CODE_Value")).toString(), QStringLiteral("112"));
        // Saving in local mode also writes UrlNds; only the ending of that address is checked.
        QVERIFY(ini.value(QStringLiteral("DMTv/UrlNds")).toString().endsWith(QStringLiteral("/upload/reduced_rate_nds.xml")));

        // There is no ReadLocalSettings or loadFromDataModule here: building the window alone must
        // show the saved buyer fields and rate.
        TDMTv dm(optionsFor(m_home->path()));
        TFrmOpt window(dm);
        QCOMPARE(field(&window, "P1_02_BUYER_NAME")->text(), QStringLiteral("ООО \"Ромашка\", склад №2"));
        QCOMPARE(field(&window, "P1_BUYER_INN")->text(), QStringLiteral("190000001"));
        QCOMPARE(window.standardVatRate(), QStringLiteral("10.00"));
    }

    // The rows are a decimal comma, letters, and a rate that is zero at two decimals.
    void badVatRateIsRefusedBeforeAnythingIsWritten_data()
    {
        QTest::addColumn<QString>("rate");
        QTest::newRow("comma") << "0,00";
        QTest::newRow("letters") << "abc";
        QTest::newRow("zero") << "0.001";
    }
    void badVatRateIsRefusedBeforeAnythingIsWritten()
    {
        QFETCH(QString, rate);
        TGuiMessenger messenger;
        // Every box is answered with OK; only what it shows is checked.
        ModalDriver driver([](QWidget *, const ModalDriver::Seen &) { return QStringLiteral("OK"); });
        TDMTv dm(optionsFor(m_home->path()));
        TFrmOpt window(dm);
        window.applyTypeWork(TTypeWork::twLocal);
        window.loadFromDataModule();
        window.show();
        // A buyer name typed together with the bad rate; it must not be written when the rate is
        // refused.
        field(&window, "P1_02_BUYER_NAME")->setText(QStringLiteral("не сохранится"));
        field(&window, "EdNdsRate")->setText(rate);
        QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("BtnSave")), Qt::LeftButton);
        QTRY_COMPARE(driver.seen.size(), 1);
        QCOMPARE(driver.seen.first().title, QStringLiteral("Ошибка"));
        QCOMPARE(driver.seen.first().text, QStringLiteral("неверно указана ставка НДС"));
        // After the refused save the rate keeps its default of 20.
        QCOMPARE(window.standardVatRate(), QStringLiteral("20"));
        QVERIFY(window.isVisible()); // stays open
        // Zero is QDialog::Rejected's value: no accept took place.
        QCOMPARE(window.result(), 0);
        // Syncs the TDMTv's own QSettings, so anything it held only in memory would show up in the
        // file read next.
        dm.settings().sync();
        QSettings ini(QDir(m_home->path()).filePath(QStringLiteral("velaris.ini")), QSettings::IniFormat);
        QVERIFY(!ini.contains(QStringLiteral("DMTv/TypeWork")));
        // Both the mode key and the buyer name key must be absent.
        QVERIFY(!ini.contains(QStringLiteral("TFrmOpt/P1_02_BUYER_NAME.Text")));
    }

private:
    std::unique_ptr<QTemporaryDir> m_home;
};

QTEST_MAIN(TestOptions)
#include "test_options.moc"
