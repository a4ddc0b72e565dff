#pragma once
// The library's own windows: the choice of the key file and its password.
#include "AvCryptMail.h"

#include <functional>
#include <string>
#include <vector>

namespace avcm {

// True when windows can be shown: a QApplication runs and this is its thread.
bool dialogsAvailable();

// Index of the chosen key file, or -1 when the choice was cancelled.
int chooseKey(const std::vector<std::string> &keyPaths);

// Asks for the password of a key until tryPassword accepts it. tryPassword
// returns 0 (accepted: the window closes), AVCM_E_PASSWORD (asked again) or
// another code (the window closes with it). Cancel gives AVCM_E_CANCELLED.
AVCM_RESULT askPassword(const std::string &keyPath, const std::function<AVCM_RESULT(std::string &password)> &tryPassword);

} // namespace avcm
