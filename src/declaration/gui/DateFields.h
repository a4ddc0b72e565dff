#pragma once
// What the declaration windows add to their date fields: Alt+Down opens a
// calendar under the field, and the numeric keypad's decimal key types the
// date separator "." whatever the keyboard layout makes of it (a "," would
// otherwise be refused by the date key filter).
#include <QObject>

class QLineEdit;
class QWidget;

namespace velaris::gui {

class TDateFieldBehaviour : public QObject
{
    Q_OBJECT
public:
    // Installs the behaviour on a date field; it lives as long as the field.
    static void install(QLineEdit *field);
    // Opens the calendar of a field (the day of its text, else today); the pick is written "dd.MM.yyyy".
    static QWidget *showCalendar(QLineEdit *field);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit TDateFieldBehaviour(QObject *parent) : QObject(parent) {}
};

} // namespace velaris::gui
