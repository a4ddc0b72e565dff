#pragma once
// The two signatures of an acceptance step (document kinds 1 and 2): the
// texts built from what the service stores of the declaration and signed
// through the data module's wrapper, the first under the attribute
// certificate chosen for it, the second under the same one, which is then
// forgotten. The inspector's step (status "1") signs the acceptance document
// over the stored declaration (the declaration itself when it came on paper)
// and the notification; the chief's (status "2") signs over the inspector's
// two texts.
#include <QList>
#include <QString>

#include <functional>

namespace velaris {

class TDMTv;
class TServiceClient;

struct TAcceptanceSignatures {
    QString signedXml, signature, notificationXml, notificationSignature;
};

// getSignedDeclaration for the declaration and sign type ("portal",
// "inspector", "message"): the text to embed, or empty after the error box
// of an answer that carries error_msg (or of a failed call).
QString SignedDeclarationText(TServiceClient &service, const QString &declarationId, const QString &signType);

// The texts of kinds 1 and 2 for the step of the status; false (nothing to
// sign) when the service did not give what they are built on. runCall runs a
// service call (the windows run it behind the busy cursor).
struct TAcceptanceTexts {
    QString acceptance, notification;
};
bool BuildAcceptanceTexts(TDMTv &dm, TServiceClient &service, const QString &declarationId, const QString &status,
                          const QString &presentType, TAcceptanceTexts &out,
                          const std::function<void(const std::function<void()> &)> &runCall = {});

// Builds and signs both texts; false when building or either signature
// failed (the messages were shown where they arose).
bool SignAcceptance(TDMTv &dm, TServiceClient &service, const QString &declarationId, const QString &status,
                    const QString &presentType, TAcceptanceSignatures &out,
                    const std::function<void(const std::function<void()> &)> &runCall = {});

// The params of acceptDocument: user_id, declaration_id, then the further elements as given.
QString AcceptDocumentParams(const QString &userId, const QString &declarationId,
                             const QList<std::pair<QString, QString>> &further = {});

} // namespace velaris
