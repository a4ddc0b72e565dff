#pragma once
// TFrmUpdatePayments ("Обновление платежей из РН"): asks the server to
// refresh a payer's payments of one year.
#include <QDialog>

class QLineEdit;

namespace velaris {
class TServiceClient;
}

namespace velaris::gui {

class TFrmUpdatePayments : public QDialog
{
    Q_OBJECT
public:
    TFrmUpdatePayments(TServiceClient &service, const QString &userId, QWidget *parent = nullptr);
    // The payer; locked when the acceptance window opens the dialog for its declaration.
    void SetUnp(const QString &unp, bool locked);
    // "Обновить": the checks, then updatePayments.
    void UpdateClicked();

private:
    TServiceClient &m_service;
    QString m_userId;
    QLineEdit *m_year, *m_unp;
};

} // namespace velaris::gui
