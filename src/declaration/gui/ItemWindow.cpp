/*
 * Edits one goods item in a dialog whose fields are named after the item's columns (C1 to C20),
 * plus the excise unit, the transport documents and two hidden flags. Each field is registered by
 * name in m_fields, so every read and write goes by name through text/setText and
 * EditorValue/SetEditorValue. SetFields fills the dialog from a goods::TItemFields and Fields
 * reads one back. Typing in a trigger field runs Recalculate, which writes columns 14, 15, 19 and
 * 20; a new date or currency first looks up the rate. CalcArmed is cleared around every fill done
 * by the code, so the textChanged signals that fill raises do not start another calculation. Save
 * checks the dates, puts the goods table's defaults into the fields the excise type hides, hands a
 * typed rate to the context and accepts; reject asks first when tracked changes exist.
 */
#include "declaration/gui/ItemWindow.h"

#include "common/Messenger.h"
#include "controls/ClassifierEdit.h"
#include "controls/DateEdit.h"
#include "controls/InputRoutines.h"
#include "controls/KeyFilters.h"
#include "controls/RadioGroup.h"
#include "declaration/MnsDocument.h"
#include "declaration/gui/DateFields.h"
#include "declaration/gui/SpecRecordWindow.h"
#include "document/MemTable.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace velaris::gui {

namespace {

// Property holding how many fraction digits a decimal field accepts; eventFilter reads it, and a
// negative value (C14 gets -1) leaves the fraction unlimited.
const char *const kDecimals = "decimals";
// Object name of the transport documents table; the same name appears in the error shown when the
// context has no transport description.
const QString kTransportGrid = QStringLiteral("NDS_DECL_ITEM_TRANSP_DOC");

// Fields whose change starts the calculation.
const QStringList &calculationTriggers()
{
    // A text change in any of these runs Recalculate. C14, C15, C19 and C20 are also written by
    // Recalculate itself, which is why it clears CalcArmed while writing them.
    static const QStringList names = {QStringLiteral("C5"),  QStringLiteral("C6"),  QStringLiteral("C8"),
                                      QStringLiteral("C14"), QStringLiteral("C15"), QStringLiteral("C16"),
                                      QStringLiteral("C17"), QStringLiteral("C18"), QStringLiteral("C19"),
                                      QStringLiteral("C20")};
    return names;
}

// "C15" gives mid(1) = "15", and toInt succeeds with 15, so the answer is whatever
// goods::IsMoneyColumn(15) says. "kol_unit" and a bare "C" fail the conversion and are never money
// fields.
bool isMoneyField(const QString &name)
{
    bool ok = false;
    const int n = name.mid(1).toInt(&ok);
    return name.startsWith(u'C') && ok && goods::IsMoneyColumn(n);
}

// The excise fields each type shows, in their stacking order.
QStringList exciseRowsOf(int type)
{
    // type is the 1-based index of the excise radio item. The first item shows base, rate C16,
    // unit and sum; the second shows base, rate C17 and sum; the third shows the base only. The
    // fourth, the fifth and any other value show the sum C19 alone.
    switch (type) {
    case 1: return {QStringLiteral("C14"), QStringLiteral("C16"), QStringLiteral("FIXED_EXS_UNIT_CODE"), QStringLiteral("C19")};
    case 2: return {QStringLiteral("C14"), QStringLiteral("C17"), QStringLiteral("C19")};
    case 3: return {QStringLiteral("C14")};
    default: return {QStringLiteral("C19")};
    }
}

// Every row showExciseFields may hide or show. Each name here has a row registered in m_exciseRows
// by build.
const QStringList &exciseRowNames()
{
    static const QStringList names = {QStringLiteral("C14"), QStringLiteral("C16"), QStringLiteral("FIXED_EXS_UNIT_CODE"),
                                      QStringLiteral("C17"), QStringLiteral("C19")};
    return names;
}

} // namespace

// The classifier source is kept as a void* property because lookupField reads it back for each
// look-up field. It is set before build(), since build creates those fields.
TFrmEdItem::TFrmEdItem(TClassifierSource *classifiers, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmEdItem"));
    setWindowTitle(QStringLiteral("Редактирование"));
    setProperty("classifiers", QVariant::fromValue(static_cast<void *>(classifiers)));
    build();
    resize(1000, 780);
}

// A right-aligned number field registered in m_fields under its name. A negative decimals value
// means the fraction length is not limited while typing.
QLineEdit *TFrmEdItem::decimalField(const QString &name, int decimals, QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setAlignment(Qt::AlignRight);
    installKeyFilter(e, TKeyFilterKind::Number);
    // Installed after the number filter: it sees the keys first.
    e->setProperty(kDecimals, decimals);
    e->installEventFilter(this);
    e->setFixedWidth(150);
    m_fields.insert(name, e);
    return e;
}

// A classifier-backed field registered under its name. freeValues lets a code absent from the
// table be typed. The clear button empties both the chosen code and the visible text.
TClSlMtEdit *TFrmEdItem::lookupField(const QString &name, const QString &table, bool freeValues, QWidget *parent)
{
    auto *e = new TClSlMtEdit(parent);
    e->setObjectName(name);
    e->setTableName(table);
    e->setClassifierSource(static_cast<TClassifierSource *>(property("classifiers").value<void *>()));
    e->setNewValues(freeValues);
    e->addButton(style()->standardIcon(QStyle::SP_DialogResetButton), [e](TPickButton *) { e->setValue(QString()); e->clear(); },
                 QStringLiteral("BtnClear"))
        ->setToolTip(QStringLiteral("Очистить"));
    e->addListButton();
    e->setFixedWidth(320);
    m_fields.insert(name, e);
    return e;
}

// Puts the label in column 0 and the control in column 1. The label is stored in m_labels under
// the control's object name, which is how updateCurrencyLabels finds the labels of C15, C19 and
// C20. rowName only changes the label's own object name.
QWidget *TFrmEdItem::addRow(QGridLayout *grid, int row, const QString &label, QWidget *control, const QString &rowName)
{
    auto *l = new QLabel(label, grid->parentWidget());
    l->setObjectName(QStringLiteral("Lb") + (rowName.isEmpty() ? control->objectName() : rowName));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(l, row, 0);
    grid->addWidget(control, row, 1, Qt::AlignLeft);
    m_labels.insert(control->objectName(), l);
    return l;
}

void TFrmEdItem::build()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("ScrollItem"));
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->installEventFilter(this);
    // The content widget becomes the scroll area's widget, and m_tracker watches that widget for
    // changes.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("PnlItem"));
    auto *v = new QVBoxLayout(content);

    // --- Сведения о товаре
    auto *goods = new QGroupBox(QStringLiteral("Сведения о товаре"), content);
    goods->setObjectName(QStringLiteral("GbGoods"));
    auto *g = new QGridLayout(goods);
    int r = 0;
    auto *c1 = new QLineEdit(goods);
    c1->setObjectName(QStringLiteral("C1"));
    c1->setFixedWidth(70);
    installKeyFilter(c1, TKeyFilterKind::Digits);
    m_fields.insert(QStringLiteral("C1"), c1);
    addRow(g, r++, QStringLiteral("№ п.п.:"), c1);
    auto *c2 = new QLineEdit(goods);
    c2->setObjectName(QStringLiteral("C2"));
    c2->setMinimumWidth(520);
    m_fields.insert(QStringLiteral("C2"), c2);
    addRow(g, r++, QStringLiteral("Наименование товара:"), c2);
    addRow(g, r++, QStringLiteral("Код товара ТН ВЭД:"), lookupField(QStringLiteral("C3"), QStringLiteral("reduced_rate_nds"), true, goods));
    addRow(g, r++, QStringLiteral("Единица измерения товара:"), lookupField(QStringLiteral("C4"), QStringLiteral("units"), true, goods));
    addRow(g, r++, QStringLiteral("Количество товара:"), decimalField(QStringLiteral("C5"), 6, goods));
    QLineEdit *c6 = decimalField(QStringLiteral("C6"), 2, goods);
    // Thirteen characters is the whole length of the text the user can type, and that includes the
    // point.
    c6->setMaxLength(13);
    addRow(g, r++, QStringLiteral("Стоимость товара (работы):"), c6);
    addRow(g, r++, QStringLiteral("Код валюты:"), lookupField(QStringLiteral("C7"), QStringLiteral("currency_types"), true, goods));
    {
        auto *rateRow = new QWidget(goods);
        auto *h = new QHBoxLayout(rateRow);
        h->setContentsMargins(0, 0, 0, 0);
        // The rate takes four decimals. kol_unit is read-only and never takes focus, because only
        // LookupRateAndUnits and SetFields fill it.
        QLineEdit *c8 = decimalField(QStringLiteral("C8"), 4, rateRow);
        h->addWidget(c8);
        auto *unitsLabel = new QLabel(QStringLiteral("за количество единиц валюты:"), rateRow);
        unitsLabel->setObjectName(QStringLiteral("Lbkol_unit"));
        h->addWidget(unitsLabel);
        auto *units = new QLineEdit(rateRow);
        units->setObjectName(QStringLiteral("kol_unit"));
        units->setReadOnly(true);
        units->setFixedWidth(80);
        units->setFocusPolicy(Qt::NoFocus);
        m_fields.insert(QStringLiteral("kol_unit"), units);
        h->addWidget(units);
        h->addStretch(1);
        auto *l = addRow(g, r++, QStringLiteral("Курс валюты:"), rateRow, QStringLiteral("C8"));
        Q_UNUSED(l);
        // rateRow has no object name, so addRow stored its label under an empty key. This moves
        // the label to "C8", where the label of a field is looked for.
        m_labels.insert(QStringLiteral("C8"), m_labels.take(rateRow->objectName()));
    }
    {
        auto *docs = new QWidget(goods);
        auto *h = new QHBoxLayout(docs);
        h->setContentsMargins(0, 0, 0, 0);
        // The table always keeps at least one row. A single blank row stands for "no documents" in
        // fillTransportList, transportRows and the three document commands. Cells cannot be edited
        // in place; changes go through the specification dialog.
        m_transport = new QTableWidget(1, 3, docs);
        m_transport->setObjectName(kTransportGrid);
        m_transport->setHorizontalHeaderLabels({QStringLiteral("№ ТТД"), QStringLiteral("Серия, номер"), QStringLiteral("Дата ТТД")});
        m_transport->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_transport->setSelectionMode(QAbstractItemView::SingleSelection);
        m_transport->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_transport->verticalHeader()->hide();
        m_transport->setColumnWidth(0, 50);
        m_transport->setColumnWidth(1, 200);
        m_transport->setColumnWidth(2, 100);
        m_transport->setFixedSize(360, 110);
        m_transport->installEventFilter(this);
        h->addWidget(m_transport);
        auto *buttons = new QVBoxLayout;
        // Buttons are appended in the order add, edit, delete. The connects below rely on that
        // order through at(0), at(1) and at(2).
        for (const auto &[text, name] : {std::pair{"Добавить спецификацию", "BtnAddSpec"},
                                         {"Редактировать выделенную спецификацию", "BtnEditSpec"},
                                         {"Удалить выделенную спецификацию", "BtnDeleteSpec"}}) {
            auto *b = new QPushButton(QString::fromUtf8(text), docs);
            b->setObjectName(QLatin1String(name));
            buttons->addWidget(b);
            m_transportButtons.append(b);
        }
        buttons->addStretch(1);
        h->addLayout(buttons);
        connect(m_transportButtons.at(0), &QPushButton::clicked, this, &TFrmEdItem::AddTransportDocument);
        connect(m_transportButtons.at(1), &QPushButton::clicked, this, &TFrmEdItem::EditTransportDocument);
        connect(m_transportButtons.at(2), &QPushButton::clicked, this, &TFrmEdItem::DeleteTransportDocument);
        auto *l = new QLabel(QStringLiteral("Транспортный\n(товаросопроводительный)\nдокумент"), goods);
        l->setObjectName(QStringLiteral("LbTransportDocuments"));
        l->setAlignment(Qt::AlignRight | Qt::AlignTop);
        g->addWidget(l, r, 0);
        g->addWidget(docs, r++, 1, Qt::AlignLeft);
    }
    auto *c11 = new QLineEdit(goods);
    c11->setObjectName(QStringLiteral("C11"));
    c11->setFixedWidth(200);
    m_fields.insert(QStringLiteral("C11"), c11);
    addRow(g, r++, QStringLiteral("Счет-фактура НОМЕР:"), c11);
    for (const auto &[name, label] : {std::pair{"C12", "Счет-фактура ДАТА:"}, {"C13", "Дата принятия на учет товара:"}}) {
        auto *d = new TDateEdit(goods);
        d->setObjectName(QLatin1String(name));
        d->setFixedWidth(100);
        TDateFieldBehaviour::install(d);
        m_fields.insert(QLatin1String(name), d);
        addRow(g, r++, QString::fromUtf8(label), d);
    }
    g->setColumnStretch(2, 1);
    v->addWidget(goods);

    // --- Сведения об акцизах
    auto *excise = new QGroupBox(QStringLiteral("Сведения об акцизах"), content);
    excise->setObjectName(QStringLiteral("GbExcise"));
    auto *ev = new QVBoxLayout(excise);
    // Five excise types. itemIndex() is 0-based, and everywhere else the type is itemIndex()+1,
    // from 1 to 5.
    m_excise = new TRadioGroup(QStringLiteral("Тип ставки акциза:"),
                               {QStringLiteral("твердая(специфическая)"), QStringLiteral("адвалорная"), QStringLiteral("льгота"),
                                QStringLiteral("уплаченная в бюджет другого органа"), QStringLiteral("Отсутствует")},
                               excise);
    m_excise->setObjectName(QStringLiteral("EXC_TYPE"));
    m_excise->setItems(m_excise->items());
    m_fields.insert(QStringLiteral("EXC_TYPE"), m_excise);
    ev->addWidget(m_excise);
    // Wraps label and control in one row widget so showExciseFields can hide the whole row. The
    // label is keyed by field name, and the row is stored in m_exciseRows.
    auto exciseRow = [&](const QString &name, const QString &label, QWidget *control) {
        auto *row = new QWidget(excise);
        row->setObjectName(QStringLiteral("Row") + name);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        auto *l = new QLabel(label, row);
        l->setObjectName(QStringLiteral("Lb") + name);
        l->setFixedWidth(260);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        h->addWidget(l);
        h->addWidget(control);
        h->addStretch(1);
        m_labels.insert(name, l);
        m_exciseRows.insert(name, row);
        ev->addWidget(row);
    };
    exciseRow(QStringLiteral("C14"), QStringLiteral("Налоговая база акцизов:"), decimalField(QStringLiteral("C14"), -1, excise));
    exciseRow(QStringLiteral("C16"), QStringLiteral("Ставки налога акцизов:"), decimalField(QStringLiteral("C16"), 2, excise));
    exciseRow(QStringLiteral("FIXED_EXS_UNIT_CODE"), QStringLiteral("Единица измерения товара:"),
              lookupField(QStringLiteral("FIXED_EXS_UNIT_CODE"), QStringLiteral("units"), true, excise));
    exciseRow(QStringLiteral("C17"), QStringLiteral("Ставки налога акцизов:"), decimalField(QStringLiteral("C17"), 2, excise));
    exciseRow(QStringLiteral("C19"), QStringLiteral("Суммы налогов акцизов (BYN):"), decimalField(QStringLiteral("C19"), 2, excise));
    v->addWidget(excise);

    // --- Сведения об НДС
    auto *vat = new QGroupBox(QStringLiteral("Сведения об НДС"), content);
    vat->setObjectName(QStringLiteral("GbVat"));
    auto *vg = new QGridLayout(vat);
    // Three VAT types. Only the third (index 2) leaves rate C18 editable in ApplyModes; for the
    // others goods::FixedVatRate decides.
    m_vat = new TRadioGroup(QStringLiteral("Тип НДС:"),
                            {QStringLiteral("Льгота (Освобождение)"), QStringLiteral("Медицинские товары"),
                             QStringLiteral("Общий порядок 20% или льготная ставка 10% по списку товаров")},
                            vat);
    m_vat->setObjectName(QStringLiteral("gbNdsType"));
    m_vat->setItems(m_vat->items());
    m_fields.insert(QStringLiteral("gbNdsType"), m_vat);
    vg->addWidget(m_vat, 0, 0, 1, 3);
    addRow(vg, 1, QStringLiteral("Налоговая база НДС (BYN):"), decimalField(QStringLiteral("C15"), 2, vat));
    addRow(vg, 2, QStringLiteral("Ставки налога НДС:"), decimalField(QStringLiteral("C18"), 2, vat));
    addRow(vg, 3, QStringLiteral("Суммы налогов НДС (BYN):"), decimalField(QStringLiteral("C20"), 2, vat));
    vg->setColumnStretch(2, 1);
    v->addWidget(vat);

    // Hidden flags the user cannot change: SetFields sets them from the item and Fields hands them
    // back, so they survive an edit.
    for (const char *name : {"NEW_PRICE", "IN_RETURN"}) {
        auto *box = new QCheckBox(content);
        box->setObjectName(QLatin1String(name));
        box->hide();
        m_fields.insert(QLatin1String(name), box);
    }
    v->addStretch(1);
    m_scroll->setWidget(content);
    outer->addWidget(m_scroll, 1);

    auto *bar = new QHBoxLayout;
    // Stays hidden until setSprMenu hands it a menu.
    m_btnSpr = new QPushButton(QStringLiteral("Справочники"), this);
    m_btnSpr->setObjectName(QStringLiteral("BtnSpr"));
    m_btnSpr->hide();
    bar->addWidget(m_btnSpr);
    bar->addStretch(1);
    auto *save = new QPushButton(QStringLiteral("Сохранить"), this);
    save->setObjectName(QStringLiteral("BtnSave"));
    // Neither button may become the dialog's default, so Enter in a field does not press Save or
    // Cancel.
    save->setAutoDefault(false);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("BtnCancel"));
    cancel->setAutoDefault(false);
    bar->addWidget(save);
    bar->addWidget(cancel);
    outer->addLayout(bar);
    // Save returns a bool, which clicked() cannot take directly, hence the lambda.
    connect(save, &QPushButton::clicked, this, [this] { Save(); });
    // Cancel goes through the reject override, so the question about unsaved changes is asked;
    // Escape reaches the same override.
    connect(cancel, &QPushButton::clicked, this, &TFrmEdItem::reject);

    // Calculation, types and look-ups.
    for (const QString &name : calculationTriggers())
        connect(static_cast<QLineEdit *>(m_fields.value(name)), &QLineEdit::textChanged, this, [this] { Recalculate(); });
    // Choosing an excise type clears the excise fields and shows that type's rows. Choosing a VAT
    // type sets or frees rate C18.
    connect(m_excise, &TRadioGroup::itemIndexChanged, this, &TFrmEdItem::exciseTypeChosen);
    connect(m_vat, &TRadioGroup::itemIndexChanged, this, &TFrmEdItem::vatTypeChosen);
    // A new date or a new currency code looks up the rate and units first, and then recalculates.
    connect(static_cast<QLineEdit *>(m_fields.value(QStringLiteral("C13"))), &QLineEdit::textChanged, this,
            [this] { LookupRateAndUnits(); });
    connect(static_cast<TClSlMtEdit *>(m_fields.value(QStringLiteral("C7"))), &TClSlMtEdit::valueChanged, this,
            [this] { LookupRateAndUnits(); });
    // The reduced rate is applied when editing of the goods code finishes, not on every key.
    connect(static_cast<TClSlMtEdit *>(m_fields.value(QStringLiteral("C3"))), &QLineEdit::editingFinished, this,
            &TFrmEdItem::ApplyReducedRate);
    // The radio groups show where the focus is.
    for (TRadioGroup *group : {m_excise, m_vat})
        for (int i = 0; i < group->items().size(); ++i)
            group->button(i)->installEventFilter(this);
}

// disconnect() removes every connection of the button, so repeated calls never stack popups. A
// null menu only hides the button.
void TFrmEdItem::setSprMenu(QMenu *menu)
{
    m_btnSpr->setVisible(menu != nullptr);
    m_btnSpr->disconnect();
    if (menu)
        connect(m_btnSpr, &QPushButton::clicked, this, [this, menu] { menu->popup(m_btnSpr->mapToGlobal(QPoint(0, 0))); });
}

// Only fields based on QLineEdit have text; radio groups and check boxes give an empty string.
QString TFrmEdItem::text(const QString &name) const
{
    QWidget *w = m_fields.value(name);
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    return {};
}

// Skipping an equal text emits no textChanged for it. setModified(false) marks the value as placed
// by the code either way.
void TFrmEdItem::setText(const QString &name, const QString &value)
{
    if (auto *e = qobject_cast<QLineEdit *>(m_fields.value(name))) {
        if (e->text() != value)
            e->setText(value);
        e->setModified(false);
    }
}

// A look-up gives its code, or the typed text when no code was taken. A money field goes through
// goods::EditorText with its column number and the current currency. Any other field gives its
// text, or its "text" property when it is not a line edit.
QString TFrmEdItem::EditorValue(const QString &name) const
{
    QWidget *w = m_fields.value(name);
    if (!w)
        return {};
    if (auto *lookup = qobject_cast<TClSlMtEdit *>(w)) {
        // A code the reference book lacks stands as typed: nothing typed is lost.
        const QString code = lookup->Value();
        return code.isEmpty() ? lookup->text().trimmed() : code;
    }
    if (isMoneyField(name))
        return goods::EditorText(name.mid(1).toInt(), text(name), Currency());
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    return w->property("text").toString();
}

// The reverse of EditorValue. A look-up is set when the code differs or when it is cleared. When
// the table does not take the code, the value is shown as typed text, so EditorValue returns it
// unchanged. A money value is shown with grouped thousands, and an empty one stays empty.
void TFrmEdItem::SetEditorValue(const QString &name, const QString &value)
{
    QWidget *w = m_fields.value(name);
    if (!w)
        return;
    if (auto *lookup = qobject_cast<TClSlMtEdit *>(w)) {
        if (lookup->Value() != value || value.isEmpty())
            lookup->setValue(value);
        if (lookup->Value().isEmpty() && !value.isEmpty())
            lookup->setText(value);
        lookup->setModified(false);
        return;
    }
    if (isMoneyField(name)) {
        setText(name, value.trimmed().isEmpty() ? QString()
                                                : GroupThousands(DisplayNumber(value.trimmed())));
        return;
    }
    setText(name, value);
}

// Without a facts source the currency is "BYR".
QString TFrmEdItem::Currency() const
{
    return context.facts ? goods::DeclarationCurrency(context.facts()) : QStringLiteral("BYR");
}

// C13 is parsed as dd.MM.yyyy. Any other text gives an invalid date, and goods::IsDenominated
// receives that invalid date.
bool TFrmEdItem::IsDenominated() const
{
    if (!context.facts)
        return false;
    return goods::IsDenominated(context.facts(), QDate::fromString(text(QStringLiteral("C13")).trimmed(), QStringLiteral("dd.MM.yyyy")));
}

// The guard makes any call that arrives while results are being written return at once. The flag
// stays cleared while columns 14, 15, 19 and 20 are written back, because those are triggers
// themselves. The excise type is passed 1-based.
void TFrmEdItem::Recalculate()
{
    if (!CalcArmed)
        return;
    CalcArmed = false;
    goods::TItemFields f;
    for (int n : {6, 8, 14, 15, 16, 17, 18, 19, 20})
        f.c[size_t(n)] = text(QStringLiteral("C%1").arg(n));
    f.units = text(QStringLiteral("kol_unit"));
    f.exciseItem = m_excise->itemIndex() + 1;
    const goods::TCurrencyFacts facts = context.facts ? context.facts() : goods::TCurrencyFacts();
    const QDate accounted = QDate::fromString(text(QStringLiteral("C13")).trimmed(), QStringLiteral("dd.MM.yyyy"));
    goods::RecalculateFields(f, context.facts ? goods::DeclarationCurrency(facts) : QStringLiteral("BYR"),
                             context.facts && goods::IsDenominated(facts, accounted));
    for (int n : {14, 15, 19, 20})
        setText(QStringLiteral("C%1").arg(n), f.c[size_t(n)]);
    CalcArmed = true;
}

// The lookup runs only when both a currency code and a date are present. C8 and kol_unit are
// written unarmed so the new rate does not recalculate on its own. A single Recalculate follows,
// and it also runs when no lookup was done.
void TFrmEdItem::LookupRateAndUnits()
{
    if (!CalcArmed)
        return; // the fields are being filled
    goods::TItemFields f;
    f.c[7] = EditorValue(QStringLiteral("C7"));
    f.c[8] = text(QStringLiteral("C8"));
    f.c[13] = text(QStringLiteral("C13"));
    f.units = text(QStringLiteral("kol_unit"));
    if (!f.c[7].isEmpty() && !f.c[13].trimmed().isEmpty()) {
        goods::LookupRate(f, context.rates);
        CalcArmed = false;
        setText(QStringLiteral("C8"), f.c[8]);
        setText(QStringLiteral("kol_unit"), f.units);
        CalcArmed = true;
    }
    Recalculate();
}

// Only rows whose visibility differs are touched. Sum C19 is disabled for the fifth type, the one
// with no excise.
void TFrmEdItem::showExciseFields(int type)
{
    const QStringList shown = exciseRowsOf(type);
    for (const QString &name : exciseRowNames()) {
        if (QWidget *row = m_exciseRows.value(name); row && row->isVisibleTo(this) != shown.contains(name))
            row->setVisible(shown.contains(name));
    }
    m_fields.value(QStringLiteral("C19"))->setEnabled(type != 5);
}

// The saved flag is restored rather than set, so a choice made during a fill stays unarmed, and
// Recalculate then returns at once. The fourth type keeps C19, because there the sum is the only
// shown row and it is typed.
void TFrmEdItem::exciseTypeChosen(int index)
{
    if (index < 0)
        return;
    const int type = index + 1;
    const bool armed = CalcArmed;
    CalcArmed = false;
    for (const char *name : {"C14", "C16", "C17"})
        setText(QLatin1String(name), QString());
    if (type != 4)
        setText(QStringLiteral("C19"), QString());
    SetEditorValue(QStringLiteral("FIXED_EXS_UNIT_CODE"), QString());
    showExciseFields(type);
    CalcArmed = armed;
    Recalculate();
}

// A fixed rate from goods::FixedVatRate is written into C18, and C18 is then disabled. Without
// one, C18 is editable unless a price increase or partial return mode is on, and the reduced rate
// for the goods code is tried.
void TFrmEdItem::vatTypeChosen(int index)
{
    if (index < 0)
        return;
    const QString fixed = goods::FixedVatRate(index + 1);
    QWidget *c18 = m_fields.value(QStringLiteral("C18"));
    if (!fixed.isEmpty())
        setText(QStringLiteral("C18"), fixed);
    c18->setEnabled(fixed.isEmpty() && !PriceIncreaseMode && !PartialReturnMode);
    if (fixed.isEmpty())
        ApplyReducedRate();
    Recalculate();
}

// goods::ApplyReducedRate decides from the VAT type, the goods code and the current rate. Only
// when it returns true is C18 rewritten, unarmed, followed by one recalculation.
void TFrmEdItem::ApplyReducedRate()
{
    if (!CalcArmed)
        return;
    goods::TItemFields f;
    f.vatItem = m_vat->itemIndex() + 1;
    f.c[3] = EditorValue(QStringLiteral("C3"));
    f.c[18] = text(QStringLiteral("C18"));
    if (goods::ApplyReducedRate(f, context.reduced)) {
        CalcArmed = false;
        setText(QStringLiteral("C18"), f.c[18]);
        CalcArmed = true;
        Recalculate();
    }
}

// An empty list shows one blank row. The number column stays blank only for a single row with no
// number. For two documents column 0 shows "1" and "2". Existing cell items are reused, and only a
// different text is set.
void TFrmEdItem::fillTransportList(const QList<QPair<QString, QString>> &docs)
{
    const QList<QPair<QString, QString>> rows = docs.isEmpty() ? QList<QPair<QString, QString>>{{QString(), QString()}} : docs;
    m_transport->setRowCount(int(rows.size()));
    auto set = [this](int r, int c, const QString &value) {
        if (QTableWidgetItem *item = m_transport->item(r, c)) {
            if (item->text() != value)
                item->setText(value);
        } else {
            m_transport->setItem(r, c, new QTableWidgetItem(value));
        }
    };
    for (int r = 0; r < rows.size(); ++r) {
        set(r, 0, rows.at(r).first.isEmpty() && rows.size() == 1 ? QString() : QString::number(r + 1));
        set(r, 1, rows.at(r).first);
        set(r, 2, rows.at(r).second);
    }
    m_transport->setCurrentCell(0, 1);
}

// Reads columns 1 and 2 of every row, with missing cells as empty. A single blank row comes back
// as one pair of empty strings.
QList<QPair<QString, QString>> TFrmEdItem::transportRows() const
{
    QList<QPair<QString, QString>> out;
    for (int r = 0; r < m_transport->rowCount(); ++r) {
        auto cell = [&](int c) { return m_transport->item(r, c) ? m_transport->item(r, c)->text() : QString(); };
        out.append({cell(1), cell(2)});
    }
    return out;
}

// The radio groups are set with their signals blocked, so the handlers neither clear fields nor
// recalculate. Out-of-range types are clamped: an excise type of 0 becomes 1 and 7 becomes 5. The
// flag stays cleared for the whole fill and is set at the end without a recalculation.
void TFrmEdItem::SetFields(const goods::TItemFields &f)
{
    CalcArmed = false;
    // The types' handlers empty and fix fields that the item's columns fill
    // right after: only what they show and enable is needed here.
    {
        const QSignalBlocker excise(m_excise), vat(m_vat);
        m_excise->setItemIndex(qBound(1, f.exciseItem, 5) - 1);
        m_vat->setItemIndex(qBound(1, f.vatItem, 3) - 1);
    }
    showExciseFields(m_excise->itemIndex() + 1);
    m_fields.value(QStringLiteral("C18"))->setEnabled(goods::FixedVatRate(f.vatItem).isEmpty() && !PriceIncreaseMode
                                                      && !PartialReturnMode);
    static_cast<QCheckBox *>(m_fields.value(QStringLiteral("NEW_PRICE")))->setChecked(f.newPrice);
    static_cast<QCheckBox *>(m_fields.value(QStringLiteral("IN_RETURN")))->setChecked(f.inReturn);
    SetEditorValue(QStringLiteral("FIXED_EXS_UNIT_CODE"), f.fixedUnit);
    fillTransportList(f.transdocs);
    // Columns for series, dates and the columns from kColNewPrice on have no field of their own
    // here; Fields skips the same columns.
    for (int n = 1; n < goods::kGoodsColumns; ++n) {
        if (n == goods::kColSeries || n == goods::kColDates || n >= goods::kColNewPrice)
            continue;
        SetEditorValue(QStringLiteral("C%1").arg(n), f.c[size_t(n)]);
    }
    setText(QStringLiteral("kol_unit"), f.units);
    CalcArmed = true;
}

// Money columns are read through goods::EditorText, with the currency read once for all of them.
// The other columns are read through EditorValue.
goods::TItemFields TFrmEdItem::Fields() const
{
    goods::TItemFields f;
    const QString currency = Currency();
    for (int n = 1; n < goods::kGoodsColumns; ++n) {
        if (n == goods::kColSeries || n == goods::kColDates || n >= goods::kColNewPrice)
            continue;
        const QString name = QStringLiteral("C%1").arg(n);
        f.c[size_t(n)] = goods::IsMoneyColumn(n) ? goods::EditorText(n, text(name), currency) : EditorValue(name);
    }
    f.units = text(QStringLiteral("kol_unit"));
    f.exciseItem = m_excise->itemIndex() + 1;
    f.vatItem = m_vat->itemIndex() + 1;
    f.newPrice = static_cast<QCheckBox *>(m_fields.value(QStringLiteral("NEW_PRICE")))->isChecked();
    f.inReturn = static_cast<QCheckBox *>(m_fields.value(QStringLiteral("IN_RETURN")))->isChecked();
    f.fixedUnit = EditorValue(QStringLiteral("FIXED_EXS_UNIT_CODE"));
    f.transdocs = transportRows();
    return f;
}

// Every field is enabled first, then the modes disable theirs, so switching a mode off restores
// editing. In price increase mode C1 is read-only and quantity C5 is disabled. In either mode the
// transport documents and the listed descriptive fields are locked.
void TFrmEdItem::ApplyModes()
{
    const bool either = PriceIncreaseMode || PartialReturnMode;
    for (QWidget *w : m_fields)
        w->setEnabled(true);
    for (QPushButton *b : m_transportButtons)
        b->setEnabled(!either);
    m_transport->setEnabled(!either);
    static_cast<QLineEdit *>(m_fields.value(QStringLiteral("C1")))->setReadOnly(PriceIncreaseMode);
    if (PriceIncreaseMode)
        m_fields.value(QStringLiteral("C5"))->setEnabled(false);
    if (either)
        for (const char *name : {"C2", "C3", "C4", "C7", "C8", "C11", "C12", "C13", "C16", "C17"})
            m_fields.value(QLatin1String(name))->setEnabled(false);
    m_fields.value(QStringLiteral("C18"))->setEnabled(!either && m_vat->itemIndex() == 2);
    m_fields.value(QStringLiteral("C19"))->setEnabled(m_excise->itemIndex() != 4);
    m_fields.value(QStringLiteral("kol_unit"))->setEnabled(true);
}

// The currency in the labels of C19, C15 and C20 follows Currency() at each show.
void TFrmEdItem::updateCurrencyLabels()
{
    const QString cur = Currency();
    if (QLabel *l = m_labels.value(QStringLiteral("C19")))
        l->setText(QStringLiteral("Суммы налогов акцизов (%1):  ").arg(cur));
    if (QLabel *l = m_labels.value(QStringLiteral("C15")))
        l->setText(QStringLiteral("Налоговая база НДС (%1):  ").arg(cur));
    if (QLabel *l = m_labels.value(QStringLiteral("C20")))
        l->setText(QStringLiteral("Суммы налогов НДС (%1):  ").arg(cur));
}

// Upper case for the look-ups and the currency labels are applied on every show. The tracker is
// reset at once, then again after the deferred rate lookup, so values filled by the opening are
// not counted as changes. The focus flag is consumed here, so C1 gets focus and the scroll returns
// to the top only on the first show after the flag was set.
void TFrmEdItem::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    for (const char *name : {"C3", "C4", "C7", "FIXED_EXS_UNIT_CODE"})
        static_cast<TClSlMtEdit *>(m_fields.value(QLatin1String(name)))->setCharcase(TClSlMtEdit::ecUpperCase);
    updateCurrencyLabels();
    m_tracker.ResetChanges(m_scroll->widget());
    // Once shown (a look-up may wait for the service): the rate and units of
    // the item, then the focus. What the opening filled in is no change of the user's.
    const bool focus = m_focusArmed;
    m_focusArmed = false;
    QTimer::singleShot(0, this, [this, focus] {
        if (!isVisible())
            return;
        if (!text(QStringLiteral("C13")).trimmed().isEmpty() && !EditorValue(QStringLiteral("C7")).isEmpty())
            LookupRateAndUnits();
        m_tracker.ResetChanges(m_scroll->widget());
        if (focus) {
            m_fields.value(QStringLiteral("C1"))->setFocus();
            m_scroll->verticalScrollBar()->setValue(0);
        }
    });
}

// A bad date in C13 or C12 keeps the dialog open. Goods table rows whose Index equals the current
// excise type and whose visible is not "1" name a field, and that field gets the row's default
// (empty when the table has no default column). The loop is skipped when the Index or name column
// is missing. The fields are written unarmed.
bool TFrmEdItem::Save()
{
    for (const char *name : {"C13", "C12"})
        if (!CheckDateField(this, QLatin1String(name), true))
            return false;
    // Hidden fields of the excise type take the defaults of the goods table.
    if (const TMemTable *tov = goodsTable ? goodsTable() : nullptr; tov && tov->Active()) {
        const int fIndex = tov->FieldIndex(QStringLiteral("Index")), fName = tov->FieldIndex(QStringLiteral("name")),
                  fVisible = tov->FieldIndex(QStringLiteral("visible")), fDefault = tov->FieldIndex(QStringLiteral("default"));
        const QString type = QString::number(m_excise->itemIndex() + 1);
        for (int r = 0; fIndex >= 0 && fName >= 0 && r < tov->StoredCount(); ++r) {
            if (tov->Cell(r, fIndex).trimmed() != type || (fVisible >= 0 && tov->Cell(r, fVisible).trimmed() == u"1"))
                continue;
            QWidget *w = m_fields.value(tov->Cell(r, fName).trimmed());
            if (!w)
                continue;
            const QString value = fDefault >= 0 ? tov->Cell(r, fDefault) : QString();
            const bool armed = CalcArmed;
            CalcArmed = false;
            if (auto *lookup = qobject_cast<TClSlMtEdit *>(w))
                lookup->setValue(value);
            else if (auto *e = qobject_cast<QLineEdit *>(w))
                e->setText(value);
            CalcArmed = armed;
        }
    }
    // A typed rate is handed on only when date, currency code and plain-number rate are all
    // present. When the keeper refuses it, a warning is shown and the dialog stays open.
    if (context.keepTypedRate) {
        const QString date = text(QStringLiteral("C13")).trimmed();
        const QString code = EditorValue(QStringLiteral("C7"));
        const QString rate = PlainNumber(text(QStringLiteral("C8")));
        if (!date.isEmpty() && !code.isEmpty() && !rate.isEmpty() && !context.keepTypedRate(code, date, rate)) {
            ShowMsg(QStringLiteral("Справочник не сохранен."), TMsgKind::Warning);
            return false;
        }
    }
    m_tracker.ResetChanges(m_scroll->widget());
    accept();
    return true;
}

// The question is asked only when the tracker sees changes. Any answer but Yes keeps the dialog
// open.
void TFrmEdItem::reject()
{
    if (m_tracker.HasChanges(m_scroll->widget())
        && ShowMsg(QStringLiteral("Сведения о товаре были изменены \n\rВыйти без сохранения?"), TMsgKind::Confirmation,
                   mbYes | mbNo) != mrYes)
        return;
    QDialog::reject();
}

// A lone blank row is reused; otherwise a row is appended. On cancel the appended row is removed
// unless it is the only row. With one filled row, the add makes two and a cancel goes back to one;
// with the blank row, a cancel leaves that row in place.
void TFrmEdItem::AddTransportDocument()
{
    if (!context.transportDocuments) {
        ShowMsg(QStringLiteral("Не найдено описание элемента NDS_DECL_ITEM_TRANSP_DOC."), TMsgKind::Error);
        return;
    }
    const QList<QPair<QString, QString>> rows = transportRows();
    const bool onlyEmpty = rows.size() == 1 && rows.first().first.isEmpty() && rows.first().second.isEmpty();
    if (!onlyEmpty)
        m_transport->setRowCount(m_transport->rowCount() + 1);
    const int row = m_transport->rowCount() - 1;
    TFrmEditSpec record(this);
    record.setWindowTitle(QStringLiteral("Ввод ТТД"));
    record.NumberLabel()->setText(QStringLiteral("Номер ТТД"));
    if (record.exec() != QDialog::Accepted) {
        if (m_transport->rowCount() > 1)
            m_transport->setRowCount(m_transport->rowCount() - 1);
        return;
    }
    m_transport->setItem(row, 0, new QTableWidgetItem(QString::number(row + 1)));
    m_transport->setItem(row, 1, new QTableWidgetItem(record.EdNumSpec()->text().trimmed()));
    m_transport->setItem(row, 2, new QTableWidgetItem(record.EdDate()->text().trimmed()));
    m_transport->setCurrentCell(row, 1);
}

// With only the blank row, editing turns into adding. With no current row the first row is edited;
// rows.value gives an empty pair for a row out of range.
void TFrmEdItem::EditTransportDocument()
{
    if (!context.transportDocuments) {
        ShowMsg(QStringLiteral("Не найдено описание элемента NDS_DECL_ITEM_TRANSP_DOC."), TMsgKind::Error);
        return;
    }
    const QList<QPair<QString, QString>> rows = transportRows();
    if (rows.size() == 1 && rows.first().first.isEmpty() && rows.first().second.isEmpty()) {
        AddTransportDocument();
        return;
    }
    const int row = qMax(0, m_transport->currentRow());
    TFrmEditSpec record(this);
    record.setWindowTitle(QStringLiteral("Редактирование ТТД"));
    record.NumberLabel()->setText(QStringLiteral("Номер ТТД"));
    record.setValues(rows.value(row).first, rows.value(row).second);
    if (record.exec() != QDialog::Accepted)
        return;
    m_transport->setItem(row, 1, new QTableWidgetItem(record.EdNumSpec()->text().trimmed()));
    m_transport->setItem(row, 2, new QTableWidgetItem(record.EdDate()->text().trimmed()));
}

// The last row is never removed; its three cells are blanked, so the table keeps at least one row.
// After a removal the number column is renumbered from 1.
void TFrmEdItem::DeleteTransportDocument()
{
    const int row = m_transport->currentRow();
    if (m_transport->rowCount() <= 1) {
        for (int c = 0; c < 3; ++c)
            m_transport->setItem(0, c, new QTableWidgetItem(QString()));
        return;
    }
    if (row < 0)
        return;
    m_transport->removeRow(row);
    for (int r = 0; r < m_transport->rowCount(); ++r)
        m_transport->setItem(r, 0, new QTableWidgetItem(QString::number(r + 1)));
}

// Enter in the transport table adds a document. For decimal fields, keys pass when the field has
// no limit, the key is Backspace or prints nothing, or text is selected.
bool TFrmEdItem::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (watched == m_transport && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            AddTransportDocument();
            return true;
        }
        auto *edit = qobject_cast<QLineEdit *>(watched);
        const QVariant decimals = edit ? edit->property(kDecimals) : QVariant();
        if (!decimals.isValid() || decimals.toInt() < 0 || key->text().isEmpty() || key->key() == Qt::Key_Backspace
            || !key->text().at(0).isPrint() || edit->hasSelectedText())
            return false;
        // With the fraction full, no more keys after the point.
        const QString t = edit->text();
        const qsizetype point = t.indexOf(u'.');
        // With decimals 2, text "12.34" and the cursor at 5: point is 2, the fraction has 2
        // digits, and 5 > 2, so the key is swallowed. With the cursor before the point, digits
        // still go into the integer part.
        if (point >= 0 && t.size() - point - 1 >= decimals.toInt() && edit->cursorPosition() > point)
            return true;
        return false;
    }
    case QEvent::Wheel:
        if (watched == m_scroll->viewport()) {
            // Five positions a notch.
            auto *wheel = static_cast<QWheelEvent *>(event);
            QScrollBar *bar = m_scroll->verticalScrollBar();
            // A standard notch gives angleDelta 120, which moves five single steps; a delta of 240
            // moves ten. The viewport's own scrolling is bypassed by returning true.
            bar->setValue(bar->value() - wheel->angleDelta().y() / 120 * 5 * bar->singleStep());
            return true;
        }
        return false;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        // A radio group is highlighted yellow while one of its buttons has focus, and gets the
        // dialog's window colour back when focus leaves. false is returned so focus handling goes
        // on.
        if (auto *button = qobject_cast<QWidget *>(watched); button && qobject_cast<TRadioGroup *>(button->parentWidget())) {
            auto *group = static_cast<TRadioGroup *>(button->parentWidget());
            const bool in = event->type() == QEvent::FocusIn;
            QPalette p = group->palette();
            p.setColor(QPalette::Window, in ? QColor(255, 255, 128) : palette().color(QPalette::Window));
            group->setPalette(p);
            group->setAutoFillBackground(in);
        }
        return false;
    default:
        return false;
    }
}

} // namespace velaris::gui
