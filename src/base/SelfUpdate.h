#pragma once
// One self-update of the workstation from an offer of the service: receive
// the package and its signature, verify them, unpack, replace the program's
// files with backups, start the new executable. Runs on a worker thread; the
// window (TFrmNeedUpdate) only shows what it reports and passes the cancel on.
// On every failure the old program is left as it was and the reason is kept.
#include "base/UpdateDownload.h"
#include "base/UpdatePackage.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace velaris {

struct TUpdateSetup {
    QString programPath;        // the running executable (started again after the replacement)
    QStringList restartArguments;
    QString runningVersion;     // "a.b.c.d"
    QString checksumLibraryName;// the checksum library's file name in the program's folder
    QString publisherCertFile;  // installed with the program
    QString caFile;             // for HTTPS: the service's authorities; empty: the system's
    int attempts = 3;           // transfers tried before the update is given up
    int retryPauseMs = 2000;
    // Starts the new executable; the default starts it detached in its folder.
    std::function<bool(const QString &program, const QStringList &arguments, QString *error)> start;

    QString programFolder() const;
};

// The files of the program's folder the update uses, named after the package.
struct TUpdateFiles {
    QString part;       // the package being received: file_name + ".part"
    QString unpackDir;  // file_name + ".dir"
    QString programBackup;   // the executable's name + ".bck"
    QString checksumBackup;  // the checksum library's name + ".bck"
};
TUpdateFiles UpdateFilesFor(const TUpdateSetup &setup, const QString &fileName);

// Removes the backups an earlier update may have left (done before every check).
void RemoveUpdateLeftovers(const TUpdateSetup &setup);

class TSelfUpdate
{
public:
    enum class Outcome { Started, Cancelled, Failed };
    enum class Stage { Downloading, Installing };

    struct Report {
        // From the worker thread: bytes received of the total.
        std::function<void(qint64 received, qint64 total)> progress;
        // From the worker thread: a line for the window (retries, stages).
        std::function<void(const QString &text)> state;
        // From the worker thread: the download is over; cancelling no longer applies.
        std::function<void(Stage)> stage;
    };

    TSelfUpdate(TUpdateSetup setup, TUpdateOffer offer);

    // The whole update. Blocks; call it off the user-interface thread.
    Outcome run(const Report &report, const std::atomic<bool> &cancel);
    // Why the update failed (Russian), after Outcome::Failed.
    QString failure() const { return m_failure; }
    const TUpdateOffer &offer() const { return m_offer; }

private:
    Outcome fail(const QString &why);
    // Receives one file with retries; Done, Cancelled or Failed.
    TDownloadResult receive(const QString &remoteName, QIODevice &out, qint64 maxBytes, const Report &report,
                            const std::atomic<bool> &cancel, bool countProgress);

    TUpdateSetup m_setup;
    TUpdateOffer m_offer;
    QString m_failure;
};

} // namespace velaris
