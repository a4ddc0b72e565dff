#pragma once
// The data module's routines that the classifier fields of the windows bind:
// the look-up of a classifier table by name, the list button and clearing a field.
#include <QObject>

class QWidget;

namespace velaris {
class TClassifierSource;
class TLStrItem;
} // namespace velaris

namespace velaris::gui {

class TPickButton;

// When the sender has a property "TableName" and the source holds a table of
// that name, dataSource becomes that table; otherwise (no source either) it is
// left as it is.
void GetPopupDataSource(TClassifierSource *tables, QObject *sender, TLStrItem *&dataSource);

// Hands the source to every classifier field of the form.
void SetClassifierSource(QWidget *form, TClassifierSource *tables);

// Click of a field's list button: closes the list when it is shown for the
// button's field, otherwise opens it.
void EdShowCl(TPickButton *button);

// Sets the button's field's value to empty; the reduced VAT rates also lose their text.
void ClearCodeCl(TPickButton *button);

} // namespace velaris::gui
