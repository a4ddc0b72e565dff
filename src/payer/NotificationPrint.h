#pragma once
// The payer notification: the print data of a declaration's notice (the
// name/value list of the template "uvedomlenie.xml") and its PDF.
#include "report/PDFExport.h"

#include <QDate>
#include <QString>

#include <functional>

namespace velaris::payer {

inline const QString kNotificationTemplate = QStringLiteral("uvedomlenie.xml");

struct TNotificationPrintInput {
    // The declaration's field by its control name (DOCUMENT_NUMBER, P1_BUYER_INN, ...).
    std::function<QString(const QString &name)> Field;
    QString InspectionName;
    QString InspectionCode;
    // ACCEPT_DATE of the declaration's row in the main list (empty without one).
    QString AcceptDate;
    QDate Today = QDate::currentDate();
};

// DATA_FORM, DOCUMENT_NUMBER, P1_BUYER_INN, P1_02_BUYER_NAME, P1_REG_DATE,
// INSPECTION_NAME, P2_REG_NUM, P2_REG_DATE, INSP_ACCEPT_DATE,
// P2_NDS_TOTAL_SUM, P2_EXCISE_TOTAL_SUM, P2_INSPECTOR_NAME,
// P2_INSPECTOR_POST, INSP_ACCEPT_DATE_1, in this order. Dates as shown
// ("dd.MM.yyyy") whatever form they came in.
report::TNameValues NotificationValues(const TNotificationPrintInput &in);

// The notice written as a new PDF in outputFolder and opened when asked: the
// path, or empty with the Russian reason in error (nothing is left on disk).
QString ExportNotification(const report::TNameValues &values, const QString &dataFolder, const QString &outputFolder,
                           bool open, QString &error);

} // namespace velaris::payer
