/*
 * Loads the checksum library from the given folder when the wrapper is built, looks up its Get_CRC
 * entry, and sends every Checksum call through normalised before the bytes reach that function. A
 * failure to load or resolve is reported once, through the messenger, in the constructor. After
 * that, Checksum returns 0 without a message when the library is absent, and reports again on
 * every call when only the function is missing. The library stays loaded for the wrapper's
 * lifetime, and the destructor unloads it only when loading succeeded.
 */
#include "common/Checksum.h"

#include "common/Messenger.h"

#include <QDir>
#include <limits>

namespace velaris {

QString TCRC32::libraryFileName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("crc32.dll");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("libcrc32.dylib");
#else
    return QStringLiteral("libcrc32.so");
#endif
}

TCRC32::TCRC32(const QString &libraryFolder)
{
    // An absolute path: the library is taken from our own folder only, never from the search path.
    m_library.setFileName(QDir(libraryFolder).absoluteFilePath(libraryFileName()));
    m_libraryLoaded = m_library.load();
    if (!m_libraryLoaded) {
        messenger().systemMessage(QStringLiteral("Error crc32.dll"), QStringLiteral("Can not load crc32.dll"));
        return;
    }
    // Resolved only after a successful load; when the lookup fails, m_getCrc stays null and
    // Checksum tests it on every call.
    m_getCrc = reinterpret_cast<GetCrcFn>(m_library.resolve("Get_CRC"));
    if (!m_getCrc)
        messenger().systemMessage(QStringLiteral("Error crc32.dll"), QStringLiteral("Can not load function in crc32.dll"));
}

TCRC32::~TCRC32()
{
    if (m_libraryLoaded)
        m_library.unload();
}

QByteArray TCRC32::normalised(const QByteArray &bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        if (c != '\t' && c != '\n' && c != '\r')
            out.append(c);
    }
    // Blanks and control characters at both ends (bytes up to and including the blank).
    qsizetype begin = 0, end = out.size();
    // The unsigned cast keeps bytes of 0x80 and above from reading as negative, which would trim
    // them as blanks; for example "\x01 ab " comes out as "ab".
    while (begin < end && static_cast<unsigned char>(out[begin]) <= 0x20)
        ++begin;
    while (end > begin && static_cast<unsigned char>(out[end - 1]) <= 0x20)
        --end;
    return out.mid(begin, end - begin);
}

uint32_t TCRC32::Checksum(const QByteArray &bytes) const
{
    if (!m_libraryLoaded)
        return 0;
    if (!m_getCrc) {
        messenger().systemMessage(QStringLiteral("Error dll"), QStringLiteral("Can not load function in dll"));
        return 0;
    }
    const QByteArray data = normalised(bytes);
    // Get_CRC takes a 32-bit length, so longer data is not passed at all and the result is 0.
    if (data.size() > std::numeric_limits<uint32_t>::max())
        return 0;
    return m_getCrc(reinterpret_cast<const unsigned char *>(data.constData()), static_cast<uint32_t>(data.size()));
}

} // namespace velaris
