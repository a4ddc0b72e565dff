/*
 * Reads and saves a user's grid row colours through the service. Each setting travels as an entry
 * keyed by name whose text is "row|font|bold". instance() gives one shared TUserColorsNews.
 */
#include "base/UserColors.h"

#include "service/ServiceCall.h"

#include <QStringList>

namespace velaris {

TUserColorsNews &TUserColorsNews::instance()
{
    // Function-local static: created on first use, with initialization that is thread-safe since
    // C++11.
    static TUserColorsNews news;
    return news;
}

// Returns the call's status; on failure items is untouched and error gets the call's text. Parsed
// entries are added to items, which is not cleared first.
int ReadUserColors(TServiceClient &client, TRowColorItems &items, QString *error)
{
    TParamsDocument params;
    params.add(QStringLiteral("user_id"), client.userId());
    TServiceAnswer answer;
    QString callError;
    const int status = client.Call(Op::getUserSettings, {params.toString()}, answer, cfQuiet, &callError);
    if (failed(status)) {
        if (error)
            *error = callError; // "Ошибка соединения с сервером" when unreachable
        return status;
    }
    for (pugi::xml_node n = answer.node(u"USER_SETTINGS").first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element)
            continue;
        // E.g. "16777215|0|1" gives row 16777215, font 0 and bold. A text without exactly three
        // parts, or with a colour that is not an integer, is skipped; bold is true only for "1".
        const QStringList parts = QString::fromUtf8(n.text().get()).split(u'|');
        if (parts.size() != 3)
            continue;
        bool rowOk = false, fontOk = false;
        TRowColorItem item;
        item.rowColor = parts.at(0).toInt(&rowOk);
        item.fontColor = parts.at(1).toInt(&fontOk);
        item.bold = parts.at(2) == QLatin1String("1");
        if (rowOk && fontOk)
            items.insert(QString::fromUtf8(n.name()), item);
    }
    return status;
}

int SaveUserColors(TServiceClient &client, const TRowColorItems &items)
{
    TParamsDocument params;
    params.add(QStringLiteral("user_id"), client.userId());
    // Keys are sent upper-cased, in the same pipe format ReadUserColors parses.
    for (auto it = items.cbegin(); it != items.cend(); ++it)
        params.add(it.key().toUpper(), QStringLiteral("%1|%2|%3").arg(it->rowColor).arg(it->fontColor).arg(it->bold ? 1 : 0));
    TServiceAnswer answer;
    // Unlike the read, this call passes no cfQuiet flag.
    return client.Call(Op::saveUserSettings, {params.toString()}, answer);
}

} // namespace velaris
