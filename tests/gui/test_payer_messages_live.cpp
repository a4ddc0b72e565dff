// Notifications and messages to payers on the real workstation against a real
// velaris-server with demo data: the notification of a declaration recorded
// and its notice printed (a second one refused without a word), a message to
// the declaration's payer and to a payer found by UNP, read back from the
// server's outbox, the formalized-message book (empty, added to, picked from,
// deleted from); and the payer mode's mail command with the mail program
// replaced (present, and none set up).
#include "ModalDriver.h"
#include "ServerProcess.h"
#include "app/Workstation.h"
#include "base/AppHome.h"
#include "base/DataModule.h"
#include "controls/GuiMessenger.h"
#include "declaration/DeclarationFormat.h"
#include "declaration/gui/DeclarationWindow.h"
#include "document/MemTable.h"
#include "payer/PayerMail.h"
#include "report/PdfOutput.h"
#include "search/SearchWindow.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace velaris;
using namespace velaris::gui;

namespace {

// Extracts text with the external pdftotext tool, waiting up to 60 seconds. Runs of whitespace are
// collapsed, so phrases broken across lines still match contains. If the tool fails to start, the
// result is empty.
QString pdfText(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

QString dataPath(const QString &relative) { return qEnvironmentVariable("VELARIS_TEST_DATA") + u'/' + relative; }

// Owns one sign-in's home folder, TDMTv and workstation. Members are destroyed in reverse order,
// so the workstation goes before the TDMTv it was built on, and the folder goes last.
struct Session {
    std::unique_ptr<QTemporaryDir> home = std::make_unique<QTemporaryDir>();
    std::unique_ptr<TDMTv> dm;
    std::unique_ptr<TWorkstation> ws;
};

// Runs work once the dialog's modal loop runs.
void later(QWidget *dialog, std::function<void()> work) { QTimer::singleShot(0, dialog, std::move(work)); }

// Returns null when no child of that type and name exists.
template <class T> T *child(QWidget *w, const char *name) { return w->findChild<T *>(QLatin1String(name)); }

void click(QWidget *w, const char *name) { QTest::mouseClick(child<QPushButton>(w, name), Qt::LeftButton); }

} // namespace

// The server process, the signed-in clients and the modal driver last for the whole run; cleanup
// empties only the per-test callbacks and records.
class TestPayerMessagesLive : public QObject
{
    Q_OBJECT

    velaris::test::ServerProcess m_server;
    // Built after m_server, which it takes, because members are initialised in declaration order.
    velaris::test::SignedInClients m_clients{m_server};
    TGuiMessenger m_messenger;
    QTemporaryDir m_tmp;
    // The user the login dialog is filled with; signIn sets it before the workstation starts.
    QString m_user;
    // The text of every message box the driver answered, in order.
    QStringList m_boxes;
    // Paths given to the PDF opener, which records them instead of opening them.
    QStringList m_opened;
    // What to do with a window of ours, by its object name (the declaration window is "FormTv").
    QHash<QString, std::function<void(QWidget *)>> m_on;
    // Login dialogs get m_user and that user's server password and are confirmed with BtnOk.
    // Windows named in m_on get their work queued once. Anything else counts as a message box: it
    // is recorded and answered Yes when it has such a button, otherwise OK.
    ModalDriver m_driver{[this](QWidget *dialog, const ModalDriver::Seen &seen) -> QString {
        if (dialog->objectName() == u"FrmLogin") {
            child<QLineEdit>(dialog, "EdUserName")->setText(m_user);
            child<QLineEdit>(dialog, "EdPassword")->setText(m_server.password(m_user));
            return QStringLiteral("BtnOk");
        }
        if (m_on.contains(dialog->objectName())) {
            // Seen again once a message box over it has gone: its work is already under way.
            if (!dialog->property("driven").toBool()) {
                // The property marks the window, so its work is queued only the first time it is
                // seen.
                dialog->setProperty("driven", true);
                // The work is copied out of m_on when it is queued, so later changes to m_on do
                // not affect it.
                later(dialog, [this, dialog, work = m_on.value(dialog->objectName())] { work(dialog); });
            }
            // No button name: the window is left to the queued work.
            return QString();
        }
        m_boxes << seen.text;
        return dialog->findChild<QAbstractButton *>(QStringLiteral("Yes")) ? QStringLiteral("Yes") : QStringLiteral("OK");
    }};

    // Writes a service-mode ini that points at the test server, with NeedUpdate off, before the
    // TDMTv is built. Returns null when InitWork fails.
    std::unique_ptr<Session> signIn(const QString &user)
    {
        auto s = std::make_unique<Session>();
        {
            QSettings ini(s->home->filePath(QStringLiteral("velaris.ini")), QSettings::IniFormat);
            ini.setValue(QStringLiteral("DMTv/TypeWork"), QStringLiteral("Service"));
            ini.setValue(QStringLiteral("DMTv/DefUrl"), m_server.url());
            ini.setValue(QStringLiteral("DMTv/DefWsdl"), m_server.url() + QStringLiteral("?wsdl"));
            ini.setValue(QStringLiteral("DMTv/NeedUpdate"), 0);
        }
        m_user = user;
        TDMTv::Options o;
        o.homeFolder = s->home->path();
        o.libraryFolder = QStringLiteral(VELARIS_LIB_DIR);
        s->dm = std::make_unique<TDMTv>(o);
        s->ws = std::make_unique<TWorkstation>(*s->dm);
        if (!s->ws->InitWork())
            return nullptr;
        // Only reached after a successful InitWork.
        s->ws->finishStart(true);
        return s;
    }

    // Opens the first row of the main list that fits, through "Редактировать заявление"; its fields by name.
    QHash<QString, QString> openFromList(Session &s, const std::function<bool(TMemTable &)> &fits)
    {
        // Returns an empty hash when the search window never appears or no row fits.
        TFrmSearch *search = s.ws->FrmSearch();
        if (!QTest::qWaitForWindowExposed(search))
            return {};
        search->Search();
        QTableView *grid = search->SrchGrd();
        TMemTable *result = search->ResultTable();
        for (int r = 0; r < grid->model()->rowCount(); ++r) {
            // Making a row current is what moves the result table onto it, so fits and Value read
            // that row.
            grid->setCurrentIndex(grid->model()->index(r, grid->horizontalHeader()->logicalIndex(0)));
            if (!fits(*result))
                continue;
            QHash<QString, QString> row;
            for (const char *f : {"ID", "DOCUMENT_NUMBER", "P1_BUYER_INN", "P1_02_BUYER_NAME", "P2_REG_NUM", "ACCEPT_DATE"})
                row.insert(QLatin1String(f), result->Value(QLatin1String(f)).trimmed());
            // The values are copied before the edit action opens the declaration window, which the
            // driver hands to the FormTv entry of m_on.
            search->findChild<QAction *>(QStringLiteral("EditDeclA"))->trigger();
            return row;
        }
        return {};
    }

    // The server's outbox for a payer: one "inspection<TAB>user<TAB>text" a message.
    QStringList outbox(const QString &unp)
    {
        // A non-zero exit gives one row starting with <failed>, so the comparison fails and shows
        // the command's output.
        QString out;
        if (m_server.runCommand({QStringLiteral("--payer-messages"), unp}, &out) != 0)
            return {QStringLiteral("<failed> ") + out};
        QStringList rows;
        for (const QString &line : out.split(u'\n'))
            if (line.contains(QRegularExpression(QStringLiteral("^\\d+\\t"))))
                rows << line.section(u'\t', 2);
        return rows;
    }

    QStringList bookTexts(const QString &user)
    {
        // Asks the server directly, as the given user, for that user's formalized messages; each
        // child of the answer's root gives one text from its message_text attribute.
        const velaris::test::AnswerDoc a(m_clients.as(user).returnFormalizedMessage(
            QStringLiteral("<registry_document><user_id>%1</user_id></registry_document>").arg(m_clients.ids.value(user))));
        QStringList texts;
        for (pugi::xml_node n : a.root().children())
            texts << QString::fromUtf8(n.attribute("message_text").value());
        return texts;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // TMPDIR points into the test's own folder before anything creates temporary files.
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
        // PDFs are recorded instead of opened, and the opener reports success.
        report::SetPdfOpener([this](const QString &path) {
            m_opened << path;
            return true;
        });
        // The server starts once for all tests, seeded with demo data; what later tests do builds
        // on that data.
        QVERIFY(m_server.start({QStringLiteral("--seed-demo"), QStringLiteral("600")}));
    }

    void cleanup()
    {
        // Runs after each test so that m_on entries, boxes and opened files do not carry over; the
        // server keeps its data.
        m_on.clear();
        m_boxes.clear();
        m_opened.clear();
    }

    // "Уведомление" of a declaration approved on paper: the type chosen, the
    // notification recorded on the server, the notice printed and opened; a
    // second one for the same declaration fails without a box and prints nothing.
    void notificationFromTheWindow()
    {
        auto s = signIn(QStringLiteral("inspector"));
        QVERIFY(s);
        QStringList types;
        QString date;
        bool shown = false;
        int windows = 0;
        // Each time the notification window opens, its type list and its default date are
        // recorded, the second type is chosen and BtnCreate is pressed.
        m_on.insert(QStringLiteral("FrmNotificatin"), [&](QWidget *w) {
            ++windows;
            auto *type = child<QComboBox>(w, "TypeNotification");
            types.clear();
            for (int i = 0; i < type->count(); ++i)
                types << type->itemText(i);
            date = child<QLineEdit>(w, "DateNotification")->text();
            type->setCurrentIndex(1);
            click(w, "BtnCreate");
        });
        bool closed = false;
        m_on.insert(QStringLiteral("FormTv"), [&](QWidget *w) {
            auto *button = child<QPushButton>(w, "btnNotification");
            shown = button->isVisible() && button->isEnabled();
            // Two clicks: the first records and prints, the second must be refused without a box,
            // so windows ends at 2 with one PDF.
            QTest::mouseClick(button, Qt::LeftButton);
            QTest::mouseClick(button, Qt::LeftButton);
            click(w, "BtnClose");
            closed = true;
        });
        // Opens the first list row with STATUS 4 and PRESENT_TYPE 1.
        const QHash<QString, QString> row = openFromList(*s, [](TMemTable &t) {
            return t.Value(QStringLiteral("STATUS")).trimmed() == u"4" && t.Value(QStringLiteral("PRESENT_TYPE")).trimmed() == u"1";
        });
        QVERIFY(!row.isEmpty());
        // Waits until the FormTv work has run through the modal loops it starts.
        QTRY_VERIFY(closed);
        QVERIFY(shown);
        QCOMPARE(windows, 2);
        QCOMPARE(types.size(), 4);
        QCOMPARE(types.first(), QStringLiteral("1-Вручено лично под роспись"));
        QCOMPARE(date, QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
        // No box at all, not even for the refused second notification.
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join(u'\n')));
        QCOMPARE(m_opened.size(), 1);
        // The printed notice is written into privateTempFolder.
        QCOMPARE(QFileInfo(m_opened.first()).absolutePath(), privateTempFolder());
        const QString text = pdfText(m_opened.first());
        for (const QString &expected : {QStringLiteral("УВЕДОМЛЕНИЕ"), row.value(QStringLiteral("DOCUMENT_NUMBER")),
                                        row.value(QStringLiteral("P1_BUYER_INN")), row.value(QStringLiteral("P2_REG_NUM")),
                                        QStringLiteral("(код 101)"), QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))})
            QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" not in ") + text));
        // Looks for the first ten characters of ACCEPT_DATE, and only when the row has one.
        if (!row.value(QStringLiteral("ACCEPT_DATE")).isEmpty())
            QVERIFY(text.contains(row.value(QStringLiteral("ACCEPT_DATE")).left(10)));
        // The server has the notification: the chief's is refused.
        QCOMPARE(velaris::test::AnswerDoc(m_clients.as(QStringLiteral("chief")).addNotification(
                                              QStringLiteral("<registry_document><decl_id>%1</decl_id><notification_date>%2"
                                                             "</notification_date><notification_type>1</notification_type></registry_document>")
                                                  .arg(row.value(QStringLiteral("ID")), QDate::currentDate().toString(Qt::ISODate))))
                     .error(),
                 QStringLiteral("Для данного заявления уже установлен способ уведомления"));
    }

    // "Отправить сообщение в личный кабинет плательщика" of the declaration
    // window: the payer is the declaration's and cannot be changed; blanks are
    // no message; the message lands in the server's outbox.
    void messageToTheDeclarationsPayer()
    {
        auto s = signIn(QStringLiteral("inspector"));
        QVERIFY(s);
        QString unp, name;
        bool readOnly = false, searchHidden = false;
        m_on.insert(QStringLiteral("FrmSendMess"), [&](QWidget *w) {
            auto *number = child<QLineEdit>(w, "Unp");
            unp = number->text();
            readOnly = number->isReadOnly();
            searchHidden = !w->findChild<QAction *>(QStringLiteral("BtnSearchUnp"))->isVisible();
            name = child<QLineEdit>(w, "NAME_UNP")->text();
            // A text of whitespace only is refused with a box, and nothing is sent.
            child<QPlainTextEdit>(w, "mPrim")->setPlainText(QStringLiteral("   \n\t  "));
            click(w, "BtnSend");
            // The outbox comparison below shows the surrounding blanks trimmed away before
            // sending.
            child<QPlainTextEdit>(w, "mPrim")->setPlainText(QStringLiteral("  Просим представить CMR до 20.07.2016  "));
            click(w, "BtnSend");
        });
        bool closed = false;
        m_on.insert(QStringLiteral("FormTv"), [&](QWidget *w) {
            click(w, "BtnCabinetMessage");
            click(w, "BtnClose");
            closed = true;
        });
        // Opens any declaration whose buyer country code is 112.
        const QHash<QString, QString> row = openFromList(*s, [](TMemTable &t) {
            return t.Value(QStringLiteral("P1_04_BUYER_COUNTRY_CODE")).trimmed() == u"112";
        });
        QVERIFY(!row.isEmpty());
        QTRY_VERIFY(closed);
        QCOMPARE(unp, row.value(QStringLiteral("P1_BUYER_INN")));
        QCOMPARE(name, row.value(QStringLiteral("P1_02_BUYER_NAME")));
        QVERIFY(readOnly);
        QVERIFY(searchHidden);
        QCOMPARE(m_boxes.size(), 2);
        QCOMPARE(m_boxes.at(0), QStringLiteral("Не введен текст сообщения"));
        QVERIFY2(m_boxes.at(1).startsWith(QStringLiteral("Сообщение отправлено в личный кабинет плательщика")), qPrintable(m_boxes.at(1)));
        // Exactly one row: the blank attempt sent nothing, and the text arrived trimmed under the
        // signed-in user's id.
        QCOMPARE(outbox(unp), QStringList{QStringLiteral("101\t%1\tПросим представить CMR до 20.07.2016").arg(s->dm->UserId())});
    }

    // The book of the inspection from the main window, and the message to any
    // payer ("Сообщение в личный кабинет плательщика") found by UNP, its text
    // picked from the book: every piece, from the windows to the server's outbox.
    void formalizedBookAndMessageToAPayerFoundByUnp()
    {
        auto s = signIn(QStringLiteral("inspector"));
        QVERIFY(s);
        TFrmSearch *search = s->ws->FrmSearch();
        QVERIFY(QTest::qWaitForWindowExposed(search));
        // The inspector's book must start empty, so no earlier test may add to it.
        QVERIFY(bookTexts(QStringLiteral("inspector")).isEmpty());

        // The picker over the empty book: an empty list, nothing to choose.
        int pickerRows = -1;
        bool selectEnabled = true;
        m_on.insert(QStringLiteral("FrmListMessage"), [&](QWidget *w) {
            pickerRows = child<QTableWidget>(w, "GrdMessages")->rowCount();
            selectEnabled = child<QPushButton>(w, "BtnSelect")->isEnabled();
            click(w, "BtnExit");
        });
        QString textAfterEmptyPick;
        m_on.insert(QStringLiteral("FrmSendMess"), [&](QWidget *w) {
            child<QPlainTextEdit>(w, "mPrim")->setPlainText(QStringLiteral("набрано"));
            click(w, "BtnFromBook");
            textAfterEmptyPick = child<QPlainTextEdit>(w, "mPrim")->toPlainText();
            click(w, "BtnExit");
        });
        // The action opens FrmSendMess, whose BtnFromBook opens the picker driven by the
        // FrmListMessage entry.
        search->findChild<QAction *>(QStringLiteral("BtnCabinetMessage"))->trigger();
        QCOMPARE(pickerRows, 0);
        QVERIFY(!selectEnabled);
        // Leaving the picker without a choice keeps the text already typed.
        QCOMPARE(textAfterEmptyPick, QStringLiteral("набрано"));

        // The book: shown empty, blanks refused, three added, the last deleted.
        QList<int> rows;
        int currentAfterDelete = -1;
        bool deleteEnabledWhenEmpty = true;
        QString editAfterAdd = QStringLiteral("<not read>");
        // rows records the count on opening, after the blank add, after each of the three adds and
        // after the delete.
        m_on.insert(QStringLiteral("ClMessages"), [&](QWidget *w) {
            auto *grid = child<QTableWidget>(w, "GrdMessages");
            auto *edit = child<QLineEdit>(w, "Mess_text");
            rows << grid->rowCount();
            deleteEnabledWhenEmpty = child<QPushButton>(w, "BtnDelete")->isEnabled();
            edit->setText(QStringLiteral("    "));
            click(w, "BtnAdd");
            rows << grid->rowCount();
            for (const char *text : {"Просим представить CMR", "  Просим представить счёт-фактуру & спецификацию  ", "Лишнее"}) {
                edit->setText(QString::fromUtf8(text));
                click(w, "BtnAdd");
                rows << grid->rowCount();
            }
            editAfterAdd = edit->text();
            // Row 2 is the third text added, Лишнее.
            grid->setCurrentCell(2, 1);
            click(w, "BtnDelete");
            rows << grid->rowCount();
            // After the last row is deleted, the current row moves to the one before it.
            currentAfterDelete = grid->currentRow();
            click(w, "BtnExit");
        });
        search->findChild<QAction *>(QStringLiteral("SprMessagesA"))->trigger();
        QCOMPARE(rows, (QList<int>{0, 0, 1, 2, 3, 2}));
        QVERIFY(!deleteEnabledWhenEmpty);
        // The edit is emptied after each successful add.
        QCOMPARE(editAfterAdd, QString());
        QCOMPARE(currentAfterDelete, 1);
        QCOMPARE(m_boxes, (QStringList{QStringLiteral("Не введен текст сообщения"), QStringLiteral("Сообщение успешно добавлено."),
                                       QStringLiteral("Сообщение успешно добавлено."), QStringLiteral("Сообщение успешно добавлено."),
                                       QStringLiteral("Сообщение успешно удалено.")}));
        // The server keeps the second text trimmed, with its & intact.
        QCOMPARE(bookTexts(QStringLiteral("inspector")),
                 (QStringList{QStringLiteral("Просим представить CMR"), QStringLiteral("Просим представить счёт-фактуру & спецификацию")}));
        m_boxes.clear();

        // A payer of the register by UNP: an unknown number finds nothing, a
        // demo payer's fills the fields; the text picked from the book is sent.
        const velaris::test::AnswerDoc found(m_clients.as(QStringLiteral("inspector")).searchJurreestr(
            QStringLiteral("<search><REGION>501</REGION></search>"),
            QStringLiteral("<params><user_id>%1</user_id></params>").arg(m_clients.ids.value(QStringLiteral("inspector")))));
        // The first register row of REGION 501 gives a real payer's UNP, together with the name
        // and address the window should show.
        const pugi::xml_node payer = found.node("row");
        const QString unp = QString::fromUtf8(payer.attribute("cunp").value());
        QVERIFY(!unp.isEmpty());
        QStringList seen;
        // The picker now has two rows; row 1 is the trimmed second text.
        m_on.insert(QStringLiteral("FrmListMessage"), [&](QWidget *w) {
            auto *grid = child<QTableWidget>(w, "GrdMessages");
            seen << QString::number(grid->rowCount());
            grid->setCurrentCell(1, 1);
            click(w, "BtnSelect");
        });
        m_on.insert(QStringLiteral("FrmSendMess"), [&](QWidget *w) {
            auto *number = child<QLineEdit>(w, "Unp");
            auto *find = w->findChild<QAction *>(QStringLiteral("BtnSearchUnp"));
            // Opened from the main window, the UNP field is editable and the search action is
            // visible, recorded as 0 and 1.
            seen << QString::number(number->isReadOnly()) << QString::number(find->isVisible());
            QTest::keyClicks(number, QStringLiteral("100000007"));
            find->trigger();
            seen << child<QLineEdit>(w, "NAME_UNP")->text();
            // Cleared before typing, since keyClicks appends to the existing text.
            number->clear();
            QTest::keyClicks(number, unp);
            find->trigger();
            seen << child<QLineEdit>(w, "NAME_UNP")->text() << child<QLineEdit>(w, "ADDRESS_UNP")->text()
                 << child<QLineEdit>(w, "INSP_UNP")->text();
            click(w, "BtnFromBook");
            seen << child<QPlainTextEdit>(w, "mPrim")->toPlainText();
            click(w, "BtnSend");
        });
        search->findChild<QAction *>(QStringLiteral("BtnCabinetMessage"))->trigger();
        // The order is: read-only flag, search visible, name after the unknown UNP, found name,
        // address, inspection, picker rows, picked text.
        QCOMPARE(seen, (QStringList{QStringLiteral("0"), QStringLiteral("1"), QString(), QString::fromUtf8(payer.attribute("vnaimp").value()),
                                    QString::fromUtf8(payer.attribute("vpadres").value()), QStringLiteral("501"), QStringLiteral("2"),
                                    QStringLiteral("Просим представить счёт-фактуру & спецификацию")}));
        QCOMPARE(m_boxes.size(), 2);
        QCOMPARE(m_boxes.at(0), QStringLiteral("Данных не найдено."));
        // The send confirmation names the UNP.
        QVERIFY(m_boxes.at(1).contains(unp));
        QCOMPARE(outbox(unp), QStringList{QStringLiteral("101\t%1\tПросим представить счёт-фактуру & спецификацию").arg(s->dm->UserId())});
    }

    // A message the service refuses keeps the window and the text typed.
    void refusedMessage_keepsTheText()
    {
        // Signed in as viewer, whose send the server refuses.
        auto s = signIn(QStringLiteral("viewer"));
        QVERIFY(s);
        TFrmSearch *search = s->ws->FrmSearch();
        QVERIFY(QTest::qWaitForWindowExposed(search));
        // The payer is looked up through the inspector's client, since only a UNP is needed.
        const velaris::test::AnswerDoc found(m_clients.as(QStringLiteral("inspector")).searchJurreestr(
            QStringLiteral("<search><REGION>101</REGION></search>"),
            QStringLiteral("<params><user_id>%1</user_id></params>").arg(m_clients.ids.value(QStringLiteral("inspector")))));
        const QString unp = QString::fromUtf8(found.node("row").attribute("cunp").value());
        QVERIFY(!unp.isEmpty());
        // The outbox before sending; it must be the same afterwards.
        const QStringList queued = outbox(unp);
        QString textAfter;
        bool open = false;
        m_on.insert(QStringLiteral("FrmSendMess"), [&](QWidget *w) {
            QTest::keyClicks(child<QLineEdit>(w, "Unp"), unp);
            w->findChild<QAction *>(QStringLiteral("BtnSearchUnp"))->trigger();
            child<QPlainTextEdit>(w, "mPrim")->setPlainText(QStringLiteral("Текст, который нельзя потерять"));
            click(w, "BtnSend");
            // Read right after the refused send, before BtnExit closes the window.
            open = w->isVisible();
            textAfter = child<QPlainTextEdit>(w, "mPrim")->toPlainText();
            click(w, "BtnExit");
        });
        search->findChild<QAction *>(QStringLiteral("BtnCabinetMessage"))->trigger();
        QVERIFY(open);
        QCOMPARE(textAfter, QStringLiteral("Текст, который нельзя потерять"));
        QCOMPARE(m_boxes, QStringList{QStringLiteral("Пользователю с правом только просмотра операция недоступна: sendMessage")});
        QCOMPARE(outbox(unp), queued);
    }

    // "Привести к нулевой ставке" of the payer mode: the declaration's file and
    // its print output in the home's folder "mail", handed to the mail program;
    // without one, the folder is opened and the message says so.
    void payerMailCommand()
    {
        // A Session without the server: the ini puts the workstation in local mode, so no sign-in
        // happens.
        Session s;
        {
            QSettings ini(s.home->filePath(QStringLiteral("velaris.ini")), QSettings::IniFormat);
            ini.setValue(QStringLiteral("DMTv/TypeWork"), QStringLiteral("Local"));
            ini.setValue(QStringLiteral("TFrmOpt/RegOrganName.Text"), QStringLiteral("101"));
        }
        TDMTv::Options o;
        o.homeFolder = s.home->path();
        o.libraryFolder = QStringLiteral(VELARIS_LIB_DIR);
        s.dm = std::make_unique<TDMTv>(o);
        s.ws = std::make_unique<TWorkstation>(*s.dm);
        QVERIFY(s.ws->InitWork());
        TFormTv *form = s.ws->FormTv();
        const QString path = s.home->filePath(QStringLiteral("declaration.xml"));
        QVERIFY(QFile::copy(dataPath(QStringLiteral("declarations/valid.xml")), path));
        // Owner read and write are set so the declaration can be opened for writing, whatever
        // permissions its copy kept.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY(form->OpenFile(path));

        QList<payer::TMailItem> mails;
        bool mailProgram = true;
        // Replaces the mail program: each letter is recorded, and mailProgram decides whether
        // launching succeeds.
        payer::SetMailLauncher([&](const payer::TMailItem &m) {
            mails << m;
            return mailProgram;
        });
        QStringList folders;
        // Folder openings are recorded and always reported as successful.
        payer::SetFolderOpener([&](const QString &folder) {
            folders << folder;
            return true;
        });
        bool shown = false, changed = true;
        QString fileAfter;
        m_on.insert(QStringLiteral("FormTv"), [&](QWidget *w) {
            // A fault for the letter to tell of.
            child<QLineEdit>(w, "P1_02_BUYER_NAME")->clear();
            // Clearing the field made the form changed; ResetChanges makes it clean again, so the
            // HasChanges check later shows that mailing changed nothing.
            form->ResetChanges();
            auto *mail = child<QPushButton>(w, "BtnMailPayer");
            shown = mail->isVisible() && mail->isEnabled();
            // The first click has a mail program; the second has none, which must open the folder
            // and show one box.
            QTest::mouseClick(mail, Qt::LeftButton);
            mailProgram = false;
            QTest::mouseClick(mail, Qt::LeftButton);
            changed = form->HasChanges();
            // FileName must still be the opened path: mailing writes copies into the mail folder
            // without moving the open file.
            fileAfter = form->FileName;
            click(w, "BtnClosePayer");
        });
        // exec runs the form modally; the driver finds it by its FormTv name and runs the work
        // above.
        form->exec();
        // The hooks are reset after exec returns, so the replacements are not used after this
        // test.
        payer::SetMailLauncher(nullptr);
        payer::SetFolderOpener(nullptr);

        QVERIFY(shown);
        QVERIFY(!changed);
        QCOMPARE(fileAfter, path);
        QCOMPARE(mails.size(), 2);
        const QString folder = s.home->filePath(QStringLiteral("mail"));
        // The attachment name this declaration file yields; both letters carry the same XML and
        // PDF pair.
        const QString name = QStringLiteral("190123456_21_15_07_2016.xml");
        const payer::TMailItem &mail = mails.first();
        QCOMPARE(mail.Subject, QStringLiteral("Заявление ") + name);
        QCOMPARE(mail.Attachments, (QStringList{QDir(folder).filePath(name), QDir(folder).filePath(QStringLiteral("190123456_21_15_07_2016.pdf"))}));
        // The file is the declaration as the payer's files hold it; the print names it.
        QFile xml(mail.Attachments.at(0));
        QVERIFY(xml.open(QIODevice::ReadOnly));
        // The XML attachment must be byte-identical to LocalFileBytes of the open model.
        QCOMPARE(xml.readAll(), decl::LocalFileBytes(*form->Model()));
        const QString text = pdfText(mail.Attachments.at(1));
        QVERIFY2(text.contains(QStringLiteral("190123456")) && text.contains(name), qPrintable(text.left(600)));
        // The body: the check's messages, each on a line of its own; the print tells the check failed.
        QCOMPARE(mail.Body, QStringLiteral("\nНе заполнено наименование покупателя"));
        QVERIFY(text.contains(QStringLiteral("Заявление не прошло контроль")));
        QCOMPARE(mails.at(1).Attachments, mail.Attachments);
        // No mail program: the folder opened, and said.
        QCOMPARE(folders, QStringList{folder});
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY2(m_boxes.first().startsWith(QStringLiteral("Почтовая программа не настроена.")) && m_boxes.first().contains(folder),
                 qPrintable(m_boxes.first()));
        // Only two files: the second mailing left the same XML and PDF names rather than adding
        // more.
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 2);
    }
};

QTEST_MAIN(TestPayerMessagesLive)
#include "test_payer_messages_live.moc"
