#pragma once
// The refusal notice of a declaration: the decline document that the service
// keeps (getSignMessage) as the print data of the notice's template.
#include "report/PDFExport.h"

#include <QString>

namespace velaris::report {

inline const QString kDefaultTaxDepartment = QStringLiteral("Инспекция Министерства по налогам и сборам Республики Беларусь");

// The template of a refusal reason: "0" rep12.xml, "1" rep14.xml, "2"
// rep16.xml; empty for any other reason.
QString RefusalTemplate(const QString &reason);

// The request of getSignMessage for a declaration and reason (values escaped).
QString SignMessageRequest(const QString &declarationId, const QString &reason);

// The print data from getSignMessage's answer: every attribute of its
// decline_document, names upper-cased; DECLINE_LONGDATE the decline date
// written out ("15 июля 2016"); decl_date and decline_date as "dd.MM.yyyy";
// a missing tax department named by kDefaultTaxDepartment. False when the
// answer has no decline_document ("Ошибка в методе getSignMessage").
bool RefusalNoticeValues(const QString &answer, TNameValues &values, QString &error);

// The refusal notice of the answer: its print data into the reason's
// template (the reason given, else the answer's decl_reason), written as a new
// PDF in outputFolder and opened when asked. The path, or empty with the
// Russian reason in error (nothing is left on disk then).
QString ExportRefusalNotice(const QString &answer, const QString &reason, const QString &dataFolder,
                            const QString &outputFolder, bool open, QString &error);

} // namespace velaris::report
