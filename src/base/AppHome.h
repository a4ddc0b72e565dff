#pragma once
// Where the program keeps its settings file and work folders, and its private
// temporary folder.
#include <QCommandLineOption>
#include <QString>
#include <QStringList>

namespace velaris {

// The environment variable that points the home folder anywhere (tests use it).
inline constexpr const char *kHomeEnvVar = "VELARIS_HOME";

// The option "--home DIR" (or "--home=DIR") of the workstation's command line.
QCommandLineOption HomeOption();

// The home folder: the --home option among the arguments (the program's name
// first), else the
// environment variable, else the executable's folder when it is writable and
// holds the program's data beside it (a build or a portable copy), else the
// per-user data folder. The folder is created when missing.
QString resolveHomeFolder(const QStringList &arguments, const QString &executableFolder);

// A folder of our own for temporary files, mode 0700, never shared with other
// users or programs. Created on first use; empty when it cannot be had.
QString privateTempFolder();

// Deletes the files matching the wildcard directly in the folder (not in
// subfolders); failures are ignored. Returns how many were deleted.
int deleteMatchingFiles(const QString &folder, const QString &wildcard);

// Appends text to a file, creating it when missing; never reads or rewrites
// what the file holds.
bool appendToFile(const QString &path, const QByteArray &bytes);

} // namespace velaris
