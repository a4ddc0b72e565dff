#pragma once
// Sessions: a random 256-bit token handed to the client as a cookie; the
// database keeps only its SHA-256, so a copy of the database opens nothing.
#include "storage/UserStore.h"

#include <QString>
#include <optional>

namespace velaris::server {

inline constexpr const char *kSessionCookie = "VELARIS_SESSION";

// Lifetimes in seconds: idle (sliding: each use in the second half renews
// it) and absolute (from the sign-in; no use extends it, and a restart of the
// server keeps a session only within it).
void setSessionLifetime(qint64 idleSeconds, qint64 maxSeconds);
// A full session; codeInspection is the inspection chosen at a key sign-in.
QString openSession(qint64 userId, const QString &codeInspection = {});
// Any session (a key-pending one lives only minutes).
QString openSession(const SessionRow &session, qint64 lifetimeSeconds);
std::optional<SessionRow> findSession(const QString &token);
// The user of a full session (a key-pending one does not count).
std::optional<qint64> sessionUserId(const QString &token);
void closeSession(const QString &token);
QString hashToken(const QString &token);
// Takes the session token from a Cookie header value.
QString tokenFromCookieHeader(const QString &cookieHeader);

} // namespace velaris::server
