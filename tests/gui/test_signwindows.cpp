// The signature library's own windows (key and password) and the choice of the
// attribute certificate, driven by object name.
#include "RecordingMessenger.h"
#include "SignTestKeys.h"
#include "ModalDriver.h"
#include "decisions/DigSign.h"
#include "decisions/gui/SelectAttrCertWindow.h"
#include "decisions/gui/ViewCertWindow.h"
#include "decisions/SignatureCheck.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace signtest;
using velaris::TDigSign;

namespace {

// Checks a signature against the fixture's CA file and returns the signer's fingerprint on
// success, or else the verifier's message, so a failed QCOMPARE shows why the check failed rather
// than an empty string.
QString signerOf(const Fixture &keys, const QString &signature)
{
    const velaris::TSignatureCheck check = velaris::TSignatureVerifier(keys.caFile()).verify(signature);
    return check.ok() ? check.signer.fingerprint : check.message;
}

// Fills the password window's field and presses its Ok button; the echo-mode check makes sure the
// password is typed into a masked field, and a failed check here returns from this helper only,
// with the test already marked failed.
void typeAndPress(QWidget *dialog, const QString &password)
{
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("EdPassword"));
    QVERIFY(edit);
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
    edit->setText(password);
    dialog->findChild<QPushButton *>(QStringLiteral("BtnOk"))->click();
}

} // namespace

// Each slot starts the signature library with a config from a key fixture and answers its modal
// windows through a ModalDriver callback, which returns the object name of a button to press,
// "close", or an empty string when it has already pressed Ok itself.
class TestSignWindows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Resets the attribute certificate chooser before every test, so the window installed by one
    // test does not answer for the next.
    void init() { velaris::setAttrCertChooser({}); }

    void passwordWindowRetriesAfterAWrongPassword()
    {
        RecordingMessenger messages;
        Fixture keys(0);
        qputenv("VELARIS_SIGN_CONFIG", keys.askConfig().toLocal8Bit());
        QString keyLabel, errorAfterWrong;
        bool editClearedAfterWrong = false;
        // Any window but the password window is cancelled, so an unexpected window ends the
        // sign-in and the window count below fails.
        ModalDriver driver([&](QWidget *dialog, const ModalDriver::Seen &) {
            if (dialog->objectName() != QLatin1String("AvCmPasswordDialog"))
                return QStringLiteral("BtnCancel");
            keyLabel = dialog->findChild<QLabel *>(QStringLiteral("LblKey"))->text();
            // The wrong password first: the window stays open, so the next lines can read its
            // error label and the emptied field before the right password is typed into the same
            // window.
            typeAndPress(dialog, QStringLiteral("not-the-password"));
            // Still open, saying why, with the field emptied.
            auto *error = dialog->findChild<QLabel *>(QStringLiteral("LblError"));
            errorAfterWrong = error->isVisible() ? error->text() : QString();
            editClearedAfterWrong = dialog->findChild<QLineEdit *>(QStringLiteral("EdPassword"))->text().isEmpty();
            typeAndPress(dialog, keys.password);
            return QString();
        });
        TDigSign sign(QStringLiteral(VELARIS_LIB_DIR));
        QVERIFY(sign.Login());
        QVERIFY(sign.session() != 0);
        // One window in all, though Ok was pressed twice: the retry happens inside the window that
        // is already open.
        QCOMPARE(driver.seen.size(), 1);
        QCOMPARE(driver.seen[0].title, QStringLiteral("Пароль личного ключа"));
        QCOMPARE(keyLabel, QStringLiteral("Ключ: ivanov"));
        QCOMPARE(errorAfterWrong, QStringLiteral("Неверный пароль. Повторите ввод."));
        QVERIFY(editClearedAfterWrong);
        // The wrong password is reported only inside the window, never through the messenger.
        QVERIFY(messages.messages.isEmpty());
        QString signature;
        QVERIFY(sign.Sign(QStringLiteral("1"), signature, false));
        // The fixture has no attribute certificates here, so the signature must carry the user's
        // own key certificate.
        QCOMPARE(signerOf(keys, signature), keys.user.fingerprint());
    }

    void cancelledPasswordWindowShowsNothing()
    {
        RecordingMessenger messages;
        Fixture keys(0);
        qputenv("VELARIS_SIGN_CONFIG", keys.askConfig().toLocal8Bit());
        // Cancels every window, so the password window is the only one to appear.
        ModalDriver driver([](QWidget *, const ModalDriver::Seen &) { return QStringLiteral("BtnCancel"); });
        TDigSign sign(QStringLiteral(VELARIS_LIB_DIR));
        QVERIFY(!sign.Login());
        // After a cancel the exact login result below is expected, the session stays 0, and
        // lastError reads as a cancellation rather than a failure message box.
        QCOMPARE(sign.loginResult(), 0xE82A0131u);
        QCOMPARE(sign.session(), 0u);
        QCOMPARE(driver.seen.size(), 1);
        QCOMPARE(driver.seen[0].objectName, QStringLiteral("AvCmPasswordDialog"));
        QVERIFY(messages.messages.isEmpty());
        QCOMPARE(sign.lastError(), QStringLiteral("операция отменена пользователем."));
    }

    void keyWindowChoosesAmongSeveralKeys()
    {
        Fixture keys(1);
        // A second key from the same CA, placed in the keys folder, makes the library show its key
        // choice window ahead of the password window.
        const Cert petrov = issue({{kOidCn, QStringLiteral("petrov")}}, newKey(), &keys.ca);
        writeP12(keys.path(QStringLiteral("keys/petrov.p12")), QStringLiteral("pw-petrov"), petrov, {keys.ca});
        qputenv("VELARIS_SIGN_CONFIG", keys.askConfig().toLocal8Bit());
        QStringList listed;
        QString keyLabel;
        ModalDriver driver([&](QWidget *dialog, const ModalDriver::Seen &) {
            if (dialog->objectName() == QLatin1String("AvCmKeyDialog")) {
                auto *list = dialog->findChild<QListWidget *>(QStringLiteral("KeyList"));
                for (int i = 0; i < list->count(); ++i)
                    listed << list->item(i)->text();
                // Row 1 is petrov, given the list order checked after the login.
                list->setCurrentRow(1);
                return QStringLiteral("BtnOk");
            }
            // Every window other than the key list is the password window of the chosen key.
            keyLabel = dialog->findChild<QLabel *>(QStringLiteral("LblKey"))->text();
            typeAndPress(dialog, QStringLiteral("pw-petrov"));
            return QString();
        });
        TDigSign sign(QStringLiteral(VELARIS_LIB_DIR));
        QVERIFY(sign.Login());
        QCOMPARE(listed, (QStringList{QStringLiteral("ivanov"), QStringLiteral("petrov")}));
        QCOMPARE(driver.seen.size(), 2);
        QCOMPARE(driver.seen[0].title, QStringLiteral("Выбор личного ключа"));
        QCOMPARE(keyLabel, QStringLiteral("Ключ: petrov"));
        // ivanov's attribute certificate in the folder is not petrov's.
        QVERIFY(sign.attrCerts().empty());
        QString signature;
        QVERIFY(sign.Sign(QStringLiteral("1"), signature, false));
        QCOMPARE(signerOf(keys, signature), petrov.fingerprint());
    }

    void choiceWindowOfTheAttributeCertificate_data()
    {
        QTest::addColumn<int>("pick");   // index to choose, -1 none
        QTest::addColumn<bool>("press"); // press "Ok" (else close the window)
        QTest::newRow("second chosen") << 1 << true;
        QTest::newRow("first chosen") << 0 << true;
        QTest::newRow("Ok with nothing chosen") << -1 << true;
        QTest::newRow("window closed") << 1 << false;
    }
    void choiceWindowOfTheAttributeCertificate()
    {
        QFETCH(int, pick);
        QFETCH(bool, press);
        Fixture keys(2);
        // With this config no key or password window appears, so the choice of attribute
        // certificate is the only window the driver sees.
        qputenv("VELARIS_SIGN_CONFIG", keys.autoConfig().toLocal8Bit());
        // Makes the choice window the chooser; it is reset at the end of this test and again in
        // init.
        velaris::installAttrCertWindow();
        QStringList items;
        // Starts at -2 so a callback that never ran is told apart from a window with no
        // preselection (-1).
        int preselected = -2;
        ModalDriver driver([&](QWidget *dialog, const ModalDriver::Seen &) {
            auto *combo = dialog->findChild<QComboBox *>(QStringLiteral("CrtCombo"));
            for (int i = 0; i < combo->count(); ++i)
                items << combo->itemText(i);
            preselected = combo->currentIndex();
            // Index -1 clears the selection, which gives the "Ok with nothing chosen" row.
            combo->setCurrentIndex(pick);
            return press ? QStringLiteral("BtnOk") : QStringLiteral("close");
        });
        TDigSign sign(QStringLiteral(VELARIS_LIB_DIR));
        QVERIFY(sign.Login());
        QString signature;
        // Not checked at once, since two of the rows expect the signing to fail.
        const bool signedOk = sign.Sign(QStringLiteral("1"), signature, false);
        QCOMPARE(driver.seen.size(), 1);
        QCOMPARE(driver.seen[0].objectName, QStringLiteral("TSelectAttrCrtForms"));
        QCOMPARE(driver.seen[0].title, QStringLiteral("Выбор аттрибутного сертификата"));
        QCOMPARE(items, (QStringList{QStringLiteral("Инспектор - ИМНС по Советскому району г. Минска"),
                                     QStringLiteral("Начальник отдела - ИМНС по Ленинскому району г. Минска")}));
        QCOMPARE(preselected, -1);
        // Only Ok with a chosen index signs: for pick 1 the signer is attrCerts[1]; for pick -1,
        // or a closed window, the signing fails.
        if (press && pick >= 0) {
            QVERIFY(signedOk);
            QCOMPARE(signerOf(keys, signature), keys.attrCerts[static_cast<size_t>(pick)].fingerprint());
            // The second signature does not ask again.
            QVERIFY(sign.Sign(QStringLiteral("2"), signature, false));
            QCOMPARE(driver.seen.size(), 1);
            QCOMPARE(signerOf(keys, signature), keys.attrCerts[static_cast<size_t>(pick)].fingerprint());
        } else {
            QVERIFY(!signedOk);
            // On failure Sign puts its message into the signature output.
            QCOMPARE(signature, QStringLiteral("Атрибут сертификата не выбран."));
        }
        velaris::setAttrCertChooser({});
    }

    void certificateDataWindow()
    {
        // What the service gives as the certificate data of a declaration's signature.
        const QString info = QStringLiteral("Владелец: Ковалёва Ирина Петровна\r\nДолжность: Инспектор\r\n"
                                            "Издатель: CN=Тестовый УЦ\r\nДействителен до: 14.12.2028");
        QString shownText, buttonText;
        bool readOnly = false;
        ModalDriver driver([&](QWidget *dialog, const ModalDriver::Seen &) {
            auto *text = dialog->findChild<QPlainTextEdit *>(QStringLiteral("MemoCert"));
            shownText = text->toPlainText();
            readOnly = text->isReadOnly();
            buttonText = dialog->findChild<QPushButton *>(QStringLiteral("BtnClose"))->text();
            return QStringLiteral("BtnClose");
        });
        QWidget owner;
        // Shows the certificate data modally; the driver reads the window's contents and closes it
        // before this call returns.
        velaris::ShowCertificateInfo(info, &owner);
        QCOMPARE(driver.seen.size(), 1);
        QCOMPARE(driver.seen[0].objectName, QStringLiteral("FrmViewCert"));
        QCOMPARE(driver.seen[0].title, QStringLiteral("Данные сертификата"));
        QCOMPARE(buttonText, QStringLiteral("Закрыть"));
        // The window shows the lines of the text with the CR LF pairs turned into single line
        // feeds.
        QCOMPARE(shownText, QString(info).replace(QLatin1String("\r\n"), QLatin1String("\n")));
        QVERIFY(readOnly);
        // No modal window remains once the call has returned.
        QVERIFY(!QApplication::activeModalWidget());
    }
};

QTEST_MAIN(TestSignWindows)
#include "test_signwindows.moc"
