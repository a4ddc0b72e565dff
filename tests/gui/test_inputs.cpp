/*
 * Tests the workstation's input controls in real widgets: the check of a named date field, key
 * filters on line edits, the radio group's item index and the change tracker. Each slot builds its
 * own widgets. The date check is given a parent widget and a field name, and a failure can raise a
 * balloon hint and focus the field. The change tracker is checked against each kind of control,
 * with and without the checksum library, and Reset must come before the snapshot comparisons mean
 * anything.
 */
#include "common/Checksum.h"
#include "controls/BalloonHint.h"
#include "controls/ChangeTracker.h"
#include "controls/DateEdit.h"
#include "controls/InputRoutines.h"
#include "controls/KeyFilters.h"
#include "controls/RadioGroup.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace velaris;
using namespace velaris::gui;

class TestInputs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A blank or empty field passes, so an unfilled date is not an error. Only day.month.year with
    // two, two and four digits passes. A real-looking date like 31.04 is still refused.
    void checkDateField_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << "" << true;
        QTest::newRow("blanks only") << "   " << true;
        QTest::newRow("real date") << "01.07.2016" << true;
        QTest::newRow("surrounding blanks") << " 01.07.2016 " << true;
        QTest::newRow("year first with hyphens") << "2016-07-01" << false;
        QTest::newRow("no such day") << "31.04.2016" << false;
        QTest::newRow("matches no mask") << "1.7.16" << false;
    }
    // The edit sits two levels below the window, so the lookup has to search nested children and
    // not only direct ones.
    void checkDateField()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *inner = new QWidget(&window);
        new QVBoxLayout(inner);
        layout->addWidget(inner);
        auto *edit = new QLineEdit(inner);
        edit->setObjectName(QStringLiteral("P2_REG_DATE"));
        inner->layout()->addWidget(edit);
        edit->setText(text);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Names are compared without regard to letter case, at any depth.
        QCOMPARE(CheckDateField(&window, QStringLiteral("p2_reg_date"), true), valid);
        // A passing field must leave no hint. A failing one must show the error title and text,
        // and move focus to the field.
        if (valid) {
            QVERIFY(!TBalloonHint::current());
        } else {
            QVERIFY(TBalloonHint::current());
            QCOMPARE(TBalloonHint::current()->title(), QStringLiteral("Ошибка"));
            QCOMPARE(TBalloonHint::current()->text(), QStringLiteral("Неверная дата"));
            QTRY_VERIFY(edit->hasFocus());
            // The hint is closed so that the next data row starts with no current hint.
            TBalloonHint::current()->close();
        }
    }

    // With the show flag false, an invalid date is still reported as false, but no balloon
    // appears.
    void invalidDateWithoutShowStaysQuiet()
    {
        QWidget window;
        auto *edit = new QLineEdit(&window);
        edit->setObjectName(QStringLiteral("DATE_FROM"));
        edit->setText(QStringLiteral("2016-07-01"));
        QVERIFY(!CheckDateField(&window, QStringLiteral("DATE_FROM"), false));
        QVERIFY(!TBalloonHint::current());
    }

    // The edit is placed far below the visible 200-pixel area, so showing the error must scroll to
    // it.
    void invalidDateIsScrolledIntoView()
    {
        QScrollArea area;
        area.resize(300, 200);
        auto *content = new QWidget;
        content->setMinimumHeight(2000);
        auto *edit = new QLineEdit(content);
        edit->setObjectName(QStringLiteral("P1_REG_DATE"));
        edit->move(10, 1500);
        edit->setText(QStringLiteral("99.99.9999"));
        area.setWidget(content);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QVERIFY(!CheckDateField(&area, QStringLiteral("P1_REG_DATE"), true));
        // Expected 1490 is the edit's y of 1500 less ten, or the scroll bar's maximum if the
        // content cannot scroll that far.
        QCOMPARE(area.verticalScrollBar()->value(), qMin(1490, area.verticalScrollBar()->maximum()));
        if (TBalloonHint::current())
            TBalloonHint::current()->close();
    }

    // Number keeps digits and one point. Date keeps digits and points. Digits keeps digits only;
    // e.g. "12.5.7" under Number shows "12.57".
    void keyFilters_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("number drops a second point") << int(TKeyFilterKind::Number) << "12.5.7" << "12.57";
        QTest::newRow("number drops letters") << int(TKeyFilterKind::Number) << "1a2b" << "12";
        QTest::newRow("number drops comma") << int(TKeyFilterKind::Number) << "1,5" << "15";
        QTest::newRow("date keeps points") << int(TKeyFilterKind::Date) << "01.07.2016x" << "01.07.2016";
        QTest::newRow("date drops hyphens") << int(TKeyFilterKind::Date) << "2016-07" << "201607";
        QTest::newRow("digits drop points") << int(TKeyFilterKind::Digits) << "11.2" << "112";
    }
    void keyFilters()
    {
        QFETCH(int, kind);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QLineEdit edit;
        installKeyFilter(&edit, TKeyFilterKind(kind));
        edit.show();
        QTest::keyClicks(&edit, typed);
        QCOMPARE(edit.text(), shown);
        // Backspace must pass the filter and remove one character, e.g. "12.57" becomes "12.5".
        QTest::keyClick(&edit, Qt::Key_Backspace);
        QCOMPARE(edit.text(), shown.chopped(1));
    }

    // With the only point selected, typing a point replaces it, so the text stays "1.5" and no
    // second point is refused or lost.
    void pointReplacingASelectedPoint()
    {
        QLineEdit edit;
        installKeyFilter(&edit, TKeyFilterKind::Number);
        edit.setText(QStringLiteral("1.5"));
        edit.setSelection(1, 1);
        QTest::keyClick(&edit, Qt::Key_Period);
        QCOMPARE(edit.text(), QStringLiteral("1.5"));
    }

    // -1 means no button is checked. The same value is reachable through the "itemIndex" Qt
    // property, and setting it to -1 unchecks every button.
    void radioGroupItemIndex()
    {
        TRadioGroup group(QStringLiteral("Причина"), {QStringLiteral("1 - Первичный"), QStringLiteral("4 - Взамен")});
        QCOMPARE(group.itemIndex(), -1);
        QCOMPARE(group.property("itemIndex").toInt(), -1);
        group.setItemIndex(1);
        QCOMPARE(group.itemIndex(), 1);
        QVERIFY(group.button(1)->isChecked());
        group.button(0)->click();
        QCOMPARE(group.property("itemIndex").toInt(), 0);
        group.setProperty("itemIndex", -1);
        QCOMPARE(group.itemIndex(), -1);
        QVERIFY(!group.button(0)->isChecked());
    }

    // Runs the tracker twice: once with the real library folder, once with an empty temporary
    // folder where no checksum library is found.
    void changeTracker_data()
    {
        QTest::addColumn<bool>("withLibrary");
        QTest::newRow("checksum library present") << true;
        QTest::newRow("checksum library missing") << false;
    }
    void changeTracker()
    {
        QFETCH(bool, withLibrary);
        QTemporaryDir noLibrary;
        TCRC32 crc(withLibrary ? QStringLiteral(VELARIS_LIB_DIR) : noLibrary.path());
        TChangeObject tracker(&crc);

        QWidget box;
        box.setObjectName(QStringLiteral("ScrollBox"));
        auto *edit = new QLineEdit(&box);
        auto *check = new QCheckBox(&box);
        auto *radio = new TRadioGroup(QString(), {QStringLiteral("a"), QStringLiteral("b")}, &box);
        auto *grid = new QTableWidget(2, 2, &box);
        grid->setItem(0, 0, new QTableWidgetItem(QStringLiteral("10")));

        // Before any reset there is no kept state, and this counts as no change.
        QVERIFY(!tracker.HasChanges(&box)); // nothing kept yet
        tracker.ResetChanges(&box);
        QVERIFY(!tracker.HasChanges(&box));

        edit->setText(QStringLiteral("Новый"));
        QVERIFY(tracker.HasChanges(&box));
        edit->clear();
        // Changes are found by comparing content, so restoring the old value clears the change.
        QVERIFY(!tracker.HasChanges(&box)); // back as it was

        check->setChecked(true);
        QVERIFY(tracker.HasChanges(&box));
        // Each reset keeps the current state, so the next check sees only the later change.
        tracker.ResetChanges(&box);
        radio->setItemIndex(1);
        QVERIFY(tracker.HasChanges(&box));
        tracker.ResetChanges(&box);
        grid->item(0, 0)->setText(QStringLiteral("11"));
        QVERIFY(tracker.HasChanges(&box));

        // The fingerprint comes from the checksum library; without it it is 0.
        QCOMPARE(tracker.fingerprint(&box) == QStringLiteral("0"), !withLibrary);
    }
};

// Builds the application object and runs each private slot in turn, calling every _data slot first
// to feed its rows.
QTEST_MAIN(TestInputs)
#include "test_inputs.moc"
