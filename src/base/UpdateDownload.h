#pragma once
// Fetching an update package and its signature with libcurl, by FTP (active or
// passive) or HTTPS (certificates and host names verified). The credentials go
// to libcurl as options, never into the address, so that no address text a
// message or a log shows can carry them.
#include "base/UpdateCheck.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <atomic>
#include <functional>

namespace velaris {

struct TUpdateSource {
    TUpdateOffer offer;
    QString caFile;        // PEM bundle for HTTPS; empty: the system's
    int connectTimeoutSeconds = 30;
    int stallSeconds = 60; // a transfer that moves nothing this long has failed
};

// The address of a file of the offer's folder (no credentials in it).
QString UpdateFileUrl(const TUpdateOffer &offer, const QString &fileName);

enum class TDownloadResult { Done, Cancelled, Failed };

// Receives the file into out, refusing more than maxBytes. progress(received)
// is called from the transferring thread; cancel is read there too.
TDownloadResult DownloadUpdateFile(const TUpdateSource &source, const QString &fileName, QIODevice &out,
                                   qint64 maxBytes, const std::function<void(qint64)> &progress,
                                   const std::atomic<bool> &cancel, QString *error);

} // namespace velaris
