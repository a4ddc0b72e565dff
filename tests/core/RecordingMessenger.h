/*
 * Registers itself as the active messenger while alive and sets it back to null when destroyed.
 * Meanwhile it records what would be shown: each message as a title and text, each wait text, and
 * the number of hides. showMsg returns the settable answer, so a test chooses the user's reply.
 */
#pragma once
// Collects what the core would show the user, so tests can assert on it.
#include "app/Messenger.h"

#include <QList>
#include <QPair>

class RecordingMessenger : public velaris::TMessenger
{
public:
    struct Message {
        QString title;
        QString text;
    };
    RecordingMessenger() { velaris::setMessenger(this); }
    ~RecordingMessenger() override { velaris::setMessenger(nullptr); }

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
};
