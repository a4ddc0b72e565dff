#pragma once
// The signature keys of the users. A key is registered by the SHA-256 of its
// SubjectPublicKeyInfo, so that every certificate issued for it (the key's own
// and each attribute certificate) signs as that user.
#include <QString>
#include <optional>

namespace velaris::server {

// The schema step that brings the registrations from certificates to keys.
// Registrations by certificate cannot be carried over (the certificates are not
// kept): they are dropped and their users registered again from their files.
void migrateToSignatureKeys();

// The user a key is registered for.
std::optional<qint64> userOfKey(const QString &keyHash);
// Registers a key for a user; false (nothing changed) when another user has it.
bool registerKey(qint64 userId, const QString &keyHash, const QString &subject, const QString &notAfter);
// Removes a user's registration of a key; false when the user had none.
bool unregisterKey(qint64 userId, const QString &keyHash);

} // namespace velaris::server
