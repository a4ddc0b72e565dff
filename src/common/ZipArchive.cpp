/*
 * Wraps minizip in a reader that lists an archive's entries once on opening, and a writer that
 * adds entries one after another. The reader keeps each entry's directory position beside it, same
 * index in m_entries and m_positions, so extract can jump straight back. Both lists are emptied
 * and the handle closed when the directory walk fails. The writer holds one handle: each entry is
 * opened through openEntry, written and closed before the next, and the archive is complete only
 * after close() succeeds. Failures come back as false with an error text.
 */
#include "common/ZipArchive.h"

#include <QBuffer>
#include <QFile>
#include <QIODevice>

#include <minizip/unzip.h>
#include <minizip/zip.h>

namespace velaris {

namespace {

constexpr uLong kUtf8Names = 1u << 11; // general purpose flag: names in UTF-8
// Bit 0 of the general-purpose flag marks an encrypted entry. Host system 3 in the high byte of
// "version made by" marks unix, whose mode sits in the high 16 bits of the external attributes.
constexpr uLong kEncrypted = 1u;
constexpr uLong kMadeOnUnix = 3u << 8;

QString entryName(const QByteArray &raw, uLong flag)
{
    // Archives made without the UTF-8 flag by tools on this platform still
    // write UTF-8; anything that is not becomes Latin-1 rather than garbage.
    QString name = QString::fromUtf8(raw);
    // The Latin-1 reading is used only when the UTF-8 flag is clear and UTF-8 decoding produced a
    // replacement character. A flagged name keeps its replacement characters.
    if (!(flag & kUtf8Names) && name.contains(QChar::ReplacementCharacter))
        name = QString::fromLatin1(raw);
    return name;
}

QDateTime entryTime(const tm_unz &t)
{
    // tm_mon counts from 0, hence the +1. A date or time that fails validation gives a null
    // QDateTime rather than a wrong one.
    const QDate date(int(t.tm_year), int(t.tm_mon) + 1, int(t.tm_mday));
    const QTime time(int(t.tm_hour), int(t.tm_min), int(t.tm_sec));
    return date.isValid() && time.isValid() ? QDateTime(date, time) : QDateTime();
}

} // namespace

TZipReader::TZipReader(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    unzFile zip = unzOpen64(name.constData());
    if (!zip) {
        m_error = QStringLiteral("Файл не является архивом zip или повреждён: ") + path;
        return;
    }
    m_zip = zip;
    int rc = unzGoToFirstFile(zip);
    while (rc == UNZ_OK) {
        unz_file_info64 info {};
        char raw[1024];
        if (unzGetCurrentFileInfo64(zip, &info, raw, sizeof raw - 1, nullptr, 0, nullptr, 0) != UNZ_OK) {
            rc = UNZ_BADZIPFILE;
            break;
        }
        // The terminator is placed at the stored name length, capped at 1023, so a longer name is
        // cut short instead of read past the buffer.
        raw[qMin<uLong>(info.size_filename, sizeof raw - 1)] = '\0';
        TZipEntry e;
        e.name = entryName(QByteArray(raw), info.flag);
        e.size = info.uncompressed_size;
        e.packedSize = info.compressed_size;
        // Only for a unix-made entry are the top 16 bits a mode: external attributes 0100644 << 16
        // give back 0100644. Others keep 0, which isPlain accepts.
        e.unixMode = (info.version >> 8) == 3 ? quint32(info.external_fa >> 16) : 0;
        e.modified = entryTime(info.tmu_date);
        unz64_file_pos pos {};
        // The directory offset and entry number recorded here are what extract later jumps back
        // to. A failure here counts as a damaged directory.
        if (unzGetFilePos64(zip, &pos) != UNZ_OK) {
            rc = UNZ_BADZIPFILE;
            break;
        }
        m_entries.append(e);
        m_positions.append({pos.pos_in_zip_directory, pos.num_of_file});
        rc = unzGoToNextFile(zip);
    }
    if (rc != UNZ_END_OF_LIST_OF_FILE) {
        m_error = QStringLiteral("Оглавление архива zip повреждено: ") + path;
        unzClose(zip);
        m_zip = nullptr;
        m_entries.clear();
        m_positions.clear();
    }
}

TZipReader::~TZipReader()
{
    if (m_zip)
        unzClose(m_zip);
}

int TZipReader::indexOf(const QString &name) const
{
    // Exact, case-sensitive comparison; with duplicate names the first entry wins.
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries.at(i).name == name)
            return i;
    return -1;
}

bool TZipReader::extract(int index, QIODevice &out, qint64 maxBytes, QString *error)
{
    auto refuse = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // A reader whose opening failed has m_zip null, so it refuses every extract here.
    if (!m_zip || index < 0 || index >= m_entries.size())
        return refuse(QStringLiteral("Нет такого элемента архива."));
    const QString &name = m_entries.at(index).name;
    unz64_file_pos pos {m_positions.at(index).first, m_positions.at(index).second};
    unz_file_info64 info {};
    if (unzGoToFilePos64(m_zip, &pos) != UNZ_OK
        || unzGetCurrentFileInfo64(m_zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return refuse(QStringLiteral("Архив повреждён: ") + name);
    if (info.flag & kEncrypted)
        return refuse(QStringLiteral("Элемент архива зашифрован: ") + name);
    if (unzOpenCurrentFile(m_zip) != UNZ_OK)
        return refuse(QStringLiteral("Архив повреждён: ") + name);
    char buffer[64 * 1024];
    qint64 total = 0;
    for (;;) {
        const int n = unzReadCurrentFile(m_zip, buffer, sizeof buffer);
        if (n < 0) {
            unzCloseCurrentFile(m_zip);
            return refuse(QStringLiteral("Архив повреждён: ") + name);
        }
        if (n == 0)
            break;
        total += n;
        // The running total is checked before the chunk is written. With maxBytes 100000 and 64
        // KiB chunks, the second chunk brings the total to 131072 and is refused, leaving 65536
        // bytes already in out. An entry of exactly maxBytes passes.
        if (total > maxBytes) {
            unzCloseCurrentFile(m_zip);
            return refuse(QStringLiteral("Элемент архива больше допустимого размера: ") + name);
        }
        if (out.write(buffer, n) != n) {
            unzCloseCurrentFile(m_zip);
            return refuse(QStringLiteral("Ошибка записи при распаковке ") + name + QStringLiteral(": ") + out.errorString());
        }
    }
    // Only here, with every byte read, does the library compare the checksum.
    if (unzCloseCurrentFile(m_zip) != UNZ_OK)
        return refuse(QStringLiteral("Архив повреждён (контрольная сумма): ") + name);
    return true;
}

bool TZipReader::read(int index, qint64 maxBytes, QByteArray *data, QString *error)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!extract(index, buffer, maxBytes, error))
        return false;
    // data is set only on success, so after a failure the caller's array is left as it was.
    if (data)
        *data = bytes;
    return true;
}

TZipWriter::TZipWriter(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    m_zip = zipOpen64(name.constData(), APPEND_STATUS_CREATE);
    if (!m_zip)
        m_error = QStringLiteral("Не удалось создать архив ") + path;
}

TZipWriter::~TZipWriter()
{
    // An archive not closed is not whole: what is on disk is left for the caller to remove.
    if (m_zip)
        zipClose(m_zip, nullptr);
}

bool TZipWriter::fail(const QString &why)
{
    m_error = why;
    return false;
}

bool TZipWriter::openEntry(const QString &name, const QDateTime &modified, quint32 unixMode)
{
    if (!m_zip)
        return fail(m_error.isEmpty() ? QStringLiteral("Архив не открыт.") : m_error);
    zip_fileinfo info {};
    // An invalid time becomes the current time. The year is clamped to 1980–2107, the range a DOS
    // time stamp holds.
    const QDateTime t = modified.isValid() ? modified : QDateTime::currentDateTime();
    info.tmz_date.tm_sec = uInt(t.time().second());
    info.tmz_date.tm_min = uInt(t.time().minute());
    info.tmz_date.tm_hour = uInt(t.time().hour());
    info.tmz_date.tm_mday = uInt(t.date().day());
    info.tmz_date.tm_mon = uInt(t.date().month() - 1);
    info.tmz_date.tm_year = uInt(qBound(1980, t.date().year(), 2107));
    // Mirrors the reader's >> 16: a folder's 040755 lands in the high half of the external
    // attributes.
    info.external_fa = uLong(unixMode) << 16;
    if ((unixMode & 0170000u) == 0040000u)
        info.external_fa |= 0x10; // the MS-DOS folder bit, for readers that look only there
    const QByteArray raw = name.toUtf8();
    // Raw deflate (-MAX_WBITS). "Version made by" is unix with 45, the UTF-8 flag matches the
    // UTF-8 name, and the last argument asks for zip64 headers.
    if (zipOpenNewFileInZip4_64(m_zip, raw.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                kMadeOnUnix | 45, kUtf8Names, 1)
        != ZIP_OK)
        return fail(QStringLiteral("Ошибка записи в архив: ") + name);
    return true;
}

bool TZipWriter::addFile(const QString &name, QIODevice &in, const QDateTime &modified, quint32 mode)
{
    // A mode without type bits is taken as a plain file's permissions: 0644 becomes 0100644. A
    // mode with type bits, such as 0120777 for a link, goes in as given.
    if (!openEntry(name, modified, (mode & 0170000u) ? mode : 0100000u | (mode & 07777u)))
        return false;
    char buffer[64 * 1024];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        // Each failure path closes the open entry before reporting, so the writer can still go on
        // to close().
        if (n < 0) {
            zipCloseFileInZip(m_zip);
            return fail(QStringLiteral("Ошибка чтения при архивировании ") + name + QStringLiteral(": ") + in.errorString());
        }
        if (n == 0)
            break;
        if (zipWriteInFileInZip(m_zip, buffer, unsigned(n)) != ZIP_OK) {
            zipCloseFileInZip(m_zip);
            return fail(QStringLiteral("Ошибка записи в архив: ") + name);
        }
    }
    if (zipCloseFileInZip(m_zip) != ZIP_OK)
        return fail(QStringLiteral("Ошибка записи в архив: ") + name);
    return true;
}

bool TZipWriter::addData(const QString &name, const QByteArray &data, const QDateTime &modified, quint32 mode)
{
    // QBuffer takes a non-const array, hence the local one.
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return addFile(name, buffer, modified, mode);
}

bool TZipWriter::addFolder(const QString &name, const QDateTime &modified)
{
    // The trailing "/" is what marks a folder for readers ("docs" becomes "docs/"). No data
    // follows, so the entry is opened and closed at once.
    const QString folder = name.endsWith(u'/') ? name : name + u'/';
    if (!openEntry(folder, modified, 0040755u))
        return false;
    if (zipCloseFileInZip(m_zip) != ZIP_OK)
        return fail(QStringLiteral("Ошибка записи в архив: ") + folder);
    return true;
}

bool TZipWriter::close()
{
    if (!m_zip)
        return fail(m_error.isEmpty() ? QStringLiteral("Архив не открыт.") : m_error);
    const int rc = zipClose(m_zip, nullptr);
    // The handle is dropped even when zipClose fails, so the destructor never closes it a second
    // time and later calls report this error.
    m_zip = nullptr;
    if (rc != ZIP_OK)
        return fail(QStringLiteral("Ошибка завершения архива."));
    return true;
}

} // namespace velaris
