#pragma once
// The inspection pickers of the user and audit windows: the inspections book
// (its display texts, "101 - ...") narrowed by the signed-in user's level or
// by a list of codes.
#include <QStringList>

#include <functional>

class QComboBox;

namespace velaris {
class TDMTv;
}

namespace velaris::gui {

// Fills the picker with the book's rows whose code passes; an empty first row
// when withEmpty. The current text is kept when it is still offered.
void FillInspectionPicker(QComboBox *picker, TDMTv &dm, const std::function<bool(const QString &code)> &shown,
                          bool withEmpty);
// The level filter of the signed-in user.
void FillInspectionPickerForLevel(QComboBox *picker, TDMTv &dm, bool withEmpty);
// Codes that begin with any code of the list.
void FillInspectionPickerFromList(QComboBox *picker, TDMTv &dm, const QStringList &codes, bool withEmpty);
// The code of the chosen row ("001" for "1 -"); empty when none.
QString PickedInspection(const QComboBox *picker);
// Chooses the row of that code (a "001" also finds "1 -"); false when there is none.
bool PickInspection(QComboBox *picker, const QString &code);

} // namespace velaris::gui
