#pragma once
// Key material of a session: the private key from a PKCS#12 file, its own
// certificate, the certificates of its authority chain and the attribute
// certificates issued for the same key.
#include "AvCryptMail.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace avcm {

struct X509Free {
    void operator()(X509 *x) const { X509_free(x); }
};
struct PkeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

X509Ptr upRef(X509 *x);

struct KeyMaterial {
    PkeyPtr key;
    X509Ptr certificate;              // the key's own certificate
    std::vector<X509Ptr> chain;       // authority certificates from the key file
    std::vector<X509Ptr> attrCerts;   // further certificates for the same key
};

// Where the keys are and whether to ask for them.
struct SignConfig {
    std::string keyFolder;
    std::string autoKey;          // non-empty: non-interactive mode
    std::string passwordFile;
};

// Reads the configuration; AVCM_E_CONFIG when the file named by the environment
// cannot be read. A missing file next to the library means the defaults; an
// [auto] section in that file gives AVCM_E_AUTOCONFIG.
AVCM_RESULT readConfig(SignConfig &config);

// Reads the password of the non-interactive mode. The file must be a regular
// file of the current user that nobody else may read (AVCM_E_PASSFILE).
AVCM_RESULT readPasswordFile(const std::string &path, std::string &password);

// The key files of the folder (*.p12, *.pfx), sorted by name; full paths.
std::vector<std::string> keyFiles(const std::string &folder);

// Opens a key file with its password and gathers the certificates that belong
// to the key: those in the file and those in *.crt, *.cer, *.pem files of folder.
AVCM_RESULT loadKey(const std::string &path, const std::string &password, const std::string &folder,
                    KeyMaterial &out);

// Wipes a string that held a secret.
void wipe(std::string &secret);

} // namespace avcm
