#pragma once
// TfChPsw ("Изменение пароля"): the signed-in user changes the own password,
// from "Файл" - "Изменить пароль" and, for a password the server handed out,
// right after sign-in.
#include <QDialog>

class QLabel;
class QLineEdit;

namespace velaris {
class TServiceClient;
}

namespace velaris::gui {

class TfChPsw : public QDialog
{
    Q_OBJECT
public:
    TfChPsw(TServiceClient &service, QWidget *parent = nullptr);
    // When set, the window says why it opened before anything else works.
    void setFirstSignIn(bool on);

private:
    void change();
    void updateStrength();

    TServiceClient &m_service;
    QLineEdit *m_old, *m_new, *m_new2;
    QLabel *m_strength, *m_reason;
};

} // namespace velaris::gui
