/*
 * Data-driven Qt tests for the keystroke filters and number clean-up in the input rules. Each
 * numberKey row passes a key, an edit-or-grid flag, the current text and a caret to
 * NumberKeyAllowed and compares the verdict. The normalise rows check the NormaliseNumber rewrite,
 * and dateAndDigitKeys probes the two one-character filters directly.
 */
#include "common/InputRules.h"
#include "common/Numbers.h"

#include <QTest>

using namespace velaris;

class TestInputRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void numberKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("isEdit");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret");
        QTest::addColumn<bool>("allowed");
        // Each row is key, edit flag, current text, caret, expected verdict. Digits pass, and
        // letters and the minus sign are refused even in an empty field.
        QTest::newRow("digit") << "5" << true << "12" << 2 << true;
        QTest::newRow("letter") << "a" << true << "12" << 2 << false;
        QTest::newRow("minus") << "-" << true << "" << 0 << false;
        QTest::newRow("backspace") << QString(QChar(kBackspace)) << true << "1.5" << 3 << true;
        QTest::newRow("first point") << "." << true << "12" << 2 << true;
        QTest::newRow("point into empty field") << "." << true << "" << 0 << true;
        // A point is refused once the text already holds a decimal separator, whether a point or a
        // comma. A space-grouped number such as "1 234" still accepts one.
        QTest::newRow("second point") << "." << true << "1.5" << 3 << false;
        QTest::newRow("point after comma") << "." << true << "1,5" << 1 << false;
        QTest::newRow("point in grouped number") << "." << true << "1 234" << 4 << true;
        // A caret of 9 in a two-character text must not be rejected or read out of range.
        QTest::newRow("caret beyond text") << "." << true << "12" << 9 << true;
        // With isEdit false, a point is accepted although the text already holds "1.5", so the
        // duplicate-separator rule is tested only for edits.
        QTest::newRow("point in a grid cell") << "." << false << "1.5" << 3 << true;
    }
    void numberKey()
    {
        QFETCH(QString, key);
        QFETCH(bool, isEdit);
        QFETCH(QString, text);
        QFETCH(int, caret);
        QFETCH(bool, allowed);
        // Only the first character of the key column is used, which is why the backspace row
        // builds its one-character string from kBackspace.
        QCOMPARE(NumberKeyAllowed(key.at(0), isEdit, text, caret), allowed);
    }

    void normalise_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("comma") << "1,5" << "1.5";
        QTest::newRow("apostrophe") << "1'5" << "1.5";
        // Both the ordinary space and the no-break space U+00A0 are dropped as group separators:
        // "1 234 567" becomes "1234567".
        QTest::newRow("blanks") << QString::fromUtf8("1 234\u00a0567") << "1234567";
        QTest::newRow("leading point") << ".5" << "0.5";
    }
    void normalise()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(NormaliseNumber(text), expected);
    }

    void dateAndDigitKeys()
    {
        QVERIFY(DateKeyAllowed(u'.'));
        QVERIFY(DateKeyAllowed(u'7'));
        QVERIFY(!DateKeyAllowed(u'-'));
        // Tab is refused by the date filter but accepted by the digits filter.
        QVERIFY(!DateKeyAllowed(QChar(kTab)));
        QVERIFY(DigitsKeyAllowed(QChar(kTab)));
        QVERIFY(DigitsKeyAllowed(u'0'));
        QVERIFY(!DigitsKeyAllowed(u'.'));
        QVERIFY(!DigitsKeyAllowed(u'%')); // code 37 is not a digit
    }
};

QTEST_GUILESS_MAIN(TestInputRules)
#include "test_inputrules.moc"
