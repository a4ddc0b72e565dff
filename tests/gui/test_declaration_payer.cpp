// The declaration window of the payer mode (no service): "Пересчитать все
// товары" against velaris-cli recalc on the same file, a new declaration
// from the payer's settings, the exchange-rate cache with the rates the user
// types; "Печать" with its save-first questions, the control sum and the file name on the form.
#include "ModalDriver.h"
#include "FormFields.h"
#include "app/OptionsWindow.h"
#include "app/Workstation.h"
#include "base/DataModule.h"
#include "base/ExchangeRates.h"
#include "controls/ClassifierEdit.h"
#include "controls/GuiMessenger.h"
#include "declaration/DeclarationFormat.h"
#include "declaration/DeclarationRules.h"
#include "declaration/GoodsItems.h"
#include "declaration/MnsDocument.h"
#include "declaration/gui/DeclarationWindow.h"
#include "declaration/gui/ItemWindow.h"
#include "declaration/gui/StringGrid.h"
#include "document/MemTable.h"
#include "report/PdfOutput.h"
#include "search/SearchWindow.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <pugixml.hpp>

using namespace velaris;
using namespace velaris::gui;

namespace {

QString dataPath(const QString &relative) { return qEnvironmentVariable("VELARIS_TEST_DATA") + u'/' + relative; }

// The text of a PDF as pdftotext reads it, blanks folded.
QString pdfText(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

// The goods and the two totals of a local file's bytes, as "name=value" per element.
QStringList goodsOf(const QByteArray &bytes)
{
    pugi::xml_document doc;
    doc.load_buffer(bytes.constData(), size_t(bytes.size()));
    const pugi::xml_node root = doc.document_element();
    QStringList out{QStringLiteral("nds_total_sum=") + QString::fromUtf8(root.attribute("nds_total_sum").value()),
                    QStringLiteral("excise_total_sum=") + QString::fromUtf8(root.attribute("excise_total_sum").value())};
    for (pugi::xml_node c : root.children("commodity")) {
        QString line;
        for (pugi::xml_attribute a : c.attributes())
            line += QString::fromUtf8(a.name()) + u'=' + QString::fromUtf8(a.value()) + u' ';
        for (pugi::xml_node t : c.children("transdocs"))
            line += QStringLiteral("[%1 %2]").arg(QString::fromUtf8(t.attribute("transdoc_serie").value()),
                                                  QString::fromUtf8(t.attribute("transdoc_date").value()));
        out << line;
    }
    return out;
}

} // namespace

class TestDeclarationPayer : public QObject
{
    Q_OBJECT

private:
    TGuiMessenger m_messenger;
    QStringList m_boxes;
    std::function<QString(QWidget *)> m_onItem;
    std::function<QString(QWidget *)> m_onForm;
    ModalDriver m_driver{[this](QWidget *dialog, const ModalDriver::Seen &seen) -> QString {
        if (dialog->objectName() == u"FrmEdItem")
            return m_onItem ? m_onItem(dialog) : QStringLiteral("BtnCancel");
        if (dialog->objectName() == u"FormTv")
            return m_onForm ? m_onForm(dialog) : QStringLiteral("BtnClosePayer");
        m_boxes << seen.text;
        if (!m_answers.isEmpty())
            return m_answers.takeFirst();
        return dialog->findChild<QAbstractButton *>(QStringLiteral("Yes")) ? QStringLiteral("Yes") : QStringLiteral("OK");
    }};
    QStringList m_answers; // buttons for the message boxes, in turn (else Yes or OK)
    QStringList m_opened;  // the PDFs handed to the viewer
    QTemporaryDir m_home;
    std::unique_ptr<TDMTv> m_dm;
    std::unique_ptr<TWorkstation> m_ws;

    TFormTv *form() const { return m_ws->FormTv(); }

private Q_SLOTS:
    void initTestCase()
    {
        {
            QSettings ini(m_home.filePath(QStringLiteral("velaris.ini")), QSettings::IniFormat);
            ini.setValue(QStringLiteral("DMTv/TypeWork"), QStringLiteral("Local"));
            ini.setValue(QStringLiteral("TFrmOpt/EdRegNum.Text"), QStringLiteral("12"));
            ini.setValue(QStringLiteral("TFrmOpt/P1_02_BUYER_NAME.Text"), QStringLiteral("ЗАО Ромашка"));
            ini.setValue(QStringLiteral("TFrmOpt/P1_BUYER_INN.Text"), QStringLiteral("190123456"));
            ini.setValue(QStringLiteral("TFrmOpt/P1_BUYER_CHIEF_NAME.Text"), QStringLiteral("Иванов И.И."));
            ini.setValue(QStringLiteral("TFrmOpt/RegOrganName.Text"), QStringLiteral("101"));
        }
        TDMTv::Options o;
        o.homeFolder = m_home.path();
        o.libraryFolder = QStringLiteral(VELARIS_LIB_DIR);
        m_dm = std::make_unique<TDMTv>(o);
        // The rates of the fixture in the payer's exchange-rate cache.
        const QString work = m_dm->GetWorkPath();
        QVERIFY(QFile::copy(dataPath(QStringLiteral("rates/rates.stbl")), QDir(work).filePath(QStringLiteral("currency_rate.stbl"))));
        QFile xml(QDir(work).filePath(QStringLiteral("currency_rate.xml")));
        QVERIFY(xml.open(QIODevice::WriteOnly));
        xml.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?><result/>");
        xml.close();
        QFile(QDir(work).filePath(QStringLiteral("currency_rate.stbl"))).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        m_ws = std::make_unique<TWorkstation>(*m_dm);
        QVERIFY(m_ws->InitWork());
        QCOMPARE(m_dm->TypeWork(), TTypeWork::twLocal);
        report::SetPdfOpener([this](const QString &path) {
            m_opened << path;
            return true;
        });
    }

    void cleanup()
    {
        if (form()->isVisible()) {
            form()->ResetChanges();
            form()->reject();
        }
        m_onItem = m_onForm = nullptr;
        m_boxes.clear();
        m_answers.clear();
        m_opened.clear();
    }

    // The window's "Пересчитать все товары" and velaris-cli recalc agree item for item.
    void recalcAll_asTheCommandLineTool()
    {
        QVERIFY(form()->OpenFile(dataPath(QStringLiteral("declarations/goods.xml"))));
        form()->show();
        QVERIFY(QTest::qWaitForWindowExposed(form()));
        QVERIFY(form()->findChild<QWidget *>(QStringLiteral("PnlToolPayer"))->isVisible());
        QVERIFY(!form()->findChild<QWidget *>(QStringLiteral("PnlR2"))->isVisible());
        form()->findChild<QPushButton *>(QStringLiteral("BtnRecalc"))->click();
        QCOMPARE(m_boxes, QStringList{QStringLiteral("Товары пересчитаны")});
        TStringGrid *grid = form()->GoodsGrid();
        QCOMPARE(grid->Cell(15, 1), QStringLiteral("201.00"));
        QCOMPARE(grid->Cell(9, 2), QStringLiteral("CMR 2"));
        QCOMPARE(text(form(), "Sum_20"), QStringLiteral("714.0"));
        QCOMPARE(text(form(), "P2_NDS_TOTAL_SUM_TO_PAY"), QStringLiteral("713.86"));

        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("cli.xml"));
        QProcess cli;
        cli.start(QStringLiteral(VELARIS_CLI), {QStringLiteral("recalc"), dataPath(QStringLiteral("declarations/goods.xml")),
                                                QStringLiteral("-o"), out, QStringLiteral("--rates"),
                                                dataPath(QStringLiteral("rates/rates.stbl"))});
        QVERIFY(cli.waitForFinished(30000));
        QCOMPARE(cli.exitCode(), 0);
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(goodsOf(decl::LocalFileBytes(*form()->Model())), goodsOf(f.readAll()));
        // In the inspector mode the button does nothing; here it recalculated.
        QVERIFY(form()->findChild<QPushButton *>(QStringLiteral("BtnRecalc"))->isEnabled());
    }

    // "Новое заявление" of the payer: the number after the options' last one,
    // the buyer from the settings; closed unsaved, the last number stays.
    void newPayerDeclaration()
    {
        QAction *action = m_ws->FrmSearch()->findChild<QAction *>(QStringLiteral("NewDeclA"));
        QVERIFY(action);
        QString number, buyer, inn, body, presentType, date;
        QColor tint;
        m_onForm = [&](QWidget *w) {
            number = text(w, "DOCUMENT_NUMBER");
            buyer = text(w, "P1_02_BUYER_NAME");
            inn = text(w, "P1_BUYER_INN");
            presentType = text(w, "PRESENT_TYPE");
            date = text(w, "P1_REG_DATE");
            auto *department = w->findChild<TClSlMtEdit *>(QStringLiteral("TAX_DEPARTMENT"));
            body = department->Value().isEmpty() ? department->text() : department->Value();
            tint = w->findChild<QLineEdit *>(QStringLiteral("P1_BUYER_INN"))->palette().color(QPalette::Base);
            return QStringLiteral("BtnClosePayer");
        };
        action->trigger();
        QCOMPARE(number, QStringLiteral("13"));
        QCOMPARE(buyer, QStringLiteral("ЗАО Ромашка"));
        QCOMPARE(inn, QStringLiteral("190123456"));
        QCOMPARE(body, QStringLiteral("101"));
        QCOMPARE(presentType, QString());
        QCOMPARE(date, QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
        QCOMPARE(tint, QColor(203, 218, 203)); // 13359819, the window colour
        QCOMPARE(m_dm->readString(QStringLiteral("TFrmOpt"), QStringLiteral("EdRegNum.Text")), QStringLiteral("12"));
        QVERIFY(!form()->PayerNew);
    }

    // A rate typed for a currency and day goes into the cache file; the next
    // item of that day finds it there. A cache that cannot be written keeps
    // the item window open with "Справочник не сохранен.".
    void typedRate_keptInTheCache()
    {
        QVERIFY(form()->PrepareNewPayerDeclaration());
        form()->show();
        QVERIFY(QTest::qWaitForWindowExposed(form()));
        QLineEdit *regDate = form()->findChild<QLineEdit *>(QStringLiteral("P1_REG_DATE"));
        regDate->setText(QStringLiteral("01.07.2016"));
        m_onItem = [](QWidget *w) {
            auto *win = static_cast<TFrmEdItem *>(w);
            win->findChild<QLineEdit *>(QStringLiteral("C13"))->setText(QStringLiteral("07.07.2016"));
            win->SetEditorValue(QStringLiteral("C7"), QStringLiteral("840"));
            win->findChild<QLineEdit *>(QStringLiteral("C8"))->setText(QStringLiteral("2.7"));
            win->findChild<QLineEdit *>(QStringLiteral("C6"))->setText(QStringLiteral("10"));
            return QStringLiteral("BtnSave");
        };
        form()->AddItemA();
        QCOMPARE(form()->ItemCount(), 1);
        QCOMPARE(form()->GoodsGrid()->Cell(15, 1), QStringLiteral("27.00"));
        TMemTable cache;
        cache.LoadFromFile(form()->Rates().CachePath());
        const int row = goods::CachedRateRow(cache, QStringLiteral("840"), QStringLiteral("07.07.2016"));
        QVERIFY(row >= 0);
        QCOMPARE(cache.Cell(row, cache.FieldIndex(QStringLiteral("value"))), QStringLiteral("2.7"));

        QString found;
        m_onItem = [&found](QWidget *w) {
            auto *win = static_cast<TFrmEdItem *>(w);
            win->findChild<QLineEdit *>(QStringLiteral("C13"))->setText(QStringLiteral("07.07.2016"));
            win->SetEditorValue(QStringLiteral("C7"), QStringLiteral("840"));
            found = win->findChild<QLineEdit *>(QStringLiteral("C8"))->text();
            return QStringLiteral("BtnSave");
        };
        form()->AddItemA();
        QCOMPARE(found, QStringLiteral("2.7"));

        // The cache file cannot be written (a folder stands in its place): the new rate cannot be kept.
        const QString path = form()->Rates().CachePath();
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkdir(path));
        int visits = 0;
        m_onItem = [&visits](QWidget *w) {
            if (++visits > 1)
                return QStringLiteral("BtnCancel"); // still open after the refusal
            auto *win = static_cast<TFrmEdItem *>(w);
            win->findChild<QLineEdit *>(QStringLiteral("C13"))->setText(QStringLiteral("08.07.2016"));
            win->SetEditorValue(QStringLiteral("C7"), QStringLiteral("978"));
            win->findChild<QLineEdit *>(QStringLiteral("C8"))->setText(QStringLiteral("3.1"));
            return QStringLiteral("BtnSave");
        };
        form()->AddItemA();
        QDir().rmdir(path);
        QCOMPARE(visits, 2);
        QVERIFY(m_boxes.contains(QStringLiteral("Справочник не сохранен.")));
        QCOMPARE(form()->ItemCount(), 2);
    }

    // "Печать" of the payer: an unchanged file prints at once, with its control
    // sum and file name on the form; a changed one is saved first after the
    // question (No prints nothing); a declaration without a file asks to be saved.
    void printSavesFirst()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("190123456_17.xml"));
        QVERIFY(QFile::copy(dataPath(QStringLiteral("declarations/valid.xml")), path));
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY(form()->OpenFile(path));
        form()->show();
        QVERIFY(QTest::qWaitForWindowExposed(form()));
        auto *print = form()->findChild<QPushButton *>(QStringLiteral("BtnPrintPayer"));
        QVERIFY(print->isVisible() && print->isEnabled());
        const QString sum = decl::ControlSumText(m_dm->crc32(), *form()->Model());
        QVERIFY(!sum.isEmpty());

        print->click();
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join(u'\n')));
        QCOMPARE(m_opened.size(), 1);
        QString text = pdfText(m_opened.first());
        QVERIFY2(text.contains(sum) && text.contains(QStringLiteral("190123456_17.xml")), qPrintable(text));

        auto *contract = form()->findChild<QLineEdit *>(QStringLiteral("P1_05_CONTRACT_NUM"));
        contract->setText(QStringLiteral("Д-ПЕЧАТЬ-1"));
        m_answers = {QStringLiteral("No")};
        print->click();
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY(m_boxes.first().contains(QStringLiteral("Заявление было изменено.")));
        QCOMPARE(m_opened.size(), 1);
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(!saved.readAll().contains("Д-ПЕЧАТЬ-1"));
        saved.close();

        m_boxes.clear();
        print->click();
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_opened.size(), 2);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(saved.readAll().contains("Д-ПЕЧАТЬ-1"));
        text = pdfText(m_opened.last());
        QVERIFY(text.contains(QStringLiteral("Д-ПЕЧАТЬ-1")));
        form()->ResetChanges();
        form()->reject();

        // A new declaration has no file yet: the question, and No prints nothing.
        m_boxes.clear();
        m_answers = {QStringLiteral("No")};
        QVERIFY(form()->PrepareNewPayerDeclaration());
        form()->show();
        QVERIFY(QTest::qWaitForWindowExposed(form()));
        print->click();
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY(m_boxes.first().contains(QStringLiteral("Перед печатью заявление необходимо сохранить в файл")));
        QCOMPARE(m_opened.size(), 2);
    }
};

QTEST_MAIN(TestDeclarationPayer)
#include "test_declaration_payer.moc"
