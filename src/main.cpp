#include "app/AppHome.h"
#include "app/DataModule.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    velaris::TDMTv::Options options;
    options.libraryFolder = QCoreApplication::applicationDirPath();
    options.homeFolder = velaris::resolveHomeFolder(QCoreApplication::arguments(), options.libraryFolder);
    velaris::TDMTv dataModule(options);
    return 0;
}
