#include "declaration/MnsAttribute.h"

#include "declaration/DeclEscape.h"
#include "declaration/MnsObject.h"

#include <cstdio>

namespace velaris {

// ---------------------------------------------------------------- children

void TMnsObjItemFree::operator()(TMnsObjItem *item) const
{
    if (!item)
        return;
    if (item->m_object)
        item->m_object->~TMnsObject();
    item->~TMnsObjItem();
    ::operator delete(item);
}

int TMnsObjects::IndexOf(const TMnsObject *object) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i]->MnsObject() == object)
            return int(i);
    return -1;
}

// ---------------------------------------------------------------- attribute

TMnsAttribute::TMnsAttribute(TMnsObject *parent, const TAttrDescr *descr, TMnsSlot *slot)
    : TMnsValue(descr, parent, slot)
{
}

TMnsAttribute::~TMnsAttribute()
{
    // Children first: a child's sub-window lives on this object's form.
    while (!m_children.m_items.empty())
        m_children.m_items.pop_back();
}

int TMnsAttribute::OrderNum() const
{
    const auto &list = m_parent->m_attributes;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == this)
            return int(i);
    return -1;
}

QString TMnsAttribute::DisplayName() const
{
    return d->Description.isEmpty() ? QStringLiteral("TMnsAttribute%1").arg(OrderNum()) : d->Description;
}

TRuleObject *TMnsAttribute::Child(qsizetype index) const { return children().Object(int(index)); }

TMnsObjects &TMnsAttribute::children() const
{
    return m_children;
}

TMnsAttribute::TExtra &TMnsAttribute::extra()
{
    if (!m_extra)
        m_extra = std::make_unique<TExtra>();
    return *m_extra;
}

void TMnsAttribute::SetFormControlName(const QString &name)
{
    extra().controlName = name;
    m_slot->ownControlName = true;
    // A new binding starts without an error (the old control keeps its mark).
    if (!name.isEmpty())
        m_extra->error.clear();
    bindNamedControl(name);
}

QString TMnsAttribute::Value() const { return inGridCell() ? rawText() : m_slot->value; }

QString TMnsAttribute::GetText() const { return getText(); }

QString TMnsAttribute::GetXmlText() const { return xmlForm(rawText().trimmed()); }

// Characters no XML reader takes (a vertical tab pasted from a word processor)
// become blanks as they come in, so that neither writer meets them.
void TMnsAttribute::SetValue(const QString &text) { setValue(decl::BlankXmlForbidden(text)); }

void TMnsAttribute::SetError(const QString &text)
{
    if (m_extra || !text.isEmpty())
        extra().error = text;
    if (TControlBinding *control = m_slot->control)
        control->setErrorMark(text, text.isEmpty() ? kNormalColour : kErrorColour);
}

TMnsObject *TMnsAttribute::AddChild()
{
    TControlHost *form = m_parent->ParentForm();
    TControlHost *sub = nullptr;
    // The item, the object, its attribute list, slots and containers in one
    // block: a large table has thousands of rows, made and freed together.
    const std::vector<TAttrDescr> &group = *d->children;
    const size_t n = group.size();
    size_t containers = 0;
    for (const TAttrDescr &c : group)
        containers += c.AttrType == TAttrType::atRecForm || c.AttrType == TAttrType::atRecTable;
    static_assert(sizeof(TMnsObjItem) % alignof(TMnsObject) == 0 && sizeof(TMnsObject) % alignof(TMnsAttribute *) == 0
                  && alignof(TMnsSlot) <= alignof(TMnsAttribute *) && sizeof(TMnsSlot) % alignof(TMnsAttribute) == 0
                  && alignof(TMnsAttribute) <= alignof(TMnsAttribute *));
    const size_t listAt = sizeof(TMnsObjItem) + sizeof(TMnsObject);
    const size_t slotsAt = listAt + n * sizeof(TMnsAttribute *);
    const size_t containersAt = slotsAt + n * sizeof(TMnsSlot);
    char *block = static_cast<char *>(::operator new(containersAt + containers * sizeof(TMnsAttribute)));
    std::unique_ptr<TMnsObjItem, TMnsObjItemFree> item(new (block) TMnsObjItem);
    TMnsObject *obj = new (block + sizeof(TMnsObjItem)) TMnsObject(m_parent->m_ctx, this, form);
    item->m_object = obj;
    obj->m_roomList = reinterpret_cast<TMnsAttribute **>(block + listAt);
    obj->m_roomSlots = reinterpret_cast<TMnsSlot *>(block + slotsAt);
    obj->m_roomContainers = reinterpret_cast<TMnsAttribute *>(block + containersAt);
    obj->m_roomSize = n;
    TMnsObjects &kids = children();
    obj->m_order = kids.Count();
    kids.m_items.push_back(std::move(item));
    if (d->AttrType == TAttrType::atRecForm && !d->Name.isEmpty() && form) {
        sub = form->CreateSubWindow(d->Name, obj);
        if (sub) {
            obj->m_form = sub;
            obj->m_ownForm = sub;
        }
    }
    // Rows of a table on one form bind to the same controls as the row before.
    const TMnsObject *sibling = kids.Count() > 1 ? kids.Object(kids.Count() - 2) : nullptr;
    obj->buildAttributes(group, sibling);
    // The link and the sheet's number set without making their attribute objects.
    const size_t link = obj->indexOfType(TAttrType::atLink);
    const size_t key = m_parent->indexOfType(TAttrType::atKey);
    if (link != size_t(-1) && key != size_t(-1))
        obj->valueAt(link).setValue(m_parent->valueAt(key).getText());
    const int order = kids.Count() - 1;
    if (obj->m_tagIndex) {
        if (obj->m_tagIndex->orderPril >= 0)
            obj->valueAt(size_t(obj->m_tagIndex->orderPril)).setValue(QString::number(order + 1));
    } else {
        for (size_t i = 0; i < obj->m_attributes.size(); ++i)
            if (obj->descrAt(i).isOrderPril) {
                obj->valueAt(i).setValue(QString::number(order + 1));
                break;
            }
    }
    TControlBinding *const m_control = m_slot->control;
    if (d->AttrType == TAttrType::atRecTable && m_control && m_slot->kind == TControlBinding::Kind::Grid) {
        // The row's number, written without a text of its own.
        char number[16];
        const int digits = std::snprintf(number, sizeof number, "%d", order + 1);
        m_control->setDataCellLatin1(m_control->objectName().contains(QLatin1String("SPEC")) ? 0 : 1, order,
                                     QLatin1StringView(number, digits));
    }
    return obj;
}

void TMnsAttribute::DeleteChild(int index)
{
    if (index < 0 || index >= ChildCount())
        return;
    TMnsObjects &kids = children();
    TControlBinding *const m_control = m_slot->control;
    const bool grid = d->AttrType == TAttrType::atRecTable && m_control
        && m_slot->kind == TControlBinding::Kind::Grid;
    if (grid) {
        const int row = index + m_control->fixedRows();
        if (kids.Count() > 1) {
            if (row < m_control->rowCount())
                m_control->removeRow(row);
        } else {
            // The grid keeps one data row: emptied, headers and column numbers as they were.
            m_control->clearRow(m_control->fixedRows());
            if (m_control->objectName().contains(QLatin1String("SPEC"))) {
                m_control->restoreHeaders();
                m_control->setTag(0);
            }
        }
    }
    kids.m_items.erase(kids.m_items.begin() + index);
    for (int i = index; i < kids.Count(); ++i)
        kids.Object(i)->m_order = i;
    // Additional sheets keep their numbers 1, 2, 3 ...
    for (int i = 0; i < kids.Count(); ++i)
        if (TMnsAttribute *pril = kids.Object(i)->FindByTag(QStringLiteral("order_pril")))
            pril->SetValue(QString::number(i + 1));
}

void TMnsAttribute::Renumber(const QString &versionReason)
{
    const bool goodsNumbers = versionReason == u"1" || versionReason == u"4";
    const TMnsObjects &kids = m_children;
    for (int i = 0; i < kids.Count(); ++i) {
        TMnsObject *row = kids.Object(i);
        for (size_t k = 0; k < row->m_attributes.size(); ++k) {
            const TAttrDescr &rd = row->descrAt(k);
            if ((!rd.isSpec && rd.FormPosition == u"1" && goodsNumbers) || (rd.isSpec && rd.FormPosition == u"0"))
                row->valueAt(k).setValue(QString::number(i + 1));
        }
    }
}

void TMnsAttribute::clearGrid()
{
    // Tables further down keep their rows on the window as long as their grid: empty them all.
    for (int c = 0; c < m_children.Count(); ++c) {
        const TMnsObject *row = m_children.Object(c);
        if (row->m_tagIndex) {
            // Only the containers of a row can hold grids: the rows of a large
            // table are not walked value by value.
            for (const int i : row->m_tagIndex->containers)
                row->m_attributes[size_t(i)]->clearGrid();
            continue;
        }
        for (const auto &a : row->m_attributes)
            if (a && (a->hasChildren() || a->d->AttrType == TAttrType::atRecTable))
                a->clearGrid();
    }
    TControlBinding *const m_control = m_slot->control;
    if (d->AttrType != TAttrType::atRecTable || !m_control || m_slot->kind != TControlBinding::Kind::Grid)
        return;
    const int fixed = m_control->fixedRows();
    m_control->setRowCount(fixed + 1);
    m_control->clearRow(fixed);
}

} // namespace velaris
