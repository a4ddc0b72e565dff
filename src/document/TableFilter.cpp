/*
 * Compiles a filter text into a row predicate for one TMemTable. Lexer hands out one token at a
 * time, and Parser reads the tokens by recursive descent. "or" binds loosest, then "and", then
 * "not", then parenthesized groups and single comparisons. Each rule returns a closure that owns
 * the closures of its operands, so the finished predicate outlives the parser and needs only a
 * table and a row. Field names become indexes while parsing, so the predicate relies on the table
 * keeping the field order it had when the filter was compiled.
 */
#include "document/TableFilter.h"

#include <memory>

namespace velaris {

namespace {

// End is also what the lexer returns once the text is used up; Field covers both bracketed and
// bare names.
enum class Tok { End, Field, Text, Number, Op, LParen, RParen, And, Or, Not };

struct Token {
    Tok kind = Tok::End;
    QString text;
    qsizetype pos = 0;
};

TTableError filterError(const QString &what, qsizetype pos)
{
    // Positions are 0-based inside the lexer and shown 1-based, so a fault at the first character
    // reads as position 1.
    return TTableError(QStringLiteral("Ошибка в условии фильтра: %1 (позиция %2)").arg(what).arg(pos + 1));
}

class Lexer
{
public:
    explicit Lexer(const QString &text) : m_t(text) {}

    Token next()
    {
        while (m_p < m_t.size() && m_t.at(m_p).isSpace())
            ++m_p;
        Token tok;
        tok.pos = m_p;
        if (m_p >= m_t.size())
            return tok;
        const QChar c = m_t.at(m_p);
        if (c == u'(') { ++m_p; tok.kind = Tok::LParen; return tok; }
        if (c == u')') { ++m_p; tok.kind = Tok::RParen; return tok; }
        if (c == u'[') {
            // Everything up to the next ] is the name as it stands, so a bracketed name may hold
            // spaces but never a ].
            const qsizetype close = m_t.indexOf(u']', m_p + 1);
            if (close < 0)
                throw filterError(QStringLiteral("нет закрывающей скобки ]"), m_p);
            tok.kind = Tok::Field;
            tok.text = m_t.mid(m_p + 1, close - m_p - 1);
            m_p = close + 1;
            return tok;
        }
        if (c == u'\'' || c == u'"') {
            ++m_p;
            for (;;) {
                if (m_p >= m_t.size())
                    throw filterError(QStringLiteral("незакрытая строка"), tok.pos);
                const QChar q = m_t.at(m_p++);
                if (q == c) {
                    // A doubled quote of the opening kind stands for one quote, e.g. 'it''s' gives
                    // it's; the other quote kind needs no doubling.
                    if (m_p < m_t.size() && m_t.at(m_p) == c) {
                        tok.text += c;
                        ++m_p;
                        continue;
                    }
                    break;
                }
                tok.text += q;
            }
            tok.kind = Tok::Text;
            return tok;
        }
        if (c == u'=' || c == u'<' || c == u'>') {
            tok.kind = Tok::Op;
            tok.text = c;
            ++m_p;
            // Only < and > take a second character, giving <=, <> and >=; = stays alone, so ==
            // lexes as two operators and the parser rejects the second where it expects a value.
            if (m_p < m_t.size() && c != u'=' && (m_t.at(m_p) == u'=' || (c == u'<' && m_t.at(m_p) == u'>')))
                tok.text += m_t.at(m_p++);
            return tok;
        }
        if (c.isDigit() || c == u'-' || c == u'.') {
            qsizetype e = m_p + 1;
            while (e < m_t.size() && (m_t.at(e).isDigit() || m_t.at(e) == u'.'))
                ++e;
            tok.kind = Tok::Number;
            tok.text = m_t.mid(m_p, e - m_p);
            m_p = e;
            return tok;
        }
        if (c.isLetter() || c == u'_') {
            qsizetype e = m_p + 1;
            while (e < m_t.size() && (m_t.at(e).isLetterOrNumber() || m_t.at(e) == u'_'))
                ++e;
            tok.text = m_t.mid(m_p, e - m_p);
            m_p = e;
            const QString lower = tok.text.toLower();
            // Keywords match in any case, so a field named like a keyword has to be written in
            // brackets.
            tok.kind = lower == u"and" ? Tok::And : lower == u"or" ? Tok::Or : lower == u"not" ? Tok::Not : Tok::Field;
            return tok;
        }
        throw filterError(QStringLiteral("недопустимый символ «%1»").arg(c), m_p);
    }

private:
    // Refers to the caller's text, which must outlive the lexer; CompileFilter keeps it alive for
    // the whole parse.
    const QString &m_t;
    qsizetype m_p = 0;
};

using Pred = TMemTable::RowPredicate;

class Parser
{
public:
    // Reads the first token at once, so every rule starts with m_tok holding the token it must
    // look at.
    Parser(const TMemTable &table, const QString &text) : m_table(table), m_lex(text) { m_tok = m_lex.next(); }

    Pred parse()
    {
        Pred p = orExpr();
        // Anything left after a complete expression, such as a stray ), is an error rather than
        // ignored.
        if (m_tok.kind != Tok::End)
            throw filterError(QStringLiteral("лишний текст"), m_tok.pos);
        return p;
    }

private:
    void advance() { m_tok = m_lex.next(); }

    Pred orExpr()
    {
        Pred left = andExpr();
        while (m_tok.kind == Tok::Or) {
            advance();
            Pred right = andExpr();
            // Moving both operands into the new closure chains a or b or c from left to right; ||
            // skips the later operands once one holds.
            left = [l = std::move(left), r = std::move(right)](const TMemTable &t, int row) {
                return l(t, row) || r(t, row);
            };
        }
        return left;
    }

    Pred andExpr()
    {
        Pred left = notExpr();
        while (m_tok.kind == Tok::And) {
            advance();
            Pred right = notExpr();
            left = [l = std::move(left), r = std::move(right)](const TMemTable &t, int row) {
                return l(t, row) && r(t, row);
            };
        }
        return left;
    }

    Pred notExpr()
    {
        if (m_tok.kind == Tok::Not) {
            // m_depth is shared with parentheses and counts both kinds of nesting, so 65 nested
            // levels of not or ( raise an error instead of recursing deeper.
            if (++m_depth > 64)
                throw filterError(QStringLiteral("слишком глубокая вложенность"), m_tok.pos);
            advance();
            Pred inner = notExpr();
            --m_depth;
            return [i = std::move(inner)](const TMemTable &t, int row) { return !i(t, row); };
        }
        return primary();
    }

    Pred primary()
    {
        if (m_tok.kind == Tok::LParen) {
            if (++m_depth > 64)
                throw filterError(QStringLiteral("слишком глубокая вложенность скобок"), m_tok.pos);
            advance();
            Pred inner = orExpr();
            if (m_tok.kind != Tok::RParen)
                throw filterError(QStringLiteral("ожидалась скобка )"), m_tok.pos);
            advance();
            --m_depth;
            return inner;
        }
        if (m_tok.kind != Tok::Field)
            throw filterError(QStringLiteral("ожидалось имя поля"), m_tok.pos);
        // The name is resolved now, so an unknown field fails at compile time, not when rows are
        // tested.
        const int field = m_table.FieldIndex(m_tok.text);
        if (field < 0)
            throw filterError(QStringLiteral("неизвестное поле «%1»").arg(m_tok.text), m_tok.pos);
        advance();
        if (m_tok.kind != Tok::Op)
            throw filterError(QStringLiteral("ожидался знак сравнения"), m_tok.pos);
        const QString op = m_tok.text;
        advance();
        if (m_tok.kind != Tok::Text && m_tok.kind != Tok::Number)
            throw filterError(QStringLiteral("ожидалось значение"), m_tok.pos);
        const QString literal = m_tok.text;
        const bool numberLiteral = m_tok.kind == Tok::Number;
        advance();
        return comparison(field, op, literal, numberLiteral);
    }

    Pred comparison(int field, const QString &op, const QString &literal, bool numberLiteral)
    {
        const TFieldDef &def = m_table.Fields().at(field);
        // Maps the sign of a comparison to the operator; anything not named before falls to >=,
        // the one remaining operator of the six the lexer makes.
        auto test = [op](int cmp) {
            if (op == u"=") return cmp == 0;
            if (op == u"<>") return cmp != 0;
            if (op == u"<") return cmp < 0;
            if (op == u">") return cmp > 0;
            if (op == u"<=") return cmp <= 0;
            return cmp >= 0;
        };
        bool ok = false;
        const double number = literal.toDouble(&ok);
        // A numeric comparison needs a numeric field and a literal that reads as a double; a
        // quoted '5' qualifies too, since only its text is checked.
        if (def.isNumeric() && ok) {
            return [field, number, test](const TMemTable &t, int row) {
                bool valueOk = false;
                const double v = t.CellRef(row, field).toDouble(&valueOk);
                // A cell that does not read as a number fails every operator, <> included.
                if (!valueOk)
                    return false;
                return test(v < number ? -1 : v > number ? 1 : 0);
            };
        }
        if (def.isDate() && !numberLiteral) {
            // Compare through the table's own sortable date form.
            return [field, literal, test](const TMemTable &t, int row) {
                const QVariant v = t.TypedValue(row, field);
                // When the typed value is not an integer, the cell text is compared with the
                // literal as text.
                if (v.typeId() != QMetaType::LongLong)
                    return test(t.CellRef(row, field).compare(literal));
                const QStringList parts = literal.split(u'.');
                if (parts.size() != 3)
                    return test(t.CellRef(row, field).compare(literal));
                // The literal 05.03.2024 becomes 20240305 followed by six zero digits,
                // 20240305000000, a number placed to compare with the table's sortable date value.
                const qint64 lit = (parts[2].toLongLong() * 10000 + parts[1].toLongLong() * 100 + parts[0].toLongLong()) * 1000000;
                const qint64 val = v.toLongLong();
                return test(val < lit ? -1 : val > lit ? 1 : 0);
            };
        }
        return [field, literal, test](const TMemTable &t, int row) {
            // Plain text uses QString's case-sensitive compare, with its result folded to -1, 0 or
            // 1.
            const int c = t.CellRef(row, field).compare(literal);
            return test(c < 0 ? -1 : c > 0 ? 1 : 0);
        };
    }

    const TMemTable &m_table;
    Lexer m_lex;
    Token m_tok;
    int m_depth = 0;
};

} // namespace

TMemTable::RowPredicate CompileFilter(const TMemTable &table, const QString &text)
{
    // The parser is a temporary; the predicate it returns holds no reference to it or to its
    // lexer.
    return Parser(table, text).parse();
}

} // namespace velaris
