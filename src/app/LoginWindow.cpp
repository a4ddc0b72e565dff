/*
 * Asks for a user name and password. The sign-in button is enabled only while both fields hold
 * text, and Enter in either field presses it under the same condition. When the dialog is shown,
 * focus goes to the name field if it is empty, otherwise to the password field.
 */
#include "app/LoginWindow.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace velaris::gui {

TFrmLogin::TFrmLogin(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmLogin"));
    setWindowTitle(QStringLiteral("Присоединение к серверу"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("EdUserName"));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("EdPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Имя:"), m_name);
    form->addRow(QStringLiteral("Пароль:"), m_password);
    layout->addLayout(form);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_ok = new QPushButton(QStringLiteral("Присоединиться"), this);
    m_ok->setObjectName(QStringLiteral("BtnOk"));
    m_ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("BtnCancel"));
    // Without this, Cancel could take over Enter while it has focus.
    cancel->setAutoDefault(false);
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    // Callers read the entered values through userName and password after the dialog is accepted.
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_name, &QLineEdit::textChanged, this, &TFrmLogin::updateButton);
    connect(m_password, &QLineEdit::textChanged, this, &TFrmLogin::updateButton);
    // Enter in either field signs in, but only while both are filled.
    for (QLineEdit *edit : {m_name, m_password}) {
        connect(edit, &QLineEdit::returnPressed, this, [this] {
            if (m_ok->isEnabled())
                m_ok->click();
        });
    }
    // Called once here so the button starts disabled while both fields are empty.
    updateButton();
    setMinimumWidth(360);
}

QString TFrmLogin::userName() const { return m_name->text(); }
QString TFrmLogin::password() const { return m_password->text(); }
// The textChanged signal triggers updateButton. On show, a preset name sends focus to the password
// field.
void TFrmLogin::setUserName(const QString &name) { m_name->setText(name); }

// The texts are not trimmed, so a name made only of spaces counts as filled.
void TFrmLogin::updateButton() { m_ok->setEnabled(!m_name->text().isEmpty() && !m_password->text().isEmpty()); }

void TFrmLogin::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    QLineEdit *first = m_name->text().isEmpty() ? m_name : m_password;
    // The focus change is queued to the event loop so it comes after the focus the dialog assigns
    // while showing. Because the field is the context object, the call is dropped if that field is
    // destroyed first.
    QTimer::singleShot(0, first, [first] { first->setFocus(Qt::OtherFocusReason); });
}

} // namespace velaris::gui
