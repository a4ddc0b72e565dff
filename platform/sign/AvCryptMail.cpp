// Entry points of the signature library over a table of handles.
#include "AvCryptMail.h"
#include "SignDialogs.h"
#include "SignKeys.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

using namespace avcm;

namespace {

// Kind values are what AvCmGetObjectInfo copies out, so a session reports 1 and a certificate 3;
// find compares against them, so a handle of the wrong kind counts as unknown.
enum class Kind : uint32_t { Session = 1, Enumeration = 2, Certificate = 3, Message = 4 };

// One record per handle in g_objects. Which fields matter depends on kind, and every non-session
// record names its session so closeSession can drop them together.
struct Object {
    Kind kind = Kind::Session;
    AVCM_HANDLE session = 0;                 // owner (0 for a session itself)
    std::shared_ptr<KeyMaterial> key;        // session, enumeration
    size_t next = 0;                         // enumeration position
    std::shared_ptr<X509> certificate;       // certificate; message: the one to sign under
    bool attrCert = false;                   // certificate: one of the key's attribute certificates
    std::string content;                     // message
    std::string signedBytes;                 // message, after signing
    // Set only by signMessage once signedBytes holds DER; AvCmGetMsg refuses a message until then.
    bool isSigned = false;
};

// Guards g_objects, g_lastSigned, g_initCount and g_nextHandle; entry points take it around the
// parts that touch them, and helpers marked so expect it already held.
std::mutex g_mutex;
// When each text was last signed under each certificate (SHA-256 of both).
std::unordered_map<std::string, time_t> g_lastSigned;
// Net count of AVCM_INIT over AVCM_DONE calls; while it is zero, logins are refused with
// AVCM_E_NOTINIT.
int g_initCount = 0;
// Handles start at this value and only rise; addObject passes over 0 and any number still in the
// table.
AVCM_HANDLE g_nextHandle = 0x00010000;
// Owns every live object; shared_ptr lets a duplicated certificate and its origin share one X509
// and one key.
std::unordered_map<AVCM_HANDLE, std::shared_ptr<Object>> g_objects;
// Holds the text whose address AvCmGetErrorInfo hands out with AVCM_ALLOC; it is per thread, so
// that pointer stays valid until the same thread asks again.
thread_local std::string t_errorText;

// Wraps an X509 already owned elsewhere, such as the key's attribute certificates: the reference
// taken first is the one X509_free later drops, so the original owner's reference is untouched.
std::shared_ptr<X509> shared(X509 *x)
{
    X509_up_ref(x);
    return std::shared_ptr<X509>(x, X509_free);
}

// Caller holds g_mutex. Numbers grow and are never given twice.
AVCM_HANDLE addObject(std::shared_ptr<Object> obj)
{
    AVCM_HANDLE h = g_nextHandle++;
    // Zero never becomes a handle, since AvCmSign treats a zero certificate as none, and a number
    // still present is never handed out again.
    while (h == 0 || g_objects.count(h))
        h = g_nextHandle++;
    g_objects.emplace(h, std::move(obj));
    return h;
}

// Returns null both for an unknown handle and for one of another kind, so callers report
// AVCM_E_BADHANDLE either way. Caller holds g_mutex.
Object *find(AVCM_HANDLE h, Kind kind)
{
    const auto it = g_objects.find(h);
    if (it == g_objects.end() || it->second->kind != kind)
        return nullptr;
    return it->second.get();
}

// Removes the session record and every object whose owner is that session; erase returns the next
// iterator, so the walk continues past removed entries. Caller holds g_mutex.
void closeSession(AVCM_HANDLE session)
{
    for (auto it = g_objects.begin(); it != g_objects.end();) {
        if (it->first == session || it->second->session == session)
            it = g_objects.erase(it);
        else
            ++it;
    }
}

struct ErrorEntry {
    AVCM_RESULT code;
    const char *text;
};
// Searched in order by AvCmGetErrorInfo; a code missing from this table yields AVCM_E_PARAM
// instead of a text.
const ErrorEntry kErrors[] = {
    {AVCM_E_NOMEMORY, "ошибка при распределении памяти"},
    {AVCM_E_BADHANDLE, "неверный дескриптор объекта."},
    {AVCM_E_BUFFER, "выходной буфер слишком мал"},
    {AVCM_E_BADFLAGS, "функции переданы неверные флаги."},
    {AVCM_E_INTERNAL, "внутренняя ошибка библиотеки."},
    {AVCM_E_NOMORE, "больше нет сертификатов."},
    {AVCM_E_PARAM, "параметр функции неверен"},
    {AVCM_E_NOTINIT, "библиотека подписи не инициализирована."},
    {AVCM_E_CANCELLED, "операция отменена пользователем."},
    {AVCM_E_PASSWORD, "неверный пароль личного ключа."},
    {AVCM_E_NOKEY, "личный ключ не найден."},
    {AVCM_E_BADKEY, "файл личного ключа повреждён или не содержит ключа с сертификатом."},
    {AVCM_E_CERTTIME, "срок действия сертификата истёк или ещё не наступил."},
    {AVCM_E_CONFIG, "ошибка в настройках библиотеки подписи."},
    {AVCM_E_NOUI, "нет окна программы, в котором можно выбрать ключ и ввести пароль."},
    {AVCM_E_SIGN, "не удалось выработать подпись."},
    {AVCM_E_CERTKEY, "сертификат не соответствует личному ключу."},
    {AVCM_E_PASSFILE, "файл пароля не найден или доступен не только его владельцу."},
    {AVCM_E_AUTOCONFIG, "подпись без ввода пароля настраивается только переменной окружения VELARIS_SIGN_CONFIG, "
                        "не файлом рядом с библиотекой."},
    {AVCM_E_KEYUSAGE, "использование ключа сертификата не допускает электронную подпись."},
};

// Copies text and its terminating zero into the caller's buffer.
AVCM_RESULT putText(const std::string &text, void *buffer, uint32_t *size)
{
    // The size counts the terminating zero: text "ABC" needs 4 bytes.
    const size_t need = text.size() + 1;
    if (need > UINT32_MAX)
        return AVCM_E_INTERNAL;
    // A null or short buffer gets the needed size written back with AVCM_E_BUFFER, so a caller can
    // ask once without a buffer and retry. size itself must not be null; callers check that.
    if (!buffer || *size < need) {
        *size = static_cast<uint32_t>(need);
        return AVCM_E_BUFFER;
    }
    std::memcpy(buffer, text.c_str(), need);
    *size = static_cast<uint32_t>(need);
    return 0;
}

// Copies raw bytes with no terminator. With allocate, buffer is taken as a pointer to a pointer
// and receives the address of the string's own storage, valid only while that string is neither
// changed nor destroyed.
AVCM_RESULT putBytes(const std::string &bytes, void *buffer, uint32_t *length, bool allocate)
{
    if (bytes.size() > UINT32_MAX)
        return AVCM_E_INTERNAL;
    if (allocate) {
        *static_cast<const void **>(buffer) = bytes.data();
        *length = static_cast<uint32_t>(bytes.size());
        return 0;
    }
    // As in putText, a short buffer gets the needed length and AVCM_E_BUFFER; a null buffer is
    // refused by callers before this point.
    if (*length < bytes.size()) {
        *length = static_cast<uint32_t>(bytes.size());
        return AVCM_E_BUFFER;
    }
    std::memcpy(buffer, bytes.data(), bytes.size());
    *length = static_cast<uint32_t>(bytes.size());
    return 0;
}

// Two uppercase digits per byte, high half first: byte 0x3A becomes "3A", so a 32-byte SHA-256
// gives 64 characters.
std::string hex(const unsigned char *bytes, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0xF]);
    }
    return out;
}

// Reads the subject name entry at index as its OID in dotted numeric form and its value as UTF-8;
// an index past the last entry, an OID too long for the buffer or a failed conversion gives false.
bool subjectEntry(X509 *cert, uint32_t index, std::string &oid, std::string &value)
{
    const X509_NAME *name = X509_get_subject_name(cert);
    const X509_NAME_ENTRY *entry = X509_NAME_get_entry(name, static_cast<int>(index));
    if (!entry)
        return false;
    char buf[128];
    const int n = OBJ_obj2txt(buf, sizeof buf, X509_NAME_ENTRY_get_object(entry), 1);
    // OBJ_obj2txt returns the full length even when it truncates, so n at or above the buffer size
    // means the text did not fit.
    if (n <= 0 || n >= static_cast<int>(sizeof buf))
        return false;
    oid.assign(buf, static_cast<size_t>(n));
    unsigned char *utf8 = nullptr;
    const int len = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
    if (len < 0)
        return false;
    value.assign(reinterpret_cast<char *>(utf8), static_cast<size_t>(len));
    OPENSSL_free(utf8);
    return true;
}

// X509_cmp_current_time is negative for a time before now, positive for one after, and 0 on error,
// so only a certificate strictly inside its validity period passes and an unreadable time counts
// as invalid.
bool currentlyValid(X509 *cert)
{
    return X509_cmp_current_time(X509_get0_notBefore(cert)) < 0 && X509_cmp_current_time(X509_get0_notAfter(cert)) > 0;
}

// SHA-256 of the certificate and the text: what two signatures with the same
// signed attributes have in common (empty when it cannot be computed).
std::string signedTextKey(X509 *signer, const std::string &content)
{
    unsigned char certMd[EVP_MAX_MD_SIZE], md[EVP_MAX_MD_SIZE];
    unsigned certLen = 0, len = 0;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    // Hashes the certificate's SHA-256 followed by the content into a 32-byte binary key; if any
    // step fails, ok is false and the empty result makes signMessage skip the wait.
    const bool ok = ctx && X509_digest(signer, EVP_sha256(), certMd, &certLen)
                    && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1
                    && EVP_DigestUpdate(ctx, certMd, certLen) == 1
                    && EVP_DigestUpdate(ctx, content.data(), content.size()) == 1
                    && EVP_DigestFinal_ex(ctx, md, &len) == 1;
    EVP_MD_CTX_free(ctx);
    // Drops whatever a failed step left on the OpenSSL error queue so later calls do not see it.
    ERR_clear_error();
    return ok ? std::string(reinterpret_cast<const char *>(md), len) : std::string();
}

// The signing time has whole seconds. Two signatures of one text under one
// certificate within a second would have the same signed attributes, which a
// verifier takes for one signature presented twice: the second one waits for
// the next second. Caller holds g_mutex.
void waitForANewSecond(const std::string &key)
{
    time_t now = std::time(nullptr);
    // Drops entries from earlier seconds first; an entry for the current second stays, since only
    // that one can force a wait.
    for (auto it = g_lastSigned.begin(); it != g_lastSigned.end();) {
        if (it->second < now)
            it = g_lastSigned.erase(it);
        else
            ++it;
    }
    const auto last = g_lastSigned.find(key);
    // The found iterator stays valid while sleeping because nothing is erased inside the loop.
    // Example: last signed at 100 and now 100, so it sleeps in 50 ms steps until time returns 101.
    // g_mutex stays held meanwhile.
    while (last != g_lastSigned.end() && now <= last->second) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        now = std::time(nullptr);
    }
}

// Caller holds g_mutex.
AVCM_RESULT signMessage(Object &msg, uint32_t flags)
{
    // Only these three bits are understood and AVCM_SIGN_CMS must be among them, so flags of 0 or
    // with any other bit are refused before anything else is done.
    constexpr uint32_t known = AVCM_SIGN_CMS | AVCM_SIGN_ATTACHED | AVCM_SIGN_NO_CHAIN;
    if ((flags & ~known) != 0 || !(flags & AVCM_SIGN_CMS))
        return AVCM_E_BADFLAGS;
    // The private key lives in the session record, not in the message.
    Object *session = find(msg.session, Kind::Session);
    if (!session)
        return AVCM_E_BADHANDLE;
    const KeyMaterial &km = *session->key;
    // The certificate chosen by setSigner if one was set, otherwise the key's own certificate.
    X509 *signer = msg.certificate ? msg.certificate.get() : km.certificate.get();
    if (!currentlyValid(signer))
        return AVCM_E_CERTTIME;
    // A certificate whose key usage (or extended key usage) excludes signing
    // would only make a signature every verifier refuses.
    if (X509_check_purpose(signer, X509_PURPOSE_SMIME_SIGN, 0) <= 0) {
        ERR_clear_error();
        return AVCM_E_KEYUSAGE;
    }

    // The stack only borrows pointers from km.chain; sk_X509_free later frees the stack, not the
    // certificates.
    STACK_OF(X509) *certs = sk_X509_new_null();
    // The BIO reads straight from msg.content, so the content must stay unchanged until CMS_sign
    // returns.
    BIO *in = BIO_new_mem_buf(msg.content.data(), static_cast<int>(msg.content.size()));
    if (!certs || !in) {
        sk_X509_free(certs);
        BIO_free(in);
        return AVCM_E_NOMEMORY;
    }
    // With AVCM_SIGN_NO_CHAIN the stack stays empty and only the signer's own certificate goes
    // into the signature.
    if (!(flags & AVCM_SIGN_NO_CHAIN)) {
        for (const X509Ptr &c : km.chain)
            sk_X509_push(certs, c.get());
    }
    // Binary: the bytes are signed as given, line ends untouched. The signing
    // time and the signing-certificate-v2 attribute go in with the signed
    // attributes: the latter binds the certificate signed under (and with it
    // the post of an attribute certificate) into what the signature covers.
    // No S/MIME capabilities: nothing is ever encrypted to these keys, and the
    // list would advertise ciphers long broken.
    unsigned cmsFlags = CMS_BINARY | CMS_CADES | CMS_NOSMIMECAP;
    // Without AVCM_SIGN_ATTACHED the content is left out of the output and must reach the verifier
    // separately.
    if (!(flags & AVCM_SIGN_ATTACHED))
        cmsFlags |= CMS_DETACHED;
    // Computed and waited on before CMS_sign, because the signing time is taken inside that call.
    const std::string textKey = signedTextKey(signer, msg.content);
    if (!textKey.empty())
        waitForANewSecond(textKey);
    CMS_ContentInfo *cms = CMS_sign(signer, km.key.get(), certs, in, cmsFlags);
    // The time is recorded even when CMS_sign fails, so a retry of the same text within that
    // second also waits.
    if (!textKey.empty())
        g_lastSigned[textKey] = std::time(nullptr);
    sk_X509_free(certs);
    BIO_free(in);
    if (!cms) {
        ERR_clear_error();
        return AVCM_E_SIGN;
    }
    unsigned char *der = nullptr;
    // Given a null pointer, i2d allocates der itself; a length of zero or less means encoding
    // failed.
    const int len = i2d_CMS_ContentInfo(cms, &der);
    CMS_ContentInfo_free(cms);
    if (len <= 0) {
        ERR_clear_error();
        return AVCM_E_SIGN;
    }
    // Signing the same message again replaces its earlier signed bytes.
    msg.signedBytes.assign(reinterpret_cast<char *>(der), static_cast<size_t>(len));
    OPENSSL_free(der);
    msg.isSigned = true;
    return 0;
}

// Runs an entry point's body; no exception leaves the library.
template <typename F>
AVCM_RESULT guarded(F &&body) noexcept
{
    // Every exported function runs through this, so a C caller only ever sees result codes:
    // bad_alloc becomes AVCM_E_NOMEMORY and any other exception AVCM_E_INTERNAL.
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return AVCM_E_NOMEMORY;
    } catch (...) {
        return AVCM_E_INTERNAL;
    }
}

// Shared by AvCmOpenMsg and AvCmSign, both holding g_mutex. Null data is allowed only with length
// 0, which gives an empty message; the bytes are copied, so the caller's buffer is free again on
// return.
AVCM_RESULT openMessage(AVCM_HANDLE session, const void *data, uint32_t length, AVCM_HANDLE *message)
{
    if (!message || (!data && length))
        return AVCM_E_PARAM;
    if (!find(session, Kind::Session))
        return AVCM_E_BADHANDLE;
    auto obj = std::make_shared<Object>();
    obj->kind = Kind::Message;
    obj->session = session;
    if (length)
        obj->content.assign(static_cast<const char *>(data), length);
    *message = addObject(std::move(obj));
    return 0;
}

// Caller holds g_mutex.
AVCM_RESULT setSigner(Object &msg, AVCM_HANDLE certificate)
{
    // Only an attribute certificate from AvCmEnumGet (or a duplicate of one) under the same
    // session qualifies; one from AvCmOpenCert has attrCert false and is refused. The message
    // holds its own reference, so closing the certificate handle later does not affect it.
    Object *cert = find(certificate, Kind::Certificate);
    if (!cert || cert->session != msg.session || !cert->attrCert)
        return AVCM_E_BADHANDLE;
    msg.certificate = cert->certificate;
    return 0;
}

} // namespace

extern "C" {

// Calls nest: each AVCM_INIT raises the count, each AVCM_DONE lowers it, and the last AVCM_DONE
// closes every handle at once. AVCM_DONE with no matching AVCM_INIT gives AVCM_E_NOTINIT.
AVCM_API AVCM_RESULT AvCmInit(uint32_t flags)
{
    return guarded([&]() -> AVCM_RESULT {
        std::lock_guard lock(g_mutex);
        if (flags == AVCM_INIT) {
            ++g_initCount;
            return 0;
        }
        if (flags == AVCM_DONE) {
            if (g_initCount == 0)
                return AVCM_E_NOTINIT;
            if (--g_initCount == 0)
                g_objects.clear();
            return 0;
        }
        return AVCM_E_BADFLAGS;
    });
}

AVCM_API AVCM_RESULT AvCmLogin(const char *reserved1, const char *reserved2, AVCM_HANDLE *session, uint32_t flags)
{
    return guarded([&]() -> AVCM_RESULT {
        // Both reserved pointers must be null and flags 0; *session is cleared next so a failure
        // never leaves an old value there.
        if (!session || reserved1 || reserved2)
            return AVCM_E_PARAM;
        if (flags != 0)
            return AVCM_E_BADFLAGS;
        *session = 0;
        {
            // The lock is released before configuration and key loading, since those may show
            // dialogs and wait on the user.
            std::lock_guard lock(g_mutex);
            if (g_initCount == 0)
                return AVCM_E_NOTINIT;
        }
        SignConfig config;
        if (const AVCM_RESULT r = readConfig(config))
            return r;
        auto km = std::make_shared<KeyMaterial>();
        // With a key named in the configuration, the password comes from the password file and no
        // dialog is shown; it is wiped once loadKey returns, whether or not loading succeeded.
        if (!config.autoKey.empty()) {
            std::string password;
            if (const AVCM_RESULT r = readPasswordFile(config.passwordFile, password))
                return r;
            const AVCM_RESULT r = loadKey(config.autoKey, password, config.keyFolder, *km);
            wipe(password);
            if (r)
                return r;
        } else {
            const std::vector<std::string> keys = keyFiles(config.keyFolder);
            if (keys.empty())
                return AVCM_E_NOKEY;
            if (!dialogsAvailable())
                return AVCM_E_NOUI;
            size_t chosen = 0;
            // With one key file no choice is offered; a negative index from the dialog means the
            // user cancelled.
            if (keys.size() > 1) {
                const int i = chooseKey(keys);
                if (i < 0)
                    return AVCM_E_CANCELLED;
                chosen = static_cast<size_t>(i);
            }
            // askPassword hands each entered password to the callback, which loads the chosen key
            // into km; its result is what the login returns.
            const AVCM_RESULT r = askPassword(keys[chosen], [&](std::string &password) {
                return loadKey(keys[chosen], password, config.keyFolder, *km);
            });
            if (r)
                return r;
        }
        // Checked again because AvCmInit(AVCM_DONE) may have run while the lock was free; no
        // session is added once the count has dropped to zero.
        std::lock_guard lock(g_mutex);
        if (g_initCount == 0)
            return AVCM_E_NOTINIT;
        auto obj = std::make_shared<Object>();
        obj->kind = Kind::Session;
        obj->key = std::move(km);
        *session = addObject(std::move(obj));
        return 0;
    });
}

// Closes the session and every handle opened under it, the same as AvCmCloseHandle on the session.
AVCM_API AVCM_RESULT AvCmLogout(AVCM_HANDLE session, uint32_t flags)
{
    return guarded([&]() -> AVCM_RESULT {
        if (flags != 0)
            return AVCM_E_BADFLAGS;
        std::lock_guard lock(g_mutex);
        if (!find(session, Kind::Session))
            return AVCM_E_BADHANDLE;
        closeSession(session);
        return 0;
    });
}

// Only Russian texts exist and only AVCM_ALLOC may be set. A non-zero session must be live, though
// the text does not depend on it. Without AVCM_ALLOC the text is copied with no terminating zero
// and length gets its byte count.
AVCM_API AVCM_RESULT AvCmGetErrorInfo(AVCM_HANDLE session, AVCM_RESULT code, uint32_t language, void *buffer,
                                      uint32_t *length, uint32_t flags)
{
    return guarded([&]() -> AVCM_RESULT {
        if (!buffer || !length)
            return AVCM_E_PARAM;
        if (language != AVCM_LANG_RU || (flags & ~AVCM_ALLOC) != 0)
            return AVCM_E_BADFLAGS;
        if (session != 0) {
            std::lock_guard lock(g_mutex);
            if (!find(session, Kind::Session))
                return AVCM_E_BADHANDLE;
        }
        for (const ErrorEntry &e : kErrors) {
            if (e.code != code)
                continue;
            // With AVCM_ALLOC, buffer receives a pointer into t_errorText rather than a copy.
            if (flags & AVCM_ALLOC) {
                t_errorText = e.text;
                return putBytes(t_errorText, buffer, length, true);
            }
            return putBytes(e.text, buffer, length, false);
        }
        return AVCM_E_PARAM;
    });
}

// Only the personal store with a certificate-type filter carrying no value is accepted. The
// enumeration shares the session's key material, walks its attribute certificates, and is closed
// along with its session.
AVCM_API AVCM_RESULT AvCmOpenCertEnum(AVCM_HANDLE session, uint32_t store, const AVCM_CERT_FILTER *filter,
                                      AVCM_HANDLE *enumeration, uint32_t flags)
{
    return guarded([&]() -> AVCM_RESULT {
        if (!enumeration || !filter || store != AVCM_STORE_PERSONAL || filter->type != AVCM_ATTR_CERT
            || filter->value || filter->size)
            return AVCM_E_PARAM;
        if (flags != 0)
            return AVCM_E_BADFLAGS;
        std::lock_guard lock(g_mutex);
        Object *s = find(session, Kind::Session);
        if (!s)
            return AVCM_E_BADHANDLE;
        auto obj = std::make_shared<Object>();
        obj->kind = Kind::Enumeration;
        obj->session = session;
        obj->key = s->key;
        *enumeration = addObject(std::move(obj));
        return 0;
    });
}

// AVCM_ENUM_FIRST restarts, AVCM_ENUM_NEXT continues; each success makes a new certificate handle.
// Example: with two certificates, FIRST, NEXT, NEXT gives two handles then AVCM_E_NOMORE, and the
// position stays past the end until another FIRST.
AVCM_API AVCM_RESULT AvCmEnumGet(AVCM_HANDLE enumeration, AVCM_HANDLE *certificate, uint32_t flags)
{
    return guarded([&]() -> AVCM_RESULT {
        if (!certificate)
            return AVCM_E_PARAM;
        if (flags != AVCM_ENUM_FIRST && flags != AVCM_ENUM_NEXT)
            return AVCM_E_BADFLAGS;
        std::lock_guard lock(g_mutex);
        Object *e = find(enumeration, Kind::Enumeration);
        if (!e)
            return AVCM_E_BADHANDLE;
        if (flags == AVCM_ENUM_FIRST)
            e->next = 0;
        if (e->next >= e->key->attrCerts.size())
            return AVCM_E_NOMORE;
        auto obj = std::make_shared<Object>();
        obj->kind = Kind::Certificate;
        obj->session = e->session;
        obj->certificate = shared(e->key->attrCerts[e->next++].get());
        obj->attrCert = true;
        *certificate = addObject(std::move(obj));
        return 0;
    });
}

// Works for certificates from enumeration and AvCmOpenCert alike. Sizes follow putText: a null or
// short buffer gets the needed size and AVCM_E_BUFFER.
AVCM_API AVCM_RESULT AvCmGetCertAttr(AVCM_HANDLE certificate, uint32_t attribute, const void *param, void *buffer,
                                     uint32_t *size, uint32_t flags)
{
    return guarded([&]() -> AVCM_RESULT {
        if (!size)
            return AVCM_E_PARAM;
        if (flags != 0)
            return AVCM_E_BADFLAGS;
        std::lock_guard lock(g_mutex);
        Object *c = find(certificate, Kind::Certificate);
        if (!c)
            return AVCM_E_BADHANDLE;
        X509 *x = c->certificate.get();
        switch (attribute) {
        // Copies the number of subject name entries as a uint32_t; valid indexes for NAME and
        // VALUE run from 0 to one less than it.
        case AVCM_CERT_ATTR_COUNT: {
            if (param)
                return AVCM_E_PARAM;
            if (!buffer || *size < sizeof(uint32_t)) {
                *size = sizeof(uint32_t);
                return AVCM_E_BUFFER;
            }
            const auto count = static_cast<uint32_t>(X509_NAME_entry_count(X509_get_subject_name(x)));
            std::memcpy(buffer, &count, sizeof count);
            *size = sizeof count;
            return 0;
        }
        case AVCM_CERT_ATTR_NAME:
        case AVCM_CERT_ATTR_VALUE: {
            // param points to a uint32_t index; NAME returns the entry's dotted OID and VALUE its
            // UTF-8 text, both zero-terminated.
            if (!param)
                return AVCM_E_PARAM;
            uint32_t index = 0;
            std::memcpy(&index, param, sizeof index);
            std::string oid, value;
            if (!subjectEntry(x, index, oid, value))
                return AVCM_E_PARAM;
            return putText(attribute == AVCM_CERT_ATTR_NAME ? oid : value, buffer, size);
        }
        // SHA-256 of the DER certificate as 64 uppercase hex characters, so the buffer needs 65
        // bytes with the terminator.
        case AVCM_CERT_FINGERPRINT: {
            unsigned char md[EVP_MAX_MD_SIZE];
            unsigned n = 0;
            if (param || !X509_digest(x, EVP_sha256(), md, &n))
                return AVCM_E_PARAM;
            return putText(hex(md, n), buffer, size);
        }
        // The serial number as hexadecimal text from BN_bn2hex; a failed conversion is reported as
        // a memory error.
        case AVCM_CERT_SERIAL: {
            if (param)
                return AVCM_E_PARAM;
            BIGNUM *bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(x), nullptr);
            char *text = bn ? BN_bn2hex(bn) : nullptr;
            BN_free(bn);
            if (!text)
                return AVCM_E_NOMEMORY;
            const std::string s(text);
            OPENSSL_free(text);
            return putText(s, buffer, size);
        }
        default:
            return AVCM_E_PARAM;
        }
    });
}

// data may be PEM or DER: PEM is tried first, and if it fails the same bytes are parsed as DER.
// The result can be queried but, lacking attrCert, not set as a signer.
AVCM_API AVCM_RESULT AvCmOpenCert(AVCM_HANDLE session, const void *data, uint32_t length, AVCM_HANDLE *certificate,
                                  uint32_t flags)
{
    return guarded([&]() -> AVCM_RESULT {
        if (!certificate || !data || !length)
            return AVCM_E_PARAM;
        if (flags != 0)
            return AVCM_E_BADFLAGS;
        BIO *bio = BIO_new_mem_buf(data, static_cast<int>(length));
        if (!bio)
            return AVCM_E_NOMEMORY;
        X509 *x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        if (!x) {
            const auto *p = static_cast<const unsigned char *>(data);
            x = d2i_X509(nullptr, &p, static_cast<long>(length));
        }
        BIO_free(bio);
        // A failed PEM attempt leaves errors on the queue even when DER then succeeds; clearing
        // keeps them from reaching later calls.
        ERR_clear_error();
        if (!x)
            return AVCM_E_PARAM;
        // Ownership is taken before locking, so an early return on a bad session still frees the
        // certificate.
        std::shared_ptr<X509> cert(x, X509_free);
        std::lock_guard lock(g_mutex);
        if (!find(session, Kind::Session))
            return AVCM_E_BADHANDLE;
        auto obj = std::make_shared<Object>();
        obj->kind = Kind::Certificate;
        obj->session = session;
        obj->certificate = std::move(cert);
        *certificate = addObject(std::move(obj));
        return 0;
    });
}

// Only certificate handles of the given session can be duplicated. The copy shares the same X509
// and keeps attrCert, so it can also be set as a signer; each handle is closed separately.
AVCM_API AVCM_RESULT AvCmDuplicateHandle(AVCM_HANDLE handle, AVCM_HANDLE session, AVCM_HANDLE *copy, uint32_t flags)
{
    return guarded([&]() -> AVCM_RESULT {
        if (!copy)
            return AVCM_E_PARAM;
        if (flags != 0)
            return AVCM_E_BADFLAGS;
        std::lock_guard lock(g_mutex);
        Object *c = find(handle, Kind::Certificate);
        if (!c || !find(session, Kind::Session) || c->session != session)
            return AVCM_E_BADHANDLE;
        auto obj = std::make_shared<Object>(*c);
        *copy = addObject(std::move(obj));
        return 0;
    });
}

// Any kind is accepted; closing a session takes all its handles with it, other kinds go alone.
AVCM_API AVCM_RESULT AvCmCloseHandle(AVCM_HANDLE handle, uint32_t flags)
{
    return guarded([&]() -> AVCM_RESULT {
        if (flags != 0)
            return AVCM_E_BADFLAGS;
        std::lock_guard lock(g_mutex);
        const auto it = g_objects.find(handle);
        if (it == g_objects.end())
            return AVCM_E_BADHANDLE;
        if (it->second->kind == Kind::Session)
            closeSession(handle);
        else
            g_objects.erase(it);
        return 0;
    });
}

// flags must be exactly AVCM_MSG_CONTENT; the message starts unsigned and is signed later with
// AvCmMsgSign.
AVCM_API AVCM_RESULT AvCmOpenMsg(AVCM_HANDLE session, const void *data, uint32_t length, AVCM_HANDLE *message,
                                 uint32_t flags)
{
    return guarded([&]() -> AVCM_RESULT {
        if (flags != AVCM_MSG_CONTENT)
            return AVCM_E_BADFLAGS;
        std::lock_guard lock(g_mutex);
        return openMessage(session, data, length, message);
    });
}

AVCM_API AVCM_RESULT AvCmMsgSetAttribute(AVCM_HANDLE message, uint32_t attribute, const void *value, uint32_t size,
                                         uint32_t reserved, uint32_t flags)
{
    return guarded([&]() -> AVCM_RESULT {
        // value points to a certificate handle; size and reserved must both be 0. setSigner checks
        // that the certificate belongs to the message's session.
        if (attribute != AVCM_ATTR_CERT || !value || size != 0 || reserved != 0)
            return AVCM_E_PARAM;
        if (flags != 0)
            return AVCM_E_BADFLAGS;
        AVCM_HANDLE cert = 0;
        std::memcpy(&cert, value, sizeof cert);
        std::lock_guard lock(g_mutex);
        Object *m = find(message, Kind::Message);
        if (!m)
            return AVCM_E_BADHANDLE;
        return setSigner(*m, cert);
    });
}

// Flags are checked in signMessage; signing the same message again within one second waits for the
// next.
AVCM_API AVCM_RESULT AvCmMsgSign(AVCM_HANDLE message, uint32_t flags)
{
    return guarded([&]() -> AVCM_RESULT {
        std::lock_guard lock(g_mutex);
        Object *m = find(message, Kind::Message);
        if (!m)
            return AVCM_E_BADHANDLE;
        return signMessage(*m, flags);
    });
}

// buffer is needed in both modes: with AVCM_ALLOC it receives a pointer to the message's own
// signed bytes, valid until the message is closed or signed again. Flags apart from AVCM_ALLOC
// must be exactly AVCM_MSG_SIGNED.
AVCM_API AVCM_RESULT AvCmGetMsg(AVCM_HANDLE message, void *buffer, uint32_t *length, uint32_t flags)
{
    return guarded([&]() -> AVCM_RESULT {
        if (!buffer || !length)
            return AVCM_E_PARAM;
        if ((flags & ~AVCM_ALLOC) != AVCM_MSG_SIGNED)
            return AVCM_E_BADFLAGS;
        std::lock_guard lock(g_mutex);
        Object *m = find(message, Kind::Message);
        if (!m)
            return AVCM_E_BADHANDLE;
        if (!m->isSigned)
            return AVCM_E_PARAM;
        return putBytes(m->signedBytes, buffer, length, (flags & AVCM_ALLOC) != 0);
    });
}

// Opens, optionally sets a signer and signs in one step under a single lock; a certificate of 0
// signs under the key's own certificate.
AVCM_API AVCM_RESULT AvCmSign(AVCM_HANDLE session, const void *data, uint32_t length, AVCM_HANDLE certificate,
                              AVCM_HANDLE *message, uint32_t flags)
{
    return guarded([&]() -> AVCM_RESULT {
        if (!message)
            return AVCM_E_PARAM;
        std::lock_guard lock(g_mutex);
        AVCM_HANDLE h = 0;
        if (const AVCM_RESULT r = openMessage(session, data, length, &h))
            return r;
        // Cannot be null: h was added a moment ago under the same lock.
        Object *m = find(h, Kind::Message);
        AVCM_RESULT r = certificate ? setSigner(*m, certificate) : 0;
        if (!r)
            r = signMessage(*m, flags);
        // On any failure the new message is removed, so the caller gets either a signed message or
        // no handle at all.
        if (r) {
            g_objects.erase(h);
            return r;
        }
        *message = h;
        return 0;
    });
}

// AVCM_INFO_KIND is the only query; the answer is the Kind number, for example 3 for a
// certificate.
AVCM_API AVCM_RESULT AvCmGetObjectInfo(AVCM_HANDLE handle, uint32_t info, void *buffer, uint32_t *size,
                                       uint32_t flags)
{
    return guarded([&]() -> AVCM_RESULT {
        if (!size)
            return AVCM_E_PARAM;
        if (flags != 0)
            return AVCM_E_BADFLAGS;
        if (info != AVCM_INFO_KIND)
            return AVCM_E_PARAM;
        std::lock_guard lock(g_mutex);
        const auto it = g_objects.find(handle);
        if (it == g_objects.end())
            return AVCM_E_BADHANDLE;
        // The handle is checked first, so a bad handle gives AVCM_E_BADHANDLE even when only
        // asking for the size.
        if (!buffer || *size < sizeof(uint32_t)) {
            *size = sizeof(uint32_t);
            return AVCM_E_BUFFER;
        }
        const auto kind = static_cast<uint32_t>(it->second->kind);
        std::memcpy(buffer, &kind, sizeof kind);
        *size = sizeof kind;
        return 0;
    });
}

} // extern "C"
