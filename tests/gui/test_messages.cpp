/*
 * Tests the message layer: the box built for each message kind and button set, the answer ShowMsg
 * returns, line-break normalising, the shared wait window, the busy-call helper and the
 * busy-cursor count. runBusy runs a function on a worker thread while the user-interface thread
 * keeps the wait window animating. During that time it drops user input, and afterwards it puts
 * everything back, even when the function throws. A message raised on the worker is shown on the
 * user-interface thread through the installed TGuiMessenger. ModalDriver answers each modal dialog
 * and records its title and text in seen.
 */
#include "ModalDriver.h"
#include "common/Messenger.h"
#include "controls/BusyCall.h"
#include "controls/GuiMessenger.h"
#include "controls/WaitWindow.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <atomic>
#include <stdexcept>

using namespace velaris;
using namespace velaris::gui;

class TestMessages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void titlesAndCaptions_data()
    {
        // Each row pairs a message kind and a button mask with the expected title and the
        // captions. Captions are listed in the fixed order Yes, No, OK, Cancel, Abort, Retry,
        // Ignore, All, NoToAll, YesToAll, Help.
        QTest::addColumn<int>("kind");
        QTest::addColumn<uint>("buttons");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("captions");
        QTest::newRow("warning") << int(TMsgKind::Warning) << uint(mbOK) << "Внимание" << QStringList{"ОК"};
        QTest::newRow("error") << int(TMsgKind::Error) << uint(mbOK) << "Ошибка" << QStringList{"ОК"};
        QTest::newRow("information") << int(TMsgKind::Information) << uint(mbOK) << "Информация"
                                     << QStringList{"ОК"};
        QTest::newRow("question") << int(TMsgKind::Confirmation) << uint(mbOK | mbCancel) << "Подтверждение"
                                  << QStringList{"ОК", "Отмена"};
        QTest::newRow("yes no") << int(TMsgKind::Confirmation) << uint(mbYes | mbNo) << "Подтверждение"
                                << QStringList{"Да", "Нет"};
        // 0x7FF sets all eleven low bits, and all eleven buttons must then appear in the box.
        QTest::newRow("all eleven") << int(TMsgKind::Warning) << uint(0x7FF) << "Внимание"
                                    << QStringList{"Да", "Нет", "ОК", "Отмена", "Прервать", "Повтор", "Пропустить",
                                                   "Всё", "Нет для всех", "Да для всех", "Помощь"};
    }
    void titlesAndCaptions()
    {
        QFETCH(int, kind);
        QFETCH(uint, buttons);
        QFETCH(QString, title);
        QFETCH(QStringList, captions);
        // buildDialog hands back a box that the test owns and frees through unique_ptr; it is
        // never shown.
        std::unique_ptr<QMessageBox> box(TGuiMessenger::buildDialog(QStringLiteral("Текст"), TMsgKind(kind), buttons));
        QCOMPARE(box->windowTitle(), title);
        QStringList shown;
        // Buttons are looked up by object name in this fixed order. The collected captions
        // therefore come out in the same order as the expected list, whatever the on-screen
        // layout.
        for (const char *name : {"Yes", "No", "OK", "Cancel", "Abort", "Retry", "Ignore", "All", "NoToAll",
                                    "YesToAll", "Help"}) {
            if (auto *b = box->findChild<QPushButton *>(QString::fromLatin1(name)))
                shown.append(b->text());
        }
        QCOMPARE(shown, captions);
        // "ОК" is written with Cyrillic letters.
        if (captions.contains(QStringLiteral("ОК")))
            QVERIFY(!box->findChild<QPushButton *>(QStringLiteral("OK"))->text().contains(QLatin1Char('O')));
    }

    void resultIsTheButtonPressed_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<int>("result");
        QTest::newRow("OK") << "OK" << int(mrOk);
        QTest::newRow("Cancel") << "Cancel" << int(mrCancel);
    }
    void resultIsTheButtonPressed()
    {
        QFETCH(QString, press);
        QFETCH(int, result);
        TGuiMessenger messenger;
        // The driver presses the button named by the row, and ShowMsg must return the matching
        // modal result, mrOk or mrCancel.
        ModalDriver driver([&](QWidget *, const ModalDriver::Seen &) { return press; });
        const int answer = ShowMsg(QStringLiteral("Выйти из программы"), TMsgKind::Confirmation, mbOK | mbCancel);
        QCOMPARE(answer, result);
        QCOMPARE(driver.seen.size(), 1);
        QCOMPARE(driver.seen.first().title, QStringLiteral("Подтверждение"));
        QCOMPARE(driver.seen.first().text, QStringLiteral("Выйти из программы"));
    }

    void lineBreaksOfBothKindsBreakOnce()
    {
        // Both orders of the pair, \n\r and \r\n, turn into a single \n, so "a\n\rb\r\nc" becomes
        // "a\nb\nc".
        QCOMPARE(TGuiMessenger::displayText(QStringLiteral("a\n\rb\r\nc")), QStringLiteral("a\nb\nc"));
    }

    void waitWindowIsReusedAndHidden()
    {
        TMsgFrm::HideWait(); // nothing shown: nothing happens
        QVERIFY(!TMsgFrm::current());
        TMsgFrm::ShowWait(QStringLiteral("Ждите\n\rИдет присоединение к серверу"));
        QPointer<TMsgFrm> first = TMsgFrm::current();
        QVERIFY(first);
        QVERIFY(first->isVisible());
        QVERIFY(first->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(first->windowFlags() & Qt::WindowDoesNotAcceptFocus);
        // A second ShowWait while the window exists reuses that window and only replaces its text.
        TMsgFrm::ShowWait(QStringLiteral("Загрузка справочников"));
        QCOMPARE(TMsgFrm::current(), first.data());
        QCOMPARE(first->text(), QStringLiteral("Загрузка справочников"));
        TMsgFrm::HideWait();
        QVERIFY(!TMsgFrm::current());
        // current() is already null right after HideWait, but the window itself is freed later.
        // The guarded pointer is therefore polled until it clears.
        QTRY_VERIFY(first.isNull()); // freed
        // A repeated HideWait with nothing shown must do nothing.
        TMsgFrm::HideWait();
    }

    void slowCallKeepsTheWaitWindowMoving()
    {
        std::atomic<bool> onWorker{false};
        QThread *ui = QThread::currentThread();
        int framesSeen = 0;
        int lastFrame = 0;
        // Sample the wait window from the user-interface thread while the call runs.
        QTimer sampler;
        // This counts changes of frame rather than timer ticks. A frozen animation therefore gives
        // zero, however often the timer fires.
        connect(&sampler, &QTimer::timeout, this, [&] {
            if (TMsgFrm *w = TMsgFrm::current()) {
                if (w->frame() != lastFrame) {
                    lastFrame = w->frame();
                    ++framesSeen;
                }
            }
        });
        sampler.start(50);
        const int result = runBusy(QStringLiteral("Ждите"), [&] {
            onWorker = QThread::currentThread() != ui;
            // The call lasts three frame intervals plus 300 ms, which leaves room for the three
            // frame changes checked below. For example, with 100 ms frames the call runs for 600
            // ms.
            QThread::msleep(TMsgFrm::kFrameIntervalMs * 3 + 300);
            return 42;
        });
        sampler.stop();
        QCOMPARE(result, 42);
        QVERIFY(onWorker);
        QVERIFY2(framesSeen >= 3, qPrintable(QString::number(framesSeen))); // the picture moved
        QVERIFY(!TMsgFrm::current());                                      // gone afterwards
        // The busy cursor pushed by runBusy has been popped again, leaving depth zero and no
        // override cursor.
        QCOMPARE(busyCursorDepth(), 0);
        QVERIFY(!QApplication::overrideCursor());
    }

    void userInputWaitsWhileACallRuns()
    {
        QLineEdit edit;
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        QPushButton button(QStringLiteral("Сохранить"));
        button.show();
        int clicks = 0;
        connect(&button, &QPushButton::clicked, this, [&] { ++clicks; });
        // Keys and clicks that arrive while the call runs are dropped.
        runBusy(QString(), [&] {
            // From inside the call, the input is handed to the user-interface thread, and the
            // worker waits until it has been delivered. The keys and the click therefore arrive
            // while the call is still running.
            QMetaObject::invokeMethod(&edit, [&] {
                QTest::keyClicks(&edit, QStringLiteral("abc"));
                QTest::mouseClick(&button, Qt::LeftButton);
            }, Qt::BlockingQueuedConnection);
            // Keeps the call running for a moment after the input was delivered.
            QThread::msleep(100);
        });
        // Flushes any events still queued, so a key or click delivered late would show up in the
        // checks below.
        QCoreApplication::processEvents();
        QCOMPARE(edit.text(), QString());
        QCOMPARE(clicks, 0);
        // And the window takes them again afterwards.
        QTest::keyClicks(&edit, QStringLiteral("abc"));
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(edit.text(), QStringLiteral("abc"));
        QCOMPARE(clicks, 1);
    }

    void messageFromTheWorkerIsShownOnTheUiThread()
    {
        TGuiMessenger messenger;
        QThread *shownOn = nullptr;
        // Records which thread owns the dialog, then closes the dialog with a genuine mouse click
        // on its OK button.
        ModalDriver driver([&](QWidget *dialog, const ModalDriver::Seen &) {
            shownOn = dialog->thread();
            // A real click: the dialog takes input while the call waits for it.
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("OK")), Qt::LeftButton);
            return QString();
        });
        // ShowMsg is called from the worker thread, yet the dialog it raises must belong to the
        // application's thread.
        runBusy(QStringLiteral("Ждите"), [] { ShowMsg(QStringLiteral("Соединение отклонено"), TMsgKind::Warning); });
        QCOMPARE(driver.seen.size(), 1);
        QCOMPARE(driver.seen.first().text, QStringLiteral("Соединение отклонено"));
        QCOMPARE(shownOn, QApplication::instance()->thread());
    }

    void failureOfTheCallReachesTheCaller()
    {
        bool caught = false;
        try {
            // The exception thrown on the worker must come out of runBusy with the same type and
            // message.
            runBusy(QStringLiteral("Ждите"), []() -> int { throw std::runtime_error("Нет ответа"); });
        } catch (const std::runtime_error &e) {
            caught = QString::fromUtf8(e.what()) == QStringLiteral("Нет ответа");
        }
        QVERIFY(caught);
        // Even after a throw, the wait window is gone and the cursor count is back to zero.
        QVERIFY(!TMsgFrm::current());
        QCOMPARE(busyCursorDepth(), 0);
    }

    void busyCursorStack()
    {
        QVERIFY(!QApplication::overrideCursor());
        // Pushes nest: two pushes need two pops before the override cursor goes away.
        PushBusyCursor();
        PushBusyCursor();
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        PopBusyCursor();
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        PopBusyCursor();
        QVERIFY(!QApplication::overrideCursor());
        PopBusyCursor(); // an empty stack stays empty
        QVERIFY(!QApplication::overrideCursor());
    }
};

QTEST_MAIN(TestMessages)
#include "test_messages.moc"
