#pragma once
// Zip archives read and written through the system's minizip, the same
// library the spreadsheet writer loads. (A second copy of minizip's functions
// in one process, as a Qt wrapper that bundles its own brings, takes over the
// spreadsheet writer's calls: the two cannot share the workstation.)
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

class QIODevice;

namespace velaris {

struct TZipEntry {
    QString name;              // as stored, "/" between folders; a folder ends with "/"
    quint64 size = 0;          // unpacked
    quint64 packedSize = 0;
    quint32 unixMode = 0;      // type and permission bits; 0 when the archive was not made on unix
    QDateTime modified;

    bool isFolder() const { return name.endsWith(u'/') || (unixMode & 0170000u) == 0040000u; }
    bool isSymLink() const { return (unixMode & 0170000u) == 0120000u; }
    // A plain file or a folder: what an archive of documents may hold.
    bool isPlain() const
    {
        const quint32 type = unixMode & 0170000u;
        return type == 0 || type == 0100000u || type == 0040000u;
    }
};

// The entries of an archive, listed when it is opened; extracted one by one.
class TZipReader
{
public:
    explicit TZipReader(const QString &path);
    ~TZipReader();
    TZipReader(const TZipReader &) = delete;
    TZipReader &operator=(const TZipReader &) = delete;

    // False for a file that is missing or no zip archive, or whose directory is damaged.
    bool isOpen() const { return m_zip != nullptr; }
    QString errorString() const { return m_error; }
    const QList<TZipEntry> &entries() const { return m_entries; }
    int indexOf(const QString &name) const;

    // Writes entry `index` unpacked to `out`. Refuses more than maxBytes, and
    // an entry whose data or checksum is damaged; the error says which.
    bool extract(int index, QIODevice &out, qint64 maxBytes, QString *error);
    bool read(int index, qint64 maxBytes, QByteArray *data, QString *error);

private:
    void *m_zip = nullptr;
    QList<TZipEntry> m_entries;
    QList<QPair<quint64, quint64>> m_positions; // where each entry starts, for going back to it
    QString m_error;
};

// A new archive; entries are added in order and the archive is whole only
// after close() answered true.
class TZipWriter
{
public:
    explicit TZipWriter(const QString &path);
    ~TZipWriter();
    TZipWriter(const TZipWriter &) = delete;
    TZipWriter &operator=(const TZipWriter &) = delete;

    bool isOpen() const { return m_zip != nullptr; }
    QString errorString() const { return m_error; }

    // mode: the permissions of a plain file, or a whole unix mode with its
    // type bits, written as given (tests make archives with links in them).
    bool addFile(const QString &name, QIODevice &in, const QDateTime &modified, quint32 mode = 0644);
    bool addData(const QString &name, const QByteArray &data, const QDateTime &modified, quint32 mode = 0644);
    bool addFolder(const QString &name, const QDateTime &modified);
    bool close();

private:
    bool openEntry(const QString &name, const QDateTime &modified, quint32 unixMode);
    bool fail(const QString &why);

    void *m_zip = nullptr;
    QString m_error;
};

} // namespace velaris
