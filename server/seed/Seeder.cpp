/*
 * Fills a new or partly filled database with its base data: settings, inspections with groups and
 * functions, users, classifiers, currency rates, the declaration descriptor and a few unreliable
 * payers. seedBaseData runs these steps in a fixed order. Each step first checks what is already
 * stored and leaves it as it is, so running again adds only what is missing. Rates come from
 * deterministic curves in seedRate, evaluated for every day from firstSeededRateDay to 30 days
 * ahead. Passwords generated for new users are collected in SeedResult, and writePasswordFile
 * appends them to a file.
 */
#include "seed/Seeder.h"
#include "storage/FileChecksStore.h"

#include "Passwords.h"
#include "common/InstallPaths.h"
#include "document/MemTable.h"
#include "seed/IsoCodes.h"
#include "storage/Classifiers.h"
#include "storage/Db.h"
#include "storage/MiscStore.h"
#include "storage/UserStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QDate>
#include <QtMath>

namespace velaris::server {

namespace {

// A fixed inspection row. The pattern of its code decides its parent and area in seedInspections.
struct Insp {
    const char *code, *name, *address;
};

// Built on the first call and shared afterwards; seedInspections and seededDistricts both read it.
const QList<Insp> &inspectionList()
{
    static const QList<Insp> list = {
        {"001", "Министерство по налогам и сборам", "г. Минск, ул. Советская, 9"},
        {"100", "Инспекция МНС по Брестской области", "г. Брест, ул. Ленина, 11"},
        {"101", "Инспекция МНС по Ленинскому району г. Бреста", "г. Брест, ул. Советская, 48"},
        {"102", "Инспекция МНС по г. Барановичи", "г. Барановичи, ул. Брестская, 7"},
        {"103", "Инспекция МНС по г. Пинску", "г. Пинск, ул. Первомайская, 12"},
        {"200", "Инспекция МНС по Витебской области", "г. Витебск, ул. Гоголя, 4"},
        {"201", "Инспекция МНС по Первомайскому району г. Витебска", "г. Витебск, пр-т Строителей, 15"},
        {"202", "Инспекция МНС по г. Полоцку", "г. Полоцк, ул. Замковая, 3"},
        {"300", "Инспекция МНС по Гомельской области", "г. Гомель, ул. Кирова, 5"},
        {"301", "Инспекция МНС по Советскому району г. Гомеля", "г. Гомель, пр-т Речицкий, 20"},
        {"302", "Инспекция МНС по г. Мозырю", "г. Мозырь, ул. Ленинская, 30"},
        {"400", "Инспекция МНС по Гродненской области", "г. Гродно, ул. Ожешко, 3"},
        {"401", "Инспекция МНС по Ленинскому району г. Гродно", "г. Гродно, ул. Горького, 76"},
        {"402", "Инспекция МНС по г. Лиде", "г. Лида, ул. Советская, 23"},
        {"500", "Инспекция МНС по г. Минску", "г. Минск, пр-т Независимости, 44"},
        {"501", "Инспекция МНС по Фрунзенскому району г. Минска", "г. Минск, ул. Кальварийская, 25"},
        {"502", "Инспекция МНС по Московскому району г. Минска", "г. Минск, пр-т Дзержинского, 19"},
        {"503", "Инспекция МНС по Советскому району г. Минска", "г. Минск, ул. Кульман, 14"},
        {"600", "Инспекция МНС по Минской области", "г. Минск, ул. Захарова, 21"},
        {"601", "Инспекция МНС по г. Борисову", "г. Борисов, ул. Гагарина, 35"},
        {"602", "Инспекция МНС по г. Солигорску", "г. Солигорск, ул. Козлова, 10"},
        {"700", "Инспекция МНС по Могилевской области", "г. Могилев, ул. Первомайская, 28"},
        {"701", "Инспекция МНС по Ленинскому району г. Могилева", "г. Могилев, пр-т Мира, 6"},
        {"702", "Инспекция МНС по г. Бобруйску", "г. Бобруйск, ул. Социалистическая, 67"},
    };
    return list;
}

// Function ids with their names. The ids in seedUsers' function lists are all taken from this
// list.
const QList<QPair<int, const char *>> &functionNames()
{
    static const QList<QPair<int, const char *>> list = {
        {2, "Функция редактирования заявлений"},
        {5, "Функция создания пользователей"},
        {6, "Отсылка заявлений в ТС"},
        {8, "Функция загрузки платежей"},
        {9, "Функция акцептирования заявлений без платежей"},
        {10, "Работа с заявлениями всей инспекции"},
        {11, "Перенаправление заявлений в другую инспекцию"},
        {12, "Выполнение отчетов"},
        {14, "Отзыв заявления из ТС"},
        {15, "Только просмотр заявлений (запрет редактирования и отзыва)"},
        {16, "Просмотр аудита"},
        {17, "Принятие к нулевой ставке заявлений с ошибками"},
        {18, "Функция акцептирования заявлений руководителем"},
        {20, "Функция редактирование справочника льготных ставок НДС"},
    };
    return list;
}

// A demo user. group is one of the group ids seeded in seedInspections, inspection is an
// inspection code from inspectionList, and functions holds ids from functionNames.
struct SeedUser {
    const char *login, *surname, *name, *secondName, *post, *inspection;
    int group;
    QList<int> functions;
};

const QList<SeedUser> &seedUsers()
{
    static const QList<SeedUser> list = {
        {"inspector", "Ковалёва", "Ирина", "Петровна", "Главный государственный налоговый инспектор", "101", 1, {2, 8, 11, 12}},
        {"chief", "Савицкий", "Андрей", "Николаевич", "Начальник управления", "101", 2, {2, 9, 10, 11, 12, 16, 18}},
        {"viewer", "Лапицкая", "Ольга", "Сергеевна", "Старший государственный налоговый инспектор", "101", 4, {15}},
        {"inspector2", "Жук", "Дмитрий", "Александрович", "Государственный налоговый инспектор", "501", 1, {2, 8, 12}},
        {"region", "Мельник", "Татьяна", "Ивановна", "Заместитель начальника инспекции", "100", 2, {12, 16}},
        {"admin", "Гончаров", "Сергей", "Викторович", "Администратор системы", "001", 3, {5, 12, 16, 20}},
        {"exchange", "Новик", "Елена", "Михайловна", "Ведущий специалист по обмену", "001", 5, {6, 14, 12}},
        {"admin2", "Романюк", "Павел", "Игоревич", "Администратор инспекции", "501", 3, {5, 12}},
    };
    return list;
}

// Dereferences the result of findClassif, so serverName must name a known classifier.
bool empty(const char *serverName)
{
    return classifRowCount(*findClassif(QLatin1String(serverName))) == 0;
}

// Writes rows only into an empty classifier, so a classifier that already holds rows keeps them
// untouched.
void fill(const char *serverName, const std::vector<ClassifRow> &rows)
{
    if (empty(serverName))
        replaceClassifRows(*findClassif(QLatin1String(serverName)), rows);
}

// Each key is written only when setting() gives a false value for it, so a value already stored,
// such as one changed later, is kept.
void seedSettings()
{
    const QList<QPair<const char *, const char *>> defaults = {
        {"22", "1"},            // a declaration file with a wrong checksum is refused
        {"42", "1"},            // no download of bank payments before a payment file
        {"43", "0"},            // duplicates reported with the list of matching details
        {"login_method", "0"},  // name and password
        {"min_file_version", "1.0.0.0"},
        {"nds_rate", "20"},
        {"max_search_rows", "100000"},
        {kStandardPasswordSetting, kBuiltInStandardPassword},
    };
    for (const auto &d : defaults) {
        if (!setting(QLatin1String(d.first)))
            setSetting(QLatin1String(d.first), QString::fromUtf8(d.second));
    }
}

void seedInspections()
{
    // Runs only while the inspection table is empty. Groups and functions are upserted in the same
    // transaction.
    if (!allInspections().isEmpty())
        return;
    Transaction tx;
    for (const Insp &i : inspectionList()) {
        const QString code = QLatin1String(i.code);
        QString parent;
        if (code != QLatin1String("001"))
            parent = code.endsWith(QLatin1String("00")) ? QStringLiteral("001") : code.left(1) + QStringLiteral("00");
        // The fourth field is the code's first digit, and it is empty for 001. The phone number is
        // derived from the code; for 101 it is 200+101%97=204, 10+101%89=22 and the last two
        // digits 01, giving +375 17 204-22-01.
        upsertInspection({code, QString::fromUtf8(i.name), parent, code == QLatin1String("001") ? QString() : code.left(1),
                          QString::fromUtf8(i.address), QStringLiteral("+375 17 %1-%2-%3").arg(200 + code.toInt() % 97).arg(10 + code.toInt() % 89).arg(code.right(2))});
    }
    const QList<QPair<int, const char *>> groupNames = {
        {1, "Инспекторы"}, {2, "Руководители"}, {3, "Администраторы"}, {4, "Просмотр"}, {5, "Обмен с государствами ЕАЭС"}};
    for (const auto &g : groupNames)
        upsertGroup(g.first, QString::fromUtf8(g.second));
    for (const auto &f : functionNames())
        upsertFunction(f.first, QString::fromUtf8(f.second));
    tx.commit();
}

// Without demo users, a single administrator is created, and only when no user exists at all. With
// demo users, each missing demo login is added. Every new login goes into r.newUsers with its
// plain password, which is the only place the password is kept.
void seedUsersInto(SeedResult &r, bool demoUsers)
{
    if (!demoUsers) {
        if (userCount() > 0)
            return;
        UserRecord u;
        u.userName = QStringLiteral("admin");
        const QString password = generatePassword(16);
        u.passwordHash = hashPassword(password);
        u.surname = QStringLiteral("Администратор");
        u.workPost = QStringLiteral("Администратор системы");
        u.codeInspection = QStringLiteral("001");
        u.dateFrom = QDate::currentDate().toString(Qt::ISODate);
        u.groupId = 3;
        u.functions = {5, 12, 16, 20};
        // The generated password has to be replaced at first login, and firstAdministrator tells
        // the caller that this account was just made.
        u.mustChangePassword = true;
        insertUser(u);
        r.newUsers << qMakePair(u.userName, password);
        r.firstAdministrator = true;
        return;
    }
    for (const SeedUser &s : seedUsers()) {
        // Existing logins are skipped, so reruns neither duplicate users nor reset their
        // passwords.
        if (findUserByName(QLatin1String(s.login)))
            continue;
        UserRecord u;
        u.userName = QLatin1String(s.login);
        const QString password = generatePassword();
        u.passwordHash = hashPassword(password);
        u.surname = QString::fromUtf8(s.surname);
        u.name = QString::fromUtf8(s.name);
        u.secondName = QString::fromUtf8(s.secondName);
        u.workPost = QString::fromUtf8(s.post);
        u.codeInspection = QLatin1String(s.inspection);
        u.dateFrom = QDate::currentDate().toString(Qt::ISODate);
        u.groupId = s.group;
        u.functions = s.functions;
        insertUser(u);
        r.newUsers << qMakePair(u.userName, password);
    }
}

void seedCountriesAndCurrencies()
{
    if (empty("NDS_CL_COUNTRIES")) {
        std::vector<ClassifRow> rows;
        // Each country row holds the numeric code, the name, a fixed date and an empty fourth
        // field.
        for (const IsoEntry &e : isoCountries())
            rows.push_back({e.numeric, e.name, QStringLiteral("01.01.2000"), QString()});
        // Rows are sorted on the first column, the numeric code, compared as strings.
        std::sort(rows.begin(), rows.end(), [](const ClassifRow &a, const ClassifRow &b) { return a[0] < b[0]; });
        fill("NDS_CL_COUNTRIES", rows);
    }
    if (empty("NDS_CL_CURRENCY_TYPES")) {
        std::vector<ClassifRow> rows;
        bool hasOldRouble = false;
        for (const IsoEntry &e : isoCurrencies()) {
            rows.push_back({e.numeric, e.name, QStringLiteral("01.01.2000"), QString(), e.alpha});
            // The alpha code goes in the fifth column. The flag records whether the system list
            // already has code 974.
            hasOldRouble = hasOldRouble || e.numeric == QLatin1String("974");
        }
        // The rouble before the 2016 denomination is still the currency of older declarations.
        if (!hasOldRouble)
            rows.push_back({QStringLiteral("974"), QStringLiteral("Белорусский рубль (до деноминации)"), QStringLiteral("01.01.2000"), QString(), QStringLiteral("BYR")});
        std::sort(rows.begin(), rows.end(), [](const ClassifRow &a, const ClassifRow &b) { return a[0] < b[0]; });
        fill("NDS_CL_CURRENCY_TYPES", rows);
    }
}

// Turns literal tables into classifier rows, reading each C string as UTF-8. Rows may differ in
// length, and each keeps the length it is given.
std::vector<ClassifRow> rows(std::initializer_list<std::initializer_list<const char *>> list)
{
    std::vector<ClassifRow> out;
    for (const auto &r : list) {
        ClassifRow row;
        for (const char *v : r)
            row << QString::fromUtf8(v);
        out.push_back(row);
    }
    return out;
}

// Each small classifier is filled from literals, and a classifier that already holds rows is left
// alone.
void seedSmallBooks()
{
    fill("NDS_CL_UNITS", rows({{"796", "Штука", "шт"}, {"166", "Килограмм", "кг"}, {"168", "Тонна", "т"},
                               {"163", "Грамм", "г"}, {"112", "Литр", "л"}, {"006", "Метр", "м"},
                               {"055", "Квадратный метр", "м2"}, {"113", "Кубический метр", "м3"},
                               {"715", "Пара", "пар"}, {"778", "Упаковка", "упак"}, {"839", "Комплект", "компл"},
                               {"704", "Набор", "набор"}, {"625", "Лист", "л."}, {"736", "Рулон", "рул"},
                               {"018", "Погонный метр", "пог. м"}}));
    // Status codes 2 and 4 here are the ones the demo payments treat as accepted declarations.
    fill("NDS_CL_DECL_STATUS", rows({{"0", "Не рассмотрено"}, {"1", "На рассмотрении у инспектора"},
                                     {"2", "Принято инспектором"}, {"3", "Отозвано"},
                                     {"4", "Утверждено руководителем"}, {"5", "Направлено в государство ЕАЭС"},
                                     {"6", "Подтверждено государством ЕАЭС"}, {"7", "Отклонено государством ЕАЭС"},
                                     {"9", "Получено из государства ЕАЭС"}, {"11", "Принято к нулевой ставке"},
                                     {"12", "Отозвано государством ЕАЭС"}, {"14", "Отклонено при загрузке"},
                                     {"15", "Не подлежит дальнейшему рассмотрению"}, {"16", "Отклонено инспектором"},
                                     {"17", "Отклонение подтверждено руководителем"}, {"18", "Рассмотрение прекращено"}}));
    fill("NDS_CL_AREA", rows({{"1", "Брестская область"}, {"2", "Витебская область"}, {"3", "Гомельская область"},
                              {"4", "Гродненская область"}, {"5", "г. Минск"}, {"6", "Минская область"},
                              {"7", "Могилевская область"}}));
    fill("NDS_CL_REVOKE_REASON", rows({{"01", "Ошибка в сведениях заявления", "1"},
                                       {"02", "Возврат товаров продавцу", "1"},
                                       {"03", "Изменение стоимости товаров", "1"},
                                       {"04", "Представлено повторно (дубликат)", "1"},
                                       {"05", "По заявлению налогоплательщика", "1"},
                                       {"06", "Ошибка инспекции при регистрации", "0"}}));
    // The last two columns hold dates, and the final date is filled only for the last row.
    fill("NDS_CL_REDUCED_RATE_NDS",
         rows({{"1", "0401", "Молоко и сливки, несгущенные", "10", "01.01.2012", ""},
               {"2", "0402", "Молоко и сливки, сгущенные", "10", "01.01.2012", ""},
               {"3", "0201", "Мясо крупного рогатого скота, свежее или охлажденное", "10", "01.01.2012", ""},
               {"4", "0207", "Мясо и пищевые субпродукты домашней птицы", "10", "01.01.2012", ""},
               {"5", "1001", "Пшеница и меслин", "10", "01.01.2012", ""},
               {"6", "1101", "Мука пшеничная или пшенично-ржаная", "10", "01.01.2012", ""},
               {"7", "3004", "Лекарственные средства, расфасованные", "10", "01.01.2012", ""},
               {"8", "0701", "Картофель свежий или охлажденный", "10", "01.01.2012", "31.12.2019"}}));
    fill("NDS_CL_TNVED",
         rows({{"0401", "Молоко и сливки, несгущенные", "01.01.2012", ""},
               {"0201", "Мясо крупного рогатого скота", "01.01.2012", ""},
               {"1001", "Пшеница и меслин", "01.01.2012", ""},
               {"3004", "Лекарственные средства", "01.01.2012", ""},
               {"2203", "Пиво солодовое", "01.01.2012", ""},
               {"2204", "Вина виноградные натуральные", "01.01.2012", ""},
               {"2208", "Спирт этиловый неденатурированный, водка", "01.01.2012", ""},
               {"2402", "Сигары, сигариллы и сигареты", "01.01.2012", ""},
               {"8471", "Вычислительные машины и их блоки", "01.01.2012", ""},
               {"8703", "Автомобили легковые", "01.01.2012", ""},
               {"8418", "Холодильники и морозильники", "01.01.2012", ""},
               {"6403", "Обувь с верхом из натуральной кожи", "01.01.2012", ""},
               {"7308", "Металлоконструкции из черных металлов", "01.01.2012", ""},
               {"3923", "Изделия для транспортировки из пластмасс", "01.01.2012", ""},
               {"4011", "Шины пневматические резиновые новые", "01.01.2012", ""},
               {"9403", "Мебель прочая и ее части", "01.01.2012", ""}}));
    fill("NDS_CL_KZSNO", rows({{"6001", "УГД по Алмалинскому району г. Алматы"}, {"6201", "УГД по Есильскому району г. Астаны"},
                               {"5801", "УГД по г. Шымкенту"}, {"3001", "УГД по г. Караганде"}}));
    fill("NDS_CL_SOUN", rows({{"7701", "ИФНС России № 1 по г. Москве", ""}, {"7702", "ИФНС России № 2 по г. Москве", ""},
                              {"7801", "ИФНС России № 1 по Санкт-Петербургу", "31.12.2015"},
                              {"6732", "ИФНС России по г. Смоленску", ""}, {"0326", "ИФНС России по Железнодорожному району г. Улан-Удэ", ""}}));
    fill("NDS_CL_KGSNO", rows({{"002", "УГНС по Ленинскому району г. Бишкека"}, {"003", "УГНС по Октябрьскому району г. Бишкека"},
                               {"021", "УГНС по г. Ошу"}}));
    fill("NDS_CL_ARSNI", rows({{"01", "Налоговая инспекция Кентрон г. Еревана"}, {"02", "Налоговая инспекция Арабкир г. Еревана"},
                               {"11", "Налоговая инспекция г. Гюмри"}}));
    fill("NDS_CL_SPPUNO", rows({{"01", "Учет по месту нахождения организации"}, {"02", "Учет по месту нахождения обособленного подразделения"},
                                {"43", "Учет крупнейшего налогоплательщика"}, {"50", "Учет по месту жительства индивидуального предпринимателя"}}));
    fill("NDS_UNRELIABILITY_CODE", rows({{"1", "Отсутствует по месту нахождения"}, {"2", "Признан лжепредпринимательской структурой"},
                                         {"3", "Находится в процессе ликвидации"}, {"4", "Руководитель не установлен"}}));
}

// A rate curve for one numeric currency code. units is the number of currency units the rate is
// quoted for, and it is returned to callers through seedRate.
struct RateCurve {
    const char *code;
    int units;
    double byr2014;   // old roubles per units, January 2014
    double byn2016;   // new roubles per units, July 2016
    double byn2026;   // new roubles per units, December 2026
};

const QList<RateCurve> &rateCurves()
{
    // Each curve is keyed by its numeric currency code; seedRate matches codes against this list.
    static const QList<RateCurve> list = {
        {"840", 1, 9520.0, 2.0100, 2.9400},   {"978", 1, 13010.0, 2.2300, 3.4100},
        {"643", 100, 28900.0, 3.1200, 3.7100}, {"398", 1000, 61900.0, 5.9500, 5.8200},
        {"417", 100, 19400.0, 2.9500, 3.3600}, {"051", 1000, 23300.0, 4.2100, 7.6300},
        {"156", 10, 15700.0, 3.0200, 4.0900},  {"985", 10, 30700.0, 5.1100, 8.0200},
    };
    return list;
}

} // namespace

// Deterministic rate of a currency on a date: a smooth curve with a small wobble.
QString seedRate(const QString &code, const QDate &date, int *units)
{
    // Codes without a curve set *units to 0 and return an empty string.
    for (const RateCurve &c : rateCurves()) {
        if (code != QLatin1String(c.code))
            continue;
        *units = c.units;
        const QDate d16(2016, 7, 1);
        // The wobble is a ±1% sine of the Julian day, with a period of about 69 days (2π·11).
        const double wobble = 1.0 + 0.01 * std::sin(date.toJulianDay() / 11.0);
        if (date < d16) {
            // Before July 2016, t runs from 0 to 1 between 2014-01-01 and 2016-07-01, and the rate
            // grows linearly to 2.05 times its January 2014 value. t is clamped to 0..1.2, so
            // earlier dates get the 2014 value. For 840 at t=0.5, 9520×1.525 gives 14518 before
            // the wobble. The result is rounded to two decimals.
            const double t = double(QDate(2014, 1, 1).daysTo(date)) / double(QDate(2014, 1, 1).daysTo(d16));
            const double v = c.byr2014 * (1.0 + 1.05 * qBound(0.0, t, 1.2)) * wobble;
            return QString::number(qRound64(v * 100) / 100.0, 'f', 2);
        }
        // From July 2016 the rate moves linearly from the 2016 value toward the 2026 value and
        // stays flat once t reaches 1.2. For 840 at t=0.5, 2.01+0.93×0.5 gives 2.475 before the
        // wobble. The result has four decimals.
        const double t = double(d16.daysTo(date)) / double(d16.daysTo(QDate(2026, 12, 31)));
        const double v = (c.byn2016 + (c.byn2026 - c.byn2016) * qBound(0.0, t, 1.2)) * wobble;
        return QString::number(v, 'f', 4);
    }
    *units = 0;
    return {};
}

// The first day of seeded rates, which is also the origin of the pre-2016 curve.
QDate firstSeededRateDay() { return QDate(2014, 1, 1); }

namespace {
void seedRates()
{
    // Rates are seeded only while none exist, so a stored or loaded rate history is never extended
    // or overwritten here.
    if (rateCount() > 0)
        return;
    QList<RateRecord> rates;
    const QDate end = QDate::currentDate().addDays(30);
    for (const RateCurve &c : rateCurves()) {
        // One record per curve per day, from the first seeded day through 30 days after today, all
        // inserted in a single call.
        for (QDate d = firstSeededRateDay(); d <= end; d = d.addDays(1)) {
            int units = 1;
            // The units variable starts at 1, but seedRate always overwrites it from the curve.
            rates << RateRecord{QLatin1String(c.code), d.toString(Qt::ISODate), seedRate(QLatin1String(c.code), d, &units), units};
        }
    }
    insertRates(rates);
}

// The declaration descriptor shipped beside the program (data/description/descr_15.stbl),
// as rows in the column order of the descriptor table; empty when it is not there.
QList<QStringList> shippedDescriptor(int kind)
{
    TMemTable table;
    // A load error gives an empty list, which seedDescriptor takes to mean that no descriptor file
    // is shipped.
    try {
        table.LoadFromFile(ShippedDataFolder(QCoreApplication::applicationDirPath()) + QStringLiteral("/description/descr_15.stbl"));
    } catch (const TTableError &) {
        return {};
    }
    QList<int> fields;
    for (const QString &c : descriptorColumns())
        fields << table.FieldIndex(c);
    const int docField = int(descriptorColumns().indexOf(QStringLiteral("ID_DOCUMENT")));
    QList<QStringList> rows;
    for (int r = 0; r < table.StoredCount(); ++r) {
        QStringList row;
        for (int f : fields)
            row << (f >= 0 ? table.Cell(r, f) : QString());
        // The document id column is overwritten with kind, so one file serves both kinds.
        row[docField] = QString::number(kind);
        rows << row;
    }
    return rows;
}

// The placeholder below uses type codes of its own ("TABLE", "STRING", "NUMBER").
bool isPlaceholder(const QList<QStringList> &rows)
{
    // value(3) gives an empty string for rows shorter than four cells, so such rows do not count
    // as the placeholder.
    return !rows.isEmpty() && rows.first().value(3) == u"TABLE";
}

// The smallest descriptor that lets the workstation start its inspector mode
// and search; the full declaration descriptor replaces it when installed.
void seedDescriptor()
{
    // Both kinds, 1 and 15, go through the same rules. A missing or placeholder descriptor is
    // replaced by the shipped one when it exists. A stored descriptor is otherwise kept. The
    // placeholder is written only when nothing is stored and nothing is shipped.
    for (int kind : {1, 15}) {
        const QList<QStringList> stored = descriptor(kind);
        if (stored.isEmpty() || isPlaceholder(stored)) {
            const QList<QStringList> shipped = shippedDescriptor(kind);
            if (!shipped.isEmpty()) {
                replaceDescriptor(kind, shipped);
                continue;
            }
        }
        if (!stored.isEmpty())
            continue;
        QList<QStringList> rows;
        // Row ids start at kind×1000+1, that is 1001 for kind 1 and 15001 for kind 15, which keeps
        // the two kinds apart.
        int id = kind * 1000;
        // Each row has 18 cells in the descriptor's column order. A pos of 0 becomes an empty
        // cell.
        auto add = [&](const char *name, const char *type, const char *tag, const char *descr, int pos,
                       const char *control, const char *table, const char *column, const char *parentTag, int order) {
            rows << QStringList{QString::number(++id), QString::number(kind), QString::fromUtf8(name), QLatin1String(type),
                                QLatin1String(tag), QString::fromUtf8(descr), pos ? QString::number(pos) : QString(),
                                QLatin1String(control), QLatin1String(table), QLatin1String(column),
                                QLatin1String(parentTag), QString(), QString(), QString(), QString::number(order),
                                QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("0")};
        };
        int o = 0;
        // The root row has no parent tag. The field rows name registry_document or commodity as
        // parent, and order follows the order of the calls.
        add("Заявление", "TABLE", "registry_document", "Заявление о ввозе товаров", 0, "", "NDS_DECLARATION", "", "", ++o);
        add("Версия формата", "STRING", "format_version", "Версия формата", 0, "FORMAT_VERSION", "NDS_DECLARATION", "FORMAT_VERSION", "registry_document", ++o);
        add("Вид заявления", "STRING", "version_reason_id", "Вид заявления", 0, "version_reason_id", "NDS_DECLARATION", "VERSION_REASON_ID", "registry_document", ++o);
        add("Код инспекции", "STRING", "code_inspection", "Код инспекции", 0, "TAX_DEPARTMENT", "NDS_DECLARATION", "CODE_INSPECTION", "registry_document", ++o);
        add("Номер заявления", "STRING", "decl_num", "Номер заявления", 0, "DOCUMENT_NUMBER", "NDS_DECLARATION", "DOCUMENT_NUMBER", "registry_document", ++o);
        add("Дата заявления", "DATE", "decl_date", "Дата заявления", 0, "P1_REG_DATE", "NDS_DECLARATION", "P1_REG_DATE", "registry_document", ++o);
        add("УНП продавца", "STRING", "id_seller", "Идентификационный номер продавца", 0, "P1_SELLER_INN", "NDS_DECLARATION", "P1_SELLER_INN", "registry_document", ++o);
        add("Продавец", "STRING", "name_seller", "Наименование продавца", 0, "P1_01_SELLER_NAME", "NDS_DECLARATION", "P1_01_SELLER_NAME", "registry_document", ++o);
        add("УНП покупателя", "STRING", "id_buyer", "Идентификационный номер покупателя", 0, "P1_BUYER_INN", "NDS_DECLARATION", "P1_BUYER_INN", "registry_document", ++o);
        add("Покупатель", "STRING", "name_buyer", "Наименование покупателя", 0, "P1_02_BUYER_NAME", "NDS_DECLARATION", "P1_02_BUYER_NAME", "registry_document", ++o);
        add("Товары", "TABLE", "commodity", "Сведения о товарах", 0, "NDS_DECLARATION_ITEM", "NDS_DECLARATION_ITEM", "", "registry_document", ++o);
        add("Код ТН ВЭД", "STRING", "tnved", "Код товара по ТН ВЭД", 3, "", "NDS_DECLARATION_ITEM", "TNVED", "commodity", ++o);
        add("Стоимость", "NUMBER", "comm_price", "Стоимость товаров", 6, "", "NDS_DECLARATION_ITEM", "COMM_PRICE", "commodity", ++o);
        add("База НДС", "NUMBER", "nds_base", "Налоговая база НДС", 15, "", "NDS_DECLARATION_ITEM", "NDS_BASE", "commodity", ++o);
        add("Ставка НДС", "NUMBER", "nds_perc", "Ставка НДС", 18, "", "NDS_DECLARATION_ITEM", "NDS_PERC", "commodity", ++o);
        add("Сумма НДС", "NUMBER", "nds_sum", "Сумма НДС", 20, "", "NDS_DECLARATION_ITEM", "NDS_SUM", "commodity", ++o);
        replaceDescriptor(kind, rows);
    }
}
} // namespace

// A few rows of the register of unreliable payers, so that the check of a
// loaded declaration has something to find; a register kept up to date
// replaces them.
void seedUnreliablePayers()
{
    // Rows are added only to an empty register, each marked as valid since 2016-01-01.
    if (unreliablePayerCount() > 0)
        return;
    const QString since = QStringLiteral("2016-01-01");
    putUnreliablePayer({QStringLiteral("7709999995"), QStringLiteral("ООО \"Транзит-Сервис\""), QStringLiteral("1")}, since);
    putUnreliablePayer({QStringLiteral("190999991"), QStringLiteral("ЧУП \"Фантом\""), QStringLiteral("2")}, since);
    putUnreliablePayer({QStringLiteral("600999991"), QStringLiteral("ТОО \"Однодневка\""), QStringLiteral("1")}, since);
}

// The steps run in a fixed order. The demo users refer to inspection codes and groups that the
// step before them seeds.
SeedResult seedBaseData(bool demoUsers)
{
    SeedResult r;
    seedSettings();
    seedInspections();
    seedUsersInto(r, demoUsers);
    seedCountriesAndCurrencies();
    seedSmallBooks();
    seedRates();
    seedDescriptor();
    seedUnreliablePayers();
    return r;
}

bool writePasswordFile(const QString &path, const SeedResult &r, QString *error)
{
    // Without new users nothing is written, and the call still reports success.
    if (r.newUsers.isEmpty())
        return true;
    QFile f(path);
    // Created readable by the owner alone, before a byte is written.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)
        || !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        *error = f.errorString();
        return false;
    }
    QString out;
    for (const auto &u : r.newUsers)
        out += QStringLiteral("  %1  %2\n").arg(u.first, -12).arg(u.second);
    // A write or flush failure is reported through error with the file's own message.
    if (f.write(out.toUtf8()) < 0 || !f.flush()) {
        *error = f.errorString();
        return false;
    }
    return true;
}

// District inspections are the codes that do not contain "00". This leaves out 001 and the
// regional codes ending in 00.
QStringList seededDistricts()
{
    QStringList out;
    for (const Insp &i : inspectionList()) {
        const QString code = QLatin1String(i.code);
        if (!code.contains(QLatin1String("00")))
            out << code;
    }
    return out;
}

} // namespace velaris::server
