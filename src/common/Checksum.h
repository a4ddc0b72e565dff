#pragma once
// TCRC32: the wrapper over the checksum library that lives next to the executable
// and is loaded at run time by name. Without it every checksum is 0.
#include <QByteArray>
#include <QLibrary>
#include <QString>
#include <cstdint>

namespace velaris {

class TCRC32
{
public:
    // Loads the library from libraryFolder (the executable's folder) and looks up Get_CRC.
    explicit TCRC32(const QString &libraryFolder);
    ~TCRC32();
    TCRC32(const TCRC32 &) = delete;
    TCRC32 &operator=(const TCRC32 &) = delete;

    bool libraryLoaded() const { return m_libraryLoaded; }
    bool functionFound() const { return m_getCrc != nullptr; }

    // Tabs, line feeds and carriage returns are removed everywhere, blanks and
    // control characters at both ends, then the rest goes to Get_CRC.
    uint32_t Checksum(const QByteArray &bytes) const;
    uint32_t Checksum(const QString &text) const { return Checksum(text.toUtf8()); }

    // The bytes Get_CRC receives for a text (exposed for the callers' tests).
    static QByteArray normalised(const QByteArray &bytes);
    // File name of the library on this platform ("crc32.dll", "libcrc32.so").
    static QString libraryFileName();

private:
    using GetCrcFn = uint32_t (*)(const unsigned char *, uint32_t);
    QLibrary m_library;
    bool m_libraryLoaded = false;
    GetCrcFn m_getCrc = nullptr;
};

} // namespace velaris
