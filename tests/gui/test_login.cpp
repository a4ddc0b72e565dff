#include "app/LoginWindow.h"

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
        TFrmLogin window;
        QCOMPARE(window.windowTitle(), QStringLiteral("Присоединение к серверу"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *name = window.findChild<QLineEdit *>(QStringLiteral("EdUserName"));
        auto *password = window.findChild<QLineEdit *>(QStringLiteral("EdPassword"));
        auto *ok = window.findChild<QPushButton *>(QStringLiteral("BtnOk"));
        QCOMPARE(ok->text(), QStringLiteral("Присоединиться"));
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QTRY_VERIFY(name->hasFocus());
        QVERIFY(!ok->isEnabled());

        QTest::keyClicks(name, QStringLiteral("ivanova"));
        QVERIFY(!ok->isEnabled());
        // Enter does nothing while the password is empty.
        QTest::keyClick(name, Qt::Key_Return);
        QVERIFY(window.isVisible());

        QTest::keyClicks(password, QStringLiteral("s3cret!"));
        QVERIFY(ok->isEnabled());
        QTest::keyClick(password, Qt::Key_Return);
        QCOMPARE(window.result(), int(QDialog::Accepted));
        QCOMPARE(window.userName(), QStringLiteral("ivanova"));
        QCOMPARE(window.password(), QStringLiteral("s3cret!"));
    }

    void focusOnThePasswordWhenTheNameIsKnown()
    {
        TFrmLogin window;
        window.setUserName(QStringLiteral("petrov"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(window.findChild<QLineEdit *>(QStringLiteral("EdPassword"))->hasFocus());
    }

    void cancelRefuses()
    {
        TFrmLogin window;
        window.show();
        QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("BtnCancel")), Qt::LeftButton);
        QCOMPARE(window.result(), int(QDialog::Rejected));
    }
};

QTEST_MAIN(TestLogin)
#include "test_login.moc"
