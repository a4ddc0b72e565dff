// The declaration window of the payer mode (no service): a declaration saved
// to its file, opened again and saved unchanged; "Сохранить как..." with the
// cleaned name and a file that cannot be written; the specification lists
// (buttons, keys, double click, the record window) and the additional sheets
// added, deleted after their own click and numbered again.
#include "ModalDriver.h"
#include "FormFields.h"
#include "app/Workstation.h"
#include "base/DataModule.h"
#include "controls/DateEdit.h"
#include "controls/GuiMessenger.h"
#include "controls/RadioGroup.h"
#include "declaration/DeclarationFormat.h"
#include "declaration/DeclarationRules.h"
#include "declaration/MnsDocument.h"
#include "declaration/gui/AdditionalSheet.h"
#include "declaration/gui/DeclarationWindow.h"
#include "declaration/gui/SpecRecordWindow.h"
#include "declaration/gui/StringGrid.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace velaris;
using namespace velaris::gui;

namespace {

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A record window's answer: number and date typed (an empty one left empty), then "Сохранить".
struct Record {
    QString number, date;
};

} // namespace

class TestDeclarationSheets : public QObject
{
    Q_OBJECT

private:
    TGuiMessenger m_messenger;
    QStringList m_boxes;
    QStringList m_answers;
    QList<Record> m_records;       // what the record windows get, in turn (none left: "Отмена")
    QStringList m_headings;        // the headings they showed
    QList<QPair<QString, QString>> m_recordValues; // the number and date they opened with
    QString m_chosenFile;          // the file the save dialog is given
    QString m_proposedName, m_proposedFolder;
    ModalDriver m_driver{[this](QWidget *dialog, const ModalDriver::Seen &seen) -> QString {
        if (auto *files = qobject_cast<QFileDialog *>(dialog)) {
            m_proposedName = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
            m_proposedFolder = files->directory().absolutePath();
            if (m_chosenFile.isEmpty())
                return QStringLiteral("Cancel");
            chooseInFileDialog(files, m_chosenFile);
            return {};
        }
        if (dialog->objectName() == u"FrmEditSpec") {
            auto *record = static_cast<TFrmEditSpec *>(dialog);
            m_headings << record->findChild<QLabel *>(QStringLiteral("LbHeading"))->text();
            m_recordValues << qMakePair(record->EdNumSpec()->text(), record->EdDate()->text());
            if (m_records.isEmpty())
                return QStringLiteral("BtnCancel");
            const Record r = m_records.takeFirst();
            record->EdNumSpec()->setText(r.number);
            record->EdDate()->setText(r.date);
            return QStringLiteral("BtnSave");
        }
        m_boxes << shown(seen.text);
        if (!m_answers.isEmpty())
            return m_answers.takeFirst();
        return dialog->findChild<QAbstractButton *>(QStringLiteral("Yes")) ? QStringLiteral("Yes") : QStringLiteral("OK");
    }};
    QTemporaryDir m_home;
    std::unique_ptr<TDMTv> m_dm;
    std::unique_ptr<TWorkstation> m_ws;

    TFormTv *form() const { return m_ws->FormTv(); }
    QString depot() const { return m_dm->GetDepotPath(); }

    // A new payer declaration in the window, shown without a modal loop.
    void showNew()
    {
        QVERIFY(form()->PrepareNewPayerDeclaration());
        form()->show();
        QVERIFY(QTest::qWaitForWindowExposed(form()));
    }

    TStringGrid *grid(QWidget *area, const QString &name) { return area->findChild<TStringGrid *>(name); }
    QPushButton *button(QWidget *area, const QString &name) { return area->findChild<QPushButton *>(name); }

    // The specification rows of a grid as "order|number|date".
    QStringList rowsOf(TStringGrid *g, int count)
    {
        QStringList out;
        for (int r = 0; r < count; ++r)
            out << QStringLiteral("%1|%2|%3").arg(g->Cell(0, r), g->Cell(1, r), g->Cell(2, r));
        return out;
    }

    TMnsAttribute *list(const QString &name) { return form()->Model()->FindRec(name, true); }

    QList<TFrmDeclAdd *> sheets() { return form()->ScrollBox()->findChildren<TFrmDeclAdd *>(Qt::FindDirectChildrenOnly); }

private Q_SLOTS:
    void initTestCase()
    {
        {
            QSettings ini(m_home.filePath(QStringLiteral("velaris.ini")), QSettings::IniFormat);
            ini.setValue(QStringLiteral("DMTv/TypeWork"), QStringLiteral("Local"));
            ini.setValue(QStringLiteral("TFrmOpt/EdRegNum.Text"), QStringLiteral("12"));
            ini.setValue(QStringLiteral("TFrmOpt/P1_BUYER_INN.Text"), QStringLiteral("190123456"));
            ini.setValue(QStringLiteral("TFrmOpt/P1_02_BUYER_NAME.Text"), QStringLiteral("ЗАО Ромашка"));
        }
        TDMTv::Options o;
        o.homeFolder = m_home.path();
        o.libraryFolder = QStringLiteral(VELARIS_LIB_DIR);
        m_dm = std::make_unique<TDMTv>(o);
        m_ws = std::make_unique<TWorkstation>(*m_dm);
        QVERIFY(m_ws->InitWork());
        QCOMPARE(m_dm->TypeWork(), TTypeWork::twLocal);
    }

    void cleanup()
    {
        if (form()->isVisible()) {
            m_answers = {QStringLiteral("Yes")};
            form()->reject();
        }
        form()->SetReadOnly(false);
        m_boxes.clear();
        m_answers.clear();
        m_records.clear();
        m_headings.clear();
        m_recordValues.clear();
        m_chosenFile.clear();
        m_proposedName.clear();
    }

    // A new declaration saved to the file the dialog proposes, opened from it
    // again and saved back: the file's bytes do not change. "No" to the
    // overwrite question keeps the file as it was.
    void payerFile_savedReopenedUnchanged()
    {
        showNew();
        QCOMPARE(text(form(), "DOCUMENT_NUMBER"), QStringLiteral("13"));
        setText(form(), "P1_REG_DATE", QStringLiteral("01.02.2024"));
        setText(form(), "P1_01_SELLER_NAME", QStringLiteral("ООО \"Поставщик & Ко\" <Москва>"));
        m_records = {{QStringLiteral("С-1"), QStringLiteral("15.01.2024")}};
        button(form(), QStringLiteral("BtnAdd_Spec_5"))->click();
        m_chosenFile = QDir(depot()).filePath(QStringLiteral("decl"));
        form()->findChild<QPushButton *>(QStringLiteral("btnsavePayer"))->click();
        QCOMPARE(m_proposedName, QStringLiteral("190123456_13_01_02_2024.xml"));
        QCOMPARE(QDir(m_proposedFolder), QDir(depot()));
        const QString path = m_chosenFile + QStringLiteral(".xml");
        QCOMPARE(m_boxes, QStringList{QStringLiteral("Заявление сохранено: \n") + QDir::toNativeSeparators(path)});
        QCOMPARE(form()->FileName, path);
        QVERIFY(!form()->HasChanges());
        QCOMPARE(m_dm->readString(QStringLiteral("TFrmOpt"), QStringLiteral("EdRegNum.Text")), QStringLiteral("13"));
        QCOMPARE(form()->findChild<QLabel *>(QStringLiteral("StatusBar"))->text(), QDir::toNativeSeparators(path));
        const QByteArray first = bytesOf(path);
        QVERIFY(first.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
        QCOMPARE(first, decl::LocalFileBytes(*form()->Model()));
        form()->reject();
        QVERIFY(!form()->isVisible());

        m_boxes.clear();
        QVERIFY(form()->OpenFile(path));
        form()->show();
        QVERIFY(QTest::qWaitForWindowExposed(form()));
        QCOMPARE(text(form(), "P1_01_SELLER_NAME"), QStringLiteral("ООО \"Поставщик & Ко\" <Москва>"));
        setText(form(), "P1_03_SELLER_ADDRESS", QStringLiteral("не сохраняется"));
        m_answers = {QStringLiteral("No")};
        form()->findChild<QPushButton *>(QStringLiteral("btnsavePayer"))->click();
        const QString question = QStringLiteral("Файл с именем\n") + QDir::toNativeSeparators(path)
            + QStringLiteral("\nуже существует.\n\nПереписать файл?");
        QCOMPARE(m_boxes, (QStringList{question, QStringLiteral("Заявление не сохранено")}));
        QCOMPARE(bytesOf(path), first);
        setText(form(), "P1_03_SELLER_ADDRESS", QString());
        m_boxes.clear();
        form()->findChild<QPushButton *>(QStringLiteral("btnsavePayer"))->click();
        QCOMPARE(m_boxes, (QStringList{question, QStringLiteral("Заявление сохранено: \n") + QDir::toNativeSeparators(path)}));
        QCOMPARE(bytesOf(path), first);
    }

    // "Сохранить как...": the proposed name has every character a file name
    // must not carry made "_", the chosen name gets ".xml".
    void saveAs_proposesTheCleanedName()
    {
        showNew();
        setText(form(), "P1_BUYER_INN", QStringLiteral("19:01*?"));
        setText(form(), "DOCUMENT_NUMBER", QStringLiteral("12/3+A.b"));
        setText(form(), "P1_REG_DATE", QStringLiteral("01.02.2024"));
        m_chosenFile = QDir(depot()).filePath(QStringLiteral("копия"));
        form()->findChild<QPushButton *>(QStringLiteral("BtnSaveAsPayer"))->click();
        QCOMPARE(m_proposedName, QStringLiteral("19_01___12_3_A_b_01_02_2024.xml"));
        const QString path = m_chosenFile + QStringLiteral(".xml");
        QCOMPARE(m_boxes, QStringList{QStringLiteral("Заявление сохранено")});
        QCOMPARE(form()->FileName, path);
        QCOMPARE(bytesOf(path), decl::LocalFileBytes(*form()->Model()));
        QVERIFY(!form()->HasChanges());
    }

    // A file that cannot be written: the error names it, nothing is half
    // written, and the window keeps the name chosen.
    void saveAs_fileThatCannotBeWritten()
    {
        showNew();
        QVERIFY(QDir(depot()).mkpath(QStringLiteral("занято.xml"))); // a folder where the file would go
        m_chosenFile = QDir(depot()).filePath(QStringLiteral("занято"));
        setText(form(), "P1_03_SELLER_ADDRESS", QStringLiteral("изменено"));
        form()->findChild<QPushButton *>(QStringLiteral("BtnSaveAsPayer"))->click();
        const QString path = m_chosenFile + QStringLiteral(".xml");
        QCOMPARE(m_boxes, QStringList{QStringLiteral("Ошибка сохранения файла: ") + QDir::toNativeSeparators(path)});
        QCOMPARE(form()->FileName, path);
        QVERIFY(QFileInfo(path).isDir());
        QVERIFY(form()->HasChanges());
    }

    // The three lists of the window work alike: buttons, Insert, Enter,
    // double click and Delete over the record window.
    void specifications_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("SPEC_5") << "SPEC_5";
        QTest::newRow("SPEC_7") << "SPEC_7";
        QTest::newRow("SPEC_3") << "SPEC_3";
    }
    void specifications()
    {
        QFETCH(QString, name);
        showNew();
        if (name == u"SPEC_3")
            button(form(), QStringLiteral("BtnR3"))->click(); // section 3 and its record
        TStringGrid *g = grid(form(), name);
        const QString suffix = name.mid(5);
        QPushButton *add = button(form(), QStringLiteral("BtnAdd_Spec_") + suffix);
        QPushButton *edit = button(form(), QStringLiteral("BtnEdit_Spec_") + suffix);
        QVERIFY(add && edit && button(form(), QStringLiteral("BtnDelete_Spec_") + suffix));
        QCOMPARE(add->toolTip(), QStringLiteral("Добавить спецификацию"));
        QCOMPARE(edit->property("Tag").toInt(), 2);

        // Edit on an empty list adds; cancelled, the list stays empty.
        edit->click();
        QCOMPARE(m_headings, QStringList{QStringLiteral("Ввод спецификации")});
        QCOMPARE(list(name)->ChildObjects().Count(), 0);
        QCOMPARE(g->RowCount(), 1);
        QCOMPARE(rowsOf(g, 1), QStringList{QStringLiteral("||")});

        // The record window insists on a number and a date.
        m_records = {{QString(), QStringLiteral("01.01.2024")}, {QStringLiteral("С-1"), QString()}, {QStringLiteral("С-1"), QStringLiteral("01.01.2024")}};
        add->click();
        QCOMPARE(m_boxes, (QStringList{QStringLiteral("Не заполнен номер"), QStringLiteral("Не заполнена дата")}));
        m_records = {{QStringLiteral("С-2"), QStringLiteral("02.01.2024")}};
        g->setFocus();
        QTest::keyClick(g, Qt::Key_Insert);
        m_records = {{QStringLiteral("С-3"), QStringLiteral("03.01.2024")}};
        add->click();
        QCOMPARE(rowsOf(g, 3), (QStringList{QStringLiteral("1|С-1|01.01.2024"), QStringLiteral("2|С-2|02.01.2024"),
                                            QStringLiteral("3|С-3|03.01.2024")}));
        QCOMPARE(g->currentIndex().row(), 2);

        // Enter and a double click edit the current row with its values.
        m_headings.clear();
        g->setCurrentIndex(g->model()->index(1, 1));
        m_records = {{QStringLiteral("С-2а"), QStringLiteral("05.01.2024")}};
        QTest::keyClick(g, Qt::Key_Return);
        QCOMPARE(m_headings, QStringList{QStringLiteral("Редактирование спецификации")});
        QCOMPARE(m_recordValues.last(), qMakePair(QStringLiteral("С-2"), QStringLiteral("02.01.2024")));
        g->scrollTo(g->model()->index(2, 1));
        const QRect cell = g->visualRect(g->model()->index(2, 1));
        // A real double click: press and release, then the second press.
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(m_recordValues.last(), qMakePair(QStringLiteral("С-3"), QStringLiteral("03.01.2024")));

        // Deleting the second of three numbers the third as 2; in the document too.
        g->setCurrentIndex(g->model()->index(1, 1));
        QTest::keyClick(g, Qt::Key_Delete);
        QCOMPARE(rowsOf(g, 2), (QStringList{QStringLiteral("1|С-1|01.01.2024"), QStringLiteral("2|С-3|03.01.2024")}));
        QCOMPARE(g->RowCount(), 2);
        const QString written = form()->Model()->ToXml(false);
        QVERIFY2(written.contains(QStringLiteral("order = \"2\" num_spec = \"С-3\" date_spec = \"2024-01-03\"")), qPrintable(written));
        QVERIFY(!written.contains(QStringLiteral("С-2а")));

        // Deleting the last one leaves the list empty, its titles as they were.
        button(form(), QStringLiteral("BtnDelete_Spec_") + suffix)->click();
        g->setCurrentIndex(g->model()->index(0, 1));
        button(form(), QStringLiteral("BtnDelete_Spec_") + suffix)->click();
        QCOMPARE(list(name)->ChildObjects().Count(), 0);
        QCOMPARE(rowsOf(g, g->RowCount()), QStringList{QStringLiteral("||")});
        QCOMPARE(g->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("№ спецификации"));
        // Delete on the empty list does nothing.
        QTest::keyClick(g, Qt::Key_Delete);
        QCOMPARE(list(name)->ChildObjects().Count(), 0);
    }

    // Sheets: added with their numbers and the focus on the seller's kind;
    // "X" asks, and the sheet agreed to goes once its own click is over; the
    // rest are numbered 1, 2 ... again and keep their values and lists.
    void sheets_addedDeletedRenumbered()
    {
        showNew();
        for (int i = 1; i <= 3; ++i) {
            button(form(), QStringLiteral("BtnAddSheet"))->click();
            QCOMPARE(sheets().size(), i);
            setText(sheets().last(), "F01_SELLER_INN", QStringLiteral("ИНН-%1").arg(i));
        }
        QVERIFY(sheets().last()->findChild<TRadioGroup *>(QStringLiteral("F01_3_SELLER_KIND"))->isAncestorOf(form()->focusWidget()));
        auto orders = [this] {
            QStringList out;
            for (TFrmDeclAdd *s : sheets())
                out << s->OwnerObject()->FindByTag(QStringLiteral("order_pril"))->GetText();
            return out;
        };
        QCOMPARE(orders(), (QStringList{"1", "2", "3"}));
        // A list of the third sheet, to see it go on working after the second goes.
        m_records = {{QStringLiteral("Д-3"), QStringLiteral("07.07.2024")}};
        button(sheets().at(2), QStringLiteral("BtnAdd_Spec_ADD"))->click();

        QPointer<TFrmDeclAdd> second = sheets().at(1);
        m_answers = {QStringLiteral("No")};
        button(second, QStringLiteral("BtnDelSheet"))->click();
        QCOMPARE(m_boxes, QStringList{QStringLiteral("Удалить?")});
        QApplication::processEvents();
        QVERIFY(second && second->isVisible());
        button(second, QStringLiteral("BtnDelSheet"))->click();
        // Still there when its own click returns: hidden, to go afterwards.
        QVERIFY(second);
        QVERIFY(!second->isVisible());
        QTRY_VERIFY(!second);
        QCOMPARE(sheets().size(), 2);
        QCOMPARE(orders(), (QStringList{"1", "2"}));
        QCOMPARE(text(sheets().at(0), "F01_SELLER_INN"), QStringLiteral("ИНН-1"));
        QCOMPARE(text(sheets().at(1), "F01_SELLER_INN"), QStringLiteral("ИНН-3"));
        TStringGrid *kept = grid(sheets().at(1), QStringLiteral("SPEC_ADD"));
        QCOMPARE(rowsOf(kept, 1), QStringList{QStringLiteral("1|Д-3|07.07.2024")});
        m_records = {{QStringLiteral("Д-4"), QStringLiteral("08.07.2024")}};
        kept->setFocus();
        QTest::keyClick(kept, Qt::Key_Insert);
        QCOMPARE(rowsOf(kept, 2), (QStringList{QStringLiteral("1|Д-3|07.07.2024"), QStringLiteral("2|Д-4|08.07.2024")}));
        const QString written = form()->Model()->ToXml(false);
        QVERIFY(written.contains(QStringLiteral("order_pril = \"2\" id_seller_pril = \"ИНН-3\"")));
        QVERIFY(!written.contains(QStringLiteral("ИНН-2")));
    }

    // A declaration shown read-only: no list or sheet can be changed.
    void readOnly_listsAndSheetsCannotChange()
    {
        showNew();
        button(form(), QStringLiteral("BtnAddSheet"))->click();
        form()->SetReadOnly(true);
        for (const char *name : {"BtnAdd_Spec_5", "BtnEdit_Spec_7", "BtnDelete_Spec_3", "BtnAddSheet"})
            QVERIFY2(!button(form(), QLatin1String(name))->isEnabled(), name);
        QVERIFY(!button(sheets().first(), QStringLiteral("BtnDelSheet"))->isEnabled());
        QVERIFY(!button(sheets().first(), QStringLiteral("BtnAdd_Spec_ADD"))->isEnabled());
        TStringGrid *g = grid(form(), QStringLiteral("SPEC_5"));
        g->setFocus();
        QTest::keyClick(g, Qt::Key_Insert);
        QVERIFY(m_headings.isEmpty());
        QCOMPARE(list(QStringLiteral("SPEC_5"))->ChildObjects().Count(), 0);
    }
};

QTEST_MAIN(TestDeclarationSheets)
#include "test_declaration_sheets.moc"
