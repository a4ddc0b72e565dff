#pragma once
// The print data of a declaration: the model's print tables with the values
// the printed form adds (dates split, the window's sums, the registering
// body, the version reason sentence, check marks, the payer mode's control
// value and file name, the QR code's text), and the goods of a price-increase
// correction reduced to the items whose price went up.
#include "declaration/PrintTable.h"
#include "report/PDFExport.h"

#include <QMap>
#include <QString>

namespace velaris::report {

inline const QString kDeclarationTemplate = QStringLiteral("report.xml");

struct TDeclarationPrintInput {
    // NDS_DECLARATION, NDS_DECLARATION_ITEM, NDS_DECLARATION_ADD of the model.
    TPrintTables Tables;
    // The window's sum fields by name: P2_NDS_TOTAL_SUM, P2_EXCISE_TOTAL_SUM, Sum_6, Sum_15, Sum_19, Sum_20.
    QMap<QString, QString> Sums;
    bool PayerMode = false;
    // The mode for the declarations of the other EAEU states, and the source country of such a declaration.
    bool OtherStatesMode = false;
    QString SourceCountryName;
    // The registering body of the settings (payer mode).
    QString SettingsRegOrganName;
    QString CurrencyName;
    QString BossName;
    QString BossPost;
    // Payer mode: whether the declaration passed the client checks, and its file's name.
    bool PassedControl = false;
    QString FileName;
    // The control sum as shown (digits grouped); goes into the QR code, and
    // in the payer mode onto the form when the declaration passed.
    QString ControlSum;
};

TDeclarationDatasets BuildDeclarationPrint(const TDeclarationPrintInput &in);

// The month ("1", "01" ... "12") in the prepositional case ("январе"); empty for anything else.
QString MonthPrepositional(const QString &month);
// The sentence of the version reason ("4", "5", "6"; empty for the others), from the fields' values.
QString VersionReasonText(const QString &reason, const QMap<QString, QString> &fields);
// The text of the QR code: number, date, payer number and control sum.
QString DeclarationQrText(const QString &number, const QString &date, const QString &payer, const QString &controlSum);

} // namespace velaris::report
