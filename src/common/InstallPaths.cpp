/*
 * Chooses between the portable layout beside the executable and the installed layout under
 * ../share and ../lib. The portable layout is preferred, and it is also the fallback when neither
 * is found.
 */
#include "common/InstallPaths.h"

#include "common/Checksum.h"

#include <QDir>
#include <QFileInfo>

namespace velaris {

QString ShippedDataFolder(const QString &programFolder)
{
    const QDir program(programFolder);
    const QString beside = program.filePath(QStringLiteral("data"));
    if (QFileInfo(beside).isDir())
        return beside;
    const QString installed = QDir::cleanPath(program.filePath(QStringLiteral("../share/velaris")));
    return QFileInfo(installed).isDir() ? installed : beside;
}

QString RuntimeLibraryFolder(const QString &programFolder)
{
    const QDir program(programFolder);
    // Only the checksum library's file name is probed to tell the two layouts apart.
    if (QFileInfo::exists(program.filePath(TCRC32::libraryFileName())))
        return QDir::cleanPath(programFolder);
    const QString installed = QDir::cleanPath(program.filePath(QStringLiteral("../lib/velaris")));
    return QFileInfo(installed).isDir() ? installed : QDir::cleanPath(programFolder);
}

} // namespace velaris
