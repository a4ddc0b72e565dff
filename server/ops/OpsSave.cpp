// Saving a declaration (saveDeclaration) and the partial change of a stored
// one that follows a save (changeDeclaration).
#include "DeclDocument.h"
#include "StatusTransitions.h"
#include "common/DateText.h"
#include "ops/Operations.h"
#include "storage/DeclSave.h"
#include "storage/DeclStore.h"

#include <QDate>
#include <algorithm>

namespace velaris::server {

namespace {

QString conflict() { return QStringLiteral("Заявление изменено другим пользователем. Обновите заявление."); }

QString criticalRefusal()
{
    return QStringLiteral("Заявление имеет ошибки, при наличии которых сохранение \r\nв базу невозможно.");
}

QString shownDate(const QString &iso) { return QDate::fromString(iso, Qt::ISODate).toString(QStringLiteral("dd.MM.yyyy")); }

// The row_version element of a parameter document: nothing when absent,
// false (with the answer) when it is no version.
bool readVersion(const ParamDoc &doc, const char *name, std::optional<qint64> *out, QString *answer)
{
    if (!doc.has(QLatin1String(name)))
        return true;
    bool ok = false;
    const QString text = doc.value(QLatin1String(name)).trimmed();
    const qint64 v = text.toLongLong(&ok);
    if (!ok || v < 1) {
        *answer = errorAnswer(QStringLiteral("Неверная версия заявления: ") + text.left(20));
        return false;
    }
    *out = v;
    return true;
}

void addMessages(Answer &a, const QList<DeclMessage> &messages)
{
    pugi::xml_node list = a.root().append_child("logic_msgs");
    for (const DeclMessage &m : messages) {
        pugi::xml_node msg = list.append_child("logic_msg");
        Answer::addChild(msg, "tag", m.tag);
        Answer::addChild(msg, "message", m.message);
        Answer::addChild(msg, "value", m.value);
        if (m.critical)
            Answer::addChild(msg, "is_critical", QStringLiteral("1"));
    }
}

// saveDeclaration(1, the declaration, "<operation><user_id/><save_with_errors/>
// <code_inspection/>[<row_version/>]</operation>"). The declaration is checked
// first: with messages and save_with_errors other than "1" it is not stored and
// the messages are the answer; with "1" it is stored in status "0" unless a
// message is critical. Without messages it is stored in review ("1"). A stored
// declaration (its id in the document) must still have the row_version the
// caller read, when one is sent.
QString saveDeclaration(OpContext &ctx)
{
    if (ctx.args.value(QStringLiteral("docnum")).trimmed() != QLatin1String("1"))
        return errorAnswer(QStringLiteral("Неверный вид документа: ") + ctx.args.value(QStringLiteral("docnum")).left(16));
    const ParamDoc &params = ctx.param(QStringLiteral("paramsxml"));
    if (!params.ok())
        return errorAnswer(msg::badParams());
    const QString withErrorsText = params.value(QStringLiteral("save_with_errors")).trimmed();
    if (!withErrorsText.isEmpty() && withErrorsText != QLatin1String("0") && withErrorsText != QLatin1String("1"))
        return errorAnswer(QStringLiteral("Неверное значение save_with_errors: ") + withErrorsText.left(16));
    const bool withErrors = withErrorsText == QLatin1String("1");
    std::optional<qint64> version;
    QString refused;
    if (!readVersion(params, "row_version", &version, &refused))
        return refused;

    DeclDocument doc;
    QString error;
    if (!parseDeclarationDocument(ctx.args.value(QStringLiteral("docxml")), doc, &error))
        return errorAnswer(error);
    qint64 id = 0;
    const QString idText = QString::fromUtf8(doc.root.attribute("id").value()).trimmed();
    if (!idText.isEmpty()) {
        bool ok = false;
        id = idText.toLongLong(&ok);
        if (!ok || id < 1)
            return errorAnswer(QStringLiteral("Неверный идентификатор заявления: ") + idText.left(32));
    }

    const Caller &caller = *ctx.caller;
    const InspectionScope scope = scopeOf(caller);
    // A declaration out of the caller's reach is a missing one, whatever its
    // text: its checks would tell about a declaration the caller cannot see.
    // (The store asks again inside its transaction.)
    if (id > 0) {
        const std::optional<QString> code = declarationInspection(id);
        if (!code || !inScope(scope, *code))
            return errorAnswer(refusal::declarationNotFound(idText));
    }
    DeclRecord columns;
    QList<DeclMessage> messages = storageChecks(doc.root, columns);
    // The logic control, as logicControl answers it; a fault the store found
    // already (a declaration without its date) is told once, as the store's.
    QList<DeclMessage> logic;
    if (!checkDeclarationText(ctx.args.value(QStringLiteral("docxml")), caller, logic, &error))
        return errorAnswer(error);
    for (const DeclMessage &m : logic) {
        const bool told = std::any_of(messages.cbegin(), messages.cend(), [&m](const DeclMessage &s) { return s.message == m.message; });
        if (!told)
            messages << m;
    }
    bool critical = false;
    for (const DeclMessage &m : messages)
        critical = critical || m.critical;
    if (!messages.isEmpty() && (!withErrors || critical)) {
        // Nothing is stored: the messages go back, and a save with errors that
        // a critical message forbids is refused outright.
        Answer a;
        a.add("error_msg", withErrors ? criticalRefusal() : QString());
        addMessages(a, messages);
        return a.toString();
    }

    const QString newStatus = messages.isEmpty() ? QStringLiteral("1") : QStringLiteral("0");
    DeclSaveRequest r;
    r.id = id;
    r.expectedVersion = version;
    r.userId = caller.user.id;
    r.codeInspection = caller.user.codeInspection;
    r.inScope = [&scope](const QString &code) { return inScope(scope, code); };
    r.newStatus = newStatus;
    r.withErrors = !messages.isEmpty();
    r.decide = [&](const DeclState &s) { return transitionRefusal(ctx.op, s.status, newStatus, caller.user.functions, s.presentType); };
    r.columns = &columns;
    r.documentText = [&doc](const DeclMarks &m) {
        setDocumentAttribute(doc.root, "id", QString::number(m.id));
        setDocumentAttribute(doc.root, "status", m.status);
        setDocumentAttribute(doc.root, "code_inspection", m.codeInspection);
        setDocumentAttribute(doc.root, "present_type", m.presentType);
        setDocumentAttribute(doc.root, "mark_num", m.markNum);
        setDocumentAttribute(doc.root, "mark_date", m.markDate);
        return documentText(doc.doc);
    };
    const DeclSaveResult saved = saveDeclarationRecord(r);
    switch (saved.outcome) {
    case DeclSaveResult::Outcome::NotFound:
        return errorAnswer(refusal::declarationNotFound(idText));
    case DeclSaveResult::Outcome::Conflict:
        return errorAnswer(conflict());
    case DeclSaveResult::Outcome::Refused:
        return errorAnswer(saved.refusal);
    case DeclSaveResult::Outcome::Saved:
        break;
    }
    Answer a;
    a.add("error_msg", QString());
    a.add("id", QString::number(saved.marks.id));
    a.add("mark_num", saved.marks.markNum);
    a.add("mark_date", shownDate(saved.marks.markDate));
    a.add("status", saved.marks.status);
    a.add("present_type", saved.marks.presentType);
    a.add("row_version", QString::number(saved.rowVersion));
    return a.toString();
}

// changeDeclaration("<DECLARATION><ID/>, and those of SOURCE_MARK_NUM,
// SOURCE_MARK_DATE, SOURCE_ID, ID_IN_FILE, STATUS that change, optionally
// ROW_VERSION</DECLARATION>", "<user_id/>"): the values the workstation keeps
// apart from the document it saves. Only these can be changed here.
QString changeDeclaration(OpContext &ctx)
{
    const ParamDoc &doc = ctx.param(QStringLiteral("srchXml"));
    if (!doc.ok())
        return errorAnswer(msg::badParams());
    static const QStringList known = {QStringLiteral("ID"),        QStringLiteral("SOURCE_MARK_NUM"), QStringLiteral("SOURCE_MARK_DATE"),
                                      QStringLiteral("SOURCE_ID"), QStringLiteral("ID_IN_FILE"),      QStringLiteral("STATUS"),
                                      QStringLiteral("ROW_VERSION")};
    for (const auto &child : doc.rootChildren()) {
        if (!known.contains(child.first, Qt::CaseInsensitive))
            return errorAnswer(QStringLiteral("Неизменяемый элемент заявления: ") + child.first.left(64));
        if (child.second.size() > 255)
            return errorAnswer(QStringLiteral("Слишком длинное значение элемента заявления: ") + child.first.left(64));
    }
    const QString idText = doc.value(QStringLiteral("ID")).trimmed();
    bool ok = false;
    const qint64 id = idText.toLongLong(&ok);
    if (!ok || id < 1)
        return errorAnswer(QStringLiteral("Не задан идентификатор заявления"));
    QString refused;
    DeclChangeRequest r;
    if (!readVersion(doc, "ROW_VERSION", &r.expectedVersion, &refused))
        return refused;
    // Only a value given changes: an empty element leaves the stored one.
    auto given = [&doc](const char *name) -> std::optional<QString> {
        const QString v = doc.value(QLatin1String(name)).trimmed();
        return v.isEmpty() ? std::nullopt : std::optional<QString>(v);
    };
    r.sourceMarkNum = given("SOURCE_MARK_NUM");
    r.sourceId = given("SOURCE_ID");
    r.idInFile = given("ID_IN_FILE");
    r.status = given("STATUS");
    if (const auto date = given("SOURCE_MARK_DATE")) {
        const QDate d = ReadDateText(*date, dsDotted | dsIso);
        if (!d.isValid())
            return errorAnswer(QStringLiteral("Неверная дата отметки исходного заявления: ") + date->left(20));
        r.sourceMarkDate = d.toString(Qt::ISODate);
    }
    const Caller &caller = *ctx.caller;
    const InspectionScope scope = scopeOf(caller);
    r.id = id;
    r.userId = caller.user.id;
    r.inScope = [&scope](const QString &code) { return inScope(scope, code); };
    r.decide = [&](const DeclState &s) { return transitionRefusal(ctx.op, s.status, *r.status, caller.user.functions, s.presentType); };
    r.rewriteDocument = [&r](const QString &stored) {
        DeclDocument d;
        QString error;
        if (!parseDeclarationDocument(stored, d, &error))
            return stored; // a document the server did not write is left as it is
        if (r.sourceMarkNum)
            setDocumentAttribute(d.root, "source_mark_num", *r.sourceMarkNum);
        if (r.sourceMarkDate)
            setDocumentAttribute(d.root, "source_mark_date", *r.sourceMarkDate);
        if (r.sourceId)
            setDocumentAttribute(d.root, "source_id", *r.sourceId);
        if (r.status)
            setDocumentAttribute(d.root, "status", *r.status);
        return documentText(d.doc);
    };
    const DeclChangeResult changed = changeDeclarationRecord(r);
    switch (changed.outcome) {
    case DeclChangeResult::Outcome::NotFound:
        return errorAnswer(refusal::declarationNotFound(idText));
    case DeclChangeResult::Outcome::Conflict:
        return errorAnswer(conflict());
    case DeclChangeResult::Outcome::Refused:
        return errorAnswer(changed.refusal);
    case DeclChangeResult::Outcome::Unchanged:
    case DeclChangeResult::Outcome::Changed:
        break;
    }
    Answer a;
    a.add("error_msg", QString());
    a.add("status", changed.state.status);
    a.add("row_version", QString::number(changed.state.rowVersion));
    return a.toString();
}

} // namespace

QList<OpRegistration> saveOperations()
{
    return {
        {QStringLiteral("saveDeclaration"), saveDeclaration},
        {QStringLiteral("changeDeclaration"), changeDeclaration},
    };
}

} // namespace velaris::server
