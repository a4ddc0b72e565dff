/*
 * Builds a one-line text field with small tool buttons inside its right end. addButton parents
 * each TPickButton to the field, keeps it in insertion order and lays the buttons out again.
 * layoutButtons runs again on every resize and reserves a right text margin as wide as all the
 * buttons. The size hints grow only while buttons exist. A textChanged hook strips carriage
 * returns and line feeds and keeps the caret on the same character.
 */
#include "controls/PickEdit.h"

#include <QResizeEvent>
#include <QStyle>

namespace velaris::gui {

TPickButton::TPickButton(const QIcon &icon, Handler onClick, TCustomPickEdit *field)
    : QToolButton(field), m_onClick(std::move(onClick))
{
    setIcon(icon);
    setAutoRaise(true);
    setCursor(Qt::ArrowCursor);
    // The caret stays in the field while the button is used.
    setFocusPolicy(Qt::NoFocus);
    // The handler is read at click time, so one set later through setOnClick takes effect, and an
    // empty handler makes the click do nothing.
    connect(this, &QToolButton::clicked, this, [this] {
        if (m_onClick)
            m_onClick(this);
    });
}

TCustomPickEdit *TPickButton::field() const
{
    // Relies on the button keeping, as its parent, the field the constructor gave it.
    return static_cast<TCustomPickEdit *>(parentWidget());
}

TCustomPickEdit::TCustomPickEdit(QWidget *parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, &TCustomPickEdit::dropLineBreaks);
}

TPickButton *TCustomPickEdit::addButton(const QIcon &icon, TPickButton::Handler onClick, const QString &name)
{
    auto *button = new TPickButton(icon, std::move(onClick), this);
    if (!name.isEmpty())
        button->setObjectName(name);
    m_buttons.append(button);
    layoutButtons();
    button->show();
    updateGeometry();
    return button;
}

void TCustomPickEdit::clearButtons()
{
    qDeleteAll(m_buttons);
    m_buttons.clear();
    layoutButtons();
    updateGeometry();
}

QSize TCustomPickEdit::sizeHint() const
{
    QSize s = QLineEdit::sizeHint();
    if (!m_buttons.isEmpty())
        s.setHeight(qMax(s.height(), TPickButton::kMinHeight + 4));
    return s;
}

QSize TCustomPickEdit::minimumSizeHint() const
{
    QSize s = QLineEdit::minimumSizeHint();
    if (!m_buttons.isEmpty()) {
        s.setHeight(qMax(s.height(), TPickButton::kMinHeight + 4));
        s.setWidth(s.width() + int(m_buttons.size()) * TPickButton::kMinHeight);
    }
    return s;
}

void TCustomPickEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    layoutButtons();
}

void TCustomPickEdit::layoutButtons()
{
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    // Example: height 24 and frame 1 give h 22, w 20 and top 1; two buttons then sit at width-41
    // and width-21, and the text margin becomes 40.
    const int h = qMax(TPickButton::kMinHeight, height() - 2 * frame);
    const int w = qMax(TPickButton::kMinHeight, h - 2);
    const int top = (height() - h) / 2;
    int right = width() - frame;
    // Walking backwards puts the last added button at the far right.
    for (auto it = m_buttons.crbegin(); it != m_buttons.crend(); ++it) {
        right -= w;
        (*it)->setGeometry(right, top, w, h);
        (*it)->setIconSize(QSize(w - 6, h - 6));
    }
    // Typed text never runs under the buttons.
    setTextMargins(0, 0, int(m_buttons.size()) * w, 0);
}

void TCustomPickEdit::dropLineBreaks()
{
    const QString t = text();
    if (!t.contains(u'\r') && !t.contains(u'\n'))
        return;
    const int caret = cursorPosition();
    int before = 0;
    QString clean;
    clean.reserve(t.size());
    for (int i = 0; i < t.size(); ++i) {
        if (t.at(i) == u'\r' || t.at(i) == u'\n') {
            // Only breaks before the caret move it: "ab\ncd" with the caret at 5 gives "abcd" with
            // the caret at 4.
            if (i < caret)
                ++before;
            continue;
        }
        clean.append(t.at(i));
    }
    // setText emits textChanged again, but that second pass finds no breaks and returns early.
    setText(clean);
    setCursorPosition(qMax(0, caret - before));
}

} // namespace velaris::gui
