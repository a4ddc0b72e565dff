// Reference books: classifiers, inspections, groups and functions, document
// descriptors, exchange rates.
#include "ops/Operations.h"
#include "storage/Classifiers.h"
#include "storage/MiscStore.h"
#include "storage/UserStore.h"

#include <QDate>
#include <sstream>

namespace velaris::server {

namespace {

// The result is a `<classif>` element with one `<item>` per row and one attribute per name, in
// order. A short row gives empty attributes and extra columns are ignored. It is saved as raw
// UTF-8 with no declaration.
QString rowsAnswer(const std::vector<const char *> &attrs, const QList<QStringList> &rows)
{
    Answer a;
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("classif");
    for (const QStringList &r : rows) {
        pugi::xml_node item = root.append_child("item");
        for (size_t i = 0; i < attrs.size(); ++i)
            Answer::setAttr(item, attrs[i], r.value(int(i)));
    }
    std::ostringstream os;
    doc.save(os, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return QString::fromStdString(os.str());
}

// Attribute names come from the book's columns in their order. The rows are converted to string
// lists by the iterator-range constructor.
QString classifAnswer(const ClassifDef &def, const std::vector<ClassifRow> &rows)
{
    std::vector<const char *> attrs;
    for (const ClassifColumn &c : def.columns)
        attrs.push_back(c.attr);
    return rowsAnswer(attrs, QList<QStringList>(rows.begin(), rows.end()));
}

QDate parseDate(const QString &v)
{
    // Accepts dd.MM.yyyy or ISO, like the audit file's dateOf; anything else gives an invalid
    // date.
    QDate d = QDate::fromString(v.trimmed(), QStringLiteral("dd.MM.yyyy"));
    if (!d.isValid())
        d = QDate::fromString(v.trimmed(), Qt::ISODate);
    return d;
}

QString display(const QString &iso)
{
    const QDate d = QDate::fromString(iso, Qt::ISODate);
    // An ISO date is shown as dd.MM.yyyy; any other text passes through unchanged.
    return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : iso;
}

QString currencyName(const QString &code)
{
    // The book is looked up once, on the first call.
    static const ClassifDef *def = findClassif(QStringLiteral("NDS_CL_CURRENCY_TYPES"));
    for (const ClassifRow &r : searchClassifRows(*def, code, {})) {
        // The search may return several rows, so only one whose first column equals the code
        // counts. With none, the name is empty.
        if (r.value(0) == code)
            return r.value(1);
    }
    return {};
}

QString ratesAnswer(const QList<RateRecord> &rates)
{
    QList<QStringList> rows;
    QMap<QString, QString> names;
    for (const RateRecord &r : rates) {
        // Each currency's name is looked up once per answer, however many of its rates the list
        // holds.
        if (!names.contains(r.code))
            names.insert(r.code, currencyName(r.code));
        // The rate is written in the columns value, code, name, shown date, and units under
        // "kolval".
        rows << QStringList{r.value, r.code, names.value(r.code), display(r.date), QString::number(r.units)};
    }
    return rowsAnswer({"value", "code", "name", "date", "kolval"}, rows);
}

QString inspectorsAnswer(const Caller &caller)
{
    QList<QStringList> rows;
    // Only users of the caller's own inspection are listed, and those with status "0" are skipped.
    for (const UserRecord &u : usersOfInspections({caller.user.codeInspection})) {
        if (u.status == QLatin1String("0"))
            continue;
        rows << QStringList{u.codeInspection, u.shortName(), QString::number(u.id), u.userName};
    }
    return rowsAnswer({"IMNS", "fio", "id", "user_name"}, rows);
}

} // namespace

QByteArray reducedRateBookDocument()
{
    const ClassifDef *def = findClassif(QStringLiteral("NDS_CL_REDUCED_RATE_NDS"));
    // The whole book is sent with a UTF-8 declaration prepended, because this answer goes out as a
    // standalone document.
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + classifAnswer(*def, classifRows(*def)).toUtf8();
}

namespace {

QString getClassif(OpContext &ctx)
{
    const QString name = ctx.args.value(QStringLiteral("klassifname")).trimmed();
    // For this name, every currency's rates for the 31 days up to today are sent, at most 5000 of
    // them.
    if (name.compare(QLatin1String("NDS_V_EXCHANGE_RATE"), Qt::CaseInsensitive) == 0) {
        const QDate today = QDate::currentDate();
        return ratesAnswer(ratesBetween({}, today.addDays(-31).toString(Qt::ISODate), today.toString(Qt::ISODate), 5000));
    }
    // For this name, the answer is the active users of the caller's inspection, not a stored book.
    if (name.compare(QLatin1String("NDS_V_ATTACHED"), Qt::CaseInsensitive) == 0)
        return inspectorsAnswer(*ctx.caller);
    const ClassifDef *def = findClassif(name);
    // NDS_CL_TNVED is refused here even when the book is known. The name is echoed with at most 64
    // characters.
    if (!def || name.compare(QLatin1String("NDS_CL_TNVED"), Qt::CaseInsensitive) == 0)
        return errorAnswer(QStringLiteral("Неизвестный справочник: ") + name.left(64));
    return classifAnswer(*def, classifRows(*def));
}

QString searchKlassif(OpContext &ctx)
{
    const ParamDoc &params = ctx.param(QStringLiteral("paramsxml"));
    const ParamDoc &search = ctx.param(QStringLiteral("srchxml"));
    if (!params.ok())
        return errorAnswer(msg::badParams());
    const QString name = params.value(QStringLiteral("classif_name")).trimmed();
    // srchxml is optional; without it, the code and name filters are empty.
    const QString code = search.ok() ? search.value(QStringLiteral("code")).trimmed() : QString();
    const QString text = search.ok() ? search.value(QStringLiteral("name")).trimmed() : QString();
    if (name.compare(QLatin1String("NDS_CL_NGNI"), Qt::CaseInsensitive) == 0) {
        QList<QStringList> rows;
        for (const InspectionRecord &r : allInspections()) {
            // The code is matched as a prefix, so an empty code matches every inspection. The name
            // is matched as a case-insensitive substring.
            if (r.code.startsWith(code) && (text.isEmpty() || r.name.contains(text, Qt::CaseInsensitive)))
                rows << QStringList{r.code, r.name, r.phone, r.address};
        }
        return rowsAnswer({"code", "name", "phone", "address"}, rows);
    }
    if (name.compare(QLatin1String("NDS_CL_ACTION"), Qt::CaseInsensitive) == 0)
        return rowsAnswer({"code", "NAME"}, auditActionBook());
    if (name.compare(QLatin1String("NDS_CL_EXCHANGE_RATE"), Qt::CaseInsensitive) == 0) {
        QDate from = search.ok() ? parseDate(search.value(QStringLiteral("date_from"))) : QDate();
        QDate till = search.ok() ? parseDate(search.value(QStringLiteral("date_till"))) : QDate();
        // A missing "till" becomes today and a missing "from" becomes 31 days before "till". For
        // example, giving only "till" returns the 31 days ending there.
        if (!till.isValid())
            till = QDate::currentDate();
        if (!from.isValid())
            from = till.addDays(-31);
        return ratesAnswer(ratesBetween(code, from.toString(Qt::ISODate), till.toString(Qt::ISODate), 5000));
    }
    const ClassifDef *def = findClassif(name);
    if (!def)
        return errorAnswer(QStringLiteral("Неизвестный справочник: ") + name.left(64));
    std::vector<ClassifRow> rows = searchClassifRows(*def, code, text);
    if (search.ok() && search.value(QStringLiteral("act")) == QLatin1String("1")) {
        // Only the codes in force today.
        int tillCol = -1;
        // The last column named dto, exp_date or stopDate becomes the end date. A book with none
        // of them is returned unfiltered.
        for (int i = 0; i < int(def->columns.size()); ++i) {
            const QLatin1String a(def->columns[size_t(i)].attr);
            if (a == QLatin1String("dto") || a == QLatin1String("exp_date") || a == QLatin1String("stopDate"))
                tillCol = i;
        }
        if (tillCol >= 0) {
            std::vector<ClassifRow> active;
            for (const ClassifRow &r : rows) {
                const QDate d = parseDate(r.value(tillCol));
                // Rows with an empty or unreadable end date are kept, as are rows ending today.
                if (!d.isValid() || d >= QDate::currentDate())
                    active.push_back(r);
            }
            rows = active;
        }
    }
    return classifAnswer(*def, rows);
}

QString getInspectionNameByCode(OpContext &ctx)
{
    // The code is normalised so that "1" finds "001". An unknown inspection answers an empty text
    // rather than an error.
    const auto r = inspection(normaliseInspectionCode(ctx.args.value(QStringLiteral("inspectionCode")).trimmed()));
    return r ? r->name : QString();
}

QString getInspections(OpContext &ctx)
{
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    if (p.ok() && p.value(QStringLiteral("SLAVE_INSPECTIONS")).trimmed() == QLatin1String("1")) {
        // The inspection comes from the parameters, not from the caller.
        const QString code = normaliseInspectionCode(p.value(QStringLiteral("USER_INSPECTION")).trimmed());
        if (code.isEmpty())
            return errorAnswer(msg::noAccess());
        // The inspection itself and the ones below it.
        const int level = inspectionLevel(code);
        Answer a;
        for (const InspectionRecord &r : allInspections()) {
            // Level 1 takes every inspection. Level 2 takes those whose code starts with the same
            // first character, for example "300" with "301" and "310". Any other level takes only
            // the inspection itself.
            const bool below = r.code == code || level == 1 || (level == 2 && r.code.startsWith(code.left(1)));
            if (!below)
                continue;
            pugi::xml_node n = a.root().append_child("inspection");
            Answer::setAttr(n, "code", r.code);
            Answer::setAttr(n, "name", r.name);
        }
        return a.toString();
    }
    QList<QStringList> rows;
    for (const InspectionRecord &r : allInspections())
        rows << QStringList{r.code == QLatin1String("001") ? QStringLiteral("1") : r.code, r.name, r.parentCode};
    return rowsAnswer({"CODE", "NAME", "PARENT_CODE"}, rows);
}

QString idNameAnswer(const QList<QPair<int, QString>> &list, const char *nameAttr)
{
    QList<QStringList> rows;
    for (const auto &p : list)
        rows << QStringList{QString::number(p.first), p.second};
    // Each pair becomes an id attribute and a name under the given attribute name.
    return rowsAnswer({"id", nameAttr}, rows);
}

QString getGroups(OpContext &) { return idNameAnswer(groups(), "group_name"); }
QString getFunctions(OpContext &) { return idNameAnswer(functionsList(), "func_name"); }

int docKind(const OpContext &ctx, bool *ok)
{
    // ok reports whether docid is a number; leading and trailing spaces are ignored.
    return ctx.args.value(QStringLiteral("docid")).trimmed().toInt(ok);
}

QString getDocAttributes(OpContext &ctx)
{
    bool ok = false;
    const int kind = docKind(ctx, &ok);
    // A docid that is not a number and an unknown kind both give no rows, and so the same refusal.
    const QList<QStringList> rows = ok ? descriptor(kind) : QList<QStringList>();
    if (rows.isEmpty())
        return errorAnswer(QStringLiteral("Не найдено описание документа вида ") + ctx.args.value(QStringLiteral("docid")).left(16));
    // One element per descriptor row with one child element per column: the
    // shape the workstation's fixed-column mapping reads (it starts a row at an
    // element with children; a row of attributes alone would give no rows).
    const QStringList columns = descriptorColumns();
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("classif");
    for (const QStringList &r : rows) {
        pugi::xml_node item = root.append_child("item");
        for (qsizetype i = 0; i < columns.size(); ++i) {
            const QString value = r.value(i);
            if (!value.isEmpty())
                item.append_child(columns.at(i).toLatin1().constData()).text().set(value.toUtf8().constData());
        }
        if (!item.first_child()) // a row of empty values is still a row
            item.append_child(columns.value(0).toLatin1().constData());
    }
    std::ostringstream os;
    doc.save(os, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return QString::fromStdString(os.str());
}

QString getExchangeRateByDate(OpContext &ctx)
{
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    if (!p.ok())
        return errorAnswer(msg::badParams());
    const QString code = p.value(QStringLiteral("currency_code")).trimmed();
    const QDate date = parseDate(p.value(QStringLiteral("exchange_date")));
    if (!date.isValid())
        return errorAnswer(QStringLiteral("Неверная дата курса: ") + p.value(QStringLiteral("exchange_date")).left(32));
    Answer a;
    // These two codes answer 1 per 1 without asking the rates store.
    if (code == QLatin1String("933") || code == QLatin1String("974")) {
        a.add("rate", QStringLiteral("1")).add("count", QStringLiteral("1"));
        return a.toString();
    }
    // A missing rate is refused, quoting at most 8 characters of the code and the date as
    // dd.MM.yyyy.
    const auto r = rateOn(code, date.toString(Qt::ISODate));
    if (!r)
        return errorAnswer(QStringLiteral("Не найден курс валюты %1 на дату %2").arg(code.left(8), date.toString(QStringLiteral("dd.MM.yyyy"))));
    a.add("rate", r->value).add("count", QString::number(r->units));
    return a.toString();
}

} // namespace

// The handlers are registered under the names the workstation calls.
QList<OpRegistration> classifierOperations()
{
    return {
        {QStringLiteral("getClassif"), getClassif},
        {QStringLiteral("searchKlassif"), searchKlassif},
        {QStringLiteral("getInspectionNameByCode"), getInspectionNameByCode},
        {QStringLiteral("getInspections"), getInspections},
        {QStringLiteral("getGroups"), getGroups},
        {QStringLiteral("getFunctions"), getFunctions},
        {QStringLiteral("getDocAttributes"), getDocAttributes},
        {QStringLiteral("getExchangeRateByDate"), getExchangeRateByDate},
    };
}

} // namespace velaris::server
