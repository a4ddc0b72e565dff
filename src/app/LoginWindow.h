#pragma once
// TFrmLogin: "Присоединение к серверу", the name and password of the user.
// It remembers nothing between starts.
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace velaris::gui {

class TFrmLogin : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmLogin(QWidget *parent = nullptr);

    QString userName() const;
    QString password() const;
    void setUserName(const QString &name);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void updateButton();

    QLineEdit *m_name;
    QLineEdit *m_password;
    QPushButton *m_ok;
};

} // namespace velaris::gui
