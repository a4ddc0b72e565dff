// The logic control of the declaration window on the real workstation: the
// payer mode's check with its error window (the grid, the exports, the text
// file) against velaris-cli check on the same file, the check after an item
// is stored, and the inspector's check through a real velaris-server, with
// its messages on the fields they name.
#include "ModalDriver.h"
#include "ServerProcess.h"
#include "app/Workstation.h"
#include "base/AppHome.h"
#include "base/DataModule.h"
#include "controls/GuiMessenger.h"
#include "declaration/MnsDocument.h"
#include "declaration/gui/DeclarationWindow.h"
#include "declaration/gui/ErrorLogicWindow.h"
#include "declaration/gui/GoodsPanel.h"
#include "declaration/gui/StringGrid.h"
#include "grid/GridView.h"

#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace velaris;
using namespace velaris::gui;

namespace {

QString dataPath(const QString &relative) { return qEnvironmentVariable("VELARIS_TEST_DATA") + u'/' + relative; }

// velaris-cli check on a fixture: its output lines.
QStringList commandLineCheck(const QString &file)
{
    QProcess p;
    p.start(QStringLiteral(VELARIS_CLI), {QStringLiteral("check"), dataPath(QStringLiteral("declarations/") + file)});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// A column of the error window's grid, by its field, in the order shown.
QStringList column(TFrmErrorLogic *w, const QString &field)
{
    QStringList out;
    QAbstractItemModel *m = w->Grid()->model();
    for (int c = 0; c < m->columnCount(); ++c)
        if (w->GridController()->proxy()->fieldNameOf(c) == field)
            for (int r = 0; r < m->rowCount(); ++r)
                out << m->index(r, c).data().toString();
    return out;
}

const QColor kErrorBackground(0xff, 0xd5, 0xd5); // the error colour 14013951

struct Session {
    std::unique_ptr<QTemporaryDir> home = std::make_unique<QTemporaryDir>();
    std::unique_ptr<TDMTv> dm;
    std::unique_ptr<TWorkstation> ws;
};

} // namespace

class TestDeclarationCheck : public QObject
{
    Q_OBJECT

private:
    TGuiMessenger m_messenger;
    QStringList m_boxes;
    QString m_user, m_password;
    // The error window, each time it is the active modal window again.
    std::function<QString(TFrmErrorLogic *, int)> m_onErrors;
    int m_errorsSeen = 0;
    std::function<QString(QWidget *)> m_onItem;
    std::function<QString(QWidget *)> m_onFile;
    ModalDriver m_driver{[this](QWidget *dialog, const ModalDriver::Seen &seen) -> QString {
        const QString name = dialog->objectName();
        if (name == u"FrmLogin") {
            dialog->findChild<QLineEdit *>(QStringLiteral("EdUserName"))->setText(m_user);
            dialog->findChild<QLineEdit *>(QStringLiteral("EdPassword"))->setText(m_password);
            return QStringLiteral("BtnOk");
        }
        if (name == u"FrmErrorLogic")
            return m_onErrors ? m_onErrors(static_cast<TFrmErrorLogic *>(dialog), m_errorsSeen++) : QStringLiteral("BtnClose");
        if (name == u"FrmEdItem")
            return m_onItem ? m_onItem(dialog) : QStringLiteral("BtnCancel");
        if (qobject_cast<QFileDialog *>(dialog))
            return m_onFile ? m_onFile(dialog) : QStringLiteral("Cancel");
        m_boxes << seen.text;
        return dialog->findChild<QAbstractButton *>(QStringLiteral("Yes")) ? QStringLiteral("Yes") : QStringLiteral("OK");
    }};
    QTemporaryDir m_temp;
    std::unique_ptr<Session> m_session;
    velaris::test::ServerProcess m_server;

    TFormTv *form() const { return m_session->ws->FormTv(); }

    std::unique_ptr<Session> start(const QString &typeWork)
    {
        auto s = std::make_unique<Session>();
        {
            QSettings ini(s->home->filePath(QStringLiteral("velaris.ini")), QSettings::IniFormat);
            ini.setValue(QStringLiteral("DMTv/TypeWork"), typeWork);
            ini.setValue(QStringLiteral("DMTv/NeedUpdate"), 0);
            if (typeWork == u"Service") {
                ini.setValue(QStringLiteral("DMTv/DefUrl"), m_server.url());
                ini.setValue(QStringLiteral("DMTv/DefWsdl"), m_server.url() + QStringLiteral("?wsdl"));
            } else {
                ini.setValue(QStringLiteral("TFrmOpt/RegOrganName.Text"), QStringLiteral("101"));
            }
        }
        TDMTv::Options o;
        o.homeFolder = s->home->path();
        o.libraryFolder = QStringLiteral(VELARIS_LIB_DIR);
        s->dm = std::make_unique<TDMTv>(o);
        s->ws = std::make_unique<TWorkstation>(*s->dm);
        if (!s->ws->InitWork())
            return nullptr;
        return s;
    }

    void openAndShow(const QString &file)
    {
        QVERIFY(form()->OpenFile(dataPath(QStringLiteral("declarations/") + file)));
        form()->show();
        QVERIFY(QTest::qWaitForWindowExposed(form()));
    }

    QLineEdit *edit(const char *name) const { return form()->ScrollBox()->findChild<QLineEdit *>(QLatin1String(name)); }

private Q_SLOTS:
    void initTestCase()
    {
        // A temporary folder of this run's own: exports of tests run side by side do not meet.
        QVERIFY(m_temp.isValid());
        qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
        TGridController::setOpenExportedFiles(false);
        m_session = start(QStringLiteral("Local"));
        QVERIFY(m_session);
    }

    void cleanup()
    {
        if (m_session && form()->isVisible()) {
            form()->ResetChanges();
            form()->reject();
        }
        m_onErrors = nullptr;
        m_onItem = m_onFile = nullptr;
        m_errorsSeen = 0;
        m_boxes.clear();
    }

    // A declaration that keeps every rule: the box, and the control sum velaris-cli gives for the file.
    void payerCheck_passes()
    {
        openAndShow(QStringLiteral("valid.xml"));
        QPushButton *check = form()->findChild<QPushButton *>(QStringLiteral("BtnLogicPayer"));
        QVERIFY(check->isVisible() && check->isEnabled());
        check->click();
        QCOMPARE(m_boxes, QStringList{QStringLiteral("Заявление удовлетворяет условиям проверки.")});
        QCOMPARE(m_errorsSeen, 0);
        const QStringList cli = commandLineCheck(QStringLiteral("valid.xml"));
        QCOMPARE(cli.value(0), QStringLiteral("OK"));
        auto *sum = form()->ScrollBox()->findChild<QLabel *>(QStringLiteral("LbCrc"));
        QCOMPARE(sum->text(), cli.value(1));
        QVERIFY(sum->isVisible());
    }

    // The error window lists what velaris-cli check prints for the same file;
    // its exports and its text file; the messages are on their fields.
    void payerCheck_errorWindow()
    {
        openAndShow(QStringLiteral("full.xml"));
        const QString textFile = m_session->home->filePath(QStringLiteral("ошибки.txt"));
        QStringList rows, critical;
        QString title;
        m_onFile = [&](QWidget *dialog) {
            chooseInFileDialog(qobject_cast<QFileDialog *>(dialog), textFile);
            return QString();
        };
        m_onErrors = [&](TFrmErrorLogic *w, int seen) -> QString {
            switch (seen) {
            case 0:
                title = w->windowTitle();
                rows = column(w, QStringLiteral("Ошибка"));
                critical = column(w, QStringLiteral("IsCritical"));
                return QStringLiteral("BtnSaveTxt");
            case 1:
                return QStringLiteral("BtnWord");
            default:
                // The Excel export shows nothing when it works: it and the close go from the window's own loop.
                QTimer::singleShot(0, w, [w] {
                    w->findChild<QPushButton *>(QStringLiteral("BtnExcel"))->click();
                    w->findChild<QPushButton *>(QStringLiteral("BtnClose"))->click();
                });
                return QString();
            }
        };
        form()->findChild<QPushButton *>(QStringLiteral("BtnLogicPayer"))->click();
        QCOMPARE(title, QStringLiteral("Ошибки проверки заявления"));
        QCOMPARE(rows, commandLineCheck(QStringLiteral("full.xml")));
        QCOMPARE(critical, QStringList(rows.size(), QStringLiteral("0")));
        QCOMPARE(m_errorsSeen, 3);

        QFile saved(textFile);
        QVERIFY2(saved.open(QIODevice::ReadOnly), qPrintable(QDir(m_session->home->path()).entryList().join(u' ')));
        QCOMPARE(QString::fromUtf8(saved.readAll()), rows.join(u'\n') + u'\n');
        QVERIFY(QFile::exists(QDir(privateTempFolder()).filePath(QStringLiteral("Declaration Errors.xlsx"))));
        const QString word = QDir(m_session->dm->homeFolder()).filePath(QStringLiteral("Экспорт/GrdErrorsLogic.rtf"));
        QCOMPARE(m_boxes, QStringList{QStringLiteral("Экспортировано в файл: \n") + QDir::toNativeSeparators(word)});
        QFile rtf(word);
        QVERIFY(rtf.open(QIODevice::ReadOnly));
        QVERIFY(rtf.readAll().contains("(7701234567)."));

        // The goods' messages are on the goods grid; the numbers on no field; no control sum.
        QVERIFY2(form()->GoodsGrid()->toolTip().startsWith(QStringLiteral("Строка 1: Значение базы НДС п.15 не равно п.6*п.8")),
                 qPrintable(form()->GoodsGrid()->toolTip()));
        QVERIFY(edit("P1_SELLER_INN")->toolTip().isEmpty());
        QVERIFY(!form()->ScrollBox()->findChild<QLabel *>(QStringLiteral("LbCrc"))->isVisible());
    }

    // An item stored from the item window is checked with the declaration at once, without the window.
    void itemStored_checkedAtOnce()
    {
        openAndShow(QStringLiteral("valid.xml"));
        QVERIFY(form()->GoodsGrid()->toolTip().isEmpty());
        m_onItem = [](QWidget *item) {
            item->findChild<QLineEdit *>(QStringLiteral("C2"))->clear();
            return QStringLiteral("BtnSave");
        };
        form()->Goods().SetCurrentItemRow(0);
        form()->EditItemA();
        QTRY_COMPARE(form()->GoodsGrid()->toolTip(), QStringLiteral("Строка 1: Не заполнено наименование товара"));
        QCOMPARE(m_errorsSeen, 0);
        QVERIFY(m_boxes.isEmpty());
    }

    // The inspector's check is the server's: a file opened in the inspector mode is checked at once.
    void inspector_fileCheckedOnOpening()
    {
        cleanup();
        m_session.reset();
        QVERIFY(m_server.start({QStringLiteral("--seed-demo"), QStringLiteral("300")}));
        m_user = QStringLiteral("inspector");
        m_password = m_server.password(m_user);
        m_session = start(QStringLiteral("Service"));
        QVERIFY(m_session);
        m_session->ws->finishStart(true);
        openAndShow(QStringLiteral("valid.xml"));
        QTRY_COMPARE(m_boxes, QStringList{QStringLiteral("Заявление удовлетворяет условиям проверки.")});
    }

    // A stored declaration changed to a buyer kept by another district: the
    // server's messages on the fields their tags name, the critical one marked.
    void inspector_messagesOnFields()
    {
        QVERIFY(m_session);
        TWSInterface ws;
        ws.setURL(m_server.url());
        QString answers;
        auto search = [&](const QString &user, const QString &status) {
            QString error;
            const QString uid = velaris::test::signIn(ws, user, m_server.password(user), &error);
            const QString text = ws.searchDeclaration(
                QStringLiteral("<SEARCH><SRCH_TYPE>1</SRCH_TYPE><RESULT_TYPE>1</RESULT_TYPE>%1</SEARCH>").arg(status),
                QStringLiteral("<user_id>%1</user_id>").arg(uid));
            answers += user + u' ' + error + u' ' + text.left(300) + u'\n';
            return text;
        };
        auto first = [](const QString &text, const char *field) {
            const velaris::test::AnswerDoc a(text);
            return QString::fromUtf8(a.node("DECLARATION").child(field).text().get());
        };
        // Any buyer of the other district; a declaration in review of the inspector's own.
        const QString otherBuyer = first(search(QStringLiteral("inspector2"), QString()), "P1_BUYER_INN");
        const QString id = first(search(QStringLiteral("inspector"), QStringLiteral("<STATUS>1</STATUS>")), "ID");
        QVERIFY2(!otherBuyer.isEmpty() && !id.isEmpty(), qPrintable(answers));

        QVERIFY(form()->LoadFromService(id));
        form()->show();
        QVERIFY(QTest::qWaitForWindowExposed(form()));
        edit("P1_BUYER_INN")->setText(otherBuyer);
        edit("P1_BUYER_CHIEF_NAME")->clear();
        QStringList rows, tags, critical;
        m_onErrors = [&](TFrmErrorLogic *w, int) {
            rows = column(w, QStringLiteral("Ошибка"));
            tags = column(w, QStringLiteral("Тег"));
            critical = column(w, QStringLiteral("IsCritical"));
            return QStringLiteral("BtnClose");
        };
        QPushButton *check = form()->findChild<QPushButton *>(QStringLiteral("BtnLogic"));
        QVERIFY(check->isVisible() && check->isEnabled());
        check->click();
        QTRY_COMPARE(m_errorsSeen, 1);

        const QString buyerMessage = QStringLiteral("Покупатель с УНП %1 состоит на учете в инспекции 501, а не в инспекции пользователя 101")
                                         .arg(otherBuyer);
        const QString chiefMessage = QStringLiteral("Не заполнены фамилия и инициалы руководителя покупателя");
        QVERIFY2(rows.contains(buyerMessage), qPrintable(rows.join(u'\n')));
        QCOMPARE(tags.at(rows.indexOf(buyerMessage)), QStringLiteral("id_buyer"));
        QCOMPARE(critical.at(rows.indexOf(buyerMessage)), QStringLiteral("1"));
        QCOMPARE(critical.at(rows.indexOf(chiefMessage)), QStringLiteral("0"));
        QCOMPARE(edit("P1_BUYER_INN")->toolTip(), buyerMessage);
        QCOMPARE(edit("P1_BUYER_INN")->palette().color(QPalette::Base), kErrorBackground);
        QCOMPARE(edit("P1_BUYER_CHIEF_NAME")->toolTip(), chiefMessage);
        QVERIFY(edit("P1_01_SELLER_NAME")->toolTip().isEmpty());

        // Mended, checked again: the marks go with the messages.
        edit("P1_BUYER_CHIEF_NAME")->setText(QStringLiteral("Петров П.П."));
        m_errorsSeen = 0;
        check->click();
        QTRY_COMPARE(m_errorsSeen, 1);
        QVERIFY(!rows.contains(chiefMessage));
        QVERIFY(edit("P1_BUYER_CHIEF_NAME")->toolTip().isEmpty());
        QCOMPARE(edit("P1_BUYER_INN")->toolTip(), buyerMessage);
    }

    void cleanupTestCase() { m_session.reset(); }
};

QTEST_MAIN(TestDeclarationCheck)
#include "test_declaration_check.moc"
