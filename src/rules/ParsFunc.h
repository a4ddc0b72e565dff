#pragma once
// TParsFunc: the rule functions over the document (GETFLDVAL, TYPEVAL, ...),
// the translation of the rule language into engine expressions (LOGICSTR) and
// the running of one rule over the child objects of a container.
#include "rules/LineParser.h"
#include "rules/RuleDocument.h"

#include <QList>

#include <functional>
#include <vector>

namespace velaris {

// One row of the rule table "logic".
struct TLogicRule {
    QString Section;
    QString IF_Condition;    // optional
    QString Check_Condition; // must hold
    QString Message;
    bool IsCritical = false;
};

class TMemTable;

// The rows of a rule table (the cached table "logic") as rules, in the table's
// order: its fields Section, IF_Condition, Check_Condition, Message and
// IsCritical ("1": critical), found by name ignoring case; a missing field reads
// empty. A row without a check has nothing to test and is left out.
QList<TLogicRule> LoadLogicRules(const TMemTable &table);

// A rule translated and compiled once, to be run over any number of rows.
struct TCompiledRule {
    TLogicRule rule;
    QString ifText;    // translated IF condition, empty when there is none
    QString checkText; // translated check
    TCompiledExpression ifExpr;
    TCompiledExpression checkExpr;
};

// Receives each message a failing rule adds to the error list.
using TLogicErrorSink = std::function<void(const QString &message, bool critical)>;
// INTVAL's window: the "Value" (or else "Text") of the control with that name.
using TControlValue = std::function<QString(const QString &controlName)>;

class TParsFunc
{
public:
    TParsFunc();
    TParsFunc(const TParsFunc &) = delete;
    TParsFunc &operator=(const TParsFunc &) = delete;

    TLineParser &LPars() { return m_pars; }

    // The object whose attributes the field functions read.
    TRuleObject *CurrentObject = nullptr;
    // The attribute found by the last GETFLDVAL or TYPEVAL.
    TRuleAttribute *FoundAttribute = nullptr;
    // The bound window's controls for INTVAL; none bound: INTVAL gives "0".
    TControlValue ControlValue;
    // The text of the last MESS call.
    const QString &pendingMessage() const { return m_pendingMessage; }

    // The rule language translated into an engine expression (the text may be quoted).
    static QString LogicStr(const QString &rule);

    // Translates and compiles a rule; engine errors are thrown.
    TCompiledRule CompileRule(const TLogicRule &rule);
    // Runs a compiled rule over the children of the container (nullptr: passed).
    // False when a child failed; errors go to the attributes and to the sink.
    // An evaluation error or a condition that is no Boolean is thrown.
    bool RunRule(const TCompiledRule &rule, TRuleAttribute *container, const QString &rowPrefix = QString(),
                 const TLogicErrorSink &errors = {});
    bool RunRule(const TLogicRule &rule, TRuleAttribute *container, const QString &rowPrefix = QString(),
                 const TLogicErrorSink &errors = {})
    {
        return RunRule(CompileRule(rule), container, rowPrefix, errors);
    }

    // Several compiled rules over the children of one container, row by row:
    // each row is gone through once for all of them while it is in the cache,
    // and then each rule's failures are reported exactly as RunRule reports
    // them, rule after rule in their order. For rules that do not depend on
    // one another (Independent). The result of each rule; a rule whose
    // evaluation raises an error reports nothing, counts as passed and has
    // the error's text in (*faults)[i].
    std::vector<bool> RunRules(const std::vector<const TCompiledRule *> &rules, TRuleAttribute *container,
                               const QString &rowPrefix, const std::vector<TLogicErrorSink> &sinks,
                               std::vector<QString> *faults);
    // Whether the outcome of a rule is its own: it neither sets nor reads the
    // engine's variables, keeps no message and shows nothing.
    static bool Independent(const TCompiledRule &rule);

    // Evaluates a compiled expression; a wrong number of parameters goes to
    // LPars().OnNumParameterError when assigned and gives an empty result.
    QString Evaluate(const TCompiledExpression &expression);

    // A result read as a Boolean: TRUE/FALSE in any case, or a number (non-zero is true).
    static bool ReadBool(const QString &text);

private:
    void registerRuleFunctions();
    // GETFLDVAL: the field of CurrentObject with that tag, quoted ("''" when empty or absent).
    QString getFldVal(const QString &argument);
    // The report of a failing row (index in the container), as RunRule gives it.
    void reportFailure(const TCompiledRule &rule, TRuleAttribute *container, const QString &rowPrefix, qsizetype index,
                       const TLogicErrorSink &errors);

    TLineParser m_pars;
    const TCompiledExpression *m_running = nullptr;
    QString m_pendingMessage;
    // While RunRules goes through a row: what GETFLDVAL gave for each tag
    // argument of that row (the values do not change while the rules run).
    struct TFieldRead {
        QString argument;
        TRuleAttribute *attribute;
        QString result;
    };
    bool m_rowCache = false;
    const TRuleObject *m_cachedRow = nullptr;
    std::vector<TFieldRead> m_reads;
};

} // namespace velaris
