#pragma once
// Where printed files go and how they are opened.
#include <QString>

#include <functional>

namespace velaris::report {

// Creates a new empty file "stem.pdf", else "stem1.pdf", "stem2.pdf", ... in
// the folder, each name taken only when no file has it (created exclusively,
// so a file of someone else's is never written over). The path, or empty with
// the reason in error.
QString CreateOutputFile(const QString &folder, QString &error, const QString &stem = QStringLiteral("doc"),
                         const QString &extension = QStringLiteral(".pdf"));

// Opens a PDF for the user, by default in the desktop's viewer (QDesktopServices).
bool OpenPdf(const QString &path);
// Replaces the opener (tests record the path instead of starting a viewer);
// an empty function restores the desktop's one.
void SetPdfOpener(std::function<bool(const QString &path)> opener);

} // namespace velaris::report
