#pragma once
// Program versions as four numbers ("4.0.10.0"). Texts never decide which of
// two versions is newer: "4.0.10.0" is newer than "4.0.9.999" although it
// sorts before it.
#include <QString>

#include <array>
#include <optional>

namespace velaris {

using TVersion = std::array<quint32, 4>;

// One to four dot-separated decimal parts, missing parts 0; nullopt for
// anything else (an empty part, a sign, a letter, a part above 999999999).
std::optional<TVersion> ParseVersion(const QString &text);
// "a.b.c.d".
QString VersionToText(const TVersion &v);
// Negative, zero or positive as a is older than, the same as or newer than b.
int CompareVersions(const TVersion &a, const TVersion &b);

// The version as the update check sends it: each of the four parts
// left-padded with "0" to five digits, joined without separators
// (4.0.1.79 gives 00004000000000100079); empty when the version is not one.
QString UpdateVersionText(const QString &version);
// The inverse for a text of exactly twenty digits; nullopt for any other text.
std::optional<TVersion> ParseUpdateVersionText(const QString &text);

} // namespace velaris
