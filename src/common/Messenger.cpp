/*
 * Maps message kinds and button flags to captions and modal results, supplies a console messenger
 * for programs without windows, and holds the process-wide current messenger. setMessenger
 * replaces the pointer behind messenger(). The installed object is not owned, so it must outlive
 * its use. Passing nullptr returns to the static console instance, which keeps messenger()
 * non-null.
 */
#include "common/Messenger.h"

#include <QTextStream>

namespace velaris {

QString msgTitle(TMsgKind kind, const QString &applicationTitle)
{
    switch (kind) {
    case TMsgKind::Warning: return QStringLiteral("Внимание");
    case TMsgKind::Error: return QStringLiteral("Ошибка");
    case TMsgKind::Information: return QStringLiteral("Информация");
    case TMsgKind::Confirmation: return QStringLiteral("Подтверждение");
    // Custom uses the caller's title, which is empty by default.
    case TMsgKind::Custom: return applicationTitle;
    }
    // Reached only for a value outside the enumerators.
    return applicationTitle;
}

QString buttonCaption(TMsgButton button)
{
    switch (button) {
    case mbYes: return QStringLiteral("Да");
    case mbNo: return QStringLiteral("Нет");
    case mbOK: return QStringLiteral("ОК"); // Cyrillic letters
    case mbCancel: return QStringLiteral("Отмена");
    case mbAbort: return QStringLiteral("Прервать");
    case mbRetry: return QStringLiteral("Повтор");
    case mbIgnore: return QStringLiteral("Пропустить");
    case mbAll: return QStringLiteral("Всё");
    case mbNoToAll: return QStringLiteral("Нет для всех");
    case mbYesToAll: return QStringLiteral("Да для всех");
    case mbHelp: return QStringLiteral("Помощь");
    }
    return {};
}

QList<TMsgButton> buttonsOf(TMsgButtons buttons)
{
    QList<TMsgButton> out;
    // Bits 0 to 10 are the eleven buttons, and higher bits are ignored; for example mbYes |
    // mbCancel (9) gives Yes, then Cancel.
    for (unsigned bit = 0; bit <= 10; ++bit) {
        const auto b = static_cast<TMsgButton>(1u << bit);
        if (buttons & b)
            out.append(b);
    }
    return out;
}

TModalResult modalResultOf(TMsgButton button)
{
    switch (button) {
    case mbYes: return mrYes;
    case mbNo: return mrNo;
    case mbOK: return mrOk;
    case mbCancel: return mrCancel;
    case mbAbort: return mrAbort;
    case mbRetry: return mrRetry;
    case mbIgnore: return mrIgnore;
    case mbAll: return mrAll;
    case mbNoToAll: return mrNoToAll;
    case mbYesToAll: return mrYesToAll;
    case mbHelp: return mrHelp;
    }
    return mrNone;
}

int TConsoleMessenger::showMsg(const QString &text, TMsgKind kind, TMsgButtons buttons, int)
{
    // No one can answer at the console, so the lowest button bit is taken, and an empty set counts
    // as OK; mbNo | mbYes returns mrYes because Yes is bit 0.
    QTextStream(stderr) << msgTitle(kind, QStringLiteral("Веларис")) << ": " << text << Qt::endl;
    const auto list = buttonsOf(buttons);
    return list.isEmpty() ? mrOk : modalResultOf(list.first());
}

void TConsoleMessenger::systemMessage(const QString &title, const QString &text)
{
    QTextStream(stderr) << title << ": " << text << Qt::endl;
}

namespace {
// A static object, so the fallback exists before any call to setMessenger.
TConsoleMessenger g_console;
TMessenger *g_current = &g_console;
} // namespace

TMessenger &messenger() { return *g_current; }
void setMessenger(TMessenger *m) { g_current = m ? m : &g_console; }

} // namespace velaris
