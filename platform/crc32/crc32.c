/* Checksum library loaded by the workstation at run time.
 * Get_CRC(bytes, count) returns the standard CRC-32 (the one zlib and gzip use). */
#include <stdint.h>
#include <zlib.h>

#if defined(_WIN32)
#define CRC_EXPORT __declspec(dllexport)
#else
#define CRC_EXPORT __attribute__((visibility("default")))
#endif

CRC_EXPORT uint32_t Get_CRC(const unsigned char *bytes, uint32_t count)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    if (bytes == NULL || count == 0)
        return (uint32_t)crc;
    return (uint32_t)crc32(crc, bytes, count);
}
