#pragma once
// TRadioGroup: a framed group of radio items with an item index (-1: none chosen).
#include <QButtonGroup>
#include <QGroupBox>
#include <QStringList>

class QVBoxLayout;

namespace velaris::gui {

class TRadioGroup : public QGroupBox
{
    Q_OBJECT
    Q_PROPERTY(int itemIndex READ itemIndex WRITE setItemIndex NOTIFY itemIndexChanged USER true)
    Q_PROPERTY(QStringList items READ items WRITE setItems)

public:
    explicit TRadioGroup(QWidget *parent = nullptr);
    TRadioGroup(const QString &title, const QStringList &items, QWidget *parent = nullptr);

    QStringList items() const { return m_items; }
    void setItems(const QStringList &items);
    int itemIndex() const;
    void setItemIndex(int index);
    // The radio button of an item (named after the group and the index).
    QAbstractButton *button(int index) const;

Q_SIGNALS:
    void itemIndexChanged(int index);

private:
    QStringList m_items;
    QButtonGroup m_group;
    QVBoxLayout *m_layout;
};

} // namespace velaris::gui
