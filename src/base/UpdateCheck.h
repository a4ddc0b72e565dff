#pragma once
// Whether a newer build of the workstation waits for the user's region:
// getNdsFilesDistrFTP and the reading of its answer. Asked only once a
// sign-in has succeeded (the operation needs the session).
#include "service/ServiceCall.h"

#include <QString>

namespace velaris {

// Where and what the update is, as the service announced it. The size, the
// SHA-256 and the version are only what to expect: the package proves them
// itself (its signature, then its own version file) before anything of it is used.
struct TUpdateOffer {
    QString id;
    qint64 fileSize = 0;
    QString protocol = QStringLiteral("ftp"); // "ftp" or "https"
    QString host;
    int port = 0;                 // 0: the protocol's own (21, 443)
    bool passive = true;
    QString userName;
    QString password;             // never written to a log or shown
    QString fileName;             // a plain file name, no folders
    QString directory;            // folders on the server, "/"-separated
    QString version;              // "a.b.c.d" of the package
    QString sha256;               // 64 lower-case hex digits

    int effectivePort() const { return port > 0 ? port : protocol == QLatin1String("https") ? 443 : 21; }
};

enum class TUpdateCheckResult { NoUpdate, UpdateAvailable, Failed };

// The params document of the check: the version text (twenty digits) and the
// code of the user's regional inspection (the first character of the user's
// inspection code and "00").
QString UpdateCheckParams(const QString &fileVersion, const QString &codeInspection);

// Reads the answer. An offer whose names or values could steer the download
// somewhere unintended (a file name with a folder, a host with a user part, an
// unknown protocol) is refused as a failure, with its reason in *error.
TUpdateCheckResult ReadUpdateAnswer(TServiceAnswer &answer, const QString &regionCode, TUpdateOffer &offer,
                                    QString *error);

// The whole check over the service (runs on the calling thread).
TUpdateCheckResult CheckForUpdate(TServiceClient &client, const QString &fileVersion, const QString &codeInspection,
                                  TUpdateOffer &offer, QString *error);

// The answer text with the values of the credentials replaced by "***", for
// messages that quote it.
QString AnswerWithoutCredentials(const QString &answerText);

} // namespace velaris
