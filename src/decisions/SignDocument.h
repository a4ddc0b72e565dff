#pragma once
// Signing a decision document: build the text of a document kind and sign it
// through the data module's wrapper.
#include <QString>

#include <functional>

namespace velaris {

class TDigSign;

// Builds the text to sign for a document kind; empty when there is nothing to sign.
using TSignTextBuilder = std::function<QString(int kind)>;

// Clears both outs, builds the text of the kind and signs it; false without a
// wrapper, with an empty text or a library that failed to initialise, or when
// logging in or signing fails. The signed text is left in text. When keepCert
// is false the chosen certificate is forgotten afterwards in every case, so the
// next document asks again.
bool AvestCertOk(TDigSign *digSign, int kind, const TSignTextBuilder &buildText, QString &text, QString &signature,
                 bool forceFirst, bool keepCert);

} // namespace velaris
