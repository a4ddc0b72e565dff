/*
 * Fetches a reduced-rate book into memory with libcurl under a byte cap, counts its XML rows with
 * pugixml, and installs it over the classifier cache's files for "reduced_rate_nds".
 * DownloadCapped feeds the body through onData, which ends the transfer once the Transfer cap
 * would be passed. InstallBook checks the bytes with BookRows before touching the disk, then keeps
 * the old XML and stbl bytes. It writes the new XML, removes the stbl and reloads the cache. If
 * the reloaded table has no records, it puts both earlier files back and reloads again.
 */
#include "search/ReducedRateBook.h"

#include "base/ClassifierCache.h"
#include "base/DataModule.h"
#include "document/LList.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <curl/curl.h>
#include <pugixml.hpp>

namespace velaris::rates {

namespace {

// State shared by DownloadCapped and onData for one transfer: the output buffer, the byte cap, and
// a flag set when the cap ended the transfer.
struct Transfer {
    QByteArray *out;
    qint64 max;
    bool tooLarge = false;
};

size_t onData(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t n = size * count;
    // The sum is taken in qint64, so it cannot wrap. A body of exactly max bytes passes. For
    // example, with max 10 and 8 bytes held, a chunk of 3 gives 11 > 10 and is refused.
    if (qint64(t->out->size()) + qint64(n) > t->max) {
        t->tooLarge = true;
        return 0; // stops the transfer
    }
    t->out->append(data, qsizetype(n));
    return n;
}

const QString kTable = QStringLiteral("reduced_rate_nds");

} // namespace

bool DownloadCapped(const QString &url, qint64 maxBytes, const QString &caFile, const QString &clientName,
                    QByteArray *out, QString *error)
{
    // Cleared first, so that every failure path, including a failed curl_easy_init, leaves an
    // empty buffer.
    out->clear();
    CURL *c = curl_easy_init();
    if (!c) {
        *error = QStringLiteral("libcurl не запускается");
        return false;
    }
    const QByteArray address = url.toUtf8(), agent = clientName.toUtf8(), ca = caFile.toLocal8Bit();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    Transfer t{out, maxBytes};
    curl_easy_setopt(c, CURLOPT_URL, address.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects may lead only to https, with at most five hops.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, ""); // the cap counts the bytes as unpacked
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.constData());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    // A transfer that runs slower than one byte per second for 60 seconds is aborted.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    // Lets libcurl refuse early when the server announces a larger size. onData still guards
    // bodies whose size is not announced.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(maxBytes));
    // HTTP statuses of 400 and above come back as errors instead of a body.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // An empty caFile leaves libcurl's default authority bundle in use.
    if (!ca.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, ca.constData());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_cleanup(c);
    // When onData refuses a chunk, curl reports a write error. tooLarge is therefore tested first,
    // so the size message is given instead of the write failure.
    if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
        *error = QStringLiteral("файл больше допустимого размера (%1 байт)").arg(maxBytes);
        out->clear();
        return false;
    }
    if (rc != CURLE_OK) {
        *error = errorBuffer[0] ? QString::fromUtf8(errorBuffer) : QString::fromUtf8(curl_easy_strerror(rc));
        out->clear();
        return false;
    }
    return true;
}

int BookRows(const QByteArray &bytes)
{
    pugi::xml_document doc;
    // Returns -1 both on a parse failure and on a document that has no root element.
    if (!doc.load_buffer(bytes.constData(), size_t(bytes.size())) || !doc.document_element())
        return -1;
    int rows = 0;
    // Only element children of the root count. Text, comments and processing instructions between
    // them are skipped.
    for (pugi::xml_node n : doc.document_element().children())
        if (n.type() == pugi::node_element)
            ++rows;
    return rows;
}

bool InstallBook(TDMTv &dm, TClassifierCache &cache, const QByteArray &bytes, QString *error)
{
    // The bytes are checked before any file is touched, so a bad book leaves the cache files as
    // they were.
    const int rows = BookRows(bytes);
    if (rows < 0) {
        *error = QStringLiteral("файл не является документом XML");
        return false;
    }
    if (rows == 0) {
        *error = QStringLiteral("справочник не содержит записей");
        return false;
    }
    const QString xml = cache.xmlPath(kTable), stbl = cache.stblPath(kTable);
    auto readAll = [](const QString &path, QByteArray *into) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        *into = f.readAll();
        return true;
    };
    auto writeAll = [](const QString &path, const QByteArray &data) {
        QSaveFile f(path);
        // QSaveFile writes to a temporary file and renames it on commit. A failed or short write
        // therefore leaves the earlier file whole.
        return f.open(QIODevice::WriteOnly) && f.write(data) == data.size() && f.commit();
    };
    QByteArray oldXml, oldStbl;
    // A file that cannot be read counts as absent. hadXml and hadStbl later decide between writing
    // the old bytes back and deleting the file.
    const bool hadXml = readAll(xml, &oldXml), hadStbl = readAll(stbl, &oldStbl);

    if (!writeAll(xml, bytes)) {
        *error = QStringLiteral("Невозможно записать файл ") + xml;
        return false;
    }
    // Owner write permission is added before the removal, so that remove() is not refused on a
    // read-only file.
    if (QFileInfo::exists(stbl)) {
        QFile f(stbl);
        f.setPermissions(f.permissions() | QFileDevice::WriteOwner);
        if (!f.remove()) {
            // When the stbl cannot be removed, the earlier XML is written back if there was one.
            if (hadXml)
                writeAll(xml, oldXml);
            *error = QStringLiteral("Невозможно удалить файл для обновления:\r\n") + stbl;
            return false;
        }
    }
    // The cache is reloaded from the files now in place. The table is then looked up by name to
    // see whether it got any records.
    cache.LoadClassif(3, false);
    const TLStrItem *table = dm.LList().Items().Find(kTable);
    // Success needs an active table with at least one record. An empty or inactive table goes on
    // to the rollback below.
    if (table && table->MemTable().Active() && table->MemTable().RecordCount() > 0)
        return true;
    // The new book gave no rows: the one before comes back.
    if (hadXml)
        writeAll(xml, oldXml);
    else
        QFile::remove(xml);
    if (hadStbl)
        writeAll(stbl, oldStbl);
    // Reloaded a second time, so the table matches the restored files.
    cache.LoadClassif(3, false);
    *error = QStringLiteral("справочник не содержит записей");
    return false;
}

} // namespace velaris::rates
