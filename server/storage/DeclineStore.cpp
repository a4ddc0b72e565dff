/*
 * Reads and writes the decline_documents rows of declarations and builds demo ones.
 * declineDocumentOf picks the newest row and storeDeclineDocument appends one.
 * seedDemoDeclineDocuments composes a decline_document XML element for each declaration with
 * status 16 or 17 that has none yet, then stores them all through storeDeclineDocument.
 */
#include "storage/DeclineStore.h"

#include "storage/Db.h"

#include <QDate>
#include <QDateTime>

#include <pugixml.hpp>

namespace velaris::server {

std::optional<DeclineDocument> declineDocumentOf(qint64 declarationId, const QString &reason)
{
    // Newest means highest id, so when one reason has several rows the last stored wins. The
    // reason condition and its second bind are added only when a reason is given.
    Query q(reason.isEmpty()
                ? QStringLiteral("SELECT decline_reason, document FROM decline_documents WHERE declaration_id = ?"
                                 " ORDER BY id DESC LIMIT 1")
                : QStringLiteral("SELECT decline_reason, document FROM decline_documents WHERE declaration_id = ?"
                                 " AND decline_reason = ? ORDER BY id DESC LIMIT 1"));
    q.bind(declarationId);
    if (!reason.isEmpty())
        q.bind(reason);
    q.exec();
    if (!q.next())
        return std::nullopt;
    return DeclineDocument{q.str(0), q.str(1)};
}

// Always inserts a new row and never replaces one; created_at holds seconds since the epoch.
void storeDeclineDocument(qint64 declarationId, const QString &reason, const QString &text, const QString &signature,
                          qint64 userId)
{
    Query(QStringLiteral("INSERT INTO decline_documents (declaration_id, decline_reason, document, signature, user_id,"
                         " created_at) VALUES (?, ?, ?, ?, ?, ?)"))
        .bindAll({declarationId, reason, text, signature, userId, QDateTime::currentSecsSinceEpoch()})
        .exec();
}

int seedDemoDeclineDocuments()
{
    static const char *const messages[] = {
        "Не представлены транспортные документы на ввезённые товары",
        "Сумма НДС не соответствует налоговой базе и ставке",
        "Заявление подписано неуполномоченным лицом",
    };
    // The NOT EXISTS filter limits a rerun to declarations that still lack a document, so seeding
    // a second time adds nothing.
    Query q(QStringLiteral(
        "SELECT d.id, d.status, d.p1_buyer_inn, d.p1_02_buyer_name, d.document_number, d.p1_reg_date, d.p2_reg_num,"
        " d.p2_reg_date, d.code_inspection, i.name, d.p2_inspector_name, d.receipt_date"
        " FROM declarations d LEFT JOIN inspections i ON i.code = d.code_inspection"
        " WHERE d.status IN ('16', '17')"
        " AND NOT EXISTS (SELECT 1 FROM decline_documents x WHERE x.declaration_id = d.id) ORDER BY d.id"));
    q.exec();
    struct Row {
        qint64 id;
        QString reason, text;
    };
    QList<Row> rows;
    while (q.next()) {
        const qint64 id = q.i64(0);
        // Status "16" gives reason "2"; any other status takes id % 3, the same index that picks
        // the message. Example: id 7 gives reason "1" and messages[1].
        const QString reason = q.str(1) == u"16" ? QStringLiteral("2") : QString::number(id % 3);
        const QDate received = QDate::fromString(q.str(11), Qt::ISODate);
        // The decline date is twelve days after receipt_date. An empty or unparseable receipt date
        // falls back to a fixed date.
        const QString declineDate = (received.isValid() ? received.addDays(12) : QDate(2016, 8, 1)).toString(Qt::ISODate);
        const QString code = q.str(8);
        pugi::xml_document doc;
        pugi::xml_node d = doc.append_child("decline_document");
        auto attr = [&d](const char *name, const QString &value) { d.append_attribute(name).set_value(value.toUtf8().constData()); };
        attr("decline_document_from", declineDate);
        attr("id_buyer", q.str(2));
        attr("name_buyer", q.str(3));
        attr("decl_num", q.str(4));
        attr("decl_date", q.str(5));
        attr("mark_num", q.str(6));
        attr("mark_date", q.str(7));
        attr("tax_department", q.str(9));
        attr("code_insp", code);
        // The inspection code's first character followed by "00": code "512" gives "500".
        attr("code_insp_obl", code.left(1) + QStringLiteral("00"));
        attr("code_mns", QStringLiteral("001"));
        attr("decline_date", declineDate);
        attr("decline_message", QString::fromUtf8(messages[id % 3]));
        attr("insp_name", q.str(10));
        std::string text;
        // pugixml prints through a writer. This one appends each chunk to text, and format_raw
        // with an empty indent keeps the element on one line.
        struct Sink : pugi::xml_writer {
            std::string *out;
            void write(const void *data, size_t size) override { out->append(static_cast<const char *>(data), size); }
        } sink;
        sink.out = &text;
        d.print(sink, "", pugi::format_raw);
        rows.append({id, reason, QString::fromStdString(text)});
    }
    // The rows are stored only after the SELECT has been read through, all in one transaction. The
    // returned count is the number of rows stored, 0 when none qualify.
    Transaction tx;
    for (const Row &r : std::as_const(rows))
        storeDeclineDocument(r.id, r.reason, r.text, QString(), 0);
    tx.commit();
    return int(rows.size());
}

} // namespace velaris::server
