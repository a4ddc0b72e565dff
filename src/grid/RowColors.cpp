/*
 * Builds and reads row colour sets: a set filled from a settings section or from the service's
 * items, one set laid over another, an item turned into a row paint, and the choice of the item or
 * paint for a search row and a payment document row. Names are upper-cased when set, so the
 * lookups in paint match regardless of letter case.
 */
#include "grid/RowColors.h"

#include <QStringList>

namespace velaris {

void TRowColors::overlay(const TRowColors &other)
{
    // Keys of other are already upper-cased, so a same-named item here is replaced and the rest
    // are added.
    for (auto it = other.m_items.cbegin(); it != other.m_items.cend(); ++it)
        m_items.insert(it.key(), it.value());
}

TRowColors TRowColors::FromSettings(QSettings &settings, const QString &section)
{
    TRowColors colors;
    settings.beginGroup(section);
    const QStringList keys = settings.childKeys();
    const QString suffix = QStringLiteral("_ColorRow");
    for (const QString &key : keys) {
        // Only "_ColorRow" keys start an item; e.g. "Status_3_ColorRow" gives the name "Status_3",
        // and its "_ColorFont" and "_fsBold" keys are read alongside.
        if (!key.endsWith(suffix))
            continue;
        const QString name = key.left(key.size() - suffix.size());
        bool rowOk = false, fontOk = false;
        TRowColorItem item;
        item.rowColor = settings.value(key).toString().toInt(&rowOk);
        item.fontColor = settings.value(name + QStringLiteral("_ColorFont")).toString().toInt(&fontOk);
        item.bold = settings.value(name + QStringLiteral("_fsBold")).toString() == QLatin1String("1");
        // An item is kept only when both colours parse as decimal numbers; a missing bold key
        // leaves it not bold.
        if (rowOk && fontOk)
            colors.set(name, item);
    }
    settings.endGroup();
    return colors;
}

TRowColors TRowColors::FromItems(const TRowColorItems &items)
{
    TRowColors colors;
    for (auto it = items.cbegin(); it != items.cend(); ++it)
        colors.set(it.key(), it.value());
    return colors;
}

TRowPaint TRowColors::paint(const QString &name) const
{
    TRowPaint p;
    p.ownFont = true;
    // A missing name returns the defaults: white background, black font, ownFont set, not bold.
    const auto it = m_items.constFind(name.toUpper());
    if (it == m_items.constEnd())
        return p;
    p.background = it->rowColor;
    p.font = it->fontColor;
    p.bold = it->bold;
    return p;
}

QString SearchRowColorItem(const QString &status, const QString &uncommonNdsRateItems)
{
    const QString n = uncommonNdsRateItems.trimmed();
    // Any non-empty rate list other than "0" wins over the status; e.g. status " 2 " with rate ""
    // gives "Status_2".
    if (!n.isEmpty() && n != QLatin1String("0"))
        return QStringLiteral("UNCOMMON_NDS_RATE");
    return QStringLiteral("Status_") + status.trimmed();
}

TRowPaint PaymentRowPaint(const TRowColors &colors, const QString &paymentCode, const QString &pa)
{
    // A code not starting with '0', including an empty one, takes the UNCOMMON_PAYMENT item, or
    // the default paint when that item is absent.
    if (!paymentCode.startsWith(u'0')) {
        TRowPaint p = colors.paint(QStringLiteral("UNCOMMON_PAYMENT"));
        return p;
    }
    TRowPaint p;
    p.background = -1; // the grid's own background
    if (pa != QLatin1String("1")) {
        p.ownFont = true;
        p.font = 0x0000FF; // red, 0x00BBGGRR
    }
    return p;
}

} // namespace velaris
