/*
 * Accepts or refuses a signed decision by chaining checks on the result of
 * TSignatureVerifier::inspect: the signature itself, the signed bytes against the server's text,
 * the key's registered owner against the caller, and the certificate's post against the step.
 * check stops at the first failure with a Russian message. verify runs check and only then calls
 * acceptOnce, which can still turn an accepted decision into a refusal. Post lists are normalised
 * once in the constructor, so postFits compares folded strings.
 */
#include "DecisionVerifier.h"

#include "KeySignIn.h"
#include "decisions/SignDocument.h"
#include "storage/SignatureStore.h"

namespace velaris::server {

namespace {

// The attribute of an attribute certificate that carries the signer's post.
const QString kOidPost = QStringLiteral("1.2.112.1.2.1.1.1.1.2");

// simplified trims and collapses inner whitespace and toCaseFolded removes case, so " Старший
// инспектор " matches "старший инспектор"; entries blank after this are dropped.
QStringList normalised(const QStringList &posts)
{
    QStringList out;
    for (const QString &p : posts) {
        const QString n = p.simplified().toCaseFolded();
        if (!n.isEmpty())
            out << n;
    }
    return out;
}

} // namespace

QStringList defaultInspectorPosts()
{
    return {QStringLiteral("Инспектор"), QStringLiteral("Старший инспектор"), QStringLiteral("Главный инспектор"),
            QStringLiteral("Главный государственный налоговый инспектор")};
}

QStringList defaultChiefPosts()
{
    return {QStringLiteral("Начальник инспекции"), QStringLiteral("Заместитель начальника инспекции"),
            QStringLiteral("Начальник отдела"), QStringLiteral("Заместитель начальника отдела")};
}

DecisionVerifier::DecisionVerifier(const TSignatureVerifier *verifier, const QStringList &inspectorPosts,
                                   const QStringList &chiefPosts)
    : m_verifier(verifier),
      m_inspectorPosts(normalised(inspectorPosts.isEmpty() ? defaultInspectorPosts() : inspectorPosts)),
      m_chiefPosts(normalised(chiefPosts.isEmpty() ? defaultChiefPosts() : chiefPosts))
{
}

bool DecisionVerifier::postFits(const QString &post, DecisionStep step) const
{
    const QString p = post.simplified().toCaseFolded();
    // An empty post never fits, whatever the lists hold.
    return !p.isEmpty() && (step == DecisionStep::Inspector ? m_inspectorPosts : m_chiefPosts).contains(p);
}

DecisionCheck DecisionVerifier::verify(const SignedDecision &decision) const
{
    DecisionCheck r = check(decision);
    if (!r.ok)
        return r;
    // If acceptOnce leaves the signature not ok, its message becomes the refusal.
    m_verifier->acceptOnce(r.signature);
    if (!r.signature.ok()) {
        r.ok = false;
        r.message = r.signature.message;
    }
    return r;
}

DecisionCheck DecisionVerifier::check(const SignedDecision &decision) const
{
    DecisionCheck r;
    // refuse returns a copy of r, so a refusal after inspect still carries the signer and signing
    // time.
    auto refuse = [&](const QString &message) {
        r.ok = false;
        r.message = message;
        return r;
    };
    if (!m_verifier)
        return refuse(QStringLiteral("Проверка подписей на сервере не настроена: подписанное решение не может быть принято."));
    r.signature = m_verifier->inspect(decision.signature);
    if (!r.signature.ok())
        return refuse(r.signature.message);
    // An empty server text is refused even when the signed content is empty too.
    if (decision.expectedText.isEmpty() || r.signature.content != SignedTextBytes(decision.expectedText))
        return refuse(QStringLiteral("Подписанный текст не совпадает с текстом решения, который сформировал сервер."));
    const auto owner = userOfKey(r.signature.signer.keyHash);
    if (!owner)
        return refuse(QStringLiteral("Ключ, которым подписано решение, не зарегистрирован на сервере."));
    if (*owner != decision.sessionUserId)
        return refuse(QStringLiteral("Решение подписано ключом другого пользователя."));
    const QString post = r.signature.signer.value(kOidPost);
    if (!postFits(post, decision.step)) {
        const QString who = decision.step == DecisionStep::Inspector ? QStringLiteral("инспектора")
                                                                      : QStringLiteral("руководителя");
        // The post quoted in the message is cut to 100 characters.
        return refuse(post.isEmpty()
                          ? QStringLiteral("Решение %1 подписывается под атрибутным сертификатом с должностью.").arg(who)
                          : QStringLiteral("Должность \"%1\" в сертификате подписи не позволяет подписать решение %2.")
                                .arg(post.left(100), who));
    }
    r.ok = true;
    return r;
}

DecisionVerifier decisionVerifier()
{
    const KeySignInSettings &s = signatureSettings();
    // Built anew on each call from the current settings; a null signatureVerifier() makes every
    // decision refused.
    return DecisionVerifier(signatureVerifier(), s.inspectorPosts, s.chiefPosts);
}

} // namespace velaris::server
