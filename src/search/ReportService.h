#pragma once
// The web report editor reached from the main window: its liveness check and
// the address the inspector's browser opens.
#include <QString>

namespace velaris {

struct TReportPing {
    bool online = false; // status 200 and the body "Service online"
    long httpStatus = 0;
    QString error;       // the transport's text when no answer came
};

// GET base + "InspectorLogin/ping/" (connect time-out 10 s, certificates checked;
// caFile: an own list of authorities, empty for the system's).
TReportPing PingReportService(const QString &baseUrl, const QString &caFile = {});
// base + "InspectorLogin/get/" + the user id (percent-encoded).
QString ReportEditorAddress(const QString &baseUrl, const QString &userId);

} // namespace velaris
