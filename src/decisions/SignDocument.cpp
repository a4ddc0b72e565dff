#include "decisions/SignDocument.h"

#include "decisions/DigSign.h"

namespace velaris {

bool AvestCertOk(TDigSign *digSign, int kind, const TSignTextBuilder &buildText, QString &text, QString &signature,
                 bool forceFirst, bool keepCert)
{
    text.clear();
    signature.clear();
    bool ok = false;
    const QString built = buildText ? buildText(kind) : QString();
    if (digSign && !built.isEmpty() && digSign->available() && (digSign->session() || digSign->Login())) {
        text = built;
        ok = digSign->Sign(text, signature, forceFirst);
    }
    if (!keepCert && digSign)
        digSign->ClearAttrCert();
    return ok;
}

} // namespace velaris
