/*
 * A date edit that works in whole months. The minimum date stands for "no month" and shows as a
 * single space. month() and setMonth() deal only in the 1st of a month or in an invalid date.
 * Backspace or a typed dot brings the blank back.
 */
#include "search/MonthEdit.h"

#include <QKeyEvent>

namespace velaris::gui {

TMonthEdit::TMonthEdit(QWidget *parent) : QDateEdit(parent)
{
    setLocale(QLocale(QLocale::Russian, QLocale::Belarus));
    setDisplayFormat(QStringLiteral("MMMM yyyy"));
    // The lowest date stands for "no month" and shows as a blank.
    setMinimumDate(QDate(1900, 1, 1));
    setSpecialValueText(QStringLiteral(" "));
    setCalendarPopup(true);
    // Must come after setMinimumDate, because blank() sets whatever the minimum date is at that
    // moment.
    blank();
}

QDate TMonthEdit::month() const
{
    if (isBlank())
        return {};
    // Any day picked in the popup is reduced to the 1st. For example, the 15th of a month gives
    // the 1st of the same month and year.
    return QDate(date().year(), date().month(), 1);
}

void TMonthEdit::setMonth(const QDate &m)
{
    if (!m.isValid()) {
        blank();
        return;
    }
    setDate(QDate(m.year(), m.month(), 1));
}

void TMonthEdit::blank() { setDate(minimumDate()); }

void TMonthEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Backspace || event->text() == QLatin1String(".")) {
        blank();
        event->accept();
        return;
    }
    QDateEdit::keyPressEvent(event);
}

} // namespace velaris::gui
