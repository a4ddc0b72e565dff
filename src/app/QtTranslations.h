#pragma once
// Qt's own texts (the buttons and labels of its colour, file and folder
// dialogs, the context menus of its input fields) in Russian, from the
// translations the system's Qt ships.

namespace velaris::gui {

// Installs Qt's Russian translations once per run; false when the system has none
// (the dialogs then stay in English, nothing else changes).
bool InstallQtTranslations();

} // namespace velaris::gui
