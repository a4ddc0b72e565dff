/*
 * Tests the rule engine: LogicStr translating rule-language text into evaluator expressions, the
 * field functions reading CurrentObject, loading rules from a logic table, and RunRule applying a
 * rule to every row of a table or to a record. The eval helper compiles and evaluates one
 * expression on the LPars of a TParsFunc and turns engine errors into text. The Declaration
 * fixture gives a three-row goods table and a one-row record whose values decide the expected
 * outcomes. RunRule reports each failure to a callback with a critical flag and also stores the
 * message on the failing table or field.
 */
#include "rules/ParsFunc.h"

#include "document/MemTable.h"

#include "RecordingMessenger.h"
#include "RuleTestDocument.h"

#include <QTest>

using namespace velaris;

namespace {

// Compile and Evaluate run on the same LPars. An EEngineError comes back as "ERROR: " plus its
// message, so it shows up as a text mismatch; other exceptions leave the helper.
QString eval(TParsFunc &f, const QString &expression)
{
    try {
        return f.LPars().Evaluate(f.LPars().Compile(expression));
    } catch (const EEngineError &e) {
        return QStringLiteral("ERROR: ") + e.message();
    }
}

// Holds one report from the RunRule callback. The equality operator lets QCOMPARE check whole
// lists of reports.
struct Logged {
    QString message;
    bool critical;
    bool operator==(const Logged &o) const { return message == o.message && critical == o.critical; }
};

// A goods table with three items and a record with the document's own values.
struct Declaration {
    TestObject root;
    TestAttribute *items;
    TestAttribute *record;
    Declaration()
    {
        items = root.add(QStringLiteral("NDS_DECLARATION_ITEM"), TAttrType::atRecTable);
        // Row 1 has a ten-digit code, row 2 an empty code with price 0, and row 3 a six-digit code
        // with price 15.5. So the ten-digit check fails on rows 2 and 3, and a price condition of
        // >0 skips row 2.
        const char *rows[][3] = {{"8703231981", "1000", "2016-06-30"},
                                 {"", "0", ""},
                                 {"870323", "15.5", "2016-07-01"}};
        for (const auto &r : rows) {
            TestObject *item = items->addRow();
            item->add(QStringLiteral("tnved"), TAttrType::atClassif, QString::fromUtf8(r[0]));
            item->add(QStringLiteral("comm_price"), TAttrType::atMoney, QString::fromUtf8(r[1]));
            item->add(QStringLiteral("accepting_date"), TAttrType::atDate, QString::fromUtf8(r[2]));
        }
        record = root.add(QStringLiteral("registry_document"), TAttrType::atRecForm);
        TestObject *doc = record->addRow();
        doc->add(QStringLiteral("id_buyer"), TAttrType::atString, QStringLiteral("123"));
        // The buyer name holds an apostrophe and a comma, so the string functions can be checked
        // on a value with both.
        doc->add(QStringLiteral("name_buyer"), TAttrType::atString, QStringLiteral("O'Brien, Ltd"));
        // order_num is 7, which is below 10 as a number but above "10" as text. This lets a test
        // tell a numeric comparison from a textual one.
        doc->add(QStringLiteral("order_num"), TAttrType::atNumber, QStringLiteral("7"));
    }
    // The index is zero-based, while RunRule messages count rows from 1.
    TestObject *item(int i) const { return items->rows[size_t(i)].get(); }
    TestObject *doc() const { return record->rows[0].get(); }
};

} // namespace

class TestParsFunc : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void logicStr_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("expected");
        // LogicStr upper-cases field names and puts each comparison in parentheses. It turns & and
        // | into and and or, <>NULL into Not(IsEmpty(...)) and =NULL into IsEmpty(...).
        QTest::newRow("example rule") << "F[TNVED]<>NULL&LEN(TNVED)=10"
                                      << "(Not(IsEmpty(GetFldVal('TNVED')))) and (Length(GetFldVal('TNVED')) = 10)";
        // Surrounding quotes, blanks and lower case in the rule give the same output as the bare
        // upper-case form.
        QTest::newRow("quoted, blanks and case") << "'f[tnved] = null | len(tnved) <> 10'"
                                                 << "(IsEmpty(GetFldVal('TNVED'))) or (Length(GetFldVal('TNVED')) <> 10)";
        QTest::newRow("type") << "TYPE(TNVED)=I" << "(TYPEVAL('TNVED') = 'I')";
        QTest::newRow("date type and sysdate") << "TYPE(D1)=D&F[D1]<=SYSDATE"
                                               << "(TYPEVAL('D1') = 'D') and (GetFldVal('D1') <= NowDate)";
        QTest::newRow("classifier") << "ISKLASSIF(F[CODE],COUNTRIES,1)"
                                    << "(ISKLASSIF(GetFldVal('CODE'), 'COUNTRIES', '1'))";
        // COPY becomes SubStr with its numbers passed unchanged, so the start position stays 0.
        QTest::newRow("copy") << "COPY(F[TNVED],0,4)='8703'" << "(SubStr(GetFldVal('TNVED'), 0, 4) = '8703')";
        // A field compared with a number by an ordering comparison is compared as a number.
        QTest::newRow("single ordering comparison") << "F[COMM_PRICE]>0" << "(Strip(GetFldVal('COMM_PRICE')) > 0)";
        QTest::newRow("every ordering comparison") << "F[A]>=1.5&F[B]<>NULL&F[C]<100"
                                                   << "(Strip(GetFldVal('A')) >= 1.5) and (Not(IsEmpty(GetFldVal('B')))) and (Strip(GetFldVal('C')) < 100)";
        QTest::newRow("nested groups") << "(F[A]>0|F[B]>0)&F[C]=1"
                                       << "((Strip(GetFldVal('A')) > 0) or (Strip(GetFldVal('B')) > 0)) and (GetFldVal('C') = 1)";
        QTest::newRow("field against field stays") << "F[A]>F[B]" << "(GetFldVal('A') > GetFldVal('B'))";
    }
    void logicStr()
    {
        QFETCH(QString, rule);
        QFETCH(QString, expected);
        // The rule arrives quoted, as the runner and LogicStr('...') pass it.
        const QString quoted = rule.startsWith(u'\'') ? rule : u'\'' + rule + u'\'';
        QCOMPARE(TParsFunc::LogicStr(quoted), expected);
        // The function gives the same text.
        TParsFunc f;
        // LogicStr can also be called from inside an expression, and it must give the same text
        // there.
        QCOMPARE(eval(f, QStringLiteral("LogicStr(%1)").arg(quoted)), expected);
    }

    // "=F", "=B", "=I" and "=D" are type letters only after TYPEVAL(...); a blind
    // replacement made F[LEASING_SIGN]=FALSE into "= 'F'ALSE" and F[CURRENCY]=BYN
    // into "= 'B'YN", comparisons that never hold. Each rule is translated and
    // run over one record, whose values make the expected result hold only when
    // the comparison is the one the rule means.
    void typeLettersOnlyAfterTypeval_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("translated");
        QTest::addColumn<QString>("result");
        // The record values are chosen so that a wrongly translated comparison would give the
        // opposite result from the one expected.
        QTest::newRow("=F outside: FALSE") << "F[LEASING_SIGN]=FALSE" << "(GetFldVal('LEASING_SIGN') = FALSE)" << "TRUE";
        QTest::newRow("=F outside: a true field") << "F[NOT_IP_SIGN]=FALSE" << "(GetFldVal('NOT_IP_SIGN') = FALSE)" << "FALSE";
        QTest::newRow("<>F outside") << "F[NOT_IP_SIGN]<>FALSE" << "(GetFldVal('NOT_IP_SIGN') <> FALSE)" << "TRUE";
        QTest::newRow("=B outside: a code") << "F[CURRENCY]=BYN" << "(GetFldVal('CURRENCY') = 'BYN')" << "TRUE";
        QTest::newRow("=B outside: another code") << "F[CURRENCY]=BYR" << "(GetFldVal('CURRENCY') = 'BYR')" << "FALSE";
        QTest::newRow("=I outside") << "F[CURRENCY]=ISK" << "(GetFldVal('CURRENCY') = 'ISK')" << "FALSE";
        QTest::newRow("=D outside") << "F[CURRENCY]<>DEM" << "(GetFldVal('CURRENCY') <> 'DEM')" << "TRUE";
        QTest::newRow("=I after TYPEVAL") << "TYPE(TNVED)=I" << "(TYPEVAL('TNVED') = 'I')" << "TRUE";
        QTest::newRow("=D after TYPEVAL") << "TYPE(ACCEPTING_DATE)=D" << "(TYPEVAL('ACCEPTING_DATE') = 'D')" << "TRUE";
        QTest::newRow("=F after TYPEVAL") << "TYPE(COMM_PRICE)=F" << "(TYPEVAL('COMM_PRICE') = 'F')" << "TRUE";
        QTest::newRow("=B after TYPEVAL") << "TYPE(LEASING_SIGN)=B" << "(TYPEVAL('LEASING_SIGN') = 'B')" << "TRUE";
        QTest::newRow("<>D after TYPEVAL") << "TYPE(TNVED)<>D" << "(TYPEVAL('TNVED') <> 'D')" << "TRUE";
        QTest::newRow("=D after TYPEVAL, another type") << "TYPE(TNVED)=D" << "(TYPEVAL('TNVED') = 'D')" << "FALSE";
        QTest::newRow("both in one rule") << "TYPE(TNVED)=I&F[LEASING_SIGN]=FALSE&F[CURRENCY]=BYN"
                                          << "(TYPEVAL('TNVED') = 'I') and (GetFldVal('LEASING_SIGN') = FALSE) and "
                                             "(GetFldVal('CURRENCY') = 'BYN')"
                                          << "TRUE";
        QTest::newRow("TRUE stays a Boolean") << "F[NOT_IP_SIGN]=TRUE" << "(GetFldVal('NOT_IP_SIGN') = TRUE)" << "TRUE";
        QTest::newRow("SYSDATE stays a call") << "F[ACCEPTING_DATE]<=SYSDATE"
                                              << "(GetFldVal('ACCEPTING_DATE') <= NowDate)" << "TRUE";
    }
    void typeLettersOnlyAfterTypeval()
    {
        QFETCH(QString, rule);
        QFETCH(QString, translated);
        QFETCH(QString, result);
        QCOMPARE(TParsFunc::LogicStr(u'\'' + rule + u'\''), translated);
        TestObject doc;
        doc.add(QStringLiteral("leasing_sign"), TAttrType::atBool, QStringLiteral("false"));
        doc.add(QStringLiteral("not_ip_sign"), TAttrType::atBool, QStringLiteral("true"));
        doc.add(QStringLiteral("currency"), TAttrType::atClassif, QStringLiteral("BYN"));
        doc.add(QStringLiteral("tnved"), TAttrType::atClassif, QStringLiteral("8703231981"));
        doc.add(QStringLiteral("accepting_date"), TAttrType::atDate, QStringLiteral("2016-06-30"));
        doc.add(QStringLiteral("comm_price"), TAttrType::atMoney, QStringLiteral("1000"));
        TParsFunc f;
        // GetFldVal and TYPEVAL read from CurrentObject, which here is a single record with no
        // table around it.
        f.CurrentObject = &doc;
        QCOMPARE(eval(f, translated), result);
    }

    // The rule table "logic" as the cache loads it: its rows become rules in order.
    void rulesFromTheLogicTable()
    {
        TMemTable table;
        // Each field line gives a name, a type letter and a width, and LoadLogicRules finds the
        // columns by these names.
        for (const char *line : {"Section, C, 50", "IF_Condition, C, 250", "Check_Condition, C, 250", "Message, C, 250",
                                 "IsCritical, N, 0"})
            table.AddFieldLine(QLatin1String(line));
        table.Open();
        // The third row has no check condition and is dropped. The fourth has an empty IsCritical
        // and loads as not critical. The second has blanks around its check, which the loader
        // trims.
        const char *rows[][5] = {
            {"commodity", "F[COMM_PRICE]>0", "F[TNVED]<>NULL&LEN(TNVED)=10", "Код ТНВЕД должен содержать 10 символов", "1"},
            {"declaration", "", "  F[ID_BUYER]<>NULL ", "Не указан покупатель", "0"},
            {"declaration", "", "", "Правило без проверки", "1"},
            {"commodity", "", "F[CURRENCY]=BYN", "Валюта", ""},
        };
        for (const auto &r : rows) {
            table.Append();
            for (int i = 0; i < 5; ++i)
                table.SetValue(i, QString::fromUtf8(r[i]));
            table.Post();
        }
        const QList<TLogicRule> rules = LoadLogicRules(table);
        QCOMPARE(rules.size(), 3); // the row without a check has nothing to test
        QCOMPARE(rules[0].Section, QStringLiteral("commodity"));
        QCOMPARE(rules[0].IF_Condition, QStringLiteral("F[COMM_PRICE]>0"));
        QCOMPARE(rules[0].Message, QStringLiteral("Код ТНВЕД должен содержать 10 символов"));
        QVERIFY(rules[0].IsCritical);
        QCOMPARE(rules[1].Check_Condition, QStringLiteral("F[ID_BUYER]<>NULL"));
        QVERIFY(!rules[1].IsCritical);
        QCOMPARE(rules[2].Check_Condition, QStringLiteral("F[CURRENCY]=BYN"));
        QVERIFY(!rules[2].IsCritical);

        // They run as they are: the goods rule finds rows 2 and 3 of the fixture.
        Declaration d;
        TParsFunc f;
        QStringList logged;
        // The IF condition F[COMM_PRICE]>0 skips row 2, whose price is 0, so only row 3 fails.
        // RunRule returns false and numbers the message row from 1.
        QVERIFY(!f.RunRule(rules[0], d.items, QString(), [&logged](const QString &m, bool) { logged << m; }));
        QCOMPARE(logged, QStringList{QStringLiteral("Строка 3: Код ТНВЕД должен содержать 10 символов")});

        // A table without the fields, or not open, gives no rules.
        TMemTable other;
        other.AddFieldLine(QStringLiteral("Message, C, 10"));
        // The table is not open yet here, and after opening it still lacks the rule columns; both
        // cases give an empty list.
        QVERIFY(LoadLogicRules(other).isEmpty());
        other.Open();
        other.Append();
        other.SetValue(0, QStringLiteral("m"));
        other.Post();
        QVERIFY(LoadLogicRules(other).isEmpty());
    }

    void ruleFunctions_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("found"); // tag of FoundAttribute afterwards, empty: none
        // Every row runs with row 1 of the fixture as CurrentObject. The found column is the tag
        // of the attribute read, and it is empty when none was found.
        QTest::newRow("value") << "GETFLDVAL('tnved')" << "'8703231981'" << "tnved";
        QTest::newRow("tag ignores case") << "GetFldVal('TNVED')" << "'8703231981'" << "tnved";
        // Dates come back with their dashes removed, so 2016-06-30 reads as 20160630.
        QTest::newRow("date without dashes") << "GetFldVal('accepting_date')" << "'20160630'" << "accepting_date";
        QTest::newRow("missing tag") << "GetFldVal('nothing')" << "''" << "";
        QTest::newRow("type of date") << "TYPEVAL('accepting_date')" << "'D'" << "accepting_date";
        QTest::newRow("type of classifier") << "TYPEVAL('tnved')" << "'I'" << "tnved";
        QTest::newRow("type of money") << "TYPEVAL('comm_price')" << "'F'" << "comm_price";
        QTest::newRow("type of missing tag") << "TYPEVAL('nothing')" << "''" << "";
        // With no classifier data set up, ISKLASSIF answers 1 and records no attribute. INTVAL
        // gives 0 when no ControlValue is set.
        QTest::newRow("classifier check") << "ISKLASSIF('1','countries','x')" << "1" << "";
        QTest::newRow("control value without a window") << "INTVAL('P1')" << "0" << "";
        // MESS evaluates to FALSE, and its text is kept as the pending message.
        QTest::newRow("message") << "MESS('text')" << "FALSE" << "";
        QTest::newRow("a field compared with a number") << "Strip(GetFldVal('comm_price')) > 999" << "TRUE" << "comm_price";
        QTest::newRow("a date compared with today") << "GetFldVal('accepting_date') <= NowDate" << "TRUE" << "accepting_date";
    }
    void ruleFunctions()
    {
        QFETCH(QString, expression);
        QFETCH(QString, expected);
        QFETCH(QString, found);
        Declaration d;
        TParsFunc f;
        f.CurrentObject = d.item(0);
        QCOMPARE(eval(f, expression), expected);
        // FoundAttribute is read after the evaluation. The record test shows that failures are
        // stored on the field it names.
        QCOMPARE(f.FoundAttribute ? f.FoundAttribute->XmlTag() : QString(), found);
    }

    void typeOfEveryAttributeKind()
    {
        TestObject o;
        // Numbers, classifiers and catalogs share the letter I. Keys, links, tables and unknown
        // types have no letter and give an empty text.
        const QList<QPair<TAttrType, QString>> kinds = {
            {TAttrType::atDate, "'D'"}, {TAttrType::atNumber, "'I'"}, {TAttrType::atClassif, "'I'"},
            {TAttrType::atCatalog, "'I'"}, {TAttrType::atString, "'S'"}, {TAttrType::atMoney, "'F'"},
            {TAttrType::atBool, "'B'"}, {TAttrType::atKey, "''"}, {TAttrType::atLink, "''"},
            {TAttrType::atRecTable, "''"}, {TAttrType::atUnknown, "''"}};
        TParsFunc f;
        f.CurrentObject = &o;
        for (const auto &[type, expected] : kinds) {
            // Clearing the attributes before each add leaves a single x, so TYPEVAL sees only the
            // type just added.
            o.attributes.clear();
            o.add(QStringLiteral("x"), type, QStringLiteral("1"));
            QCOMPARE(eval(f, QStringLiteral("TYPEVAL('x')")), expected);
        }
        // With no current object, GetFldVal gives an empty text and sets no FoundAttribute.
        f.CurrentObject = nullptr;
        QCOMPARE(eval(f, QStringLiteral("GETFLDVAL('x')")), QStringLiteral("''"));
        QVERIFY(!f.FoundAttribute);
    }

    void controlValueAndMessage()
    {
        TParsFunc f;
        // ControlValue supplies a control's text by name. INTVAL reads that text as a number with
        // blank grouping and a comma as the point, and it gives 0 for text that is not a number.
        f.ControlValue = [](const QString &name) {
            return name == QLatin1String("P1") ? QStringLiteral("1 234,5") : QStringLiteral("abc");
        };
        QCOMPARE(eval(f, QStringLiteral("INTVAL('P1')")), QStringLiteral("1234.5"));
        QCOMPARE(eval(f, QStringLiteral("INTVAL('P2')")), QStringLiteral("0"));
        QCOMPARE(eval(f, QStringLiteral("MESS('Проверьте поле')")), QStringLiteral("FALSE"));
        // pendingMessage still holds the MESS text after the expression has returned FALSE.
        QCOMPARE(f.pendingMessage(), QStringLiteral("Проверьте поле"));
    }

    // A field value with an apostrophe or a comma reaches the functions whole.
    void fieldValuesWithApostropheAndComma()
    {
        Declaration d;
        TParsFunc f;
        f.CurrentObject = d.doc();
        // The value comes back in quotes without doubling its inner apostrophe, and the string
        // functions see all 12 of its characters.
        QCOMPARE(eval(f, QStringLiteral("GetFldVal('name_buyer')")), QStringLiteral("'O'Brien, Ltd'"));
        QCOMPARE(eval(f, QStringLiteral("Length(GetFldVal('name_buyer'))")), QStringLiteral("12"));
        // StrPos counts from 1, so the comma is at 8. SubStr counts from 0, so 0 and 7 give the
        // seven characters O'Brien.
        QCOMPARE(eval(f, QStringLiteral("StrPos(GetFldVal('name_buyer'), ',')")), QStringLiteral("8"));
        QCOMPARE(eval(f, QStringLiteral("SubStr(GetFldVal('name_buyer'), 0, 7)")), QStringLiteral("O'Brien"));
        QCOMPARE(eval(f, QStringLiteral("IIF(IsEmpty(GetFldVal('name_buyer')), 'none', GetFldVal('name_buyer'))")),
                 QStringLiteral("'O'Brien, Ltd'"));
        TLogicRule rule;
        rule.Check_Condition = QStringLiteral("LEN(NAME_BUYER)=12");
        rule.Message = QStringLiteral("Длина имени");
        // In the rule language, LEN(NAME_BUYER) reads the same field, and the record passes
        // because the length is 12.
        QVERIFY(f.RunRule(rule, d.record));
    }

    // A rule with a quoted tag that holds a keyword (ORDER_NUM before OR) compiles.
    void quotedTagBeforeKeyword()
    {
        Declaration d;
        TParsFunc f;
        TLogicRule rule;
        // ORDER_NUM begins with OR, so the translation must keep the whole tag inside the quotes
        // instead of splitting off an or.
        rule.Check_Condition = QStringLiteral("F[ORDER_NUM]=NULL|F[ID_BUYER]<>NULL");
        rule.Message = QStringLiteral("m");
        // CompileRule returns the translated texts, which can be run many times. Once id_buyer is
        // cleared, both sides of the or are false, since order_num still holds 7.
        const TCompiledRule c = f.CompileRule(rule);
        QCOMPARE(c.checkText, QStringLiteral("(IsEmpty(GetFldVal('ORDER_NUM'))) or (Not(IsEmpty(GetFldVal('ID_BUYER'))))"));
        QVERIFY(f.RunRule(c, d.record));
        d.doc()->attr(QStringLiteral("id_buyer"))->value.clear();
        QVERIFY(!f.RunRule(c, d.record));
    }

    void runOverTable()
    {
        Declaration d;
        TParsFunc f;
        QList<Logged> logged;
        auto sink = [&logged](const QString &m, bool critical) { logged.append({m, critical}); };
        TLogicRule rule;
        rule.Section = QStringLiteral("commodity");
        rule.Check_Condition = QStringLiteral("F[TNVED]<>NULL&LEN(TNVED)=10");
        rule.Message = QStringLiteral("Код ТНВЕД должен содержать 10 символов");
        rule.IsCritical = true;
        // Rows 2 and 3 fail, so RunRule returns false. Each failure is reported with the row
        // prefix, numbered from 1, and the rule's critical flag.
        QVERIFY(!f.RunRule(rule, d.items, QString(), sink));
        QCOMPARE(logged, (QList<Logged>{{QStringLiteral("Строка 2: Код ТНВЕД должен содержать 10 символов"), true},
                                        {QStringLiteral("Строка 3: Код ТНВЕД должен содержать 10 символов"), true}}));
        // The table attribute gathers every message in row order, joined by \n\r.
        QCOMPARE(d.items->error, QStringLiteral("Строка 2: Код ТНВЕД должен содержать 10 символов\n\r"
                                                "Строка 3: Код ТНВЕД должен содержать 10 символов"));
        // CurrentObject is null once RunRule has finished.
        QVERIFY(!f.CurrentObject);

        // With a row prefix (transport documents of goods item 2), not critical.
        d.items->error.clear();
        logged.clear();
        rule.IsCritical = false;
        rule.IF_Condition = QStringLiteral("F[COMM_PRICE]>10");
        // The prefix 2 goes before the row number, giving 2.3. With IF >10, rows 1 and 3 are
        // checked; row 1 passes and row 3 fails.
        QVERIFY(!f.RunRule(rule, d.items, QStringLiteral("2"), sink));
        QCOMPARE(logged, (QList<Logged>{{QStringLiteral("Строка 2.3: Код ТНВЕД должен содержать 10 символов"), false}}));

        // The IF condition skips every failing row.
        rule.IF_Condition = QStringLiteral("F[COMM_PRICE]>999");
        QVERIFY(f.RunRule(rule, d.items, QString(), sink));
    }

    void runOverRecord()
    {
        Declaration d;
        TParsFunc f;
        QList<Logged> logged;
        auto sink = [&logged](const QString &m, bool critical) { logged.append({m, critical}); };
        TLogicRule rule;
        rule.Check_Condition = QStringLiteral("F[ORDER_NUM]>10");
        rule.Message = QStringLiteral("Номер мал");
        rule.IsCritical = true;
        // On a record, the message is stored on the field the check read, order_num, and the
        // record attribute keeps no error. The callback gets false here, although the rule is
        // critical.
        QVERIFY(!f.RunRule(rule, d.record, QString(), sink));
        QCOMPARE(logged, (QList<Logged>{{QStringLiteral("Номер мал"), false}}));
        QCOMPARE(d.doc()->attr(QStringLiteral("order_num"))->error, QStringLiteral("Номер мал"));
        QVERIFY(d.record->error.isEmpty());
        // A second message on the same field is kept beside the first.
        rule.Message = QStringLiteral("Ещё");
        QVERIFY(!f.RunRule(rule, d.record, QString(), sink));
        // The second message is joined to the first by \n\r.
        QCOMPARE(d.doc()->attr(QStringLiteral("order_num"))->error, QStringLiteral("Номер мал\n\rЕщё"));
        // Numeric, not textual: "7" > "10" as texts, 7 < 10 as numbers.
        rule.Check_Condition = QStringLiteral("F[ORDER_NUM]<10");
        QVERIFY(f.RunRule(rule, d.record, QString(), sink));
    }

    void nothingToReport()
    {
        Declaration d;
        TParsFunc f;
        int calls = 0;
        auto sink = [&calls](const QString &, bool) { ++calls; };
        TLogicRule rule;
        rule.Check_Condition = QStringLiteral("F[NOTHING]<>NULL");
        rule.Message = QStringLiteral("m");
        // A tag the object does not have: the check fails but nobody is blamed.
        QVERIFY(f.RunRule(rule, d.items, QString(), sink));
        QCOMPARE(calls, 0);
        QVERIFY(d.items->error.isEmpty());
        // No container: passed.
        QVERIFY(f.RunRule(rule, nullptr, QString(), sink));
    }

    void ruleErrorsReachTheCaller()
    {
        Declaration d;
        TParsFunc f;
        TLogicRule rule;
        rule.Message = QStringLiteral("m");
        // A number reads as a Boolean: the empty code of row 2 has length 0.
        rule.Check_Condition = QStringLiteral("LEN(TNVED)");
        QVERIFY(!f.RunRule(rule, d.items));
        rule.Check_Condition = QStringLiteral("F[TNVED]+1");
        // Errors other than a false check leave RunRule as typed exceptions. Adding a number to a
        // text raises a convert error, and an unknown function or a Boolean joined with a number
        // raises its own type.
        QVERIFY_THROWS_EXCEPTION(EConvertError, f.RunRule(rule, d.items));
        rule.Check_Condition = QStringLiteral("F[TNVED]<>NULL&FOO(1)");
        QVERIFY_THROWS_EXCEPTION(EUnknownFunctionError, f.RunRule(rule, d.items));
        rule.Check_Condition = QStringLiteral("F[TNVED]<>NULL&1");
        QVERIFY_THROWS_EXCEPTION(EIncompatibleTypesError, f.RunRule(rule, d.items));
    }

    // In the program's engine a wrong number of parameters shows an error box
    // with the expression, and the evaluation gives no result.
    void wrongNumberOfParametersShowsTheExpression()
    {
        // The messenger records each error box that is shown, with its title and text.
        RecordingMessenger messenger;
        TParsFunc f;
        f.LPars().setExpr(QStringLiteral("Length() = 1"));
        QCOMPARE(f.LPars().Evaluate(), QString());
        QCOMPARE(messenger.messages.size(), 1);
        QCOMPARE(messenger.messages.at(0).title, QStringLiteral("Ошибка"));
        // The box text has the upper-cased function name, then \n\r, then the expression
        // upper-cased and with its blanks removed.
        QCOMPARE(messenger.messages.at(0).text, QStringLiteral("Wrong number of parameters function: LENGTH\n\rLENGTH()=1"));

        Declaration d;
        TLogicRule rule;
        rule.Check_Condition = QStringLiteral("ISKLASSIF(F[TNVED],COUNTRIES)");
        rule.Message = QStringLiteral("m");
        // ISKLASSIF gets two parameters where it takes three. The box shows the translated check,
        // upper-cased and without blanks, and RunRule throws EConvertError.
        QVERIFY_THROWS_EXCEPTION(EConvertError, f.RunRule(rule, d.items));
        QCOMPARE(messenger.messages.size(), 2); // the empty result is then no Boolean
        QCOMPARE(messenger.messages.at(1).text,
                 QStringLiteral("Wrong number of parameters function: ISKLASSIF\n\r(ISKLASSIF(GETFLDVAL('TNVED'),'COUNTRIES'))"));
    }

    // Each rule is compiled once; its rows are evaluated from the compiled tree,
    // with the results of compiling it again for every row.
    void compileOncePerRule()
    {
        TestObject root;
        TestAttribute *items = root.add(QStringLiteral("items"), TAttrType::atRecTable);
        // There are 5000 rows; every seventh has an empty code and the prices cycle from 0 to 12.
        // Both conditions therefore pass on many rows and fail on many others.
        for (int i = 0; i < 5000; ++i) {
            TestObject *row = items->addRow();
            row->add(QStringLiteral("tnved"), TAttrType::atClassif, i % 7 == 0 ? QString() : QStringLiteral("8703231981"));
            row->add(QStringLiteral("comm_price"), TAttrType::atMoney, QString::number(i % 13));
        }
        TParsFunc f;
        TLogicRule rule;
        rule.IF_Condition = QStringLiteral("F[COMM_PRICE]>2");
        rule.Check_Condition = QStringLiteral("F[TNVED]<>NULL&LEN(TNVED)=10");
        rule.Message = QStringLiteral("m");
        QStringList once;
        // The count is taken as a difference from its value here, so only the compiles made by
        // this run are counted.
        const quint64 before = f.LPars().compileCount();
        f.RunRule(rule, items, QString(), [&once](const QString &m, bool) { once << m; });
        QCOMPARE(f.LPars().compileCount() - before, quint64(2)); // the IF condition and the check

        // The same rule compiled for every row, as a reference.
        QStringList perRow;
        const TCompiledRule c = f.CompileRule(rule);
        for (int i = 0; i < 5000; ++i) {
            f.CurrentObject = items->Child(i);
            // Each setExpr here is compiled again when it is evaluated, so this loop performs more
            // than 5000 compiles.
            f.LPars().setExpr(c.ifText);
            if (!TParsFunc::ReadBool(f.LPars().Evaluate()))
                continue;
            f.LPars().setExpr(c.checkText);
            if (!TParsFunc::ReadBool(f.LPars().Evaluate()))
                perRow << QStringLiteral("Строка %1: m").arg(i + 1);
        }
        QVERIFY(f.LPars().compileCount() - before > 5000);
        QVERIFY(!once.isEmpty());
        // The run compiled once must report the same messages, in the same order, as the run
        // compiled for every row.
        QCOMPARE(once, perRow);
    }
};

QTEST_GUILESS_MAIN(TestParsFunc)
#include "test_parsfunc.moc"
