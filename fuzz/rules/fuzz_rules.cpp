// Compile-and-evaluate: arbitrary text as an engine expression, or as a
// rule of the rule language run over a two-row table. Only the engine's own
// errors may come out; anything else (a crash, a sanitizer report, another
// exception) is a finding.
#include "common/Messenger.h"
#include "rules/ParsFunc.h"

#include <QList>

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace velaris;

namespace {

class SilentMessenger : public TMessenger
{
public:
    int showMsg(const QString &, TMsgKind, TMsgButtons, int) override { return mrOk; }
    void systemMessage(const QString &, const QString &) override {}
    void showWait(const QString &) override {}
    void hideWait() override {}
};

class Obj;

class Attr : public TRuleAttribute
{
public:
    Attr(QString tag, TAttrType type, QString value) : m_tag(std::move(tag)), m_type(type), m_value(std::move(value)) {}
    QString XmlTag() const override { return m_tag; }
    TAttrType AttrType() const override { return m_type; }
    QString GetXmlText() const override { return m_value; }
    QString Error() const override { return m_error; }
    void SetError(const QString &text) override { m_error = text; }
    QString DisplayName() const override { return m_tag; }
    qsizetype ChildCount() const override { return qsizetype(rows.size()); }
    TRuleObject *Child(qsizetype i) const override;
    std::vector<std::unique_ptr<Obj>> rows;

private:
    QString m_tag;
    TAttrType m_type;
    QString m_value;
    QString m_error;
};

class Obj : public TRuleObject
{
public:
    qsizetype AttributeCount() const override { return qsizetype(attrs.size()); }
    TRuleAttribute *Attribute(qsizetype i) const override { return attrs[size_t(i)].get(); }
    std::vector<std::unique_ptr<Attr>> attrs;
};

TRuleObject *Attr::Child(qsizetype i) const { return rows[size_t(i)].get(); }

std::unique_ptr<Attr> makeTable()
{
    auto table = std::make_unique<Attr>(QStringLiteral("items"), TAttrType::atRecTable, QString());
    const char *values[][4] = {{"8703231981", "2016-07-01", "1234.5", "O'Brien, Ltd"},
                               {"", "", "-0", ""}};
    for (const auto &v : values) {
        auto row = std::make_unique<Obj>();
        row->attrs.push_back(std::make_unique<Attr>(QStringLiteral("tnved"), TAttrType::atClassif, QString::fromUtf8(v[0])));
        row->attrs.push_back(std::make_unique<Attr>(QStringLiteral("accepting_date"), TAttrType::atDate, QString::fromUtf8(v[1])));
        row->attrs.push_back(std::make_unique<Attr>(QStringLiteral("comm_price"), TAttrType::atMoney, QString::fromUtf8(v[2])));
        row->attrs.push_back(std::make_unique<Attr>(QStringLiteral("name"), TAttrType::atString, QString::fromUtf8(v[3])));
        table->rows.push_back(std::move(row));
    }
    return table;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Rule texts are short; the cap keeps each run fast, the nesting and
    // value limits of the engine guard the rest.
    if (size < 1 || size > 4096)
        return 0;
    static SilentMessenger messenger;
    setMessenger(&messenger);
    static std::unique_ptr<Attr> table = makeTable();
    // One engine for every run, as in the program; each run starts without variables.
    static TParsFunc parsFunc;
    parsFunc.LPars().ClearVars();

    // The first byte chooses: an engine expression, or a rule of the rule language.
    const bool asRule = data[0] & 1;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    if (!asRule) {
        parsFunc.CurrentObject = table->Child(0);
        try {
            const TCompiledExpression compiled = parsFunc.LPars().Compile(text);
            (void)parsFunc.Evaluate(compiled);
        } catch (const EEngineError &) {
        }
        parsFunc.CurrentObject = nullptr;
        parsFunc.FoundAttribute = nullptr;
        return 0;
    }
    try {
        TLogicRule rule;
        rule.Check_Condition = text;
        rule.Message = QStringLiteral("x");
        parsFunc.RunRule(rule, table.get(), QStringLiteral("1"), {});
    } catch (const EEngineError &) {
    }
    parsFunc.FoundAttribute = nullptr;
    for (const auto &row : table->rows) {
        for (const auto &a : row->attrs)
            a->SetError(QString());
    }
    table->SetError(QString());
    return 0;
}
