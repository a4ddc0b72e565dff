// The logic control of a declaration without controls: the identification
// numbers, the checks of a goods item one by one, the specification dates,
// the shipped rule table over fixture files, where a message belongs, and
// velaris-cli check on small files.
#include "declaration/DeclarationFormat.h"
#include "declaration/GoodsArithmetic.h"
#include "declaration/GoodsItems.h"
#include "declaration/LogicChecks.h"
#include "declaration/MnsDocument.h"
#include "document/MemTable.h"
#include "rules/ParsFunc.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace velaris;
using namespace velaris::check;

namespace {

// Joins a path under the test data root read from the VELARIS_TEST_DATA environment variable; if
// the variable is unset, the result starts with a bare slash.
QString dataPath(const QString &relative) { return qEnvironmentVariable("VELARIS_TEST_DATA") + u'/' + relative; }

// One descriptor table is shared by every document the tests open; the shipped descriptor is
// loaded on the first call, and again on any later call that finds the table still inactive.
TMemTable &descriptor()
{
    // Function-local static, so the descriptor lives until the test process ends and every
    // TMnsObject built by open() can keep referring to it.
    static TMemTable table;
    if (!table.Active())
        decl::LoadShippedDescriptor(QStringLiteral(VELARIS_LIB_DIR), table);
    return table;
}

// The payer mode's books: the shipped rules, the reduced rate of heading 0401 from 2016, the payer's units.
TCheckContext payerContext()
{
    // Gives the payer-mode context to both TLogicControl and RunLogicControl, so the rule table,
    // the files and the goods checks all use the same rates and currency units.
    TCheckContext c;
    c.rules = LoadShippedRules(QStringLiteral(VELARIS_LIB_DIR));
    c.standardVatRate = QStringLiteral("20");
    // This reduced rate has an empty end date, unlike the closed 2016 period in reducedRates()
    // below, which the single-item checks use.
    c.reducedRates = {{QStringLiteral("0401"), QStringLiteral("10"), QDate(2016, 1, 1), QDate()}};
    // Goes through to the payer's own unit table, so that a currency's rate units come from the
    // same source the application uses.
    c.currencyUnits = [](const QString &code, const QDate &day) { return goods::PayerCurrencyUnits(code, day); };
    return c;
}

// Each call opens a fresh document, so one test's edits and field errors never carry into the
// next.
std::unique_ptr<TMnsObject> open(const QString &file)
{
    // The root is bound to the shared descriptor and opened for local work; the descriptor must
    // stay alive at least as long as the root.
    auto root = std::make_unique<TMnsObject>(descriptor(), TTypeWork::twLocal);
    QString error;
    // A failed open only logs a warning and still returns the root, so a missing fixture shows up
    // later as failed comparisons rather than a crash here.
    if (!decl::OpenDeclarationFile(dataPath(QStringLiteral("declarations/") + file), *root, &error))
        qWarning("%s", qPrintable(error));
    return root;
}

// Sets a field found by a path such as "commodity[4]/transdocs[2]/transdoc_serie"; QVERIFY2
// returns from this helper only, so the failure is recorded and the calling test goes on.
void set(TMnsObject &root, const QString &path, const QString &value)
{
    TMnsAttribute *a = FindByPath(root, path);
    QVERIFY2(a, qPrintable(path));
    a->SetValue(value);
}

// Keeps only the message text of each entry, in order, so a comparison checks both the wording and
// the order of the checks.
QStringList texts(const QList<TLogicMessage> &messages)
{
    QStringList out;
    for (const TLogicMessage &m : messages)
        out << m.message;
    return out;
}

// A goods item that passes every check: 100 US dollars at 2.5 taken into
// account on 05.07.2016 in a declaration of 15.07.2016 (new roubles).
TGoodsFacts goodItem()
{
    // 100.00 at rate 2.5 for 1 unit gives a VAT base of 250.00; at 20 percent the VAT is 50.00.
    // Both match the stored values.
    TGoodsFacts f;
    f.tnved = QStringLiteral("8471300000");
    f.ndsType = QStringLiteral("0");
    f.ndsPerc = QStringLiteral("20");
    f.commPrice = QStringLiteral("100.00");
    f.currency = QStringLiteral("840");
    f.rate = QStringLiteral("2.5");
    f.units = QStringLiteral("1");
    f.ndsBase = QStringLiteral("250.00");
    f.ndsSum = QStringLiteral("50.00");
    // The excise type is "5" and no excise sum is set, so the base has no п.19 term; "base differs
    // with excise" shows the extra term once a sum appears.
    f.exciseType = QStringLiteral("5");
    f.accepted = QDate(2016, 7, 5);
    f.invoice = QDate(2016, 7, 1);
    // One transport document dated 02.07.2016 is within the allowed range: not before 2008 and not
    // after the declaration of 15.07.2016.
    f.transportDocuments = 1;
    f.transportDates = {QDate(2016, 7, 2)};
    return f;
}

// Unlike payerContext(), the reduced rate for 0401 is closed at 31.12.2016, so "reduced rate after
// its period" has a period end to fall outside.
const QList<TReducedRate> &reducedRates()
{
    static const QList<TReducedRate> rates = {{QStringLiteral("0401"), QStringLiteral("10"), QDate(2016, 1, 1), QDate(2016, 12, 31)}};
    return rates;
}

TGoodsDeclaration goodDeclaration()
{
    TGoodsDeclaration d;
    d.regDate = QDate(2016, 7, 15);
    // "BYN" makes the item's sums count in new roubles; several cases switch to "BYR" together
    // with whole-number sums in old roubles.
    d.currency = QStringLiteral("BYN");
    // Written with two decimals, which the expected messages repeat as "должна быть 20.00".
    d.standardRate = QStringLiteral("20.00");
    // Points to a static list, so the pointer stays valid for the whole test run.
    d.reducedRates = &reducedRates();
    return d;
}

// One data-driven row: it starts from goodItem() and goodDeclaration(), applies change, and lists
// the messages CheckGoodsItem must return in that exact order. An empty list means the item
// passes.
struct GoodsCase {
    const char *name;
    // The changes are applied in order, so a later assignment overrides an earlier one, as in
    // "reduced rate on its first day", which sets ndsSum twice.
    std::function<void(TGoodsFacts &, TGoodsDeclaration &)> change;
    QStringList expected;
};

const QList<GoodsCase> &goodsCases()
{
    // Built once and indexed by goodsItem_data() and goodsItem(), so a row's index and name stay
    // in step across the two calls.
    static const QList<GoodsCase> cases = {
        {"passes", [](TGoodsFacts &, TGoodsDeclaration &) {}, {}},
        // 1. the period of a reduced rate, both of its ends included
        {"reduced rate in force", [](TGoodsFacts &f, TGoodsDeclaration &) {
             // 0401 at 10 percent: base 250.00 × 10% = 25.00, inside the reduced rate's 2016
             // period, so the item passes.
             f.tnved = QStringLiteral("0401"); f.ndsPerc = QStringLiteral("10"); f.ndsSum = QStringLiteral("25.00"); }, {}},
        {"reduced rate on its first day", [](TGoodsFacts &f, TGoodsDeclaration &d) {
             // Accepted on 01.01.2016, the first day of the period, the item passes. Being before
             // the new roubles, it also takes BYR and whole sums: 250 and 25.
             f.tnved = QStringLiteral("0401"); f.ndsPerc = QStringLiteral("10"); f.ndsSum = QStringLiteral("25.00");
             f.accepted = QDate(2016, 1, 1); d.regDate = QDate(2016, 1, 10); d.currency = QStringLiteral("BYR");
             // With no invoice and no transport dates but one transport document still counted,
             // only the document count is checked, and the item passes.
             f.ndsBase = QStringLiteral("250"); f.invoice = QDate(); f.transportDates.clear(); f.ndsSum = QStringLiteral("25"); }, {}},
        {"reduced rate after its period", [](TGoodsFacts &f, TGoodsDeclaration &d) {
             // Accepted on 05.01.2017, past the period end of 31.12.2016. This gives both the
             // period message and a demand for the standard rate.
             f.tnved = QStringLiteral("0401"); f.ndsPerc = QStringLiteral("10"); f.ndsSum = QStringLiteral("25.00");
             f.accepted = QDate(2017, 1, 5); d.regDate = QDate(2017, 1, 15); f.transportDates.clear(); },
         {QStringLiteral("Дата принятия товара на учет не соответствует периоду действия льготной ставки НДС"),
          QStringLiteral("Ставка налога НДС должна быть 20.00")}},
        // 2. medical goods
        {"medical goods at 10", [](TGoodsFacts &f, TGoodsDeclaration &) {
             // The medical type ("2") requires 10 percent. "10.0" passes, so the rate is compared
             // as a number, not as text. 250 × 10% = 25.00.
             f.ndsType = QStringLiteral("2"); f.ndsPerc = QStringLiteral("10.0"); f.ndsSum = QStringLiteral("25.00"); }, {}},
        {"medical goods with a 9-character code", [](TGoodsFacts &f, TGoodsDeclaration &) {
             // A 9-character code with the medical type produces only the length message; the rate
             // stays at 20 here and is not reported.
             f.ndsType = QStringLiteral("2"); f.tnved = QStringLiteral("847130000"); },
         {QStringLiteral("Код ТНВЕД должен содержать 10 символов.")}},
        {"medical goods at 20", [](TGoodsFacts &f, TGoodsDeclaration &) { f.ndsType = QStringLiteral("2"); },
         {QStringLiteral("Ставка налога НДС должна быть 10")}},
        // 3. the general order
        {"general order without a code at 10", [](TGoodsFacts &f, TGoodsDeclaration &) {
             // With no code the reduced list cannot apply, so 10 percent is refused and 20.00
             // demanded.
             f.tnved.clear(); f.ndsPerc = QStringLiteral("10"); f.ndsSum = QStringLiteral("25.00"); },
         {QStringLiteral("Ставка налога НДС должна быть 20.00")}},
        {"listed code at the standard rate, no type", [](TGoodsFacts &f, TGoodsDeclaration &) {
             // A listed code with an empty nds_type at 20 percent is told to use 10.00. With type
             // "0", the general order, the next row accepts 20.
             f.tnved = QStringLiteral("0401"); f.ndsType.clear(); },
         {QStringLiteral("Ставка налога НДС должна быть 10.00")}},
        {"listed code at the standard rate, general order", [](TGoodsFacts &f, TGoodsDeclaration &) {
             f.tnved = QStringLiteral("0401"); }, {}},
        {"listed code at 0 in the general order", [](TGoodsFacts &f, TGoodsDeclaration &) {
             // In the general order a listed code at 0 percent is still refused and 10.00
             // demanded, although 20 passes.
             f.tnved = QStringLiteral("0401"); f.ndsPerc = QStringLiteral("0"); f.ndsSum = QStringLiteral("0.00"); },
         {QStringLiteral("Ставка налога НДС должна быть 10.00")}},
        {"a rate that is no number", [](TGoodsFacts &f, TGoodsDeclaration &) { f.ndsPerc = QStringLiteral("20%"); },
         {QStringLiteral("Неверное значение ставки налога НДС п.18: 20%"), QStringLiteral("\"20%\" не является числом")}},
        // 4.
        {"no transport document", [](TGoodsFacts &f, TGoodsDeclaration &) {
             // Both the count and the dates are cleared; the single message is about missing
             // transport documents.
             f.transportDocuments = 0; f.transportDates.clear(); }, {QStringLiteral("Не заполнены ТТД")}},
        // 5. and 11., the zero cost said once
        {"no cost", [](TGoodsFacts &f, TGoodsDeclaration &) { f.commPrice.clear(); },
         {QStringLiteral("Стоимость товара должна быть >0")}},
        {"zero cost with a rate", [](TGoodsFacts &f, TGoodsDeclaration &) {
             // With the cost at zero and all sums zero, the cost message appears once, though
             // checks 5 and 11 both concern the cost.
             f.commPrice = QStringLiteral("0"); f.ndsBase = QStringLiteral("0.00"); f.ndsSum = QStringLiteral("0.00"); },
         {QStringLiteral("Стоимость товара должна быть >0")}},
        {"zero cost without a rate", [](TGoodsFacts &f, TGoodsDeclaration &) {
             // When both the rate and the cost are missing, the rate message comes before the cost
             // message.
             f.commPrice = QStringLiteral("0.0"); f.ndsPerc.clear(); f.ndsBase = QStringLiteral("0.00"); f.ndsSum.clear(); },
         {QStringLiteral("Ставка налога НДС должна быть 20.00"), QStringLiteral("Стоимость товара должна быть >0")}},
        // 6.
        {"accepted in 2007", [](TGoodsFacts &f, TGoodsDeclaration &d) {
             // Accepted on 31.12.2007, one day before the earliest allowed date of 01.01.2008. The
             // declaration moves to 2008 and BYR so that no other check fires.
             f.accepted = QDate(2007, 12, 31); d.regDate = QDate(2008, 1, 10); d.currency = QStringLiteral("BYR");
             f.ndsBase = QStringLiteral("250"); f.ndsSum = QStringLiteral("50"); f.invoice = QDate(); f.transportDates.clear(); },
         {QStringLiteral("Дата учета товара должна быть больше либо равна 01.01.2008")}},
        // 7.
        {"no units for the currency", [](TGoodsFacts &f, TGoodsDeclaration &) { f.units.clear(); f.currency = QStringLiteral("999"); },
         {QStringLiteral("Не определено количество единиц в курсе валюты 999")}},
        // 8.
        {"accepted after the declaration", [](TGoodsFacts &f, TGoodsDeclaration &) { f.accepted = QDate(2016, 7, 16); },
         {QStringLiteral("Дата учета товара должна быть не больше даты регистрации заявления 15.07.2016")}},
        {"no declaration date", [](TGoodsFacts &f, TGoodsDeclaration &d) { d.regDate = QDate(); f.transportDates.clear();
             // The missing date also means the new-rouble switch cannot be placed, so BYR with
             // whole sums 250 and 50 keeps the base and VAT checks quiet.
             d.currency = QStringLiteral("BYR"); f.ndsBase = QStringLiteral("250"); f.ndsSum = QStringLiteral("50"); },
         {QStringLiteral("Дата учета товара должна быть не больше даты регистрации заявления ")}},
        // 9.
        {"invoice of 2007", [](TGoodsFacts &f, TGoodsDeclaration &) { f.invoice = QDate(2007, 6, 1); },
         {QStringLiteral("Дата счет-фактуры должна быть больше либо равна 01.01.2008 и не больше даты заявления")}},
        {"invoice after the declaration", [](TGoodsFacts &f, TGoodsDeclaration &) { f.invoice = QDate(2016, 7, 16); },
         {QStringLiteral("Дата счет-фактуры должна быть больше либо равна 01.01.2008 и не больше даты заявления")}},
        // 10.
        {"excise without a code", [](TGoodsFacts &f, TGoodsDeclaration &) {
             // Excise type "4" with a sum of 5: base 250 + 5 = 255.00 and VAT 255 × 20% = 51.00,
             // so only the missing code is reported.
             f.tnved.clear(); f.exciseSum = QStringLiteral("5"); f.exciseType = QStringLiteral("4");
             f.ndsBase = QStringLiteral("255.00"); f.ndsSum = QStringLiteral("51.00"); },
         {QStringLiteral("Не указан код ТНВЕД.")}},
        {"zero excise without a code", [](TGoodsFacts &f, TGoodsDeclaration &) {
             // An excise sum of "0.0" counts as no excise, so a missing code raises nothing.
             f.tnved.clear(); f.exciseSum = QStringLiteral("0.0"); }, {}},
        // 12. the VAT base in each currency
        {"base differs", [](TGoodsFacts &f, TGoodsDeclaration &) { f.ndsBase = QStringLiteral("250.01"); },
         {QStringLiteral("Значение базы НДС п.15 не равно п.6*п.8")}},
        {"base differs with excise", [](TGoodsFacts &f, TGoodsDeclaration &) {
             // Adding an excise of 5.00 without raising the base makes the expected base 255.00,
             // and the message shows the п.19 term.
             f.exciseSum = QStringLiteral("5.00"); f.exciseType = QStringLiteral("4"); },
         {QStringLiteral("Значение базы НДС п.15 не равно п.6*п.8+п.19")}},
        {"old roubles, whole units", [](TGoodsFacts &f, TGoodsDeclaration &d) {
             // Everything before July 2016 and in BYR: 1000 × 20350 = 20350000 old roubles as
             // base, and 20% of that is 4070000, which passes.
             d.regDate = QDate(2016, 6, 30); d.currency = QStringLiteral("BYR"); f.accepted = QDate(2016, 6, 20);
             f.invoice = QDate(2016, 6, 1); f.transportDates = {QDate(2016, 6, 2)}; f.commPrice = QStringLiteral("1000");
             f.rate = QStringLiteral("20350"); f.ndsBase = QStringLiteral("20350000.0"); f.ndsSum = QStringLiteral("4070000.0"); }, {}},
        {"accepted before the new roubles", [](TGoodsFacts &f, TGoodsDeclaration &d) {
             // A declaration in new roubles (01.07.2016) with goods accepted on 30.06.2016:
             // 20350000 old roubles become 2035.0 new ones, and 20% of that is 407.00.
             d.regDate = QDate(2016, 7, 1); f.accepted = QDate(2016, 6, 30); f.invoice = QDate(2016, 6, 1);
             f.transportDates = {QDate(2016, 6, 2)}; f.commPrice = QStringLiteral("1000"); f.rate = QStringLiteral("20350");
             f.ndsBase = QStringLiteral("2035.0"); f.ndsSum = QStringLiteral("407.00"); }, {}},
        {"a base that is no number", [](TGoodsFacts &f, TGoodsDeclaration &) { f.ndsBase = QStringLiteral("2x"); },
         {QStringLiteral("\"2x\" не является числом")}},
        // 13.
        {"VAT sum differs", [](TGoodsFacts &f, TGoodsDeclaration &) { f.ndsSum = QStringLiteral("50.01"); },
         {QStringLiteral("Значение cуммы НДС п.20 не равно п.15*п.18")}},
        {"VAT sum rounded to cents", [](TGoodsFacts &f, TGoodsDeclaration &) {
             // 100.27 × 1 = 100.27 base; 20% is 20.054, which rounds to 20.05 cents, so 20.05
             // passes.
             f.commPrice = QStringLiteral("100.27"); f.rate = QStringLiteral("1"); f.ndsBase = QStringLiteral("100.27");
             f.ndsSum = QStringLiteral("20.05"); }, {}},
        // the transport documents' dates
        {"transport document after the declaration", [](TGoodsFacts &f, TGoodsDeclaration &) {
             // One date in range and one after 15.07.2016 give a single message, not one per
             // document.
             f.transportDates = {QDate(2016, 7, 2), QDate(2016, 7, 20)}; },
         {QStringLiteral("Дата ТТН должна быть больше либо равна 01.01.2008 и не больше даты заявления.")}},
        // the excise as the item window computes it
        {"specific excise", [](TGoodsFacts &f, TGoodsDeclaration &) {
             // Specific excise: 50 × 1.2 = 60.00, not 60.01, so only the excise sum is reported.
             // The base 250 + 60.01 = 310.01 and the VAT 62.002 → 62.00 both pass.
             f.exciseType = QStringLiteral("1"); f.exciseBase = QStringLiteral("50"); f.excisePerUnit = QStringLiteral("1.2");
             f.exciseSum = QStringLiteral("60.01"); f.ndsBase = QStringLiteral("310.01"); f.ndsSum = QStringLiteral("62.00"); },
         {QStringLiteral("Значение cуммы акцизов п.19 не равно п.14*п.16")}},
        {"ad valorem excise", [](TGoodsFacts &f, TGoodsDeclaration &) {
             // Ad valorem: the excise base of 251.00 differs from 100 × 2.5 = 250, and 251 × 10% =
             // 25.10 differs from 25.00. The base 250 + 25 = 275 and the VAT 55 pass.
             f.exciseType = QStringLiteral("2"); f.exciseBase = QStringLiteral("251.00"); f.excisePercent = QStringLiteral("10");
             f.exciseSum = QStringLiteral("25.00"); f.ndsBase = QStringLiteral("275.00"); f.ndsSum = QStringLiteral("55.00"); },
         {QStringLiteral("Значение базы акцизов п.14 не равно п.6*п.8"),
          QStringLiteral("Значение cуммы акцизов п.19 не равно п.14*п.17")}},
    };
    return cases;
}

} // namespace

class TestLogicChecks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // For 643, only 10 or 12 digits with correct check digits pass. For 417, 14 digits with a
    // correct last digit pass. Any other country accepts anything, even empty.
    void identificationNumbers_data()
    {
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("valid");
        QTest::newRow("643 10 digits") << "643" << "7707083893" << true;
        QTest::newRow("643 10 digits, check digit raised") << "643" << "7707083894" << false;
        QTest::newRow("643 12 digits") << "643" << "500123456750" << true;
        QTest::newRow("643 12 digits, 11th wrong") << "643" << "500123456760" << false;
        QTest::newRow("643 12 digits, 12th wrong") << "643" << "500123456751" << false;
        // Anything but 10 or 12 digits, never read past its end.
        QTest::newRow("643 9 digits") << "643" << "770708389" << false;
        QTest::newRow("643 11 digits") << "643" << "77070838930" << false;
        QTest::newRow("643 13 digits") << "643" << "5001234567500" << false;
        QTest::newRow("643 one digit") << "643" << "7" << false;
        QTest::newRow("643 letters") << "643" << "77070838a3" << false;
        QTest::newRow("643 blank inside") << "643" << "7707 83893" << false;
        QTest::newRow("643 empty") << "643" << "" << false;
        QTest::newRow("417 14 digits") << "417" << "20101199001235" << true;
        QTest::newRow("417 check digit wrong") << "417" << "20101199001236" << false;
        // 417 rows that steer the check-digit computation into its fallback weights and into a sum
        // of 10, which must read as digit 0.
        QTest::newRow("417 leading 0, the second weights") << "417" << "01011199001231" << true;
        QTest::newRow("417 first sum 10") << "417" << "20000001000005" << true;
        QTest::newRow("417 first sum 10, wrong") << "417" << "20000001000000" << false;
        QTest::newRow("417 second sum 10 counts 0") << "417" << "00000001000086" << true;
        QTest::newRow("417 13 digits") << "417" << "2010119900123" << false;
        QTest::newRow("417 15 digits") << "417" << "201011990012350" << false;
        // Characters that are no digits, however they sum.
        QTest::newRow("417 letters") << "417" << "2010119900123A" << false;
        QTest::newRow("417 punctuation") << "417" << "20101199/01235" << false;
        QTest::newRow("417 empty") << "417" << "" << false;
        // A country with no number rule passes any text, even an empty one.
        QTest::newRow("other country") << "398" << "abc" << true;
        QTest::newRow("other country, empty") << "112" << "" << true;
    }

    void identificationNumbers()
    {
        QFETCH(QString, country);
        QFETCH(QString, number);
        QFETCH(bool, valid);
        QCOMPARE(ValidPartyNumber(country, number), valid);
    }

    void goodsItem_data()
    {
        QTest::addColumn<int>("index");
        // Row names come from the case table, so adding a case to goodsCases() adds a row here
        // without further changes.
        for (int i = 0; i < goodsCases().size(); ++i)
            QTest::newRow(goodsCases().at(i).name) << i;
    }

    void goodsItem()
    {
        QFETCH(int, index);
        const GoodsCase &c = goodsCases().at(index);
        // Each row starts from fresh copies of the passing item and declaration and applies only
        // its own change.
        TGoodsFacts item = goodItem();
        TGoodsDeclaration decl = goodDeclaration();
        c.change(item, decl);
        QCOMPARE(CheckGoodsItem(item, decl), c.expected);
    }

    // The shipped rules: every one compiles, and a declaration that keeps them all passes.
    void shippedRules()
    {
        const QList<TLogicRule> rules = LoadShippedRules(QStringLiteral(VELARIS_LIB_DIR));
        // The shipped table must hold exactly 79 rules; adding or removing a rule means updating
        // this count.
        QCOMPARE(rules.size(), 79);
        const QStringList sections = {"declaration", "sect_3", "contract", "price_increasing", "commodity", "transdocs", "specification"};
        QStringList faults;
        TCheckContext context = payerContext();
        TLogicControl control(context);
        // Collects engine faults (rules that cannot be compiled or run) separately from messages,
        // so a faulty rule in the table cannot hide among passing results.
        control.OnRuleFault = [&faults](const QString &container, const QString &error) { faults << container + QStringLiteral(": ") + error; };
        for (const TLogicRule &r : rules)
            QVERIFY2(sections.contains(r.Section), qPrintable(r.Section));
        auto root = open(QStringLiteral("valid.xml"));
        QList<TLogicMessage> messages;
        const bool passed = control.Run(*root, messages);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        QVERIFY2(passed, qPrintable(texts(messages).join(u'\n')));
        QVERIFY(messages.isEmpty());
        // Evaluations() > 0 shows the rules actually ran against valid.xml, so an empty run cannot
        // pass as clean.
        QVERIFY(control.Evaluations() > 0);
    }

    // Each kind of container of the rule table, with where its messages go.
    void rulesBySection_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("errorOn");
        // Columns: the field to change, the new value, the single message expected, the tag the
        // message carries, and the field or container whose Error() must show it.
        QTest::newRow("declaration") << "decl_num" << "" << "Не заполнен номер заявления" << "decl_num" << "decl_num";
        QTest::newRow("declaration, a date in the future") << "decl_date" << "01.01.2099"
                                                           << "Дата заявления должна быть не раньше 01.01.2008 и не позже текущей даты"
                                                           << "decl_date" << "decl_date";
        QTest::newRow("declaration, UNP of 8 digits") << "id_buyer" << "19012345" << "УНП покупателя должен состоять из 9 цифр"
                                                      << "id_buyer" << "id_buyer";
        QTest::newRow("declaration, one country") << "country_seller" << "112" << "Продавец и покупатель не могут быть из одной страны"
                                                  << "country_seller" << "country_seller";
        QTest::newRow("section 3") << "sect_3/name_buyer_3" << "" << "Раздел 3: не заполнено наименование покупателя"
                                   << "sect_3/name_buyer_3" << "sect_3/name_buyer_3";
        QTest::newRow("sheet") << "contract/contract_num_pril" << "" << "Дополнительный лист: не заполнен номер договора"
                               << "contract/contract_num_pril" << "contract/contract_num_pril";
        // A goods-row message gets the prefix "Строка N: " and lands on the commodity container,
        // not on the emptied field.
        QTest::newRow("goods") << "commodity[3]/name_goods" << "" << "Строка 3: Не заполнено наименование товара" << "commodity"
                               << "commodity";
        QTest::newRow("goods, a quantity below 0") << "commodity[2]/quantity" << "-5"
                                                   << "Строка 2: Количество товара должно быть положительным числом" << "commodity"
                                                   << "commodity";
        // Transport documents are numbered by goods row and document ("4.2") and attach to that
        // row's transdocs container.
        QTest::newRow("transport documents") << "commodity[4]/transdocs[2]/transdoc_serie" << ""
                                             << "Строка 4.2: Не заполнены серия и номер транспортного документа"
                                             << "commodity[4]/transdocs" << "commodity[4]/transdocs";
        // Specifications are numbered within their own container ("Строка 1"), separately from the
        // goods rows.
        QTest::newRow("specifications of section 3") << "sect_3/spec_3/num_spec" << "" << "Строка 1: Не заполнен номер спецификации"
                                                     << "sect_3/spec_3" << "sect_3/spec_3";
        QTest::newRow("specifications of a sheet") << "contract/spec_add/date_spec" << "01.01.2099"
                                                   << "Строка 1: Дата спецификации не может быть позже текущей даты"
                                                   << "contract/spec_add" << "contract/spec_add";
    }

    void rulesBySection()
    {
        QFETCH(QString, path);
        QFETCH(QString, value);
        QFETCH(QString, message);
        QFETCH(QString, tag);
        QFETCH(QString, errorOn);
        auto root = open(QStringLiteral("valid.xml"));
        set(*root, path, value);
        QList<TLogicMessage> messages;
        // RunLogicControl returns false once any message is produced.
        QVERIFY(!RunLogicControl(*root, payerContext(), messages));
        QCOMPARE(texts(messages), QStringList{message});
        QCOMPARE(messages.first().tag, tag);
        // Only the first message is checked here, because every row expects exactly one.
        QCOMPARE(FindByPath(*root, errorOn)->Error(), message);
    }

    // A rule's failure keeps the numbers from being looked at.
    void numbersAfterTheRules()
    {
        auto root = open(QStringLiteral("valid.xml"));
        set(*root, QStringLiteral("id_seller"), QStringLiteral("7701234561"));
        set(*root, QStringLiteral("name_buyer"), QString());
        QList<TLogicMessage> messages;
        QVERIFY(!RunLogicControl(*root, payerContext(), messages));
        QCOMPARE(texts(messages), QStringList{QStringLiteral("Не заполнено наименование покупателя")});
    }

    void numbersOfTheParties_data()
    {
        // Each entry is "path=value"; the value is everything after the first '=', so it may be
        // empty.
        QTest::addColumn<QStringList>("changes"); // path=value
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("seller of section 1, check digit raised") << QStringList{"id_seller=7701234561"}
                                                                 << QStringList{"Неверный ИНН продавца для страны (7701234561)."};
        QTest::newRow("empty buyer of 643") << QStringList{"country_buyer=643", "id_buyer=", "country_seller=398"}
                                            << QStringList{"Не заполнен идентификационный номер покупателя"};
        QTest::newRow("buyer of 643, 11 digits") << QStringList{"country_buyer=643", "id_buyer=77012345601", "country_seller=398"}
                                                 << QStringList{"Неверный ИНН покупателя для страны (77012345601)."};
        // A seller marked as a person with no number raises nothing in section 1; the section 3
        // row below shows the same case reported there.
        QTest::newRow("seller a person without a number") << QStringList{"person_seller=1", "id_seller="} << QStringList{};
        QTest::newRow("seller of section 3") << QStringList{"sect_3/id_seller_3=7709876546"}
                                             << QStringList{"Неверный ИНН продавца для страны в 3 разделе (7709876546)."};
        QTest::newRow("seller of section 3, a person without a number")
            << QStringList{"person_seller=1", "sect_3/id_seller_3="}
            << QStringList{"Раздел 3: не заполнен идентификационный номер продавца"};
        // Only the country is changed, so the existing number 190765432 is now checked by the 643
        // rule and fails.
        QTest::newRow("buyer of section 3 from 643") << QStringList{"sect_3/country_buyer_3=643"}
                                                     << QStringList{"Неверный ИНН покупателя для страны в 3 разделе (190765432)."};
        QTest::newRow("seller of a sheet from 417") << QStringList{"contract/id_seller_pril=2010119900123X"}
                                                    << QStringList{"Неверный ИНН продавца для страны в приложении (2010119900123X)."};
        QTest::newRow("buyer of a sheet from 417") << QStringList{"contract/country_buyer_pril=417"}
                                                   << QStringList{"Неверный ИНН покупателя для страны в приложении (190111111)."};
    }

    void numbersOfTheParties()
    {
        QFETCH(QStringList, changes);
        QFETCH(QStringList, messages);
        auto root = open(QStringLiteral("valid.xml"));
        for (const QString &c : changes)
            set(*root, c.section(u'=', 0, 0), c.section(u'=', 1));
        QList<TLogicMessage> found;
        // The run must pass exactly when no messages are expected.
        QCOMPARE(RunLogicControl(*root, payerContext(), found), messages.isEmpty());
        QCOMPARE(texts(found), messages);
        // Not put on a field: the list alone has them.
        for (const TLogicMessage &m : found)
            if (m.message.startsWith(u"Неверный ИНН"))
                QVERIFY(m.tag.isEmpty());
    }

    void specificationDates()
    {
        auto root = open(QStringLiteral("valid.xml"));
        // spec_5 starts with one specification; two more are added below it to test how rows are
        // numbered and compared against the contract date.
        TMnsAttribute *specs = FindByPath(*root, QStringLiteral("spec_5"));
        TMnsObject *second = specs->AddChild();
        second->FindByTag(QStringLiteral("order"))->SetValue(QStringLiteral("2"));
        second->FindByTag(QStringLiteral("num_spec"))->SetValue(QStringLiteral("С-2"));
        // 19.01.2016 is before the contract date, so row 2 fails. The third row sets no order
        // field and is still reported as "Строка 3".
        second->FindByTag(QStringLiteral("date_spec"))->SetValue(QStringLiteral("19.01.2016"));
        TMnsObject *third = specs->AddChild();
        third->FindByTag(QStringLiteral("num_spec"))->SetValue(QStringLiteral("С-3"));
        third->FindByTag(QStringLiteral("date_spec"))->SetValue(QStringLiteral("01.01.2016"));
        QList<TLogicMessage> messages;
        QVERIFY(!RunLogicControl(*root, payerContext(), messages));
        const QString text = QStringLiteral("Дата спецификации не должна быть меньше даты договора раздела 1");
        QCOMPARE(texts(messages), (QStringList{"Строка 2: " + text, "Строка 3: " + text}));
        // The container's error joins the row messages with "\r\n", in row order.
        QCOMPARE(specs->Error(), "Строка 2: " + text + "\r\nСтрока 3: " + text);
        // The first message carries the offending date as its value.
        QCOMPARE(messages.first().value, QStringLiteral("19.01.2016"));
        // The same day as the contract is no fault; without a contract date nothing is compared.
        second->FindByTag(QStringLiteral("date_spec"))->SetValue(QStringLiteral("20.01.2016"));
        set(*root, QStringLiteral("date_contract_1"), QString());
        messages.clear();
        // Row 2 now shares the contract's date and passes. With the contract date cleared, row 3
        // is not compared either, and only the missing contract date is reported.
        RunLogicControl(*root, payerContext(), messages);
        QCOMPARE(texts(messages), QStringList{QStringLiteral("Не заполнена дата договора (контракта)")});
    }

    void goodsOfTheDeclaration()
    {
        auto root = open(QStringLiteral("valid.xml"));
        // A medical item with a 9-character code and the standard rate on the second row.
        set(*root, QStringLiteral("commodity[2]/nds_type"), QStringLiteral("2"));
        set(*root, QStringLiteral("commodity[2]/tnved"), QStringLiteral("040100000"));
        QList<TLogicMessage> messages;
        QVERIFY(!RunLogicControl(*root, payerContext(), messages));
        QCOMPARE(texts(messages), QStringList{QStringLiteral("Товары Строка 2: Код ТНВЕД должен содержать 10 символов.")});
        QCOMPARE(messages.first().tag, QStringLiteral("commodity"));
        QCOMPARE(FindByPath(*root, QStringLiteral("commodity"))->Error(), QStringLiteral("Строка 2: Код ТНВЕД должен содержать 10 символов."));

        // Without goods.
        TMnsAttribute *goods = goods::GoodsContainer(*root);
        // Deletes from the front until nothing is left; index 0 stays valid as the rows shift up.
        while (goods->ChildObjects().Count() > 0)
            goods->DeleteChild(0);
        messages.clear();
        QVERIFY(!RunLogicControl(*root, payerContext(), messages));
        QCOMPARE(texts(messages), QStringList{QStringLiteral("Товары : отсутствуют сведения")});
        QCOMPARE(goods->Error(), QStringLiteral("Товары : отсутствуют сведения"));
        // The next check starts from clean fields.
        root = open(QStringLiteral("valid.xml"));
        messages.clear();
        QVERIFY(RunLogicControl(*root, payerContext(), messages));
    }

    // The item of a declaration of 01.07.2016 taken into account the day before
    // is in old roubles: 1000 at 20350 is 2035.00 new roubles.
    void denominatedItem()
    {
        auto root = open(QStringLiteral("valid.xml"));
        set(*root, QStringLiteral("decl_date"), QStringLiteral("01.07.2016"));
        // Paths without an index reach the first goods row. Its transport document is also set, to
        // 02.06.2016, so it fits the earlier declaration date.
        const QList<std::pair<const char *, const char *>> values = {
            {"accepting_date", "30.06.2016"}, {"invoice_date", "01.06.2016"}, {"comm_price", "1000"}, {"rate", "20350"},
            {"currency", "840"}, {"nds_base", "2035.0"}, {"nds_sum", "407.00"}, {"transdocs/transdoc_date", "02.06.2016"}};
        for (const auto &[field, value] : values)
            set(*root, QStringLiteral("commodity/") + QLatin1String(field), QString::fromUtf8(value));
        // Deletes rows 4, 3 and 2 from the end, so each zero-based index still points to the
        // intended row.
        for (int i = 4; i >= 2; --i)
            goods::GoodsContainer(*root)->DeleteChild(i - 1);
        QList<TLogicMessage> messages;
        // 1000 × 20350 = 20350000 old roubles, or 2035.0 new ones, and 20% of that is 407.00, so
        // the single row passes.
        QVERIFY2(RunLogicControl(*root, payerContext(), messages), qPrintable(texts(messages).join(u'\n')));
        set(*root, QStringLiteral("commodity/nds_base"), QStringLiteral("2035.01"));
        set(*root, QStringLiteral("commodity/nds_sum"), QStringLiteral("407.01"));
        messages.clear();
        QVERIFY(!RunLogicControl(*root, payerContext(), messages));
        // A one-cent change in both the base and the VAT gives two separate messages for row 1.
        QCOMPARE(texts(messages), (QStringList{QStringLiteral("Товары Строка 1: Значение базы НДС п.15 не равно п.6*п.8"),
                                               QStringLiteral("Товары Строка 1: Значение cуммы НДС п.20 не равно п.15*п.18")}));
    }

    // A rule the engine cannot run is reported with its container and leaves the result alone.
    void ruleFaults()
    {
        TCheckContext context = payerContext();
        TLogicRule broken;
        broken.Section = QStringLiteral("commodity");
        // The unclosed parenthesis cannot compile, so this is a rule fault, not a failed check.
        broken.Check_Condition = QStringLiteral("F[NAME_GOODS]<>NULL&(");
        broken.Message = QStringLiteral("m");
        TLogicRule notBoolean;
        notBoolean.Section = QStringLiteral("declaration");
        // The condition yields a field value rather than true or false, so running it is a fault.
        notBoolean.Check_Condition = QStringLiteral("F[NAME_BUYER]");
        notBoolean.Message = QStringLiteral("m");
        TLogicRule elsewhere;
        // A section that matches no container produces no fault at all, so only two faults are
        // expected.
        elsewhere.Section = QStringLiteral("nowhere");
        elsewhere.Check_Condition = QStringLiteral("F[NAME_BUYER]=NULL");
        elsewhere.Message = QStringLiteral("m");
        context.rules = {broken, notBoolean, elsewhere};
        TLogicControl control(context);
        QStringList faults;
        control.OnRuleFault = [&faults](const QString &container, const QString &error) { faults << container + QStringLiteral(": ") + error; };
        auto root = open(QStringLiteral("valid.xml"));
        QList<TLogicMessage> messages;
        // Run still returns true: faulty rules add no messages and do not fail the declaration.
        QVERIFY(control.Run(*root, messages));
        QCOMPARE(faults.size(), 2);
        // Faults are reported with the container's display name, in table order: goods first, then
        // the declaration.
        QVERIFY2(faults.at(0).startsWith(u"Сведения о товарах: "), qPrintable(faults.at(0)));
        QVERIFY2(faults.at(1).startsWith(u"Заявление о ввозе товаров и уплате косвенных налогов: "), qPrintable(faults.at(1)));
    }

    void paths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("value");
        // Each row is both a lookup and a round trip: FieldPath of the found attribute must give
        // back the same path text.
        QTest::newRow("record") << "id_buyer" << "190123456";
        QTest::newRow("section 3") << "sect_3/id_seller_3" << "7709876545";
        QTest::newRow("second transport document of item 4") << "commodity[4]/transdocs[2]/transdoc_serie" << "CMR 5";
        QTest::newRow("sheet") << "contract/name_seller_pril" << "ОсОО Ала-Тоо";
    }

    void paths()
    {
        QFETCH(QString, path);
        QFETCH(QString, value);
        auto root = open(QStringLiteral("valid.xml"));
        TMnsAttribute *a = FindByPath(*root, path);
        QVERIFY(a);
        QCOMPARE(a->GetText(), value);
        QCOMPARE(FieldPath(*a), path);
    }

    // Rules run row by row together report exactly what each reports run alone, rule after rule;
    // a rule that fails to run leaves the others alone.
    void rowByRow_asRuleByRule()
    {
        QList<TLogicRule> rules;
        // Keeps only the goods rules, which run once per goods row, so the engine can group them.
        for (const TLogicRule &r : LoadShippedRules(QStringLiteral(VELARIS_LIB_DIR)))
            if (r.Section == u"commodity")
                rules << r;
        TLogicRule notBoolean;
        // An unsectioned rule whose condition is not boolean, put at index 3, must fault at run
        // time without changing any other rule's messages.
        notBoolean.Check_Condition = QStringLiteral("F[NAME_GOODS]");
        notBoolean.Message = QStringLiteral("m");
        rules.insert(3, notBoolean);
        QVERIFY(rules.size() > 20);

        // Reference run: each rule compiled and run alone on its own copy of goods.xml, with
        // messages tagged " !" when critical and "@tag" for the attribute that was found.
        auto alone = open(QStringLiteral("goods.xml"));
        TParsFunc single;
        // Clears the numeric parameter error callback on this engine. The grouped engine below
        // does not clear it.
        single.LPars().OnNumParameterError = nullptr;
        QStringList expected;
        QStringList expectedFaults;
        TMnsAttribute *goodsAlone = goods::GoodsContainer(*alone);
        for (const TLogicRule &r : rules) {
            const TCompiledRule c = single.CompileRule(r);
            // Independent() must hold for every rule; grouping rules into one pass over the rows
            // depends on it.
            QVERIFY(TParsFunc::Independent(c));
            QStringList found;
            try {
                single.RunRule(c, goodsAlone, QString(), [&](const QString &m, bool critical) {
                    found << m + (critical ? QStringLiteral(" !") : QString()) + u'@' + single.FoundAttribute->XmlTag();
                });
                expected << found;
            } catch (const EEngineError &e) {
                expectedFaults << e.message();
            }
        }

        // A second, untouched copy of the same file, so the grouped run starts with no errors left
        // by the reference run.
        auto together = open(QStringLiteral("goods.xml"));
        TParsFunc grouped;
        std::vector<TCompiledRule> compiled;
        for (const TLogicRule &r : rules)
            compiled.push_back(grouped.CompileRule(r));
        // Pointers into compiled, which is not changed afterwards, so the addresses stay valid
        // while RunRules runs.
        std::vector<const TCompiledRule *> group;
        for (const TCompiledRule &c : compiled)
            group.push_back(&c);
        QStringList got;
        std::vector<TLogicErrorSink> sinks;
        // One sink per rule, all writing to got in the reference format. Output order then shows
        // whether the grouped run keeps rule-by-rule order.
        for (size_t i = 0; i < group.size(); ++i)
            sinks.push_back([&](const QString &m, bool critical) {
                got << m + (critical ? QStringLiteral(" !") : QString()) + u'@' + grouped.FoundAttribute->XmlTag();
            });
        std::vector<QString> faults;
        // faults is indexed like group; rules that ran without trouble leave an empty entry,
        // filtered out below.
        const std::vector<bool> passed = grouped.RunRules(group, goods::GoodsContainer(*together), QString(), sinks, &faults);
        QCOMPARE(got, expected);
        QStringList gotFaults;
        for (const QString &f : faults)
            if (!f.isEmpty())
                gotFaults << f;
        QCOMPARE(expectedFaults.size(), 1);
        QCOMPARE(gotFaults, expectedFaults);
        // The faulted rule counts as passed, so a fault never fails the row.
        QVERIFY(passed[3]);
        QVERIFY(!expected.isEmpty());
        // The container's error text: the same messages in the same order, but the faulted rule's none.
        QStringList withoutFaulted = goodsAlone->Error().split(QStringLiteral("\n\r"));
        QCOMPARE(goods::GoodsContainer(*together)->Error().split(QStringLiteral("\n\r")), withoutFaulted);
    }

    // The model's look-up of a field by its tag, which every rule makes for every row: the same
    // attribute as a walk over the row's attributes, whatever the letter case.
    void findByTag_asAWalk()
    {
        auto root = open(QStringLiteral("valid.xml"));
        // Three kinds of object: the declaration record, an object under the fourth goods row, and
        // the first object of the contract sheet.
        QList<const TMnsObject *> objects{goods::DeclarationRecord(*root), FindByPath(*root, QStringLiteral("commodity[4]"))->ChildObjects().Object(3),
                                         FindByPath(*root, QStringLiteral("contract"))->ChildObjects().Object(0)};
        for (const TMnsObject *o : objects) {
            // An absent tag and a Cyrillic tag are added to the object's own tags, so both the
            // no-match case and non-Latin letter case are covered.
            QStringList tags{QStringLiteral("no_such_tag"), QStringLiteral("тег")};
            for (qsizetype i = 0; i < o->AttributeCount(); ++i)
                tags << o->Attribute(i)->XmlTag();
            for (const QString &tag : std::as_const(tags)) {
                const TMnsAttribute *walked = nullptr;
                // The reference walk takes the first attribute whose tag matches ignoring case, so
                // FindByTag must return that same first match.
                for (qsizetype i = 0; i < o->AttributeCount() && !walked; ++i)
                    if (o->Attribute(i)->XmlTag().compare(tag, Qt::CaseInsensitive) == 0)
                        walked = o->Attribute(i);
                QCOMPARE(o->FindByTag(tag), walked);
                // Upper-casing the tag must not change the result, for Cyrillic tags too.
                QCOMPARE(o->FindByTag(tag.toUpper()), walked);
            }
        }
    }

    void attachMessages()
    {
        auto root = open(QStringLiteral("valid.xml"));
        // An old error on another field must be gone afterwards, so AttachMessages clears existing
        // errors before attaching new ones.
        FindByPath(*root, QStringLiteral("name_seller"))->SetError(QStringLiteral("старое"));
        // Each entry holds the text, the path or tag, a value, and a flag. Entries whose path
        // matches nothing, or that have no path, are skipped without an error.
        AttachMessages(*root, {{QStringLiteral("Дубликат"), QStringLiteral("decl_num"), QStringLiteral("21"), true},
                               {QStringLiteral("Ещё"), QStringLiteral("decl_num"), {}, false},
                               // a tag alone, as another service may send it, is looked for below the record
                               {QStringLiteral("Серия"), QStringLiteral("transdoc_serie"), {}, false},
                               {QStringLiteral("Нигде"), QStringLiteral("commodity[9]/name_goods"), {}, false},
                               {QStringLiteral("Без поля"), {}, {}, false}});
        // Two messages on one field are joined with "\n\r", in the order given.
        QCOMPARE(FindByPath(*root, QStringLiteral("decl_num"))->Error(), QStringLiteral("Дубликат\n\rЕщё"));
        QCOMPARE(FindByPath(*root, QStringLiteral("commodity/transdocs/transdoc_serie"))->Error(), QStringLiteral("Серия"));
        QVERIFY(FindByPath(*root, QStringLiteral("name_seller"))->Error().isEmpty());
        // Row 9 does not exist, and row 0 is also not found, so path indices start at 1. A path
        // that continues past a plain field also finds nothing.
        QVERIFY(!FindByPath(*root, QStringLiteral("commodity[9]/name_goods")));
        QVERIFY(!FindByPath(*root, QStringLiteral("commodity[0]/name_goods")));
        QVERIFY(!FindByPath(*root, QStringLiteral("decl_num/x")));
    }

    // velaris-cli check: the messages as the error list shows them, or OK and the control sum.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("error");
        // Gets the expected control sum by running the same executable's crc command on valid.xml,
        // so the "passes" row does not hard-code it.
        const QString crc = [] {
            QProcess p;
            p.start(QStringLiteral(VELARIS_CLI), {QStringLiteral("crc"), dataPath(QStringLiteral("declarations/valid.xml"))});
            p.waitForFinished(30000);
            return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        }();
        // Exit code 0 prints "OK" and the control sum. Exit code 1 prints the messages, one per
        // line. Exit code 2 prints nothing to stdout and an error on stderr.
        QTest::newRow("passes") << QStringList{dataPath(QStringLiteral("declarations/valid.xml"))} << 0
                                << QStringList{QStringLiteral("OK"), crc} << QString();
        // full.xml fails only in the final party-number check and the goods checks, which are
        // listed here in the order the error list shows them.
        QTest::newRow("messages") << QStringList{dataPath(QStringLiteral("declarations/full.xml"))} << 1
                                  << QStringList{QStringLiteral("Неверный ИНН продавца для страны (7701234567)."),
                                                 QStringLiteral("Неверный ИНН продавца для страны в 3 разделе (7709876543)."),
                                                 QStringLiteral("Неверный ИНН продавца для страны в приложении (7705555555)."),
                                                 QStringLiteral("Товары Строка 1: Значение базы НДС п.15 не равно п.6*п.8"),
                                                 QStringLiteral("Товары Строка 1: Значение cуммы НДС п.20 не равно п.15*п.18"),
                                                 QStringLiteral("Товары Строка 2: Значение базы НДС п.15 не равно п.6*п.8+п.19")}
                                  << QString();
        QTest::newRow("not well-formed") << QStringList{dataPath(QStringLiteral("declarations/broken.xml"))} << 2 << QStringList{}
                                         << QStringLiteral("Ошибка формата xml");
        // Only the start of the stderr text is compared, since the rest may name the missing file.
        QTest::newRow("no such file") << QStringList{dataPath(QStringLiteral("declarations/absent.xml"))} << 2 << QStringList{}
                                      << QStringLiteral("Ошибка открытия файла: ");
        QTest::newRow("no file named") << QStringList{} << 2 << QStringList{} << QStringLiteral("Использование: velaris-cli check ФАЙЛ");
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QStringList, lines);
        QFETCH(QString, error);
        // The passing row must not expect "0 000 000 000" as its control sum.
        QVERIFY(lines.value(1) != u"0 000 000 000" || exitCode != 0);
        QProcess p;
        p.start(QStringLiteral(VELARIS_CLI), QStringList{QStringLiteral("check")} + arguments);
        QVERIFY(p.waitForFinished(30000));
        const QString output = QString::fromUtf8(p.readAllStandardOutput());
        const QString errors = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitCode(), exitCode);
        // Empty lines are dropped, so trailing newlines and blank lines in the output do not
        // matter.
        QCOMPARE(output.split(u'\n', Qt::SkipEmptyParts), lines);
        // When no error text is expected, stderr must be completely empty. Otherwise it only has
        // to start with the given text.
        if (error.isEmpty())
            QVERIFY2(errors.isEmpty(), qPrintable(errors));
        else
            QVERIFY2(errors.startsWith(error), qPrintable(errors));
    }
};

// Runs without a GUI application object, since no test here needs widgets.
QTEST_GUILESS_MAIN(TestLogicChecks)
#include "test_logic_checks.moc"
