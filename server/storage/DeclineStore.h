#pragma once
// The decline documents of declarations: the text an inspector or chief
// signed when rejecting (decline_document), kept for the refusal notice.
#include <QString>

#include <optional>

namespace velaris::server {

struct DeclineDocument {
    QString reason;   // "0", "1" or "2"
    QString text;     // the decline_document element as signed
};

// The latest decline document of a declaration for the reason; with an empty
// reason the latest of any reason.
std::optional<DeclineDocument> declineDocumentOf(qint64 declarationId, const QString &reason);

void storeDeclineDocument(qint64 declarationId, const QString &reason, const QString &text, const QString &signature,
                          qint64 userId);

// Demo data: each rejected declaration (status 16 or 17) without a decline
// document gets one made from its row; the inspector's rejection gives reason
// 2, the chief's confirmations go round the three reasons. Returns how many.
int seedDemoDeclineDocuments();

} // namespace velaris::server
