// The panel rule on real widgets: a search panel turned into parameter
// elements or attributes, and cleared.
#include "controls/DateEdit.h"
#include "controls/PanelRule.h"
#include "controls/RadioGroup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtTest>

#include <sstream>

using namespace velaris::gui;

namespace {

// A classifier code field as the forms have it: its code in "value".
class CodeField : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(QString value READ value WRITE setValue)
public:
    using QLineEdit::QLineEdit;
    // The value property, not the shown text, is what the panel rule sends: the expected XML holds
    // 643 and never Россия.
    QString value() const { return m_value; }
    void setValue(const QString &v) { m_value = v; }

private:
    QString m_value;
};

// A grid bound to the document model: clearing removes its rows.
class BoundGrid : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Starts at 3, so the clear test can tell that clearRows ran.
    int rows = 3;
public Q_SLOTS:
    void clearRows() { rows = 0; }
};

// Creates a W owned by parent and names it. When parent has a layout the widget is also placed in
// it, so the creation order is also the order in the layout.
template<typename W>
W *add(QWidget *parent, const QString &name)
{
    auto *w = new W(parent);
    w->setObjectName(name);
    if (parent->layout())
        parent->layout()->addWidget(w);
    return w;
}

// Serialises with no indentation and no declaration, so tests compare exact one-line strings;
// pugixml escapes <, & and > in text and leaves newlines as they are.
QString xmlOf(const pugi::xml_document &doc)
{
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    return QString::fromStdString(out.str());
}

// One panel with every kind of field the rule treats differently: a labelled code field, a radio
// group, plain and date edits, a check box, a nested group box, a multi-line edit, a button, an
// unnamed edit, a named edit left empty and a bound grid.
struct SearchPanel {
    QWidget panel;
    CodeField *country;
    TRadioGroup *status;
    QLineEdit *inn;
    TDateEdit *dateFrom;
    QCheckBox *mine;
    QGroupBox *more;
    QLineEdit *regDate;
    QPlainTextEdit *comment;
    QLineEdit *unnamed;
    QLineEdit *empty;
    BoundGrid *grid;

    SearchPanel()
    {
        panel.setObjectName(QStringLiteral("PnlSearch"));
        // The layout belongs to panel, and children are created in the same order as the elements
        // of the expected XML.
        new QVBoxLayout(&panel);
        add<QLabel>(&panel, QStringLiteral("LblCountry"))->setText(QStringLiteral("Страна:"));
        country = add<CodeField>(&panel, QStringLiteral("P1_04_BUYER_COUNTRY_CODE"));
        status = add<TRadioGroup>(&panel, QStringLiteral("STATUS"));
        status->setItems({QStringLiteral("все"), QStringLiteral("на проверке"), QStringLiteral("принятые")});
        inn = add<QLineEdit>(&panel, QStringLiteral("P1_BUYER_INN"));
        dateFrom = add<TDateEdit>(&panel, QStringLiteral("RECEIPT_DATE_FROM"));
        mine = add<QCheckBox>(&panel, QStringLiteral("ONLY_MINE"));
        mine->setText(QStringLiteral("Только мои"));
        // PnlMore is only a container: its fields appear at the panel's own level, and no element
        // is made for the group box itself.
        more = add<QGroupBox>(&panel, QStringLiteral("PnlMore"));
        new QVBoxLayout(more);
        regDate = add<QLineEdit>(more, QStringLiteral("P2_REG_DATE"));
        comment = add<QPlainTextEdit>(more, QStringLiteral("COMMENT"));
        add<QPushButton>(&panel, QStringLiteral("BtnSearch"))->setText(QStringLiteral("Найти"));
        // An edit with an empty object name is filled but never sent.
        unnamed = add<QLineEdit>(&panel, QString());
        // Named but never filled: an empty field produces no element.
        empty = add<QLineEdit>(&panel, QStringLiteral("P1_SELLER_NAME"));
        grid = add<BoundGrid>(&panel, QStringLiteral("GrdItems"));
    }

    void fill()
    {
        country->setValue(QStringLiteral("643"));
        country->setText(QStringLiteral("Россия"));
        // Index 2 is sent as the number 2, not as the text принятые.
        status->setItemIndex(2);
        // The text holds the characters that must be escaped in element text.
        inn->setText(QStringLiteral("190 <&> 1"));
        // Typed as dd.MM.yyyy; with ISO dates turned on it is sent as 2024-03-05.
        dateFrom->setText(QStringLiteral("05.03.2024"));
        mine->setChecked(true);
        regDate->setText(QStringLiteral("31.12.2023"));
        comment->setPlainText(QStringLiteral("две\nстроки"));
        unnamed->setText(QStringLiteral("not sent"));
    }
};

} // namespace

class TestPanelRule : public QObject
{
    Q_OBJECT

private slots:
    void toElements_data();
    void toElements();
    void toAttributes();
    void badDate();
    void clear();
    void listsSendTheirIndex_data();
    void listsSendTheirIndex();
};

void TestPanelRule::listsSendTheirIndex_data()
{
    QTest::addColumn<int>("comboIndex");
    QTest::addColumn<int>("listRow");
    QTest::addColumn<QString>("xml");
    QTest::newRow("both chosen") << 1 << 2 << "<p><CUR_TYPE>1</CUR_TYPE><DECL_KIND>2</DECL_KIND></p>";
    QTest::newRow("first rows") << 0 << 0 << "<p><CUR_TYPE>0</CUR_TYPE><DECL_KIND>0</DECL_KIND></p>";
    // With -1 the combo has no current index and the list row is never set, so neither sends an
    // element.
    QTest::newRow("none chosen") << -1 << -1 << "<p/>";
}

// A combo box and a list box send their chosen row as the radio group does,
// not the texts of their inner widgets; clearing unchooses them.
void TestPanelRule::listsSendTheirIndex()
{
    QFETCH(int, comboIndex);
    QFETCH(int, listRow);
    QFETCH(QString, xml);
    QWidget panel;
    new QVBoxLayout(&panel);
    auto *combo = add<QComboBox>(&panel, QStringLiteral("CUR_TYPE"));
    // Editable, so the combo has an inner line edit whose text must not be sent in place of the
    // index.
    combo->setEditable(true);
    combo->addItems({QStringLiteral("BYN"), QStringLiteral("BYR")});
    auto *list = add<QListWidget>(&panel, QStringLiteral("DECL_KIND"));
    list->addItems({QStringLiteral("первичное"), QStringLiteral("уточнённое"), QStringLiteral("дополнительное")});
    combo->setCurrentIndex(comboIndex);
    // A new QListWidget has no current row; -1 is left alone rather than passed on.
    if (listRow >= 0)
        list->setCurrentRow(listRow);
    panel.show();
    pugi::xml_document doc;
    // Called with only the node and the panel, leaving the other arguments at their defaults.
    QVERIFY(PanelToXml(doc.append_child("p"), &panel));
    QCOMPARE(xmlOf(doc), xml);

    ClearPnl(&panel);
    // The list is checked only through the empty XML that follows.
    QCOMPARE(combo->currentIndex(), -1);
    pugi::xml_document cleared;
    QVERIFY(PanelToXml(cleared.append_child("p"), &panel));
    QCOMPARE(xmlOf(cleared), QStringLiteral("<p/>"));
}

// isoDates false keeps dates as typed. The last row sends nothing, since every field is empty and
// the check box is unchecked.
void TestPanelRule::toElements_data()
{
    QTest::addColumn<bool>("filled");
    QTest::addColumn<bool>("isoDates");
    QTest::addColumn<QString>("xml");
    QTest::newRow("filled") << true << false
                            << "<params><P1_04_BUYER_COUNTRY_CODE>643</P1_04_BUYER_COUNTRY_CODE><STATUS>2</STATUS>"
                               "<P1_BUYER_INN>190 &lt;&amp;&gt; 1</P1_BUYER_INN><RECEIPT_DATE_FROM>05.03.2024</RECEIPT_DATE_FROM>"
                               "<ONLY_MINE>1</ONLY_MINE><P2_REG_DATE>31.12.2023</P2_REG_DATE><COMMENT>две\nстроки</COMMENT></params>";
    QTest::newRow("iso dates") << true << true
                               << "<params><P1_04_BUYER_COUNTRY_CODE>643</P1_04_BUYER_COUNTRY_CODE><STATUS>2</STATUS>"
                                  "<P1_BUYER_INN>190 &lt;&amp;&gt; 1</P1_BUYER_INN><RECEIPT_DATE_FROM>2024-03-05</RECEIPT_DATE_FROM>"
                                  "<ONLY_MINE>1</ONLY_MINE><P2_REG_DATE>2023-12-31</P2_REG_DATE><COMMENT>две\nстроки</COMMENT></params>";
    QTest::newRow("empty panel sends nothing") << false << true << "<params/>";
}

void TestPanelRule::toElements()
{
    QFETCH(bool, filled);
    QFETCH(bool, isoDates);
    QFETCH(QString, xml);
    SearchPanel p;
    if (filled)
        p.fill();
    pugi::xml_document doc;
    QString error;
    // After the panel come the ISO date switch, the switch for attributes instead of elements, and
    // the string that receives an error message.
    QVERIFY(PanelToXml(doc.append_child("params"), &p.panel, isoDates, false, &error));
    // A successful call leaves the error empty.
    QVERIFY(error.isEmpty());
    QCOMPARE(xmlOf(doc), xml);
}

void TestPanelRule::toAttributes()
{
    SearchPanel p;
    p.fill();
    p.mine->setChecked(false);  // unchecked: nothing
    p.status->setItemIndex(-1); // none chosen: nothing
    pugi::xml_document doc;
    // In attribute mode each sent value becomes an attribute of SEARCH, in panel order, and no
    // child element is made.
    QVERIFY(PanelToXml(doc.append_child("SEARCH"), &p.panel, true, true));
    const pugi::xml_node root = doc.child("SEARCH");
    QVERIFY(!root.first_child());
    QStringList got;
    for (pugi::xml_attribute a = root.first_attribute(); a; a = a.next_attribute())
        got << QString::fromUtf8(a.name()) + QLatin1Char('=') + QString::fromUtf8(a.value());
    QCOMPARE(got, (QStringList{QStringLiteral("P1_04_BUYER_COUNTRY_CODE=643"), QStringLiteral("P1_BUYER_INN=190 <&> 1"),
                               QStringLiteral("RECEIPT_DATE_FROM=2024-03-05"), QStringLiteral("P2_REG_DATE=2023-12-31"),
                               QStringLiteral("COMMENT=две\nстроки")}));
}

void TestPanelRule::badDate()
{
    SearchPanel p;
    p.fill();
    // 31 February is accepted as text but cannot be turned into an ISO date.
    p.regDate->setText(QStringLiteral("31.02.2023"));
    pugi::xml_document doc;
    QString error;
    // The call fails, and the error names the field and its text.
    QVERIFY(!PanelToXml(doc.append_child("params"), &p.panel, true, false, &error));
    QCOMPARE(error, QStringLiteral("Неверная дата в поле P2_REG_DATE: 31.02.2023"));
    // Without ISO dates the text goes as it is.
    pugi::xml_document plain;
    QVERIFY(PanelToXml(plain.append_child("params"), &p.panel, false, false));
    QVERIFY(xmlOf(plain).contains(QStringLiteral("<P2_REG_DATE>31.02.2023</P2_REG_DATE>")));
}

void TestPanelRule::clear()
{
    SearchPanel p;
    p.fill();
    // Added after fill, to show that a spin box is reset to 0 too.
    auto *spin = add<QSpinBox>(p.more, QStringLiteral("COPIES"));
    spin->setValue(7);
    ClearPnl(&p.panel);
    QCOMPARE(p.country->value(), QString());
    QCOMPARE(p.status->itemIndex(), -1);
    QCOMPARE(p.inn->text(), QString());
    QCOMPARE(p.dateFrom->text(), QString());
    QCOMPARE(p.regDate->text(), QString());
    QCOMPARE(p.comment->toPlainText(), QString());
    QCOMPARE(spin->value(), 0);
    // Clearing invoked the grid's clearRows slot.
    QCOMPARE(p.grid->rows, 0);
    QVERIFY(p.mine->isChecked()); // check boxes keep their state
    QCOMPARE(p.mine->text(), QStringLiteral("Только мои"));
    // Labels and buttons keep their texts.
    QCOMPARE(p.panel.findChild<QLabel *>(QStringLiteral("LblCountry"))->text(), QStringLiteral("Страна:"));
    QCOMPARE(p.panel.findChild<QPushButton *>(QStringLiteral("BtnSearch"))->text(), QStringLiteral("Найти"));

    delete spin; // its 0 is a value and would be sent
    pugi::xml_document doc;
    // Unchecked because clearing left the check box checked, and a checked box would send 1.
    p.mine->setChecked(false);
    QVERIFY(PanelToXml(doc.append_child("params"), &p.panel));
    QCOMPARE(xmlOf(doc), QStringLiteral("<params/>")); // unnamed edit still not sent
}

QTEST_MAIN(TestPanelRule)
#include "test_panelrule.moc"
