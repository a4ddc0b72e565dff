#include "rules/LineParser.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velaris {

EEngineError::EEngineError(QString message, int position)
    : m_message(std::move(message)), m_position(position), m_utf8(m_message.toUtf8())
{
}

namespace {

constexpr char16_t kQuote = u'\'';

bool isLatinLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool isLegalOutsideQuotes(char16_t c)
{
    if (isLatinLetter(c) || isDigit(c))
        return true;
    switch (c) {
    case u' ': case u'\'': case u'(': case u')': case u',': case u'.': case u':': case u'@':
    case u'[': case u']': case u'_': case u'{': case u'}': case u'*': case u'+': case u'-':
    case u'/': case u'<': case u'=': case u'>':
        return true;
    default:
        return false;
    }
}

// Operator groups, loosest first.
int groupOf(char16_t c)
{
    switch (c) {
    case TLineParser::opAssign:
        return 0;
    case u'+': case u'-': case TLineParser::opOr: case TLineParser::opXor:
        return 1;
    case u'=': case TLineParser::opNe: case u'<': case u'>': case TLineParser::opLe:
    case TLineParser::opGe: case TLineParser::opAnd: case TLineParser::opIn:
        return 2;
    case u'*': case u'/': case TLineParser::opDiv:
        return 3;
    default:
        return -1;
    }
}

QString opDisplay(char16_t c)
{
    switch (c) {
    case TLineParser::opAnd: return QStringLiteral(" AND ");
    case TLineParser::opXor: return QStringLiteral(" XOR ");
    case TLineParser::opOr: return QStringLiteral(" OR ");
    case TLineParser::opDiv: return QStringLiteral(" DIV ");
    case TLineParser::opAssign: return QStringLiteral(" := ");
    case TLineParser::opIn: return QStringLiteral(" IN ");
    case TLineParser::opNe: return QStringLiteral("<>");
    case TLineParser::opGe: return QStringLiteral(">=");
    case TLineParser::opLe: return QStringLiteral("<=");
    default: return QString(QChar(c));
    }
}

QString boolText(bool b) { return b ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); }

[[noreturn]] void incompatible(const QString &left, const QString &right)
{
    throw EIncompatibleTypesError(QStringLiteral("Incompatible types ") + left + QStringLiteral(" and ") + right);
}

double checked(double v)
{
    if (std::isnan(v))
        throw EMathError(QStringLiteral("Invalid floating point operation"));
    if (std::isinf(v))
        throw EMathError(QStringLiteral("Floating point overflow"));
    return v;
}

// Is the keyword occurrence at [pos, pos + len) a word of its own?
bool standsAsWord(const QString &t, qsizetype pos, qsizetype len)
{
    const bool atStart = pos == 0;
    const bool atEnd = pos + len == t.size();
    const QChar before = atStart ? QChar() : t.at(pos - 1);
    const QChar after = atEnd ? QChar() : t.at(pos + len);
    if (atStart && atEnd)
        return true;
    if (atStart && after == u' ')
        return true;
    if (atEnd && before == u' ')
        return true;
    if (before == u'(' && after == u')')
        return true;
    if (before == u')' && after == u'(')
        return true;
    return before == u' ' && after == u' ';
}

} // namespace

// --- value forms ---------------------------------------------------------

bool TLineParser::isQuoted(const QString &text)
{
    return !text.isEmpty() && text.front() == kQuote && text.back() == kQuote;
}

QString TLineParser::unquote(const QString &text)
{
    qsizetype b = 0, e = text.size();
    if (e > 0 && text.at(0) == kQuote)
        ++b;
    if (e > b && text.at(e - 1) == kQuote)
        --e;
    return (b == 0 && e == text.size()) ? text : text.mid(b, e - b);
}

QStringView TLineParser::unquotedView(const QString &text)
{
    qsizetype b = 0, e = text.size();
    if (e > 0 && text.at(0) == kQuote)
        ++b;
    if (e > b && text.at(e - 1) == kQuote)
        --e;
    return QStringView(text).mid(b, e - b);
}

bool TLineParser::isBoolText(const QString &text)
{
    return text.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0
        || text.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0;
}

bool TLineParser::isNumberText(const QString &text)
{
    qsizetype i = (!text.isEmpty() && text.front() == u'-') ? 1 : 0;
    int digits = 0, points = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (isDigit(c))
            ++digits;
        else if (c == u'.')
            ++points;
        else
            return false;
    }
    return digits > 0 && points <= 1;
}

bool TLineParser::isIntegerText(const QString &text)
{
    return isNumberText(text) && !text.contains(u'.');
}

char16_t TLineParser::typeOf(const QString &text)
{
    if (isQuoted(text))
        return u'S';
    if (isBoolText(text))
        return u'B';
    if (isNumberText(text))
        return u'F';
    return u'S';
}

double TLineParser::toNumber(const QString &text)
{
    bool ok = false;
    const double v = isNumberText(text) ? text.toDouble(&ok) : 0.0;
    if (!ok || !std::isfinite(v))
        throw EConvertError(QLatin1Char('\'') + text + QStringLiteral("' is not a valid floating point value"));
    return v;
}

qint64 TLineParser::toInteger(const QString &text)
{
    bool ok = false;
    const qint64 v = isIntegerText(text) ? text.toLongLong(&ok) : 0;
    if (!ok)
        throw EConvertError(QLatin1Char('\'') + text + QStringLiteral("' is not a valid integer value"));
    return v;
}

QString TLineParser::numberText(double value)
{
    if (value == 0 || !std::isfinite(value))
        return QStringLiteral("0");
    // 15 significant digits, then written out without an exponent so that the
    // engine reads its own results back as numbers.
    const QString sci = QString::number(value, 'e', 14); // -d.ddddddddddddddde+XX
    const qsizetype ePos = sci.indexOf(u'e');
    const bool negative = sci.front() == u'-';
    QString digits = sci.mid(negative ? 1 : 0, ePos - (negative ? 1 : 0));
    digits.remove(u'.');
    while (digits.size() > 1 && digits.back() == u'0')
        digits.chop(1);
    const int exponent = sci.mid(ePos + 1).toInt();
    QString out;
    if (exponent >= 0) {
        const qsizetype intDigits = exponent + 1;
        if (digits.size() <= intDigits)
            out = digits + QString(intDigits - digits.size(), u'0');
        else
            out = digits.left(intDigits) + u'.' + digits.mid(intDigits);
    } else {
        out = QStringLiteral("0.") + QString(-exponent - 1, u'0') + digits;
    }
    return negative ? u'-' + out : out;
}

QString TLineParser::resolve(const QString &text) const
{
    if (m_vars.isEmpty() || text.isEmpty())
        return text;
    const char16_t c = text.front().unicode();
    if (!(isLatinLetter(c) || c == u'_' || c == u'@'))
        return text;
    if (c == u'@') {
        const auto base = m_vars.constFind(text.mid(1).toUpper());
        if (base == m_vars.constEnd())
            return text;
        const QString target = unquote(base.value()).toUpper();
        const auto it = m_vars.constFind(target);
        if (it == m_vars.constEnd())
            throw EUnknownFunctionError(QStringLiteral("Unknown function or variable ") + target);
        return it.value();
    }
    const auto it = m_vars.constFind(text.toUpper());
    return it == m_vars.constEnd() ? text : it.value();
}

// --- variables and functions -------------------------------------------

void TLineParser::SetVar(const QString &name, const QString &value)
{
    m_vars.insert(name.toUpper(), value);
}

void TLineParser::ClearVars()
{
    m_vars.clear();
}

bool TLineParser::varExists(const QString &name) const
{
    return m_vars.contains(name.toUpper());
}

QString TLineParser::varValue(const QString &name) const
{
    return m_vars.value(name.toUpper());
}

TLineParser::TLineParser()
{
    registerBuiltins();
}

TLineParser::~TLineParser() = default;

std::shared_ptr<const TPFunction> TLineParser::findFunction(const QString &name) const
{
    const auto it = std::lower_bound(m_functions.begin(), m_functions.end(), name,
                                     [](const auto &f, const QString &n) { return f->name < n; });
    if (it != m_functions.end() && (*it)->name == name)
        return *it;
    return nullptr;
}

bool TLineParser::hasFunction(const QString &name) const
{
    return findFunction(name.toUpper()) != nullptr;
}

void TLineParser::AddFunction(const QString &name, int minArgs, TFuncHandler handler)
{
    const QString upper = name.toUpper();
    try {
        bool valid = !upper.isEmpty() && !isDigit(upper.front().unicode());
        for (const QChar c : upper)
            valid = valid && (isLatinLetter(c.unicode()) || isDigit(c.unicode()) || c == u'_');
        if (!valid)
            throw EInvalidFunctionNameError(QStringLiteral("Invalid function name ") + upper, m_errorPos);
        if (findFunction(upper))
            throw EDuplicateFunctionError(QStringLiteral("Function name already used ") + upper, m_errorPos);
    } catch (const ELineParserError &e) {
        report(e);
        return;
    }
    auto f = std::make_shared<TPFunction>(TPFunction{upper, minArgs, std::move(handler)});
    const auto it = std::lower_bound(m_functions.begin(), m_functions.end(), upper,
                                     [](const auto &g, const QString &n) { return g->name < n; });
    m_functions.insert(it, std::move(f));
}

void TLineParser::setScriptList(const QStringList &lines)
{
    m_scriptList = lines;
    const QString all = lines.join(u'\n');
    if (all.count(QLatin1String("(=")) != all.count(QLatin1String("=)")))
        return;
    m_scripts.clear();
    qsizetype from = 0;
    for (;;) {
        const qsizetype open = all.indexOf(QLatin1String("(="), from);
        if (open < 0)
            break;
        const qsizetype close = all.indexOf(QLatin1String("=)"), open + 2);
        if (close < 0)
            break;
        m_scripts << all.mid(open + 2, close - open - 2);
        from = close + 2;
    }
}

// --- errors ----------------------------------------------------------------

void TLineParser::report(const ELineParserError &error)
{
    const TOnErrorEvent *event = nullptr;
    switch (error.kind()) {
    case TParserErrorKind::LineParser: event = &OnLineParserError; break;
    case TParserErrorKind::NumParameter: event = &OnNumParameterError; break;
    case TParserErrorKind::InvalidFunctionName: event = &OnInvalidFunctionNameError; break;
    case TParserErrorKind::DuplicateFunction: event = &OnDuplicateFunctionError; break;
    case TParserErrorKind::UnknownFunction: event = &OnUnknownFunctionError; break;
    case TParserErrorKind::IllegalCharacter: event = &OnIllegalCharacterError; break;
    case TParserErrorKind::Bracket: event = &OnBracketError; break;
    case TParserErrorKind::Quotes: event = &OnQuotesError; break;
    case TParserErrorKind::Prefixes: event = &OnPrefixesError; break;
    case TParserErrorKind::IncompatibleTypes: event = &OnIncompatibleTypesError; break;
    case TParserErrorKind::InvalidExpression: event = &OnInvalidExpressionError; break;
    case TParserErrorKind::NoFunc: event = &OnNoFuncError; break;
    }
    m_errorPos = error.position();
    if (!event || !*event)
        throw;
    (*event)(this, error.position(), error.message());
}

// --- compiling -----------------------------------------------------------

QString TLineParser::compileText(const QString &expression)
{
    // 1. Characters: legal set outside quotes, Latin letters upper-cased there.
    QString t = expression;
    bool inQuotes = false;
    int depth = 0, quotes = 0;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const char16_t c = t.at(i).unicode();
        if (c == kQuote) {
            inQuotes = !inQuotes;
            ++quotes;
            continue;
        }
        if (inQuotes)
            continue;
        if (!isLegalOutsideQuotes(c)) {
            QString ch{QChar(c)};
            if (QChar::isHighSurrogate(c) && i + 1 < t.size() && t.at(i + 1).isLowSurrogate())
                ch += t.at(i + 1);
            throw EIllegalCharacterError(QStringLiteral("Illegal character ") + ch, int(i + 1));
        }
        if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            // A closing bracket before its opening one is as wrong as a missing one.
            if (--depth < 0)
                throw EBracketError(QStringLiteral("Wrong number of brackets"));
        } else if (c >= u'a' && c <= u'z') {
            t[i] = QChar(c - 32);
        }
    }
    // 2. Balance of brackets, quotes and variable marks (the marks counted outside quotes).
    if (depth != 0)
        throw EBracketError(QStringLiteral("Wrong number of brackets"));
    if (quotes % 2 != 0)
        throw EQuotesError(QStringLiteral("Wrong number of quotes"));
    if (!VarPrefix.isEmpty() && !VarPostfix.isEmpty()) {
        qsizetype prefixes = 0, postfixes = 0;
        bool q = false;
        for (qsizetype i = 0; i < t.size(); ++i) {
            if (t.at(i) == kQuote) {
                q = !q;
                continue;
            }
            if (q)
                continue;
            if (QStringView(t).mid(i).startsWith(VarPrefix))
                ++prefixes;
            if (QStringView(t).mid(i).startsWith(VarPostfix))
                ++postfixes;
        }
        if (prefixes != postfixes)
            throw EPrefixesError(QStringLiteral("Wrong number of prefixes"));
    }

    // 3. Keywords that stand as words become operator codes. Quoted text is
    // skipped, and an occurrence that is not a word does not stop the search.
    // A replaced keyword becomes a code that is neither a blank nor a bracket,
    // so one pass over the text gives what one pass per keyword would.
    static const struct { QLatin1String word; char16_t code; } keywords[] = {
        {QLatin1String("AND"), opAnd}, {QLatin1String("XOR"), opXor}, {QLatin1String("OR"), opOr},
        {QLatin1String("DIV"), opDiv}, {QLatin1String(":="), opAssign}, {QLatin1String("IN"), opIn},
    };
    {
        QString k;
        k.reserve(t.size());
        bool q = false;
        for (qsizetype i = 0; i < t.size();) {
            const QChar c = t.at(i);
            if (c == kQuote)
                q = !q;
            bool replaced = false;
            if (!q && c != kQuote) {
                for (const auto &kw : keywords) {
                    if (QStringView(t).mid(i).startsWith(kw.word) && standsAsWord(t, i, kw.word.size())) {
                        k += QChar(kw.code);
                        i += kw.word.size();
                        replaced = true;
                        break;
                    }
                }
            }
            if (!replaced) {
                k += c;
                ++i;
            }
        }
        t = std::move(k);
    }

    // 4. Two-character comparisons, and 5. blanks outside quotes go.
    QString out;
    out.reserve(t.size());
    bool q = false;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c == kQuote)
            q = !q;
        if (!q && c != kQuote && i + 1 < t.size()) {
            const QChar n = t.at(i + 1);
            char16_t code = 0;
            if (c == u'<' && n == u'>')
                code = opNe;
            else if (c == u'>' && n == u'=')
                code = opGe;
            else if (c == u'<' && n == u'=')
                code = opLe;
            if (code) {
                out += QChar(code);
                ++i;
                continue;
            }
        }
        if (!q && c == u' ')
            continue;
        out += c;
    }
    return out;
}

// Bracket depth, quote state and matching brackets of a compiled text.
struct TLineParser::Scan {
    QString text;
    std::vector<int> depth;        // depth before each character
    std::vector<char> quoted;      // a quote or a character inside quotes
    std::vector<qsizetype> match;  // index of the matching bracket, -1 otherwise

    explicit Scan(QString t) : text(std::move(t))
    {
        const size_t n = size_t(text.size());
        depth.resize(n);
        quoted.resize(n);
        match.assign(n, -1);
        std::vector<qsizetype> open;
        bool q = false;
        int d = 0;
        for (size_t i = 0; i < n; ++i) {
            const QChar c = text.at(qsizetype(i));
            depth[i] = d;
            if (c == kQuote) {
                q = !q;
                quoted[i] = true;
                continue;
            }
            quoted[i] = q;
            if (q)
                continue;
            if (c == u'(') {
                open.push_back(qsizetype(i));
                ++d;
            } else if (c == u')' && !open.empty()) {
                match[i] = open.back();
                match[size_t(open.back())] = qsizetype(i);
                open.pop_back();
                --d;
            }
        }
    }
};

std::unique_ptr<TParserNode> TLineParser::parse(const Scan &s, qsizetype b, qsizetype e, int depth)
{
    if (depth > kMaxNesting)
        throw ELineParserError(QStringLiteral("Expression nested too deeply"));
    auto leaf = [&](QString text) {
        auto node = std::make_unique<TParserNode>();
        node->text = std::move(text);
        return node;
    };

    // The rightmost operator of the loosest group at depth 0 outside quotes.
    auto findOperator = [&](qsizetype &at) {
        qsizetype best[4] = {-1, -1, -1, -1};
        const int base = s.depth[size_t(b)];
        for (qsizetype i = e - 1; i >= b; --i) {
            if (s.quoted[size_t(i)] || s.depth[size_t(i)] != base)
                continue;
            const int g = groupOf(s.text.at(i).unicode());
            if (g < 0 || best[g] >= 0)
                continue;
            best[g] = i;
            if (g == 0)
                break;
        }
        for (qsizetype i : best) {
            if (i >= 0) {
                at = i;
                return true;
            }
        }
        return false;
    };

    for (;;) {
        if (b >= e)
            return leaf(QString());
        qsizetype at = -1;
        if (findOperator(at)) {
            const char16_t op = s.text.at(at).unicode();
            if (at == e - 1)
                throw EInvalidExpressionError(QStringLiteral("Invalid expression"));
            auto node = std::make_unique<TParserNode>();
            node->kind = TParserNode::Kind::Operator;
            node->op = op;
            if (at == b)
                node->children.push_back(leaf(op == opAssign ? QStringLiteral("0") : QString()));
            else
                node->children.push_back(parse(s, b, at, depth + 1));
            node->children.push_back(parse(s, at + 1, e, depth + 1));
            return node;
        }
        // Enclosing brackets go; each one counts as a level of nesting.
        if (s.text.at(b) == u'(' && s.match[size_t(b)] == e - 1) {
            ++b;
            --e;
            if (++depth > kMaxNesting)
                throw ELineParserError(QStringLiteral("Expression nested too deeply"));
            continue;
        }
        break;
    }

    const char16_t first = s.text.at(b).unicode();
    if (!(isLatinLetter(first) || first == u'_' || first == u'@'))
        return leaf(s.text.mid(b, e - b));

    // A name, optionally with arguments in brackets.
    qsizetype paren = -1;
    for (qsizetype i = b; i < e; ++i) {
        if (!s.quoted[size_t(i)] && s.text.at(i) == u'(') {
            paren = i;
            break;
        }
    }
    if (paren >= 0 && s.match[size_t(paren)] != e - 1)
        throw EInvalidExpressionError(QStringLiteral("Invalid expression"));
    const QString name = s.text.mid(b, (paren >= 0 ? paren : e) - b);
    if (paren < 0 && (name == QLatin1String("TRUE") || name == QLatin1String("FALSE")))
        return leaf(name);
    auto function = findFunction(name);
    if (!function) {
        const bool variable = name.startsWith(u'@') ? m_vars.contains(name.mid(1)) : m_vars.contains(name);
        if (paren >= 0 || !variable)
            throw EUnknownFunctionError(QStringLiteral("Unknown function or variable ") + name,
                                        paren >= 0 ? int(paren - b + 1) : 0);
        return leaf(name);
    }
    auto node = std::make_unique<TParserNode>();
    node->kind = TParserNode::Kind::Function;
    node->text = name;
    node->function = std::move(function);
    if (paren >= 0) {
        // Arguments split at the commas of their own level; empty ones are left out.
        const qsizetype ab = paren + 1, ae = e - 1;
        const int base = s.depth[size_t(paren)] + 1;
        qsizetype start = ab;
        for (qsizetype i = ab; i <= ae; ++i) {
            if (i < ae && (s.quoted[size_t(i)] || s.depth[size_t(i)] != base || s.text.at(i) != u','))
                continue;
            if (i > start)
                node->children.push_back(parse(s, start, i, depth + 1));
            start = i + 1;
        }
    }
    return node;
}

TCompiledExpression TLineParser::Compile(const QString &expression)
{
    ++m_compileCount;
    TCompiledExpression compiled;
    compiled.m_text = compileText(expression);
    Scan scan(compiled.m_text);
    compiled.m_root = parse(scan, 0, scan.text.size(), 0);
    return compiled;
}

void TLineParser::setExpr(const QString &expression)
{
    m_expr = expression;
    m_errorPos = 0;
    m_compiled = TCompiledExpression();
    try {
        m_compiled = Compile(expression);
    } catch (const ELineParserError &e) {
        report(e);
    }
}

QString TCompiledExpression::displayText() const
{
    QString out;
    for (const QChar c : m_text)
        out += groupOf(c.unicode()) >= 0 ? opDisplay(c.unicode()) : QString(c);
    return out;
}

// --- evaluating ------------------------------------------------------------

QString TLineParser::Evaluate()
{
    if (m_compiled.isNull())
        return QString();
    try {
        return Evaluate(m_compiled);
    } catch (const ELineParserError &e) {
        report(e);
        return QString();
    }
}

QString TLineParser::Evaluate(const TCompiledExpression &expression)
{
    if (expression.isNull())
        return QString();
    return evalNode(*expression.m_root, 0);
}

QString TLineParser::evalNode(const TParserNode &node, int depth)
{
    switch (node.kind) {
    case TParserNode::Kind::Leaf:
        return node.text;
    case TParserNode::Kind::Operator: {
        const QString right = evalNode(*node.children[1], depth + 1);
        const QString left = evalNode(*node.children[0], depth + 1);
        QString result = applyOperator(node.op, left, right);
        if (result.size() > kMaxValueLength)
            throw ELineParserError(QStringLiteral("Value too long"));
        return result;
    }
    case TParserNode::Kind::Function: {
        // One argument list for each depth, kept with its room: a rule calls
        // its functions for every row of a container.
        if (size_t(depth) >= m_argLists.size())
            m_argLists.resize(size_t(depth) + 1);
        QStringList &args = m_argLists[size_t(depth)];
        args.clear();
        for (const auto &child : node.children)
            args << evalNode(*child, depth + 1);
        const TPFunction &f = *node.function;
        if (!f.handler)
            throw ENoFuncError(QStringLiteral("No function assigned"));
        if (args.size() < f.minArgs)
            throw ENumParameterError(QStringLiteral("Wrong number of parameters function: ") + f.name);
        QString result = f.handler(args);
        if (result.size() > kMaxValueLength)
            throw ELineParserError(QStringLiteral("Value too long"));
        return result;
    }
    }
    return QString();
}

// Texts are equal as they are written, except that a Boolean literal (TRUE,
// FALSE in any case) equals a value reading as the same Boolean in any case:
// a rule's text is upper-cased, while a field's Boolean is written "true"/"false".
bool TLineParser::sameValue(const QString &left, const QString &right) const
{
    const QString rl = resolve(left), rr = resolve(right);
    const QStringView l = unquotedView(rl), r = unquotedView(rr);
    if (l == r)
        return true;
    const bool literal = typeOf(rl) == u'B' || typeOf(rr) == u'B';
    auto boolean = [](QStringView v) {
        return v.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0 || v.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0;
    };
    return literal && boolean(l) && boolean(r) && l.compare(r, Qt::CaseInsensitive) == 0;
}

QString TLineParser::applyOperator(char16_t op, const QString &left, const QString &right)
{
    switch (op) {
    case u'+': {
        const QString l = resolve(left), r = resolve(right);
        if (typeOf(l) == u'F' && typeOf(r) == u'F')
            return numberText(checked(toNumber(l) + toNumber(r)));
        static const QString fourQuotes = QStringLiteral("''''");
        const QString lq = l == fourQuotes ? QStringLiteral("'''") : l;
        const QString rq = r == fourQuotes ? QStringLiteral("'''") : r;
        return u'\'' + unquote(lq) + unquote(rq) + u'\'';
    }
    case u'-': case u'*': case u'/': {
        const QString l = left.isEmpty() && op == u'-' ? QStringLiteral("0") : resolve(left);
        const QString r = resolve(right);
        if (typeOf(l) != u'F' || typeOf(r) != u'F')
            incompatible(left, right);
        const double a = toNumber(l), c = toNumber(r);
        if (op == u'-')
            return numberText(checked(a - c));
        if (op == u'*')
            return numberText(checked(a * c));
        if (c == 0)
            throw EMathError(QStringLiteral("Floating point division by zero"));
        return numberText(checked(a / c));
    }
    case opDiv: {
        auto integer = [&](const QString &raw) -> qint64 {
            const QString v = resolve(raw);
            if (isIntegerText(v))
                return toInteger(v);
            if (isNumberText(v)) {
                const double d = std::trunc(toNumber(v));
                if (!(d > -9.2e18 && d < 9.2e18))
                    throw EMathError(QStringLiteral("Invalid floating point operation"));
                return qint64(d);
            }
            incompatible(left, right);
        };
        const qint64 b = integer(right), a = integer(left);
        if (b == 0)
            throw EMathError(QStringLiteral("Division by zero"));
        if (a == std::numeric_limits<qint64>::min() && b == -1)
            throw EMathError(QStringLiteral("Integer overflow"));
        return QString::number(a / b);
    }
    case opAnd: {
        const QString l = resolve(left), r = resolve(right);
        if (typeOf(l) != u'B' || typeOf(r) != u'B')
            incompatible(left, right);
        return boolText(l.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0
                        && r.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0);
    }
    case opOr: case opXor: {
        if (!isBoolText(left) || !isBoolText(right))
            incompatible(left, right);
        const bool a = left.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
        const bool c = right.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
        return boolText(op == opOr ? (a || c) : (a != c));
    }
    case u'=':
        return boolText(sameValue(left, right));
    case opNe:
        return boolText(!sameValue(left, right));
    case u'<': case u'>': case opLe: case opGe: {
        const QString l = resolve(left), r = resolve(right);
        int cmp;
        if (typeOf(l) == u'F' && typeOf(r) == u'F') {
            const double a = toNumber(l), c = toNumber(r);
            cmp = a < c ? -1 : (a > c ? 1 : 0);
        } else {
            cmp = unquotedView(l).compare(unquotedView(r));
        }
        switch (op) {
        case u'<': return boolText(cmp < 0);
        case u'>': return boolText(cmp > 0);
        case opLe: return boolText(cmp <= 0);
        default: return boolText(cmp >= 0);
        }
    }
    case opIn: {
        const QString l = value(left);
        const QStringList items = unquote(right.toUpper().trimmed()).split(u',');
        for (const QString &item : items) {
            if (unquote(item.trimmed()).compare(l, Qt::CaseInsensitive) == 0)
                return boolText(true);
        }
        return boolText(false);
    }
    case opAssign: {
        QString name = unquote(left).toUpper();
        if (name.startsWith(u'@')) {
            const QString base = name.mid(1);
            if (!m_vars.contains(base))
                throw EUnknownFunctionError(QStringLiteral("Unknown function or variable ") + base);
            name = unquote(m_vars.value(base)).toUpper();
        }
        const QString v = resolve(right);
        m_vars.insert(name, v);
        return v;
    }
    default:
        throw EInvalidExpressionError(QStringLiteral("Invalid expression"));
    }
}

} // namespace velaris
