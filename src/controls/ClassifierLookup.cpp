#include "controls/ClassifierLookup.h"

#include "base/ClassifierSource.h"
#include "controls/ClassifierEdit.h"
#include "controls/ClassifierPopup.h"
#include "document/LList.h"

#include <QVariant>

namespace velaris::gui {

namespace {

TClSlMtEdit *fieldOf(TPickButton *button)
{
    return button ? qobject_cast<TClSlMtEdit *>(button->field()) : nullptr;
}

} // namespace

void GetPopupDataSource(TClassifierSource *tables, QObject *sender, TLStrItem *&dataSource)
{
    if (!sender || !tables)
        return;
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

} // namespace velaris::gui
