#pragma once
// The one way the program talks to the user (message boxes and the wait window).
// The core calls it through this interface; the windows layer installs the real
// dialogs, velaris-cli and velaris-server keep the console form.
#include <QString>
#include <QStringList>

namespace velaris {

enum class TMsgKind { Warning, Error, Information, Confirmation, Custom };

// Buttons in the order of the button set; values are bit flags.
enum TMsgButton : unsigned {
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbAbort = 1u << 4,
    mbRetry = 1u << 5,
    mbIgnore = 1u << 6,
    mbAll = 1u << 7,
    mbNoToAll = 1u << 8,
    mbYesToAll = 1u << 9,
    mbHelp = 1u << 10,
};
using TMsgButtons = unsigned;

// Modal results, as callers test them.
enum TModalResult : int {
    mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
    mrYes = 6, mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10, mrHelp = 11,
};

QString msgTitle(TMsgKind kind, const QString &applicationTitle = {});
QString buttonCaption(TMsgButton button);
// The buttons of a set, in the order of the set.
QList<TMsgButton> buttonsOf(TMsgButtons buttons);
TModalResult modalResultOf(TMsgButton button);

class TMessenger
{
public:
    virtual ~TMessenger() = default;
    virtual int showMsg(const QString &text, TMsgKind kind, TMsgButtons buttons, int helpContext = 0) = 0;
    // A plain system message box with its own title (used by the checksum library wrapper).
    virtual void systemMessage(const QString &title, const QString &text) = 0;
    virtual void showWait(const QString &text) = 0;
    virtual void hideWait() = 0;
};

// Writes messages to standard error and answers questions with their first button.
class TConsoleMessenger : public TMessenger
{
public:
    int showMsg(const QString &text, TMsgKind kind, TMsgButtons buttons, int helpContext = 0) override;
    void systemMessage(const QString &title, const QString &text) override;
    void showWait(const QString &) override {}
    void hideWait() override {}
};

// The messenger in force; never null.
TMessenger &messenger();
// Installs another messenger (not owned); nullptr restores the console one.
void setMessenger(TMessenger *m);

// Shorthands used across the program.
inline int ShowMsg(const QString &text, TMsgKind kind, TMsgButtons buttons = mbOK, int helpContext = 0)
{
    return messenger().showMsg(text, kind, buttons, helpContext);
}
inline void ShowWait(const QString &text) { messenger().showWait(text); }
inline void HideWait() { messenger().hideWait(); }

} // namespace velaris
