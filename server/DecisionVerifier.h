#pragma once
// The one check of a signed decision (acceptance, notification, decline, zero
// rate, unconfirmed declaration) before anything of it is stored: the
// signature holds (chain to a trusted authority, dates at the signing time,
// not revoked, key usage, signing-certificate-v2 naming the certificate signed
// under), the signer's key is the session user's, the post of the attribute
// certificate signed under fits the step, the signed bytes are exactly the
// text the server built for this declaration and step, and the signature was
// never accepted before. It needs only the trusted authorities ([signatures]
// ca_file), whatever the sign-in method of the server.
//
// Signed texts are compared as the bytes SignedTextBytes gives for the text
// the server built: the UTF-8 of the text as it travels in the request and is
// stored (docs/signed-texts.md).
#include "decisions/SignatureCheck.h"

#include <QString>
#include <QStringList>

namespace velaris::server {

enum class DecisionStep { Inspector, Chief };

// The posts that sign each step unless [signatures] inspector_posts and
// chief_posts say otherwise; compared ignoring case and repeated blanks.
QStringList defaultInspectorPosts();
QStringList defaultChiefPosts();

struct SignedDecision {
    qint64 sessionUserId = 0;   // the caller
    DecisionStep step = DecisionStep::Inspector;
    QString expectedText;       // the text the server built for this declaration and step
    QString signature;          // Base64 of the CMS message as received
};

struct DecisionCheck {
    bool ok = false;
    QString message;            // why it was refused, in Russian (empty when accepted)
    TSignatureCheck signature;  // the signer and signing time, for storing with the decision
};

class DecisionVerifier
{
public:
    // verifier: nullptr refuses every decision; empty post lists take the defaults.
    DecisionVerifier(const TSignatureVerifier *verifier, const QStringList &inspectorPosts,
                     const QStringList &chiefPosts);

    // Records the signature as accepted only when every check holds, so a
    // refused decision changes nothing. Thread-safe.
    DecisionCheck verify(const SignedDecision &decision) const;
    // Every check of verify but the record of the signature as used: for a
    // step of several signatures that records them together with its change.
    DecisionCheck check(const SignedDecision &decision) const;

    bool postFits(const QString &post, DecisionStep step) const;

private:
    const TSignatureVerifier *m_verifier;
    QStringList m_inspectorPosts;
    QStringList m_chiefPosts;
};

// The verifier over the server's configured signature check.
DecisionVerifier decisionVerifier();

} // namespace velaris::server
