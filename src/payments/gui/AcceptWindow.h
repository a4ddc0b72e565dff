#pragma once
// TFrmAccept ("Акцептирование завления"): the inspector's acceptance of one
// declaration. The payer's payment documents (search panel, main payments
// and penalties), the payments linked to the declaration, the six totals and
// leftovers, the commands that link a payment, change a linked sum and
// remove a link, and "Утвердить", which signs the acceptance and sends it.
#include <QDialog>

#include <functional>

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QTabBar;
class QTableView;

namespace velaris {
class TDMTv;
class TLStrItem;
class TServiceClient;
}

namespace velaris::gui {

class TGridController;

class TFrmAccept : public QDialog
{
    Q_OBJECT
public:
    TFrmAccept(TDMTv &dm, TServiceClient &service, QWidget *parent = nullptr);
    ~TFrmAccept() override;

    QString DeclarationId;
    QString PayerUnp;
    QString PresentType;      // "1": the declaration itself is signed
    // "BYN" or "BYR": the currency labels; the service's answer of the totals confirms it.
    void SetDeclarationCurrency(const QString &currency);
    QString DeclarationCurrency() const { return m_currency; }

    // The six totals of getPaymentInfo.
    double NdsSumAll = 0, NdsSumAccepted = 0, NdsSumLeft = 0;
    double ExciseSumAll = 0, ExciseSumAccepted = 0, ExciseSumLeft = 0;
    // The inspector's name and post the service answered the acceptance with.
    QString InspectorName, InspectorPost;
    // The main list's row of the declaration is read again after the acceptance.
    std::function<void(const QString &id)> RefreshSearchRow;

    // The window's steps, in the order the show runs them.
    void LoadPaymentDocs();
    void LoadLinkedPayments();
    void LoadPaymentInfo();
    bool CheckPaymentAccount();
    void UpdatePaymentButtons();

    // The commands.
    void AttachPayment();
    void ChangeSum();
    void RemoveLink();
    void RefreshPayments();
    void ClearSearch();
    void AcceptButtonClick();
    void ShowPaymentPurpose();

    TGridController *PaymentDocsGrid() const { return m_docsCtl; }
    TGridController *LinkedGrid() const { return m_linksCtl; }

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    // The value of a field in the current row of a grid; empty without one.
    QString currentValue(TGridController *grid, const QString &field) const;
    bool hasRows(TGridController *grid) const;
    void reloadAll();
    void paymentDocRowChanged();
    void linkRowChanged();
    QString params(const QList<std::pair<QString, QString>> &elements) const;

    TDMTv &m_dm;
    TServiceClient &m_service;
    QString m_currency = QStringLiteral("BYN");
    QWidget *m_searchPanel;
    QCheckBox *m_predecessor;
    QTabBar *m_tabs;
    QTableView *m_docs, *m_links;
    TGridController *m_docsCtl, *m_linksCtl;
    TLStrItem *m_docsTable = nullptr; // none while the grid is empty
    TLStrItem *m_linksTable = nullptr;
    QPushButton *m_attach, *m_change, *m_delete, *m_accept;
    QList<QLabel *> m_totals;         // the six values, in the order of getPaymentInfo
    QList<QLabel *> m_currencyLabels;
    QAction *m_purposeAction = nullptr;
};

} // namespace velaris::gui
