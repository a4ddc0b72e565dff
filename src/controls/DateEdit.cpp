#include "controls/DateEdit.h"

#include "controls/BalloonHint.h"
#include "controls/KeyFilters.h"
#include "document/DateMask.h"

#include <QDate>

namespace velaris::gui {

TDateEdit::TDateEdit(QWidget *parent) : QLineEdit(parent)
{
    setMaxLength(10);
    setPlaceholderText(QStringLiteral("дд.мм.гггг"));
    installKeyFilter(this, TKeyFilterKind::Date);
    // Enter, or leaving a field whose text changed.
    connect(this, &QLineEdit::editingFinished, this, &TDateEdit::finishEditing);
}

QDate TDateEdit::date() const { return QDate::fromString(text().trimmed(), QStringLiteral("dd.MM.yyyy")); }

void TDateEdit::setDate(const QDate &date)
{
    setText(date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : QString());
}

void TDateEdit::normaliseTyped()
{
    const QString t = text().trimmed();
    if (t.size() != 8)
        return;
    for (QChar c : t) {
        if (!c.isDigit())
            return;
    }
    // The points are put in even when the digits make no date: the check then
    // shows the user the day, month and year it read.
    setText(t.left(2) + u'.' + t.mid(2, 2) + u'.' + t.mid(4));
}

bool TDateEdit::hasValidText() const { return IsValidDateFieldText(text().trimmed()); }

void TDateEdit::finishEditing()
{
    normaliseTyped();
    if (!hasValidText() && isVisible())
        TBalloonHint::showFor(this, QStringLiteral("Ошибка"), QStringLiteral("Неверная дата"));
}

} // namespace velaris::gui
