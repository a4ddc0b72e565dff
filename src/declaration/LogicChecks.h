#pragma once
// The logic control of a declaration: the rules of the table "logic" run over
// the containers of the model section by section, the identification numbers
// of the parties, the dates of the specifications and the checks of the goods.
// It works on the document model alone, with or without controls, so that the
// payer mode, "velaris-cli check" and the server's logicControl run this one
// implementation; what differs between them (the rules, the reduced VAT rates,
// where the currency units come from) is handed in.
//
//   check::TCheckContext context;
//   context.rules = LoadLogicRules(table);
//   context.currencyUnits = [](const QString &code, const QDate &day) { ... };
//   check::TLogicControl control(context);
//   QList<check::TLogicMessage> messages;
//   const bool passed = control.Run(root, messages);
//
// Every message is also put on its field or container (SetError), as the
// declaration window shows it.
#include "rules/ParsFunc.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velaris {
class TMemTable;
class TMnsAttribute;
class TMnsObject;
} // namespace velaris

namespace velaris::check {

// One message of the logic control, as the list "logic_msgs" carries it.
struct TLogicMessage {
    QString message;       // as the error list shows it
    QString tag;           // where it belongs (FieldPath); empty: to no field
    QString value;         // the value it is about, when there is one
    bool critical = false; // the declaration may not be stored with it
};

// A row of the book of reduced VAT rates ("reduced_rate_nds").
struct TReducedRate {
    QString code;
    QString rate;     // its "item"
    QDate from, till; // invalid: not filled
};

struct TCheckContext {
    QList<TLogicRule> rules;
    // The standard VAT rate (the settings window's; "20" when empty).
    QString standardVatRate;
    QList<TReducedRate> reducedRates;
    // The units a rate of the currency is quoted for on the day (invalid: no
    // day), as a text; empty when unknown. Without it every item lacks them.
    std::function<QString(const QString &currency, const QDate &day)> currencyUnits;
};

// The rows of a table of reduced VAT rates (its fields "code", "item", "dfrom"
// and "dto", found by name ignoring case; dates "dd.MM.yyyy" or "yyyy-MM-dd").
QList<TReducedRate> ReducedRatesOf(const TMemTable &table);
// What the program ships in its data folder: the rule table
// "description/logic.stbl" (TTableError when it cannot be read) and the book
// "description/reduced_rate_nds.xml" (none when it is missing or unreadable).
QList<TLogicRule> LoadShippedRules(const QString &programFolder);
QList<TReducedRate> LoadShippedReducedRates(const QString &programFolder);

// ---------------------------------------------------------------- identification numbers

// A number of the Russian Federation: 10 digits with their check digit, or 12
// with their two.
bool ValidRussianNumber(QStringView number);
// A number of the Kyrgyz Republic: 14 digits with their check digit.
bool ValidKyrgyzNumber(QStringView number);
// The number of a party from that country: only "643" and "417" are checked,
// any other country's number passes.
bool ValidPartyNumber(const QString &country, const QString &number);

// ---------------------------------------------------------------- the goods

// What the checks of one goods item read: the item's values in XML form and its dates.
struct TGoodsFacts {
    QString tnved, ndsType, ndsPerc, commPrice, currency, rate;
    QString ndsBase, ndsSum, exciseSum, exciseBase, excisePerUnit, excisePercent, exciseType;
    QDate accepted;              // accepting_date (invalid: empty)
    QDate invoice;               // invoice_date (invalid: empty)
    QList<QDate> transportDates; // of the transport documents that have one
    int transportDocuments = 0;  // with a series and number or a date
    QString units;               // the currency units of the rate on the day of acceptance
    bool denominated = false;    // its amounts are in old roubles while the declaration is in new ones
};

// What they read of the declaration.
struct TGoodsDeclaration {
    QDate regDate;           // P1_REG_DATE (invalid: empty)
    QString currency;        // "BYR" or "BYN"
    QString standardRate;    // S, with two decimals ("20.00")
    const QList<TReducedRate> *reducedRates = nullptr;
};

// Step 1's finding, which steps 3 reads.
struct TReducedRateFinding {
    bool searched = false; // the book was looked at (a code, a day of acceptance, a rate other than 0)
    bool failed = false;   // the item failed the period check
    QString rate;          // the reduced rate in force on the day, with two decimals; empty: none
};

// The VAT rate R with two decimals ("0.00" when empty); nothing when it is no number.
std::optional<QString> VatRateText(const QString &ndsPerc);

// The checks of one goods item, in their order. Each gives its message, empty
// when the item passes.
QString CheckReducedRatePeriod(const TGoodsFacts &item, const TGoodsDeclaration &decl, TReducedRateFinding *finding);
QString CheckMedicalGoods(const TGoodsFacts &item);
QString CheckGeneralVatRate(const TGoodsFacts &item, const TGoodsDeclaration &decl, const TReducedRateFinding &finding);
QString CheckTransportDocuments(const TGoodsFacts &item);
QString CheckCostFilled(const TGoodsFacts &item);
QString CheckAcceptingDate(const TGoodsFacts &item);
QString CheckCurrencyUnits(const TGoodsFacts &item);
QString CheckAcceptedByDeclarationDate(const TGoodsFacts &item, const TGoodsDeclaration &decl);
QString CheckInvoiceDate(const TGoodsFacts &item, const TGoodsDeclaration &decl);
QString CheckExciseCode(const TGoodsFacts &item);
QString CheckCostNotZero(const TGoodsFacts &item);
QString CheckVatBase(const TGoodsFacts &item, const TGoodsDeclaration &decl);
QString CheckVatSum(const TGoodsFacts &item, const TGoodsDeclaration &decl);
// The dates of the transport documents: none before 01.01.2008 or after the declaration's date.
QString CheckTransportDates(const TGoodsFacts &item, const TGoodsDeclaration &decl);
// The excise base and sum as the item window computes them for the specific
// and the ad valorem rate; the messages of the differences.
QStringList CheckExcise(const TGoodsFacts &item, const TGoodsDeclaration &decl);

// Every message of one item, in the order of the checks.
QStringList CheckGoodsItem(const TGoodsFacts &item, const TGoodsDeclaration &decl);

// ---------------------------------------------------------------- where a message belongs

// The path of an attribute below the declaration record: its XML tag, after
// the tags of the containers above it, each with "[n]" when it is not the
// first of its container ("id_buyer", "sect_3/id_seller_3",
// "contract[2]/id_seller_pril", "commodity[3]/transdocs").
QString FieldPath(const TMnsAttribute &attribute);
// The attribute of a path; a path of one tag without a container is also
// looked for below the record, the first in the document's order (a tag as
// another service may send it). nullptr when there is none.
TMnsAttribute *FindByPath(const TMnsObject &root, const QString &path);
// Puts each message that has a tag on its attribute (several on one joined by
// "\n\r"); the errors of the model are cleared first.
void AttachMessages(TMnsObject &root, const QList<TLogicMessage> &messages);

// ---------------------------------------------------------------- the whole control

class TLogicControl
{
public:
    // The rules are translated and compiled once, here.
    explicit TLogicControl(TCheckContext context);
    ~TLogicControl();
    TLogicControl(const TLogicControl &) = delete;
    TLogicControl &operator=(const TLogicControl &) = delete;

    // The check of a declaration, in this order: the errors of the model
    // cleared; the rules by section; the identification numbers (when every
    // rule passed); the dates of the specifications; the goods. False when any
    // step failed; the messages are appended in the order found.
    bool Run(TMnsObject &root, QList<TLogicMessage> &messages);

    // A rule that failed to compile or to run (an error of the engine, a
    // condition that is no Boolean): the display name of its container and the
    // error. The rule then leaves the result as it was. Without a handler the
    // fault is not reported.
    std::function<void(const QString &container, const QString &error)> OnRuleFault;

    // How many times a rule's condition was evaluated for a row, over every Run.
    quint64 Evaluations() const { return m_evaluations; }

private:
    struct Rule;
    bool runRules(TMnsObject &record, QList<TLogicMessage> &messages);
    bool runRule(const Rule &rule, TMnsAttribute *container, const QString &prefix, QList<TLogicMessage> &messages);
    // The containers a rule of a section runs over, each with its row prefix.
    QList<QPair<TMnsAttribute *, QString>> targetsOf(const QString &section, TMnsObject &record) const;
    // Where a failing row's message goes: the list, with the container or field it belongs to.
    TLogicErrorSink sinkFor(TMnsAttribute *container, QList<TLogicMessage> &out) const;
    bool checkNumbers(const TMnsObject &record, QList<TLogicMessage> &messages) const;
    bool checkSpecificationDates(const TMnsObject &record, QList<TLogicMessage> &messages) const;
    bool checkGoods(const TMnsObject &record, QList<TLogicMessage> &messages) const;

    TCheckContext m_context;
    std::unique_ptr<TParsFunc> m_pars;
    std::vector<Rule> m_rules;
    quint64 m_evaluations = 0;
};

// The rules, rates and units a check needs are the caller's; this runs one
// check with them (the rules compiled for this run).
bool RunLogicControl(TMnsObject &root, const TCheckContext &context, QList<TLogicMessage> &messages);

} // namespace velaris::check
