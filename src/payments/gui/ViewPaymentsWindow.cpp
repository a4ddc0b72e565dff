/*
 * Shows, read only, the payments linked to one declaration. ShowLinkedPayments first asks
 * HasLinkedPayments and opens the window only when there are some. exec runs LoadPayments before
 * showing the window. LoadPayments calls getAllPaymentsToDeclaration, rebuilds the data module's
 * paydeclmd memory table, fills it from the XML answer and binds it to the grid controller.
 * DeclarationId must be set before exec, because LoadPayments sends it.
 */
#include "payments/gui/ViewPaymentsWindow.h"

#include "base/DataModule.h"
#include "common/Messenger.h"
#include "controls/BusyCall.h"
#include "document/LList.h"
#include "grid/GridView.h"
#include "payments/PaymentCalls.h"
#include "service/ServiceCall.h"

#include <QDate>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace velaris::gui {

namespace {

// The data module's list holds this table under this name, so every load redefines and refills the
// same table.
const QString kTable = QStringLiteral("paydeclmd");
const QString kGrid = QStringLiteral("GrdPayments");
const QString kNoPayments = QStringLiteral("Нет прикрепленных платежей");

// The fields of the table with their widths (PA an integer).
const struct {
    const char *name;
    // A zero width makes the field numeric ("PA, N, 0"). Any other width is a character field's
    // length, so {"DOC_ID", 14} gives "DOC_ID, C, 14".
    int width;
} kFields[] = {
    {"ID", 100}, {"ID_PAY_DOC", 255}, {"ID_DECL", 255}, {"DOC_ID", 14}, {"DOC_NUMBER", 20}, {"PAYMENT_SUM", 100},
    {"PAY_SUM", 255}, {"PAY_SUM_NDS", 255}, {"PAY_SUM_EXCISE", 255}, {"WRITTEN_OUT_SUM", 100}, {"SUM_LEFT", 255},
    {"NDS_EXCISE_FLAG", 255}, {"NDS_EXCISE", 255}, {"RECEIPT_DATE", 255}, {"UNP", 100}, {"BANK_CODE_UNP", 255},
    {"DOC_FILL_DATE", 255}, {"CHARGE_OFF_DATE", 255}, {"ACCOUNT", 255}, {"PAYMENT_CODE", 100}, {"BUDGET_ACCOUNT", 255},
    {"DEBITOR_UNP", 255}, {"PA", 0}, {"CUR_CODE", 3}, {"PAYMENT_PURPOSE", 1000},
};

} // namespace

TFrmViewPayments::TFrmViewPayments(TDMTv &dm, TServiceClient &service, QWidget *parent)
    : QDialog(parent), m_dm(dm), m_service(service)
{
    setObjectName(QStringLiteral("FrmViewPayments"));
    setWindowTitle(QStringLiteral("Прикрепленные платежи"));
    setSizeGripEnabled(true);
    auto *v = new QVBoxLayout(this);
    m_grid = new QTableView(this);
    m_grid->setObjectName(kGrid);
    // The grid is not editable and selects whole rows.
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->verticalHeader()->hide();
    m_controller = new TGridController(m_grid, kGrid, dm, this);
    // Sorting by clicking a column title is turned off, so rows keep the server's order.
    m_controller->setTitleClickSort(false);
    v->addWidget(m_grid, 1);
    auto *bar = new QHBoxLayout;
    auto *close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("BtnClose"));
    bar->addStretch(1);
    bar->addWidget(close);
    v->addLayout(bar);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    resize(900, 360);
}

bool TFrmViewPayments::LoadPayments()
{
    TServiceAnswer answer;
    // The parameters carry the data module's user id and the declaration id.
    const QString params = PaymentParams(m_dm.UserId(), {{QStringLiteral("declaration_id"), DeclarationId}});
    const int status = runBusy(QString(), [&] {
        return m_service.Call(Op::getAllPaymentsToDeclaration, {QStringLiteral("<search/>"), params}, answer);
    });
    TLStrItem &item = m_dm.LList().Items().Need(kTable);
    TMemTable &t = item.MemTable();
    // The table is closed, cleared, redefined and reopened before the status is checked. A failed
    // call therefore leaves an empty table with the right fields rather than the rows of a
    // previous declaration.
    t.Close();
    t.ClearFields();
    for (const auto &f : kFields)
        t.AddFieldLine(f.width ? QStringLiteral("%1, C, %2").arg(QLatin1String(f.name)).arg(f.width)
                               : QStringLiteral("%1, N, 0").arg(QLatin1String(f.name)));
    t.Open();
    if (failed(status))
        return false;
    pugi::xml_node result;
    // Walks the top-level nodes from the document element and stops at the first one whose name is
    // "result", ignoring case.
    for (pugi::xml_node n = answer.item().Xml().document_element(); n && !result; n = n.next_sibling())
        if (QByteArray(n.name()).compare("result", Qt::CaseInsensitive) == 0)
            result = n;
    // With no result node, or one with no children, the message is shown and false makes exec
    // return Rejected without opening the window.
    if (!result || !result.first_child()) {
        ShowMsg(kNoPayments, TMsgKind::Information);
        return false;
    }
    for (pugi::xml_node link = result.first_child(); link; link = link.next_sibling()) {
        // Text and other non-element children of the result are skipped, so they add no row.
        if (link.type() != pugi::node_element)
            continue;
        t.Append();
        for (pugi::xml_node f = link.first_child(); f; f = f.next_sibling()) {
            const QString name = QString::fromUtf8(f.name());
            // Child elements whose names are not table fields are ignored.
            if (!t.HasField(name))
                continue;
            QString value = QString::fromUtf8(f.text().get());
            // Values of non-empty fields whose name contains "_DATE" have their first ten
            // characters read as yyyy-MM-dd and rewritten as dd.MM.yyyy. This drops any time part.
            // Text that does not parse stays as it came.
            if (name.toUpper().contains(QLatin1String("_DATE")) && !value.isEmpty()) {
                const QDate d = QDate::fromString(value.left(10), QStringLiteral("yyyy-MM-dd"));
                if (d.isValid())
                    value = d.toString(QStringLiteral("dd.MM.yyyy"));
            }
            t.SetValue(name, value);
        }
        t.Post();
    }
    // The cursor goes back to the first row before the table is bound to the grid.
    t.First();
    m_controller->setTable(&item);
    // Rows are coloured by the PaymentDocs rule.
    m_controller->loadRowColors(TRowColorRule::PaymentDocs);
    return true;
}

int TFrmViewPayments::exec()
{
    if (!LoadPayments())
        return QDialog::Rejected;
    return QDialog::exec();
}

void ShowLinkedPayments(TDMTv &dm, TServiceClient &service, const QString &declarationId, QWidget *parent)
{
    // The check runs under the busy indicator. On Failed the function returns without a message of
    // its own.
    const TLinkedPayments linked =
        runBusy(QString(), [&] { return HasLinkedPayments(service, dm.UserId(), declarationId); });
    if (linked == TLinkedPayments::Failed)
        return;
    if (linked == TLinkedPayments::None) {
        ShowMsg(kNoPayments, TMsgKind::Information);
        return;
    }
    // The window lives on the stack and is destroyed once its modal run ends.
    TFrmViewPayments window(dm, service, parent);
    window.DeclarationId = declarationId;
    window.exec();
}

} // namespace velaris::gui
