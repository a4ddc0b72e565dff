/*
 * Wraps the declaration service calls: each builds a params text, calls the service through the
 * TServiceClient and reads named elements of the answer into a status and values.
 * LoadDeclarationById stays quiet and hands its error text back in the result. SetWorkStatus and
 * GetSearchSlaveInspections return the call status. GetNameInspection shows its own error boxes
 * and reports its status through an optional pointer. SaveDeclarationParams and
 * ChangeDeclarationDocument only build parameter texts for calls made elsewhere.
 */
#include "base/DeclarationCalls.h"
#include "base/ClientChecks.h"

#include "common/Messenger.h"
#include "service/ServiceCall.h"

namespace velaris {

TLoadedDeclaration LoadDeclarationById(TServiceClient &client, const QString &userId, const QString &id)
{
    TLoadedDeclaration out;
    const QString params = TextParams({{QStringLiteral("user_id"), userId}, {QStringLiteral("id"), id}},
                                      QStringLiteral("operation"));
    TServiceAnswer answer;
    // With cfQuiet and &out.error the failure text lands in out.error instead of a box, so the
    // caller decides how to show it.
    out.status = client.Call(Op::loadFromDBById, {1, params}, answer, cfQuiet, &out.error);
    // The raw answer is kept before the status check, so even a failed call hands back what the
    // server sent.
    out.answerText = answer.text();
    if (failed(out.status))
        return out;
    // Any status that is not a failure is normalised to csOk, so callers only need to compare
    // against csOk.
    out.status = csOk;
    const pugi::xml_node document = answer.node(u"document");
    // A successful call whose answer has no document element is turned into csError with its own
    // message.
    if (!document) {
        out.status = csError;
        out.error = QStringLiteral("В ответе сервера нет заявления");
        return out;
    }
    out.document = QString::fromUtf8(document.text().get());
    out.declarationStatus = answer.value(u"status").trimmed();
    out.rowVersion = answer.value(u"row_version").trimmed();
    return out;
}

QString SaveDeclarationParams(const QString &userId, bool withErrors, const QString &codeInspection, const QString &rowVersion)
{
    QList<std::pair<QString, QString>> elements{{QStringLiteral("user_id"), userId},
                                                {QStringLiteral("save_with_errors"), withErrors ? QStringLiteral("1") : QStringLiteral("0")},
                                                {QStringLiteral("code_inspection"), codeInspection}};
    // Only a stored declaration sends row_version; with an empty rowVersion the params hold just
    // the three elements above.
    if (!rowVersion.isEmpty())
        elements.append({QStringLiteral("row_version"), rowVersion});
    return TextParams(elements, QStringLiteral("operation"));
}

QString ChangeDeclarationDocument(const QString &id, const QList<std::pair<QString, QString>> &values)
{
    QList<std::pair<QString, QString>> elements{{QStringLiteral("ID"), id}};
    // Pairs with an empty value are dropped and the rest keep their order, e.g.
    // {("A","1"),("B","")} gives ID then A.
    for (const auto &v : values)
        if (!v.second.isEmpty())
            elements.append(v);
    return TextParams(elements, QStringLiteral("DECLARATION"));
}

TLogicMessages LogicMessagesOf(const TXmlItem &answer)
{
    TLogicMessages out;
    // Folds the per-message list into plain texts plus one flag that turns true as soon as any
    // message is critical.
    for (const check::TLogicMessage &m : LogicMessagesOf(answer.GetNodeByName(QStringLiteral("logic_msgs")))) {
        out.messages << m.message;
        out.critical = out.critical || m.critical;
    }
    return out;
}

int SetWorkStatus(TServiceClient &client, const QString &userId, const QString &id, QString *workId, const QString &further)
{
    // userId and id are escaped, but further is inserted unchanged, so it must already be
    // well-formed elements.
    const QString params = QStringLiteral("<params><user_id>") + XmlEscape(userId) + QStringLiteral("</user_id><declaration_id>")
        + XmlEscape(id) + QStringLiteral("</declaration_id>") + further + QStringLiteral("</params>");
    TServiceAnswer answer;
    const int status = client.Call(Op::modifyAcceptedDocument, {QStringLiteral("<search/>"), params}, answer);
    if (failed(status))
        return status;
    const QString newId = answer.value(u"declaration_id").trimmed();
    // *workId is written only when the answer carries a non-empty declaration_id; otherwise the
    // caller's value stays.
    if (workId && !newId.isEmpty())
        *workId = newId;
    return status;
}

QString GetNameInspection(TServiceClient &client, const QString &code, int *status)
{
    // Every exit goes through done, which sets the optional status and passes the name through.
    auto done = [&](int s, const QString &name) {
        if (status)
            *status = s;
        return name;
    };
    if (failed(client.CheckConnection())) {
        ShowMsg(kConnectionErrorText, TMsgKind::Error);
        return done(csUnreachable, {});
    }
    QString name;
    // The web-service call may throw; its text is shown and csCallFailed returned with an empty
    // name.
    try {
        name = client.ws().getInspectionNameByCode(code).trimmed();
    } catch (const std::exception &e) {
        ShowMsg(QString::fromLocal8Bit(e.what()), TMsgKind::Error);
        return done(csCallFailed, {});
    }
    if (name.isEmpty()) {
        ShowMsg(QStringLiteral("Не найдено наименование для ИМНС с кодом ") + code, TMsgKind::Error);
        return done(csError, {});
    }
    return done(csOk, name);
}

int GetSearchSlaveInspections(TServiceClient &client, const QString &code, QStringList *codes)
{
    TParamsDocument params;
    params.add(QStringLiteral("SLAVE_INSPECTIONS"), QStringLiteral("1")).add(QStringLiteral("USER_INSPECTION"), code);
    TServiceAnswer answer;
    const int status = client.Call(Op::getInspections, {QString(), params.toString()}, answer);
    if (failed(status))
        return status;
    // Only element children of result count; each non-empty trimmed code attribute is appended,
    // and with a null codes the status is still returned.
    for (pugi::xml_node n = answer.node(u"result").first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element)
            continue;
        const QString c = QString::fromUtf8(n.attribute("code").value()).trimmed();
        if (!c.isEmpty() && codes)
            codes->append(c);
    }
    return status;
}

} // namespace velaris
