#pragma once
// TFrmColorsStatuses: one colour item of the list settings ("Status_1",
// "UNCOMMON_NDS_RATE" ...): the font colour, the row colour and bold. The
// frame itself previews the choice: its background is the row colour and its
// caption is written in the font colour and weight.
#include "base/UserColors.h"

#include <QFrame>

class QCheckBox;
class QLabel;
class QPushButton;

namespace velaris::gui {

using TListColor = TRowColorItem;

QColor colorFromStored(int stored);
int storedFromColor(const QColor &color);

class TFrmColorsStatuses : public QFrame
{
    Q_OBJECT
public:
    // name: the item's name (the frame's object name); title: what the user reads.
    TFrmColorsStatuses(const QString &name, const QString &title, QWidget *parent = nullptr);

    TListColor value() const { return m_value; }
    void setValue(const TListColor &value);
    void setRowColor(int stored);
    void setFontColor(int stored);

private:
    void refresh();

    TListColor m_value;
    QLabel *m_caption;
    QPushButton *m_fontButton;
    QPushButton *m_rowButton;
    QCheckBox *m_bold;
};

// The settings window knows the frame by this name.
using TListColorFrame = TFrmColorsStatuses;

} // namespace velaris::gui
