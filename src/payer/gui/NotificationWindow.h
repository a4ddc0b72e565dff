#pragma once
// TFrmNotificatin ("Формирование уведомления"): how and when the payer was
// notified of the decision on one declaration. The types come from the
// service; "Сформировать" records the notification (AddNotification) and
// prints the notice, which opens in the desktop's viewer.
#include "payer/NotificationPrint.h"

#include <QDialog>

class QComboBox;

namespace velaris {
class TDMTv;
class TServiceClient;
} // namespace velaris

namespace velaris::gui {

class TDateEdit;

class TFrmNotificatin : public QDialog
{
    Q_OBJECT
public:
    // print: the print data of the notice.
    TFrmNotificatin(TDMTv &dm, TServiceClient &service, const QString &declarationId, payer::TNotificationPrintInput print,
                    QWidget *parent = nullptr);

    // Loads the types and shows the window: mrOk when the notification was
    // recorded (and the notice printed), mrNo when the service refused,
    // mrCancel when there is no type to choose or the user left.
    int Execute();

    // Records the notification of a declaration (date "yyyy-MM-dd", type code):
    // false when the service refused, after its error box, except that a
    // declaration notified already fails without one; a result text of the
    // answer is shown as a warning.
    static bool AddNotification(TServiceClient &service, const QString &declarationId, const QString &isoDate,
                                const QString &type);

private:
    bool loadTypes();
    void create();

    TDMTv &m_dm;
    TServiceClient &m_service;
    QString m_declarationId;
    payer::TNotificationPrintInput m_print;
    TDateEdit *m_date = nullptr;
    QComboBox *m_type = nullptr;
};

} // namespace velaris::gui
