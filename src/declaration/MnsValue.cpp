/*
 * Reads and writes the value of one attribute, either in the attribute's slot or in the form
 * control the slot is bound to. bindNamedControl looks the control up on the parent object's form,
 * and attachControl records its kind and sets up classifiers and grids. rawText and rawView read
 * the value from the control by its kind, falling back to the slot. getText and displayForm give
 * the shown form, while plainXmlView, xmlForm and writtenText give the XML form. setValue pushes
 * the shown form into the control; a grid cell then holds the value alone, and every other case
 * also stores it in the slot and reports it to the parent with noteValue.
 */
#include "declaration/MnsAttribute.h"

#include "declaration/DeclEscape.h"
#include "declaration/GoodsGrid.h"
#include "declaration/MnsObject.h"
#include "document/LList.h"

namespace velaris {

// ---------------------------------------------------------------- binding

void TMnsValue::bindNamedControl(const QString &name)
{
    // The cell is the only holder of a grid value, because setValue clears the slot's copy, so its
    // text is copied back into the slot before the binding goes; otherwise rebinding would lose
    // it.
    if (inGridCell()) {
        m_slot->value = rawText(); // the cell held the value
        m_parent->noteValue(m_slot);
    }
    // The binding is reset first, so an empty name or a missing host leaves the value in the slot
    // with kind Other.
    m_slot->control = nullptr;
    m_slot->kind = TControlBinding::Kind::Other;
    if (name.isEmpty())
        return;
    TControlHost *host = m_parent->ParentForm();
    if (!host)
        return;
    attachControl(host->FindControl(name));
}

void TMnsValue::attachControl(TControlBinding *control)
{
    m_slot->control = control;
    if (!control)
        return;
    m_slot->kind = control->kind();
    switch (m_slot->kind) {
    case TControlBinding::Kind::Classif: {
        // The classifier gets the list named like the attribute from the tree's lists, or nullptr
        // when the tree has no lists or no such list.
        TLStrItem *table = m_parent->ListDataSets() ? m_parent->ListDataSets()->Items().Find(d->Name) : nullptr;
        control->setClassifier(d->Name, d->AttrType == TAttrType::atCatalog, table);
        break;
    }
    case TControlBinding::Kind::Grid:
        // The tag is set to 1 only when this object is a record of an atRecTable container.
        if (m_parent->ParentAttribute() && m_parent->ParentAttribute()->AttrType() == TAttrType::atRecTable)
            control->setTag(1);
        break;
    default:
        break;
    }
}

bool TMnsValue::inGridCell() const
{
    // A grid-bound attribute with column -1 is not a cell: it keeps its value in the slot.
    return m_slot->control && d->column >= 0 && m_slot->kind == TControlBinding::Kind::Grid;
}

// Fixed rows are counted in; for example, OrderNum 2 with one fixed header row is grid row 3.
int TMnsValue::gridRow() const { return m_parent->OrderNum() + m_slot->control->fixedRows(); }

// ---------------------------------------------------------------- reading the value

QString TMnsValue::rawText() const
{
    TControlBinding *const control = m_slot->control;
    if (!control)
        return m_slot->value;
    switch (m_slot->kind) {
    case TControlBinding::Kind::Text:
        return control->text();
    case TControlBinding::Kind::Grid: {
        if (d->column < 0)
            return m_slot->value;
        const int row = gridRow();
        // A row past the grid's last row reads as empty instead of out of range.
        return row < control->rowCount() ? control->cell(d->column, row) : QString();
    }
    case TControlBinding::Kind::Radio: {
        const int index = control->itemIndex();
        if (index < 0)
            return {};
        // Without radioValues the value is the item index as text (the third item gives "2"); with
        // them, an index past the list gives an empty text.
        if (d->radioValues.isEmpty())
            return QString::number(index);
        return d->radioValues.value(index);
    }
    case TControlBinding::Kind::Check:
        return control->checked() ? QStringLiteral("1") : QStringLiteral("0");
    case TControlBinding::Kind::Classif:
        return control->value();
    case TControlBinding::Kind::Other:
        break;
    }
    return m_slot->value;
}

QStringView TMnsValue::rawView(QString &holder) const
{
    if (inGridCell()) {
        // A row past the grid's last gives an empty view, as rawText an empty text.
        QStringView text;
        // Data cells are addressed by OrderNum alone, as setDataCell addresses them; when no view
        // is given, the value is read the long way.
        if (m_slot->control->dataCellView(d->column, m_parent->OrderNum(), &text))
            return text;
    }
    // The view points into holder, so it is valid only while the caller's holder lives.
    holder = rawText();
    return holder;
}

// ---------------------------------------------------------------- forms

QString TMnsValue::getText() const
{
    // An empty or blank value is returned empty, with no formatting tried.
    const QString raw = rawText().trimmed();
    if (raw.isEmpty())
        return raw;
    switch (d->AttrType) {
    case TAttrType::atNumber:
        return PlainNumber(raw);
    case TAttrType::atMoney:
        return NumberText(raw, kMoneyShown);
    case TAttrType::atDate:
        return DateText(raw, TDateForm::Shown);
    default:
        return raw;
    }
}

QString TMnsValue::displayForm(const QString &value) const
{
    if (value.isEmpty())
        return value;
    if (d->AttrType == TAttrType::atMoney)
        return NumberText(value, kMoneyShown);
    if (d->AttrType == TAttrType::atDate)
        return DateText(value, TDateForm::Shown);
    return value;
}

void TMnsValue::plainXmlView(QStringView raw, TValueText &text) const
{
    // The view stays raw unless a conversion writes a new text into text.room.
    text.view = raw;
    if (raw.isEmpty())
        return;
    switch (d->AttrType) {
    case TAttrType::atNumber:
        text.view = NumberView(raw, nsPlain, text.room);
        break;
    case TAttrType::atMoney:
        text.view = NumberView(raw, kMoneyXml, text.room);
        break;
    case TAttrType::atDate:
        text.view = DateView(raw, TDateForm::Xml, text.room);
        break;
    case TAttrType::atBool:
        // Only "1" or "true" in any case give "true"; for example, "TRUE" gives "true", and "yes"
        // or "0" give "false".
        text.view = raw == QLatin1StringView("1") || raw.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
            ? QStringView(u"true")
            : QStringView(u"false");
        break;
    default:
        break;
    }
}

QString TMnsValue::plainXmlForm(const QString &raw) const
{
    TValueText text;
    const QStringView whole(raw);
    plainXmlView(whole, text);
    // When the conversion left the view on raw's own characters, raw itself is returned with no
    // copy.
    return text.view.utf16() == whole.utf16() && text.view.size() == whole.size() ? raw : text.view.toString();
}

// A number is only ever digits and a point; whatever else was typed is escaped
// like text so that it cannot break the document (dates and Booleans have
// nothing to escape).
QString TMnsValue::xmlForm(const QString &raw) const { return decl::WriterEscape(plainXmlForm(raw)); }

namespace {
// QStringView::trimmed, without its call for a text that starts and ends with
// a visible ASCII character, as nearly every value does.
QStringView trimmedView(QStringView text)
{
    // Visible means 0x21 to 0x7E, so a leading or trailing space or any non-ASCII character takes
    // the full trim.
    auto visible = [](char16_t c) { return c > u' ' && c < 0x7F; };
    if (text.isEmpty() || (visible(text.front().unicode()) && visible(text.back().unicode())))
        return text;
    return text.trimmed();
}
} // namespace

bool TMnsValue::writtenText(bool withKeys, TValueText &text) const
{
    const TAttrType t = d->AttrType;
    // Keys and links are written only for the service.
    if ((t == TAttrType::atKey || t == TAttrType::atLink) && !withKeys)
        return false;
    // A value without a name would make the document unreadable: never written.
    if (d->tagUtf8.isEmpty())
        return false;
    plainXmlView(trimmedView(rawView(text.holder)), text);
    // For example, "false" gives "0", while "true" or a number "5" gives "1"; an empty value gives
    // "0" unless it is dropped.
    if (d->isZeroOne) {
        // Empty stays empty (a "0", or nothing when dropped); "false" is "0", anything else "1".
        if (!text.view.isEmpty())
            text.view = text.view == QLatin1StringView("false") ? QStringView(u"0") : QStringView(u"1");
        else if (!d->drop)
            text.view = QStringView(u"0");
    }
    // False means no element: a dropped attribute with an empty value.
    return !(text.view.isEmpty() && d->drop);
}

// ---------------------------------------------------------------- setting the value

void TMnsValue::setValue(QString value)
{
    // Entities a writer produced are decoded first, so the control and the slot get the plain
    // text.
    if (decl::HasWriterEntity(value))
        value = decl::WriterUnescape(value);
    if (TControlBinding *const control = m_slot->control) {
        switch (m_slot->kind) {
        case TControlBinding::Kind::Text:
            control->setText(displayForm(value));
            break;
        case TControlBinding::Kind::Grid: {
            if (d->column < 0)
                break;
            const int c = d->column;
            // The cents form applies only to a sum column of the goods grid when the declaration's
            // currency is BYN and the value is not empty.
            if (!value.isEmpty() && decl::IsGoodsBynSumColumn(c) && m_parent->Currency() == decl::kBynCurrency
                && control->objectName() == decl::kGoodsGridName) {
                const int row = gridRow();
                // The grid grows to hold the row, so a sum can be set before its row exists.
                if (row >= control->rowCount())
                    control->setRowCount(row + 1);
                // The sums of a goods row in new roubles show their 0.00 text.
                long double v = 0;
                // A text that does not read as a number keeps its shown form.
                control->setCell(c, row, ReadNumber(value, &v) ? CentsText(v) : displayForm(value));
            } else if (!value.isEmpty() && (d->AttrType == TAttrType::atMoney || d->AttrType == TAttrType::atDate)) {
                // The shown form made on the stack, not as a text of its own.
                TTextRoom<char16_t> room;
                const QStringView shown = d->AttrType == TAttrType::atMoney
                    ? NumberView(value, kMoneyShown, room)
                    : DateView(value, TDateForm::Shown, room);
                control->setDataCell(c, m_parent->OrderNum(), shown);
            } else {
                control->setDataCell(c, m_parent->OrderNum(), value);
            }
            // The cell holds the value: a second copy per cell would only be freed again.
            if (!m_slot->value.isNull())
                m_slot->value = QString();
            // Returning here skips the slot and noteValue: the value lives only in the cell.
            return;
        }
        case TControlBinding::Kind::Radio:
            if (value.isEmpty())
                control->setItemIndex(-1);
            else if (d->radioValues.isEmpty())
                control->setItemIndex(value.toInt());
            else
                control->setItemIndex(int(d->radioValues.indexOf(value)));
            break;
        case TControlBinding::Kind::Check:
            // Files carry "1" as well as "true": both mean checked.
            control->setChecked(value == QLatin1StringView("1") || value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
            break;
        case TControlBinding::Kind::Classif:
            control->setValue(value);
            break;
        case TControlBinding::Kind::Other:
            break;
        }
    }
    // This is reached with no control, with non-grid controls, and with a grid attribute of column
    // -1; the slot then keeps the value and the parent records that the slot has a text.
    m_slot->value = std::move(value);
    m_parent->noteValue(m_slot);
}

bool TMnsValue::setGridLatin1(QLatin1StringView text)
{
    const int c = d->column;
    // Any grid's sum column in BYN gives false, not only the goods grid's, so the caller falls
    // back to setValue.
    if (decl::IsGoodsBynSumColumn(c) && m_parent->Currency() == decl::kBynCurrency)
        return false; // the sums of a grid in roubles take setValue's way
    // The control is used without a check, so the value must be bound to a grid cell.
    TControlBinding *const control = m_slot->control;
    const int row = m_parent->OrderNum();
    TTextRoom<char> room;
    if (!text.isEmpty() && d->AttrType == TAttrType::atMoney)
        control->setDataCellLatin1(c, row, NumberView(text, kMoneyShown, room));
    else if (!text.isEmpty() && d->AttrType == TAttrType::atDate)
        control->setDataCellLatin1(c, row, DateView(text, TDateForm::Shown, room));
    else
        control->setDataCellLatin1(c, row, text);
    // As in setValue, the slot's copy is dropped because the cell holds the value.
    if (!m_slot->value.isNull())
        m_slot->value = QString();
    return true;
}

} // namespace velaris
