#pragma once
// TCustomPickEdit: a one-line text field with buttons drawn inside its right
// end (ButtonsIn). Line breaks never stay in its text: one that arrives (paste,
// a program setting the text) is removed at once and the caret steps back over it.
#include <QIcon>
#include <QLineEdit>
#include <QList>
#include <QToolButton>

#include <functional>

namespace velaris::gui {

class TCustomPickEdit;

// One inner button: a picture and a click handler.
class TPickButton : public QToolButton
{
    Q_OBJECT
public:
    using Handler = std::function<void(TPickButton *button)>;

    static constexpr int kMinHeight = 18;

    TPickButton(const QIcon &icon, Handler onClick, TCustomPickEdit *field);
    // The field the button sits in.
    TCustomPickEdit *field() const;
    void setOnClick(Handler onClick) { m_onClick = std::move(onClick); }
    const Handler &onClick() const { return m_onClick; }

private:
    Handler m_onClick;
};

class TCustomPickEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TCustomPickEdit(QWidget *parent = nullptr);

    // The inner buttons, left to right.
    const QList<TPickButton *> &ButtonsIn() const { return m_buttons; }
    TPickButton *addButton(const QIcon &icon, TPickButton::Handler onClick, const QString &name = {});
    void clearButtons();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutButtons();
    void dropLineBreaks();

    QList<TPickButton *> m_buttons;
};

} // namespace velaris::gui
