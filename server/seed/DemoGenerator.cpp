/*
 * Fills the store with demo declarations that are fixed for a given seed. A seeded generator first
 * builds pools of companies: forty per district, registered as taxpayers, plus three hundred
 * foreign ones. For each declaration it then draws the parties, dates, status, registration marks
 * and goods, and writes both a DeclRecord and the matching XML document. Money is kept as integer
 * cents in the declaration's currency, and each commodity's base, VAT and excise are added to the
 * record's totals as it is built. Declarations go in through transactions of up to 1000, after
 * which the mark counters are raised and demo payments are generated.
 */
#include "seed/DemoGenerator.h"
#include "seed/DemoPayments.h"
#include "storage/PaymentStore.h"

#include "seed/Seeder.h"
#include "storage/DeclSave.h"
#include "storage/DeclStore.h"
#include "storage/Db.h"
#include "storage/TaxpayerStore.h"
#include "storage/UserStore.h"

#include "declaration/LogicChecks.h"

#include <QDate>
#include <QRandomGenerator>
#include <pugixml.hpp>
#include <sstream>

namespace velaris::server {

namespace {

// Declarations registered before this day are in currency 974, with per-unit excise scaled by
// 10000; from this day on they use 933. It is also the lower bound for the acceptance dates of
// new-rouble items and for their price-increase period.
const QDate kDenomination(2016, 7, 1);
__extension__ typedef __int128 Wide; // price x rate overflows 64 bits

struct Company {
    QString inn, kpp, name, country, address, chief;
};

struct Goods {
    const char *tnved, *name, *unit;
    int minPriceCents, maxPriceCents; // per unit, contract currency
    int ndsPerc;                      // 20, 10 or 0 (exempt)
    int exciseCentsByn;               // specific excise per unit, new roubles (0: none)
    const char *ndsType;              // "0" the general rules, "1" exempt, "2" medical goods
};

// The foods at the reduced rate carry the heading that the seeded book of
// reduced rates lists: the logic control finds an item's rate by its code as
// written. Medicines take the medical-goods rule, which wants the full code.
const QList<Goods> &goods()
{
    // Items pick a row uniformly. Only the car row has a maximum price above 500000 cents, so only
    // cars get the small quantity limit. The 10% rows carry ndsType "0" or "2", and the single 0%
    // row is the one marked "1".
    static const QList<Goods> list = {
        {"0401", "Молоко питьевое пастеризованное 2,5%", "112", 60, 140, 10, 0, "0"},
        {"0201", "Говядина бескостная охлажденная", "166", 450, 900, 10, 0, "0"},
        {"1001", "Пшеница продовольственная 3 класса", "168", 18000, 26000, 10, 0, "0"},
        {"3004900002", "Лекарственное средство, таблетки", "778", 300, 4500, 10, 0, "2"},
        {"2203000100", "Пиво светлое в бутылках", "112", 70, 180, 20, 41, "0"},
        {"2204219800", "Вино сухое столовое", "112", 300, 1500, 20, 120, "0"},
        {"2208601100", "Водка 40%", "112", 500, 1400, 20, 1470, "0"},
        {"2402209000", "Сигареты с фильтром (тыс. шт.)", "796", 3000, 9000, 20, 3000, "0"},
        {"8471300000", "Ноутбук портативный", "796", 35000, 140000, 20, 0, "0"},
        {"8703231981", "Автомобиль легковой", "796", 900000, 3500000, 20, 0, "0"},
        {"8418102001", "Холодильник бытовой двухкамерный", "796", 25000, 90000, 20, 0, "0"},
        {"6403919800", "Обувь мужская кожаная", "715", 3000, 15000, 20, 0, "0"},
        {"7308909809", "Металлоконструкции строительные", "168", 90000, 180000, 20, 0, "0"},
        {"3923109000", "Ящики пластмассовые", "796", 200, 900, 20, 0, "0"},
        {"4011100003", "Шины для легковых автомобилей", "796", 3500, 14000, 20, 0, "0"},
        {"9403608000", "Мебель офисная деревянная", "839", 8000, 60000, 20, 0, "0"},
        {"0701905000", "Картофель продовольственный", "168", 15000, 30000, 0, 0, "1"},
    };
    return list;
}

// Wraps one seeded QRandomGenerator, so every draw advances the same sequence. The order and
// number of calls therefore decide every later value for a seed.
class Gen
{
public:
    explicit Gen(unsigned seed) : rnd(seed) {}
    QRandomGenerator rnd;
    // Inclusive at both ends: between(1, 9) gives 1 to 9, because bounded(9) gives 0 to 8.
    int between(int lo, int hi) { return lo + int(rnd.bounded(quint32(hi - lo + 1))); }
    // True when a draw of 0 to 99 falls below percent, so chance(85) holds for 85 of the 100
    // values.
    bool chance(int percent) { return int(rnd.bounded(100u)) < percent; }
    // Uniform over the entries. The reference points into the list, so callers that keep a company
    // copy it.
    template <class T> const T &pick(const QList<T> &l) { return l.at(int(rnd.bounded(quint32(l.size())))); }
    // The first digit is first when it is given (0 is allowed, as in the previous mark numbers);
    // otherwise it is 1 to 9, so the result never starts with 0. Later digits are 0 to 9.
    QString digits(int n, int first = -1)
    {
        QString s;
        for (int i = 0; i < n; ++i)
            s += QChar(u'0' + (i == 0 && first >= 0 ? first : (i == 0 ? between(1, 9) : between(0, 9))));
        return s;
    }
};

QString companyName(Gen &g, bool foreign)
{
    static const QStringList forms = {QStringLiteral("ООО"), QStringLiteral("ОАО"), QStringLiteral("ЗАО"), QStringLiteral("ЧУП"), QStringLiteral("СООО")};
    static const QStringList formsRu = {QStringLiteral("ООО"), QStringLiteral("АО"), QStringLiteral("ПАО"), QStringLiteral("ТОО")};
    static const QStringList a = {QStringLiteral("Альфа"), QStringLiteral("Бел"), QStringLiteral("Вектор"), QStringLiteral("Гарант"),
                                  QStringLiteral("Днепр"), QStringLiteral("Евро"), QStringLiteral("Зубр"), QStringLiteral("Интер"),
                                  QStringLiteral("Кристалл"), QStringLiteral("Лидер"), QStringLiteral("Мега"), QStringLiteral("Нёман"),
                                  QStringLiteral("Омега"), QStringLiteral("Полесье"), QStringLiteral("Радуга"), QStringLiteral("Сож"),
                                  QStringLiteral("Техно"), QStringLiteral("Урал"), QStringLiteral("Феникс"), QStringLiteral("Янтарь")};
    static const QStringList b = {QStringLiteral("Трейд"), QStringLiteral("Торг"), QStringLiteral("Пром"), QStringLiteral("Снаб"),
                                  QStringLiteral("Логистик"), QStringLiteral("Импорт"), QStringLiteral("Продукт"), QStringLiteral("Строй"),
                                  QStringLiteral("Агро"), QStringLiteral("Маркет")};
    // A legal form followed by two joined word parts in guillemets; foreign companies take their
    // form from the second list.
    return QStringLiteral("%1 «%2%3»").arg(g.pick(foreign ? formsRu : forms), g.pick(a), g.pick(b));
}

QString address(Gen &g, const QString &country)
{
    static const QStringList by = {QStringLiteral("г. Минск"), QStringLiteral("г. Брест"), QStringLiteral("г. Гомель"), QStringLiteral("г. Гродно"),
                                   QStringLiteral("г. Витебск"), QStringLiteral("г. Могилев"), QStringLiteral("г. Борисов"), QStringLiteral("г. Пинск")};
    static const QStringList ru = {QStringLiteral("г. Москва"), QStringLiteral("г. Смоленск"), QStringLiteral("г. Санкт-Петербург"), QStringLiteral("г. Брянск")};
    static const QStringList kz = {QStringLiteral("г. Алматы"), QStringLiteral("г. Астана"), QStringLiteral("г. Караганда")};
    static const QStringList kg = {QStringLiteral("г. Бишкек"), QStringLiteral("г. Ош")};
    static const QStringList am = {QStringLiteral("г. Ереван"), QStringLiteral("г. Гюмри")};
    static const QStringList streets = {QStringLiteral("ул. Ленина"), QStringLiteral("ул. Советская"), QStringLiteral("пр-т Мира"),
                                        QStringLiteral("ул. Гагарина"), QStringLiteral("ул. Садовая"), QStringLiteral("ул. Заводская")};
    // Any code other than 112, 643, 398 and 417 falls through to the last city list.
    const QStringList &cities = country == QLatin1String("112") ? by : country == QLatin1String("643") ? ru
                              : country == QLatin1String("398") ? kz : country == QLatin1String("417") ? kg : am;
    // The house number is an integer, so it goes through a second arg call and comes out as 1 to
    // 150.
    return QStringLiteral("%1, %2, %3").arg(g.pick(cities), g.pick(streets)).arg(g.between(1, 150));
}

QString personName(Gen &g)
{
    static const QStringList surnames = {QStringLiteral("Ковалев"), QStringLiteral("Новик"), QStringLiteral("Жук"), QStringLiteral("Мельников"),
                                         QStringLiteral("Кравченко"), QStringLiteral("Шевчук"), QStringLiteral("Васильев"), QStringLiteral("Петров"),
                                         QStringLiteral("Романюк"), QStringLiteral("Смирнов"), QStringLiteral("Ткачук"), QStringLiteral("Бондарь")};
    static const QString initials = QStringLiteral("АБВГДЕИКЛМНОПРСТ");
    // Both initials are drawn independently from the same letters, so they may be equal.
    return QStringLiteral("%1 %2. %3.").arg(g.pick(surnames), initials.at(g.between(0, int(initials.size()) - 1)),
                                           initials.at(g.between(0, int(initials.size()) - 1)));
}

// The last digit of a number made its check digit where the logic control
// checks the numbers of the country (the others pass as they are).
QString withCheckDigit(const QString &country, QString number)
{
    // The number is first tried as drawn, then with last digits 0 to 9 in turn, stopping at the
    // first that passes. A number that is valid as drawn is kept unchanged; if no digit passes,
    // the number ends in 9.
    for (int digit = 0; digit <= 9 && !check::ValidPartyNumber(country, number); ++digit)
        number[number.size() - 1] = QChar(u'0' + digit);
    return number;
}

Company belarusian(Gen &g, const QString &district)
{
    // The UNP's first digit is the district code's first digit; a district code that does not
    // start with a digit gives 0 there.
    const int first = district.left(1).toInt();
    // A UNP with its check digit, as the register of taxpayers has it.
    return {BelarusianUnpWithCheckDigit(g.digits(9, first)), {}, companyName(g, false), QStringLiteral("112"),
            address(g, QStringLiteral("112")), {}};
}

Company foreign(Gen &g)
{
    // Code 643 appears three times out of six, so it is drawn about half the time.
    static const QStringList countries = {QStringLiteral("643"), QStringLiteral("643"), QStringLiteral("643"), QStringLiteral("398"),
                                          QStringLiteral("417"), QStringLiteral("051")};
    const QString c = g.pick(countries);
    Company co;
    co.country = c;
    // Each country gets its own length before the check digit is set: 10, 12, 14 or 8 digits. Only
    // 643 gets a KPP, built from the first four digits, which the check digit never changes.
    if (c == QLatin1String("643")) {
        co.inn = g.digits(10);
        co.kpp = co.inn.left(4) + QStringLiteral("01001");
    } else if (c == QLatin1String("398")) {
        co.inn = g.digits(12);
    } else if (c == QLatin1String("417")) {
        co.inn = g.digits(14);
    } else {
        co.inn = g.digits(8);
    }
    co.inn = withCheckDigit(c, co.inn);
    co.name = companyName(g, true);
    co.address = address(g, c);
    return co;
}

// Number text of the declaration format: "." separator, trailing zeros of
// the fraction dropped, at least one fraction digit.
QString xmlNum(qint64 cents)
{
    const bool neg = cents < 0;
    const quint64 a = neg ? quint64(-cents) : quint64(cents);
    QString s = QString::number(a / 100) + QLatin1Char('.');
    const int frac = int(a % 100);
    s += frac % 10 == 0 ? QString::number(frac / 10) : QStringLiteral("%1").arg(frac, 2, 10, QLatin1Char('0'));
    return neg ? QLatin1Char('-') + s : s;
}

QString rateText(const QString &rate)
{
    // "2.5000" becomes "2.5" and "3.0000" becomes "3.0"; text without a dot, such as "25", is
    // returned as it is.
    QString r = rate;
    if (r.contains(QLatin1Char('.'))) {
        while (r.endsWith(QLatin1Char('0')))
            r.chop(1);
        if (r.endsWith(QLatin1Char('.')))
            r += QLatin1Char('0');
    }
    return r;
}

// Rate text to an integer scaled by 10^4.
qint64 rateE4(const QString &rate)
{
    const int dot = int(rate.indexOf(QLatin1Char('.')));
    const QString whole = dot < 0 ? rate : rate.left(dot);
    QString frac = dot < 0 ? QString() : rate.mid(dot + 1);
    // Fraction digits past the fourth are cut off, not rounded: "2.5" gives 25000, "0.12345" gives
    // 1234 and "30" gives 300000.
    frac = frac.leftJustified(4, QLatin1Char('0')).left(4);
    return whole.toLongLong() * 10000 + frac.toLongLong();
}

QString iso(const QDate &d) { return d.toString(Qt::ISODate); }

void attr(pugi::xml_node n, const char *name, const QString &v)
{
    // An empty QString still adds the attribute, with an empty value.
    n.append_attribute(name).set_value(v.toUtf8().constData());
}

// Lookup tables for one run, filled before the first declaration is drawn and read by every batch.
struct Pools {
    QHash<QString, QList<Company>> buyers;  // by district
    QList<Company> foreignCompanies;
    // Holds the first user of the district's inspection whose functions include 2. A district
    // without such a user gives its declarations inspector id 0.
    QHash<QString, qint64> inspectorOf;      // district -> user id
    QHash<QString, QString> inspectorName;
    // Raised once per registered declaration, so registration numbers run 1, 2, 3 within each
    // district in the order they are generated.
    QHash<QString, int> regNum;              // district -> last registration number
};

} // namespace

int generateDemoDeclarations(int count, unsigned seed, bool withDocuments, const std::function<void(int)> &progress)
{
    Gen g(seed);
    // What the logic control asks for beyond the first demo sets (the chiefs'
    // names, the faults of the declarations saved with errors) is drawn apart,
    // so that the values drawn before stay as they were.
    Gen extra(seed ^ 0x9e3779b9u);
    Pools pools;
    const QStringList districts = seededDistricts();
    for (const QString &d : districts) {
        QList<Company> list;
        for (int i = 0; i < 40; ++i) {
            // The buyers come from g, in district order; only the chief's name comes from extra.
            list << belarusian(g, d);
            list.last().chief = personName(extra);
        }
        pools.buyers.insert(d, list);
        for (const UserRecord &u : usersOfInspections({d})) {
            // Later users with function 2 are skipped by the contains check, so the first one
            // found stays.
            if (u.functions.contains(2) && !pools.inspectorOf.contains(d)) {
                pools.inspectorOf.insert(d, u.id);
                pools.inspectorName.insert(d, u.shortName());
            }
        }
    }
    // The demo payers are the register's taxpayers, kept by their districts.
    {
        // All the register inserts share one transaction, committed before any declaration is
        // drawn. The register is filled even when count is zero or negative.
        Transaction tx;
        for (const QString &d : districts)
            for (const Company &c : pools.buyers.value(d))
                addTaxpayer({c.inn, c.country, c.name, c.address, d, QStringLiteral("1")});
        tx.commit();
    }
    for (int i = 0; i < 300; ++i) {
        pools.foreignCompanies << foreign(g);
        pools.foreignCompanies.last().chief = personName(extra);
    }
    // Both lists sum to 100, so each weight is a percentage: status "4" for a quarter of type-1
    // declarations, "9" for 60% of type-2.
    const QList<QPair<int, const char *>> rbStatuses = {{5, "0"}, {20, "1"}, {15, "2"}, {5, "3"}, {25, "4"}, {6, "5"}, {6, "6"},
                                                        {3, "7"}, {3, "14"}, {3, "15"}, {4, "16"}, {3, "17"}, {2, "18"}};
    const QList<QPair<int, const char *>> tsStatuses = {{60, "9"}, {30, "11"}, {10, "12"}};
    // Weighted choice. r is drawn in 0 to total-1, and weights are subtracted until r falls inside
    // one. With the first list, r = 30 passes "0" (30-5=25), passes "1" (25-20=5) and lands on "2"
    // because 5 < 15.
    auto pickStatus = [&](const QList<QPair<int, const char *>> &l) {
        int total = 0;
        for (const auto &p : l)
            total += p.first;
        int r = g.between(0, total - 1);
        for (const auto &p : l) {
            if (r < p.first)
                return QString::fromLatin1(p.second);
            r -= p.first;
        }
        return QString::fromLatin1(l.last().second);
    };
    static const QStringList contractCurrencies = {QStringLiteral("643"), QStringLiteral("643"), QStringLiteral("840"),
                                                   QStringLiteral("978"), QStringLiteral("398")};
    const QDate firstDay(2014, 1, 10);
    const QDate lastDay = qMin(QDate(2026, 11, 30), QDate::currentDate());
    // Registration dates spread over every day from firstDay to lastDay inclusive; lastDay stops
    // at today, so an earlier run has a shorter span.
    const int span = int(firstDay.daysTo(lastDay));

    DeclWriter writer;
    // Read before any declaration of this run is inserted, then passed with the seed to
    // generateDemoPayments.
    const qint64 firstNew = lastDeclarationId();
    int done = 0;
    // A count of 2500 runs as batches of 1000, 1000 and 500, reporting progress 1000, 2000 and
    // 2500.
    while (done < count) {
        Transaction tx;
        const int batch = qMin(1000, count - done);
        for (int n = 0; n < batch; ++n) {
            DeclRecord d;
            const QString district = g.pick(districts);
            d.codeInspection = district;
            // Type 1 (85%) has a foreign seller and the district's company as buyer. Type 2
            // reverses the roles and draws its status from the second list.
            d.srchType = g.chance(85) ? 1 : 2;
            const QDate regDate = firstDay.addDays(g.between(0, span));
            d.p1RegDate = iso(regDate);
            const QDate receipt = regDate.addDays(g.between(0, 10));
            d.receiptDate = iso(receipt);
            // The registration date alone decides old or new roubles for the whole declaration,
            // all its items included.
            const bool old = regDate < kDenomination;
            d.currency = old ? QStringLiteral("974") : QStringLiteral("933");
            // Copied, because seller, buyer and the XML built below refer to these locals.
            const Company local = g.pick(pools.buyers.value(district));
            const Company other = g.pick(pools.foreignCompanies);
            const Company &seller = d.srchType == 1 ? other : local;
            const Company &buyer = d.srchType == 1 ? local : other;
            d.sellerInn = seller.inn;
            d.sellerKpp = seller.kpp;
            d.sellerName = seller.name;
            d.sellerCountry = seller.country;
            d.buyerInn = buyer.inn;
            d.buyerKpp = buyer.kpp;
            d.buyerName = buyer.name;
            d.buyerCountry = buyer.country;
            d.documentNumber = QString::number(g.between(1, 480));
            // The contract year is the registration year or up to two years before it.
            d.contractNum = QStringLiteral("%1/%2").arg(g.between(1, 300)).arg(regDate.year() - g.between(0, 2));
            d.contractDate = iso(regDate.addDays(-g.between(30, 700)));
            d.status = d.srchType == 1 ? pickStatus(rbStatuses) : pickStatus(tsStatuses);
            d.presentType = g.chance(75) ? QStringLiteral("2") : QStringLiteral("1");
            const int reason = g.between(0, 99);
            // Drawn once in 0 to 99: 85 values give "1", 7 give "4", 4 give "5" and 4 give "6".
            // Any reason but "1" also gets a previous mark with a leading zero, dated 20 to 300
            // days before registration.
            d.versionReasonId = reason < 85 ? QStringLiteral("1") : reason < 92 ? QStringLiteral("4") : reason < 96 ? QStringLiteral("5") : QStringLiteral("6");
            if (d.versionReasonId != QLatin1String("1")) {
                d.prevMarkNum = g.digits(7, 0);
                d.prevMarkDate = iso(regDate.addDays(-g.between(20, 300)));
            }
            d.hasSect3 = g.chance(12);
            Company third;
            if (d.hasSect3) {
                third = g.pick(pools.foreignCompanies);
                d.p3SellerInn = third.inn;
            }
            // One declaration in ten gets one or two additional sheets, written out only with
            // documents.
            d.nSheets = g.chance(10) ? g.between(1, 2) : 0;
            g.chance(5); // drawn still, so that the values after it stay as they were
            // Saved with errors: each declaration waiting in status "0" has a
            // fault the logic control reports; every other one passes it.
            enum class Fault { None, NoChief, NoTransportDocuments };
            // The ternary draws from extra only for status "0", so extra advances only on those
            // declarations.
            const Fault fault = d.status != QLatin1String("0") ? Fault::None
                                : extra.chance(50)              ? Fault::NoChief
                                                                : Fault::NoTransportDocuments;
            d.hasErrors = fault != Fault::None;
            d.inspectorId = pools.inspectorOf.value(district, 0);
            static const QStringList registered = {QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"),
                                                   QStringLiteral("7"), QStringLiteral("9"), QStringLiteral("11"), QStringLiteral("12"),
                                                   QStringLiteral("15"), QStringLiteral("17")};
            // The listed statuses get a registration number per district and a date 1 to 10 days
            // after receipt; the others leave the mark number and date empty.
            if (registered.contains(d.status)) {
                const int num = ++pools.regNum[district];
                // Zero-padded to seven digits: the 42nd registration in a district gives
                // "0000042".
                d.p2RegNum = QStringLiteral("%1").arg(num, 7, 10, QLatin1Char('0'));
                const QDate reg = receipt.addDays(g.between(1, 10));
                d.p2RegDate = iso(reg);
                d.p2InspectorName = pools.inspectorName.value(district, QStringLiteral("Дежурный инспектор"));
                // Statuses 15 and 17 are registered without an acceptance date.
                if (d.status != QLatin1String("17") && d.status != QLatin1String("15"))
                    d.acceptDate = iso(reg);
                // Only statuses 4 to 7 carry the name and post of the head of the inspection.
                if (d.status == QLatin1String("4") || d.status == QLatin1String("5") || d.status == QLatin1String("6") || d.status == QLatin1String("7")) {
                    d.p2BossName = QStringLiteral("Савицкий А. Н.");
                    d.p2BossPost = QStringLiteral("Начальник инспекции");
                }
            }
            d.zeroAdmitted = d.status == QLatin1String("11");
            // Only type 2 gets an id in file, six digits.
            d.idInFile = d.srchType == 2 ? QString::number(g.between(100000, 999999)) : QString();

            pugi::xml_document doc;
            pugi::xml_node root = doc.append_child("registry_document");
            attr(root, "format_version", QStringLiteral("2.1.0.0"));
            attr(root, "version_reason_id", d.versionReasonId);
            attr(root, "code_inspection", district);
            attr(root, "decl_num", d.documentNumber);
            attr(root, "decl_date", d.p1RegDate);
            attr(root, "id_seller", seller.inn);
            attr(root, "country_seller", seller.country);
            attr(root, "name_seller", seller.name);
            attr(root, "address_seller", seller.address);
            attr(root, "person_seller", QStringLiteral("false"));
            attr(root, "id_buyer", buyer.inn);
            attr(root, "country_buyer", buyer.country);
            attr(root, "name_buyer", buyer.name);
            attr(root, "address_buyer", buyer.address);
            // Leaving out the buyer's chief is the NoChief fault that the logic control reports.
            if (fault != Fault::NoChief)
                attr(root, "chief_name_buyer", buyer.chief);
            attr(root, "contract_num_1", d.contractNum);
            attr(root, "date_contract_1", d.contractDate);
            attr(root, "present_type", d.presentType);
            if (!d.prevMarkNum.isEmpty()) {
                attr(root, "prev_mark_num", d.prevMarkNum);
                attr(root, "prev_mark_date", d.prevMarkDate);
            }
            // Written for every declaration; empty when the status is not a registered one.
            attr(root, "mark_num", d.p2RegNum);
            attr(root, "mark_date", d.p2RegDate);
            attr(root, "tax_department", district);
            if (d.versionReasonId == QLatin1String("5")) {
                // The price of the earlier declaration raised a month before
                // this one, never across the denomination: the period decides
                // the declaration's currency as the date does.
                QDate period = QDate(regDate.year(), regDate.month(), 1).addMonths(-1);
                if (!old && period < kDenomination)
                    period = kDenomination;
                pugi::xml_node increase = root.append_child("price_increasing");
                attr(increase, "pi_mark_num", d.prevMarkNum);
                attr(increase, "pi_mark_date", d.prevMarkDate);
                attr(increase, "pi_month", QString::number(period.month()));
                attr(increase, "pi_year", QString::number(period.year()));
            }

            // One to five items, all priced in one contract currency drawn once per declaration.
            const int nItems = g.between(1, 5);
            const QString contractCurrency = g.pick(contractCurrencies);
            for (int i = 1; i <= nItems; ++i) {
                const Goods &gd = g.pick(goods());
                // Acceptance falls 0 to 40 days before registration, then is clamped twice, so
                // every item has a rate from seedRate.
                QDate accepted = regDate.addDays(-g.between(0, 40));
                if (!old && accepted < kDenomination)
                    accepted = kDenomination; // no mixed-currency items in the demo
                if (accepted < firstSeededRateDay())
                    accepted = firstSeededRateDay(); // a rate (and its units) for every day of acceptance
                int units = 1;
                // seedRate returns the rate as text and sets units, the number of
                // contract-currency units the rate is for.
                const QString rate = seedRate(contractCurrency, accepted, &units);
                // Only cars exceed 500000 cents, so only they take 1 to 5; every other row takes 1
                // to 400.
                const qint64 qty = g.between(1, gd.maxPriceCents > 500000 ? 5 : 400);
                const qint64 price = qty * g.between(gd.minPriceCents, gd.maxPriceCents);
                // Excise per unit in the declaration's currency (old roubles: x10000).
                const qint64 excise = qty * qint64(gd.exciseCentsByn) * (old ? 10000 : 1);
                // Example: 10000 cents at rate "2.5" for 1 unit gives 10000 x 25000 = 250000000.
                // Division by units happens before any rounding.
                const Wide raw = Wide(price) * rateE4(rate) / units; // cents x 10^4
                qint64 base;
                // Old roubles round half up to whole roubles kept as cents: raw 250600000 gives
                // 251 roubles, so 25100. New roubles round half up to cents: the same raw gives
                // 25060. Excise is added after the conversion and is never converted.
                if (old)
                    base = qint64((raw + 500000) / 1000000) * 100 + excise; // whole roubles
                else
                    base = qint64((raw + 5000) / 10000) + excise;
                // Rounds half up to cents: base 25060 at 20% gives (501200 + 50) / 100 = 5012. Old
                // roubles recompute it rounded to whole roubles: base 25100 gives 5020, then (5020
                // + 50) / 100 x 100 = 5000.
                qint64 nds = (base * gd.ndsPerc + 50) / 100;
                if (old)
                    nds = (base * gd.ndsPerc / 100 + 50) / 100 * 100;
                d.ndsBase += base;
                d.exciseSum += excise;
                d.ndsSum += nds;
                // Any 10% item marks the declaration as using the reduced rate; 0% items only add
                // to the zero base, with no VAT.
                if (gd.ndsPerc == 20) {
                    d.nds20Base += base;
                    d.nds20Sum += nds;
                } else if (gd.ndsPerc == 10) {
                    d.nds10Base += base;
                    d.nds10Sum += nds;
                    d.reducedRate = true;
                } else {
                    d.nds0Base += base;
                }
                // Price without excise in new-rouble cents. Old amounts are divided by 10000 with
                // half-up rounding, so 250000000 becomes 25000.
                const qint64 byn = old ? (base - excise + 5000) / 10000 : base - excise;
                d.price933 += byn;
                // Every item goes into the record, even when the document holds only the first.
                d.items << DeclItemRecord{i, QString::fromLatin1(gd.tnved), QString::fromUtf8(gd.name), iso(accepted),
                                          QString::number(gd.ndsPerc)};
                // Without documents, the skipped XML also skips its draws from g, so later
                // declarations differ from a run with documents.
                if (!withDocuments && i > 1)
                    continue;
                pugi::xml_node c = root.append_child("commodity");
                attr(c, "num", QString::number(i));
                attr(c, "name_goods", QString::fromUtf8(gd.name));
                attr(c, "tnved", QString::fromLatin1(gd.tnved));
                attr(c, "unit", QString::fromLatin1(gd.unit));
                attr(c, "quantity", QString::number(qty));
                attr(c, "comm_price", xmlNum(price));
                attr(c, "currency", contractCurrency);
                attr(c, "rate", rateText(rate));
                attr(c, "invoice_num", QStringLiteral("%1-%2").arg(g.between(1, 9999)).arg(i));
                attr(c, "invoice_date", iso(accepted.addDays(-g.between(0, 5))));
                attr(c, "accepting_date", iso(accepted));
                // Excise attributes are written empty, not left out, for goods without excise.
                attr(c, "excise_base", excise ? QString::number(qty) + QStringLiteral(".0") : QString());
                attr(c, "nds_base", xmlNum(base));
                // The per-unit rate in the declaration's currency, scaled by 10000 for old roubles
                // as above.
                attr(c, "excise_perc_st", excise ? xmlNum(qint64(gd.exciseCentsByn) * (old ? 10000 : 1)) : QString());
                attr(c, "excise_perc_ad", QString());
                attr(c, "nds_perc", QString::number(gd.ndsPerc) + QStringLiteral(".0"));
                attr(c, "excise_sum", excise ? xmlNum(excise) : QString());
                attr(c, "nds_sum", xmlNum(nds));
                attr(c, "excise_type", excise ? QStringLiteral("1") : QString());
                attr(c, "nds_type", QString::fromLatin1(gd.ndsType));
                // Both flags follow the version reason: "5" marks a new price and "6" a return.
                attr(c, "new_price", d.versionReasonId == QLatin1String("5") ? QStringLiteral("1") : QStringLiteral("0"));
                attr(c, "in_return", d.versionReasonId == QLatin1String("6") ? QStringLiteral("1") : QStringLiteral("0"));
                attr(c, "fixed_exs_unit_code", excise ? QString::fromLatin1(gd.unit) : QString());
                // Drawn even when the fault writes no transdocs, so g's sequence does not depend
                // on the fault.
                const int docs = g.between(1, 2);
                // The NoTransportDocuments fault leaves only the first commodity without transport
                // documents.
                for (int t = 0; t < docs && !(fault == Fault::NoTransportDocuments && i == 1); ++t) {
                    pugi::xml_node td = c.append_child("transdocs");
                    attr(td, "transdoc_serie", QStringLiteral("CMR %1").arg(g.between(100000, 999999)));
                    attr(td, "transdoc_date", iso(accepted.addDays(-g.between(0, 3))));
                }
            }
            // Written after the loop because they sum every item, including items not written out
            // as commodities.
            attr(root, "nds_total_sum", xmlNum(d.ndsSum));
            attr(root, "excise_total_sum", xmlNum(d.exciseSum));
            // The third company and p3SellerInn were drawn earlier whatever withDocuments is; only
            // the writing depends on it.
            if (withDocuments && d.hasSect3) {
                g.pick(pools.foreignCompanies); // drawn still, so that the values after it stay as they were
                pugi::xml_node s3 = root.append_child("sect_3");
                attr(s3, "id_seller_3", d.p3SellerInn);
                attr(s3, "name_seller_3", third.name);
                attr(s3, "country_seller_3", third.country);
                attr(s3, "address_seller_3", third.address);
                attr(s3, "type_seller_3", QStringLiteral("1"));
                attr(s3, "id_buyer_3", buyer.inn);
                attr(s3, "name_buyer_3", buyer.name);
                attr(s3, "country_buyer_3", buyer.country);
                attr(s3, "address_buyer_3", buyer.address);
                attr(s3, "type_buyer_3", QStringLiteral("1"));
                attr(s3, "contract_num_3", QStringLiteral("К-%1").arg(g.between(1, 99)));
                attr(s3, "date_contract_3", iso(regDate.addDays(-g.between(60, 400))));
                pugi::xml_node sp = s3.append_child("spec_3");
                attr(sp, "order", QStringLiteral("1"));
                attr(sp, "num_spec", QString::number(g.between(1, 20)));
                attr(sp, "date_spec", iso(regDate.addDays(-g.between(1, 50))));
            }
            if (withDocuments) {
                for (int s = 1; s <= d.nSheets; ++s) {
                    // Each sheet draws its own foreign seller; the buyer stays the declaration's
                    // buyer.
                    const Company sheetSeller = g.pick(pools.foreignCompanies);
                    pugi::xml_node ct = root.append_child("contract");
                    attr(ct, "order_pril", QString::number(s));
                    attr(ct, "type_seller_pril", QStringLiteral("1"));
                    attr(ct, "id_seller_pril", sheetSeller.inn);
                    attr(ct, "name_seller_pril", sheetSeller.name);
                    attr(ct, "country_seller_pril", sheetSeller.country);
                    attr(ct, "address_seller_pril", sheetSeller.address);
                    attr(ct, "type_buyer_pril", QStringLiteral("1"));
                    attr(ct, "id_buyer_pril", buyer.inn);
                    attr(ct, "name_buyer_pril", buyer.name);
                    attr(ct, "country_buyer_pril", buyer.country);
                    attr(ct, "address_buyer_pril", buyer.address);
                    attr(ct, "contract_num_pril", QStringLiteral("%1-Д").arg(g.between(1, 500)));
                    attr(ct, "date_contract_pril", iso(regDate.addDays(-g.between(30, 500))));
                }
            }
            std::ostringstream os;
            // Compact output without an XML declaration; the UTF-8 bytes are read back into the
            // record's QString.
            doc.save(os, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
            d.document = QString::fromStdString(os.str());
            // Nothing in the batch is committed until its last declaration is inserted.
            writer.insert(d);
        }
        tx.commit();
        done += batch;
        if (progress)
            progress(done);
    }
    // The marks handed out by saves go on after the ones made here.
    raiseMarkCounters();
    generateDemoPayments(firstNew, seed);
    // Equals count when count is positive, and 0 otherwise.
    return done;
}

} // namespace velaris::server
