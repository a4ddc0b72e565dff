// The declaration model bound to real widgets (offscreen): a window area with
// a control of the right kind for every control name of the shipped
// descriptor, the additional sheets as sub-windows, a full declaration read in
// and written back.
#include "RecordingMessenger.h"
#include "controls/ClassifierEdit.h"
#include "controls/DateEdit.h"
#include "controls/RadioGroup.h"
#include "declaration/DeclarationFormat.h"
#include "declaration/MnsDocument.h"
#include "declaration/gui/StringGrid.h"
#include "declaration/gui/WidgetHost.h"
#include "document/LList.h"
#include "document/MemTable.h"
#include "document/XmlTree.h"

#include <QCheckBox>
#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QtTest>

using namespace velaris;
using namespace velaris::gui;

namespace {

// The local file as the writer's text read into a document and saved.
QByteArray parsedAndSaved(const TMnsObject &root)
{
    // The prolog is joined to the root's XML text from ToXml(false), parsed into a TXmlItem and
    // saved as UTF-8. The tests compare the writer's local file with these bytes, so the writer's
    // output must equal what a parse-and-save of its own text produces.
    TXmlItem slot;
    slot.setXmlString(decl::kXmlProlog + root.ToXml(false));
    slot.SetEncoding(QStringLiteral("UTF-8"));
    return slot.SaveToBytes();
}

QString dataPath(const QString &name)
{
    // qEnvironmentVariable yields an empty string when VELARIS_TEST_DATA is unset, so the path
    // then starts at "/declarations/".
    return qEnvironmentVariable("VELARIS_TEST_DATA") + QStringLiteral("/declarations/") + name;
}

// The item order gives the index-to-code mapping the tests rely on. Index 2 is "5 - Увеличение
// цены", and index 3 is "6 - Частичный возврат", which is written as version_reason_id="6".
const QStringList kRadioItems[] = {
    {QStringLiteral("1 - Первичный"), QStringLiteral("4 - Взамен"), QStringLiteral("5 - Увеличение цены"),
     QStringLiteral("6 - Частичный возврат")},
};

// Makes the widget a descriptor row asks for, named after its control.
QWidget *makeControl(const QString &control, const QString &type, const QString &name, QWidget *parent)
{
    // The control is chosen by descriptor type first: RT gives a grid, BOOL a check box, D a date
    // edit, and KL or SP a classifier edit. Only for other types does a comma in the name make a
    // radio group; everything else becomes a line edit.
    QWidget *w = nullptr;
    if (type == u"RT") {
        auto *grid = new TStringGrid(parent);
        const bool goods = control == u"NDS_DECLARATION_ITEM";
        // The goods grid needs 23 columns because the tests read columns up to 22 (20 for the VAT
        // sum, 21 for new_price). Every other grid gets 3 columns and may widen when a cell past
        // its last column is set.
        grid->setColCount(goods ? 23 : 3);
        QStringList headers;
        for (int c = 0; c < grid->ColCount(); ++c)
            headers << QStringLiteral("Графа %1").arg(c);
        grid->setHeaderList(headers);
        // Only the goods grid has a fixed numbering row, so its data rows start at row 1. Other
        // grids such as SPEC_5 have their first data row at row 0.
        if (goods) {
            // The numbering row under the headers.
            grid->setFixedRows(1);
            // Each numbering cell holds its own column index, so Cell(3, 0) is "3". The tests
            // check that this row survives loading and emptying.
            for (int c = 0; c < 23; ++c)
                grid->SetCell(c, 0, QString::number(c));
        }
        w = grid;
    } else if (type == u"BOOL") {
        w = new QCheckBox(parent);
    } else if (type == u"D") {
        w = new TDateEdit(parent);
    } else if (type == u"KL" || type == u"SP") {
        w = new TClSlMtEdit(parent);
    } else if (name.contains(u',')) {
        QStringList items;
        for (const QString &v : name.split(u','))
            items << v + QStringLiteral(" - вариант");
        // version_reason_id ignores its name and takes the fixed list, so that item indexes match
        // the reason codes.
        w = new TRadioGroup(QString(), control == u"version_reason_id" ? kRadioItems[0] : items, parent);
    } else {
        w = new QLineEdit(parent);
    }
    // The object name is the control name, which is how control<T>() and the sheet lookups find
    // each widget.
    w->setObjectName(control);
    return w;
}

// Controls of every descriptor row under the given parents (ids), once per name.
void addControls(const TMemTable &d, const QStringList &parents, QWidget *area)
{
    // The field indexes are resolved once per call instead of once per row.
    const int fParent = d.FieldIndex(QStringLiteral("PARENT_ATTR_ID")), fControl = d.FieldIndex(QStringLiteral("FORM_CONTROL")),
              fType = d.FieldIndex(QStringLiteral("ATTR_TYPE")), fName = d.FieldIndex(QStringLiteral("NAME")),
              fId = d.FieldIndex(QStringLiteral("ID")), fPos = d.FieldIndex(QStringLiteral("FORM_POSITION"));
    for (int r = 0; r < d.StoredCount(); ++r) {
        const QString control = d.Cell(r, fControl);
        // A row is skipped if its parent is not listed, if it has no control name, or if a widget
        // of that name already exists anywhere under area (findChild searches recursively).
        // Because of this, a control named in several rows is built only once.
        if (!parents.contains(d.Cell(r, fParent)) || control.isEmpty() || area->findChild<QWidget *>(control))
            continue;
        // Rows with a FORM_POSITION describe grid columns rather than widgets of their own.
        if (!d.Cell(r, fPos).isEmpty())
            continue; // a grid column
        makeControl(control, d.Cell(r, fType), d.Cell(r, fName), area);
        Q_UNUSED(fId);
    }
}

QString idOf(const TMemTable &d, const char *tag, const char *parentTag)
{
    // Returns the ID of the first row whose XML_TAG and XML_PARENT_TAG both match, or an empty
    // string if no row matches. The top element is found with "" as its parent tag.
    const int fTag = d.FieldIndex(QStringLiteral("XML_TAG")), fParentTag = d.FieldIndex(QStringLiteral("XML_PARENT_TAG")),
              fId = d.FieldIndex(QStringLiteral("ID"));
    for (int r = 0; r < d.StoredCount(); ++r)
        if (d.Cell(r, fTag) == QLatin1String(tag) && d.Cell(r, fParentTag) == QLatin1String(parentTag))
            return d.Cell(r, fId);
    return {};
}

void fillClassifier(TLList &lists, const QString &name, const QList<QPair<QString, QString>> &rows)
{
    // The item's List holds column definitions, code (10 characters) and locate (100 characters),
    // and must be set before Open builds the item's table.
    TLStrItem &item = lists.Items().Need(name);
    item.List = {QStringLiteral("code, C, 10"), QStringLiteral("locate, C, 100")};
    item.Open();
    TMemTable &t = item.MemTable();
    // Each pair becomes one posted row. The classifier edit later shows locate as its text and
    // code as its value, e.g. "643 Россия" for 643.
    for (const auto &[code, text] : rows) {
        t.Append();
        t.SetValue(QStringLiteral("code"), code);
        t.SetValue(QStringLiteral("locate"), text);
        t.Post();
    }
}

// The colour constant packs red in the low byte, green in the next and blue in the third. For
// example, 0x00102030 becomes QColor(0x30, 0x20, 0x10).
QColor colourOf(uint32_t bgr) { return QColor(int(bgr & 0xff), int((bgr >> 8) & 0xff), int((bgr >> 16) & 0xff)); }

} // namespace

// Each slot runs between init and cleanup, so it gets a freshly built window and model over the
// descriptor and classifiers loaded once in initTestCase.
class TestDeclarationBinding : public QObject
{
    Q_OBJECT

private:
    TMemTable descriptor;
    TLList lists;
    // The window owns box and, through Qt parenting, every control and sheet sub-window.
    std::unique_ptr<QWidget> window;
    QWidget *box = nullptr;
    // Created after box and before root, because root is built with a pointer to it.
    std::unique_ptr<TWidgetHost> host;
    std::unique_ptr<TMnsObject> root;

    template <class T> T *control(const char *name) const
    {
        // A missing control is reported by its name and yields null to the caller.
        T *w = window->findChild<T *>(QLatin1String(name));
        if (!w)
            qWarning("no control %s", name);
        return w;
    }

    TMnsObject *record() const
    {
        // The declaration record is the first child object under registry_document. The goods,
        // specification and contract lists hang below it.
        return root->FindByTag(QStringLiteral("registry_document"))->ChildObjects().Object(0);
    }

private slots:
    void initTestCase()
    {
        // Loaded once for the whole run. Every init builds its controls from this table, and so do
        // the unbound models.
        decl::LoadShippedDescriptor(QStringLiteral(VELARIS_LIB_DIR), descriptor);
        // Country 398 is needed by the second additional sheet of full.xml, and 643 by the main
        // seller country.
        fillClassifier(lists, QStringLiteral("countries"),
                       {{"643", "643 Россия"}, {"112", "112 Беларусь"}, {"398", "398 Казахстан"}});
        fillClassifier(lists, QStringLiteral("inspections"), {{"101", "101 Инспекция МНС по Ленинскому району г. Бреста"}});
    }

    void init()
    {
        // A new window for each slot, so sub-window counters and control states from an earlier
        // slot never carry over.
        window = std::make_unique<QWidget>();
        window->resize(1000, 800);
        box = new QWidget(window.get());
        box->setObjectName(QStringLiteral("ScrollBox"));
        box->resize(1000, 800);
        const QString decl = idOf(descriptor, "registry_document", "");
        // The main area gets the controls of the top record and of its sect_3 and price_increasing
        // parts.
        addControls(descriptor, {decl, idOf(descriptor, "sect_3", "registry_document"),
                                 idOf(descriptor, "price_increasing", "registry_document")}, box);
        const QString sheet = idOf(descriptor, "contract", "registry_document");
        auto factories = std::make_shared<TSubWindowFactories>();
        (*factories)[QStringLiteral("TFrmDeclAdd")] = [this, sheet](QWidget *parent) {
            auto *w = new QWidget(parent);
            w->resize(900, 120);
            addControls(descriptor, {sheet}, w);
            return w;
        };
        host = std::make_unique<TWidgetHost>(box, factories);
        // The local model is bound to the classifiers and to the host, so loading or editing the
        // model updates the widgets in box.
        root = std::make_unique<TMnsObject>(descriptor, TTypeWork::twLocal, &lists, host.get());
        window->show();
    }

    void cleanup()
    {
        // Teardown runs in the reverse order of creation: the model goes before the host it points
        // to, and the host goes before the window that owns box.
        root.reset();
        host.reset();
        window.reset();
    }

    void fullDeclaration_roundTripThroughWidgets()
    {
        QString error;
        // OpenDeclarationFile reports failure through error, which becomes the assertion's
        // message.
        QVERIFY2(decl::OpenDeclarationFile(dataPath(QStringLiteral("full.xml")), *root, &error), qPrintable(error));

        // The values are in the widgets.
        QCOMPARE(control<QLineEdit>("P1_SELLER_INN")->text(), QStringLiteral("7701234567"));
        // Quotes and angle brackets from the file's escaped attribute arrive in the widget as
        // plain characters.
        QCOMPARE(control<QLineEdit>("P1_01_SELLER_NAME")->text(), QStringLiteral("ООО \"Восток\" <Москва>"));
        QCOMPARE(control<TDateEdit>("P1_REG_DATE")->text(), QStringLiteral("01.07.2016"));
        // Value() gives the classifier code, while text() gives its locate text from the countries
        // list.
        QCOMPARE(control<TClSlMtEdit>("P1_03_SELLER_COUNTRY_CODE")->Value(), QStringLiteral("643"));
        QCOMPARE(control<TClSlMtEdit>("P1_03_SELLER_COUNTRY_CODE")->text(), QStringLiteral("643 Россия"));
        // Index 2 of kRadioItems is "5 - Увеличение цены", so the file's reason 5 selects that
        // item.
        QCOMPARE(control<TRadioGroup>("version_reason_id")->itemIndex(), 2);
        QCOMPARE(control<TRadioGroup>("P3_SELLER_KIND")->itemIndex(), 1);
        // The widget shows sums grouped by spaces with a point before the decimals.
        QCOMPARE(control<QLineEdit>("P2_NDS_TOTAL_SUM")->text(), QStringLiteral("2 469.14"));
        QCOMPARE(control<QLineEdit>("PI_MARK_NUM")->text(), QStringLiteral("1010000100"));
        // A check box read as "1" is checked, as "true" too.
        QVERIFY(control<QCheckBox>("P1_07_RAW_MATERIALS_SIGN")->isChecked());
        QVERIFY(control<QCheckBox>("P1_07_LEASING_SIGN")->isChecked());
        QVERIFY(!control<QCheckBox>("P1_07_NOT_IP_SIGN")->isChecked());
        auto *goods = control<TStringGrid>("NDS_DECLARATION_ITEM");
        // Three rows are the numbering row plus the file's two goods rows.
        QCOMPARE(goods->RowCount(), 3);
        QCOMPARE(goods->Cell(3, 0), QStringLiteral("3")); // the numbering row stays
        QCOMPARE(goods->Cell(3, 1), QStringLiteral("8458110000"));
        QCOMPARE(goods->Cell(20, 1), QStringLiteral("246 913.58"));
        QCOMPARE(goods->Cell(15, 1), QStringLiteral("1 234 567.89"));
        QCOMPARE(goods->Cell(12, 2), QStringLiteral("01.06.2016"));
        QCOMPARE(goods->Cell(22, 2), QStringLiteral("1"));
        // A Tag of 1 marks a grid bound to table rows. tableRows_addRemoveRenumber shows it drop
        // to 0 once the last specification row is deleted.
        QCOMPARE(goods->Tag(), 1); // bound to the values of table rows
        QCOMPARE(control<TStringGrid>("SPEC_5")->Cell(1, 1), QStringLiteral("С-2"));
        QCOMPARE(control<TStringGrid>("SPEC_3")->Cell(2, 0), QStringLiteral("20.01.2016"));

        // One sub-window per additional sheet, named by a counter, with its own controls.
        QWidget *sheet1 = box->findChild<QWidget *>(QStringLiteral("TFrmDeclAdd1"), Qt::FindDirectChildrenOnly);
        QWidget *sheet2 = box->findChild<QWidget *>(QStringLiteral("TFrmDeclAdd2"), Qt::FindDirectChildrenOnly);
        QVERIFY(sheet1 && sheet2);
        QCOMPARE(sheet1->findChild<QLineEdit *>(QStringLiteral("F02_SELLER_NAME"))->text(), QStringLiteral("ООО Лист один"));
        QCOMPARE(sheet2->findChild<QLineEdit *>(QStringLiteral("F02_SELLER_NAME"))->text(), QStringLiteral("ООО Лист два"));
        QCOMPARE(sheet1->findChild<TStringGrid *>(QStringLiteral("SPEC_ADD"))->RowCount(), 2);
        QCOMPARE(sheet2->findChild<TRadioGroup *>(QStringLiteral("F01_3_SELLER_KIND"))->itemIndex(), 5);
        QCOMPARE(sheet2->findChild<TClSlMtEdit *>(QStringLiteral("F03_1_SELLER_COUNTRY_CODE"))->Value(), QStringLiteral("398"));
        // The second sheet is laid out below the first; the message shows both tops on failure.
        QVERIFY2(sheet2->geometry().top() > sheet1->geometry().top(), qPrintable(QStringLiteral("%1 %2").arg(sheet1->geometry().top()).arg(sheet2->geometry().top())));
        // The OwnerObject property of each sheet window points at the contract child object whose
        // fields it shows.
        QCOMPARE(sheet1->property("OwnerObject").value<void *>(),
                 static_cast<void *>(record()->FindByTag(QStringLiteral("contract"))->ChildObjects().Object(0)));

        // Written back from the widgets, the file is the one the model without controls writes.
        TMnsObject plain(descriptor, TTypeWork::twLocal);
        QVERIFY(decl::OpenDeclarationFile(dataPath(QStringLiteral("full.xml")), plain, &error));
        // Compared as text first so that a failure shows a readable difference before the byte
        // check below.
        QCOMPARE(QString::fromUtf8(decl::LocalFileBytes(*root)), QString::fromUtf8(decl::LocalFileBytes(plain)));
        // Dates and sums go to the file straight from the grid's texts: the bytes of the writer's text parsed and saved.
        QCOMPARE(decl::LocalFileBytes(*root), parsedAndSaved(*root));

        // Opening another declaration empties the grids of the first one.
        QVERIFY(decl::OpenDeclarationFile(dataPath(QStringLiteral("old.xml")), *root, &error));
        QCOMPARE(goods->RowCount(), 2);
        QCOMPARE(goods->Cell(2, 1), QStringLiteral("Бумага"));
        QCOMPARE(goods->Cell(3, 0), QStringLiteral("3"));
        QCOMPARE(control<TStringGrid>("SPEC_5")->RowCount(), 1);
        // SPEC_5 keeps one empty data row after it loses its rows.
        QCOMPARE(control<TStringGrid>("SPEC_5")->Cell(1, 0), QString());
        QCOMPARE(control<TStringGrid>("SPEC_3")->Cell(1, 0), QStringLiteral("С3"));
        // The sheet window beyond the new file's count is freed, not left over from the first
        // file.
        QVERIFY(!box->findChild<QWidget *>(QStringLiteral("TFrmDeclAdd2")));
        QCOMPARE(control<QLineEdit>("FORMAT_VERSION")->text(), QStringLiteral("1.0.0.26"));
        QVERIFY(decl::OpenDeclarationFile(dataPath(QStringLiteral("full.xml")), *root, &error));
        // The counter is not reset by reopening, so the two sheets of full.xml come back as
        // TFrmDeclAdd3 and TFrmDeclAdd4.
        QVERIFY(box->findChild<QWidget *>(QStringLiteral("TFrmDeclAdd3")));

        // Removing a sheet frees its window.
        record()->FindByTag(QStringLiteral("contract"))->DeleteChild(0);
        QVERIFY(!box->findChild<QWidget *>(QStringLiteral("TFrmDeclAdd3")));
        QVERIFY(box->findChild<QWidget *>(QStringLiteral("TFrmDeclAdd4")));
        QCOMPARE(record()->FindByTag(QStringLiteral("contract"))->ChildObjects().Object(0)->FindByTag(QStringLiteral("order_pril"))->GetText(),
                 QStringLiteral("1"));
    }

    void editsInWidgets_areWhatIsWritten()
    {
        QString error;
        QVERIFY(decl::OpenDeclarationFile(dataPath(QStringLiteral("full.xml")), *root, &error));
        QLineEdit *inn = control<QLineEdit>("P1_BUYER_INN");
        inn->clear();
        // Typed key by key, so the value reaches the model through the widget's own editing
        // signals.
        QTest::keyClicks(inn, QStringLiteral("190999999"));
        control<QCheckBox>("P1_07_RAW_MATERIALS_SIGN")->setChecked(false);
        // Index 3 is "6 - Частичный возврат", so the written reason becomes 6.
        control<TRadioGroup>("version_reason_id")->setItemIndex(3);
        // Column 6 is comm_price. Blanks are dropped and the comma becomes a point, so "1 000,50"
        // is written as 1000.5.
        control<TStringGrid>("NDS_DECLARATION_ITEM")->SetCell(6, 2, QStringLiteral("1 000,50"));
        // Column 21 is new_price. Once emptied it is written as "0".
        control<TStringGrid>("NDS_DECLARATION_ITEM")->SetCell(21, 1, QString());
        // An impossible date such as 32 January is written as an empty attribute.
        control<TDateEdit>("P1_05_CONTRACT_DATE")->setText(QStringLiteral("32.01.2016"));
        const QString xml = root->ToXml(false);
        QVERIFY(xml.contains(QLatin1String(" id_buyer = \"190999999\"")));
        QVERIFY(xml.contains(QLatin1String(" raw_materials_sign = \"false\"")));
        QVERIFY(xml.contains(QLatin1String(" version_reason_id = \"6\"")));
        QVERIFY(xml.contains(QLatin1String(" comm_price = \"1000.5\"")));
        QVERIFY(xml.contains(QLatin1String(" new_price = \"0\""))); // emptied: "0", not "1"
        QVERIFY(xml.contains(QLatin1String(" date_contract_1 = \"\"")));
        // VersionReasonOf reads the reason back out of the written text.
        QCOMPARE(decl::VersionReasonOf(xml), QStringLiteral("6"));
    }

    // Sums and dates read into the goods grid show as the model shows them
    // anywhere else (the grid takes values read from a file its own short way).
    void goodsGrid_showsSumsAndDatesAsTheModel_data()
    {
        QTest::addColumn<QString>("sum");
        QTest::addColumn<QString>("date");
        QTest::newRow("whole sum, iso date") << "1234" << "2016-07-01";
        QTest::newRow("trailing zeros, dotted date") << "1234567.500" << "01.07.2016";
        QTest::newRow("zero fraction, dashed date") << "-100.00" << "29-02-2016";
        QTest::newRow("comma and blanks, leap day of 1900") << "1 000,25" << "29.02.1900";
        QTest::newRow("point only, date with time") << "5." << "2016-07-01T10:00:00";
        QTest::newRow("fraction only, no date") << "+.50" << "31.04.2016";
        QTest::newRow("not a number") << "12a" << "вчера";
        QTest::newRow("empty") << "" << "";
    }
    void goodsGrid_showsSumsAndDatesAsTheModel()
    {
        QFETCH(QString, sum);
        QFETCH(QString, date);
        const QString xml = QStringLiteral("<registry_document><commodity comm_price=\"%1\" invoice_date=\"%2\"/>"
                                           "<commodity comm_price=\"%1\"/></registry_document>")
                                .arg(sum, date);
        // The attribute tree is built in the same way for the bound root and for the unbound model
        // below.
        root->BuildAttributes(QStringLiteral("15"), QStringLiteral("-1"));
        // Two goods rows with the same sum are loaded; only the first has a date.
        QVERIFY(root->LoadFromText(xml));
        // The same values as the model shows them when set one by one, unbound.
        TMnsObject plain(descriptor, TTypeWork::twLocal);
        plain.BuildAttributes(QStringLiteral("15"), QStringLiteral("-1"));
        // The unbound model needs its record and goods row added by hand, and gets values through
        // SetValue instead of a file.
        TMnsObject *plainRecord = plain.FindByTag(QStringLiteral("registry_document"))->AddChild();
        TMnsObject *row = plainRecord->FindRec(QStringLiteral("NDS_DECLARATION_ITEM"))->AddChild();
        row->FindByTag(QStringLiteral("comm_price"))->SetValue(sum);
        row->FindByTag(QStringLiteral("invoice_date"))->SetValue(date);
        auto *grid = control<TStringGrid>("NDS_DECLARATION_ITEM");
        // The first data row sits below the goods grid's numbering row, so first is 1 here.
        const int first = grid->FixedRows();
        QCOMPARE(grid->Cell(6, first), row->FindByTag(QStringLiteral("comm_price"))->GetText());
        QCOMPARE(grid->Cell(12, first), row->FindByTag(QStringLiteral("invoice_date"))->GetText());
        // The second row must be shown exactly like the first, since both come from the same
        // comm_price.
        QCOMPARE(grid->Cell(6, first + 1), grid->Cell(6, first));
        // Column 1 holds the row number, so the second data row shows "2".
        QCOMPARE(grid->Cell(1, first + 1), QStringLiteral("2"));
    }

    // The VAT sum of a goods row in new roubles is shown with two decimals,
    // rounded half up on its decimal digits rather than on its binary value.
    void goodsGrid_newRoubleSumsRoundOnTheirDigits_data()
    {
        QTest::addColumn<QString>("sum");
        QTest::addColumn<QString>("shown");
        // 1.005 as a double lies just below 1.005, so rounding the binary value would give 1.00.
        // Rounding on the digits gives 1.01.
        QTest::newRow("1.005, stored just below") << "1.005" << "1.01";
        QTest::newRow("2.675, stored just below") << "2.675" << "2.68";
        QTest::newRow("0.125, an exact half") << "0.125" << "0.13";
        QTest::newRow("2.6649 stays down") << "2.6649" << "2.66";
        QTest::newRow("grouped") << "1234,5" << "1 234.50";
        QTest::newRow("no number") << "abc" << "abc";
    }
    void goodsGrid_newRoubleSumsRoundOnTheirDigits()
    {
        QFETCH(QString, sum);
        QFETCH(QString, shown);
        root->BuildAttributes(QStringLiteral("15"), QStringLiteral("-1"));
        // Sums of goods are shown with two decimals only in new roubles, so the currency is set
        // before loading.
        root->SetCurrency(QStringLiteral("BYN"));
        QVERIFY(root->LoadFromText(QStringLiteral("<registry_document><commodity nds_sum=\"%1\"/></registry_document>").arg(sum)));
        auto *grid = control<TStringGrid>("NDS_DECLARATION_ITEM");
        // Column 20 shows nds_sum. For example, "1234,5" is grouped and padded to "1 234.50", and
        // text that is not a number is shown unchanged.
        QCOMPARE(grid->Cell(20, grid->FixedRows()), shown);
    }

    void errorsColourTheControls()
    {
        QVERIFY(decl::OpenDeclarationFile(dataPath(QStringLiteral("full.xml")), *root, nullptr));
        QLineEdit *inn = control<QLineEdit>("P1_SELLER_INN");
        TMnsAttribute *a = record()->FindByTag(QStringLiteral("id_seller"));
        // Setting an error on the attribute alone colours its bound control and puts the message
        // in its tooltip.
        a->SetError(QStringLiteral("Неверный УНП"));
        QCOMPARE(inn->palette().color(QPalette::Base), colourOf(kErrorColour));
        QCOMPARE(inn->toolTip(), QStringLiteral("Неверный УНП"));
        QCheckBox *leasing = control<QCheckBox>("P1_07_LEASING_SIGN");
        record()->FindByTag(QStringLiteral("leasing_sign"))->SetError(QStringLiteral("Договор"));
        QCOMPARE(leasing->palette().color(QPalette::Base), colourOf(kErrorColour));
        // Clearing errors on the root reaches every attribute and control below it.
        root->ClearErrors();
        QCOMPARE(a->Error(), QString());
        // A line edit gets a white base back, not the colour it had before the error.
        QCOMPARE(inn->palette().color(QPalette::Base), QColor(Qt::white));
        QCOMPARE(inn->toolTip(), QString());
        // The contract check boxes sit on the window: they take its colour back, not white.
        QCOMPARE(leasing->palette().color(QPalette::Base), colourOf(kWindowColour));
        QCOMPARE(control<QCheckBox>("P1_07_NOT_IP_SIGN")->palette().color(QPalette::Base), colourOf(kWindowColour));
    }

    void tableRows_addRemoveRenumber()
    {
        root->BuildAttributes(QStringLiteral("15"), QStringLiteral("-1"));
        // A record is added by hand so that the goods rows can be managed without any file.
        TMnsObject *decl = root->FindByTag(QStringLiteral("registry_document"))->AddChild();
        TMnsAttribute *goods = decl->FindRec(QStringLiteral("NDS_DECLARATION_ITEM"));
        auto *grid = control<TStringGrid>("NDS_DECLARATION_ITEM");
        TMnsObject *first = goods->AddChild();
        goods->AddChild();
        // Two model rows give three grid rows because of the numbering row.
        QCOMPARE(grid->RowCount(), 3);
        QCOMPARE(grid->Cell(1, 2), QStringLiteral("2"));
        QCOMPARE(grid->Tag(), 1);
        first->FindByTag(QStringLiteral("tnved"))->SetValue(QStringLiteral("8458110000"));
        // Deleting the second row leaves the first row's tnved in column 3 of data row 1.
        goods->DeleteChild(1);
        QCOMPARE(grid->RowCount(), 2);
        QCOMPARE(grid->Cell(3, 1), QStringLiteral("8458110000"));
        // The only row goes: the grid keeps an empty data row under its numbering row.
        goods->DeleteChild(0);
        QCOMPARE(grid->RowCount(), 2);
        QCOMPARE(grid->Cell(3, 1), QString());
        QCOMPARE(grid->Cell(3, 0), QStringLiteral("3"));
        // Rows numbered again: goods only for reasons 1 and 4, specifications always.
        TMnsObject *a = goods->AddChild();
        goods->AddChild();
        a->FindByTag(QStringLiteral("num"))->SetValue(QStringLiteral("9"));
        // With reason 5, the goods rows keep their own numbers, so the hand-set 9 stays.
        goods->Renumber(QStringLiteral("5"));
        QCOMPARE(grid->Cell(1, 1), QStringLiteral("9"));
        // With reason 4, the goods rows are numbered from 1 again, overwriting the 9.
        goods->Renumber(QStringLiteral("4"));
        QCOMPARE(grid->Cell(1, 1), QStringLiteral("1"));
        TMnsAttribute *sheetList = decl->FindRec(QStringLiteral("SPEC_5"));
        auto *sheetGrid = control<TStringGrid>("SPEC_5");
        sheetGrid->setHeaderList({QStringLiteral("№"), QStringLiteral("Номер"), QStringLiteral("Дата")});
        sheetList->AddChild()->FindByTag(QStringLiteral("order"))->SetValue(QStringLiteral("7"));
        // Specification rows are numbered for any reason; SPEC_5 has no fixed row, so the first
        // number is in Cell(0, 0).
        sheetList->Renumber(QStringLiteral("5"));
        QCOMPARE(sheetGrid->Cell(0, 0), QStringLiteral("1"));
        // The model's headers are replaced directly. The check after the deletion shows that the
        // grid's own header list is put back.
        sheetGrid->gridModel().setHeaders({QStringLiteral("x")});
        sheetList->DeleteChild(0);
        QCOMPARE(sheetGrid->gridModel().headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Номер"));
        // A Tag of 0 shows the grid is no longer bound once its only row is gone.
        QCOMPARE(sheetGrid->Tag(), 0);
        // Sums of the goods in new roubles show two decimals in three columns.
        root->SetCurrency(QStringLiteral("BYN"));
        a->FindByTag(QStringLiteral("nds_sum"))->SetValue(QStringLiteral("1234.5"));
        a->FindByTag(QStringLiteral("comm_price"))->SetValue(QStringLiteral("1234.5"));
        // nds_sum in column 20 shows two decimals, while comm_price in column 6 keeps its one
        // decimal. Neither changes the stored XML text.
        QCOMPARE(grid->Cell(20, 1), QStringLiteral("1 234.50"));
        QCOMPARE(grid->Cell(6, 1), QStringLiteral("1 234.5"));
        QCOMPARE(a->FindByTag(QStringLiteral("nds_sum"))->GetXmlText(), QStringLiteral("1234.5"));
        // Typed into the grid: blanks, a comma, a date in another form, a text with markup.
        auto *typed = control<TStringGrid>("NDS_DECLARATION_ITEM");
        // Text typed into grid cells, with blanks, a comma, an ISO date, markup characters and a
        // line break, must still give a file equal to its own parse-and-save round trip.
        typed->SetCell(20, 1, QStringLiteral(" 12 345,50 "));
        typed->SetCell(6, 1, QStringLiteral("abc"));
        typed->SetCell(12, 1, QStringLiteral("2016-07-01"));
        typed->SetCell(2, 1, QStringLiteral("<Товар> & \"сорт\"\r\nвторой"));
        QCOMPARE(decl::LocalFileBytes(*root), parsedAndSaved(*root));
    }

    // The grid keeps its rows in one array: cells stay in their place when the
    // grid widens, narrows or loses a row, and rows that come back are empty.
    void stringGrid_cellsKeptAsColumnsAndRowsChange()
    {
        TStringGrid grid;
        // The tester checks the model's signals and indexes for consistency after each change and
        // fails the slot on any breach.
        QAbstractItemModelTester tester(&grid.gridModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        grid.setColCount(2);
        grid.setRowCount(3);
        grid.SetCell(0, 0, QStringLiteral("a"));
        grid.SetCell(1, 2, QStringLiteral("b"));
        // Setting a cell past the last column widens the grid to that column, from 2 to 4.
        grid.SetCell(3, 1, QStringLiteral("c")); // past the last column
        QCOMPARE(grid.ColCount(), 4);
        QCOMPARE(grid.Cell(0, 0), QStringLiteral("a"));
        QCOMPARE(grid.Cell(1, 2), QStringLiteral("b"));
        QCOMPARE(grid.Cell(3, 1), QStringLiteral("c"));
        // Narrowing keeps the other cells where they are. A cell read beyond the last column comes
        // back empty.
        grid.setColCount(2);
        QCOMPARE(grid.Cell(1, 2), QStringLiteral("b"));
        QCOMPARE(grid.Cell(3, 1), QString());
        // Rows below the removed one move up, so "b" goes from row 2 to row 1.
        grid.RemoveRow(1);
        QCOMPARE(grid.RowCount(), 2);
        QCOMPARE(grid.Cell(1, 1), QStringLiteral("b"));
        // Setting a cell past the last row grows the grid to that row, from 2 to 5 rows.
        grid.SetCell(0, 4, QStringLiteral("d")); // past the last row
        QCOMPARE(grid.RowCount(), 5);
        QCOMPARE(grid.Cell(0, 4), QStringLiteral("d"));
        QCOMPARE(grid.Cell(0, 0), QStringLiteral("a"));
        // Inside a bulk change, shrinking to 1 row and growing back to 3 gives empty rows 1 and 2,
        // not their old texts.
        grid.gridModel().beginBulk();
        grid.setRowCount(1);
        grid.setRowCount(3);
        grid.gridModel().endBulk();
        QCOMPARE(grid.Cell(1, 1), QString());
        QCOMPARE(grid.Cell(0, 0), QStringLiteral("a"));
        QCOMPARE(grid.gridModel().rowCount(), 3);
    }

    // The grid keeps its texts in one block: texts overwritten with longer and
    // shorter ones, and rows and columns dropped until most of the block is
    // garbage, leave every cell its own text, also once new texts fill the room
    // the block was compacted to; a cell set from another cell's view takes a copy.
    void stringGrid_textsKeptThroughOverwritesAndCompaction()
    {
        TStringGrid grid;
        TStringGridModel &model = grid.gridModel();
        grid.setColCount(3);
        grid.setRowCount(3000);
        // Text lengths vary with row and round. For example, column 1, row 2, round 1 gives "1/2:"
        // followed by (2 + 3) % 7 * 4 = 20 letters, so every overwrite replaces a text with a
        // longer or shorter one.
        auto text = [](int c, int r, int round) {
            return QStringLiteral("%1/%2:").arg(c).arg(r) + QString((r + 3 * round) % 7 * 4, QChar(u'я'));
        };
        constexpr int last = 1; // the last round
        for (int round = 0; round <= last; ++round)
            for (int r = 0; r < 3000; ++r)
                for (int c = 0; c < 3; ++c)
                    grid.SetCell(c, r, text(c, r, round));
        // Dropping the first 2000 rows and then column 2 leaves most of the stored text unused.
        // Column 1 of row r now holds the text written for original row 2000 + r.
        for (int r = 0; r < 2000; ++r)
            grid.RemoveRow(0);
        grid.setColCount(2);
        QCOMPARE(grid.RowCount(), 1000);
        // The longer texts written to column 0 need more room than the remaining texts, so they
        // must be placed after the block has shrunk.
        for (int r = 0; r < 1000; ++r)
            grid.SetCell(0, r, text(0, r, last) + QString(40, QChar(u'z')));
        for (int r = 0; r < 1000; ++r) {
            QCOMPARE(grid.Cell(0, r), text(0, r, last) + QString(40, QChar(u'z')));
            QCOMPARE(grid.Cell(1, r), text(1, 2000 + r, last));
        }
        // The view refers to another cell's text, and the cell set from it must keep a copy after
        // the source changes or goes away.
        model.setCellText(0, 0, model.cellView(1, 999));
        QCOMPARE(grid.Cell(0, 0), text(1, 2999, last));
        // Clearing row 1 empties only that row; row 2 keeps the text of original row 2002.
        grid.ClearRow(1);
        QCOMPARE(grid.Cell(1, 1), QString());
        QCOMPARE(grid.Cell(1, 2), text(1, 2002, last));
        // Once the grid has shrunk to one row, cell (0, 0) still holds the copy taken from the
        // dropped row 999.
        grid.setRowCount(1);
        QCOMPARE(grid.Cell(0, 0), text(1, 2999, last));
    }

    // A batch of cell changes keeps the view's current cell and tells the view
    // once, over exactly the cells changed; nested batches signal at the outer end.
    void stringGrid_cellBatchSignalsOnce()
    {
        TStringGrid grid;
        TStringGridModel &model = grid.gridModel();
        grid.setColCount(5);
        grid.setRowCount(100);
        // The current cell is set before the batch so that the check after the batch shows the
        // batch left it in place.
        grid.setCurrentIndex(model.index(40, 2));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.beginCellBatch();
        // Batches nest; only the end of the outermost batch emits a signal.
        model.beginCellBatch();
        // Fifty cells in column 3 change, rows 10 to 59.
        for (int r = 10; r < 60; ++r)
            grid.SetCell(3, r, QString::number(r));
        model.endCellBatch();
        QCOMPARE(changed.count(), 0);
        // A later cell at column 1, row 20 widens the changed area's columns to 1 through 3.
        grid.SetCell(1, 20, QStringLiteral("x"));
        model.endCellBatch();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(reset.count(), 0);
        // The single signal covers the bounding rectangle of all changed cells, from (row 10,
        // column 1) to (row 59, column 3), with no reset.
        QCOMPARE(changed.at(0).at(0).value<QModelIndex>(), model.index(10, 1));
        QCOMPARE(changed.at(0).at(1).value<QModelIndex>(), model.index(59, 3));
        QCOMPARE(grid.currentIndex(), model.index(40, 2));
        QCOMPARE(grid.Cell(3, 59), QStringLiteral("59"));
        // An empty batch says nothing; outside a batch each cell signals again.
        model.beginCellBatch();
        model.endCellBatch();
        grid.SetCell(0, 0, QStringLiteral("y"));
        QCOMPARE(changed.count(), 2);
    }

    void malformedFile_keepsTheWindow()
    {
        QVERIFY(decl::OpenDeclarationFile(dataPath(QStringLiteral("full.xml")), *root, nullptr));
        // The messenger records the messages the load reports while it is in scope.
        RecordingMessenger messenger;
        TMnsObject *before = record();
        // The text breaks off inside the start tag, so the load fails.
        QVERIFY(!root->LoadFromText(QStringLiteral("<registry_document decl_num=\"99\"")));
        // A failed load keeps the same record object and the values its widgets show.
        QCOMPARE(record(), before);
        QCOMPARE(control<QLineEdit>("DOCUMENT_NUMBER")->text(), QStringLiteral("17"));
        // Exactly one message is shown, and it starts with the XML format error text.
        QCOMPARE(messenger.messages.size(), 1);
        QVERIFY(messenger.messages.first().text.startsWith(QStringLiteral("Ошибка формата xml")));
    }
};

// QTEST_MAIN creates the application object the widgets need and runs every private slot.
QTEST_MAIN(TestDeclarationBinding)
#include "test_declaration_binding.moc"
