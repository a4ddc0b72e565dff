/*
 * A dialog in which the signed-in user changes their own password: three masked fields, a strength
 * line that follows every change of the new password, and a reason label that setFirstSignIn can
 * show. change checks the input locally, then sends the old and new passwords to the
 * changeUserPassword operation; only a successful answer closes the dialog with accept, and on
 * failure everything typed stays.
 */
#include "admin/ChangePasswordDialog.h"

#include "base/UserAdmin.h"
#include "common/Messenger.h"
#include "controls/BusyCall.h"
#include "service/ServiceCall.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velaris::gui {

TfChPsw::TfChPsw(TServiceClient &service, QWidget *parent) : QDialog(parent), m_service(service)
{
    setObjectName(QStringLiteral("fChPsw"));
    setWindowTitle(QStringLiteral("Изменение пароля"));
    auto *layout = new QVBoxLayout(this);
    m_reason = new QLabel(this);
    m_reason->setObjectName(QStringLiteral("LblReason"));
    m_reason->setWordWrap(true);
    m_reason->hide();
    layout->addWidget(m_reason);
    auto *form = new QFormLayout;
    // Every field is masked and added to the form in call order.
    const auto field = [this, form](const char *name, const QString &label) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setEchoMode(QLineEdit::Password);
        form->addRow(label, e);
        return e;
    };
    m_old = field("EdOldPassword", QStringLiteral("Старый пароль:"));
    m_new = field("EdNewPassword", QStringLiteral("Новый пароль:"));
    m_new2 = field("EdNewPassword2", QStringLiteral("Новый пароль (подтверждение):"));
    layout->addLayout(form);
    m_strength = new QLabel(this);
    m_strength->setObjectName(QStringLiteral("LblStrength"));
    layout->addWidget(m_strength);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *ok = new QPushButton(QStringLiteral("Изменить"), this);
    ok->setObjectName(QStringLiteral("BtnChange"));
    ok->setDefault(true);
    auto *close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("BtnClose"));
    close->setAutoDefault(false);
    buttons->addWidget(ok);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &TfChPsw::change);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Every change of the new password, typed or pasted, updates the line.
    connect(m_new, &QLineEdit::textChanged, this, &TfChPsw::updateStrength);
    setMinimumWidth(420);
}

void TfChPsw::setFirstSignIn(bool on)
{
    // The text is set on every call; only the label's visibility depends on on.
    m_reason->setText(QStringLiteral("Пароль выдан при создании пользователя. Задайте свой пароль: до его смены работа с сервером невозможна."));
    m_reason->setVisible(on);
}

void TfChPsw::updateStrength()
{
    m_strength->setText(PasswordStrengthText(PasswordStrength(m_new->text())));
}

void TfChPsw::change()
{
    // Every check runs on the text that is sent: trimmed.
    const QString oldPassword = m_old->text().trimmed();
    const QString newPassword = m_new->text().trimmed();
    // The checks run in a fixed order: old password, new password, confirmation, length; the first
    // failure stops and focuses the field concerned.
    if (oldPassword.isEmpty()) {
        ShowMsg(QStringLiteral(" Не задан старый пароль."), TMsgKind::Warning);
        m_old->setFocus();
        return;
    }
    if (newPassword.isEmpty()) {
        ShowMsg(QStringLiteral(" Не задан новый пароль."), TMsgKind::Warning);
        m_new->setFocus();
        return;
    }
    // On a mismatch both new fields and the strength line are cleared, so the user types the pair
    // again.
    if (newPassword != m_new2->text().trimmed()) {
        ShowMsg(QStringLiteral(" Несоответствие нового пароля."), TMsgKind::Warning);
        m_new->clear();
        m_new2->clear();
        m_strength->clear();
        m_new->setFocus();
        return;
    }
    // The length is counted after trimming: "  abc1234  " has 7 characters left and is refused.
    if (newPassword.size() < 8) {
        ShowMsg(QStringLiteral("Длина пароля должна быть не менее 8 символов."), TMsgKind::Warning);
        m_new->setFocus();
        return;
    }
    // The user id goes with both passwords in one parameter text, and the server checks the old
    // one.
    const QString params = TextParams({{QStringLiteral("user_id"), m_service.userId()},
                                       {QStringLiteral("old_password"), oldPassword},
                                       {QStringLiteral("new_password"), newPassword}});
    TServiceAnswer answer;
    const int status = runBusy(QString(), [&] { return m_service.Call(Op::changeUserPassword, {params}, answer); });
    if (failed(status))
        return; // the error is shown; the dialog stays with what was typed
    ShowMsg(QStringLiteral("Пароль изменен."), TMsgKind::Confirmation, mbOK);
    accept();
}

} // namespace velaris::gui
