#pragma once
// Sign-in with a name and password: the login call, the user's values from
// its answer, the version check and the standard VAT rate.
#include "base/DataModule.h"
#include "service/ServiceCall.h"

#include <QList>
#include <QPair>
#include <QString>

namespace velaris {

class TDMTv;

// Status of a sign-in attempt: 0 signed in; 1 service unreachable; 2 refused;
// 6 the program is too old.
enum TSignInStatus : int { siOk = 0, siUnreachable = 1, siRefused = 2, siTooOld = 6 };

struct TSignInResult {
    int status = siOk;
    QString message;       // what the user is shown (empty when signed in)
    QString ndsRate;       // the standard VAT rate the service gave, when it gave one
    // The password was handed out by the server: nothing works until the user changes it.
    bool mustChangePassword = false;
};

// "4.0.1.79" -> "004.000.001.079": each of the four parts left-padded to three digits.
QString FullVersion(const QString &version);
// The program is new enough when its full version is not smaller than the minimum's.
bool VersionAtLeast(const QString &programVersion, const QString &minimumVersion);

// getLoginMethod: only the exact answer "1" selects the key.
TLoginMethod LoginMethodFromAnswer(const QString &answer);

// Takes the user's values from a login answer into the data module. False when
// the answer does not sign anyone in (no user identifier).
bool TakeUserFromLoginAnswer(const TServiceAnswer &answer, TDMTv &dm, bool withUserName);

// The login call with its parameters (name and value pairs, in order).
// Runs on the calling thread; messages go through the messenger.
TSignInResult GetUserId(TServiceClient &client, TDMTv &dm, const QList<QPair<QString, QString>> &params);

} // namespace velaris
