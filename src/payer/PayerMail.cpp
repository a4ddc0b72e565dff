/*
 * Hands a mail message to the desktop's mail program and opens folders for the user. Each
 * operation has a replaceable hand-off held in a function-local static. When that static is empty,
 * the default runs: xdg-email for mail and QDesktopServices for folders.
 */
#include "payer/PayerMail.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace velaris::payer {

namespace {

// Created on first use and shared by LaunchMail and SetMailLauncher; an empty function means
// xdg-email is used.
std::function<bool(const TMailItem &)> &launcher()
{
    static std::function<bool(const TMailItem &)> current;
    return current;
}

std::function<bool(const QString &)> &folderOpener()
{
    static std::function<bool(const QString &)> current;
    return current;
}

// xdg-email returns once the mail program has the message; a program that
// keeps the call until its window closes is left running.
constexpr int kMailStartMs = 20000;

bool runXdgEmail(const TMailItem &mail)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty())
        return false;
    // The process is parented to the application so it can outlive this call; it deletes itself
    // once it finishes.
    auto *p = new QProcess(QCoreApplication::instance());
    QObject::connect(p, &QProcess::finished, p, &QObject::deleteLater);
    // Only xdg-email's error output is passed through to this program's stderr.
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(program, XdgEmailArguments(mail));
    if (!p->waitForStarted(kMailStartMs)) {
        p->deleteLater();
        return false;
    }
    if (!p->waitForFinished(kMailStartMs))
        return true;
    // Only a normal exit with code 0 counts as a message handed over; any other outcome makes
    // LaunchMail report false.
    return p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
}

} // namespace

QString MailSubject(const QString &fileName) { return QStringLiteral("Заявление ") + fileName; }

QString MailBody(const QStringList &messages)
{
    QString body;
    for (const QString &m : messages)
        body += u'\n' + m;
    return body;
}

QStringList XdgEmailArguments(const TMailItem &mail)
{
    // For one attachment x.xml the result is: --utf8 --subject S --body B --attach x.xml.
    QStringList args{QStringLiteral("--utf8"), QStringLiteral("--subject"), mail.Subject, QStringLiteral("--body"), mail.Body};
    for (const QString &a : mail.Attachments)
        args << QStringLiteral("--attach") << a;
    return args;
}

bool LaunchMail(const TMailItem &mail) { return launcher() ? launcher()(mail) : runXdgEmail(mail); }

void SetMailLauncher(std::function<bool(const TMailItem &)> l) { launcher() = std::move(l); }

bool OpenFolder(const QString &path)
{
    if (folderOpener())
        return folderOpener()(path);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void SetFolderOpener(std::function<bool(const QString &)> o) { folderOpener() = std::move(o); }

} // namespace velaris::payer
