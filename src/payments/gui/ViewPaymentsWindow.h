#pragma once
// TFrmViewPayments ("Прикрепленные платежи"): the payments linked to one
// declaration, read only, from the main list's "Просмотр платежей" and the
// declaration window's "Платежи".
#include <QDialog>

class QTableView;

namespace velaris {
class TDMTv;
class TServiceClient;
}

namespace velaris::gui {

class TGridController;

class TFrmViewPayments : public QDialog
{
    Q_OBJECT
public:
    TFrmViewPayments(TDMTv &dm, TServiceClient &service, QWidget *parent = nullptr);

    QString DeclarationId;
    // Fills the table paydeclmd from getAllPaymentsToDeclaration; false (after
    // the message) when there is nothing to show.
    bool LoadPayments();
    // LoadPayments, then the window modally.
    int exec() override;
    TGridController *Grid() const { return m_controller; }

private:
    TDMTv &m_dm;
    TServiceClient &m_service;
    QTableView *m_grid;
    TGridController *m_controller;
};

// Both ways to the window: HasLinkedPayments first, "Нет прикрепленных
// платежей" when there are none; nothing more after a failure, whose error
// the call has shown.
void ShowLinkedPayments(TDMTv &dm, TServiceClient &service, const QString &declarationId, QWidget *parent);

} // namespace velaris::gui
