#pragma once
// Signing a decision document: build the text of a document kind and sign it
// through the data module's wrapper; the one form in which such a text is
// signed, sent and stored (docs/signed-texts.md).
#include <QByteArray>
#include <QString>

#include <functional>

namespace velaris {

class TDigSign;

// The document kinds of the signed decisions.
enum TSignDocKind : int {
    sdDeclaration = -1, // the declaration's XML: zero rate, acceptance of a declaration not sent electronically
    sdDecline = 0,      // decline document; also every kind not named here
    sdAcceptance = 1,   // acceptance document
    sdNotification = 2, // notification to the payer
    sdUnconfirmed = 3,  // unconfirmed declaration
};
// The kind whose text a kind signs: -1, 1, 2 and 3 their own, any other the decline document.
int SignDocKindOf(int kind);

// The text as it is signed, sent and stored: an XML declaration at its start
// is made to declare UTF-8, one anywhere else (a part that came with its own)
// is dropped; nothing else changes, line ends included.
QString SignedText(const QString &text);
// The bytes a signature of the text covers: the UTF-8 of SignedText. The
// server compares the signed content with these bytes of its own text.
QByteArray SignedTextBytes(const QString &text);

// Builds the text to sign for a document kind; empty when there is nothing to sign.
using TSignTextBuilder = std::function<QString(int kind)>;

// Clears both outs, builds the text of the kind and signs it; false without a
// wrapper, with an empty text or a library that failed to initialise, or when
// logging in or signing fails. The text signed (SignedText of the one built)
// is left in text, to be sent as it is. When keepCert is false the chosen
// certificate is forgotten afterwards in every case, so the next document asks again.
bool AvestCertOk(TDigSign *digSign, int kind, const TSignTextBuilder &buildText, QString &text, QString &signature,
                 bool forceFirst, bool keepCert);

} // namespace velaris
