#pragma once
// The declaration statuses the server lets each operation set: from status,
// operation, to status, the right it takes. A declaration's status changes
// only through the operations of this table, and only along its rows.
#include <QList>
#include <QString>

namespace velaris::server {

struct StatusTransition {
    const char *operation;
    const char *from;        // "" : a declaration saved for the first time
    const char *to;
    int right;               // the right the change takes
    bool paperOnly = false;  // only for a declaration submitted on paper (PRESENT_TYPE "1"),
                             // whose decisions carry no signature
};

const QList<StatusTransition> &statusTransitions();

// Why the caller may not move a declaration from one status to another by
// this operation; empty when the table allows it.
QString transitionRefusal(const QString &operation, const QString &from, const QString &to,
                          const QList<int> &functions, const QString &presentType);

} // namespace velaris::server
