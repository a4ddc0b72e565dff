#pragma once
// The panel rule: search and edit windows turn a panel of named input
// controls into elements of a parameter document, and clear such a panel.
//
// The child widgets of the panel are visited in their order. A widget with an
// object name contributes one item named exactly like it:
//   1. a "value" property (a classifier code field): its value as text;
//   2. otherwise an item index: an "itemIndex" property (radio group), a
//      combo box's current index or a list view's selected row: the index as
//      decimal text, nothing when it is -1 (no row chosen);
//   3. otherwise a "text" property (edits, date fields; labels and buttons,
//      whose text is a caption, excluded) or a multi-line edit's plain text:
//      the text; with isoDates and "_DATE" in the name the text is read as a
//      date and written as "yyyy-MM-dd";
//   4. otherwise a checkable button (check box): "1" when checked, nothing when not;
//   5. otherwise a container: its children are visited the same way.
// Empty values are skipped. Qt's own inner widgets ("qt_..." names) are not items.
#include <QString>

#include <pugixml.hpp>

class QWidget;

namespace velaris::gui {

// Adds the panel's items to node, as child elements or (attributes) as
// attributes of node. A "_DATE" field whose text is no date stops the walk:
// false with a Russian message in *error (nothing shown).
bool PanelToXml(pugi::xml_node node, QWidget *panel, bool isoDates = false, bool attributes = false,
                QString *error = nullptr);

// The same walk sets values to empty, item indexes to -1 and texts to empty;
// check boxes keep their state. A widget with a slot clearRows() (the grids
// bound to the document model) has it called instead.
void ClearPnl(QWidget *panel);

} // namespace velaris::gui
