#pragma once
// TFrmSendMess ("Отправка сообщений плательщику"): a message to a payer's
// personal cabinet. Bound to a declaration, the payer is the declaration's
// and cannot be changed; free, the payer is found by UNP in the register of
// taxpayers (searchJurreestr). The text is typed or picked from the
// formalized-message book.
#include "payer/PayerMessages.h"

#include <QDialog>

#include <functional>

class QAction;
class QLineEdit;
class QPlainTextEdit;

namespace velaris {
class TDMTv;
class TServiceClient;
} // namespace velaris

namespace velaris::gui {

class TFrmSendMess : public QDialog
{
    Q_OBJECT
public:
    TFrmSendMess(TDMTv &dm, TServiceClient &service, QWidget *parent = nullptr);

    // Bound to a declaration: its payer, read-only; the inspection is the user's.
    void BindToPayer(const QString &unp, const QString &name, const QString &address);
    // Picks a payer from the register's window when the search runs with an
    // empty number; unset, the user is asked for a number.
    std::function<bool(payer::TTaxpayer &chosen)> PickFromRegister;

    // Shows the window: mrOk when the message was sent, else mrCancel.
    int Execute();

    // The search button inside the number: the payer of that number, or the register's pick.
    void SearchA();
    void ClearPayer();
    // "Выбрать из справочника": a formalized message replaces the text.
    void ChooseFromBookA();
    // "Отправить".
    void SendA();

private:
    void showPayer(const payer::TTaxpayer &p);

    TDMTv &m_dm;
    TServiceClient &m_service;
    QLineEdit *m_unp = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_address = nullptr;
    QLineEdit *m_inspection = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QAction *m_search = nullptr;
    QAction *m_clear = nullptr;
};

} // namespace velaris::gui
