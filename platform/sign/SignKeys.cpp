/*
 * Reads the signing configuration and the password file of the non-interactive mode, lists the key
 * files and opens a PKCS#12 key into a KeyMaterial with OpenSSL. readConfig sets autoKey and
 * passwordFile only in non-interactive mode; keyFiles gives the candidates for the dialog; loadKey
 * takes one path and password and sorts the certificates it finds. A certificate whose public key
 * equals the private key becomes an attribute certificate, any other certificate in the key file
 * goes to the chain, and non-matching certificates in the folder are ignored.
 */
#include "SignKeys.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace avcm {

// X509Ptr frees on destruction, so the reference count is raised first; the caller's pointer, such
// as one still held by a stack, stays valid and is released by its own owner. Null gives an empty
// pointer.
X509Ptr upRef(X509 *x)
{
    if (x)
        X509_up_ref(x);
    return X509Ptr(x);
}

// clear alone leaves the characters in the buffer, so OPENSSL_cleanse overwrites them in place
// first.
void wipe(std::string &secret)
{
    if (!secret.empty())
        OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

namespace {

QString libraryFolder()
{
    Dl_info info{};
    // dladdr on AvCmInit's address names the loaded library file, so the folder is the library's
    // and not the program's; if that fails, the current directory is used.
    if (dladdr(reinterpret_cast<void *>(&AvCmInit), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    return QDir::currentPath();
}

std::string pathFrom(const QDir &base, const QString &value)
{
    // A relative value resolves against base, an absolute one stays as it is; cleanPath folds
    // "..", so "../keys" from "/opt/a" gives "/opt/keys".
    return QDir::cleanPath(base.absoluteFilePath(value)).toStdString();
}

} // namespace

AVCM_RESULT readConfig(SignConfig &config)
{
    // Resetting first means a failed read never leaves fields from an earlier call.
    config = {};
    const QString libDir = libraryFolder();
    QString path = qEnvironmentVariable("VELARIS_SIGN_CONFIG");
    const bool named = !path.isEmpty();
    if (!named)
        path = QDir(libDir).absoluteFilePath(QStringLiteral("AvCryptMail.ini"));
    const QFileInfo file(path);
    // Only a file named by the environment must exist; a missing default file means interactive
    // mode with the key folder "keys" next to the library.
    if (!file.exists()) {
        if (named)
            return AVCM_E_CONFIG;
        config.keyFolder = QDir(libDir).absoluteFilePath(QStringLiteral("keys")).toStdString();
        return 0;
    }
    if (!file.isReadable())
        return AVCM_E_CONFIG;
    QSettings ini(file.absoluteFilePath(), QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        return AVCM_E_CONFIG;
    const QDir base = file.absoluteDir();
    const QString folder = ini.value(QStringLiteral("keys/folder")).toString();
    // An empty or absent folder= gives "keys" relative to the configuration file's folder, not the
    // library's.
    config.keyFolder = pathFrom(base, folder.isEmpty() ? QStringLiteral("keys") : folder);
    const QString key = ini.value(QStringLiteral("auto/key")).toString();
    // Signing without a password only where the environment asks for it: a
    // file in the install folder would let every process of the user sign.
    if (!key.isEmpty() && !named)
        return AVCM_E_AUTOCONFIG;
    if (!key.isEmpty()) {
        // The key path resolves against the key folder, unlike password_file, which resolves
        // against the configuration folder.
        config.autoKey = pathFrom(QDir(QString::fromStdString(config.keyFolder)), key);
        const QString pass = ini.value(QStringLiteral("auto/password_file")).toString();
        // A key without password_file is a configuration error; there is no fallback to the
        // dialogs.
        if (pass.isEmpty())
            return AVCM_E_CONFIG;
        config.passwordFile = pathFrom(base, pass);
    }
    return 0;
}

AVCM_RESULT readPasswordFile(const std::string &path, std::string &password)
{
    password.clear();
    // O_NOFOLLOW fails when the last path component is a symbolic link, and every later check uses
    // fstat on this descriptor, so they apply to the very file that is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return AVCM_E_PASSFILE;
    struct stat st{};
    // Any group or other permission bit fails the 077 mask: 0600 and 0400 pass, 0640 fails. The
    // owner must be the effective user, and files above 4096 bytes are refused.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0
        || st.st_size > 4096) {
        ::close(fd);
        return AVCM_E_PASSFILE;
    }
    char buf[4097];
    ssize_t total = 0;
    // Repeats short reads until end of file or 4096 bytes; buf is cleansed on the error path as
    // well.
    while (total < 4096) {
        const ssize_t n = ::read(fd, buf + total, static_cast<size_t>(4096 - total));
        if (n < 0) {
            ::close(fd);
            OPENSSL_cleanse(buf, sizeof buf);
            return AVCM_E_PASSFILE;
        }
        if (n == 0)
            break;
        total += n;
    }
    ::close(fd);
    // The first line is the password.
    ssize_t end = 0;
    // Stops at the first '\n' or '\r', so "secret\r\n" gives "secret"; an empty first line yields
    // an empty password and success.
    while (end < total && buf[end] != '\n' && buf[end] != '\r')
        ++end;
    password.assign(buf, static_cast<size_t>(end));
    OPENSSL_cleanse(buf, sizeof buf);
    return 0;
}

std::vector<std::string> keyFiles(const std::string &folder)
{
    std::vector<std::string> out;
    const QDir dir(QString::fromStdString(folder));
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.p12"), QStringLiteral("*.pfx")},
                                                  QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo &f : files)
        out.push_back(f.absoluteFilePath().toStdString());
    return out;
}

namespace {

// All certificates of a file, PEM (one or more) or DER.
std::vector<X509Ptr> readCertificates(const std::string &path)
{
    std::vector<X509Ptr> out;
    BIO *bio = BIO_new_file(path.c_str(), "rb");
    if (!bio)
        return out;
    // PEM is tried first and every PEM certificate in sequence is kept; only when none was found
    // is the BIO rewound for a single DER certificate. The errors from the failed PEM attempt are
    // cleared below.
    while (X509 *x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr))
        out.emplace_back(x);
    if (out.empty()) {
        (void)BIO_reset(bio);
        if (X509 *x = d2i_X509_bio(bio, nullptr))
            out.emplace_back(x);
    }
    BIO_free(bio);
    ERR_clear_error();
    return out;
}

// X509_cmp compares whole certificates, so two certificates for the same key with different serial
// numbers count as different.
bool sameCertificate(const X509 *a, const X509 *b) { return X509_cmp(a, b) == 0; }

bool forKey(X509 *cert, EVP_PKEY *key)
{
    const EVP_PKEY *pub = X509_get0_pubkey(cert);
    return pub && EVP_PKEY_eq(pub, key) == 1;
}

// Skips the key's own certificate and any already collected, so a certificate present in both the
// key file and the folder appears once.
void addAttrCert(KeyMaterial &km, X509Ptr cert)
{
    if (sameCertificate(cert.get(), km.certificate.get()))
        return;
    for (const X509Ptr &have : km.attrCerts) {
        if (sameCertificate(cert.get(), have.get()))
            return;
    }
    km.attrCerts.push_back(std::move(cert));
}

} // namespace

AVCM_RESULT loadKey(const std::string &path, const std::string &password, const std::string &folder,
                    KeyMaterial &out)
{
    out = {};
    BIO *bio = BIO_new_file(path.c_str(), "rb");
    if (!bio) {
        ERR_clear_error();
        return AVCM_E_NOKEY;
    }
    PKCS12 *p12 = d2i_PKCS12_bio(bio, nullptr);
    BIO_free(bio);
    if (!p12) {
        ERR_clear_error();
        return AVCM_E_BADKEY;
    }
    // Checking the MAC first, with -1 for a zero-terminated password, turns a wrong password into
    // AVCM_E_PASSWORD before parsing; a file without a MAC goes straight to PKCS12_parse.
    if (PKCS12_mac_present(p12) && !PKCS12_verify_mac(p12, password.c_str(), -1)) {
        PKCS12_free(p12);
        ERR_clear_error();
        return AVCM_E_PASSWORD;
    }
    EVP_PKEY *key = nullptr;
    X509 *cert = nullptr;
    STACK_OF(X509) *ca = nullptr;
    const int parsed = PKCS12_parse(p12, password.c_str(), &key, &cert, &ca);
    PKCS12_free(p12);
    if (!parsed || !key || !cert) {
        EVP_PKEY_free(key);
        X509_free(cert);
        sk_X509_pop_free(ca, X509_free);
        ERR_clear_error();
        // A failed parse is reported as a wrong password; a parse that succeeds without a key or
        // certificate means a bad key file.
        return parsed ? AVCM_E_BADKEY : AVCM_E_PASSWORD;
    }
    out.key.reset(key);
    out.certificate.reset(cert);
    // The file's own certificate must carry this key; otherwise out is emptied again, so no
    // partial material is left.
    if (!forKey(cert, key)) {
        sk_X509_pop_free(ca, X509_free);
        out = {};
        return AVCM_E_CERTKEY;
    }
    for (int i = 0; ca && i < sk_X509_num(ca); ++i) {
        // The stack keeps its own reference, released by sk_X509_pop_free, so each certificate
        // moved into out is up-referenced first.
        X509Ptr c = upRef(sk_X509_value(ca, i));
        if (forKey(c.get(), key))
            addAttrCert(out, std::move(c));
        else
            out.chain.push_back(std::move(c));
    }
    sk_X509_pop_free(ca, X509_free);

    // Attribute certificates issued later for the same key are dropped into the folder.
    const QDir dir(QString::fromStdString(folder));
    const QFileInfoList files = dir.entryInfoList(
        {QStringLiteral("*.crt"), QStringLiteral("*.cer"), QStringLiteral("*.pem")}, QDir::Files | QDir::Readable,
        QDir::Name);
    for (const QFileInfo &f : files) {
        for (X509Ptr &c : readCertificates(f.absoluteFilePath().toStdString())) {
            if (forKey(c.get(), key))
                addAttrCert(out, std::move(c));
        }
    }
    // Clears whatever the folder scan and comparisons left in the queue, so later OpenSSL calls do
    // not report it.
    ERR_clear_error();
    return 0;
}

} // namespace avcm
