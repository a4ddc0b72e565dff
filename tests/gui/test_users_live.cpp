// The users, password and audit windows against a real velaris-server: an
// administrator creates a user with rights who then signs in and sees the
// menus of those rights; changing, locking, unlocking and deleting through
// the windows; the own password; refusals across inspections and for
// function 20; the audit log of all of it and its CSV, read back by Python's
// csv module; the first sign-in with a password the server handed out.
#include "FormFields.h"
#include "ModalDriver.h"
#include "ServerProcess.h"
#include "TestHome.h"
#include "admin/AuditWindow.h"
#include "admin/ChangePasswordDialog.h"
#include "admin/CreateUserDialog.h"
#include "admin/UserSearchWindow.h"
#include "app/Workstation.h"
#include "base/DataModule.h"
#include "base/MenuRights.h"
#include "controls/DateEdit.h"
#include "controls/GuiMessenger.h"
#include "grid/GridRoutines.h"
#include "grid/GridView.h"
#include "search/SearchWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QJsonDocument>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>

using namespace velaris;
using namespace velaris::gui;
using velaris::test::AnswerDoc;

namespace {

const QString kPassword = QStringLiteral("Пароль-123");

// Answers every modal window: a script of its own for each window the test
// gives one (called each time the window comes to the top), the sign-in
// window with the credentials of the moment, message boxes with Yes or OK.
struct Dialogs {
    QString user, password;
    int logins = 0;
    std::map<QString, std::function<QString(QWidget *)>> scripts;
    ModalDriver driver{[this](QWidget *dialog, const ModalDriver::Seen &) -> QString {
        const auto it = scripts.find(dialog->objectName());
        if (it != scripts.end())
            return it->second(dialog);
        if (dialog->objectName() == QLatin1String("FrmLogin")) {
            // A refused sign-in shows the window again: give up after the second.
            if (++logins > 2)
                return QStringLiteral("BtnCancel");
            dialog->findChild<QLineEdit *>(QStringLiteral("EdUserName"))->setText(user);
            dialog->findChild<QLineEdit *>(QStringLiteral("EdPassword"))->setText(password);
            return QStringLiteral("BtnOk");
        }
        return dialog->findChild<QAbstractButton *>(QStringLiteral("Yes")) ? QStringLiteral("Yes") : QStringLiteral("OK");
    }};
    // The texts of the message boxes since the last call.
    QStringList take()
    {
        QStringList out;
        for (const ModalDriver::Seen &s : driver.seen) {
            if (s.objectName == QLatin1String("MsgDlg"))
                out << shown(s.text);
        }
        driver.seen.clear();
        return out;
    }
};

struct Session {
    std::shared_ptr<QTemporaryDir> home;
    std::unique_ptr<TDMTv> dm;
    std::unique_ptr<TWorkstation> ws;
    TFrmSearch *frm() const { return ws->FrmSearch(); }
    bool visible(const QString &item) const
    {
        QAction *a = frm()->findChild<QAction *>(item);
        return a && a->isVisible();
    }
};

std::unique_ptr<Session> startSession(const velaris::test::ServerProcess &server, Dialogs &dialogs, const QString &user,
                                      const QString &password, bool *started = nullptr)
{
    auto s = std::make_unique<Session>();
    s->home = std::make_shared<QTemporaryDir>();
    {
        QSettings ini(s->home->filePath(QStringLiteral("velaris.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("DMTv/TypeWork"), QStringLiteral("Service"));
        ini.setValue(QStringLiteral("DMTv/DefUrl"), server.url());
        ini.setValue(QStringLiteral("DMTv/DefWsdl"), server.url() + QStringLiteral("?wsdl"));
        ini.setValue(QStringLiteral("DMTv/NeedUpdate"), 0);
    }
    dialogs.user = user;
    dialogs.password = password;
    dialogs.logins = 0;
    s->dm = std::make_unique<TDMTv>(optionsFor(s->home->path()));
    s->ws = std::make_unique<TWorkstation>(*s->dm);
    const bool ok = s->ws->InitWork();
    if (started)
        *started = ok;
    if (!ok)
        return nullptr;
    s->ws->finishStart(true);
    return s;
}

void check(QWidget *w, const char *box, bool on)
{
    auto *b = w->findChild<QCheckBox *>(QLatin1String(box));
    QVERIFY2(b, box);
    b->setChecked(on);
}

// The column of that field in a grid, as the grid shows it.
QStringList column(TGridController *grid, const QString &field)
{
    QStringList out;
    TGridProxy *p = grid->proxy();
    for (int c = 0; c < p->columnCount(); ++c) {
        if (p->fieldNameOf(c).compare(field, Qt::CaseInsensitive) == 0) {
            for (int r = 0; r < p->rowCount(); ++r)
                out << p->index(r, c).data().toString().trimmed();
        }
    }
    return out;
}

// A CSV file read by Python's csv module: the number of fields of every line
// (header first) and the lines themselves.
QJsonArray readCsvWithPython(const QString &path)
{
    QProcess py;
    py.start(QStringLiteral("python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import csv, json, sys\n"
                             "rows = list(csv.reader(open(sys.argv[1], encoding='utf-8-sig', newline=''), delimiter=';'))\n"
                             "print(json.dumps(rows, ensure_ascii=False))\n"),
              path});
    if (!py.waitForFinished(30000) || py.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(py.readAllStandardOutput()).array();
}

QString exportedPath(const QStringList &messages)
{
    for (const QString &m : messages) {
        const qsizetype at = m.indexOf(QStringLiteral("Экспортированно в файл:"));
        if (at >= 0)
            return m.mid(at + int(QStringLiteral("Экспортированно в файл:").size())).trimmed();
    }
    return {};
}

} // namespace

class TestUsersLive : public QObject
{
    Q_OBJECT

private:
    velaris::test::ServerProcess m_server;
    TGuiMessenger m_messenger;
    Dialogs m_dialogs;
    std::unique_ptr<Session> m_admin;

    QString serverUserId(const QString &login)
    {
        TWSInterface ws;
        ws.setURL(m_server.url());
        const QString admin = velaris::test::signIn(ws, QStringLiteral("admin"), m_server.password(QStringLiteral("admin")));
        const AnswerDoc list(ws.getUsers(QStringLiteral("<search><USER_NAME>%1</USER_NAME></search>").arg(login),
                                         QStringLiteral("<params><user_id>%1</user_id></params>").arg(admin)));
        for (pugi::xml_node u : list.node("users").children("user")) {
            if (QString::fromUtf8(u.child("USER_NAME").text().get()) == login)
                return QString::fromUtf8(u.child("ID").text().get()) + u'/' + QString::fromUtf8(u.child("STATUS").text().get());
        }
        return {};
    }

    // The users window of the administrator's session, searched for one login.
    std::unique_ptr<TFrmUserSrch> usersWindow(Session &s, const QString &login, int statusIndex = 0)
    {
        auto w = std::make_unique<TFrmUserSrch>(*s.dm, s.ws->service(), s.frm());
        w->show();
        w->findChild<QLineEdit *>(QStringLiteral("USER_NAME"))->setText(login);
        w->findChild<QComboBox *>(QStringLiteral("STATUS"))->setCurrentIndex(statusIndex);
        w->findChild<QPushButton *>(QStringLiteral("BtnSearch"))->click();
        return w;
    }

private Q_SLOTS:
    void initTestCase()
    {
        TGridController::setOpenExportedFiles(false);
        QVERIFY(m_server.start({}));
        m_admin = startSession(m_server, m_dialogs, QStringLiteral("admin"), m_server.password(QStringLiteral("admin")));
        QVERIFY(m_admin);
        m_dialogs.take();
    }

    // Through the main menu, the users window, the dialog, the library and
    // the server: the new user signs in and sees what the rights give.
    void adminCreatesUser_whoSeesTheMenusOfHisRights()
    {
        QVERIFY(m_admin->visible(menu::kUsers));
        int seenUsersWindow = 0;
        m_dialogs.scripts[QStringLiteral("FrmUserSrch")] = [&](QWidget *) {
            return ++seenUsersWindow == 1 ? QStringLiteral("BtnCreate") : QStringLiteral("BtnExit");
        };
        bool declEditAt100 = true;
        m_dialogs.scripts[QStringLiteral("createUser")] = [&](QWidget *d) {
            setText(d, "USER_NAME", QStringLiteral("sidorov"));
            setText(d, "SURNAME", QStringLiteral("Сидоров"));
            setText(d, "NAME", QStringLiteral("Пётр"));
            setText(d, "work_post", QStringLiteral("Инспектор"));
            // Blanks around the password are not part of it.
            setText(d, "PASSWORD", QStringLiteral("  ") + kPassword);
            setText(d, "PASSWORD2", kPassword + QStringLiteral(" "));
            auto *picker = d->findChild<QComboBox *>(QStringLiteral("CODE_INSPECTION"));
            // An inspection whose code begins with "00" takes the editing of declarations away.
            auto *declEdit = d->findChild<QCheckBox *>(QStringLiteral("cbDeclEdit"));
            declEdit->setChecked(true);
            picker->setCurrentIndex(picker->findText(QStringLiteral("100 "), Qt::MatchStartsWith));
            declEditAt100 = picker->currentIndex() < 0 || declEdit->isEnabled() || declEdit->isChecked();
            const int i = picker->findText(QStringLiteral("101"), Qt::MatchStartsWith);
            if (i < 0)
                return QStringLiteral("BtnExit");
            picker->setCurrentIndex(i);
            check(d, "cbUserCreating", true);
            check(d, "cbAudit", true);
            check(d, "cbReports", true);
            check(d, "cbDeclEdit", true);
            return QStringLiteral("BtnSave");
        };
        m_admin->frm()->findChild<QAction *>(menu::kUsersSearch)->trigger();
        m_dialogs.scripts.clear();
        QCOMPARE(seenUsersWindow, 2);
        QVERIFY(!declEditAt100);
        QCOMPARE(m_dialogs.take(), QStringList{QStringLiteral("Пользователь sidorov создан")});
        QVERIFY(serverUserId(QStringLiteral("sidorov")).endsWith(QStringLiteral("/1")));

        std::unique_ptr<Session> s = startSession(m_server, m_dialogs, QStringLiteral("sidorov"), kPassword);
        QVERIFY(s);
        QCOMPARE(s->dm->UserFunctions(), QStringLiteral("2,5,12,16,"));
        QCOMPARE(s->dm->CodeInspection(), QStringLiteral("101"));
        for (const QString &item : {menu::kUsers, menu::kAudit, menu::kZeroPeriod, QStringLiteral("BtnReportEditor"),
                                    menu::kNewDeclaration, menu::kChangePassword})
            QVERIFY2(s->visible(item), qPrintable(item));
        for (const QString &item : {menu::kReassign, menu::kRedirect, menu::kExchangeTs, menu::kJournals})
            QVERIFY2(!s->visible(item), qPrintable(item));
        m_dialogs.take();
    }

    // Change, lock (the locked user's next call is refused), unlock and
    // delete a user who has worked (he stays, locked), all in the windows.
    void changeLockUnlockDelete()
    {
        TWSInterface sidorov;
        sidorov.setURL(m_server.url());
        const QString uid = velaris::test::signIn(sidorov, QStringLiteral("sidorov"), kPassword);
        QVERIFY(!uid.isEmpty());
        const QString own = QStringLiteral("<params><user_id>%1</user_id></params>").arg(uid);

        auto w = usersWindow(*m_admin, QStringLiteral("sidorov"), 2);
        QCOMPARE(column(w->grid(), QStringLiteral("USER_NAME")), QStringList{QStringLiteral("sidorov")});
        // Changed: the dialog shows the user without any password; a new phone, right 16 taken.
        QString seenPassword = QStringLiteral("?");
        bool loginEditable = true;
        m_dialogs.scripts[QStringLiteral("createUser")] = [&](QWidget *d) {
            seenPassword = d->findChild<QLineEdit *>(QStringLiteral("PASSWORD"))->text();
            loginEditable = d->findChild<QLineEdit *>(QStringLiteral("USER_NAME"))->isEnabled();
            if (d->findChild<QLineEdit *>(QStringLiteral("SURNAME"))->text() != QStringLiteral("Сидоров"))
                return QStringLiteral("BtnExit");
            setText(d, "PHONE", QStringLiteral("+375 17 000-00-01"));
            check(d, "cbAudit", false);
            return QStringLiteral("BtnSave");
        };
        w->findChild<QPushButton *>(QStringLiteral("BtnEdit"))->click();

        QCOMPARE(seenPassword, QString());
        QVERIFY(!loginEditable);
        QCOMPARE(m_dialogs.take(), QStringList{QStringLiteral("Пользователь sidorov изменён")});
        QCOMPARE(column(w->grid(), QStringLiteral("PHONE")), QStringList{QStringLiteral("+375 17 000-00-01")});
        // Changed without touching the password: the old one still opens.
        QVERIFY(!velaris::test::signIn(sidorov, QStringLiteral("sidorov"), kPassword).isEmpty());

        // Locked from the dialog; the dialog then leaves with "Выход".
        const auto lockScript = [&](const char *button) {
            int seen = 0;
            m_dialogs.scripts[QStringLiteral("createUser")] = [seen, button](QWidget *) mutable {
                return ++seen == 1 ? QLatin1String(button) : QStringLiteral("BtnExit");
            };
        };
        lockScript("BtnLock");
        w->findChild<QPushButton *>(QStringLiteral("BtnEdit"))->click();
        const QStringList lockBoxes = m_dialogs.take();
        // The list searched again for active users finds none now.
        QCOMPARE(lockBoxes, QStringList({QStringLiteral("Пользоватеть заблокирован."), QStringLiteral("Данных не найдено.")}));
        QCOMPARE(AnswerDoc(sidorov.getUserSettings(own)).error(), QStringLiteral("Сеанс работы не открыт или истёк. Войдите в программу заново."));
        QVERIFY(velaris::test::signIn(sidorov, QStringLiteral("sidorov"), kPassword).isEmpty());
        QCOMPARE(column(w->grid(), QStringLiteral("STATUS")), QStringList());
        // The list of every status shows him locked; unlocking brings him back.
        w->findChild<QComboBox *>(QStringLiteral("STATUS"))->setCurrentIndex(0);
        w->Search();
        QCOMPARE(column(w->grid(), QStringLiteral("STATUS")), QStringList{QStringLiteral("2")});
        lockScript("BtnUnlock");
        w->findChild<QPushButton *>(QStringLiteral("BtnEdit"))->click();
        QCOMPARE(m_dialogs.take(), QStringList{QStringLiteral("Пользоватеть разблокирован.")});
        QCOMPARE(velaris::test::signIn(sidorov, QStringLiteral("sidorov"), kPassword), uid);

        // Deleting a user who has signed in keeps him, locked.
        w->findChild<QPushButton *>(QStringLiteral("BtnDelete"))->click();
        const QStringList boxes = m_dialogs.take();
        QCOMPARE(boxes.value(0), QStringLiteral("Действительно удалить пользователя sidorov?"));
        QVERIFY2(boxes.value(1).contains(QStringLiteral("заблокирован")), qPrintable(boxes.join(u'|')));
        QCOMPARE(column(w->grid(), QStringLiteral("STATUS")), QStringList{QStringLiteral("2")});
        QCOMPARE(serverUserId(QStringLiteral("sidorov")), uid + QStringLiteral("/2"));
        // Unlocked again for the tests that follow.
        lockScript("BtnUnlock");
        w->findChild<QPushButton *>(QStringLiteral("BtnEdit"))->click();
        m_dialogs.scripts.clear();
        m_dialogs.take();
    }

    // The owner changes his password in TfChPsw: the old one is refused afterwards.
    void ownerChangesPassword()
    {
        std::unique_ptr<Session> s = startSession(m_server, m_dialogs, QStringLiteral("sidorov"), kPassword);
        QVERIFY(s);
        m_dialogs.take();
        int attempt = 0;
        QString strength;
        bool clearedAfterMismatch = false;
        m_dialogs.scripts[QStringLiteral("fChPsw")] = [&](QWidget *d) {
            ++attempt;
            setText(d, "EdOldPassword", kPassword);
            auto *edit = d->findChild<QLineEdit *>(QStringLiteral("EdNewPassword"));
            if (attempt == 1) {
                edit->setText(QStringLiteral("НовыйПароль1"));
                setText(d, "EdNewPassword2", QStringLiteral("Другой1234"));
                return QStringLiteral("BtnChange");
            }
            if (attempt == 2) {
                clearedAfterMismatch = edit->text().isEmpty();
                // Cyrillic letters and a digit: the strength line counts only Latin letters.
                edit->setText(QStringLiteral("пароль12345"));
                strength = d->findChild<QLabel *>(QStringLiteral("LblStrength"))->text();
                edit->setText(QStringLiteral("Secret-2024x"));
                setText(d, "EdNewPassword2", QStringLiteral("Secret-2024x"));
                return QStringLiteral("BtnChange");
            }
            return QStringLiteral("BtnClose");
        };
        s->frm()->findChild<QAction *>(menu::kChangePassword)->trigger();
        m_dialogs.scripts.clear();
        QCOMPARE(m_dialogs.take(), QStringList({QStringLiteral(" Несоответствие нового пароля."), QStringLiteral("Пароль изменен.")}));
        QCOMPARE(strength, QStringLiteral("*Уровень надежности пароля - простой."));
        QVERIFY(clearedAfterMismatch);
        TWSInterface ws;
        ws.setURL(m_server.url());
        QString error;
        QVERIFY(velaris::test::signIn(ws, QStringLiteral("sidorov"), kPassword, &error).isEmpty());
        QCOMPARE(error, QStringLiteral("Неверное имя пользователя или пароль"));
        QVERIFY(!velaris::test::signIn(ws, QStringLiteral("sidorov"), QStringLiteral("Secret-2024x")).isEmpty());
    }

    // An administrator of another inspection gets the server's refusal and
    // nothing to press but "Выход".
    void adminOfAnotherInspection_isRefused()
    {
        std::unique_ptr<Session> s = startSession(m_server, m_dialogs, QStringLiteral("admin2"), m_server.password(QStringLiteral("admin2")));
        QVERIFY(s);
        m_dialogs.take();
        TcreateUser dialog(*s->dm, s->ws->service(), s->frm());
        dialog.EditMode = true;
        dialog.UserId = serverUserId(QStringLiteral("inspector")).section(u'/', 0, 0);
        QStringList enabled;
        m_dialogs.scripts[QStringLiteral("createUser")] = [&](QWidget *d) {
            for (QPushButton *b : d->findChildren<QPushButton *>()) {
                if (b->isEnabled() && b->isVisible())
                    enabled << b->objectName();
            }
            return QStringLiteral("BtnExit");
        };
        dialog.exec();
        m_dialogs.scripts.clear();
        QCOMPARE(m_dialogs.take(), QStringList{QStringLiteral("Нет доступа к данным другой инспекции")});
        QCOMPARE(enabled, QStringList{QStringLiteral("BtnExit")});
    }

    // A district administrator cannot give function 20: the box is off, and
    // the server refuses it when it is sent all the same.
    void function20_refusedForDistrictAdministrator()
    {
        std::unique_ptr<Session> s = startSession(m_server, m_dialogs, QStringLiteral("admin2"), m_server.password(QStringLiteral("admin2")));
        QVERIFY(s);
        m_dialogs.take();
        auto w = std::make_unique<TFrmUserSrch>(*s->dm, s->ws->service(), s->frm());
        w->show();
        // The district administrator's picker is his own inspection, fixed.
        QVERIFY(!w->findChild<QComboBox *>(QStringLiteral("CODE_INSPECTION"))->isEnabled());
        bool boxEnabled = true;
        int seen = 0;
        m_dialogs.scripts[QStringLiteral("createUser")] = [&](QWidget *d) {
            if (++seen > 1)
                return QStringLiteral("BtnExit"); // the refusal keeps the dialog open
            boxEnabled = d->findChild<QCheckBox *>(QStringLiteral("cbNdsEditing"))->isEnabled();
            setText(d, "USER_NAME", QStringLiteral("rates501"));
            setText(d, "SURNAME", QStringLiteral("Ставкин"));
            setText(d, "PASSWORD", kPassword);
            setText(d, "PASSWORD2", kPassword);
            check(d, "cbNdsEditing", true);
            return QStringLiteral("BtnSave");
        };
        w->findChild<QPushButton *>(QStringLiteral("BtnCreate"))->click();
        m_dialogs.scripts.clear();
        QVERIFY(!boxEnabled);
        QCOMPARE(m_dialogs.take(), QStringList{QStringLiteral(
            "Функцию редактирования справочника льготных ставок НДС назначает только администратор центрального уровня")});
        QCOMPARE(serverUserId(QStringLiteral("rates501")), QString());
    }

    // The log lists what the windows did, and its CSV reads back with the
    // same columns in the header and every line; so does the users list's.
    void auditLogListsTheActions_andExportsCsv()
    {
        auto w = std::make_unique<TfrmAudit>(*m_admin->dm, m_admin->ws->service(), m_admin->frm());
        w->show();
        QVERIFY(w->AuditMode());
        auto *users = w->findChild<QComboBox *>(QStringLiteral("ID_USER"));
        QVERIFY(users->findText(QStringLiteral("admin")) > 0);
        // Another inspection brings its own users.
        auto *inspection = w->findChild<QComboBox *>(QStringLiteral("CODE_INSPECTION"));
        inspection->setCurrentIndex(inspection->findText(QStringLiteral("101 "), Qt::MatchStartsWith));
        QCOMPARE(w->UsersInspection(), QStringLiteral("101"));
        QVERIFY(users->findText(QStringLiteral("inspector")) > 0);
        QCOMPARE(users->findText(QStringLiteral("admin")), -1);
        inspection->setCurrentIndex(0);
        QCOMPARE(w->UsersInspection(), QString());
        auto *action = w->findChild<QComboBox *>(QStringLiteral("CODE_ACTION"));
        QVERIFY(action->findText(QStringLiteral("Блокировка пользователя")) > 0);
        w->findChild<TDateEdit *>(QStringLiteral("DATE_ACTION_FROM"))->setText(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
        w->findChild<QPushButton *>(QStringLiteral("BtnSearch"))->click();
        const QStringList actions = column(w->grid(), QStringLiteral("CODE_ACTION"));
        for (const char *op : {"createUser", "modifyUser", "lockUser", "unlockUser", "deleteUser", "changeUserPassword", "login"})
            QVERIFY2(actions.contains(QLatin1String(op)), op);
        // One kind of operation.
        action->setCurrentIndex(action->findText(QStringLiteral("Блокировка пользователя")));
        w->Search();
        const QStringList locks = column(w->grid(), QStringLiteral("CODE_ACTION"));
        QCOMPARE(QSet<QString>(locks.begin(), locks.end()), QSet<QString>{QStringLiteral("lockUser")});
        QVERIFY(w->lastSearchDocument().contains(QStringLiteral("<CODE_ACTION>lockUser</CODE_ACTION>")));
        action->setCurrentIndex(0);
        w->Search();
        m_dialogs.take();

        w->grid()->exportCsvAction()->trigger();
        const QString path = exportedPath(m_dialogs.take());
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        const QJsonArray rows = readCsvWithPython(path);
        QVERIFY(rows.size() > 5);
        const int width = rows.first().toArray().size();
        QVERIFY(width > 5);
        bool lockSeen = false;
        for (const QJsonValue &r : rows) {
            QCOMPARE(r.toArray().size(), width);
            lockSeen = lockSeen || r.toArray().contains(QStringLiteral("lockUser"));
        }
        QVERIFY(lockSeen);

        // The users list: its columns and the function columns, alike in every line.
        auto usersList = usersWindow(*m_admin, QString(), 0);
        // "Любой" status and type send no element: only the blank criteria remain.
        usersList->ClearCriteria();
        usersList->Search();
        QCOMPARE(usersList->lastSearchDocument(), QStringLiteral("<search/>"));
        QVERIFY(GridRecordCount(usersList->grid()->view()) > 3);
        usersList->findChild<QPushButton *>(QStringLiteral("BtnCsv"))->click();
        const QString usersPath = exportedPath(m_dialogs.take());
        QVERIFY2(QFileInfo(usersPath).fileName().startsWith(QStringLiteral("GrdUsers")), qPrintable(usersPath));
        const QJsonArray userRows = readCsvWithPython(usersPath);
        QCOMPARE(userRows.size(), GridRecordCount(usersList->grid()->view()) + 1);
        const QJsonArray header = userRows.first().toArray();
        const int userName = int(header.toVariantList().indexOf(QStringLiteral("USER_NAME")));
        const int audit = int(header.toVariantList().indexOf(QStringLiteral("Просмотр аудита")));
        QVERIFY2(userName >= 0 && audit > userName, qPrintable(QJsonDocument(header).toJson()));
        QMap<QString, QString> auditRight;
        for (const QJsonValue &r : userRows) {
            QCOMPARE(r.toArray().size(), header.size());
            auditRight.insert(r.toArray().at(userName).toString(), r.toArray().at(audit).toString());
        }
        QCOMPARE(auditRight.value(QStringLiteral("chief")), QStringLiteral("да"));
        QCOMPARE(auditRight.value(QStringLiteral("inspector")), QString());
        // A second export goes to a new file.
        usersList->findChild<QPushButton *>(QStringLiteral("BtnCsv"))->click();
        QCOMPARE(QFileInfo(exportedPath(m_dialogs.take())).fileName(), QStringLiteral("GrdUsers1.csv"));
    }

    void zeroMode_leavesAnyStatusOut()
    {
        auto w = std::make_unique<TfrmAudit>(*m_admin->dm, m_admin->ws->service(), m_admin->frm());
        w->SetZeroMode();
        w->show();
        QCOMPARE(w->windowTitle(), QStringLiteral("Расхождение с 0-периодом в РН"));
        QVERIFY(!w->findChild<QWidget *>(QStringLiteral("ID_USER")));
        QVERIFY(!w->findChild<QPushButton *>(QStringLiteral("BtnWord"))->isVisible());
        QCOMPARE(w->findChild<QPushButton *>(QStringLiteral("BtnExcel"))->text(), QStringLiteral("В CSV"));
        w->findChild<QLineEdit *>(QStringLiteral("SELLER_INN"))->setText(QStringLiteral("190000001"));
        w->findChild<TDateEdit *>(QStringLiteral("TSSEND_DATEFROM"))->setText(QStringLiteral("01.02.2024"));
        w->Search();
        QCOMPARE(w->lastSearchDocument(),
                 QStringLiteral("<search><SELLER_INN>190000001</SELLER_INN><TSSEND_DATEFROM>2024-02-01</TSSEND_DATEFROM></search>"));
        QCOMPARE(m_dialogs.take(), QStringList{QStringLiteral("Данных не найдено.")});
        w->findChild<QPushButton *>(QStringLiteral("BtnExcel"))->click();
        QCOMPARE(m_dialogs.take(), QStringList{QStringLiteral("Таблица не содержит данных.")});
    }

    // A new database's administrator: the sign-in opens TfChPsw, and nothing
    // else runs until the password is changed.
    void firstSignIn_opensThePasswordChange()
    {
        velaris::test::ServerProcess fresh;
        QVERIFY(fresh.start({}, {}, 180000, false));
        const QString handedOut = fresh.password(QStringLiteral("admin"));
        QVERIFY(!handedOut.isEmpty());
        // Closed without a change: the program does not start.
        m_dialogs.scripts[QStringLiteral("fChPsw")] = [](QWidget *) { return QStringLiteral("BtnClose"); };
        bool started = true;
        QVERIFY(!startSession(fresh, m_dialogs, QStringLiteral("admin"), handedOut, &started));
        QVERIFY(!started);
        QCOMPARE(m_dialogs.take(), QStringList());
        // Changed: the program starts with the administrator's menus.
        bool reasonShown = false;
        m_dialogs.scripts[QStringLiteral("fChPsw")] = [&](QWidget *d) {
            reasonShown = d->findChild<QLabel *>(QStringLiteral("LblReason"))->isVisibleTo(d);
            setText(d, "EdOldPassword", handedOut);
            setText(d, "EdNewPassword", QStringLiteral("Admin-пароль-2024"));
            setText(d, "EdNewPassword2", QStringLiteral("Admin-пароль-2024"));
            return QStringLiteral("BtnChange");
        };
        std::unique_ptr<Session> s = startSession(fresh, m_dialogs, QStringLiteral("admin"), handedOut);
        m_dialogs.scripts.clear();
        QVERIFY(s);
        QCOMPARE(m_dialogs.take(), QStringList{QStringLiteral("Пароль изменен.")});
        QVERIFY(reasonShown);
        QVERIFY(s->visible(menu::kUsers));
        TWSInterface ws;
        ws.setURL(fresh.url());
        QVERIFY(velaris::test::signIn(ws, QStringLiteral("admin"), handedOut).isEmpty());
        QVERIFY(!velaris::test::signIn(ws, QStringLiteral("admin"), QStringLiteral("Admin-пароль-2024")).isEmpty());
    }
};

QTEST_MAIN(TestUsersLive)
#include "test_users_live.moc"
