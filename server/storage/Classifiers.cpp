/*
 * Maps the server table names the workstation sends onto fixed storage tables and their columns,
 * and stores and reads the reference-book rows. classifierDefs is the single list that supplies
 * every table and column name put into SQL. createClassifierTables makes one table per definition,
 * each with an extra ord column and an index on code. replaceClassifRows rewrites a table inside
 * one transaction. The read functions return values in definition order, turning stored ISO dates
 * back into dd.MM.yyyy.
 */
#include "storage/Classifiers.h"

#include "storage/Db.h"

#include <QDate>

namespace velaris::server {

const std::vector<ClassifDef> &classifierDefs()
{
    // Built once, on the first call. The column order of each entry fixes the order of values in
    // its rows. Every entry has a "code" column, which the code index and the prefix search rely
    // on.
    static const std::vector<ClassifDef> defs = {
        {"NDS_CL_COUNTRIES", "cl_countries",
         {{"code", "code"}, {"name", "name"}, {"startDate", "start_date", true}, {"stopDate", "stop_date", true}}},
        {"NDS_CL_UNITS", "cl_units", {{"code", "code"}, {"name", "name"}, {"symbol", "symbol"}}},
        {"NDS_CL_REDUCED_RATE_NDS", "cl_reduced_rate",
         {{"id", "id"}, {"code", "code"}, {"name", "name"}, {"item", "item"},
          {"dfrom", "dfrom", true}, {"dto", "dto", true}}},
        {"NDS_CL_CURRENCY_TYPES", "cl_currencies",
         {{"code", "code"}, {"name", "name"}, {"startDate", "start_date", true},
          {"stopDate", "stop_date", true}, {"symbolCode", "symbol_code"}}},
        {"NDS_CL_DECL_STATUS", "cl_status", {{"code", "code"}, {"name", "name"}}},
        {"NDS_CL_AREA", "cl_area", {{"code", "code"}, {"name", "name"}}},
        {"NDS_CL_REVOKE_REASON", "cl_revoke_reason", {{"code", "code"}, {"text", "text"}, {"actual", "actual"}}},
        {"NDS_CL_KZSNO", "cl_insp_kz", {{"code", "code"}, {"name", "name"}}},
        {"NDS_CL_SOUN", "cl_insp_ru", {{"code", "code"}, {"name", "name"}, {"exp_date", "exp_date", true}}},
        {"NDS_CL_KGSNO", "cl_insp_kg", {{"code", "code"}, {"name", "name"}}},
        {"NDS_CL_ARSNI", "cl_insp_ar", {{"code", "code"}, {"name", "name"}}},
        {"NDS_CL_SPPUNO", "cl_pruch", {{"code", "code"}, {"name", "name"}}},
        {"NDS_UNRELIABILITY_CODE", "cl_unreliability", {{"code", "code"}, {"name", "name"}}},
        {"NDS_CL_TNVED", "cl_tnved",
         {{"code", "code"}, {"name", "name"}, {"dfrom", "dfrom", true}, {"dto", "dto", true}}},
    };
    return defs;
}

// A linear, case-insensitive scan; the returned pointer points into the static list and stays
// valid for the program's life.
const ClassifDef *findClassif(const QString &serverName)
{
    for (const ClassifDef &d : classifierDefs()) {
        if (serverName.compare(QLatin1String(d.serverName), Qt::CaseInsensitive) == 0)
            return &d;
    }
    return nullptr;
}

namespace {
QString columnList(const ClassifDef &def)
{
    QStringList cols;
    for (const ClassifColumn &c : def.columns)
        cols << QLatin1String(c.column);
    return cols.join(QLatin1Char(','));
}

// Accepts dd.MM.yyyy first, then ISO; "05.03.2021" is stored as "2021-03-05". A date that parses
// as neither is stored as an empty string.
QString toStored(const ClassifColumn &c, const QString &v)
{
    if (!c.isDate || v.isEmpty())
        return v;
    QDate d = QDate::fromString(v, QStringLiteral("dd.MM.yyyy"));
    if (!d.isValid())
        d = QDate::fromString(v, Qt::ISODate);
    return d.isValid() ? d.toString(Qt::ISODate) : QString();
}

// Only a valid ISO value is reformatted; anything else is answered exactly as stored.
QString toAnswer(const ClassifColumn &c, const QString &v)
{
    if (!c.isDate || v.isEmpty())
        return v;
    const QDate d = QDate::fromString(v, Qt::ISODate);
    return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : v;
}

// Query column i is read as definition column i, so the SELECT must list the columns in definition
// order, as columnList does.
std::vector<ClassifRow> readRows(const ClassifDef &def, Query &q)
{
    std::vector<ClassifRow> rows;
    while (q.next()) {
        ClassifRow r;
        for (int i = 0; i < int(def.columns.size()); ++i)
            r << toAnswer(def.columns[size_t(i)], q.str(i));
        rows.push_back(r);
    }
    return rows;
}
} // namespace

void createClassifierTables()
{
    for (const ClassifDef &def : classifierDefs()) {
        // ord keeps the order in which rows were given, since every read sorts by it.
        QStringList cols{QStringLiteral("ord INTEGER NOT NULL")};
        for (const ClassifColumn &c : def.columns)
            cols << QLatin1String(c.column) + QStringLiteral(" TEXT");
        execPlain(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(QLatin1String(def.table), cols.join(QLatin1Char(','))));
        // The index name comes from the table's name, e.g. cl_countries_code.
        execPlain(QStringLiteral("CREATE INDEX IF NOT EXISTS %1_code ON %1 (code)").arg(QLatin1String(def.table)));
    }
}

void replaceClassifRows(const ClassifDef &def, const std::vector<ClassifRow> &rows)
{
    // The delete and all the inserts share one transaction; a throw before commit lets the
    // Transaction destructor roll back, leaving the old rows in place.
    Transaction tx;
    Query(QStringLiteral("DELETE FROM %1").arg(QLatin1String(def.table))).exec();
    // One mark for ord plus one per column: a definition with 3 columns gets 4 marks.
    QStringList marks{QStringLiteral("?")};
    for (size_t i = 0; i < def.columns.size(); ++i)
        marks << QStringLiteral("?");
    const QString sql = QStringLiteral("INSERT INTO %1 (ord,%2) VALUES (%3)")
                            .arg(QLatin1String(def.table), columnList(def), marks.join(QLatin1Char(',')));
    int ord = 0;
    for (const ClassifRow &r : rows) {
        Query q(sql);
        // ord starts at 1. A row shorter than the definition is padded with empty values, and
        // extra values are ignored.
        q.bind(++ord);
        for (size_t i = 0; i < def.columns.size(); ++i)
            q.bind(toStored(def.columns[i], i < size_t(r.size()) ? r[int(i)] : QString()));
        q.exec();
    }
    tx.commit();
}

std::vector<ClassifRow> classifRows(const ClassifDef &def)
{
    Query q(QStringLiteral("SELECT %1 FROM %2 ORDER BY ord").arg(columnList(def), QLatin1String(def.table)));
    q.exec();
    return readRows(def, q);
}

std::vector<ClassifRow> searchClassifRows(const ClassifDef &def, const QString &codePrefix,
                                          const QString &nameNeedle)
{
    // Names are matched in Qt (SQLite's LIKE folds only Latin letters).
    Query q(QStringLiteral("SELECT %1 FROM %2 WHERE code LIKE ? ESCAPE '!' ORDER BY ord")
                .arg(columnList(def), QLatin1String(def.table)));
    QString prefix = codePrefix;
    // '!' is doubled first, so the escapes added afterwards for '%' and '_' are not escaped again.
    // "1_%" becomes "1!_!%" before the trailing '%'. An empty prefix matches every non-null code.
    prefix.replace(QLatin1Char('!'), QStringLiteral("!!")).replace(QLatin1Char('%'), QStringLiteral("!%")).replace(QLatin1Char('_'), QStringLiteral("!_"));
    q.bind(prefix + QLatin1Char('%')).exec();
    std::vector<ClassifRow> rows = readRows(def, q);
    if (nameNeedle.isEmpty())
        return rows;
    // The name column is the last one whose attribute is "name" or "text". Without one, the needle
    // is ignored and the rows are filtered by code prefix only.
    int nameCol = -1;
    for (int i = 0; i < int(def.columns.size()); ++i) {
        const QLatin1String a(def.columns[size_t(i)].attr);
        if (a == QLatin1String("name") || a == QLatin1String("text"))
            nameCol = i;
    }
    if (nameCol < 0)
        return rows;
    std::vector<ClassifRow> out;
    for (const ClassifRow &r : rows) {
        if (r.value(nameCol).contains(nameNeedle, Qt::CaseInsensitive))
            out.push_back(r);
    }
    return out;
}

int classifRowCount(const ClassifDef &def)
{
    Query q(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(def.table)));
    q.exec();
    // An empty table counts 0.
    return q.next() ? int(q.i64(0)) : 0;
}

} // namespace velaris::server
