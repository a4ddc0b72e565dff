/*
 * Builds the declaration window's widgets in code. BuildDeclarationForm lays out, top to bottom:
 * the head panel, parties, item 05 contract, price-increase panel, items 06–07, goods grid with
 * totals and buttons, buyer's chief, section 2 marks, collapsible section 3 and the sheets bar.
 * MakeAdditionalSheet builds one sheet. Fields are given as rows of TFieldSpec, which AddFieldRows
 * turns into labels and controls, with MakeFieldControl picking the control by kind. Each control
 * is named after its field and each label "Lb" plus that name. The other window code finds widgets
 * by these names, so renaming one breaks its lookups.
 */
#include "declaration/gui/DeclarationForm.h"

#include "controls/ClassifierEdit.h"
#include "controls/DateEdit.h"
#include "controls/KeyFilters.h"
#include "controls/RadioGroup.h"
#include "declaration/gui/AdditionalSheet.h"
#include "declaration/gui/SpecificationLists.h"
#include "declaration/gui/StringGrid.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velaris::gui {

namespace {

using K = TFieldKind;

// Widths that repeat.
constexpr int kNumberWidth = 180;
// The width a date field gets when its spec gives none.
constexpr int kDateWidth = 100;
constexpr int kCountryWidth = 240;
// Fixed height of every specification grid.
constexpr int kSpecHeight = 96;

// A point size of 0 keeps the inherited size; the title uses 13 and the section captions 11.
QLabel *boldLabel(const QString &text, const QString &name, QWidget *parent, int pointSize = 0)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    QFont f = l->font();
    f.setBold(true);
    if (pointSize > 0)
        f.setPointSize(pointSize);
    l->setFont(f);
    return l;
}

QPushButton *button(const QString &text, const QString &name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

// Seller and buyer of a party panel: (identification number, name, country, address).
QList<QList<TFieldSpec>> partyRows(const char *inn, const char *name, const char *country, const char *address)
{
    // Added from grid row 0 these fill rows 0–3. Callers put their "Выбрать" button in row 4 and
    // the kind radio group in column 2, spanning rows 0–4, which relies on this count.
    return {
        {{"Идентификационный номер:", inn, K::Text, kNumberWidth}},
        {{"Наименование (Ф.И.О.):", name}},
        {{"Код страны:", country, K::Classif, kCountryWidth, "countries"}},
        {{"Место нахождения:", address}},
    };
}

} // namespace

const QStringList &GoodsColumnTitles()
{
    // Index is the goods grid column: 23 titles for 23 columns, column 0 untitled, in step with
    // the widths below.
    static const QStringList titles = {
        QString(),
        QStringLiteral("№ п/п"),
        QStringLiteral("Наименование товара"),
        QStringLiteral("Код товара по ТН ВЭД"),
        QStringLiteral("Единица измерения"),
        QStringLiteral("Количество"),
        QStringLiteral("Стоимость товаров (работ)"),
        QStringLiteral("Код валюты"),
        QStringLiteral("Курс валюты"),
        QStringLiteral("Транспортный документ: серия, номер"),
        QStringLiteral("Транспортный документ: дата"),
        QStringLiteral("Счет-фактура: номер"),
        QStringLiteral("Счет-фактура: дата"),
        QStringLiteral("Дата принятия на учет товаров"),
        QStringLiteral("Налоговая база акцизов"),
        QStringLiteral("Налоговая база НДС"),
        QStringLiteral("Ставка акциза твердая (специфическая)"),
        QStringLiteral("Ставка акциза адвалорная, %"),
        QStringLiteral("Ставка НДС, %"),
        QStringLiteral("Сумма акцизов"),
        QStringLiteral("Сумма НДС"),
        QStringLiteral("Увеличение цены"),
        QStringLiteral("Возврат"),
    };
    return titles;
}

int GoodsColumnWidth(int column)
{
    static const int widths[] = {12, 44, 220, 110, 80, 80, 120, 70, 80, 150, 110, 100, 90, 100,
                                 110, 120, 110, 100, 70, 110, 110, 40, 40};
    // A column outside the table gets 80.
    return column >= 0 && column < int(std::size(widths)) ? widths[column] : 80;
}

QWidget *MakeFieldControl(const TFieldSpec &field, QWidget *parent, TClassifierSource *classifiers)
{
    // Field names are read as Latin-1, while labels and extra texts are read as UTF-8 because they
    // are Cyrillic.
    const QString name = QString::fromLatin1(field.name);
    QWidget *w = nullptr;
    switch (field.kind) {
    case K::Text:
        w = new QLineEdit(parent);
        break;
    case K::Digits: {
        auto *e = new QLineEdit(parent);
        installKeyFilter(e, TKeyFilterKind::Digits);
        w = e;
        break;
    }
    case K::Money: {
        auto *e = new QLineEdit(parent);
        e->setAlignment(Qt::AlignRight);
        installKeyFilter(e, TKeyFilterKind::Number);
        w = e;
        break;
    }
    case K::Date:
        w = new TDateEdit(parent);
        break;
    case K::Classif: {
        auto *e = new TClSlMtEdit(parent);
        // extra names the classifier table, e.g. "countries" or "inspections".
        e->setTableName(QString::fromUtf8(field.extra));
        e->setClassifierSource(classifiers);
        e->addListButton();
        w = e;
        break;
    }
    case K::Radio:
        // extra lists the items separated by '|': "Продавец|Комитент|Доверитель|Принципал " gives
        // four buttons. The title is empty here, and a caller sets it where one is needed.
        w = new TRadioGroup(QString(), QString::fromUtf8(field.extra).split(u'|'), parent);
        break;
    case K::Check:
        // For a check box extra is its caption.
        w = new QCheckBox(QString::fromUtf8(field.extra), parent);
        break;
    case K::Grid:
        // Returns the "Pnl"+name panel; the grid inside it carries the field name.
        w = MakeSpecList(name, parent);
        break;
    case K::Caption:
        w = new QLabel(QString::fromUtf8(field.extra), parent);
        break;
    }
    // A list is its grid with its buttons: the grid carries the name.
    if (field.kind != K::Grid)
        w->setObjectName(name);
    // Runs after setObjectName, because the group had no name yet when its buttons were made.
    if (auto *radio = qobject_cast<TRadioGroup *>(w)) {
        // The items' buttons are named after the group.
        radio->setItems(radio->items());
    }
    // An explicit width wins; a date with none gets kDateWidth. Grids are sized by MakeSpecGrid,
    // and other zero-width fields are left to the layout.
    if (field.width > 0 && field.kind != K::Grid)
        w->setFixedWidth(field.width);
    else if (field.kind == K::Date)
        w->setFixedWidth(kDateWidth);
    return w;
}

QList<QWidget *> AddFieldRows(QWidget *panel, QGridLayout *grid, const QList<QList<TFieldSpec>> &rows,
                              TClassifierSource *classifiers, int firstRow)
{
    // The first label of every row in one column, so that the rows line up;
    // the rest of a row flows after it. A field of no width of its own takes
    // what is left of the row.
    QList<QWidget *> made;
    // firstRow leaves room above for widgets the caller places itself. For example, the head panel
    // starts at 2 under its marks and status rows.
    int r = firstRow;
    for (const QList<TFieldSpec> &row : rows) {
        auto *h = new QHBoxLayout;
        h->setSpacing(6);
        bool expanding = false;
        for (int i = 0; i < row.size(); ++i) {
            const TFieldSpec &f = row.at(i);
            const QString name = QString::fromLatin1(f.name);
            // An empty label makes no widget; if it is the first field, column 0 of that row stays
            // empty.
            if (*f.label) {
                auto *l = new QLabel(QString::fromUtf8(f.label), panel);
                l->setObjectName(QStringLiteral("Lb") + name);
                // Only the row's first label is right-aligned into column 0; later labels follow
                // in the row after 8 px.
                if (i == 0) {
                    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                    grid->addWidget(l, r, 0);
                } else {
                    h->addSpacing(8);
                    h->addWidget(l);
                }
            }
            QWidget *w = MakeFieldControl(f, panel, classifiers);
            made.append(w);
            // A zero-width text, classifier or money field takes stretch 1, e.g. TAX_DEPARTMENT
            // fills the rest of its row.
            const bool grows = f.width == 0 && (f.kind == K::Text || f.kind == K::Classif || f.kind == K::Money);
            h->addWidget(w, grows ? 1 : 0);
            expanding = expanding || grows;
            if (*f.after) {
                auto *a = new QLabel(QString::fromUtf8(f.after), panel);
                a->setObjectName(QStringLiteral("LbAfter") + name);
                h->addWidget(a);
            }
        }
        // With nothing growing, a trailing stretch keeps the fixed-width controls packed to the
        // left.
        if (!expanding)
            h->addStretch(1);
        grid->addLayout(h, r, 1);
        ++r;
    }
    // Column 1 takes the spare width, so the labels in column 0 keep their natural size.
    grid->setColumnStretch(1, 1);
    // Controls in the order made, spec-list panels included; the callers here ignore the list.
    return made;
}

QWidget *MakePanel(const QString &name, const QString &caption, QWidget *parent, QGridLayout **grid)
{
    auto *panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setFrameShape(QFrame::StyledPanel);
    auto *outer = new QVBoxLayout(panel);
    outer->setContentsMargins(8, 6, 8, 8);
    outer->setSpacing(4);
    if (!caption.isEmpty())
        outer->addWidget(boldLabel(caption, QStringLiteral("LbCaption") + name, panel));
    auto *g = new QGridLayout;
    g->setHorizontalSpacing(6);
    g->setVerticalSpacing(4);
    outer->addLayout(g);
    // The grid is handed back only when asked for, since callers add rows to it.
    if (grid)
        *grid = g;
    return panel;
}

TStringGrid *MakeSpecGrid(const QString &name, QWidget *parent)
{
    auto *g = new TStringGrid(parent);
    g->setObjectName(name);
    g->setColCount(3);
    g->setHeaderList({QStringLiteral("№ п.п."), QStringLiteral("№ спецификации"), QStringLiteral("Дата")});
    // Three columns and one empty row to start with.
    g->setRowCount(1);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setColumnWidth(0, 36);
    g->setColumnWidth(1, 200);
    g->setColumnWidth(2, 140);
    // Row height is the font height plus 6 px.
    g->verticalHeader()->setDefaultSectionSize(g->fontMetrics().height() + 6);
    g->setFixedHeight(kSpecHeight);
    g->setFixedWidth(400);
    return g;
}

QWidget *MakeSpecList(const QString &name, QWidget *parent)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("Pnl") + name);
    auto *h = new QHBoxLayout(panel);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(MakeSpecGrid(name, panel));
    auto *buttons = new QVBoxLayout;
    buttons->setSpacing(2);
    struct TDef {
        const char *prefix, *caption, *hint;
        int tag;
    };
    // The "Tag" property tells the three buttons apart: 1 add, 2 edit, 3 delete.
    static const TDef defs[] = {
        {"BtnAdd", "Добавить", "Добавить спецификацию", 1},
        {"BtnEdit", "Изменить", "Редактировать выделенную спецификацию", 2},
        {"BtnDelete", "Удалить", "Удалить выделенную спецификацию", 3},
    };
    for (const TDef &d : defs) {
        QPushButton *b = button(QString::fromUtf8(d.caption), SpecButtonName(QLatin1String(d.prefix), name), panel);
        b->setToolTip(QString::fromUtf8(d.hint));
        b->setProperty("Tag", d.tag);
        // Reachable by Tab but not focused by a click.
        b->setFocusPolicy(Qt::TabFocus);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    h->addLayout(buttons);
    h->addStretch(1);
    return panel;
}

void BuildDeclarationForm(QWidget *content, TClassifierSource *cl)
{
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(10, 8, 10, 10);
    v->setSpacing(8);

    auto *title = boldLabel(QStringLiteral("Заявление о ввозе товаров и уплате косвенных налогов"), QStringLiteral("LbTitle"),
                            content, 13);
    title->setAlignment(Qt::AlignCenter);
    v->addWidget(title);
    v->addWidget(boldLabel(QStringLiteral("Раздел 1."), QStringLiteral("LbSection1"), content, 11));

    // The head panel: control sum, electronic number, status, number and date, the version reason.
    {
        auto *info = new QFrame(content);
        info->setObjectName(QStringLiteral("PnlInfo"));
        info->setFrameShape(QFrame::StyledPanel);
        auto *h = new QHBoxLayout(info);
        h->setContentsMargins(8, 6, 8, 6);
        auto *left = new QWidget(info);
        auto *g = new QGridLayout(left);
        g->setContentsMargins(0, 0, 0, 0);
        g->setHorizontalSpacing(6);
        auto *marks = new QHBoxLayout;
        auto *crcCaption = new QLabel(QStringLiteral("Контрольная сумма:"), left);
        crcCaption->setObjectName(QStringLiteral("LbCrcCaption"));
        auto *regCaption = new QLabel(QStringLiteral("Электронный номер:"), left);
        regCaption->setObjectName(QStringLiteral("LbRegNumCaption"));
        marks->addWidget(crcCaption);
        marks->addWidget(boldLabel(QString(), QStringLiteral("LbCrc"), left));
        marks->addSpacing(24);
        marks->addWidget(regCaption);
        marks->addWidget(boldLabel(QString(), QStringLiteral("LbRegNum"), left));
        marks->addStretch(1);
        // Marks take row 0 and status row 1, spanning both columns. AddFieldRows fills rows 2–3,
        // and the "electronic" label goes to row 4, column 1, under them.
        g->addLayout(marks, 0, 0, 1, 2);
        auto *status = new QLabel(left);
        status->setObjectName(QStringLiteral("LbStatus"));
        // The status text may carry markup.
        status->setTextFormat(Qt::RichText);
        g->addWidget(status, 1, 0, 1, 2);
        AddFieldRows(left, g,
                     {{{"Заявление №", "DOCUMENT_NUMBER", K::Text, 120}, {"от", "P1_REG_DATE", K::Date, kDateWidth},
                       {"Версия формата:", "FORMAT_VERSION", K::Text, 80}},
                      {{"Налоговый орган:", "TAX_DEPARTMENT", K::Classif, 0, "inspections"},
                       {"Способ представления:", "PRESENT_TYPE", K::Text, 40}}},
                     cl, 2);
        auto *electronic = new QLabel(QStringLiteral("Представлено в электронном виде"), left);
        electronic->setObjectName(QStringLiteral("LbPresentType"));
        QPalette p = electronic->palette();
        // Dark blue text for the electronic-submission note.
        p.setColor(QPalette::WindowText, QColor(0, 0, 160));
        electronic->setPalette(p);
        g->addWidget(electronic, 4, 1);
        h->addWidget(left, 1);
        // Built without AddFieldRows so it sits at the top right of the head panel. The Radio kind
        // always yields a TRadioGroup, so the cast below holds.
        auto *reason = MakeFieldControl({"", "version_reason_id", K::Radio, 0,
                                         "1 - Первичный|4 - Взамен|5 - Увеличение цены|6 - Частичный возврат"},
                                        info, cl);
        static_cast<TRadioGroup *>(reason)->setTitle(QStringLiteral("Причина возникновения  документа:"));
        h->addWidget(reason, 0, Qt::AlignTop);
        v->addWidget(info);
    }

    // Seller and buyer side by side, the contract of item 05 under them.
    {
        auto *parties = new QWidget(content);
        parties->setObjectName(QStringLiteral("PnlParties"));
        auto *h = new QHBoxLayout(parties);
        h->setContentsMargins(0, 0, 0, 0);
        QGridLayout *g = nullptr;
        QWidget *seller = MakePanel(QStringLiteral("PnlR1Seller"), QStringLiteral("01. Сведения о продавце"), parties, &g);
        AddFieldRows(seller, g, partyRows("P1_SELLER_INN", "P1_01_SELLER_NAME", "P1_03_SELLER_COUNTRY_CODE", "P1_03_SELLER_ADDRESS"), cl);
        // Row 4, under the four party rows; only the seller of section 1 has a select button.
        g->addWidget(button(QStringLiteral("Выбрать"), QStringLiteral("BtnSelectSeller"), seller), 4, 1, Qt::AlignLeft);
        seller->setMinimumWidth(448);
        QWidget *buyer = MakePanel(QStringLiteral("PnlR1Buyer"), QStringLiteral("02. Сведения о покупателе"), parties, &g);
        AddFieldRows(buyer, g, partyRows("P1_BUYER_INN", "P1_02_BUYER_NAME", "P1_04_BUYER_COUNTRY_CODE", "P1_04_BUYER_ADDRESS"), cl);
        h->addWidget(seller, 1);
        h->addWidget(buyer, 1);
        v->addWidget(parties);

        // g is reused for each panel, since MakePanel overwrites it.
        QWidget *contract = MakePanel(QStringLiteral("PnlContract5"), QStringLiteral("05. Договор (контракт)"), content, &g);
        AddFieldRows(contract, g,
                     {{{"Номер:", "P1_05_CONTRACT_NUM", K::Text, 220}, {"Дата:", "P1_05_CONTRACT_DATE", K::Date}},
                      {{"Спецификации:", "SPEC_5", K::Grid}}},
                     cl);
        v->addWidget(contract);
    }

    // The price-increase / replacement panel: shown by the version reason.
    {
        QGridLayout *g = nullptr;
        QWidget *rp = MakePanel(QStringLiteral("PnlRP"), QString(), content, &g);
        auto *mode = boldLabel(QString(), QStringLiteral("LbRPMode"), rp);
        g->addWidget(mode, 0, 0, 1, 8);
        // Starts at row 1 because LbRPMode fills row 0.
        AddFieldRows(rp, g,
                     {{{"Номер отметки о регистрации заявления:", "PI_MARK_NUM", K::Text, 160},
                       {"Дата отметки о регистрации заявления:", "PI_MARK_DATE", K::Date}},
                      {{"Месяц увеличения цены:", "PI_MONTH", K::Digits, 40}, {"Год:", "PI_YEAR", K::Digits, 60}},
                      {{"Номер отметки исходного заявления:", "SOURCE_MARK_NUM", K::Text, 160},
                       {"Дата отметки исходного заявления:", "SOURCE_MARK_DATE", K::Date}},
                      {{"Номер отметки о регистрации предыдущего заявления", "PREV_MARK_NUM", K::Text, 160},
                       {"Дата отметки о регистрации предыдущего заявления:", "PREV_MARK_DATE", K::Date}}},
                     cl, 1);
        rp->hide();
        v->addWidget(rp);
    }

    // Items 06 and 07: the confidant and the contract of commission.
    {
        QGridLayout *g = nullptr;
        QWidget *p = MakePanel(QStringLiteral("PnlItem07"),
                               QStringLiteral("06, 07. Сведения о договоре (контракте) комиссии, поручения, агентирования"),
                               content, &g);
        // The check boxes have no labels, so their row leaves column 0 empty, and each caption
        // comes from extra.
        AddFieldRows(p, g,
                     {{{"Наименование доверителя (комитента, принципала):", "P1_06_CONFIDANT_NAME"}},
                      {{"Номер договора:", "P1_07_CONTRACT_NUM", K::Text, 220}, {"Дата:", "P1_07_CONTRACT_DATE", K::Date}},
                      {{"Спецификации:", "SPEC_7", K::Grid}},
                      {{"", "P1_07_LEASING_SIGN", K::Check, 0, "Договор лизинга "},
                       {"", "P1_07_RAW_MATERIALS_SIGN", K::Check, 0, "Договор переработки давальческого сырья"},
                       {"", "P1_07_NOT_IP_SIGN", K::Check, 0, "Договор приобретения у физического лица"}}},
                     cl);
        v->addWidget(p);
    }

    // The goods: grid, totals under it, the item buttons.
    {
        auto *goods = new QFrame(content);
        goods->setObjectName(QStringLiteral("PnlGoods"));
        goods->setFrameShape(QFrame::StyledPanel);
        auto *gv = new QVBoxLayout(goods);
        gv->setContentsMargins(8, 6, 8, 8);
        gv->setSpacing(2);
        gv->addWidget(boldLabel(QStringLiteral("Сведения о товарах"), QStringLiteral("LbGoods"), goods));
        auto *grid = new TStringGrid(goods);
        grid->setObjectName(QStringLiteral("NDS_DECLARATION_ITEM"));
        // Same count as the titles and widths.
        grid->setColCount(23);
        grid->setHeaderList(GoodsColumnTitles());
        // Row 0 is the fixed row; the loop writes the column numbers 1–22 into it, leaving column
        // 0 blank.
        grid->setFixedRows(1);
        for (int c = 0; c < 23; ++c) {
            grid->SetCell(c, 0, c == 0 ? QString() : QString::number(c));
            grid->setColumnWidth(c, GoodsColumnWidth(c));
        }
        // "Увеличение цены" and "Возврат" are kept as columns but hidden.
        grid->setColumnHidden(21, true);
        grid->setColumnHidden(22, true);
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->setSelectionBehavior(QAbstractItemView::SelectRows);
        grid->setSelectionMode(QAbstractItemView::SingleSelection);
        grid->setWordWrap(false);
        grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
        grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        grid->horizontalHeader()->setMinimumHeight(46);
        grid->horizontalHeader()->setDefaultAlignment(Qt::Alignment(Qt::AlignCenter | Qt::TextWordWrap));
        grid->setFixedHeight(280);
        // A right-click lists the actions added to the grid.
        grid->setContextMenuPolicy(Qt::ActionsContextMenu);
        gv->addWidget(grid);

        // The totals: placed under their columns by the window as the grid scrolls.
        auto *totals = new QWidget(goods);
        totals->setObjectName(QStringLiteral("PnlTotals"));
        // No layout here: the labels sit at fixed y 4 and 29, and the total fields are moved by
        // the window.
        totals->setFixedHeight(54);
        auto *lbTotal = new QLabel(QStringLiteral("Итого:"), totals);
        lbTotal->setObjectName(QStringLiteral("LbTotal"));
        lbTotal->setGeometry(4, 4, 160, 22);
        auto *lbPay = new QLabel(QStringLiteral("Итого к уплате:"), totals);
        lbPay->setObjectName(QStringLiteral("LbTotalToPay"));
        lbPay->setGeometry(4, 29, 160, 22);
        // Created hidden, read-only and without focus; the window shows each where it belongs.
        for (const char *name : {"sum_6", "Sum_15", "Sum_19", "Sum_20", "P2_EXCISE_TOTAL_SUM_TO_PAY", "P2_NDS_TOTAL_SUM_TO_PAY"}) {
            auto *e = new QLineEdit(totals);
            e->setObjectName(QLatin1String(name));
            e->setReadOnly(true);
            e->setAlignment(Qt::AlignRight);
            e->setFocusPolicy(Qt::NoFocus);
            e->hide();
        }
        gv->addWidget(totals);

        auto *buttons = new QWidget(goods);
        buttons->setObjectName(QStringLiteral("PnlItemButtons"));
        auto *bh = new QHBoxLayout(buttons);
        bh->setContentsMargins(0, 4, 0, 0);
        bh->addWidget(button(QStringLiteral("Добавить"), QStringLiteral("BtnAddItem"), buttons));
        bh->addWidget(button(QStringLiteral("Добавить текущую"), QStringLiteral("BtnAddCurrent"), buttons));
        bh->addWidget(button(QStringLiteral("Изменить"), QStringLiteral("BtnEditItem"), buttons));
        bh->addWidget(button(QStringLiteral("Удалить"), QStringLiteral("BtnDeleteItem"), buttons));
        bh->addWidget(button(QStringLiteral("Пересчитать все товары"), QStringLiteral("BtnRecalc"), buttons));
        bh->addStretch(1);
        gv->addWidget(buttons);
        v->addWidget(goods);
    }

    // The buyer's chief.
    {
        QGridLayout *g = nullptr;
        QWidget *p = MakePanel(QStringLiteral("PnlBuyerChief"), QString(), content, &g);
        AddFieldRows(p, g,
                     {{{"Руководитель организации (индивидуальный предприниматель):", "P1_BUYER_CHIEF_NAME", K::Text, 320},
                       {"Дата:", "P1_BUYER_CHIEF_DATE", K::Date}}},
                     cl);
        v->addWidget(p);
    }

    // Section 2: the marks of the tax authority (inspector mode).
    {
        auto *r2 = new QWidget(content);
        r2->setObjectName(QStringLiteral("PnlR2"));
        auto *rv = new QVBoxLayout(r2);
        rv->setContentsMargins(0, 0, 0, 0);
        rv->addWidget(boldLabel(QStringLiteral("Раздел 2. Отметки налогового органа"), QStringLiteral("LbSection2"), r2, 11));
        QGridLayout *g = nullptr;
        QWidget *mark = MakePanel(QStringLiteral("PnlR2Mark"), QString(), r2, &g);
        // The money fields carry an after-text ("уплачен", "уплачены") shown to their right, with
        // an empty extra.
        AddFieldRows(mark, g,
                     {{{"Налог на добавленную стоимость в сумме", "P2_NDS_TOTAL_SUM", K::Money, 140, "", "уплачен"},
                       {"Акцизы в сумме", "P2_EXCISE_TOTAL_SUM", K::Money, 140, "", "уплачены"}},
                      {{"Должностное лицо налогового органа:", "P2_INSPECTOR_NAME", K::Text, 260},
                       {"Должность:", "p2_inspector_post", K::Text, 220}},
                      {{"Руководитель налогового органа:", "P2_BOSS_NAME", K::Text, 260}},
                      {{"Налоговый орган:", "RegOrganName"}},
                      {{"Номер отметки о регистрации:", "P2_REG_NUM", K::Text, 140}, {"Дата регистрации:", "P2_REG_DATE", K::Date}},
                      {{"Дата акцептования:", "P2_ACCEPT_DATE", K::Date}, {"Дата утверждения:", "P2_APPROVE_DATE", K::Date}},
                      {{"Номер отозванной отметки:", "P2_REVOKED_REG_NUM", K::Text, 140},
                       {"Дата отзыва отметки:", "P2_REVOKED_REG_DATE", K::Date}}},
                     cl);
        rv->addWidget(mark);
        v->addWidget(r2);
    }

    // Section 3, collapsible.
    {
        auto *r3 = new QFrame(content);
        r3->setObjectName(QStringLiteral("PnlR3"));
        r3->setFrameShape(QFrame::StyledPanel);
        auto *rv = new QVBoxLayout(r3);
        rv->setContentsMargins(8, 4, 8, 6);
        auto *head = new QWidget(r3);
        head->setObjectName(QStringLiteral("PnlR3Head"));
        auto *hh = new QHBoxLayout(head);
        hh->setContentsMargins(0, 0, 0, 0);
        hh->addWidget(boldLabel(QStringLiteral("Раздел 3. Сведения о договоре (контракте) третьего лица"), QStringLiteral("LbSection3"),
                                head, 11));
        hh->addStretch(1);
        hh->addWidget(button(QStringLiteral("Добавить третий раздел"), QStringLiteral("BtnR3"), head));
        hh->addWidget(button(QStringLiteral("Очистить поля 3-го раздела"), QStringLiteral("BtnClearR3"), head));
        rv->addWidget(head);
        auto *body = new QWidget(r3);
        body->setObjectName(QStringLiteral("PnlR3Body"));
        auto *bv = new QVBoxLayout(body);
        bv->setContentsMargins(0, 0, 0, 0);
        auto *sides = new QHBoxLayout;
        QGridLayout *g = nullptr;
        QWidget *seller = MakePanel(QStringLiteral("PnlR3Seller"), QStringLiteral("08, 10. Продавец"), body, &g);
        AddFieldRows(seller, g, partyRows("P3_SELLER_INN", "P3_08_SELLER_NAME", "P3_10_SELLER_COUNTRY_CODE", "P3_10_SELLER_ADDRESS"), cl);
        // Column 2 of the seller grid, spanning rows 0–4, beside the party rows and the select
        // button.
        g->addWidget(MakeFieldControl({"", "P3_SELLER_KIND", K::Radio, 0, "Продавец|Комитент|Доверитель|Принципал "}, seller, cl),
                     0, 2, 5, 1, Qt::AlignTop);
        g->addWidget(button(QStringLiteral("Выбрать"), QStringLiteral("BtnSelectR3Seller"), seller), 4, 1, Qt::AlignLeft);
        QWidget *buyer = MakePanel(QStringLiteral("PnlR3Buyer"), QStringLiteral("09, 11. Покупатель"), body, &g);
        AddFieldRows(buyer, g, partyRows("P3_BUYER_INN", "P3_09_BUYER_NAME", "P3_11_BUYER_COUNTRY_CODE", "P3_11_BUYER_ADDRESS"), cl);
        g->addWidget(MakeFieldControl({"", "P3_BUYER_KIND", K::Radio, 0, "Покупатель|Комиссионер |Поверенный|Агент"}, buyer, cl),
                     0, 2, 5, 1, Qt::AlignTop);
        g->addWidget(button(QStringLiteral("Выбрать"), QStringLiteral("BtnSelectR3Buyer"), buyer), 4, 1, Qt::AlignLeft);
        sides->addWidget(seller, 1);
        sides->addWidget(buyer, 1);
        bv->addLayout(sides);
        QWidget *contract = MakePanel(QStringLiteral("PnlR3Contract"), QStringLiteral("12. Договор (контракт)"), body, &g);
        AddFieldRows(contract, g,
                     {{{"Номер:", "P3_12_CONTRACT_NUM", K::Text, 220}, {"Дата:", "P3_12_CONTRACT_DATE", K::Date}},
                      {{"Спецификации:", "SPEC_3", K::Grid}}},
                     cl);
        bv->addWidget(contract);
        rv->addWidget(body);
        // Only the body is hidden; the head with its two buttons stays visible.
        body->hide();
        v->addWidget(r3);
    }

    // The additional sheets follow this panel, one sub-window each.
    {
        auto *sheets = new QWidget(content);
        sheets->setObjectName(QStringLiteral("PnlSheets"));
        auto *h = new QHBoxLayout(sheets);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(boldLabel(QStringLiteral("Дополнительные листы"), QStringLiteral("LbSheets"), sheets, 11));
        h->addStretch(1);
        // TAdditionalSheets looks this button up by name to wire "add sheet".
        h->addWidget(button(QStringLiteral("Добавить приложение"), QStringLiteral("BtnAddSheet"), sheets));
        v->addWidget(sheets);
    }
}

TFrmDeclAdd *MakeAdditionalSheet(QWidget *parent, TClassifierSource *cl)
{
    auto *sheet = new TFrmDeclAdd(parent);
    // The sheet's own grid: both parties span its two columns in row 0, and the contract rows
    // start at row 1.
    QGridLayout *g = sheet->fieldGrid();
    auto *sides = new QHBoxLayout;
    QGridLayout *sg = nullptr;
    QWidget *seller = MakePanel(QStringLiteral("PnlSellerAdd"), QStringLiteral("Продавец"), sheet, &sg);
    AddFieldRows(seller, sg, partyRows("F01_SELLER_INN", "F02_SELLER_NAME", "F03_1_SELLER_COUNTRY_CODE", "F03_2_SELLER_ADDRESS"), cl);
    // AddFrameObjectA focuses this group by its name on a new sheet.
    sg->addWidget(MakeFieldControl({"", "F01_3_SELLER_KIND", K::Radio, 0,
                                    "Комитент|Доверитель|Принципал|Комиссионер|Поверенный|Агент|Продавец"}, seller, cl),
                  0, 2, 5, 1, Qt::AlignTop);
    QWidget *buyer = MakePanel(QStringLiteral("PnlBuyerAdd"), QStringLiteral("Покупатель"), sheet, &sg);
    AddFieldRows(buyer, sg, partyRows("F08_2_BUYER_INN", "F09_BUYER_NAME", "F10_1_BUYER_COUNTRY_CODE", "F10_2_BUYER_ADDRESS"), cl);
    sg->addWidget(MakeFieldControl({"", "F01_4_BUYER_KIND", K::Radio, 0,
                                    "Комитент|Доверитель|Принципал|Комиссионер|Поверенный|Агент|Покупатель"}, buyer, cl),
                  0, 2, 5, 1, Qt::AlignTop);
    sides->addWidget(seller, 1);
    sides->addWidget(buyer, 1);
    g->addLayout(sides, 0, 0, 1, 2);
    AddFieldRows(sheet, g,
                 {{{"Номер договора:", "F04_CONTRACT_NUM", K::Text, 220}, {"Дата:", "F05_CONTRACT_DATE", K::Date}},
                  {{"Спецификации:", "SPEC_ADD", K::Grid}}},
                 cl, 1);
    // The sheet is sized to its content before the caller places it.
    sheet->adjustSize();
    return sheet;
}

} // namespace velaris::gui
