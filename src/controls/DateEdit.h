#pragma once
// TDateEdit: a date input. Takes digits and points only; CheckDateField judges the text.
// Eight digits typed without points are read as a day, a month and a year
// (01012020 becomes 01.01.2020) when the user leaves the field or presses
// Enter; a text that is still no date is then pointed out at once by a balloon.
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
    // Eight digits become "dd.MM.yyyy"; any other text stays as it is.
    void normaliseTyped();
    // Empty or a whole date.
    bool hasValidText() const;

private:
    void finishEditing();
};

} // namespace velaris::gui
