/*
 * A modal dialog that takes a year and a payer number, checks them with CheckUpdatePayments and
 * sends the updatePayments operation to the server. The constructor builds the form with the year
 * preset to the current one. SetUnp may fill and lock the payer field before the dialog is shown.
 * UpdateClicked runs the checks and then the call, and the close button accepts the dialog without
 * calling anything.
 */
#include "payments/gui/UpdatePaymentsWindow.h"

#include "common/Messenger.h"
#include "controls/BusyCall.h"
#include "payments/PaymentCalls.h"
#include "service/ServiceCall.h"

#include <QDate>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace velaris::gui {

TFrmUpdatePayments::TFrmUpdatePayments(TServiceClient &service, const QString &userId, QWidget *parent)
    : QDialog(parent), m_service(service), m_userId(userId)
{
    setObjectName(QStringLiteral("FrmUpdatePayments"));
    setWindowTitle(QStringLiteral("Обновление платежей из РН"));
    auto *form = new QFormLayout(this);
    m_year = new QLineEdit(QString::number(QDate::currentDate().year()), this);
    m_year->setObjectName(QStringLiteral("TABLE_YEAR"));
    // The year field takes at most four characters.
    m_year->setMaxLength(4);
    m_unp = new QLineEdit(this);
    m_unp->setObjectName(QStringLiteral("UNP"));
    form->addRow(QStringLiteral("Год:"), m_year);
    form->addRow(QStringLiteral("УНП:"), m_unp);
    auto *bar = new QHBoxLayout;
    auto *update = new QPushButton(QStringLiteral("Обновить"), this);
    update->setObjectName(QStringLiteral("BtnUpdate"));
    auto *close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("BtnClose"));
    bar->addStretch(1);
    bar->addWidget(update);
    bar->addWidget(close);
    form->addRow(bar);
    connect(update, &QPushButton::clicked, this, &TFrmUpdatePayments::UpdateClicked);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

void TFrmUpdatePayments::SetUnp(const QString &unp, bool locked)
{
    m_unp->setText(unp);
    // With locked set, the payer number can no longer be edited, but UpdateClicked still reads and
    // checks it.
    m_unp->setReadOnly(locked);
}

void TFrmUpdatePayments::UpdateClicked()
{
    // The current year is passed in so the check can compare the entered year against it. Any
    // non-empty message stops the update, and the error flag only chooses between the Error and
    // Information message kinds.
    const TUpdatePaymentsCheck check = CheckUpdatePayments(m_year->text(), m_unp->text(), QDate::currentDate().year());
    if (!check.message.isEmpty()) {
        ShowMsg(check.message, check.error ? TMsgKind::Error : TMsgKind::Information);
        (check.field == u"UNP" ? m_unp : m_year)->setFocus();
        // Focus goes to the payer field when the check names "UNP" and to the year field in every
        // other case.
        return;
    }
    // The request document has the root "result" and holds the trimmed payer number as "inn" and
    // the trimmed year as "year".
    TParamsDocument doc(QStringLiteral("result"));
    doc.add(QStringLiteral("inn"), m_unp->text().trimmed()).add(QStringLiteral("year"), m_year->text().trimmed());
    TServiceAnswer answer;
    const int status = runBusy(QString(), [&] { return m_service.Call(Op::updatePayments, {doc.toString()}, answer); });
    // Only the status is examined; the answer's content is not read, and a failure ends here
    // without the success message.
    if (failed(status))
        return;
    ShowMsg(QStringLiteral("Обновление платежей выполнено."), TMsgKind::Warning);
}

} // namespace velaris::gui
