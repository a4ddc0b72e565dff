#pragma once
// TMsgFrm: the wait window. Borderless, centred, always on top, never takes the
// focus; an animated picture and the message. At most one exists at a time.
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;

namespace velaris::gui {

class TWaitPicture;

class TMsgFrm : public QWidget
{
    Q_OBJECT
public:
    static void ShowWait(const QString &text);
    static void HideWait();
    // The window while one is shown, else nullptr.
    static TMsgFrm *current();

    QString text() const;
    int frame() const; // the picture frame shown, 1 to 4

    static constexpr int kFrameIntervalMs = 700;

private:
    explicit TMsgFrm();
    void setText(const QString &text);
    void nextFrame();

    QString m_text;
    QLabel *m_label = nullptr;
    TWaitPicture *m_picture = nullptr;
    QTimer m_timer;
    static QPointer<TMsgFrm> s_current;
};

} // namespace velaris::gui
