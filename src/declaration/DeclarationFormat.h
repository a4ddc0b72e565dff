#pragma once
// The declaration as a document: the texts written for the service and for
// local files, format marks and the version reason read from the writer's
// output, the conversion of older documents, local file names and the control
// sum shown for a file.
#include <QByteArray>
#include <QString>

#include <cstdint>

namespace velaris {

class TCRC32;
class TMemTable;
class TMnsObject;

namespace decl {

inline const QString kFormatVersion = QStringLiteral("2.1.0.0");
inline const QString kOldFormatVersion = QStringLiteral("1.0.0.26");
inline const QString kXmlProlog = QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>");

// The declaration for the service: the prolog and the writer's output with keys and links.
QString ServiceText(const TMnsObject &root);
// A local file's bytes: the writer's output without keys and links, read into a
// document whose encoding becomes UTF-8, serialised.
QByteArray LocalFileBytes(const TMnsObject &root);

// The format mark a declaration opened from a file shows: "1.0.0.26" when the
// 21 characters after "format_version" hold it, otherwise "2.1.0.0".
QString FormatMarkOf(const QString &writerOutput);
// The version reason the window selects: "5", "6" or "4" when the writer's
// output has version_reason_id with that value (with or without blanks around
// "="), in that order; otherwise "1".
QString VersionReasonOf(const QString &writerOutput);
// Sets format_version and version_reason_id of an opened declaration as the
// window does when it shows one (fromFile: opened from a file, or payer mode).
void ApplyShownMarks(TMnsObject &root, bool fromFile);

// Older documents: transport documents carried on the goods item move into a
// transdocs child; section 3 values and specifications on registry_document
// move into a new sect_3. True when the document changed. Throws TXmlError for
// bytes that are not well-formed.
bool ConvertOlderDocument(const QByteArray &bytes, QByteArray *converted);

// The file name proposed for a declaration: buyer's number, document number
// and date joined by "_", each cleaned of the characters a file name must not
// carry, with ".xml".
QString LocalFileName(const QString &buyerInn, const QString &documentNumber, const QString &regDate);
// A part of a file name with / \ : * ? " < > | + and "." made "_".
QString CleanFileNamePart(const QString &part);
// The name with its extension set to ".xml".
QString WithXmlExtension(const QString &fileName);

// The control sum's digits: the value in decimal, "0" appended on the right up to 10 digits.
QString ControlSumDigits(uint32_t value);
// Digits grouped in threes from the right with blanks ("2 345 072 345").
QString GroupControlSum(const QString &digits);
// The sum of a declaration as the window shows it, from its local file bytes.
QString ControlSumText(const TCRC32 &crc, const TMnsObject &root);

// Opens a declaration file as the payer mode does: older shapes converted, the
// root emptied and rebuilt from document 15, the file read into it and the
// shown marks applied. False with a Russian message in *error.
bool OpenDeclarationFile(const QString &path, TMnsObject &root, QString *error);

// The descriptor shipped with the program ("descr_15.stbl" in the data folder
// beside the executable); TTableError when it cannot be read.
void LoadShippedDescriptor(const QString &programFolder, TMemTable &table);

} // namespace decl
} // namespace velaris
