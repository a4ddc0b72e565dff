// Saving from the declaration window on the real workstation against a real
// velaris-server: a new declaration registered and put into the main list,
// a stored one opened again exactly as saved (with a row in a contract's
// list and an additional sheet), the logic messages' question, a critical
// message, two workstations saving one declaration, and the file id of the
// declaration's own row whatever row of the list is current.
#include "ModalDriver.h"
#include "FormFields.h"
#include "ServerProcess.h"
#include "app/Workstation.h"
#include "base/DataModule.h"
#include "base/DeclarationCalls.h"
#include "controls/DateEdit.h"
#include "controls/GuiMessenger.h"
#include "declaration/DeclarationFormat.h"
#include "declaration/MnsDocument.h"
#include "declaration/gui/AdditionalSheet.h"
#include "declaration/gui/DeclarationWindow.h"
#include "declaration/gui/SpecRecordWindow.h"
#include "declaration/gui/StringGrid.h"
#include "document/MemTable.h"
#include "search/SearchWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sstream>

using namespace velaris;
using namespace velaris::gui;

namespace {

struct Session {
    std::unique_ptr<QTemporaryDir> home = std::make_unique<QTemporaryDir>();
    std::unique_ptr<TDMTv> dm;
    std::unique_ptr<TWorkstation> ws;
    TFormTv *form() const { return ws->FormTv(); }
};

} // namespace

class TestDeclarationSave : public QObject
{
    Q_OBJECT

private:
    velaris::test::ServerProcess m_server;
    TGuiMessenger m_messenger;
    QString m_user, m_password;
    QStringList m_answers; // buttons for the message boxes, in turn (else Yes or OK)
    QStringList m_boxes;   // what the boxes showed
    std::function<QString(QWidget *)> m_onSpec;
    ModalDriver m_driver{[this](QWidget *dialog, const ModalDriver::Seen &seen) -> QString {
        const QString name = dialog->objectName();
        if (name == u"FrmLogin") {
            dialog->findChild<QLineEdit *>(QStringLiteral("EdUserName"))->setText(m_user);
            dialog->findChild<QLineEdit *>(QStringLiteral("EdPassword"))->setText(m_password);
            return QStringLiteral("BtnOk");
        }
        if (name == u"FrmEditSpec")
            return m_onSpec ? m_onSpec(dialog) : QStringLiteral("BtnCancel");
        m_boxes << shown(seen.text);
        if (!m_answers.isEmpty())
            return m_answers.takeFirst();
        return dialog->findChild<QAbstractButton *>(QStringLiteral("Yes")) ? QStringLiteral("Yes") : QStringLiteral("OK");
    }};
    std::unique_ptr<Session> m_session;
    TWSInterface m_ws;
    QString m_uid;
    QString m_template; // a stored declaration's document, made a new one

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

    TFormTv *form() const { return m_session->form(); }

    velaris::test::AnswerDoc stored(const QString &id)
    {
        return velaris::test::AnswerDoc(
            m_ws.loadFromDBById(1, QStringLiteral("<operation><user_id>%1</user_id><id>%2</id></operation>").arg(m_uid, id)));
    }

    QString storedValue(const QString &id, const char *attribute)
    {
        const velaris::test::AnswerDoc a = stored(id);
        pugi::xml_document doc;
        const QByteArray b = a.value("document").toUtf8();
        doc.load_buffer(b.constData(), size_t(b.size()));
        return QString::fromUtf8(doc.document_element().attribute(attribute).value());
    }

    // The search row of one declaration, name -> value.
    QHash<QString, QString> row(const QString &id)
    {
        const velaris::test::AnswerDoc a(m_ws.searchDeclaration(
            QStringLiteral("<SEARCH><SRCH_TYPE>1</SRCH_TYPE><RESULT_TYPE>1</RESULT_TYPE><ID>%1</ID></SEARCH>").arg(id),
            QStringLiteral("<user_id>%1</user_id>").arg(m_uid)));
        QHash<QString, QString> out;
        for (pugi::xml_node f : a.node("DECLARATION").children())
            out.insert(QString::fromUtf8(f.name()), QString::fromUtf8(f.text().get()));
        return out;
    }

    // A new declaration in the window of a session, shown without a modal loop.
    bool showNew(Session &s, const QString &documentNumber)
    {
        QString doc = m_template;
        doc.replace(QStringLiteral("decl_num=\"\""), QStringLiteral("decl_num=\"%1\"").arg(documentNumber));
        if (!s.form()->PrepareNewInspectorDeclaration() || !s.form()->LoadText(doc))
            return false;
        s.form()->SetReadOnly(false);
        s.form()->show();
        return QTest::qWaitForWindowExposed(s.form());
    }

    // A stored declaration in the window of a session, shown without a modal loop.
    bool showStored(Session &s, const QString &id)
    {
        s.form()->SetReadOnly(false);
        if (!s.form()->LoadFromService(id))
            return false;
        s.form()->show();
        return QTest::qWaitForWindowExposed(s.form());
    }

    void closeWindow(Session &s)
    {
        if (!s.form()->isVisible())
            return;
        m_answers = {QStringLiteral("Yes")};
        s.form()->reject();
        m_answers.clear();
    }

    // A declaration saved through the service for a case of its own: its id.
    QString savedThroughTheService(const QString &documentNumber)
    {
        QString doc = m_template;
        doc.replace(QStringLiteral("decl_num=\"\""), QStringLiteral("decl_num=\"%1\"").arg(documentNumber));
        const velaris::test::AnswerDoc a(m_ws.saveDeclaration(1, doc, SaveDeclarationParams(m_uid, false, QStringLiteral("101"), {})));
        return a.value("id");
    }

    void clickSave(Session &s) { s.form()->findChild<QPushButton *>(QStringLiteral("btnsave"))->click(); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.start({QStringLiteral("--seed-demo"), QStringLiteral("800")}));
        m_ws.setURL(m_server.url());
        m_uid = velaris::test::signIn(m_ws, QStringLiteral("inspector"), m_server.password(QStringLiteral("inspector")));
        QVERIFY(!m_uid.isEmpty());
        // A declaration in review with goods, in new roubles: its document, without the
        // server's marks, is every new one here.
        const velaris::test::AnswerDoc found(m_ws.searchDeclaration(
            QStringLiteral("<SEARCH><SRCH_TYPE>1</SRCH_TYPE><RESULT_TYPE>1</RESULT_TYPE><STATUS>1</STATUS>"
                           "<P1_REG_DATE_FROM>01.01.2017</P1_REG_DATE_FROM></SEARCH>"),
            QStringLiteral("<user_id>%1</user_id>").arg(m_uid)));
        const QString id = QString::fromUtf8(found.node("DECLARATION").child("ID").text().get());
        QVERIFY(!id.isEmpty());
        pugi::xml_document doc;
        const QByteArray b = stored(id).value("document").toUtf8();
        QVERIFY(doc.load_buffer(b.constData(), size_t(b.size())));
        pugi::xml_node root = doc.document_element();
        for (const char *name : {"id", "status", "mark_num", "mark_date", "decl_num"})
            root.remove_attribute(name);
        root.prepend_attribute("decl_num") = "";
        root.attribute("present_type").set_value("1");
        QVERIFY(root.child("commodity"));
        std::ostringstream os;
        doc.save(os, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
        m_template = QString::fromStdString(os.str());
        m_session = signIn(QStringLiteral("inspector"));
        QVERIFY(m_session);
    }

    void cleanup()
    {
        closeWindow(*m_session);
        form()->ShowLogicMessages = nullptr;
        m_answers.clear();
        m_boxes.clear();
        m_onSpec = nullptr;
    }

    void cleanupTestCase() { m_session.reset(); }

    // The path through all pieces: a new declaration saved from the window
    // gets its id and mark from the service, shows them, and its row joins
    // the main list.
    void newDeclaration_registeredAndListed()
    {
        TFrmSearch *search = m_session->ws->FrmSearch();
        search->Search();
        QVERIFY(search->ResultTable()->Active());
        const int rowsBefore = search->ResultTable()->RecordCount();
        QVERIFY(showNew(*m_session, QStringLiteral("900001")));
        QVERIFY(form()->DeclarationId().isEmpty());
        setText(form(), "P1_04_BUYER_ADDRESS", QStringLiteral("г. Минск, ул. Новая, 1"));
        clickSave(*m_session);
        const QString id = form()->DeclarationId();
        QVERIFY(!id.isEmpty());
        const QString mark = text(form(), "P2_REG_NUM");
        QCOMPARE(mark.size(), 7);
        const QString today = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
        QCOMPARE(text(form(), "P2_REG_DATE"), today);
        QCOMPARE(m_boxes, (QStringList{QStringLiteral("Заявление сохранено.\nЗарегистрировано с номером: ") + mark
                                       + QStringLiteral("\nДата регистрации: ") + today}));
        QCOMPARE(form()->findChild<QLabel *>(QStringLiteral("LbRegNum"))->text(), mark);
        QCOMPARE(form()->Status(), QStringLiteral("1"));
        QVERIFY(!form()->HasChanges());
        QVERIFY(form()->isVisible());
        // The main list has the declaration's row, with its mark.
        TMemTable *t = search->ResultTable();
        QCOMPARE(t->RecordCount(), rowsBefore + 1);
        QCOMPARE(t->Value(QStringLiteral("ID")).trimmed(), id);
        QCOMPARE(t->Value(QStringLiteral("P2_REG_NUM")).trimmed(), mark);
        // And the service keeps what was typed.
        QCOMPARE(storedValue(id, "address_buyer"), QStringLiteral("г. Минск, ул. Новая, 1"));
        QCOMPARE(stored(id).value("status"), QStringLiteral("1"));
    }

    // Saved with a contract list row and an additional sheet added by their
    // buttons, a declaration opened again is what was saved, to the byte of
    // its text.
    void reopened_isWhatWasSaved()
    {
        QVERIFY(showNew(*m_session, QStringLiteral("900002")));
        setText(form(), "P1_02_BUYER_NAME", QStringLiteral("ООО \"Ромашка & Ко\" <новое>"));
        m_onSpec = [](QWidget *record) {
            static_cast<TFrmEditSpec *>(record)->EdNumSpec()->setText(QStringLiteral("С-1/2"));
            static_cast<TFrmEditSpec *>(record)->EdDate()->setText(QStringLiteral("03.02.2020"));
            return QStringLiteral("BtnSave");
        };
        form()->findChild<QPushButton *>(QStringLiteral("BtnAdd_Spec_5"))->click();
        form()->findChild<QPushButton *>(QStringLiteral("BtnAddSheet"))->click();
        const QList<TFrmDeclAdd *> sheets = form()->findChildren<TFrmDeclAdd *>();
        QVERIFY(!sheets.isEmpty());
        TFrmDeclAdd *sheet = sheets.last();
        setText(sheet, "F01_SELLER_INN", QStringLiteral("7707083893"));
        sheet->findChild<QPushButton *>(QStringLiteral("BtnAdd_Spec_ADD"))->click();
        clickSave(*m_session);
        const QString id = form()->DeclarationId();
        QVERIFY(!id.isEmpty());
        const QString saved = decl::ServiceText(*form()->Model());
        const int sheetCount = form()->findChildren<TFrmDeclAdd *>().size();
        closeWindow(*m_session);

        QVERIFY(showStored(*m_session, id));
        QCOMPARE(decl::ServiceText(*form()->Model()), saved);
        QCOMPARE(text(form(), "P1_02_BUYER_NAME"), QStringLiteral("ООО \"Ромашка & Ко\" <новое>"));
        auto *spec5 = form()->findChild<TStringGrid *>(QStringLiteral("SPEC_5"));
        QCOMPARE(spec5->Cell(1, spec5->RowCount() - 1), QStringLiteral("С-1/2"));
        QCOMPARE(form()->findChildren<TFrmDeclAdd *>().size(), sheetCount);
        TFrmDeclAdd *again = form()->findChildren<TFrmDeclAdd *>().last();
        QCOMPARE(text(again, "F01_SELLER_INN"), QStringLiteral("7707083893"));
        QCOMPARE(again->findChild<TStringGrid *>(QStringLiteral("SPEC_ADD"))->Cell(2, 0), QStringLiteral("03.02.2020"));
    }

    // Messages of the service's checks: the error window's hook gets them,
    // "No" leaves the declaration as it was stored, "Yes" stores it in status
    // "0", which stays when the main list is empty.
    void messages_noLeavesItYesWaitsAsZero()
    {
        const QString id = savedThroughTheService(QStringLiteral("900003"));
        QVERIFY(!id.isEmpty());
        QVERIFY(showStored(*m_session, id));
        QStringList shownMessages;
        form()->ShowLogicMessages = [&](TXmlItem &answer) { shownMessages = LogicMessagesOf(answer).messages; };
        TMnsAttribute *goods = form()->Model()->FindRec(QStringLiteral("NDS_DECLARATION_ITEM"), true);
        QVERIFY(goods && goods->ChildObjects().Count() > 0);
        while (goods->ChildObjects().Count() > 0)
            goods->DeleteChild(0);
        setText(form(), "P1_04_BUYER_ADDRESS", QStringLiteral("адрес без товаров"));
        const QString version = stored(id).value("row_version");
        const QString question = QStringLiteral("Заявление имеет ошибки.\nСохранить заявление со статусом \"На рассмотрении\"?");

        m_answers = {QStringLiteral("No")};
        clickSave(*m_session);
        QCOMPARE(shownMessages, QStringList{QStringLiteral("Товары : отсутствуют сведения")});
        QCOMPARE(m_boxes, QStringList{question});
        QCOMPARE(stored(id).value("row_version"), version);
        QCOMPARE(form()->Status(), QStringLiteral("1"));
        QVERIFY(form()->HasChanges());

        // The main list empty: the status the service set is kept.
        if (TLStrItem *list = m_session->dm->LList().Items().Find(QStringLiteral("searchfromservice")))
            list->MemTable().Close();
        m_boxes.clear();
        shownMessages.clear();
        clickSave(*m_session);
        QCOMPARE(shownMessages, QStringList{QStringLiteral("Товары : отсутствуют сведения")});
        QCOMPARE(m_boxes.value(0), question);
        QCOMPARE(m_boxes.size(), 2); // and the announcement
        QCOMPARE(form()->Status(), QStringLiteral("0"));
        QCOMPARE(stored(id).value("status"), QStringLiteral("0"));
        QCOMPARE(row(id).value(QStringLiteral("ITEMS_COUNT")), QStringLiteral("0"));
        QVERIFY(!form()->HasChanges());
    }

    // A message the service marks critical: no question, the error, nothing stored.
    void criticalMessage_refusesTheSave()
    {
        QVERIFY(showNew(*m_session, QStringLiteral("900004")));
        bool windowShown = false;
        form()->ShowLogicMessages = [&](TXmlItem &answer) { windowShown = LogicMessagesOf(answer).critical; };
        setText(form(), "P1_REG_DATE", QString());
        // Without a date the currency is another: that message is not this case's.
        form()->CheckCurrencyChange();
        m_boxes.clear();
        clickSave(*m_session);
        QVERIFY(windowShown);
        QCOMPARE(m_boxes, QStringList{QStringLiteral("Заявление имеет ошибки, при наличии которых сохранение \nв базу невозможно.")});
        QVERIFY(form()->DeclarationId().isEmpty());
        QVERIFY(form()->isVisible());
        const velaris::test::AnswerDoc none(m_ws.searchDeclaration(
            QStringLiteral("<SEARCH><SRCH_TYPE>1</SRCH_TYPE><RESULT_TYPE>2</RESULT_TYPE><DOCUMENT_NUMBER>900004</DOCUMENT_NUMBER></SEARCH>"),
            QStringLiteral("<user_id>%1</user_id>").arg(m_uid)));
        QCOMPARE(none.value("count"), QStringLiteral("0"));
    }

    // Two workstations on one declaration: the first save goes through, the
    // second is refused with the service's message, and its window keeps
    // open with what was typed in it.
    void twoWorkstations_secondIsRefusedAndKeepsItsTyping()
    {
        const QString id = savedThroughTheService(QStringLiteral("900005"));
        QVERIFY(!id.isEmpty());
        std::unique_ptr<Session> chief = signIn(QStringLiteral("chief"));
        QVERIFY(chief);
        QVERIFY(showStored(*m_session, id));
        QVERIFY(showStored(*chief, id));
        setText(form(), "P1_04_BUYER_ADDRESS", QStringLiteral("адрес первого"));
        setText(chief->form(), "P1_04_BUYER_ADDRESS", QStringLiteral("адрес второго"));
        clickSave(*m_session);
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY(m_boxes.first().startsWith(QStringLiteral("Заявление сохранено.")));
        m_boxes.clear();
        clickSave(*chief);
        QCOMPARE(m_boxes, QStringList{QStringLiteral("Заявление изменено другим пользователем. Обновите заявление.")});
        QVERIFY(chief->form()->isVisible());
        QCOMPARE(text(chief->form(), "P1_04_BUYER_ADDRESS"), QStringLiteral("адрес второго"));
        QVERIFY(chief->form()->HasChanges());
        QCOMPARE(storedValue(id, "address_buyer"), QStringLiteral("адрес первого"));
        // The first one saves again on the version its save left: no refusal.
        m_boxes.clear();
        setText(form(), "P1_04_BUYER_ADDRESS", QStringLiteral("адрес первого, исправленный"));
        clickSave(*m_session);
        QVERIFY(m_boxes.value(0).startsWith(QStringLiteral("Заявление сохранено.")));
        QCOMPARE(storedValue(id, "address_buyer"), QStringLiteral("адрес первого, исправленный"));
        closeWindow(*chief);
    }

    // A corrective declaration saved: the check of the earlier ones runs once
    // it has its mark; when that check answers false it waits as "0".
    void corrective_waitsWhenEarlierOnesAreNotSettled_data()
    {
        QTest::addColumn<bool>("settled");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("number"); // one number saved twice would be a duplicate
        QTest::newRow("settled") << true << "1" << "900008";
        QTest::newRow("not settled") << false << "0" << "900009";
    }
    void corrective_waitsWhenEarlierOnesAreNotSettled()
    {
        QFETCH(bool, settled);
        QFETCH(QString, status);
        QFETCH(QString, number);
        QVERIFY(showNew(*m_session, number));
        QCOMPARE(form()->findChild<QPushButton *>(QStringLiteral("btnsave"))->isEnabled(), true);
        form()->SetVersionReason(QStringLiteral("4"));
        form()->VersionReasonClicked();
        setText(form(), "PREV_MARK_NUM", QStringLiteral("0000123"));
        setText(form(), "PREV_MARK_DATE", QStringLiteral("01.02.2024"));
        int checks = 0;
        form()->CheckEarlierDeclarations = [&] {
            ++checks;
            return settled;
        };
        clickSave(*m_session);
        form()->CheckEarlierDeclarations = nullptr;
        QCOMPARE(checks, 1);
        const QString id = form()->DeclarationId();
        QVERIFY(!id.isEmpty());
        QCOMPARE(form()->Status(), status);
        QCOMPARE(stored(id).value("status"), status);
        QCOMPARE(row(id).value(QStringLiteral("PREV_MARK_NUM")), QStringLiteral("0000123"));
        // The window holds the version the change left: the next save goes through.
        setText(form(), "P1_04_BUYER_ADDRESS", QStringLiteral("после проверки"));
        m_boxes.clear();
        clickSave(*m_session);
        QVERIFY(m_boxes.value(0).startsWith(QStringLiteral("Заявление сохранено.")));
    }

    // After a save the values kept apart are put back from the declaration's
    // own row of the main list, not from whatever row is current there.
    void fileIdOfTheDeclarationsOwnRow()
    {
        const QString mine = savedThroughTheService(QStringLiteral("900006"));
        const QString other = savedThroughTheService(QStringLiteral("900007"));
        const QString params = QStringLiteral("<user_id>%1</user_id>").arg(m_uid);
        for (const auto &[id, file] : {std::pair{mine, QStringLiteral("777")}, std::pair{other, QStringLiteral("888")}}) {
            const velaris::test::AnswerDoc a(m_ws.changeDeclaration(ChangeDeclarationDocument(id, {{QStringLiteral("ID_IN_FILE"), file}}), params));
            QCOMPARE(a.error(), QString());
        }
        TFrmSearch *search = m_session->ws->FrmSearch();
        search->Search();
        search->RefreshSearchById(mine);
        search->RefreshSearchById(other);
        QCOMPARE(search->ResultTable()->Value(QStringLiteral("ID")).trimmed(), other);
        QCOMPARE(search->ResultTable()->Value(QStringLiteral("ID_IN_FILE")).trimmed(), QStringLiteral("888"));
        QVERIFY(showStored(*m_session, mine));
        setText(form(), "P1_04_BUYER_ADDRESS", QStringLiteral("другой адрес"));
        clickSave(*m_session);
        QCOMPARE(row(mine).value(QStringLiteral("ID_IN_FILE")), QStringLiteral("777"));
        QCOMPARE(row(other).value(QStringLiteral("ID_IN_FILE")), QStringLiteral("888"));
        QCOMPARE(storedValue(mine, "address_buyer"), QStringLiteral("другой адрес"));
    }
};

QTEST_MAIN(TestDeclarationSave)
#include "test_declaration_save.moc"
