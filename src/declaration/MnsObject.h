#pragma once
// The declaration's object tree: a root over the descriptor, the records of its
// forms and the rows of its tables, each with the attributes of its descriptor
// group. Without a control host the attributes keep their values themselves
// (velaris-cli, the server, the tests of the core).
#include "common/TypeWork.h"
#include "declaration/ControlBinding.h"
#include "declaration/Descriptor.h"
#include "declaration/MnsAttribute.h"
#include "declaration/PrintTable.h"
#include "rules/RuleDocument.h"

#include <QList>
#include <QString>

#include <memory>
#include <vector>

class QIODevice;

namespace velaris {

class TMemTable;
class TLList;
class TXmlItem;
struct TDeclineInfo;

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
    // Gives the model another descriptor table (one refreshed from the service
    // after the model was made): the attributes of the old one go with their
    // bindings, and BuildAttributes builds and binds them anew from this one.
    // The table must outlive the model, as the first one had to.
    void SetDescriptor(const TMemTable &table);
    // What the window does to show a declaration of a document: the model takes
    // the table and rebuilds its attributes under (document, "-1"). A table
    // without records changes nothing and gives false.
    bool BuildModel(const TMemTable &table, const QString &documentNumber);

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

    // --- XML: the writers and the reader work in files of their own
    // The writer's text: with keys and links for the service, without them what
    // a local file is made of.
    QString ToXml(bool withKeys) const;
    // The body of the refusal document; declineDate empty: today.
    QString ToDeclineXml(bool withKeys, const QString &declineDate, const TDeclineInfo &info) const;
    // The elements of the local file as UTF-8, appended to out: what the writer's
    // output without keys becomes once read by an XML parser and written back
    // (attribute values escaped the standard way, empty elements closed with "/>").
    // Characters XML 1.0 forbids are written as blanks. False when a tag is not
    // a plain XML name: the caller then takes the long way through the parser.
    bool AppendFileXml(QByteArray &out) const;
    // The tree flattened into the print form's name/value tables, one for each
    // name (a descriptor DB_TABLE) asked for: each row of such a table is a group
    // of its values that have a PRINT_FORM_MARK; the rows of other tables print
    // with the group above them, their values joined by "; ".
    TPrintTables ToPrintTable(const QStringList &tableNames) const;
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
    // The reader and the writers of the declaration's XML walk the tree in place.
    friend class TDeclarationReader;
    friend class TServiceWriter;
    friend class TFileWriter;
    friend class TRefusalWriter;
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
    // The index of the attribute with that tag; -1 when none.
    size_t findByTagUtf8(const char *name, size_t &hint) const;
    TMnsAttribute *findRec(const QString &name, bool deep, int &occurrence) const;
    QString printValue(size_t i) const;
    void printInto(TPrintTables &tables, const QStringList &tableNames, QList<TPrintRow> *rows, int number) const;
    void gatherPrintValues(QMap<QString, QStringList> &values) const;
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

} // namespace velaris
