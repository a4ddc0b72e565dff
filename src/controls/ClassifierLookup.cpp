/*
 * Holds the routines that classifier fields and their inner buttons are wired to: finding a table
 * by the sender's TableName property, handing a classifier source to every field of a form, and
 * the list, clear and choose-from-book button actions. Each button action finds its field through
 * the button and returns at once when that field is not a TClSlMtEdit. The book chooser lives in
 * one function-local static, which SetSprChooser replaces and SearchFromCl calls.
 */
#include "controls/ClassifierLookup.h"

#include "base/ClassifierCache.h"
#include "base/ClassifierSource.h"
#include "controls/ClassifierEdit.h"
#include "controls/ClassifierPopup.h"
#include "controls/SprChooseWindow.h"
#include "document/LList.h"

#include <QVariant>

namespace velaris::gui {

namespace {

TClSlMtEdit *fieldOf(TPickButton *button)
{
    return button ? qobject_cast<TClSlMtEdit *>(button->field()) : nullptr;
}

// Runs the choose window modally; this default ignores the classifier number.
bool chooseInWindow(int, TLStrItem &table, const QString &caption, QWidget *parent, QString *selectionLabel)
{
    TSprChooseWindow window(table, caption, parent);
    if (window.exec() != QDialog::Accepted)
        return false;
    *selectionLabel = window.SelectionLabel();
    return true;
}

TSprChooser &sprChooser()
{
    // Created on first use, holding the default dialog.
    static TSprChooser chooser = chooseInWindow;
    return chooser;
}

} // namespace

void GetPopupDataSource(TClassifierSource *tables, QObject *sender, TLStrItem *&dataSource)
{
    if (!sender || !tables)
        return;
    // The property is read dynamically, so any QObject carrying TableName works; TClSlMtEdit
    // exposes it as a Q_PROPERTY.
    const QVariant name = sender->property("TableName");
    if (!name.isValid())
        return;
    if (TLStrItem *item = tables->ClassifierTable(name.toString()))
        dataSource = item;
}

void SetClassifierSource(QWidget *form, TClassifierSource *tables)
{
    if (!form)
        return;
    // findChildren searches recursively, so fields in nested containers also get the source.
    for (TClSlMtEdit *field : form->findChildren<TClSlMtEdit *>())
        field->setClassifierSource(tables);
}

void EdShowCl(TPickButton *button)
{
    TClSlMtEdit *field = fieldOf(button);
    if (!field)
        return;
    if (TSlPopMtForm *list = TSlPopMtForm::existing(); list && list->shownFor(field)) {
        list->close();
        return;
    }
    field->DropDown();
}

void ClearCodeCl(TPickButton *button)
{
    TClSlMtEdit *field = fieldOf(button);
    if (!field)
        return;
    field->setValue(QString());
    if (field->TableName() == QLatin1String("reduced_rate_nds"))
        field->clear();
}

void SetSprChooser(TSprChooser chooser)
{
    sprChooser() = chooser ? std::move(chooser) : TSprChooser(chooseInWindow);
}

void SearchFromCl(TPickButton *button)
{
    TClSlMtEdit *field = fieldOf(button);
    if (!field)
        return;
    const int classifier = ItemNameToClType(field->TableName());
    TLStrItem *item = field->PopupDataSource();
    // A classifier number of 0, an inactive table or a table with no stored rows ends the call
    // without opening the window.
    if (classifier == 0 || !item || !item->MemTable().Active() || item->MemTable().StoredCount() == 0)
        return;
    TMemTable &table = item->MemTable();
    // The whole book is offered; a filter of the field's own list comes back afterwards.
    const TMemTable::RowPredicate filter = table.FilterPredicate();
    const QString filterText = table.FilterText();
    table.ClearFilter();
    QString label;
    const bool chosen = sprChooser()(classifier, *item, QStringLiteral("Выбор из справочника"), field->window(), &label);
    // The user's choice counts even where the field's own list is narrower.
    if (chosen) {
        // The chooser leaves the table on the chosen row, so the return column is read from the
        // current record.
        const int returnField = table.FieldIndex(field->ReturnFieldName());
        if (returnField >= 0)
            field->setValue(table.RecNo() >= 0 ? table.Value(returnField) : QString());
        else
            field->setText(label);
    }
    // A filter text takes precedence over a predicate when both were saved.
    try {
        if (!filterText.isEmpty())
            table.SetFilterText(filterText);
        else if (filter)
            table.SetFilter(filter);
    } catch (const TTableError &) {
        // The text was accepted when it was set; it still is.
    }
}

} // namespace velaris::gui
