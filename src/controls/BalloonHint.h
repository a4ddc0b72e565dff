#pragma once
// A balloon that points at a control with a title, a text and the error icon,
// and closes by itself.
#include <QFrame>
#include <QPointer>

namespace velaris::gui {

class TBalloonHint : public QFrame
{
    Q_OBJECT
public:
    static TBalloonHint *showFor(QWidget *target, const QString &title, const QString &text, int closeAfterMs = 4000);
    static TBalloonHint *current();
    QString title() const { return m_title; }
    QString text() const { return m_text; }

protected:
    void mousePressEvent(QMouseEvent *) override { close(); }

private:
    TBalloonHint(QWidget *target, const QString &title, const QString &text);
    QString m_title, m_text;
    static QPointer<TBalloonHint> s_current;
};

} // namespace velaris::gui
