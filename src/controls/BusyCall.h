#pragma once
// The busy cursor stack and running a long call off the user-interface thread.
//
// A call runs on a worker thread while the user-interface thread keeps painting
// (the wait window animates, windows repaint) and takes no user input, as users
// expect of a call that must finish before they go on. Widgets are touched only
// on the user-interface thread.
#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace velaris::gui {

// Shows the hourglass; pops restore the cursor that was there before.
void PushBusyCursor();
void PopBusyCursor();
int busyCursorDepth();

class TBusyCursor
{
public:
    TBusyCursor() { PushBusyCursor(); }
    ~TBusyCursor() { PopBusyCursor(); }
    TBusyCursor(const TBusyCursor &) = delete;
    TBusyCursor &operator=(const TBusyCursor &) = delete;
};

// While a modal dialog is open during a busy phase the user needs the arrow.
class TArrowCursorDuringDialog
{
public:
    TArrowCursorDuringDialog();
    ~TArrowCursorDuringDialog();
    TArrowCursorDuringDialog(const TArrowCursorDuringDialog &) = delete;
    TArrowCursorDuringDialog &operator=(const TArrowCursorDuringDialog &) = delete;

private:
    bool m_pushed = false;
};

// Runs work on a worker thread behind the busy cursor and, when waitText is
// not empty, the wait window; returns when it has finished. An exception
// thrown by the work is thrown again here, on the calling thread.
void runBusyVoid(const QString &waitText, std::function<void()> work);

template<typename F>
auto runBusy(const QString &waitText, F &&work) -> std::invoke_result_t<F>
{
    using R = std::invoke_result_t<F>;
    if constexpr (std::is_void_v<R>) {
        runBusyVoid(waitText, std::forward<F>(work));
    } else {
        std::optional<R> result;
        runBusyVoid(waitText, [&] { result.emplace(work()); });
        return std::move(*result);
    }
}

} // namespace velaris::gui
