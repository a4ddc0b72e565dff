/*
 * Records how the payer was notified of the decision on one declaration and prints the notice.
 * Execute fills the type list from getNotificationCl and then runs the dialog. "Сформировать" goes
 * through create(), which checks the type and the date, records the notification through the
 * static AddNotification, and then exports the notice from the print data given at construction.
 * Because AddNotification takes the service as an argument, it can also be called without a
 * window.
 */
#include "payer/gui/NotificationWindow.h"

#include "base/AppHome.h"
#include "base/DataModule.h"
#include "common/DateText.h"
#include "common/Messenger.h"
#include "controls/BusyCall.h"
#include "controls/DateEdit.h"
#include "payer/PayerMessages.h"
#include "service/ServiceCall.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velaris::gui {

TFrmNotificatin::TFrmNotificatin(TDMTv &dm, TServiceClient &service, const QString &declarationId,
                                 payer::TNotificationPrintInput print, QWidget *parent)
    : QDialog(parent), m_dm(dm), m_service(service), m_declarationId(declarationId), m_print(std::move(print))
{
    setObjectName(QStringLiteral("FrmNotificatin"));
    setWindowTitle(QStringLiteral("Формирование уведомления"));
    auto *form = new QFormLayout;
    m_date = new TDateEdit(this);
    m_date->setObjectName(QStringLiteral("DateNotification"));
    m_date->setDate(QDate::currentDate());
    form->addRow(QStringLiteral("Дата уведомления:"), m_date);
    m_type = new QComboBox(this);
    m_type->setObjectName(QStringLiteral("TypeNotification"));
    m_type->setMinimumWidth(360);
    form->addRow(QStringLiteral("Тип уведомления:"), m_type);

    auto *create = new QPushButton(QStringLiteral("Сформировать"), this);
    create->setObjectName(QStringLiteral("BtnCreate"));
    auto *exit = new QPushButton(QStringLiteral("Выход"), this);
    exit->setObjectName(QStringLiteral("BtnExit"));
    connect(create, &QPushButton::clicked, this, &TFrmNotificatin::create);
    connect(exit, &QPushButton::clicked, this, [this] { done(mrCancel); });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(create);
    buttons->addWidget(exit);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
}

int TFrmNotificatin::Execute()
{
    // Reset on every Execute, so a reused window again proposes today rather than the date typed
    // last time.
    m_date->setDate(QDate::currentDate());
    TServiceAnswer answer;
    if (failed(runBusy(QString(), [&] { return m_service.Call(Op::getNotificationCl, {}, answer); })))
        return mrNo;
    // Cleared first; otherwise a second Execute would list every type twice.
    m_type->clear();
    for (const auto &[code, name] : payer::NotificationTypes(answer.text()))
        m_type->addItem(payer::NotificationItem(code, name));
    // With no type to choose, the window is never shown and the caller gets mrCancel, as if the
    // user had left.
    if (m_type->count() == 0)
        return mrCancel;
    // No type is preselected, so create() refuses until the user picks one.
    m_type->setCurrentIndex(-1);
    TArrowCursorDuringDialog arrow;
    return exec();
}

bool TFrmNotificatin::AddNotification(TServiceClient &service, const QString &declarationId, const QString &isoDate,
                                      const QString &type)
{
    TServiceAnswer answer;
    QString error;
    // cfQuiet together with an error string lets this method choose what to show: a lost
    // connection gets the common connection text, the already-notified error gets nothing, and any
    // other error gets its own text.
    const int status = runBusy(QString(), [&] {
        return service.Call(Op::addNotification, {payer::NotificationRequest(declarationId, isoDate, type)}, answer, cfQuiet,
                            &error);
    });
    if (failed(status)) {
        if (unreachable(status))
            ShowMsg(kConnectionErrorText, TMsgKind::Error);
        else if (error != payer::kAlreadyNotified)
            ShowMsg(error, TMsgKind::Error);
        return false;
    }
    const QString result = payer::ResultText(answer.text());
    // A result text does not make the call fail: it is shown as a warning and true is still
    // returned.
    if (!result.isEmpty())
        ShowMsg(result, TMsgKind::Warning);
    return true;
}

void TFrmNotificatin::create()
{
    if (m_type->currentIndex() < 0) {
        ShowMsg(QStringLiteral("Выберите тип уведомления"), TMsgKind::Warning);
        m_type->setFocus();
        return;
    }
    // The typed text is normalised before the date is read, so what the user typed is checked, not
    // only a date that was picked.
    m_date->normaliseTyped();
    const QDate date = m_date->date();
    if (!date.isValid()) {
        ShowMsg(QStringLiteral("Неверная дата"), TMsgKind::Error);
        m_date->setFocus();
        return;
    }
    // The date goes in the XML form, and the type goes as the code recovered from the item text
    // that NotificationItem built. A refusal, the already-notified case included, closes the
    // window with mrNo.
    if (!AddNotification(m_service, m_declarationId, DateString(date, TDateForm::Xml), payer::NotificationCode(m_type->currentText()))) {
        done(mrNo);
        return;
    }
    QString error;
    // The notification is already recorded at this point. A failed export, signalled by an empty
    // path, only shows its error, and the window still closes with mrOk.
    if (payer::ExportNotification(payer::NotificationValues(m_print), m_dm.dataFolder(), privateTempFolder(), true, error)
            .isEmpty())
        ShowMsg(error, TMsgKind::Error);
    done(mrOk);
}

} // namespace velaris::gui
