#pragma once
// A toolbar button that lights up under the mouse.
#include <QPushButton>

namespace velaris::gui {

class TGlassButton : public QPushButton
{
    Q_OBJECT
public:
    explicit TGlassButton(const QString &text = {}, QWidget *parent = nullptr);
    static QColor hoverColor() { return QColor(255, 255, 130); }
    static QColor restColor() { return QColor(203, 218, 203); }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void paintBackground(const QColor &colour);
};

} // namespace velaris::gui
