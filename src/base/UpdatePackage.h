#pragma once
// An update package and what is done with it. The package is a zip archive:
//
//   version.txt          the package's version, "a.b.c.d"
//   Веларис/...          the program's files, by their paths in its folder
//
// beside it on the server a detached CMS signature (DER) over the archive's
// bytes, made with the publisher's key: the file name with ".p7s" added.
// Nothing of a package is read, unpacked or run before its size, its SHA-256,
// its signature and its version have been checked.
#include <QString>
#include <QStringList>

#include <functional>

namespace velaris {

inline const QString kUpdateFilesFolder = QStringLiteral("Веларис");
inline const QString kUpdateVersionFile = QStringLiteral("version.txt");

struct TPackageExpectation {
    qint64 size = 0;
    QString sha256;             // lower-case hex
    QString announcedVersion;   // what the service said; the package's own must be the same
    QString runningVersion;     // the package must be newer than this
    QString publisherCertFile;  // PEM: the one certificate whose key may sign packages
};

// Size, SHA-256, the signature by the publisher's key, then the version file
// inside. True when all hold; *packageVersion receives the package's version.
bool VerifyUpdatePackage(const QString &packagePath, const QByteArray &signatureDer,
                         const TPackageExpectation &expected, QString *packageVersion, QString *error);

// Checks the detached signature alone (used by VerifyUpdatePackage).
bool VerifyPackageSignature(const QString &packagePath, const QByteArray &signatureDer, const QString &publisherCertFile,
                            QString *error);

// Unpacks the files under "Веларис/" into targetFolder (which must not exist
// yet). Refuses, before anything is written outside it, an entry whose path
// leaves the folder (absolute, "..", a drive, a backslash), a link or any other
// entry that is neither a file nor a folder, and an archive that unpacks
// beyond the limits. *files receives the paths of the files relative to the
// "Веларис" folder.
bool UnpackUpdatePackage(const QString &packagePath, const QString &targetFolder, QStringList *files, QString *error);

// Moves the unpacked files into the program's folder. Every file replaced is
// first renamed to its name with ".bck" added (the executable and the
// checksum library among them), so that any failure puts the old program
// back exactly; commit() removes the backups once the new program runs.
class TFileReplacement
{
public:
    TFileReplacement(QString sourceFolder, QString programFolder);
    ~TFileReplacement();
    TFileReplacement(const TFileReplacement &) = delete;
    TFileReplacement &operator=(const TFileReplacement &) = delete;

    // False with the reason; the old files are back in place then.
    bool apply(const QStringList &files, QString *error);
    void rollback();
    void commit();

private:
    struct Step {
        QString target;
        bool hadOld = false;
        bool placed = false;
    };
    QString m_source;
    QString m_target;
    QList<Step> m_steps;
    QStringList m_createdFolders;
    bool m_open = false;
};

} // namespace velaris
