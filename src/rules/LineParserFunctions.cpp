// The engine's own functions. "value" is an argument resolved and unquoted,
// "raw" the argument text as evaluated.
#include "rules/LineParser.h"
#include "rules/RuleFormats.h"

#include "common/Messenger.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <cmath>

namespace velaris {

namespace {

// Boolean results are the words TRUE and FALSE, the texts IIF and ReadBool accept back as
// conditions in any case.
QString boolText(bool b) { return b ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); }

// A position or count argument; EConvertError when it is no integer.
qint64 intArg(const TLineParser &p, const QString &raw)
{
    // The argument is resolved and unquoted first, so a quoted '3' counts as 3.
    return TLineParser::toInteger(p.value(raw));
}

// A number argument for the math functions; text that isNumberText rejects raises
// EIncompatibleTypesError naming the raw argument, not its value.
double floatArg(const TLineParser &p, const QString &raw)
{
    const QString v = p.value(raw);
    if (!TLineParser::isNumberText(v))
        throw EIncompatibleTypesError(QStringLiteral("Incompatible type float: ") + raw);
    return TLineParser::toNumber(v);
}

// Refuses results a double can't give back as a number: NaN, as from Sqrt(-4), and infinity, as
// from Sqr of 1e200 whose square 1e400 is beyond double's range, both raise EMathError.
QString mathResult(double v)
{
    if (std::isnan(v))
        throw EMathError(QStringLiteral("Invalid floating point operation"));
    if (std::isinf(v))
        throw EMathError(QStringLiteral("Floating point overflow"));
    return TLineParser::numberText(v);
}

// Gives the result the quotes the input had, so StrIns and StrDel return quoted text for a quoted
// argument and bare text for a bare one.
QString requoteLike(const QString &original, const QString &text)
{
    return TLineParser::isQuoted(original) ? u'\'' + text + u'\'' : text;
}

} // namespace

// Registers each built-in under its name and argument count; the lambdas that take p read this
// parser's variables and resolve names at the time they run, not at registration.
void TLineParser::registerBuiltins()
{
    TLineParser &p = *this;

    // Joins two quoted texts by dropping the closing quote of the first and the opening quote of
    // the second: 'ab' and 'cd' give 'ab plus cd' which is 'abcd'. The max keeps an empty first
    // argument from giving a negative length.
    AddFunction(QStringLiteral("StrCat"), 2, [](const QStringList &a) {
        return a[0].left(std::max<qsizetype>(0, a[0].size() - 1)) + a[1].mid(1);
    });
    // Counts the characters between the quotes of the resolved argument, so 'abc' gives 3.
    AddFunction(QStringLiteral("Length"), 1, [&p](const QStringList &a) {
        return QString::number(TLineParser::unquotedView(p.resolve(a[0])).size());
    });
    // The position is 1-based and clamped to 1..length+1: with 'abc', a position of 0 or less
    // inserts at the front and 10 is cut to 4, appending after the last character.
    AddFunction(QStringLiteral("StrIns"), 3, [&p](const QStringList &a) {
        const QString sub = unquote(a[0]);
        QString s = unquote(a[1]);
        const qint64 pos = std::clamp<qint64>(intArg(p, a[2]), 1, s.size() + 1);
        s.insert(qsizetype(pos - 1), sub);
        return requoteLike(a[1], s);
    });
    // Deletes count characters from a 1-based position, shortened to what remains: 'abcde', 2, 10
    // removes min(10, 5-2+1) = 4 and leaves 'a'. A position outside 1..length or a count of 0 or
    // less leaves the text unchanged.
    AddFunction(QStringLiteral("StrDel"), 3, [&p](const QStringList &a) {
        QString s = unquote(a[0]);
        const qint64 pos = intArg(p, a[1]);
        const qint64 count = intArg(p, a[2]);
        if (pos >= 1 && pos <= s.size() && count > 0)
            s.remove(qsizetype(pos - 1), qsizetype(std::min<qint64>(count, s.size() - pos + 1)));
        return requoteLike(a[0], s);
    });
    // The second argument is searched for in the first; indexOf's -1 plus 1 gives 0 when absent,
    // and an empty search text gives 0 too: StrPos('abc', 'c') is 3.
    AddFunction(QStringLiteral("StrPos"), 2, [](const QStringList &a) {
        const QString sub = unquote(a[1]);
        return QString::number(sub.isEmpty() ? 0 : unquote(a[0]).indexOf(sub) + 1);
    });
    // A uniform number in [0, 1) from Qt's global generator, so Random differs from call to call.
    AddFunction(QStringLiteral("Random"), 0, [](const QStringList &) {
        return numberText(QRandomGenerator::global()->generateDouble());
    });
    // Works on the text alone: a leading minus is dropped and any other text comes back as given.
    AddFunction(QStringLiteral("abs"), 1, [](const QStringList &a) {
        return a[0].startsWith(u'-') ? a[0].mid(1) : a[0];
    });
    AddFunction(QStringLiteral("IsEmpty"), 1, [&p](const QStringList &a) {
        // The value unquoted is empty when nothing is left between the quotes (no copy is made to see it).
        const QString v = p.resolve(a[0]);
        // The size test keeps a lone quote from counting as both opening and closing: '' has two
        // quotes and length 2, so TRUE; 'a' has length 3, so FALSE.
        const qsizetype quotes = (v.startsWith(u'\'') ? 1 : 0) + (v.size() > 1 && v.endsWith(u'\'') ? 1 : 0);
        return boolText(v.size() == quotes);
    });
    // TRUE only for a non-empty run of ASCII digits, so a sign, a decimal point or a blank makes
    // it FALSE: '12' is TRUE, '-1' and '1.5' are FALSE.
    AddFunction(QStringLiteral("IsNumber"), 1, [&p](const QStringList &a) {
        const QString resolved = p.resolve(a[0]);
        const QStringView v = TLineParser::unquotedView(resolved);
        bool digits = !v.isEmpty();
        for (const QChar c : v)
            digits = digits && c.unicode() >= u'0' && c.unicode() <= u'9';
        return boolText(digits);
    });
    // Unlike StrIns and StrDel the start is 0-based: SubStr('abcdef', 2, 3) gives cde. A negative
    // start counts as 0, a count of 0 or less or a start at or past the end gives an empty text,
    // and the count is cut to what remains.
    AddFunction(QStringLiteral("SubStr"), 3, [&p](const QStringList &a) {
        const QString v = p.value(a[0]);
        const qint64 start = std::max<qint64>(intArg(p, a[1]), 0);
        const qint64 count = intArg(p, a[2]);
        if (count <= 0 || start >= v.size())
            return QString();
        return v.mid(qsizetype(start), qsizetype(std::min<qint64>(count, v.size() - start)));
    });
    // Today's local date as eight digits, year, month, day, so such texts order like the dates
    // they stand for.
    AddFunction(QStringLiteral("NowDate"), 0, [](const QStringList &) {
        return QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    });
    // Local date and time as fourteen digits, year first and down to the second.
    AddFunction(QStringLiteral("NowDateTime"), 0, [](const QStringList &) {
        return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    });
    // Turns DD.MM.YYYY hh:mm:ss into YYYYMMDDhhmmss: colons become dots, quotes go, the date parts
    // are reversed and everything is joined without separators.
    AddFunction(QStringLiteral("ymd"), 1, [](const QStringList &a) {
        QString s = a[0];
        s.replace(u':', u'.');
        s.remove(u'\'');
        // Repeated blanks are collapsed so that the first blank found is the one between date and
        // time.
        while (s.contains(QLatin1String("  ")))
            s.replace(QLatin1String("  "), QLatin1String(" "));
        const qsizetype blank = s.indexOf(u' ');
        const QString datePart = blank < 0 ? s : s.left(blank);
        const QString timePart = blank < 0 ? QString() : s.mid(blank + 1);
        QStringList date = datePart.split(u'.');
        std::reverse(date.begin(), date.end());
        const QString result = date.join(QString()) + timePart.split(u'.').join(QString());
        // A quoted argument comes back quoted with no digit check; a bare one gives an empty text
        // unless every character of the result is a digit.
        if (isQuoted(a[0]))
            return u'\'' + result + u'\'';
        for (const QChar c : result) {
            if (c.unicode() < u'0' || c.unicode() > u'9')
                return QString();
        }
        return result;
    });
    AddFunction(QStringLiteral("Upper"), 1, [](const QStringList &a) { return a[0].toUpper(); });
    AddFunction(QStringLiteral("Lower"), 1, [](const QStringList &a) { return a[0].toLower(); });
    // Trims the unquoted value, so the result is bare text.
    AddFunction(QStringLiteral("Trim"), 1, [&p](const QStringList &a) { return p.value(a[0]).trimmed(); });
    // To_Number and Strip both only drop the argument's quotes.
    AddFunction(QStringLiteral("To_Number"), 1, [](const QStringList &a) { return unquote(a[0]); });
    AddFunction(QStringLiteral("Strip"), 1, [](const QStringList &a) { return unquote(a[0]); });
    // Quotes the value, or gives the empty text '' when called with no argument.
    AddFunction(QStringLiteral("To_String"), 0, [&p](const QStringList &a) {
        return a.isEmpty() ? QStringLiteral("''") : u'\'' + p.value(a[0]) + u'\'';
    });
    AddFunction(QStringLiteral("ReplaceStr"), 3, [&p](const QStringList &a) {
        QString s = p.value(a[0]);
        const QString before = p.value(a[1]);
        const QString after = p.value(a[2]);
        // An empty search text would match between every two characters, so the text is returned
        // unchanged.
        if (before.isEmpty())
            return s;
        // Refuse a result beyond the value limit before building it.
        const qsizetype hits = s.count(before);
        // 'aaa' with 'a' replaced by 'bb' has 3 hits and grows to 3 + 3 * (2 - 1) = 6 characters;
        // a shorter replacement makes the product negative and can only shrink the text.
        if (s.size() + hits * (after.size() - before.size()) > kMaxValueLength)
            throw ELineParserError(QStringLiteral("Value too long"));
        return s.replace(before, after);
    });
    // The condition must read TRUE or FALSE in any case, so a condition of 1 raises
    // EIncompatibleTypesError; the branch chosen is returned as its raw text, quotes included.
    AddFunction(QStringLiteral("IIF"), 3, [&p](const QStringList &a) {
        const QString c = p.resolve(a[0]);
        if (c.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0)
            return a[1];
        if (c.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0)
            return a[2];
        throw EIncompatibleTypesError(QStringLiteral("Incompatible type boolean: ") + a[0]);
    });
    // Returns TRUE only for a value reading FALSE in any case, and FALSE for every other text
    // isBoolText lets through.
    AddFunction(QStringLiteral("Not"), 1, [&p](const QStringList &a) {
        const QString v = p.value(a[0]);
        if (!isBoolText(v))
            throw EIncompatibleTypesError(QStringLiteral("Incompatible type ") + a[0]);
        return boolText(v.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0);
    });
    // The square root of a negative is NaN, which mathResult turns into EMathError.
    AddFunction(QStringLiteral("Sqrt"), 1, [&p](const QStringList &a) { return mathResult(std::sqrt(floatArg(p, a[0]))); });
    AddFunction(QStringLiteral("Sqr"), 1, [&p](const QStringList &a) {
        const double x = floatArg(p, a[0]);
        return mathResult(x * x);
    });
    // Zero is refused here as well: log(0) is minus infinity, which mathResult would report as an
    // overflow rather than an invalid operation.
    AddFunction(QStringLiteral("Ln"), 1, [&p](const QStringList &a) {
        const double x = floatArg(p, a[0]);
        if (x <= 0)
            throw EMathError(QStringLiteral("Invalid floating point operation"));
        return mathResult(std::log(x));
    });
    // The first argument is the pattern text and the second the number to format.
    AddFunction(QStringLiteral("FormatFloat"), 2, [&p](const QStringList &a) {
        return FormatRuleFloat(p.value(a[0]), floatArg(p, a[1]));
    });
    // Case-insensitive test for membership in a comma-separated list: In('b', 'a, B') upper-cases
    // both to B and A, B, trims each item and finds B, so TRUE.
    AddFunction(QStringLiteral("In"), 2, [](const QStringList &a) {
        const QString x = unquote(a[0].toUpper().trimmed());
        const QStringList items = unquote(a[1].toUpper().trimmed()).split(u',');
        for (const QString &item : items) {
            if (item.trimmed() == x)
                return boolText(true);
        }
        return boolText(false);
    });
    AddFunction(QStringLiteral("Round"), 1, [&p](const QStringList &a) {
        // nearbyint rounds half to even in the default rounding mode.
        return mathResult(std::nearbyint(floatArg(p, a[0])));
    });
    // The pattern is the second argument, trimmed and upper-cased; a readable value gives its day
    // number as number text, an unreadable one raises EConvertError quoting the value.
    AddFunction(QStringLiteral("to_date"), 2, [&p](const QStringList &a) {
        const QString v = p.value(a[0]);
        double day = 0;
        if (!ReadDateByPattern(ParseDatePattern(p.value(a[1]).trimmed().toUpper()), v, day))
            throw EConvertError(QLatin1Char('\'') + v + QStringLiteral("' is not a valid date and time"));
        return numberText(day);
    });
    // Reads the same way as to_date but answers FALSE instead of raising.
    AddFunction(QStringLiteral("IsDate"), 2, [&p](const QStringList &a) {
        double day = 0;
        return boolText(ReadDateByPattern(ParseDatePattern(p.value(a[1]).trimmed().toUpper()), p.value(a[0]), day));
    });
    // The inverse of to_date: a day number written out by the pattern, with EConvertError when the
    // pattern can't write it.
    AddFunction(QStringLiteral("DateToStr"), 2, [&p](const QStringList &a) {
        const QString v = p.value(a[0]);
        QString text;
        if (!WriteDateByPattern(ParseDatePattern(p.value(a[1]).trimmed().toUpper()), toNumber(v), text))
            throw EConvertError(QStringLiteral("Invalid argument to date encode"));
        return text;
    });
    // Stores the second argument's value, or an empty text without one, under the upper-cased name
    // and returns that name: SetVar('x', 5) stores X.
    AddFunction(QStringLiteral("SetVar"), 1, [&p](const QStringList &a) {
        const QString name = unquote(a[0]).toUpper();
        p.SetVar(name, a.size() > 1 ? p.value(a[1]) : QString());
        return name;
    });
    // Names are upper-cased, so variables match in any case. A leading @ reads through another
    // variable: when P holds 'Q', GetVar('@P') gives the value of Q. Both P and Q must exist, else
    // EUnknownFunctionError.
    auto getVar = [&p](const QString &raw) {
        QString name = unquote(raw).toUpper();
        if (name.startsWith(u'@')) {
            const QString base = name.mid(1);
            if (!p.varExists(base))
                throw EUnknownFunctionError(QStringLiteral("Unknown function or variable ") + base);
            name = unquote(p.varValue(base)).toUpper();
        }
        if (!p.varExists(name))
            throw EUnknownFunctionError(QStringLiteral("Unknown function or variable ") + name);
        return p.varValue(name);
    };
    AddFunction(QStringLiteral("GetVar"), 1, [getVar](const QStringList &a) { return getVar(a[0]); });
    // The same value as GetVar, wrapped in quotes.
    AddFunction(QStringLiteral("GetStrVar"), 1, [getVar](const QStringList &a) {
        return u'\'' + getVar(a[0]) + u'\'';
    });
    // Shows NAME = value as an information message and returns an empty text; an unknown name
    // raises before anything is shown.
    AddFunction(QStringLiteral("ShowVar"), 1, [getVar](const QStringList &a) {
        const QString name = unquote(a[0]).toUpper();
        ShowMsg(name + QStringLiteral(" = ") + getVar(a[0]), TMsgKind::Information);
        return QString();
    });
    AddFunction(QStringLiteral("Now"), 0, [](const QStringList &) { return numberText(NowDayNumber()); });
    AddFunction(QStringLiteral("Char"), 1, [&p](const QStringList &a) {
        const QString v = p.value(a[0]);
        bool ok = false;
        // ok stays false when isIntegerText rejects the text, so non-integers fall into the empty
        // result along with codes outside 0 to 254.
        const qint64 code = isIntegerText(v) ? v.toLongLong(&ok) : -1;
        if (!ok || code < 0 || code > 254)
            return QString();
        // The program's texts are windows-1251: 192 is the Cyrillic "А", not "À".
        if (code < 128)
            return QString(QChar(char16_t(code)));
        // Codes from 128 up are taken as one byte of that code page; an empty text comes back when
        // Qt provides no such decoder.
        const char byte = char(code);
        QStringDecoder cp1251("windows-1251");
        return cp1251.isValid() ? cp1251.decode(QByteArrayView(&byte, 1)) : QString();
    });
    // True and False take no argument and give the same words as boolText.
    AddFunction(QStringLiteral("True"), 0, [](const QStringList &) { return boolText(true); });
    AddFunction(QStringLiteral("False"), 0, [](const QStringList &) { return boolText(false); });
}

} // namespace velaris
