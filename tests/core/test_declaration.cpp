// The declaration model without controls (what velaris-cli and the server use)
// and the declaration format: reading and writing, value forms, older
// documents, marks, file names, the control sum and the refusal document.
#include "RecordingMessenger.h"

#include "common/Checksum.h"
#include "base/ClassifierCache.h"
#include "base/DataModule.h"
#include "declaration/DeclarationFormat.h"
#include "declaration/MnsDocument.h"
#include "document/LList.h"
#include "document/MemTable.h"
#include "document/XmlTree.h"
#include "rules/ParsFunc.h"

#include <QProcess>
#include <QXmlStreamReader>
#include <QtTest>

#include <pugixml.hpp>
#include <zlib.h>

using namespace velaris;

namespace {

QString dataPath(const QString &name)
{
    return qEnvironmentVariable("VELARIS_TEST_DATA") + QStringLiteral("/declarations/") + name;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A descriptor of a few rows for the value rules: a record "doc" with values
// of every kind and a table "row".
struct SmallDescriptor {
    TMemTable table;
    // The columns must be declared before Open(), and Open() must come before the first Append().
    // Any column a row never sets, such as FORM_CONTROL here, stays empty until setDescriptorCell
    // fills it.
    SmallDescriptor()
    {
        // Each line gives a column as name, type letter and width. N columns get width 0 and C
        // columns a character width, for example 150 for NAME.
        for (const char *line : {"ID, N, 0", "ID_DOCUMENT, N, 0", "NAME, C, 150", "ATTR_TYPE, C, 30", "XML_TAG, C, 50",
                                 "FORM_POSITION, N, 0", "FORM_CONTROL, C, 50", "DB_TABLE, C, 30", "PARENT_ATTR_ID, N, 0",
                                 "DROP_IF_EMPTY, N, 0"})
            table.AddFieldLine(QLatin1String(line));
        table.Open();
        add("1", "", "RF", "doc", "-1");
        add("2", "", "NK", "id", "1");
        add("3", "", "S", "text", "1");
        add("4", "", "M", "sum", "1");
        add("5", "", "N", "num", "1");
        add("6", "", "D", "date", "1");
        add("7", "", "BOOL", "flag", "1");
        add("8", "", "BOOL", "in_return", "1");
        // new_price and dropped are the only rows with DROP_IF_EMPTY set to 1. The writer tests
        // rely on this: an empty value of these two is left out, while every other empty value is
        // written.
        add("9", "", "BOOL", "new_price", "1", "1");
        add("10", "", "S", "dropped", "1", "1");
        add("11", "", "S", "prev_mark_num", "1");
        add("12", "", "D", "prev_mark_date", "1");
        add("13", "", "RT", "row", "1");
        add("14", "", "NL", "id_doc", "13");
        add("15", "", "S", "value", "13");
        add("16", "", "S", "", "1");   // no tag: never built
        add("17", "", "", "untyped", "1"); // no type: never built
    }
    // Every row gets ID_DOCUMENT 15, the same document number the tests pass to BuildAttributes.
    // Without it, the rows would not belong to the document being built.
    void add(const char *id, const char *name, const char *type, const char *tag, const char *parent, const char *drop = "0")
    {
        table.Append();
        table.SetValue(QStringLiteral("ID"), QLatin1String(id));
        table.SetValue(QStringLiteral("ID_DOCUMENT"), QStringLiteral("15"));
        table.SetValue(QStringLiteral("NAME"), QLatin1String(name));
        table.SetValue(QStringLiteral("ATTR_TYPE"), QLatin1String(type));
        table.SetValue(QStringLiteral("XML_TAG"), QLatin1String(tag));
        table.SetValue(QStringLiteral("PARENT_ATTR_ID"), QLatin1String(parent));
        table.SetValue(QStringLiteral("DROP_IF_EMPTY"), QLatin1String(drop));
        // Post() stores the appended row. A row left unposted would not be part of the table the
        // model is built from.
        table.Post();
    }
};

// A root with its declaration record, as a new declaration gets it.
TMnsObject *newRecord(TMnsObject &root, const char *record = "doc")
{
    root.BuildAttributes(QStringLiteral("15"), QStringLiteral("-1"));
    return root.FindByTag(QLatin1String(record))->AddChild();
}

// Parses with pugixml and returns one of three markers, "<malformed>", "<no element>" or
// "<absent>", so a test can compare a single QString. The element text is put after "//" as XPath,
// so "sect_3/spec_3" selects spec_3 children of any sect_3. The occurrence argument counts matches
// in document order from 0; for example, 1 picks the second transdocs.
QString attrOf(const QString &xml, const char *element, const char *attribute, int occurrence = 0)
{
    pugi::xml_document doc;
    const QByteArray b = xml.toUtf8();
    if (!doc.load_buffer(b.constData(), size_t(b.size())))
        return QStringLiteral("<malformed>");
    int seen = 0;
    for (const pugi::xpath_node &n : doc.select_nodes((QStringLiteral("//") + QLatin1String(element)).toUtf8().constData()))
        if (seen++ == occurrence) {
            const pugi::xml_attribute a = n.node().attribute(attribute);
            return a ? QString::fromUtf8(a.value()) : QStringLiteral("<absent>");
        }
    return QStringLiteral("<no element>");
}

// Every element of a, in document order, with its attributes.
using Shape = QList<QPair<QString, QList<QPair<QString, QString>>>>;
// Loads through the program's own TXmlItem loader, not pugixml directly. Two shapes are then
// compared as the loader itself sees them.
Shape shapeOf(const QByteArray &bytes)
{
    TXmlItem item;
    item.LoadXmlBytes(bytes);
    Shape out;
    struct Walker : pugi::xml_tree_walker {
        Shape *out;
        // Returning true keeps the walk going. Text, comment and declaration nodes are skipped, so
        // only elements and their attribute pairs enter the shape.
        bool for_each(pugi::xml_node &n) override
        {
            if (n.type() != pugi::node_element)
                return true;
            QList<QPair<QString, QString>> attrs;
            for (pugi::xml_attribute a : n.attributes())
                attrs.append({QString::fromUtf8(a.name()), QString::fromUtf8(a.value())});
            out->append({QString::fromUtf8(n.name()), attrs});
            return true;
        }
    } w;
    // The walker only holds a pointer, so it must be set before traverse() runs. Otherwise
    // for_each would append through an unset pointer.
    w.out = &out;
    item.Xml().traverse(w);
    return out;
}

// The local file as it was always made: the writer's text read into a document,
// labelled UTF-8 and saved. Empty when the text does not read.
QByteArray parsedAndSaved(const TMnsObject &root, bool *failed)
{
    TXmlItem slot;
    *failed = false;
    try {
        // The prolog is prepended before parsing, so the saved document starts from the same
        // declaration line that LocalFileBytes writes. A TXmlError from a text the parser refuses
        // sets *failed and returns an empty array.
        slot.setXmlString(decl::kXmlProlog + root.ToXml(false));
    } catch (const TXmlError &) {
        *failed = true;
        return {};
    }
    // The encoding label is set to UTF-8 before saving. This is the label the direct writer's
    // bytes are compared against.
    slot.SetEncoding(QStringLiteral("UTF-8"));
    return slot.SaveToBytes();
}

// LocalFileBytes, or empty and *failed when it throws.
QByteArray localFile(const TMnsObject &root, bool *failed)
{
    *failed = false;
    // Only TXmlError is caught, the same type parsedAndSaved catches. The two helpers therefore
    // fail on exactly the same models or the test shows a difference.
    try {
        return decl::LocalFileBytes(root);
    } catch (const TXmlError &) {
        *failed = true;
        return {};
    }
}

// Controls found by name, as the window's host finds them: text edits and
// check boxes that remember the colour and hint of their error mark.
struct TestControl : TControlBinding {
    TestControl(QString name, Kind kind) : name(std::move(name)), controlKind(kind) {}
    Kind kind() const override { return controlKind; }
    QString objectName() const override { return name; }
    QString text() const override { return content; }
    void setText(const QString &t) override { content = t; }
    bool checked() const override { return isChecked; }
    void setChecked(bool on) override { isChecked = on; }
    // Keeps the last hint and colour and reports success. A test can then read which colour
    // SetError or ClearErrors gave this control.
    bool setErrorMark(const QString &h, uint32_t c) override
    {
        hint = h;
        colour = c;
        return true;
    }
    // The name is what TestHost::FindControl matches against. The kind tells text edits from check
    // boxes.
    QString name;
    Kind controlKind;
    QString content, hint;
    bool isChecked = false;
    uint32_t colour = 0;
};

struct TestHost : TControlHost {
    TestControl *add(const QString &name, TControlBinding::Kind kind = TControlBinding::Kind::Text)
    {
        // Each control is owned by a unique_ptr in the vector. The raw pointer returned here stays
        // valid as the vector grows, for as long as the host lives.
        controls.push_back(std::make_unique<TestControl>(name, kind));
        return controls.back().get();
    }
    // Names compare without regard to case, so a descriptor's FORM_CONTROL value finds its control
    // in any case. When no control matches, it returns nullptr.
    TControlBinding *FindControl(const QString &name) override
    {
        for (const auto &c : controls)
            if (c->name.compare(name, Qt::CaseInsensitive) == 0)
                return c.get();
        return nullptr;
    }
    // Sub-windows are never made here, so a model given this host gets none for its tables.
    TControlHost *CreateSubWindow(const QString &, TMnsObject *) override { return nullptr; }
    void FreeSubWindow(TControlHost *) override {}
    std::vector<std::unique_ptr<TestControl>> controls;
};

// Sets a column of the descriptor record at a stored row.
void setDescriptorCell(TMemTable &table, int row, const char *field, const QString &value)
{
    QVERIFY(table.MoveTo(row));
    QVERIFY(table.SetValue(QLatin1String(field), value));
    table.Post();
}

// What a strict XML reader says of a text: empty when it reads, else its error.
QString strictReaderError(const QByteArray &bytes)
{
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd())
        reader.readNext();
    return reader.hasError() ? reader.errorString() : QString();
}

// The value of an attribute of the first element of that name, as a strict reader reads it.
QString strictAttribute(const QByteArray &bytes, const QString &element, const QString &attribute)
{
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == element)
            return reader.attributes().value(attribute).toString();
    return QStringLiteral("<not read>");
}

} // namespace

class TestDeclaration : public QObject
{
    Q_OBJECT

private:
    // Loaded once in initTestCase and shared by every test that builds the full declaration,
    // either from fixture files or from scratch.
    TMemTable shipped;

    // Builds a local-mode root from the shipped descriptor and opens the file into it. A failed
    // open is only logged and the root is still returned, so the failure shows up in the
    // comparisons that follow.
    std::unique_ptr<TMnsObject> openFile(const QString &path)
    {
        auto root = std::make_unique<TMnsObject>(shipped, TTypeWork::twLocal);
        QString error;
        if (!decl::OpenDeclarationFile(path, *root, &error))
            qWarning("%s", qPrintable(error));
        return root;
    }

private slots:
    // QtTest runs this once before the first test. More than 100 rows shows the library folder
    // held the real descriptor, not an empty table.
    void initTestCase()
    {
        decl::LoadShippedDescriptor(QStringLiteral(VELARIS_LIB_DIR), shipped);
        QVERIFY(shipped.RecordCount() > 100);
    }

    // Builds the shipped registry_document record and looks up its goods table, transport
    // documents, additional sheets and specification records by name from the root.
    void shippedDescriptor_buildsTheDeclaration()
    {
        TMnsObject root(shipped, TTypeWork::twLocal);
        TMnsObject *decl = newRecord(root, "registry_document");
        for (const char *control : {"NDS_DECLARATION_ITEM", "NDS_DECL_PART_3", "NDS_DECLARATION_ADD", "SPEC_5", "SPEC_7"})
            QVERIFY2(root.FindRec(QLatin1String(control), true), control);
        // The goods record is a table of records. Each AddChild gives a goods item whose
        // attributes map columns to tags, for example the column exc_type to the tag excise_type.
        TMnsAttribute *goods = decl->FindRec(QStringLiteral("nds_declaration_item"));
        QVERIFY(goods);
        QCOMPARE(goods->AttrType(), TAttrType::atRecTable);
        TMnsObject *item = goods->AddChild();
        QCOMPARE(item->FindByTag(QStringLiteral("nds_sum"))->FormPosition(), QStringLiteral("20"));
        QCOMPARE(item->FindByColumn(QStringLiteral("exc_type"))->XmlTag(), QStringLiteral("excise_type"));
        QVERIFY(item->FindRec(QStringLiteral("NDS_DECL_ITEM_TRANSP_DOC")));
        // The link of a new row takes the key of its record.
        decl->SetKeyName(QStringLiteral("77"));
        QCOMPARE(goods->AddChild()->LinkAttribute()->Value(), QStringLiteral("77"));
        // A sheet gets its number; removing one renumbers the rest.
        TMnsAttribute *sheets = decl->FindByTag(QStringLiteral("contract"));
        // Three sheets get order_pril 1, 2 and 3. Deleting the first leaves two sheets renumbered
        // 1 and 2, so the one at index 1 reads "2".
        for (int i = 0; i < 3; ++i)
            sheets->AddChild();
        QCOMPARE(sheets->ChildObjects().Object(2)->FindByTag(QStringLiteral("order_pril"))->Value(), QStringLiteral("3"));
        sheets->DeleteChild(0);
        QCOMPARE(sheets->ChildObjects().Object(1)->FindByTag(QStringLiteral("order_pril"))->Value(), QStringLiteral("2"));
        // One control name can bind several attributes. Here f01_seller_inn is expected on two.
        QList<TMnsAttribute *> bound;
        root.FindAttrsByControl(QStringLiteral("f01_seller_inn"), bound);
        QCOMPARE(bound.size(), 2);
    }

    void payerMode_findsTheInstalledDescriptor()
    {
        // The messenger collects any message raised while the data module and classifiers load, so
        // none reaches a window.
        RecordingMessenger messenger;
        QTemporaryDir home;
        TDMTv::Options o;
        o.homeFolder = home.path();
        o.libraryFolder = QStringLiteral(VELARIS_LIB_DIR);
        TDMTv dm(o);
        dm.StoreTypeWork(TTypeWork::twLocal);
        TClassifierCache cache(dm, nullptr);
        // Loading the classifiers writes descr_15.stbl into the work folder and registers descr_15
        // in the data module's list. That copy must have as many rows as the shipped descriptor.
        cache.LoadAllClassifs();
        QVERIFY(QFile::exists(QDir(dm.GetWorkPath()).filePath(QStringLiteral("descr_15.stbl"))));
        TLStrItem *descr = dm.LList().Items().Find(QStringLiteral("descr_15"));
        QVERIFY(descr);
        QCOMPARE(descr->MemTable().RecordCount(), shipped.RecordCount());
        // The payer's window builds its model from it.
        TMnsObject root(descr->MemTable(), TTypeWork::twLocal, &dm.LList());
        root.BuildAttributes(QStringLiteral("15"), QStringLiteral("-1"));
        // The full fixture's two goods items must load through the installed copy exactly as they
        // do through the shipped table.
        QVERIFY(root.LoadFromFile(dataPath(QStringLiteral("full.xml"))));
        QCOMPARE(root.FindRec(QStringLiteral("NDS_DECLARATION_ITEM"), true)->ChildCount(), 2);
    }

    // The columns are: the tag set, the text given to SetValue, what GetText shows, and what
    // GetXmlText writes. For example, a sum "1234,5" takes a point, is shown grouped as "1 234.5"
    // and written as "1234.5". A whole sum "12" gains ".0".
    void values_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("xml");
        QTest::newRow("sum with a comma") << "sum" << "1234,5" << "1 234.5" << "1234.5";
        QTest::newRow("sum trailing zeros") << "sum" << "12.50" << "12.5" << "12.5";
        QTest::newRow("whole sum") << "sum" << "12" << "12.0" << "12.0";
        QTest::newRow("grouped sum") << "sum" << "1 234 567,10" << "1 234 567.1" << "1234567.1";
        QTest::newRow("negative sum") << "sum" << "-1234" << "-1 234.0" << "-1234.0";
        QTest::newRow("number") << "num" << QString::fromUtf8("1\u00a0000,25") << "1000.25" << "1000.25";
        QTest::newRow("number typed with a quote") << "num" << "1\"2" << "1\"2" << "1&quot;2";
        // Dates given in ISO, dotted or dashed form, or with a time, are all shown as dd.MM.yyyy
        // and written as yyyy-MM-dd. A day that does not exist, such as 31.02.2016, 29.02.1900 or
        // month 13, gives empty text in both forms. So does 30.12.1899.
        QTest::newRow("iso date") << "date" << "2016-07-01" << "01.07.2016" << "2016-07-01";
        QTest::newRow("dotted date") << "date" << "01.07.2016" << "01.07.2016" << "2016-07-01";
        QTest::newRow("dashed date") << "date" << "01-07-2016" << "01.07.2016" << "2016-07-01";
        QTest::newRow("date with time") << "date" << "2016-07-01T10:00:00" << "01.07.2016" << "2016-07-01";
        QTest::newRow("no real date") << "date" << "31.02.2016" << "" << "";
        QTest::newRow("zero date") << "date" << "30.12.1899" << "" << "";
        QTest::newRow("leap day") << "date" << "29.02.2000" << "29.02.2000" << "2000-02-29";
        QTest::newRow("leap day of a leap year") << "date" << "2016-02-29" << "29.02.2016" << "2016-02-29";
        QTest::newRow("no leap day in 1900") << "date" << "29.02.1900" << "" << "";
        QTest::newRow("thirty-first of a short month") << "date" << "31-04-2016" << "" << "";
        QTest::newRow("year 0") << "date" << "0000-01-01" << "" << "";
        QTest::newRow("month 13") << "date" << "01.13.2016" << "" << "";
        QTest::newRow("unreadable date") << "date" << "вчера" << "" << "";
        // Text values are trimmed and escaped for the XML form. In "a<b" the ampersand of the
        // less-than entity is itself written as a numeric reference.
        QTest::newRow("less-than") << "text" << "a<b" << "a<b" << "a&#38;lt;b";
        QTest::newRow("quote and ampersand") << "text" << "\"A&B\"" << "\"A&B\"" << "&quot;A&#38;B&quot;";
        QTest::newRow("blanks trimmed") << "text" << "  x  " << "x" << "x";
        // A Boolean shows the text it was given but is written as "true" or "false". "TRUE" and
        // "1" both give "true".
        QTest::newRow("bool 1") << "flag" << "1" << "1" << "true";
        QTest::newRow("bool TRUE") << "flag" << "TRUE" << "TRUE" << "true";
        QTest::newRow("bool 0") << "flag" << "0" << "0" << "false";
    }
    void values()
    {
        QFETCH(QString, tag);
        QFETCH(QString, input);
        QFETCH(QString, display);
        QFETCH(QString, xml);
        SmallDescriptor d;
        TMnsObject root(d.table, TTypeWork::twLocal);
        TMnsAttribute *a = newRecord(root)->FindByTag(tag);
        QVERIFY(a);
        // The value set through the attribute is checked in both forms. It is then written with
        // keys, read into a fresh root from the same descriptor and checked again, so a form that
        // does not read back the same fails here.
        a->SetValue(input);
        QCOMPARE(a->GetText(), display);
        QCOMPARE(a->GetXmlText(), xml);
        // What is written reads back to the same XML form.
        TMnsObject again(d.table, TTypeWork::twLocal);
        again.BuildAttributes(QStringLiteral("15"), QStringLiteral("-1"));
        QVERIFY(again.LoadFromText(root.ToXml(true)));
        TMnsObject *record = again.FindByTag(QStringLiteral("doc"))->ChildObjects().Object(0);
        QCOMPARE(record->FindByTag(tag)->GetXmlText(), xml);
    }

    // One routine gives a number its forms, over the model's UTF-16 texts and
    // over the Latin-1 values a grid takes from a file: both alike, also for a
    // text longer than the room kept on the stack.
    void numberForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint>("steps");
        QTest::addColumn<QString>("expected");
        // The three step sets cover the forms the rows show. kMoneyShown groups by threes with
        // blanks and keeps one trailing zero. kMoneyXml drops the blanks and turns a comma into a
        // point. nsGroup groups but keeps every zero.
        const uint xml = kMoneyXml, shown = kMoneyShown, group = nsGroup;
        QTest::newRow("grouped with a sign") << "-1234567.10" << shown << "-1 234 567.1";
        QTest::newRow("sign and fraction only") << "+.50" << shown << "+.5";
        QTest::newRow("point last") << "5." << xml << "5.0";
        QTest::newRow("zeros after the point") << "1000.000" << shown << "1 000.0";
        QTest::newRow("blanks, no-break space, comma") << QString::fromUtf8("1 000 000,250") << xml << "1000000.25";
        QTest::newRow("typed grouped, shown") << "12 345,60" << shown << "12 345.6";
        QTest::newRow("three digits") << "999" << shown << "999.0";
        // Texts that are not numbers come back as given: a lone sign, a lone point, or two points.
        // A text with letters still loses its blanks, so "12 a" gives "12a".
        QTest::newRow("sign alone") << "-" << shown << "-";
        QTest::newRow("point alone") << "." << shown << ".";
        QTest::newRow("two points") << "1234.5.6" << shown << "1234.5.6";
        QTest::newRow("not a number, blanks still out") << "12 a" << shown << "12a";
        QTest::newRow("grouping keeps the zeros") << "1234.50" << group << "1 234.50";
        // One hundred nines split as 1 + 33 × 3 digits. The shown form is therefore "9" followed
        // by 33 groups of " 999", with the comma's ",10" becoming ".1".
        const QString nines(100, u'9');
        QString grouped = QStringLiteral("9");
        for (int i = 0; i < 33; ++i)
            grouped += QStringLiteral(" 999");
        QTest::newRow("long, shown") << nines + QStringLiteral(",10") << shown << grouped + QStringLiteral(".1");
        // The leading blank is removed and ".0" is added, so the written form is the hundred nines
        // followed by ".0".
        QTest::newRow("long, written") << QStringLiteral(" ") + nines << xml << nines + QStringLiteral(".0");
    }
    void numberForms()
    {
        QFETCH(QString, text);
        QFETCH(uint, steps);
        QFETCH(QString, expected);
        QCOMPARE(NumberText(text, steps), expected);
        // The Latin-1 copy goes through NumberView with a char room. Both paths must give the same
        // text for every row, including the hundred-digit rows longer than the room.
        const QByteArray latin1 = text.toLatin1();
        TTextRoom<char> room;
        QCOMPARE(QString::fromLatin1(NumberView(QLatin1StringView(latin1), steps, room)), expected);
    }

    // The rows of a table keep their values without attribute objects: one asked
    // for later shows what was read, takes what is set, and stays the same
    // object while its row lives, whatever happens to the rows around it.
    void rowAttributes_madeWhenAskedFor()
    {
        SmallDescriptor d;
        TMnsObject root(d.table, TTypeWork::twLocal);
        root.BuildAttributes(QStringLiteral("15"), QStringLiteral("-1"));
        // Three rows are read under a record with id 7. The third row's " c " is trimmed to "c"
        // when its attribute is asked for.
        QVERIFY(root.LoadFromText(QStringLiteral(
            "<doc id=\"7\" text=\"t\"><row value=\"a\"/><row value=\"b\"/><row value=\" c \"/></doc>")));
        TMnsObject *record = root.FindByTag(QStringLiteral("doc"))->ChildObjects().Object(0);
        TMnsAttribute *rows = record->FindByTag(QStringLiteral("row"));
        QCOMPARE(rows->ChildCount(), 3);
        TMnsObject *third = rows->ChildObjects().Object(2);
        TMnsAttribute *value = third->FindByTag(QStringLiteral("value"));
        QVERIFY(value);
        QCOMPARE(value->GetText(), QStringLiteral("c"));
        // FindByTag matches without regard to case. Both it and Attribute(OrderNum()) must return
        // the very object first handed out.
        QCOMPARE(third->FindByTag(QStringLiteral("VALUE")), value);
        QCOMPARE(third->Attribute(value->OrderNum()), value);
        // The row's link attribute takes the record's id, 7, from the document read.
        QCOMPARE(third->LinkAttribute()->Value(), QStringLiteral("7"));
        value->SetValue(QStringLiteral("c2"));
        value->SetError(QStringLiteral("wrong"));
        // Deleting the first row twice leaves the third row at index 0. It is the same object, and
        // its attribute keeps both the value and the error set before.
        rows->DeleteChild(0);
        rows->DeleteChild(0);
        QCOMPARE(rows->ChildObjects().Object(0), third);
        QCOMPARE(value->Error(), QStringLiteral("wrong"));
        root.ClearErrors();
        QCOMPARE(value->Error(), QString());
        // Both the model text and the local file carry the value set after reading. The file
        // writes it without blanks around the equals sign, unlike ToXml's " = " form.
        QCOMPARE(attrOf(root.ToXml(false), "row", "value"), QStringLiteral("c2"));
        bool failed = false;
        QVERIFY(localFile(root, &failed).contains("<row value=\"c2\"/>"));
        // The rule engine's view: every attribute of a row, in the descriptor's order.
        QCOMPARE(third->AttributeCount(), 2);
        QCOMPARE(third->Attribute(0)->XmlTag(), QStringLiteral("id_doc"));
        QCOMPARE(third->Attribute(1), value);
    }

    // The written column holds the value expected in the doc element, or "<absent>" for an
    // attribute left out.
    void writer_dropsAndMarks_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("written"); // "<absent>" when left out
        QTest::newRow("empty value kept") << "text" << "" << "";
        QTest::newRow("empty DROP_IF_EMPTY value left out") << "dropped" << "" << "<absent>";
        QTest::newRow("DROP_IF_EMPTY value with text") << "dropped" << "x" << "x";
        QTest::newRow("other Boolean true") << "flag" << "1" << "true";
        QTest::newRow("other Boolean empty") << "flag" << "" << "";
        // in_return is always written as "1" or "0": "true" gives "1", "false" gives "0", and
        // empty gives "0". Other Booleans write "true", or empty when empty.
        QTest::newRow("in_return 1") << "in_return" << "1" << "1";
        QTest::newRow("in_return true") << "in_return" << "true" << "1";
        QTest::newRow("in_return 0") << "in_return" << "0" << "0";
        QTest::newRow("in_return false") << "in_return" << "false" << "0";
        QTest::newRow("in_return empty is 0") << "in_return" << "" << "0";
        // new_price is a Boolean with DROP_IF_EMPTY set, so when empty it is left out rather than
        // written as "0".
        QTest::newRow("new_price empty dropped") << "new_price" << "" << "<absent>";
        QTest::newRow("new_price 1") << "new_price" << "1" << "1";
    }
    void writer_dropsAndMarks()
    {
        QFETCH(QString, tag);
        QFETCH(QString, value);
        QFETCH(QString, written);
        SmallDescriptor d;
        TMnsObject root(d.table, TTypeWork::twLocal);
        newRecord(root)->FindByTag(tag)->SetValue(value);
        // Written without keys, so the id attribute does not stand among the checked values.
        const QString xml = root.ToXml(false);
        QCOMPARE(attrOf(xml, "doc", tag.toUtf8().constData()), written);
        // The writer's own shape: a blank, the name, " = " and the value in quotes.
        if (written != QLatin1String("<absent>"))
            QVERIFY2(xml.contains(QStringLiteral(" %1 = \"%2\"").arg(tag, written)), qPrintable(xml));
    }

    void keysByMode()
    {
        SmallDescriptor d;
        // The same checks run in database and local mode. The key set with SetKeyName is written
        // only when keys are asked for, both on the record and on the row's link.
        for (TTypeWork mode : {TTypeWork::twDB, TTypeWork::twLocal}) {
            TMnsObject root(d.table, mode);
            TMnsObject *record = newRecord(root);
            record->SetKeyName(QStringLiteral("5"));
            // The row is added after the key is set, so its link takes 5 when it is made.
            record->FindByTag(QStringLiteral("row"))->AddChild();
            QCOMPARE(attrOf(root.ToXml(true), "doc", "id"), QStringLiteral("5"));
            QCOMPARE(attrOf(root.ToXml(true), "row", "id_doc"), QStringLiteral("5"));
            QCOMPARE(attrOf(root.ToXml(false), "doc", "id"), QStringLiteral("<absent>"));
            QCOMPARE(attrOf(root.ToXml(false), "row", "id_doc"), QStringLiteral("<absent>"));
        }
        // Records without a tag or a type are never built: nothing is written without a name.
        TMnsObject root(d.table, TTypeWork::twDB);
        TMnsObject *record = newRecord(root);
        // The tagless row 16 and the untyped row 17 produce no attribute, so neither an empty tag
        // nor "untyped" is found.
        QVERIFY(!record->FindByTag(QString()));
        QVERIFY(!record->FindByTag(QStringLiteral("untyped")));
        QVERIFY(!root.ToXml(true).contains(QLatin1String(" = \"\" =")));
    }

    void reader_sourceMarksAndUnknownNames()
    {
        SmallDescriptor d;
        TMnsObject root(d.table, TTypeWork::twLocal);
        root.BuildAttributes(QStringLiteral("15"), QStringLiteral("-1"));
        // The source mark names, in any case, fill prev_mark_num and prev_mark_date. The unknown
        // attribute and the unknown element nothing are skipped without failing the load. The text
        // element comes after the TEXT attribute and leaves its own value.
        QVERIFY(root.LoadFromText(QStringLiteral(
            "<doc source_mark_num=\"101\" SOURCE_MARK_DATE=\"2016-05-01\" unknown=\"x\" TEXT=\"t\"><nothing a=\"1\"/>"
            "<row value=\"r1\"/><row value=\"r2\"/><text>element</text></doc>")));
        TMnsObject *record = root.FindByTag(QStringLiteral("doc"))->ChildObjects().Object(0);
        QCOMPARE(record->FindByTag(QStringLiteral("prev_mark_num"))->Value(), QStringLiteral("101"));
        QCOMPARE(record->FindByTag(QStringLiteral("prev_mark_date"))->GetText(), QStringLiteral("01.05.2016"));
        QCOMPARE(record->FindByTag(QStringLiteral("text"))->Value(), QStringLiteral("element"));
        QCOMPARE(record->FindByTag(QStringLiteral("row"))->ChildCount(), 2);
        QCOMPARE(record->FindByTag(QStringLiteral("row"))->ChildObjects().Object(1)->FindByTag(QStringLiteral("value"))->Value(),
                 QStringLiteral("r2"));
    }

    void malformedXml_keepsTheModel()
    {
        // Both failed loads below are expected to raise exactly one message each into this
        // recorder. The recorder checks the title and the text's first line.
        RecordingMessenger messenger;
        TMnsObject root(shipped, TTypeWork::twLocal);
        root.BuildAttributes(QStringLiteral("15"), QStringLiteral("-1"));
        QVERIFY(root.LoadFromFile(dataPath(QStringLiteral("full.xml"))));
        // The model's text before the failed loads. After two refused documents it must be
        // unchanged, so a load that fails part-way must not leave part of a document behind.
        const QString before = root.ToXml(true);
        QVERIFY(!root.LoadFromBytes(readFile(dataPath(QStringLiteral("broken.xml")))));
        QVERIFY(!root.LoadFromText(QStringLiteral("<registry_document decl_num=\"1\"><commodity>")));
        QCOMPARE(messenger.messages.size(), 2);
        for (const auto &m : messenger.messages) {
            QVERIFY2(m.text.startsWith(QStringLiteral("Ошибка формата xml\n\r")), qPrintable(m.text));
            QCOMPARE(m.title, QStringLiteral("Ошибка"));
        }
        QCOMPARE(root.ToXml(true), before);
        // A file that does not exist is also refused.
        QVERIFY(!root.LoadFromFile(dataPath(QStringLiteral("no-such-file.xml"))));
    }

    void fullDeclaration_roundTrip()
    {
        const QByteArray original = readFile(dataPath(QStringLiteral("full.xml")));
        auto root = openFile(dataPath(QStringLiteral("full.xml")));
        const QByteArray written = decl::LocalFileBytes(*root);
        QVERIFY(written.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));

        // Every element comes back in its place with every value; Booleans in their one form.
        const Shape before = shapeOf(original), after = shapeOf(written);
        // Element names must match one for one in document order. Every attribute of the original
        // must come back with its value. Attributes the writer adds are not checked.
        QCOMPARE(after.size(), before.size());
        for (qsizetype i = 0; i < before.size(); ++i) {
            QCOMPARE(after[i].first, before[i].first);
            QHash<QString, QString> out;
            for (const auto &[name, value] : after[i].second)
                out.insert(name, value);
            for (const auto &[name, value] : before[i].second) {
                QString expected = value;
                // raw_materials_sign is the one Boolean whose value the fixture holds in another
                // form; it is written back as "true".
                if (name == u"raw_materials_sign")
                    expected = QStringLiteral("true");
                QVERIFY2(out.contains(name), qPrintable(before[i].first + u'.' + name));
                QCOMPARE(out.value(name), expected);
            }
        }
        // The parsed seller name still holds the entity text for the angle brackets. The print
        // table shows the same value with plain brackets.
        QCOMPARE(attrOf(QString::fromUtf8(written), "registry_document", "name_seller"),
                 QStringLiteral("ООО \"Восток\" &lt;Москва&gt;"));
        // Occurrence 1 picks the second transdocs element in document order.
        QCOMPARE(attrOf(QString::fromUtf8(written), "transdocs", "transdoc_serie", 1), QStringLiteral("CMR 002"));
        // Writing what was read gives the same bytes again.
        TMnsObject again(shipped, TTypeWork::twLocal);
        again.BuildAttributes(QStringLiteral("15"), QStringLiteral("-1"));
        QVERIFY(again.LoadFromBytes(written));
        // Reading the written bytes and writing again must give the same bytes. A difference would
        // mean the file changes each time it is opened and saved.
        QCOMPARE(decl::LocalFileBytes(again), written);

        // The same declaration for the service: keys included, windows-1251 label.
        const QString service = decl::ServiceText(*root);
        QVERIFY(service.startsWith(decl::kXmlProlog));
        // The service text carries the current format mark with the writer's " = " spacing.
        QVERIFY(service.contains(QLatin1String(" format_version = \"2.1.0.0\"")));
    }

    // The file's bytes are written directly; they must be exactly what parsing
    // the writer's text and saving it gave, whatever the values hold.
    void localFile_sameAsTheWriterTextParsedAndSaved_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("rows");
        // A value column and a row count. Row count 0 builds the attributes but no record. Other
        // counts make a record with every value-bearing attribute set, plus that many table rows,
        // with only the first row's value set.
        QTest::newRow("plain") << "abc 12" << 1;
        QTest::newRow("no rows, no values") << "" << 0;
        QTest::newRow("empty rows") << "" << 2;
        QTest::newRow("markup") << "a<b>c & \"d\" 'e' ]]>" << 1;
        QTest::newRow("entities as text") << "&lt; &amp;quot; &#38; &QUOT; &#x41;" << 2;
        QTest::newRow("tabs and line breaks") << "a\tb\nc\r\nd\r\re\n\rf" << 1;
        QTest::newRow("control characters") << QString::fromUtf8("a\x01b\x1f\x7f\x0b") << 1;
        QTest::newRow("cyrillic and signs") << QString::fromUtf8("Товар №1 — «цена» €") << 1;
        QTest::newRow("surrogate pair") << QString::fromUtf8("x😀y") << 1;
        QTest::newRow("lone high surrogate") << QString(QChar(0xD800)) + QStringLiteral("x") << 1;
        QTest::newRow("lone low surrogate") << QStringLiteral("x") + QChar(0xDC00) + QStringLiteral("y") << 1;
        QTest::newRow("high surrogate last") << QStringLiteral("x") + QChar(0xD83D) << 1;
        QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << 1;
        QTest::newRow("number typed with blanks") << QString::fromUtf8("1 234,50") << 1;
    }
    // The direct writer must fail exactly when parsing the writer's text fails, and must otherwise
    // give the same bytes. The rows cover markup, entity-like text, line breaks, control
    // characters, surrogates and NUL.
    void localFile_sameAsTheWriterTextParsedAndSaved()
    {
        QFETCH(QString, value);
        QFETCH(int, rows);
        SmallDescriptor d;
        TMnsObject root(d.table, TTypeWork::twLocal);
        if (rows > 0) {
            TMnsObject *record = newRecord(root);
            for (const char *tag : {"text", "num", "sum", "dropped", "prev_mark_num"})
                record->FindByTag(QLatin1String(tag))->SetValue(value);
            // The date and flag are set to fixed valid values, so only the row's value decides
            // whether the text reads.
            record->FindByTag(QStringLiteral("date"))->SetValue(QStringLiteral("01.07.2016"));
            record->FindByTag(QStringLiteral("flag"))->SetValue(QStringLiteral("1"));
            for (int i = 0; i < rows; ++i) {
                TMnsObject *row = record->FindByTag(QStringLiteral("row"))->AddChild();
                if (i == 0)
                    row->FindByTag(QStringLiteral("value"))->SetValue(value);
            }
        } else {
            root.BuildAttributes(QStringLiteral("15"), QStringLiteral("-1"));
        }
        bool expectedFails = false, fails = false;
        const QByteArray expected = parsedAndSaved(root, &expectedFails);
        const QByteArray written = localFile(root, &fails);
        QCOMPARE(fails, expectedFails);
        QCOMPARE(written, expected);
        // Plain names: the direct writer itself takes every model the parser reads.
        QByteArray direct;
        QCOMPARE(root.AppendFileXml(direct), !expectedFails);
    }

    void localFile_fullDeclarationSameAsParsedAndSaved()
    {
        auto root = openFile(dataPath(QStringLiteral("full.xml")));
        // Both flags start true, so the test only passes if each helper clears its own flag.
        bool expectedFails = true, fails = true;
        const QByteArray expected = parsedAndSaved(*root, &expectedFails);
        QVERIFY(!expectedFails);
        QCOMPARE(localFile(*root, &fails), expected);
        QVERIFY(!fails);
    }

    void rules_runOverTheModel()
    {
        auto root = openFile(dataPath(QStringLiteral("full.xml")));
        // The first registry_document record of the full fixture. The commodity table under it
        // holds the two goods items.
        TMnsObject *record = root->FindByTag(QStringLiteral("registry_document"))->ChildObjects().Object(0);
        TParsFunc pf;
        QStringList errors;
        TLogicRule rule{QStringLiteral("commodity"), QString(), QStringLiteral("F[EXCISE_SUM]<>NULL"),
                        QStringLiteral("Не указана сумма акцизов"), true};
        // The rule fails on the first goods item, whose excise sum is empty. The message is
        // prefixed with the row number, "Строка 1: ". The same text is set as the error on the
        // commodity attribute.
        QVERIFY(!pf.RunRule(rule, record->FindByTag(QStringLiteral("commodity")), QString(),
                            [&](const QString &m, bool) { errors << m; }));
        QCOMPARE(errors, QStringList{QStringLiteral("Строка 1: Не указана сумма акцизов")});
        QCOMPARE(record->FindByTag(QStringLiteral("commodity"))->Error(), errors.first());
        // The record is set as the rule engine's current object before the dates rule is run on
        // the registry_document group.
        pf.CurrentObject = record;
        const TLogicRule dates{QStringLiteral("registry_document"), QString(), QStringLiteral("F[DECL_DATE]>=F[DATE_CONTRACT_1]"),
                               QStringLiteral("Дата"), false};
        QVERIFY(pf.RunRule(dates, root->FindByTag(QStringLiteral("registry_document"))));
        // ClearErrors on the record also clears the error left on its commodity table.
        record->ClearErrors();
        QCOMPARE(record->FindByTag(QStringLiteral("commodity"))->Error(), QString());
    }

    void olderDocument_converted()
    {
        QByteArray converted;
        // Returns true when a conversion happened. Transport documents move from commodity to
        // transdocs, the listed section 3 values and spec_3 move under sect_3, and the old mark
        // stays.
        QVERIFY(decl::ConvertOlderDocument(readFile(dataPath(QStringLiteral("old.xml"))), &converted));
        const QString text = QString::fromUtf8(converted);
        QCOMPARE(attrOf(text, "commodity", "transdoc_serie"), QStringLiteral("<absent>"));
        QCOMPARE(attrOf(text, "transdocs", "transdoc_serie"), QStringLiteral("CMR 9"));
        QCOMPARE(attrOf(text, "transdocs", "transdoc_date"), QStringLiteral("2015-02-20"));
        QCOMPARE(attrOf(text, "registry_document", "name_seller_3"), QStringLiteral("<absent>"));
        QCOMPARE(attrOf(text, "sect_3", "name_seller_3"), QStringLiteral("ООО Третье лицо"));
        QCOMPARE(attrOf(text, "sect_3/spec_3", "num_spec"), QStringLiteral("С3"));
        QCOMPARE(attrOf(text, "registry_document/spec_3", "num_spec"), QStringLiteral("<no element>"));
        QCOMPARE(attrOf(text, "registry_document", "format_version"), QStringLiteral("1.0.0.26"));
        QCOMPARE(attrOf(text, "registry_document", "name_buyer"), QStringLiteral("ОДО Старый")); // read as windows-1251

        // Opened as a file: the old mark stays, the source mark fills the earlier mark, dates in ISO form.
        auto root = openFile(dataPath(QStringLiteral("old.xml")));
        const QString out = QString::fromUtf8(decl::LocalFileBytes(*root));
        QCOMPARE(attrOf(out, "registry_document", "format_version"), QStringLiteral("1.0.0.26"));
        QCOMPARE(attrOf(out, "registry_document", "prev_mark_num"), QStringLiteral("1010000001"));
        QCOMPARE(attrOf(out, "registry_document", "decl_date"), QStringLiteral("2015-03-01"));
        QCOMPARE(attrOf(out, "commodity", "comm_price"), QStringLiteral("100.5"));
        QCOMPARE(attrOf(out, "sect_3/spec_3", "date_spec"), QStringLiteral("2015-01-10"));

        // A current document is left as it is; any other mark becomes the current one.
        QVERIFY(!decl::ConvertOlderDocument("<registry_document format_version=\"2.1.0.0\"/>", &converted));
        decl::ConvertOlderDocument("<registry_document format_version=\"1.0.0.20\"/>", &converted);
        QCOMPARE(attrOf(QString::fromUtf8(converted), "registry_document", "format_version"), decl::kFormatVersion);
        // An unfinished tag throws TXmlError instead of returning false.
        QVERIFY_THROWS_EXCEPTION(TXmlError, decl::ConvertOlderDocument("<registry_document", &converted));
    }

    // A vertical tab pasted from a word processor (and the other characters
    // XML 1.0 forbids) went raw into the service text and as "&#11;" into the
    // local file; strict readers refuse both. Whether the value is set, typed
    // into the control or read from an older file, both texts carry a blank.
    void forbiddenCharacters_becomeBlanks_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        // Each pair of forbidden characters gives two blanks, for example "a  b". A single one
        // gives one blank.
        const QString vt = QStringLiteral("a") + QChar(0x0B) + QStringLiteral("b");
        const QString controls = QStringLiteral("a") + QChar(0x01) + QChar(0x1F) + QStringLiteral("b");
        const QString nonCharacters = QStringLiteral("a") + QChar(0xFFFE) + QChar(0xFFFF) + QStringLiteral("b");
        const QString lone = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
        const QString nul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
        // The set and typed ways get the same rows. Typed values are placed only in the bound
        // control, so the model must clean them when it reads the control to write.
        for (const char *way : {"set", "typed"}) {
            QTest::addRow("%s: vertical tab", way) << way << vt << "a b";
            QTest::addRow("%s: other control characters", way) << way << controls << "a  b";
            QTest::addRow("%s: U+FFFE and U+FFFF", way) << way << nonCharacters << "a  b";
            QTest::addRow("%s: half a surrogate pair", way) << way << lone << "a b";
            QTest::addRow("%s: NUL", way) << way << nul << "a b";
            // A tab is allowed in XML, but a conforming reader turns a raw tab in an attribute
            // value into a blank, so the expected value is "a b".
            QTest::addRow("%s: tab stays for the reader", way) << way << QStringLiteral("a\tb") << "a b";
        }
        // The read rows give character references in an attribute or in element text. The cleaned
        // value must also reach the bound control.
        QTest::newRow("read: reference to a vertical tab") << "read" << "a&#11;b" << "a b";
        QTest::newRow("read: reference in an element") << "read" << "<text>a&#1;b</text>" << "a b";
    }
    void forbiddenCharacters_becomeBlanks()
    {
        QFETCH(QString, way);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        // The fault: what the writers made of a raw vertical tab is refused.
        QVERIFY(!strictReaderError("<doc text=\"a&#11;b\"/>").isEmpty());
        QVERIFY(!strictReaderError(QByteArray("<doc text=\"a\x0b" "b\"/>")).isEmpty());

        SmallDescriptor d;
        // Row 2 is the "text" attribute. Binding it to EdText lets the typed way reach the model
        // through the host.
        setDescriptorCell(d.table, 2, "FORM_CONTROL", QStringLiteral("EdText")); // the record "text"
        TestHost host;
        TestControl *edit = host.add(QStringLiteral("EdText"));
        TMnsObject root(d.table, TTypeWork::twLocal, nullptr, &host);
        TMnsObject *record = nullptr;
        if (way == u"read") {
            root.BuildAttributes(QStringLiteral("15"), QStringLiteral("-1"));
            // A value starting with "<" goes in as element content of doc; any other value goes in
            // as the text attribute.
            const QString xml = value.startsWith(u'<') ? QStringLiteral("<doc>") + value + QStringLiteral("</doc>")
                                                       : QStringLiteral("<doc text=\"") + value + QStringLiteral("\"/>");
            QVERIFY(root.LoadFromBytes(xml.toUtf8()));
            record = root.FindByTag(QStringLiteral("doc"))->ChildObjects().Object(0);
            QCOMPARE(edit->text(), expected);
        } else {
            record = newRecord(root);
            if (way == u"set")
                record->FindByTag(QStringLiteral("text"))->SetValue(value);
            else
                edit->setText(value); // typed: the model reads it from the control when it writes
        }
        // The service text is a QString labelled windows-1251. Once converted to UTF-8 bytes, the
        // label is changed so the strict reader decodes those bytes as what they are.
        const QByteArray service = decl::ServiceText(root).toUtf8().replace("windows-1251", "UTF-8");
        QCOMPARE(strictReaderError(service), QString());
        // The writer's own text is read as blanks the same way (a tab included).
        QCOMPARE(strictAttribute(service, QStringLiteral("doc"), QStringLiteral("text")), expected);
        const QByteArray file = decl::LocalFileBytes(root);
        QCOMPARE(strictReaderError(file), QString());
        QCOMPARE(strictAttribute(file, QStringLiteral("doc"), QStringLiteral("text")), expected);
        // No character reference may be left in the local file, neither for a forbidden character
        // nor for a tab.
        QVERIFY(!file.contains("&#"));
        Q_UNUSED(record);
    }

    // Two records of one group that share a tag: the reader fills the first,
    // which FindByTag (and so every rule and the writer's lookups) takes; it
    // used to fill whichever came first after the previous value read.
    void reader_repeatedTagFillsTheFirst_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::newRow("alone") << "<doc text=\"t\"/>";
        QTest::newRow("after a later value") << "<doc prev_mark_date=\"2016-01-01\" text=\"t\"/>";
        QTest::newRow("after the value just before the repeat") << "<doc num=\"5\" dropped=\"x\" text=\"t\"/>";
        QTest::newRow("upper case") << "<doc prev_mark_num=\"1\" TEXT=\"t\"/>";
        QTest::newRow("as an element") << "<doc prev_mark_date=\"2016-01-01\"><text>t</text></doc>";
        QTest::newRow("right after the record before the repeat") << "<doc><row value=\"r\"/><text>t</text></doc>";
    }
    // Each row must leave exactly one "text" attribute filled with "t": the first one, which
    // FindByTag returns.
    void reader_repeatedTagFillsTheFirst()
    {
        QFETCH(QString, xml);
        SmallDescriptor d;
        // Row 18 comes after prev_mark_date and after the row table, so the reader meets a second
        // attribute of the same tag in the same group.
        d.add("18", "", "S", "text", "1"); // after prev_mark_date and the table, the same tag again
        TMnsObject root(d.table, TTypeWork::twLocal);
        root.BuildAttributes(QStringLiteral("15"), QStringLiteral("-1"));
        QVERIFY(root.LoadFromText(xml));
        TMnsObject *record = root.FindByTag(QStringLiteral("doc"))->ChildObjects().Object(0);
        QCOMPARE(record->FindByTag(QStringLiteral("text"))->Value(), QStringLiteral("t"));
        int filled = 0;
        // Counts every attribute of the record tagged "text" that holds a value. A second filled
        // one would mean the value was read twice or went to the repeat.
        for (qsizetype i = 0; i < record->AttributeCount(); ++i)
            if (record->Attribute(i)->XmlTag() == u"text" && !record->Attribute(i)->Value().isEmpty())
                ++filled;
        QCOMPARE(filled, 1);
    }

    // Older documents: only the section 3 values the format names move, and
    // only they make a section 3; other names ending in "_3" and a spec_3
    // without section values stay where they are.
    void olderDocument_convertsExactlyTheListedValues_data()
    {
        // An empty list3Parent skips the spec_3 check, for the row that has no spec_3 at all.
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QStringList>("moved");      // now on sect_3
        QTest::addColumn<QStringList>("stayed");     // still on registry_document
        QTest::addColumn<QString>("list3Parent");     // the element spec_3 is under
        QTest::newRow("listed and unlisted names")
            << QByteArray("<registry_document format_version=\"1.0.0.26\" id_seller_3=\"1\" accountant_date_3=\"2015-01-01\" "
                          "contract_num_3=\"K\" note_3=\"n\" id_buyer=\"2\"><spec_3 order=\"1\" num_spec=\"S\"/></registry_document>")
            << QStringList{QStringLiteral("id_seller_3"), QStringLiteral("accountant_date_3")}
            << QStringList{QStringLiteral("contract_num_3"), QStringLiteral("note_3"), QStringLiteral("id_buyer")}
            << "sect_3";
        QTest::newRow("a lone spec_3 makes no section")
            << QByteArray("<registry_document format_version=\"1.0.0.26\" contract_num_3=\"K\"><spec_3 order=\"1\"/></registry_document>")
            << QStringList{} << QStringList{QStringLiteral("contract_num_3")} << "registry_document";
        QTest::newRow("every listed name")
            << QByteArray("<registry_document format_version=\"1.0.0.26\" id_seller_3=\"a\" name_seller_3=\"b\" country_seller_3=\"c\" "
                          "address_seller_3=\"d\" type_seller_3=\"e\" id_buyer_3=\"f\" name_buyer_3=\"g\" country_buyer_3=\"h\" "
                          "address_buyer_3=\"i\" type_buyer_3=\"j\" chief_name_buyer_3=\"k\" chief_date_buyer_3=\"l\" "
                          "accountant_name_3=\"m\" accountant_date_3=\"n\"/>")
            << QStringList{QStringLiteral("id_seller_3"), QStringLiteral("name_seller_3"), QStringLiteral("country_seller_3"),
                           QStringLiteral("address_seller_3"), QStringLiteral("type_seller_3"), QStringLiteral("id_buyer_3"),
                           QStringLiteral("name_buyer_3"), QStringLiteral("country_buyer_3"), QStringLiteral("address_buyer_3"),
                           QStringLiteral("type_buyer_3"), QStringLiteral("chief_name_buyer_3"),
                           QStringLiteral("chief_date_buyer_3"), QStringLiteral("accountant_name_3"),
                           QStringLiteral("accountant_date_3")}
            << QStringList{} << "";
    }
    void olderDocument_convertsExactlyTheListedValues()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QStringList, moved);
        QFETCH(QStringList, stayed);
        QFETCH(QString, list3Parent);
        QByteArray converted;
        // The result is not checked here. The row without a current mark is always converted, and
        // the checks below read the converted bytes.
        decl::ConvertOlderDocument(xml, &converted);
        TXmlItem item;
        item.LoadXmlBytes(converted);
        const pugi::xml_node root = item.Xml().document_element();
        const pugi::xml_node sect = root.child("sect_3");
        // A sect_3 element must exist exactly when some value moved. A lone spec_3 or an unlisted
        // "_3" name must not make one.
        QCOMPARE(bool(sect), !moved.isEmpty());
        for (const QString &name : moved) {
            QVERIFY2(sect.attribute(name.toUtf8().constData()), qPrintable(name));
            QVERIFY2(!root.attribute(name.toUtf8().constData()), qPrintable(name));
        }
        for (const QString &name : stayed)
            QVERIFY2(root.attribute(name.toUtf8().constData()), qPrintable(name));
        if (!list3Parent.isEmpty()) {
            // find_node walks the whole tree in document order and returns the first spec_3,
            // wherever it now sits.
            const pugi::xml_node list3 = root.find_node([](const pugi::xml_node &n) { return std::strcmp(n.name(), "spec_3") == 0; });
            QVERIFY(list3);
            QCOMPARE(QString::fromUtf8(list3.parent().name()), list3Parent);
        }
    }

    // The full fixture declaration flattened for the print form, against the
    // table written out by hand: the declaration's group, the goods items with
    // 22 rows each (transport documents in columns 9 and 10), the additional
    // sheets with their specifications.
    void printTable_fullDeclaration()
    {
        auto root = openFile(dataPath(QStringLiteral("full.xml")));
        const QStringList names{QStringLiteral("NDS_DECLARATION"), QStringLiteral("NDS_DECLARATION_ITEM"),
                                QStringLiteral("NDS_DECLARATION_ADD")};
        // The test expects the tables' keys in sorted order, not in the order the names were asked
        // for.
        const TPrintTables tables = root->ToPrintTable(names);
        QCOMPARE(tables.keys(), (QStringList{QStringLiteral("NDS_DECLARATION"), QStringLiteral("NDS_DECLARATION_ADD"),
                                             QStringLiteral("NDS_DECLARATION_ITEM")}));
        // Builds expected rows that all carry the same item number, one row for each name and
        // value pair.
        auto rowsOf = [](int number, const std::vector<std::pair<const char *, const char *>> &pairs) {
            QList<TPrintRow> rows;
            for (const auto &[name, value] : pairs)
                rows.append({number, QLatin1String(name), QString::fromUtf8(value)});
            return rows;
        };
        const QList<TPrintRow> declaration = rowsOf(1, {
            {"VERSION_REASON_ID", "5"},
            {"TAX_DEPARTMENT", "101"},
            {"DOCUMENT_NUMBER", "17"},
            {"P1_REG_DATE", "01.07.2016"},
            {"PREV_MARK_NUM", "1010000123"},
            {"PREV_MARK_DATE", "15.06.2016"},
            {"P1_SELLER_INN", "7701234567"},
            {"P1_01_SELLER_NAME", "ООО \"Восток\" <Москва>"},
            {"P1_03_SELLER_COUNTRY_CODE", "643"},
            {"P1_03_SELLER_ADDRESS", "г. Москва, ул. Тверская, 1"},
            {"P1_BUYER_INN", "190123456"},
            {"P1_02_BUYER_NAME", "ЗАО Ромашка"},
            {"P1_04_BUYER_COUNTRY_CODE", "112"},
            {"P1_04_BUYER_ADDRESS", "г. Минск, пр-т Независимости, 44"},
            {"P1_05_CONTRACT_NUM", "Д-5/2016"},
            {"P1_05_CONTRACT_DATE", "20.01.2016"},
            {"P1_05_SPECIFICATION_NUM", "С-1; С-2"},
            {"P1_05_SPECIFICATION_DATE", "10.02.2016; 10.03.2016"},
            {"P1_06_CONFIDANT_NAME", "ООО Поверенный"},
            {"P1_07_CONTRACT_NUM", "К-7"},
            {"P1_07_CONTRACT_DATE", "01.02.2016"},
            {"P1_07_SPECIFICATION_NUM", "С7-1"},
            {"P1_07_SPECIFICATION_DATE", "11.02.2016"},
            {"P1_07_LEASING_SIGN", "1"},
            {"P1_07_RAW_MATERIALS_SIGN", "1"},
            {"P1_07_NOT_IP_SIGN", "0"},
            {"P1_BUYER_CHIEF_NAME", "Иванов И.И."},
            {"P1_BUYER_CHIEF_DATE", "01.07.2016"},
            {"P2_NDS_TOTAL_SUM", "2 469.14"},
            {"P2_EXCISE_TOTAL_SUM", "0.0"},
            {"P2_INSPECTOR_NAME", ""},
            {"P2_BOSS_POST", ""},
            {"P2_BOSS_NAME", ""},
            {"P2_INSPECTION_NAME", ""},
            {"P2_REG_NUM", ""},
            {"P2_REG_DATE", ""},
            {"P3_SELLER_KIND", "2"},
            {"P3_SELLER_INN", "7709876543"},
            {"P3_08_SELLER_NAME", "ООО Комитент"},
            {"P3_10_SELLER_COUNTRY_CODE", "643"},
            {"P3_10_SELLER_ADDRESS", "г. Тверь"},
            {"P3_BUYER_KIND", "5"},
            {"P3_BUYER_INN", "190765432"},
            {"P3_09_BUYER_NAME", "ООО Комиссионер"},
            {"P3_11_BUYER_COUNTRY_CODE", "112"},
            {"P3_11_BUYER_ADDRESS", "г. Гродно"},
            {"P3_12_CONTRACT_NUM", "К3-1"},
            {"P3_12_CONTRACT_DATE", "15.01.2016"},
            {"P3_BUYER_CHIEF_NAME", "Петров П.П."},
            {"P3_BUYER_CHIEF_DATE", "01.07.2016"},
            {"P3_ACCOUNTANT_NAME", "Сидорова С.С."},
            {"P3_ACCOUNTANT_DATE", "01.07.2016"},
            {"P3_12_SPECIFICATION_NUM", "С3-1"},
            {"P3_12_SPECIFICATION_DATE", "20.01.2016"},
            {"PI_MARK_NUM", "1010000100"},
            {"PI_MARK_DATE", "20.05.2016"},
            {"PI_MONTH", "5"},
            {"PI_YEAR", "2016"},
        });
        // Each goods item gives 22 rows, so the two items give 44. Item 2's TRANSDOC_SERIE is its
        // ninth row, at index 8.
        const QList<TPrintRow> goods = rowsOf(1, {
            {"ORDER_NUM", "1"}, {"NAME_GOODS", "Станок токарный"}, {"TNVED", "8458110000"}, {"UNIT_CODE", "796"},
            {"QUANTITY", "2"}, {"COMM_PRICE", "12 345.5"}, {"CURRENCY_CODE", "643"}, {"RATE", "0.0301"},
            {"TRANSDOC_SERIE", "CMR 001; CMR 002"}, {"TRANSDOC_DATE", "02.06.2016; 03.06.2016"},
            {"INVOICE_NUM", "СФ-1"}, {"INVOICE_DATE", "01.06.2016"}, {"ACCEPTING_DATE", "05.06.2016"},
            {"EXCISE_BASE", ""}, {"NDS_BASE", "1 234 567.89"}, {"EXCISE_PERC_ST", ""}, {"EXCISE_PERC_AD", ""},
            {"NDS_PERC", "20"}, {"EXCISE_SUM", ""}, {"NDS_SUM", "246 913.58"}, {"NEW_PRICE", "1"}, {"IN_RETURN", "0"},
        }) + rowsOf(2, {
            {"ORDER_NUM", "2"}, {"NAME_GOODS", "Пиво светлое"}, {"TNVED", "2203000100"}, {"UNIT_CODE", "112"},
            {"QUANTITY", "1000"}, {"COMM_PRICE", "500.0"}, {"CURRENCY_CODE", "643"}, {"RATE", "0.0301"},
            {"TRANSDOC_SERIE", "ТТН 55"}, {"TRANSDOC_DATE", "04.06.2016"},
            {"INVOICE_NUM", "СФ-2"}, {"INVOICE_DATE", "01.06.2016"}, {"ACCEPTING_DATE", "05.06.2016"},
            {"EXCISE_BASE", "1 000.0"}, {"NDS_BASE", "600.0"}, {"EXCISE_PERC_ST", "0.55"}, {"EXCISE_PERC_AD", ""},
            {"NDS_PERC", "20"}, {"EXCISE_SUM", "550.0"}, {"NDS_SUM", "120.0"}, {"NEW_PRICE", "0"}, {"IN_RETURN", "1"},
        });
        const QList<TPrintRow> sheets = rowsOf(1, {
            {"F01_1_SELLER_INN", "7705555555"}, {"F02_SELLER_NAME", "ООО Лист один"}, {"F01_3_SELLER_KIND", "3"},
            {"F03_1_SELLER_COUNTRY_CODE", "643"}, {"F03_2_SELLER_ADDRESS", "г. Казань"},
            {"F01_2_BUYER_INN", "190111111"}, {"F09_BUYER_NAME", "ЧУП Покупатель"}, {"F01_4_BUYER_KIND", "1"},
            {"F10_1_BUYER_COUNTRY_CODE", "112"}, {"F10_2_BUYER_ADDRESS", "г. Брест"},
            {"F04_CONTRACT_NUM", "ДЛ-1"}, {"F05_CONTRACT_DATE", "01.03.2016"},
            {"F05_SPECIFICATION_NUM", "СЛ-1; СЛ-2"}, {"F05_SPECIFICATION_DATE", "02.03.2016; 05.03.2016"},
        }) + rowsOf(2, {
            {"F01_1_SELLER_INN", "7706666666"}, {"F02_SELLER_NAME", "ООО Лист два"}, {"F01_3_SELLER_KIND", "7"},
            {"F03_1_SELLER_COUNTRY_CODE", "398"}, {"F03_2_SELLER_ADDRESS", "г. Алматы"},
            {"F01_2_BUYER_INN", "190222222"}, {"F09_BUYER_NAME", "ООО Второй"}, {"F01_4_BUYER_KIND", "6"},
            {"F10_1_BUYER_COUNTRY_CODE", "112"}, {"F10_2_BUYER_ADDRESS", "г. Гомель"},
            {"F04_CONTRACT_NUM", "ДЛ-2"}, {"F05_CONTRACT_DATE", "01.04.2016"},
            {"F05_SPECIFICATION_NUM", "СЛ2-1"}, {"F05_SPECIFICATION_DATE", "02.04.2016"},
        });
        // The rows are compared up to the shorter list first, so the first differing row is named
        // before the sizes are compared.
        auto compareRows = [](const QList<TPrintRow> &actual, const QList<TPrintRow> &expected) {
            for (qsizetype i = 0; i < qMin(actual.size(), expected.size()); ++i) {
                const QString where = QStringLiteral("row %1: %2 %3").arg(i).arg(expected[i].Number).arg(expected[i].Parameter);
                QVERIFY2(actual[i] == expected[i], qPrintable(where + QStringLiteral(" gave ") + QString::number(actual[i].Number)
                                                          + u' ' + actual[i].Parameter + QStringLiteral(" = ") + actual[i].Value));
            }
            QCOMPARE(actual.size(), expected.size());
        };
        compareRows(tables.value(QStringLiteral("NDS_DECLARATION")), declaration);
        // QVERIFY inside the lambda returns only from the lambda. The failure flag is checked so
        // that later tables are not compared after one has failed.
        if (QTest::currentTestFailed())
            return;
        compareRows(tables.value(QStringLiteral("NDS_DECLARATION_ITEM")), goods);
        if (QTest::currentTestFailed())
            return;
        compareRows(tables.value(QStringLiteral("NDS_DECLARATION_ADD")), sheets);
        if (QTest::currentTestFailed())
            return;

        // A declaration without goods, sheets or section 3 keeps the declaration's
        // rows (empty where nothing is there) and has empty item and sheet tables.
        TMnsObject bare(shipped, TTypeWork::twLocal);
        newRecord(bare, "registry_document");
        const TPrintTables empty = bare.ToPrintTable(names);
        QCOMPARE(empty.value(QStringLiteral("NDS_DECLARATION")).size(), declaration.size());
        QVERIFY(empty.value(QStringLiteral("NDS_DECLARATION_ITEM")).isEmpty());
        QVERIFY(empty.value(QStringLiteral("NDS_DECLARATION_ADD")).isEmpty());
        for (const TPrintRow &row : empty.value(QStringLiteral("NDS_DECLARATION")))
            QVERIFY2(row.Value.isEmpty() || row.Parameter == u"P2_EXCISE_TOTAL_SUM" || row.Parameter == u"P2_NDS_TOTAL_SUM",
                     qPrintable(row.Parameter + QStringLiteral(" = ") + row.Value));

        // The tables as the print reads them.
        TLList lists;
        // Each print table becomes a list item with Number, Parameter and Value columns, one
        // record per row.
        FillPrintTables(tables, lists);
        const TMemTable &items = lists.Items().Find(QStringLiteral("NDS_DECLARATION_ITEM"))->MemTable();
        QCOMPARE(items.RecordCount(), 44);
        // Index 22 + 8 = 30 is the first item's 22 rows plus row 8 of the second item, its
        // TRANSDOC_SERIE. That row must read "ТТН 55" with Number 2.
        QCOMPARE(items.Cell(22 + 8, items.FieldIndex(QStringLiteral("Value"))), QString::fromUtf8("ТТН 55"));
        QCOMPARE(items.Cell(22 + 8, items.FieldIndex(QStringLiteral("Number"))), QStringLiteral("2"));
    }

    // A descriptor refreshed after the model was made: the model takes it,
    // builds its attributes from it and binds them to the controls it names.
    void descriptorReplaced_rebindsTheControls()
    {
        TestHost host;
        TestControl *first = host.add(QStringLiteral("EdFirst"));
        TestControl *second = host.add(QStringLiteral("EdSecond"));
        // The old descriptor is held on the heap so it can be destroyed while the model lives on.
        auto old = std::make_unique<SmallDescriptor>();
        setDescriptorCell(old->table, 2, "FORM_CONTROL", QStringLiteral("EdFirst")); // "text"
        TMnsObject root(old->table, TTypeWork::twLocal, nullptr, &host);
        newRecord(root)->FindByTag(QStringLiteral("text"))->SetValue(QStringLiteral("before"));
        QCOMPARE(first->text(), QStringLiteral("before"));

        SmallDescriptor refreshed;
        setDescriptorCell(refreshed.table, 2, "FORM_CONTROL", QStringLiteral("EdSecond"));
        // After the refresh, text binds to EdSecond and num binds to EdFirst, so each control must
        // follow its new attribute.
        setDescriptorCell(refreshed.table, 4, "FORM_CONTROL", QStringLiteral("EdFirst")); // "num"
        refreshed.add("18", "", "S", "added", "1");
        // BuildModel returns true when the new table has rows. The model then keeps a pointer to
        // the new table, as DescrDataSet shows.
        QVERIFY(root.BuildModel(refreshed.table, QStringLiteral("15")));
        old.reset(); // the old table is gone: nothing of it may be used
        QCOMPARE(root.DescrDataSet(), &refreshed.table);
        TMnsObject *record = root.FindByTag(QStringLiteral("doc"))->AddChild();
        QVERIFY(record->FindByTag(QStringLiteral("added")));
        record->FindByTag(QStringLiteral("text"))->SetValue(QStringLiteral("after"));
        record->FindByTag(QStringLiteral("num"))->SetValue(QStringLiteral("42"));
        QCOMPARE(second->text(), QStringLiteral("after"));
        QCOMPARE(first->text(), QStringLiteral("42"));
        QCOMPARE(record->FindByTag(QStringLiteral("text"))->Control(), static_cast<TControlBinding *>(second));
        // Loading a document after the refresh writes the read value into the control the new
        // descriptor names.
        QVERIFY(root.LoadFromText(QStringLiteral("<doc text=\"read\" added=\"new\"/>")));
        QCOMPARE(second->text(), QStringLiteral("read"));

        // A table without records leaves the model as it is.
        TMemTable none;
        none.AddFieldLine(QStringLiteral("ID, N, 0"));
        none.Open();
        // A table with no rows is refused: the model keeps the refreshed table and its doc record.
        QVERIFY(!root.BuildModel(none, QStringLiteral("15")));
        QCOMPARE(root.DescrDataSet(), &refreshed.table);
        QVERIFY(root.FindByTag(QStringLiteral("doc")));
    }

    // Clearing the errors gives a field its white back and the three contract
    // check boxes the window's colour, on which they sit.
    void clearErrors_checkBoxesTakeTheWindowColour()
    {
        SmallDescriptor d;
        setDescriptorCell(d.table, 2, "FORM_CONTROL", QStringLiteral("EdText"));
        TestHost host;
        TestControl *edit = host.add(QStringLiteral("EdText"));
        QList<TestControl *> boxes;
        // The three check boxes are not named by the small descriptor. They get their colour only
        // because ClearErrors looks them up by these names.
        for (const char *name : {"P1_07_LEASING_SIGN", "P1_07_RAW_MATERIALS_SIGN", "P1_07_NOT_IP_SIGN"})
            boxes << host.add(QLatin1String(name), TControlBinding::Kind::Check);
        TMnsObject root(d.table, TTypeWork::twLocal, nullptr, &host);
        TMnsObject *record = newRecord(root);
        record->FindByTag(QStringLiteral("text"))->SetError(QStringLiteral("Ошибка"));
        // SetError paints the bound edit with kErrorColour. ClearErrors must then give it
        // kNormalColour and empty the attribute's error.
        QCOMPARE(edit->colour, kErrorColour);
        for (TestControl *box : boxes)
            box->setErrorMark(QStringLiteral("x"), kErrorColour);
        root.ClearErrors();
        QCOMPARE(edit->colour, kNormalColour);
        QCOMPARE(record->FindByTag(QStringLiteral("text"))->Error(), QString());
        for (TestControl *box : boxes) {
            // Each box must get this exact colour value and lose its hint.
            QCOMPARE(box->colour, uint32_t(13359819));
            QCOMPARE(box->hint, QString());
        }
    }

    void marks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("reason");
        QTest::newRow("old mark") << "<a format_version = \"1.0.0.26\" version_reason_id = \"4\">" << "1.0.0.26" << "4";
        QTest::newRow("other mark") << "<a format_version = \"1.0.0.25\">" << "2.1.0.0" << "1";
        QTest::newRow("no mark") << "<a version_reason_id=\"6\">" << "2.1.0.0" << "6";
        QTest::newRow("reason without blanks") << "<a version_reason_id=\"5\">" << "2.1.0.0" << "5";
        // When both reasons 4 and 5 appear, 5 is taken although 4 comes first.
        QTest::newRow("5 before 4") << "<a version_reason_id = \"4\"/><b version_reason_id = \"5\">" << "2.1.0.0" << "5";
        // With that many blanks before the equals sign, the mark is not recognised and the current
        // one is given.
        QTest::newRow("mark too far") << "<a format_version                  = \"1.0.0.26\">" << "2.1.0.0" << "1";
    }
    void marks()
    {
        QFETCH(QString, text);
        QFETCH(QString, format);
        QFETCH(QString, reason);
        QCOMPARE(decl::FormatMarkOf(text), format);
        QCOMPARE(decl::VersionReasonOf(text), reason);
    }

    void localFileName_data()
    {
        QTest::addColumn<QString>("inn");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "190123456" << "17" << "01.07.2016" << "190123456_17_01_07_2016.xml";
        // "../../etc/x" is six replaced characters, "etc", one more and "x". With the joining
        // underscore after the first part, seven underscores come before "etc".
        QTest::newRow("separators in the number") << "190123456" << "../../etc/x" << "01.07.2016"
                                                  << "190123456_______etc_x_01_07_2016.xml";
        // An empty date still leaves its joining underscore before ".xml".
        QTest::newRow("every cleaned character") << "1\\2:3*4?5\"6<7>8|9+0" << "N" << "" << "1_2_3_4_5_6_7_8_9_0_N_.xml";
    }
    void localFileName()
    {
        QFETCH(QString, inn);
        QFETCH(QString, number);
        QFETCH(QString, date);
        QFETCH(QString, name);
        QCOMPARE(decl::LocalFileName(inn, number, date), name);
        QVERIFY(!decl::LocalFileName(inn, number, date).contains(u'/'));
    }

    void xmlExtension()
    {
        // Only the last suffix of the file name is replaced. A dot in a folder name is left alone,
        // and a name already ending in .xml is kept.
        QCOMPARE(decl::WithXmlExtension(QStringLiteral("/home/u/decl.txt")), QStringLiteral("/home/u/decl.xml"));
        QCOMPARE(decl::WithXmlExtension(QStringLiteral("/home/u.v/decl")), QStringLiteral("/home/u.v/decl.xml"));
        QCOMPARE(decl::WithXmlExtension(QStringLiteral("a.b.xml")), QStringLiteral("a.b.xml"));
    }

    void controlSum()
    {
        // The digits are padded on the right with zeros to ten places, so 12345 gives
        // "1234500000". The largest 32-bit value already has ten digits.
        QCOMPARE(decl::ControlSumDigits(1234567), QStringLiteral("1234567000"));
        QCOMPARE(decl::ControlSumDigits(12345), QStringLiteral("1234500000"));
        QCOMPARE(decl::ControlSumDigits(4294967295u), QStringLiteral("4294967295"));
        // Groups the ten digits in threes from the right: "2345072345" gives "2 345 072 345".
        QCOMPARE(decl::GroupControlSum(QStringLiteral("2345072345")), QStringLiteral("2 345 072 345"));

        // The checksum routine is looked up in the library folder. functionFound must be true
        // before any sum is compared.
        const TCRC32 crc{QStringLiteral(VELARIS_LIB_DIR)};
        QVERIFY(crc.functionFound());
        auto root = openFile(dataPath(QStringLiteral("full.xml")));
        const QByteArray bytes = TCRC32::normalised(decl::LocalFileBytes(*root));
        // The expected sum is zlib's crc32 over the normalised local file bytes. ControlSumText
        // must give it padded and grouped.
        const uint32_t expected = uint32_t(::crc32(0L, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size())));
        const QString text = decl::ControlSumText(crc, *root);
        QCOMPARE(text, decl::GroupControlSum(decl::ControlSumDigits(expected)));

        // velaris-cli shows the same sum, and writes the same file back.
        QProcess cli;
        // The command-line tool, run on the same file, must print the same grouped sum. Each run
        // waits at most 30 seconds.
        cli.start(QStringLiteral(VELARIS_CLI), {QStringLiteral("crc"), dataPath(QStringLiteral("full.xml"))});
        QVERIFY(cli.waitForFinished(30000));
        QCOMPARE(cli.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(cli.readAllStandardOutput()).trimmed(), text);
        cli.start(QStringLiteral(VELARIS_CLI), {QStringLiteral("roundtrip"), dataPath(QStringLiteral("full.xml"))});
        QVERIFY(cli.waitForFinished(30000));
        // The roundtrip command prints the file as the local writer makes it, compared after
        // trimming line ends.
        QCOMPARE(cli.readAllStandardOutput().trimmed(), decl::LocalFileBytes(*root));
    }

    void cli_convertAndErrors()
    {
        QProcess cli;
        // The convert command prints the converted document on standard output. The moved seller
        // id and transport document are checked in it.
        cli.start(QStringLiteral(VELARIS_CLI), {QStringLiteral("convert"), dataPath(QStringLiteral("old.xml"))});
        QVERIFY(cli.waitForFinished(30000));
        QCOMPARE(cli.exitCode(), 0);
        const QString out = QString::fromUtf8(cli.readAllStandardOutput());
        QCOMPARE(attrOf(out, "sect_3", "id_seller_3"), QStringLiteral("7709876543"));
        QCOMPARE(attrOf(out, "transdocs", "transdoc_serie"), QStringLiteral("CMR 9"));
        // For a malformed file, every command exits with 1, prints nothing on standard output and
        // writes the XML format error to standard error.
        for (const char *command : {"convert", "crc", "roundtrip"}) {
            cli.start(QStringLiteral(VELARIS_CLI), {QLatin1String(command), dataPath(QStringLiteral("broken.xml"))});
            QVERIFY(cli.waitForFinished(30000));
            QCOMPARE(cli.exitCode(), 1);
            QVERIFY(cli.readAllStandardOutput().isEmpty());
            QVERIFY(QString::fromUtf8(cli.readAllStandardError()).contains(QStringLiteral("Ошибка формата xml")));
        }
    }

    void declineDocument_escapesEveryValue()
    {
        auto root = openFile(dataPath(QStringLiteral("full.xml")));
        TDeclineInfo info;
        info.codeInspection = QStringLiteral("101");
        info.nameInspectionObl = QStringLiteral("Инспекция МНС по Брестской области");
        info.nameMns = QStringLiteral("Министерство по налогам и сборам");
        info.inspectorName = QStringLiteral("Ковалёва И.П.");
        info.message = QStringLiteral("Цена \"ниже\" <рыночной> & не подтверждена\r\nВторая строка");
        // The body starts with the decline date given. With this info, the test expects inspection
        // codes 101 and 100 and code_mns "001", and no goods.
        const QString body = root->ToDeclineXml(false, QStringLiteral("2016-07-10"), info);
        QVERIFY2(body.startsWith(QStringLiteral("<decline_document decline_document_from=\"2016-07-10\"")), qPrintable(body));
        // Ordinary values as before.
        QVERIFY(body.contains(QStringLiteral(" code_insp=\"101\" code_insp_obl=\"100\" ")));
        QVERIFY(body.contains(QStringLiteral(" decl_num = \"17\"")));
        QVERIFY(!body.contains(QLatin1String("commodity")));
        // The inspector's text comes back exactly from a signed document.
        QCOMPARE(attrOf(body, "decline_document", "decline_message"), info.message);
        QCOMPARE(attrOf(body, "decline_document", "name_buyer"), QStringLiteral("ЗАО Ромашка"));
        QCOMPARE(attrOf(body, "decline_document", "decline_date"), QStringLiteral("2016-07-10"));
        QCOMPARE(attrOf(body, "decline_document", "code_mns"), QStringLiteral("001"));
        // A name holding a quote and attribute-like text must come back as one insp_name value.
        // The date is passed empty here.
        info.inspectorName = QStringLiteral("\" onload=\"x");
        QCOMPARE(attrOf(root->ToDeclineXml(false, {}, info), "decline_document", "insp_name"), info.inspectorName);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no widgets.
QTEST_GUILESS_MAIN(TestDeclaration)
#include "test_declaration.moc"
