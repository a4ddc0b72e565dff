/*
 * Checks a declaration model for logic faults and puts the resulting messages on its fields.
 * TLogicControl compiles the context's rules once. Run then clears the model's errors and runs
 * those rules over the containers each rule's section names. After that it checks the party
 * numbers (only when every rule passed), the specification dates and the goods items. Each goods
 * item is read into a TGoodsFacts and run through CheckGoodsItem, whose checks share one
 * TReducedRateFinding and the declaration's currency and rates. Each fault becomes a TLogicMessage
 * tagged with a FieldPath, which FindByPath and AttachMessages resolve back to an attribute.
 */
#include "declaration/LogicChecks.h"

#include "common/DateText.h"
#include "common/Numbers.h"
#include "declaration/GoodsArithmetic.h"
#include "declaration/GoodsItems.h"
#include "declaration/MnsDocument.h"
#include "document/MemTable.h"
#include "common/InstallPaths.h"

#include <QDir>
#include <QFile>

#include <pugixml.hpp>

namespace velaris::check {

namespace {

// The lower bound for acceptance, invoice and transport-document dates: an earlier valid date is a
// fault, and a date equal to it passes.
const QDate kEarliestDate(2008, 1, 1);

// The trimmed XML text of the object's attribute with this tag. A missing attribute gives empty
// text, so callers treat "absent" and "blank" alike.
QString valueOf(const TMnsObject &object, const QString &tag)
{
    const TMnsAttribute *a = object.FindByTag(tag);
    return a ? a->GetXmlText().trimmed() : QString();
}

QDate dateOf(const TMnsObject &object, const QString &tag) { return ReadDate(valueOf(object, tag)); }

QString shown(const QDate &date) { return DateString(date, TDateForm::Shown); }

// Empty text is rejected here before ReadNumber sees it, so a blank field never reads as a number.
bool readNumber(const QString &text, long double *value) { return !text.isEmpty() && ReadNumber(text, value); }

// Unreadable or empty text is not zero: only a text that reads as a number equal to 0 counts.
bool isZero(const QString &text)
{
    long double v = 0;
    return readNumber(text, &v) && v == 0;
}

// The message of a value that is no number, for the row it is in.
QString notANumber(const QString &text) { return u'"' + text + QStringLiteral("\" не является числом"); }

// Reads each text into its number; the first that is no number gives its message.
bool readAll(std::initializer_list<std::pair<const QString *, long double *>> values, QString *message)
{
    for (const auto &[text, value] : values) {
        // The pairs are read in order and reading stops at the first failure. Values read before
        // it are already written, and later ones keep their initial values.
        if (!ReadNumber(*text, value)) {
            *message = notANumber(*text);
            return false;
        }
    }
    return true;
}

// Sum of the digits of a number times the weights, modulo 11.
int weightedSum(QStringView digits, std::initializer_list<int> weights)
{
    int sum = 0;
    qsizetype i = 0;
    // Only as many digits as there are weights are read, so the caller must have checked that the
    // text is at least that long and all digits.
    for (int w : weights)
        sum += (digits.at(i++).unicode() - u'0') * w;
    return sum % 11;
}

// Empty text is not all digits, so an empty identification number fails both country checks.
bool allDigits(QStringView text)
{
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return !text.isEmpty();
}

int digitAt(QStringView text, qsizetype i) { return text.at(i).unicode() - u'0'; }

// A null container gives an empty list, so callers can pass the result of FindRec without checking
// it.
QList<TMnsObject *> childrenOf(const TMnsAttribute *container)
{
    QList<TMnsObject *> out;
    if (!container)
        return out;
    for (int i = 0; i < container->ChildObjects().Count(); ++i)
        out.append(container->ChildObjects().Object(i));
    return out;
}

// The transport documents of a goods item, by the tag every item has them
// under (the look-up by control name would upper-case it for every item).
TMnsAttribute *transportDocumentsOf(const TMnsObject &item)
{
    static const QString tag = QStringLiteral("transdocs");
    TMnsAttribute *a = item.FindByTag(tag);
    // When the tag is missing or is not a container, the record found under that name is used
    // instead. Either may be null, and childrenOf accepts null.
    return a && a->IsContainer() ? a : item.FindRec(QStringLiteral("NDS_DECL_ITEM_TRANSP_DOC"));
}

// The facts of the declaration's currency from the record by their tags (a
// look-up by control name would walk every goods item).
goods::TCurrencyFacts currencyFactsOf(const TMnsObject &record)
{
    const TMnsAttribute *increases = record.FindRec(QStringLiteral("NDS_DECL_PRICE_INCREASING"));
    const TMnsObject *increase = increases && increases->ChildObjects().Count() > 0 ? increases->ChildObjects().Object(0) : nullptr;
    auto of = [](const TMnsObject *o, const QString &tag) { return o ? valueOf(*o, tag) : QString(); };
    // Only these control names are answered, each from its tag. The PI_ values come from the first
    // price-increase row, and every other name gives empty text.
    return goods::CurrencyFactsOf([&](const QString &name) -> QString {
        if (name == u"P1_REG_DATE")
            return of(&record, QStringLiteral("decl_date"));
        if (name == u"version_reason_id")
            return of(&record, QStringLiteral("version_reason_id"));
        if (name == u"SOURCE_MARK_DATE")
            return of(&record, QStringLiteral("source_mark_date"));
        if (name == u"PI_MARK_DATE")
            return of(increase, QStringLiteral("pi_mark_date"));
        if (name == u"PI_MONTH")
            return of(increase, QStringLiteral("pi_month"));
        if (name == u"PI_YEAR")
            return of(increase, QStringLiteral("pi_year"));
        return {};
    });
}

// New text is appended to the attribute's existing error with the given separator. The first error
// stands alone.
void appendError(TMnsAttribute *attribute, const QString &text, const QString &separator)
{
    const QString previous = attribute->Error();
    attribute->SetError(previous.isEmpty() ? text : previous + separator + text);
}

} // namespace

// ---------------------------------------------------------------- the books

QList<TReducedRate> ReducedRatesOf(const TMemTable &table)
{
    QList<TReducedRate> out;
    // An inactive table, or one without a "code" or "item" column, gives no rates. Missing date
    // columns leave those dates read from empty text.
    if (!table.Active())
        return out;
    const int code = table.FieldIndex(QStringLiteral("code")), item = table.FieldIndex(QStringLiteral("item"));
    const int from = table.FieldIndex(QStringLiteral("dfrom")), till = table.FieldIndex(QStringLiteral("dto"));
    if (code < 0 || item < 0)
        return out;
    // A column index below zero yields empty text instead of a cell read.
    auto cell = [&table](int row, int field) { return field >= 0 ? table.Cell(row, field).trimmed() : QString(); };
    // Only stored rows are read.
    for (int r = 0; r < table.StoredCount(); ++r)
        out.append({cell(r, code), cell(r, item), ReadDate(cell(r, from)), ReadDate(cell(r, till))});
    return out;
}

QList<TLogicRule> LoadShippedRules(const QString &programFolder)
{
    TMemTable table;
    // The rules come from description/logic.stbl under the shipped data folder.
    table.LoadFromFile(QDir(ShippedDataFolder(programFolder)).filePath(QStringLiteral("description/logic.stbl")));
    return LoadLogicRules(table);
}

QList<TReducedRate> LoadShippedReducedRates(const QString &programFolder)
{
    QList<TReducedRate> out;
    QFile f(QDir(ShippedDataFolder(programFolder)).filePath(QStringLiteral("description/reduced_rate_nds.xml")));
    // A missing file, or one that does not parse as XML, gives an empty list rather than an error.
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QByteArray bytes = f.readAll();
    pugi::xml_document doc;
    if (!doc.load_buffer(bytes.constData(), size_t(bytes.size())))
        return out;
    auto text = [](const pugi::xml_node &row, const char *name) { return QString::fromUtf8(row.attribute(name).value()).trimmed(); };
    // Each "row" element under the document element gives one rate; absent attributes read as
    // empty text.
    for (const pugi::xml_node row : doc.document_element().children("row"))
        out.append({text(row, "code"), text(row, "item"), ReadDate(text(row, "dfrom")), ReadDate(text(row, "dto"))});
    return out;
}

// ---------------------------------------------------------------- identification numbers

bool ValidRussianNumber(QStringView n)
{
    // Non-digit or empty text fails before any length is considered. Lengths other than 10 and 12
    // fail too.
    if (!allDigits(n))
        return false;
    // Ten digits: the weighted sum of the first nine, modulo 11 and then modulo 10, must equal the
    // tenth digit. Example: "1000000002" gives 1×2 = 2, 2 % 11 = 2 and 2 % 10 = 2, which matches
    // the last digit 2.
    if (n.size() == 10)
        return weightedSum(n, {2, 4, 10, 3, 5, 9, 4, 6, 8}) % 10 == digitAt(n, 9);
    // Twelve digits carry two check digits. The first ten digits, weighted, must give the
    // eleventh, and the first eleven digits must give the twelfth.
    if (n.size() == 12)
        return weightedSum(n, {7, 2, 4, 10, 3, 5, 9, 4, 6, 8}) % 10 == digitAt(n, 10)
            && weightedSum(n, {3, 7, 2, 4, 10, 3, 5, 9, 4, 6, 8}) % 10 == digitAt(n, 11);
    return false;
}

bool ValidKyrgyzNumber(QStringView n)
{
    if (n.size() != 14 || !allDigits(n))
        return false;
    // The weight set is chosen by the first digit being '0' or the tenth being '1'. The shifted
    // sets restart at 1 after the weight 10.
    const bool shifted = n.at(0) == u'0' || n.at(9) == u'1';
    int check = shifted ? weightedSum(n, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 2, 3})
                        : weightedSum(n, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    // A first check of 10 is recomputed with weights two higher. If that is 10 again, the check
    // digit is 0.
    if (check == 10) {
        check = shifted ? weightedSum(n, {3, 4, 5, 6, 7, 8, 9, 10, 1, 2, 3, 4, 5})
                        : weightedSum(n, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
        if (check == 10)
            check = 0;
    }
    // The check must equal the fourteenth digit.
    return check == digitAt(n, 13);
}

// Country "643" goes to ValidRussianNumber and "417" to ValidKyrgyzNumber. Any other country,
// including an empty one, accepts every number.
bool ValidPartyNumber(const QString &country, const QString &number)
{
    const QString c = country.trimmed();
    if (c == u"643")
        return ValidRussianNumber(number);
    if (c == u"417")
        return ValidKyrgyzNumber(number);
    return true;
}

// ---------------------------------------------------------------- the goods

std::optional<QString> VatRateText(const QString &ndsPerc)
{
    // Gives a rate as text with at least two decimals, so rates compare as strings. Empty text is
    // rate 0.
    const QString t = ndsPerc.trimmed();
    if (t.isEmpty())
        return QStringLiteral("0.00");
    // Digits with at most two decimals, as rates are written, need no rounding: only the zeros.
    const qsizetype point = t.indexOf(u'.');
    const qsizetype whole = point < 0 ? t.size() : point;
    // Up to 15 integer digits are allowed, with an optional point and at most two decimals; the
    // loop then rejects any non-digit. Example: "20" gives "20." and then "20.00", "007.5" gives
    // "7.5" and then "7.50", and "10." gives "10.00".
    bool plain = whole > 0 && whole <= 15 && (point < 0 || t.size() - point - 1 <= 2);
    for (qsizetype i = 0; plain && i < t.size(); ++i)
        plain = i == point || (t.at(i) >= u'0' && t.at(i) <= u'9');
    if (plain) {
        qsizetype lead = 0;
        // Leading zeros go, but one integer digit always stays, so "0" gives "0.00".
        while (lead + 1 < whole && t.at(lead) == u'0')
            ++lead;
        QString text = t.mid(lead, whole - lead) + u'.' + (point < 0 ? QString() : t.mid(point + 1));
        while (text.size() - text.indexOf(u'.') < 3)
            text += u'0';
        return text;
    }
    // Anything else, such as ".5" or more than two decimals, is read as a number and written by
    // CentsPlain. Text that does not read as a number gives nullopt, which callers treat as an
    // invalid rate.
    long double v = 0;
    if (!ReadNumber(t, &v))
        return std::nullopt;
    return CentsPlain(v);
}

namespace {

// The rate listed for a code in the book, whatever its period; empty when none.
QString listedRate(const TGoodsFacts &item, const TGoodsDeclaration &decl)
{
    if (!decl.reducedRates)
        return {};
    // The first row with the code, compared without case, wins. An unreadable rate gives empty
    // text.
    for (const TReducedRate &r : *decl.reducedRates)
        if (r.code.compare(item.tnved, Qt::CaseInsensitive) == 0)
            return VatRateText(r.rate).value_or(QString());
    return {};
}

bool listed(const TGoodsFacts &item, const TGoodsDeclaration &decl)
{
    if (!decl.reducedRates)
        return false;
    for (const TReducedRate &r : *decl.reducedRates)
        if (r.code.compare(item.tnved, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString rateShouldBe(const QString &rate) { return QStringLiteral("Ставка налога НДС должна быть ") + rate; }

} // namespace

QString CheckReducedRatePeriod(const TGoodsFacts &item, const TGoodsDeclaration &decl, TReducedRateFinding *finding)
{
    *finding = {};
    const std::optional<QString> r = VatRateText(item.ndsPerc);
    // No period check applies when the rate is unreadable, the code is empty, there is no valid
    // acceptance date, the rate is "0.00" or the VAT type is "2". In these cases searched stays
    // false, which CheckGeneralVatRate relies on.
    if (!r || item.tnved.isEmpty() || !item.accepted.isValid() || *r == u"0.00" || item.ndsType == u"2")
        return {};
    // From here on the finding records that a search was made, even when no row matches.
    finding->searched = true;
    // A rate is in force from its first day to its last, both included.
    for (const TReducedRate &row : decl.reducedRates ? *decl.reducedRates : QList<TReducedRate>()) {
        // Rows without a valid start date never match. A row without a valid end date runs on
        // indefinitely.
        if (row.code.compare(item.tnved, Qt::CaseInsensitive) != 0 || !row.from.isValid() || row.from > item.accepted)
            continue;
        if (row.till.isValid() && row.till < item.accepted)
            continue;
        // The first row in force gives the rate and ends the check without a message. Whether the
        // item's rate equals that rate is left to CheckGeneralVatRate.
        finding->rate = VatRateText(row.rate).value_or(QString());
        return {};
    }
    // With no row in force, the standard rate is acceptable. Both sides are in VatRateText form,
    // because checkGoods normalises the standard rate.
    if (*r == decl.standardRate)
        return {};
    // failed makes CheckGeneralVatRate fall back to demanding the standard rate.
    finding->failed = true;
    return QStringLiteral("Дата принятия товара на учет не соответствует периоду действия льготной ставки НДС");
}

QString CheckMedicalGoods(const TGoodsFacts &item)
{
    // Only VAT type "2" is checked here. It needs a 10-character code and a rate of "10.00".
    if (item.ndsType != u"2")
        return {};
    if (item.tnved.size() != 10)
        return QStringLiteral("Код ТНВЕД должен содержать 10 символов.");
    const std::optional<QString> r = VatRateText(item.ndsPerc);
    // An unreadable rate is not reported here; CheckGoodsItem reports it once.
    if (r && *r != u"10.00")
        return QStringLiteral("Ставка налога НДС должна быть 10");
    return {};
}

QString CheckGeneralVatRate(const TGoodsFacts &item, const TGoodsDeclaration &decl, const TReducedRateFinding &finding)
{
    // Only the general order (empty type or "0") is checked.
    if (!item.ndsType.isEmpty() && item.ndsType != u"0")
        return {};
    const std::optional<QString> r = VatRateText(item.ndsPerc);
    if (!r)
        return {};
    // The reduced-rate branch applies only to a listed code whose period search did not fail. For
    // type "0" it is also skipped when the rate already equals the standard rate. Example: with
    // standard "20.00", an empty type, rate "10" and a listed row in force with rate 10, the
    // expected rate is "10.00" and no message results.
    if (!item.tnved.isEmpty() && (item.ndsType.isEmpty() || *r != decl.standardRate) && listed(item, decl) && !finding.failed) {
        // The reduced rate in force on the day of acceptance; without that day
        // (or for a rate of 0) the code's rate; none in force: the standard one.
        const QString expected = !finding.rate.isEmpty() ? finding.rate
                                 : !finding.searched     ? listedRate(item, decl)
                                                         : decl.standardRate;
        return *r == expected ? QString() : rateShouldBe(expected);
    }
    // Unlisted codes, an empty code, a failed period search, and type "0" at the standard rate all
    // come here and must carry the standard rate.
    return *r == decl.standardRate ? QString() : rateShouldBe(decl.standardRate);
}

QString CheckTransportDocuments(const TGoodsFacts &item)
{
    // Counts only document rows with a series or a valid date, as checkGoods sets it.
    return item.transportDocuments == 0 ? QStringLiteral("Не заполнены ТТД") : QString();
}

QString CheckCostFilled(const TGoodsFacts &item)
{
    // An empty cost is a fault. A zero cost is a fault only while a VAT rate is filled;
    // CheckCostNotZero reports zero either way with the same text, which CheckGoodsItem
    // deduplicates.
    if (item.commPrice.isEmpty() || (isZero(item.commPrice) && !item.ndsPerc.isEmpty()))
        return QStringLiteral("Стоимость товара должна быть >0");
    return {};
}

QString CheckAcceptingDate(const TGoodsFacts &item)
{
    if (item.accepted.isValid() && item.accepted < kEarliestDate)
        return QStringLiteral("Дата учета товара должна быть больше либо равна 01.01.2008");
    return {};
}

QString CheckCurrencyUnits(const TGoodsFacts &item)
{
    // Units come from the context's callback, so a lookup that gives nothing reports the item's
    // currency here.
    return item.units.isEmpty() ? QStringLiteral("Не определено количество единиц в курсе валюты ") + item.currency : QString();
}

QString CheckAcceptedByDeclarationDate(const TGoodsFacts &item, const TGoodsDeclaration &decl)
{
    // Without a declaration date every day of acceptance is too late.
    if (item.accepted.isValid() && (!decl.regDate.isValid() || decl.regDate < item.accepted))
        return QStringLiteral("Дата учета товара должна быть не больше даты регистрации заявления ") + shown(decl.regDate);
    return {};
}

QString CheckInvoiceDate(const TGoodsFacts &item, const TGoodsDeclaration &decl)
{
    // An invoice date earlier than the lower bound is always a fault. A later date than the
    // declaration is a fault only when the declaration has a valid date.
    if (item.invoice.isValid() && (item.invoice < kEarliestDate || (decl.regDate.isValid() && item.invoice > decl.regDate)))
        return QStringLiteral("Дата счет-фактуры должна быть больше либо равна 01.01.2008 и не больше даты заявления");
    return {};
}

QString CheckExciseCode(const TGoodsFacts &item)
{
    // A non-zero excise sum needs a commodity code. An unreadable excise sum also counts as
    // non-zero here.
    if (!item.exciseSum.isEmpty() && !isZero(item.exciseSum) && item.tnved.isEmpty())
        return QStringLiteral("Не указан код ТНВЕД.");
    return {};
}

QString CheckCostNotZero(const TGoodsFacts &item)
{
    return !item.commPrice.isEmpty() && isZero(item.commPrice) ? QStringLiteral("Стоимость товара должна быть >0") : QString();
}

QString CheckVatBase(const TGoodsFacts &item, const TGoodsDeclaration &decl)
{
    // The base is checked only when cost, rate, base and units are all filled.
    if (item.commPrice.isEmpty() || item.rate.isEmpty() || item.ndsBase.isEmpty() || item.units.isEmpty())
        return {};
    long double price = 0, rate = 0, units = 0, base = 0, excise = 0;
    QString message;
    if (!readAll({{&item.commPrice, &price}, {&item.rate, &rate}, {&item.units, &units}, {&item.ndsBase, &base}}, &message))
        return message;
    if (!item.exciseSum.isEmpty() && !readAll({{&item.exciseSum, &excise}}, &message))
        return message;
    // Zero units would divide by zero, so they are reported as no number.
    if (units == 0)
        return notANumber(item.units);
    const QDate &d = goods::kDenominationDate;
    // A missing declaration or acceptance date counts as before the denomination date.
    const bool declarationBefore = !decl.regDate.isValid() || decl.regDate < d;
    const bool acceptedBefore = !item.accepted.isValid() || item.accepted < d;
    // Example: cost 100, rate 2.5 and units 1 give 250. With no excise and a declaration before
    // the denomination date, the expected base is RoundWhole(250) = 250.
    long double converted = price * rate / units;
    long double expected = 0;
    if (declarationBefore) {
        expected = RoundWhole(converted + excise);
    } else {
        // In a declaration from the denomination date on, goods accepted before it are converted
        // by the denomination factor before rounding to cents.
        if (acceptedBefore)
            converted *= goods::kDenominationFactor;
        expected = RoundCents(excise + converted);
    }
    // The stored base must equal the rounded value exactly.
    if (base == expected)
        return {};
    // The message names the excise term only when an excise sum is filled.
    return item.exciseSum.isEmpty() ? QStringLiteral("Значение базы НДС п.15 не равно п.6*п.8")
                                    : QStringLiteral("Значение базы НДС п.15 не равно п.6*п.8+п.19");
}

QString CheckVatSum(const TGoodsFacts &item, const TGoodsDeclaration &decl)
{
    if (item.ndsBase.isEmpty() || item.ndsPerc.isEmpty() || item.ndsSum.isEmpty())
        return {};
    long double base = 0, percent = 0, sum = 0;
    QString message;
    if (!readAll({{&item.ndsBase, &base}, {&item.ndsPerc, &percent}, {&item.ndsSum, &sum}}, &message))
        return message;
    // In the item window's order of the factors.
    const long double exact = base * 0.01L * percent;
    // A declaration in "BYR" rounds to whole units; any other currency rounds to cents. Example:
    // base 250 and rate 20 give 250 × 0.01 × 20 = 50.
    const long double expected = decl.currency == u"BYR" ? RoundWhole(exact) : RoundCents(exact);
    return sum == expected ? QString() : QStringLiteral("Значение cуммы НДС п.20 не равно п.15*п.18");
}

QString CheckTransportDates(const TGoodsFacts &item, const TGoodsDeclaration &decl)
{
    // Only valid transport dates reach this list. The first date out of range gives the single
    // message.
    for (const QDate &date : item.transportDates)
        if (date < kEarliestDate || (decl.regDate.isValid() && date > decl.regDate))
            return QStringLiteral("Дата ТТН должна быть больше либо равна 01.01.2008 и не больше даты заявления.");
    return {};
}

QStringList CheckExcise(const TGoodsFacts &item, const TGoodsDeclaration &decl)
{
    QStringList out;
    const goods::TExciseType type = goods::ExciseTypeOf(item.exciseType);
    // A pair differs only when both texts are filled, both read as numbers and the numbers are
    // unequal. A blank or unreadable side is never reported here.
    auto differs = [](const QString &computed, const QString &stored) {
        long double a = 0, b = 0;
        return !computed.isEmpty() && !stored.isEmpty() && ReadNumber(computed, &a) && ReadNumber(stored, &b) && a != b;
    };
    // Types other than Specific and AdValorem are not checked.
    if (type == goods::TExciseType::Specific) {
        // Only the excise base and the per-unit rate are filled, so Recalculate derives the excise
        // from them alone.
        goods::TItemTexts t;
        t.exciseBase = item.exciseBase;
        t.perUnit = item.excisePerUnit;
        goods::Recalculate(t, type, decl.currency, item.denominated);
        if (differs(t.excise, item.exciseSum))
            out << QStringLiteral("Значение cуммы акцизов п.19 не равно п.14*п.16");
    } else if (type == goods::TExciseType::AdValorem) {
        // The ad valorem base is recomputed from cost, rate and units, and compared with the
        // stored base.
        goods::TItemTexts base;
        base.cost = item.commPrice;
        base.rate = item.rate;
        base.units = item.units;
        goods::Recalculate(base, type, decl.currency, item.denominated);
        if (differs(base.exciseBase, item.exciseBase))
            out << QStringLiteral("Значение базы акцизов п.14 не равно п.6*п.8");
        // The sum from the base as it stands, without the cost.
        goods::TItemTexts sum;
        // Using the stored base keeps a wrong base from also being reported as a wrong sum.
        sum.exciseBase = item.exciseBase;
        sum.percent = item.excisePercent;
        goods::Recalculate(sum, type, decl.currency, item.denominated);
        if (differs(sum.excise, item.exciseSum))
            out << QStringLiteral("Значение cуммы акцизов п.19 не равно п.14*п.17");
    }
    return out;
}

QStringList CheckGoodsItem(const TGoodsFacts &item, const TGoodsDeclaration &decl)
{
    QStringList out;
    // Messages keep the order of the checks below. Each text appears once.
    auto add = [&out](const QString &message) {
        // The zero cost is one fault, however many checks see it.
        if (!message.isEmpty() && !out.contains(message))
            out << message;
    };
    // One finding is shared: the period check fills it and the general-rate check reads it, so
    // their order matters.
    if (VatRateText(item.ndsPerc)) {
        TReducedRateFinding finding;
        add(CheckReducedRatePeriod(item, decl, &finding));
        add(CheckMedicalGoods(item));
        add(CheckGeneralVatRate(item, decl, finding));
    } else {
        // An unreadable rate skips all three rate checks and is reported once with the text as
        // written.
        out << QStringLiteral("Неверное значение ставки налога НДС п.18: ") + item.ndsPerc;
    }
    add(CheckTransportDocuments(item));
    add(CheckCostFilled(item));
    add(CheckAcceptingDate(item));
    add(CheckCurrencyUnits(item));
    add(CheckAcceptedByDeclarationDate(item, decl));
    add(CheckInvoiceDate(item, decl));
    add(CheckExciseCode(item));
    add(CheckCostNotZero(item));
    add(CheckVatBase(item, decl));
    add(CheckVatSum(item, decl));
    add(CheckTransportDates(item, decl));
    for (const QString &m : CheckExcise(item, decl))
        add(m);
    return out;
}

// ---------------------------------------------------------------- where a message belongs

QString FieldPath(const TMnsAttribute &attribute)
{
    // The path starts at the attribute's tag and prepends a segment for each container above it.
    // The first row of a container adds its bare tag and later rows add "[n]" counted from 1.
    // Example: a field of the second goods row gives "container[2]/field", and one of the first
    // row gives "container/field".
    QStringList segments{attribute.XmlTag()};
    for (const TMnsObject *o = attribute.ParentObject(); o;) {
        const TMnsAttribute *container = o->ParentAttribute();
        // The declaration record is the container's only child under the root.
        if (!container || !container->ParentObject() || !container->ParentObject()->ParentAttribute())
            break;
        // The row's position in its container; FindByPath reads a missing index as row 1.
        const int index = o->OrderNum();
        segments.prepend(index > 0 ? container->XmlTag() + u'[' + QString::number(index + 1) + u']' : container->XmlTag());
        o = container->ParentObject();
    }
    return segments.join(u'/');
}

namespace {

// A depth-first search: the object's own attributes first, then every row of each container in
// order. The first match wins; none gives nullptr.
TMnsAttribute *findDeep(const TMnsObject &object, const QString &tag)
{
    if (TMnsAttribute *a = object.FindByTag(tag))
        return a;
    for (qsizetype i = 0; i < object.AttributeCount(); ++i) {
        const TMnsAttribute *a = object.Attribute(i);
        if (!a->IsContainer())
            continue;
        for (int r = 0; r < a->ChildObjects().Count(); ++r)
            if (TMnsAttribute *found = findDeep(*a->ChildObjects().Object(r), tag))
                return found;
    }
    return nullptr;
}

} // namespace

TMnsAttribute *FindByPath(const TMnsObject &root, const QString &path)
{
    // Paths are resolved from the declaration record, the same level where FieldPath stops.
    const TMnsObject *object = goods::DeclarationRecord(root);
    const QStringList segments = path.trimmed().split(u'/');
    if (!object || segments.isEmpty() || segments.first().isEmpty())
        return nullptr;
    for (qsizetype s = 0; s < segments.size(); ++s) {
        QString name = segments.at(s).trimmed();
        int index = 1;
        // An index must be a whole number of at least 1; anything else makes the path
        // unresolvable. On the last segment the index is checked but not used.
        if (const qsizetype open = name.indexOf(u'['); open > 0 && name.endsWith(u']')) {
            bool ok = false;
            index = name.mid(open + 1, name.size() - open - 2).toInt(&ok);
            if (!ok || index < 1)
                return nullptr;
            name.truncate(open);
        }
        TMnsAttribute *a = object->FindByTag(name);
        if (s == segments.size() - 1) {
            // A single-segment path not found on the record itself is searched for through every
            // container below it.
            if (!a && segments.size() == 1)
                return findDeep(*object, name);
            return a;
        }
        // Every segment before the last must name a container with at least that many rows.
        if (!a || !a->IsContainer() || index > a->ChildObjects().Count())
            return nullptr;
        object = a->ChildObjects().Object(index - 1);
    }
    return nullptr;
}

void AttachMessages(TMnsObject &root, const QList<TLogicMessage> &messages)
{
    // Earlier errors are cleared first, so the model carries exactly these messages.
    root.ClearErrors();
    // Messages with no tag, or whose path does not resolve, are not attached.
    for (const TLogicMessage &m : messages)
        if (TMnsAttribute *a = m.tag.isEmpty() ? nullptr : FindByPath(root, m.tag))
            appendError(a, m.message, QStringLiteral("\n\r"));
}

// ---------------------------------------------------------------- the whole control

struct TLogicControl::Rule {
    QString section;
    TCompiledRule compiled;
    QString fault;            // why it did not compile
    bool independent = false; // may run row by row with its neighbours
};

// Constructing the control compiles the rules once; Run can then be repeated with the same
// compiled rules.
TLogicControl::TLogicControl(TCheckContext context) : m_context(std::move(context)), m_pars(std::make_unique<TParsFunc>())
{
    // A wrong number of parameters is an error of the rule like any other.
    m_pars->LPars().OnNumParameterError = nullptr;
    // A blank standard rate becomes "20". checkGoods normalises it again through VatRateText.
    if (m_context.standardVatRate.trimmed().isEmpty())
        m_context.standardVatRate = QStringLiteral("20");
    m_rules.reserve(size_t(m_context.rules.size()));
    for (const TLogicRule &r : m_context.rules) {
        Rule rule;
        // Sections are trimmed and lower-cased to match the names targetsOf compares.
        rule.section = r.Section.trimmed().toLower();
        try {
            rule.compiled = m_pars->CompileRule(r);
            rule.independent = TParsFunc::Independent(rule.compiled);
        } catch (const EEngineError &e) {
            rule.compiled.rule = r;
            rule.fault = e.message();
        }
        m_rules.push_back(std::move(rule));
    }
}

TLogicControl::~TLogicControl() = default;

TLogicErrorSink TLogicControl::sinkFor(TMnsAttribute *container, QList<TLogicMessage> &out) const
{
    // For a table container every message is tagged with the container's own path. For others the
    // message is tagged with the path of the attribute the parser last found, or with nothing.
    const bool table = container->AttrType() == TAttrType::atRecTable;
    // The container's path once it has a message (most rows of most containers have none).
    auto containerPath = std::make_shared<QString>();
    // The sink copies the shared path pointer, so the path computed for one message is reused by
    // every later message of the same container. out must outlive the sink's use.
    return [this, table, container, containerPath, &out](const QString &text, bool critical) {
        TLogicMessage m;
        m.message = text;
        m.critical = critical;
        // FoundAttribute is read when the message is raised, so it names the field the rule was on
        // at that moment.
        const auto *field = dynamic_cast<const TMnsAttribute *>(m_pars->FoundAttribute);
        if (table && containerPath->isEmpty())
            *containerPath = FieldPath(*container);
        m.tag = table ? *containerPath : field ? FieldPath(*field) : QString();
        // The text of the found field goes with the message as its value.
        if (field)
            m.value = field->GetText();
        out.append(m);
    };
}

bool TLogicControl::runRule(const Rule &rule, TMnsAttribute *container, const QString &prefix, QList<TLogicMessage> &messages)
{
    // A missing container or a rule that did not compile counts as passed.
    if (!container)
        return true;
    if (!rule.fault.isEmpty()) {
        if (OnRuleFault)
            OnRuleFault(container->DisplayName(), rule.fault);
        return true;
    }
    // The counter grows by the container's rows whether or not the rule then succeeds.
    m_evaluations += quint64(container->ChildCount());
    QList<TLogicMessage> found;
    try {
        // Messages are collected apart and added only when the rule ran to the end. An engine
        // error discards them, reports the fault and counts as passed.
        const bool passed = m_pars->RunRule(rule.compiled, container, prefix, sinkFor(container, found));
        messages.append(found);
        return passed;
    } catch (const EEngineError &e) {
        if (OnRuleFault)
            OnRuleFault(container->DisplayName(), e.message());
        return true;
    }
}

QList<QPair<TMnsAttribute *, QString>> TLogicControl::targetsOf(const QString &section, TMnsObject &record) const
{
    QList<QPair<TMnsAttribute *, QString>> out;
    auto add = [&out](TMnsAttribute *container, const QString &prefix = {}) {
        if (container)
            out.append({container, prefix});
    };
    if (section == u"declaration") {
        // Declaration rules run over the container that holds the record itself.
        add(record.ParentAttribute());
    } else if (section == u"commodity") {
        add(record.FindRec(QStringLiteral("NDS_DECLARATION_ITEM")));
    } else if (section == u"contract") {
        add(record.FindRec(QStringLiteral("NDS_DECLARATION_ADD")));
    } else if (section == u"sect_3") {
        add(record.FindRec(QStringLiteral("NDS_DECL_PART_3")));
    } else if (section == u"price_increasing") {
        add(record.FindRec(QStringLiteral("NDS_DECL_PRICE_INCREASING")));
    } else if (section == u"transdocs") {
        // The item's number is the rows' prefix: the first document of the second item is row 2.1.
        const QList<TMnsObject *> items = childrenOf(record.FindRec(QStringLiteral("NDS_DECLARATION_ITEM")));
        // Each item's transport-document container is a separate target, prefixed with the item's
        // number counted from 1.
        for (qsizetype i = 0; i < items.size(); ++i)
            add(transportDocumentsOf(*items.at(i)), QString::number(i + 1));
    } else if (section == u"specification") {
        // Specification rules run over several containers: the two record-level ones, then one per
        // part-3 row and one per sheet, in that order.
        add(record.FindRec(QStringLiteral("SPEC_5")));
        add(record.FindRec(QStringLiteral("SPEC_7")));
        for (TMnsObject *part : childrenOf(record.FindRec(QStringLiteral("NDS_DECL_PART_3"))))
            add(part->FindRec(QStringLiteral("SPEC_3")));
        for (TMnsObject *sheet : childrenOf(record.FindRec(QStringLiteral("NDS_DECLARATION_ADD"))))
            add(sheet->FindRec(QStringLiteral("SPEC_ADD")));
    }
    // A rule of any other section has no container: it passes.
    return out;
}

bool TLogicControl::runRules(TMnsObject &record, QList<TLogicMessage> &messages)
{
    bool passed = true;
    for (size_t i = 0; i < m_rules.size();) {
        // Neighbouring rules of one section that stand on their own go over
        // the rows together; their messages still come rule after rule.
        size_t j = i + 1;
        // Only compiled, independent rules with the same section join a group. Example: A and B
        // independent in "commodity" followed by C, which is not independent, run as the group A
        // and B and then C alone.
        if (m_rules[i].fault.isEmpty() && m_rules[i].independent)
            while (j < m_rules.size() && m_rules[j].section == m_rules[i].section && m_rules[j].fault.isEmpty() && m_rules[j].independent)
                ++j;
        const QList<QPair<TMnsAttribute *, QString>> targets = targetsOf(m_rules[i].section, record);
        // A single rule goes through runRule, which reports its faults at once.
        if (j - i == 1) {
            for (const auto &[container, prefix] : targets)
                passed &= runRule(m_rules[i], container, prefix, messages);
            i = j;
            continue;
        }
        std::vector<const TCompiledRule *> group;
        for (size_t r = i; r < j; ++r)
            group.push_back(&m_rules[r].compiled);
        // Messages and faults are gathered per rule across all targets, so the output still
        // follows rule order, not container order.
        std::vector<QList<TLogicMessage>> found(group.size());
        std::vector<QList<QPair<QString, QString>>> faults(group.size());
        for (const auto &[container, prefix] : targets) {
            std::vector<TLogicErrorSink> sinks;
            for (size_t r = 0; r < group.size(); ++r)
                sinks.push_back(sinkFor(container, found[r]));
            std::vector<QString> errors;
            const std::vector<bool> results = m_pars->RunRules(group, container, prefix, sinks, &errors);
            m_evaluations += quint64(container->ChildCount()) * group.size();
            // A rule that faulted on a container has its result there ignored; it neither passes
            // nor fails that container.
            for (size_t r = 0; r < group.size(); ++r) {
                if (!errors[r].isEmpty())
                    faults[r].append({container->DisplayName(), errors[r]});
                else
                    passed &= results[r];
            }
        }
        // Faults are reported only after every target has run.
        for (size_t r = 0; r < group.size(); ++r) {
            for (const auto &[container, error] : faults[r])
                if (OnRuleFault)
                    OnRuleFault(container, error);
            messages.append(found[r]);
        }
        i = j;
    }
    return passed;
}

bool TLogicControl::checkNumbers(const TMnsObject &record, QList<TLogicMessage> &messages) const
{
    bool passed = true;
    const QString person = valueOf(record, QStringLiteral("person_seller"));
    // The seller is a person when person_seller is "1" or "true" in any case.
    const bool sellerIsPerson = person == u"1" || person.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    auto check = [&](const TMnsObject &o, const QString &countryTag, const QString &numberTag, const char *text,
                     bool seller) {
        const QString number = valueOf(o, numberTag);
        // Only a person seller may leave the number empty, and only where the check is marked as a
        // seller check. The sheet seller check is not marked, so an empty number there is checked.
        if (number.isEmpty() && seller && sellerIsPerson)
            return;
        // The number is accepted by ValidPartyNumber, so countries other than the two checked
        // always pass.
        if (ValidPartyNumber(valueOf(o, countryTag), number))
            return;
        passed = false;
        TLogicMessage m;
        // These messages carry no tag, so AttachMessages cannot place them on a field.
        m.message = QString::fromUtf8(text) + QStringLiteral(" (") + number + QStringLiteral(").");
        m.value = number;
        messages.append(m);
    };
    check(record, QStringLiteral("country_seller"), QStringLiteral("id_seller"), "Неверный ИНН продавца для страны", true);
    check(record, QStringLiteral("country_buyer"), QStringLiteral("id_buyer"), "Неверный ИНН покупателя для страны", false);
    for (const TMnsObject *part : childrenOf(record.FindRec(QStringLiteral("NDS_DECL_PART_3")))) {
        check(*part, QStringLiteral("country_seller_3"), QStringLiteral("id_seller_3"),
              "Неверный ИНН продавца для страны в 3 разделе", true);
        check(*part, QStringLiteral("country_buyer_3"), QStringLiteral("id_buyer_3"),
              "Неверный ИНН покупателя для страны в 3 разделе", false);
    }
    for (const TMnsObject *sheet : childrenOf(record.FindRec(QStringLiteral("NDS_DECLARATION_ADD")))) {
        check(*sheet, QStringLiteral("country_seller_pril"), QStringLiteral("id_seller_pril"),
              "Неверный ИНН продавца для страны в приложении", false);
        check(*sheet, QStringLiteral("country_buyer_pril"), QStringLiteral("id_buyer_pril"),
              "Неверный ИНН покупателя для страны в приложении", false);
    }
    return passed;
}

bool TLogicControl::checkSpecificationDates(const TMnsObject &record, QList<TLogicMessage> &messages) const
{
    const QDate contract = dateOf(record, QStringLiteral("date_contract_1"));
    TMnsAttribute *schedules = record.FindRec(QStringLiteral("SPEC_5"));
    // Without a valid contract date or the schedule container there is nothing to compare, and the
    // check passes.
    if (!contract.isValid() || !schedules)
        return true;
    bool passed = true;
    const QList<TMnsObject *> rows = childrenOf(schedules);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QDate date = dateOf(*rows.at(i), QStringLiteral("date_spec"));
        // Rows without a valid date, or dated on or after the contract, pass.
        if (!date.isValid() || date >= contract)
            continue;
        passed = false;
        TLogicMessage m;
        m.message = QStringLiteral("Строка ") + QString::number(i + 1)
            + QStringLiteral(": Дата спецификации не должна быть меньше даты договора раздела 1");
        // The message is tagged with the schedule container. The row number counts from 1 within
        // the text.
        m.tag = FieldPath(*schedules);
        m.value = shown(date);
        // The error goes straight onto the container, here with "\r\n" between messages.
        appendError(schedules, m.message, QStringLiteral("\r\n"));
        messages.append(m);
    }
    return passed;
}

bool TLogicControl::checkGoods(const TMnsObject &record, QList<TLogicMessage> &messages) const
{
    TMnsAttribute *goods = record.FindRec(QStringLiteral("NDS_DECLARATION_ITEM"));
    // Without a goods container the messages are tagged "commodity".
    const QString tag = goods ? FieldPath(*goods) : QStringLiteral("commodity");
    const QList<TMnsObject *> items = childrenOf(goods);
    // No goods rows is a single fault. It is put on the container when one exists, and the check
    // fails.
    if (items.isEmpty()) {
        const QString text = QStringLiteral("Товары : отсутствуют сведения");
        if (goods)
            appendError(goods, text, QStringLiteral("\n\r"));
        messages.append({text, tag, {}, false});
        return false;
    }
    // The currency facts come from record-level tags only; each item's own acceptance date then
    // decides its denomination.
    const goods::TCurrencyFacts facts = currencyFactsOf(record);
    TGoodsDeclaration decl;
    decl.regDate = dateOf(record, QStringLiteral("decl_date"));
    decl.currency = goods::DeclarationCurrency(facts);
    // The standard rate is normalised like the item rates so that the string comparisons in the
    // checks hold. An unreadable one becomes "20.00".
    decl.standardRate = VatRateText(m_context.standardVatRate).value_or(QStringLiteral("20.00"));
    decl.reducedRates = &m_context.reducedRates;
    bool passed = true;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const TMnsObject &o = *items.at(i);
        TGoodsFacts item;
        item.tnved = valueOf(o, QStringLiteral("tnved"));
        item.ndsType = valueOf(o, QStringLiteral("nds_type"));
        item.ndsPerc = valueOf(o, QStringLiteral("nds_perc"));
        item.commPrice = valueOf(o, QStringLiteral("comm_price"));
        item.currency = valueOf(o, QStringLiteral("currency"));
        item.rate = valueOf(o, QStringLiteral("rate"));
        item.ndsBase = valueOf(o, QStringLiteral("nds_base"));
        item.ndsSum = valueOf(o, QStringLiteral("nds_sum"));
        item.exciseSum = valueOf(o, QStringLiteral("excise_sum"));
        item.exciseBase = valueOf(o, QStringLiteral("excise_base"));
        item.excisePerUnit = valueOf(o, QStringLiteral("excise_perc_st"));
        item.excisePercent = valueOf(o, QStringLiteral("excise_perc_ad"));
        item.exciseType = valueOf(o, QStringLiteral("excise_type"));
        item.accepted = dateOf(o, QStringLiteral("accepting_date"));
        item.invoice = dateOf(o, QStringLiteral("invoice_date"));
        for (const TMnsObject *doc : childrenOf(transportDocumentsOf(o))) {
            const QString serie = valueOf(*doc, QStringLiteral("transdoc_serie"));
            const QDate date = dateOf(*doc, QStringLiteral("transdoc_date"));
            // A document row counts when it has a series or a valid date. Only valid dates are
            // collected for the date check.
            if (!serie.isEmpty() || date.isValid())
                ++item.transportDocuments;
            if (date.isValid())
                item.transportDates << date;
        }
        // Without a units callback the units stay empty, and CheckCurrencyUnits reports each item.
        if (m_context.currencyUnits)
            item.units = m_context.currencyUnits(item.currency, item.accepted).trimmed();
        item.denominated = goods::IsDenominated(facts, item.accepted);

        const QStringList found = CheckGoodsItem(item, decl);
        if (found.isEmpty())
            continue;
        passed = false;
        // Rows are numbered from 1. Each message goes both onto the goods container and into the
        // list, prefixed for the grid's row.
        const QString row = QStringLiteral("Строка ") + QString::number(i + 1) + QStringLiteral(": ");
        for (const QString &message : found) {
            appendError(goods, row + message, QStringLiteral("\n\r"));
            messages.append({QStringLiteral("Товары ") + row + message, tag, {}, false});
        }
    }
    return passed;
}

bool TLogicControl::Run(TMnsObject &root, QList<TLogicMessage> &messages)
{
    // Errors are cleared before any check, so the errors that the specification and goods checks
    // put on attributes are the only ones left after the run.
    root.ClearErrors();
    TMnsObject *record = goods::DeclarationRecord(root);
    // A model without a declaration record fails with the same message an empty goods list gives.
    if (!record) {
        messages.append({QStringLiteral("Товары : отсутствуют сведения"), QStringLiteral("commodity"), {}, false});
        return false;
    }
    // The rules run first; number checks follow only if every rule passed.
    bool passed = runRules(*record, messages);
    // The numbers are looked at once the rules are kept.
    if (passed)
        passed = checkNumbers(*record, messages);
    // The specification and goods checks run whatever the rules gave, and each failure lowers the
    // result.
    passed &= checkSpecificationDates(*record, messages);
    passed &= checkGoods(*record, messages);
    return passed;
}

bool RunLogicControl(TMnsObject &root, const TCheckContext &context, QList<TLogicMessage> &messages)
{
    // The rules are compiled afresh on each call; keep a TLogicControl to run repeatedly without
    // recompiling.
    TLogicControl control(context);
    return control.Run(root, messages);
}

} // namespace velaris::check
