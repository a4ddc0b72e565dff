/*
 * Shows a frameless tooltip-type balloon just under a control, with a title, a text and the
 * critical-message icon. It closes itself after a delay or when clicked. A static guarded pointer
 * follows the balloon on screen: showFor closes the previous one before showing the next, and the
 * pointer turns null once a closed balloon is deleted.
 */
#include "controls/BalloonHint.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QStyle>
#include <QTimer>

namespace velaris::gui {

QPointer<TBalloonHint> TBalloonHint::s_current;

TBalloonHint::TBalloonHint(QWidget *target, const QString &title, const QString &text)
    : QFrame(target->window(), Qt::ToolTip | Qt::FramelessWindowHint), m_title(title), m_text(text)
{
    setObjectName(QStringLiteral("BalloonHint"));
    // Delete-on-close makes the timer's or a click's close() also delete the balloon, which clears
    // s_current. Showing without activating leaves the focus in the control.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(255, 255, 225));
    setPalette(pal);

    auto *grid = new QGridLayout(this);
    auto *icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(24, 24));
    auto *titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("BalloonTitle"));
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    auto *textLabel = new QLabel(text, this);
    textLabel->setObjectName(QStringLiteral("BalloonText"));
    grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(titleLabel, 0, 1);
    grid->addWidget(textLabel, 1, 1);
    adjustSize();
    // Just below the control, pointing at its middle.
    const QPoint anchor = target->mapToGlobal(QPoint(target->width() / 2, target->height()));
    // The top-left corner sits 12 pixels left of the control's middle and 2 pixels below its
    // bottom edge.
    move(anchor.x() - 12, anchor.y() + 2);
}

TBalloonHint *TBalloonHint::showFor(QWidget *target, const QString &title, const QString &text, int closeAfterMs)
{
    if (s_current)
        s_current->close();
    auto *balloon = new TBalloonHint(target, title, text);
    s_current = balloon;
    balloon->show();
    // The timer has the balloon as its context, so a balloon deleted earlier drops its pending
    // close.
    QTimer::singleShot(closeAfterMs, balloon, &QWidget::close);
    return balloon;
}

TBalloonHint *TBalloonHint::current() { return s_current.data(); }

} // namespace velaris::gui
