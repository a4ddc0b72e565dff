// The checks of a declaration loaded from a payer's file, before the
// inspector registers it: whether the buyer is kept by the caller's
// inspection, whether the declaration is in the base already, and whether
// its parties are in the register of unreliable payers.
#include "DeclDocument.h"
#include "ops/Operations.h"
#include "storage/FileChecksStore.h"
#include "storage/LogicStore.h"

namespace velaris::server {

namespace {

QString checkBuyerInnForInspection(OpContext &ctx)
{
    const ParamDoc &params = ctx.param(QStringLiteral("paramsxml"));
    if (!params.ok())
        return errorAnswer(msg::badParams());
    const QString buyer = params.value(QStringLiteral("id_buyer")).trimmed();
    if (buyer.isEmpty())
        return errorAnswer(QStringLiteral("В заявлении не указан УНП покупателя"));
    // The caller's own inspection decides, whatever code the request names.
    const QString own = normaliseInspectionCode(ctx.caller->user.codeInspection);
    Answer a;
    a.add("error_msg", QString());
    const std::optional<QString> keeper = buyerInspection(buyer);
    if (keeper && normaliseInspectionCode(*keeper) != own)
        a.add("info_msg", QStringLiteral("Покупатель с УНП %1 не состоит на учете в инспекции %2: его заявления ведет инспекция %3")
                              .arg(buyer.left(20), own, normaliseInspectionCode(*keeper)));
    else
        a.add("info_msg", QString());
    return a.toString();
}

// The declaration of a check's docxml; false with the answer to give.
bool readDocument(OpContext &ctx, DeclRecord &d, QString *refusal)
{
    DeclDocument doc;
    QString error;
    if (!parseDeclarationDocument(ctx.args.value(QStringLiteral("docxml")), doc, &error)) {
        *refusal = errorAnswer(error);
        return false;
    }
    QList<DeclMessage> messages;
    readDeclarationColumns(doc.root, d, messages);
    return true;
}

QString checkDeclarationForDuplicate(OpContext &ctx)
{
    DeclRecord d;
    QString refusal;
    if (!readDocument(ctx, d, &refusal))
        return refusal;
    QStringList months;
    for (const DeclItemRecord &item : d.items)
        if (item.acceptingDate.size() >= 7 && !months.contains(item.acceptingDate.left(7)))
            months << item.acceptingDate.left(7);
    const std::optional<qint64> found = d.buyerInn.isEmpty() || months.isEmpty()
        ? std::nullopt
        : duplicateByDetails(d.buyerInn, d.sellerInn, d.ndsSum + d.exciseSum, months);
    Answer a;
    a.add("error_msg", QString());
    a.add("duplicate", found ? QStringLiteral("1") : QStringLiteral("0"));
    return a.toString();
}

QString checkDeclarationForUnreliablePayers(OpContext &ctx)
{
    DeclRecord d;
    QString refusal;
    if (!readDocument(ctx, d, &refusal))
        return refusal;
    const QList<UnreliablePayer> found = unreliablePayers({d.sellerInn, d.buyerInn, d.p3SellerInn, d.p3BuyerInn});
    Answer a;
    a.add("error_msg", QString());
    a.add("unreliable", found.isEmpty() ? QStringLiteral("0") : QStringLiteral("1"));
    pugi::xml_node payers = a.root().append_child("payers");
    for (const UnreliablePayer &p : found) {
        pugi::xml_node payer = payers.append_child("payer");
        Answer::addChild(payer, "inn", p.inn);
        Answer::addChild(payer, "name", p.name);
        Answer::addChild(payer, "reason", p.reason);
    }
    return a.toString();
}

} // namespace

QList<OpRegistration> fileCheckOperations()
{
    return {
        {QStringLiteral("checkBuyerInnForInspection"), checkBuyerInnForInspection},
        {QStringLiteral("checkDeclarationForDuplicate"), checkDeclarationForDuplicate},
        {QStringLiteral("checkDeclarationForUnreliablePayers"), checkDeclarationForUnreliablePayers},
    };
}

} // namespace velaris::server
