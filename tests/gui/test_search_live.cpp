// The main window's declaration search against a real velaris-server with demo data.
#include "ServerProcess.h"
#include "ModalDriver.h"
#include "FormFields.h"
#include "base/DataModule.h"
#include "base/MenuRights.h"
#include "app/Workstation.h"
#include "controls/BalloonHint.h"
#include "controls/ClassifierPopup.h"
#include "controls/DateEdit.h"
#include "controls/GuiMessenger.h"
#include "controls/RadioGroup.h"
#include "controls/SprItemFrame.h"
#include "grid/GridView.h"
#include "document/MemTable.h"
#include "grid/GridRoutines.h"
#include "search/MonthEdit.h"
#include "search/SearchWindow.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QColorDialog>
#include <QPdfDocument>
#include <QCheckBox>
#include <QHeaderView>
#include <QListWidget>
#include <QRadioButton>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSplitter>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <memory>
#include <thread>

#include <httplib.h>

using namespace velaris;
using namespace velaris::gui;

namespace {

// The one driver of modal dialogs: signs in with the credentials of the
// moment and records every message box.
struct Dialogs {
    // The credentials typed into the sign-in window, which the driver reads when that window
    // opens.
    QString user;
    QString password;
    // The grid windows: the test's hands in them; the button to press.
    std::function<QString(QWidget *dialog)> gridWindow;
    // Runs for each modal dialog while it is open and returns the name of the button to press.
    // Grid windows, whose names start with FrmSel, go to gridWindow if a test set one. The sign-in
    // window gets the current user and password. Any other window gets OK.
    ModalDriver driver{[this](QWidget *dialog, const ModalDriver::Seen &) -> QString {
        // A grid window with no handler set falls through and is confirmed with OK.
        if (gridWindow && dialog->objectName().startsWith(QLatin1String("FrmSel")))
            return gridWindow(dialog);
        if (dialog->objectName() != QLatin1String("FrmLogin"))
            return QStringLiteral("OK");
        dialog->findChild<QLineEdit *>(QStringLiteral("EdUserName"))->setText(user);
        dialog->findChild<QLineEdit *>(QStringLiteral("EdPassword"))->setText(password);
        return QStringLiteral("BtnOk");
    }};
    // Texts of the message boxes shown since the last call, as the box shows them.
    QStringList take()
    {
        // Leaves out the sign-in and grid windows but clears the whole record. Each call therefore
        // reports only the boxes shown since the previous call.
        QStringList out;
        for (const ModalDriver::Seen &s : driver.seen) {
            if (s.objectName != QLatin1String("FrmLogin") && !s.objectName.startsWith(QLatin1String("FrmSel")))
                out << s.text;
        }
        driver.seen.clear();
        return out;
    }
};

// One signed-in workstation: its home folder, data module and windows.
struct Session {
    // Declared in this order so that destruction removes the workstation first, then the data
    // module it was built on, and the home folder last.
    std::shared_ptr<QTemporaryDir> home;
    std::unique_ptr<TDMTv> dm;
    std::unique_ptr<TWorkstation> ws;

    TFrmSearch *frm() const { return ws->FrmSearch(); }
    // Finds a criterion input or caption in the criteria panel by object name. It is null when the
    // panel does not show that criterion for the user's level or the current kind.
    template<typename T>
    T *input(const QString &name) const { return frm()->PnlCriteria()->findChild<T *>(name); }
};

// A home folder given again is the same user's next start of the program.
std::unique_ptr<Session> signIn(const velaris::test::ServerProcess &server, Dialogs &dialogs, const QString &user,
                                std::shared_ptr<QTemporaryDir> home = {})
{
    // Starts one workstation against the running server and returns it signed in with its start-up
    // boxes cleared, or null if start-up fails.
    auto s = std::make_unique<Session>();
    s->home = home ? home : std::make_shared<QTemporaryDir>();
    {
        // Written in its own block so the settings are on disk before the data module reads the
        // home folder.
        QSettings ini(s->home->filePath(QStringLiteral("velaris.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("DMTv/TypeWork"), QStringLiteral("Service"));
        ini.setValue(QStringLiteral("DMTv/DefUrl"), server.url());
        ini.setValue(QStringLiteral("DMTv/DefWsdl"), server.url() + QStringLiteral("?wsdl"));
        ini.setValue(QStringLiteral("DMTv/NeedUpdate"), 0);
        // The colours of the demo home, for the pictures of scripts/screenshot-search.sh.
        if (const QString demo = qEnvironmentVariable("VELARIS_DEMO_COLORS"); !demo.isEmpty()) {
            // Each key of the given colours file is copied into the home settings as it stands.
            QSettings colors(demo, QSettings::IniFormat);
            for (const QString &key : colors.allKeys())
                ini.setValue(key, colors.value(key));
        }
    }
    // Set before InitWork, during which the sign-in window appears and the driver reads them.
    dialogs.user = user;
    dialogs.password = server.password(user);
    TDMTv::Options o;
    o.homeFolder = s->home->path();
    o.libraryFolder = QStringLiteral(VELARIS_LIB_DIR);
    s->dm = std::make_unique<TDMTv>(o);
    s->ws = std::make_unique<TWorkstation>(*s->dm);
    // A failed start returns null, which each caller checks.
    if (!s->ws->InitWork())
        return nullptr;
    s->ws->finishStart(true);
    // Discards the boxes raised during start-up.
    dialogs.take();
    return s;
}

// "NAME=value" for every child of the SEARCH document, in order.
QStringList elements(const QString &text)
{
    // Parses the search document and flattens its top level in order. For example
    // <SEARCH><SRCH_TYPE>1</SRCH_TYPE></SEARCH> gives {"SRCH_TYPE=1"}. Order matters, since tests
    // compare these lists as they are.
    pugi::xml_document doc;
    const QByteArray utf8 = text.toUtf8();
    // Text that does not parse gives a single marker entry, which makes any comparison fail and
    // shows why.
    if (!doc.load_buffer(utf8.constData(), size_t(utf8.size())))
        return {QStringLiteral("<не XML>")};
    QStringList out;
    for (pugi::xml_node n = doc.document_element().first_child(); n; n = n.next_sibling())
        out << QString::fromUtf8(n.name()) + u'=' + QString::fromUtf8(n.text().get());
    return out;
}

// The text of every page of a PDF file; empty when it cannot be read.
QString pdfText(const QString &path)
{
    // Reads every page of a PDF into one string for heading searches; an unreadable file gives an
    // empty string.
    QPdfDocument pdf;
    if (pdf.load(path) != QPdfDocument::Error::None)
        return {};
    QString text;
    // Pages are joined with a line break so the last word of one page does not run into the first
    // word of the next.
    for (int page = 0; page < pdf.pageCount(); ++page)
        text += pdf.getAllText(page).text() + u'\n';
    // Lines broken by the layout join again with a blank.
    return text.simplified();
}

// Sums as cents, whatever the separators of the text.
qint64 cents(const QString &text)
{
    // Removes blanks and no-break spaces used as thousand separators. "1 234.56" becomes 123456
    // cents. Unlike a failed parse in some helpers, text that is no number counts as 0 here.
    QString t = text;
    t.remove(u' ').remove(QChar(0xA0));
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok ? qRound64(v * 100) : 0;
}

// Adds up one field's cents over the rows in view order, which is the figure the sums box should
// give for that column.
qint64 columnCents(TMemTable *t, const QString &field)
{
    const int f = t->FieldIndex(field);
    qint64 sum = 0;
    for (int r = 0; r < t->RecordCount(); ++r)
        sum += cents(t->CellByView(r, f));
    return sum;
}

// The value after "label\t" in a sums box.
QString sumLine(const QString &message, const QString &label)
{
    for (const QString &line : message.split(u'\n')) {
        // Lines are trimmed before matching, so an indented breakdown line such as "    20%: ..."
        // is found by its label.
        const QString l = line.trimmed();
        if (l.startsWith(label))
            return l.mid(label.size()).trimmed();
    }
    // An empty result when no line has the label; cents then turns it into 0.
    return {};
}

// Titles of the grid's shown columns, left to right.
QStringList visibleTitles(QTableView *grid)
{
    // Visual positions are mapped to logical sections so the titles come in the order shown,
    // hidden ones skipped.
    QStringList out;
    QHeaderView *h = grid->horizontalHeader();
    for (int v = 0; v < h->count(); ++v) {
        const int logical = h->logicalIndex(v);
        if (!h->isSectionHidden(logical))
            out << grid->model()->headerData(logical, Qt::Horizontal).toString();
    }
    return out;
}

// Selects the first item of the named list whose text equals the title and returns it. Returns
// null when the list is missing or holds no such item, which a grid-window handler can check
// before pressing buttons.
QListWidgetItem *itemTitled(QWidget *dialog, const char *list, const QString &title)
{
    auto *w = dialog->findChild<QListWidget *>(QString::fromLatin1(list));
    for (int i = 0; w && i < w->count(); ++i) {
        if (w->item(i)->text() == title) {
            // The item is made current because the dialog's buttons act on the current item.
            w->setCurrentItem(w->item(i));
            return w->item(i);
        }
    }
    return nullptr;
}

void click(QWidget *dialog, const char *button)
{
    // A missing button is ignored; the test's later checks show the result.
    if (auto *b = dialog->findChild<QPushButton *>(QString::fromLatin1(button)))
        b->click();
}

// Every check box criterion of the republic panel, as sent when unchecked, in document order. The
// expected lists splice criteria into this order, so its order must match the panel's.
const QStringList kUnchecked{QStringLiteral("SELLER_3=0"),         QStringLiteral("BUYER_3=0"),
                             QStringLiteral("HAS_SECT3=0"),        QStringLiteral("HAS_ERRORS=0"),
                             QStringLiteral("WITH_VERSION=0"),     QStringLiteral("NDS_REDUCED_RATE=0"),
                             QStringLiteral("ZERO_ADMITTED=0"),    QStringLiteral("NO_ZERO_ADMITTED=0"),
                             QStringLiteral("ONLY_ACTIVE=0")};

} // namespace

class TestSearchLive : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // One server with demo data serves every test; the arguments choose its seeded data.
        QVERIFY(m_server.start({QStringLiteral("--seed-demo"), QStringLiteral("1500")}));
        // The district inspector's session shared by most tests. Tests that need another user or a
        // fresh home sign in separately.
        m_s = signIn(m_server, m_dialogs, QStringLiteral("inspector"));
        QVERIFY(m_s);
    }
    // Closes the shared session while the server still runs.
    void cleanupTestCase() { m_s.reset(); }

    void init()
    {
        // Before each test: republic kind, empty criteria, the first currency choice and an empty
        // box record. Each test then starts from the same panel whatever the one before it left.
        m_s->frm()->SetSearchKind(skRB);
        m_s->frm()->ClearCriteria();
        m_s->frm()->CurrencyChoice()->setItemIndex(0);
        m_dialogs.take();
    }

    void panelOfTheInspector()
    {
        TFrmSearch *f = m_s->frm();
        // The header names the republic kind of search.
        QCOMPARE(f->findChild<QLabel *>(QStringLiteral("LbHeader"))->text(),
                 QStringLiteral(" Поиск заявлений (Республика Беларусь) "));
        // A district inspector sees neither the region nor the inspection criterion.
        QVERIFY(!m_s->input<QWidget>(QStringLiteral("AREA")));
        QVERIFY(!m_s->input<QWidget>(QStringLiteral("REGION")));
        // The inspector criterion is present for this user.
        QVERIFY(m_s->input<TFrmSprItem>(QStringLiteral("INSPECTORS")));
        // The seller number's caption reads as the panel shows it.
        QCOMPARE(m_s->input<QLabel>(QStringLiteral("Lb_P1_SELLER_INN"))->text(), QStringLiteral("УНП продавца:"));
        // The status starts at "Любой", from the status book filtered to the kind.
        TFrmSprItem *status = m_s->input<TFrmSprItem>(QStringLiteral("STATUS"));
        QVERIFY(status);
        // Value 99 is shown as "Любой", the status that narrows nothing.
        QCOMPARE(status->Ed()->Value(), QStringLiteral("99"));
        QCOMPARE(status->Ed()->text(), QStringLiteral("Любой"));
        // The second column starts with the registration dates, right of the currency choice.
        QVERIFY(m_s->input<QWidget>(QStringLiteral("P2_REG_DATE_1"))->x() > m_s->input<QWidget>(QStringLiteral("P1_REG_DATE_FROM"))->x());
        // The registration dates sit at the top of their column, 5 pixels down.
        QCOMPARE(m_s->input<QWidget>(QStringLiteral("P2_REG_DATE_1"))->y(), 5);
        // Number limits follow the section 3 boxes.
        auto *seller = m_s->input<QLineEdit>(QStringLiteral("P1_SELLER_INN"));
        auto *buyer = m_s->input<QLineEdit>(QStringLiteral("P1_BUYER_INN"));
        // The partner's number takes 14 characters from the start; our payer's 9.
        QCOMPARE(seller->maxLength(), 14);
        QCOMPARE(buyer->maxLength(), 9);
        seller->setFocus();
        // 17 characters typed into a field limited to 14: the last three are dropped, as the next
        // check shows.
        QTest::keyClicks(seller, QStringLiteral("BY123456789012345"));
        QCOMPARE(seller->text(), QStringLiteral("BY123456789012"));
        seller->clear();
        // Ticking BUYER_3 lifts both number limits to 50; unticking it puts the buyer's limit of 9
        // back.
        m_s->input<QCheckBox>(QStringLiteral("BUYER_3"))->setChecked(true);
        QCOMPARE(seller->maxLength(), 50);
        QCOMPARE(buyer->maxLength(), 50);
        m_s->input<QCheckBox>(QStringLiteral("BUYER_3"))->setChecked(false);
        QCOMPARE(buyer->maxLength(), 9);
        // A month shows blank until picked; Backspace or "." blanks it again.
        auto *month = m_s->input<TMonthEdit>(QStringLiteral("P1_REG_MONTH"));
        QVERIFY(!month->month().isValid());
        for (int key : {int(Qt::Key_Backspace), int(Qt::Key_Period)}) {
            // Any day is stored as the first of its month: 17 March 2019 becomes 1 March 2019.
            month->setMonth(QDate(2019, 3, 17));
            QCOMPARE(month->month(), QDate(2019, 3, 1));
            // Each key blanks the month picked on the line above.
            QTest::keyClick(month, Qt::Key(key), Qt::NoModifier);
            QVERIFY(!month->month().isValid());
        }
    }

    void searchDocument_data()
    {
        // Each entry is split at its first '=' into the input's object name and the text to set.
        QTest::addColumn<QStringList>("texts");     // "NAME=text" for line and date edits
        QTest::addColumn<QString>("month");         // P1_REG_MONTH as yyyy-MM, empty: blank
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("checked");
        QTest::addColumn<int>("currency");
        // The result type passed to SearchDocument: 1 for a list, 2 for a count, 3 for sums, as
        // the expected RESULT_TYPE shows.
        QTest::addColumn<int>("resultType");
        QTest::addColumn<QStringList>("expected");

        // An empty panel still sends the search kind, result and currency, and every check box as
        // 0.
        QTest::newRow("empty panel") << QStringList() << QString() << QString() << QStringList() << 0 << 1
                                     << (QStringList{"SRCH_TYPE=1", "RESULT_TYPE=1", "CUR_TYPE=0"} + kUnchecked);
        // The number holds '&' and angle brackets, so the expected element proves the document
        // escapes them and reads back to the same text.
        QStringList withText{"SRCH_TYPE=1", "RESULT_TYPE=1", "CUR_TYPE=1", "DOCUMENT_NUMBER=A&B <7>",
                             "P1_SELLER_INN=190000001"};
        // SELLER_3 and BUYER_3 come before the dates and the month, and the other seven check
        // boxes after them. This matches the panel's order of criteria.
        withText += kUnchecked.mid(0, 2);
        // The month picked as 2019-03 goes out as the first of the month, in the same
        // day.month.year form as the dates.
        withText += QStringList{"P1_REG_DATE_FROM=01.02.2019", "P1_REG_MONTH=01.03.2019", "P2_REG_DATE_2=31.12.2020"};
        // mid(2) takes the seven check boxes after BUYER_3.
        withText += kUnchecked.mid(2);
        QTest::newRow("texts, dates and a month")
            << QStringList{"DOCUMENT_NUMBER=A&B <7>", "P1_SELLER_INN=190000001", "P1_REG_DATE_FROM=01.02.2019",
                           "P2_REG_DATE_2=31.12.2020"}
            << QStringLiteral("2019-03") << QString() << QStringList() << 1 << 1 << withText;
        // SELLER_3 is sent as 1 because it is ticked. The status chosen as 2 is sent in its place
        // among the criteria.
        QStringList withStatus{"SRCH_TYPE=1", "RESULT_TYPE=2", "CUR_TYPE=2", "SELLER_3=1", "BUYER_3=0", "STATUS=2"};
        // mid(2, 6) takes HAS_SECT3 through NO_ZERO_ADMITTED. ONLY_ACTIVE, the last of the nine,
        // is ticked and appended as 1.
        withStatus += kUnchecked.mid(2, 6);
        withStatus += QStringList{"ONLY_ACTIVE=1"};
        QTest::newRow("status and check boxes, count") << QStringList() << QString() << QStringLiteral("2")
                                                       << QStringList{"SELLER_3", "ONLY_ACTIVE"} << 2 << 2 << withStatus;
        // Sums in the roubles chosen; "as declared" would add old and new roubles: new ones then.
        QTest::newRow("sums, non-denominated") << QStringList() << QString() << QStringLiteral("99") << QStringList() << 1 << 3
                                               << (QStringList{"SRCH_TYPE=1", "RESULT_TYPE=3", "CUR_TYPE=1"} + kUnchecked);
        // Status 99 ("Любой") sends no STATUS element at all. A currency index of 0 turns into
        // CUR_TYPE=2.
        QTest::newRow("sums, as declared") << QStringList() << QString() << QStringLiteral("99") << QStringList() << 0 << 3
                                           << (QStringList{"SRCH_TYPE=1", "RESULT_TYPE=3", "CUR_TYPE=2"} + kUnchecked);
    }

    void searchDocument()
    {
        QFETCH(QStringList, texts);
        QFETCH(QString, month);
        QFETCH(QString, status);
        QFETCH(QStringList, checked);
        QFETCH(int, currency);
        QFETCH(int, resultType);
        QFETCH(QStringList, expected);
        // Each line edit is found by its object name and given the text after the first '='.
        // section with no end index keeps any later '=' in the text.
        for (const QString &t : texts) {
            const QString name = t.section(u'=', 0, 0);
            auto *edit = m_s->input<QLineEdit>(name);
            QVERIFY2(edit, qPrintable(name));
            edit->setText(t.section(u'=', 1));
        }
        // The 15th of the month is picked; the month edit stores the 1st, as the expected lists
        // show.
        if (!month.isEmpty())
            m_s->input<TMonthEdit>(QStringLiteral("P1_REG_MONTH"))->setMonth(QDate::fromString(month + QStringLiteral("-15"), Qt::ISODate));
        // The status is typed as its code, as a user would enter it.
        if (!status.isEmpty())
            m_s->input<TFrmSprItem>(QStringLiteral("STATUS"))->setText(status);
        for (const QString &c : checked)
            m_s->input<QCheckBox>(c)->setChecked(true);
        m_s->frm()->CurrencyChoice()->setItemIndex(currency);
        // Built for the result type of the row without asking the service, so the exact criteria
        // can be compared.
        const QString doc = m_s->frm()->SearchDocument(resultType);
        // The document declares windows-1251 encoding in its XML header.
        QVERIFY(doc.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>")));
        QCOMPARE(elements(doc), expected);
        // A repeated search elsewhere leaves out the currency and the months.
        const QStringList repeated = elements(m_s->frm()->GetSearchStr());
        QVERIFY(!repeated.join(u' ').contains(QStringLiteral("CUR_TYPE")));
        QVERIFY(!repeated.join(u' ').contains(QStringLiteral("_MONTH")));
    }

    void everyCriterionIsKnownToTheServer()
    {
        // The service refuses names it does not know; every input of both kinds filled must pass.
        TFrmSearch *f = m_s->frm();
        // Both kinds, because their panels hold different inputs.
        for (int kind : {int(skRB), int(skTS)}) {
            f->SetSearchKind(kind);
            int filled = 0;
            // Only the panel's direct children are filled. A date edit is matched before the plain
            // line-edit branch, so it receives a date instead of "1".
            for (QWidget *w : f->PnlCriteria()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
                if (auto *date = qobject_cast<TDateEdit *>(w))
                    date->setText(QStringLiteral("01.01.2020"));
                else if (auto *edit = qobject_cast<QLineEdit *>(w))
                    edit->setText(QStringLiteral("1"));
                else if (auto *month = qobject_cast<TMonthEdit *>(w))
                    month->setMonth(QDate(2020, 1, 1));
                else if (auto *box = qobject_cast<QCheckBox *>(w))
                    box->setChecked(true);
                else
                    continue;
                // Counts only the inputs filled; anything else is skipped by the continue above.
                ++filled;
            }
            // More than ten inputs filled, so most criteria of each kind reach the service.
            QVERIFY(filled > 10);
            // A count asks the service without filling the grid. It is enough to find whether the
            // service accepts every name.
            QTest::mouseClick(f->findChild<QPushButton *>(QStringLiteral("BtnCount")), Qt::LeftButton);
            const QStringList msgs = m_dialogs.take();
            // One box, the count; a refusal would show an error text instead.
            QCOMPARE(msgs.size(), 1);
            QVERIFY2(msgs.at(0).startsWith(shown(QStringLiteral("По данным критериям поиска найдено\r\n"))), qPrintable(msgs.at(0)));
        }
    }

    void countRowsAndSums()
    {
        TFrmSearch *f = m_s->frm();
        // Denominated rows, so that their sums are comparable with the sums box.
        f->CurrencyChoice()->setItemIndex(2);
        // The count goes first, so the search below can be checked against it.
        QTest::mouseClick(f->findChild<QPushButton *>(QStringLiteral("BtnCount")), Qt::LeftButton);
        QStringList msgs = m_dialogs.take();
        QCOMPARE(msgs.size(), 1);
        const QString prefix = shown(QStringLiteral("По данным критериям поиска найдено\r\n"));
        QVERIFY2(msgs.at(0).startsWith(prefix), qPrintable(msgs.at(0)));
        // The number is the first word after the prefix: a remainder starting "57 " gives 57.
        const int count = msgs.at(0).mid(prefix.size()).section(u' ', 0, 0).toInt();
        // The demo data must give more than 20 rows, so the later sums and narrowing mean
        // something.
        QVERIFY(count > 20);
        // The count message ends with a full stop.
        QVERIFY(msgs.at(0).endsWith(u'.'));

        QTest::mouseClick(f->findChild<QPushButton *>(QStringLiteral("BtnSearch")), Qt::LeftButton);
        // A search that finds rows shows no message box.
        QCOMPARE(m_dialogs.take(), QStringList());
        // The grid, its model and the record-count label all agree with the count.
        QCOMPARE(GridRecordCount(f->SrchGrd()), count);
        QCOMPARE(f->SrchGrd()->model()->rowCount(), count);
        QCOMPARE(f->findChild<QLabel *>(QStringLiteral("LbRecordCount"))->text(), QStringLiteral("Найдено записей: %1").arg(count));
        // The first record is current after a search.
        QCOMPARE(f->findChild<QLabel *>(QStringLiteral("LbCurrentRecord"))->text(), QStringLiteral("Текущая запись: 1"));
        // scripts/screenshot-search.sh: the window after a search over every status.
        if (qEnvironmentVariableIsSet("VELARIS_SCREENSHOT"))
            QVERIFY(f->grab().save(qEnvironmentVariable("VELARIS_SCREENSHOT")));
        // The result table stays the same object across searches in this test, so t is read again
        // after each later search.
        TMemTable *t = f->ResultTable();
        QVERIFY(t);
        // Every row is one of the inspector's own inspection.
        const int insp = t->FieldIndex(QStringLiteral("CODE_INSPECTION"));
        for (int r = 0; r < t->RecordCount(); ++r)
            QCOMPARE(t->CellByView(r, insp), QStringLiteral("101"));
        // Registration numbers keep their leading zeros.
        const int reg = t->FieldIndex(QStringLiteral("P2_REG_NUM"));
        // The field is a string, so a number such as 0012 is not turned into 12.
        QCOMPARE(t->Fields().at(reg).kind, TFieldKind::String);

        // The sums are taken over the same denominated rows the grid now holds.
        QTest::mouseClick(f->findChild<QPushButton *>(QStringLiteral("BtnSum")), Qt::LeftButton);
        msgs = m_dialogs.take();
        QCOMPARE(msgs.size(), 1);
        const QString sums = msgs.at(0);
        QVERIFY(sums.startsWith(shown(QStringLiteral("Итоговые суммы в деноминированных рублях по данным критериям поиска: \r\nОбщая налоговая база НДС: "))));
        // Each total equals the sum of its column, so the box and the list agree to the cent.
        QCOMPARE(cents(sumLine(sums, QStringLiteral("Общая налоговая база НДС:"))), columnCents(t, QStringLiteral("P2_NDS_BASE_SUM")));
        QCOMPARE(cents(sumLine(sums, QStringLiteral("Общая итоговая сумма акцизов:"))), columnCents(t, QStringLiteral("P2_EXCISE_TOTAL_SUM")));
        QCOMPARE(cents(sumLine(sums, QStringLiteral("Общая итоговая сумма НДС:"))), columnCents(t, QStringLiteral("P2_NDS_TOTAL_SUM")));
        // The breakdown follows a subheading, with each rate indented by four blanks.
        QVERIFY(sums.contains(shown(QStringLiteral("\r\nВ том числе:\r\n    20%: "))));
        QVERIFY(sums.contains(QStringLiteral("\n    Освобождено: ")));

        // A status narrows the search to it.
        m_s->input<TFrmSprItem>(QStringLiteral("STATUS"))->setText(QStringLiteral("1"));
        QTest::mouseClick(f->findChild<QPushButton *>(QStringLiteral("BtnSearch")), Qt::LeftButton);
        const int narrowed = GridRecordCount(f->SrchGrd());
        // The narrowed search must find some rows but fewer than the full count.
        QVERIFY(narrowed > 0 && narrowed < count);
        // t now holds the narrowed rows, so every row must be of status 1.
        const int st = t->FieldIndex(QStringLiteral("STATUS"));
        for (int r = 0; r < t->RecordCount(); ++r)
            QCOMPARE(t->CellByView(r, st), QStringLiteral("1"));
        QTest::mouseClick(f->findChild<QPushButton *>(QStringLiteral("BtnCount")), Qt::LeftButton);
        msgs = m_dialogs.take();
        // A count with the same criteria must agree with the narrowed grid.
        QCOMPARE(msgs.value(0).mid(prefix.size()).section(u' ', 0, 0).toInt(), narrowed);

        // Nothing found: the message, an empty grid.
        m_s->input<QLineEdit>(QStringLiteral("DOCUMENT_NUMBER"))->setText(QStringLiteral("нет такого"));
        QTest::mouseClick(f->findChild<QPushButton *>(QStringLiteral("BtnSearch")), Qt::LeftButton);
        // One message says nothing was found.
        QCOMPARE(m_dialogs.take(), QStringList{shown(QStringLiteral("По данным критериям поиска \rзаявлений не найдено."))});
        QCOMPARE(GridRecordCount(f->SrchGrd()), 0);
        // The label falls to 0 together with the grid.
        QCOMPARE(f->findChild<QLabel *>(QStringLiteral("LbRecordCount"))->text(), QStringLiteral("Найдено записей: 0"));
    }

    void serverRefusalKeepsRows()
    {
        TFrmSearch *f = m_s->frm();
        QTest::mouseClick(f->findChild<QPushButton *>(QStringLiteral("BtnSearch")), Qt::LeftButton);
        // The number of rows before the refused search, compared again below.
        const int before = GridRecordCount(f->SrchGrd());
        QVERIFY(before > 0);
        // Drops any box from the first search.
        m_dialogs.take();
        // A number range the service cannot read.
        m_s->input<QLineEdit>(QStringLiteral("P2_REG_NUM_FROM"))->setText(QStringLiteral("12А"));
        // The letter typed in the range is Cyrillic, so the service cannot read the number.
        QTest::mouseClick(f->findChild<QPushButton *>(QStringLiteral("BtnSearch")), Qt::LeftButton);
        const QStringList msgs = m_dialogs.take();
        // Exactly one box, the service's refusal.
        QCOMPARE(msgs.size(), 1);
        QVERIFY2(msgs.at(0).startsWith(QStringLiteral("Неверное значение условия поиска")), qPrintable(msgs.at(0)));
        // A refused search leaves the previous rows in the grid.
        QCOMPARE(GridRecordCount(f->SrchGrd()), before);
    }

    void inspectorCriterionSendsTheUserId()
    {
        TFrmSearch *f = m_s->frm();
        // The inspector criterion is picked from a list of inspectors by name, while the data
        // module's book holds their ids.
        auto *inspectors = m_s->input<TFrmSprItem>(QStringLiteral("INSPECTORS"));
        TLStrItem *book = m_s->dm->LList().Items().Find(QStringLiteral("inspectors"));
        // The book must hold inspectors, otherwise there is nothing to pick.
        QVERIFY(book && book->MemTable().RecordCount() > 0);
        // The inspector is picked by name; the user id is what is sent.
        const TMemTable &b = book->MemTable();
        // The first inspector of the book: its id is what the search sends.
        const QString id = b.Cell(0, b.FieldIndex(QStringLiteral("id")));
        // Setting the id makes the field show the name from the same row of the book.
        inspectors->Ed()->setValue(id);
        QCOMPARE(inspectors->Ed()->text(), b.Cell(0, b.FieldIndex(QStringLiteral("fio"))));
        // The search document sends the id, not the name shown.
        QVERIFY(elements(f->SearchDocument(1)).contains(QStringLiteral("INSPECTORS=") + id));
        QTest::mouseClick(f->findChild<QPushButton *>(QStringLiteral("BtnSearch")), Qt::LeftButton);
        m_dialogs.take();
        TMemTable *t = f->ResultTable();
        // Every row found belongs to the chosen inspector's id.
        const int col = t->FieldIndex(QStringLiteral("INSPECTOR_ID"));
        for (int r = 0; r < t->RecordCount(); ++r)
            QCOMPARE(t->CellByView(r, col), id);
        // Clearing the panel puts the choices back to "Любой" and blanks the rest.
        m_s->input<QLineEdit>(QStringLiteral("DOCUMENT_NUMBER"))->setText(QStringLiteral("1"));
        m_s->input<TMonthEdit>(QStringLiteral("P2_REG_MONTH"))->setMonth(QDate(2020, 5, 1));
        m_s->input<QCheckBox>(QStringLiteral("HAS_SECT3"))->setChecked(true);
        m_s->input<TFrmSprItem>(QStringLiteral("STATUS"))->setText(QStringLiteral("2"));
        // Clearing follows several changed criteria of different kinds: text, month, check box and
        // status.
        f->findChild<QAction *>(QStringLiteral("ClearA"))->trigger();
        // After clearing, the document is the same as the one an empty panel gives.
        QCOMPARE(elements(f->SearchDocument(1)), (QStringList{"SRCH_TYPE=1", "RESULT_TYPE=1", "CUR_TYPE=0"} + kUnchecked));
        // The status returns to "Любой".
        QCOMPARE(m_s->input<TFrmSprItem>(QStringLiteral("STATUS"))->Ed()->text(), QStringLiteral("Любой"));
    }

    void rereadOneRow()
    {
        TFrmSearch *f = m_s->frm();
        QTest::mouseClick(f->findChild<QPushButton *>(QStringLiteral("BtnSearch")), Qt::LeftButton);
        TMemTable *t = f->ResultTable();
        const int count = t->RecordCount();
        // More than three rows, since the third row is read and changed below.
        QVERIFY(count > 3);
        const int idField = t->FieldIndex(QStringLiteral("ID"));
        const int nameField = t->FieldIndex(QStringLiteral("P1_02_BUYER_NAME"));
        // Row 2 in view order. Its id and buyer name are kept to compare against after the reread.
        const QString id = t->CellByView(2, idField);
        const QString name = t->CellByView(2, nameField);
        // The row changed on the client is read back from the service and becomes current.
        t->MoveTo(2);
        // The name is changed and posted only in the local table; the service still holds the old
        // name.
        t->SetValue(nameField, QStringLiteral("испорчено"));
        t->Post();
        // Reading the row back by id replaces the local change with the service's data.
        f->RefreshSearchById(id);
        // No message box, and no row is added or lost.
        QCOMPARE(m_dialogs.take(), QStringList());
        QCOMPARE(t->RecordCount(), count);
        QCOMPARE(t->CellByView(2, nameField), name);
        // The reread row is also the current one, so its id is read through Value.
        QCOMPARE(t->Value(QStringLiteral("ID")), id);
        // A row missing from the list is added.
        t->MoveTo(2);
        // Deletes the row locally, so the list is one short.
        t->Delete();
        QCOMPARE(t->RecordCount(), count - 1);
        // Refreshing by a list of ids adds the missing row back and makes it current.
        f->RefreshSearchDeclList({id});
        QCOMPARE(t->RecordCount(), count);
        QCOMPARE(t->Value(QStringLiteral("ID")), id);
        QCOMPARE(t->Value(QStringLiteral("P1_02_BUYER_NAME")), name);
        // The record-count label follows the table back to the full count.
        QCOMPARE(f->findChild<QLabel *>(QStringLiteral("LbRecordCount"))->text(), QStringLiteral("Найдено записей: %1").arg(count));
    }

    void popupAndHelpItems()
    {
        TFrmSearch *f = m_s->frm();
        QTest::mouseClick(f->findChild<QPushButton *>(QStringLiteral("BtnSearch")), Qt::LeftButton);
        m_dialogs.take();
        // The grid's pop-up menu holds the window's items above the grid's own.
        QMenu *menu = f->GridController()->menu();
        // Opens the menu so the items show their state when opened, lists the visible items that
        // are not separators in order, and closes the menu again.
        auto shownItems = [menu] {
            menu->popup(QPoint(0, 0));
            QStringList items;
            for (QAction *a : menu->actions())
                if (!a->isSeparator() && a->isVisible())
                    items << a->text();
            menu->close();
            return items;
        };
        // The grid's own items, always shown below the window's.
        const QStringList gridItems{"Экспорт в Word", "Экспорт в Excel", "Экспорт в CSV", "Выбор полей",
                                    "Сортировка по нескольким полям", "Оптимальный размер колонок"};
        // The certificate and the errors wait for their operations on the service: nothing leads to its refusal.
        // The refusal notice (getSignMessage) is there from the start.
        QCOMPARE(shownItems(), QStringList({"Просмотр уведомлений"}) + gridItems);
        // Both items start unavailable and hidden.
        for (const char *name : {"ViewCertificateA", "ViewErrorsA"}) {
            QVERIFY(!f->isItemAvailable(QLatin1String(name)));
            QVERIFY(!f->findChild<QAction *>(QLatin1String(name))->isVisible());
        }
        // Made available, they come first.
        f->setItemAvailable(QStringLiteral("ViewCertificateA"));
        f->setItemAvailable(QStringLiteral("ViewErrorsA"));
        // Once available, both items show above the notices item in this fixed order.
        QCOMPARE(shownItems(), QStringList({"Просмотр сертификата", "Просмотр ошибок", "Просмотр уведомлений"}) + gridItems);
        // Each item knows its grid; an item of the main menu has none.
        QCOMPARE(PopupGrid(f->findChild<QAction *>(QStringLiteral("ViewCertificateA"))), f->SrchGrd());
        // A grid item knows its grid too.
        QCOMPARE(PopupGrid(f->GridController()->exportExcelAction()), f->SrchGrd());
        // A main-menu item belongs to no grid.
        QCOMPARE(PopupGrid(f->findChild<QAction *>(QStringLiteral("SearchA"))), nullptr);
        QTableView bare;
        // A plain view that is no grid of the program counts as -1 rows.
        QCOMPARE(GridRecordCount(&bare), -1);
        // On the search grid the count equals the result table's rows.
        QCOMPARE(GridRecordCount(f->SrchGrd()), f->ResultTable()->RecordCount());
        // This service has no certificates: its refusal is shown as an error, nothing else happens.
        f->findChild<QAction *>(QStringLiteral("ViewCertificateA"))->trigger();
        const QStringList msgs = m_dialogs.take();
        QCOMPARE(msgs.size(), 1);
        // The service's refusal names the operation it refused.
        QVERIFY2(msgs.at(0).contains(QStringLiteral("viewCertificateInfo")), qPrintable(msgs.at(0)));
        // Certificate data, when a service gives it, opens the window of its own the workstation installed.
        QVERIFY(f->ShowCertificate);
        // Shows the window with any certificate text; the driver records it and confirms it.
        f->ShowCertificate(QStringLiteral("Владелец: Ковалёва Ирина Петровна"));
        // Only the certificate window, with its own name and title, was shown.
        QCOMPARE(m_dialogs.driver.seen.size(), 1);
        QCOMPARE(m_dialogs.driver.seen.at(0).objectName, QStringLiteral("FrmViewCert"));
        QCOMPARE(m_dialogs.driver.seen.at(0).title, QStringLiteral("Данные сертификата"));
        m_dialogs.take();
        // The help opens the inspector's manual, made at build time and shipped with the data.
        QList<QUrl> opened;
        // The current URL opener is kept and put back after the help item, so the browser is not
        // started during the run.
        const auto openUrl = f->OpenUrl;
        f->OpenUrl = [&opened](const QUrl &url) { opened << url; };
        f->findChild<QAction *>(QStringLiteral("HelpA"))->trigger();
        f->OpenUrl = openUrl;
        QCOMPARE(m_dialogs.take(), QStringList());
        // The inspector's manual sits in the data folder under a fixed file name.
        const QString manual = QDir(m_s->dm->dataFolder()).filePath(QStringLiteral("Веларис.pdf"));
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(manual)});
        // The manual must be a readable PDF whose text holds each heading below.
        const QString text = pdfText(manual);
        for (const char *heading : {"Веларис: руководство инспектора", "Вход в программу", "Поиск заявлений",
                                    "Открытие и проверка заявления", "Решения по заявлению", "Печать", "Файлы"})
            QVERIFY2(text.contains(QString::fromUtf8(heading)), heading);
        // Hiding the criteria leaves the grid the room; showing them again gives it back.
        auto *hide = f->findChild<QPushButton *>(QStringLiteral("BtnHideCriteria"));
        // The grid's height with the criteria shown, compared after hiding them.
        const int gridHeight = f->SrchGrd()->height();
        // The button toggles the criteria, and its caption tells what the next click will do.
        hide->click();
        QCOMPARE(hide->text(), QStringLiteral("Показать параметры поиска"));
        QVERIFY(f->findChild<QWidget *>(QStringLiteral("ScrCriteria"))->isHidden());
        // The grid grows into the room the criteria leave.
        QVERIFY(f->SrchGrd()->height() > gridHeight);
        // A second click shows the criteria again.
        hide->click();
        QCOMPARE(hide->text(), QStringLiteral("Скрыть параметры поиска"));
        QVERIFY(!f->findChild<QWidget *>(QStringLiteral("ScrCriteria"))->isHidden());
    }

    void reportEditor()
    {
        // A stand-in report service on loopback: "ok" answers the ping, anything else fails it.
        std::atomic<bool> online{true};
        // An HTTP server on loopback that answers the ping path of the report service. The flag
        // above decides whether it answers as online or with status 503.
        httplib::Server reports;
        // The handler runs on the listener thread, so the flag it reads is atomic.
        reports.Get("/reportMNS/InspectorLogin/ping/", [&online](const httplib::Request &, httplib::Response &res) {
            if (online)
                res.set_content("Service online", "text/plain");
            else
                res.status = 503;
        });
        // Binds to a free port on loopback, so runs do not clash over a fixed port.
        const int port = reports.bind_to_any_port("127.0.0.1");
        // The server listens on its own thread while the GUI thread triggers the editor.
        std::thread listener([&reports] { reports.listen_after_bind(); });
        // If a check returns early, the guard still stops the server and joins the thread, so no
        // running thread is left behind.
        auto stop = qScopeGuard([&] {
            reports.stop();
            listener.join();
        });

        TFrmSearch *f = m_s->frm();
        TDMTv &dm = *m_s->dm;
        QList<QUrl> opened;
        // URLs are recorded instead of opened.
        f->OpenUrl = [&opened](const QUrl &url) { opened << url; };
        QAction *editor = f->findChild<QAction *>(QStringLiteral("BtnReportEditor"));
        QVERIFY(editor->isVisible()); // the inspector holds right 12
        // The service and WSDL addresses are kept, so only the report address changes below.
        const QString url = dm.DefUrl(), wsdl = dm.DefWsdl();

        // No address: said so, and the settings window (closed here without saving) ends it.
        dm.setServiceAddresses(url, wsdl, QString());
        editor->trigger();
        QStringList msgs = m_dialogs.take();
        // No report address: one message, and nothing opened.
        QCOMPARE(msgs.value(0), QStringLiteral("Не определён путь к сервису отчётов."));
        QVERIFY(opened.isEmpty());

        // The report address ends with a slash, so the paths below append to it directly.
        const QString base = QStringLiteral("http://127.0.0.1:%1/reportMNS/").arg(port);
        // With a report address that answers, the editor opens the user's page without any
        // message.
        dm.setServiceAddresses(url, wsdl, base);
        editor->trigger();
        QCOMPARE(m_dialogs.take(), QStringList());
        // The page is the report address plus InspectorLogin/get/ and the user's id.
        QCOMPARE(opened, QList<QUrl>{QUrl(base + QStringLiteral("InspectorLogin/get/") + dm.UserId())});

        // The ping now gets status 503. The editor says the service does not answer and opens
        // nothing new.
        online = false;
        editor->trigger();
        QCOMPARE(m_dialogs.take(), QStringList{QStringLiteral("Сервис отчётов не отвечает. Проверьте правильность пути к сервису отчётов в настройках.")});
        QCOMPARE(opened.size(), 1);

        // The guard is dismissed before the server is stopped by hand, so its stop and join do not
        // run a second time.
        stop.dismiss();
        reports.stop();
        listener.join();
        // With nothing listening, the ping cannot connect, and an access error is shown instead.
        editor->trigger();
        msgs = m_dialogs.take();
        QCOMPARE(msgs.size(), 1);
        QVERIFY2(msgs.at(0).startsWith(shown(QStringLiteral("Ошибка доступа к сервису отчётов.\r\nОшибка: \r\n"))), qPrintable(msgs.at(0)));
        QCOMPARE(opened.size(), 1);
        // The report address is emptied again at the end.
        dm.setServiceAddresses(url, wsdl, QString());
    }

    void customsUnionKind()
    {
        TFrmSearch *f = m_s->frm();
        QAction *ts = f->findChild<QAction *>(QStringLiteral("SearchTSA"));
        QAction *rb = f->findChild<QAction *>(QStringLiteral("SearchRBA"));
        // Only the action of the other kind is enabled: here, the union kind.
        QVERIFY(ts->isEnabled() && !rb->isEnabled());
        // Switching to the union kind swaps which action is enabled.
        ts->trigger();
        QCOMPARE(f->searchKind(), int(skTS));
        QVERIFY(!ts->isEnabled() && rb->isEnabled());
        QCOMPARE(f->findChild<QLabel *>(QStringLiteral("LbHeader"))->text(), QStringLiteral(" Поиск заявлений (ТС) "));
        // The currency choice is hidden in this kind, and editing a declaration is not offered.
        QVERIFY(f->CurrencyChoice()->isHidden());
        QVERIFY(!f->findChild<QAction *>(QStringLiteral("EditDeclA"))->isVisible());
        // The republic registration dates give way to the union's article dates at the top of the
        // column.
        QVERIFY(!m_s->input<QWidget>(QStringLiteral("P2_REG_DATE_1")));
        QVERIFY(m_s->input<QWidget>(QStringLiteral("ARTICLE_REG_DATE_FROM")));
        QCOMPARE(m_s->input<QWidget>(QStringLiteral("ARTICLE_REG_DATE_FROM"))->y(), 5);
        // The number limits are the other way round from the republic kind: 9 for the seller, 14
        // for the buyer.
        QCOMPARE(m_s->input<QLineEdit>(QStringLiteral("P1_SELLER_INN"))->maxLength(), 9);
        QCOMPARE(m_s->input<QLineEdit>(QStringLiteral("P1_BUYER_INN"))->maxLength(), 14);
        // The union document sends SRCH_TYPE=2, no currency, and only the four check boxes of this
        // kind.
        QCOMPARE(elements(f->SearchDocument(1)), (QStringList{"SRCH_TYPE=2", "RESULT_TYPE=1", "SELLER_3=0", "BUYER_3=0",
                                                              "HAS_ERRORS=0", "ONLY_ACTIVE=0"}));

        // A union search with the empty panel finds rows and shows no message.
        QTest::mouseClick(f->findChild<QPushButton *>(QStringLiteral("BtnSearch")), Qt::LeftButton);
        QCOMPARE(m_dialogs.take(), QStringList());
        TMemTable *t = f->ResultTable();
        QVERIFY(GridRecordCount(f->SrchGrd()) > 0);
        QTest::mouseClick(f->findChild<QPushButton *>(QStringLiteral("BtnSum")), Qt::LeftButton);
        const QStringList msgs = m_dialogs.take();
        QCOMPARE(msgs.size(), 1);
        // The union sums box has a single line: the computed value in Belarusian roubles.
        const QString head = shown(QStringLiteral("Итоговые суммы в деноминированных рублях по данным критериям поиска: \r\n"
                                                  "Расчетная стоимость в бел. рублях: "));
        QVERIFY2(msgs.at(0).startsWith(head), qPrintable(msgs.at(0)));
        // The figure after the heading equals the sum of the grid's PRICE_SUM_933 column.
        QCOMPARE(cents(msgs.at(0).mid(head.size())), columnCents(t, QStringLiteral("PRICE_SUM_933")));
        // Switching back restores the republic inputs and the edit action.
        rb->trigger();
        QCOMPARE(f->searchKind(), int(skRB));
        QVERIFY(f->findChild<QAction *>(QStringLiteral("EditDeclA"))->isVisible());
        QVERIFY(m_s->input<QWidget>(QStringLiteral("P2_REG_DATE_1")));
    }

    void sortByTitleClick()
    {
        TFrmSearch *f = m_s->frm();
        QTest::mouseClick(f->findChild<QPushButton *>(QStringLiteral("BtnSearch")), Qt::LeftButton);
        QTableView *grid = f->SrchGrd();
        TMemTable *t = f->ResultTable();
        const int col = t->FieldIndex(QStringLiteral("P1_02_BUYER_NAME"));
        QVERIFY(col >= 0);
        // Row 5 becomes current, so the test can check that sorting keeps the current record.
        grid->setCurrentIndex(grid->model()->index(5, col));
        const QString currentId = t->Value(QStringLiteral("ID"));
        // The column's texts in the order the model shows them.
        auto column = [grid, col] {
            QStringList out;
            for (int r = 0; r < grid->model()->rowCount(); ++r)
                out << grid->model()->index(r, col).data().toString();
            return out;
        };
        // Row -1 is the title row. The first click sorts ascending and reports that a sort took
        // place.
        QVERIFY(SortByTitleClick(grid, -1, col));
        const QStringList asc = column();
        QStringList expected = asc;
        // Ascending order is checked by sorting a copy without regard to case. A stable sort
        // leaves an already sorted list as it is, so any difference means the grid was out of
        // order.
        std::stable_sort(expected.begin(), expected.end(),
                         [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        QCOMPARE(asc, expected);
        // The current record stays current.
        QCOMPARE(t->Value(QStringLiteral("ID")), currentId);
        // A second click on the same title sorts descending.
        QVERIFY(SortByTitleClick(grid, -1, col));
        const QStringList desc = column();
        // Each text is compared case-sensitively with the next one; no pair may rise.
        for (int i = 0; i + 1 < desc.size(); ++i)
            QVERIFY2(desc.at(i).compare(desc.at(i + 1), Qt::CaseSensitive) >= 0, qPrintable(desc.at(i)));
        QVERIFY(!SortByTitleClick(grid, 0, col)); // not the title row
    }

    void menuByRights_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QStringList>("visible");
        // Every item governed by rights, both menu items and the report editor button.
        const QStringList all{menu::kUsers,    menu::kExchangeTs, menu::kPayments,      menu::kReassign,
                              menu::kRedirect, menu::kJournals,   menu::kLoadToDb,      menu::kRequests,
                              menu::kAudit,    menu::kRegistry,   menu::kNewDeclaration, menu::kOpenFromFile,
                              menu::kApprove,  menu::kMail,       menu::kUnloadFromDb,  QStringLiteral("BtnReportEditor")};
        // Kept in a member because QtTest runs this data function before the rows, and
        // menuByRights goes through the same list.
        m_allRightsItems = all;
        // The district inspector: these ten items and nothing else of the list.
        QTest::newRow("district inspector")
            << QStringLiteral("inspector")
            << QStringList{menu::kPayments, menu::kRedirect, menu::kRequests, menu::kRegistry, menu::kNewDeclaration,
                           menu::kOpenFromFile, menu::kApprove, menu::kMail, menu::kUnloadFromDb,
                           QStringLiteral("BtnReportEditor")};
        // A viewing-only user gets the registry item alone.
        QTest::newRow("viewing only") << QStringLiteral("viewer") << QStringList{menu::kRegistry};
        QTest::newRow("administrator, central level")
            << QStringLiteral("admin")
            << QStringList{menu::kUsers, menu::kPayments, menu::kJournals, menu::kLoadToDb, menu::kRequests, menu::kAudit,
                           menu::kRegistry, menu::kOpenFromFile, menu::kApprove, menu::kMail, menu::kUnloadFromDb,
                           QStringLiteral("BtnReportEditor")};
        QTest::newRow("exchange, central level")
            << QStringLiteral("exchange")
            << QStringList{menu::kExchangeTs, menu::kPayments, menu::kJournals, menu::kLoadToDb, menu::kRequests,
                           menu::kRegistry, menu::kOpenFromFile, menu::kApprove, menu::kMail, menu::kUnloadFromDb,
                           QStringLiteral("BtnReportEditor")};
    }

    void menuByRights()
    {
        QFETCH(QString, user);
        QFETCH(QStringList, visible);
        // Each row signs in its own user in a fresh home, so the rights of one row do not leak
        // into the next.
        std::unique_ptr<Session> s = signIn(m_server, m_dialogs, user);
        QVERIFY(s);
        Session &session = *s;
        TFrmSearch *f = session.frm();
        // Windows not in the program yet keep their items hidden, whatever the rights.
        for (const QString &name : m_allRightsItems) {
            QAction *a = f->findChild<QAction *>(name);
            QVERIFY2(a, qPrintable(name));
            if (!f->isItemAvailable(name))
                QVERIFY2(!a->isVisible(), qPrintable(name));
        }
        // Payer-mode items and the never-shown one stay hidden in the inspector mode.
        for (const char *name : {"ToMnsA", "BackupA", "NewFolderA", "ExportAnswersA"})
            QVERIFY(!f->findChild<QAction *>(QString::fromLatin1(name))->isVisible());
        // The search item is shown. Editing is shown but disabled, since nothing is open to edit
        // yet.
        QVERIFY(f->findChild<QAction *>(QStringLiteral("SearchA"))->isVisible());
        QVERIFY(f->findChild<QAction *>(QStringLiteral("EditDeclA"))->isVisible());
        QVERIFY(!f->findChild<QAction *>(QStringLiteral("EditDeclA"))->isEnabled());

        // With every window in place the rights and the level decide.
        for (const QString &name : m_allRightsItems)
            f->setItemAvailable(name);
        // After every item is made available, the mode filter and then the rights with the
        // inspection level decide what is visible.
        f->ApplyModeFilter(1);
        f->ApplyRights(session.dm->UserFunctions(), session.dm->InspectionLevel());
        // Each item is visible exactly when the row lists it.
        for (const QString &name : m_allRightsItems) {
            QVERIFY2(f->findChild<QAction *>(name)->isVisible() == visible.contains(name), qPrintable(name));
        }
    }

    void columnChooserSurvivesRestart()
    {
        // One home folder for both starts, so the second reads what the first saved.
        auto home = std::make_shared<QTemporaryDir>();
        // The first four titles of the shipped republic layout.
        const QStringList shippedStart{"Код ИМНС", "Статус заявления", "Номер заявления", "Дата заявления"};
        QStringList chosen;
        {
            // The first start lives in an inner block, so it is closed and destroyed before the
            // second.
            std::unique_ptr<Session> s = signIn(m_server, m_dialogs, QStringLiteral("inspector"), home);
            QVERIFY(s);
            TFrmSearch *f = s->frm();
            QTest::mouseClick(f->findChild<QPushButton *>(QStringLiteral("BtnSearch")), Qt::LeftButton);
            // The first start shows the shipped layout with its Russian titles.
            QCOMPARE(visibleTitles(f->SrchGrd()).mid(0, 4), shippedStart);
            // The column chooser's handler: it moves one column from shown to hidden, adds another
            // at the end and saves.
            m_dialogs.gridWindow = [](QWidget *dialog) {
                // If the column to remove is not shown, the window is cancelled and the checks
                // below fail.
                if (!itemTitled(dialog, "LstVisible", QStringLiteral("Код ИМНС")))
                    return QStringLiteral("BtnCancel");
                click(dialog, "BtnRemove");
                itemTitled(dialog, "LstAll", QStringLiteral("Идентификатор"));
                click(dialog, "BtnAdd");
                return QStringLiteral("BtnSave");
            };
            // Opening the chooser runs the handler while the window is modal.
            f->GridController()->selColsAction()->trigger();
            // The handler is unset at once so later grid windows fall back to OK.
            m_dialogs.gridWindow = nullptr;
            // The titles after saving. They are also the expected layout after the restart.
            chosen = visibleTitles(f->SrchGrd());
            QVERIFY(!chosen.contains(QStringLiteral("Код ИМНС")));
            QCOMPARE(chosen.last(), QStringLiteral("Идентификатор"));
            // With the first column gone, the status title comes first.
            QCOMPARE(chosen.first(), QStringLiteral("Статус заявления"));
            // The other search kind keeps its own layout.
            f->findChild<QAction *>(QStringLiteral("SearchTSA"))->trigger();
            QTest::mouseClick(f->findChild<QPushButton *>(QStringLiteral("BtnSearch")), Qt::LeftButton);
            QVERIFY(visibleTitles(f->SrchGrd()).contains(QStringLiteral("Код ИМНС")));
            // Back to the republic kind before closing, so its layout and splitter are the ones
            // saved.
            f->findChild<QAction *>(QStringLiteral("SearchRBA"))->trigger();
            // Closing the window keeps the layout ("Выйти из программы" is answered OK).
            f->findChild<QSplitter *>(QStringLiteral("SplSrch"))->setSizes({250, 500});
            // The close asks for confirmation, which the driver answers with OK.
            f->close();
            QVERIFY(!f->isVisible());
            // The boxes of the close are dropped.
            m_dialogs.take();
        }
        // Signing in again on the same home is the next start for that user.
        std::unique_ptr<Session> again = signIn(m_server, m_dialogs, QStringLiteral("inspector"), home);
        QVERIFY(again);
        QTest::mouseClick(again->frm()->findChild<QPushButton *>(QStringLiteral("BtnSearch")), Qt::LeftButton);
        // The saved columns come back in the same order.
        QCOMPARE(visibleTitles(again->frm()->SrchGrd()), chosen);
        // The search panel keeps its height.
        QCOMPARE(again->frm()->findChild<QSplitter *>(QStringLiteral("SplSrch"))->sizes().value(0), 250);
    }

    void sortByTwoColumns()
    {
        TFrmSearch *f = m_s->frm();
        QTest::mouseClick(f->findChild<QPushButton *>(QStringLiteral("BtnSearch")), Qt::LeftButton);
        TMemTable *t = f->ResultTable();
        // The table's bytes before sorting, to show the sort leaves the table itself alone.
        const QByteArray before = t->SaveToBytes();
        // The sort window's handler adds the status and then the total VAT, both ascending, and
        // confirms.
        m_dialogs.gridWindow = [](QWidget *dialog) {
            itemTitled(dialog, "LstAll", QStringLiteral("Статус заявления"));
            click(dialog, "BtnAdd");
            itemTitled(dialog, "LstAll", QStringLiteral("Итоговые суммы НДС"));
            click(dialog, "BtnAdd");
            dialog->findChild<QRadioButton *>(QStringLiteral("RbAsc"))->setChecked(true);
            return QStringLiteral("BtnOk");
        };
        // Opening the sort window runs the handler.
        f->GridController()->sortColsAction()->trigger();
        m_dialogs.gridWindow = nullptr;
        QAbstractItemModel *m = f->SrchGrd()->model();
        // The status name is compared first; the total VAT decides between rows of the same
        // status.
        const int status = t->FieldIndex(QStringLiteral("STATUS_NAME"));
        const int sum = t->FieldIndex(QStringLiteral("P2_NDS_TOTAL_SUM"));
        QVERIFY(m->rowCount() > 20);
        // The number of neighbouring rows with the same status, so the second key is really
        // tested.
        int ties = 0;
        for (int r = 0; r + 1 < m->rowCount(); ++r) {
            const QString s1 = m->index(r, status).data().toString(), s2 = m->index(r + 1, status).data().toString();
            QVERIFY2(s1.compare(s2, Qt::CaseInsensitive) <= 0, qPrintable(s1 + " > " + s2));
            // For equal statuses the total VAT must not fall from one row to the next.
            if (s1 == s2) {
                ++ties;
                QVERIFY(cents(m->index(r, sum).data().toString()) <= cents(m->index(r + 1, sum).data().toString()));
            }
        }
        // At least one tie, otherwise the second key was never needed.
        QVERIFY(ties > 0);
        // The grid's table keeps its order and values.
        QCOMPARE(t->SaveToBytes(), before);
        // After a sort in the window, the first row is current.
        QCOMPARE(f->SrchGrd()->currentIndex().row(), 0);
        // The sort is reset so later tests on the shared session see the table's own order.
        f->GridController()->setGridSort({}, true);
    }

    void exportLeavesTheListAlone()
    {
        TFrmSearch *f = m_s->frm();
        QTest::mouseClick(f->findChild<QPushButton *>(QStringLiteral("BtnSearch")), Qt::LeftButton);
        TMemTable *t = f->ResultTable();
        // The table's bytes before the exports, compared after them.
        const QByteArray before = t->SaveToBytes();
        // Exports do not open their files.
        TGridController::setOpenExportedFiles(false);
        // Each format returns the path it wrote. The file is checked and then removed.
        for (TExportFormat format : {TExportFormat::Excel, TExportFormat::Word, TExportFormat::Csv}) {
            const QString path = f->GridController()->exportGrid(format);
            QVERIFY(!path.isEmpty());
            QVERIFY(QFileInfo(path).size() > 0);
            // Files are named after the search grid.
            QVERIFY2(QFileInfo(path).fileName().startsWith(QStringLiteral("SrchGrd")), qPrintable(path));
            QFile::remove(path);
        }
        // The Word and CSV exports tell where they wrote; nothing failed.
        for (const QString &msg : m_dialogs.take())
            QVERIFY2(msg.startsWith(QStringLiteral("Экспортировано в файл")), qPrintable(msg));
        // The exports leave the table's order and values as they were.
        QCOMPARE(t->SaveToBytes(), before);
    }

    void rowColoursByStatus()
    {
        // A fresh home with colours written before sign-in, so the first search already uses them.
        auto home = std::make_shared<QTemporaryDir>();
        {
            // Colours are stored as BBGGRR. 0x0000FF is red and 0xFF0000 is blue, which is why the
            // checks below expect QColor(255, 0, 0) and QColor(0, 0, 255).
            QSettings ini(home->filePath(QStringLiteral("velaris.ini")), QSettings::IniFormat);
            ini.setValue(QStringLiteral("TFrmOpt/Status_1_ColorRow"), 0x0000FF); // red, as BBGGRR
            ini.setValue(QStringLiteral("TFrmOpt/Status_1_ColorFont"), 0xFFFFFF);
            ini.setValue(QStringLiteral("TFrmOpt/Status_1_fsBold"), QStringLiteral("1"));
            ini.setValue(QStringLiteral("TFrmOpt/UNCOMMON_NDS_RATE_ColorRow"), 0xFF0000); // blue
            ini.setValue(QStringLiteral("TFrmOpt/UNCOMMON_NDS_RATE_ColorFont"), 0x000000);
            ini.setValue(QStringLiteral("TFrmOpt/UNCOMMON_NDS_RATE_fsBold"), QStringLiteral("0"));
        }
        // Signing in on this home reads the colours written above.
        std::unique_ptr<Session> s = signIn(m_server, m_dialogs, QStringLiteral("inspector"), home);
        QVERIFY(s);
        TFrmSearch *f = s->frm();
        QTest::mouseClick(f->findChild<QPushButton *>(QStringLiteral("BtnSearch")), Qt::LeftButton);
        QAbstractItemModel *m = f->SrchGrd()->model();
        TMemTable *t = f->ResultTable();
        const int status = t->FieldIndex(QStringLiteral("STATUS"));
        const int uncommon = t->FieldIndex(QStringLiteral("UNCOMMON_NDS_RATE_ITEMS"));
        // The field with the number of items at uncommon rates must exist.
        QVERIFY(uncommon >= 0);
        // Goods at a rate other than 20 % mark the row whatever its status.
        auto expectedBackground = [&](int row) {
            // Any uncommon items give blue whatever the status. Otherwise status 1 gives red, and
            // every other row keeps white.
            if (m->index(row, uncommon).data().toString().toInt() != 0)
                return QColor(0, 0, 255);
            return m->index(row, status).data().toString() == u"1" ? QColor(255, 0, 0) : QColor(255, 255, 255);
        };
        // Counts of each colour, so all three cases are seen.
        int red = 0, blue = 0, plain = 0;
        for (int r = 0; r < m->rowCount(); ++r) {
            // One cell per row is enough, because the colour belongs to the whole row.
            const QModelIndex i = m->index(r, t->FieldIndex(QStringLiteral("P1_02_BUYER_NAME")));
            const QColor bg = i.data(Qt::BackgroundRole).value<QColor>();
            QCOMPARE(bg, expectedBackground(r));
            // Red rows also carry the white bold font saved for status 1.
            if (bg == QColor(255, 0, 0)) {
                QCOMPARE(i.data(Qt::ForegroundRole).value<QColor>(), QColor(255, 255, 255));
                QVERIFY(i.data(Qt::FontRole).value<QFont>().bold());
                ++red;
            } else if (bg == QColor(0, 0, 255)) {
                QVERIFY(!i.data(Qt::FontRole).value<QFont>().bold());
                ++blue;
            } else {
                ++plain;
            }
        }
        // The demo data must give rows of each kind.
        QVERIFY(red > 0 && blue > 0 && plain > 0);
        // A title click keeps the colours with their rows.
        QVERIFY(SortByTitleClick(f->SrchGrd(), -1, status));
        // After sorting by status, the first row still has the colour its own data calls for.
        const QModelIndex first = m->index(0, t->FieldIndex(QStringLiteral("P1_02_BUYER_NAME")));
        QCOMPARE(first.data(Qt::BackgroundRole).value<QColor>(), expectedBackground(0));
    }

    void regionAndInspectionAtCentralLevel()
    {
        // The administrator works at the central level, so the panel shows both region and
        // inspection.
        std::unique_ptr<Session> s = signIn(m_server, m_dialogs, QStringLiteral("admin"));
        QVERIFY(s);
        // The region and inspection criteria are present at this level.
        auto *area = s->input<TFrmSprItem>(QStringLiteral("AREA"));
        auto *region = s->input<TFrmSprItem>(QStringLiteral("REGION"));
        QVERIFY(area && region);
        // Preset to the user's own inspection ("001", which the book writes "1").
        QCOMPARE(region->text(), QStringLiteral("1"));
        // A region narrows the inspections to its codes and drops an inspection outside it.
        area->setText(QStringLiteral("5"));
        // Choosing region 5 keeps it and clears the inspection that lay outside it.
        QCOMPARE(area->text(), QStringLiteral("5"));
        QCOMPARE(region->text(), QString());
        // The inspection list in use is the region's subset.
        TLStrItem *list = region->Ed()->PopupDataSource();
        QVERIFY(list && list->MemTable().RecordCount() > 0);
        // Every inspection code offered starts with the region's digit 5.
        const int code = list->MemTable().FieldIndex(QStringLiteral("code"));
        for (int r = 0; r < list->MemTable().RecordCount(); ++r)
            QVERIFY(list->MemTable().CellByView(r, code).startsWith(u'5'));
        // The shared book keeps all its rows.
        QVERIFY(s->dm->LList().Items().Find(QStringLiteral("inspections"))->MemTable().RecordCount()
                > list->MemTable().RecordCount());
        // An inspection of the region is accepted.
        region->setText(QStringLiteral("501"));
        QCOMPARE(region->text(), QStringLiteral("501"));
        // An inspection sets its region.
        area->setText(QString());
        // Both criteria are cleared before the inspection is chosen alone.
        region->setText(QString());
        // Inspection 102 sets its region to 1.
        region->setText(QStringLiteral("102"));
        // Region 1 is set from the first digit of 102.
        QCOMPARE(area->text(), QStringLiteral("1"));
        // The list of the region offers its inspections only.
        region->setText(QStringLiteral("501"));
        // With region 1 in place, inspection 501 is refused and the field stays empty.
        QCOMPARE(region->text(), QString());
        // With region 5, inspection 501 is accepted.
        area->setText(QStringLiteral("5"));
        region->setText(QStringLiteral("501"));
        // Both criteria are sent in the document.
        QVERIFY(elements(s->frm()->SearchDocument(1)).contains(QStringLiteral("REGION=501")));
        QVERIFY(elements(s->frm()->SearchDocument(1)).contains(QStringLiteral("AREA=5")));
        // The search then finds only inspection 501.
        QTest::mouseClick(s->frm()->findChild<QPushButton *>(QStringLiteral("BtnSearch")), Qt::LeftButton);
        TMemTable *t = s->frm()->ResultTable();
        QVERIFY(t->RecordCount() > 0);
        const int insp = t->FieldIndex(QStringLiteral("CODE_INSPECTION"));
        for (int r = 0; r < t->RecordCount(); ++r)
            QCOMPARE(t->CellByView(r, insp), QStringLiteral("501"));
    }

    void payerModeMenu()
    {
        // A home in local mode, with no server address, so InitWork starts the payer's window
        // without signing in.
        QTemporaryDir home;
        {
            QSettings ini(home.filePath(QStringLiteral("velaris.ini")), QSettings::IniFormat);
            ini.setValue(QStringLiteral("DMTv/TypeWork"), QStringLiteral("Local"));
        }
        TDMTv::Options o;
        o.homeFolder = home.path();
        o.libraryFolder = QStringLiteral(VELARIS_LIB_DIR);
        // Built directly rather than through signIn, since this mode has no sign-in.
        TDMTv dm(o);
        TWorkstation ws(dm);
        // The start must succeed without the server.
        QVERIFY(ws.InitWork());
        TFrmSearch *f = ws.FrmSearch();
        // The inspector's items and toolbar give way to the payer's.
        for (const char *name : {"SearchA", "ClearA", "MnView", "RefreshClassifA", "SearchRBA"})
            QVERIFY2(!f->findChild<QAction *>(QString::fromLatin1(name))->isVisible(), name);
        // The payer keeps the general items and the reference books.
        for (const char *name : {"OptionsA", "ExitA", "AboutA", "HelpA", "MnSpr"})
            QVERIFY2(f->findChild<QAction *>(QString::fromLatin1(name))->isVisible(), name);
        // The inspector's toolbar is hidden.
        QVERIFY(f->findChild<QToolBar *>(QStringLiteral("TbInspector"))->isHidden());
        // The pop-up copy of the reference books holds the same items.
        QCOMPARE(f->SprMenu()->actions(), f->SprMenuSource()->actions());
        // Drops anything shown during start-up before checking the help item for boxes.
        m_dialogs.take();
        // The payer's help is the payer's own manual.
        QList<QUrl> opened;
        // URLs are recorded, not opened.
        f->OpenUrl = [&opened](const QUrl &url) { opened << url; };
        f->findChild<QAction *>(QStringLiteral("HelpA"))->trigger();
        // The payer's manual sits in the data folder under its own file name.
        const QString manual = QDir(dm.dataFolder()).filePath(QStringLiteral("Сорнак.pdf"));
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(manual)});
        const QString text = pdfText(manual);
        // Each heading of the payer's manual must be found in its text.
        for (const char *heading : {"Сорнак: руководство плательщика", "Новое заявление", "Проверка", "Сохранение и хранение файлов", "Печать"})
            QVERIFY2(text.contains(QString::fromUtf8(heading)), heading);
        // The help item opens the file without any message box.
        QCOMPARE(m_dialogs.take(), QStringList());
    }

    void helpWithoutTheManual()
    {
        // An installation without its manual says which file is missing.
        QTemporaryDir home, data;
        {
            // Local mode again, so no sign-in is needed.
            QSettings ini(home.filePath(QStringLiteral("velaris.ini")), QSettings::IniFormat);
            ini.setValue(QStringLiteral("DMTv/TypeWork"), QStringLiteral("Local"));
        }
        TDMTv::Options o;
        o.homeFolder = home.path();
        o.libraryFolder = QStringLiteral(VELARIS_LIB_DIR);
        // An empty data folder, so the manual is missing.
        o.dataFolder = data.path();
        TDMTv dm(o);
        TWorkstation ws(dm);
        // The start's result is not checked; only the help item matters here.
        ws.InitWork();
        // Drops the start-up boxes.
        m_dialogs.take();
        QList<QUrl> opened;
        // Records any URL, so it can be shown that none was opened.
        ws.FrmSearch()->OpenUrl = [&opened](const QUrl &url) { opened << url; };
        ws.FrmSearch()->findChild<QAction *>(QStringLiteral("HelpA"))->trigger();
        // One box, naming the manual's full path with native separators.
        QCOMPARE(m_dialogs.take(), QStringList{QStringLiteral("Отсутствует файл с руководством: ")
                                               + QDir::toNativeSeparators(QDir(data.path()).filePath(QStringLiteral("Сорнак.pdf")))});
        // Nothing is opened when the file is missing.
        QVERIFY(opened.isEmpty());
    }

    void criteriaByLevel()
    {
        // A regional user sees the inspection criterion, preset to the own inspection.
        std::unique_ptr<Session> s = signIn(m_server, m_dialogs, QStringLiteral("region"));
        QVERIFY(s);
        // The regional user has no region criterion, only the inspection.
        QVERIFY(!s->input<QWidget>(QStringLiteral("AREA")));
        auto *region = s->input<TFrmSprItem>(QStringLiteral("REGION"));
        QVERIFY(region);
        // The inspection starts preset to the user's own, 100.
        QCOMPARE(region->text(), QStringLiteral("100"));
        // Its search covers the region's inspections only.
        region->setText(QString());
        // With the inspection cleared, the search still stays inside the user's region.
        QTest::mouseClick(s->frm()->findChild<QPushButton *>(QStringLiteral("BtnSearch")), Qt::LeftButton);
        TMemTable *t = s->frm()->ResultTable();
        QVERIFY(t && t->RecordCount() > 0);
        // Each code found starts with the region's digit 1.
        const int insp = t->FieldIndex(QStringLiteral("CODE_INSPECTION"));
        for (int r = 0; r < t->RecordCount(); ++r)
            QVERIFY(t->CellByView(r, insp).startsWith(u'1'));
    }

    void wrongDateNamesItsCaption_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        // Names the button that starts the search; an empty value means Enter in the field.
        QTest::addColumn<QString>("button"); // how the search is started; empty: Enter in the field
        QTest::addColumn<QString>("message");
        // A day that no month has, caught before the search is sent.
        QTest::newRow("no such day, search button")
            << "P1_REG_DATE_FROM" << "31.02.2019" << "BtnSearch"
            << "Неверная дата в поле \"Дата заявления с\": 31.02.2019";
        // Eight digits are shown back as a date, 45.13.2020, even though no such date exists.
        QTest::newRow("eight digits of no date, Enter")
            << "RECEIPT_DATE_TILL" << "45132020" << QString()
            << "Неверная дата в поле \"Дата поступления по\": 45.13.2020";
        // An unfinished date, caught when counting.
        QTest::newRow("half a date, count") << "P2_REG_DATE_1" << "01.02" << "BtnCount"
                                            << "Неверная дата в поле \"Дата регистрации с\": 01.02";
    }
    void wrongDateNamesItsCaption()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, button);
        QFETCH(QString, message);
        TFrmSearch *f = m_s->frm();
        // The window must be active, otherwise the key clicks and focus changes below do not reach
        // it.
        f->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f));
        // A first search, so there are rows that the wrong date must leave alone.
        QTest::mouseClick(f->findChild<QPushButton *>(QStringLiteral("BtnSearch")), Qt::LeftButton);
        const int before = GridRecordCount(f->SrchGrd());
        QVERIFY(before > 0);
        // Drops the boxes of the first search.
        m_dialogs.take();
        // The date field named by the data row must exist in the panel.
        auto *date = m_s->input<TDateEdit>(field);
        QVERIFY(date);
        // The field gets the focus before typing, so the keys go into it.
        date->setFocus();
        // Typed key by key, as a user would enter it.
        QTest::keyClicks(date, typed);
        // The search starts either with Enter in the field or with the button named by the row.
        if (button.isEmpty())
            QTest::keyClick(date, Qt::Key_Return);
        else
            QTest::mouseClick(f->findChild<QPushButton *>(button), Qt::LeftButton);
        // Exactly one box, naming the field's caption and the text as the field shows it.
        QCOMPARE(m_dialogs.take(), QStringList{message});
        // Nothing was asked of the service: the list stays, the wrong field has the focus.
        QCOMPARE(GridRecordCount(f->SrchGrd()), before);
        // QTRY waits while the event loop gives the focus back to the field.
        QTRY_COMPARE(f->focusWidget(), static_cast<QWidget *>(date));
    }

    void eightDigitsBecomeADate()
    {
        TFrmSearch *f = m_s->frm();
        // The window must be active for the focus changes to work.
        f->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f));
        // Both dates of the registration range, filled one after the other.
        auto *from = m_s->input<TDateEdit>(QStringLiteral("P1_REG_DATE_FROM"));
        auto *till = m_s->input<TDateEdit>(QStringLiteral("P1_REG_DATE_TILL"));
        // Leaving the field reads the digits as a date.
        from->setFocus();
        // Eight digits typed with no dots.
        QTest::keyClicks(from, QStringLiteral("01012015"));
        // Moving the focus away turns 01012015 into 01.01.2015.
        till->setFocus();
        QCOMPARE(from->text(), QStringLiteral("01.01.2015"));
        // Digits of no date are pointed out at once, on leaving.
        QTest::keyClicks(till, QStringLiteral("32012020"));
        // Leaving the field formats the digits even when they make no valid date.
        from->setFocus();
        QCOMPARE(till->text(), QStringLiteral("32.01.2020"));
        // A hint shows the error at once.
        QVERIFY(TBalloonHint::current() && TBalloonHint::current()->isVisible());
        QCOMPARE(TBalloonHint::current()->text(), QStringLiteral("Неверная дата"));
        // The hint is closed and the field emptied, so the next step starts clean.
        TBalloonHint::current()->close();
        till->clear();
        // Enter reads them too, and the search gets the date.
        till->setFocus();
        QTest::keyClicks(till, QStringLiteral("31122024"));
        // Enter formats the digits as well and starts the search.
        QTest::keyClick(till, Qt::Key_Return);
        QCOMPARE(till->text(), QStringLiteral("31.12.2024"));
        // A valid range shows no message.
        QCOMPARE(m_dialogs.take(), QStringList());
        // The document sends both dates in their formatted form.
        const QStringList sent = elements(f->SearchDocument(1));
        QVERIFY(sent.contains(QStringLiteral("P1_REG_DATE_FROM=01.01.2015")));
        QVERIFY(sent.contains(QStringLiteral("P1_REG_DATE_TILL=31.12.2024")));
        // Every row found has a registration date inside the range typed.
        TMemTable *t = f->ResultTable();
        QVERIFY(GridRecordCount(f->SrchGrd()) > 0);
        const int regDate = t->FieldIndex(QStringLiteral("P1_REG_DATE"));
        QVERIFY(regDate >= 0);
        for (int r = 0; r < t->RecordCount(); ++r) {
            const QString text = t->CellByView(r, regDate).trimmed();
            // The date is read as day.month.year first, then as an ISO date, since the cell may
            // hold either.
            QDate d = QDate::fromString(text.left(10), QStringLiteral("dd.MM.yyyy"));
            if (!d.isValid())
                d = QDate::fromString(text.left(10), Qt::ISODate);
            // Each date falls within 1 January 2015 to 31 December 2024.
            QVERIFY2(d >= QDate(2015, 1, 1) && d <= QDate(2024, 12, 31), qPrintable(text));
        }
    }

    void enterRunsTheSearch_data()
    {
        // The object name of the input that receives Enter.
        QTest::addColumn<QString>("input");
        QTest::newRow("text") << "P1_02_BUYER_NAME";
        QTest::newRow("date") << "RECEIPT_DATE_FROM";
        QTest::newRow("reference book") << "STATUS";
        QTest::newRow("month") << "P2_REG_MONTH";
        QTest::newRow("check box") << "ONLY_ACTIVE";
    }
    void enterRunsTheSearch()
    {
        QFETCH(QString, input);
        TFrmSearch *f = m_s->frm();
        f->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f));
        // Empties the shared table, so rows found afterwards can only come from the Enter below.
        if (TMemTable *t = f->ResultTable(); t && t->Active())
            t->EmptyTable();
        QCOMPARE(GridRecordCount(f->SrchGrd()), 0);
        QWidget *w = m_s->input<QWidget>(input);
        QVERIFY(w);
        // For a reference-book frame, the key goes to its inner edit.
        if (auto *frame = qobject_cast<TFrmSprItem *>(w))
            w = frame->Ed();
        w->setFocus();
        // QTRY waits until the focus has arrived.
        QTRY_VERIFY(w->hasFocus());
        QTest::keyClick(w, Qt::Key_Return);
        QCOMPARE(m_dialogs.take(), QStringList());
        // Enter in any kind of input runs the search, and it finds rows without any message.
        QVERIFY(GridRecordCount(f->SrchGrd()) > 0);
    }

    void statusListOffersTheWholeBookAndOneClickChooses()
    {
        TFrmSearch *f = m_s->frm();
        f->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f));
        TFrmSprItem *status = m_s->input<TFrmSprItem>(QStringLiteral("STATUS"));
        // The frame's pick button opens the status list.
        TPickButton *open = status->Ed()->findChild<TPickButton *>(QStringLiteral("BtnList"));
        QVERIFY(open);
        QTest::mouseClick(open, Qt::LeftButton);
        // The shared pop-up list is taken as it stands after the click.
        TSlPopMtForm *list = TSlPopMtForm::existing();
        // The list is open for this status edit.
        QTRY_VERIFY(list && list->shownFor(status->Ed()));
        // Every status of the book is offered, "Любой" among them.
        const TMemTable &book = m_s->dm->LList().Items().Find(QStringLiteral("status"))->MemTable();
        // Every status of the book against every status the list offers.
        QSet<QString> inBook, offered;
        // StoredCount walks every stored row of the book.
        for (int r = 0; r < book.StoredCount(); ++r)
            inBook << book.Cell(r, book.FieldIndex(QStringLiteral("code")));
        QTableView *grid = list->GridCl();
        // The list reads its own data source if it has one, otherwise the book.
        const TMemTable &shown = list->dataSource() ? list->dataSource()->MemTable() : book;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            offered << shown.CellByView(r, shown.FieldIndex(QStringLiteral("code")));
        // The book includes statuses 16 and 18, so the list is not a short selection.
        QVERIFY(inBook.contains(QStringLiteral("16")) && inBook.contains(QStringLiteral("18")));
        // The list offers exactly the statuses of the book.
        QCOMPARE(offered, inBook);
        // One click on "Отклонено инспектором" chooses it and closes the list.
        int row = -1;
        // Finds the row of status 16 in the list's view order.
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            if (shown.CellByView(r, shown.FieldIndex(QStringLiteral("code"))) == u"16")
                row = r;
        QVERIFY(row >= 0);
        // The cell in the first visual column of that row.
        const QModelIndex index = grid->model()->index(row, grid->horizontalHeader()->logicalIndex(0));
        grid->scrollTo(index);
        // A single click at the centre of the visible cell.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
        // The list closes by itself after the click.
        QTRY_VERIFY(!list->isVisible());
        // The click chose status 16.
        QCOMPARE(status->Ed()->Value(), QStringLiteral("16"));
        // And the search finds declarations of that status.
        QTest::mouseClick(f->findChild<QPushButton *>(QStringLiteral("BtnSearch")), Qt::LeftButton);
        // A search with the chosen status finds rows and shows no message.
        QCOMPARE(m_dialogs.take(), QStringList());
        TMemTable *t = f->ResultTable();
        QVERIFY(t->RecordCount() > 0);
        // Every row found has status 16.
        for (int r = 0; r < t->RecordCount(); ++r)
            QCOMPARE(t->CellByView(r, t->FieldIndex(QStringLiteral("STATUS"))), QStringLiteral("16"));
    }

    void centralLevelFindsEveryInspection_data()
    {
        QTest::addColumn<QString>("user");
        QTest::newRow("administrator") << "admin";
        QTest::newRow("exchange") << "exchange";
    }
    void centralLevelFindsEveryInspection()
    {
        QFETCH(QString, user);
        // Each central-level user signs in afresh, with the criteria as that user starts.
        std::unique_ptr<Session> s = signIn(m_server, m_dialogs, user);
        QVERIFY(s);
        // Inspection level 1 for both users.
        QCOMPARE(s->dm->InspectionLevel(), 1);
        // The criteria as they stand after sign-in.
        QTest::mouseClick(s->frm()->findChild<QPushButton *>(QStringLiteral("BtnSearch")), Qt::LeftButton);
        // The first search after sign-in shows no message.
        QCOMPARE(m_dialogs.take(), QStringList());
        TMemTable *t = s->frm()->ResultTable();
        QVERIFY(t && t->RecordCount() > 0);
        // The first digit of each inspection code found.
        QSet<QString> regions;
        const int insp = t->FieldIndex(QStringLiteral("CODE_INSPECTION"));
        for (int r = 0; r < t->RecordCount(); ++r)
            regions << t->CellByView(r, insp).left(1);
        // Both region 1 and region 5 appear. If not, the message prints the regions, the document
        // and the user's inspection.
        QVERIFY2(regions.contains(QStringLiteral("1")) && regions.contains(QStringLiteral("5")),
                 qPrintable(QStringList(regions.values()).join(u',') + u' '
                            + elements(s->frm()->SearchDocument(1)).join(u' ') + u' ' + s->dm->CodeInspection()));
    }

    void captionsFit_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<int>("kind");
        // Each of both levels with each of both kinds.
        QTest::newRow("district, republic") << "inspector" << int(skRB);
        QTest::newRow("district, union") << "inspector" << int(skTS);
        QTest::newRow("central, republic") << "admin" << int(skRB);
        QTest::newRow("central, union") << "admin" << int(skTS);
    }
    void captionsFit()
    {
        QFETCH(QString, user);
        QFETCH(int, kind);
        // A fresh start: the panel as it is first shown, before any switch of the kind.
        std::unique_ptr<Session> s = signIn(m_server, m_dialogs, user);
        QVERIFY(s);
        TFrmSearch *f = s->frm();
        // Waits until the window is shown, so the widgets have their real sizes.
        QVERIFY(QTest::qWaitForWindowExposed(f));
        // Switches the kind only when it differs from the one the window started with.
        if (kind != f->searchKind())
            f->SetSearchKind(kind);
        QWidget *panel = f->PnlCriteria();
        QList<QWidget *> placed;
        // Only the panel's direct children that are visible.
        for (QWidget *w : panel->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            // Hidden inputs hold no place, so they are skipped.
            if (!w->isVisible())
                continue;
            placed << w;
            // Each caption and check box must be at least as wide as it needs to show its text in
            // full.
            if (auto *label = qobject_cast<QLabel *>(w))
                QVERIFY2(label->sizeHint().width() <= label->width(), qPrintable(label->text()));
            else if (auto *box = qobject_cast<QCheckBox *>(w))
                QVERIFY2(box->sizeHint().width() <= box->width(), qPrintable(box->text()));
        }
        // More than 20 placed widgets, so the check covers most of the panel.
        QVERIFY(placed.size() > 20);
        // No caption or input runs into another.
        for (int i = 0; i < placed.size(); ++i)
            for (int j = i + 1; j < placed.size(); ++j)
                QVERIFY2(!placed[i]->geometry().intersects(placed[j]->geometry()),
                         qPrintable(placed[i]->objectName() + u' ' + placed[j]->objectName()));
    }

    void demoHomeColoursEveryStatus()
    {
        // The colours scripts/run-velaris.sh puts into the demo home: every row of a search has one.
        auto home = std::make_shared<QTemporaryDir>();
        {
            // The demo colours shipped with the sources, copied into a fresh home.
            QSettings demo(QStringLiteral(VELARIS_SOURCE_DIR "/scripts/demo/colors.ini"), QSettings::IniFormat);
            // The file must hold more than 40 keys, so it actually covers the statuses.
            QVERIFY(demo.allKeys().size() > 40);
            QSettings ini(home->filePath(QStringLiteral("velaris.ini")), QSettings::IniFormat);
            for (const QString &key : demo.allKeys())
                ini.setValue(key, demo.value(key));
        }
        // Signing in on that home reads the colours.
        std::unique_ptr<Session> s = signIn(m_server, m_dialogs, QStringLiteral("admin"), home);
        QVERIFY(s);
        // Both kinds, each searched with the empty panel.
        for (int kind : {int(skRB), int(skTS)}) {
            s->frm()->SetSearchKind(kind);
            QTest::mouseClick(s->frm()->findChild<QPushButton *>(QStringLiteral("BtnSearch")), Qt::LeftButton);
            QCOMPARE(m_dialogs.take(), QStringList());
            QAbstractItemModel *m = s->frm()->SrchGrd()->model();
            TMemTable *t = s->frm()->ResultTable();
            QVERIFY(m->rowCount() > 0);
            const int status = t->FieldIndex(QStringLiteral("STATUS"));
            for (int r = 0; r < m->rowCount(); ++r) {
                // The status cell's background.
                const QColor bg = m->index(r, status).data(Qt::BackgroundRole).value<QColor>();
                // Every row gets a colour other than white.
                QVERIFY2(bg.isValid() && bg != QColor(Qt::white),
                         qPrintable(QStringLiteral("status ") + m->index(r, status).data().toString()));
            }
        }
    }

    void qtDialogsInRussian()
    {
        // The workstation installed Qt's own translations: its colour picker speaks Russian.
        QColorDialog dialog;
        // The colour dialog's button box must exist.
        auto *box = dialog.findChild<QDialogButtonBox *>();
        QVERIFY(box);
        QStringList boxTexts;
        // The texts of its standard buttons.
        for (QAbstractButton *b : box->buttons())
            boxTexts << b->text();
        // The cancel button's text is in Russian.
        QVERIFY2(boxTexts.contains(QStringLiteral("Отмена")), qPrintable(boxTexts.join(u'|')));
        QStringList buttons;
        // The texts of every push button in the dialog.
        for (QPushButton *b : dialog.findChildren<QPushButton *>())
            buttons << b->text();
        // The button that adds to the custom colours is in Russian.
        QVERIFY2(buttons.contains(QStringLiteral("&Добавить к пользовательским цветам")), qPrintable(buttons.join(u'|')));
        QStringList labels;
        for (QLabel *l : dialog.findChildren<QLabel *>())
            labels << l->text();
        // The caption of the basic colours is in Russian.
        QVERIFY2(labels.contains(QStringLiteral("&Основные цвета")), qPrintable(labels.join(u'|')));
        // So is the window title.
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Выбор цвета"));
    }

private:
    // The server that every test talks to. It is started once in initTestCase.
    velaris::test::ServerProcess m_server;
    TGuiMessenger m_messenger;
    // The single driver of modal dialogs, shared by every session in the run.
    Dialogs m_dialogs;
    // The inspector's session that most tests use. It is signed in once and closed in
    // cleanupTestCase.
    std::unique_ptr<Session> m_s;
    // Filled by menuByRights_data and read by menuByRights.
    QStringList m_allRightsItems;
};

QTEST_MAIN(TestSearchLive)
#include "test_search_live.moc"
