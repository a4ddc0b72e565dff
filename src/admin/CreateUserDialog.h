#pragma once
// TcreateUser: creates a user, or changes, locks and unlocks one, with the
// functions of the fixed table. Opened by the users list.
#include <QDialog>
#include <QHash>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace velaris {
class TDMTv;
class TServiceClient;
}

namespace velaris::gui {

class TDateEdit;

class TcreateUser : public QDialog
{
    Q_OBJECT
public:
    TcreateUser(TDMTv &dm, TServiceClient &service, QWidget *parent = nullptr);

    // Set by the opener before exec().
    bool EditMode = false;
    QString UserId;                  // the user changed
    QString Status;                  // the row's status in the list
    QString FTableInspection;        // a level-3 caller editing a user of another inspection
    bool FIsSearchSlaveInspection = false;

    bool PasswordChanged() const { return m_passwordChanged; }

    // Prepared before the window appears, so that it never shows half filled.
    void setVisible(bool visible) override;

private:
    void prepare();
    void fillInspectionPicker();
    bool loadUser();
    void SetUserEnabled(bool active);
    void applyInspectionRule();
    void save();
    void changeLock(bool lock);

    TDMTv &m_dm;
    TServiceClient &m_service;
    QHash<QString, QLineEdit *> m_edits;
    QHash<int, QCheckBox *> m_boxes;
    QComboBox *m_inspection;
    QLineEdit *m_password, *m_password2, *m_dateFrom;
    TDateEdit *m_dateTill;
    QPushButton *m_save, *m_lock, *m_unlock, *m_exit;
    bool m_passwordChanged = false;
    bool m_loaded = false;
    bool m_inspectionLocked = false;
    bool m_shown = false;
};

} // namespace velaris::gui
