/*
 * Prepares decision texts for signing and signs them through TDigSign: SignedText normalises XML
 * declarations, and AvestCertOk builds, normalises and signs a text in that order.
 */
#include "decisions/SignDocument.h"

#include "decisions/DigSign.h"

#include <QRegularExpression>

namespace velaris {

int SignDocKindOf(int kind)
{
    // For example, 5 or -2 give sdDecline, which is 0.
    switch (kind) {
    case sdDeclaration:
    case sdAcceptance:
    case sdNotification:
    case sdUnconfirmed:
        return kind;
    default:
        return sdDecline;
    }
}

QString SignedText(const QString &text)
{
    // Matches "<?xml" plus whitespace up to the first "?>". A leading "<?xml version='1.0'
    // encoding='cp1251'?>" becomes the UTF-8 declaration, while one after a leading space is
    // dropped.
    static const QRegularExpression declaration(QStringLiteral("<\\?xml\\s[^?]*\\?>"));
    static const QString utf8 = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    for (auto it = declaration.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(from, m.capturedStart() - from);
        // Only the start of a text may declare it; the bytes signed are UTF-8 whatever a part said.
        if (m.capturedStart() == 0)
            out += utf8;
        from = m.capturedEnd();
    }
    out += QStringView(text).mid(from);
    return out;
}

QByteArray SignedTextBytes(const QString &text) { return SignedText(text).toUtf8(); }

bool AvestCertOk(TDigSign *digSign, int kind, const TSignTextBuilder &buildText, QString &text, QString &signature,
                 bool forceFirst, bool keepCert)
{
    text.clear();
    signature.clear();
    bool ok = false;
    const QString built = buildText ? SignedText(buildText(kind)) : QString();
    // Login is tried only when no session is open; both outs stay empty unless signing is reached.
    if (digSign && !built.isEmpty() && digSign->available() && (digSign->session() || digSign->Login())) {
        text = built;
        ok = digSign->Sign(text, signature, forceFirst);
    }
    if (!keepCert && digSign)
        digSign->ClearAttrCert();
    return ok;
}

} // namespace velaris
