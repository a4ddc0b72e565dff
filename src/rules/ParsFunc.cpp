/*
 * Checks the rows of a document against logic rules by translating each rule into expressions for
 * the TLineParser held in m_pars and evaluating them row by row. LogicStr rewrites the rule text
 * into engine calls. This covers F[TAG] field references, LEN, TYPE, COPY, SYSDATE, NULL tests,
 * and | and &. CompileRule compiles the IF and check conditions once, and RunRule or RunRules
 * evaluate them on each child row of a container attribute. The rule functions registered here
 * read fields of CurrentObject and leave the field last read in FoundAttribute, which decides
 * whether a false check is reported and on which field. RunRules also caches field reads per row
 * and reports failures only after every row is done; both run methods put CurrentObject back when
 * they return.
 */
#include "rules/ParsFunc.h"

#include "common/InputRules.h"
#include "common/Numbers.h"
#include "common/Messenger.h"
#include "document/MemTable.h"

namespace velaris {

namespace {

// Rewrites every NAME( ... ) (up to the first ")" after it) by `make`.
template <typename Make>
QString rewriteCalls(const QString &text, QLatin1String head, Make make)
{
    // The scan goes on after each replacement, so a replacement that contains head is not
    // rewritten again: LEN(X) becomes LEN(F[X]) once.
    QString t = text;
    qsizetype from = 0;
    for (;;) {
        const qsizetype pos = t.indexOf(head, from);
        if (pos < 0)
            break;
        const qsizetype close = t.indexOf(u')', pos + head.size());
        if (close < 0)
            break;
        const QString replacement = make(t.mid(pos + head.size(), close - pos - head.size()));
        t.replace(pos, close - pos + 1, replacement);
        from = pos + replacement.size();
    }
    return t;
}

// Marks each character inside a quoted text, the quotes themselves included, so operators inside
// texts are passed over: for a'b'c the mask is 0 1 1 1 0.
std::vector<char> quotedMask(const QString &t)
{
    std::vector<char> mask(size_t(t.size()));
    bool q = false;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t.at(i) == u'\'') {
            q = !q;
            mask[size_t(i)] = true;
        } else {
            mask[size_t(i)] = q;
        }
    }
    return mask;
}

// A field compared with a number by <, <=, > or >= is compared without its
// quotes, so that the comparison is numeric: "X > 5" becomes "Strip(X) > 5".
QString stripNumericComparisons(QString t)
{
    static const QLatin1String marks[] = {QLatin1String(" <= "), QLatin1String(" >= "),
                                          QLatin1String(" < "), QLatin1String(" > ")};
    std::vector<char> q = quotedMask(t);
    // Right to left; after a rewrite the scan goes on left of the rewritten operand.
    for (qsizetype pos = t.size() - 1; pos >= 0; --pos) {
        // Operators are looked for only at a blank outside quotes; LogicStr has padded each
        // operator with blanks before this pass.
        if (q[size_t(pos)] || t.at(pos) != u' ')
            continue;
        qsizetype len = 0;
        for (const QLatin1String &m : marks) {
            if (QStringView(t).mid(pos).startsWith(m)) {
                len = m.size();
                break;
            }
        }
        if (len == 0)
            continue;
        // Right operand: up to the ")" that closes the condition.
        qsizetype r = pos + len;
        int depth = 0;
        for (; r < t.size(); ++r) {
            if (q[size_t(r)])
                continue;
            const QChar c = t.at(r);
            if (c == u'(')
                ++depth;
            else if (c == u')' && depth-- == 0)
                break;
        }
        QString right = t.mid(pos + len, r - pos - len);
        right.remove(u' ');
        // Only a number on the right turns the comparison numeric; "A > B" or a comparison with a
        // text is left as it is.
        if (!TLineParser::isNumberText(right))
            continue;
        // Left operand: back to the "(" that opens the condition.
        qsizetype l = pos - 1;
        depth = 0;
        // (GetFldVal('A') > 5) traced: the ")" of the call raises depth to 1, its "(" lowers it to
        // 0, and the outer "(" ends the scan, giving left = GetFldVal('A').
        for (; l >= 0; --l) {
            if (q[size_t(l)])
                continue;
            const QChar c = t.at(l);
            if (c == u')')
                ++depth;
            else if (c == u'(' && depth-- == 0)
                break;
        }
        const qsizetype start = l + 1;
        const QString left = t.mid(start, pos - start).trimmed();
        // An operand already wrapped is left as it is, so the pass never nests Strip( inside
        // Strip(.
        if (!left.isEmpty() && !left.startsWith(QLatin1String("Strip("))) {
            t.replace(start, pos - start, QStringLiteral("Strip(") + left + u')');
            // The insertion shifts every later position, so the mask is rebuilt to line up with t
            // again.
            q = quotedMask(t);
        }
        pos = start; // the loop steps left of the operand
    }
    return t;
}

// The type letters I, D, F and B are texts only where they are compared with
// what TYPEVAL gives: "TYPEVAL('X')=I" becomes "TYPEVAL('X')='I'", and the same
// after "<>" (set aside as \x01 at this point). Anywhere else the letter begins
// a word of the rule ("=FALSE", "=BYN") and is left as it is.
QString quoteTypeLetters(const QString &t)
{
    static const QLatin1String head("TYPEVAL('");
    QString out;
    out.reserve(t.size() + 8);
    qsizetype from = 0;
    // Text is copied to out in stretches: from marks how much of t is already copied, and each
    // letter quoted appends the stretch before it and then the letter between quotes.
    for (qsizetype pos = t.indexOf(head); pos >= 0; pos = t.indexOf(head, pos + 1)) {
        const qsizetype close = t.indexOf(QLatin1String("')"), pos + head.size());
        if (close < 0)
            break;
        qsizetype at = close + 2;
        // Only a letter right after = or the \x01 that stands for <> is looked at; any other
        // character after the call skips this match.
        if (at < t.size() && (t.at(at) == u'=' || t.at(at) == u'\x01'))
            ++at;
        else
            continue;
        if (at >= t.size() || !QStringView(u"IDFB").contains(t.at(at)))
            continue;
        const qsizetype next = at + 1;
        if (next < t.size() && (t.at(next).isLetterOrNumber() || t.at(next) == u'_'))
            continue; // a word, not a type letter
        out += QStringView(t).mid(from, at - from);
        out += u'\'';
        out += t.at(at);
        out += u'\'';
        from = next;
    }
    out += QStringView(t).mid(from);
    return out;
}

// A bare word compared with a field is a text of the rule ("F[CURRENCY]=BYN"):
// quoted, it is compared with the field's value instead of being looked up as
// an unknown variable. Numbers, TRUE, FALSE, calls and NowDate stay as they are.
QString quoteBareWords(QString t)
{
    static const QLatin1String marks[] = {QLatin1String(" <= "), QLatin1String(" >= "), QLatin1String(" <> "),
                                          QLatin1String(" = "), QLatin1String(" < "), QLatin1String(" > ")};
    // quoted flips at each quote, so comparison signs inside texts of the rule are not treated as
    // operators.
    bool quoted = false;
    for (qsizetype pos = 0; pos < t.size(); ++pos) {
        if (t.at(pos) == u'\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted || t.at(pos) != u' ')
            continue;
        qsizetype len = 0;
        for (const QLatin1String &m : marks)
            if (QStringView(t).mid(pos).startsWith(m)) {
                len = m.size();
                break;
            }
        if (len == 0)
            continue;
        const qsizetype start = pos + len;
        qsizetype end = start;
        while (end < t.size() && (t.at(end).isLetterOrNumber() || t.at(end) == u'_'))
            ++end;
        // The scan resumes at the operand itself, so an operand that stays bare is still scanned
        // for later operators.
        pos = start - 1;
        // The operand must start with a letter or underscore, so a number such as 100 stays bare.
        if (end == start || !(t.at(start).isLetter() || t.at(start) == u'_'))
            continue;
        // The word must end the text or be followed by ")", "," or a blank; a "(" after it means a
        // call, so GetFldVal(...) stays as it is.
        if (end < t.size() && !QStringView(u"), ").contains(t.at(end)))
            continue; // a call or something longer than a word
        const QStringView word = QStringView(t).mid(start, end - start);
        if (word.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0
            || word.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0
            || word.compare(QLatin1String("NowDate"), Qt::CaseInsensitive) == 0)
            continue;
        // The closing quote goes in first so that start still points at the word: ABC becomes
        // 'ABC'.
        t.insert(end, u'\'');
        t.insert(start, u'\'');
        // The inserted closing quote now sits at end + 1, and stepping past it keeps the quoted
        // flag from being flipped by the quotes just added.
        pos = end + 1;
    }
    return t;
}

} // namespace

// Registers the rule functions into m_pars; the handler shows a parameter-count error with the
// text of the expression Evaluate is running, or, outside Evaluate, m_pars.compiledExpression().
TParsFunc::TParsFunc()
{
    registerRuleFunctions();
    m_pars.OnNumParameterError = [this](TLineParser *, int, const QString &message) {
        const TCompiledExpression &e = m_running ? *m_running : m_pars.compiledExpression();
        ShowMsg(message + QStringLiteral("\n\r") + e.displayText(), TMsgKind::Error);
    };
}

// Reads a field of the current row as a quoted text and sets FoundAttribute to it, or to null when
// there is no row. While RunRules runs, reads are cached per row: a new CurrentObject empties the
// cache, and a repeat of the same argument returns the stored text and attribute without a lookup.
QString TParsFunc::getFldVal(const QString &argument)
{
    if (m_rowCache) {
        if (m_cachedRow != CurrentObject) {
            m_cachedRow = CurrentObject;
            m_reads.clear();
        }
        for (const TFieldRead &r : m_reads)
            if (r.argument.constData() == argument.constData() || r.argument == argument) {
                FoundAttribute = r.attribute;
                return r.result;
            }
    }
    if (CurrentObject) {
        // The tag between its quotes, looked up without a copy of it.
        const QString resolved = m_pars.resolve(argument);
        const QStringView tag = TLineParser::unquotedView(resolved);
        FoundAttribute = CurrentObject->FindByTag(QString::fromRawData(tag.data(), tag.size()));
    } else {
        FoundAttribute = nullptr;
    }
    QString result;
    const QString v = FoundAttribute ? FoundAttribute->GetXmlText() : QString();
    // A field that is missing or has no text reads as '', which IsEmpty counts as empty.
    if (v.isEmpty()) {
        result = QStringLiteral("''");
    } else {
        // Made in one piece: every rule reads a field of every row this way.
        const bool date = FoundAttribute->AttrType() == TAttrType::atDate;
        result.reserve(v.size() + 2);
        result += u'\'';
        for (const QChar c : v)
            if (!date || c != u'-')
                result += c;
        result += u'\'';
    }
    // Misses are cached too, null attribute included, so a tag that isn't there is looked up once
    // per row.
    if (m_rowCache)
        m_reads.push_back({argument, FoundAttribute, result});
    return result;
}

void TParsFunc::registerRuleFunctions()
{
    TLineParser &p = m_pars;
    // Sets FoundAttribute as it looks up, so TYPEVAL also marks the field a failing check is
    // reported on; a check that reads no field leaves it null and is never reported as failed.
    auto lookup = [this, &p](const QString &raw) -> TRuleAttribute * {
        FoundAttribute = nullptr;
        if (!CurrentObject)
            return nullptr;
        FoundAttribute = CurrentObject->FindByTag(p.value(raw));
        return FoundAttribute;
    };
    p.AddFunction(QStringLiteral("GETFLDVAL"), 1, [this](const QStringList &a) { return getFldVal(a[0]); });
    p.AddFunction(QStringLiteral("TYPEVAL"), 1, [lookup](const QStringList &a) {
        const TRuleAttribute *attr = lookup(a[0]);
        if (!attr)
            return QStringLiteral("''");
        switch (attr->AttrType()) {
        case TAttrType::atDate: return QStringLiteral("'D'");
        case TAttrType::atNumber: case TAttrType::atClassif: case TAttrType::atCatalog: return QStringLiteral("'I'");
        case TAttrType::atString: return QStringLiteral("'S'");
        case TAttrType::atMoney: return QStringLiteral("'F'");
        case TAttrType::atBool: return QStringLiteral("'B'");
        default: return QStringLiteral("''");
        }
    });
    p.AddFunction(QStringLiteral("LOGICSTR"), 1, [](const QStringList &a) { return LogicStr(a[0]); });
    // Takes three arguments and reads none of them; every call gives 1.
    p.AddFunction(QStringLiteral("ISKLASSIF"), 3, [](const QStringList &) { return QStringLiteral("1"); });
    // Without a ControlValue callback the result is 0; otherwise the callback's answer is
    // normalised and kept only when both ReadsAsNumber and isNumberText accept it, else 0 again.
    p.AddFunction(QStringLiteral("INTVAL"), 1, [this, &p](const QStringList &a) {
        if (!ControlValue)
            return QStringLiteral("0");
        const QString v = NormaliseNumber(ControlValue(p.value(a[0])));
        return ReadsAsNumber(v) && TLineParser::isNumberText(v) ? v : QStringLiteral("0");
    });
    // Keeps the message in m_pendingMessage and yields FALSE.
    p.AddFunction(QStringLiteral("MESS"), 1, [this, &p](const QStringList &a) {
        m_pendingMessage = p.value(a[0]);
        return QStringLiteral("FALSE");
    });
}

QString TParsFunc::LogicStr(const QString &rule)
{
    // 1. One upper-case text in brackets, without blanks.
    QString t = u'(' + TLineParser::unquote(rule).toUpper() + u')';
    // All blanks go, so operators and names can be found by text alone; step 6 puts one blank back
    // on each side of each operator.
    t.remove(u' ');
    // 2.-4. LEN and TYPE take bare tags; the codes after ISKLASSIF's field are quoted.
    t = rewriteCalls(t, QLatin1String("LEN("), [](const QString &inner) {
        return QStringLiteral("LEN(F[") + inner + QStringLiteral("])");
    });
    t = rewriteCalls(t, QLatin1String("TYPE("), [](const QString &inner) {
        return QStringLiteral("TYPEVAL('") + inner + QStringLiteral("')");
    });
    // ISKLASSIF(F[K],A,B) becomes ISKLASSIF(F[K],'A','B'): a comma right after "]" opens a quote,
    // any other comma closes one and opens the next, and the final quote goes after the inner
    // text.
    t = rewriteCalls(t, QLatin1String("ISKLASSIF("), [](const QString &inner) {
        QString args;
        for (qsizetype i = 0; i < inner.size(); ++i) {
            if (inner.at(i) == u',')
                args += (i > 0 && inner.at(i - 1) == u']') ? QStringLiteral(",'") : QStringLiteral("','");
            else
                args += inner.at(i);
        }
        return QStringLiteral("ISKLASSIF(") + args + QStringLiteral("')");
    });
    // 5. Empty tests of fields.
    qsizetype from = 0;
    for (;;) {
        const qsizetype pos = t.indexOf(QLatin1String("F["), from);
        if (pos < 0)
            break;
        const qsizetype close = t.indexOf(u']', pos);
        if (close < 0)
            break;
        const QString ref = t.mid(pos, close - pos + 1);
        const QStringView after = QStringView(t).mid(close + 1);
        QString replacement;
        qsizetype consumed = ref.size();
        // Only a test right after the bracket is rewritten; consumed covers the reference plus the
        // 5 characters of =NULL or the 6 of <>NULL.
        if (after.startsWith(QLatin1String("=NULL"))) {
            replacement = QStringLiteral("IsEmpty(") + ref + u')';
            consumed += 5;
        } else if (after.startsWith(QLatin1String("<>NULL"))) {
            replacement = QStringLiteral("Not(IsEmpty(") + ref + QStringLiteral("))");
            consumed += 6;
        } else {
            from = close + 1;
            continue;
        }
        t.replace(pos, consumed, replacement);
        from = pos + replacement.size();
    }
    // 6. Names and operators of the engine.
    t.replace(QLatin1String("LEN"), QLatin1String("Length"));
    t.replace(QLatin1String("COPY"), QLatin1String("SubStr"));
    t.replace(QLatin1String("SYSDATE"), QLatin1String("NowDate"));
    t.replace(QLatin1String("F["), QLatin1String("GetFldVal('"));
    t.replace(QLatin1String("]"), QLatin1String("')"));
    t.replace(QLatin1String("|"), QLatin1String(") or ("));
    t.replace(QLatin1String("&"), QLatin1String(") and ("));
    // Two-character operators are set aside as control codes so that padding = and < doesn't split
    // them: <= would otherwise become " <  = ".
    t.replace(QLatin1String("<>"), QStringLiteral("\x01"));
    t.replace(QLatin1String("<="), QStringLiteral("\x02"));
    t.replace(QLatin1String(">="), QStringLiteral("\x03"));
    // Runs while = and \x01 still touch the letter after them; once padded, the letter would no
    // longer follow them directly.
    t = quoteTypeLetters(t);
    t.replace(QLatin1String("="), QLatin1String(" = "));
    t.replace(QLatin1String("<"), QLatin1String(" < "));
    t.replace(QLatin1String(">"), QLatin1String(" > "));
    t.replace(QStringLiteral("\x01"), QLatin1String(" <> "));
    t.replace(QStringLiteral("\x02"), QLatin1String(" <= "));
    t.replace(QStringLiteral("\x03"), QLatin1String(" >= "));
    t.replace(QLatin1String(","), QLatin1String(", "));
    t = quoteBareWords(t);
    // 7. Ordering comparisons with a number compare the field as a number.
    return stripNumericComparisons(t);
}

// TRUE and FALSE in any case, or a number that is true when nonzero: 0 is false and 0.5 true; any
// other text raises EConvertError.
bool TParsFunc::ReadBool(const QString &text)
{
    if (text.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0)
        return false;
    if (TLineParser::isNumberText(text))
        return TLineParser::toNumber(text) != 0;
    throw EConvertError(QLatin1Char('\'') + text + QStringLiteral("' is not a valid boolean value"));
}

QString TParsFunc::Evaluate(const TCompiledExpression &expression)
{
    // m_running is saved and put back on every path, so calls that nest leave it as they found it.
    const TCompiledExpression *previous = m_running;
    m_running = &expression;
    try {
        QString result = m_pars.Evaluate(expression);
        m_running = previous;
        return result;
    } catch (const ENumParameterError &e) {
        // The handler runs before m_running is put back, because it shows the text of the
        // expression that failed. With a handler set the result is an empty text; without one the
        // error propagates.
        if (m_pars.OnNumParameterError)
            m_pars.OnNumParameterError(&m_pars, e.position(), e.message());
        m_running = previous;
        if (!m_pars.OnNumParameterError)
            throw;
        return QString();
    } catch (...) {
        m_running = previous;
        throw;
    }
}

TCompiledRule TParsFunc::CompileRule(const TLogicRule &rule)
{
    TCompiledRule c;
    c.rule = rule;
    if (!rule.IF_Condition.trimmed().isEmpty()) {
        // The conditions are quoted because LogicStr unquotes its argument; a blank IF condition
        // leaves ifExpr null so every row is checked. The translated texts are kept for
        // Independent to inspect.
        c.ifText = LogicStr(u'\'' + rule.IF_Condition + u'\'');
        c.ifExpr = m_pars.Compile(c.ifText);
    }
    c.checkText = LogicStr(u'\'' + rule.Check_Condition + u'\'');
    c.checkExpr = m_pars.Compile(c.checkText);
    return c;
}

void TParsFunc::reportFailure(const TCompiledRule &rule, TRuleAttribute *container, const QString &rowPrefix, qsizetype index,
                              const TLogicErrorSink &errors)
{
    // A table row's message carries its 1-based row number after the prefix: prefix 3 and index 0
    // give the label 3.1. It is added to the table's own error and passed to the sink with the
    // rule's criticality.
    if (container->AttrType() == TAttrType::atRecTable) {
        const QString text = QStringLiteral("Строка ") + (rowPrefix.isEmpty() ? QString() : rowPrefix + u'.')
            + QString::number(index + 1) + QStringLiteral(": ") + rule.rule.Message;
        const QString previous = container->Error();
        container->SetError(previous.isEmpty() ? text : previous + QStringLiteral("\n\r") + text);
        if (errors)
            errors(text, rule.rule.IsCritical);
    } else {
        // Several messages on one field are kept together.
        const QString previous = FoundAttribute->Error();
        FoundAttribute->SetError(previous.isEmpty() ? rule.rule.Message : previous + QStringLiteral("\n\r") + rule.rule.Message);
        if (errors)
            errors(rule.rule.Message, false);
    }
}

bool TParsFunc::RunRule(const TCompiledRule &rule, TRuleAttribute *container, const QString &rowPrefix,
                        const TLogicErrorSink &errors)
{
    // A null container passes. Restore puts the caller's CurrentObject back on return and when an
    // exception leaves the loop.
    if (!container)
        return true;
    struct Restore {
        TParsFunc *f;
        TRuleObject *object;
        ~Restore() { f->CurrentObject = object; }
    } restore{this, CurrentObject};

    bool passed = true;
    const qsizetype rows = container->ChildCount();
    for (qsizetype i = 0; i < rows; ++i) {
        CurrentObject = container->Child(i);
        FoundAttribute = nullptr;
        if (!rule.ifExpr.isNull() && !ReadBool(Evaluate(rule.ifExpr)))
            continue;
        // A row fails only when the IF condition holds, the check reads false and a field was
        // read; errors from the engine or ReadBool propagate and leave the rows after it
        // unchecked.
        if (ReadBool(Evaluate(rule.checkExpr)) || !FoundAttribute)
            continue;
        passed = false;
        reportFailure(rule, container, rowPrefix, i, errors);
    }
    return passed;
}

std::vector<bool> TParsFunc::RunRules(const std::vector<const TCompiledRule *> &rules, TRuleAttribute *container,
                                      const QString &rowPrefix, const std::vector<TLogicErrorSink> &sinks,
                                      std::vector<QString> *faults)
{
    const size_t n = rules.size();
    // Each rule passes until one of its rows fails; an empty rule list or a null container returns
    // all true with faults, when asked for, set to empty texts.
    std::vector<bool> passed(n, true);
    if (faults)
        faults->assign(n, QString());
    if (!container || n == 0)
        return passed;
    struct Restore {
        TParsFunc *f;
        TRuleObject *object;
        TRuleAttribute *found;
        ~Restore()
        {
            f->CurrentObject = object;
            f->FoundAttribute = found;
        }
    } restore{this, CurrentObject, FoundAttribute};

    // The field-read cache is on only during this call; EndCache turns it off and empties it even
    // when an exception leaves early, so later single evaluations read fields afresh.
    m_rowCache = true;
    m_cachedRow = nullptr;
    m_reads.clear();
    struct EndCache {
        TParsFunc *f;
        ~EndCache()
        {
            f->m_rowCache = false;
            f->m_cachedRow = nullptr;
            f->m_reads.clear();
        }
    } endCache{this};
    // The failing rows of each rule with the field blamed, reported once every row is done.
    std::vector<std::vector<std::pair<qsizetype, TRuleAttribute *>>> failures(n);
    std::vector<bool> faulted(n, false);
    const qsizetype rows = container->ChildCount();
    for (qsizetype i = 0; i < rows; ++i) {
        TRuleObject *row = container->Child(i);
        for (size_t r = 0; r < n; ++r) {
            if (faulted[r])
                continue;
            const TCompiledRule &rule = *rules[r];
            CurrentObject = row;
            FoundAttribute = nullptr;
            try {
                if (!rule.ifExpr.isNull() && !ReadBool(Evaluate(rule.ifExpr)))
                    continue;
                if (ReadBool(Evaluate(rule.checkExpr)) || !FoundAttribute)
                    continue;
            } catch (const EEngineError &e) {
                // A rule that raises an engine error is dropped for the rows left, its failures so
                // far are discarded so it keeps passed true, and its message goes to faults when
                // asked for.
                faulted[r] = true;
                failures[r].clear();
                if (faults)
                    (*faults)[r] = e.message();
                continue;
            }
            failures[r].emplace_back(i, FoundAttribute);
        }
    }
    // Reporting waits until every row is done, so messages come out grouped by rule and then by
    // row. CurrentObject and FoundAttribute are set back to the failing row and field because
    // reportFailure reads FoundAttribute; a rule without its own sink gets an empty one, which
    // reportFailure doesn't call.
    for (size_t r = 0; r < n; ++r) {
        for (const auto &[index, field] : failures[r]) {
            passed[r] = false;
            CurrentObject = container->Child(index);
            FoundAttribute = field;
            reportFailure(*rules[r], container, rowPrefix, index, r < sinks.size() ? sinks[r] : TLogicErrorSink());
        }
    }
    return passed;
}

// A rule is independent when neither translated text sets or reads variables, posts a message with
// MESS, assigns with := or draws a Random number; the search ignores case and a single match makes
// it false.
bool TParsFunc::Independent(const TCompiledRule &rule)
{
    // Names as the engine compiles them (upper case outside quotes); ":=" is
    // an operator code by then, so the rule's own texts are looked at.
    static const QLatin1String shared[] = {QLatin1String("SETVAR"), QLatin1String("GETVAR"), QLatin1String("GETSTRVAR"),
                                           QLatin1String("SHOWVAR"), QLatin1String("MESS("), QLatin1String(":="),
                                           QLatin1String("@"), QLatin1String("RANDOM")};
    for (const QString *text : {&rule.ifText, &rule.checkText})
        for (const QLatin1String &s : shared)
            if (text->contains(s, Qt::CaseInsensitive))
                return false;
    return true;
}

// An inactive table gives an empty list. A missing column reads as empty text, rows with a blank
// Check_Condition are skipped, conditions and Section are trimmed but Message is not, and
// IsCritical is true only for the text 1.
QList<TLogicRule> LoadLogicRules(const TMemTable &table)
{
    QList<TLogicRule> rules;
    if (!table.Active())
        return rules;
    const int section = table.FieldIndex(QStringLiteral("Section"));
    const int ifCondition = table.FieldIndex(QStringLiteral("IF_Condition"));
    const int check = table.FieldIndex(QStringLiteral("Check_Condition"));
    const int message = table.FieldIndex(QStringLiteral("Message"));
    const int critical = table.FieldIndex(QStringLiteral("IsCritical"));
    auto cell = [&table](int row, int field) { return field >= 0 ? table.Cell(row, field) : QString(); };
    for (int row = 0; row < table.StoredCount(); ++row) {
        TLogicRule rule;
        rule.Check_Condition = cell(row, check).trimmed();
        if (rule.Check_Condition.isEmpty())
            continue;
        rule.Section = cell(row, section).trimmed();
        rule.IF_Condition = cell(row, ifCondition).trimmed();
        rule.Message = cell(row, message);
        rule.IsCritical = cell(row, critical).trimmed() == u"1";
        rules.append(rule);
    }
    return rules;
}

} // namespace velaris
