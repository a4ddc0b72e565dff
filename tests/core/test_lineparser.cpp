/*
 * Qt tests for the TLineParser rule-expression engine. They cover arithmetic, text, Boolean and
 * date results, error classes with their messages and positions, and event callbacks that replace
 * exceptions. They also cover custom functions, reuse of a compiled expression, nesting and
 * value-size limits, clock and random functions, and script extraction. The helper run compiles
 * and evaluates in one step and turns any EEngineError into a single line, so success and failure
 * rows compare the same way. kindName recovers the error's class name for that line.
 */
#include "rules/LineParser.h"

#include "RecordingMessenger.h"

#include <QDate>
#include <QTest>

using namespace velaris;

namespace {

// The EConvertError and EMathError casts are tried first. Parser errors are then told apart by
// kind() rather than by dynamic type, so an error of kind Bracket prints as "EBracketError". Any
// other EEngineError prints "?", which makes the comparison fail visibly.
QString kindName(const EEngineError &e)
{
    if (dynamic_cast<const EConvertError *>(&e))
        return QStringLiteral("EConvertError");
    if (dynamic_cast<const EMathError *>(&e))
        return QStringLiteral("EMathError");
    const auto *p = dynamic_cast<const ELineParserError *>(&e);
    if (!p)
        return QStringLiteral("?");
    switch (p->kind()) {
    case TParserErrorKind::LineParser: return QStringLiteral("ELineParserError");
    case TParserErrorKind::NumParameter: return QStringLiteral("ENumParameterError");
    case TParserErrorKind::InvalidFunctionName: return QStringLiteral("EInvalidFunctionNameError");
    case TParserErrorKind::DuplicateFunction: return QStringLiteral("EDuplicateFunctionError");
    case TParserErrorKind::UnknownFunction: return QStringLiteral("EUnknownFunctionError");
    case TParserErrorKind::IllegalCharacter: return QStringLiteral("EIllegalCharacterError");
    case TParserErrorKind::Bracket: return QStringLiteral("EBracketError");
    case TParserErrorKind::Quotes: return QStringLiteral("EQuotesError");
    case TParserErrorKind::Prefixes: return QStringLiteral("EPrefixesError");
    case TParserErrorKind::IncompatibleTypes: return QStringLiteral("EIncompatibleTypesError");
    case TParserErrorKind::InvalidExpression: return QStringLiteral("EInvalidExpressionError");
    case TParserErrorKind::NoFunc: return QStringLiteral("ENoFuncError");
    }
    // Reached only for a kind value outside the listed enumerators.
    return QStringLiteral("?");
}

// Compiles and evaluates; errors come back as "<class>: <message> @<position>".
QString run(TLineParser &p, const QString &expression)
{
    try {
        // Compile and Evaluate run on the caller's parser, so variables set by earlier calls on
        // the same p stay visible. Each call compiles anew, which compileOnceEvaluateMany counts.
        return p.Evaluate(p.Compile(expression));
    } catch (const EEngineError &e) {
        // The appended position is 1-based for illegal characters: in "1 # 2" the '#' is the third
        // character, giving "@3".
        return kindName(e) + QStringLiteral(": ") + e.message() + QStringLiteral(" @") + QString::number(e.position());
    }
}

} // namespace

class TestLineParser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void evaluate_data()
    {
        // setup lists expressions run first on the same parser; expected is the result text,
        // quotes included when the engine keeps them.
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("expected");
        const QStringList none;
        // The examples of the rule engine's description.
        QTest::newRow("precedence") << none << "2+3*4" << "14";
        // 10-4-3 gives 3, i.e. (10-4)-3; grouping from the right would give 9.
        QTest::newRow("left associative minus") << none << "10-4-3" << "3";
        QTest::newRow("DIV") << none << "7 DIV 2" << "3";
        QTest::newRow("leading minus") << none << "-5" << "-5";
        QTest::newRow("decimal sum") << none << "1.5+2" << "3.5";
        QTest::newRow("quoted concatenation") << none << "'1'+'2'" << "'12'";
        // A string operand turns + into concatenation, with the number appended as text.
        QTest::newRow("string plus number") << none << "'a'+5" << "'a5'";
        QTest::newRow("equality is case-sensitive") << none << "'abc'='ABC'" << "FALSE";
        QTest::newRow("inequality") << none << "'abc'<>'ABC'" << "TRUE";
        // A Boolean literal meets a field's Boolean, written in lower case.
        QTest::newRow("Boolean literal equals a Boolean text") << none << "'false'=FALSE" << "TRUE";
        QTest::newRow("Boolean literal on the left") << none << "TRUE<>'true'" << "FALSE";
        QTest::newRow("Boolean literal against another Boolean") << none << "'true'=FALSE" << "FALSE";
        QTest::newRow("two texts stay case-sensitive") << none << "'false'='FALSE'" << "FALSE";
        QTest::newRow("numeric less") << none << "9<10" << "TRUE";
        // Quoted operands compare as text, and '9' sorts after '1', so '9'<'10' is FALSE while
        // 9<10 is TRUE.
        QTest::newRow("text less") << none << "'9'<'10'" << "FALSE";
        QTest::newRow("IN") << none << "'b' IN 'A,B,C'" << "TRUE";
        QTest::newRow("AND") << none << "(1=1) AND (2=2)" << "TRUE";
        QTest::newRow("IIF") << none << "IIF(TRUE,'x','y')" << "'x'";
        // SubStr counts its start from 0, so start 1 length 3 takes "bcd"; its result carries no
        // quotes, unlike concatenation.
        QTest::newRow("SubStr") << none << "SubStr('abcdef',1,3)" << "bcd";
        // StrPos is 1-based: "cd" starts at the third character, giving 3, and an absent text
        // gives 0.
        QTest::newRow("StrPos") << none << "StrPos('abcdef','cd')" << "3";
        QTest::newRow("Length") << none << "Length('abc')" << "3";
        QTest::newRow("ymd") << none << "ymd('31.12.2015')" << "'20151231'";
        // Ties round to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
        QTest::newRow("Round half to even down") << none << "Round(2.5)" << "2";
        QTest::newRow("Round half to even up") << none << "Round(3.5)" << "4";

        // Operators beyond the examples.
        QTest::newRow("quotient") << none << "10/4" << "2.5";
        // Results keep 15 significant digits, which also makes 0.1+0.2 print as 0.3.
        QTest::newRow("15 digits") << none << "1/3" << "0.333333333333333";
        QTest::newRow("shortest form") << none << "0.1+0.2" << "0.3";
        QTest::newRow("no exponent for large numbers") << none << "100000000000000000000+0" << "100000000000000000000";
        QTest::newRow("no exponent for small numbers") << none << "1/100000" << "0.00001";
        QTest::newRow("DIV truncates decimals") << none << "7.9 DIV 2" << "3";
        // Either grouping gives -3 here: (0-7) DIV 2 truncates -3.5 toward zero, and 0-(7 DIV 2)
        // is 0-3.
        QTest::newRow("DIV toward zero") << none << "0-7 DIV 2" << "-3";
        // '''' is a quoted string holding one doubled quote; the result keeps that doubled quote
        // in front of b.
        QTest::newRow("four quotes are one quote") << none << "''''+'b'" << "''b'";
        QTest::newRow("empty string operand") << none << "5+''" << "'5'";
        QTest::newRow("OR") << none << "FALSE OR TRUE" << "TRUE";
        QTest::newRow("XOR") << none << "TRUE XOR TRUE" << "FALSE";
        QTest::newRow("keywords in any case") << none << "true and TRUE" << "TRUE";
        QTest::newRow("less or equal") << none << "2 <= 2" << "TRUE";
        QTest::newRow("greater or equal") << none << "3 >= 4" << "FALSE";
        QTest::newRow("text greater") << none << "'b' > 'a'" << "TRUE";
        // = compares the operands' texts, so "1.0" and "1" differ although numerically equal.
        QTest::newRow("numbers compared as texts by =") << none << "1.0 = 1" << "FALSE";
        QTest::newRow("IN trims items") << none << "'x' IN 'a, x ,b'" << "TRUE";
        QTest::newRow("IN without match") << none << "'z' IN 'A,B'" << "FALSE";
        QTest::newRow("quoted text keeps its case") << none << "'abc'+'Def'" << "'abcDef'";
        QTest::newRow("function names in any case") << none << "length('xy')" << "2";
        QTest::newRow("more arguments than the minimum") << none << "Length('abc','x')" << "3";

        // Built-in functions.
        QTest::newRow("StrCat") << none << "StrCat('ab','cd')" << "'abcd'";
        // StrIns inserts before the 1-based position: at 2, X lands between a and b; a position
        // past the end appends.
        QTest::newRow("StrIns") << none << "StrIns('X','abc',2)" << "'aXbc'";
        QTest::newRow("StrIns beyond the end") << none << "StrIns('X','abc',9)" << "'abcX'";
        // StrDel removes 3 characters from 1-based position 2 (b, c, d), leaving "aef".
        QTest::newRow("StrDel") << none << "StrDel('abcdef',2,3)" << "'aef'";
        QTest::newRow("StrPos absent") << none << "StrPos('abc','z')" << "0";
        QTest::newRow("abs") << none << "abs(0-3.5)" << "3.5";
        QTest::newRow("IsEmpty") << none << "IsEmpty('')" << "TRUE";
        QTest::newRow("IsEmpty not") << none << "IsEmpty('a')" << "FALSE";
        QTest::newRow("IsNumber") << none << "IsNumber('123')" << "TRUE";
        QTest::newRow("IsNumber decimal") << none << "IsNumber('12.3')" << "FALSE";
        QTest::newRow("SubStr beyond") << none << "SubStr('abc',5,2)" << "";
        QTest::newRow("SubStr from 0") << none << "SubStr('abcdef',0,2)" << "ab";
        QTest::newRow("ymd with time") << none << "ymd('31.12.2015 10:20:30')" << "'20151231102030'";
        QTest::newRow("ymd unquoted") << none << "ymd(31.12.2015)" << "20151231";
        QTest::newRow("Upper") << none << "Upper('abc')" << "'ABC'";
        QTest::newRow("Lower") << none << "Lower('ABC')" << "'abc'";
        QTest::newRow("Trim") << none << "Trim('  a b  ')" << "a b";
        QTest::newRow("To_Number") << none << "To_Number('12')" << "12";
        QTest::newRow("Strip") << none << "Strip('x')" << "x";
        QTest::newRow("To_String") << none << "To_String(5)" << "'5'";
        QTest::newRow("To_String empty") << none << "To_String()" << "''";
        QTest::newRow("ReplaceStr") << none << "ReplaceStr('a-b-c','-','+')" << "a+b+c";
        QTest::newRow("ReplaceStr empty pattern") << none << "ReplaceStr('abc','','x')" << "abc";
        QTest::newRow("IIF false") << none << "IIF(false,1,2)" << "2";
        QTest::newRow("Not") << none << "Not(1=2)" << "TRUE";
        QTest::newRow("Sqrt") << none << "Sqrt(16)" << "4";
        QTest::newRow("Sqrt of quoted number") << none << "Sqrt('9')" << "3";
        QTest::newRow("Sqr") << none << "Sqr(1.5)" << "2.25";
        QTest::newRow("Ln") << none << "Ln(1)" << "0";
        QTest::newRow("In") << none << "In('b','a, b')" << "TRUE";
        QTest::newRow("In without match") << none << "In('c','a,b')" << "FALSE";
        // to_date yields a day number with the time as fraction: 1 January 1900 is day 2, so noon
        // on it is 2.5. DateToStr reverses this, with 0.75 of a day printed as 18:00.
        QTest::newRow("to_date") << none << "to_date('31.12.2015','dd.mm.yyyy')" << "42369";
        QTest::newRow("to_date with time") << none << "to_date('01.01.1900 12:00','dd.mm.yyyy hh:nn')" << "2.5";
        QTest::newRow("to_date without separators") << none << "to_date('20151231','yyyymmdd')" << "42369";
        // An empty format reads no parts and yields 0 instead of an error.
        QTest::newRow("to_date without parts") << none << "to_date('x','')" << "0";
        QTest::newRow("IsDate wrong day") << none << "IsDate('31.02.2015','dd.mm.yyyy')" << "FALSE";
        QTest::newRow("IsDate") << none << "IsDate('2015-12-31','yyyy-mm-dd')" << "TRUE";
        QTest::newRow("DateToStr") << none << "DateToStr(42369,'dd.mm.yyyy')" << "31.12.2015";
        QTest::newRow("DateToStr with time") << none << "DateToStr(42369.75,'dd.mm.yyyy hh:nn')" << "31.12.2015 18:00";
        QTest::newRow("DateToStr minutes as mi") << none << "DateToStr(2.5,'yyyy-mm-dd hh:mi:ss')" << "1900-01-01 12:00:00";
        QTest::newRow("Char") << none << "Char(65)" << "A";
        // Codes 128 to 255 are windows-1251, as the program's texts: 192 is the
        // Cyrillic А, not the Latin À its Unicode code point would be.
        QTest::newRow("Char 192 is Cyrillic") << none << "Char(192)" << QString::fromUtf8("А");
        QTest::newRow("Char 254") << none << "Char(254)" << QString::fromUtf8("ю");
        QTest::newRow("Char 168") << none << "Char(168)" << QString::fromUtf8("Ё");
        QTest::newRow("Char 185") << none << "Char(185)" << QString::fromUtf8("№");
        QTest::newRow("Char 255 is out of range") << none << "Char(255)" << "";
        QTest::newRow("Char out of range") << none << "Char(300)" << "";
        QTest::newRow("Char of text") << none << "Char('x')" << "";
        QTest::newRow("True") << none << "True()" << "TRUE";
        QTest::newRow("False") << none << "False()" << "FALSE";

        // Variables.
        const QStringList n5{QStringLiteral("SetVar('n',5)")};
        // Variable names are stored in upper case, so SetVar('v',…) returns "V" and GetStrVar('N')
        // finds a variable set as 'n'.
        QTest::newRow("SetVar returns the name") << none << "SetVar('v','abc')" << "V";
        // A bare variable name evaluated alone returns its own text; only inside arithmetic is its
        // value used, so N+1 gives 6.
        QTest::newRow("a leaf is its text") << n5 << "N" << "N";
        QTest::newRow("variable in arithmetic") << n5 << "N+1" << "6";
        QTest::newRow("GetVar") << n5 << "GetVar('n')" << "5";
        QTest::newRow("GetStrVar") << n5 << "GetStrVar('N')" << "'5'";
        QTest::newRow("assignment") << n5 << "'N' := N * 2" << "10";
        QTest::newRow("assignment is kept") << (n5 + QStringList{QStringLiteral("'N' := N * 2")}) << "N+0" << "10";
        const QStringList indirect{QStringLiteral("SetVar('N',5)"), QStringLiteral("SetVar('P','n')")};
        // @P reads the variable named by P's value: P holds 'n', so @P is N's 5.
        QTest::newRow("indirect variable") << indirect << "@P+1" << "6";
        QTest::newRow("indirect GetVar") << indirect << "GetVar('@P')" << "5";
        QTest::newRow("indirect assignment") << (indirect + QStringList{QStringLiteral("'@P' := 9")}) << "N+0" << "9";
    }
    void evaluate()
    {
        QFETCH(QStringList, setup);
        QFETCH(QString, expression);
        QFETCH(QString, expected);
        TLineParser p;
        // Every setup expression must succeed; since each error class name ends in "Error", run's
        // output containing "Error: " marks a failure.
        for (const QString &s : setup) {
            const QString r = run(p, s);
            QVERIFY2(!r.contains(QLatin1String("Error: ")), qPrintable(r));
        }
        QCOMPARE(run(p, expression), expected);
    }

    void errors_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("expected");
        // Each row runs on a fresh parser. Illegal characters are reported with their 1-based
        // position; the other errors in these rows report 0.
        QTest::newRow("number sign") << "1 # 2" << "EIllegalCharacterError: Illegal character # @3";
        // The '#' inside quotes is text; only the unquoted one at character 10 is reported.
        QTest::newRow("quoted number sign is text") << "'a#' + 1 # 2" << "EIllegalCharacterError: Illegal character # @10";
        QTest::newRow("Cyrillic outside quotes") << "1 + я" << "EIllegalCharacterError: Illegal character я @5";
        QTest::newRow("unclosed bracket") << "(1+2" << "EBracketError: Wrong number of brackets @0";
        // The counts match here, yet a closing bracket before its opening one is still refused, so
        // order is checked, not only totals.
        QTest::newRow("closing bracket first") << ")1+2(" << "EBracketError: Wrong number of brackets @0";
        QTest::newRow("odd quotes") << "'abc" << "EQuotesError: Wrong number of quotes @0";
        QTest::newRow("prefix without postfix") << "[X" << "EPrefixesError: Wrong number of prefixes @0";
        QTest::newRow("ends with an operator") << "1+" << "EInvalidExpressionError: Invalid expression @0";
        QTest::newRow("unknown function") << "FOO(1)" << "EUnknownFunctionError: Unknown function or variable FOO @4";
        QTest::newRow("unknown variable") << "2 + BAR" << "EUnknownFunctionError: Unknown function or variable BAR @0";
        // The function name in the message is upper-cased, as it is stored.
        QTest::newRow("too few parameters") << "Length()" << "ENumParameterError: Wrong number of parameters function: LENGTH @0";
        QTest::newRow("AND of a number") << "TRUE AND 1" << "EIncompatibleTypesError: Incompatible types TRUE and 1 @0";
        QTest::newRow("minus of a string") << "1 - 'a'" << "EIncompatibleTypesError: Incompatible types 1 and 'a' @0";
        QTest::newRow("OR of a number") << "TRUE OR 1" << "EIncompatibleTypesError: Incompatible types TRUE and 1 @0";
        QTest::newRow("DIV of a string") << "'a' DIV 2" << "EIncompatibleTypesError: Incompatible types 'a' and 2 @0";
        QTest::newRow("IIF of a number") << "IIF(1,'x','y')" << "EIncompatibleTypesError: Incompatible type boolean: 1 @0";
        QTest::newRow("Not of a number") << "Not(5)" << "EIncompatibleTypesError: Incompatible type 5 @0";
        QTest::newRow("Sqrt of text") << "Sqrt('a')" << "EIncompatibleTypesError: Incompatible type float: 'a' @0";
        QTest::newRow("Round of text") << "Round('abc')" << "EIncompatibleTypesError: Incompatible type float: 'abc' @0";
        QTest::newRow("FormatFloat of text") << "FormatFloat('%.2f','x')" << "EIncompatibleTypesError: Incompatible type float: 'x' @0";
        QTest::newRow("division by zero") << "1/0" << "EMathError: Floating point division by zero @0";
        QTest::newRow("DIV by zero") << "1 DIV 0" << "EMathError: Division by zero @0";
        QTest::newRow("logarithm of zero") << "Ln(0)" << "EMathError: Invalid floating point operation @0";
        QTest::newRow("square root of minus one") << "Sqrt(0-1)" << "EMathError: Invalid floating point operation @0";
        // The dividend is the smallest 64-bit integer, and dividing it by -1 overflows, giving a
        // math error.
        QTest::newRow("DIV overflow") << "Strip('-9223372036854775808') DIV (0-1)" << "EMathError: Integer overflow @0";
        // A 20-digit operand exceeds the 64-bit range, so DIV fails while converting rather than
        // while dividing.
        QTest::newRow("integer too long for DIV") << "99999999999999999999 DIV 1" << "EConvertError: '99999999999999999999' is not a valid integer value @0";
        QTest::newRow("position not an integer") << "SubStr('abc','x',1)" << "EConvertError: 'x' is not a valid integer value @0";
        // The same text that IsDate answers FALSE for makes to_date throw a conversion error.
        QTest::newRow("unreadable date") << "to_date('31.02.2015','dd.mm.yyyy')" << "EConvertError: '31.02.2015' is not a valid date and time @0";
        QTest::newRow("day number beyond the calendar") << "DateToStr(99999999,'dd.mm.yyyy')" << "EConvertError: Invalid argument to date encode @0";
        QTest::newRow("unknown variable in GetVar") << "GetVar('NOPE')" << "EUnknownFunctionError: Unknown function or variable NOPE @0";
        QTest::newRow("name followed by text") << "Length('a')x" << "EInvalidExpressionError: Invalid expression @0";
    }
    void errors()
    {
        QFETCH(QString, expression);
        QFETCH(QString, expected);
        TLineParser p;
        QCOMPARE(run(p, expression), expected);
    }

    // A format string from a rule never reaches printf: exactly one numeric
    // conversion, anything else is refused with the format error.
    void formatFloat_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two decimals") << "%.2f" << "3.14159" << "3.14";
        // %f alone gives two decimals here, not the six of C's printf.
        QTest::newRow("default precision") << "%f" << "2" << "2.00";
        QTest::newRow("width and text") << "Sum: %8.1f%%" << "3.14159" << "Sum:      3.1%";
        QTest::newRow("left justified") << "%-6.0f|" << "5" << "5     |";
        // %n groups thousands with spaces and prints two decimals.
        QTest::newRow("thousands") << "%n" << "1234567.5" << "1 234 567.50";
        // %e prints a 15-digit mantissa and a signed three-digit exponent.
        QTest::newRow("scientific") << "%e" << "1234.5" << "1.23450000000000E+003";
        QTest::newRow("general") << "%g" << "0.5" << "0.5";
        QTest::newRow("general with exponent") << "%.3g" << "1234567" << "1.23E6";
        const QString refused = QStringLiteral("refused");
        QTest::newRow("string conversion") << "%s" << "1" << refused;
        QTest::newRow("integer conversion") << "%d" << "1" << refused;
        QTest::newRow("pointer conversion") << "%p" << "1" << refused;
        QTest::newRow("two conversions") << "%.2f %.2f" << "1" << refused;
        QTest::newRow("no conversion") << "abc" << "1" << refused;
        QTest::newRow("lone percent") << "%" << "1" << refused;
        QTest::newRow("star width") << "%*f" << "1" << refused;
        QTest::newRow("argument index") << "%0:f" << "1" << refused;
        QTest::newRow("huge precision") << "%.99f" << "1" << refused;
        QTest::newRow("huge width") << "%2000f" << "1" << refused;
    }
    void formatFloat()
    {
        QFETCH(QString, format);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        TLineParser p;
        // Format and value are spliced into the expression text inside quotes; none of the rows
        // contain a quote that would end that literal early.
        const QString result = run(p, QStringLiteral("FormatFloat('%1', %2)").arg(format, value));
        // Every refused row expects the same conversion error, echoing the format text.
        if (expected == QLatin1String("refused"))
            QCOMPARE(result, QStringLiteral("EConvertError: Format '%1' invalid or incompatible with argument @0").arg(format));
        else
            QCOMPARE(result, expected);
    }

    // Keywords inside quoted text are skipped, and an occurrence that is not a
    // word does not stop the search for the real one.
    void keywordsAfterQuotedOrEmbeddedText_data()
    {
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("expected");
        QTest::newRow("quoted ORDER before OR") << QStringList() << "('ORDER' = 'ORDER') OR FALSE" << "TRUE";
        QTest::newRow("quoted IN before IN") << QStringList() << "'IN' IN 'IN,OUT'" << "TRUE";
        QTest::newRow("quoted AND before AND") << QStringList() << "(Length('ANDY') = 4) AND TRUE" << "TRUE";
        QTest::newRow("quoted DIV before DIV") << QStringList() << "Length('DIVIDE') DIV 4" << "1";
        // The variable ORDER contains OR, which must not split it, because only whole words act as
        // operators.
        QTest::newRow("variable ORDER before OR") << QStringList{QStringLiteral("SetVar('ORDER',1)")}
                                                  << "(ORDER = 1) OR FALSE" << "TRUE";
        // Adding an empty string keeps the result a quoted text with its inner OR untouched.
        QTest::newRow("quoted keyword stays text") << QStringList() << "'a OR b'+''" << "'a OR b'";
    }
    void keywordsAfterQuotedOrEmbeddedText()
    {
        QFETCH(QStringList, setup);
        QFETCH(QString, expression);
        QFETCH(QString, expected);
        TLineParser p;
        // Setup results are not checked here, unlike in evaluate.
        for (const QString &s : setup)
            run(p, s);
        QCOMPARE(run(p, expression), expected);
    }

    // Arguments reach the handler as evaluated: no joining with "," and
    // splitting again, so commas, apostrophes and empty values stay whole.
    void argumentsReachTheHandlerAsEvaluated()
    {
        TLineParser p;
        QStringList seen;
        // Registered with a minimum of 0 arguments; the handler keeps the list it received and
        // returns its size.
        p.AddFunction(QStringLiteral("ARGS"), 0, [&seen](const QStringList &a) {
            seen = a;
            return QString::number(a.size());
        });
        QCOMPARE(run(p, QStringLiteral("ARGS(Trim(' a,b '), Strip('O''Brien'), Trim('  '), 'x')")), QStringLiteral("4"));
        // Function results arrive unquoted and a literal keeps its quotes. The doubled quote in
        // O''Brien survives, and Trim('  ') arrives as an empty string in its own slot.
        QCOMPARE(seen, (QStringList{QStringLiteral("a,b"), QStringLiteral("O''Brien"), QString(), QStringLiteral("'x'")}));
        QCOMPARE(run(p, QStringLiteral("Length(Trim(' a,b '))")), QStringLiteral("3"));
        QCOMPARE(run(p, QStringLiteral("Length(Trim('  '))")), QStringLiteral("0"));
        // Empty argument texts are no arguments, as before.
        QCOMPARE(run(p, QStringLiteral("ARGS()")), QStringLiteral("0"));
        // The empty slot between the commas is dropped, leaving two arguments.
        QCOMPARE(run(p, QStringLiteral("ARGS(1,,2)")), QStringLiteral("2"));
    }

    void errorEvents()
    {
        TLineParser p;
        QList<QPair<int, QString>> events;
        auto record = [&events](TLineParser *, int position, const QString &message) { events.append({position, message}); };

        // Without an event the error is thrown.
        QVERIFY_THROWS_EXCEPTION(EIllegalCharacterError, p.setExpr(QStringLiteral("1 # 2")));
        QVERIFY(!p.compiled());

        // Once a handler is set, the same error goes to the callback with its position and
        // message, and errorPosition records the position.
        p.OnIllegalCharacterError = record;
        p.setExpr(QStringLiteral("1 # 2"));
        QCOMPARE(events, (QList<QPair<int, QString>>{{3, QStringLiteral("Illegal character #")}}));
        QVERIFY(!p.compiled());
        QCOMPARE(p.errorPosition(), 3);
        QCOMPARE(p.Evaluate(), QString()); // not compiled: nothing happens

        p.OnUnknownFunctionError = record;
        p.setExpr(QStringLiteral("1+FOO(2)"));
        QCOMPARE(events.last(), qMakePair(4, QStringLiteral("Unknown function or variable FOO")));

        // A type mismatch passes compilation and is detected only by Evaluate; after the first
        // throw, a handler makes Evaluate return an empty string instead.
        p.setExpr(QStringLiteral("TRUE AND 1"));
        QVERIFY(p.compiled());
        QVERIFY_THROWS_EXCEPTION(EIncompatibleTypesError, p.Evaluate());
        p.OnIncompatibleTypesError = record;
        QCOMPARE(p.Evaluate(), QString());
        QCOMPARE(events.last(), qMakePair(0, QStringLiteral("Incompatible types TRUE and 1")));

        // A later successful setExpr recovers from the earlier failures, and Expr returns the
        // source text.
        p.setExpr(QStringLiteral("2+3*4"));
        QCOMPARE(p.Evaluate(), QStringLiteral("14"));
        QCOMPARE(p.Expr(), QStringLiteral("2+3*4"));
    }

    void addFunction()
    {
        TLineParser p;
        // A name starting with a digit is refused.
        QVERIFY_THROWS_EXCEPTION(EInvalidFunctionNameError, p.AddFunction(QStringLiteral("1abc"), 0, {}));
        try {
            // Duplicates are detected case-insensitively against built-in functions too, and the
            // message shows the upper-cased name.
            p.AddFunction(QStringLiteral("length"), 1, {});
            QFAIL("a duplicate name was accepted");
        } catch (const EDuplicateFunctionError &e) {
            QCOMPARE(e.message(), QStringLiteral("Function name already used LENGTH"));
        }
        QStringList messages;
        auto record = [&messages](TLineParser *, int, const QString &m) { messages << m; };
        p.OnInvalidFunctionNameError = record;
        p.OnDuplicateFunctionError = record;
        // With handlers set, neither bad name throws; each produces one message, and the existing
        // Trim is not replaced.
        p.AddFunction(QStringLiteral("a-b"), 0, {});
        p.AddFunction(QStringLiteral("Trim"), 0, {});
        QCOMPARE(messages, (QStringList{QStringLiteral("Invalid function name A-B"),
                                        QStringLiteral("Function name already used TRIM")}));
        QCOMPARE(run(p, QStringLiteral("Trim(' x ')")), QStringLiteral("x")); // the first one stays

        // An empty function object is accepted at registration, but calling it fails at evaluation
        // with ENoFuncError.
        p.AddFunction(QStringLiteral("nop"), 0, {});
        QCOMPARE(run(p, QStringLiteral("NOP()")), QStringLiteral("ENoFuncError: No function assigned @0"));
        // A leading underscore is a valid name. value turns the quoted argument 'ab' into ab, so
        // the result is "abab".
        p.AddFunction(QStringLiteral("_twice"), 1, [&p](const QStringList &a) { return p.value(a[0]) + p.value(a[0]); });
        QCOMPARE(run(p, QStringLiteral("_TWICE('ab')")), QStringLiteral("abab"));
    }

    // A compiled expression is evaluated again and again without compiling.
    void compileOnceEvaluateMany()
    {
        TLineParser p;
        p.SetVar(QStringLiteral("N"), QStringLiteral("0"));
        const TCompiledExpression e = p.Compile(QStringLiteral("N * 2 + 1"));
        // compileCount is snapshotted so the loop can prove Evaluate never recompiles.
        const quint64 compiled = p.compileCount();
        for (int i = 0; i < 5000; ++i) {
            p.SetVar(QStringLiteral("N"), QString::number(i));
            // Each evaluation reads N's current value: for i = 7 the result is 15.
            QCOMPARE(p.Evaluate(e), QString::number(2 * i + 1));
        }
        QCOMPARE(p.compileCount(), compiled);
        // The same result as compiling per row.
        p.SetVar(QStringLiteral("N"), QStringLiteral("21"));
        QCOMPARE(p.Evaluate(e), run(p, QStringLiteral("N * 2 + 1")));
        // run compiles once more, so the count grows by exactly one while the result matches the
        // reused expression.
        QCOMPARE(p.compileCount(), compiled + 1);
    }

    // Hostile texts end in an error, not in a stack overflow or an exhausted memory.
    void limits()
    {
        TLineParser p;
        const int deep = 5000;
        // 5000 nested brackets end in the depth error, not a crash.
        QCOMPARE(run(p, QString(deep, u'(') + u'1' + QString(deep, u')')),
                 QStringLiteral("ELineParserError: Expression nested too deeply @0"));
        // A flat chain of 5000 additions hits the same depth limit, so a chain of binary operators
        // counts as nesting too.
        QCOMPARE(run(p, QStringLiteral("1") + QStringLiteral("+1").repeated(deep)),
                 QStringLiteral("ELineParserError: Expression nested too deeply @0"));
        QCOMPARE(run(p, QStringLiteral("Length(").repeated(deep) + u'1' + QString(deep, u')')),
                 QStringLiteral("ELineParserError: Expression nested too deeply @0"));
        // Moderate nesting is fine.
        QCOMPARE(run(p, QString(50, u'(') + QStringLiteral("1") + QStringLiteral("+1").repeated(50) + QString(50, u')')),
                 QStringLiteral("51"));

        QString grow = QStringLiteral("'aaaaaaaaaa'");
        // Each ReplaceStr multiplies the length by ten: the 10 starting characters would reach
        // 100,000,000 after seven rounds, so the size limit must stop it.
        for (int i = 0; i < 7; ++i)
            grow = QStringLiteral("ReplaceStr(%1,'a','aaaaaaaaaa')").arg(grow);
        QCOMPARE(run(p, grow), QStringLiteral("ELineParserError: Value too long @0"));
        p.SetVar(QStringLiteral("S"), QString(600000, u'a'));
        // The 600,000-character variable is accepted, but S+S would be 1,200,000 characters and is
        // refused.
        QCOMPARE(run(p, QStringLiteral("S+S")), QStringLiteral("ELineParserError: Value too long @0"));
    }

    void showVarAndClock()
    {
        RecordingMessenger messenger;
        TLineParser p;
        run(p, QStringLiteral("SetVar('n', 5)"));
        // ShowVar returns an empty string and sends one "NAME = value" message, which the
        // messenger's list records.
        QCOMPARE(run(p, QStringLiteral("ShowVar('n')")), QString());
        QCOMPARE(messenger.messages.size(), 1);
        QCOMPARE(messenger.messages.at(0).text, QStringLiteral("N = 5"));

        const QString today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
        const QString now = run(p, QStringLiteral("NowDate()"));
        // The date is taken again after the call, so a midnight rollover between the two reads
        // still passes.
        QVERIFY(now == today || now == QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
        QVERIFY(run(p, QStringLiteral("NowDateTime()")).startsWith(now.left(6)));
        // NowDateTime is 14 characters: the 8-digit date followed by the time.
        QCOMPARE(run(p, QStringLiteral("NowDateTime()")).size(), 14);
        const double day = run(p, QStringLiteral("Now()")).toDouble();
        // Now's day number must lie within one day of to_date for today's date, i.e. the same
        // numbering plus a time fraction.
        QVERIFY(qAbs(day - run(p, QStringLiteral("to_date('%1','yyyymmdd')").arg(today)).toDouble()) < 1.0);
        for (int i = 0; i < 100; ++i) {
            const double r = run(p, QStringLiteral("Random()")).toDouble();
            // Random stays in the half-open range from 0 to 1.
            QVERIFY(r >= 0 && r < 1);
        }
    }

    void scriptList()
    {
        TLineParser p;
        // Only text between "(=" and "=)" is collected; a script spanning lines is joined with
        // "\n", and lines outside any script are ignored.
        p.setScriptList({QStringLiteral("ignored"), QStringLiteral("(= a"), QStringLiteral("b =)"),
                         QStringLiteral("x (=c=) y")});
        QCOMPARE(p.scripts(), (QStringList{QStringLiteral(" a\nb "), QStringLiteral("c")}));
        // A list with an unclosed "(=" leaves the previously extracted scripts unchanged.
        p.setScriptList({QStringLiteral("(= unbalanced")});
        QCOMPARE(p.scripts(), (QStringList{QStringLiteral(" a\nb "), QStringLiteral("c")}));
    }
};

QTEST_GUILESS_MAIN(TestLineParser)
#include "test_lineparser.moc"
