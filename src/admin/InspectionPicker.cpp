/*
 * Fills the inspection combo boxes from an item of the data module's list and maps between their
 * rows and inspection codes. FillInspectionPicker does the work; the level and list variants only
 * supply the code predicate. Each row shows the book's locate text, or the code when that column
 * is absent, and stores the trimmed code as item data.
 */
#include "admin/InspectionPicker.h"

#include "base/ClassifierCache.h"
#include "base/DataModule.h"
#include "base/UserAdmin.h"
#include "document/MemTable.h"

#include <QComboBox>

namespace velaris::gui {

void FillInspectionPicker(QComboBox *picker, TDMTv &dm, const std::function<bool(const QString &code)> &shown,
                          bool withEmpty)
{
    const QString keep = picker->currentText();
    // Signals stay blocked while the picker is cleared and refilled, so listeners see no passing
    // index changes.
    picker->blockSignals(true);
    picker->clear();
    if (withEmpty)
        picker->addItem(QString());
    if (TLStrItem *book = dm.LList().Items().Find(ClToItemName(9)); book && book->MemTable().Active()) {
        const TMemTable &t = book->MemTable();
        // The code column is looked up as "code", then as "CODE"; without either, the loop adds no
        // rows.
        int code = t.FieldIndex(QStringLiteral("code"));
        if (code < 0)
            code = t.FieldIndex(QStringLiteral("CODE"));
        const int locate = t.FieldIndex(QStringLiteral("locate"));
        for (int r = 0; code >= 0 && r < t.StoredCount(); ++r) {
            const QString c = t.Cell(r, code).trimmed();
            if (shown(c))
                picker->addItem(locate >= 0 ? t.Cell(r, locate) : c, c);
        }
    }
    const int again = picker->findText(keep);
    // When the old text is no longer offered, the blank row is chosen if there is one, otherwise
    // nothing is chosen.
    picker->setCurrentIndex(again >= 0 ? again : (withEmpty ? 0 : -1));
    picker->blockSignals(false);
}

void FillInspectionPickerForLevel(QComboBox *picker, TDMTv &dm, bool withEmpty)
{
    const int level = dm.InspectionLevel();
    const QString own = dm.CodeInspection();
    FillInspectionPicker(picker, dm, [&](const QString &c) { return InspectionShownForLevel(c, level, own); }, withEmpty);
}

void FillInspectionPickerFromList(QComboBox *picker, TDMTv &dm, const QStringList &codes, bool withEmpty)
{
    FillInspectionPicker(picker, dm, [&](const QString &c) {
        for (const QString &prefix : codes) {
            // A code passes when it starts with a non-empty entry of the list; the entry "001"
            // also admits the bare code "1".
            if (!prefix.isEmpty() && (c.startsWith(prefix) || (c == QLatin1String("1") && prefix == QLatin1String("001"))))
                return true;
        }
        return false;
    }, withEmpty);
}

QString PickedInspection(const QComboBox *picker)
{
    return InspectionCodeOfText(picker->currentText());
}

bool PickInspection(QComboBox *picker, const QString &code)
{
    for (int i = 0; i < picker->count(); ++i) {
        // Blank rows are skipped, so no code can select the empty first row.
        if (!picker->itemText(i).isEmpty() && InspectionCodeOfText(picker->itemText(i)) == code) {
            picker->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

} // namespace velaris::gui
