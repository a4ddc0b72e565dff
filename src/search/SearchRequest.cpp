#include "search/SearchRequest.h"

#include "service/ServiceCall.h"

namespace velaris {

QString SearchDocumentText(const TSearchRequest &r)
{
    TParamsDocument doc(QStringLiteral("SEARCH"));
    doc.add(QStringLiteral("SRCH_TYPE"), r.kind == skTS ? QStringLiteral("2") : QStringLiteral("1"));
    if (!r.id.isEmpty())
        doc.add(QStringLiteral("ID"), r.id);
    doc.add(QStringLiteral("RESULT_TYPE"), QString::number(r.resultType));
    if (r.kind == skRB && r.withCurrency)
        doc.add(QStringLiteral("CUR_TYPE"), r.resultType == srtSums ? QStringLiteral("2") : QString::number(r.currencyIndex));
    if (r.id.isEmpty()) {
        for (const TSearchCriterion &c : r.criteria)
            doc.add(c.param, c.value);
    }
    return doc.toString();
}

QString DeclarationsWord(const QString &count)
{
    const QString digits = count.trimmed();
    if (digits.isEmpty() || !digits.back().isDigit())
        return QStringLiteral("заявлений");
    // Eleven to fourteen take the plural of five, whatever their last digit.
    if (digits.size() >= 2 && digits.at(digits.size() - 2) == u'1')
        return QStringLiteral("заявлений");
    switch (digits.back().digitValue()) {
    case 1:
        return QStringLiteral("заявление");
    case 2:
    case 3:
    case 4:
        return QStringLiteral("заявления");
    default:
        return QStringLiteral("заявлений");
    }
}

QString CountMessage(const QString &count)
{
    return QStringLiteral("По данным критериям поиска найдено\r\n") + count + u' ' + DeclarationsWord(count) + u'.';
}

QString SumsMessage(int kind, const std::function<QString(const QString &)> &value)
{
    auto v = [&value](const char *name) {
        const QString s = value(QString::fromLatin1(name));
        return s.isEmpty() ? QStringLiteral("0") : s;
    };
    const QString head = QStringLiteral("Итоговые суммы в деноминированных рублях по данным критериям поиска: \r\n");
    if (kind == skTS)
        return head + QStringLiteral("Расчетная стоимость в бел. рублях: \t") + v("priceSum933");
    QStringList lines;
    lines << QStringLiteral("Общая налоговая база НДС: \t") + v("ndsBaseSum") << QStringLiteral("В том числе:")
          << QStringLiteral("\t\t20%: \t") + v("nds20BaseSum") << QStringLiteral("\t\t10%: \t") + v("nds10BaseSum")
          << QStringLiteral("\t\tОсвобождено: \t") + v("nds0BaseSum")
          << QStringLiteral("Общая итоговая сумма акцизов: \t") + v("exciseSum")
          << QStringLiteral("Общая итоговая сумма НДС: \t") + v("ndsSum") << QStringLiteral("В том числе:")
          << QStringLiteral("\t\t20%: \t") + v("nds20Sum") << QStringLiteral("\t\t10%: \t") + v("nds10Sum");
    return head + lines.join(QStringLiteral("\r\n"));
}

} // namespace velaris
