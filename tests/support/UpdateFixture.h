#pragma once
// What the self-update tests share: a publisher's key and a stranger's (made
// with OpenSSL's command line), a TLS certificate for 127.0.0.1, packages
// written as zip and signed detached, local FTP and HTTPS update servers
// (tests/support/update_servers.py), and a program folder that is a temporary
// copy with an old "program" whose files are checked to be untouched.
#include "base/SelfUpdate.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "common/ZipArchive.h"

#include <memory>

namespace velaris::updatetest {

inline bool run(const QString &program, const QStringList &args, QByteArray *output = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return false;
    if (output)
        *output = p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), p.readAllStandardError().constData());
        return false;
    }
    return true;
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QString sha256Of(const QString &path)
{
    return QString::fromLatin1(QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256).toHex());
}

// Keys and certificates, made once per test program.
struct Keys {
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }
    QString publisherCert() const { return path(QStringLiteral("publisher.pem")); }
    QString publisherKey() const { return path(QStringLiteral("publisher.key")); }
    QString strangerCert() const { return path(QStringLiteral("stranger.pem")); }
    QString strangerKey() const { return path(QStringLiteral("stranger.key")); }
    QString tlsCert() const { return path(QStringLiteral("tls.pem")); }
    QString tlsKey() const { return path(QStringLiteral("tls.key")); }

    bool make()
    {
        auto selfSigned = [&](const QString &key, const QString &cert, const QString &subject, const QStringList &ext) {
            QStringList args{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                             QStringLiteral("ec"), QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"),
                             QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert,
                             QStringLiteral("-days"), QStringLiteral("30"), QStringLiteral("-subj"), subject};
            for (const QString &e : ext)
                args << QStringLiteral("-addext") << e;
            return run(QStringLiteral("openssl"), args);
        };
        const QStringList signing{QStringLiteral("keyUsage=critical,digitalSignature"),
                                  QStringLiteral("extendedKeyUsage=codeSigning")};
        return dir.isValid()
               && selfSigned(publisherKey(), publisherCert(), QStringLiteral("/O=Velaris test/CN=Update publisher"), signing)
               && selfSigned(strangerKey(), strangerCert(), QStringLiteral("/O=Someone else/CN=Update publisher"), signing)
               && selfSigned(tlsKey(), tlsCert(), QStringLiteral("/CN=127.0.0.1"),
                             {QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost")});
    }
};

struct Entry {
    QString name;
    QByteArray data;
    quint32 mode = 0100644; // unix type and permissions
};

// The old program: prints its version; the new one records that it was started, and with what.
inline QByteArray oldProgram() { return "#!/bin/sh\necho old-program \"$@\"\n"; }
inline QByteArray newProgram()
{
    return "#!/bin/sh\nprintf '%s\\n' new-program \"$@\" > \"$(dirname \"$0\")/started-new.txt\"\n";
}

// The files of a good package of version.
inline QList<Entry> goodEntries(const QString &version)
{
    return {
        {QStringLiteral("version.txt"), version.toUtf8() + '\n'},
        {QStringLiteral("Веларис/"), {}, 040755},
        {QStringLiteral("Веларис/velaris"), newProgram(), 0100755},
        {QStringLiteral("Веларис/libcrc32.so"), "new checksum library", 0100644},
        {QStringLiteral("Веларис/data/new-book.xml"), "<new/>", 0100644},
    };
}

inline bool writeZip(const QString &path, const QList<Entry> &entries)
{
    velaris::TZipWriter zip(path);
    const QDateTime now = QDateTime::currentDateTime();
    for (const Entry &e : entries) {
        // The modes are what the archive says, links and folders included.
        const bool ok = e.name.endsWith(u'/') ? zip.addFolder(e.name, now) : zip.addData(e.name, e.data, now, e.mode);
        if (!ok)
            return false;
    }
    return zip.close();
}

// A detached CMS signature (DER) over file, as scripts/make-update-package.sh makes it.
inline bool signDetached(const QString &file, const QString &cert, const QString &key, const QString &out)
{
    return run(QStringLiteral("openssl"),
               {QStringLiteral("cms"), QStringLiteral("-sign"), QStringLiteral("-binary"), QStringLiteral("-in"), file,
                QStringLiteral("-signer"), cert, QStringLiteral("-inkey"), key, QStringLiteral("-outform"),
                QStringLiteral("DER"), QStringLiteral("-out"), out});
}

// A local update server over a folder.
class UpdateServer
{
public:
    ~UpdateServer() { stop(); }
    bool start(const QString &kind, const QString &folder, const QStringList &extra = {})
    {
        m_proc = std::make_unique<QProcess>();
        m_proc->start(QStringLiteral(VELARIS_PYTHON3),
                      QStringList{QStringLiteral(VELARIS_UPDATE_SERVERS), kind, folder} + extra);
        QElapsedTimer t;
        t.start();
        QByteArray out;
        while (t.elapsed() < 20000) {
            if (!m_proc->waitForReadyRead(200) && m_proc->state() == QProcess::NotRunning)
                break;
            out += m_proc->readAllStandardOutput();
            const int at = out.indexOf("PORT ");
            if (at >= 0 && out.indexOf('\n', at) > at) {
                m_port = out.mid(at + 5, out.indexOf('\n', at) - at - 5).trimmed().toInt();
                return m_port > 0;
            }
        }
        qWarning("update server did not start: %s", m_proc->readAllStandardError().constData());
        return false;
    }
    int port() const { return m_port; }
    void stop()
    {
        if (m_proc && m_proc->state() != QProcess::NotRunning) {
            m_proc->kill();
            m_proc->waitForFinished(5000);
        }
    }

private:
    std::unique_ptr<QProcess> m_proc;
    int m_port = 0;
};

// A temporary copy of an installed program: the executable, the checksum
// library, a data file, and a snapshot of them to compare with afterwards.
class ProgramFolder
{
public:
    bool make()
    {
        if (!m_dir.isValid())
            return false;
        QDir().mkpath(path(QStringLiteral("data")));
        const bool ok = writeFile(program(), oldProgram()) && writeFile(path(QStringLiteral("libcrc32.so")), "old checksum library")
                        && writeFile(path(QStringLiteral("data/old-book.xml")), "<old/>");
        QFile::setPermissions(program(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_snapshot = snapshot();
        return ok;
    }
    // A folder of its own inside the temporary one, so that a file written
    // beside it ("../x") would be seen.
    QString folder() const { return m_dir.filePath(QStringLiteral("program")); }
    QString path(const QString &relative) const { return QDir(folder()).filePath(relative); }
    QString program() const { return path(QStringLiteral("velaris")); }

    TUpdateSetup setup(const Keys &keys) const
    {
        TUpdateSetup s;
        s.programPath = program();
        s.restartArguments = {QStringLiteral("--home"), QStringLiteral("/somewhere")};
        s.runningVersion = QStringLiteral("1.0.0.0");
        s.checksumLibraryName = QStringLiteral("libcrc32.so");
        s.publisherCertFile = keys.publisherCert();
        s.caFile = keys.tlsCert();
        s.attempts = 2;
        s.retryPauseMs = 100;
        return s;
    }

    QMap<QString, QString> snapshot() const
    {
        QMap<QString, QString> files;
        QDirIterator it(m_dir.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString p = it.next();
            files.insert(QDir(folder()).relativeFilePath(p), sha256Of(p));
        }
        return files;
    }

    // The files are those of the start, byte for byte, apart from the ones allowed
    // (a ".part" left by a cancelled download); and the old program still runs.
    bool intact(const QStringList &allowedExtra = {}) const
    {
        QMap<QString, QString> now = snapshot();
        for (const QString &a : allowedExtra)
            now.remove(a);
        if (now != m_snapshot) {
            qWarning("program folder changed: %s", qPrintable(QStringList(now.keys()).join(u' ')));
            return false;
        }
        QByteArray out;
        return run(program(), {QStringLiteral("--version")}, &out) && out.startsWith("old-program");
    }

    // Waits for the new program to record its start; its lines, or empty.
    QStringList newProgramStarted(int timeoutMs = 10000) const
    {
        const QString marker = path(QStringLiteral("started-new.txt"));
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            const QByteArray text = readFile(marker);
            if (text.endsWith('\n'))
                return QString::fromUtf8(text).split(u'\n', Qt::SkipEmptyParts);
            QTest::qWait(50);
        }
        return {};
    }

private:
    QTemporaryDir m_dir;
    QMap<QString, QString> m_snapshot;
};

// One published package: the archive and its signature in the server's folder,
// and the offer that announces it.
struct Published {
    QString fileName = QStringLiteral("velaris-update.zip");
    TUpdateOffer offer;
};

inline bool publish(const QString &serverFolder, const QList<Entry> &entries, const QString &cert, const QString &key,
                    const QString &announcedVersion, Published *out)
{
    const QString zip = QDir(serverFolder).filePath(out->fileName);
    QFile::remove(zip);
    if (!writeZip(zip, entries) || !signDetached(zip, cert, key, zip + QStringLiteral(".p7s")))
        return false;
    out->offer.fileName = out->fileName;
    out->offer.fileSize = QFileInfo(zip).size();
    out->offer.sha256 = sha256Of(zip);
    out->offer.version = announcedVersion;
    out->offer.host = QStringLiteral("127.0.0.1");
    return true;
}

} // namespace velaris::updatetest
