#include "StatusTransitions.h"

namespace velaris::server {

const QList<StatusTransition> &statusTransitions()
{
    // Statuses: 0 not reviewed, 1 in review, 2 accepted by the inspector, 3 revoked,
    // 4 approved by the chief, 5 sent to an EAEU state, 6 confirmed by it, 7 declined
    // by it, 9 received from an EAEU state, 11 zero rate, 12 revoked by the state,
    // 15 not to be reviewed further, 16 declined by the inspector, 17 decline
    // confirmed by the chief, 18 review discontinued.
    static const QList<StatusTransition> table = {
        // Saving: a new declaration, or one still in review; with errors it waits as "0".
        {"saveDeclaration", "", "1", 2},
        {"saveDeclaration", "", "0", 2},
        {"saveDeclaration", "0", "1", 2},
        {"saveDeclaration", "1", "1", 2},
        {"saveDeclaration", "0", "0", 2},
        {"saveDeclaration", "1", "0", 2},
        // After a save, a corrective declaration whose earlier ones were not
        // revoked goes back to wait as "0".
        {"changeDeclaration", "1", "0", 2},
        // The inspector accepts, the chief approves.
        {"acceptDocument", "1", "2", 2},
        {"acceptDocument", "2", "4", 18},
        // The inspector declines, the chief confirms the decline.
        {"declineDocument", "0", "16", 2},
        {"declineDocument", "1", "16", 2},
        {"declineDocument", "2", "16", 2},
        {"declineDocument", "3", "16", 2},
        {"declineDocument", "16", "17", 18},
        // Revocation: in the republic with right 2; of a declaration sent to a state, with right 14.
        {"revokeDocument", "0", "3", 2},
        {"revokeDocument", "1", "3", 2},
        {"revokeDocument", "4", "3", 2},
        {"revokeDocument", "5", "3", 14},
        {"revokeDocument", "6", "3", 14},
        {"revokeDocument", "7", "3", 14},
        // The zero rate of a declaration received from a state, and its cancellation.
        {"acceptZeroRate", "9", "11", 2},
        // The other zero rate (VAT beside excise) of a declaration that has one.
        {"acceptZeroRate", "11", "11", 2},
        {"unreliableRequestToZeroRate", "9", "11", 2},
        {"cancelZeroAccept", "11", "9", 2},
        {"cancelZeroAccept", "11", "11", 2},
        {"setNoFurtherReview", "9", "15", 2},
        {"setNoFurtherReview", "11", "15", 2},
        {"setNoFurtherReview", "12", "15", 2},
        {"setDiscontinueReview", "0", "18", 2},
        {"setDiscontinueReview", "1", "18", 2},
        {"setDiscontinueReview", "2", "18", 2},
        // Back to work in the district.
        {"modifyAcceptedDocument", "2", "1", 2},
        {"modifyAcceptedDocument", "4", "1", 2},
        {"modifyAcceptedDocument", "16", "1", 2},
        // The chief's status records: on paper they are the decision itself; a
        // declaration from the portal is approved or declined by the signed
        // decision, and the record afterwards only confirms the status it has.
        {"updateDeclarationPartially", "2", "4", 18, true},
        {"updateDeclarationPartially", "16", "17", 18, true},
        {"updateDeclarationPartially", "4", "4", 18},
        {"updateDeclarationPartially", "17", "17", 18},
    };
    return table;
}

QString transitionRefusal(const QString &operation, const QString &from, const QString &to,
                          const QList<int> &functions, const QString &presentType)
{
    bool paperRow = false;
    for (const StatusTransition &t : statusTransitions()) {
        if (operation != QLatin1String(t.operation) || from != QLatin1String(t.from) || to != QLatin1String(t.to))
            continue;
        if (t.paperOnly && presentType != QLatin1String("1")) {
            paperRow = true;
            continue;
        }
        if (!functions.contains(t.right))
            return QStringLiteral("Недостаточно прав для перевода заявления в статус %1").arg(to);
        return {};
    }
    if (paperRow)
        return QStringLiteral("Заявление, представленное в электронном виде, переводится в статус %1 только подписанным решением")
            .arg(to);
    return QStringLiteral("Статус заявления %1 не может быть изменён на %2").arg(from.isEmpty() ? QStringLiteral("(новое)") : from, to);
}

} // namespace velaris::server
