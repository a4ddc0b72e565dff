// The schema, created and brought forward in code. Each migration runs once,
// in one transaction, and bumps schema_version.
#include "storage/Classifiers.h"
#include "storage/Db.h"
#include "storage/SignatureStore.h"

#include <functional>
#include <vector>

namespace velaris::server {

namespace {

QString dialect(QString sql)
{
    const bool pg = Db::isPostgres();
    sql.replace(QStringLiteral("{PK}"), pg ? QStringLiteral("BIGSERIAL PRIMARY KEY")
                                           : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT"));
    sql.replace(QStringLiteral("{BIGINT}"), pg ? QStringLiteral("BIGINT") : QStringLiteral("INTEGER"));
    return sql;
}

void run(const char *sql) { execPlain(dialect(QString::fromUtf8(sql))); }

void migration1()
{
    run("CREATE TABLE settings (code TEXT PRIMARY KEY, value TEXT NOT NULL)");
    run("CREATE TABLE inspections (code TEXT PRIMARY KEY, name TEXT NOT NULL, parent_code TEXT,"
        " area_code TEXT, address TEXT, phone TEXT)");
    run("CREATE TABLE user_groups (id INTEGER PRIMARY KEY, group_name TEXT NOT NULL)");
    run("CREATE TABLE functions (id INTEGER PRIMARY KEY, func_name TEXT NOT NULL)");
    run("CREATE TABLE users (id {PK}, user_name TEXT NOT NULL UNIQUE, password_hash TEXT NOT NULL,"
        " surname TEXT, name TEXT, second_name TEXT, phone TEXT, email TEXT, work_post TEXT,"
        " code_inspection TEXT NOT NULL REFERENCES inspections(code), status TEXT NOT NULL DEFAULT '1',"
        " code_type TEXT NOT NULL DEFAULT '1', date_from TEXT, date_till TEXT, group_id INTEGER)");
    run("CREATE TABLE user_functions (user_id {BIGINT} NOT NULL REFERENCES users(id),"
        " function_no INTEGER NOT NULL, PRIMARY KEY (user_id, function_no))");
    run("CREATE TABLE sessions (token_hash TEXT PRIMARY KEY, user_id {BIGINT} NOT NULL REFERENCES users(id),"
        " created_at {BIGINT} NOT NULL, expires_at {BIGINT} NOT NULL)");
    run("CREATE INDEX sessions_expiry ON sessions (expires_at)");
    run("CREATE TABLE user_settings (user_id {BIGINT} NOT NULL REFERENCES users(id), name TEXT NOT NULL,"
        " value TEXT NOT NULL, PRIMARY KEY (user_id, name))");
    run("CREATE TABLE audit (id {PK}, at TEXT NOT NULL, user_id {BIGINT}, code_inspection TEXT,"
        " action TEXT NOT NULL, declaration_id {BIGINT}, details TEXT)");
    run("CREATE INDEX audit_at ON audit (at)");
    run("CREATE TABLE exchange_rates (code TEXT NOT NULL, rate_date TEXT NOT NULL, value TEXT NOT NULL,"
        " units INTEGER NOT NULL, PRIMARY KEY (code, rate_date))");
    run("CREATE TABLE doc_attributes (doc_kind INTEGER NOT NULL, ord INTEGER NOT NULL, id INTEGER,"
        " id_document INTEGER, name TEXT, attr_type TEXT, xml_tag TEXT, description TEXT, form_position INTEGER,"
        " form_control TEXT, db_table TEXT, db_tab_column TEXT, xml_parent_tag TEXT, db_parent_table TEXT,"
        " parent_attr_id INTEGER, print_form_mark TEXT, xml_order INTEGER, xml_exchange_mark INTEGER,"
        " xml_node_type TEXT, drop_if_empty INTEGER, PRIMARY KEY (doc_kind, ord))");
    // The search columns of a declaration; sums in kopecks of the declaration's currency.
    run("CREATE TABLE declarations (id {PK}, code_inspection TEXT NOT NULL, srch_type INTEGER NOT NULL,"
        " status TEXT NOT NULL, active INTEGER NOT NULL DEFAULT 1, present_type TEXT NOT NULL,"
        " version_reason_id TEXT NOT NULL DEFAULT '1', document_number TEXT, p1_reg_date TEXT,"
        " receipt_date TEXT, currency TEXT NOT NULL,"
        " p1_seller_inn TEXT, p1_seller_kpp TEXT, p1_01_seller_name TEXT, seller_name_uc TEXT,"
        " p1_03_seller_country_code TEXT, p1_buyer_inn TEXT, p1_buyer_kpp TEXT, p1_02_buyer_name TEXT,"
        " buyer_name_uc TEXT, p1_04_buyer_country_code TEXT, p1_05_contract_num TEXT, p1_05_contract_date TEXT,"
        " p3_seller_inn TEXT, p3_buyer_inn TEXT, has_sect3 INTEGER NOT NULL DEFAULT 0,"
        " n_sheets INTEGER NOT NULL DEFAULT 0, n_items INTEGER NOT NULL DEFAULT 0,"
        " has_errors INTEGER NOT NULL DEFAULT 0, nds_reduced_rate INTEGER NOT NULL DEFAULT 0,"
        " p2_reg_num TEXT, p2_reg_date TEXT, p2_inspector_name TEXT, p2_boss_name TEXT, p2_boss_post TEXT,"
        " prev_mark_num TEXT, prev_mark_date TEXT, accept_date TEXT, zero_admitted INTEGER NOT NULL DEFAULT 0,"
        " inspector_id {BIGINT}, id_in_file TEXT,"
        " nds_base_c {BIGINT} NOT NULL DEFAULT 0, nds20_base_c {BIGINT} NOT NULL DEFAULT 0,"
        " nds10_base_c {BIGINT} NOT NULL DEFAULT 0, nds0_base_c {BIGINT} NOT NULL DEFAULT 0,"
        " excise_sum_c {BIGINT} NOT NULL DEFAULT 0, nds_sum_c {BIGINT} NOT NULL DEFAULT 0,"
        " nds20_sum_c {BIGINT} NOT NULL DEFAULT 0, nds10_sum_c {BIGINT} NOT NULL DEFAULT 0,"
        " price933_c {BIGINT} NOT NULL DEFAULT 0, updated_at TEXT)");
    run("CREATE INDEX decl_scope ON declarations (srch_type, code_inspection, p1_reg_date)");
    run("CREATE INDEX decl_reg_date ON declarations (srch_type, p1_reg_date)");
    run("CREATE INDEX decl_buyer ON declarations (p1_buyer_inn)");
    run("CREATE INDEX decl_seller ON declarations (p1_seller_inn)");
    run("CREATE INDEX decl_p3 ON declarations (p3_buyer_inn)");
    run("CREATE INDEX decl_regnum ON declarations (p2_reg_num)");
    run("CREATE INDEX decl_status ON declarations (status)");
    run("CREATE TABLE decl_items (decl_id {BIGINT} NOT NULL REFERENCES declarations(id), ord INTEGER NOT NULL,"
        " tnved TEXT, name TEXT, accepting_date TEXT, nds_perc TEXT, PRIMARY KEY (decl_id, ord))");
    run("CREATE INDEX decl_items_tnved ON decl_items (tnved)");
    run("CREATE TABLE decl_documents (decl_id {BIGINT} PRIMARY KEY REFERENCES declarations(id),"
        " document TEXT NOT NULL)");
    createClassifierTables();
}

// Sign-in with a signature key: certificates registered for users, further
// inspections a user may work in, sessions that are only half open between the
// key check and the login, and signatures already accepted.
void migration2()
{
    run("CREATE TABLE user_certificates (fingerprint TEXT PRIMARY KEY, user_id {BIGINT} NOT NULL REFERENCES users(id),"
        " subject TEXT, not_after TEXT)");
    run("CREATE TABLE user_inspections (user_id {BIGINT} NOT NULL REFERENCES users(id),"
        " code_inspection TEXT NOT NULL REFERENCES inspections(code), PRIMARY KEY (user_id, code_inspection))");
    run("ALTER TABLE sessions ADD COLUMN code_inspection TEXT");
    run("ALTER TABLE sessions ADD COLUMN key_pending INTEGER NOT NULL DEFAULT 0");
    run("CREATE TABLE accepted_signatures (digest TEXT PRIMARY KEY, expires_at {BIGINT} NOT NULL)");
}

// Goods items taxed at a rate other than the standard 20 %: the search list
// marks such declarations in a colour of their own.
void migration3()
{
    run("ALTER TABLE declarations ADD COLUMN uncommon_rate_items INTEGER NOT NULL DEFAULT 0");
    run("UPDATE declarations SET uncommon_rate_items = (SELECT COUNT(*) FROM decl_items i"
        " WHERE i.decl_id = declarations.id AND i.nds_perc <> '20')");
}

// Optimistic locking: every change of a declaration raises its version, and a
// change made on an older version is refused instead of overwriting.
void migration4()
{
    run("ALTER TABLE declarations ADD COLUMN row_version {BIGINT} NOT NULL DEFAULT 1");
}

// A password handed out by the server (the first administrator's) is
// replaced by the user at the first sign-in.
void migration5()
{
    run("ALTER TABLE users ADD COLUMN must_change_password INTEGER NOT NULL DEFAULT 0");
}

// The sign-in throttle's counters, shared by every server process on the
// database: one row per user name ("n:…") and per address ("a:…"); attempts
// are the failures of the window, pending the attempts being checked now.
void migration7()
{
    run("CREATE TABLE login_throttle (throttle_key TEXT PRIMARY KEY, attempts {BIGINT} NOT NULL,"
        " window_start {BIGINT} NOT NULL, locked_until {BIGINT} NOT NULL DEFAULT 0,"
        " pending {BIGINT} NOT NULL DEFAULT 0, pending_until {BIGINT} NOT NULL DEFAULT 0)");
}

// The registration marks: one counter per inspection, raised by every mark
// handed out, so that a number is never given twice, also by concurrent saves
// and by several server processes.
void migration8()
{
    run("CREATE TABLE mark_counters (code_inspection TEXT PRIMARY KEY, last_num {BIGINT} NOT NULL)");
}

// The decline documents of rejected declarations, as signed, for the refusal notice.
void migration10()
{
    run("CREATE TABLE decline_documents (id {PK}, declaration_id {BIGINT} NOT NULL, decline_reason TEXT NOT NULL,"
        " document TEXT NOT NULL, signature TEXT, user_id {BIGINT}, created_at {BIGINT} NOT NULL)");
    run("CREATE INDEX decline_documents_declaration ON decline_documents (declaration_id, decline_reason)");
}

// The audit log names the object of an operation (a user, a declaration),
// is searched by user and time, and is append-only: the server's own
// statements can add rows but never change or remove one. PostgreSQL: a
// trigger, because the server's database user owns its tables and the owner
// is not bound by a REVOKE; a separate role would need two logins configured
// by every inspectorate. SQLite: the same triggers in its own dialect.
void migration11()
{
    run("ALTER TABLE audit ADD COLUMN object_type TEXT");
    run("ALTER TABLE audit ADD COLUMN object_id {BIGINT}");
    run("CREATE INDEX audit_user_at ON audit (user_id, at)");
    run("CREATE INDEX audit_decl ON audit (declaration_id)");
    if (Db::isPostgres()) {
        run("CREATE OR REPLACE FUNCTION audit_append_only() RETURNS trigger LANGUAGE plpgsql AS $$"
            " BEGIN RAISE EXCEPTION 'audit rows are never changed or removed'; END $$");
        run("CREATE TRIGGER audit_no_update BEFORE UPDATE OR DELETE ON audit"
            " FOR EACH ROW EXECUTE FUNCTION audit_append_only()");
        run("CREATE TRIGGER audit_no_truncate BEFORE TRUNCATE ON audit"
            " FOR EACH STATEMENT EXECUTE FUNCTION audit_append_only()");
    } else {
        run("CREATE TRIGGER audit_no_update BEFORE UPDATE ON audit"
            " BEGIN SELECT RAISE(ABORT, 'audit rows are never changed or removed'); END");
        run("CREATE TRIGGER audit_no_delete BEFORE DELETE ON audit"
            " BEGIN SELECT RAISE(ABORT, 'audit rows are never changed or removed'); END");
    }
}

// Payments and decisions. A payment document of a payer (sums in hundredths
// of its own currency), the links that write parts of it off against
// declarations (sum_c in the declaration's currency, doc_sum_c what the link
// takes from the payment in the payment's currency: its free remainder is the
// amount less every doc_sum_c), and the signed decisions on declarations with
// their texts, signatures, signer, time and the status they moved.
void migration9()
{
    run("CREATE TABLE payment_docs (id {PK}, payer_unp TEXT NOT NULL, successor_unp TEXT, doc_number TEXT NOT NULL,"
        " doc_date TEXT, receipt_date TEXT, charge_off_date TEXT, payment_type TEXT NOT NULL,"
        " penalty INTEGER NOT NULL DEFAULT 0, cur_code TEXT NOT NULL, amount_c {BIGINT} NOT NULL,"
        " nds_c {BIGINT} NOT NULL DEFAULT 0, payment_code TEXT, bank_code TEXT, account TEXT, budget_account TEXT,"
        " debitor_unp TEXT, purpose TEXT, pa INTEGER NOT NULL DEFAULT 1)");
    run("CREATE INDEX payment_docs_unp ON payment_docs (payer_unp)");
    run("CREATE INDEX payment_docs_successor ON payment_docs (successor_unp)");
    run("CREATE TABLE payment_links (id {PK}, payment_doc_id {BIGINT} NOT NULL REFERENCES payment_docs(id),"
        " declaration_id {BIGINT} NOT NULL REFERENCES declarations(id), sum_c {BIGINT} NOT NULL,"
        " doc_sum_c {BIGINT} NOT NULL, purpose TEXT, user_id {BIGINT}, created_at TEXT NOT NULL)");
    run("CREATE INDEX payment_links_decl ON payment_links (declaration_id)");
    run("CREATE INDEX payment_links_doc ON payment_links (payment_doc_id)");
    run("CREATE TABLE decisions (id {PK}, declaration_id {BIGINT} NOT NULL REFERENCES declarations(id),"
        " operation TEXT NOT NULL, doc_kind INTEGER NOT NULL, signed_text TEXT, signature TEXT,"
        " signer_user_id {BIGINT} NOT NULL REFERENCES users(id), signer_subject TEXT, signer_key TEXT,"
        " signing_time TEXT, decision_date TEXT, recorded_at TEXT NOT NULL, old_status TEXT NOT NULL,"
        " new_status TEXT NOT NULL)");
    run("CREATE INDEX decisions_decl ON decisions (declaration_id, id)");
    // Every decision step clears the expired signatures first: without the
    // index that is a scan of all of them.
    run("CREATE INDEX accepted_signatures_expiry ON accepted_signatures (expires_at)");
}

// What the inspectors tell the payers: the ways a payer is notified of a
// decision (a reference book) and the one notification of each declaration;
// the formalized messages each inspection keeps to pick texts from; the
// outbox of messages to the payers' personal cabinets; and the register of
// taxpayers the messages are addressed by (UNP, name, address, country,
// status and the inspection that keeps the payer).
void migration14()
{
    run("CREATE TABLE notification_types (code TEXT PRIMARY KEY, name TEXT NOT NULL)");
    run("INSERT INTO notification_types (code, name) VALUES"
        " ('1', 'Вручено лично под роспись'),"
        " ('2', 'Направлено заказным почтовым отправлением'),"
        " ('3', 'Направлено в личный кабинет плательщика'),"
        " ('4', 'Вручено уведомление об отказе в принятии заявления')");
    run("CREATE TABLE notifications (id {PK}, declaration_id {BIGINT} NOT NULL UNIQUE,"
        " notification_date TEXT NOT NULL, notification_type TEXT NOT NULL REFERENCES notification_types(code),"
        " user_id {BIGINT}, code_inspection TEXT, created_at {BIGINT} NOT NULL)");
    run("CREATE TABLE formalized_messages (id {PK}, message_text TEXT NOT NULL, code_inspection TEXT NOT NULL,"
        " user_id {BIGINT}, creation_date TEXT NOT NULL)");
    run("CREATE INDEX formalized_messages_inspection ON formalized_messages (code_inspection)");
    run("CREATE TABLE payer_outbox (id {PK}, unp TEXT NOT NULL, message TEXT NOT NULL, user_id {BIGINT},"
        " code_inspection TEXT NOT NULL, created_at {BIGINT} NOT NULL, sent_at {BIGINT})");
    run("CREATE INDEX payer_outbox_unp ON payer_outbox (unp)");
    run("CREATE TABLE taxpayers (unp TEXT NOT NULL, country_code TEXT NOT NULL, name TEXT NOT NULL,"
        " name_uc TEXT NOT NULL, address TEXT, code_inspection TEXT, status TEXT NOT NULL DEFAULT '1',"
        " PRIMARY KEY (unp, country_code))");
    run("CREATE INDEX taxpayers_inspection ON taxpayers (code_inspection)");
}

// The register of unreliable payers, which the loading of a payer's file
// checks the declaration's parties against.
void migration13()
{
    run("CREATE TABLE unreliable_payers (inn TEXT PRIMARY KEY, name TEXT NOT NULL, reason_code TEXT,"
        " since TEXT)");
}

// Rejection, the zero rate, revocation and discontinuation: a decision keeps
// its reason and note; a declaration the period of each zero rate and the
// admission to the zero rate of excise beside that of VAT.
void migration15()
{
    run("ALTER TABLE decisions ADD COLUMN reason_code TEXT");
    run("ALTER TABLE decisions ADD COLUMN comment TEXT");
    run("ALTER TABLE declarations ADD COLUMN zero_period_date TEXT");
    run("ALTER TABLE declarations ADD COLUMN excise_admitted INTEGER NOT NULL DEFAULT 0");
    run("ALTER TABLE declarations ADD COLUMN excise_admit_date TEXT");
    run("ALTER TABLE declarations ADD COLUMN excise_period_date TEXT");
}

// The payment import: where a payment document came from (the file's name,
// the day it was loaded, the inspection that loaded it), its number as a
// number for ranges, and the identity by which a document already loaded is
// known again (bank, number, date, sum, payer).
void migration16()
{
    run("ALTER TABLE payment_docs ADD COLUMN file_name TEXT");
    run("ALTER TABLE payment_docs ADD COLUMN record_date TEXT");
    run("ALTER TABLE payment_docs ADD COLUMN code_inspection TEXT");
    run("ALTER TABLE payment_docs ADD COLUMN doc_number_n {BIGINT}");
    run("CREATE INDEX payment_docs_identity ON payment_docs (payer_unp, doc_number, doc_date, amount_c, bank_code)");
    run("CREATE INDEX payment_docs_record_date ON payment_docs (record_date)");
    Query rows(QStringLiteral("SELECT id, doc_number FROM payment_docs"));
    rows.exec();
    while (rows.next()) {
        bool numeric = false;
        const qint64 n = rows.str(1).toLongLong(&numeric);
        if (numeric && n >= 0)
            Query(QStringLiteral("UPDATE payment_docs SET doc_number_n = ? WHERE id = ?")).bind(n).bind(rows.i64(0)).exec();
    }
}

const std::vector<std::function<void()>> &migrations()
{
    static const std::vector<std::function<void()>> list = {migration1, migration2, migration3, migration4,
                                                            migration5, migrateToSignatureKeys, migration7,
                                                            migration8, migration10, migration11, migration9, migration14, migration13,
                                                            migration15, migration16};
    return list;
}

} // namespace

int schemaVersion()
{
    execPlain(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"));
    Query q(QStringLiteral("SELECT MAX(version) FROM schema_version"));
    q.exec();
    return q.next() ? int(q.i64(0)) : 0;
}

void migrateSchema()
{
    int version = schemaVersion();
    const auto &list = migrations();
    while (version < int(list.size())) {
        Transaction tx;
        // Another server process may have migrated meanwhile.
        if (schemaVersion() > version) {
            version = schemaVersion();
            continue;
        }
        list[size_t(version)]();
        ++version;
        Query(QStringLiteral("INSERT INTO schema_version (version) VALUES (?)")).bind(version).exec();
        tx.commit();
    }
}

} // namespace velaris::server
