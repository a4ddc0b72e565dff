#include "base/AppHome.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velaris {

namespace {

QString homeFromArguments(const QStringList &arguments)
{
    // Only the home folder is looked for here: the program's own parser
    // (main) reports what else is wrong on the line.
    QCommandLineParser parser;
    const QCommandLineOption home = HomeOption();
    parser.addOption(home);
    parser.parse(arguments);
    return parser.value(home);
}

bool folderWritable(const QString &folder)
{
    const QFileInfo info(folder);
    return info.isDir() && info.isWritable();
}

} // namespace

QCommandLineOption HomeOption()
{
    return QCommandLineOption(QStringLiteral("home"),
                              QStringLiteral("Папка настроек и рабочих файлов (иначе переменная VELARIS_HOME, "
                                             "папка программы или папка данных пользователя)."),
                              QStringLiteral("папка"));
}

QString resolveHomeFolder(const QStringList &arguments, const QString &executableFolder)
{
    QString home = homeFromArguments(arguments);
    if (home.isEmpty())
        home = qEnvironmentVariable(kHomeEnvVar);
    if (home.isEmpty()) {
        // Only a copy that keeps its data beside itself (a build, a portable
        // copy) keeps the user's files there too; an installed program never
        // writes into the system's folders, even when run as root.
        const bool selfContained = QFileInfo(QDir(executableFolder).filePath(QStringLiteral("data"))).isDir();
        home = selfContained && folderWritable(executableFolder)
            ? executableFolder
            : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    }
    QDir().mkpath(home);
    return QDir(home).absolutePath();
}

QString privateTempFolder()
{
    static QString folder;
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder;
#ifdef Q_OS_UNIX
    // One folder per user, made by us with mode 0700. A folder of that name that
    // is not ours (another owner, a link, other rights) is never used.
    const QString candidate = QDir(QDir::tempPath()).filePath(QStringLiteral("velaris-%1").arg(getuid()));
    const QByteArray path = QFile::encodeName(candidate);
    if (mkdir(path.constData(), 0700) == 0 || errno == EEXIST) {
        struct stat st {};
        if (lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()
            && (st.st_mode & 0777) == 0700) {
            folder = candidate;
            return folder;
        }
    }
    // Fall back to a fresh folder with a random name, created exclusively.
    static QTemporaryDir fallback(QDir(QDir::tempPath()).filePath(QStringLiteral("velaris-XXXXXX")));
    if (fallback.isValid())
        folder = fallback.path();
#else
    const QString candidate = QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).filePath(QStringLiteral("tmp"));
    if (QDir().mkpath(candidate))
        folder = candidate;
#endif
    return folder;
}

int deleteMatchingFiles(const QString &folder, const QString &wildcard)
{
    if (folder.isEmpty())
        return 0;
    QDir dir(folder);
    int deleted = 0;
    const auto files = dir.entryInfoList({wildcard}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo &info : files) {
        QFile file(info.absoluteFilePath());
        file.setPermissions(file.permissions() | QFileDevice::WriteOwner);
        if (file.remove())
            ++deleted;
    }
    return deleted;
}

bool appendToFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    return file.write(bytes) == bytes.size();
}

} // namespace velaris
