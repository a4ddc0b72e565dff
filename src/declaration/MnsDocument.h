#pragma once
// The declaration's object model: a tree of objects (TMnsObject) and their
// attributes (TMnsAttribute) built from the descriptor table "descr_15", bound
// to the controls of the declaration window by name, written to and read from
// the declaration XML. Without a control host the attributes keep their values
// themselves (velaris-cli, the server, the tests of the core).
#include "common/TypeWork.h"
#include "declaration/ControlBinding.h"
#include "rules/RuleDocument.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>

#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

class QIODevice;

namespace velaris {

class TMemTable;
class TLList;
class TXmlItem;
class TMnsObject;
class TMnsAttribute;
struct TByteSink;

// One record of the descriptor, shared by every attribute built from it. What
// the reader and the writers look at for every value comes first, in one cache line.
struct TAttrDescr {
    TAttrType AttrType = TAttrType::atUnknown;
    int column = -1;          // FormPosition as a number, -1 when empty
    bool isSpec = false;      // DbTable contains "SPEC"
    bool isZeroOne = false;   // in_return, new_price: written "1"/"0"
    bool isOrderPril = false; // the number of an additional sheet
    bool drop = false;        // DropIfEmpty is "1"
    bool plainTag = false;    // XmlTag is an ASCII XML name (the file writer's fast path)
    bool bound = false;       // FormControlName is set
    QByteArray tagUtf8;       // XmlTag for the reader
    // The records under this one (its own document), set once the table is read.
    const std::vector<TAttrDescr> *children = nullptr;
    QString Id, IdDocument, Name, XmlTag, Description, FormPosition, FormControlName, DbTable, DbTabColumn,
        IdParent, DropIfEmpty;
    QStringList radioValues;  // Name split at ","
    QByteArray tagLower;      // tagUtf8 in ASCII lower case
};

// The records of one group by their tag in ASCII lower case: the reader's lookup.
struct TTagIndex {
    bool usable = false;                            // every tag ASCII
    std::unordered_map<std::string_view, int> tags; // -1: more than one record has it
    std::vector<int> containers;                    // positions of the records and tables
    int key = -1, link = -1, orderPril = -1;        // the first of each; -1: none
};

// The descriptor table read once into records grouped by document and parent.
class TDescriptor
{
public:
    // Columns looked up by name, case-insensitively; records with an empty
    // XML_TAG or ATTR_TYPE are left out.
    explicit TDescriptor(const TMemTable &table);
    // The records point at each other and the indexes at the records: never copied.
    TDescriptor(const TDescriptor &) = delete;
    TDescriptor &operator=(const TDescriptor &) = delete;
    // The records of one document under one parent, in the table's order.
    const std::vector<TAttrDescr> &Children(const QString &document, const QString &parentId) const;
    int Size() const { return m_size; }
    // The tag index of a group Children gave.
    const TTagIndex *IndexOf(const std::vector<TAttrDescr> &group) const;

private:
    QHash<QString, std::vector<TAttrDescr>> m_groups;
    std::unordered_map<const std::vector<TAttrDescr> *, TTagIndex> m_indexes;
    int m_size = 0;
};

TAttrType AttrTypeOfCode(const QString &code);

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

// The attributes of an object in order: an array of its own, or room in the
// block the object was made in.
class TMnsAttrList
{
public:
    TMnsAttrList() = default;
    ~TMnsAttrList()
    {
        if (m_own)
            ::operator delete(m_data);
    }
    TMnsAttrList(const TMnsAttrList &) = delete;
    TMnsAttrList &operator=(const TMnsAttrList &) = delete;

    TMnsAttribute *const *begin() const { return m_data; }
    TMnsAttribute *const *end() const { return m_data + m_size; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    TMnsAttribute *operator[](size_t i) const { return m_data[i]; }
    TMnsAttribute *back() const { return m_data[m_size - 1]; }
    void pop_back() { --m_size; }
    void push_back(TMnsAttribute *a)
    {
        if (m_size == m_capacity)
            reserve(m_capacity ? m_capacity * 2 : 8);
        m_data[m_size++] = a;
    }
    void reserve(size_t capacity);
    // Takes room for capacity pointers that someone else frees; the list must be empty.
    void adopt(TMnsAttribute **room, size_t capacity);
    // Makes the list size entries long, all empty (attributes made when asked for).
    void resizeEmpty(size_t size);
    void set(size_t i, TMnsAttribute *a) { m_data[i] = a; }

private:
    TMnsAttribute **m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
    bool m_own = false;
};

// What the refusal document takes from the window and the service: the
// caller looks the names up.
struct TDeclineInfo {
    QString codeInspection;      // the user's inspection
    QString nameInspectionObl;   // name of the regional inspection (code's first character + "00")
    QString nameMns;             // name of "001"
    QString inspectorName;
    QString message;             // the refusal text; CR LF kept as line breaks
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

// An attribute's value and binding as the model reads, writes and shows them:
// its descriptor record, its object and its slot. The attribute objects are
// made of one; the model also works on one made on the spot.
class TMnsValue
{
private:
    friend class TMnsAttribute;
    friend class TMnsObject;
    TMnsValue(const TAttrDescr *descr, TMnsObject *parent, TMnsSlot *slot) : d(descr), m_parent(parent), m_slot(slot) {}

    bool isValue() const
    {
        const TAttrType t = d->AttrType;
        return (t >= TAttrType::atKey && t <= TAttrType::atDate) || (t >= TAttrType::atClassif && t <= TAttrType::atBool);
    }
    bool isContainer() const { return d->AttrType == TAttrType::atRecForm || d->AttrType == TAttrType::atRecTable; }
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
    // The XML form before the writer's escaping.
    QString plainXmlForm(const QString &raw) const;
    QString xmlForm(const QString &raw) const;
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

// What every object of one tree shares.
struct TMnsContext {
    std::shared_ptr<const TDescriptor> descriptor;
    const TMemTable *descrDataSet = nullptr;
    TTypeWork typeWork = TTypeWork::twLocal;
    TLList *lists = nullptr;
    // The declaration's currency ("BYN" formats the sums of the goods grid).
    QString currency;
};

class TMnsObject final : public TRuleObject
{
public:
    // A root object over a descriptor table. form: the window's host (nullptr: no controls).
    TMnsObject(const TMemTable &descriptor, TTypeWork typeWork, TLList *lists = nullptr, TControlHost *form = nullptr);
    // The same over a descriptor already read (many models over one table).
    TMnsObject(std::shared_ptr<const TDescriptor> descriptor, const TMemTable *table, TTypeWork typeWork,
               TLList *lists = nullptr, TControlHost *form = nullptr);
    // A child object (AddChild makes them).
    TMnsObject(std::shared_ptr<TMnsContext> context, TMnsAttribute *parentAttribute, TControlHost *form);
    ~TMnsObject() override;
    TMnsObject(const TMnsObject &) = delete;
    TMnsObject &operator=(const TMnsObject &) = delete;

    // --- TRuleObject
    qsizetype AttributeCount() const override { return qsizetype(m_attributes.size()); }
    // Made when first asked for (the rows of a table keep only their values);
    // stays as long as this object.
    TMnsAttribute *Attribute(qsizetype index) const override { return attr(size_t(index)); }
    // First attribute whose XML tag equals tag, ignoring case; nullptr when none.
    TMnsAttribute *FindByTag(const QString &tag) const override;

    // --- building
    // Appends the attributes of the descriptor records of a document under a parent id.
    void BuildAttributes(const QString &documentNumber, const QString &parentId);
    // Frees every attribute and its children; bound grids keep one empty row.
    void ClearAttributes();

    // --- place in the tree
    TMnsAttribute *ParentAttribute() const { return m_parentAttribute; }
    TControlHost *ParentForm() const { return m_form; }
    TMnsObject *Root();
    int OrderNum() const;
    TTypeWork TypeWork() const { return m_ctx->typeWork; }
    void SetTypeWork(TTypeWork mode) { m_ctx->typeWork = mode; }
    TLList *ListDataSets() const { return m_ctx->lists; }
    const TMemTable *DescrDataSet() const { return m_ctx->descrDataSet; }
    const QString &Currency() const { return m_ctx->currency; }
    void SetCurrency(const QString &currency) { m_ctx->currency = currency; }
    QString DocName, TableName;

    // --- lookups (nullptr when absent)
    TMnsAttribute *FindByColumn(const QString &column) const;
    // The container bound to a control name (upper-cased); deep: also in the rows
    // and records below, depth-first; occurrence counts the matches from 0.
    TMnsAttribute *FindRec(const QString &controlName, bool deep = false, int occurrence = 0) const;
    TMnsAttribute *KeyAttribute() const;
    TMnsAttribute *LinkAttribute() const;
    // Every value attribute bound to that control name, here and below.
    void FindAttrsByControl(const QString &controlName, QList<TMnsAttribute *> &result) const;
    QString KeyValue() const;
    QString KeyName() const;
    void SetKeyName(const QString &value);

    // --- children of a container of this object
    TMnsObject *AddChild(TMnsAttribute *container) { return container->AddChild(); }
    void Renumber(TMnsAttribute *table, const QString &versionReason) { table->Renumber(versionReason); }

    // --- values
    // Clears the errors of the whole tree and the colour of the three contract check boxes.
    void ClearErrors();

    // --- XML
    QString ToXml(bool withKeys) const;
    // The body of the refusal document; declineDate empty: today.
    QString ToDeclineXml(bool withKeys, const QString &declineDate, const TDeclineInfo &info) const;
    // The elements of the local file as UTF-8, appended to out: what the writer's
    // output without keys becomes once read by an XML parser and written back
    // (attribute values escaped the standard way, empty elements closed with "/>").
    // False when a tag is not a plain XML name or a value holds a NUL character:
    // the caller then takes the long way through the parser.
    bool AppendFileXml(QByteArray &out) const;
    // Reads a declaration into this object. A text that is not well-formed shows
    // "Ошибка формата xml" and gives false, the model keeping what it had.
    bool LoadFromText(const QString &text);
    bool LoadFromStream(QIODevice &stream);
    bool LoadFromBytes(const QByteArray &bytes);
    // False when the file does not exist or cannot be read.
    bool LoadFromFile(const QString &fileName);

private:
    friend class TMnsValue;
    friend class TMnsAttribute;
    void writeXml(QString &out, bool withKeys) const;
    void writeDecline(QString &out, bool withKeys, const QString &date, const TDeclineInfo &info) const;
    bool writeValue(QString &out, const TMnsValue &a, bool withKeys) const;
    // The value as written (escaped: the writer's escaping applied); false when left out.
    static bool writtenValue(const TMnsValue &a, bool withKeys, bool escaped, QString &value);
    bool writeFile(TByteSink &out) const;
    static int plainFileValue(const TMnsValue &a, QString &holder, QStringView *value);
    static bool writeFileDateOrSum(TByteSink &out, const TMnsValue &a, bool *ok);
    // sibling: an object of the same group on the same form built before, whose
    // control lookups may be taken over.
    void buildAttributes(const std::vector<TAttrDescr> &group, const TMnsObject *sibling = nullptr);
    TMnsAttribute *attr(size_t i) const { return m_attributes[i] ? m_attributes[i] : makeAttribute(i); }
    TMnsAttribute *makeAttribute(size_t i) const;
    // A slot of this object was given a text.
    void noteValue(const TMnsSlot *slot);
    // The attribute at i as the model works on it, with or without its object.
    TMnsValue valueAt(size_t i) const
    {
        if (TMnsAttribute *a = m_attributes[i])
            return TMnsValue(a->d, a->m_parent, a->m_slot);
        return TMnsValue(&(*m_slotsGroup)[i], const_cast<TMnsObject *>(this), &m_slots[i]);
    }
    const TAttrDescr &descrAt(size_t i) const { return m_attributes[i] ? *m_attributes[i]->d : (*m_slotsGroup)[i]; }
    // The first attribute of that type; -1 when none.
    size_t indexOfType(TAttrType type) const;
    TMnsSlot &slotAt(size_t i) const { return m_attributes[i] ? *m_attributes[i]->m_slot : m_slots[i]; }
    void freeAttributes();
    bool readDocument();
    void readElement(const pugi::xml_node &node);
    // The index of the attribute with that tag; -1 when none.
    size_t findByTagUtf8(const char *name, size_t &hint) const;
    TMnsAttribute *findRec(const QString &name, bool deep, int &occurrence) const;
    void clearErrorsDeep();

    std::shared_ptr<TMnsContext> m_ctx;
    // Either every attribute made with its slot in m_blocks (BuildAttributes), or
    // (a row made by AddChild) the slots in m_slots and the attributes made when
    // asked for: the containers at once in the row's block, others on their own.
    mutable TMnsAttrList m_attributes;
    std::vector<std::pair<void *, size_t>> m_blocks; // and how many slots each holds
    TMnsSlot *m_slots = nullptr;
    const std::vector<TAttrDescr> *m_slotsGroup = nullptr; // the records of m_slots
    TMnsAttribute *m_containerRoom = nullptr; // in the row's block
    size_t m_containersMade = 0;
    mutable size_t m_madeAlone = 0; // attributes of m_slots made when asked for
    // Which of m_slots were given a text (the others have nothing to free).
    uint64_t m_valueBits = 0;
    bool m_valuesBeyond = false; // one past the 64th: all of them
    // Room the row's block holds for its first group (AddChild).
    TMnsAttribute **m_roomList = nullptr;
    TMnsSlot *m_roomSlots = nullptr;
    TMnsAttribute *m_roomContainers = nullptr;
    size_t m_roomSize = 0;
    const std::vector<TAttrDescr> *m_group = nullptr;
    const TTagIndex *m_tagIndex = nullptr; // of m_group
    uint64_t m_lookupGeneration = 0;       // of the form when the attributes were bound
    TMnsAttribute *m_parentAttribute = nullptr;
    TControlHost *m_form = nullptr;
    TControlHost *m_ownForm = nullptr; // a record's sub-window, freed with the object
    int m_order = -1;                  // index among the siblings, kept by the container
    std::unique_ptr<TXmlItem> m_xml;
};

// --- value texts shared by the model and the format
namespace decl {
// The writer's own escaping: "<", ">", "&", the double quote, in this order.
QString WriterEscape(const QString &text);
// What SetValue undoes: "&lt;", "&gt;", "&quot;", "&amp;quot;", "&#38;", then the same upper-cased.
QString WriterUnescape(const QString &text);
// Whether WriterUnescape has anything to replace in the text.
bool HasWriterEntity(QStringView text);
// Spaces and no-break spaces removed, "," made ".".
QString PlainNumber(const QString &text);
// The same as a view: text itself when it is plain already, else buffer.
QStringView PlainNumberView(QStringView text, QVarLengthArray<char16_t, 64> &buffer);
// A decimal text without trailing zeros of the fraction and with at least one
// fraction digit (12.50 -> 12.5, 12 -> 12.0); other texts unchanged.
QString NormaliseMoney(const QString &text);
// The same as the part of text kept and what follows it (".0", "0" or nothing).
void NormalisedMoneyParts(QStringView text, QStringView *head, QLatin1StringView *tail);
// The whole part grouped in threes with blanks (1234.5 -> 1 234.5).
QString GroupThousands(const QString &text);
// GroupThousands(NormaliseMoney(PlainNumber(text))) appended to out.
void AppendMoneyDisplay(QStringView text, QVarLengthArray<char16_t, 64> &out);
// A date by the first matching of "yyyy-MM-dd", "dd-MM-yyyy", "dd.MM.yyyy";
// invalid when none matches or it is the zero date.
QDate ReadDate(const QString &text);
QDate ReadDate(QStringView text);
// The three forms above as ten bare characters, read without QDate: -1 when
// the text is none of them, 0 when it is no date, 1 with the fields set.
int ReadBareDate(QStringView text, int *year, int *month, int *day);
// Standard XML attribute escaping (&amp; &lt; &gt; &quot;).
QString XmlAttrEscape(const QString &text);
} // namespace decl

} // namespace velaris
