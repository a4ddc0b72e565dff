#pragma once
// TMonthEdit: a month input, blank until a month is picked (then the month's
// name and year); Backspace or "." blanks it again.
#include <QDateEdit>

namespace velaris::gui {

class TMonthEdit : public QDateEdit
{
    Q_OBJECT
    Q_PROPERTY(QDate month READ month WRITE setMonth)
public:
    explicit TMonthEdit(QWidget *parent = nullptr);
    // The first day of the picked month; invalid while blank.
    QDate month() const;
    void setMonth(const QDate &month);
    void blank();
    bool isBlank() const { return date() == minimumDate(); }

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

} // namespace velaris::gui
