/*
 * Keeps a single floating wait window that is reached through static calls. ShowWait creates it on
 * first use or reuses it, then sets the message; HideWait stops its timer and closes it. s_current
 * is a QPointer, so it reads null once the window is deleted. A timer advances the picture one
 * frame every kFrameIntervalMs, and each frame redraws eight dots turned a half step further.
 */
#include "controls/WaitWindow.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QtMath>

namespace velaris::gui {

QPointer<TMsgFrm> TMsgFrm::s_current;

// Four frames of a turning wheel of dots, frame "1" to "4".
class TWaitPicture : public QWidget
{
public:
    explicit TWaitPicture(QWidget *parent) : QWidget(parent) { setFixedSize(48, 48); }
    int frame = 1;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(width() / 2.0, height() / 2.0);
        for (int i = 0; i < 8; ++i) {
            // Each frame turns the ring by 22.5 degrees, half the dot spacing, and moves each
            // dot's shade two steps: frame 2 gives dot 0 the shade 60 + 2*24 = 108, and shades
            // stay between 60 and 228.
            const double angle = (i * 45.0 + (frame - 1) * 22.5) * M_PI / 180.0;
            const QPointF dot(centre.x() + 16 * std::cos(angle), centre.y() + 16 * std::sin(angle));
            const int shade = 60 + ((i + 2 * (frame - 1)) % 8) * 24;
            p.setBrush(QColor(40, 90, shade));
            p.setPen(Qt::NoPen);
            p.drawEllipse(dot, 4.0, 4.0);
        }
    }
};

TMsgFrm::TMsgFrm()
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("MsgFrm"));
    // Shown without activating, so the focused window keeps the keyboard.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(255, 255, 225));
    setPalette(pal);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 20, 12);
    m_picture = new TWaitPicture(this);
    m_picture->setObjectName(QStringLiteral("WaitPicture"));
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("LblMsg"));
    m_label->setTextFormat(Qt::RichText);
    QFont f = m_label->font();
    f.setPointSize(f.pointSize() + 2);
    m_label->setFont(f);
    layout->addWidget(m_picture);
    layout->addWidget(m_label, 1);

    m_timer.setInterval(kFrameIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &TMsgFrm::nextFrame);
    m_timer.start();
}

TMsgFrm *TMsgFrm::current() { return s_current.data(); }

QString TMsgFrm::text() const { return m_text; }

int TMsgFrm::frame() const { return m_picture->frame; }

void TMsgFrm::setText(const QString &text)
{
    m_text = text;
    // One font, line breaks kept.
    QString html = text.toHtmlEscaped();
    // Pairs are replaced first so that "\r\n" or "\n\r" becomes one break, not two; a lone "\r"
    // left after that is dropped.
    html.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    html.replace(QLatin1String("\n\r"), QLatin1String("<br>"));
    html.replace(u'\n', QLatin1String("<br>"));
    html.remove(u'\r');
    m_label->setText(html);
    // Resized to fit the new text, then centred on the primary screen's free area.
    adjustSize();
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TMsgFrm::nextFrame()
{
    // Cycles 1, 2, 3, 4, 1.
    m_picture->frame = m_picture->frame % 4 + 1;
    m_picture->update();
}

void TMsgFrm::ShowWait(const QString &text)
{
    if (!s_current)
        s_current = new TMsgFrm();
    s_current->setText(text);
    s_current->show();
    s_current->raise();
    // repaint draws at once, so the message shows even when the caller blocks the event loop
    // before returning to it.
    s_current->repaint();
}

void TMsgFrm::HideWait()
{
    if (s_current) {
        s_current->m_timer.stop();
        s_current->close(); // deletes itself
        s_current = nullptr;
    }
}

} // namespace velaris::gui
