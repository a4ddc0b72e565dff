/*
 * Builds an in-memory tree for rule tests: each TestObject owns its TestAttributes, and each
 * TestAttribute owns the TestObject rows of a container, which it exposes through ChildCount and
 * Child. An attribute keeps its tag, type, text and the error the rule engine sets, and its tag
 * also serves as its display name.
 */
#pragma once
// A small document tree for the rule engine's tests: objects with attributes,
// containers with rows, errors kept on the attributes.
#include "rules/RuleDocument.h"

#include <memory>
#include <vector>

class TestObject;

class TestAttribute : public velaris::TRuleAttribute
{
public:
    TestAttribute(QString tag, velaris::TAttrType type, QString value = {})
        : tag(std::move(tag)), type(type), value(std::move(value)) {}
    QString XmlTag() const override { return tag; }
    velaris::TAttrType AttrType() const override { return type; }
    QString GetXmlText() const override { return value; }
    QString Error() const override { return error; }
    void SetError(const QString &text) override { error = text; }
    QString DisplayName() const override { return tag; }
    qsizetype ChildCount() const override { return qsizetype(rows.size()); }
    velaris::TRuleObject *Child(qsizetype index) const override;

    TestObject *addRow();

    QString tag;
    velaris::TAttrType type;
    QString value;
    QString error;
    std::vector<std::unique_ptr<TestObject>> rows;
};

class TestObject : public velaris::TRuleObject
{
public:
    qsizetype AttributeCount() const override { return qsizetype(attributes.size()); }
    // The index must lie in [0, AttributeCount()), since vector's operator[] does no range check.
    velaris::TRuleAttribute *Attribute(qsizetype index) const override { return attributes[size_t(index)].get(); }

    TestAttribute *add(const QString &tag, velaris::TAttrType type, const QString &value = {})
    {
        attributes.push_back(std::make_unique<TestAttribute>(tag, type, value));
        // The attribute lives behind a unique_ptr, so the returned pointer stays valid when the
        // vector grows.
        return attributes.back().get();
    }
    // The cast holds because attributes stores only TestAttribute pointers; a null result stays
    // null.
    TestAttribute *attr(const QString &tag) const { return static_cast<TestAttribute *>(FindByTag(tag)); }

    std::vector<std::unique_ptr<TestAttribute>> attributes;
};

// Defined here, after TestObject is complete, since converting a TestObject pointer to a
// TRuleObject pointer needs the full type.
inline velaris::TRuleObject *TestAttribute::Child(qsizetype index) const { return rows[size_t(index)].get(); }

inline TestObject *TestAttribute::addRow()
{
    rows.push_back(std::make_unique<TestObject>());
    return rows.back().get();
}
