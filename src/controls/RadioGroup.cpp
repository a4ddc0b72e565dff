/*
 * Wraps radio buttons in an exclusive QButtonGroup whose button ids equal the item indexes, so
 * checkedId serves as the item index and is -1 when none is checked. Only a toggle to checked
 * emits itemIndexChanged.
 */
#include "controls/RadioGroup.h"

#include <QRadioButton>
#include <QVBoxLayout>

namespace velaris::gui {

TRadioGroup::TRadioGroup(QWidget *parent) : QGroupBox(parent), m_layout(new QVBoxLayout(this))
{
    connect(&m_group, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on)
            Q_EMIT itemIndexChanged(itemIndex());
    });
}

TRadioGroup::TRadioGroup(const QString &title, const QStringList &items, QWidget *parent) : TRadioGroup(parent)
{
    setTitle(title);
    setItems(items);
}

void TRadioGroup::setItems(const QStringList &items)
{
    // Old buttons leave the group before they are deleted, and the new list starts with nothing
    // checked and sends no signal.
    for (QAbstractButton *b : m_group.buttons()) {
        m_group.removeButton(b);
        delete b;
    }
    m_items = items;
    for (int i = 0; i < items.size(); ++i) {
        auto *b = new QRadioButton(items.at(i), this);
        b->setObjectName(objectName() + QStringLiteral("_%1").arg(i));
        m_group.addButton(b, i);
        m_layout->addWidget(b);
    }
}

int TRadioGroup::itemIndex() const { return m_group.checkedId(); }

void TRadioGroup::setItemIndex(int index)
{
    if (index == itemIndex())
        return;
    // An out-of-range index clears the choice and reports -1 directly, because unchecking sends no
    // itemIndexChanged.
    if (index < 0 || index >= m_items.size()) {
        // Exclusive groups cannot uncheck their last button; lift that for a moment.
        m_group.setExclusive(false);
        for (QAbstractButton *b : m_group.buttons())
            b->setChecked(false);
        m_group.setExclusive(true);
        Q_EMIT itemIndexChanged(-1);
        return;
    }
    m_group.button(index)->setChecked(true);
}

QAbstractButton *TRadioGroup::button(int index) const { return m_group.button(index); }

} // namespace velaris::gui
