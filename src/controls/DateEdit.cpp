#include "controls/DateEdit.h"

#include "controls/KeyFilters.h"

#include <QDate>

namespace velaris::gui {

TDateEdit::TDateEdit(QWidget *parent) : QLineEdit(parent)
{
    setMaxLength(10);
    setPlaceholderText(QStringLiteral("дд.мм.гггг"));
    installKeyFilter(this, TKeyFilterKind::Date);
}

QDate TDateEdit::date() const { return QDate::fromString(text().trimmed(), QStringLiteral("dd.MM.yyyy")); }

void TDateEdit::setDate(const QDate &date)
{
    setText(date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : QString());
}

} // namespace velaris::gui
