// velaris-cli crc FILE: the control sum of a declaration file as the
// declaration window shows it ("2 345 072 345").
#include "CliCommands.h"
#include "DeclarationFile.h"

#include "common/Checksum.h"
#include "common/InstallPaths.h"
#include "document/XmlTree.h"

namespace velaris::cli {

int runCrc(const QStringList &arguments)
{
    if (arguments.size() != 1 || arguments.first().startsWith(u'-')) {
        err() << "Использование: velaris-cli crc ФАЙЛ\n";
        return 2;
    }
    DeclarationFile file;
    // DeclarationFile::open has already printed the reason, so only the exit code is set here.
    if (!file.open(arguments.first()))
        return 1;
    const TCRC32 crc(RuntimeLibraryFolder(QCoreApplication::applicationDirPath()));
    // Unlike check, which only warns, crc treats a missing checksum function as an error, since
    // the sum is its whole output.
    if (!crc.functionFound()) {
        err() << "Не найдена библиотека контрольной суммы " << TCRC32::libraryFileName() << '\n';
        return 1;
    }
    try {
        // ControlSumText can throw TXmlError, which ends the run with exit 1.
        out() << decl::ControlSumText(crc, *file.root) << '\n';
    } catch (const TXmlError &e) {
        err() << e.message() << '\n';
        return 1;
    }
    return 0;
}

} // namespace velaris::cli
