// The classifier field on real widgets: completion while typing, the value and
// its row, the keys of the field, the one drop-down list and the frame of the
// search panel. The tables are built here as the classifier cache leaves them.
#include "ModalDriver.h"
#include "TestHome.h"
#include "base/DataModule.h"
#include "controls/ClassifierEdit.h"
#include "controls/ClassifierLookup.h"
#include "controls/ClassifierPopup.h"
#include "controls/SprItemFrame.h"
#include "document/LList.h"
#include "document/TableModel.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace velaris;
using namespace velaris::gui;

namespace {

// One row of a test classifier. The code goes to the first column and the name to the second, and
// addClassifier builds the locate text from both.
struct Row {
    QString code;
    QString name;
};

// A classifier table the way the cache fills it: its fields, then locate,
// InnerId and Action (rows filled in bulk, so Action stays empty).
void addClassifier(TLList &tables, const QString &name, const QList<Row> &rows, bool nameFirst)
{
    // The item is taken from the collection under the given name. That is where fields look tables
    // up by name, through setTableName with a classifier source or through SetClassifierSource, so
    // a table made here is the one they find.
    TLStrItem &item = tables.Items().Need(name);
    // Each entry is "name, type, size", and the order fixes the column positions that cells[0..3]
    // write to below. Action is not listed, yet writingValue expects an empty "Action=" in
    // ListData and listGrid finds its column, so the opened table has a column after these four.
    item.List = {QStringLiteral("code, C, 3"), QStringLiteral("name, C, 50"), QStringLiteral("locate, C, 600"),
                 QStringLiteral("InnerId, N, 0")};
    // Opened before any row is appended, so the columns listed above exist by the time cells are
    // written by position.
    item.Open();
    TMemTable &t = item.MemTable();
    for (int i = 0; i < rows.size(); ++i) {
        // AppendRaw gives the index of a new row, and RowData hands back its cells as an array
        // indexed by column position in the order of List.
        const int r = t.AppendRaw();
        QString *cells = t.RowData(r);
        cells[0] = rows[i].code;
        cells[1] = rows[i].name;
        // nameFirst picks the display form. The countries table gets "398 - Казахстан" and the
        // status table gets "Принято инспектором - 2", which is why lower-case "при" in
        // typing_data completes to a text that starts with the name.
        cells[2] = nameFirst ? rows[i].name + QStringLiteral(" - ") + rows[i].code
                             : rows[i].code + QStringLiteral(" - ") + rows[i].name;
        // InnerId counts rows from 1 in the order given, so Беларусь, the second country, carries
        // InnerId=2 as writingValue expects.
        cells[3] = QString::number(i + 1);
    }
    // The table is left on its first row.
    t.First();
}

// Types any text, Cyrillic included, one key press and release per character.
void typeText(QWidget *w, const QString &text)
{
    // Each character is sent with its own text, so Cyrillic letters reach the field as typed. The
    // key code is only the upper-cased character and is not a real Qt key for non-Latin letters.
    for (const QChar c : text) {
        const auto key = Qt::Key(c.toUpper().unicode());
        QTest::sendKeyEvent(QTest::Press, w, key, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, w, key, QString(c), Qt::NoModifier);
    }
}

} // namespace

// Each test gets a fresh data module with the countries and status tables from init, and cleanup
// tears it down. Most tests then build a window through makeWindow, with a plain input above one
// classifier field. The drop-down list is a single shared instance, so cleanup hides it to keep
// one test's list from showing in the next. Tests drive the field with real key and mouse events
// and check its text, Value, caret, ListData, signals and the list's geometry and grid.
class TestClassifierEdit : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    // Owns the data module and, through it, the tables. m_tables points into it, so cleanup clears
    // that pointer before this is reset.
    std::unique_ptr<TDMTv> m_dm;
    TLList *m_tables = nullptr;
    // Owns the window, which in turn owns m_other and m_field as children. The raw pointers below
    // are valid only while this window lives.
    std::unique_ptr<QWidget> m_window;
    // The other input, used to take the focus away from the field so that leaving it can be
    // observed.
    QLineEdit *m_other = nullptr;
    TClSlMtEdit *m_field = nullptr;

    // The list is one instance for all fields; tests use shownFor to tell which field it is open
    // for.
    TSlPopMtForm *list() const { return TSlPopMtForm::instance(); }
    // Looked up anew on each call, so it returns null if no table of that name is in the
    // collection.
    TLStrItem *countries() const { return m_tables->Items().Find(QStringLiteral("countries")); }

    // A window with another input first and the country field under it.
    void makeWindow(const QString &table = QStringLiteral("countries"))
    {
        // Assigning a new window deletes any earlier one with its field.
        m_window = std::make_unique<QWidget>();
        // A fixed size and place, so listPlacement can predict where the list goes and can move
        // the window near the screen's bottom.
        m_window->setGeometry(100, 100, 360, 90);
        auto *layout = new QVBoxLayout(m_window.get());
        m_other = new QLineEdit(m_window.get());
        m_other->setObjectName(QStringLiteral("Other"));
        m_field = new TClSlMtEdit(m_window.get());
        m_field->setObjectName(QStringLiteral("P1_COUNTRY_CODE"));
        // The table is named before the source is set, and this field's lookups go to that table
        // of the data module.
        m_field->setTableName(table);
        m_field->setClassifierSource(m_dm.get());
        // This gives the field its single inner button, which innerButtons finds under the name
        // BtnList.
        m_field->addListButton();
        layout->addWidget(m_other);
        layout->addWidget(m_field);
        m_window->show();
        // Focus and key tests need an active window. Without this wait, setFocus may not take.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }

    void focusField()
    {
        // Focus may arrive only after events are processed, so the check below retries until it
        // does.
        m_field->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(m_field->hasFocus());
    }

private Q_SLOTS:
    // Runs before every test, so each test starts with both tables full and on their first rows.
    void init()
    {
        // The fields find their tables in the data module's collection.
        const TDMTv::Options options = optionsFor(m_home.path());
        m_dm = std::make_unique<TDMTv>(options);
        m_tables = &m_dm->LList();
        // Codes are in ascending order, so the row indexes are fixed: 051 is 0, 112 is 1, 398 is
        // 2, 417 is 3 and 643 is 4. listPlacement, listPick and upAndDown rely on these indexes.
        addClassifier(*m_tables, QStringLiteral("countries"),
                      {{"051", "Армения"}, {"112", "Беларусь"}, {"398", "Казахстан"}, {"417", "Кыргызстан"},
                       {"643", "Россия"}},
                      false);
        // Codes of different lengths ("1" and "16"), with the name first in the display text.
        addClassifier(*m_tables, QStringLiteral("status"),
                      {{"1", "На рассмотрении"}, {"2", "Принято инспектором"}, {"4", "Утверждено начальником"},
                       {"16", "Отклонено инспектором"}, {"99", "Любой"}},
                      true);
    }

    // Runs after every test. The list is hidden before the window goes, then the field and table
    // pointers are dropped before the module that owns the tables.
    void cleanup()
    {
        list()->hide();
        m_window.reset();
        m_field = nullptr;
        m_tables = nullptr;
        m_dm.reset();
    }

    // Columns: which table, whether free text is allowed (newValues), the letters typed, the
    // expected field text, the expected Value and where the caret ends.
    void typing_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<bool>("newValues");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("caret");

        // "39" starts only the 398 row. The text becomes the row's display text, with the caret
        // after the two typed letters.
        QTest::newRow("first letters complete the row") << "countries" << false << "39" << "398 - Казахстан" << "398" << 2;
        // With a fixed list, the "5" after "39" continues no code and is dropped. The completion
        // of "39" stays, with the caret still at 2.
        QTest::newRow("fixed list drops a letter that continues no row")
            << "countries" << false << "395" << "398 - Казахстан" << "398" << 2;
        // No code starts with "7", so a fixed list refuses the letter and the field stays empty.
        QTest::newRow("fixed list drops a first letter of no row") << "countries" << false << "7" << "" << "" << 0;
        // Free text keeps all three letters even though no row matches. Value stays empty because
        // no row is chosen.
        QTest::newRow("free text that matches no row is kept") << "countries" << true << "395" << "395" << "" << 3;
        // With free text allowed, the lower-case "при" still finds the row whose display text
        // starts with "При", and Value is read from the code column.
        QTest::newRow("lower case completes to the display text")
            << "status" << true << "при" << "Принято инспектором - 2" << "2" << 3;
        // A fixed list checks typed letters with their case, as the rows have them.
        QTest::newRow("fixed list refuses a lower-case first letter") << "status" << false << "п" << "" << "" << 0;
        QTest::newRow("fixed list takes the row's own case")
            << "status" << false << "Отк" << "Отклонено инспектором - 16" << "16" << 3;
    }
    // Builds the window for the row's table, types the letters and checks the result against the
    // expected text, value and caret.
    void typing()
    {
        QFETCH(QString, table);
        QFETCH(bool, newValues);
        QFETCH(QString, typed);
        QFETCH(QString, text);
        QFETCH(QString, value);
        QFETCH(int, caret);
        makeWindow(table);
        m_field->setNewValues(newValues);
        focusField();
        // Spies on OnLocatePartialKey during typing. When a row is matched, at least one emission
        // is expected, and its first argument is the table item itself.
        QSignalSpy partial(m_field, &TClSlMtEdit::OnLocatePartialKey);

        typeText(m_field, typed);

        QCOMPARE(m_field->text(), text);
        QCOMPARE(m_field->Value(), value);
        QCOMPARE(m_field->property("value").toString(), value);
        QCOMPARE(m_field->cursorPosition(), caret);
        // ListData holds the chosen row, so it is empty exactly when no row was found.
        QCOMPARE(m_field->ListData().isEmpty(), value.isEmpty());
        if (!value.isEmpty()) {
            QVERIFY(!partial.isEmpty());
            QCOMPARE(partial.last().at(0).value<TLStrItem *>(), m_tables->Items().Find(table));
        }
    }

    // Upper case and a length of 4 apply to what is typed: "abcde" becomes "ABCD". A value set by
    // code shows the whole 16-character display text regardless of the limit.
    void caseAndLengthOfInput()
    {
        makeWindow();
        m_field->setCharcase(TClSlMtEdit::ecUpperCase);
        m_field->setMaxLength(4);
        focusField();
        // Latin letters only, so keyClicks is used here instead of typeText.
        QTest::keyClicks(m_field, QStringLiteral("abcde"));
        QCOMPARE(m_field->text(), QStringLiteral("ABCD"));
        // The limit is on input only: a row's display text is shown whole.
        m_field->setCharcase(TClSlMtEdit::ecNormal);
        m_field->setValue(QStringLiteral("417"));
        QCOMPARE(m_field->text(), QStringLiteral("417 - Кыргызстан"));
        m_field->clear();
        // After clear, one typed "6" completes to 643 even with the length limit still set.
        typeText(m_field, QStringLiteral("6"));
        QCOMPARE(m_field->text(), QStringLiteral("643 - Россия"));
    }

    // Columns: the value written through the "value" property, the text then shown and the Value
    // read back.
    void writingValue_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("read");
        QTest::newRow("a code of the table") << "112" << "112 - Беларусь" << "112";
        // A code no row has leaves the text and Value empty, not the previous 643.
        QTest::newRow("a code no row has") << "999" << "" << "";
        QTest::newRow("empty") << "" << "" << "";
    }
    // Starts from 643, so every data row is a change and must emit valueChanged exactly once,
    // carrying the value read back.
    void writingValue()
    {
        QFETCH(QString, value);
        QFETCH(QString, text);
        QFETCH(QString, read);
        makeWindow();
        m_field->setValue(QStringLiteral("643"));
        QCOMPARE(m_field->text(), QStringLiteral("643 - Россия"));
        QSignalSpy changed(m_field, &TClSlMtEdit::valueChanged);

        // QObject::setProperty returns true only for a property declared with Q_PROPERTY, so this
        // also checks that "value" is one.
        QVERIFY(m_field->setProperty("value", value));

        QCOMPARE(m_field->text(), text);
        QCOMPARE(m_field->Value(), read);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).toString(), read);
        if (!read.isEmpty()) {
            // ListData lists every column as "name=value" in table order, the empty Action
            // included. InnerId=2 is Беларусь's place from addClassifier.
            const QStringList expected = {"code=112", "name=Беларусь", "locate=112 - Беларусь", "InnerId=2", "Action="};
            QCOMPARE(m_field->ListData(), expected);
            // The table stands on the chosen row.
            QCOMPARE(countries()->MemTable().Value(QStringLiteral("code")), read);
        } else {
            QVERIFY(m_field->ListData().isEmpty());
        }
    }

    // The return column name is given with spaces and upper case and still reads the name column.
    // Once the return column is name, setting "казахстан" in lower case finds the 398 row. A
    // column the table lacks gives an empty Value.
    void valueReadsTheReturnColumn()
    {
        makeWindow();
        m_field->setValue(QStringLiteral("417"));
        m_field->setReturnFieldName(QStringLiteral(" NAME "));
        QCOMPARE(m_field->Value(), QStringLiteral("Кыргызстан"));
        m_field->setValue(QStringLiteral("казахстан"));
        QCOMPARE(m_field->text(), QStringLiteral("398 - Казахстан"));
        m_field->setReturnFieldName(QStringLiteral("nosuchcolumn"));
        QCOMPARE(m_field->Value(), QString());
    }

    // Once the table is closed, or the field names a table the collection lacks, setting a code
    // yields no text and no Value, even though 112 was chosen just before.
    void valueWithoutTableIsEmpty()
    {
        makeWindow();
        m_field->setValue(QStringLiteral("112"));
        QCOMPARE(m_field->Value(), QStringLiteral("112"));
        // The table closed (or gone): nothing can be chosen, and the old row
        // must not survive behind an empty text.
        countries()->Close();
        m_field->setValue(QStringLiteral("112"));
        QCOMPARE(m_field->text(), QString());
        QCOMPARE(m_field->Value(), QString());
        m_field->setTableName(QStringLiteral("nosuchtable"));
        m_field->setValue(QStringLiteral("112"));
        QCOMPARE(m_field->Value(), QString());
    }

    // Arrows step through rows in table order. At either end they leave the field on the same row.
    void upAndDown_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("value");
        QTest::newRow("down moves to the next row") << "051" << int(Qt::Key_Down) << "112 - Беларусь" << "112";
        QTest::newRow("up moves to the previous row") << "417" << int(Qt::Key_Up) << "398 - Казахстан" << "398";
        QTest::newRow("down on the last row leaves the field unchanged")
            << "643" << int(Qt::Key_Down) << "643 - Россия" << "643";
        QTest::newRow("up on the first row leaves the field unchanged")
            << "051" << int(Qt::Key_Up) << "051 - Армения" << "051";
    }
    // The caret is put right after the three-digit code before the arrow key is pressed.
    void upAndDown()
    {
        QFETCH(QString, start);
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(QString, value);
        makeWindow();
        m_field->setValue(start);
        focusField();
        m_field->setCursorPosition(3);

        QTest::keyClick(m_field, Qt::Key(key));

        QCOMPARE(m_field->text(), text);
        QCOMPARE(m_field->Value(), value);
        // The caret stays and the rest of the text is selected.
        QCOMPARE(m_field->cursorPosition(), 3);
        // Example: from 051 with the caret at 3, Down shows "112 - Беларусь" with " - Беларусь"
        // selected.
        QCOMPARE(m_field->selectedText(), text.mid(3));
    }

    // Home only moves the caret. It does not re-search on an empty typed part and leaves the row
    // chosen.
    void homeKeepsTheChosenRow()
    {
        makeWindow();
        m_field->setValue(QStringLiteral("398"));
        focusField();
        QTest::keyClick(m_field, Qt::Key_Home);
        QCOMPARE(m_field->cursorPosition(), 0);
        QCOMPARE(m_field->text(), QStringLiteral("398 - Казахстан"));
        QCOMPARE(m_field->Value(), QStringLiteral("398"));
    }

    // Free text is allowed here. After "41" the rest of "417 - Кыргызстан" is selected, Backspace
    // leaves the typed "4" with the caret at 1, and that still completes to the same row. Clearing
    // everything clears Value as well.
    void backspaceSearchesAgain()
    {
        makeWindow();
        m_field->setNewValues(true);
        focusField();
        typeText(m_field, QStringLiteral("41"));
        QCOMPARE(m_field->text(), QStringLiteral("417 - Кыргызстан"));
        QTest::keyClick(m_field, Qt::Key_Backspace);
        // "4" is still the beginning of the same row.
        QCOMPARE(m_field->text(), QStringLiteral("417 - Кыргызстан"));
        QCOMPARE(m_field->cursorPosition(), 1);
        m_field->selectAll();
        QTest::keyClick(m_field, Qt::Key_Backspace);
        QCOMPARE(m_field->text(), QString());
        QCOMPARE(m_field->Value(), QString());
    }

    // OnLocate is raised only when the focus leaves the field, not while typing. On leaving, the
    // caret goes back to 0 and the field's own base colour returns. "11" completes to 112.
    void leavingRaisesOnLocate()
    {
        makeWindow();
        m_field->setFocusColor(QColor(Qt::yellow));
        // Read before the field takes the focus, so this is the colour it has when not focused.
        const QColor own = m_field->palette().color(QPalette::Base);
        QSignalSpy located(m_field, &TClSlMtEdit::OnLocate);
        focusField();
        QCOMPARE(m_field->palette().color(QPalette::Base), QColor(Qt::yellow));
        typeText(m_field, QStringLiteral("11"));
        QCOMPARE(located.size(), 0);

        m_other->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(m_other->hasFocus());

        QCOMPARE(located.size(), 1);
        QCOMPARE(located.at(0).at(0).value<TLStrItem *>(), countries());
        QCOMPARE(m_field->cursorPosition(), 0);
        QCOMPARE(m_field->palette().color(QPalette::Base), own);
        QCOMPARE(m_field->Value(), QStringLiteral("112"));
    }

    // Line breaks are dropped from inserted text. The caret ends after what was actually kept: 4
    // after "abcd", and still 2 after inserting only a break.
    void lineBreaksNeverStay()
    {
        makeWindow();
        m_field->insert(QStringLiteral("ab\r\ncd"));
        QCOMPARE(m_field->text(), QStringLiteral("abcd"));
        QCOMPARE(m_field->cursorPosition(), 4);
        m_field->setCursorPosition(2);
        m_field->insert(QStringLiteral("\r\n"));
        QCOMPARE(m_field->text(), QStringLiteral("abcd"));
        QCOMPARE(m_field->cursorPosition(), 2);
    }

    // addListButton gives one inner button at least kMinHeight tall, inside the field's right end
    // within 4 pixels. A second button is laid out to the right of the first and calls its handler
    // with itself.
    void innerButtons()
    {
        makeWindow();
        QCOMPARE(m_field->ButtonsIn().size(), 1);
        TPickButton *button = m_field->ButtonsIn().first();
        QCOMPARE(button->objectName(), QStringLiteral("BtnList"));
        QVERIFY(button->height() >= TPickButton::kMinHeight);
        // Drawn inside the field's right end.
        QVERIFY(m_field->rect().contains(button->geometry()));
        QVERIFY(button->geometry().right() >= m_field->width() - 4);
        // A second button, with its own handler, comes to the right of the first.
        int clicks = 0;
        // The handler captures clicks by reference. That is enough here because the click is made
        // within this test.
        TPickButton *clear = m_field->addButton(QIcon(), [&](TPickButton *b) {
            ++clicks;
            // ClearCodeCl receives the button, and clicking it is expected to empty both the text
            // and Value of the field that holds it.
            ClearCodeCl(b);
        });
        QVERIFY(button->geometry().right() < clear->geometry().left());
        QVERIFY(m_field->rect().contains(clear->geometry()));
        m_field->setValue(QStringLiteral("112"));
        QTest::mouseClick(clear, Qt::LeftButton);
        QCOMPARE(clicks, 1);
        QCOMPARE(m_field->Value(), QString());
        QCOMPARE(m_field->text(), QString());
    }

    // The list opens below the field unless the field is near the screen's bottom, where it opens
    // above.
    void listPlacement_data()
    {
        QTest::addColumn<bool>("nearBottom");
        QTest::newRow("below the field") << false;
        QTest::newRow("above the field near the bottom of the screen") << true;
    }
    void listPlacement()
    {
        QFETCH(bool, nearBottom);
        makeWindow();
        const QRect screen = m_field->screen()->geometry();
        if (nearBottom) {
            // Puts the window's bottom edge on the screen's last row. The retry below allows for
            // the window manager adjusting the move.
            m_window->move(100, screen.bottom() - m_window->height() + 1);
            QTRY_VERIFY(m_window->geometry().bottom() > screen.bottom() - 10);
        }
        m_field->setValue(QStringLiteral("398"));
        focusField();

        // Alt+Down opens the list for a focused field.
        QTest::keyClick(m_field, Qt::Key_Down, Qt::AltModifier);

        QTRY_VERIFY(list()->isVisible());
        QVERIFY(list()->shownFor(m_field));
        const QPoint top = m_field->mapToGlobal(QPoint(0, 0));
        const QRect g = list()->geometry();
        QCOMPARE(g.x(), top.x());
        QCOMPARE(g.width(), m_field->width());
        QCOMPARE(g.height(), TSlPopMtForm::kInitialHeight);
        // Above the field, the list ends 3 pixels over the field's top; below it, the list starts
        // at the field's bottom edge. Its width always matches the field's, and its height is
        // kInitialHeight in both cases.
        if (nearBottom)
            QCOMPARE(g.y() + g.height(), top.y() - 3);
        else
            QCOMPARE(g.y(), top.y() + m_field->height());
        // The grid stands on the field's row and has the focus.
        QCOMPARE(list()->GridCl()->currentIndex().row(), 2);
        QTRY_VERIFY(list()->GridCl()->hasFocus());
    }

    // With no popup columns given, every column is shown except Action. The locate column is as
    // wide as its widest text plus 20 pixels. Named popup columns show only those columns, in the
    // given order.
    void listGrid()
    {
        makeWindow();
        m_field->setPopupColumns({});
        // The list is not opened here; its grid is inspected right after the field takes the
        // focus.
        focusField();
        QTableView *grid = list()->GridCl();
        auto *model = qobject_cast<TLTableModel *>(grid->model());
        QVERIFY(model);
        // Bound to the table's own item model: nothing is copied.
        QCOMPARE(model, countries()->DataSMt());
        QVERIFY(grid->horizontalHeader()->isHidden());
        QVERIFY(grid->verticalHeader()->isHidden());
        QCOMPARE(grid->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
        const TMemTable &t = countries()->MemTable();
        QVERIFY(grid->isColumnHidden(t.FieldIndex(QStringLiteral("Action"))));
        const int locate = t.FieldIndex(QStringLiteral("locate"));
        QVERIFY(!grid->isColumnHidden(locate));
        const QFontMetrics fm = grid->fontMetrics();
        int widest = 0;
        for (int r = 0; r < t.RecordCount(); ++r)
            widest = qMax(widest, fm.horizontalAdvance(t.CellByView(r, locate)));
        QVERIFY(widest > 0);
        QCOMPARE(grid->columnWidth(locate), widest + 20);

        // Named columns only, in their order.
        m_field->setPopupColumns({QStringLiteral("name"), QStringLiteral("code")});
        // attach is called again after setPopupColumns, so the new column choice is applied to the
        // grid.
        list()->attach(m_field);
        const int name = t.FieldIndex(QStringLiteral("name"));
        const int code = t.FieldIndex(QStringLiteral("code"));
        for (int c = 0; c < t.FieldCount(); ++c)
            QCOMPARE(grid->isColumnHidden(c), c != name && c != code);
        QCOMPARE(grid->horizontalHeader()->visualIndex(name), 0);
        QCOMPARE(grid->horizontalHeader()->visualIndex(code), 1);
    }

    void listPick_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("enter") << "enter";
        QTest::newRow("one click") << "click";
    }
    // The list button opens the list on 112, at row 1. Either two Downs and Return, or one click
    // on row 3, must choose 417. Either way the list closes, valueChanged fires once and the focus
    // returns to the field.
    void listPick()
    {
        QFETCH(QString, how);
        makeWindow();
        m_field->setValue(QStringLiteral("112"));
        QSignalSpy changed(m_field, &TClSlMtEdit::valueChanged);
        // The list is opened by the button, with no earlier focus on the field.
        QTest::mouseClick(m_field->ButtonsIn().first(), Qt::LeftButton);
        QTRY_VERIFY(list()->shownFor(m_field));
        QTableView *grid = list()->GridCl();
        QCOMPARE(grid->currentIndex().row(), 1);

        if (how == QLatin1String("enter")) {
            QTest::keyClick(grid, Qt::Key_Down);
            QTest::keyClick(grid, Qt::Key_Down);
            QCOMPARE(grid->currentIndex().row(), 3);
            QTest::keyClick(grid, Qt::Key_Return);
        } else {
            // Uses the logical column shown first, so the click lands on a visible cell whichever
            // columns are hidden.
            const QModelIndex index = grid->model()->index(3, grid->horizontalHeader()->logicalIndex(0));
            QVERIFY(grid->viewport()->rect().contains(grid->visualRect(index).center()));
            // One press and release chooses the row.
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
        }

        QTRY_VERIFY(!list()->isVisible());
        QCOMPARE(m_field->text(), QStringLiteral("417 - Кыргызстан"));
        QCOMPARE(m_field->Value(), QStringLiteral("417"));
        QVERIFY(m_field->ListData().contains(QStringLiteral("name=Кыргызстан")));
        QCOMPARE(changed.size(), 1);
        QTRY_VERIFY(m_field->hasFocus());
    }

    // In the list, letters and End do nothing and Escape closes without choosing. Alt+Up closes it
    // and gives the focus back, and the list button closes a list open for its own field.
    void listKeys()
    {
        makeWindow();
        m_field->setValue(QStringLiteral("051"));
        focusField();
        QTest::keyClick(m_field, Qt::Key_Down, Qt::AltModifier);
        QTRY_VERIFY(list()->shownFor(m_field));
        QTableView *grid = list()->GridCl();

        // Other keys do nothing: no jump by letters, no End.
        QTest::keyClick(grid, Qt::Key_6);
        QTest::keyClick(grid, Qt::Key_End);
        QCOMPARE(grid->currentIndex().row(), 0);
        QVERIFY(list()->isVisible());

        // Escape closes without picking.
        QTest::keyClick(grid, Qt::Key_PageDown);
        // PageDown moves the row off 051 first, so Escape is seen to drop the move rather than
        // keep it.
        QVERIFY(grid->currentIndex().row() > 0);
        QTest::keyClick(grid, Qt::Key_Escape);
        QTRY_VERIFY(!list()->isVisible());
        QCOMPARE(m_field->text(), QStringLiteral("051 - Армения"));
        QCOMPARE(m_field->Value(), QStringLiteral("051"));

        // Alt+Up gives the focus back to the field, and the list closes.
        m_field->DropDown();
        QTRY_VERIFY(list()->shownFor(m_field));
        QTest::keyClick(list()->GridCl(), Qt::Key_Up, Qt::AltModifier);
        QTRY_VERIFY(!list()->isVisible());
        QTRY_VERIFY(m_field->hasFocus());

        // The list button closes a list that is shown for its field.
        m_field->DropDown();
        QTRY_VERIFY(list()->shownFor(m_field));
        // The button's handler is called directly, as a click on it would.
        EdShowCl(m_field->ButtonsIn().first());
        QVERIFY(!list()->isVisible());
    }

    // The press goes to the list at the target's place, as a shown list receives presses outside
    // itself. The release goes to the target.
    void listClosesOnPressOutside()
    {
        makeWindow();
        m_field->setValue(QStringLiteral("112"));
        TPickButton *button = m_field->ButtonsIn().first();
        const auto pressAt = [&](QWidget *target) {
            // Coordinates relative to the list, which fall outside its rectangle.
            const QPoint at = list()->mapFromGlobal(target->mapToGlobal(target->rect().center()));
            QTest::mousePress(list(), Qt::LeftButton, {}, at);
            QTest::mouseRelease(target, Qt::LeftButton, {}, target->rect().center());
        };

        // On the field's own list button: closed, and the press is not given
        // to the button again (it would reopen the list).
        m_field->DropDown();
        QTRY_VERIFY(list()->shownFor(m_field));
        pressAt(button);
        QTRY_VERIFY(!list()->isVisible());
        // Qt does not replay the closing press to the list button, so that press cannot open the
        // list again.
        QVERIFY(list()->testAttribute(Qt::WA_NoMouseReplay));

        // Anywhere else: closed, and the press goes on to what is under it.
        m_field->DropDown();
        QTRY_VERIFY(list()->shownFor(m_field));
        // The flag is set again for every opening, so a press on the own button in one opening
        // does not carry into the next.
        QVERIFY(!list()->testAttribute(Qt::WA_NoMouseReplay));
        pressAt(m_other);
        QTRY_VERIFY(!list()->isVisible());
        QVERIFY(!list()->testAttribute(Qt::WA_NoMouseReplay));
        QCOMPARE(m_field->text(), QStringLiteral("112 - Беларусь"));
    }

    // The list holding the focus does not count as leaving the field, so there is no OnLocate and
    // the focus colour stays. Moving the focus from the list to another control closes the list
    // and raises OnLocate once. Activating another window raises nothing more.
    void listClosesWhenFocusLeaves()
    {
        makeWindow();
        m_field->setValue(QStringLiteral("112"));
        m_field->setFocusColor(QColor(Qt::yellow));
        const QColor own = m_field->palette().color(QPalette::Base);
        QSignalSpy located(m_field, &TClSlMtEdit::OnLocate);
        m_field->DropDown();
        QTRY_VERIFY(list()->shownFor(m_field));
        // The list holding the focus is no leaving of the field.
        QCOMPARE(located.size(), 0);
        QCOMPARE(m_field->palette().color(QPalette::Base), QColor(Qt::yellow));

        // From the list straight to another control: the list closes and the field is left.
        m_other->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(!list()->isVisible());
        QTRY_VERIFY(m_other->hasFocus());
        QCOMPARE(located.size(), 1);
        QCOMPARE(m_field->palette().color(QPalette::Base), own);

        // Another window taking the focus is no leaving either.
        focusField();
        // A separate top-level window, so the focus change is an activation change, not a move
        // within the field's window.
        QWidget dialog;
        auto *edit = new QLineEdit(&dialog);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
        QCOMPARE(located.size(), 1);
    }

    // With the table closed, DropDown shows nothing. The field is still expected to hold the focus
    // even though the other input comes first in the window.
    void listNeedsAnOpenTable()
    {
        makeWindow();
        countries()->Close();
        m_field->DropDown();
        QVERIFY(!list()->isVisible());
        QVERIFY(m_field->hasFocus());
    }

    // GetPopupDataSource reads the object's "TableName" property. No property, or no source, gives
    // null. A name the collection lacks leaves the previous result in the out argument.
    void lookupByTableName()
    {
        TLStrItem *source = nullptr;
        QObject plain;
        GetPopupDataSource(m_dm.get(), &plain, source);
        QCOMPARE(source, nullptr);
        plain.setProperty("TableName", QStringLiteral("status"));
        GetPopupDataSource(m_dm.get(), &plain, source);
        QCOMPARE(source, m_tables->Items().Find(QStringLiteral("status")));
        // A name the collection lacks leaves the data source alone.
        plain.setProperty("TableName", QStringLiteral("nosuchtable"));
        GetPopupDataSource(m_dm.get(), &plain, source);
        QCOMPARE(source, m_tables->Items().Find(QStringLiteral("status")));
        // Without a source there is nothing to find.
        TLStrItem *none = nullptr;
        GetPopupDataSource(nullptr, &plain, none);
        QCOMPARE(none, nullptr);

        // A window hands its source to every classifier field it holds.
        QWidget form;
        auto *first = new TClSlMtEdit(&form);
        // Nested one level down under an inner widget, so SetClassifierSource has to reach more
        // than the form's direct children.
        auto *second = new TClSlMtEdit(new QWidget(&form));
        first->setTableName(QStringLiteral("status"));
        second->setTableName(QStringLiteral("countries"));
        QCOMPARE(first->PopupDataSource(), nullptr);
        SetClassifierSource(&form, m_dm.get());
        QCOMPARE(first->PopupDataSource(), m_tables->Items().Find(QStringLiteral("status")));
        QCOMPARE(second->PopupDataSource(), m_tables->Items().Find(QStringLiteral("countries")));
    }

    // The whole book in the reference-book window: the field's own filter is
    // off while it is shown and back afterwards; OK takes the row's code,
    // "Закрыть" changes nothing.
    void chooseFromTheWholeBook_data()
    {
        // Columns: the dialog button to press, the row to select, and the Value and text expected
        // after the dialog closes.
        QTest::addColumn<QString>("press");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("chosen") << "BtnSelect" << 4 << "643" << "643 - Россия";
        QTest::newRow("first row") << "BtnSelect" << 0 << "051" << "051 - Армения";
        // Closing keeps the 112 chosen before the dialog opened, even with row 4 selected.
        QTest::newRow("closed") << "BtnClose" << 4 << "112" << "112 - Беларусь";
    }
    // The field's table is filtered down to 112 and 398, yet the dialog grid shows all five rows.
    // Afterwards the filter text and its two-row count are back.
    void chooseFromTheWholeBook()
    {
        QFETCH(QString, press);
        QFETCH(int, row);
        QFETCH(QString, value);
        QFETCH(QString, text);
        makeWindow();
        TPickButton *book = m_field->addButton(QIcon(), SearchFromCl, QStringLiteral("BtnBook"));
        TMemTable &t = countries()->MemTable();
        t.SetFilterText(QStringLiteral("[code] = '112' or [code] = '398'"));
        m_field->setValue(QStringLiteral("112"));

        int rowsShown = -1;
        QString label;
        // Called when the modal window shows. The returned name is the button the driver presses.
        ModalDriver driver([&](QWidget *dialog, const ModalDriver::Seen &) {
            auto *grid = dialog->findChild<QTableView *>(QStringLiteral("GrdSpr"));
            rowsShown = grid->model()->rowCount();
            grid->selectRow(row);
            label = dialog->findChild<QLabel *>(QStringLiteral("LbSelected"))->text();
            return press;
        });
        QTest::mouseClick(book, Qt::LeftButton);
        QCOMPARE(driver.seen.size(), 1);
        QCOMPARE(driver.seen.first().objectName, QStringLiteral("FrmSpr"));
        QCOMPARE(driver.seen.first().title, QStringLiteral("Выбор из справочника"));
        QCOMPARE(rowsShown, 5);
        // The label follows the selected row's display text, so row 4 reads "643 - Россия" and row
        // 0 reads "051 - Армения".
        QCOMPARE(label, QStringLiteral("Выбрано: ") + (row == 4 ? QStringLiteral("643 - Россия") : QStringLiteral("051 - Армения")));
        QCOMPARE(m_field->Value(), value);
        QCOMPARE(m_field->text(), text);
        QCOMPARE(t.FilterText(), QStringLiteral("[code] = '112' or [code] = '398'"));
        QCOMPARE(t.RecordCount(), 2);
    }

    // A double click on a row chooses it; a book without the return column
    // gives the field the window's label; a table that is no numbered
    // classifier, or an empty one, opens no window.
    void chooseFromTheWholeBookOtherwise()
    {
        makeWindow();
        TPickButton *book = m_field->addButton(QIcon(), SearchFromCl, QStringLiteral("BtnBook"));
        ModalDriver driver([](QWidget *dialog, const ModalDriver::Seen &) {
            auto *grid = dialog->findChild<QTableView *>(QStringLiteral("GrdSpr"));
            const QModelIndex cell = grid->model()->index(2, 1);
            grid->selectRow(2);
            Q_EMIT grid->doubleClicked(cell);
            // Still open means the double click did not choose: close it, the test then fails on the value.
            return dialog->isVisible() ? QStringLiteral("BtnClose") : QString();
        });
        QTest::mouseClick(book, Qt::LeftButton);
        QTRY_COMPARE(m_field->Value(), QStringLiteral("398"));

        m_field->setReturnFieldName(QStringLiteral("id"));
        QTest::mouseClick(book, Qt::LeftButton);
        QTRY_COMPARE(driver.seen.size(), 2);
        QCOMPARE(m_field->text(), QStringLiteral("Выбрано: 398 - Казахстан"));

        m_field->setReturnFieldName(QStringLiteral("code"));
        // A one-row table whose name starts with srch_. The test expects no dialog for it.
        addClassifier(*m_tables, QStringLiteral("srch_countries"), {{"112", "Беларусь"}}, false);
        m_field->setTableName(QStringLiteral("srch_countries"));
        QTest::mouseClick(book, Qt::LeftButton);
        // The countries table is emptied before the field is switched back to it, so its click
        // must open nothing either.
        countries()->MemTable().EmptyTable();
        m_field->setTableName(QStringLiteral("countries"));
        QTest::mouseClick(book, Qt::LeftButton);
        // Gives any wrongly opened dialog time to appear before the count is checked.
        QTest::qWait(100);
        QCOMPARE(driver.seen.size(), 2);
    }

    // A frame named STATUS is expected to bind its inner field "Ed" to the status table, with free
    // text, locate for matching and display and code as the return column. The frame's "text"
    // property reads and writes that code.
    void sprItemFrame()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *frame = new TFrmSprItem(&window);
        frame->setObjectName(QStringLiteral("STATUS"));
        layout->addWidget(frame);
        // Set before the window is shown, so the inner field has its table when the frame's "text"
        // is written.
        SetClassifierSource(&window, m_dm.get());
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        TClSlMtEdit *ed = frame->findChild<TClSlMtEdit *>(QStringLiteral("Ed"));
        QVERIFY(ed);
        QCOMPARE(frame->TableName(), QStringLiteral("status"));
        QVERIFY(ed->NewValues());
        QCOMPARE(ed->LocateFieldName(), QStringLiteral("locate"));
        QCOMPARE(ed->PopupColumns(), QStringList{QStringLiteral("locate")});
        QCOMPARE(ed->ReturnFieldName(), QStringLiteral("code"));

        // Writing code 4 shows the row's name-first display text, and reading the frame's "text"
        // gives the code back.
        QVERIFY(frame->setProperty("text", QStringLiteral("4")));
        QCOMPARE(ed->text(), QStringLiteral("Утверждено начальником - 4"));
        QCOMPARE(frame->property("text").toString(), QStringLiteral("4"));

        // Two buttons told apart by picture, name and hint: one clears, one opens the list.
        QCOMPARE(ed->ButtonsIn().size(), 2);
        TPickButton *clear = ed->findChild<TPickButton *>(QStringLiteral("BtnClear"));
        TPickButton *open = ed->findChild<TPickButton *>(QStringLiteral("BtnList"));
        QVERIFY(clear && open);
        QCOMPARE(clear->toolTip(), QStringLiteral("Очистить"));
        QCOMPARE(open->toolTip(), QStringLiteral("Выбрать из справочника (Alt+Вниз)"));
        // The two icons must differ in their rendered images, not only in name and hint.
        QVERIFY(clear->icon().pixmap(16).toImage() != open->icon().pixmap(16).toImage());
        QTest::mouseClick(clear, Qt::LeftButton);
        QCOMPARE(frame->property("text").toString(), QString());
        QCOMPARE(ed->text(), QString());
        // Clearing must not open the list as a side effect.
        QVERIFY(!list()->isVisible());
        frame->setProperty("text", QStringLiteral("4"));

        // The list button opens the list with the display column alone.
        QTest::mouseClick(open, Qt::LeftButton);
        QTRY_VERIFY(list()->shownFor(ed));
        const TMemTable &t = m_tables->Items().Find(QStringLiteral("status"))->MemTable();
        for (int c = 0; c < t.FieldCount(); ++c)
            QCOMPARE(list()->GridCl()->isColumnHidden(c), c != t.FieldIndex(QStringLiteral("locate")));
        // The list opens on code 4 at row 2. Down moves to row 3, code 16, and the keypad Enter
        // chooses it like Return.
        QTest::keyClick(list()->GridCl(), Qt::Key_Down);
        QTest::keyClick(list()->GridCl(), Qt::Key_Enter);
        QCOMPARE(frame->property("text").toString(), QStringLiteral("16"));
    }
};

// Creates the application and runs every private slot as a test, with init before and cleanup
// after each one.
QTEST_MAIN(TestClassifierEdit)
#include "test_classifieredit.moc"
