#pragma once
// Sessions: a random 256-bit token handed to the client as a cookie; the
// database keeps only its SHA-256, so a copy of the database opens nothing.
#include <QString>
#include <optional>

namespace velaris::server {

inline constexpr const char *kSessionCookie = "VELARIS_SESSION";

// Lifetime in seconds (sliding: each use in the second half renews it).
void setSessionLifetime(qint64 seconds);
QString openSession(qint64 userId);
std::optional<qint64> sessionUserId(const QString &token);
QString hashToken(const QString &token);
// Takes the session token from a Cookie header value.
QString tokenFromCookieHeader(const QString &cookieHeader);

} // namespace velaris::server
