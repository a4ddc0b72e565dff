/*
 * Starts the inspector's workstation. It names the application, reads the command line, which may
 * hold one declaration file at most, and installs the GUI messenger and the attribute-certificate
 * window. It then builds the data module from folders found next to the program's own location and
 * hands the optional file to the workstation before entering the event loop.
 */
#include "base/AppHome.h"
#include "base/DataModule.h"
#include "common/InstallPaths.h"
#include "app/Workstation.h"
#include "controls/GuiMessenger.h"
#include "decisions/gui/SelectAttrCertWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char *argv[])
{
    // The QApplication has to exist before the parser processes it and before any widget or
    // messenger is created.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velaris"));
    QApplication::setApplicationDisplayName(QStringLiteral("Веларис"));
    QApplication::setApplicationVersion(QStringLiteral(VELARIS_VERSION));

    // --help and --version answer and end the program; an unknown option or a
    // missing value is reported the same way, before any window opens.
    QCommandLineParser commandLine;
    commandLine.setApplicationDescription(QStringLiteral("Веларис: рабочее место инспектора"));
    commandLine.addHelpOption();
    commandLine.addVersionOption();
    commandLine.addOption(velaris::HomeOption());
    commandLine.addPositionalArgument(QStringLiteral("файл"),
                                      QStringLiteral("Файл заявления: открывается в режиме плательщика."),
                                      QStringLiteral("[файл]"));
    commandLine.process(app);
    // The parser accepts any number of positional arguments, so a second file is refused here with
    // exit code 1, still before any window opens.
    if (commandLine.positionalArguments().size() > 1) {
        std::fputs(qPrintable(QStringLiteral("Можно открыть только один файл заявления.\n")), stderr);
        return 1;
    }

    velaris::gui::TGuiMessenger messenger;
    velaris::installAttrCertWindow();

    velaris::TDMTv::Options options;
    const QString programFolder = QCoreApplication::applicationDirPath();
    options.libraryFolder = velaris::RuntimeLibraryFolder(programFolder);
    options.dataFolder = velaris::ShippedDataFolder(programFolder);
    // The home folder comes from the raw argument list together with the program folder.
    options.homeFolder = velaris::resolveHomeFolder(QCoreApplication::arguments(), programFolder);
    options.programName = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    velaris::TDMTv dataModule(options);

    velaris::gui::TWorkstation workstation(dataModule);
    // With no file given, value(0) yields an empty string, and that is passed to InitWork; its
    // result goes straight to finishStart.
    workstation.finishStart(workstation.InitWork(commandLine.positionalArguments().value(0)));
    return QApplication::exec();
}
