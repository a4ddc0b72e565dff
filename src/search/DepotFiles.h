#pragma once
// The file operations of the payer's depot: moving and renaming folders and
// files, deleting a folder, copying a file for submission, the zip backup of
// the declaration files and its restore. Every file written goes to a
// temporary name first and is renamed into place, so that an interrupted
// operation never leaves half a file under a real name; every refusal and
// failure comes back as a Russian text, and a failed copy deletes nothing.
#include <QString>
#include <QStringList>

#include <functional>

namespace velaris::depot {

// Moves or renames a folder (paths with or without a trailing "/"). Refused:
// a target inside the source, a target that exists. A rename within the file
// system moves it whole; otherwise its content is copied and, only when every
// file was copied, the source deleted (a failed copy removes the partial
// target and keeps the source). Empty on success, else the reason.
QString MoveFolder(const QString &source, const QString &target);

// Moves or renames a file; an existing target is refused. A copy across file
// systems keeps the file's modification time. Empty on success, else the reason.
QString MoveFile(const QString &source, const QString &target);

// Copies a file through a temporary name in the target's folder; an existing
// target is replaced only with overwrite. The copy keeps the source's
// modification time. Empty on success, else the reason.
QString CopyFile(const QString &source, const QString &target, bool overwrite);

// Deletes a folder with everything under it (only "." and ".." are passed
// over); the paths that could not be deleted go to *failed. True when the
// folder itself is gone.
bool DeleteFolder(const QString &folder, QStringList *failed);

// Deletes one file, clearing a read-only mark first. Empty on success, else the reason.
QString DeleteFile(const QString &path);

// "Новая папка " + N under the folder for the smallest N from 1 that does not exist yet.
QString NewFolderName(const QString &parentFolder);

// The zip backup: every "*.xml" file under the folder, found recursively,
// stored under its path relative to the folder.
struct TBackupResult {
    int found = 0;
    int added = 0;
    QString error; // why the archive could not be written
};
TBackupResult BackupToZip(const QString &folder, const QString &zipPath);

// The restore: every file entry of the archive is unpacked under the
// destination with its stored folders. Refused entries: absolute names, a
// drive letter, "..", or a name that would lead outside the destination
// once resolved; they are listed and nothing of them is written. An
// existing file is replaced only when overwrite(path) says so (no answer:
// kept). Entries larger than maxEntryBytes are refused as well.
struct TRestoreResult {
    int unpacked = 0;
    QStringList refused;   // entry names
    QStringList kept;      // existing files not replaced
    QStringList failed;    // paths that could not be written, with the reason
    QString error;         // the archive could not be opened
};
TRestoreResult RestoreFromZip(const QString &zipPath, const QString &destination,
                              const std::function<bool(const QString &path)> &overwrite,
                              qint64 maxEntryBytes = qint64(256) * 1024 * 1024);

// True when the entry name may be unpacked: relative, no "..", no drive.
bool SafeEntryName(const QString &name);

} // namespace velaris::depot
