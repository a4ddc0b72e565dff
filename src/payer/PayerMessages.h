#pragma once
// The requests and answers of the service between the inspectors and the
// payers: notification types and notifications, messages to the payers'
// cabinets, the formalized-message book and the register of taxpayers.
// Texts the user typed are escaped into the requests.
#include <QList>
#include <QPair>
#include <QString>

namespace velaris::payer {

// The XML declaration the requests of these operations begin with.
inline const QString kRequestDeclaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>");

// --- notifications
// The types of getNotificationCl's answer: every child of every top-level
// result element (its name in any letter case) with its code and name; a
// child without a code is no type.
QList<QPair<QString, QString>> NotificationTypes(const QString &answer);
// The item of a type as the window lists it: code, "-", name.
QString NotificationItem(const QString &code, const QString &name);
// The code of an item: its text before the first "-".
QString NotificationCode(const QString &item);
// addNotification's request: the declaration, the date ("yyyy-MM-dd") and the type.
QString NotificationRequest(const QString &declarationId, const QString &isoDate, const QString &type);
// The error of addNotification that the window does not show: the payer was notified already.
inline const QString kAlreadyNotified = QStringLiteral("Для данного заявления уже установлен способ уведомления");
// The text of the answer's top-level result (its own text, not its elements').
QString ResultText(const QString &answer);

// --- messages to the payer's cabinet
// The text as it is sent and checked: blanks at either end dropped, so that a
// message of blanks is no message.
QString MessageText(const QString &typed);
QString SendMessageRequest(const QString &unp, const QString &message);

// --- the formalized-message book
struct TFormalizedMessage {
    QString RowNum;       // the position in the answer, from 1
    QString Id;
    QString MessageText;
    QString CreationDate;
    QString UserId;
    QString CodeInspection;
};
// The rows of returnFormalizedMessage's answer: every child of every
// top-level result element, its fields from the attributes of the same name
// in lower case (empty when missing).
QList<TFormalizedMessage> FormalizedMessages(const QString &answer);
QString ReturnFormalizedMessageRequest(const QString &userId);
QString AddFormalizedMessageRequest(const QString &text, const QString &codeInspection, const QString &userId);
QString DeleteFormalizedMessageRequest(const QString &id);

// --- the register of taxpayers
struct TTaxpayer {
    QString Unp;        // cunp
    QString Name;       // vnaimp
    QString Address;    // vpadres
    QString Inspection; // nmns
};
// searchJurreestr's search document by UNP, and its parameters.
QString RegisterSearchByUnp(const QString &unp);
QString RegisterParams(const QString &userId);
// The payers of the answer, in its order.
QList<TTaxpayer> Taxpayers(const QString &answer);

} // namespace velaris::payer
