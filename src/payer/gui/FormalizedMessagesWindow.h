#pragma once
// The formalized-message book of the inspection: TClMessages
// ("Справочник формализованных сообщений") to add and delete texts, and
// TFrmListMessage ("Список формализованных сообщений") to pick one for a
// message to a payer. An empty book is shown as an empty list.
#include "payer/PayerMessages.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class QTableWidget;

namespace velaris {
class TDMTv;
class TServiceClient;
} // namespace velaris

namespace velaris::gui {

// The list of both windows: the book as the service has it, one row a message.
class TFormalizedMessageList : public QObject
{
    Q_OBJECT
public:
    TFormalizedMessageList(TDMTv &dm, TServiceClient &service, QTableWidget *grid);
    // Reads the book anew (returnFormalizedMessage); false after the error box.
    bool Load();
    const QList<payer::TFormalizedMessage> &Messages() const { return m_messages; }
    // The message of the current row; null when there is none.
    const payer::TFormalizedMessage *Current() const;
    void SelectRow(int row);

Q_SIGNALS:
    void loaded();

private:
    TDMTv &m_dm;
    TServiceClient &m_service;
    QTableWidget *m_grid;
    QList<payer::TFormalizedMessage> m_messages;
};

class TClMessages : public QDialog
{
    Q_OBJECT
public:
    TClMessages(TDMTv &dm, TServiceClient &service, QWidget *parent = nullptr);
    // Loads the book and shows the window; mrNo when the book could not be read.
    int Execute();
    TFormalizedMessageList &List() { return *m_list; }

    // "Добавить": the typed text (blanks at either end dropped) into the book.
    void AddA();
    // "Удалить": the current row's message out of the book.
    void DeleteA();

private:
    void updateButtons();

    TDMTv &m_dm;
    TServiceClient &m_service;
    QLineEdit *m_text = nullptr;
    QTableWidget *m_grid = nullptr;
    QPushButton *m_delete = nullptr;
    TFormalizedMessageList *m_list = nullptr;
};

class TFrmListMessage : public QDialog
{
    Q_OBJECT
public:
    TFrmListMessage(TDMTv &dm, TServiceClient &service, QWidget *parent = nullptr);
    // Loads the book and shows it: mrOk with Chosen() set when a message was
    // picked ("Выбрать" or a double click), mrNo when the book could not be read.
    int Execute();
    QString Chosen() const { return m_chosen; }

private:
    void choose();

    QTableWidget *m_grid = nullptr;
    QPushButton *m_select = nullptr;
    TFormalizedMessageList *m_list = nullptr;
    QString m_chosen;
};

} // namespace velaris::gui
