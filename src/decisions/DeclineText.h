#pragma once
// The decline document (kind 0) an inspector or a chief signs when rejecting a
// declaration. The workstation builds it to sign and the server builds it
// again from the stored declaration to compare with what was signed, both
// with this routine, so that the two agree to the byte.
#include <QString>

namespace velaris {

struct TDeclineFacts {
    QString declineDate;     // "yyyy-MM-dd": the chief's signing date when one was entered, else today
    QString codeInsp;        // the user's inspection
    QString nameInspObl;     // the name of the regional inspection (first character of codeInsp + "00")
    QString nameMns;         // the name of inspection "001"
    QString message;         // the reason as the inspector typed it
    QString inspName;        // the signed-in inspector's (or chief's) full name
};

// The regional inspection of an inspection code: its first character and "00".
QString RegionalInspectionCode(const QString &codeInsp);

// <decline_document ...>children</decline_document> over the root
// registry_document of a declaration text; empty when the text is no such
// declaration. Every attribute value is escaped; line ends of the message are
// written as character references so that they survive in an attribute.
QString DeclineDocumentText(const QString &declarationText, const TDeclineFacts &facts);

// The reason memo as it is sent: the characters that would break the document
// removed, line ends made blanks, trimmed. Empty means no reason was given.
QString CleanDeclineMessage(const QString &memo);

} // namespace velaris
