/*
 * Links payment documents to one declaration and approves it. Each time the program shows the
 * dialog, it reloads three answers in order: the payment documents found by the search panel for
 * the current tab, the payments already linked, and the totals with their leftovers. The button
 * states are then derived from these answers. The grid answers land in named slots of the data
 * module's XML tree and reach the grids through ShowXmlInGrid. m_docsTable and m_linksTable are
 * set only while their tables hold records, and hasRows and currentValue rely on that. Attaching,
 * changing and removing a link each call the service and then reload everything; approval signs
 * the acceptance and then sends acceptDocument.
 */
#include "payments/gui/AcceptWindow.h"

#include "base/AcceptanceSigning.h"
#include "base/DataModule.h"
#include "common/Messenger.h"
#include "common/Numbers.h"
#include "controls/BusyCall.h"
#include "controls/DateEdit.h"
#include "controls/KeyFilters.h"
#include "controls/PanelRule.h"
#include "document/LList.h"
#include "document/TableModel.h"
#include "document/XmlToDsItem.h"
#include "grid/GridView.h"
#include "payments/PaymentCalls.h"
#include "payments/gui/AddPaydocWindow.h"
#include "payments/gui/UpdatePaymentsWindow.h"
#include "service/ServiceCall.h"

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QTabBar>
#include <QTableView>
#include <QVBoxLayout>

namespace velaris::gui {

namespace {

// The answers' slots (their names select the mapper's field rules) and the grids' tables.
const QString kDocsSlot = QStringLiteral("paymentdocs");
const QString kLinksSlot = QStringLiteral("paydecl");
const QString kDocsGrid = QStringLiteral("GrdPaymentDocs");
const QString kLinksGrid = QStringLiteral("GrdPayDecl");

// The six total fields. Their order matches the value pointers in LoadPaymentInfo and
// kTotalCaptions, so one index picks the field name, the caption, the value label and the currency
// label.
const char *const kTotals[] = {"nds_sum_all", "nds_sum_accepted", "nds_sum_left",
                               "excise_sum_all", "excise_sum_accepted", "excise_sum_left"};
const char *const kTotalCaptions[] = {"Сумма НДС в заявлении:", "Сумма НДС по платежам:", "Неакцептованный остаток НДС:",
                                      "Сумма акцизов  в заявлении:", "Сумма акцизов по платежам:",
                                      "Неакцептованный остаток акцизов:"};

QPushButton *button(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

QLineEdit *edit(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    return e;
}

QTableView *gridView(QWidget *parent, const QString &name)
{
    auto *v = new QTableView(parent);
    v->setObjectName(name);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    v->verticalHeader()->hide();
    return v;
}

// Unreadable or empty text reads as 0, so a missing sum counts as none instead of failing.
double toDouble(const QString &text)
{
    long double v = 0;
    return ReadNumber(NormaliseNumber(text), &v) ? double(v) : 0.0;
}

// Appends "<WRITTEN_OUT_SUM_1>0</WRITTEN_OUT_SUM_1>" to every payment document,
// so that the mapper can move a BYN payment's remainder there.
void addBynRemainder(pugi::xml_node node)
{
    for (pugi::xml_node n = node.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element)
            continue;
        // Names match ignoring case. The children of a matched PAYMENT_DOC are not searched; any
        // other element is searched in depth.
        if (QByteArray(n.name()).compare("PAYMENT_DOC", Qt::CaseInsensitive) == 0)
            n.append_child("WRITTEN_OUT_SUM_1").text().set("0");
        else
            addBynRemainder(n);
    }
}

} // namespace

TFrmAccept::TFrmAccept(TDMTv &dm, TServiceClient &service, QWidget *parent) : QDialog(parent), m_dm(dm), m_service(service)
{
    setObjectName(QStringLiteral("FrmAccept"));
    setWindowTitle(QStringLiteral("Акцептирование завления"));
    setSizeGripEnabled(true);
    auto *v = new QVBoxLayout(this);

    // The search panel of the payment documents: the panel rule names the criteria.
    m_searchPanel = new QWidget(this);
    m_searchPanel->setObjectName(QStringLiteral("PnlSearch"));
    auto *g = new QGridLayout(m_searchPanel);
    g->addWidget(new QLabel(QStringLiteral("№ платежки с:"), m_searchPanel), 0, 0);
    g->addWidget(edit(m_searchPanel, "doc_number_from"), 0, 1);
    g->addWidget(new QLabel(QStringLiteral("по:"), m_searchPanel), 0, 2);
    g->addWidget(edit(m_searchPanel, "doc_number_till"), 0, 3);
    g->addWidget(new QLabel(QStringLiteral("Дата перечисления с:"), m_searchPanel), 1, 0);
    // The two date edits differ only in name and column; the name is the criterion the panel rule
    // sends.
    for (const auto &[name, column] : {std::pair{"RECEIPT_DATE_FROM", 1}, std::pair{"RECEIPT_DATE_TILL", 3}}) {
        auto *date = new TDateEdit(m_searchPanel);
        date->setObjectName(QLatin1String(name));
        installKeyFilter(date, TKeyFilterKind::Date);
        g->addWidget(date, 1, column);
    }
    g->addWidget(new QLabel(QStringLiteral("по:"), m_searchPanel), 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Сумма платежа с:"), m_searchPanel), 2, 0);
    g->addWidget(edit(m_searchPanel, "payment_sum_from"), 2, 1);
    g->addWidget(new QLabel(QStringLiteral("по:"), m_searchPanel), 2, 2);
    g->addWidget(edit(m_searchPanel, "PAYMENT_SUM_TILL"), 2, 3);
    m_predecessor = new QCheckBox(QStringLiteral("Платежи правопредшественников"), m_searchPanel);
    m_predecessor->setObjectName(QStringLiteral("PAYMENT_PREDECESSOR"));
    g->addWidget(m_predecessor, 3, 0, 1, 2);
    auto *searchBar = new QHBoxLayout;
    QPushButton *search = button(this, "BtnSearch", QStringLiteral("Поиск"));
    QPushButton *clear = button(this, "BtnClear", QStringLiteral("Очистить"));
    QPushButton *refresh = button(this, "BtnUpdatePayments", QStringLiteral("Обновить платежи"));
    searchBar->addWidget(m_searchPanel, 1);
    auto *searchButtons = new QVBoxLayout;
    searchButtons->addWidget(search);
    searchButtons->addWidget(clear);
    searchButtons->addWidget(refresh);
    searchButtons->addStretch(1);
    searchBar->addLayout(searchButtons);
    v->addLayout(searchBar);

    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("TabPayments"));
    m_tabs->addTab(QStringLiteral("Основные платежи"));
    m_tabs->addTab(QStringLiteral("Платежи по пени и штрафам"));
    v->addWidget(m_tabs);
    m_docs = gridView(this, kDocsGrid);
    m_docsCtl = new TGridController(m_docs, kDocsGrid, dm, this);
    m_docsCtl->setTitleClickSort(false);
    v->addWidget(m_docs, 2);

    auto *commands = new QHBoxLayout;
    m_attach = button(this, "BtnAttach", QStringLiteral("Прикрепить платеж"));
    m_change = button(this, "BtnChangeSum", QStringLiteral("Изменить сумму"));
    m_delete = button(this, "BtnDelete", QStringLiteral("Удалить"));
    commands->addWidget(m_attach);
    commands->addWidget(m_change);
    commands->addWidget(m_delete);
    commands->addStretch(1);
    v->addLayout(commands);

    m_links = gridView(this, kLinksGrid);
    m_linksCtl = new TGridController(m_links, kLinksGrid, dm, this);
    m_linksCtl->setTitleClickSort(false);
    m_purposeAction = m_linksCtl->menu()->addAction(QStringLiteral("Основание для списания"));
    m_purposeAction->setObjectName(QStringLiteral("ActPaymentPurpose"));
    v->addWidget(m_links, 1);

    auto *totals = new QGridLayout;
    for (int i = 0; i < 6; ++i) {
        // Each group takes three rows of three columns; for example, i = 4 (excise by payments)
        // goes to row 1, columns 3 to 5.
        const int row = i % 3, column = (i / 3) * 3;
        totals->addWidget(new QLabel(QString::fromUtf8(kTotalCaptions[i]), this), row, column);
        auto *value = new QLabel(QStringLiteral("0.00"), this);
        value->setObjectName(QStringLiteral("Lb_") + QLatin1String(kTotals[i]));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        totals->addWidget(value, row, column + 1);
        // Created with the current m_currency; SetDeclarationCurrency rewrites these labels when
        // the declaration's currency arrives.
        auto *currency = new QLabel(m_currency, this);
        currency->setObjectName(QStringLiteral("LbCurrency_") + QLatin1String(kTotals[i]));
        totals->addWidget(currency, row, column + 2);
        m_totals << value;
        m_currencyLabels << currency;
    }
    v->addLayout(totals);

    auto *bar = new QHBoxLayout;
    m_accept = button(this, "acceptButton", QStringLiteral("Утвердить"));
    QPushButton *close = button(this, "BtnClose", QStringLiteral("Закрыть"));
    bar->addStretch(1);
    bar->addWidget(m_accept);
    bar->addWidget(close);
    v->addLayout(bar);
    // Signing needs the signature library.
    m_accept->setVisible(m_dm.DigSign() && m_dm.DigSign()->available());

    connect(search, &QPushButton::clicked, this, &TFrmAccept::LoadPaymentDocs);
    connect(clear, &QPushButton::clicked, this, &TFrmAccept::ClearSearch);
    connect(refresh, &QPushButton::clicked, this, &TFrmAccept::RefreshPayments);
    // Switching tabs runs a new search, with type_payment_codes set to 1 on the penalties tab.
    connect(m_tabs, &QTabBar::currentChanged, this, &TFrmAccept::LoadPaymentDocs);
    connect(m_attach, &QPushButton::clicked, this, &TFrmAccept::AttachPayment);
    connect(m_change, &QPushButton::clicked, this, &TFrmAccept::ChangeSum);
    connect(m_delete, &QPushButton::clicked, this, &TFrmAccept::RemoveLink);
    connect(m_accept, &QPushButton::clicked, this, &TFrmAccept::AcceptButtonClick);
    // Closing goes through the done() override, so the grid layouts are saved on this path too.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_purposeAction, &QAction::triggered, this, &TFrmAccept::ShowPaymentPurpose);
    resize(980, 700);
}

TFrmAccept::~TFrmAccept() = default;

void TFrmAccept::SetDeclarationCurrency(const QString &currency)
{
    // Only "BYR" or its code "974" gives BYR; any other value gives BYN.
    m_currency = currency == u"BYR" || currency == u"974" ? QStringLiteral("BYR") : QStringLiteral("BYN");
    for (QLabel *l : m_currencyLabels)
        l->setText(m_currency);
}

QString TFrmAccept::params(const QList<std::pair<QString, QString>> &elements) const
{
    return PaymentParams(m_dm.UserId(), elements);
}

void TFrmAccept::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Show events from the window system are skipped, so the data is reloaded only when the
    // program itself shows the dialog.
    if (event->spontaneous())
        return;
    // The predecessor box is cleared before the first search, so each showing starts without the
    // predecessors' payments.
    m_predecessor->setChecked(false);
    reloadAll();
    m_docsCtl->loadRowColors(TRowColorRule::PaymentDocs);
}

void TFrmAccept::done(int result)
{
    // Saved before QDialog::done on every close path, since accept() and reject() both end here.
    m_docsCtl->saveLayout();
    m_linksCtl->saveLayout();
    QDialog::done(result);
}

void TFrmAccept::reloadAll()
{
    // LoadPaymentInfo comes after the grids, and UpdatePaymentButtons comes last, because the
    // approval button depends on the leftovers that LoadPaymentInfo reads.
    LoadPaymentDocs();
    LoadLinkedPayments();
    LoadPaymentInfo();
    UpdatePaymentButtons();
}

bool TFrmAccept::hasRows(TGridController *grid) const
{
    // A grid counts as having rows only when its view shows rows and its last load left a table
    // with records.
    return grid->proxy()->rowCount() > 0 && (grid == m_docsCtl ? m_docsTable : m_linksTable) != nullptr;
}

QString TFrmAccept::currentValue(TGridController *grid, const QString &field) const
{
    // Reads one field of the grid's current row, or of its first row when none is current; the
    // result is empty when the grid has no rows.
    TLStrItem *item = grid == m_docsCtl ? m_docsTable : m_linksTable;
    if (!item || !hasRows(grid))
        return {};
    QModelIndex index = grid->view()->currentIndex();
    if (!index.isValid())
        index = grid->proxy()->index(0, 0);
    // The view's row is mapped to the source row before the table is positioned, because the
    // proxy's order can differ from the table's. MoveTo leaves the table's current record on that
    // row.
    const QModelIndex source = grid->proxy()->mapToSource(index);
    TMemTable &t = item->MemTable();
    if (!source.isValid() || !t.MoveTo(source.row()))
        return {};
    return t.Value(field).trimmed();
}

void TFrmAccept::LoadPaymentDocs()
{
    // type_payment_codes is 1 on the penalties tab and 0 on the main one.
    TParamsDocument p;
    p.add(QStringLiteral("user_id"), m_dm.UserId())
        .add(QStringLiteral("declaration_id"), DeclarationId)
        .add(QStringLiteral("type_payment_codes"), m_tabs->currentIndex() == 1 ? QStringLiteral("1") : QStringLiteral("0"));
    TParamsDocument search(QStringLiteral("search"));
    QString error;
    // If the criteria cannot be turned into XML, the search stops with that message and nothing is
    // sent.
    if (!PanelToXml(search.root(), m_searchPanel, false, false, &error)) {
        ShowMsg(error, TMsgKind::Error);
        return;
    }
    // The answer is written into the paymentdocs slot of the data module's tree, which
    // ShowXmlInGrid then reads.
    TServiceAnswer answer(m_dm.XmlTree().ItemByName(kDocsSlot));
    const int status = runBusy(QString(), [&] {
        return m_service.Call(Op::getPaymentDocsForUnp, {search.toString(false), p.toString()}, answer);
    });
    if (failed(status))
        return; // the grid keeps its rows
    // The zero WRITTEN_OUT_SUM_1 is added to the tree before the grid is built, and DomChanged
    // then signals that the item's XML has changed.
    addBynRemainder(answer.item().Xml().document_element());
    answer.item().DomChanged();
    TLStrItem *item = nullptr;
    try {
        // The mapping can throw; in that case the message is shown and the grid and pointers stay
        // as they were.
        ShowXmlInGrid(m_dm.XmlToDs(), kDocsSlot, QStringLiteral("result"), kDocsGrid, &item);
    } catch (const std::exception &e) {
        ShowMsg(QString::fromUtf8(e.what()), TMsgKind::Error);
        return;
    }
    // The proxy gets the table only when its source model differs, so a repeated search does not
    // reset a source that is already the same.
    if (item && m_docsCtl->proxy()->sourceModel() != item->DataSMt())
        m_docsCtl->setTable(item);
    // A result with no records leaves m_docsTable null, which hasRows and currentValue treat as an
    // empty grid.
    m_docsTable = item && item->MemTable().RecordCount() > 0 ? item : nullptr;
    if (m_docsTable) {
        m_docs->setCurrentIndex(m_docsCtl->proxy()->index(0, 0));
        // Connected after each load with UniqueConnection: the selection model may be new after
        // setTable, and a repeated connection to the same model is not added twice.
        connect(m_docs->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TFrmAccept::paymentDocRowChanged,
                Qt::UniqueConnection);
    }
    UpdatePaymentButtons();
}

void TFrmAccept::LoadLinkedPayments()
{
    TServiceAnswer answer(m_dm.XmlTree().ItemByName(kLinksSlot));
    const QString p = params({{QStringLiteral("declaration_id"), DeclarationId}});
    const int status = runBusy(QString(), [&] {
        return m_service.Call(Op::getAllPaymentsToDeclaration, {QStringLiteral("<search/>"), p}, answer);
    });
    if (failed(status))
        return;
    TLStrItem *item = nullptr;
    try {
        ShowXmlInGrid(m_dm.XmlToDs(), kLinksSlot, QStringLiteral("result"), kLinksGrid, &item);
    } catch (const std::exception &e) {
        ShowMsg(QString::fromUtf8(e.what()), TMsgKind::Error);
        return;
    }
    if (item && m_linksCtl->proxy()->sourceModel() != item->DataSMt())
        m_linksCtl->setTable(item);
    m_linksTable = item && item->MemTable().RecordCount() > 0 ? item : nullptr;
    if (m_linksTable) {
        m_links->setCurrentIndex(m_linksCtl->proxy()->index(0, 0));
        connect(m_links->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TFrmAccept::linkRowChanged,
                Qt::UniqueConnection);
    }
    // Called directly so the purpose action is updated even when the table is empty and no row
    // change is signalled.
    linkRowChanged();
    UpdatePaymentButtons();
}

void TFrmAccept::LoadPaymentInfo()
{
    TServiceAnswer answer;
    const QString p = params({{QStringLiteral("declaration_id"), DeclarationId}});
    const int status =
        runBusy(QString(), [&] { return m_service.Call(Op::getPaymentInfo, {QStringLiteral("<search/>"), p}, answer); });
    if (failed(status))
        return;
    // The pointers follow kTotals, so values[i] is read from the field named kTotals[i] and shown
    // in m_totals[i].
    double *values[] = {&NdsSumAll, &NdsSumAccepted, &NdsSumLeft, &ExciseSumAll, &ExciseSumAccepted, &ExciseSumLeft};
    for (int i = 0; i < 6; ++i) {
        const QString text = answer.value(QString::fromLatin1(kTotals[i])).trimmed();
        if (text.isEmpty())
            continue; // the label keeps what it showed
        *values[i] = toDouble(text);
        // Example: "1234.5" is stored as 1234.5 and shown through CentsText.
        m_totals[i]->setText(CentsText(*values[i]));
    }
    const QString currency = answer.value(u"currency");
    if (!currency.isEmpty())
        SetDeclarationCurrency(currency);
}

bool TFrmAccept::CheckPaymentAccount()
{
    TServiceAnswer answer;
    const QString p = params({{QStringLiteral("declaration_id"), DeclarationId}});
    const int status = runBusy(QString(), [&] {
        return m_service.Call(Op::checkForPaymentAccount, {QStringLiteral("<search/>"), p}, answer);
    });
    if (failed(status))
        return false;
    // An information text in the answer means the check did not pass: it is shown as a warning and
    // false is returned.
    if (const QString info = answer.takeInfo(); !info.isEmpty()) {
        ShowMsg(info, TMsgKind::Warning);
        return false;
    }
    return true;
}

void TFrmAccept::UpdatePaymentButtons()
{
    paymentDocRowChanged();
    const bool links = hasRows(m_linksCtl);
    m_change->setEnabled(links);
    m_delete->setEnabled(links);
    // Approval is allowed to a user with function 9 whatever the leftovers; other users get it
    // only when both the VAT and excise leftovers round to zero cents.
    m_accept->setEnabled(m_dm.userHasFunction(9) || (NoLeftover(NdsSumLeft) && NoLeftover(ExciseSumLeft)));
}

void TFrmAccept::paymentDocRowChanged()
{
    // A row whose PA is "0" is a deleted payment document, which cannot be attached.
    m_attach->setEnabled(hasRows(m_docsCtl) && currentValue(m_docsCtl, QStringLiteral("PA")) != u"0");
}

void TFrmAccept::linkRowChanged()
{
    m_purposeAction->setEnabled(!currentValue(m_linksCtl, QStringLiteral("PAYMENT_PURPOSE")).isEmpty());
}

void TFrmAccept::AttachPayment()
{
    // Rows first: a grid without payment documents has no PA to look at.
    if (!hasRows(m_docsCtl))
        return;
    if (currentValue(m_docsCtl, QStringLiteral("PA")) == u"0") {
        ShowMsg(QStringLiteral("Невозможно прикрепить удаленный платеж"), TMsgKind::Information);
        return;
    }
    const bool penalties = m_tabs->currentIndex() == 1;
    TFrmAddPaydoc dialog(this);
    dialog.ChangeMode = false;
    dialog.ShowReason(penalties);
    dialog.SetCaptionText(QStringLiteral("Прикрепление платежа №") + currentValue(m_docsCtl, QStringLiteral("doc_number")));
    dialog.SetCurrency(m_currency);
    // payment_type "1" draws on the VAT leftover; any other value draws on the excise one.
    const bool vat = currentValue(m_docsCtl, QStringLiteral("payment_type")) == u"1";
    const double leftover = vat ? NdsSumLeft : ExciseSumLeft;
    const double available = AvailablePaymentSum(currentValue(m_docsCtl, QStringLiteral("CUR_CODE")),
                                                 toDouble(currentValue(m_docsCtl, QStringLiteral("WRITTEN_OUT_SUM"))),
                                                 toDouble(currentValue(m_docsCtl, QStringLiteral("WRITTEN_OUT_SUM_1"))),
                                                 m_currency == u"BYN");
    // Example: a 974 document with WRITTEN_OUT_SUM 1250000 in a BYN declaration has 125.00
    // available; with a VAT leftover of 80.00, at most 80.00 can be linked.
    dialog.MaxSum = MaxLinkSum(available, leftover);
    const QString docId = currentValue(m_docsCtl, QStringLiteral("id"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The currency code follows the currency the dialog ends with: 933 for BYN, 974 otherwise.
    const QString currencyCode = dialog.Currency() == u"BYN" ? QStringLiteral("933") : QStringLiteral("974");
    // The reason goes as the cleaning left it: it is escaped there already.
    const QString reason = penalties ? CleanPaymentReason(dialog.Reason()) : QString();
    // Built as text: the ids are escaped here, the sum and the code are inserted as they are, and
    // the reason is inserted as CleanPaymentReason returned it.
    const QString p = QStringLiteral("<params><user_id>%1</user_id><declaration_id>%2</declaration_id><paymentdoc_id>%3</paymentdoc_id>"
                                     "<written_out_sum>%4</written_out_sum><currency_code>%5</currency_code>"
                                     "<payment_purpose>%6</payment_purpose></params>")
                          .arg(XmlEscape(m_dm.UserId()), XmlEscape(DeclarationId), XmlEscape(docId),
                               PaymentSumText(dialog.ResultSum), currencyCode, reason);
    TServiceAnswer answer;
    // Whatever the call returns, any information text is shown and the window reloads, so the
    // grids and totals reflect the service's state.
    runBusy(QString(), [&] { return m_service.Call(Op::addPaymentToDeclaration, {QStringLiteral("<search/>"), p}, answer); });
    if (const QString info = answer.takeInfo(); !info.isEmpty())
        ShowMsg(info, TMsgKind::Warning);
    reloadAll();
}

void TFrmAccept::ChangeSum()
{
    if (!hasRows(m_linksCtl))
        return;
    if (currentValue(m_linksCtl, QStringLiteral("PA")) == u"0") {
        ShowMsg(QStringLiteral("Невозможно изменить сумму для удаленного платежа"), TMsgKind::Information);
        return;
    }
    TFrmAddPaydoc dialog(this);
    dialog.ChangeMode = true;
    dialog.SetCaptionText(QStringLiteral("Изменение суммы платежа №") + currentValue(m_linksCtl, QStringLiteral("DOC_NUMBER")));
    dialog.SetCurrency(m_currency);
    const QString purpose = currentValue(m_linksCtl, QStringLiteral("PAYMENT_PURPOSE"));
    // The reason field appears only for a link that has a purpose, and it is prefilled with that
    // purpose.
    dialog.ShowReason(!purpose.isEmpty(), purpose, true);
    dialog.SetStartText(currentValue(m_linksCtl, QStringLiteral("PAY_SUM")));
    const QString linkId = currentValue(m_linksCtl, QStringLiteral("ID"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The currency code comes from the window's currency, not from the dialog's.
    const QString p = params({{QStringLiteral("paymenttodecl_id"), linkId},
                              {QStringLiteral("written_out_sum"), PaymentSumText(dialog.ResultSum)},
                              {QStringLiteral("currency_code"), m_currency == u"BYN" ? QStringLiteral("933") : QStringLiteral("974")}});
    TServiceAnswer answer;
    runBusy(QString(), [&] { return m_service.Call(Op::modifyPaymentToDeclarationSum, {p}, answer); });
    if (const QString info = answer.takeInfo(); !info.isEmpty())
        ShowMsg(info, TMsgKind::Warning);
    reloadAll();
}

void TFrmAccept::RemoveLink()
{
    if (!hasRows(m_linksCtl))
        return;
    const QString question = QStringLiteral("Удалить прикрепленный платеж №") + currentValue(m_linksCtl, QStringLiteral("DOC_NUMBER"))
                             + QStringLiteral(" на сумму ") + currentValue(m_linksCtl, QStringLiteral("PAY_SUM")) + QStringLiteral("?");
    // The question names the link's document number and sum; any answer other than Yes leaves the
    // link in place.
    if (ShowMsg(question, TMsgKind::Confirmation, mbYes | mbNo) != mrYes)
        return;
    const QString p = params({{QStringLiteral("paymenttodeclaration_id"), currentValue(m_linksCtl, QStringLiteral("ID"))}});
    TServiceAnswer answer;
    runBusy(QString(), [&] { return m_service.Call(Op::deletePaymentToDeclaration, {QStringLiteral("<search/>"), p}, answer); });
    if (const QString info = answer.takeInfo(); !info.isEmpty())
        ShowMsg(info, TMsgKind::Warning);
    reloadAll();
}

void TFrmAccept::RefreshPayments()
{
    TFrmUpdatePayments dialog(m_service, m_dm.UserId(), this);
    // Once the refresh dialog closes, whatever its result, the payment documents are searched
    // again.
    dialog.SetUnp(PayerUnp, true);
    dialog.exec();
    LoadPaymentDocs();
}

void TFrmAccept::ClearSearch()
{
    // Clears all the criteria, the predecessor box included, but runs no search, so the grid keeps
    // the last results.
    ClearPnl(m_searchPanel);
    m_predecessor->setChecked(false);
}

void TFrmAccept::ShowPaymentPurpose()
{
    const QString purpose = currentValue(m_linksCtl, QStringLiteral("PAYMENT_PURPOSE"));
    // The action is disabled when there is no purpose, and an empty purpose still shows no box.
    if (purpose.isEmpty())
        return;
    QMessageBox box(QMessageBox::Information, QStringLiteral("Основание для списания:"), purpose, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("MsgPaymentPurpose"));
    box.exec();
}

void TFrmAccept::AcceptButtonClick()
{
    QString question = QStringLiteral("Утвердить документ?");
    // With a leftover, only a user with function 9 may approve, and the question then warns that
    // the declaration is not covered by payments.
    if (!NoLeftover(NdsSumLeft) || !NoLeftover(ExciseSumLeft)) {
        if (!m_dm.userHasFunction(9)) {
            ShowMsg(QStringLiteral("Нет прав на утверждение документов без платежей"), TMsgKind::Error);
            return;
        }
        question = QStringLiteral("Заявление не закреплено платежами. \n\r") + question;
    }
    if (ShowMsg(question, TMsgKind::Confirmation, mbYes | mbNo) != mrYes)
        return;
    TAcceptanceSignatures s;
    // Signing comes before the service call, and its work runs through runBusyVoid. When
    // SignAcceptance returns false, nothing is sent.
    if (!SignAcceptance(m_dm, m_service, DeclarationId, QStringLiteral("1"), PresentType, s,
                        [](const std::function<void()> &work) { runBusyVoid(QString(), work); }))
        return;
    // The current payment document's id goes along; when no documents were found it is empty.
    const QString p = AcceptDocumentParams(m_dm.UserId(), DeclarationId,
                                           {{QStringLiteral("paymentdoc_id"), currentValue(m_docsCtl, QStringLiteral("id"))}});
    TServiceAnswer answer;
    const int status = runBusy(QString(), [&] {
        return m_service.Call(Op::acceptDocument, {s.signedXml, s.signature, s.notificationXml, s.notificationSignature, p}, answer);
    });
    if (failed(status))
        return; // the window stays open
    if (const QString info = answer.takeInfo(); !info.isEmpty())
        ShowMsg(info, TMsgKind::Warning);
    // The inspector's name and post are replaced only when the answer carries them.
    if (const QString name = answer.value(u"p2_inspector_name"); !name.isEmpty())
        InspectorName = name;
    if (const QString post = answer.value(u"p2_inspector_post"); !post.isEmpty())
        InspectorPost = post;
    ShowMsg(QStringLiteral("Документ утвержден."), TMsgKind::Information);
    // All command buttons are disabled before the search row is refreshed and the dialog accepted.
    for (QPushButton *b : {m_accept, m_attach, m_change, m_delete})
        b->setEnabled(false);
    // RefreshSearchRow is optional; when set, it receives the declaration id.
    if (RefreshSearchRow)
        RefreshSearchRow(DeclarationId);
    accept();
}

} // namespace velaris::gui
