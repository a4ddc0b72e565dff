/*
 * Fetches the declaration texts the service stores, builds the acceptance and notification texts
 * from them for the inspector's or the chief's step, and signs both through the data module.
 * SignAcceptance calls BuildAcceptanceTexts, which calls SignedDeclarationText once or twice
 * inside the caller's runCall wrapper. The built texts are lent to the data module as
 * sign-document builders only while the two signing calls run, and are then withdrawn.
 */
#include "base/AcceptanceSigning.h"

#include "base/DataModule.h"
#include "common/Messenger.h"
#include "decisions/AcceptanceText.h"
#include "decisions/SignDocument.h"
#include "service/ServiceCall.h"

#include <QDate>

namespace velaris {

namespace {

// The text is searched for this exact string, so only a declaration written exactly like this one,
// with its quotes and encoding, marks a service answer document.
const QString kDeclarationLabel = QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>");

} // namespace

QString SignedDeclarationText(TServiceClient &service, const QString &declarationId, const QString &signType)
{
    TParamsDocument params(QStringLiteral("paramsxml"));
    params.add(QStringLiteral("declaration_id"), declarationId).add(QStringLiteral("signType"), signType);
    QString text;
    try {
        // Without a working connection the call is never made and empty is returned, with no
        // message shown here.
        if (service.CheckConnection() != csOk)
            return {};
        text = service.ws().getSignedDeclaration(params.toString(false));
    } catch (const std::exception &e) {
        ShowMsg(QString::fromUtf8(e.what()), TMsgKind::Error);
        return {};
    }
    // The raw answer is cut down before the error check, so the check sees only the part that
    // would be returned.
    text = SignedDeclarationPart(text);
    // An answer with its own declaration is the service's answer document, not the text.
    if (text.contains(kDeclarationLabel)) {
        TServiceAnswer answer;
        // An answer document that does not load, or that loads with no error message, is still
        // returned as the text.
        if (answer.load(text) && !answer.errorMsg().isEmpty()) {
            ShowMsg(answer.errorMsg(), TMsgKind::Error);
            return {};
        }
    }
    return text;
}

bool BuildAcceptanceTexts(TDMTv &dm, TServiceClient &service, const QString &declarationId, const QString &status,
                          const QString &presentType, TAcceptanceTexts &out,
                          const std::function<void(const std::function<void()> &)> &runCall)
{
    // When no runCall is given, the service work runs directly.
    const auto run = [&](const std::function<void()> &work) { runCall ? runCall(work) : work(); };
    const QDate today = QDate::currentDate();
    out = {};
    // Status "1" is the inspector's step, with one fetch. Any other status is treated as the
    // chief's step, with two fetches.
    if (status == QLatin1String("1")) {
        QString stored;
        run([&] { stored = SignedDeclarationText(service, declarationId, QStringLiteral("portal")); });
        if (stored.isEmpty())
            return false;
        const TAcceptanceFacts facts = AcceptanceFactsOf(stored);
        // On paper the inspector signs the declaration as it is stored.
        out.acceptance = presentType == QLatin1String("1") ? stored : InspectorAcceptanceText(facts, dm.Inspector(), today, stored);
        out.notification = InspectorNotificationText(facts, dm.CodeInspection(), today);
        return true;
    }
    QString accepted, notified;
    run([&] {
        accepted = SignedDeclarationText(service, declarationId, QStringLiteral("inspector"));
        // The message text is fetched only when the inspector text came back, since the step needs
        // both.
        if (!accepted.isEmpty())
            notified = SignedDeclarationText(service, declarationId, QStringLiteral("message"));
    });
    if (accepted.isEmpty() || notified.isEmpty())
        return false;
    out.acceptance = ChiefAcceptanceText(today, accepted);
    out.notification = ChiefNotificationText(today, notified);
    return true;
}

bool SignAcceptance(TDMTv &dm, TServiceClient &service, const QString &declarationId, const QString &status,
                    const QString &presentType, TAcceptanceSignatures &out,
                    const std::function<void(const std::function<void()> &)> &runCall)
{
    out = {};
    TAcceptanceTexts texts;
    if (!BuildAcceptanceTexts(dm, service, declarationId, status, presentType, texts, runCall))
        return false;
    // The builders capture texts by reference, so they are removed below on success and failure
    // alike, before texts goes out of scope.
    dm.SetSignDocBuilder(sdAcceptance, [&texts] { return texts.acceptance; });
    dm.SetSignDocBuilder(sdNotification, [&texts] { return texts.notification; });
    // The && stops at the first failure, so a failed acceptance signature leaves the notification
    // unsigned.
    const bool ok = dm.AvestCertOk(sdAcceptance, out.signedXml, out.signature, false, true)
                    && dm.AvestCertOk(sdNotification, out.notificationXml, out.notificationSignature, true, false);
    if (!ok)
        dm.ClearSignCertficate();
    dm.SetSignDocBuilder(sdAcceptance, {});
    dm.SetSignDocBuilder(sdNotification, {});
    return ok;
}

QString AcceptDocumentParams(const QString &userId, const QString &declarationId, const QList<std::pair<QString, QString>> &further)
{
    QList<std::pair<QString, QString>> all{{QStringLiteral("user_id"), userId}, {QStringLiteral("declaration_id"), declarationId}};
    all += further;
    return TextParams(all);
}

} // namespace velaris
