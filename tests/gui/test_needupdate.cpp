// The self-update window on its own (offscreen) against local FTP and HTTPS
// servers, velaris-server's announcement of updates, and the whole path: a real
// velaris-server configured with an update, the sign-in of the real
// workstation asking for it, the window downloading, verifying and starting
// the new program from a temporary copy of the program's folder.
#include "ModalDriver.h"
#include "ServerProcess.h"
#include "TestHome.h"
#include "UpdateFixture.h"

#include "app/NeedUpdateWindow.h"
#include "app/Workstation.h"
#include "base/DataModule.h"
#include "base/UpdateCheck.h"
#include "controls/GuiMessenger.h"
#include "search/SearchWindow.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QTest>

using namespace velaris;
using namespace velaris::gui;
using namespace velaris::updatetest;

namespace {
// Counts the showings of windows of one name, however briefly they stay.
class ShowCounter : public QObject
{
public:
    // The filter is installed on the whole application, so it sees a Show event for any object
    // with this name. That includes a window created and destroyed inside a nested event loop.
    explicit ShowCounter(QString name) : m_name(std::move(name)) { qApp->installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->objectName() == m_name)
            ++count;
        // Returning false only observes the event; the window still receives it.
        return false;
    }
    // Number of Show events seen so far; a window shown twice counts twice.
    int count = 0;

private:
    QString m_name;
};
} // namespace

class TestNeedUpdate : public QObject
{
    Q_OBJECT

    Keys m_keys;

    // Arguments that hand the test certificate and key to the update server, needed only when it
    // serves HTTPS.
    static QStringList tlsArgs(const Keys &keys)
    {
        return {QStringLiteral("--cert"), keys.tlsCert(), QStringLiteral("--key"), keys.tlsKey()};
    }

private Q_SLOTS:
    // Makes the keys once; every test below signs packages or serves over TLS with them.
    void initTestCase() { QVERIFY(m_keys.make()); }

    void goodPackage()
    {
        QTemporaryDir served;
        ProgramFolder program;
        QVERIFY(program.make());
        Published pkg;
        QVERIFY(publish(served.path(), goodEntries(QStringLiteral("1.2.0.0")), m_keys.publisherCert(),
                        m_keys.publisherKey(), QStringLiteral("1.2.0.0"), &pkg));
        UpdateServer server;
        QVERIFY(server.start(QStringLiteral("ftp"), served.path()));
        // The server's port is known only after it starts, so the offer is pointed at it
        // afterwards.
        pkg.offer.port = server.port();
        TGuiMessenger messenger;
        // The update window itself gets an empty answer, and any other box is answered OK. The
        // loop at the end then shows that the update window was the only dialog seen, so no error
        // box appeared.
        ModalDriver driver([](QWidget *dialog, const ModalDriver::Seen &) {
            return dialog->objectName() == QLatin1String("FrmNeedUpdate") ? QString() : QStringLiteral("OK");
        });

        TFrmNeedUpdate window(program.setup(m_keys), pkg.offer);
        QCOMPARE(window.windowTitle(), QStringLiteral("Загрузка обновления ..."));
        // No system buttons: only "Отмена" ends the window early.
        QVERIFY(!(window.windowFlags() & Qt::WindowCloseButtonHint));
        auto *bar = window.findChild<QProgressBar *>(QStringLiteral("PbDownload"));
        auto *cancel = window.findChild<QPushButton *>(QStringLiteral("BtnCancel"));
        QVERIFY(bar && cancel);
        QCOMPARE(cancel->text(), QStringLiteral("Отмена"));
        QCOMPARE(window.exec(), int(QDialog::Accepted));
        // On success the bar ends at its maximum and Cancel is disabled.
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(!cancel->isEnabled());
        QVERIFY(window.failure().isEmpty());
        // The first value reported by newProgramStarted names the program that was started.
        QCOMPARE(program.newProgramStarted().value(0), QStringLiteral("new-program"));
        for (const ModalDriver::Seen &s : std::as_const(driver.seen))
            QCOMPARE(s.objectName, QStringLiteral("FrmNeedUpdate"));
    }

    // A refused package: the reason in an error box, the window closes, the old program stays.
    void refusedPackage_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("byStranger");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("reason");
        QTest::newRow("another key, FTP") << "ftp" << true << "1.2.0.0" << "подписан не ключом издателя";
        QTest::newRow("older, HTTPS") << "https" << false << "0.9.1.0" << "не новее работающей программы";
    }
    void refusedPackage()
    {
        QFETCH(QString, kind);
        QFETCH(bool, byStranger);
        QFETCH(QString, version);
        QFETCH(QString, reason);
        QTemporaryDir served;
        ProgramFolder program;
        QVERIFY(program.make());
        Published pkg;
        QVERIFY(publish(served.path(), goodEntries(version), byStranger ? m_keys.strangerCert() : m_keys.publisherCert(),
                        byStranger ? m_keys.strangerKey() : m_keys.publisherKey(), version, &pkg));
        UpdateServer server;
        // HTTPS needs the TLS arguments; FTP starts with none.
        QVERIFY(server.start(kind, served.path(), kind == QLatin1String("https") ? tlsArgs(m_keys) : QStringList()));
        pkg.offer.protocol = kind;
        pkg.offer.port = server.port();
        TGuiMessenger messenger;
        ModalDriver driver([](QWidget *dialog, const ModalDriver::Seen &) {
            return dialog->objectName() == QLatin1String("FrmNeedUpdate") ? QString() : QStringLiteral("OK");
        });
        TFrmNeedUpdate window(program.setup(m_keys), pkg.offer);
        // Rejected while cancelled() stays false is what tells a refusal apart from a user cancel.
        QCOMPARE(window.exec(), int(QDialog::Rejected));
        QVERIFY(!window.cancelled());
        QVERIFY2(window.failure().contains(reason), qPrintable(window.failure()));
        // The error box is found by its title, because the update window itself is also among the
        // dialogs seen.
        const auto box = std::find_if(driver.seen.cbegin(), driver.seen.cend(),
                                      [](const ModalDriver::Seen &s) { return s.title == QStringLiteral("Ошибка"); });
        QVERIFY(box != driver.seen.cend());
        QVERIFY(box->text.contains(reason));
        QVERIFY(box->text.endsWith(QStringLiteral("Работа продолжается в прежней версии программы.")));
        QVERIFY(program.intact());
    }

    // "Отмена" (or Esc) half way: the window closes with Cancel, no box, the old program untouched.
    void cancelHalfWay_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("escape");
        QTest::newRow("FTP, the button") << "ftp" << false;
        QTest::newRow("HTTPS, Esc") << "https" << true;
    }
    void cancelHalfWay()
    {
        QFETCH(QString, kind);
        QFETCH(bool, escape);
        QTemporaryDir served;
        ProgramFolder program;
        QVERIFY(program.make());
        QList<Entry> entries = goodEntries(QStringLiteral("1.2.0.0"));
        // 150 × 1024 four-byte words give a 614400-byte file of random content that makes the
        // package large.
        QList<quint32> words(150 * 1024);
        QRandomGenerator::global()->fillRange(words.data(), words.size());
        entries.append({QStringLiteral("Веларис/data/big.bin"),
                        QByteArray(reinterpret_cast<const char *>(words.constData()), words.size() * 4)});
        Published pkg;
        QVERIFY(publish(served.path(), entries, m_keys.publisherCert(), m_keys.publisherKey(), QStringLiteral("1.2.0.0"), &pkg));
        // The rate limit slows the server, so with the big file the download lasts long enough to
        // be interrupted half way.
        QStringList args{QStringLiteral("--rate"), QStringLiteral("200000")};
        if (kind == QLatin1String("https"))
            args << tlsArgs(m_keys);
        UpdateServer server;
        QVERIFY(server.start(kind, served.path(), args));
        pkg.offer.protocol = kind;
        pkg.offer.port = server.port();
        TGuiMessenger messenger;
        bool pressed = false;
        ModalDriver driver([&](QWidget *dialog, const ModalDriver::Seen &) {
            return dialog->objectName() == QLatin1String("FrmNeedUpdate") ? QString() : QStringLiteral("OK");
        });
        TFrmNeedUpdate window(program.setup(m_keys), pkg.offer);
        auto *bar = window.findChild<QProgressBar *>(QStringLiteral("PbDownload"));
        QTimer watch;
        // Every 20 ms the watch checks the bar and presses Cancel or Esc exactly once, when the
        // bar reaches half. For example, with a maximum of 1000 it waits at 499, since 998 < 1000,
        // and presses at 500.
        connect(&watch, &QTimer::timeout, &window, [&] {
            if (pressed || bar->value() * 2 < bar->maximum())
                return;
            pressed = true;
            if (escape)
                QTest::keyClick(&window, Qt::Key_Escape);
            else
                QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("BtnCancel")), Qt::LeftButton);
        });
        watch.start(20);
        QCOMPARE(window.exec(), int(QDialog::Rejected));
        QVERIFY(pressed);
        QVERIFY(window.cancelled());
        QVERIFY(window.failure().isEmpty());
        // The update window is the only dialog seen, so a cancel raises no box.
        QVERIFY(driver.seen.size() == 1 && driver.seen.first().objectName == QLatin1String("FrmNeedUpdate"));
        // intact is given the name of the partial download, the one file the cancel may leave
        // behind.
        QVERIFY(program.intact({pkg.fileName + QStringLiteral(".part")}));
    }

    // velaris-server announces the update of the caller's region from its settings,
    // comparing versions as numbers.
    void serverAnnouncesByRegion_data()
    {
        QTest::addColumn<QString>("clientVersion");
        QTest::addColumn<QString>("codeInspection");
        QTest::addColumn<QString>("need");
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("directory");
        QTest::newRow("older client, region 100: the common address") << "1.0.0.0" << "101" << "1" << "ftp" << "/common/";
        QTest::newRow("region 500: its own address") << "1.1.9.999" << "512" << "1" << "https" << "/south/";
        QTest::newRow("the package's version") << "1.10.0.0" << "101" << "0" << "" << "";
        QTest::newRow("newer as numbers, older as text") << "1.10.0.1" << "101" << "0" << "" << "";
        QTest::newRow("newer") << "2.0.0.0" << "101" << "0" << "" << "";
    }
    void serverAnnouncesByRegion()
    {
        QFETCH(QString, clientVersion);
        QFETCH(QString, codeInspection);
        QFETCH(QString, need);
        QFETCH(QString, protocol);
        QFETCH(QString, directory);
        // The announcing server starts on the first row and is reused by the later rows; port()
        // stays zero until it runs.
        if (!m_announcing.port()) {
            QVERIFY2(m_announcing.start({QStringLiteral("--setting"), QStringLiteral("update_version=1.10.0.0"),
                                         QStringLiteral("--setting"), QStringLiteral("update_file_name=velaris-1.10.zip"),
                                         QStringLiteral("--setting"), QStringLiteral("update_file_size=1234"),
                                         QStringLiteral("--setting"), QStringLiteral("update_sha256=") + QString(64, u'b'),
                                         QStringLiteral("--setting"), QStringLiteral("update_address=ftp://127.0.0.1:2121/common/"),
                                         QStringLiteral("--setting"), QStringLiteral("update_address_500=https://updates.example:8443/south/"),
                                         QStringLiteral("--setting"), QStringLiteral("update_username=velaris"),
                                         QStringLiteral("--setting"), QStringLiteral("update_password=ftp-secret")}),
                     qPrintable(m_announcing.output()));
        }
        // Signs in as inspector and asks whether a client of this version, working for this
        // inspection code, needs the update.
        test::SignedInClients clients(m_announcing);
        const test::AnswerDoc a(clients.as(QStringLiteral("inspector"))
                                    .getNdsFilesDistrFTP(UpdateCheckParams(clientVersion, codeInspection)));
        // Code 512 falls in region 500, which has its own address. Code 101 falls in region 100,
        // which has none in these settings, so it gets the common address. A client of the
        // package's version or newer gets 0.
        QCOMPARE(a.value("need_update"), need);
        if (need != QLatin1String("1"))
            return;
        QCOMPARE(a.value("protocol"), protocol);
        QCOMPARE(a.value("ftp_directory"), directory);
        QCOMPARE(a.value("file_version"), QStringLiteral("1.10.0.0"));
        QCOMPARE(a.value("file_size"), QStringLiteral("1234"));
        QCOMPARE(a.value("file_sha256"), QString(64, u'b'));
        // The port comes from whichever address was chosen for the region.
        QCOMPARE(a.value("ftp_port"), protocol == QLatin1String("https") ? QStringLiteral("8443") : QStringLiteral("2121"));
        QCOMPARE(a.value("ftp_username"), QStringLiteral("velaris"));
    }

    // The whole path: sign-in, the check, the window, the new program started.
    // Only the successful sign-in is offered the update, not the refused one
    // before it. A package that fails verification leaves the user signed in
    // to the old program; "NeedUpdate" = 0 asks nothing.
    void signInOffersTheUpdate_data()
    {
        QTest::addColumn<bool>("byStranger");
        QTest::addColumn<int>("needUpdateKey");
        QTest::newRow("installed and started") << false << 1;
        QTest::newRow("refused: the old program goes on") << true << 1;
        QTest::newRow("NeedUpdate = 0: not asked") << false << 0;
    }
    void signInOffersTheUpdate()
    {
        QFETCH(bool, byStranger);
        QFETCH(int, needUpdateKey);
        QTemporaryDir served;
        // The package goes under pub/velaris, the folder that the region-100 address points to.
        QDir(served.path()).mkpath(QStringLiteral("pub/velaris"));
        ProgramFolder program;
        QVERIFY(program.make());
        Published pkg;
        QVERIFY(publish(served.filePath(QStringLiteral("pub/velaris")), goodEntries(QStringLiteral("1.2.0.0")),
                        byStranger ? m_keys.strangerCert() : m_keys.publisherCert(),
                        byStranger ? m_keys.strangerKey() : m_keys.publisherKey(), QStringLiteral("1.2.0.0"), &pkg));
        UpdateServer ftp;
        // The FTP server requires the same user and password that the update settings hand to
        // clients.
        QVERIFY(ftp.start(QStringLiteral("ftp"), served.path(),
                          {QStringLiteral("--user"), QStringLiteral("velaris"), QStringLiteral("--password"), QStringLiteral("ftp-pass-2")}));
        auto set = [](const QString &nameValue) { return QStringList{QStringLiteral("--setting"), nameValue}; };
        test::ServerProcess server;
        QVERIFY2(server.start(set(QStringLiteral("update_version=1.2.0.0")) + set(QStringLiteral("update_file_name=") + pkg.fileName)
                              + set(QStringLiteral("update_file_size=%1").arg(pkg.offer.fileSize))
                              + set(QStringLiteral("update_sha256=") + pkg.offer.sha256)
                              // The inspector's region has its own address; the common one leads nowhere.
                              + set(QStringLiteral("update_address=ftp://127.0.0.1:1/nowhere/"))
                              + set(QStringLiteral("update_address_100=ftp://127.0.0.1:%1/pub/velaris/").arg(ftp.port()))
                              + set(QStringLiteral("update_username=velaris")) + set(QStringLiteral("update_password=ftp-pass-2"))),
                 qPrintable(server.output()));

        QTemporaryDir home;
        {
            // QSettings writes the file when ini leaves this block, which is before the data
            // module reads it.
            QSettings ini(home.filePath(QStringLiteral("velaris.ini")), QSettings::IniFormat);
            ini.setValue(QStringLiteral("DMTv/TypeWork"), QStringLiteral("Service"));
            ini.setValue(QStringLiteral("DMTv/DefUrl"), server.url());
            ini.setValue(QStringLiteral("DMTv/DefWsdl"), server.url() + QStringLiteral("?wsdl"));
            // NeedUpdate 0 turns the check off, so the update window must never appear.
            ini.setValue(QStringLiteral("DMTv/NeedUpdate"), needUpdateKey);
        }
        TGuiMessenger messenger;
        // Counting Show events catches the update window, even though the driver leaves it alone
        // and it closes by itself.
        ShowCounter updateWindows(QStringLiteral("FrmNeedUpdate"));
        int logins = 0;
        ModalDriver driver([&](QWidget *dialog, const ModalDriver::Seen &) -> QString {
            if (dialog->objectName() == QLatin1String("FrmNeedUpdate"))
                return QString(); // it closes by itself
            if (dialog->objectName() != QLatin1String("FrmLogin"))
                return QStringLiteral("OK");
            // A refused attempt first: it is not offered the update.
            ++logins;
            dialog->findChild<QLineEdit *>(QStringLiteral("EdUserName"))->setText(QStringLiteral("inspector"));
            // logins is 1 on the first showing, which gets the wrong password. The second showing
            // gets the server's real password for inspector.
            dialog->findChild<QLineEdit *>(QStringLiteral("EdPassword"))
                ->setText(logins == 1 ? QStringLiteral("not-the-password") : server.password(QStringLiteral("inspector")));
            // Answers with BtnOk, the dialog's OK button.
            return QStringLiteral("BtnOk");
        });
        TDMTv dm(optionsFor(home.path(), QStringLiteral("1.0.0.0")));
        TWorkstation ws(dm);
        ws.updateSetup() = program.setup(m_keys);
        ws.updateSetup().caFile.clear();
        // InitWork signs in and, when an update is offered, runs the update window. The returned
        // flag says whether this program goes on.
        const bool started = ws.InitWork();
        QCOMPARE(logins, 2);
        // With NeedUpdate 1 the window shows exactly once, for the successful sign-in only.
        QCOMPARE(updateWindows.count, needUpdateKey);
        if (needUpdateKey == 1 && !byStranger) {
            // The new program runs; this one ends without its main window.
            QVERIFY(!started);
            QCOMPARE(program.newProgramStarted().value(0), QStringLiteral("new-program"));
            // The new library content shows that the package's files were written into the program
            // folder.
            QCOMPARE(readFile(program.path(QStringLiteral("libcrc32.so"))), QByteArray("new checksum library"));
            // finishStart with false must leave the search window hidden.
            ws.finishStart(started);
            QVERIFY(!ws.FrmSearch()->isVisible());
            return;
        }
        QVERIFY(started);
        // After a refused package the user is still signed in and has a user id.
        QVERIFY(!dm.UserId().isEmpty());
        QVERIFY(program.intact());
        if (byStranger) {
            // The last dialog is the error box naming the wrong signer.
            QCOMPARE(driver.seen.last().title, QStringLiteral("Ошибка"));
            QVERIFY(driver.seen.last().text.contains(QStringLiteral("подписан не ключом издателя")));
        }
    }

private:
    // Shared by the rows of serverAnnouncesByRegion, so this server is started only once.
    test::ServerProcess m_announcing;
};

QTEST_MAIN(TestNeedUpdate)
#include "test_needupdate.moc"
