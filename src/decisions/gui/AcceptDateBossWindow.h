#pragma once
// TAcceptDateBoss ("Ввод даты подписания заявления руководителем"): the date
// on which the chief signed a declaration submitted on paper. Made once and
// reused.
#include <QDate>
#include <QDialog>

namespace velaris::gui {

class TDateEdit;

class TAcceptDateBoss : public QDialog
{
    Q_OBJECT
public:
    explicit TAcceptDateBoss(QWidget *parent = nullptr);
    // Shows the window with today's date; the date chosen ("yyyy-MM-dd") or
    // empty when it was closed.
    QString Ask();
    // Every way of closing with a date passes here: a date after today stays
    // in the window with its message.
    void accept() override;

private:
    TDateEdit *m_date;
    QDate m_chosen;
};

} // namespace velaris::gui
