#pragma once
// The service calls of the declaration window and the main list that open,
// re-read and re-assign one declaration, and the inspection look-ups they use.
// Each returns the call status of the convention (5 success, 1 unreachable,
// 2 failed, 3 error_msg) and leaves the messages to the caller where the
// caller shows them its own way.
#include <QString>
#include <QStringList>

namespace velaris {

class TServiceClient;
class TXmlItem;

// loadFromDBById with document kind 1: the text of the answer's "document"
// element is the declaration, "status" its status. The answer also lands in
// answerSlot when one is given. No box is shown: error holds the text of 1, 2 and 3.
struct TLoadedDeclaration {
    int status = 0;
    QString document;
    QString declarationStatus;
    QString rowVersion; // handed back with the next change, so that one made meanwhile is not overwritten
    QString error;
    QString answerText;
};
TLoadedDeclaration LoadDeclarationById(TServiceClient &client, const QString &userId, const QString &id);

// The parameters of saveDeclaration: the user, save_with_errors "1" or "0",
// the user's inspection and, for a stored declaration, the row_version it was read at.
QString SaveDeclarationParams(const QString &userId, bool withErrors, const QString &codeInspection, const QString &rowVersion);
// The document of changeDeclaration: root DECLARATION with ID and those of
// the (name, value) pairs that have a value, in their order.
QString ChangeDeclarationDocument(const QString &id, const QList<std::pair<QString, QString>> &values);
// The logic_msg elements of an answer: their messages, and whether one of
// them is marked critical (is_critical "1"), which no save overrides.
struct TLogicMessages {
    QStringList messages;
    bool critical = false;
};
TLogicMessages LogicMessagesOf(const TXmlItem &answer);

// Makes a declaration the working one of the district (modifyAcceptedDocument
// with "<search/>" and the params document; further: more parameter elements,
// as text). An error_msg is shown in an error box; on success *workId is the
// answer's declaration_id (the declaration now in work), when it has one.
int SetWorkStatus(TServiceClient &client, const QString &userId, const QString &id, QString *workId,
                  const QString &further = {});

// The name of an inspection (getInspectionNameByCode). An empty answer shows
// "Не найдено наименование для ИМНС с кодом " + code in an error box; an
// unreachable service "Ошибка соединения с сервером".
QString GetNameInspection(TServiceClient &client, const QString &code, int *status = nullptr);

// The codes of the inspections below one (getInspections with SLAVE_INSPECTIONS),
// appended to codes; the call status.
int GetSearchSlaveInspections(TServiceClient &client, const QString &code, QStringList *codes);

} // namespace velaris
