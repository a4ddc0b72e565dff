#pragma once
// Input routines that the windows share.
#include <QString>

class QAbstractButton;
class QWidget;

namespace velaris::gui {

// The control of that name anywhere inside the container, names compared
// without regard to letter case; nullptr when there is none.
QWidget *findControl(QWidget *container, const QString &name);

// A date field is valid when its trimmed text is empty or a real calendar date
// written "dd.MM.yyyy". When it is not and show is set, the field gets the
// focus (scrolled into view) and a balloon "Ошибка" / "Неверная дата" points at it.
bool CheckDateField(QWidget *container, const QString &controlName, bool show);

// Puts the button in the horizontal middle of its parent.
void CentreButton(QAbstractButton *button);

} // namespace velaris::gui
