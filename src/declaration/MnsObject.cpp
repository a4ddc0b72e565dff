/*
 * Builds a TMnsObject's attributes from a descriptor group, finds them by tag, column, control
 * name or type, and tears them down again. Attributes come in one of two layouts: a row's first
 * group placed in a room prepared with the row, with slots only and attribute objects made on
 * demand by makeAttribute, or each group in one block of slots followed by attributes.
 * freeAttributes undoes either layout, using the slot bits noteValue records and the blocks kept
 * in m_blocks. TMnsAttrList holds the attribute pointers either in an array of its own or in a
 * room lent through adopt. The TMnsContext with the descriptor, table, lists and work type is held
 * through a shared_ptr, and the third constructor hands one context to another object.
 */
#include "declaration/MnsObject.h"

#include "document/LList.h"
#include "document/MemTable.h"
#include "document/XmlTree.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

namespace velaris {

// ---------------------------------------------------------------- attribute list

void TMnsAttrList::reserve(size_t capacity)
{
    // Grows only: a request not above the capacity keeps the array, so reserve never shrinks or
    // frees.
    if (capacity <= m_capacity)
        return;
    // Raw storage: the pointers already held are copied bytewise, and the rest stay uninitialised
    // until set or pushed.
    auto *data = static_cast<TMnsAttribute **>(::operator new(capacity * sizeof(TMnsAttribute *)));
    if (m_size)
        std::memcpy(data, m_data, m_size * sizeof(TMnsAttribute *));
    // A room lent through adopt is not freed here; after the copy the list owns its new array.
    if (m_own)
        ::operator delete(m_data);
    m_data = data;
    m_capacity = capacity;
    m_own = true;
}

// Every entry up to size is nulled so the lazy layout can tell an attribute not made yet; with
// size 0 the list is simply emptied.
void TMnsAttrList::resizeEmpty(size_t size)
{
    reserve(size);
    std::fill(m_data, m_data + size, nullptr);
    m_size = size;
}

// An array the list owns is freed, the lent room is taken with size 0 and marked not owned, so a
// later reserve or adopt never deletes it.
void TMnsAttrList::adopt(TMnsAttribute **room, size_t capacity)
{
    if (m_own)
        ::operator delete(m_data);
    m_data = room;
    m_size = 0;
    m_capacity = capacity;
    m_own = false;
}

// ---------------------------------------------------------------- object

TMnsObject::TMnsObject(const TMemTable &descriptor, TTypeWork typeWork, TLList *lists, TControlHost *form)
    : m_ctx(std::make_shared<TMnsContext>()), m_form(form)
{
    // The table is kept by address, so it must outlive the object.
    m_ctx->descriptor = std::make_shared<TDescriptor>(descriptor);
    m_ctx->descrDataSet = &descriptor;
    m_ctx->typeWork = typeWork;
    m_ctx->lists = lists;
}

TMnsObject::TMnsObject(std::shared_ptr<const TDescriptor> descriptor, const TMemTable *table, TTypeWork typeWork,
                       TLList *lists, TControlHost *form)
    : m_ctx(std::make_shared<TMnsContext>()), m_form(form)
{
    m_ctx->descriptor = std::move(descriptor);
    m_ctx->descrDataSet = table;
    m_ctx->typeWork = typeWork;
    m_ctx->lists = lists;
}

// No context of its own is made: the given one is shared with the object that passes it.
TMnsObject::TMnsObject(std::shared_ptr<TMnsContext> context, TMnsAttribute *parentAttribute, TControlHost *form)
    : m_ctx(std::move(context)), m_parentAttribute(parentAttribute), m_form(form)
{
}

TMnsObject::~TMnsObject()
{
    freeAttributes();
    // The sub-window is freed through the host of the parent attribute's object, so a root, having
    // no parent attribute, frees none here.
    if (m_ownForm && m_parentAttribute) {
        if (TControlHost *host = m_parentAttribute->ParentObject()->ParentForm())
            host->FreeSubWindow(m_ownForm);
    }
}

TMnsObject *TMnsObject::Root()
{
    TMnsObject *o = this;
    while (o->m_parentAttribute)
        o = o->m_parentAttribute->ParentObject();
    return o;
}

int TMnsObject::OrderNum() const { return m_order; }

void TMnsObject::BuildAttributes(const QString &documentNumber, const QString &parentId)
{
    // BuildModel passes parent id "-1" for the top level.
    buildAttributes(m_ctx->descriptor->Children(documentNumber, parentId));
}

void TMnsObject::buildAttributes(const std::vector<TAttrDescr> &group, const TMnsObject *sibling)
{
    const uint64_t generation = m_form ? m_form->LookupGeneration() : 0;
    // A sibling's controls are reused only when both sit on the same non-null form, were built
    // from the same group vector by address, share a nonzero lookup generation, and this object
    // has nothing built yet; otherwise each value binds by name.
    if (!sibling || !m_form || generation == 0 || sibling->m_form != m_form || sibling->m_group != &group
        || sibling->m_lookupGeneration != generation || !m_attributes.empty())
        sibling = nullptr;
    if (m_attributes.empty())
        m_lookupGeneration = generation;
    // Only the first group gets the tag index; a second group clears it, and FindByTag and
    // indexOfType then scan.
    if (m_attributes.empty()) {
        m_group = &group;
        m_tagIndex = m_ctx->descriptor->IndexOf(group);
    } else {
        m_group = nullptr; // mixed groups: no index shortcut
        m_tagIndex = nullptr;
    }
    if (group.empty())
        return;
    const size_t n = group.size();
    // A row's first group takes the room made with the row: slots only, the
    // attribute objects of its values made when asked for. Otherwise every
    // attribute is made with its slot, a group in one block.
    const bool lazy = m_attributes.empty() && m_blocks.empty() && m_roomSlots && m_roomSize == n;
    TMnsSlot *slotArray = nullptr;
    TMnsAttribute *attributes = nullptr;
    // The room serves this one group only: its pointers are nulled once taken.
    if (lazy) {
        slotArray = m_roomSlots;
        m_attributes.adopt(m_roomList, n);
        m_attributes.resizeEmpty(n);
        m_slots = slotArray;
        m_slotsGroup = &group;
        m_containerRoom = m_roomContainers;
        m_containersMade = 0;
        m_roomSlots = nullptr;
        m_roomList = nullptr;
        m_roomContainers = nullptr;
    } else {
        // One allocation: n slots, then n attributes, the assert keeping the attribute array
        // aligned. For n = 3, three TMnsSlot are followed by three TMnsAttribute, and m_blocks
        // keeps (block, 3) for freeAttributes.
        static_assert(sizeof(TMnsSlot) % alignof(TMnsAttribute) == 0);
        void *block = ::operator new(n * (sizeof(TMnsSlot) + sizeof(TMnsAttribute)));
        m_blocks.emplace_back(block, n);
        slotArray = static_cast<TMnsSlot *>(block);
        attributes = reinterpret_cast<TMnsAttribute *>(slotArray + n);
        m_attributes.reserve(m_attributes.size() + n);
    }
    const TControlBinding *tagged = nullptr; // a grid this row has marked already
    for (size_t i = 0; i < n; ++i) {
        const TAttrDescr &d = group[i];
        TMnsSlot *slot = new (slotArray + i) TMnsSlot;
        if (!lazy)
            m_attributes.push_back(new (attributes + i) TMnsAttribute(this, &d, slot));
        else if (d.AttrType == TAttrType::atRecForm || d.AttrType == TAttrType::atRecTable)
            m_attributes.set(i, new (m_containerRoom + m_containersMade++) TMnsAttribute(this, &d, slot));
        if (!d.bound)
            continue;
        TMnsValue value(&d, this, slot);
        // The sibling was built from the same group, so index i is the same record there.
        const TMnsSlot *same = sibling ? &sibling->slotAt(i) : nullptr;
        if (same && !same->ownControlName) {
            // What FindControl would give again; the columns of one grid mark it once.
            if (same->control && same->kind == TControlBinding::Kind::Grid && same->control == tagged) {
                slot->control = same->control;
                slot->kind = same->kind;
                continue;
            }
            value.attachControl(same->control);
            if (slot->control && slot->kind == TControlBinding::Kind::Grid)
                tagged = slot->control;
        } else {
            value.bindNamedControl(d.FormControlName);
        }
    }
}

// A const method that fills the list on first asking: the attribute lives on the heap, so
// madeAlone tells freeAttributes to delete it, and m_madeAlone counts such objects.
TMnsAttribute *TMnsObject::makeAttribute(size_t i) const
{
    TMnsSlot &slot = m_slots[i];
    auto *a = new TMnsAttribute(const_cast<TMnsObject *>(this), &(*m_slotsGroup)[i], &slot);
    slot.madeAlone = true;
    ++m_madeAlone;
    m_attributes.set(i, a);
    return a;
}

void TMnsObject::noteValue(const TMnsSlot *slot)
{
    if (!m_slots)
        return;
    const std::less<const TMnsSlot *> before;
    // std::less gives a total order even for a pointer from another array; slots outside the lazy
    // array are ignored.
    if (before(slot, m_slots) || !before(slot, m_slots + m_slotsGroup->size()))
        return;
    const size_t i = size_t(slot - m_slots);
    // Slot 5 sets bit 5 (value 32); slot 70 sets m_valuesBeyond, and then every slot of the group
    // is destroyed.
    if (i < 64)
        m_valueBits |= uint64_t(1) << i;
    else
        m_valuesBeyond = true;
}

size_t TMnsObject::indexOfType(TAttrType type) const
{
    // The tag index answers for key and link only, a negative entry meaning there is none; other
    // types take the first match of a scan.
    if (m_tagIndex && (type == TAttrType::atKey || type == TAttrType::atLink)) {
        const int at = type == TAttrType::atKey ? m_tagIndex->key : m_tagIndex->link;
        return at < 0 ? size_t(-1) : size_t(at);
    }
    for (size_t i = 0; i < m_attributes.size(); ++i)
        if (descrAt(i).AttrType == type)
            return i;
    return size_t(-1);
}

void TMnsObject::freeAttributes()
{
    // Last first, each out of the list before it goes, as the children's windows expect.
    if (m_slots && m_madeAlone == 0 && m_tagIndex && m_group == m_slotsGroup) {
        // A row whose only attribute objects are its containers: those, not the whole list.
        const std::vector<int> &containers = m_tagIndex->containers;
        for (auto it = containers.rbegin(); it != containers.rend(); ++it) {
            TMnsAttribute *a = m_attributes[size_t(*it)];
            m_attributes.set(size_t(*it), nullptr);
            a->~TMnsAttribute();
        }
        // The list is emptied, leaving the loop below nothing to do.
        m_attributes.resizeEmpty(0);
    }
    while (!m_attributes.empty()) {
        TMnsAttribute *a = m_attributes.back();
        m_attributes.pop_back();
        // Entries not made are null.
        if (!a)
            continue;
        // Heap attributes are deleted; the others live in a block or the container room, so only
        // their destructor runs.
        if (a->m_slot->madeAlone)
            delete a;
        else
            a->~TMnsAttribute();
    }
    // The lazy slots' memory belongs to the room: destructors only, then the fields are reset so
    // the next build starts afresh.
    if (m_slots) {
        // Only slots that were given a text hold one.
        const size_t n = m_slotsGroup->size();
        if (m_valuesBeyond) {
            for (size_t i = 0; i < n; ++i)
                m_slots[i].~TMnsSlot();
        } else {
            // bits &= bits - 1 clears the lowest set bit: bits 0b1010 destroy slot 1, then slot 3.
            for (uint64_t bits = m_valueBits; bits; bits &= bits - 1)
                m_slots[size_t(std::countr_zero(bits))].~TMnsSlot();
        }
        m_valueBits = 0;
        m_valuesBeyond = false;
        m_madeAlone = 0;
        m_slots = nullptr;
        m_slotsGroup = nullptr;
        m_containerRoom = nullptr;
        m_containersMade = 0;
    }
    // The attributes were destroyed above; here each block's slots go and the block is freed.
    for (const auto &[block, count] : m_blocks) {
        auto *slotArray = static_cast<TMnsSlot *>(block);
        for (size_t i = 0; i < count; ++i)
            slotArray[i].~TMnsSlot();
        ::operator delete(block);
    }
    m_blocks.clear();
}

void TMnsObject::ClearAttributes()
{
    if (m_form)
        m_form->BeginUpdate();
    // Grids are cleared while the attributes still exist, between BeginUpdate and EndUpdate.
    for (const auto &a : m_attributes)
        if (a)
            a->clearGrid();
    freeAttributes();
    // With group and index reset, the next buildAttributes counts as a first group.
    m_group = nullptr;
    m_tagIndex = nullptr;
    if (m_form)
        m_form->EndUpdate();
}

void TMnsObject::SetDescriptor(const TMemTable &table)
{
    // The objects below share the root's descriptor: only the root takes another.
    if (m_parentAttribute)
        return;
    // The records the attributes point at belong to the old descriptor: they go first.
    ClearAttributes();
    m_ctx->descriptor = std::make_shared<TDescriptor>(table);
    m_ctx->descrDataSet = &table;
}

bool TMnsObject::BuildModel(const TMemTable &table, const QString &documentNumber)
{
    // An inactive or empty table leaves the model as it is and returns false.
    if (!table.Active() || table.RecordCount() == 0)
        return false;
    SetDescriptor(table);
    BuildAttributes(documentNumber, QStringLiteral("-1"));
    return true;
}

TMnsAttribute *TMnsObject::FindByTag(const QString &tag) const
{
    // The group's index answers for an ASCII tag only one record has (the
    // rules ask for a field of every row, one rule after another).
    if (m_tagIndex && m_tagIndex->usable && tag.size() < 64) {
        // The tag is lowered in ASCII only: "Inn" is looked up as "inn". A non-ASCII character
        // stops the loop and the scan decides; a tag of 64 characters or more skips the index.
        char lower[64];
        bool ascii = true;
        const qsizetype len = tag.size();
        for (qsizetype k = 0; k < len && ascii; ++k) {
            const char16_t c = tag.at(k).unicode();
            ascii = c < 0x80;
            lower[k] = char(c >= u'A' && c <= u'Z' ? c + 32 : c);
        }
        if (ascii) {
            const auto it = m_tagIndex->tags.find(std::string_view(lower, size_t(len)));
            // A tag absent from the index returns nullptr without a scan.
            if (it == m_tagIndex->tags.end())
                return nullptr;
            // A negative entry falls through to the case-insensitive scan, which returns the first
            // match.
            if (it->second >= 0)
                return attr(size_t(it->second));
        }
    }
    for (size_t i = 0; i < m_attributes.size(); ++i)
        if (descrAt(i).XmlTag.compare(tag, Qt::CaseInsensitive) == 0)
            return attr(i);
    return nullptr;
}

namespace {
// Two short names, equal byte for byte: compared in place, as most are equal.
inline bool sameName(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        if (*a != *b)
            return false;
        if (!*a)
            return true;
    }
}
} // namespace

// hint is read and written: after a match it points one past it. With attributes a, b, c and hint
// 1, the name "b" returns 1 and leaves hint 2.
size_t TMnsObject::findByTagUtf8(const char *name, size_t &hint) const
{
    // Documents list their values in the descriptor's order as a rule: look
    // after the last match first.
    constexpr size_t none = size_t(-1);
    const size_t n = m_attributes.size();
    if (n == 0)
        return none;
    // A record whose tag an earlier one has is never the answer: FindByTag takes the first.
    if (hint < n) {
        const TAttrDescr &at = m_group ? (*m_group)[hint] : descrAt(hint);
        if (!at.repeatsTag && sameName(at.tagUtf8.constData(), name))
            return hint++;
    }
    // Otherwise the group's index answers for a tag only one record has.
    if (m_tagIndex && m_tagIndex->usable) {
        char lower[64];
        size_t len = 0;
        bool ascii = true;
        // A name of 64 bytes or more stops at 64 with name[len] not zero, so the index is skipped.
        for (; name[len] && len < sizeof lower; ++len) {
            const auto c = static_cast<unsigned char>(name[len]);
            ascii = ascii && c < 0x80;
            lower[len] = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
        }
        if (ascii && !name[len]) {
            const auto it = m_tagIndex->tags.find(std::string_view(lower, len));
            if (it == m_tagIndex->tags.end())
                return none;
            if (it->second >= 0) {
                hint = size_t(it->second) + 1;
                return size_t(it->second);
            }
        }
    }
    // From the start when the tag may be repeated (or the groups are mixed), so
    // that the first record with it is found.
    const size_t start = m_group ? hint : 0;
    for (size_t k = 0; k < n; ++k) {
        // With one group the scan starts at the hint and wraps: for n = 5 and hint 3 the order is
        // 3, 4, 0, 1, 2.
        size_t i = (start + k) % n;
        const char *tag = descrAt(i).tagUtf8.constData();
        if (std::strcmp(tag, name) == 0 || XmlNameEquals(tag, name)) {
            // A match whose record repeats an earlier tag is replaced by the first record with
            // that name.
            if (descrAt(i).repeatsTag)
                for (size_t j = 0; j < i; ++j)
                    if (XmlNameEquals(descrAt(j).tagUtf8.constData(), name)) {
                        i = j;
                        break;
                    }
            hint = i + 1;
            return i;
        }
    }
    return none;
}

TMnsAttribute *TMnsObject::FindByColumn(const QString &column) const
{
    // Case-insensitive; the first match wins.
    for (size_t i = 0; i < m_attributes.size(); ++i)
        if (descrAt(i).DbTabColumn.compare(column, Qt::CaseInsensitive) == 0)
            return attr(i);
    return nullptr;
}

TMnsAttribute *TMnsObject::findRec(const QString &name, bool deep, int &occurrence) const
{
    // Containers only: the values of a table's rows are not made into attributes.
    for (size_t i = 0; i < m_attributes.size(); ++i) {
        if (!IsContainerType(descrAt(i).AttrType))
            continue;
        TMnsAttribute *a = attr(i);
        // occurrence is counted down only on a match and shared by reference through the
        // recursion, so 1 gives the second match: this object's containers first, then each
        // container's child objects in turn. Names are compared exactly.
        if (a->FormControlName() == name && occurrence-- == 0)
            return a;
    }
    if (!deep)
        return nullptr;
    for (size_t i = 0; i < m_attributes.size(); ++i) {
        if (!IsContainerType(descrAt(i).AttrType))
            continue;
        TMnsAttribute *a = attr(i);
        for (int c = 0; c < a->ChildObjects().Count(); ++c)
            if (TMnsAttribute *found = a->ChildObjects().Object(c)->findRec(name, deep, occurrence))
                return found;
    }
    return nullptr;
}

TMnsAttribute *TMnsObject::FindRec(const QString &controlName, bool deep, int occurrence) const
{
    // A copy, so the recursion may count it down; the name is uppercased before the exact
    // comparison.
    int left = occurrence;
    return findRec(controlName.toUpper(), deep, left);
}

TMnsAttribute *TMnsObject::KeyAttribute() const
{
    const size_t i = indexOfType(TAttrType::atKey);
    return i == size_t(-1) ? nullptr : attr(i);
}

TMnsAttribute *TMnsObject::LinkAttribute() const
{
    const size_t i = indexOfType(TAttrType::atLink);
    return i == size_t(-1) ? nullptr : attr(i);
}

void TMnsObject::FindAttrsByControl(const QString &controlName, QList<TMnsAttribute *> &result) const
{
    for (size_t i = 0; i < m_attributes.size(); ++i) {
        const TMnsValue v = valueAt(i);
        const QString &name = v.m_slot->ownControlName ? attr(i)->FormControlName() : v.d->FormControlName;
        // Matches are appended in tree order, and the list is never cleared here.
        if (v.isValue() && name.compare(controlName, Qt::CaseInsensitive) == 0)
            result.append(attr(i));
        // Every child object of a container is searched, whether or not its name matched.
        if (v.isContainer()) {
            const TMnsAttribute *a = attr(i);
            for (int c = 0; c < a->ChildObjects().Count(); ++c)
                a->ChildObjects().Object(c)->FindAttrsByControl(controlName, result);
        }
    }
}

QString TMnsObject::KeyValue() const
{
    const size_t i = indexOfType(TAttrType::atKey);
    // No key record gives an empty QString.
    if (i == size_t(-1))
        return QString();
    const TMnsValue key = valueAt(i);
    // The key's raw text is trimmed, then put in its XML form.
    return key.xmlForm(key.rawText().trimmed());
}

QString TMnsObject::KeyName() const
{
    const size_t i = indexOfType(TAttrType::atKey);
    return i == size_t(-1) ? QString() : valueAt(i).getText();
}

void TMnsObject::SetKeyName(const QString &value)
{
    const size_t i = indexOfType(TAttrType::atKey);
    // Without a key record nothing is set.
    if (i != size_t(-1))
        valueAt(i).setValue(value);
}

void TMnsObject::clearErrorsDeep()
{
    // An attribute not made yet has no error.
    for (const auto &a : m_attributes) {
        if (!a)
            continue;
        // SetError is called only where a non-empty error is held.
        if (a->m_extra && !a->m_extra->error.isEmpty())
            a->SetError(QString());
        // Errors below, in each child object, are cleared too.
        for (qsizetype c = 0; c < a->ChildCount(); ++c)
            a->ChildObjects().Object(int(c))->clearErrorsDeep();
    }
}

void TMnsObject::ClearErrors()
{
    clearErrorsDeep();
    // The marks are cleared on the root's form; without a form only the model's errors go.
    if (TControlHost *host = Root()->ParentForm())
        for (const char *name : {"P1_07_LEASING_SIGN", "P1_07_RAW_MATERIALS_SIGN", "P1_07_NOT_IP_SIGN"})
            if (TControlBinding *box = host->FindControl(QLatin1String(name)))
                box->setErrorMark(QString(), kWindowColour); // check boxes sit on the window, not on white
}

} // namespace velaris
