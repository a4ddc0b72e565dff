#pragma once
// TLineParser: the text expression engine behind the client-side rules.
//
// Everything is a text: values, intermediate results and function results are
// strings typed on the fly by their form ('quoted' string, TRUE/FALSE, number,
// variable name, anything else an unquoted string). An expression is compiled
// once into a tree (TCompiledExpression) and can then be evaluated any number
// of times, e.g. once per row of a container.
#include <QHash>
#include <QString>
#include <QStringList>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace velaris {

class TLineParser;

// --- errors -------------------------------------------------------------

// Every error of the engine, including the system-like conversion and
// arithmetic errors that have no event of their own.
class EEngineError : public std::exception
{
public:
    explicit EEngineError(QString message, int position = 0);
    const QString &message() const { return m_message; }
    int position() const { return m_position; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    int m_position;
    QByteArray m_utf8;
};

// A number or Boolean text the system cannot convert.
class EConvertError : public EEngineError
{
public:
    using EEngineError::EEngineError;
};

// Division by zero, overflow, an invalid floating point operation.
class EMathError : public EEngineError
{
public:
    using EEngineError::EEngineError;
};

enum class TParserErrorKind {
    LineParser, NumParameter, InvalidFunctionName, DuplicateFunction, UnknownFunction,
    IllegalCharacter, Bracket, Quotes, Prefixes, IncompatibleTypes, InvalidExpression, NoFunc,
};

class ELineParserError : public EEngineError
{
public:
    using EEngineError::EEngineError;
    virtual TParserErrorKind kind() const { return TParserErrorKind::LineParser; }
};

#define VELARIS_PARSER_ERROR(Name, Kind)                                      \
    class Name : public ELineParserError                                      \
    {                                                                         \
    public:                                                                   \
        using ELineParserError::ELineParserError;                             \
        TParserErrorKind kind() const override { return TParserErrorKind::Kind; } \
    };
VELARIS_PARSER_ERROR(ENumParameterError, NumParameter)
VELARIS_PARSER_ERROR(EInvalidFunctionNameError, InvalidFunctionName)
VELARIS_PARSER_ERROR(EDuplicateFunctionError, DuplicateFunction)
VELARIS_PARSER_ERROR(EUnknownFunctionError, UnknownFunction)
VELARIS_PARSER_ERROR(EIllegalCharacterError, IllegalCharacter)
VELARIS_PARSER_ERROR(EBracketError, Bracket)
VELARIS_PARSER_ERROR(EQuotesError, Quotes)
VELARIS_PARSER_ERROR(EPrefixesError, Prefixes)
VELARIS_PARSER_ERROR(EIncompatibleTypesError, IncompatibleTypes)
VELARIS_PARSER_ERROR(EInvalidExpressionError, InvalidExpression)
VELARIS_PARSER_ERROR(ENoFuncError, NoFunc)
#undef VELARIS_PARSER_ERROR

using TOnErrorEvent = std::function<void(TLineParser *sender, int position, const QString &message)>;
using TOnCondition = std::function<void(TLineParser *sender, const QString &result, bool &stop)>;
using TFindVar = std::function<bool(const QString &name)>;
using TVarValue = std::function<QString(const QString &name)>;

// A function handler gets the argument texts exactly as evaluated.
using TFuncHandler = std::function<QString(const QStringList &arguments)>;

struct TPFunction {
    QString name; // upper case
    int minArgs = 0;
    TFuncHandler handler;
};

// One node of a compiled expression.
struct TParserNode {
    enum class Kind { Leaf, Operator, Function };
    Kind kind = Kind::Leaf;
    char16_t op = 0;  // operator code (Operator nodes)
    QString text;     // leaf text, or the function name
    std::shared_ptr<const TPFunction> function;
    std::vector<std::unique_ptr<TParserNode>> children;
};

// A compiled expression: immutable, cheap to copy, evaluated by the engine
// that compiled it.
class TCompiledExpression
{
public:
    TCompiledExpression() = default;
    bool isNull() const { return !m_root; }
    // The compiled text (keywords and comparison operators as internal codes).
    const QString &compiledText() const { return m_text; }
    // The compiled text with the internal codes written back as operators.
    QString displayText() const;

private:
    friend class TLineParser;
    std::shared_ptr<const TParserNode> m_root;
    QString m_text;
};

class TLineParser
{
public:
    // Limits that keep hostile rule texts from exhausting the stack or memory.
    static constexpr int kMaxNesting = 200;
    static constexpr qsizetype kMaxValueLength = qsizetype(1) << 20;

    TLineParser();
    virtual ~TLineParser();
    TLineParser(const TLineParser &) = delete;
    TLineParser &operator=(const TLineParser &) = delete;

    // --- the component's properties
    QString VarPrefix = QStringLiteral("[");
    QString VarPostfix = QStringLiteral("]");
    TFindVar FindVar;   // kept for callers; the engine does not consult them
    TVarValue VarValue;
    TOnCondition OnCondition; // never raised by the engine

    TOnErrorEvent OnLineParserError;
    TOnErrorEvent OnNumParameterError;
    TOnErrorEvent OnInvalidFunctionNameError;
    TOnErrorEvent OnDuplicateFunctionError;
    TOnErrorEvent OnUnknownFunctionError;
    TOnErrorEvent OnIllegalCharacterError;
    TOnErrorEvent OnBracketError;
    TOnErrorEvent OnQuotesError;
    TOnErrorEvent OnPrefixesError;
    TOnErrorEvent OnIncompatibleTypesError;
    TOnErrorEvent OnInvalidExpressionError;
    TOnErrorEvent OnNoFuncError;

    // Setting Expr compiles it. Errors go to their event when one is assigned
    // (the expression then stays "not compiled"), otherwise they are thrown.
    void setExpr(const QString &expression);
    QString Expr() const { return m_expr; }
    bool compiled() const { return !m_compiled.isNull(); }
    const TCompiledExpression &compiledExpression() const { return m_compiled; }
    // Evaluates the current expression; empty when it is not compiled or when
    // an error went to its event.
    QString Evaluate();

    // Compile and evaluate without touching Expr; errors are always thrown.
    TCompiledExpression Compile(const QString &expression);
    QString Evaluate(const TCompiledExpression &expression);
    // How many expressions this engine has compiled.
    quint64 compileCount() const { return m_compileCount; }

    // Script entries between "(=" and "=)"; nothing runs them.
    void setScriptList(const QStringList &lines);
    const QStringList &ScriptList() const { return m_scriptList; }
    const QStringList &scripts() const { return m_scripts; }

    void AddFunction(const QString &name, int minArgs, TFuncHandler handler);
    bool hasFunction(const QString &name) const;

    // --- variables (names are upper-cased)
    void SetVar(const QString &name, const QString &value);
    void ClearVars();
    bool varExists(const QString &name) const;
    QString varValue(const QString &name) const;
    int errorPosition() const { return m_errorPos; }

    // --- the value forms, shared with the function handlers
    static bool isQuoted(const QString &text);
    static QString unquote(const QString &text);
    // The same as a view of text (no copy is made).
    static QStringView unquotedView(const QString &text);
    static bool isBoolText(const QString &text);
    static bool isNumberText(const QString &text);
    static bool isIntegerText(const QString &text);
    // 'S', 'B' or 'F'.
    static char16_t typeOf(const QString &text);
    // Shortest text of a number: up to 15 significant digits, "." separator, no exponent.
    static QString numberText(double value);
    static double toNumber(const QString &text);   // EConvertError when not a number
    static qint64 toInteger(const QString &text);  // EConvertError when not an integer
    // A variable name stands for its value; "@NAME" for the variable named by NAME's value.
    QString resolve(const QString &text) const;
    QString value(const QString &text) const { return unquote(resolve(text)); }

    // Internal operator codes of the compiled text.
    enum OpCode : char16_t {
        opAnd = 0xE001, opXor, opOr, opDiv, opAssign, opIn, opNe, opGe, opLe,
    };

private:
    struct Scan;
    std::unique_ptr<TParserNode> parse(const Scan &scan, qsizetype b, qsizetype e, int depth);
    QString evalNode(const TParserNode &node, int depth);
    QString applyOperator(char16_t op, const QString &left, const QString &right);
    bool sameValue(const QString &left, const QString &right) const;
    QString compileText(const QString &expression);
    void report(const ELineParserError &error);
    void registerBuiltins();
    std::shared_ptr<const TPFunction> findFunction(const QString &name) const;

    QString m_expr;
    TCompiledExpression m_compiled;
    quint64 m_compileCount = 0;
    int m_errorPos = 0;
    std::vector<std::shared_ptr<const TPFunction>> m_functions; // sorted by name
    QHash<QString, QString> m_vars;
    QStringList m_scriptList;
    QStringList m_scripts;
    std::deque<QStringList> m_argLists; // the argument lists of evalNode, by depth (a deque: growing moves none)
};

} // namespace velaris
