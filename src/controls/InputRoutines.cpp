/*
 * Input helpers shared by the windows. findControl searches all descendants of a container by
 * object name regardless of letter case. CheckDateField uses it to judge a date field and, when
 * asked, scrolls to the field, focuses it and shows a balloon; CentreButton centres a button
 * horizontally in its parent.
 */
#include "controls/InputRoutines.h"

#include "controls/BalloonHint.h"
#include "document/DateMask.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariant>
#include <QWidget>

namespace velaris::gui {

QWidget *findControl(QWidget *container, const QString &name)
{
    if (!container)
        return nullptr;
    // findChildren searches recursively, so when names differ only in case the first match in its
    // order wins.
    const auto all = container->findChildren<QWidget *>();
    for (QWidget *w : all) {
        if (w->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return w;
    }
    return nullptr;
}

bool CheckDateField(QWidget *container, const QString &controlName, bool show)
{
    QWidget *control = findControl(container, controlName);
    // A control that cannot be found counts as valid.
    if (!control)
        return true;
    const QString text = control->property("text").toString().trimmed();
    const bool valid = IsValidDateFieldText(text);
    if (valid || !show)
        return valid;

    // A field inside a scroll box is first brought to 10 pixels below the top.
    for (QWidget *p = control->parentWidget(); p; p = p->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(p)) {
            if (area->widget() && area->widget()->isAncestorOf(control)) {
                // Example: a field 250 pixels down the scrolled widget sets the bar to 240; the
                // scroll bar clamps values outside its range.
                const int top = control->mapTo(area->widget(), QPoint(0, 0)).y();
                area->verticalScrollBar()->setValue(top - 10);
            }
            // Only the nearest scroll area is adjusted.
            break;
        }
    }
    control->activateWindow();
    control->setFocus(Qt::OtherFocusReason);
    TBalloonHint::showFor(control, QStringLiteral("Ошибка"), QStringLiteral("Неверная дата"));
    return false;
}

void CentreButton(QAbstractButton *button)
{
    if (QWidget *parent = button->parentWidget())
        button->move((parent->width() - button->width()) / 2, button->y());
}

} // namespace velaris::gui
