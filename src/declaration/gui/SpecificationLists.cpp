/*
 * Connects each SPEC_ grid of an area to the model container of the same name. Attach tags the
 * grid with its area and hooks up the add, edit and delete buttons found by SpecButtonName and the
 * double click. Through eventFilter it also handles the Enter, Insert and Delete keys. Every path
 * ends in EditSpecification, which maps the grid's current row to a child of the container, adds,
 * edits or deletes that child, and selects a row again. editRecord shows TFrmEditSpec on one child
 * and writes its number and date back only when the form is accepted.
 */
#include "declaration/gui/SpecificationLists.h"

#include "controls/DateEdit.h"
#include "declaration/MnsDocument.h"
#include "declaration/gui/SpecRecordWindow.h"
#include "declaration/gui/StringGrid.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace velaris::gui {

namespace {

// A dynamic property on each wired grid that holds its area. eventFilter reads it back to find the
// buttons, and Attach uses it to skip grids that are already wired.
const char *const kAreaProperty = "SpecListArea";

struct TActionDef {
    const char *prefix;
    TSpecAction action;
};
constexpr TActionDef kActions[] = {{"BtnAdd", TSpecAction::Add}, {"BtnEdit", TSpecAction::Edit}, {"BtnDelete", TSpecAction::Delete}};

// A button of the area by name, any letter case.
QPushButton *buttonNamed(QWidget *area, const QString &name)
{
    if (!area)
        return nullptr;
    for (QPushButton *b : area->findChildren<QPushButton *>())
        if (b->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return b;
    return nullptr;
}

// The container a button works on: the second and third parts of its name, upper-cased.
QString containerOf(const QString &buttonName)
{
    const QStringList parts = buttonName.split(u'_');
    // Example: "BtnAdd_Spec_5" splits into three parts and gives "SPEC_5", the container's name. A
    // name with fewer than three parts gives an empty string.
    return parts.size() >= 3 ? (parts.at(1) + u'_' + parts.at(2)).toUpper() : QString();
}

// The value of a row shown in a column of its grid.
TMnsAttribute *valueInColumn(TMnsObject *row, int column)
{
    const QString position = QString::number(column);
    for (qsizetype i = 0; i < row->AttributeCount(); ++i) {
        TMnsAttribute *a = row->Attribute(i);
        // A row's values are matched by FormPosition as text, so column 1 is the position "1".
        if (a->IsValue() && a->FormPosition() == position)
            return a;
    }
    return nullptr;
}

} // namespace

QString SpecButtonName(const QString &prefix, const QString &gridName)
{
    // "SPEC_5" -> "Spec_5": the buttons spell the list's first part so.
    const QString suffix = gridName.section(u'_', 1);
    return prefix + QStringLiteral("_Spec_") + suffix;
}

TSpecificationLists::TSpecificationLists(QWidget *window, std::function<bool()> readOnly, std::function<QString()> versionReason)
    : QObject(window), m_window(window), m_readOnly(std::move(readOnly)), m_versionReason(std::move(versionReason))
{
}

void TSpecificationLists::Attach(QWidget *area, std::function<TMnsObject *()> owner)
{
    for (TStringGrid *grid : area->findChildren<TStringGrid *>()) {
        const QString name = grid->objectName().toUpper();
        // Only grids named SPEC_ in any letter case are wired, and each only once, so Attach can
        // run again on the same area without doubling the connections.
        if (!name.startsWith(QLatin1String("SPEC_")) || grid->property(kAreaProperty).isValid())
            continue;
        grid->setProperty(kAreaProperty, QVariant::fromValue(static_cast<QObject *>(area)));
        grid->installEventFilter(this);
        // The grid is held through a QPointer, so a click after the grid is gone does nothing.
        const QPointer<TStringGrid> target(grid);
        for (const TActionDef &def : kActions) {
            QPushButton *button = buttonNamed(area, SpecButtonName(QLatin1String(def.prefix), name));
            if (!button)
                continue;
            const TSpecAction action = def.action;
            // owner is called at click time, so the click works on whatever object owns the area
            // at that moment; the container name comes from the button's own name.
            connect(button, &QPushButton::clicked, this, [this, owner, button, target, action] {
                if (target)
                    EditSpecification(owner(), containerOf(button->objectName()), action, target);
            });
        }
        // A double click edits the row, as the edit button does.
        connect(grid, &QAbstractItemView::doubleClicked, this, [area, name] {
            if (QPushButton *edit = buttonNamed(area, SpecButtonName(QStringLiteral("BtnEdit"), name)))
                edit->click();
        });
    }
}

void TSpecificationLists::SetReadOnly(QWidget *area, bool on)
{
    for (QPushButton *b : area->findChildren<QPushButton *>()) {
        const QString name = b->objectName();
        for (const TActionDef &def : kActions)
            if (name.startsWith(QLatin1String(def.prefix) + QStringLiteral("_Spec_"), Qt::CaseInsensitive))
                b->setEnabled(!on);
    }
}

bool TSpecificationLists::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *grid = qobject_cast<TStringGrid *>(watched);
    if (!grid)
        return false;
    const char *prefix = nullptr;
    switch (static_cast<QKeyEvent *>(event)->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        prefix = "BtnEdit_";
        break;
    case Qt::Key_Insert:
        prefix = "BtnAdd_";
        break;
    case Qt::Key_Delete:
        prefix = "BtnDelete_";
        break;
    default:
        return false;
    }
    // The key clicks the list's button: a button the list does not have does nothing.
    auto *area = qobject_cast<QWidget *>(grid->property(kAreaProperty).value<QObject *>());
    // The grid's name is used as stored, for example "BtnEdit_" + "SPEC_5", and the
    // case-insensitive match still finds "BtnEdit_Spec_5".
    if (QPushButton *b = buttonNamed(area, QLatin1String(prefix) + grid->objectName()))
        b->click();
    // The key is consumed even when no button is found, so the grid never handles Enter, Insert or
    // Delete itself.
    return true;
}

bool TSpecificationLists::editRecord(TMnsObject *row, const QString &heading)
{
    TMnsAttribute *number = valueInColumn(row, 1);
    TMnsAttribute *date = valueInColumn(row, 2);
    TFrmEditSpec record(m_window);
    record.setWindowTitle(heading);
    record.setHeading(heading);
    record.NumberLabel()->setText(QStringLiteral("№ спецификации:"));
    record.setValues(number ? number->GetText() : QString(), date ? date->GetText() : QString());
    if (record.exec() != QDialog::Accepted)
        return false;
    if (number)
        number->SetValue(record.EdNumSpec()->text().trimmed());
    if (date)
        date->SetValue(record.EdDate()->text().trimmed());
    return true;
}

void TSpecificationLists::EditSpecification(TMnsObject *owner, const QString &containerName, TSpecAction action, TStringGrid *grid)
{
    // Nothing changes while the declaration is read-only, and this is checked again on each
    // command.
    if (!owner || !grid || (m_readOnly && m_readOnly()))
        return;
    TMnsAttribute *list = owner->FindRec(containerName, true);
    if (!list || !list->Control() || list->Control()->kind() != TControlBinding::Kind::Grid)
        return;
    const int fixed = grid->FixedRows();
    const int count = list->ChildObjects().Count();
    // Grid rows include the fixed rows and the list does not. With one fixed row, view row 3 is
    // child 2; with no current cell the value is -1.
    const int current = grid->currentIndex().isValid() ? grid->currentIndex().row() - fixed : -1;
    auto select = [grid, fixed](int index) {
        grid->setCurrentIndex(grid->model()->index(index + fixed, 0));
        grid->selectRow(index + fixed);
    };
    // Edit on an empty list has no row to open, so it becomes Add.
    if (action == TSpecAction::Edit && count == 0)
        action = TSpecAction::Add;
    switch (action) {
    case TSpecAction::Add: {
        // The new child is selected before the form opens, so the grid shows which row is being
        // entered.
        TMnsObject *row = list->AddChild();
        const int index = list->ChildObjects().IndexOf(row);
        select(index);
        if (!editRecord(row, QStringLiteral("Ввод спецификации"))) {
            // A cancelled add removes the child it made and selects the earlier current row again,
            // clamped to the rows that are left. Example: a current of -1 with two rows left
            // selects child 0.
            list->DeleteChild(index);
            if (list->ChildObjects().Count() > 0)
                select(qMin(qMax(current, 0), list->ChildObjects().Count() - 1));
        }
        break;
    }
    case TSpecAction::Edit: {
        // An edit without a valid current row opens the first child.
        const int index = current >= 0 && current < count ? current : 0;
        select(index);
        editRecord(list->ChildObjects().Object(index), QStringLiteral("Редактирование спецификации"));
        break;
    }
    case TSpecAction::Delete:
        // Delete needs a real current row; otherwise it does nothing.
        if (current < 0 || current >= count)
            return;
        list->DeleteChild(current);
        // The rows left are numbered 1, 2, 3 ... again; an emptied list keeps its one blank row.
        if (list->ChildObjects().Count() > 0) {
            list->Renumber(m_versionReason ? m_versionReason() : QString());
            // The row now at the deleted position gets the selection, or the last row if the
            // deleted one was last.
            select(qMin(current, list->ChildObjects().Count() - 1));
        }
        break;
    }
}

} // namespace velaris::gui
