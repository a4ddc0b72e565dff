// Payments and acceptance on the real workstation against a real
// velaris-server with the demo keys (scripts/make-demo-keys.sh, the signature
// library's non-interactive configuration): the acceptance window links a
// payment, changes and removes its sum, keeps a sum within the remainder and
// the leftover, converts BYR and BYN; the inspector accepts with and without
// right 9; the chief approves on paper (today yes, tomorrow no) and with
// signatures; the main list shows the new status. The last case goes the
// whole normal way from the declaration window.
#include "FormFields.h"
#include "ModalDriver.h"
#include "ServerDatabase.h"
#include "ServerProcess.h"
#include "app/Workstation.h"
#include "base/DataModule.h"
#include "controls/GuiMessenger.h"
#include "decisions/gui/SelectAttrCertWindow.h"
#include "declaration/gui/DeclarationWindow.h"
#include "document/LList.h"
#include "document/MemTable.h"
#include "grid/GridView.h"
#include "payments/PaymentCalls.h"
#include "payments/gui/AcceptWindow.h"
#include "payments/gui/AddPaydocWindow.h"
#include "payments/gui/ViewPaymentsWindow.h"
#include "search/SearchWindow.h"
#include "storage/Db.h"
#include "storage/PaymentStore.h"

#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace velaris;
using namespace velaris::gui;
using namespace velaris::server;

namespace {

// One signed-in workstation, built by signIn. Members are destroyed in reverse order, so the
// workstation, which was built over *dm, goes first and the temporary home folder holding
// velaris.ini goes last.
struct Session {
    std::unique_ptr<QTemporaryDir> home = std::make_unique<QTemporaryDir>();
    std::unique_ptr<TDMTv> dm;
    std::unique_ptr<TWorkstation> ws;
};

// A declaration taken from the server database. The payer comes from p1_buyer_inn, and nds is in
// hundredths: the test divides it by 100 to get the sum shown in the window.
struct Decl {
    QString id, payer;
    qint64 nds = 0;
};

} // namespace

// Drives the real windows against a server started once for the whole run. QtTest runs the slots
// in declaration order, and chiefApproval_signed depends on m_accepted being set by
// inspectorAcceptance_rightNine before it. Every modal dialog goes through m_driver, whose
// behaviour each test sets through the m_on* callbacks and m_answers.
class TestAcceptPayments : public QObject
{
    Q_OBJECT

private:
    velaris::test::ServerProcess m_server;
    // Holds the CA, the CRL, the certificates and the per-user signing configurations written by
    // make-demo-keys.sh in initTestCase.
    QTemporaryDir m_keys{privateTempFolder() + QStringLiteral("/demo-keys-XXXXXX")};
    TGuiMessenger m_messenger;
    QString m_user, m_password;
    QStringList m_boxes;                                   // what the message boxes said
    QStringList m_answers;                                 // buttons for the boxes, in turn (else Yes or OK)
    std::function<QString(QWidget *)> m_onPaydoc;          // the sum dialog
    std::function<QString(QWidget *)> m_onDate;            // the chief's date window
    bool m_notificationShown = false;                      // the notification window was opened
    std::function<void(TFrmAccept *)> m_onAccept;          // the acceptance window, when opened modally
    // Called for each modal dialog; it returns the objectName of the button to press. The login
    // window is filled from m_user and m_password, so signIn sets both before starting the
    // workstation. Any dialog not named here is taken as a message box: its text is appended to
    // m_boxes, and it is answered with the next entry of m_answers, or else Yes when that button
    // exists and OK otherwise.
    ModalDriver m_driver{[this](QWidget *dialog, const ModalDriver::Seen &seen) -> QString {
        const QString name = dialog->objectName();
        if (name == u"FrmLogin") {
            dialog->findChild<QLineEdit *>(QStringLiteral("EdUserName"))->setText(m_user);
            dialog->findChild<QLineEdit *>(QStringLiteral("EdPassword"))->setText(m_password);
            return QStringLiteral("BtnOk");
        }
        if (name == u"TSelectAttrCrtForms") {
            dialog->findChild<QComboBox *>(QStringLiteral("CrtCombo"))->setCurrentIndex(0);
            return QStringLiteral("BtnOk");
        }
        if (name == u"FrmAddPaydoc")
            return m_onPaydoc ? m_onPaydoc(dialog) : QStringLiteral("BtnCancel");
        if (name == u"AcceptDateBoss")
            return m_onDate ? m_onDate(dialog) : QStringLiteral("BtnClose");
        if (name == u"FrmNotificatin") {
            m_notificationShown = true;
            return QStringLiteral("BtnExit");
        }
        if (name == u"FrmViewPayments") {
            m_viewedRows = dialog->findChild<QTableView *>(QStringLiteral("GrdPayments"))->model()->rowCount();
            return QStringLiteral("BtnClose");
        }
        if (name == u"FrmAccept") {
            // Driven once, from outside the driver's own turn: its commands open
            // dialogs of their own, after which the window is active again.
            if (auto drive = std::exchange(m_onAccept, {}))
                QTimer::singleShot(0, dialog, [drive, dialog] { drive(static_cast<TFrmAccept *>(dialog)); });
            return {};
        }
        m_boxes << seen.text;
        if (!m_answers.isEmpty())
            return m_answers.takeFirst();
        return dialog->findChild<QAbstractButton *>(QStringLiteral("Yes")) ? QStringLiteral("Yes") : QStringLiteral("OK");
    }};
    // Stays -1 until the list of linked payments has been opened, so viewPayments can tell that
    // the list never appeared from a list that showed no rows.
    int m_viewedRows = -1;                                 // the rows the list of linked payments showed
    std::unique_ptr<Session> m_inspector, m_chief;
    // Ids already handed out by declaration(), so no test gets a declaration that an earlier test
    // has changed.
    QSet<QString> m_used;
    // Payment document numbers; the counter is increased before use, so the first payment is
    // numbered 7001.
    int m_number = 7000;

    QString keys(const QString &name) const { return m_keys.filePath(name); }

    // The ini file is written inside its own block so that QSettings writes it out on destruction
    // before TDMTv reads the home folder. It points the session at the test server in Service mode
    // with no update check. Returns nullptr when InitWork fails, which the callers check with
    // QVERIFY.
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
        m_password = m_server.password(user);
        TDMTv::Options o;
        o.homeFolder = s->home->path();
        o.libraryFolder = QStringLiteral(VELARIS_LIB_DIR);
        s->dm = std::make_unique<TDMTv>(o);
        s->ws = std::make_unique<TWorkstation>(*s->dm);
        if (!s->ws->InitWork())
            return nullptr;
        s->ws->finishStart(true);
        return s;
    }

    // Signatures are made with the user's demo key, without questions.
    void signAs(const QString &user) { qputenv("VELARIS_SIGN_CONFIG", keys(user + QStringLiteral(".ini")).toLocal8Bit()); }

    // Runs the key script with bash and allows it 180000 ms, three minutes. It returns false on a
    // timeout or a non-zero exit and prints the script's error output.
    bool runKeys(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral("bash"), QStringList{QStringLiteral(VELARIS_SOURCE_DIR "/scripts/make-demo-keys.sh")} + args);
        if (!p.waitForFinished(180000) || p.exitCode() != 0) {
            qWarning("%s", p.readAllStandardError().constData());
            return false;
        }
        return true;
    }

    // Picks the lowest unused id among inspection 101's declarations of the given status, present
    // type and currency, with VAT above 200000 hundredths, that is 2000.00, and no excise. It
    // marks the id as used and returns an empty Decl when none is left, which the callers check
    // through d.id.
    Decl declaration(const QString &status, const QString &presentType, const QString &currency = QStringLiteral("933"))
    {
        Query q(QStringLiteral("SELECT id, p1_buyer_inn, nds_sum_c FROM declarations WHERE status = ? AND code_inspection = '101'"
                               " AND srch_type = 1 AND present_type = ? AND currency = ? AND nds_sum_c > 200000 AND excise_sum_c = 0"
                               " ORDER BY id"));
        q.bind(status).bind(presentType).bind(currency).exec();
        while (q.next()) {
            if (m_used.contains(q.str(0)))
                continue;
            m_used.insert(q.str(0));
            return {q.str(0), q.str(1), q.i64(2)};
        }
        return {};
    }

    // Inserts a payment by the declaration's payer directly into the database and returns its id.
    // The currency code 974 gets an earlier date than 933. The amount is in hundredths of the
    // payment's own currency.
    qint64 payment(const Decl &d, qint64 amount, const QString &currency = QStringLiteral("933"))
    {
        PaymentDocRow p;
        p.payerUnp = d.payer;
        p.docNumber = QString::number(++m_number);
        p.receiptDate = p.docDate = currency == u"974" ? QStringLiteral("2016-02-01") : QStringLiteral("2025-02-01");
        p.curCode = currency;
        p.amount = amount;
        p.paymentCode = QStringLiteral("03101");
        return insertPaymentDoc(p);
    }

    // Reads the status directly from the server database, bypassing the windows; an unknown id
    // gives an empty string.
    QString statusOf(const QString &id)
    {
        Query q(QStringLiteral("SELECT status FROM declarations WHERE id = ?"));
        q.bind(id.toLongLong()).exec();
        return q.next() ? q.str(0) : QString();
    }

    // The acceptance window of a session over a declaration, shown without a modal loop.
    std::unique_ptr<TFrmAccept> acceptWindow(Session &s, const Decl &d, const QString &currency = QStringLiteral("BYN"),
                                             const QString &presentType = QStringLiteral("2"))
    {
        auto w = std::make_unique<TFrmAccept>(*s.dm, s.ws->service());
        w->DeclarationId = d.id;
        w->PayerUnp = d.payer;
        w->PresentType = presentType;
        w->SetDeclarationCurrency(currency);
        w->show();
        // Returns nullptr if the window is never exposed, so every caller verifies the pointer
        // before clicking.
        if (!QTest::qWaitForWindowExposed(w.get()))
            return nullptr;
        return w;
    }

    // Makes the row of the grid whose field has the value current; false when there is none.
    static bool selectRow(TGridController *grid, const QString &field, const QString &value)
    {
        auto *model = grid->proxy();
        for (int r = 0; r < model->rowCount(); ++r) {
            for (int c = 0; c < model->columnCount(); ++c) {
                // The column's field name is taken from the source model through the proxy and
                // compared case-insensitively, while the shown text is trimmed. The first match in
                // row order becomes current.
                if (grid->proxy()->fieldNameOf(grid->proxy()->mapToSource(model->index(r, c)).column()).compare(field, Qt::CaseInsensitive) == 0
                    && model->index(r, c).data(Qt::DisplayRole).toString().trimmed() == value) {
                    grid->view()->setCurrentIndex(model->index(r, c));
                    return true;
                }
            }
        }
        return false;
    }

    // Reads a field of the current row; it gives an empty string when no column carries that field
    // name.
    static QString cell(TGridController *grid, const QString &field)
    {
        auto *model = grid->proxy();
        const QModelIndex current = grid->view()->currentIndex();
        for (int c = 0; c < model->columnCount(); ++c)
            if (grid->proxy()->fieldNameOf(grid->proxy()->mapToSource(model->index(current.row(), c)).column()).compare(field, Qt::CaseInsensitive) == 0)
                return model->index(current.row(), c).data(Qt::DisplayRole).toString().trimmed();
        return {};
    }

    static QString total(TFrmAccept &w, const char *name)
    {
        return w.findChild<QLabel *>(QStringLiteral("Lb_") + QLatin1String(name))->text();
    }

    static QPushButton *button(QWidget *w, const char *name) { return w->findChild<QPushButton *>(QLatin1String(name)); }

    // The sum dialog: the sum offered, then the sum typed (empty: the one offered).
    QString m_offered;
    // The callback stays set until init() or the next assignment, so every sum dialog opened
    // meanwhile records its offered sum into m_offered and presses BtnAttach.
    void typeSum(const QString &sum)
    {
        m_onPaydoc = [this, sum](QWidget *dialog) {
            auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("EdSum"));
            m_offered = edit->text();
            if (!sum.isEmpty())
                edit->setText(sum);
            return QStringLiteral("BtnAttach");
        };
    }

private slots:
    // The keys come first because the server is started with the CA, the CRL and both users'
    // certificates, and seeded with 3000 demo records. Db::configure then opens the server's
    // database so the tests can query it and insert rows directly. Exported grids are not opened
    // afterwards.
    void initTestCase()
    {
        setMessenger(&m_messenger);
        installAttrCertWindow();
        QVERIFY(m_keys.isValid());
        const QString out = m_keys.path();
        QVERIFY(runKeys({out, QStringLiteral("inspector")}));
        QVERIFY(runKeys({QStringLiteral("--post"), QStringLiteral("Начальник инспекции"), out, QStringLiteral("chief")}));
        QVERIFY2(m_server.start({QStringLiteral("--seed-demo"), QStringLiteral("3000"), QStringLiteral("--ca"), keys(QStringLiteral("ca/ca.pem")),
                                 QStringLiteral("--crl"), keys(QStringLiteral("ca/crl.pem")), QStringLiteral("--register-certificate"),
                                 QStringLiteral("inspector=") + keys(QStringLiteral("certs/inspector.pem")),
                                 QStringLiteral("--register-certificate"),
                                 QStringLiteral("chief=") + keys(QStringLiteral("certs/chief.pem"))}),
                 qPrintable(m_server.output()));
        Db::configure(serverDatabase(m_server));
        m_inspector = signIn(QStringLiteral("inspector"));
        QVERIFY(m_inspector);
        m_chief = signIn(QStringLiteral("chief"));
        QVERIFY(m_chief);
        TGridController::setOpenExportedFiles(false);
    }

    // QtTest calls this before every test function, so callbacks and answers from one test never
    // reach the next.
    void init()
    {
        m_boxes.clear();
        m_answers.clear();
        m_onPaydoc = {};
        m_onDate = {};
        m_notificationShown = false;
        m_onAccept = {};
    }

    // Link, change, remove: the lists and the totals follow the server.
    void linkChangeRemove()
    {
        const Decl d = declaration(QStringLiteral("1"), QStringLiteral("2"));
        QVERIFY(!d.id.isEmpty());
        // The payment exceeds the VAT by 500.00. For a VAT of 250000 the payment is 300000, and
        // the dialog offers the smaller sum, "2500.00".
        const qint64 doc = payment(d, d.nds + 50000);
        auto w = acceptWindow(*m_inspector, d);
        QVERIFY(w);
        QCOMPARE(total(*w, "nds_sum_left"), CentsText(d.nds / 100.0L));
        QVERIFY(!button(w.get(), "BtnChangeSum")->isEnabled());
        QVERIFY(selectRow(w->PaymentDocsGrid(), QStringLiteral("id"), QString::number(doc)));
        QVERIFY(button(w.get(), "BtnAttach")->isEnabled());
        // The most that can be linked is the leftover, smaller than the payment.
        typeSum(QStringLiteral("100"));
        button(w.get(), "BtnAttach")->click();
        QCOMPARE(m_offered, CentsPlain(d.nds / 100.0L));
        QCOMPARE(m_boxes, QStringList());
        QCOMPARE(cell(w->LinkedGrid(), QStringLiteral("PAY_SUM")), QStringLiteral("100.00"));
        QCOMPARE(total(*w, "nds_sum_accepted"), QStringLiteral("100.00"));
        // Linking 100.00 takes 10000 hundredths off both the declaration's remainder and the
        // payment's free sum.
        QCOMPARE(total(*w, "nds_sum_left"), CentsText((d.nds - 10000) / 100.0L));
        QCOMPARE(paymentDoc(doc)->free, d.nds + 50000 - 10000);

        // A new sum, not held to the leftover.
        typeSum(QStringLiteral("250.5"));
        button(w.get(), "BtnChangeSum")->click();
        // In change mode the dialog offers the sum currently linked, not the leftover.
        QCOMPARE(m_offered, QStringLiteral("100.00"));
        QCOMPARE(cell(w->LinkedGrid(), QStringLiteral("PAY_SUM")), QStringLiteral("250.50"));
        // Beyond what the payment has free: the server's refusal, the sum as it was.
        typeSum(CentsPlain((d.nds + 50001) / 100.0L));
        button(w.get(), "BtnChangeSum")->click();
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY2(m_boxes.first().startsWith(QStringLiteral("Сумма превышает свободный остаток платежа")), qPrintable(m_boxes.first()));
        QCOMPARE(cell(w->LinkedGrid(), QStringLiteral("PAY_SUM")), QStringLiteral("250.50"));

        m_boxes.clear();
        const QString number = cell(w->LinkedGrid(), QStringLiteral("DOC_NUMBER"));
        button(w.get(), "BtnDelete")->click();
        // The deletion question is answered Yes by the driver, because m_answers is empty.
        QCOMPARE(m_boxes, QStringList{QStringLiteral("Удалить прикрепленный платеж №%1 на сумму 250.50?").arg(number)});
        QVERIFY(!button(w.get(), "BtnChangeSum")->isEnabled());
        QCOMPARE(total(*w, "nds_sum_left"), CentsText(d.nds / 100.0L));
        QCOMPARE(paymentDoc(doc)->free, d.nds + 50000);
    }

    // The dialog keeps a sum within the smaller of the remainder and the leftover.
    void sumLimits_data()
    {
        QTest::addColumn<bool>("remainderSmaller");
        QTest::newRow("over the remainder") << true;
        QTest::newRow("over the leftover") << false;
    }
    // With remainderSmaller the payment of 12345 is below the VAT, so the limit is 123.45 and the
    // over-limit sum is "123.46". Otherwise the payment is the VAT plus 100, so the limit is the
    // VAT.
    void sumLimits()
    {
        QFETCH(bool, remainderSmaller);
        const Decl d = declaration(QStringLiteral("1"), QStringLiteral("2"));
        QVERIFY(!d.id.isEmpty());
        const qint64 amount = remainderSmaller ? 12345 : d.nds + 100;
        const qint64 limit = remainderSmaller ? amount : d.nds;
        const qint64 doc = payment(d, amount);
        auto w = acceptWindow(*m_inspector, d);
        QVERIFY(w && selectRow(w->PaymentDocsGrid(), QStringLiteral("id"), QString::number(doc)));
        const QString over = CentsPlain((limit + 1) / 100.0L);
        int shown = 0;
        // First the sum over the limit, refused in the dialog, which stays; then the sum offered.
        m_onPaydoc = [&](QWidget *dialog) -> QString {
            auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("EdSum"));
            if (shown++ == 0) {
                m_offered = edit->text();
                edit->setText(over);
            } else {
                edit->setText(m_offered);
            }
            return QStringLiteral("BtnAttach");
        };
        button(w.get(), "BtnAttach")->click();
        QCOMPARE(m_offered, CentsPlain(limit / 100.0L));
        QCOMPARE(m_boxes, QStringList{QStringLiteral("Превышена максимальная сумма")});
        QCOMPARE(cell(w->LinkedGrid(), QStringLiteral("PAY_SUM")), CentsPlain(limit / 100.0L));
    }

    // BYR and BYN: a payment's remainder is offered in the declaration's currency.
    void currencies_data()
    {
        QTest::addColumn<QString>("declarationCurrency");
        QTest::addColumn<QString>("paymentCurrency");
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<QString>("offered");
        QTest::newRow("BYR payment, BYN declaration") << "933" << "974" << qint64(1234500000) << "1234.50";
        QTest::newRow("BYN payment, BYR declaration") << "974" << "933" << qint64(1234) << "123400.00";
    }
    void currencies()
    {
        QFETCH(QString, declarationCurrency);
        QFETCH(QString, paymentCurrency);
        QFETCH(qint64, amount);
        QFETCH(QString, offered);
        Decl d;
        // A declaration whose VAT is above the remainder offered.
        for (int i = 0; i < 50 && (d.id.isEmpty() || d.nds <= qint64(offered.toDouble() * 100)); ++i)
            d = declaration(QStringLiteral("1"), QStringLiteral("2"), declarationCurrency);
        QVERIFY(!d.id.isEmpty() && d.nds > qint64(offered.toDouble() * 100));
        const qint64 doc = payment(d, amount, paymentCurrency);
        auto w = acceptWindow(*m_inspector, d, declarationCurrency == u"974" ? QStringLiteral("BYR") : QStringLiteral("BYN"));
        QVERIFY(w && selectRow(w->PaymentDocsGrid(), QStringLiteral("id"), QString::number(doc)));
        typeSum({});
        button(w.get(), "BtnAttach")->click();
        QCOMPARE(m_offered, offered);
        QCOMPARE(m_boxes, QStringList());
        QCOMPARE(cell(w->LinkedGrid(), QStringLiteral("PAY_SUM")), offered);
        // The whole payment is linked, so nothing of it remains free.
        QCOMPARE(paymentDoc(doc)->free, 0);
    }

    // Without right 9 an uncovered declaration is not accepted; with it, after a question.
    void inspectorAcceptance_rightNine()
    {
        const Decl d = declaration(QStringLiteral("1"), QStringLiteral("2"));
        QVERIFY(!d.id.isEmpty());
        {
            auto w = acceptWindow(*m_inspector, d);
            QVERIFY(w);
            QVERIFY(!button(w.get(), "acceptButton")->isHidden());
            QVERIFY(!button(w.get(), "acceptButton")->isEnabled());
            // The click handler is called directly, because the disabled button would ignore a
            // click; it still refuses with a box and leaves the status at 1.
            w->AcceptButtonClick();
            QCOMPARE(m_boxes, QStringList{QStringLiteral("Нет прав на утверждение документов без платежей")});
            QCOMPARE(statusOf(d.id), QStringLiteral("1"));
        }
        // Right 9 on the server and in the session.
        const qint64 inspectorId = m_inspector->dm->UserId().toLongLong();
        Query(QStringLiteral("INSERT INTO user_functions (user_id, function_no) VALUES (?, 9)")).bind(inspectorId).exec();
        const QString functions = m_inspector->dm->UserFunctions();
        // The right is added both to the server's table and to the session's list, and the window
        // is created afterwards so that it sees the right.
        m_inspector->dm->setUserFunctions(functions + QStringLiteral("9,"));
        m_boxes.clear();
        signAs(QStringLiteral("inspector"));
        auto w = acceptWindow(*m_inspector, d);
        QVERIFY(w && button(w.get(), "acceptButton")->isEnabled());
        button(w.get(), "acceptButton")->click();
        // Both grants are withdrawn right after the click and before the checks, because a failing
        // QCOMPARE returns at once and would otherwise leave right 9 in place for later tests.
        m_inspector->dm->setUserFunctions(functions);
        Query(QStringLiteral("DELETE FROM user_functions WHERE user_id = ? AND function_no = 9")).bind(inspectorId).exec();
        QCOMPARE(m_boxes, (QStringList{QStringLiteral("Заявление не закреплено платежами. \nУтвердить документ?"),
                                       QStringLiteral("Документ утвержден.")}));
        QCOMPARE(w->result(), int(QDialog::Accepted));
        QCOMPARE(w->InspectorName, QStringLiteral("Ковалёва И. П."));
        QCOMPARE(statusOf(d.id), QStringLiteral("2"));
        // Passes this declaration, now in status 2, to chiefApproval_signed.
        m_accepted = d.id;
    }

    // The chief approves that declaration from the main list, signing with the chief's key.
    void chiefApproval_signed()
    {
        QVERIFY(!m_accepted.isEmpty());
        signAs(QStringLiteral("chief"));
        TFrmSearch *search = m_chief->ws->FrmSearch();
        // Search() fills the main list, and RefreshSearchById makes this declaration its current
        // row, whose ID and STATUS are read next.
        search->Search();
        search->RefreshSearchById(m_accepted);
        QCOMPARE(search->ResultTable()->Value(QStringLiteral("ID")).trimmed(), m_accepted);
        QCOMPARE(search->ResultTable()->Value(QStringLiteral("STATUS")).trimmed(), QStringLiteral("2"));
        QAction *approve = search->findChild<QAction *>(QStringLiteral("ApproveA"));
        QVERIFY(approve->isEnabled());
        approve->trigger();
        QCOMPARE(m_boxes, (QStringList{QStringLiteral("Утвердить документ?"), QStringLiteral("Документ утвержден.")}));
        QCOMPARE(statusOf(m_accepted), QStringLiteral("4"));
        QCOMPARE(search->ResultTable()->Value(QStringLiteral("STATUS")).trimmed(), QStringLiteral("4"));
    }

    // On paper the chief gives the date of signing: tomorrow's is refused, today's taken.
    void chiefApproval_onPaper()
    {
        const Decl d = declaration(QStringLiteral("2"), QStringLiteral("1"));
        QVERIFY(!d.id.isEmpty());
        TFormTv *form = m_chief->ws->FormTv();
        form->SetReadOnly(false);
        QVERIFY(form->LoadFromService(d.id));
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        QStringList dates;
        // On its first call the date window offers today's date, which is recorded, and the
        // callback types tomorrow's date. The refusal keeps the window open, so it is called again
        // and today's date is typed. The dates are written as dd.MM.yyyy.
        m_onDate = [&](QWidget *dialog) {
            auto *date = dialog->findChild<QLineEdit *>(QStringLiteral("PlannerDatePicker1"));
            dates << date->text();
            date->setText((dates.size() == 1 ? QDate::currentDate().addDays(1) : QDate::currentDate()).toString(QStringLiteral("dd.MM.yyyy")));
            return QStringLiteral("BtnSave");
        };
        QPushButton *accept = button(form, "BtnAccept");
        QVERIFY(accept->isEnabled() && !accept->isHidden());
        accept->click();
        QCOMPARE(dates.size(), 2);
        QCOMPARE(dates.first(), QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
        QCOMPARE(m_boxes, (QStringList{QStringLiteral("Утвердить документ?"), QStringLiteral("Дата подписания не может быть больше текущей"),
                                       QStringLiteral("Документ утвержден."), QStringLiteral("Сформировать уведомление плательщику?")}));
        // The offer taken: the notification window over the declaration.
        QVERIFY(m_notificationShown);
        QCOMPARE(form->Status(), QStringLiteral("4"));
        QCOMPARE(statusOf(d.id), QStringLiteral("4"));
        // Any box that reject() raises while the form closes is answered Yes.
        m_answers = {QStringLiteral("Yes")};
        form->reject();
        form->hide();
    }

    // "Платежи" of the declaration window: the list of linked payments, or the
    // message that there are none.
    void viewPayments()
    {
        const Decl d = declaration(QStringLiteral("1"), QStringLiteral("2"));
        QVERIFY(!d.id.isEmpty());
        TFormTv *form = m_inspector->ws->FormTv();
        form->SetReadOnly(false);
        QVERIFY(form->LoadFromService(d.id));
        button(form, "BtnPayments")->click();
        QCOMPARE(m_boxes, QStringList{QStringLiteral("Нет прикрепленных платежей")});
        m_boxes.clear();
        // The link is written directly to the database, not through the acceptance window, and the
        // second click then lists that single payment.
        const qint64 doc = payment(d, 77700);
        insertPaymentLink(doc, d.id.toLongLong(), 77700, 77700);
        button(form, "BtnPayments")->click();
        QCOMPARE(m_viewedRows, 1);
        QCOMPARE(m_boxes, QStringList());
        form->hide();
    }

    // The sum dialog: what the keys let in and what "Прикрепить" takes.
    void sumDialog_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("changeMode");
        QTest::addColumn<bool>("reason");
        QTest::addColumn<QString>("shown");   // the field after typing
        QTest::addColumn<QString>("message"); // the box after "Прикрепить"; empty: closed with OK
        QTest::addColumn<double>("result");
        QTest::newRow("two decimals at most, no minus") << "-12.345" << false << false << "12.34" << "" << 12.34;
        QTest::newRow("one point only") << "1.2.3" << false << false << "1.23" << "" << 1.23;
        QTest::newRow("12.0 is 12") << "12.0" << false << false << "12.0" << "" << 12.0;
        QTest::newRow("zero") << "0" << false << false << "0" << "Неверная сумма" << 0.0;
        QTest::newRow("empty") << "" << false << false << "" << "Неверная сумма" << 0.0;
        QTest::newRow("over the maximum") << "100.01" << false << false << "100.01" << "Превышена максимальная сумма" << 0.0;
        QTest::newRow("no maximum for a change") << "100.01" << true << false << "100.01" << "" << 100.01;
        QTest::newRow("a penalty needs its reason") << "5" << false << true << "5" << "Введите основание для списания" << 0.0;
    }
    // The dialog opens with its MaxSum already shown as "100.00", and the field is cleared before
    // typing. The field's validator drops the minus, a third decimal and a second point, so
    // "-12.345" shows as "12.34". AttachClicked either accepts with ResultSum set, or raises one
    // box and leaves the result other than Accepted. Change mode lifts the maximum, and the reason
    // field, once shown, must be filled.
    void sumDialog()
    {
        QFETCH(QString, typed);
        QFETCH(bool, changeMode);
        QFETCH(bool, reason);
        QFETCH(QString, shown);
        QFETCH(QString, message);
        QFETCH(double, result);
        TFrmAddPaydoc dialog;
        dialog.MaxSum = 100;
        dialog.ChangeMode = changeMode;
        dialog.ShowReason(reason);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("EdSum"));
        QCOMPARE(edit->text(), QStringLiteral("100.00"));
        edit->clear();
        QTest::keyClicks(edit, typed);
        QCOMPARE(edit->text(), shown);
        dialog.AttachClicked();
        QCOMPARE(m_boxes, message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(dialog.result(), message.isEmpty() ? int(QDialog::Accepted) : int(QDialog::Rejected));
        if (message.isEmpty())
            QCOMPARE(dialog.ResultSum, result);
    }

    // Removing every link of a declaration: none left, no error; nothing to
    // remove, no call and no error; an error already there, nothing done.
    void paymentDetachment()
    {
        const Decl d = declaration(QStringLiteral("1"), QStringLiteral("2"));
        QVERIFY(!d.id.isEmpty());
        TServiceClient &service = m_inspector->ws->service();
        const QString uid = m_inspector->dm->UserId();
        for (int i = 0; i < 2; ++i) {
            const qint64 doc = payment(d, 1000);
            insertPaymentLink(doc, d.id.toLongLong(), 1000, 1000);
        }
        // A non-empty error on entry makes PaymentDetachment do nothing: both links remain.
        QString error = QStringLiteral("раньше");
        PaymentDetachment(service, uid, d.id, error);
        QCOMPARE(error, QStringLiteral("раньше"));
        QCOMPARE(paymentLinksOf(d.id.toLongLong()).size(), 2);
        error.clear();
        PaymentDetachment(service, uid, d.id, error);
        QCOMPARE(error, QString());
        QVERIFY(paymentLinksOf(d.id.toLongLong()).isEmpty());
        // Counts the audit rows of the deletion action before a call that has nothing to remove;
        // an unchanged count shows that no deletion reached the server.
        const int audits = int([] {
            Query q(QStringLiteral("SELECT COUNT(*) FROM audit WHERE action = 'deletePaymentToDeclaration'"));
            q.exec();
            return q.next() ? q.i64(0) : -1;
        }());
        PaymentDetachment(service, uid, d.id, error);
        QCOMPARE(error, QString());
        Query q(QStringLiteral("SELECT COUNT(*) FROM audit WHERE action = 'deletePaymentToDeclaration'"));
        q.exec();
        QVERIFY(q.next());
        QCOMPARE(int(q.i64(0)), audits);
        // A declaration out of reach: the server's error, not an empty list.
        PaymentDetachment(service, uid, QStringLiteral("999999999"), error);
        QVERIFY2(error.contains(QStringLiteral("не найдено")), qPrintable(error));
        QCOMPARE(m_boxes, QStringList());
    }

    // A server that fails is not "no payments": its error is shown instead.
    void linkedPayments_failureIsNotNone()
    {
        // A null parent is passed; the server's error for the unknown id must appear as a box
        // instead of the message that there are no payments.
        ShowLinkedPayments(*m_inspector->dm, m_inspector->ws->service(), QStringLiteral("999999999"), nullptr);
        QCOMPARE(m_boxes, QStringList{QStringLiteral("Заявление с идентификатором 999999999 не найдено")});
    }

    // The normal way through every piece: a saved declaration opened in the
    // declaration window, a payment linked in the acceptance window, the
    // inspector's signed acceptance, the chief's signed approval from the
    // main list, and the main list's row in status 4.
    void normalWay_endToEnd()
    {
        const Decl d = declaration(QStringLiteral("1"), QStringLiteral("2"));
        QVERIFY(!d.id.isEmpty());
        // The payment exceeds the VAT by 99 hundredths, so linking the offered sum covers the
        // declaration. The boxes then hold no question about acceptance without payments.
        const qint64 doc = payment(d, d.nds + 99);
        signAs(QStringLiteral("inspector"));
        TFrmSearch *list = m_inspector->ws->FrmSearch();
        list->Search();
        list->RefreshSearchById(d.id);
        TFormTv *form = m_inspector->ws->FormTv();
        form->SetReadOnly(false);
        QVERIFY(form->LoadFromService(d.id));
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        bool driven = false;
        // Runs once when BtnAccept opens the acceptance window modally. It links the offered sum
        // and accepts. It rejects the window if the payment row is missing, or if the window is
        // still open afterwards, so that the modal loop always ends and the test can go on.
        m_onAccept = [&](TFrmAccept *w) {
            driven = true;
            typeSum({});
            if (!selectRow(w->PaymentDocsGrid(), QStringLiteral("id"), QString::number(doc)))
                return w->reject();
            button(w, "BtnAttach")->click();
            button(w, "acceptButton")->click();
            if (w->isVisible())
                w->reject();
        };
        button(form, "BtnAccept")->click();
        // This fails if the acceptance window never opened and its callback never ran.
        QVERIFY(driven);
        QCOMPARE(m_boxes, (QStringList{QStringLiteral("Утвердить документ?"), QStringLiteral("Документ утвержден.")}));
        QCOMPARE(form->Status(), QStringLiteral("2"));
        QCOMPARE(form->ControlText(QStringLiteral("P2_INSPECTOR_NAME")), QStringLiteral("Ковалёва И. П."));
        QCOMPARE(list->ResultTable()->Value(QStringLiteral("STATUS")).trimmed(), QStringLiteral("2"));
        form->hide();

        m_boxes.clear();
        signAs(QStringLiteral("chief"));
        TFrmSearch *chiefList = m_chief->ws->FrmSearch();
        chiefList->Search();
        chiefList->RefreshSearchById(d.id);
        chiefList->findChild<QAction *>(QStringLiteral("ApproveA"))->trigger();
        QCOMPARE(m_boxes, (QStringList{QStringLiteral("Утвердить документ?"), QStringLiteral("Документ утвержден.")}));
        QCOMPARE(chiefList->ResultTable()->Value(QStringLiteral("ID")).trimmed(), d.id);
        QCOMPARE(chiefList->ResultTable()->Value(QStringLiteral("STATUS")).trimmed(), QStringLiteral("4"));
        QCOMPARE(statusOf(d.id), QStringLiteral("4"));
    }

private:
    // Set by inspectorAcceptance_rightNine and read by chiefApproval_signed, the next test in
    // declaration order.
    QString m_accepted;
};

QTEST_MAIN(TestAcceptPayments)
#include "test_accept_payments.moc"
