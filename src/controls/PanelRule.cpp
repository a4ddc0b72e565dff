/*
 * Walks a panel's direct child widgets and either writes each one's value into a pugixml node or
 * clears it. kindOf tries its tests in a fixed order: a "value" property, then an item index, then
 * text, then a checkable button; anything else is a container and is walked in turn. PanelToXml
 * and ClearPnl share childWidgets and kindOf, so a widget is cleared under the same kind it is
 * read as. Containers write into the same node, so nested items come out flat.
 */
#include "controls/PanelRule.h"

#include "document/DateMask.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDate>
#include <QListView>
#include <QLabel>
#include <QMetaProperty>
#include <QWidget>

namespace velaris::gui {

namespace {

enum class Kind { Value, ItemIndex, ComboIndex, ListIndex, Text, PlainText, Check, Container };

bool hasProperty(const QWidget *w, const char *name)
{
    // Declared properties and dynamic ones set with setProperty both count.
    return w->metaObject()->indexOfProperty(name) >= 0 || w->dynamicPropertyNames().contains(name);
}

// Labels and buttons carry a caption in "text", not an input.
bool isCaption(const QWidget *w)
{
    return qobject_cast<const QLabel *>(w) || qobject_cast<const QAbstractButton *>(w);
}

Kind kindOf(const QWidget *w)
{
    if (hasProperty(w, "value"))
        return Kind::Value;
    if (hasProperty(w, "itemIndex"))
        return Kind::ItemIndex;
    // Lists hold their choice as a row number, as the radio group does.
    if (qobject_cast<const QComboBox *>(w))
        return Kind::ComboIndex;
    if (qobject_cast<const QListView *>(w))
        return Kind::ListIndex;
    // Check boxes also have a "text" caption, which is why captions are ruled out before the
    // checkable test.
    if (!isCaption(w) && hasProperty(w, "text"))
        return Kind::Text;
    if (!isCaption(w) && hasProperty(w, "plainText"))
        return Kind::PlainText;
    if (const auto *b = qobject_cast<const QAbstractButton *>(w); b && b->isCheckable())
        return Kind::Check;
    // Labels and non-checkable buttons also end up here and are walked for their children.
    return Kind::Container;
}

QList<QWidget *> childWidgets(QWidget *panel)
{
    QList<QWidget *> list;
    for (QObject *o : panel->children())
        if (auto *w = qobject_cast<QWidget *>(o); w && !w->isWindow() && !w->objectName().startsWith(QLatin1String("qt_")))
            list << w;
    return list;
}

int itemIndexOf(const QWidget *w, Kind kind)
{
    switch (kind) {
    case Kind::ComboIndex: return static_cast<const QComboBox *>(w)->currentIndex();
    case Kind::ListIndex: {
        const auto *list = static_cast<const QListView *>(w);
        const QModelIndex current = list->currentIndex();
        // A current row that is not selected counts as no choice.
        return current.isValid() && list->selectionModel() && list->selectionModel()->isSelected(current) ? current.row() : -1;
    }
    default: {
        const QVariant v = w->property("itemIndex");
        // A missing itemIndex property reads as -1.
        return v.isValid() ? v.toInt() : -1;
    }
    }
}

void addItem(pugi::xml_node node, const QString &name, const QString &value, bool attributes)
{
    // pugixml takes narrow strings; toStdString gives UTF-8.
    const std::string n = name.toStdString();
    const std::string v = value.toStdString();
    if (attributes)
        node.append_attribute(n.c_str()) = v.c_str();
    else
        node.append_child(n.c_str()).text().set(v.c_str());
}

bool walk(pugi::xml_node node, QWidget *panel, bool isoDates, bool attributes, QString *error)
{
    for (QWidget *w : childWidgets(panel)) {
        const QString name = w->objectName();
        const Kind kind = kindOf(w);
        // Containers are walked even without a name, and their items go into the same node.
        if (kind == Kind::Container) {
            if (!walk(node, w, isoDates, attributes, error))
                return false;
            continue;
        }
        if (name.isEmpty())
            continue;
        QString value;
        switch (kind) {
        case Kind::Value:
            value = w->property("value").toString();
            break;
        case Kind::ItemIndex:
        case Kind::ComboIndex:
        case Kind::ListIndex: {
            const int index = itemIndexOf(w, kind);
            if (index != -1)
                value = QString::number(index);
            break;
        }
        case Kind::Text:
        case Kind::PlainText:
            value = w->property(kind == Kind::Text ? "text" : "plainText").toString();
            // The field name must contain "_DATE" in that exact case for the conversion to apply.
            if (isoDates && !value.isEmpty() && name.contains(QLatin1String("_DATE"))) {
                // Whatever DateByMask returns is cut to 10 characters and must read as dd.MM.yyyy;
                // a text giving 05.03.2021 is written as 2021-03-05.
                const QDate date = QDate::fromString(DateByMask(value.trimmed()).left(10), QStringLiteral("dd.MM.yyyy"));
                if (!date.isValid()) {
                    if (error)
                        *error = QStringLiteral("Неверная дата в поле %1: %2").arg(name, value);
                    // Items added before the failure stay in the node.
                    return false;
                }
                value = date.toString(QStringLiteral("yyyy-MM-dd"));
            }
            break;
        case Kind::Check:
            // An unchecked box adds nothing.
            if (w->property("checked").toBool())
                value = QStringLiteral("1");
            break;
        case Kind::Container:
            break;
        }
        if (!value.isEmpty())
            addItem(node, name, value, attributes);
    }
    return true;
}

// Writes the empty value of a property's own type.
void clearProperty(QWidget *w, const char *name)
{
    const QMetaObject *mo = w->metaObject();
    const int index = mo->indexOfProperty(name);
    // A declared property gets a default-constructed value of its own type, and a read-only one is
    // left alone; a dynamic property gets an empty value of the type it currently holds.
    if (index >= 0) {
        const QMetaProperty p = mo->property(index);
        if (p.isWritable())
            p.write(w, QVariant(p.metaType()));
        return;
    }
    w->setProperty(name, QVariant(w->property(name).metaType()));
}

} // namespace

bool PanelToXml(pugi::xml_node node, QWidget *panel, bool isoDates, bool attributes, QString *error)
{
    // A null panel gives false and leaves *error untouched.
    return panel && walk(node, panel, isoDates, attributes, error);
}

void ClearPnl(QWidget *panel)
{
    if (!panel)
        return;
    for (QWidget *w : childWidgets(panel)) {
        // clearRows() is looked up by its exact signature; a widget that has it is not walked any
        // further.
        if (w->metaObject()->indexOfMethod("clearRows()") >= 0) {
            QMetaObject::invokeMethod(w, "clearRows");
            continue;
        }
        switch (kindOf(w)) {
        case Kind::Value:
            clearProperty(w, "value");
            break;
        case Kind::ItemIndex:
            w->setProperty("itemIndex", -1);
            break;
        case Kind::ComboIndex:
            static_cast<QComboBox *>(w)->setCurrentIndex(-1);
            break;
        case Kind::ListIndex:
            static_cast<QListView *>(w)->setCurrentIndex(QModelIndex());
            static_cast<QListView *>(w)->clearSelection();
            break;
        case Kind::Text:
            clearProperty(w, "text");
            break;
        case Kind::PlainText:
            clearProperty(w, "plainText");
            break;
        case Kind::Check:
            break;
        case Kind::Container:
            ClearPnl(w);
            break;
        }
    }
}

} // namespace velaris::gui
