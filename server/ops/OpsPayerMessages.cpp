// What the inspectors tell the payers: the notification of a decision, the
// messages to the payers' personal cabinets, the formalized messages of the
// inspection, and the register of taxpayers the messages are addressed by.
// The dispatcher has checked the rights and, where the operation names its
// target, that the target is within the caller's inspections.
#include "ops/Operations.h"
#include "storage/DeclStore.h"
#include "storage/PayerMessageStore.h"
#include "storage/TaxpayerStore.h"

#include <QDate>
#include <QDateTime>

namespace velaris::server {

namespace {

constexpr int kMessageLimit = 4000;           // a message to a payer's cabinet
constexpr int kFormalizedMessageLimit = 2000; // a text of the formalized-message book

QString noText() { return QStringLiteral("Не введен текст сообщения"); }
QString tooLong(int limit) { return QStringLiteral("Текст сообщения длиннее %1 знаков").arg(limit); }

// The text the user typed, as it is kept: blanks at either end dropped, line
// breaks written "\r\n" as the workstation's memo gives them.
QString messageText(const QString &text) { return text.trimmed(); }

// getNotificationCl: the ways a payer is notified,
// "<result><notification_type code=… notification=…/>…</result>".
QString getNotificationCl(OpContext &)
{
    Answer a;
    for (const auto &[code, name] : notificationTypes()) {
        pugi::xml_node n = a.root().append_child("notification_type");
        Answer::setAttr(n, "code", code);
        Answer::setAttr(n, "notification", name);
    }
    return a.toString();
}

// addNotification: "<registry_document><decl_id/><notification_date>yyyy-MM-dd</…>
// <notification_type/></registry_document>". One notification a declaration.
QString addNotification(OpContext &ctx)
{
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    if (!p.ok())
        return errorAnswer(msg::badParams());
    const QString idText = p.value(QStringLiteral("decl_id")).trimmed();
    bool ok = false;
    const qint64 id = idText.toLongLong(&ok);
    if (!ok)
        return errorAnswer(QStringLiteral("Не задан идентификатор заявления"));
    if (!declarationInspection(id))
        return errorAnswer(refusal::declarationNotFound(idText));
    const QString dateText = p.value(QStringLiteral("notification_date")).trimmed();
    const QDate date = QDate::fromString(dateText, Qt::ISODate);
    if (!date.isValid())
        return errorAnswer(QStringLiteral("Неверная дата уведомления: ") + dateText.left(20));
    if (date > QDate::currentDate())
        return errorAnswer(QStringLiteral("Дата уведомления не может быть позже текущей даты"));
    const QString type = p.value(QStringLiteral("notification_type")).trimmed();
    if (type.isEmpty() || !notificationTypeExists(type))
        return errorAnswer(QStringLiteral("Неизвестный тип уведомления: ") + type.left(20));
    const Caller &caller = *ctx.caller;
    if (!recordNotification({id, date.toString(Qt::ISODate), type, caller.user.id, caller.user.codeInspection}))
        return errorAnswer(QStringLiteral("Для данного заявления уже установлен способ уведомления"));
    return Answer().add("error_msg", QString()).toString();
}

// sendMessage: "<registry_document><unp/><message/></registry_document>": the
// message goes to the outbox of the payer's cabinet. The payer must be in the
// register: a message to a number no cabinet has would be lost unseen.
QString sendMessage(OpContext &ctx)
{
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    if (!p.ok())
        return errorAnswer(msg::badParams());
    const QString unp = p.value(QStringLiteral("unp")).trimmed();
    const QString text = messageText(p.value(QStringLiteral("message")));
    if (unp.isEmpty())
        return errorAnswer(QStringLiteral("Не задан УНП плательщика"));
    if (text.isEmpty())
        return errorAnswer(noText());
    if (text.size() > kMessageLimit)
        return errorAnswer(tooLong(kMessageLimit));
    TaxpayerSearch s;
    s.unp = unp;
    s.limit = 1;
    const QList<TaxpayerRecord> payer = unp.contains(u'%') ? QList<TaxpayerRecord>() : searchTaxpayers(s);
    if (payer.isEmpty())
        return errorAnswer(QStringLiteral("Плательщик с УНП %1 не найден в реестре налогоплательщиков").arg(unp.left(20)));
    const Caller &caller = *ctx.caller;
    queuePayerMessage({0, unp, text, caller.user.id, caller.user.codeInspection, 0},
                      {caller.user.id, caller.user.codeInspection, ctx.op, 0, {}});
    return infoAnswer(QStringLiteral("Сообщение отправлено в личный кабинет плательщика %1 (УНП %2)").arg(payer.first().name, unp));
}

// returnFormalizedMessage: the book of the caller's inspections,
// "<result><message id=… message_text=… creation_date=… user_id=… code_inspection=…/>…</result>".
QString returnFormalizedMessage(OpContext &ctx)
{
    Answer a;
    for (const FormalizedMessage &m : formalizedMessages(scopeOf(*ctx.caller))) {
        pugi::xml_node n = a.root().append_child("message");
        Answer::setAttr(n, "id", QString::number(m.id));
        Answer::setAttr(n, "message_text", m.text);
        Answer::setAttr(n, "creation_date", m.creationDate);
        Answer::setAttr(n, "user_id", QString::number(m.userId));
        Answer::setAttr(n, "code_inspection", m.codeInspection);
    }
    return a.toString();
}

// addFormalizedMessage: "<registry_document><message_Text/><code_inspection/>
// <user_id/></registry_document>"; the inspection, when given, is one of the
// caller's (the dispatcher checked it), else the caller's own.
QString addFormalizedMessage(OpContext &ctx)
{
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    if (!p.ok())
        return errorAnswer(msg::badParams());
    const QString text = messageText(p.value(QStringLiteral("message_text")));
    if (text.isEmpty())
        return errorAnswer(noText());
    if (text.size() > kFormalizedMessageLimit)
        return errorAnswer(tooLong(kFormalizedMessageLimit));
    const Caller &caller = *ctx.caller;
    QString code = normaliseInspectionCode(p.value(QStringLiteral("code_inspection")).trimmed());
    if (code.isEmpty())
        code = caller.user.codeInspection;
    FormalizedMessage m;
    m.text = text;
    m.codeInspection = code;
    m.userId = caller.user.id;
    m.creationDate = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
    const qint64 id = storeFormalizedMessage(m, {caller.user.id, code, ctx.op, 0, {}});
    return Answer().add("error_msg", QString()).add("id", QString::number(id)).toString();
}

// deleteFormalizedMessage: "<registry_document><id_message/></registry_document>";
// only a message of the caller's inspections.
QString deleteFormalizedMessage(OpContext &ctx)
{
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    if (!p.ok())
        return errorAnswer(msg::badParams());
    bool ok = false;
    const qint64 id = p.value(QStringLiteral("id_message")).trimmed().toLongLong(&ok);
    const std::optional<FormalizedMessage> m = ok ? formalizedMessage(id) : std::nullopt;
    if (!m)
        return errorAnswer(QStringLiteral("Сообщение не найдено"));
    const Caller &caller = *ctx.caller;
    if (!inScope(scopeOf(caller), m->codeInspection))
        return errorAnswer(refusal::otherInspection());
    if (!removeFormalizedMessage(id, {caller.user.id, m->codeInspection, ctx.op, 0, {}}))
        return errorAnswer(QStringLiteral("Сообщение не найдено"));
    return Answer().add("error_msg", QString()).toString();
}

// searchJurreestr: the register of Belarusian taxpayers by the search panel's
// UNP, NAME, REGION (inspection) and AREA (region), as rows
// "<result><row cunp=… vnaimp=… vpadres=… nmns=… country_code=… status=…/>…</result>".
// The register is the country's: every inspector may look a payer up.
QString searchJurreestr(OpContext &ctx)
{
    const ParamDoc &s = ctx.param(QStringLiteral("srchxml"));
    if (!s.ok())
        return errorAnswer(msg::badParams());
    TaxpayerSearch q;
    // The apostrophe is the panel's quoting character, never part of a number.
    q.unp = s.value(QStringLiteral("UNP")).trimmed().remove(u'\'');
    q.name = s.value(QStringLiteral("NAME")).trimmed();
    q.codeInspection = normaliseInspectionCode(s.value(QStringLiteral("REGION")).trimmed());
    q.area = s.value(QStringLiteral("AREA")).trimmed();
    Answer a;
    for (const TaxpayerRecord &r : searchTaxpayers(q)) {
        pugi::xml_node n = a.root().append_child("row");
        Answer::setAttr(n, "cunp", r.unp);
        Answer::setAttr(n, "vnaimp", r.name);
        Answer::setAttr(n, "vpadres", r.address);
        Answer::setAttr(n, "nmns", r.codeInspection);
        Answer::setAttr(n, "country_code", r.countryCode);
        Answer::setAttr(n, "status", r.status);
    }
    return a.toString();
}

} // namespace

QList<OpRegistration> payerMessageOperations()
{
    return {
        {QStringLiteral("getNotificationCl"), getNotificationCl},
        {QStringLiteral("addNotification"), addNotification},
        {QStringLiteral("sendMessage"), sendMessage},
        {QStringLiteral("returnFormalizedMessage"), returnFormalizedMessage},
        {QStringLiteral("addFormalizedMessage"), addFormalizedMessage},
        {QStringLiteral("deleteFormalizedMessage"), deleteFormalizedMessage},
        {QStringLiteral("searchJurreestr"), searchJurreestr},
    };
}

} // namespace velaris::server
