/*
 * Builds the parameter documents of the payment operations, asks whether a declaration has linked
 * payments, and removes all of its links through the service. It also does the sum arithmetic and
 * field checks of the acceptance and refresh dialogs. The service functions share PaymentParams,
 * which puts user_id ahead of the given pairs. The arithmetic functions take plain values and keep
 * no state.
 */
#include "payments/PaymentCalls.h"

#include "common/Numbers.h"
#include "service/ServiceCall.h"

#include <cmath>

namespace velaris {

QString PaymentParams(const QString &userId, const QList<std::pair<QString, QString>> &elements)
{
    // user_id always goes first, then the pairs in the caller's order.
    QList<std::pair<QString, QString>> all{{QStringLiteral("user_id"), userId}};
    all += elements;
    return TextParams(all);
}

TLinkedPayments HasLinkedPayments(TServiceClient &service, const QString &userId, const QString &declarationId)
{
    TServiceAnswer answer;
    const int status = service.Call(Op::getAllPaymentsToDeclaration,
                                    {QStringLiteral("<search/>"), PaymentParams(userId, {{QStringLiteral("declaration_id"), declarationId}})},
                                    answer);
    if (failed(status))
        return TLinkedPayments::Failed;
    const pugi::xml_node result = answer.node(u"result");
    // Only element children of the result count; text or comment nodes between them do not make a
    // link.
    for (pugi::xml_node n = result.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element)
            return TLinkedPayments::Some;
    }
    return TLinkedPayments::None;
}

void PaymentDetachment(TServiceClient &service, const QString &userId, const QString &declarationId, QString &errorText)
{
    // An error from an earlier step stops this one, so callers can chain several steps and read a
    // single error at the end.
    if (!errorText.isEmpty())
        return;
    if (service.CheckConnection() != csOk) {
        errorText = kConnectionErrorText;
        return;
    }
    TServiceAnswer answer;
    QString error;
    int status = service.Call(Op::getAllPaymentsToDeclaration,
                              {QStringLiteral("<search/>"), PaymentParams(userId, {{QStringLiteral("declaration_id"), declarationId}})},
                              answer, cfQuiet | cfNoCheck, &error);
    if (failed(status)) {
        // A failure that brings no text from the service is reported as a lost connection.
        errorText = error.isEmpty() ? kConnectionErrorText : error;
        return;
    }
    // All ids are gathered before any deletion, and rows without an ID are skipped.
    QStringList ids;
    for (pugi::xml_node n = answer.node(u"result").first_child(); n; n = n.next_sibling()) {
        const QString id = QString::fromUtf8(n.child("ID").text().get()).trimmed();
        if (!id.isEmpty())
            ids << id;
    }
    answer.takeInfo();
    for (const QString &id : ids) {
        TServiceAnswer removed;
        status = service.Call(Op::deletePaymentToDeclaration,
                              {QStringLiteral("<search/>"), PaymentParams(userId, {{QStringLiteral("paymenttodeclaration_id"), id}})},
                              removed, cfQuiet | cfNoCheck, &error);
        removed.takeInfo();
        // A failed deletion does not stop the loop: the remaining links are still removed, and
        // errorText ends up holding the last failure's text.
        if (failed(status))
            errorText = error;
    }
}

double AvailablePaymentSum(const QString &curCode, double writtenOutSum, double writtenOutSum1, bool declarationInByn)
{
    double a = 0;
    // Example: a 974 payment with WRITTEN_OUT_SUM 1250000 in a BYN declaration gives 125.00; a 933
    // payment with WRITTEN_OUT_SUM_1 12.5 in a BYR declaration gives 125000.00.
    if (curCode != QLatin1String("933"))
        a = declarationInByn ? writtenOutSum / 10000 : writtenOutSum;
    else
        a = declarationInByn ? writtenOutSum1 : writtenOutSum1 * 10000;
    return double(RoundCents(a));
}

// Example: an available 125.00 and a leftover of 80.00 give 80.00.
double MaxLinkSum(double available, double leftover) { return available < leftover ? available : leftover; }

bool NoLeftover(double value) { return std::llround(value * 100) == 0; }

QString CleanPaymentReason(const QString &text)
{
    QString s = text;
    s.replace(QLatin1String("\r\n"), QLatin1String(" "));
    s.replace(QLatin1String("#13;#10;"), QLatin1String(" "));
    // The "&" escape runs before the others, or the "&" of "&lt;" would be escaped again. For
    // example, "R&D<1>" becomes "R&#38;D&lt;1&gt;".
    s.replace(QLatin1Char('&'), QLatin1String("&#38;"));
    s.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    s.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    s.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return s;
}

QString PaymentSumText(double value) { return CentsPlain(value); }

TUpdatePaymentsCheck CheckUpdatePayments(const QString &year, const QString &unp, int currentYear)
{
    // The first failing check is returned. "12" fails the length, "20a4" fails the number, "2012"
    // fails the lower bound, and a year after currentYear fails the upper bound. A blank UNP is
    // reported as information, not as an error.
    const QString y = year.trimmed();
    if (y.isEmpty())
        return {QStringLiteral("Не заполнено поле \"Год\"."), false, QStringLiteral("TABLE_YEAR")};
    if (y.size() != 4)
        return {QStringLiteral("Поле \"Год\" должно содержать 4 цифры."), true, QStringLiteral("TABLE_YEAR")};
    bool ok = false;
    const int n = y.toInt(&ok);
    if (!ok)
        return {QStringLiteral("Поле \"Год\" должно содержать 4 цифры."), true, QStringLiteral("TABLE_YEAR")};
    if (n <= 2012)
        return {QStringLiteral("Поле \"Год\" должно быть >= 2013."), true, QStringLiteral("TABLE_YEAR")};
    if (n > currentYear)
        return {QStringLiteral("Поле \"Год\" не может быть больше текущего."), true, QStringLiteral("TABLE_YEAR")};
    if (unp.trimmed().isEmpty())
        return {QStringLiteral("Не заполнено поле \"УНП\"."), false, QStringLiteral("UNP")};
    return {};
}

} // namespace velaris
