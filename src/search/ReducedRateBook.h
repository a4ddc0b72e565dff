#pragma once
// The payer mode's update of the reduced VAT rates book from the address the
// settings give ("UrlNds"): fetched with libcurl into memory (capped in
// size), read as XML and counted, and only then put in place of the cached
// book, which is rebuilt from it. A book that does not read or has no rows
// leaves the cache as it was.
#include <QByteArray>
#include <QString>

namespace velaris {

class TClassifierCache;
class TDMTv;

namespace rates {

// The largest book accepted: many times the real one.
inline constexpr qint64 kMaxBookBytes = qint64(8) * 1024 * 1024;

// Fetches the address (http, https; certificates verified, caFile: a PEM
// bundle, empty: the system's). False with the reason in *error.
bool DownloadCapped(const QString &url, qint64 maxBytes, const QString &caFile, const QString &clientName,
                    QByteArray *out, QString *error);

// The number of rows of a reduced-rate book's XML (elements under the
// document element); -1 when it is not XML.
int BookRows(const QByteArray &bytes);

// Installs the book's bytes as the cached "reduced_rate_nds" and loads the
// table from it. The earlier files come back when the new book gives no
// rows. False with the reason in *error.
bool InstallBook(TDMTv &dm, TClassifierCache &cache, const QByteArray &bytes, QString *error);

} // namespace rates
} // namespace velaris
