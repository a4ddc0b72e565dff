/*
 * Date-field helpers: an event filter owned by its field handles two keys. Alt+Down opens
 * showCalendar's popup, and the keypad decimal key inserts ".". showCalendar builds a popup that
 * deletes itself on close. It sits under the field, writes the picked day back and marks the field
 * modified.
 */
#include "declaration/gui/DateFields.h"

#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

namespace velaris::gui {

void TDateFieldBehaviour::install(QLineEdit *field)
{
    // Installed after the key filter of the field, so it sees the keys first.
    field->installEventFilter(new TDateFieldBehaviour(field));
}

QWidget *TDateFieldBehaviour::showCalendar(QLineEdit *field)
{
    // Qt::Popup closes when the user clicks outside it, and WA_DeleteOnClose then frees it.
    auto *popup = new QWidget(field, Qt::Popup);
    popup->setObjectName(QStringLiteral("DateCalendar"));
    popup->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(popup);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *calendar = new QCalendarWidget(popup);
    calendar->setObjectName(QStringLiteral("Calendar"));
    calendar->setFirstDayOfWeek(Qt::Monday);
    calendar->setGridVisible(true);
    // Text not in dd.MM.yyyy form, such as an empty or partial entry, parses invalid, and today is
    // preselected.
    const QDate shown = QDate::fromString(field->text().trimmed(), QStringLiteral("dd.MM.yyyy"));
    calendar->setSelectedDate(shown.isValid() ? shown : QDate::currentDate());
    layout->addWidget(calendar);
    QObject::connect(calendar, &QCalendarWidget::activated, popup, [field, popup](const QDate &date) {
        field->setText(date.toString(QStringLiteral("dd.MM.yyyy")));
        field->setModified(true);
        popup->close();
        field->setFocus();
    });
    // A single click is treated like activation, so one click picks the day.
    QObject::connect(calendar, &QCalendarWidget::clicked, calendar, &QCalendarWidget::activated);
    popup->move(field->mapToGlobal(QPoint(0, field->height())));
    popup->show();
    calendar->setFocus();
    return popup;
}

bool TDateFieldBehaviour::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *field = qobject_cast<QLineEdit *>(watched);
    auto *key = static_cast<QKeyEvent *>(event);
    if (!field)
        return false;
    if (key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier)) {
        if (!field->isReadOnly())
            showCalendar(field);
        // The key is consumed even in a read-only field, so it does nothing else there.
        return true;
    }
    // The keypad's decimal key: "." or "," by the keyboard layout.
    const bool keypad = key->modifiers() & Qt::KeypadModifier;
    if (keypad && (key->key() == Qt::Key_Period || key->key() == Qt::Key_Comma)) {
        if (!field->isReadOnly())
            field->insert(QStringLiteral("."));
        return true;
    }
    // All other keys go on to the field's own key filter.
    return false;
}

} // namespace velaris::gui
