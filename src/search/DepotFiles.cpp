/*
 * Carries out the depot's file operations with Qt file classes and reports each outcome as a text,
 * which is empty when the operation worked. Paths are made absolute and cleaned before they are
 * compared. CopyFile writes every copied file, both for MoveFile and for the copy fallback of
 * MoveFolder, and DeleteFile removes each file for DeleteFolder and MoveFile. BackupToZip collects
 * the file names first and then writes the archive under a temporary name. RestoreFromZip checks
 * each entry against the destination before QSaveFile writes it.
 */
#include "search/DepotFiles.h"

#include "common/ZipArchive.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <filesystem>


namespace velaris::depot {

namespace {

// The path is made absolute first, then cleaned, so "." and ".." parts and a trailing slash are
// gone and equal folders compare equal as strings. Links are not resolved here.
QString clean(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// The target lies in the source or is the source itself (compared whole
// components: "/a/b" is not inside "/a/bc").
bool inside(const QString &target, const QString &source)
{
    // Example: for the source "/a/b", the target "/a/b/c" starts with "/a/b/" and so lies inside.
    const QString t = clean(target), s = clean(source);
    return t == s || t.startsWith(s + u'/');
}

// The folder's content copied into target (which exists); the paths written
// go to *written, so that a failure can take them back.
QString copyTree(const QString &source, const QString &target, QStringList *written)
{
    // Hidden and system entries are walked too, so the copy holds the whole folder.
    QDirIterator walk(source, QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                      QDirIterator::Subdirectories);
    const QDir from(source);
    while (walk.hasNext()) {
        walk.next();
        const QFileInfo info = walk.fileInfo();
        // The destination keeps the entry's path relative to the source: source "/x", entry
        // "/x/d/f.xml" and target "/y" give "/y/d/f.xml".
        const QString dest = QDir(target).filePath(from.relativeFilePath(info.filePath()));
        // A link to a folder is not entered as a folder; it falls through to the file branch.
        if (info.isDir() && !info.isSymLink()) {
            // mkpath also creates any missing parent folders.
            if (!QDir().mkpath(dest))
                return QStringLiteral("Невозможно создать папку ") + dest;
            continue;
        }
        // With overwrite false, a file already at the destination ends the walk with a refusal
        // instead of being replaced.
        const QString why = CopyFile(info.filePath(), dest, false);
        if (!why.isEmpty())
            return why;
        // A path is recorded only after its copy succeeded. Created folders are not recorded; on
        // failure MoveFolder removes the whole target instead.
        written->append(dest);
    }
    return {};
}

} // namespace

QString CopyFile(const QString &source, const QString &target, bool overwrite)
{
    // The source is opened before the target is touched, so a source that cannot be read leaves
    // nothing behind.
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("Невозможно открыть файл ") + source + QStringLiteral(": ") + in.errorString();
    // An early refusal before anything is written; the same check runs again just before the
    // commit.
    if (!overwrite && QFileInfo::exists(target))
        return QStringLiteral("Файл уже существует: ") + target;
    // QSaveFile writes to a temporary file, and only commit() puts it under the target's name;
    // cancelWriting() drops the temporary and leaves the target as it was.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return QStringLiteral("Невозможно записать файл ") + target + QStringLiteral(": ") + out.errorString();
    // The file is copied in 64 KiB blocks on the stack instead of being read whole.
    char buffer[64 * 1024];
    for (;;) {
        // read gives -1 on an error, 0 at the end of the file, and otherwise the count of bytes
        // read, at most the buffer size.
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0) {
            out.cancelWriting();
            return QStringLiteral("Ошибка чтения файла ") + source + QStringLiteral(": ") + in.errorString();
        }
        if (n == 0)
            break;
        // A short write counts as a failure.
        if (out.write(buffer, n) != n) {
            out.cancelWriting();
            return QStringLiteral("Невозможно записать файл ") + target + QStringLiteral(": ") + out.errorString();
        }
    }
    // QSaveFile renames over an existing name: the last check of the target
    // is as close to the rename as it can be.
    if (!overwrite && QFileInfo::exists(target)) {
        out.cancelWriting();
        return QStringLiteral("Файл уже существует: ") + target;
    }
    if (!out.commit())
        return QStringLiteral("Невозможно записать файл ") + target + QStringLiteral(": ") + out.errorString();
    // The source's modification time is set on the committed file. If the file cannot be opened
    // here, the call still succeeds and only the time is not carried over.
    QFile done(target);
    if (done.open(QIODevice::ReadWrite))
        done.setFileTime(QFileInfo(source).lastModified(), QFileDevice::FileModificationTime);
    return {};
}

QString MoveFolder(const QString &source, const QString &target)
{
    // The checks run in this order: the source is a folder, the target is not within it, nothing
    // is at the target name, and the target's parent exists. Only then is a rename tried.
    const QString from = clean(source), to = clean(target);
    if (!QFileInfo(from).isDir())
        return QStringLiteral("Папка не найдена: ") + from;
    if (inside(to, from))
        return QStringLiteral("Невозможно переместить папку в саму себя или в её вложенную папку:\r\n") + to;
    // isSymLink catches a dangling link, for which exists() answers false because it follows the
    // link.
    if (QFileInfo::exists(to) || QFileInfo(to).isSymLink())
        return QStringLiteral("Папка или файл с таким именем уже существует:\r\n") + to;
    // absolutePath of the target is its parent folder: "/a/b/new" needs "/a/b".
    if (!QFileInfo(QFileInfo(to).absolutePath()).isDir())
        return QStringLiteral("Папка не найдена: ") + QFileInfo(to).absolutePath();
    // Any failure of this rename, such as a move to another file system, leads to the copy below.
    if (QDir().rename(from, to))
        return {};
    // Another file system: copied, and the source deleted only when all of it arrived.
    if (!QDir().mkdir(to))
        return QStringLiteral("Невозможно создать папку ") + to;
    QStringList written;
    const QString why = copyTree(from, to, &written);
    if (!why.isEmpty()) {
        // The target did not exist before this call, so removing it whole removes only what this
        // call wrote.
        QDir(to).removeRecursively();
        return why;
    }
    QStringList failed;
    // failed receives the paths left in the source. The complete copy at the target stays in that
    // case.
    if (!DeleteFolder(from, &failed))
        return QStringLiteral("Папка скопирована, но не удалены:\r\n") + failed.join(QStringLiteral("\r\n"));
    return {};
}

QString MoveFile(const QString &source, const QString &target)
{
    const QString from = clean(source), to = clean(target);
    // The same path after cleaning counts as success. The check comes before the existence test,
    // which would otherwise refuse the move as a clash.
    if (from == to)
        return {};
    if (!QFileInfo(from).isFile())
        return QStringLiteral("Файл не найден: ") + from;
    if (QFileInfo::exists(to) || QFileInfo(to).isSymLink())
        return QStringLiteral("Файл с таким именем уже существует:\r\n") + to;
    // QFile::rename does not replace an existing file; the target was found free above.
    if (QFile::rename(from, to))
        return {};
    // overwrite is false here too, so a file that appeared at the target since the check is not
    // replaced.
    const QString why = CopyFile(from, to, false);
    if (!why.isEmpty())
        return why;
    // The source is removed only after the copy was committed.
    const QString removed = DeleteFile(from);
    if (!removed.isEmpty())
        return QStringLiteral("Файл скопирован, но не удалён: ") + removed;
    return {};
}

QString DeleteFile(const QString &path)
{
    QFile f(path);
    f.setPermissions(f.permissions() | QFileDevice::WriteOwner);
    // The permission change is not checked; any failure that remains comes back from remove() with
    // its errorString.
    if (!f.remove())
        return path + QStringLiteral(": ") + f.errorString();
    return {};
}

bool DeleteFolder(const QString &folder, QStringList *failed)
{
    // Works bottom-up: first the content, then rmdir, which succeeds only on an empty folder. A
    // failure deep down therefore makes every folder above it fail and be listed as well.
    const QString root = clean(folder);
    QDir dir(root);
    // Every entry but "." and "..", whatever its name: "v1.2" is a folder too.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &e : entries) {
        // A link to a folder is removed as a link by DeleteFile, so the folder it points to is not
        // emptied.
        if (e.isDir() && !e.isSymLink()) {
            // The result is not needed here: a failure below was already appended, and the rmdir
            // of this folder fails in turn.
            DeleteFolder(e.filePath(), failed);
            continue;
        }
        const QString why = DeleteFile(e.filePath());
        // failed may be null; the deletion goes on either way.
        if (!why.isEmpty() && failed)
            failed->append(why);
    }
    if (QDir().rmdir(root))
        return true;
    if (failed)
        failed->append(root);
    return false;
}

QString NewFolderName(const QString &parentFolder)
{
    const QDir parent(parentFolder);
    // Tries 1, 2, 3 and so on in order: with "Новая папка 1" and "Новая папка 2" present, the
    // answer is "Новая папка 3". Nothing is created, so two calls in a row give the same name.
    for (int n = 1;; ++n) {
        const QString name = QStringLiteral("Новая папка %1").arg(n);
        if (!parent.exists(name))
            return parent.filePath(name);
    }
}

TBackupResult BackupToZip(const QString &folder, const QString &zipPath)
{
    TBackupResult result;
    const QString root = clean(folder);
    QStringList files;
    // All names are gathered before the archive is opened, so found counts every match. Only files
    // are listed, so folders enter the archive only through the relative paths of their files.
    QDirIterator walk(root, {QStringLiteral("*.xml")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext())
        files << walk.next();
    result.found = int(files.size());
    // With no match, found is 0, error is empty, and no archive is written or replaced.
    if (files.isEmpty())
        return result;

    // Written under a temporary name beside the archive and renamed over it at the end.
    QString temporary;
    {
        // QTemporaryFile turns XXXXXX into a unique suffix. The temporary therefore lies in the
        // archive's folder, and the final rename stays on one file system.
        QTemporaryFile tmp(QFileInfo(zipPath).absoluteFilePath() + QStringLiteral(".XXXXXX"));
        // The file outlives the QTemporaryFile object at the closing brace, and only its name is
        // handed on to TZipWriter.
        tmp.setAutoRemove(false);
        if (!tmp.open()) {
            result.error = tmp.errorString();
            return result;
        }
        temporary = tmp.fileName();
    }
    // Each failure from here on removes the temporary and returns found and added as far as they
    // were counted.
    auto fail = [&](const QString &why) {
        QFile::remove(temporary);
        result.error = why;
        return result;
    };
    {
        TZipWriter zip(temporary);
        if (!zip.isOpen())
            return fail(QStringLiteral("Невозможно создать архив"));
        const QDir base(root);
        for (const QString &path : std::as_const(files)) {
            QFile in(path);
            // An unreadable file is passed over: found counts it, added does not, and no error is
            // set.
            if (!in.open(QIODevice::ReadOnly))
                continue;
            if (!zip.addFile(base.relativeFilePath(path), in, QFileInfo(path).lastModified()))
                return fail(zip.errorString());
            ++result.added;
        }
        if (!zip.close())
            return fail(QStringLiteral("Ошибка записи архива"));
    }
    std::error_code ec;
    // std::filesystem::rename replaces an existing archive of that name; encodeName gives the
    // local 8-bit form of the file name.
    std::filesystem::rename(QFile::encodeName(temporary).toStdString(), QFile::encodeName(zipPath).toStdString(), ec);
    if (ec)
        return fail(QString::fromStdString(ec.message()));
    return result;
}

bool SafeEntryName(const QString &name)
{
    // Backslashes count as separators, so "..\x" is caught. Any name whose second character is a
    // colon is refused, for example "c:file". Only whole parts equal to ".." are refused, so
    // "a..b" passes.
    const QString n = QString(name).replace(u'\\', u'/');
    if (n.isEmpty() || n.startsWith(u'/') || (n.size() >= 2 && n.at(1) == u':'))
        return false;
    for (const QString &part : n.split(u'/'))
        if (part == QLatin1String(".."))
            return false;
    return true;
}

TRestoreResult RestoreFromZip(const QString &zipPath, const QString &destination,
                              const std::function<bool(const QString &path)> &overwrite, qint64 maxEntryBytes)
{
    TRestoreResult result;
    TZipReader zip(zipPath);
    if (!zip.isOpen()) {
        result.error = QStringLiteral("Файл не читается как архив zip: ") + zipPath;
        return result;
    }
    const QString root = clean(destination);
    if (!QFileInfo(root).isDir()) {
        result.error = QStringLiteral("Папка не найдена: ") + root;
        return result;
    }
    // A refusal or failure skips only that entry and lists it; it never stops the restore.
    for (int entry = 0; entry < zip.entries().size(); ++entry) {
        const TZipEntry &info = zip.entries().at(entry);
        const QString name = QString(info.name).replace(u'\\', u'/');
        if (info.isFolder())
            continue; // folders come with their files
        // A link or a device in a backup is nothing a depot holds.
        if (!info.isPlain()) {
            result.refused << info.name;
            continue;
        }
        // cleanPath folds away any "." left in the name. The startsWith test against root plus "/"
        // then rejects a name that resolves to the root itself or lands outside it.
        const QString dest = QDir::cleanPath(root + u'/' + name);
        if (!SafeEntryName(name) || !dest.startsWith(root + u'/')) {
            result.refused << info.name;
            continue;
        }
        // This compares the size the entry declares; extract is given the same limit for what it
        // actually writes.
        if (info.size > quint64(maxEntryBytes)) {
            result.refused << info.name;
            continue;
        }
        // A link planted at the name (or above it) would lead the write elsewhere.
        const QString parent = QFileInfo(dest).absolutePath();
        // Walks up from the parent to the nearest part that exists, since only existing paths have
        // a canonical form. For "root/a/b/f.xml" with only "root/a" present, "root/a" is the one
        // resolved.
        QString existing = parent;
        while (!QFileInfo::exists(existing) && existing.size() > root.size())
            existing = QFileInfo(existing).absolutePath();
        // canonicalFilePath resolves links. An existing ancestor that resolves outside the
        // resolved root is refused before mkpath creates anything.
        if (!inside(QFileInfo(existing).canonicalFilePath(), QFileInfo(root).canonicalFilePath()) || !QDir().mkpath(parent)) {
            result.refused << info.name;
            continue;
        }
        // A link or a folder already at the file's own name is refused, so nothing is written
        // through it or over it.
        if (QFileInfo(dest).isSymLink() || QFileInfo(dest).isDir()) {
            result.refused << info.name;
            continue;
        }
        // With no callback, or a false answer, the existing file stays and is listed in kept.
        if (QFileInfo::exists(dest) && !(overwrite && overwrite(dest))) {
            result.kept << dest;
            continue;
        }
        // QSaveFile again: a failed or oversized extract leaves any existing file under that name
        // unchanged.
        QSaveFile out(dest);
        if (!out.open(QIODevice::WriteOnly)) {
            result.failed << dest + QStringLiteral(": ") + out.errorString();
            continue;
        }
        QString why;
        if (!zip.extract(entry, out, maxEntryBytes, &why)) {
            out.cancelWriting();
            result.failed << dest + QStringLiteral(": ") + why;
            continue;
        }
        if (!out.commit()) {
            result.failed << dest + QStringLiteral(": ") + out.errorString();
            continue;
        }
        ++result.unpacked;
    }
    return result;
}

} // namespace velaris::depot
