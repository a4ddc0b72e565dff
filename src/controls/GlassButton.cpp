/*
 * A push button whose palette Button colour switches between restColor and hoverColor as the mouse
 * enters and leaves. autoFillBackground lets that palette colour fill the widget, and the
 * constructor starts the button at rest.
 */
#include "controls/GlassButton.h"

namespace velaris::gui {

TGlassButton::TGlassButton(const QString &text, QWidget *parent) : QPushButton(text, parent)
{
    setAutoFillBackground(true);
    paintBackground(restColor());
}

void TGlassButton::paintBackground(const QColor &colour)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Button, colour);
    setPalette(pal);
}

void TGlassButton::enterEvent(QEnterEvent *event)
{
    paintBackground(hoverColor());
    QPushButton::enterEvent(event);
}

void TGlassButton::leaveEvent(QEvent *event)
{
    paintBackground(restColor());
    QPushButton::leaveEvent(event);
}

} // namespace velaris::gui
