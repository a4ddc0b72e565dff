#pragma once
// The attributes of the declaration's objects: a value or a container of
// child objects (the rows of a table, the records of a form), each built from
// a descriptor record and bound by name to a control of the window.
#include "common/DateText.h"
#include "common/Numbers.h"
#include "declaration/ControlBinding.h"
#include "declaration/Descriptor.h"
#include "rules/RuleDocument.h"

#include <QString>
#include <QStringView>

#include <memory>
#include <vector>

namespace velaris {

class TMnsObject;
class TMnsAttribute;

// A child of a container attribute. The item, its object and the object's
// attributes are made in one block by the container (AddChild) and freed with it.
class TMnsObjItem
{
public:
    TMnsObject *MnsObject() const { return m_object; }
    QString DisplayName;
    int Tag = 0;

private:
    friend class TMnsAttribute;
    friend struct TMnsObjItemFree;
    TMnsObjItem() = default;
    ~TMnsObjItem() = default;
    TMnsObject *m_object = nullptr;
};

// Frees an item with its object and their block.
struct TMnsObjItemFree {
    void operator()(TMnsObjItem *item) const;
};

class TMnsObjects
{
public:
    int Count() const { return int(m_items.size()); }
    TMnsObjItem &Item(int index) const { return *m_items.at(size_t(index)); }
    TMnsObject *Object(int index) const { return m_items.at(size_t(index))->MnsObject(); }
    int IndexOf(const TMnsObject *object) const;

private:
    friend class TMnsAttribute;
    friend class TMnsObject;
    std::vector<std::unique_ptr<TMnsObjItem, TMnsObjItemFree>> m_items;
};

// What every attribute has, kept apart from the attribute objects: the rows of
// a large table hold only these, and make an attribute object when one is asked for.
struct TMnsSlot {
    TControlBinding *control = nullptr;
    TControlBinding::Kind kind = TControlBinding::Kind::Other; // of control, asked once
    bool ownControlName = false;
    bool madeAlone = false; // its attribute was made on its own (asked for later)
    QString value;          // empty while the value is in a grid's cell
};

// A value's text as the writers take it: a view of where the value is kept
// (a grid's cell, holder), of room when a form had to be made, or of a fixed text.
struct TValueText {
    QStringView view;
    QString holder;
    TTextRoom<char16_t> room;
};

// An attribute's value and binding as the model reads, writes and shows them:
// its descriptor record, its object and its slot. The attribute objects are
// made of one; the model also works on one made on the spot.
class TMnsValue
{
private:
    friend class TMnsAttribute;
    friend class TMnsObject;
    // The reader and the writers of the declaration's XML work on the values in place.
    friend class TDeclarationReader;
    friend class TServiceWriter;
    friend class TFileWriter;
    friend class TRefusalWriter;
    TMnsValue(const TAttrDescr *descr, TMnsObject *parent, TMnsSlot *slot) : d(descr), m_parent(parent), m_slot(slot) {}

    bool isValue() const
    {
        const TAttrType t = d->AttrType;
        return (t >= TAttrType::atKey && t <= TAttrType::atDate) || (t >= TAttrType::atClassif && t <= TAttrType::atBool);
    }
    bool isContainer() const { return IsContainerType(d->AttrType); }
    QString rawText() const;
    // The same as a view: into a grid's cell, or into holder.
    QStringView rawView(QString &holder) const;
    QString getText() const;
    void attachControl(TControlBinding *control);
    // An empty name unbinds; a value shown in a grid cell is taken back first.
    void bindNamedControl(const QString &name);
    void setValue(QString value);
    // setValue of ASCII text without "&" for a value in a grid cell, without a
    // text of its own; false (nothing done) where setValue has more to do.
    bool setGridLatin1(QLatin1StringView text);
    QString displayForm(const QString &value) const;
    // The XML form of raw (trimmed) before the writer's escaping, into text.view.
    void plainXmlView(QStringView raw, TValueText &text) const;
    QString plainXmlForm(const QString &raw) const;
    // The same with the writer's escaping.
    QString xmlForm(const QString &raw) const;
    // The value as both writers write it, before their escaping, into text.view:
    // false when it is left out (a key or link without keys, a record without a
    // tag, an empty value that is dropped).
    bool writtenText(bool withKeys, TValueText &text) const;
    int gridRow() const;
    // Bound to a cell of a grid: the cell keeps the value, the slot's stays empty.
    bool inGridCell() const;

    const TAttrDescr *d;
    TMnsObject *m_parent;
    TMnsSlot *m_slot;
};

class TMnsAttribute final : public TRuleAttribute, public TMnsValue
{
public:
    TMnsAttribute(TMnsObject *parent, const TAttrDescr *descr, TMnsSlot *slot);
    ~TMnsAttribute() override;
    TMnsAttribute(const TMnsAttribute &) = delete;
    TMnsAttribute &operator=(const TMnsAttribute &) = delete;

    // --- descriptor values
    const QString &Id() const { return d->Id; }
    const QString &IdDocument() const { return d->IdDocument; }
    const QString &Id_Parent() const { return d->IdParent; }
    const QString &Name() const { return d->Name; }
    const QString &Description() const { return d->Description; }
    const QString &DbTable() const { return d->DbTable; }
    const QString &DbTabColumn() const { return d->DbTabColumn; }
    const QString &FormPosition() const { return d->FormPosition; }
    const QString &DropIfEmpty() const { return d->DropIfEmpty; }
    QString XmlTag() const override { return d->XmlTag; }
    TAttrType AttrType() const override { return d->AttrType; }
    bool IsValue() const { return isValue(); }
    bool IsContainer() const { return isContainer(); }

    // --- place in the tree
    TMnsObject *ParentObject() const { return m_parent; }
    TMnsObjects &ChildObjects() { return children(); }
    const TMnsObjects &ChildObjects() const { return children(); }
    int OrderNum() const;
    int Tag = 0;

    // --- binding: an empty name unbinds; a name no control has leaves the attribute unbound.
    const QString &FormControlName() const
    {
        return m_slot->ownControlName ? m_extra->controlName : d->FormControlName;
    }
    void SetFormControlName(const QString &name);
    TControlBinding *Control() const { return m_slot->control; }

    // --- values
    // The text last set (unescaped); for a value shown in a grid cell, the cell's text.
    QString Value() const;
    // Display form and XML form.
    QString GetText() const;
    QString GetXmlText() const override;
    void SetValue(const QString &text);

    QString Error() const override { return m_extra ? m_extra->error : QString(); }
    void SetError(const QString &text) override;
    QString DisplayName() const override;
    qsizetype ChildCount() const override { return m_children.Count(); }
    TRuleObject *Child(qsizetype index) const override;

    // --- children of a container
    TMnsObject *AddChild();
    // Frees a child, its sub-window and its grid row.
    void DeleteChild(int index);
    // Row numbers of a table's rows (see TMnsObject::Renumber).
    void Renumber(const QString &versionReason);

private:
    friend class TMnsObject;
    void clearGrid();

    // Kept small: a declaration has hundreds of thousands of attributes, most of
    // them values without children, errors or a name of their own.
    struct TExtra {
        QString controlName; // when set other than the descriptor's
        QString error;
    };
    TMnsObjects &children() const;
    TExtra &extra();
    bool hasChildren() const { return m_children.Count() > 0; }

    // Attribute objects are made for containers and when asked for: the
    // children are kept in place.
    mutable TMnsObjects m_children;
    std::unique_ptr<TExtra> m_extra;
};

} // namespace velaris
