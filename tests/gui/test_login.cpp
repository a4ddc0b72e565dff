/*
 * Drives the sign-in dialog and the inspection-choice dialog with real key presses and mouse
 * clicks. Each test checks captions, focus, when the OK button is enabled, and the values the
 * dialog returns once accepted. Each slot builds its own window, so no state passes from one test
 * to the next. The inspection test fills an in-memory table with codes and names, which serves as
 * the reference book the dialog looks codes up in. It also installs a messenger with a modal
 * driver that answers the warning box.
 */
#include "ModalDriver.h"
#include "app/InspectionSelectWindow.h"
#include "app/LoginWindow.h"
#include "controls/GuiMessenger.h"
#include "document/MemTable.h"

#include <QComboBox>

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace velaris::gui;

class TestLogin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void signInButtonNeedsBothFields()
    {
        // A fresh dialog starts with OK disabled. OK is enabled only once both the name and the
        // password are non-empty.
        TFrmLogin window;
        QCOMPARE(window.windowTitle(), QStringLiteral("Присоединение к серверу"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *name = window.findChild<QLineEdit *>(QStringLiteral("EdUserName"));
        auto *password = window.findChild<QLineEdit *>(QStringLiteral("EdPassword"));
        auto *ok = window.findChild<QPushButton *>(QStringLiteral("BtnOk"));
        QCOMPARE(ok->text(), QStringLiteral("Присоединиться"));
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        // Focus is polled rather than checked once, because it can settle after the window is
        // first exposed.
        QTRY_VERIFY(name->hasFocus());
        QVERIFY(!ok->isEnabled());

        QTest::keyClicks(name, QStringLiteral("ivanova"));
        QVERIFY(!ok->isEnabled());
        // Enter does nothing while the password is empty.
        QTest::keyClick(name, Qt::Key_Return);
        QVERIFY(window.isVisible());

        QTest::keyClicks(password, QStringLiteral("s3cret!"));
        QVERIFY(ok->isEnabled());
        // With both fields filled, Return accepts the dialog, and the typed name and password come
        // back unchanged.
        QTest::keyClick(password, Qt::Key_Return);
        QCOMPARE(window.result(), int(QDialog::Accepted));
        QCOMPARE(window.userName(), QStringLiteral("ivanova"));
        QCOMPARE(window.password(), QStringLiteral("s3cret!"));
    }

    void focusOnThePasswordWhenTheNameIsKnown()
    {
        TFrmLogin window;
        // A preset user name moves the first focus to the password field instead of the name
        // field.
        window.setUserName(QStringLiteral("petrov"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(window.findChild<QLineEdit *>(QStringLiteral("EdPassword"))->hasFocus());
    }

    void inspectionChoice()
    {
        // Fields are declared before Open(), and each row then goes through Append, SetValue and
        // Post.
        velaris::TMemTable inspections;
        for (const char *line : {"code, C, 3", "locate, C, 600"})
            inspections.AddFieldLine(QString::fromLatin1(line));
        inspections.Open();
        for (const auto &[code, locate] : {std::pair{"101", "101 - ИМНС по Центральному району"},
                                           std::pair{"1", "1 - МНС"}}) {
            inspections.Append();
            inspections.SetValue(QStringLiteral("code"), QString::fromUtf8(code));
            inspections.SetValue(QStringLiteral("locate"), QString::fromUtf8(locate));
            inspections.Post();
        }
        velaris::gui::TGuiMessenger messenger;
        // Every modal box shown while this driver lives is answered with OK, so the warning about
        // a missing choice does not block the test.
        ModalDriver driver([](QWidget *, const ModalDriver::Seen &) { return QStringLiteral("OK"); });
        TfrmUserLoginInspectionSelect window;
        QCOMPARE(window.windowTitle(), QStringLiteral("Инспекции пользователя"));
        // Of the three codes offered, 101 and 1 have rows in the table and show their locate text,
        // while 205 has no row and appears as the bare code.
        window.setInspections({QStringLiteral("101"), QStringLiteral("1"), QStringLiteral("205")}, &inspections);
        window.show();
        auto *list = window.findChild<QComboBox *>(QStringLiteral("CbInspections"));
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->itemText(0), QStringLiteral("101 - ИМНС по Центральному району"));
        QCOMPARE(list->itemText(2), QStringLiteral("205")); // not in the reference book
        // Nothing is preselected, so pressing OK straight away must be refused.
        QCOMPARE(list->currentIndex(), -1);
        // Nothing chosen: a warning, and the window stays.
        QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("BtnOk")), Qt::LeftButton);
        QTRY_COMPARE(driver.seen.size(), 1);
        QCOMPARE(driver.seen.first().text, QStringLiteral("Инспекция не выбрана."));
        QVERIFY(window.isVisible());
        // Index 1 is the entry for code 1, whose text begins with "1 -". The chosen code comes
        // back padded to three digits as 001.
        list->setCurrentIndex(1);
        QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("BtnOk")), Qt::LeftButton);
        QCOMPARE(window.result(), int(QDialog::Accepted));
        QCOMPARE(window.chosenCode(), QStringLiteral("001")); // "1 -" stands for "001"
        // codeOfText keeps the part before the dash, so "101 - ИМНС" gives 101.
        QCOMPARE(TfrmUserLoginInspectionSelect::codeOfText(QStringLiteral("101 - ИМНС")), QStringLiteral("101"));
    }

    void cancelRefuses()
    {
        TFrmLogin window;
        window.show();
        // Cancel needs no input: the result is Rejected even with both fields empty.
        QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("BtnCancel")), Qt::LeftButton);
        QCOMPARE(window.result(), int(QDialog::Rejected));
    }
};

QTEST_MAIN(TestLogin)
#include "test_login.moc"
