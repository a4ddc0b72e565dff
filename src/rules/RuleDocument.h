#pragma once
// What the rule functions need from a document: objects with attributes, each
// attribute with its XML tag, type, value in XML form, error text and, for a
// container, its child objects. The declaration's document model implements
// these two interfaces; tests implement them over a small tree of their own.
#include <QString>

namespace velaris {

// Attribute types of the document model, in the model's order: the value types
// are atKey..atDate and atClassif..atBool, the containers atRecForm and atRecTable.
enum class TAttrType {
    atUnknown, atKey, atLink, atNumber, atMoney, atString, atDate, atRecForm, atRecTable,
    atClassif, atCatalog, atBool,
};

class TRuleObject;

class TRuleAttribute
{
public:
    virtual ~TRuleAttribute() = default;
    virtual QString XmlTag() const = 0;
    virtual TAttrType AttrType() const = 0;
    // The value in XML form (dates as yyyy-MM-dd, numbers with ".").
    virtual QString GetXmlText() const = 0;
    virtual QString Error() const = 0;
    // A non-empty text marks the attribute (and its bound control); empty clears it.
    virtual void SetError(const QString &text) = 0;
    // For messages about the container.
    virtual QString DisplayName() const = 0;
    // Child objects of a container attribute (rows of a table, the record of a form).
    virtual qsizetype ChildCount() const = 0;
    virtual TRuleObject *Child(qsizetype index) const = 0;
};

class TRuleObject
{
public:
    virtual ~TRuleObject() = default;
    virtual qsizetype AttributeCount() const = 0;
    virtual TRuleAttribute *Attribute(qsizetype index) const = 0;
    // The first attribute whose XML tag equals tag, ignoring case; nullptr when none.
    virtual TRuleAttribute *FindByTag(const QString &tag) const
    {
        for (qsizetype i = 0, n = AttributeCount(); i < n; ++i) {
            TRuleAttribute *a = Attribute(i);
            if (a && a->XmlTag().compare(tag, Qt::CaseInsensitive) == 0)
                return a;
        }
        return nullptr;
    }
};

} // namespace velaris
