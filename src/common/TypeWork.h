#pragma once
// The work mode of the program: the inspector mode works through the service,
// the payer mode on local declaration files. The declaration model and the
// data module both need it, so it stands on its own.

namespace velaris {

enum class TTypeWork { twUnknown = 0, twDB = 1, twLocal = 2 };

} // namespace velaris
