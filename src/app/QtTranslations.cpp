/*
 * Installs Qt's Russian catalogue from the Qt installation's translations folder on the running
 * application. A static flag makes any call after a success return true at once.
 */
#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace velaris::gui {

bool InstallQtTranslations()
{
    static bool installed = false;
    if (installed)
        return true;
    auto *app = QCoreApplication::instance();
    if (!app)
        return false;
    // "qt_ru" gathers the modules' catalogues (qtbase_ru and the others) in one.
    auto *translator = new QTranslator(app);
    const QLocale russian(QLocale::Russian, QLocale::Belarus);
    if (!translator->load(russian, QStringLiteral("qt"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // A failed load leaves the flag false, so a later call tries again.
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = true;
    return true;
}

} // namespace velaris::gui
