#pragma once
// The lists of specifications of the declaration's contracts (SPEC_5, SPEC_7,
// SPEC_3 in the declaration window, SPEC_ADD on every additional sheet): the
// add, edit and delete buttons beside each grid, Enter, Insert and Delete on
// the grid, double click, and the record window they open.
#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace velaris {
class TMnsObject;
}

namespace velaris::gui {

class TStringGrid;

// The commands of a list, as the buttons' tags number them.
enum class TSpecAction { Add = 1, Edit = 2, Delete = 3 };

// The name of a list's button: prefix "BtnAdd", "BtnEdit" or "BtnDelete"
// joined to the grid's name in the buttons' spelling ("BtnAdd_Spec_5",
// "BtnDelete_Spec_ADD").
QString SpecButtonName(const QString &prefix, const QString &gridName);

class TSpecificationLists : public QObject
{
    Q_OBJECT
public:
    // window: the parent of the record window; readOnly: whether the
    // declaration may be changed now; versionReason: the reason the rows are renumbered under.
    TSpecificationLists(QWidget *window, std::function<bool()> readOnly, std::function<QString()> versionReason);

    // Wires every contract list (SPEC_ grid) of the area (the window's scroll box or a
    // sheet) to its buttons, keys and double click. owner: the object whose
    // containers the area's lists are (found below it by their grid's name).
    void Attach(QWidget *area, std::function<TMnsObject *()> owner);
    // The add, edit and delete commands on the list named containerName of owner,
    // shown in grid (whose current row edit and delete work on). Nothing
    // happens unless that container is bound to a grid.
    void EditSpecification(TMnsObject *owner, const QString &containerName, TSpecAction action, TStringGrid *grid);
    // The buttons of the area's lists follow the declaration's read-only state.
    static void SetReadOnly(QWidget *area, bool on);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The record window on a row of the list: false when cancelled.
    bool editRecord(TMnsObject *row, const QString &heading);

    QWidget *m_window;
    std::function<bool()> m_readOnly;
    std::function<QString()> m_versionReason;
};

} // namespace velaris::gui
