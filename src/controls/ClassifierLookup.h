#pragma once
// The data module's routines that the classifier fields of the windows bind:
// the look-up of a classifier table by name, the list button and clearing a field.
#include <QObject>
#include <QString>

#include <functional>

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

// The reference-book window in its choosing mode: shows the table under the
// caption and returns true on OK, the table then standing on the chosen row
// and *selectionLabel holding the window's "Выбрано: ..." text.
using TSprChooser = std::function<bool(int classifier, TLStrItem &table, const QString &caption, QWidget *parent,
                                       QString *selectionLabel)>;
// The window the choice is made in; an empty chooser restores the default (TSprChooseWindow).
void SetSprChooser(TSprChooser chooser);

// Choice from the whole book: for a field whose table is a numbered classifier
// with rows, the reference-book window "Выбор из справочника" over the whole
// table (its filter off while it is shown, put back afterwards); on OK the
// field takes the chosen row's ReturnFieldName value, or, when the table has
// no such column, the window's selection label as its text.
void SearchFromCl(TPickButton *button);

} // namespace velaris::gui
