/*
 * Small stores around the declarations: audit rows with a per-thread count of writes, key-value
 * settings, inspections, user groups and functions, exchange rates, and the attribute descriptor
 * of each document kind. Most single-row writes replace a row by deleting its key and inserting it
 * again. Rates and descriptor rows are written in one transaction per call.
 */
#include "storage/MiscStore.h"

#include "storage/Db.h"

#include <QDateTime>

namespace velaris::server {

namespace {
// Counts writeAudit calls on the current thread since the last resetAuditWrites(); every other
// thread keeps its own count.
thread_local int t_auditWrites = 0;
} // namespace

void resetAuditWrites() { t_auditWrites = 0; }
int auditWrites() { return t_auditWrites; }

void writeAudit(const AuditEntry &e)
{
    // objectId falls back to declarationId, and objectType falls back to "declaration" when there
    // is a declaration id. Example: declarationId 42 with no object gives object_type
    // "declaration" and object_id 42. Zero ids and empty texts are stored as NULL.
    const qint64 objectId = e.objectId ? e.objectId : e.declarationId;
    const QString objectType = !e.objectType.isEmpty() ? e.objectType
                               : e.declarationId      ? QStringLiteral("declaration")
                                                      : QString();
    Query(QStringLiteral("INSERT INTO audit (at, user_id, code_inspection, action, declaration_id, details,"
                         " object_type, object_id) VALUES (?,?,?,?,?,?,?,?)"))
        .bind(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs))
        .bind(e.userId ? QVariant(e.userId) : QVariant())
        .bind(e.codeInspection)
        .bind(e.action)
        .bind(e.declarationId ? QVariant(e.declarationId) : QVariant())
        .bind(e.details)
        .bind(objectType.isEmpty() ? QVariant() : QVariant(objectType))
        .bind(objectId ? QVariant(objectId) : QVariant())
        .exec();
    // Raised only after the insert has run.
    ++t_auditWrites;
}

int auditCount(const QString &action)
{
    // An empty action counts every audit row.
    Query q(action.isEmpty() ? QStringLiteral("SELECT COUNT(*) FROM audit")
                             : QStringLiteral("SELECT COUNT(*) FROM audit WHERE action = ?"));
    if (!action.isEmpty())
        q.bind(action);
    q.exec();
    return q.next() ? int(q.i64(0)) : 0;
}

std::optional<QString> setting(const QString &code)
{
    Query q(QStringLiteral("SELECT value FROM settings WHERE code = ?"));
    q.bind(code).exec();
    if (!q.next())
        return std::nullopt;
    return q.str(0);
}

void setSetting(const QString &code, const QString &value)
{
    // ON CONFLICT on code turns a second write of the same code into an update of its value.
    Query(QStringLiteral("INSERT INTO settings (code, value) VALUES (?,?) ON CONFLICT (code) DO UPDATE SET value = excluded.value"))
        .bind(code).bind(value).exec();
}

void upsertInspection(const InspectionRecord &r)
{
    // Delete then insert replaces a stored inspection whole, leaving none of its old column
    // values.
    Query(QStringLiteral("DELETE FROM inspections WHERE code = ?")).bind(r.code).exec();
    Query(QStringLiteral("INSERT INTO inspections (code, name, parent_code, area_code, address, phone) VALUES (?,?,?,?,?,?)"))
        .bindAll({r.code, r.name, r.parentCode, r.areaCode, r.address, r.phone})
        .exec();
}

namespace {
// Reads the six columns in the order that both SELECTs below list them.
InspectionRecord readInspection(Query &q)
{
    return InspectionRecord{q.str(0), q.str(1), q.str(2), q.str(3), q.str(4), q.str(5)};
}
} // namespace

std::optional<InspectionRecord> inspection(const QString &code)
{
    Query q(QStringLiteral("SELECT code, name, parent_code, area_code, address, phone FROM inspections WHERE code = ?"));
    q.bind(code).exec();
    if (!q.next())
        return std::nullopt;
    return readInspection(q);
}

QList<InspectionRecord> allInspections()
{
    Query q(QStringLiteral("SELECT code, name, parent_code, area_code, address, phone FROM inspections ORDER BY code"));
    q.exec();
    QList<InspectionRecord> out;
    while (q.next())
        out << readInspection(q);
    return out;
}

void upsertGroup(int id, const QString &name)
{
    Query(QStringLiteral("DELETE FROM user_groups WHERE id = ?")).bind(id).exec();
    Query(QStringLiteral("INSERT INTO user_groups (id, group_name) VALUES (?,?)")).bind(id).bind(name).exec();
}

void upsertFunction(int id, const QString &name)
{
    Query(QStringLiteral("DELETE FROM functions WHERE id = ?")).bind(id).exec();
    Query(QStringLiteral("INSERT INTO functions (id, func_name) VALUES (?,?)")).bind(id).bind(name).exec();
}

namespace {
// The query must return the id in column 0 and the name in column 1.
QList<QPair<int, QString>> idNameList(const QString &sql)
{
    Query q(sql);
    q.exec();
    QList<QPair<int, QString>> out;
    while (q.next())
        out << qMakePair(int(q.i64(0)), q.str(1));
    return out;
}
} // namespace

QList<QPair<int, QString>> groups()
{
    return idNameList(QStringLiteral("SELECT id, group_name FROM user_groups ORDER BY id"));
}

QList<QPair<int, QString>> functionsList()
{
    return idNameList(QStringLiteral("SELECT id, func_name FROM functions ORDER BY id"));
}

void insertRates(const QList<RateRecord> &rates)
{
    // All rates of one call are committed together.
    Transaction tx;
    for (const RateRecord &r : rates) {
        Query(QStringLiteral("INSERT INTO exchange_rates (code, rate_date, value, units) VALUES (?,?,?,?)"))
            .bind(r.code).bind(r.date).bind(r.value).bind(r.units).exec();
    }
    tx.commit();
}

std::optional<RateRecord> rateOn(const QString &code, const QString &isoDate)
{
    // Dates compare as "yyyy-MM-dd" text, which sorts the same way the dates do. With rates on the
    // 1st and the 10th of a month, a request for the 5th returns the 1st's rate; with no rate on
    // or before the date, nothing is returned.
    Query q(QStringLiteral("SELECT code, rate_date, value, units FROM exchange_rates WHERE code = ? AND rate_date <= ?"
                           " ORDER BY rate_date DESC LIMIT 1"));
    q.bind(code).bind(isoDate).exec();
    if (!q.next())
        return std::nullopt;
    return RateRecord{q.str(0), q.str(1), q.str(2), int(q.i64(3))};
}

QList<RateRecord> ratesBetween(const QString &code, const QString &fromIso, const QString &tillIso, int limit)
{
    // The code is bound twice so that an empty code satisfies "? = ''" and lists every currency.
    // The range includes both ends, rows come newest first and then by code, and at most limit
    // rows are returned.
    Query q(QStringLiteral("SELECT code, rate_date, value, units FROM exchange_rates"
                           " WHERE (? = '' OR code = ?) AND rate_date >= ? AND rate_date <= ?"
                           " ORDER BY rate_date DESC, code LIMIT ?"));
    q.bind(code).bind(code).bind(fromIso).bind(tillIso).bind(limit).exec();
    QList<RateRecord> out;
    while (q.next())
        out << RateRecord{q.str(0), q.str(1), q.str(2), int(q.i64(3))};
    return out;
}

int rateCount()
{
    Query q(QStringLiteral("SELECT COUNT(*) FROM exchange_rates"));
    q.exec();
    return q.next() ? int(q.i64(0)) : 0;
}

const QStringList &descriptorColumns()
{
    // Eighteen names in the same order as kDescriptorSqlColumns; cell i of a row belongs to column
    // i of both lists.
    static const QStringList cols = {
        QStringLiteral("ID"), QStringLiteral("ID_DOCUMENT"), QStringLiteral("NAME"), QStringLiteral("ATTR_TYPE"),
        QStringLiteral("XML_TAG"), QStringLiteral("DESCRIPTION"), QStringLiteral("FORM_POSITION"),
        QStringLiteral("FORM_CONTROL"), QStringLiteral("DB_TABLE"), QStringLiteral("DB_TAB_COLUMN"),
        QStringLiteral("XML_PARENT_TAG"), QStringLiteral("DB_PARENT_TABLE"), QStringLiteral("PARENT_ATTR_ID"),
        QStringLiteral("PRINT_FORM_MARK"), QStringLiteral("XML_ORDER"), QStringLiteral("XML_EXCHANGE_MARK"),
        QStringLiteral("XML_NODE_TYPE"), QStringLiteral("DROP_IF_EMPTY")};
    return cols;
}

namespace {
const char *kDescriptorSqlColumns =
    "id, id_document, name, attr_type, xml_tag, description, form_position, form_control, db_table, db_tab_column,"
    " xml_parent_tag, db_parent_table, parent_attr_id, print_form_mark, xml_order, xml_exchange_mark,"
    " xml_node_type, drop_if_empty";
} // namespace

// Replaces a document kind's whole descriptor in one transaction. ord numbers the rows 1, 2, 3… in
// the order given, and descriptor() returns them in that order.
void replaceDescriptor(int docKind, const QList<QStringList> &rows)
{
    Transaction tx;
    Query(QStringLiteral("DELETE FROM doc_attributes WHERE doc_kind = ?")).bind(docKind).exec();
    // The placeholders are doc_kind, ord and one per descriptor column, twenty in all.
    const QString sql = QStringLiteral("INSERT INTO doc_attributes (doc_kind, ord, %1) VALUES (?,?%2)")
                            .arg(QLatin1String(kDescriptorSqlColumns), QStringLiteral(",?").repeated(int(descriptorColumns().size())));
    // Indexes of id, id_document, form_position, parent_attr_id, xml_order, xml_exchange_mark and
    // drop_if_empty. An empty cell goes in as NULL, any other text through toLongLong, which gives
    // 0 for text that is not a number.
    static const QList<int> numeric = {0, 1, 6, 12, 14, 15, 17};
    int ord = 0;
    for (const QStringList &r : rows) {
        Query q(sql);
        q.bind(docKind).bind(++ord);
        for (int i = 0; i < descriptorColumns().size(); ++i) {
            // Cells past a short row's end read as empty strings, and cells past the eighteenth
            // are ignored.
            const QString v = r.value(i);
            if (numeric.contains(i))
                q.bind(v.isEmpty() ? QVariant() : QVariant(v.toLongLong()));
            else
                q.bind(v);
        }
        q.exec();
    }
    tx.commit();
}

QList<QStringList> descriptor(int docKind)
{
    // Every value comes back as a string, in the column order replaceDescriptor takes.
    Query q(QStringLiteral("SELECT %1 FROM doc_attributes WHERE doc_kind = ? ORDER BY ord").arg(QLatin1String(kDescriptorSqlColumns)));
    q.bind(docKind).exec();
    QList<QStringList> out;
    while (q.next()) {
        QStringList r;
        for (int i = 0; i < descriptorColumns().size(); ++i)
            r << q.str(i);
        out << r;
    }
    return out;
}

} // namespace velaris::server
