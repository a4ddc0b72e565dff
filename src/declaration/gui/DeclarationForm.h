#pragma once
// The paper form of the declaration, top to bottom, as widgets named after
// the descriptor's controls. The layout is a table read at run time (one line
// per field: label, control name, kind, width) rather than a Designer form:
// the controls are our own kinds (classifier fields, radio groups, date
// fields, string grids), the descriptor decides their names, and the same
// table builds the additional sheets that come and go with the declaration.
#include <QList>
#include <QString>
#include <QStringList>

class QGridLayout;
class QLabel;
class QWidget;

namespace velaris {
class TClassifierSource;
}

namespace velaris::gui {

class TFrmDeclAdd;
class TStringGrid;

// A control marked with this property has no action in this program: it
// follows the enabling rules like the others but is never shown.
inline constexpr const char *kDormantProperty = "Dormant";

enum class TFieldKind { Text, Date, Digits, Classif, Radio, Check, Grid, Money, Caption };

// One line of the layout table.
struct TFieldSpec {
    const char *label;      // the label before the control ("" for none)
    const char *name;       // the control's object name
    TFieldKind kind = TFieldKind::Text;
    int width = 0;          // pixels; 0: the rest of the row
    const char *extra = ""; // Classif: the reference table; Radio: items separated by "|"; Check: its caption
    const char *after = ""; // a label after the control
};

// The column titles of the goods grid NDS_DECLARATION_ITEM (0 to 22, without the currency).
const QStringList &GoodsColumnTitles();
// The widths of its columns.
int GoodsColumnWidth(int column);

// Builds the rows of a table into a grid layout: label and control per field,
// several fields of one row side by side. Returns the controls made, in order.
QList<QWidget *> AddFieldRows(QWidget *panel, QGridLayout *grid, const QList<QList<TFieldSpec>> &rows,
                              TClassifierSource *classifiers, int firstRow = 0);
// A control of a field kind, named.
QWidget *MakeFieldControl(const TFieldSpec &field, QWidget *parent, TClassifierSource *classifiers);

// A framed panel with a bold caption and a grid layout for its rows.
QWidget *MakePanel(const QString &name, const QString &caption, QWidget *parent, QGridLayout **grid);

// A grid of specifications (SPEC_5, SPEC_7, SPEC_3, SPEC_ADD): "№ п.п.", "№ спецификации", "Дата".
TStringGrid *MakeSpecGrid(const QString &name, QWidget *parent);
// The list of specifications: the grid named name with its add, edit and
// delete buttons ("BtnAdd_Spec_5" ...) beside it.
QWidget *MakeSpecList(const QString &name, QWidget *parent);

// The whole form inside the scroll box's content widget (whose layout it sets).
void BuildDeclarationForm(QWidget *content, TClassifierSource *classifiers);

// The sub-window of one additional sheet (the record "contract", class TFrmDeclAdd).
TFrmDeclAdd *MakeAdditionalSheet(QWidget *parent, TClassifierSource *classifiers);

} // namespace velaris::gui
