/*
 * Builds the frame that edits and previews one list colour item. The two picker buttons and the
 * bold check box write into m_value, and every change ends in refresh. refresh repaints the
 * frame's palette, the caption's weight and both button swatches from that one value. Colours are
 * held as ints with red in the low byte, green in the next and blue in the third; colorFromStored
 * and storedFromColor convert between that form and QColor.
 */
#include "app/ListColorFrame.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

namespace velaris::gui {

namespace {

// A colour picker: a button showing the colour it holds.
QPushButton *pickerButton(const QString &objectName, QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(objectName);
    b->setFixedWidth(56);
    b->setIconSize(QSize(36, 14));
    return b;
}

void showColor(QPushButton *button, int stored)
{
    // The swatch takes the button's icon size, so the 36x14 set in pickerButton also sizes the
    // painted colour.
    QPixmap swatch(button->iconSize());
    swatch.fill(colorFromStored(stored));
    button->setIcon(QIcon(swatch));
    // The tooltip shows the colour as its #rrggbb name.
    button->setToolTip(colorFromStored(stored).name());
}

} // namespace

QColor colorFromStored(int stored)
{
    // Only the low three bytes count. For example, 0x123456 gives red 0x56, green 0x34 and blue
    // 0x12. No alpha is kept.
    return QColor(stored & 0xFF, (stored >> 8) & 0xFF, (stored >> 16) & 0xFF);
}

int storedFromColor(const QColor &color)
{
    // This is the inverse of colorFromStored. Alpha is dropped, so a colour read back is always
    // opaque.
    return color.red() | (color.green() << 8) | (color.blue() << 16);
}

TFrmColorsStatuses::TFrmColorsStatuses(const QString &name, const QString &title, QWidget *parent) : QFrame(parent)
{
    setObjectName(name);
    setFrameShape(QFrame::StyledPanel);
    // Without auto-fill the Window colour that refresh sets on the palette would not paint the
    // frame's background.
    setAutoFillBackground(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    m_caption = new QLabel(QStringLiteral("  ") + title + u':', this);
    // Child object names are the item name plus a suffix; the settings window uses the same
    // suffixes ("_ColorRow", "_ColorFont", "_fsBold") as its storage keys.
    m_caption->setObjectName(name + QStringLiteral("_Preview"));
    m_caption->setMinimumWidth(320);
    auto *fontLabel = new QLabel(QStringLiteral("Цвет шрифта:"), this);
    fontLabel->setObjectName(name + QStringLiteral("_LbColorFont"));
    m_fontButton = pickerButton(name + QStringLiteral("_ColorFont"), this);
    auto *rowLabel = new QLabel(QStringLiteral("Цвет строки:"), this);
    rowLabel->setObjectName(name + QStringLiteral("_LbColorRow"));
    m_rowButton = pickerButton(name + QStringLiteral("_ColorRow"), this);
    m_bold = new QCheckBox(QStringLiteral("полужирный"), this);
    m_bold->setObjectName(name + QStringLiteral("_fsBold"));
    layout->addWidget(m_caption, 1);
    layout->addWidget(fontLabel);
    layout->addWidget(m_fontButton);
    layout->addSpacing(8);
    layout->addWidget(rowLabel);
    layout->addWidget(m_rowButton);
    layout->addSpacing(8);
    layout->addWidget(m_bold);

    // The dialog opens on the current colour. Cancelling returns an invalid QColor, so the stored
    // value stays as it was.
    connect(m_rowButton, &QPushButton::clicked, this, [this] {
        const QColor c = QColorDialog::getColor(colorFromStored(m_value.rowColor), this, QStringLiteral("Цвет строки"));
        if (c.isValid())
            setRowColor(storedFromColor(c));
    });
    connect(m_fontButton, &QPushButton::clicked, this, [this] {
        const QColor c = QColorDialog::getColor(colorFromStored(m_value.fontColor), this, QStringLiteral("Цвет шрифта"));
        if (c.isValid())
            setFontColor(storedFromColor(c));
    });
    connect(m_bold, &QCheckBox::toggled, this, [this](bool on) {
        m_value.bold = on;
        refresh();
    });
    // This first paint uses whatever m_value holds before any setValue call.
    refresh();
}

void TFrmColorsStatuses::setValue(const TListColor &value)
{
    m_value = value;
    // m_value is assigned before setChecked, so if toggled fires its handler writes back the bold
    // value just stored rather than a stale one.
    m_bold->setChecked(value.bold);
    refresh();
}

void TFrmColorsStatuses::setRowColor(int stored)
{
    m_value.rowColor = stored;
    refresh();
}

void TFrmColorsStatuses::setFontColor(int stored)
{
    m_value.fontColor = stored;
    refresh();
}

void TFrmColorsStatuses::refresh()
{
    // The whole frame is the row as a list will paint it.
    QPalette framePalette = palette();
    // The caption label draws with WindowText, so it appears in the font colour on a background of
    // the row colour.
    framePalette.setColor(QPalette::Window, colorFromStored(m_value.rowColor));
    framePalette.setColor(QPalette::WindowText, colorFromStored(m_value.fontColor));
    setPalette(framePalette);
    QFont f = m_caption->font();
    f.setBold(m_value.bold);
    m_caption->setFont(f);
    showColor(m_rowButton, m_value.rowColor);
    showColor(m_fontButton, m_value.fontColor);
}

} // namespace velaris::gui
