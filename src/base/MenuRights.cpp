#include "base/MenuRights.h"

#include "base/DataModule.h"

namespace velaris {

QHash<QString, bool> MenuVisibilityAfterSignIn(const QString &userFunctions, int level)
{
    auto has = [&userFunctions](int n) { return FunctionListHas(userFunctions, n); };
    QHash<QString, bool> v;
    v.insert(menu::kUsers, has(5));
    v.insert(menu::kExchangeTs, level == 1 && has(6));
    v.insert(menu::kPayments, true);
    v.insert(menu::kReassign, has(10));
    v.insert(menu::kRedirect, has(11));
    v.insert(menu::kJournals, level == 1);
    v.insert(menu::kLoadToDb, level == 1);
    v.insert(menu::kRequests, level >= 1 && level <= 3);
    v.insert(menu::kAudit, has(16));
    // The zero-period comparison is read with the audit right, which the server asks for.
    v.insert(menu::kZeroPeriod, has(16));
    v.insert(menu::kRegistry, true);
    v.insert(menu::kNewDeclaration, level == 3 && !has(15));
    // A viewing-only user sees none of what changes data, whatever was set above.
    if (has(15)) {
        for (const QString &item : {menu::kPayments, menu::kReassign, menu::kRedirect, menu::kAudit, menu::kZeroPeriod, menu::kJournals,
                                    menu::kLoadToDb, menu::kUnloadFromDb, menu::kRequests, menu::kNewDeclaration,
                                    menu::kOpenFromFile, menu::kApprove, menu::kMail})
            v.insert(item, false);
    }
    return v;
}

bool VisibleInMode(int tag, const QString &caption, int mode)
{
    if (caption == u"Экспорт ответов на запросы")
        return false;
    return tag == 0 || tag == mode;
}

} // namespace velaris
