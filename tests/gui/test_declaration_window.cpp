// The declaration window and the item window on the real workstation against
// a real velaris-server with demo declarations: opening from the search list,
// the enabling table, version reasons, section 3, the close question, the
// currency change, the item window's types, rates and transport documents.
#include "ModalDriver.h"
#include "ServerProcess.h"
#include "app/Workstation.h"
#include "base/AppHome.h"
#include "base/DataModule.h"
#include "base/ExchangeRates.h"
#include "controls/BalloonHint.h"
#include "controls/ClassifierEdit.h"
#include "controls/DateEdit.h"
#include "controls/GuiMessenger.h"
#include "controls/RadioGroup.h"
#include "declaration/DeclarationRules.h"
#include "declaration/GoodsItems.h"
#include "declaration/MnsDocument.h"
#include "declaration/gui/DeclarationWindow.h"
#include "declaration/gui/GoodsPanel.h"
#include "declaration/gui/ItemWindow.h"
#include "declaration/gui/StringGrid.h"
#include "document/MemTable.h"
#include "search/SearchWindow.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <memory>

using namespace velaris;
using namespace velaris::gui;

namespace {

// Every modal window of a test goes through here: the sign-in window is
// filled, the declaration and item windows get the test's hands, message
// boxes are answered from a queue (OK or Yes when it is empty).
struct Dialogs {
    // The credentials typed into the sign-in window; signIn sets both before the workstation
    // starts, taking the password the test server reports for that user.
    QString user, password;
    // Hands for the three named windows; each gets the window and returns the object name of the
    // button to answer with, and when unset the driver falls back to BtnClose or BtnCancel.
    std::function<QString(QWidget *)> onForm;  // FormTv
    std::function<QString(QWidget *)> onItem;  // FrmEdItem
    std::function<QString(QWidget *)> onSpec;  // FrmEditSpec
    QStringList answers;                       // buttons for the message boxes, in turn
    QStringList boxes;                         // the texts the boxes showed
    // Called for each modal window the driver sees, with the window and what was seen of it; the
    // returned string names the button to press. The sign-in window gets the stored user and
    // password and is answered with BtnOk.
    ModalDriver driver{[this](QWidget *dialog, const ModalDriver::Seen &seen) -> QString {
        const QString name = dialog->objectName();
        // Windows are told apart by object name only, so a renamed dialog falls through to the
        // message-box branch below.
        if (name == u"FrmLogin") {
            dialog->findChild<QLineEdit *>(QStringLiteral("EdUserName"))->setText(user);
            dialog->findChild<QLineEdit *>(QStringLiteral("EdPassword"))->setText(password);
            return QStringLiteral("BtnOk");
        }
        if (name == u"FormTv")
            return onForm ? onForm(dialog) : QStringLiteral("BtnClose");
        if (name == u"FrmEdItem")
            return onItem ? onItem(dialog) : QStringLiteral("BtnCancel");
        if (name == u"FrmEditSpec")
            return onSpec ? onSpec(dialog) : QStringLiteral("BtnCancel");
        // Any window other than the four named ones is treated as a message box: its text is
        // recorded first, so a test can compare boxes with the exact texts in the order they
        // appeared.
        boxes << seen.text;
        // Queued answers are used strictly in turn, one per box; a test that expects two questions
        // must queue two answers or accept the default for the second.
        if (!answers.isEmpty())
            return answers.takeFirst();
        // With the queue empty, a question with a Yes button is confirmed and any other box is
        // answered OK, so unexpected questions never hang the modal loop.
        return dialog->findChild<QAbstractButton *>(QStringLiteral("Yes")) ? QStringLiteral("Yes") : QStringLiteral("OK");
    }};
    // Empties the hands, the answer queue and the recorded texts so nothing from one test function
    // reaches the next; cleanup and closeWindow both call it.
    void reset()
    {
        // Assigning nullptr to a std::function leaves it empty, which makes the driver take its
        // default buttons again.
        onForm = onItem = onSpec = nullptr;
        answers.clear();
        boxes.clear();
    }
};

// Owns one signed-in workstation: the temporary home folder, the data module built on it and the
// workstation built on the data module.
struct Session {
    // Declared first so it is constructed before and destroyed after dm and ws, which use its
    // path; QTemporaryDir removes the folder when destroyed.
    std::unique_ptr<QTemporaryDir> home = std::make_unique<QTemporaryDir>();
    std::unique_ptr<TDMTv> dm;
    std::unique_ptr<TWorkstation> ws;
    // The declaration window belongs to the workstation, so it lives exactly as long as the
    // session does.
    TFormTv *form() const { return ws->FormTv(); }
};

// A row of the search answer as name -> value.
using Row = QHash<QString, QString>;

// Looks a child up by object name; the result is null when no child of that type and name exists.
template <class T> T *child(QWidget *w, const char *name) { return w->findChild<T *>(QLatin1String(name)); }

// Reads a field the way a user sees it, whatever kind of widget it is, so tests can compare plain
// strings.
QString text(QWidget *w, const char *name)
{
    // Lookup fields are tried first: their stored Value wins, and their displayed text is used
    // only when no value is set.
    if (auto *lookup = child<TClSlMtEdit>(w, name))
        return lookup->Value().isEmpty() ? lookup->text() : lookup->Value();
    auto *e = child<QLineEdit>(w, name);
    // A missing field yields a marker text instead of a null dereference, so a comparison fails
    // with a readable difference.
    return e ? e->text() : QStringLiteral("<нет поля>");
}

// A message as its box shows it (line breaks of every kind become one).
QString shown(QString text)
{
    // The two-character pairs are replaced before a lone carriage return, so "a\n\rb" and "a\r\nb"
    // both become "a\nb" rather than gaining two breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1String("\n\r"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

// Writes a line edit's text directly, without key events; a missing field records a failure and
// returns without writing, while the calling test goes on.
void setText(QWidget *w, const char *name, const QString &value)
{
    auto *e = child<QLineEdit>(w, name);
    QVERIFY2(e, name);
    e->setText(value);
}

} // namespace

class TestDeclarationWindow : public QObject
{
    Q_OBJECT

private:
    // The server process, started once in initTestCase with demo declarations seeded; all test
    // functions share its data.
    velaris::test::ServerProcess m_server;
    Dialogs m_dialogs;
    TGuiMessenger m_messenger;
    // One signed-in workstation shared by every test function; cleanup closes its windows so each
    // function starts with them hidden.
    std::unique_ptr<Session> m_session;
    // A direct service client used beside the GUI to find declarations and to check what the
    // service stored.
    TWSInterface m_ws;
    // The user id from the direct sign-in, sent as user_id in every direct request.
    QString m_uid;

    // Builds a workstation signed in as the given user against the test server, or returns null
    // when its start fails; the sign-in window it shows is filled by the dialog driver.
    std::unique_ptr<Session> signIn(const QString &user)
    {
        auto s = std::make_unique<Session>();
        {
            // The inner block ends the QSettings object, which writes the values to the ini file
            // before the data module reads the home folder.
            QSettings ini(s->home->filePath(QStringLiteral("velaris.ini")), QSettings::IniFormat);
            // Service mode with the test server's address and its WSDL, and updates switched off
            // so start-up does not try to fetch any.
            ini.setValue(QStringLiteral("DMTv/TypeWork"), QStringLiteral("Service"));
            ini.setValue(QStringLiteral("DMTv/DefUrl"), m_server.url());
            ini.setValue(QStringLiteral("DMTv/DefWsdl"), m_server.url() + QStringLiteral("?wsdl"));
            ini.setValue(QStringLiteral("DMTv/NeedUpdate"), 0);
        }
        m_dialogs.user = user;
        // Set before InitWork, because the sign-in window appears during it and the driver reads
        // these fields then.
        m_dialogs.password = m_server.password(user);
        TDMTv::Options o;
        o.homeFolder = s->home->path();
        o.libraryFolder = QStringLiteral(VELARIS_LIB_DIR);
        s->dm = std::make_unique<TDMTv>(o);
        s->ws = std::make_unique<TWorkstation>(*s->dm);
        // On failure the half-built session is dropped here, and its temporary home is removed
        // with it.
        if (!s->ws->InitWork())
            return nullptr;
        s->ws->finishStart(true);
        return s;
    }

    // Declarations of the inspector's district matching further SEARCH elements.
    QList<Row> rows(const QString &criteria)
    {
        // The caller's criteria go inside the SEARCH element after the fixed type elements; for
        // example rows("<STATUS>1</STATUS>") asks for declarations with status 1.
        const QString doc = QStringLiteral("<SEARCH><SRCH_TYPE>1</SRCH_TYPE><RESULT_TYPE>1</RESULT_TYPE>%1</SEARCH>").arg(criteria);
        const velaris::test::AnswerDoc a(m_ws.searchDeclaration(doc, QStringLiteral("<user_id>%1</user_id>").arg(m_uid)));
        QList<Row> out;
        // Each DECLARATION child of the result becomes one row, in the order the service returned
        // them.
        for (pugi::xml_node d : a.node("result").children("DECLARATION")) {
            Row r;
            for (pugi::xml_node f : d.children())
                r.insert(QString::fromUtf8(f.name()).toUpper(), QString::fromUtf8(f.text().get()).trimmed());
            out << r;
        }
        return out;
    }

    QString firstId(const QString &criteria)
    {
        const QList<Row> found = rows(criteria);
        // An empty string when nothing matched, which show() then fails to load.
        return found.isEmpty() ? QString() : found.first().value(QStringLiteral("ID"));
    }

    TFormTv *form() const { return m_session->form(); }

    // A stored declaration in the window, shown without a modal loop.
    bool show(const QString &id)
    {
        form()->SetReadOnly(false);
        if (!form()->LoadFromService(id))
            return false;
        // Shown non-modally so the test can act on the window directly; message boxes it raises
        // still go through the dialog driver.
        form()->show();
        return QTest::qWaitForWindowExposed(form());
    }

    void closeWindow()
    {
        // A Yes is queued in case the window asks about unsaved changes; when it does not ask,
        // reset() discards the unused answer.
        m_dialogs.answers = {QStringLiteral("Yes")};
        form()->reject();
        m_dialogs.reset();
    }

    TFrmEdItem *item() const { return form()->ItemWindow(); }

    // The item of a row in the item window, shown without a modal loop.
    void openItem(int row)
    {
        // The current row is chosen before the item is copied into the editor, and the modes are
        // applied after, so the editor shows that row's item with its rules.
        form()->Goods().SetCurrentItemRow(row);
        form()->ItemToEditor(true);
        item()->ApplyModes();
        item()->show();
        QVERIFY(QTest::qWaitForWindowExposed(item()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The server must come up with its demo data before anything else; every later step
        // depends on it.
        QVERIFY(m_server.start({QStringLiteral("--seed-demo"), QStringLiteral("1500")}));
        m_ws.setURL(m_server.url());
        // The direct client and the GUI session sign in as the same inspector, so the direct
        // searches see the same district as the window.
        m_uid = velaris::test::signIn(m_ws, QStringLiteral("inspector"), m_server.password(QStringLiteral("inspector")));
        QVERIFY(!m_uid.isEmpty());
        m_session = signIn(QStringLiteral("inspector"));
        QVERIFY(m_session);
    }

    void cleanup()
    {
        // The item window is closed first because it stands over the declaration window, whose
        // close question could otherwise be raised under it.
        if (item()->isVisible())
            item()->done(QDialog::Rejected);
        if (form()->isVisible())
            closeWindow();
        m_dialogs.reset();
    }

    void cleanupTestCase()
    {
        // Released while the server process member is still alive, so the workstation shuts down
        // against a running server.
        m_session.reset();
    }

    // The path through all pieces: the main list's search, the row opened by
    // double click, by Enter and by "Редактировать заявление", the window
    // shown modally with the row's declaration read from the service.
    void openFromTheList_data()
    {
        // How the row is opened: a mouse double click, the Enter key on the grid, or the edit
        // action.
        QTest::addColumn<QString>("how");
        QTest::newRow("double click") << "double click";
        QTest::newRow("Enter") << "Enter";
        QTest::newRow("menu") << "menu";
    }
    // Exercises the search window, its result table and the declaration window together, with the
    // window run in its own modal loop.
    void openFromTheList()
    {
        QFETCH(QString, how);
        TFrmSearch *search = m_session->ws->FrmSearch();
        QVERIFY(QTest::qWaitForWindowExposed(search));
        search->Search();
        QTableView *grid = search->SrchGrd();
        // At least two rows are needed because the second one is opened, which proves the current
        // row, not the first, is taken.
        QVERIFY(grid->model()->rowCount() > 1);
        QAction *edit = search->findChild<QAction *>(QStringLiteral("EditDeclA"));
        QVERIFY(edit->isEnabled());
        // Row 1 in the column shown leftmost on screen, whatever order the header's sections are
        // in.
        const QModelIndex second = grid->model()->index(1, grid->horizontalHeader()->logicalIndex(0));
        grid->setCurrentIndex(second);
        // Read after setCurrentIndex, because the result table follows the grid's current row;
        // these are the values the window must show.
        TMemTable *result = search->ResultTable();
        const QString id = result->Value(QStringLiteral("ID")).trimmed();
        const QString buyer = result->Value(QStringLiteral("P1_BUYER_INN")).trimmed();
        const QString status = result->Value(QStringLiteral("STATUS")).trimmed();

        QString shownId, shownBuyer, shownStatus, caption;
        bool modal = false;
        // Runs inside the window's modal loop, copying what the window shows into locals before
        // closing it; the locals are captured by reference and read after the loop ends.
        m_dialogs.onForm = [&](QWidget *w) {
            auto *f = static_cast<TFormTv *>(w);
            modal = f->isModal();
            shownId = f->DeclarationId();
            shownBuyer = text(f, "P1_BUYER_INN");
            shownStatus = f->Status();
            caption = f->windowTitle();
            return QStringLiteral("BtnClose");
        };
        if (how == u"double click") {
            // A real double click: press and release, then the second press.
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(second).center());
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(second).center());
        } else if (how == u"Enter") {
            grid->setFocus();
            QTest::keyClick(grid, Qt::Key_Return);
        } else {
            edit->trigger();
        }
        // The window opens through queued events, so the comparison waits until the hand has run.
        QTRY_COMPARE(shownId, id);
        QVERIFY(modal);
        QCOMPARE(shownBuyer, buyer);
        QCOMPARE(shownStatus, status);
        // The district's own declaration: editable for statuses 0 and 1 with right 2.
        QCOMPARE(caption, status == u"0" || status == u"1" ? QStringLiteral("Ввод и редактирование заявления")
                                                           : QStringLiteral("Просмотр заявления"));
        QTRY_VERIFY(!form()->isVisible());
        // The answer was kept as the service gave it, in our private temporary
        // folder, never in the program's folder.
        QVERIFY(QFile::exists(QDir(privateTempFolder()).filePath(QStringLiteral("~tmp.xml"))));
        QVERIFY(!QFile::exists(QDir(m_session->dm->homeFolder()).filePath(QStringLiteral("~tmp.xml"))));
        // The private folder must grant read to neither group nor others, so the mask of those two
        // bits must come out empty.
        QCOMPARE(QFileInfo(privateTempFolder()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
    }

    void openUnknownDeclaration_warnsAndOpensNothing()
    {
        // An id the demo data does not hold: loading fails, exactly one warning box is shown and
        // the window stays hidden.
        QVERIFY(!form()->LoadFromService(QStringLiteral("987654321")));
        QCOMPARE(m_dialogs.boxes.size(), 1);
        QVERIFY(m_dialogs.boxes.first().contains(QStringLiteral("не найдено")));
        QVERIFY(!form()->isVisible());
    }

    // Walks the descriptor table of the declaration form and requires a widget for each control it
    // places on the form.
    void layout_everyDescriptorControlHasAWidget()
    {
        // Every control name of the declaration record, section 3 and the price increase has its widget.
        TLStrItem *descr = m_session->dm->LList().Items().Find(QStringLiteral("descr_15"));
        QVERIFY(descr);
        const TMemTable &d = descr->MemTable();
        // Field indexes are looked up once by name, so the loop does not depend on column order.
        const int fControl = d.FieldIndex(QStringLiteral("FORM_CONTROL")), fPos = d.FieldIndex(QStringLiteral("FORM_POSITION")),
                  fParent = d.FieldIndex(QStringLiteral("PARENT_ATTR_ID"));
        QStringList missing;
        for (int r = 0; r < d.StoredCount(); ++r) {
            const QString control = d.Cell(r, fControl);
            // Skipped: rows with no control name, rows with a position set, rows under parent 107,
            // and four records that are containers rather than fields.
            if (control.isEmpty() || !d.Cell(r, fPos).isEmpty() || d.Cell(r, fParent) == u"107" || control == u"NDS_DECLARATION_ADD"
                || control == u"NDS_DECL_ITEM_TRANSP_DOC" || control == u"NDS_DECL_PART_3" || control == u"NDS_DECL_PRICE_INCREASING")
                continue;
            // Looked up inside the scroll box only, so a same-named widget elsewhere in the window
            // does not count.
            if (!form()->ScrollBox()->findChild<QWidget *>(control))
                missing << control;
        }
        // All missing names are collected and reported together instead of failing on the first.
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u' ')));
        // The transport documents table lives in the item window, not on the declaration form.
        QVERIFY(item()->findChild<QTableWidget *>(QStringLiteral("NDS_DECL_ITEM_TRANSP_DOC")));
    }

    // The enabling table over statuses, rights and levels, on the real window.
    void enablingTable_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("functions");
        QTest::addColumn<QString>("inspection");
        QTest::addColumn<QString>("presentType");
        QTest::addColumn<bool>("zeroRate");
        QTest::addColumn<bool>("otherInspection");
        QTest::addColumn<QStringList>("on");
        // The buttons enabled for a declaration under review; rows below add to or replace this
        // list.
        const QStringList review{"BtnLogic", "btnsave", "BtnSaveAs", "BtnPrint", "BtnPayments", "BtnRevoke", "PnlItemButtons",
                                 "BtnZeroRateNDS", "BtnReject", "BtnDisconDecl"};
        // Columns in order: status, rights string, inspection code, presentation type, zero-rate
        // flag, other-inspection flag, and the widgets expected on.
        QTest::newRow("0, paper") << "0" << "2," << "101" << "1" << false << false << (review + QStringList{"btnAddScanDoc"});
        QTest::newRow("1, electronic") << "1" << "2," << "101" << "2" << false << false << (review + QStringList{"BtnAccept"});
        QTest::newRow("1, zero rate in force")
            << "1" << "2," << "101" << "2" << true << false
            << QStringList{"BtnLogic", "btnsave", "BtnSaveAs", "BtnPrint", "BtnAccept", "BtnPayments", "BtnRevoke",
                           "PnlItemButtons", "BtnCancelZeroRate", "BtnReject", "BtnDisconDecl"};
        QTest::newRow("2 accepted") << "2" << "2," << "101" << "1" << false << false
                                    << QStringList{"BtnPrint", "BtnAccept", "BtnPayments", "BtnSetWorkStatus", "BtnZeroRateNDS",
                                                   "BtnReject", "BtnDisconDecl"};
        QTest::newRow("2 of another inspection")
            << "2" << "2," << "101" << "1" << false << true
            << QStringList{"BtnPrint", "BtnAccept", "BtnPayments", "BtnSetWorkStatus", "BtnZeroRateNDS", "BtnReject"};
        QTest::newRow("4 approved, paper") << "4" << "2," << "101" << "1" << false << false
                                           << QStringList{"BtnLogic", "BtnSaveAs", "BtnPrint", "BtnPayments", "BtnRevoke",
                                                          "BtnSetWorkStatus", "BtnZeroRateNDS", "btnNotification"};
        QTest::newRow("4, viewing only") << "4" << "15," << "101" << "1" << false << false
                                         << QStringList{"BtnLogic", "BtnSaveAs", "BtnPrint", "BtnPayments", "btnNotification"};
        QTest::newRow("4, regional level") << "4" << "2," << "100" << "1" << false << false
                                           << QStringList{"BtnLogic", "BtnSaveAs", "BtnPrint", "BtnPayments", "BtnRevoke",
                                                          "BtnZeroRateNDS", "btnNotification"};
        QTest::newRow("7 revoked") << "7" << "2," << "101" << "1" << false << false << QStringList{"BtnRevoke", "BtnZeroRateNDS"};
        QTest::newRow("15 not reviewed") << "15" << "2," << "101" << "1" << false << false << QStringList{};
        QTest::newRow("16 rejected") << "16" << "2," << "101" << "1" << false << false
                                     << QStringList{"BtnSetWorkStatus", "BtnZeroRateNDS", "BtnReject"};
        QTest::newRow("17, electronic") << "17" << "2," << "101" << "2" << false << false
                                        << QStringList{"BtnZeroRateNDS", "btnNotification"};
    }
    void enablingTable()
    {
        QFETCH(QString, status);
        QFETCH(QString, functions);
        QFETCH(QString, inspection);
        QFETCH(QString, presentType);
        QFETCH(bool, zeroRate);
        QFETCH(bool, otherInspection);
        QFETCH(QStringList, on);
        // A status 1 declaration is loaded only to have a real window; status, rights and flags
        // are then overridden for the row under test.
        QVERIFY(show(firstId(QStringLiteral("<STATUS>1</STATUS>"))));
        TDMTv &dm = *m_session->dm;
        // The shared data module's rights and inspection are restored right after RefreshButtons
        // and before any check, so a failing check cannot leave them changed for later tests.
        const QString savedFunctions = dm.UserFunctions(), savedCode = dm.CodeInspection();
        dm.setUserFunctions(functions);
        dm.setCodeInspection(inspection);
        form()->SetStatus(status);
        setText(form(), "PRESENT_TYPE", presentType);
        form()->ZeroRateAccepted = zeroRate;
        form()->FromOtherInspection = otherInspection;
        form()->RefreshButtons();
        dm.setUserFunctions(savedFunctions);
        dm.setCodeInspection(savedCode);
        // Every rule name must have a widget, and each must be on exactly when the row lists it;
        // the item buttons panel is judged by being shown, every other widget by being enabled.
        for (const decl::TControlState &rule : decl::ButtonStates({})) {
            QWidget *w = form()->findChild<QWidget *>(rule.name);
            QVERIFY2(w, qPrintable(rule.name));
            const bool state = rule.name == u"PnlItemButtons" ? !w->isHidden() : w->isEnabled();
            QVERIFY2(state == on.contains(rule.name), qPrintable(rule.name));
        }
        // Buttons with an action stand left to right by tag (the check, then saving;
        // set-work shown exactly when enabled); one without an action yet is out of sight.
        auto *check = form()->findChild<QPushButton *>(QStringLiteral("BtnLogic"));
        auto *save = form()->findChild<QPushButton *>(QStringLiteral("btnsave"));
        auto *saveAs = form()->findChild<QPushButton *>(QStringLiteral("BtnSaveAs"));
        auto *setWork = form()->findChild<QPushButton *>(QStringLiteral("BtnSetWorkStatus"));
        auto *close = form()->findChild<QPushButton *>(QStringLiteral("BtnClose"));
        QVERIFY(!check->isHidden() && !setWork->isHidden());
        // Buttons are 40 pixels wide, one pixel apart: the check at x 2, saving at 43, saving as
        // at 84 and printing at 125.
        QCOMPARE(check->geometry(), QRect(2, 2, 40, 40));
        QCOMPARE(save->geometry(), check->geometry().translated(41, 0));
        QCOMPARE(saveAs->geometry(), save->geometry().translated(41, 0));
        auto *print = form()->findChild<QPushButton *>(QStringLiteral("BtnPrint"));
        QVERIFY(!print->isHidden());
        QCOMPARE(print->geometry(), saveAs->geometry().translated(41, 0));
        QCOMPARE(setWork->y(), 2);
        QVERIFY(setWork->x() > print->x());
        QVERIFY(close->x() > setWork->x());
        // Acceptance and the payments stand in sight after saving, enabled by the table, before set-work.
        auto *accept = form()->findChild<QPushButton *>(QStringLiteral("BtnAccept"));
        auto *payments = form()->findChild<QPushButton *>(QStringLiteral("BtnPayments"));
        QVERIFY(!accept->isHidden() && !payments->isHidden());
        QCOMPARE(accept->y(), 2);
        QCOMPARE(payments->geometry(), accept->geometry().translated(41, 0));
        QVERIFY(accept->x() > saveAs->x());
        QVERIFY(setWork->x() > payments->x());
        // A button with no action yet sits at y -50, above the visible area of the panel.
        QCOMPARE(form()->findChild<QPushButton *>(QStringLiteral("BtnRevoke"))->y(), -50);
        // The status caption appears in the label exactly when a status is set.
        QCOMPARE(form()->findChild<QLabel *>(QStringLiteral("LbStatus"))->text().contains(QStringLiteral("Статус заявления: ")),
                 !status.isEmpty());
    }

    void statusLine_namesTheStatus()
    {
        // Uses a status 2 declaration, whose name is then looked up in the status book.
        QVERIFY(show(firstId(QStringLiteral("<STATUS>2</STATUS>"))));
        auto *line = form()->findChild<QLabel *>(QStringLiteral("LbStatus"));
        QVERIFY(line->isVisible());
        // The name the status book gives code 2, bold and blue after the caption.
        const TMemTable &book = m_session->dm->LList().Items().Find(QStringLiteral("status"))->MemTable();
        QString name;
        for (int r = 0; r < book.StoredCount(); ++r)
            if (book.Cell(r, book.FieldIndex(QStringLiteral("code"))) == u"2")
                name = book.Cell(r, book.FieldIndex(QStringLiteral("locate")));
        QVERIFY(!name.isEmpty());
        // The label is rich text: the caption in its own font tag, then the name in bold and blue.
        QVERIFY(line->text().contains(QStringLiteral("face=\"Tahoma\" >Статус заявления: </FONT>")));
        QVERIFY(line->text().contains(QStringLiteral("color=\"#0000FF\"")));
        QVERIFY(line->text().contains(QStringLiteral("<B>") + name.toHtmlEscaped() + QStringLiteral("</B>")));
        // The window maps -1 to status 1, and an unknown code such as 999 leaves the label empty.
        form()->SetStatus(QStringLiteral("-1"));
        QCOMPARE(form()->Status(), QStringLiteral("1"));
        form()->SetStatus(QStringLiteral("999"));
        QCOMPARE(line->text(), QString());
    }

    // Version reasons: the panel, its fields and labels, the item commands;
    // a stored declaration turned into another version gives its id back when closed unsaved.
    void versionReasons_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("fields");
        // The item buttons expected enabled, out of the five checked below.
        QTest::addColumn<QStringList>("enabled"); // add, add current, edit, delete, recalc
        // A primary declaration shows no mode caption and no mark fields, and all item commands
        // are enabled.
        QTest::newRow("1 primary") << "1" << "" << QStringList{}
                                   << QStringList{"BtnAddItem", "BtnAddCurrent", "BtnEditItem", "BtnDeleteItem", "BtnRecalc"};
        QTest::newRow("4 replacement") << "4" << "Режим замены ранее представленного."
                                       << QStringList{"PREV_MARK_NUM", "PREV_MARK_DATE"}
                                       << QStringList{"BtnAddItem", "BtnAddCurrent", "BtnEditItem", "BtnDeleteItem", "BtnRecalc"};
        QTest::newRow("5 price increase") << "5" << "Режим увеличения цены."
                                          << QStringList{"PI_MARK_NUM", "PI_MARK_DATE", "PI_MONTH", "PI_YEAR"}
                                          << QStringList{"BtnEditItem"};
        QTest::newRow("6 partial return") << "6" << "Режим частичного возврата." << QStringList{"PREV_MARK_NUM", "PREV_MARK_DATE"}
                                          << QStringList{"BtnEditItem", "BtnDeleteItem"};
    }
    void versionReasons()
    {
        QFETCH(QString, reason);
        QFETCH(QString, caption);
        QFETCH(QStringList, fields);
        QFETCH(QStringList, enabled);
        // The first demo declaration with that version reason; the demo data must hold at least
        // one of each.
        const QString id = firstId(QStringLiteral("<VERSION_REASON_ID>%1</VERSION_REASON_ID>").arg(reason));
        QVERIFY2(!id.isEmpty(), "no declaration of that reason in the demo data");
        QVERIFY(show(id));
        QCOMPARE(form()->VersionReason(), reason);
        auto *panel = form()->findChild<QWidget *>(QStringLiteral("PnlRP"));
        // The panel of earlier marks is shown exactly when a mode caption is expected.
        QCOMPARE(panel->isVisible(), !caption.isEmpty());
        QCOMPARE(form()->findChild<QLabel *>(QStringLiteral("LbRPMode"))->text(), caption);
        // Each price-increase field is visible exactly when the row lists it.
        for (const QString &name : decl::PriceIncreaseFields())
            QCOMPARE(panel->findChild<QWidget *>(name)->isVisible(), fields.contains(name));
        for (const char *name : {"BtnAddItem", "BtnAddCurrent", "BtnEditItem", "BtnDeleteItem", "BtnRecalc"})
            QVERIFY2(form()->findChild<QWidget *>(QLatin1String(name))->isEnabled() == enabled.contains(QLatin1String(name)), name);
        // The add action follows its own rule: enabled only for a primary declaration, although
        // the add button is also enabled for a replacement.
        QCOMPARE(form()->findChild<QAction *>(QStringLiteral("AddItemA"))->isEnabled(), reason == u"1");
        // Only a price-increase declaration carries the price_increasing element in its XML.
        QCOMPARE(bool(form()->Model()->ToXml(false).contains(QLatin1String("<price_increasing"))), reason == u"5");
        if (reason == u"4")
            QCOMPARE(form()->findChild<QLabel *>(QStringLiteral("LbPREV_MARK_NUM"))->text(),
                     QStringLiteral("Номер отметки о регистрации предыдущего заявления"));
        // A stored declaration keeps its reason: the other items are grey, except after a replacement.
        auto *radio = form()->findChild<TRadioGroup *>(QStringLiteral("version_reason_id"));
        // The stored reason's own button stays enabled; the primary button only for a primary one,
        // and button 3 for a replacement or partial return.
        QVERIFY(radio->button(radio->itemIndex())->isEnabled());
        QCOMPARE(radio->button(0)->isEnabled(), reason == u"1");
        QCOMPARE(radio->button(3)->isEnabled(), reason == u"4" || reason == u"6");
        if (reason != u"4")
            return;
        // Turned into a partial return: the marks of the earlier declaration are typed anew and the id waits.
        setText(form(), "PREV_MARK_NUM", QStringLiteral("0001234"));
        // Button 3 switches the reason to 6; the declaration loses its id and keeps the stored one
        // in PendingOldId until it is saved or closed.
        radio->button(3)->click();
        QCOMPARE(form()->VersionReason(), QStringLiteral("6"));
        QCOMPARE(text(form(), "PREV_MARK_NUM"), QString());
        QCOMPARE(form()->findChild<QLabel *>(QStringLiteral("LbPREV_MARK_NUM"))->text(), QStringLiteral("Номер отметки о регистрации"));
        QCOMPARE(form()->DeclarationId(), QString());
        QCOMPARE(form()->PendingOldId, id);
        QVERIFY(!form()->findChild<QWidget *>(QStringLiteral("BtnAddItem"))->isEnabled());
        // Closed without saving: the question, then the id is the stored declaration's again.
        m_dialogs.answers = {QStringLiteral("Yes")};
        form()->reject();
        QVERIFY(!form()->isVisible());
        QCOMPARE(m_dialogs.boxes, QStringList{shown(QStringLiteral("Заявление было изменено\n\rВыйти без сохранения?"))});
        QCOMPARE(form()->DeclarationId(), id);
    }

    void section3_openClearDelete()
    {
        // A status 1 declaration with a section 3, so the section is open and editable.
        const QList<Row> with = rows(QStringLiteral("<HAS_SECT3>1</HAS_SECT3><STATUS>1</STATUS>"));
        QVERIFY(!with.isEmpty());
        QVERIFY(show(with.first().value(QStringLiteral("ID"))));
        QVERIFY(form()->Section3Open());
        QVERIFY(!text(form(), "P3_SELLER_INN").isEmpty());
        auto *toggle = form()->findChild<QPushButton *>(QStringLiteral("BtnR3"));
        QCOMPARE(toggle->text(), QStringLiteral("Удалить третий раздел"));
        // Clear: asked, then every field of the section is empty.
        m_dialogs.answers = {QStringLiteral("Yes")};
        form()->findChild<QPushButton *>(QStringLiteral("BtnClearR3"))->click();
        QCOMPARE(m_dialogs.boxes.takeFirst(), QStringLiteral("Очистить данные по 3-му разделу?"));
        QCOMPARE(text(form(), "P3_SELLER_INN"), QString());
        QCOMPARE(text(form(), "P3_12_CONTRACT_NUM"), QString());
        QCOMPARE(form()->findChild<TRadioGroup *>(QStringLiteral("P3_SELLER_KIND"))->itemIndex(), -1);
        // The first data row of the section's specification grid is emptied too.
        QCOMPARE(form()->findChild<TStringGrid *>(QStringLiteral("SPEC_3"))->Cell(1, 0), QString());
        // Delete: "No" keeps it, "Yes" removes the record and collapses the panel.
        m_dialogs.answers = {QStringLiteral("No")};
        toggle->click();
        QVERIFY(form()->Section3Open());
        m_dialogs.answers = {QStringLiteral("Yes")};
        toggle->click();
        QCOMPARE(m_dialogs.boxes.last(), QStringLiteral("Удалить третий раздел?"));
        QVERIFY(!form()->Section3Open());
        QVERIFY(!form()->Model()->ToXml(true).contains(QLatin1String("sect_3")));
        QCOMPARE(toggle->text(), QStringLiteral("Добавить третий раздел"));
        // Added again: an empty record bound to the fields.
        toggle->click();
        QVERIFY(form()->Section3Open());
        setText(form(), "P3_SELLER_INN", QStringLiteral("7701111111"));
        // The fresh record is bound to the fields, so typing into one shows up at once as an
        // attribute of the sect_3 element.
        QVERIFY(form()->Model()->ToXml(true).contains(QLatin1String("id_seller_3 = \"7701111111\"")));
    }

    // The last declaration listed without a section 3; with none in the demo data the id stays
    // empty and show fails.
    void section3_collapsedWithoutOne()
    {
        QString id;
        for (const Row &r : rows(QString()))
            if (r.value(QStringLiteral("HAS_SECT3")) == u"0")
                id = r.value(QStringLiteral("ID"));
        QVERIFY(show(id));
        QVERIFY(!form()->Model()->ToXml(true).contains(QLatin1String("sect_3")));
        QVERIFY(!form()->Section3Open());
        QVERIFY(!form()->findChild<QPushButton *>(QStringLiteral("BtnClearR3"))->isEnabled());
    }

    // Closing asks only after a change: a plain open and close shows no box, a typed change brings
    // the question.
    void closeQuestion_onlyAfterAChange()
    {
        const QString id = firstId(QStringLiteral("<STATUS>1</STATUS>"));
        QVERIFY(show(id));
        // Nothing was changed, so the window closes without a box.
        form()->reject();
        QVERIFY(!form()->isVisible());
        QVERIFY(m_dialogs.boxes.isEmpty());
        QVERIFY(show(id));
        QLineEdit *name = form()->findChild<QLineEdit *>(QStringLiteral("P1_02_BUYER_NAME"));
        QTest::keyClicks(name, QStringLiteral(" Ltd"));
        // No keeps the window open with the change; the later Yes lets it close without saving.
        m_dialogs.answers = {QStringLiteral("No")};
        form()->findChild<QPushButton *>(QStringLiteral("BtnClose"))->click();
        QVERIFY(form()->isVisible());
        QCOMPARE(m_dialogs.boxes, QStringList{shown(QStringLiteral("Заявление было изменено\n\rВыйти без сохранения?"))});
        m_dialogs.answers = {QStringLiteral("Yes")};
        form()->findChild<QPushButton *>(QStringLiteral("BtnClose"))->click();
        QVERIFY(!form()->isVisible());
    }

    // The date of a declaration moves across the denomination: the message,
    // the headers in the new currency, the items recalculated.
    void currencyChange_recalculatesTheGoods()
    {
        // A new declaration dated before the denomination, so money columns are headed in the old
        // currency.
        QVERIFY(form()->PrepareNewInspectorDeclaration());
        setText(form(), "P1_REG_DATE", QStringLiteral("30.06.2016"));
        form()->show();
        QVERIFY(QTest::qWaitForWindowExposed(form()));
        QVERIFY(form()->GoodsGrid()->model()->headerData(15, Qt::Horizontal).toString().endsWith(QStringLiteral("(BYR)")));
        // Fills the item window inside its modal loop: currency 840, rate 20350, cost 1000, a date
        // and a name, then saves.
        m_dialogs.onItem = [](QWidget *w) {
            auto *win = static_cast<TFrmEdItem *>(w);
            win->SetEditorValue(QStringLiteral("C7"), QStringLiteral("840"));
            setText(win, "C13", QStringLiteral("30.06.2016"));
            setText(win, "C8", QStringLiteral("20350"));
            setText(win, "C6", QStringLiteral("1000"));
            setText(win, "C2", QStringLiteral("Товар"));
            return QStringLiteral("BtnSave");
        };
        form()->AddItemA();
        QCOMPARE(form()->ItemCount(), 1);
        TStringGrid *grid = form()->GoodsGrid();
        // Cost in roubles: 1000 × 20350 = 20 350 000.0; the VAT column holds 20 percent of it, 4
        // 070 000.0; column 8 shows the rate.
        QCOMPARE(grid->Cell(15, 1), QStringLiteral("20 350 000.0"));
        QCOMPARE(grid->Cell(20, 1), QStringLiteral("4 070 000.0"));
        QCOMPARE(grid->Cell(8, 1), QStringLiteral("20 350.0"));

        auto *date = form()->findChild<QLineEdit *>(QStringLiteral("P1_REG_DATE"));
        // The text is set without key events, so editingFinished is emitted by hand to run the
        // window's date handling.
        date->setText(QStringLiteral("01.07.2016"));
        Q_EMIT date->editingFinished();
        QCOMPARE(m_dialogs.boxes.value(0), QStringLiteral("Дата заявления изменена. Необходимо пересчитать товары"));
        QVERIFY(grid->model()->headerData(15, Qt::Horizontal).toString().endsWith(QStringLiteral("(BYN)")));
        QVERIFY(grid->model()->headerData(20, Qt::Horizontal).toString().endsWith(QStringLiteral("(BYN)")));
        // The goods of June are in old roubles: converted at 1 to 10000.
        QCOMPARE(grid->Cell(15, 1), QStringLiteral("2 035.00"));
        QCOMPARE(grid->Cell(20, 1), QStringLiteral("407.00"));
        QCOMPARE(text(form(), "P2_NDS_TOTAL_SUM_TO_PAY"), QStringLiteral("407.00"));
        // Back again: no question when nothing changes.
        m_dialogs.boxes.clear();
        // The date has not moved since the last handling, so no recalculation question appears.
        Q_EMIT date->editingFinished();
        QVERIFY(m_dialogs.boxes.isEmpty());
    }

    // The date field refuses letters, takes either keypad decimal key as the separator, and checks
    // the date when editing ends.
    void dateFields_keysAndCheck()
    {
        QVERIFY(form()->PrepareNewInspectorDeclaration());
        form()->show();
        QVERIFY(QTest::qWaitForWindowExposed(form()));
        auto *date = form()->findChild<TDateEdit *>(QStringLiteral("P1_BUYER_CHIEF_DATE"));
        date->clear();
        date->setFocus();
        // The letter is dropped, so "3a1" shows as "31".
        QTest::keyClicks(date, QStringLiteral("3a1"));
        QCOMPARE(date->text(), QStringLiteral("31"));
        // The keypad's decimal key types the separator, whatever the layout makes of it.
        QTest::keyClick(date, Qt::Key_Comma, Qt::KeypadModifier);
        QTest::keyClicks(date, QStringLiteral("02"));
        QTest::keyClick(date, Qt::Key_Period, Qt::KeypadModifier);
        QTest::keyClicks(date, QStringLiteral("2020"));
        QCOMPARE(date->text(), QStringLiteral("31.02.2020"));
        // 31.02.2020 is no calendar day, so finishing the edit must raise an error balloon.
        Q_EMIT date->editingFinished();
        QTRY_VERIFY(TBalloonHint::current());
        QCOMPARE(TBalloonHint::current()->title(), QStringLiteral("Ошибка"));
        QCOMPARE(TBalloonHint::current()->text(), QStringLiteral("Неверная дата"));
        TBalloonHint::current()->close();
        // Alt+Down opens the calendar; a day chosen in it is the field's text.
        QTest::keyClick(date, Qt::Key_Down, Qt::AltModifier);
        QWidget *popup = date->findChild<QWidget *>(QStringLiteral("DateCalendar"));
        QVERIFY(popup);
        popup->close();
        // The registration marks take no typing.
        auto *regNum = form()->findChild<QLineEdit *>(QStringLiteral("P2_REG_NUM"));
        QTest::keyClicks(regNum, QStringLiteral("123"));
        QCOMPARE(regNum->text(), QString());
    }

    // A radio group holding the focus is tinted light yellow and gives the tint
    // back on leaving; one wheel notch over the form scrolls five lines.
    void focusTintAndWheelStep()
    {
        QVERIFY(form()->PrepareNewInspectorDeclaration());
        form()->show();
        form()->activateWindow();
        // The window must be active, otherwise focus changes do not reach the radio group.
        QVERIFY(QTest::qWaitForWindowActive(form()));
        auto *group = form()->findChild<TRadioGroup *>(QStringLiteral("version_reason_id"));
        QVERIFY(group && group->isVisible() && group->itemIndex() >= 0);
        const QColor window = form()->palette().color(QPalette::Window);
        group->button(group->itemIndex())->setFocus(Qt::TabFocusReason);
        // Focus arrives through events, so the tint is waited for; the colour is light yellow,
        // 255, 255, 128.
        QTRY_VERIFY(group->autoFillBackground());
        QCOMPARE(group->palette().color(QPalette::Window), QColor(255, 255, 128));
        form()->findChild<QLineEdit *>(QStringLiteral("P1_02_BUYER_NAME"))->setFocus(Qt::TabFocusReason);
        // Moving focus to a line edit must switch the fill off and give back the window's own
        // colour.
        QTRY_VERIFY(!group->autoFillBackground());
        QCOMPARE(group->palette().color(QPalette::Window), window);

        auto *scroll = form()->findChild<QScrollArea *>(QStringLiteral("ScrollBox"));
        QScrollBar *bar = scroll->verticalScrollBar();
        // The form must scroll more than twenty steps, so the fifteen-step position below is
        // reached without clamping.
        QVERIFY(bar->maximum() > 20 * bar->singleStep());
        bar->setValue(0);
        // Qt scrolls three lines a notch by itself; the form scrolls five.
        QWidget *viewport = scroll->viewport();
        // Sends one wheel event to the viewport near its top middle; 120 is one notch and negative
        // values scroll down.
        auto turn = [viewport](int delta) {
            const QPointF at(viewport->width() / 2.0, 10);
            QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &wheel);
        };
        // One notch down moves 5 steps; two notches 10 more, to 15; one notch up back 5, to 10.
        turn(-120);
        QCOMPARE(bar->value(), 5 * bar->singleStep());
        turn(-240);
        QCOMPARE(bar->value(), 15 * bar->singleStep());
        turn(120);
        QCOMPARE(bar->value(), 10 * bar->singleStep());
    }

    // Each excise type: the fields it shows and what it computes (a typed
    // rate is kept; the units come from the service).
    void itemWindow_exciseTypes_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("typed");   // name=value
        QTest::addColumn<QStringList>("expected"); // name=value
        // Cost 100 at rate 2.5 is 250: base 50 × rate 1.2 gives excise 60.00, 250 + 60 = 310.00,
        // and VAT at 20 percent is 62.00.
        QTest::newRow("1 specific") << 1 << QStringList{"C14", "C16", "FIXED_EXS_UNIT_CODE", "C19"}
                                    << QStringList{"C14=50", "C16=1.2"}
                                    << QStringList{"C19=60.00", "C15=310.00", "C20=62.00"};
        // The base becomes the cost in roubles, 250.00; 10 percent of it is 25.00 excise, 275.00
        // with it and 55.00 VAT.
        QTest::newRow("2 ad valorem") << 2 << QStringList{"C14", "C17", "C19"} << QStringList{"C17=10"}
                                      << QStringList{"C14=250.00", "C19=25.00", "C15=275.00", "C20=55.00"};
        QTest::newRow("3 exemption") << 3 << QStringList{"C14"} << QStringList{"C14=100"}
                                     << QStringList{"C19=", "C15=250.00", "C20=50.00"};
        // A typed excise of 10.50 is added to the cost: 260.50, and 20 percent of that is 52.10.
        QTest::newRow("4 paid elsewhere") << 4 << QStringList{"C19"} << QStringList{"C19=10.50"}
                                          << QStringList{"C15=260.50", "C20=52.10"};
        // With no excise the excise field stays empty and disabled, and the totals are those of
        // the cost alone.
        QTest::newRow("5 none") << 5 << QStringList{"C19"} << QStringList{} << QStringList{"C19=", "C15=250.00", "C20=50.00"};
    }
    void itemWindow_exciseTypes()
    {
        QFETCH(int, type);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, typed);
        QFETCH(QStringList, expected);
        QVERIFY(form()->PrepareNewInspectorDeclaration());
        // A date after the denomination, so the item's sums come out in the new currency.
        setText(form(), "P1_REG_DATE", QStringLiteral("01.07.2016"));
        // An empty goods item is added to the model and opened at row 0.
        TMnsAttribute *goods = goods::GoodsContainer(*form()->Model());
        goods->AddChild();
        openItem(0);
        TFrmEdItem *w = item();
        w->SetEditorValue(QStringLiteral("C7"), QStringLiteral("840"));
        setText(w, "C8", QStringLiteral("2.5"));
        setText(w, "C13", QStringLiteral("05.07.2016"));
        QCOMPARE(text(w, "C8"), QStringLiteral("2.5")); // typed: kept
        // The units per rate come back as 1 for this currency.
        QCOMPARE(text(w, "kol_unit"), QStringLiteral("1"));
        setText(w, "C6", QStringLiteral("100"));
        // Types 1 to 5 sit on buttons 0 to 4 of the group.
        child<TRadioGroup>(w, "EXC_TYPE")->button(type - 1)->click();
        // Each field stands in a row widget named Row plus the field name; only the listed rows
        // may be visible.
        for (const char *row : {"C14", "C16", "FIXED_EXS_UNIT_CODE", "C17", "C19"})
            QVERIFY2(w->findChild<QWidget *>(QStringLiteral("Row") + QLatin1String(row))->isVisible() == shown.contains(QLatin1String(row)), row);
        QCOMPARE(w->field(QStringLiteral("C19"))->isEnabled(), type != 5);
        for (const QString &t : typed)
            setText(w, t.section(u'=', 0, 0).toLatin1().constData(), t.section(u'=', 1));
        for (const QString &e : expected)
            QCOMPARE(text(w, e.section(u'=', 0, 0).toLatin1().constData()), e.section(u'=', 1));
        // Save copies the editor into the item and EditorToItem writes it back to the model, where
        // the chosen type must appear.
        QVERIFY(w->Save());
        form()->EditorToItem();
        QCOMPARE(goods->ChildObjects().Object(0)->FindByTag(QStringLiteral("excise_type"))->GetText(), QString::number(type));
    }

    void itemWindow_vatTypes()
    {
        // The item is priced like the excise test: cost 100 at rate 2.5, so 250 in the new
        // currency.
        QVERIFY(form()->PrepareNewInspectorDeclaration());
        setText(form(), "P1_REG_DATE", QStringLiteral("01.07.2016"));
        goods::GoodsContainer(*form()->Model())->AddChild();
        openItem(0);
        TFrmEdItem *w = item();
        w->SetEditorValue(QStringLiteral("C7"), QStringLiteral("840"));
        setText(w, "C8", QStringLiteral("2.5"));
        setText(w, "C13", QStringLiteral("05.07.2016"));
        setText(w, "C6", QStringLiteral("100"));
        auto *vat = child<TRadioGroup>(w, "gbNdsType");
        QCOMPARE(text(w, "C18"), QStringLiteral("20.0")); // the standard rate of a new item
        // The zero rate: the field shows 0.0, is locked, and the VAT is 0.00.
        vat->button(0)->click();
        QCOMPARE(text(w, "C18"), QStringLiteral("0.0"));
        QVERIFY(!w->field(QStringLiteral("C18"))->isEnabled());
        QCOMPARE(text(w, "C20"), QStringLiteral("0.00"));
        // The reduced rate: 10.0 locked, VAT 10 percent of 250 = 25.00.
        vat->button(1)->click();
        QCOMPARE(text(w, "C18"), QStringLiteral("10.0"));
        QVERIFY(!w->field(QStringLiteral("C18"))->isEnabled());
        QCOMPARE(text(w, "C20"), QStringLiteral("25.00"));
        // The last type unlocks the field; a typed 20 gives 50.00.
        vat->button(2)->click();
        QVERIFY(w->field(QStringLiteral("C18"))->isEnabled());
        setText(w, "C18", QStringLiteral("20"));
        QCOMPARE(text(w, "C20"), QStringLiteral("50.00"));
        // A commodity code of the reduced rates: the rate follows when the field is left.
        auto *code = child<TClSlMtEdit>(w, "C3");
        // Setting the code alone does nothing; the rate follows only when editingFinished is
        // emitted.
        code->setValue(QStringLiteral("0401"));
        Q_EMIT code->editingFinished();
        QCOMPARE(text(w, "C18"), QStringLiteral("10.0"));
        QCOMPARE(text(w, "C20"), QStringLiteral("25.00"));
        QVERIFY(w->Save());
        form()->EditorToItem();
        // After the code set the reduced rate, the stored VAT type reads 0.
        QCOMPARE(goods::GoodsContainer(*form()->Model())->ChildObjects().Object(0)->FindByTag(QStringLiteral("nds_type"))->GetText(),
                 QStringLiteral("0"));
    }

    // A goods row whose VAT rate is not 20 takes the colours of the settings.
    void goodsRows_uncommonRateColoured()
    {
        // Row colour 255 is expected to paint the row pure red; only the row colour is reset at
        // the end.
        m_session->dm->writeString(QStringLiteral("TFrmOpt"), QStringLiteral("UNCOMMON_NDS_RATE_ColorRow"), QStringLiteral("255"));
        m_session->dm->writeString(QStringLiteral("TFrmOpt"), QStringLiteral("UNCOMMON_NDS_RATE_ColorFont"), QStringLiteral("0"));
        QString id;
        // The last primary status 1 declaration with at least two items.
        for (const Row &r : rows(QStringLiteral("<STATUS>1</STATUS><VERSION_REASON_ID>1</VERSION_REASON_ID>")))
            if (r.value(QStringLiteral("ITEMS_COUNT")).toInt() >= 2)
                id = r.value(QStringLiteral("ID"));
        QVERIFY(show(id));
        TStringGrid *grid = form()->GoodsGrid();
        // Column 18 is the rate: row 1 gets 10.0 and row 2 the common 20.
        grid->SetCell(18, 1, QStringLiteral("10.0"));
        grid->SetCell(18, 2, QStringLiteral("20"));
        // The current cell moves to row 0 and the selection is cleared, so the highlight does not
        // cover the rows sampled.
        grid->setCurrentIndex(grid->model()->index(0, 0)); // no selection over the rows looked at
        grid->clearSelection();
        const QImage image = grid->viewport()->grab().toImage();
        // Samples the pixel two pixels inside the top-right corner of the column 5 cell, clear of
        // text and grid lines.
        auto background = [&](int row) { return image.pixelColor(grid->visualRect(grid->model()->index(row, 5)).topRight() + QPoint(-2, 2)); };
        QCOMPARE(background(1), QColor(Qt::red));
        QVERIFY(background(2) != QColor(Qt::red));
        m_session->dm->writeString(QStringLiteral("TFrmOpt"), QStringLiteral("UNCOMMON_NDS_RATE_ColorRow"), QString());
    }

    // Decimal fields take digits and one point; with the fraction full no more
    // keys after the point, while the whole part still takes them.
    void itemWindow_decimalFields_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        // Cost keeps two decimals: the third one is refused.
        QTest::newRow("cost: two decimals") << "C6" << "12.345" << "12.34";
        QTest::newRow("cost: letters refused") << "C6" << "1a2" << "12";
        QTest::newRow("rate: four decimals") << "C8" << "2.123456" << "2.1234";
        QTest::newRow("quantity: six decimals") << "C5" << "1.12345678" << "1.123456";
        QTest::newRow("excise base: any decimals") << "C14" << "1.12345678" << "1.12345678";
        // A second point is refused and the digits after it still land in the fraction: "1.2.3"
        // becomes "1.23".
        QTest::newRow("one point only") << "C6" << "1.2.3" << "1.23";
    }
    void itemWindow_decimalFields()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QVERIFY(form()->PrepareNewInspectorDeclaration());
        goods::GoodsContainer(*form()->Model())->AddChild();
        openItem(0);
        // The specific excise type shows the excise base field checked in the last row.
        child<TRadioGroup>(item(), "EXC_TYPE")->button(0)->click(); // the excise base shown
        auto *e = item()->findChild<QLineEdit *>(field);
        e->clear();
        QTest::keyClicks(e, typed);
        QCOMPARE(e->text(), shown);
        // The whole part still grows with a full fraction.
        e->setCursorPosition(0);
        QTest::keyClick(e, Qt::Key_9);
        QCOMPARE(e->text(), QStringLiteral("9") + shown);
    }

    // The rate of a day the user has not typed comes from the service's rates
    // table and is kept in the cache; a typed rate stays when the day changes.
    void itemWindow_rateFromTheService()
    {
        // The expected rate is asked from the service directly, for currency 978 on 05.07.2016,
        // before the window asks.
        const velaris::test::AnswerDoc expected(m_ws.getExchangeRateByDate(
            QStringLiteral("<params><user_id>%1</user_id><currency_code>978</currency_code><exchange_date>05.07.2016</exchange_date></params>")
                .arg(m_uid)));
        QVERIFY(!expected.value("rate").isEmpty());
        QVERIFY(form()->PrepareNewInspectorDeclaration());
        setText(form(), "P1_REG_DATE", QStringLiteral("01.07.2016"));
        goods::GoodsContainer(*form()->Model())->AddChild();
        openItem(0);
        TFrmEdItem *w = item();
        setText(w, "C13", QStringLiteral("05.07.2016"));
        // The day is set before the currency, so the rate is fetched for that day.
        w->SetEditorValue(QStringLiteral("C7"), QStringLiteral("978"));
        // Both sides are brought to one plain number form, so formatting alone cannot make them
        // differ.
        QCOMPARE(PlainNumber(text(w, "C8")), NumberText(expected.value("rate"), nsNormalise));
        QCOMPARE(text(w, "kol_unit"), expected.value("count"));
        TMemTable &cache = form()->Rates().Cache();
        // A found row has an index of 0 or more; the cache must also have been written to its
        // file.
        QVERIFY(goods::CachedRateRow(cache, QStringLiteral("978"), QStringLiteral("05.07.2016")) >= 0);
        QVERIFY(QFile::exists(form()->Rates().CachePath()));
        // Typed over, the rate stays when the day moves.
        setText(w, "C8", QStringLiteral("3.3333"));
        setText(w, "C13", QStringLiteral("06.07.2016"));
        QCOMPARE(text(w, "C8"), QStringLiteral("3.3333"));
        // A currency the service has no rate for leaves the rate empty, without a box.
        setText(w, "C8", QString());
        w->SetEditorValue(QStringLiteral("C7"), QStringLiteral("999"));
        QCOMPARE(text(w, "C8"), QString());
        QVERIFY(m_dialogs.boxes.isEmpty());
    }

    // The transport documents: added through the record window (its checks
    // first), edited, deleted; stored with the item and shown joined in the grid.
    void itemWindow_transportDocuments()
    {
        // The declaration window is shown so the item window and the record windows have a shown
        // parent.
        QVERIFY(form()->PrepareNewInspectorDeclaration());
        form()->show();
        QVERIFY(QTest::qWaitForWindowExposed(form()));
        goods::GoodsContainer(*form()->Model())->AddChild();
        openItem(0);
        TFrmEdItem *w = item();
        QTableWidget *list = w->TransportList();
        // The list starts with one row, and the first document saved takes that row instead of
        // adding a second.
        QCOMPARE(list->rowCount(), 1);
        int visits = 0;
        bool busy = false; // the record window is seen again when a message box over it closes
        QStringList titles;
        // Each record window shown is handled by visit number: the first runs the refused saves,
        // the second adds a document, the third is cancelled, the fourth edits.
        m_dialogs.onSpec = [&](QWidget *spec) -> QString {
            // While busy, re-sightings under a refusal box are answered with an empty name, and
            // the timer below drives the window.
            if (busy)
                return {};
            // Titles are collected to tell input windows from the editing one.
            titles << spec->windowTitle();
            ++visits;
            if (visits == 1) { // nothing typed: refused, then the number alone: refused again
                busy = true;
                // Out of the driver's own call, so that it answers the boxes these clicks show.
                QTimer::singleShot(0, spec, [spec, &busy] {
                    auto *save = spec->findChild<QPushButton *>(QStringLiteral("BtnSave"));
                    save->click();
                    spec->findChild<QLineEdit *>(QStringLiteral("EdNumSpec"))->setText(QStringLiteral("CMR 1"));
                    save->click();
                    spec->findChild<QLineEdit *>(QStringLiteral("EdDate"))->setText(QStringLiteral("01.07.2016"));
                    // Cleared just before the last click, whose save succeeds with number and date
                    // both filled.
                    busy = false;
                    save->click();
                });
                // Nothing to press now; the queued timer clicks the window's buttons from inside
                // its own loop.
                return QString();
            }
            if (visits == 2) {
                spec->findChild<QLineEdit *>(QStringLiteral("EdNumSpec"))->setText(QStringLiteral("CMR 2"));
                spec->findChild<QLineEdit *>(QStringLiteral("EdDate"))->setText(QStringLiteral("02.07.2016"));
                return QStringLiteral("BtnSave");
            }
            if (visits == 3)
                return QStringLiteral("BtnCancel"); // a third one, cancelled
            spec->findChild<QLineEdit *>(QStringLiteral("EdNumSpec"))->setText(QStringLiteral("CMR 2/1"));
            return QStringLiteral("BtnSave");
        };
        w->AddTransportDocument();
        // The refusals come in order: first the missing number, then the missing date.
        QCOMPARE(m_dialogs.boxes, (QStringList{QStringLiteral("Не заполнен номер"), QStringLiteral("Не заполнена дата")}));
        QCOMPARE(list->rowCount(), 1);
        QCOMPARE(list->item(0, 1)->text(), QStringLiteral("CMR 1"));
        w->AddTransportDocument();
        QCOMPARE(list->rowCount(), 2);
        w->AddTransportDocument();
        QCOMPARE(list->rowCount(), 2);
        // Row 1 is selected, so editing opens the second document; only its number changes, its
        // date stays.
        list->setCurrentCell(1, 1);
        w->EditTransportDocument();
        QCOMPARE(list->item(1, 1)->text(), QStringLiteral("CMR 2/1"));
        QCOMPARE(titles, (QStringList{QStringLiteral("Ввод ТТД"), QStringLiteral("Ввод ТТД"), QStringLiteral("Ввод ТТД"),
                                      QStringLiteral("Редактирование ТТД")}));
        QVERIFY(w->Save());
        form()->EditorToItem();
        TStringGrid *grid = form()->GoodsGrid();
        // Documents are joined in the grid, each followed by "; ", the last one included.
        QCOMPARE(grid->Cell(9, 1), QStringLiteral("CMR 1; CMR 2/1; "));
        QCOMPARE(grid->Cell(10, 1), QStringLiteral("01.07.2016; 02.07.2016; "));
        // One deleted: the one left stands alone.
        openItem(0);
        list->setCurrentCell(0, 1);
        w->DeleteTransportDocument();
        QCOMPARE(list->rowCount(), 1);
        QVERIFY(w->Save());
        form()->EditorToItem();
        QCOMPARE(grid->Cell(9, 1), QStringLiteral("CMR 2/1"));
        const QString xml = form()->Model()->ToXml(false);
        // The stored item holds exactly one transdocs element.
        QCOMPARE(xml.count(QLatin1String("<transdocs")), 1);
    }

    // Cancel after "Добавить" takes the new item away; cancel after Enter on
    // the grid leaves every item in place; the grid's double click opens too.
    void itemCommands_cancel()
    {
        // A primary status 1 declaration with items; every cancelled command must leave its XML
        // unchanged.
        QVERIFY(show(firstId(QStringLiteral("<STATUS>1</STATUS><VERSION_REASON_ID>1</VERSION_REASON_ID>"))));
        const int count = form()->ItemCount();
        QVERIFY(count > 0);
        const QString before = form()->Model()->ToXml(true);
        int opened = 0;
        // Counts openings of the item window and cancels each.
        m_dialogs.onItem = [&](QWidget *) {
            ++opened;
            return QStringLiteral("BtnCancel");
        };
        // A new item cancelled is removed again, so the count is unchanged.
        form()->findChild<QPushButton *>(QStringLiteral("BtnAddItem"))->click();
        QCOMPARE(opened, 1);
        QCOMPARE(form()->ItemCount(), count);
        TStringGrid *grid = form()->GoodsGrid();
        // Enter on a grid row opens that item; cancelling leaves it in place.
        grid->setCurrentIndex(grid->model()->index(1, 2));
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Return);
        QCOMPARE(opened, 2);
        QCOMPARE(form()->ItemCount(), count);
        // The single click first, then the double click, as a user would do it.
        const QPoint at = grid->visualRect(grid->model()->index(1, 2)).center();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(opened, 3);
        QCOMPARE(form()->Model()->ToXml(true), before);
        // "Добавить текущую": a copy numbered last; cancelled, it goes.
        m_dialogs.onItem = [&](QWidget *w) {
            ++opened;
            return text(w, "C1") == QString::number(count + 1) ? QStringLiteral("BtnSave") : QStringLiteral("BtnCancel");
        };
        // The copy is added last and carries the same column 2 as the first row.
        form()->AddCurrentA();
        QCOMPARE(form()->ItemCount(), count + 1);
        QCOMPARE(grid->Cell(2, count + 1), grid->Cell(2, 1));
        // Delete asks first; the rows are numbered again.
        m_dialogs.answers = {QStringLiteral("Yes")};
        form()->DeleteItemA();
        QCOMPARE(m_dialogs.boxes.last(), QStringLiteral("Удалить?"));
        QCOMPARE(form()->ItemCount(), count);
    }

    // An unreadable sum is left out of its total and marks its item; the other rows still count.
    void totals_skipAnUnreadableCell()
    {
        QVERIFY(show(firstId(QStringLiteral("<STATUS>1</STATUS><VERSION_REASON_ID>1</VERSION_REASON_ID>"))));
        TMnsAttribute *goods = goods::GoodsContainer(*form()->Model());
        const int count = goods->ChildObjects().Count();
        TStringGrid *grid = form()->GoodsGrid();
        // Every existing item gets 10.40 in column 20, the column the total to pay sums.
        for (int i = 0; i < count; ++i)
            grid->SetCell(20, 1 + i, QStringLiteral("10.40"));
        goods->AddChild();
        // A sum with a comma and a letter cannot be read as a number, so it is left out of the
        // total.
        grid->SetCell(20, 1 + count, QStringLiteral("12,3а"));
        goods->AddChild();
        grid->SetCell(20, 2 + count, QStringLiteral("20.30"));
        form()->RecomputeTotals();
        // For example three items give 10.40 × 3 + 20.30 = 51.50.
        const double expected = 10.40 * count + 20.30;
        QCOMPARE(text(form(), "P2_NDS_TOTAL_SUM_TO_PAY"), CentsText((long double)(expected)));
        // The unreadable item's column attribute carries an error until the cell holds a number
        // again.
        TMnsAttribute *broken = goods::GoodsColumn(*goods->ChildObjects().Object(count), 20);
        QVERIFY(!broken->Error().isEmpty());
        grid->SetCell(20, 1 + count, QStringLiteral("1"));
        form()->RecomputeTotals();
        QCOMPARE(broken->Error(), QString());
        // The totals stand under their columns and follow the grid's scrolling.
        auto *vat = form()->findChild<QLineEdit *>(QStringLiteral("P2_NDS_TOTAL_SUM_TO_PAY"));
        auto *cost = form()->findChild<QLineEdit *>(QStringLiteral("sum_6"));
        // Scrolled fully left, the cost total is visible and the VAT total, beyond the right edge,
        // is hidden.
        grid->horizontalScrollBar()->setValue(0);
        QVERIFY(cost->isVisible());
        QVERIFY(!vat->isVisible()); // its column is beyond the right edge
        grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
        QVERIFY(vat->isVisible());
        QVERIFY(!cost->isVisible()); // its column scrolled off to the left
        // The total's width equals its column's and its left edge lines up with the column in
        // window coordinates.
        QCOMPARE(vat->width(), grid->columnWidth(20));
        QCOMPARE(vat->mapTo(form(), QPoint(0, 0)).x(),
                 grid->viewport()->mapTo(form(), QPoint(grid->columnViewportPosition(20), 0)).x());
    }

    // Making a declaration of the district the working one: the question,
    // the service, the list row and the status line.
    void setWorkStatus_throughTheService()
    {
        // The search runs first so the result table holds a row that RefreshSearchById can bring
        // up to date.
        TFrmSearch *search = m_session->ws->FrmSearch();
        search->Search();
        const QString id = firstId(QStringLiteral("<STATUS>2</STATUS>"));
        QVERIFY(!id.isEmpty());
        search->RefreshSearchById(id);
        QVERIFY(show(id));
        auto *button = form()->findChild<QPushButton *>(QStringLiteral("BtnSetWorkStatus"));
        QVERIFY(button->isEnabled());
        // No leaves the status at 2; Yes asks the service, and the status becomes 1.
        m_dialogs.answers = {QStringLiteral("No")};
        button->click();
        QCOMPARE(form()->Status(), QStringLiteral("2"));
        m_dialogs.answers = {QStringLiteral("Yes")};
        button->click();
        QCOMPARE(m_dialogs.boxes, (QStringList{QStringLiteral("Сделать заявление рабочим в районе?"),
                                               QStringLiteral("Сделать заявление рабочим в районе?")}));
        QCOMPARE(form()->Status(), QStringLiteral("1"));
        // At status 1 the button is disabled, the list row shows 1 and the service stored 1.
        QVERIFY(!button->isEnabled());
        QCOMPARE(search->ResultTable()->Value(QStringLiteral("STATUS")).trimmed(), QStringLiteral("1"));
        const velaris::test::AnswerDoc stored(m_ws.loadFromDBById(
            1, QStringLiteral("<operation><user_id>%1</user_id><id>%2</id></operation>").arg(m_uid, id)));
        QCOMPARE(stored.value("status"), QStringLiteral("1"));
    }

    // A declaration opened from a file is checked once per opening, not on
    // every activation of the window; a primary one may become any version.
    void fileOpened_checkedOncePerOpening()
    {
        // The logic check is replaced by a counter, so runs are counted instead of performed.
        int checks = 0;
        form()->RunLogicCheck = [&checks] { ++checks; };
        // The file comes from the folder named by VELARIS_TEST_DATA.
        const QString path = qEnvironmentVariable("VELARIS_TEST_DATA") + QStringLiteral("/declarations/goods.xml");
        QVERIFY(form()->OpenFile(path));
        form()->show();
        QVERIFY(QTest::qWaitForWindowExposed(form()));
        QCOMPARE(checks, 1);
        QCOMPARE(form()->windowTitle(), QStringLiteral("Ввод и редактирование заявления"));
        // The item window over it and back: the window is activated again, not opened.
        openItem(0);
        item()->done(QDialog::Rejected);
        form()->activateWindow();
        QApplication::processEvents();
        form()->hide();
        form()->show();
        QVERIFY(QTest::qWaitForWindowExposed(form()));
        QCOMPARE(checks, 1);
        // The choice of the version is free: turned into a replacement, number and date are typed anew.
        auto *radio = form()->findChild<TRadioGroup *>(QStringLiteral("version_reason_id"));
        // A primary declaration from a file may be turned into any version, so all four buttons
        // are enabled.
        for (int i = 0; i < 4; ++i)
            QVERIFY(radio->button(i)->isEnabled());
        QCOMPARE(text(form(), "DOCUMENT_NUMBER"), QStringLiteral("5"));
        // Button 1 switches to a replacement, which clears the document number and the date.
        radio->button(1)->click();
        QCOMPARE(text(form(), "DOCUMENT_NUMBER"), QString());
        QCOMPARE(text(form(), "P1_REG_DATE"), QString());
        QCOMPARE(form()->findChild<QLabel *>(QStringLiteral("LbRPMode"))->text(), QStringLiteral("Режим замены ранее представленного."));
        // Closed and opened again from the file: a new opening runs the check a second time.
        closeWindow();
        QVERIFY(form()->OpenFile(path));
        form()->show();
        QVERIFY(QTest::qWaitForWindowExposed(form()));
        QCOMPARE(checks, 2);
        // The counter lambda captures a local by reference, so it is removed before the local goes
        // out of scope.
        form()->RunLogicCheck = nullptr;
    }

    // A seeded declaration with goods and section 3, opened as the inspector
    // sees it, and its first item; with VELARIS_SCREENSHOT_DIR set the window
    // and the item window are saved as pictures there
    // (scripts/screenshot-declaration.sh runs this under a virtual X server).
    void pictures_declarationWithGoodsAndSection3()
    {
        QString id;
        int most = 0;
        // The declaration with section 3 and the most items; the strict comparison keeps the first
        // of equal counts.
        for (const Row &r : rows(QStringLiteral("<HAS_SECT3>1</HAS_SECT3>")))
            if (const int n = r.value(QStringLiteral("ITEMS_COUNT")).toInt(); n > most) {
                most = n;
                id = r.value(QStringLiteral("ID"));
            }
        QVERIFY(!id.isEmpty());
        QVERIFY(show(id));
        QVERIFY(form()->Section3Open());
        QVERIFY(form()->ItemCount() >= 3);
        QVERIFY(!text(form(), "P1_SELLER_INN").isEmpty());
        const QString folder = qEnvironmentVariable("VELARIS_SCREENSHOT_DIR");
        // Saves only when the folder is set; a failed save fails the test from inside the lambda.
        auto save = [&folder](QWidget *w, const char *name) {
            if (!folder.isEmpty())
                QVERIFY(w->grab().save(QDir(folder).filePath(QLatin1String(name))));
        };
        // A fixed size so the pictures come out the same on every run.
        form()->resize(1240, 860);
        QApplication::processEvents();
        save(form(), "declaration-head.png");
        auto *scroll = form()->findChild<QScrollArea *>(QStringLiteral("ScrollBox"));
        auto scrollTo = [&](const char *panel) {
            QWidget *w = form()->findChild<QWidget *>(QLatin1String(panel));
            // Scrolls so the panel's top is 8 pixels below the view's top; a position above 0
            // proves it moved.
            scroll->verticalScrollBar()->setValue(w->mapTo(form()->ScrollBox(), QPoint(0, 0)).y() - 8);
            QApplication::processEvents();
            QVERIFY(scroll->verticalScrollBar()->value() > 0);
        };
        scrollTo("PnlGoods");
        save(form(), "declaration-goods.png");
        scrollTo("PnlR2");
        save(form(), "declaration-section3.png");
        openItem(0);
        // Gives the item window time to paint before it is grabbed.
        QTest::qWait(100);
        QVERIFY(!text(item(), "C2").isEmpty());
        save(item(), "item.png");
        item()->done(QDialog::Rejected);
    }

    // A new declaration of the inspector: the date of today, no id, the item buttons shown.
    void newInspectorDeclaration()
    {
        // The action must be visible to the inspector before it is triggered.
        QAction *action = m_session->ws->FrmSearch()->findChild<QAction *>(QStringLiteral("NewDeclA"));
        QVERIFY(action->isVisible());
        QString date, id, presentType;
        bool items = false;
        // Reads the new window's fields inside its modal loop and closes it.
        m_dialogs.onForm = [&](QWidget *w) {
            auto *f = static_cast<TFormTv *>(w);
            date = text(f, "P1_REG_DATE");
            id = f->DeclarationId();
            presentType = text(f, "PRESENT_TYPE");
            items = f->findChild<QWidget *>(QStringLiteral("PnlItemButtons"))->isVisible();
            return QStringLiteral("BtnClose");
        };
        action->trigger();
        // Waits for the hand to run; the date must be today in day.month.year form.
        QTRY_COMPARE(date, QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
        QCOMPARE(id, QString());
        QCOMPARE(presentType, QStringLiteral("1"));
        QVERIFY(items);
    }
};

// Builds the test program's main with a QApplication; the moc include is needed because the
// Q_OBJECT class is in this file.
QTEST_MAIN(TestDeclarationWindow)
#include "test_declaration_window.moc"
