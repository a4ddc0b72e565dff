#pragma once
// Row colours of the lists: one colour item per declaration status
// ("Status_" + code) and two more ("UNCOMMON_NDS_RATE", "UNCOMMON_PAYMENT"),
// each a row colour, a font colour and a bold flag. The user keeps them on the
// service; the settings file holds the same items for when the service has none.
#include "base/UserColors.h"

#include <QHash>
#include <QSettings>
#include <QString>

namespace velaris {

// How a painted row looks: background, font colour and weight.
struct TRowPaint {
    int background = 0xFFFFFF; // -1: the grid's own
    int font = 0x000000;
    bool bold = false;
    bool ownFont = false; // false: the grid's own font colour
    bool operator==(const TRowPaint &o) const = default;
};

enum class TRowColorRule {
    None,         // the grid's own colours
    SearchList,   // the declaration search list: by status, uncommon rates first
    PaymentDocs,  // payment documents: uncommon payment codes, unlinked in red
};

class TRowColors
{
public:
    // Names compare without letter case ("Status_1" and "STATUS_1" are one item).
    void set(const QString &name, const TRowColorItem &item) { m_items.insert(name.toUpper(), item); }
    bool has(const QString &name) const { return m_items.contains(name.toUpper()); }
    TRowColorItem item(const QString &name) const { return m_items.value(name.toUpper()); }
    int count() const { return int(m_items.size()); }
    // Items of the other set replace these.
    void overlay(const TRowColors &other);

    // Every item of the settings file's section (keys name + "_ColorRow",
    // "_ColorFont", "_fsBold"; colours as decimal numbers).
    static TRowColors FromSettings(QSettings &settings, const QString &section = QStringLiteral("TFrmOpt"));
    // The user's items as the service keeps them (ReadUserColors).
    static TRowColors FromItems(const TRowColorItems &items);

    // An item painted: white background, then the item's colours and weight;
    // a missing item gives a black font.
    TRowPaint paint(const QString &name) const;

private:
    QHash<QString, TRowColorItem> m_items;
};

// The colour item of a declaration search row.
QString SearchRowColorItem(const QString &status, const QString &uncommonNdsRateItems);
// The paint of a payment document row: an uncommon payment code takes its
// item, otherwise a payment not linked ("PA" other than "1") a red font;
// the background stays the grid's.
TRowPaint PaymentRowPaint(const TRowColors &colors, const QString &paymentCode, const QString &pa);

} // namespace velaris
