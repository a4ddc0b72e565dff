#pragma once
// TfrmAudit: the audit log ("Просмотр логов аудита"), and the same window
// switched once to the zero-period differences ("Расхождение с 0-периодом в
// РН") by SetZeroMode.
#include <QDialog>
#include <QHash>

class QComboBox;
class QFormLayout;
class QLabel;
class QPushButton;
class QTableView;
class QWidget;

namespace velaris {
class TDMTv;
class TServiceClient;
}

namespace velaris::gui {

class TGridController;

class TfrmAudit : public QDialog
{
    Q_OBJECT
public:
    TfrmAudit(TDMTv &dm, TServiceClient &service, QWidget *parent = nullptr);

    bool AuditMode() const { return m_auditMode; }
    QString UsersInspection() const { return m_usersInspection; }
    void SetZeroMode();
    // The users of an inspection into "user_insp"; false after a message.
    bool LoadAuditUsers(const QString &inspectionCode);
    bool LoadActions();
    void Search();
    void Clear();
    TGridController *grid() const { return m_grid; }
    QString lastSearchDocument() const { return m_lastSearch; }

    // Prepared before the window appears, so that it never shows half filled.
    void setVisible(bool visible) override;

private:
    void prepare();
    void exportPrimary();
    void exportWord();
    void fillPicker(QComboBox *picker, const QString &table, const QString &textField, const QString &valueField);
    QString searchDocument() const;

    TDMTv &m_dm;
    TServiceClient &m_service;
    bool m_auditMode = true;
    bool m_shown = false;
    QString m_usersInspection;
    QWidget *m_panel;
    QFormLayout *m_form;
    QComboBox *m_inspection;
    QLabel *m_inspectionLabel;
    QPushButton *m_primaryExport, *m_word;
    QTableView *m_view;
    TGridController *m_grid;
    QString m_lastSearch;
};

} // namespace velaris::gui
