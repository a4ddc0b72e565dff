/*
 * A modal number-and-date form. The constructor builds a heading that stays hidden until
 * setHeading gives it text, a number field and a date field in a form, and a row of buttons.
 * setValues fills the fields, save checks them before closing with accept, and cancel closes with
 * reject. The caller reads the fields back through the header's accessors, and only after exec
 * returns accepted.
 */
#include "declaration/gui/SpecRecordWindow.h"

#include "common/Messenger.h"
#include "controls/DateEdit.h"
#include "controls/InputRoutines.h"
#include "declaration/gui/DateFields.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velaris::gui {

TFrmEditSpec::TFrmEditSpec(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmEditSpec"));
    auto *v = new QVBoxLayout(this);
    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("LbHeading"));
    QFont bold = m_heading->font();
    bold.setBold(true);
    m_heading->setFont(bold);
    m_heading->hide();
    v->addWidget(m_heading);
    auto *form = new QFormLayout;
    m_number = new QLineEdit(this);
    m_number->setObjectName(QStringLiteral("EdNumSpec"));
    m_number->setMinimumWidth(240);
    m_numberLabel = new QLabel(QStringLiteral("Номер:"), this);
    m_numberLabel->setObjectName(QStringLiteral("LbNumSpec"));
    form->addRow(m_numberLabel, m_number);
    m_date = new TDateEdit(this);
    // The date check in save finds this field by the name "EdDate", so renaming it breaks that
    // check.
    m_date->setObjectName(QStringLiteral("EdDate"));
    m_date->setFixedWidth(100);
    TDateFieldBehaviour::install(m_date);
    auto *dateLabel = new QLabel(QStringLiteral("Дата:"), this);
    dateLabel->setObjectName(QStringLiteral("LbDate"));
    form->addRow(dateLabel, m_date);
    v->addLayout(form);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *save = new QPushButton(QStringLiteral("Сохранить"), this);
    save->setObjectName(QStringLiteral("BtnSave"));
    // As the default button, pressing Enter in either field runs save.
    save->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("BtnCancel"));
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    v->addLayout(buttons);
    connect(save, &QPushButton::clicked, this, &TFrmEditSpec::save);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmEditSpec::setHeading(const QString &text)
{
    m_heading->setText(text);
    // An empty text hides the heading again, so the form closes up over it.
    m_heading->setVisible(!text.isEmpty());
}

void TFrmEditSpec::setValues(const QString &number, const QString &date)
{
    m_number->setText(number);
    m_date->setText(date);
}

void TFrmEditSpec::save()
{
    // The checks run in order and stop at the first failure, which gets a message and the focus; a
    // number made only of spaces counts as empty.
    if (m_number->text().trimmed().isEmpty()) {
        ShowMsg(QStringLiteral("Не заполнен номер"), TMsgKind::Error);
        m_number->setFocus();
        return;
    }
    if (m_date->text().trimmed().isEmpty()) {
        ShowMsg(QStringLiteral("Не заполнена дата"), TMsgKind::Error);
        m_date->setFocus();
        return;
    }
    // On a false result the dialog stays open.
    if (!CheckDateField(this, QStringLiteral("EdDate"), true))
        return;
    accept();
}

} // namespace velaris::gui
