#pragma once
// Message boxes and the wait window of the workstation. Messages asked for from
// a worker thread are shown on the user-interface thread, which waits for them.
#include "common/Messenger.h"

#include <QObject>

class QMessageBox;

namespace velaris::gui {

class TGuiMessenger : public QObject, public TMessenger
{
    Q_OBJECT
public:
    explicit TGuiMessenger(QObject *parent = nullptr);
    ~TGuiMessenger() override;

    int showMsg(const QString &text, TMsgKind kind, TMsgButtons buttons, int helpContext = 0) override;
    void systemMessage(const QString &title, const QString &text) override;
    void showWait(const QString &text) override;
    void hideWait() override;

    // Builds the dialog without showing it (the tests read its captions).
    static QMessageBox *buildDialog(const QString &text, TMsgKind kind, TMsgButtons buttons, QWidget *parent = nullptr);
    // What a line break looks like on screen: "\r\n" and "\n\r" both break once.
    static QString displayText(const QString &text);

private:
    int showOnUiThread(const QString &text, TMsgKind kind, TMsgButtons buttons);
};

} // namespace velaris::gui
