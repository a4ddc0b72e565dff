#include "base/AnswerFieldRules.h"

namespace velaris {

const TFieldRules &GeneralAnswerFieldRules()
{
    // Sums are F whatever their texts look like (a sum with decimals would be
    // inferred as text); codes, INNs, KPPs and numbers that may be all digits
    // stay text, with room for 100 characters; so do the search result's short
    // texts. The first rule of a slot that names a column applies.
    static const TFieldRules rules = {
        {QStringLiteral("paymentdocs"),
         {QStringLiteral("PAYMENT_SUM"), QStringLiteral("WRITTEN_OUT_SUM"), QStringLiteral("PAY_SUM_NDS"),
          QStringLiteral("WRITTEN_OUT_SUM_1")},
         QStringLiteral("F"), 0},
        {QStringLiteral("paymentdocs"), {QStringLiteral("PAYMENT_CODE")}, QStringLiteral("C"), 100},
        {QStringLiteral("paydecl"), {QStringLiteral("PAY_SUM_NDS"), QStringLiteral("SUM_LEFT"), QStringLiteral("PAYMENT_SUM")},
         QStringLiteral("F"), 0},
        {QStringLiteral("paydecl"), {QStringLiteral("PAYMENT_CODE")}, QStringLiteral("C"), 100},
        {QStringLiteral("search_result"),
         {QStringLiteral("P1_BUYER_INN"), QStringLiteral("P1_SELLER_INN"), QStringLiteral("P1_05_CONTRACT_NUM"),
          QStringLiteral("PREV_MARK_NUM")},
         QStringLiteral("C"), 100},
        {QStringLiteral("search_result"), {}, QStringLiteral("C"), 100},
        {QStringLiteral("requests"),
         {QStringLiteral("P1_BUYER_INN"), QStringLiteral("P1_SELLER_INN"), QStringLiteral("P1_BUYER_KPP"),
          QStringLiteral("P1_SELLER_KPP")},
         QStringLiteral("C"), 100},
        {QStringLiteral("resp"), {QStringLiteral("P2_REG_NUM"), QStringLiteral("ID_DECL"), QStringLiteral("PAYMENT_CODE")},
         QStringLiteral("C"), 100},
    };
    return rules;
}

} // namespace velaris
