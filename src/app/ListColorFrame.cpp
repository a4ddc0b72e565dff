#include "app/ListColorFrame.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace velaris::gui {

QColor colorFromStored(int stored)
{
    return QColor(stored & 0xFF, (stored >> 8) & 0xFF, (stored >> 16) & 0xFF);
}

int storedFromColor(const QColor &color)
{
    return color.red() | (color.green() << 8) | (color.blue() << 16);
}

TListColorFrame::TListColorFrame(const QString &name, const QString &caption, QWidget *parent) : QFrame(parent)
{
    setObjectName(name);
    setFrameShape(QFrame::StyledPanel);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    m_preview = new QLabel(caption, this);
    m_preview->setObjectName(name + QStringLiteral("_Preview"));
    m_preview->setAutoFillBackground(true);
    m_preview->setMinimumWidth(320);
    m_rowButton = new QPushButton(QStringLiteral("Цвет строки…"), this);
    m_rowButton->setObjectName(name + QStringLiteral("_ColorRow"));
    m_fontButton = new QPushButton(QStringLiteral("Цвет шрифта…"), this);
    m_fontButton->setObjectName(name + QStringLiteral("_ColorFont"));
    m_bold = new QCheckBox(QStringLiteral("Жирный"), this);
    m_bold->setObjectName(name + QStringLiteral("_fsBold"));
    layout->addWidget(m_preview, 1);
    layout->addWidget(m_rowButton);
    layout->addWidget(m_fontButton);
    layout->addWidget(m_bold);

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
    refresh();
}

void TListColorFrame::setValue(const TListColor &value)
{
    m_value = value;
    m_bold->setChecked(value.bold);
    refresh();
}

void TListColorFrame::setRowColor(int stored)
{
    m_value.rowColor = stored;
    refresh();
}

void TListColorFrame::setFontColor(int stored)
{
    m_value.fontColor = stored;
    refresh();
}

void TListColorFrame::refresh()
{
    QPalette pal = m_preview->palette();
    pal.setColor(QPalette::Window, colorFromStored(m_value.rowColor));
    pal.setColor(QPalette::WindowText, colorFromStored(m_value.fontColor));
    m_preview->setPalette(pal);
    QFont f = m_preview->font();
    f.setBold(m_value.bold);
    m_preview->setFont(f);
}

} // namespace velaris::gui
