/*
 * True only for statuses "2", "4" and "16", which may become working again.
 */
#include "storage/WorkStatusStore.h"

namespace velaris::server {

bool canBecomeWorking(const QString &status)
{
    return status == QLatin1String("2") || status == QLatin1String("4") || status == QLatin1String("16");
}

} // namespace velaris::server
