#pragma once
// Making a declaration the working one of its district again: an accepted,
// approved or rejected declaration goes back into review (modifyAcceptedDocument).
#include <QString>

namespace velaris::server {

// The status a declaration must have to be made working again, and the one it gets.
bool canBecomeWorking(const QString &status);
inline const char *kWorkingStatus = "1";

} // namespace velaris::server
