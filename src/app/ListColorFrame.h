#pragma once
// One colour item of the list settings: row colour, font colour and bold, with a preview.
#include "base/UserColors.h"

#include <QFrame>

class QCheckBox;
class QLabel;
class QPushButton;

namespace velaris::gui {

using TListColor = TRowColorItem;

QColor colorFromStored(int stored);
int storedFromColor(const QColor &color);

class TListColorFrame : public QFrame
{
    Q_OBJECT
public:
    // name: "Status_1", "UNCOMMON_NDS_RATE" ...; caption: what the user reads.
    TListColorFrame(const QString &name, const QString &caption, QWidget *parent = nullptr);

    TListColor value() const { return m_value; }
    void setValue(const TListColor &value);
    void setRowColor(int stored);
    void setFontColor(int stored);

private:
    void refresh();

    TListColor m_value;
    QLabel *m_preview;
    QPushButton *m_rowButton;
    QPushButton *m_fontButton;
    QCheckBox *m_bold;
};

} // namespace velaris::gui
