/*
 * Builds a modal dialog that asks for the date a chief signed a paper declaration, with a date
 * field and Save and Close buttons. Ask sets the field to today, runs the dialog and returns the
 * date as "yyyy-MM-dd" only when accept has stored a checked date. accept refuses an invalid or
 * future date with an error message and keeps the dialog open. Because the same object is reused,
 * each Ask starts by clearing the earlier choice.
 */
#include "decisions/gui/AcceptDateBossWindow.h"

#include "common/Messenger.h"
#include "controls/DateEdit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velaris::gui {

TAcceptDateBoss::TAcceptDateBoss(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AcceptDateBoss"));
    setWindowTitle(QStringLiteral("Ввод даты подписания заявления руководителем"));
    auto *v = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Дата подписания заявления руководителем:"), this));
    m_date = new TDateEdit(this);
    m_date->setObjectName(QStringLiteral("PlannerDatePicker1"));
    row->addWidget(m_date);
    v->addLayout(row);
    auto *bar = new QHBoxLayout;
    auto *save = new QPushButton(QStringLiteral("Сохранить"), this);
    save->setObjectName(QStringLiteral("BtnSave"));
    save->setDefault(true);
    auto *close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("BtnClose"));
    bar->addStretch(1);
    bar->addWidget(save);
    bar->addWidget(close);
    v->addLayout(bar);
    connect(save, &QPushButton::clicked, this, &TAcceptDateBoss::accept);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

QString TAcceptDateBoss::Ask()
{
    // Without this reset, a date accepted in an earlier run could be returned when this run is
    // closed with Close.
    m_chosen = {};
    m_date->setDate(QDate::currentDate());
    if (exec() != QDialog::Accepted || !m_chosen.isValid())
        return {};
    return m_chosen.toString(QStringLiteral("yyyy-MM-dd"));
}

void TAcceptDateBoss::accept()
{
    m_date->normaliseTyped();
    const QDate d = m_date->date();
    if (!d.isValid()) {
        ShowMsg(QStringLiteral("Неверная дата подписания"), TMsgKind::Error);
        return;
    }
    // Today itself passes and only later dates are refused: with today as the 10th, the 10th is
    // kept and the 11th is refused.
    if (d > QDate::currentDate()) {
        ShowMsg(QStringLiteral("Дата подписания не может быть больше текущей"), TMsgKind::Error);
        return;
    }
    // The date is stored before the dialog closes, so Ask sees it once exec returns Accepted.
    m_chosen = d;
    QDialog::accept();
}

} // namespace velaris::gui
