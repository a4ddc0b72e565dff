#pragma once
// Collects what the core would show the user, so tests can assert on it.
#include "common/Messenger.h"

#include <QList>
#include <QPair>

class RecordingMessenger : public velaris::TMessenger
{
public:
    struct Message {
        QString title;
        QString text;
    };
    // Installed as the messenger in force unless told otherwise (a messenger
    // handed to one object only).
    explicit RecordingMessenger(bool install = true) : m_installed(install)
    {
        if (install)
            velaris::setMessenger(this);
    }
    ~RecordingMessenger() override
    {
        if (m_installed)
            velaris::setMessenger(nullptr);
    }

    int showMsg(const QString &text, velaris::TMsgKind kind, velaris::TMsgButtons, int) override
    {
        messages.append({velaris::msgTitle(kind), text});
        return answer;
    }
    void systemMessage(const QString &title, const QString &text) override { messages.append({title, text}); }
    void showWait(const QString &text) override { waits.append(text); }
    void hideWait() override { ++hides; }

    QList<Message> messages;
    QStringList waits;
    int hides = 0;
    int answer = velaris::mrOk;

private:
    bool m_installed;
};
