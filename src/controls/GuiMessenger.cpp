/*
 * Implements the program's messenger with Qt message boxes and the wait window. Each public call
 * goes through onUiThread, so a worker thread blocks until the user-interface thread has shown the
 * box and got its answer. buildDialog turns a message kind and a button set into a QMessageBox
 * whose buttons carry their modal result in a "modalResult" property, and showOnUiThread reads
 * that property back from the clicked button. The constructor registers the object as the
 * messenger, and the destructor unregisters it only if it is still the registered one.
 */
#include "controls/GuiMessenger.h"

#include "controls/BusyCall.h"
#include "controls/WaitWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

namespace velaris::gui {

namespace {

const char *buttonObjectName(TMsgButton b)
{
    switch (b) {
    case mbYes: return "Yes";
    case mbNo: return "No";
    case mbOK: return "OK";
    case mbCancel: return "Cancel";
    case mbAbort: return "Abort";
    case mbRetry: return "Retry";
    case mbIgnore: return "Ignore";
    case mbAll: return "All";
    case mbNoToAll: return "NoToAll";
    case mbYesToAll: return "YesToAll";
    case mbHelp: return "Help";
    }
    // Reached only for a value outside the enumeration, which then gets an empty object name.
    return "";
}

QMessageBox::ButtonRole roleOf(TMsgButton b)
{
    switch (b) {
    case mbYes:
    case mbOK:
    case mbAll:
    case mbYesToAll: return QMessageBox::AcceptRole;
    case mbNo:
    case mbNoToAll: return QMessageBox::NoRole;
    case mbCancel:
    case mbAbort: return QMessageBox::RejectRole;
    case mbHelp: return QMessageBox::HelpRole;
    // Retry, Ignore and any other button get ActionRole.
    default: return QMessageBox::ActionRole;
    }
}

QMessageBox::Icon iconOf(TMsgKind kind)
{
    switch (kind) {
    case TMsgKind::Warning: return QMessageBox::Warning;
    case TMsgKind::Error: return QMessageBox::Critical;
    case TMsgKind::Information: return QMessageBox::Information;
    case TMsgKind::Confirmation: return QMessageBox::Question;
    case TMsgKind::Custom: return QMessageBox::NoIcon;
    }
    return QMessageBox::NoIcon;
}

// Runs fn on the thread of context (the user-interface thread), waiting for it when called from elsewhere.
template<typename F>
void onUiThread(QObject *context, F fn)
{
    if (QThread::currentThread() == context->thread())
        fn();
    else
        QMetaObject::invokeMethod(context, fn, Qt::BlockingQueuedConnection);
}

} // namespace

TGuiMessenger::TGuiMessenger(QObject *parent) : QObject(parent) { setMessenger(this); }

TGuiMessenger::~TGuiMessenger()
{
    // A messenger registered after this one is left in place.
    if (&messenger() == this)
        setMessenger(nullptr);
}

QString TGuiMessenger::displayText(const QString &text)
{
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1String("\n\r"), QLatin1String("\n"));
    // Pairs are replaced before lone carriage returns, so "a\r\nb" gives a single break, not two.
    t.replace(u'\r', u'\n');
    return t;
}

QMessageBox *TGuiMessenger::buildDialog(const QString &text, TMsgKind kind, TMsgButtons buttons, QWidget *parent)
{
    // Without a parent the active window is used; that too may be null.
    auto *box = new QMessageBox(parent ? parent : QApplication::activeWindow());
    box->setObjectName(QStringLiteral("MsgDlg"));
    box->setIcon(iconOf(kind));
    box->setWindowTitle(msgTitle(kind, QApplication::applicationDisplayName()));
    box->setText(displayText(text));
    box->setTextFormat(Qt::PlainText);
    // An empty button set shows a single OK button.
    const auto list = buttonsOf(buttons ? buttons : mbOK);
    for (const TMsgButton b : list) {
        QPushButton *button = box->addButton(buttonCaption(b), roleOf(b));
        button->setObjectName(QString::fromLatin1(buttonObjectName(b)));
        button->setProperty("modalResult", int(modalResultOf(b)));
    }
    return box;
}

int TGuiMessenger::showOnUiThread(const QString &text, TMsgKind kind, TMsgButtons buttons)
{
    TArrowCursorDuringDialog arrow;
    QMessageBox *box = buildDialog(text, kind, buttons);
    box->exec();
    // Closing without a button, by Escape or the title bar, gives mrCancel, unless the set has
    // exactly one button, whose result is then returned.
    int result = mrCancel;
    if (QAbstractButton *clicked = box->clickedButton())
        result = clicked->property("modalResult").toInt();
    else if (buttonsOf(buttons).size() == 1)
        result = modalResultOf(buttonsOf(buttons).first());
    // exec() does not delete the box, so it is freed here after its clicked button has been read.
    delete box;
    return result;
}

int TGuiMessenger::showMsg(const QString &text, TMsgKind kind, TMsgButtons buttons, int)
{
    int result = mrCancel;
    // result is written on the user-interface thread and read here only after the blocking call
    // has returned.
    onUiThread(this, [&] { result = showOnUiThread(text, kind, buttons); });
    return result;
}

void TGuiMessenger::systemMessage(const QString &title, const QString &text)
{
    auto show = [&] {
        TArrowCursorDuringDialog arrow;
        QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, QApplication::activeWindow());
        box.setObjectName(QStringLiteral("SystemMsgDlg"));
        box.exec();
    };
    onUiThread(this, show);
}

void TGuiMessenger::showWait(const QString &text)
{
    onUiThread(this, [&text] { TMsgFrm::ShowWait(text); });
}

void TGuiMessenger::hideWait()
{
    onUiThread(this, [] { TMsgFrm::HideWait(); });
}

} // namespace velaris::gui
