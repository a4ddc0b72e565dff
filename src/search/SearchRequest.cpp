/*
 * Builds the SEARCH parameters document for the service and turns the count and sums answers into
 * message texts. SearchDocumentText adds its elements in a fixed order. DeclarationsWord picks the
 * Russian plural by the last one or two digits of the count, and CountMessage wraps it.
 * SumsMessage lays captions and figures out as two aligned columns, meant for a fixed-pitch font.
 */
#include "search/SearchRequest.h"

#include "common/Numbers.h"
#include "service/ServiceCall.h"

#include <algorithm>

namespace velaris {

QString SearchDocumentText(const TSearchRequest &r)
{
    TParamsDocument doc(QStringLiteral("SEARCH"));
    // Kind TS is sent as 2, and every other kind as 1.
    doc.add(QStringLiteral("SRCH_TYPE"), r.kind == skTS ? QStringLiteral("2") : QStringLiteral("1"));
    if (!r.id.isEmpty())
        doc.add(QStringLiteral("ID"), r.id);
    doc.add(QStringLiteral("RESULT_TYPE"), QString::number(r.resultType));
    // For a sums search the currency choice is mapped through SumsCurrencyType. For other result
    // types the index is sent as it stands.
    if (r.kind == skRB && r.withCurrency)
        doc.add(QStringLiteral("CUR_TYPE"), r.resultType == srtSums ? SumsCurrencyType(r.currencyIndex)
                                                                     : QString::number(r.currencyIndex));
    // A search by id sends only the id; the criteria are left out.
    if (r.id.isEmpty()) {
        for (const TSearchCriterion &c : r.criteria)
            doc.add(c.param, c.value);
    }
    return doc.toString();
}

QString DeclarationsWord(const QString &count)
{
    const QString digits = count.trimmed();
    // Text that does not end in a digit, such as an empty answer, takes the plural of five.
    if (digits.isEmpty() || !digits.back().isDigit())
        return QStringLiteral("заявлений");
    // Eleven to fourteen take the plural of five, whatever their last digit.
    if (digits.size() >= 2 && digits.at(digits.size() - 2) == u'1')
        return QStringLiteral("заявлений");
    // For example, "21" gives заявление, "3" gives заявления, and "5" or "112" gives заявлений
    // (the latter through the check above).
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

QString SumsCurrencyType(int currencyIndex)
{
    // Index 1 gives "1"; every other index, including 0 and negative values, gives "2".
    return currencyIndex == 1 ? QStringLiteral("1") : QStringLiteral("2");
}

QString SumsMessage(int kind, bool denominated, const std::function<QString(const QString &)> &value)
{
    auto v = [&value](const char *name) {
        const QString s = value(QString::fromLatin1(name)).trimmed();
        // A missing or blank value is shown as 0 before the thousands are grouped.
        return GroupThousands(s.isEmpty() ? QStringLiteral("0") : s);
    };
    // Caption and figure; a line without a figure is a heading of the lines below it.
    QList<QPair<QString, QString>> lines;
    // Kind TS gets a single line. Any other kind gets the VAT base and tax breakdown.
    if (kind == skTS) {
        lines << qMakePair(QStringLiteral("Расчетная стоимость в бел. рублях:"), v("priceSum933"));
    } else {
        const QString sub = QStringLiteral("    ");
        lines << qMakePair(QStringLiteral("Общая налоговая база НДС:"), v("ndsBaseSum"))
              << qMakePair(QStringLiteral("В том числе:"), QString())
              << qMakePair(sub + QStringLiteral("20%:"), v("nds20BaseSum"))
              << qMakePair(sub + QStringLiteral("10%:"), v("nds10BaseSum"))
              << qMakePair(sub + QStringLiteral("Освобождено:"), v("nds0BaseSum"))
              << qMakePair(QStringLiteral("Общая итоговая сумма акцизов:"), v("exciseSum"))
              << qMakePair(QStringLiteral("Общая итоговая сумма НДС:"), v("ndsSum"))
              << qMakePair(QStringLiteral("В том числе:"), QString())
              << qMakePair(sub + QStringLiteral("20%:"), v("nds20Sum"))
              << qMakePair(sub + QStringLiteral("10%:"), v("nds10Sum"));
    }
    // Figures right-aligned in one column (the box shows the text in a
    // fixed-pitch font, so characters line up).
    qsizetype captionWidth = 0, figureWidth = 0;
    // Widths are taken over all lines, headings included. The figure column therefore starts two
    // characters past the longest caption.
    for (const auto &[caption, figure] : lines) {
        captionWidth = std::max(captionWidth, caption.size());
        figureWidth = std::max(figureWidth, figure.size());
    }
    QStringList out;
    out << QStringLiteral("Итоговые суммы в %1 рублях по данным критериям поиска: ")
               .arg(denominated ? QStringLiteral("деноминированных") : QStringLiteral("неденоминированных"));
    for (const auto &[caption, figure] : lines) {
        if (figure.isEmpty())
            out << caption;
        else
            out << caption.leftJustified(captionWidth + 2) + figure.rightJustified(figureWidth);
    }
    return out.join(QStringLiteral("\r\n"));
}

} // namespace velaris
