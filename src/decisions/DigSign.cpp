/*
 * Loads the signature library at run time, binds its entry points through Api and wraps them as
 * TDigSign. The constructor loads and initialises the library. Login opens a session and reads the
 * attribute certificates. Sign rebuilds that list, settles the chosen certificate by its
 * fingerprint and returns a Base64 signed message. Certificate handles are duplicated into the
 * session and closed by freeCerts before each rebuild and on destruction. Failures go through
 * fail, which keeps the error text in m_lastError and shows it unless the user cancelled.
 */
#include "decisions/DigSign.h"

#include "common/Messenger.h"

#include <QDir>

#include <cstring>
#include <exception>
#include <limits>
#include <type_traits>

namespace velaris {

namespace {

// A function-local static, so the chooser is built on first use whatever the start-up order;
// setAttrCertChooser and SelectAttrCert share this one instance.
TAttrCertChooser &globalChooser()
{
    static TAttrCertChooser chooser;
    return chooser;
}

// The filter openCertEnum takes; LoadAttrCerts sets only its type, to avcm::kAttrCert, with no
// value and zero size.
struct CertFilter {
    uint32_t type;
    const void *value;
    uint32_t size;
};

constexpr uint32_t kStorePersonal = 1;
constexpr uint32_t kEnumFirst = 0x80;
constexpr uint32_t kEnumNext = 0x40;
constexpr uint32_t kAttrCount = 0x324;
constexpr uint32_t kAttrFingerprint = 0x325;
constexpr uint32_t kAttrName = 0x1042;
constexpr uint32_t kAttrValue = 0x1043;
constexpr uint32_t kMsgContent = 0x100;
constexpr uint32_t kGetSigned = 0x1002000;
constexpr uint32_t kAllocate = 0x1000000;
constexpr uint32_t kRussian = 2;
// Capacity of the stack buffer each text attribute is read into, also passed to the library as
// that buffer's size.
constexpr uint32_t kTextSize = 500;

} // namespace

// Replaces the shared chooser from the next SelectAttrCert on; wrappers given their own through
// setChooser keep theirs.
void setAttrCertChooser(TAttrCertChooser chooser) { globalChooser() = std::move(chooser); }

QString TAttrCert::value(const QString &oid) const
{
    // First match wins; LoadAttrCerts keeps each OID once, so there is only one to find.
    for (const auto &a : attributes) {
        if (a.first == oid)
            return a.second;
    }
    return {};
}

QString TAttrCert::caption() const
{
    // A missing attribute contributes an empty string, so a certificate with neither gives just "
    // - ".
    return value(QLatin1String(kOidPost)) + QStringLiteral(" - ") + value(QLatin1String(kOidOrganisation));
}

// The sixteen entry points, in the order they are looked up.
struct TDigSign::Api {
    using Init = uint32_t (*)(uint32_t);
    using Login = uint32_t (*)(const char *, const char *, uint32_t *, uint32_t);
    using GetErrorInfo = uint32_t (*)(uint32_t, uint32_t, uint32_t, void *, uint32_t *, uint32_t);
    using OpenMsg = uint32_t (*)(uint32_t, const void *, uint32_t, uint32_t *, uint32_t);
    using MsgSign = uint32_t (*)(uint32_t, uint32_t);
    using GetMsg = uint32_t (*)(uint32_t, void *, uint32_t *, uint32_t);
    using Logout = uint32_t (*)(uint32_t, uint32_t);
    using Sign = uint32_t (*)(uint32_t, const void *, uint32_t, uint32_t, uint32_t *, uint32_t);
    using CloseHandle = uint32_t (*)(uint32_t, uint32_t);
    using OpenCertEnum = uint32_t (*)(uint32_t, uint32_t, const CertFilter *, uint32_t *, uint32_t);
    using EnumGet = uint32_t (*)(uint32_t, uint32_t *, uint32_t);
    using GetCertAttr = uint32_t (*)(uint32_t, uint32_t, const void *, void *, uint32_t *, uint32_t);
    using OpenCert = uint32_t (*)(uint32_t, const void *, uint32_t, uint32_t *, uint32_t);
    using DuplicateHandle = uint32_t (*)(uint32_t, uint32_t, uint32_t *, uint32_t);
    using MsgSetAttribute = uint32_t (*)(uint32_t, uint32_t, const void *, uint32_t, uint32_t, uint32_t);
    using GetObjectInfo = uint32_t (*)(uint32_t, uint32_t, void *, uint32_t *, uint32_t);

    Init init = nullptr;
    Login login = nullptr;
    GetErrorInfo getErrorInfo = nullptr;
    OpenMsg openMsg = nullptr;
    MsgSign msgSign = nullptr;
    GetMsg getMsg = nullptr;
    Logout logout = nullptr;
    Sign sign = nullptr;
    CloseHandle closeHandle = nullptr;
    OpenCertEnum openCertEnum = nullptr;
    EnumGet enumGet = nullptr;
    GetCertAttr getCertAttr = nullptr;
    OpenCert openCert = nullptr;
    DuplicateHandle duplicateHandle = nullptr;
    MsgSetAttribute msgSetAttribute = nullptr;
    GetObjectInfo getObjectInfo = nullptr;

    bool resolve(QLibrary &lib)
    {
        bool all = true;
        // Every name is looked up even after a miss, and all turns false at the first null, so one
        // missing entry point makes the whole library unusable.
        auto get = [&](auto &fn, const char *name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(lib.resolve(name));
            all = all && fn != nullptr;
        };
        get(init, "AvCmInit");
        get(login, "AvCmLogin");
        get(getErrorInfo, "AvCmGetErrorInfo");
        get(openMsg, "AvCmOpenMsg");
        get(msgSign, "AvCmMsgSign");
        get(getMsg, "AvCmGetMsg");
        get(logout, "AvCmLogout");
        get(sign, "AvCmSign");
        get(closeHandle, "AvCmCloseHandle");
        get(openCertEnum, "AvCmOpenCertEnum");
        get(enumGet, "AvCmEnumGet");
        get(getCertAttr, "AvCmGetCertAttr");
        get(openCert, "AvCmOpenCert");
        get(duplicateHandle, "AvCmDuplicateHandle");
        get(msgSetAttribute, "AvCmMsgSetAttribute");
        get(getObjectInfo, "AvCmGetObjectInfo");
        return all;
    }
};

QString TDigSign::libraryFileName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("AvCryptMail.dll");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("libAvCryptMail.dylib");
#else
    return QStringLiteral("libAvCryptMail.so");
#endif
}

TDigSign::TDigSign(const QString &libraryFolder) : m_api(std::make_unique<Api>())
{
    // An absolute path: the library is taken from our own folder only. It stays
    // mapped until the program ends: the key sign-in's short-lived wrapper must
    // not pull it from under the data module's one.
    m_library.setFileName(QDir(libraryFolder).absoluteFilePath(libraryFileName()));
    m_library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!m_library.load())
        return;
    // A library missing any entry point is let go and m_loaded stays false, so every method
    // returns early without calling through a null pointer.
    if (!m_api->resolve(m_library)) {
        m_library.unload();
        return;
    }
    m_loaded = true;
    // m_initResult starts at 1, so available() stays false until this call returns zero; the
    // destructor calls init(2) only in that case.
    m_initResult = m_api->init(1);
    if (m_initResult != 0)
        ShowMsg(ErrorText(m_initResult), TMsgKind::Error);
}

TDigSign::~TDigSign()
{
    if (!m_loaded)
        return;
    // Certificate handles were duplicated into the session, so they are closed before logout ends
    // it.
    freeCerts();
    if (m_session)
        m_api->logout(m_session, 0);
    if (m_initResult == 0)
        m_api->init(2);
    m_library.unload();
}

void TDigSign::freeCerts()
{
    for (const auto &c : m_certs)
        m_api->closeHandle(c->handle, 0);
    m_certs.clear();
}

bool TDigSign::fail(uint32_t code)
{
    m_lastError = ErrorText(code);
    // A cancel is still recorded in m_lastError but not shown; callers get false either way.
    if (code != avcm::kCancelled)
        ShowMsg(m_lastError, TMsgKind::Error);
    return false;
}

bool TDigSign::Login()
{
    m_lastError.clear();
    if (!m_loaded || m_initResult != 0)
        return false;
    // An open session is reused as it is and the list is not reread here; Sign rereads it anyway.
    if (m_session)
        return true;
    uint32_t session = 0;
    m_loginResult = m_api->login(nullptr, nullptr, &session, 0);
    if (m_loginResult != 0)
        return fail(m_loginResult);
    m_session = session;
    // Only a successful login reads the certificates; a failure leaves m_session zero and the list
    // untouched.
    LoadAttrCerts();
    return true;
}

void TDigSign::LoadAttrCerts()
{
    if (!m_loaded)
        return;
    // The old list is freed first, so any early return below leaves it empty rather than holding
    // closed handles.
    freeCerts();
    if (!m_session)
        return;
    const CertFilter filter{avcm::kAttrCert, nullptr, 0};
    uint32_t enumeration = 0;
    if (m_api->openCertEnum(m_session, kStorePersonal, &filter, &enumeration, 0) != 0)
        return;
    auto text = [&](uint32_t cert, uint32_t attr, const void *param) {
        // Zeroed and measured with strnlen, so a text without a terminating zero is cut at
        // kTextSize bytes; a failed call gives an empty string.
        char buf[kTextSize];
        std::memset(buf, 0, sizeof buf);
        uint32_t size = kTextSize;
        if (m_api->getCertAttr(cert, attr, param, buf, &size, 0) != 0)
            return QString();
        return QString::fromUtf8(buf, static_cast<qsizetype>(strnlen(buf, kTextSize))).trimmed();
    };
    // The first enumGet asks with kEnumFirst, every later one with kEnumNext.
    uint32_t how = kEnumFirst;
    for (;;) {
        uint32_t cert = 0;
        if (m_api->enumGet(enumeration, &cert, how) != 0)
            break; // no more, or the enumeration broke off: keep what was read
        how = kEnumNext;
        auto record = std::make_unique<TAttrCert>();
        record->session = m_session;
        uint32_t count = 0;
        uint32_t size = sizeof count;
        // A failed count read leaves a record with no attributes, which is still kept if its
        // handle can be duplicated.
        if (m_api->getCertAttr(cert, kAttrCount, nullptr, &count, &size, 0) != 0)
            count = 0;
        for (uint32_t i = 0; i < count; ++i) {
            // The loop index is passed by address as the parameter that selects the attribute;
            // entries without a name are skipped.
            const QString name = text(cert, kAttrName, &i);
            if (name.isEmpty())
                continue;
            const QString value = text(cert, kAttrValue, &i);
            bool replaced = false;
            // A repeated OID overwrites the stored value, so the last one read wins and each OID
            // appears once.
            for (auto &a : record->attributes) {
                if (a.first == name) {
                    a.second = value;
                    replaced = true;
                }
            }
            if (!replaced)
                record->attributes.append({name, value});
        }
        record->fingerprint = text(cert, kAttrFingerprint, nullptr);
        // The record owns a handle duplicated into the session; the enumerated one is closed on
        // each pass, and a record whose duplication fails is dropped.
        if (m_api->duplicateHandle(cert, m_session, &record->handle, 0) == 0)
            m_certs.push_back(std::move(record));
        m_api->closeHandle(cert, 0);
    }
    m_api->closeHandle(enumeration, 0);
}

int TDigSign::SelectAttrCert()
{
    QStringList captions;
    for (const auto &c : m_certs)
        captions.append(c->caption());
    // The wrapper's own chooser takes precedence over the process-wide one.
    const TAttrCertChooser &chooser = m_chooser ? m_chooser : globalChooser();
    if (!chooser || captions.isEmpty())
        return -1;
    try {
        const int index = chooser(captions);
        // An index out of range counts as no choice: for example, 3 with three captions gives -1.
        return index >= 0 && index < captions.size() ? index : -1;
    } catch (const std::exception &e) {
        ShowMsg(QStringLiteral("Ошибка выбора атрибутных сертификатов. Обратитесь к разработчику...\r\n")
                    + QString::fromUtf8(e.what()),
                TMsgKind::Error);
        return -1;
    }
}

TAttrCert *TDigSign::findSelected() const
{
    if (m_selected.isEmpty())
        return nullptr;
    for (const auto &c : m_certs) {
        if (c->fingerprint == m_selected)
            return c.get();
    }
    return nullptr;
}

bool TDigSign::Sign(const QString &text, QString &signature, bool forceFirst)
{
    return Sign(text.toUtf8(), signature, forceFirst);
}

bool TDigSign::Sign(const QByteArray &bytes, QString &signature, bool forceFirst)
{
    signature.clear();
    m_lastError.clear();
    if (!m_loaded)
        return false;
    // The list is rebuilt before every signature, so the chosen certificate is
    // kept by its fingerprint and looked up again: the old handles are closed.
    LoadAttrCerts();
    // A choice survives only if a certificate with the stored fingerprint is in the fresh list;
    // otherwise it is forgotten and the user is asked again.
    TAttrCert *selected = findSelected();
    if (!selected)
        m_selected.clear();
    // With no attribute certificates at all, signing goes on without one: selected stays null and
    // no attribute is set on the message.
    if (!m_certs.empty() && !selected) {
        const int index = SelectAttrCert();
        if (index < 0) {
            signature = QStringLiteral("Атрибут сертификата не выбран.");
            m_lastError = signature;
            return false;
        }
        selected = m_certs[static_cast<size_t>(index)].get();
        m_selected = selected->fingerprint;
    }
    if (m_initResult != 0 || m_loginResult != 0 || !m_session)
        return false;
    // Sizes go to the library as 32-bit values, so a larger input is refused; ErrorText then falls
    // back to the table's bad-parameter text when the library gives none.
    if (bytes.size() > std::numeric_limits<uint32_t>::max())
        return fail(0xE82A0129);

    uint32_t message = 0;
    uint32_t r = m_api->openMsg(m_session, bytes.constData(), static_cast<uint32_t>(bytes.size()), &message,
                                kMsgContent);
    if (r != 0)
        return fail(r);
    // Closes the message handle on every return from here on, including the failing ones.
    struct Closer {
        Api *api;
        uint32_t handle;
        ~Closer() { api->closeHandle(handle, 0); }
    } closer{m_api.get(), message};

    if (selected) {
        const uint32_t handle = selected->handle;
        r = m_api->msgSetAttribute(message, avcm::kAttrCert, &handle, 0, 0, 0);
        if (r != 0)
            return fail(r);
    }
    uint32_t flags = avcm::kSignNext;
    // The flag is cleared before msgSign runs, so only this wrapper's first attempt, successful or
    // not, carries the chain unless forceFirst asks for it again.
    if (forceFirst || m_firstSign) {
        flags = avcm::kSignFirst;
        m_firstSign = false;
    }
    r = m_api->msgSign(message, flags);
    if (r != 0)
        return fail(r);
    void *out = nullptr;
    uint32_t length = 0;
    r = m_api->getMsg(message, &out, &length, kGetSigned);
    // A success that hands back no buffer still fails, reported with the table's internal-error
    // code.
    if (r != 0 || !out)
        return fail(r ? r : 0xE82A0124);
    // Base64 output is ASCII, so the Latin-1 conversion keeps it exact.
    signature = QString::fromLatin1(
        QByteArray(static_cast<const char *>(out), static_cast<qsizetype>(length)).toBase64());
    return true;
}

QString TDigSign::tableErrorText(uint32_t code)
{
    // Unknown codes give an empty string; this table needs no library, which is why ErrorText
    // falls back to it.
    switch (code) {
    case 0xE82A0101:
        return QStringLiteral("ошибка при распределении памяти");
    case 0xE82A010C:
        return QStringLiteral("выходной буфер слишком мал");
    case 0xE82A0121:
        return QStringLiteral("функции переданы неверные флаги.");
    case 0xE82A0124:
        return QStringLiteral("внутренняя ошибка библиотеки.");
    case 0xE82A0129:
        return QStringLiteral("параметр функции неверен");
    default:
        return {};
    }
}

QString TDigSign::ErrorText(uint32_t code) const
{
    if (m_loaded) {
        void *text = nullptr;
        uint32_t length = 0;
        // The library's own text is preferred; a failed call or a null buffer falls back to the
        // table.
        if (m_api->getErrorInfo(m_session, code, kRussian, &text, &length, kAllocate) == 0 && text)
            return QString::fromUtf8(static_cast<const char *>(text), static_cast<qsizetype>(length));
    }
    return tableErrorText(code);
}

} // namespace velaris
