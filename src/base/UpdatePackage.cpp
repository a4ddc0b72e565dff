/*
 * Checks and installs update packages. VerifyUpdatePackage tests a downloaded archive's size, its
 * SHA-256, its detached CMS signature against the publisher's certificate, and then the version
 * file inside. UnpackUpdatePackage checks every entry with planEntries before creating anything,
 * then extracts the program's files into a new folder that is removed whole on any failure.
 * TFileReplacement moves those files into the program's folder and keeps each replaced file under
 * its ".bck" name. commit or rollback ends a replacement; destroying the object after apply
 * without either rolls it back.
 */
#include "base/UpdatePackage.h"

#include "common/VersionNumbers.h"
#include "common/ZipArchive.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace velaris {

namespace {

// What one package may unpack to: far above any build of the program, far
// below what would fill a disk.
constexpr qint64 kMaxUnpackedBytes = qint64(2) * 1024 * 1024 * 1024;
// Bound on the number of entries, checked before any name is examined.
constexpr int kMaxEntries = 20000;

// Deleters so that every early return in VerifyPackageSignature frees its OpenSSL objects.
// StackFree frees only the stack, not the certificates in it. That matters because the publisher
// certificate is pushed onto it while its own unique_ptr still owns it.
struct BioFree { void operator()(BIO *b) const { BIO_free(b); } };
struct X509Free { void operator()(X509 *x) const { X509_free(x); } };
struct CmsFree { void operator()(CMS_ContentInfo *c) const { CMS_ContentInfo_free(c); } };
struct StackFree { void operator()(STACK_OF(X509) *s) const { sk_X509_free(s); } };

// Stores the reason when error is non-null and returns false, so callers can write return
// refuse(...).
bool refuse(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// Error number, then Qt's text. The ">" closes the "<" of "Код ошибки:<" in the messages this is
// appended to, e.g. "5>\r\n" followed by the error string.
QString errorCode(const QFile &f)
{
    return QString::number(int(f.error())) + QStringLiteral(">\r\n") + f.errorString();
}

// One entry to unpack: "Веларис/bin/app" gives relative "bin/app", and the folder entry
// "Веларис/lib/" gives "lib" with folder set.
struct EntryPlan {
    QString relative;   // under "Веларис/", without a trailing "/"
    bool folder = false;
    bool executable = false;
};

// Reads the entries' names and kinds only; nothing is written. The plan lists
// what to unpack in the archive's order.
bool planEntries(const TZipReader &zip, QList<EntryPlan> *plan, QString *error)
{
    const QString prefix = kUpdateFilesFolder + u'/';
    if (zip.entries().size() > kMaxEntries)
        return refuse(error, QStringLiteral("Пакет обновления содержит слишком много файлов."));
    for (const TZipEntry &info : zip.entries()) {
        const QString name = info.name;
        // The Unix file-type bits of the mode; 0100000 among them marks a regular file.
        const quint32 type = info.unixMode & 0170000u;
        if (info.isSymLink())
            return refuse(error, QStringLiteral("Пакет обновления содержит ссылку: ") + name + QStringLiteral(". Обновление отклонено."));
        if (!info.isPlain())
            return refuse(error, QStringLiteral("Пакет обновления содержит недопустимый элемент: ") + name);
        const bool folder = info.isFolder();
        // A trailing slash would leave an empty last segment, so it is dropped: "Веларис/lib/"
        // gives {"Веларис", "lib"}.
        QStringList segments = name.split(u'/');
        if (name.endsWith(u'/'))
            segments.removeLast();
        // Refused paths: empty, absolute, with a backslash or a colon (a drive), and, in the loop
        // below, any empty, "." or ".." segment, which also catches "a//b".
        bool badPath = name.isEmpty() || name.startsWith(u'/') || name.contains(u'\\') || name.contains(u':')
                       || segments.isEmpty();
        for (const QString &s : segments) {
            if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String(".."))
                badPath = true;
        }
        if (badPath)
            return refuse(error, QStringLiteral("Пакет обновления содержит недопустимый путь: ") + name
                                     + QStringLiteral(". Обновление отклонено."));
        // The replacement keeps the old files under these names while it runs.
        if (segments.last().endsWith(QLatin1String(".bck"), Qt::CaseInsensitive))
            return refuse(error, QStringLiteral("Пакет обновления содержит файл с именем резервной копии: ") + name);
        // The version file and the bare program folder are accepted but not planned;
        // UnpackUpdatePackage passes over these entries as well while walking the plan.
        if (name == kUpdateVersionFile || (folder && segments == QStringList{kUpdateFilesFolder}))
            continue;
        // Anything else must lie under the program folder, so the archive may hold only
        // version.txt beside it.
        if (!name.startsWith(prefix))
            return refuse(error, QStringLiteral("Пакет обновления содержит лишний элемент: ") + name);
        EntryPlan e;
        e.relative = segments.mid(1).join(u'/');
        e.folder = folder;
        // Executable only for a regular file whose owner-execute bit (0100) is set; folders never
        // get the flag.
        e.executable = type == 0100000u && (info.unixMode & 0100u);
        plan->append(e);
    }
    return true;
}

} // namespace

// Reads the publisher certificate and checks its validity dates. Parses the DER signature and
// accepts only a detached signed-data with exactly one signer that matches that certificate. Only
// then verifies it over the package file's bytes.
bool VerifyPackageSignature(const QString &packagePath, const QByteArray &signatureDer, const QString &publisherCertFile,
                            QString *error)
{
    QFile certFile(publisherCertFile);
    if (publisherCertFile.isEmpty() || !certFile.open(QIODevice::ReadOnly))
        return refuse(error, QStringLiteral("Не установлен сертификат издателя обновлений (") + publisherCertFile
                                 + QStringLiteral("): подпись пакета проверить нечем, обновление отклонено."));
    // At most 256 KiB of the PEM file is read, and only the first certificate in it is used.
    const QByteArray pem = certFile.read(256 * 1024);
    std::unique_ptr<BIO, BioFree> pemBio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    std::unique_ptr<X509, X509Free> publisher(pemBio ? PEM_read_bio_X509(pemBio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!publisher)
        return refuse(error, QStringLiteral("Сертификат издателя обновлений не читается: ") + publisherCertFile);
    // X509_cmp_current_time gives a negative value for a time before now, a positive one for a
    // time after it, and 0 on error, so an unreadable date fails either test as well.
    if (X509_cmp_current_time(X509_get0_notAfter(publisher.get())) <= 0
        || X509_cmp_current_time(X509_get0_notBefore(publisher.get())) >= 0)
        return refuse(error, QStringLiteral("Срок действия сертификата издателя обновлений истёк или ещё не наступил: "
                                            "обновление отклонено."));

    const auto *p = reinterpret_cast<const unsigned char *>(signatureDer.constData());
    // d2i advances p past the bytes it parsed; the length is the whole QByteArray.
    std::unique_ptr<CMS_ContentInfo, CmsFree> cms(d2i_CMS_ContentInfo(nullptr, &p, long(signatureDer.size())));
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed || CMS_is_detached(cms.get()) != 1)
        return refuse(error, QStringLiteral("Подпись пакета обновления повреждена или не отделена от пакета: "
                                            "обновление отклонено."));
    STACK_OF(CMS_SignerInfo) *signers = CMS_get0_SignerInfos(cms.get());
    if (!signers || sk_CMS_SignerInfo_num(signers) != 1)
        return refuse(error, QStringLiteral("Пакет обновления должен быть подписан одной подписью издателя."));
    // The signer must be the publisher's certificate itself; a certificate
    // carried in the signature counts for nothing.
    if (CMS_SignerInfo_cert_cmp(sk_CMS_SignerInfo_value(signers, 0), publisher.get()) != 0)
        return refuse(error, QStringLiteral("Пакет обновления подписан не ключом издателя: обновление отклонено."));
    // The trusted set holds only the publisher certificate. The stack borrows it, so only
    // publisher's unique_ptr frees it.
    std::unique_ptr<STACK_OF(X509), StackFree> certs(sk_X509_new_null());
    if (!certs || !sk_X509_push(certs.get(), publisher.get()))
        return refuse(error, QStringLiteral("Проверка подписи пакета обновления не удалась: нет памяти."));
    // The content is streamed from the file by CMS_verify rather than loaded into memory.
    std::unique_ptr<BIO, BioFree> content(BIO_new_file(QFile::encodeName(packagePath).constData(), "rb"));
    if (!content)
        return refuse(error, QStringLiteral("Пакет обновления не читается: ") + packagePath);
    // CMS_BINARY keeps the bytes unconverted. CMS_NOINTERN ignores certificates inside the
    // signature, so the signer must be found in certs. CMS_NO_SIGNER_CERT_VERIFY skips chain
    // building, since trust rests on the signer being exactly the installed certificate.
    const int ok = CMS_verify(cms.get(), certs.get(), nullptr, content.get(), nullptr,
                              CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY | CMS_NOINTERN);
    if (ok != 1)
        return refuse(error, QStringLiteral("Подпись пакета обновления неверна: пакет изменён или подписан не "
                                            "издателем. Обновление отклонено."));
    return true;
}

// Runs each check only when the previous one passed: the file size, the SHA-256 of the whole file,
// the signature, and only then opens the archive to read the version file.
bool VerifyUpdatePackage(const QString &packagePath, const QByteArray &signatureDer,
                         const TPackageExpectation &expected, QString *packageVersion, QString *error)
{
    const qint64 size = QFileInfo(packagePath).size();
    if (size != expected.size)
        return refuse(error, QStringLiteral("Размер пакета обновления (%1 байт) не совпадает с объявленным сервером "
                                            "(%2 байт): обновление отклонено.")
                                 .arg(size)
                                 .arg(expected.size));
    QFile file(packagePath);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(error, QStringLiteral("Пакет обновления не читается: ") + file.errorString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return refuse(error, QStringLiteral("Пакет обновления не читается: ") + file.errorString());
    file.close();
    // toHex yields lower case and the expected digest is lowered too, so the comparison ignores
    // the case the server used.
    if (QString::fromLatin1(hash.result().toHex()) != expected.sha256.toLower())
        return refuse(error, QStringLiteral("Контрольная сумма SHA-256 пакета обновления не совпадает с объявленной "
                                            "сервером: обновление отклонено."));
    if (!VerifyPackageSignature(packagePath, signatureDer, expected.publisherCertFile, error))
        return false;

    // The version comes from inside the signed package: a server cannot pass
    // an old signed package off as a new one.
    TZipReader zip(packagePath);
    if (!zip.isOpen())
        return refuse(error, QStringLiteral("Пакет обновления не читается как архив zip."));
    const int versionEntry = zip.indexOf(kUpdateVersionFile);
    if (versionEntry < 0)
        return refuse(error, QStringLiteral("В пакете обновления нет файла версии ") + kUpdateVersionFile + u'.');
    QByteArray versionBytes;
    if (!zip.read(versionEntry, 64, &versionBytes, nullptr))
        return refuse(error, QStringLiteral("Файл версии пакета обновления не читается."));
    const QString versionText = QString::fromUtf8(versionBytes).trimmed();
    const auto version = ParseVersion(versionText);
    if (!version)
        return refuse(error, QStringLiteral("Файл версии пакета обновления не содержит версии: ") + versionText.left(32));
    // An announced version that does not parse skips this comparison; the running version, by
    // contrast, must parse or the package is refused.
    const auto announced = ParseVersion(expected.announcedVersion);
    if (announced && CompareVersions(*version, *announced) != 0)
        return refuse(error, QStringLiteral("Версия пакета обновления (%1) не совпадает с объявленной сервером (%2): "
                                            "обновление отклонено.")
                                 .arg(VersionToText(*version), VersionToText(*announced)));
    const auto running = ParseVersion(expected.runningVersion);
    if (!running || CompareVersions(*version, *running) <= 0)
        return refuse(error, QStringLiteral("Пакет обновления (версия %1) не новее работающей программы (версия %2): "
                                            "обновление отклонено.")
                                 .arg(VersionToText(*version), expected.runningVersion));
    if (packageVersion)
        *packageVersion = VersionToText(*version);
    return true;
}

// Checks every entry with planEntries before touching the disk, creates targetFolder fresh, then
// extracts entry by entry. Any failure after the folder exists removes the whole folder, so no
// partial unpack is left behind.
bool UnpackUpdatePackage(const QString &packagePath, const QString &targetFolder, QStringList *files, QString *error)
{
    TZipReader zip(packagePath);
    if (!zip.isOpen())
        return refuse(error, QStringLiteral("Пакет обновления не читается как архив zip."));
    QList<EntryPlan> plan;
    if (!planEntries(zip, &plan, error))
        return false;

    const QString root = QDir::cleanPath(QFileInfo(targetFolder).absoluteFilePath());
    // The folder must not exist and must not be a link; mkdir, unlike mkpath, also needs its
    // parent to exist already.
    if (QFileInfo::exists(root) || QFileInfo(root).isSymLink() || !QDir().mkdir(root))
        return refuse(error, QStringLiteral("Не удалось создать папку распаковки обновления ") + root);
    // Used only once root has been made by this call, so the recursive removal deletes only what
    // this call wrote.
    auto cleanUp = [&](const QString &why) {
        QDir(root).removeRecursively();
        return refuse(error, why);
    };

    qint64 total = 0;
    int index = 0;
    const QString prefix = kUpdateFilesFolder + u'/';
    for (int entry = 0; entry < zip.entries().size(); ++entry) {
        const TZipEntry &info = zip.entries().at(entry);
        // Passes over version.txt and the bare "Веларис/" entry, so index follows the entries
        // planEntries appended.
        if (!info.name.startsWith(prefix) || info.name == prefix)
            continue;
        const EntryPlan &e = plan.at(index++);
        const QString dest = QDir::cleanPath(root + u'/' + e.relative);
        // The names were checked above; this keeps the rule in one more place.
        if (!dest.startsWith(root + u'/'))
            return cleanUp(QStringLiteral("Пакет обновления содержит недопустимый путь: ") + info.name);
        if (e.folder) {
            if (!QDir().mkpath(dest))
                return cleanUp(QStringLiteral("Не удалось создать папку ") + dest);
            continue;
        }
        // Parent folders are made even when the archive lists no folder entry for them.
        if (!QDir().mkpath(QFileInfo(dest).absolutePath()))
            return cleanUp(QStringLiteral("Не удалось создать папку ") + QFileInfo(dest).absolutePath());
        QFile out(dest);
        // NewOnly: a name given twice, or anything already at the name, is not written through.
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return cleanUp(QStringLiteral("Не удалось распаковать файл обновления ") + e.relative + QStringLiteral(": ")
                           + out.errorString());
        // The declared size first; the reading below holds an archive that understates it to the same bound.
        const qint64 room = kMaxUnpackedBytes - total;
        // Example: with 1.5 GiB already written, room is 0.5 GiB, and an entry declaring 0.6 GiB
        // is refused before extraction; room also bounds the extract call.
        if (info.size > quint64(room))
            return cleanUp(QStringLiteral("Пакет обновления распаковывается в слишком большой объём: обновление отклонено."));
        QString why;
        if (!zip.extract(entry, out, room, &why))
            return cleanUp(QStringLiteral("Пакет обновления отклонён. ") + why);
        // Counts the bytes actually written, not the declared size.
        total += out.pos();
        // 0644 for plain files, 0755 when the archive marked the file executable.
        QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        if (e.executable)
            perms |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
        out.setPermissions(perms);
        out.close();
        // A path is recorded only after its file is complete, in archive order, relative to the
        // program folder.
        if (files)
            files->append(e.relative);
    }
    return true;
}

TFileReplacement::TFileReplacement(QString sourceFolder, QString programFolder)
    : m_source(std::move(sourceFolder)), m_target(std::move(programFolder))
{
}

// An apply that was neither committed nor rolled back is undone here, a successful one included.
TFileReplacement::~TFileReplacement()
{
    if (m_open)
        rollback();
}

// For each relative path, creates the missing parent folders, moves any existing target to its
// ".bck" name, then renames the unpacked file in. A failure rolls back every earlier file too, not
// just the current one.
bool TFileReplacement::apply(const QStringList &files, QString *error)
{
    // Set before any change so that a partial apply is undone by rollback or the destructor.
    m_open = true;
    auto fail = [&](const QString &why) {
        rollback();
        return refuse(error, why);
    };
    for (const QString &relative : files) {
        const QString source = QDir(m_source).filePath(relative);
        const QString target = QDir(m_target).filePath(relative);
        // Folders the old program did not have are made and, on failure, removed again.
        QStringList missing;
        // Walks up from the target's folder to the first one that exists, prepending, so missing
        // lists the outermost folder first. For plugins/a/x.dll with neither folder present it
        // holds [plugins, plugins/a].
        for (QFileInfo dir(QFileInfo(target).absolutePath()); !dir.exists(); dir = QFileInfo(dir.absolutePath()))
            missing.prepend(dir.absoluteFilePath());
        for (const QString &dir : missing) {
            if (!QDir().mkdir(dir))
                return fail(QStringLiteral("Не удалось создать папку ") + dir);
            // Recorded one by one, so a mkdir failure partway removes only the folders this call
            // made.
            m_createdFolders.append(dir);
        }
        const QFileInfo old(target);
        Step step;
        step.target = target;
        // isSymLink is tested too because exists() follows links and reports false for a dangling
        // one; the link itself is then moved aside like a file.
        if (old.exists() || old.isSymLink()) {
            if (old.isDir() && !old.isSymLink())
                return fail(QStringLiteral("Ошибка замены файла <") + target + QStringLiteral(">: на его месте папка."));
            const QString backup = target + QStringLiteral(".bck");
            QFile oldBackup(backup);
            // QFile::rename does not overwrite an existing file, so a leftover backup is removed
            // first.
            if (oldBackup.exists() && !oldBackup.remove())
                return fail(QStringLiteral("Ошибка удаления резервной копии < ") + QFileInfo(backup).fileName()
                            + QStringLiteral(" >\r\nКод ошибки:<") + errorCode(oldBackup));
            QFile current(target);
            if (!current.rename(backup))
                return fail(QStringLiteral("Ошибка переименования < ") + QFileInfo(target).fileName()
                            + QStringLiteral(" >\r\nКод ошибки:<") + errorCode(current));
            step.hadOld = true;
        }
        // Appended before the move so that rollback restores the backup even when the rename below
        // fails; placed marks a new file that rollback must remove.
        m_steps.append(step);
        QFile moved(source);
        if (!moved.rename(target))
            return fail(QStringLiteral("Ошибка замены файла <") + target + QStringLiteral(">\r\nКод ошибки:<")
                        + QString::number(int(moved.error())) + QStringLiteral("> Переименовать ") + source
                        + QStringLiteral(" на ") + target + QStringLiteral("\r\n") + moved.errorString());
        m_steps.last().placed = true;
    }
    return true;
}

// Undoes steps newest first: removes each placed file and renames its backup back. Then removes
// the created folders innermost first; rmdir removes only empty folders, so anything else put
// there stays.
void TFileReplacement::rollback()
{
    for (auto it = m_steps.crbegin(); it != m_steps.crend(); ++it) {
        if (it->placed)
            QFile::remove(it->target);
        if (it->hadOld)
            QFile::rename(it->target + QStringLiteral(".bck"), it->target);
    }
    m_steps.clear();
    for (auto it = m_createdFolders.crbegin(); it != m_createdFolders.crend(); ++it)
        QDir().rmdir(*it);
    m_createdFolders.clear();
    m_open = false;
}

// Keeps the new files and deletes only the backups; afterwards rollback and the destructor have
// nothing left to undo.
void TFileReplacement::commit()
{
    for (const Step &s : std::as_const(m_steps)) {
        if (s.hadOld)
            QFile::remove(s.target + QStringLiteral(".bck"));
    }
    m_steps.clear();
    m_createdFolders.clear();
    m_open = false;
}

} // namespace velaris
