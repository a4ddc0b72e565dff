#pragma once
// The body of the refusal document: the declaration's identifying values as
// the writer writes them, and the refusal's own values, escaped the standard
// way, as the document is signed.
#include <QString>

namespace velaris {

class TMnsObject;

// What the refusal document takes from the window and the service: the
// caller looks the names up.
struct TDeclineInfo {
    QString codeInspection;      // the user's inspection
    QString nameInspectionObl;   // name of the regional inspection (code's first character + "00")
    QString nameMns;             // name of "001"
    QString inspectorName;
    QString message;             // the refusal text; CR LF kept as line breaks
};

class TRefusalWriter
{
public:
    // A decline_document for every declaration under object, appended to out.
    static void Write(QString &out, const TMnsObject &object, bool withKeys, const QString &date,
                      const TDeclineInfo &info);
};

} // namespace velaris
