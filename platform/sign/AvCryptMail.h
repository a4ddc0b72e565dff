/*
 * AvCryptMail: the signature library the workstation loads at run time by name.
 *
 * Keys are password-protected PKCS#12 files in a key folder; signatures are CMS
 * SignedData (DER) over the caller's bytes, with the signing time as a signed
 * attribute. Every entry point returns 0 or one of the AVCM_E_* codes and passes
 * handles as 32-bit values. Handle numbers are never reused while the library is
 * loaded, so a closed handle stays invalid instead of naming another object.
 *
 * Configuration (read at every AvCmLogin): an INI file named by the environment
 * variable VELARIS_SIGN_CONFIG, else "AvCryptMail.ini" next to the library.
 *   [keys]  folder=<key folder>              (default: "keys")
 *   [auto]  key=<PKCS#12 file>               (set = non-interactive mode)
 *           password_file=<file>             (first line = the password)
 * key is taken from the key folder, the other relative paths from the
 * configuration file's folder; without any file the key folder is "keys" next
 * to the library. The non-interactive mode signs without anybody typing a
 * password, so it is taken only from the file the environment names (tests and
 * automation run with their own environment): an [auto] section in the file
 * next to the library is refused with AVCM_E_AUTOCONFIG, since every process of
 * the user could sign through it. The password file must be a regular file of
 * the current user that nobody else may read or write (mode 0600 or 0400).
 * Without [auto] the library asks for the key (when the folder holds several
 * *.p12 / *.pfx files) and its password in its own dialogs, which it can only
 * do on the thread of a running QApplication. Nothing is ever logged.
 *
 * Every signature carries the signing time and the signing-certificate-v2
 * attribute (the SHA-256 of the certificate signed under, with its issuer and
 * serial number) among its signed attributes, so the certificate it names
 * cannot be swapped for another certificate of the same key.
 *
 * Attribute certificates (filter AVCM_ATTR_CERT) are the further certificates
 * issued for the session's key: those in the key file besides its own, and those
 * in *.crt, *.cer and *.pem files of the key folder whose public key is the
 * key's. Signing under one makes it the signer's certificate of the message.
 */
#ifndef AVCRYPTMAIL_H
#define AVCRYPTMAIL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define AVCM_API __declspec(dllexport)
#else
#define AVCM_API __attribute__((visibility("default")))
#endif

typedef uint32_t AVCM_HANDLE;
typedef uint32_t AVCM_RESULT;

/* Certificate enumeration filter. */
typedef struct AVCM_CERT_FILTER {
    uint32_t type;      /* AVCM_ATTR_CERT: the attribute certificates of the session's key */
    const void *value;  /* reserved, 0 */
    uint32_t size;      /* reserved, 0 */
} AVCM_CERT_FILTER;

/* AvCmInit */
#define AVCM_INIT 1u
#define AVCM_DONE 2u

/* AvCmOpenCertEnum: store of the session's personal key. */
#define AVCM_STORE_PERSONAL 1u

/* AvCmEnumGet */
#define AVCM_ENUM_FIRST 0x80u
#define AVCM_ENUM_NEXT 0x40u

/* Object and attribute numbers. */
#define AVCM_ATTR_CERT 0x323u        /* attribute certificate (filter, message attribute) */
#define AVCM_CERT_ATTR_COUNT 0x324u  /* number of subject attributes, 4 bytes */
#define AVCM_CERT_FINGERPRINT 0x325u /* SHA-256 of the certificate's DER, 64 hex digits */
#define AVCM_CERT_SERIAL 0x326u      /* serial number, hex digits */
#define AVCM_CERT_ATTR_NAME 0x1042u  /* OID of the subject attribute at *(uint32_t *)param */
#define AVCM_CERT_ATTR_VALUE 0x1043u /* its value, UTF-8 */

/* AvCmOpenMsg: the data is the content to sign. */
#define AVCM_MSG_CONTENT 0x100u

/* AvCmMsgSign / AvCmSign flags. AVCM_SIGN_CMS is required. */
#define AVCM_SIGN_CMS 0x2000000u      /* CMS SignedData, DER */
#define AVCM_SIGN_ATTACHED 0x100000u  /* the content travels inside the message (else detached) */
#define AVCM_SIGN_NO_CHAIN 0x800u     /* only the signer's certificate, not its authority chain */

/* Output buffers (AvCmGetMsg, AvCmGetErrorInfo). With AVCM_ALLOC the library
 * stores a pointer to its own buffer into *(void **)buffer: a message's bytes live
 * until the message handle is closed, an error text until the next
 * AvCmGetErrorInfo call on the same thread. Without it, buffer is the caller's
 * and *length its size on entry. */
#define AVCM_ALLOC 0x1000000u
#define AVCM_MSG_SIGNED 0x2000u       /* AvCmGetMsg: the signed message */

/* AvCmGetErrorInfo language */
#define AVCM_LANG_RU 2u

/* AvCmGetObjectInfo */
#define AVCM_INFO_KIND 1u /* 4 bytes: 1 session, 2 enumeration, 3 certificate, 4 message */

/* Error codes. AvCmGetErrorInfo gives a Russian text for each. */
#define AVCM_E_NOMEMORY 0xE82A0101u
#define AVCM_E_BADHANDLE 0xE82A0102u
#define AVCM_E_BUFFER 0xE82A010Cu
#define AVCM_E_BADFLAGS 0xE82A0121u
#define AVCM_E_INTERNAL 0xE82A0124u
#define AVCM_E_NOMORE 0xE82A0125u
#define AVCM_E_PARAM 0xE82A0129u
#define AVCM_E_NOTINIT 0xE82A0130u
#define AVCM_E_CANCELLED 0xE82A0131u
#define AVCM_E_PASSWORD 0xE82A0132u
#define AVCM_E_NOKEY 0xE82A0133u
#define AVCM_E_BADKEY 0xE82A0134u
#define AVCM_E_CERTTIME 0xE82A0135u
#define AVCM_E_CONFIG 0xE82A0136u
#define AVCM_E_NOUI 0xE82A0137u
#define AVCM_E_SIGN 0xE82A0138u
#define AVCM_E_CERTKEY 0xE82A0139u
#define AVCM_E_PASSFILE 0xE82A013Au
#define AVCM_E_AUTOCONFIG 0xE82A013Bu
#define AVCM_E_KEYUSAGE 0xE82A013Cu

AVCM_API AVCM_RESULT AvCmInit(uint32_t flags);
/* keyFile and password are reserved and must be 0: the key comes from the
 * configuration or the library's dialogs. */
AVCM_API AVCM_RESULT AvCmLogin(const char *reserved1, const char *reserved2, AVCM_HANDLE *session, uint32_t flags);
AVCM_API AVCM_RESULT AvCmLogout(AVCM_HANDLE session, uint32_t flags);
AVCM_API AVCM_RESULT AvCmGetErrorInfo(AVCM_HANDLE session, AVCM_RESULT code, uint32_t language, void *buffer,
                                      uint32_t *length, uint32_t flags);
AVCM_API AVCM_RESULT AvCmOpenCertEnum(AVCM_HANDLE session, uint32_t store, const AVCM_CERT_FILTER *filter,
                                      AVCM_HANDLE *enumeration, uint32_t flags);
AVCM_API AVCM_RESULT AvCmEnumGet(AVCM_HANDLE enumeration, AVCM_HANDLE *certificate, uint32_t flags);
/* param: 0 for counts and whole-certificate values, else a pointer to a uint32_t
 * index. On entry *size is the buffer's size; on return the bytes written (text
 * with its terminating zero), or the size needed with AVCM_E_BUFFER. */
AVCM_API AVCM_RESULT AvCmGetCertAttr(AVCM_HANDLE certificate, uint32_t attribute, const void *param, void *buffer,
                                     uint32_t *size, uint32_t flags);
/* Opens a certificate given as DER or PEM bytes (for reading its attributes). */
AVCM_API AVCM_RESULT AvCmOpenCert(AVCM_HANDLE session, const void *data, uint32_t length, AVCM_HANDLE *certificate,
                                  uint32_t flags);
/* A new handle to the same object, owned by the session (outlives the enumeration). */
AVCM_API AVCM_RESULT AvCmDuplicateHandle(AVCM_HANDLE handle, AVCM_HANDLE session, AVCM_HANDLE *copy, uint32_t flags);
AVCM_API AVCM_RESULT AvCmCloseHandle(AVCM_HANDLE handle, uint32_t flags);
AVCM_API AVCM_RESULT AvCmOpenMsg(AVCM_HANDLE session, const void *data, uint32_t length, AVCM_HANDLE *message,
                                 uint32_t flags);
/* attribute AVCM_ATTR_CERT, value = pointer to an attribute certificate handle:
 * the message is signed under that certificate. */
AVCM_API AVCM_RESULT AvCmMsgSetAttribute(AVCM_HANDLE message, uint32_t attribute, const void *value, uint32_t size,
                                         uint32_t reserved, uint32_t flags);
AVCM_API AVCM_RESULT AvCmMsgSign(AVCM_HANDLE message, uint32_t flags);
AVCM_API AVCM_RESULT AvCmGetMsg(AVCM_HANDLE message, void *buffer, uint32_t *length, uint32_t flags);
/* Open, sign and return the signed message in one call; certificate 0 = the key's own. */
AVCM_API AVCM_RESULT AvCmSign(AVCM_HANDLE session, const void *data, uint32_t length, AVCM_HANDLE certificate,
                              AVCM_HANDLE *message, uint32_t flags);
AVCM_API AVCM_RESULT AvCmGetObjectInfo(AVCM_HANDLE handle, uint32_t info, void *buffer, uint32_t *size,
                                       uint32_t flags);

#ifdef __cplusplus
}
#endif

#endif
