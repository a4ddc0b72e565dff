#pragma once
// TDateEdit: a date input. Takes digits and points only; CheckDateField judges the text.
#include <QLineEdit>

namespace velaris::gui {

class TDateEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TDateEdit(QWidget *parent = nullptr);
    // The text as a date, invalid when it is none.
    QDate date() const;
    void setDate(const QDate &date);
};

} // namespace velaris::gui
