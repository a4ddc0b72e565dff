#pragma once
// The payer's declaration handed to the desktop's mail program: its file and
// its print output attached to a new message (xdg-email), or, where no mail
// program is set up, the folder with the two files opened for the user.
//
//   TMailItem mail{MailSubject(name), MailBody(messages), {xmlPath, pdfPath}};
//   if (!LaunchMail(mail))
//       OpenFolder(folder);
//
// Both hand-offs are replaceable: tests record what would be started.
#include <QString>
#include <QStringList>

#include <functional>

namespace velaris::payer {

struct TMailItem {
    QString Subject;
    QString Body;
    QStringList Attachments; // absolute paths
};

// "Заявление " + the file name.
QString MailSubject(const QString &fileName);
// The logic messages, each on a line of its own.
QString MailBody(const QStringList &messages);
// The arguments of xdg-email for the message.
QStringList XdgEmailArguments(const TMailItem &mail);

// Hands the message to the desktop's mail program; false when there is none
// (no xdg-email, or it found no mail program set up).
bool LaunchMail(const TMailItem &mail);
// Replaces the launcher (tests record the message); an empty function
// restores xdg-email.
void SetMailLauncher(std::function<bool(const TMailItem &)> launcher);

// Opens a folder in the desktop's file manager; replaceable in the same way.
bool OpenFolder(const QString &path);
void SetFolderOpener(std::function<bool(const QString &)> opener);

} // namespace velaris::payer
