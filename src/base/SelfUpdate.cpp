/*
 * Carries out one self-update on the calling thread. run checks that the program's folder is
 * writable, then uses receive to fetch the signature into memory and the package into a ".part"
 * file. receive wraps DownloadUpdateFile in up to setup.attempts tries. The package is then
 * verified against what the offer announced, unpacked, and handed to TFileReplacement, and the
 * program is started again. The Report callbacks carry progress, status lines and the switch to
 * installing. The shared cancel flag is passed into every transfer and polled during retry pauses.
 * Every refusal goes through fail, which keeps the reason for failure().
 */
#include "base/SelfUpdate.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

namespace velaris {

namespace {
// A signature is a few kilobytes; anything far larger is not one.
constexpr qint64 kMaxSignatureBytes = 256 * 1024;

// The default starter. It runs the program in its own folder, so relative paths of the new
// executable resolve there, and it copies QProcess's error text into *error only when a pointer is
// given.
bool startDetached(const QString &program, const QStringList &arguments, QString *error)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(QFileInfo(program).absolutePath());
    if (process.startDetached())
        return true;
    if (error)
        *error = process.errorString();
    return false;
}
} // namespace

QString TUpdateSetup::programFolder() const
{
    return QFileInfo(programPath).absolutePath();
}

// The ".part" and ".dir" names follow the package, but the backups depend only on the setup.
// Example: programPath "C:/V/velaris.exe" and fileName "upd.zip" give "C:/V/upd.zip.part",
// "C:/V/upd.zip.dir" and "C:/V/velaris.exe.bck".
TUpdateFiles UpdateFilesFor(const TUpdateSetup &setup, const QString &fileName)
{
    const QDir folder(setup.programFolder());
    TUpdateFiles f;
    f.part = folder.filePath(fileName + QStringLiteral(".part"));
    f.unpackDir = folder.filePath(fileName + QStringLiteral(".dir"));
    f.programBackup = setup.programPath + QStringLiteral(".bck");
    f.checksumBackup = folder.filePath(setup.checksumLibraryName + QStringLiteral(".bck"));
    return f;
}

void RemoveUpdateLeftovers(const TUpdateSetup &setup)
{
    // An empty package name is enough here, because only the two backup paths are used.
    const TUpdateFiles f = UpdateFilesFor(setup, QString());
    QFile::remove(f.checksumBackup);
    QFile::remove(f.programBackup);
}

TSelfUpdate::TSelfUpdate(TUpdateSetup setup, TUpdateOffer offer) : m_setup(std::move(setup)), m_offer(std::move(offer))
{
    // An empty start function falls back to starting the program detached, so callers need set it
    // only to replace that.
    if (!m_setup.start)
        m_setup.start = startDetached;
}

TSelfUpdate::Outcome TSelfUpdate::fail(const QString &why)
{
    m_failure = why;
    return Outcome::Failed;
}

TDownloadResult TSelfUpdate::receive(const QString &remoteName, QIODevice &out, qint64 maxBytes, const Report &report,
                                     const std::atomic<bool> &cancel, bool countProgress)
{
    TUpdateSource source;
    source.offer = m_offer;
    source.caFile = m_setup.caFile;
    const std::function<void(qint64)> progress = [&](qint64 received) {
        if (countProgress && report.progress)
            report.progress(received, m_offer.fileSize);
    };
    QString error;
    for (int attempt = 1;; ++attempt) {
        // A file is emptied before each attempt so a retry does not append to an earlier partial
        // transfer; other devices, such as the signature's buffer, are only rewound.
        if (auto *file = qobject_cast<QFile *>(&out); file && !file->resize(0)) {
            m_failure = QStringLiteral("Не удалось записать загружаемый файл: ") + file->errorString();
            return TDownloadResult::Failed;
        }
        out.seek(0);
        // Progress goes back to zero with each attempt, so the window's bar restarts with the
        // retry.
        if (countProgress && report.progress)
            report.progress(0, m_offer.fileSize);
        const TDownloadResult r = DownloadUpdateFile(source, remoteName, out, maxBytes, progress, cancel, &error);
        // Only Failed is retried; Done and Cancelled return at once.
        if (r != TDownloadResult::Failed)
            return r;
        const QString text = QStringLiteral("Ошибка запроса обновления...\r\n") + error;
        if (report.state)
            report.state(text);
        // Even with attempts at 0 one try is made. With attempts = 3, tries 1 and 2 each fail and
        // pause, and try 3 stores its text in m_failure and returns Failed.
        if (attempt >= m_setup.attempts) {
            m_failure = text;
            return r;
        }
        // A pause before the next attempt, which the user may cut short.
        for (int waited = 0; waited < m_setup.retryPauseMs && !cancel.load(); waited += 50)
            QThread::msleep(50);
        // The pause runs in 50 ms steps (40 steps for 2000 ms). A cancel seen during it ends the
        // update instead of starting a further attempt.
        if (cancel.load())
            return TDownloadResult::Cancelled;
    }
}

TSelfUpdate::Outcome TSelfUpdate::run(const Report &report, const std::atomic<bool> &cancel)
{
    const QString folder = m_setup.programFolder();
    const TUpdateFiles files = UpdateFilesFor(m_setup, m_offer.fileName);
    // This is checked before anything is downloaded, so a folder that cannot be replaced costs no
    // transfer.
    if (!QFileInfo(folder).isWritable())
        return fail(QStringLiteral("Нет права записи в папку программы ") + folder
                    + QStringLiteral(": обновление невозможно. Обратитесь к администратору."));
    QFile::remove(files.programBackup);

    // The signature first: it is small, and without it the package is of no use.
    QBuffer signature;
    signature.open(QIODevice::ReadWrite);
    // The signature is capped at kMaxSignatureBytes and not counted in progress, so the bar shows
    // only the package.
    TDownloadResult r = receive(m_offer.fileName + QStringLiteral(".p7s"), signature, kMaxSignatureBytes, report, cancel, false);
    if (r == TDownloadResult::Cancelled)
        return Outcome::Cancelled;
    if (r == TDownloadResult::Failed)
        return Outcome::Failed;

    QFile part(files.part);
    if (!part.open(QIODevice::ReadWrite))
        return fail(QStringLiteral("Не удалось создать файл ") + files.part + QStringLiteral(": ") + part.errorString());
    // The announced size is the cap, so a server sending more than it announced is cut off.
    r = receive(m_offer.fileName, part, m_offer.fileSize, report, cancel, true);
    part.close();
    if (r == TDownloadResult::Cancelled)
        return Outcome::Cancelled; // the ".part" file stays, as received so far
    if (r == TDownloadResult::Failed) {
        QFile::remove(files.part);
        return Outcome::Failed;
    }
    // From here on the cancel flag is no longer consulted.
    if (report.stage)
        report.stage(Stage::Installing);
    if (report.state)
        report.state(QStringLiteral("Запуск обновления приложения..."));

    // Every later step removes the package and the unpack folder, whatever happens:
    // a refused package is fetched afresh at the next start.
    struct CleanUp {
        TUpdateFiles f;
        ~CleanUp()
        {
            QFile::remove(f.part);
            QDir(f.unpackDir).removeRecursively();
        }
    } cleanUp{files};

    // The offer's size, hash and version, with the running version and the publisher certificate,
    // are checked together with the received signature bytes.
    TPackageExpectation expected;
    expected.size = m_offer.fileSize;
    expected.sha256 = m_offer.sha256;
    expected.announcedVersion = m_offer.version;
    expected.runningVersion = m_setup.runningVersion;
    expected.publisherCertFile = m_setup.publisherCertFile;
    QString error;
    if (!VerifyUpdatePackage(files.part, signature.data(), expected, nullptr, &error))
        return fail(error);

    // Any earlier unpack folder is cleared first so its files cannot mix with this package's.
    QDir(files.unpackDir).removeRecursively();
    QStringList unpacked;
    if (!UnpackUpdatePackage(files.part, files.unpackDir, &unpacked, &error))
        return fail(error);
    const QString programName = QFileInfo(m_setup.programPath).fileName();
    // Without the executable in the package there would be nothing to start again, so the update
    // is refused before any file is replaced.
    if (!unpacked.contains(programName))
        return fail(QStringLiteral("В пакете обновления нет программы ") + kUpdateFilesFolder + u'/' + programName
                    + QStringLiteral(": обновление отклонено."));

    if (report.state)
        report.state(QStringLiteral("Обновление прилодения..."));
    TFileReplacement replacement(QDir(files.unpackDir).absolutePath(), folder);
    if (!replacement.apply(unpacked, &error))
        return fail(error);
    // If the new program cannot be started, the replaced files are rolled back so the old program
    // stays runnable.
    if (!m_setup.start(m_setup.programPath, m_setup.restartArguments, &error)) {
        replacement.rollback();
        return fail(QStringLiteral("Ошибка вызова исходной программы:\r\n") + error
                    + QStringLiteral("\r\nПрежняя версия программы восстановлена."));
    }
    // The replacement is committed only once the start has succeeded; after the return, cleanUp
    // removes the package and the unpack folder.
    replacement.commit();
    return Outcome::Started;
}

} // namespace velaris
