#pragma once
// TFrmUserSrch ("Пользователи"): an administrator finds users and opens them
// in TcreateUser to create, change, lock, unlock or delete them.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableView;

namespace velaris {
class TDMTv;
class TServiceClient;
}

namespace velaris::gui {

class TGridController;

class TFrmUserSrch : public QDialog
{
    Q_OBJECT
public:
    TFrmUserSrch(TDMTv &dm, TServiceClient &service, QWidget *parent = nullptr);
    ~TFrmUserSrch() override;

    void Search();
    void ClearCriteria();
    void CreateUser();
    void EditUser();
    void DeleteUser();
    TGridController *grid() const { return m_grid; }
    // The search document the last search sent.
    QString lastSearchDocument() const { return m_lastSearch; }

private:
    QString searchDocument() const;
    QString currentValue(const QString &field) const;
    void updateButtons();

    TDMTv &m_dm;
    TServiceClient &m_service;
    QComboBox *m_inspection, *m_status, *m_codeType;
    QCheckBox *m_slaves, *m_deleteAdvise;
    QTableView *m_view;
    TGridController *m_grid;
    QPushButton *m_edit, *m_delete;
    QString m_lastSearch;
};

} // namespace velaris::gui
