#include "controls/BusyCall.h"

#include "controls/WaitWindow.h"

#include <QApplication>
#include <QEventLoop>
#include <QThread>

namespace velaris::gui {

namespace {
int g_depth = 0;
}

void PushBusyCursor()
{
    ++g_depth;
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void PopBusyCursor()
{
    if (g_depth == 0)
        return;
    --g_depth;
    QApplication::restoreOverrideCursor();
}

int busyCursorDepth() { return g_depth; }

TArrowCursorDuringDialog::TArrowCursorDuringDialog()
{
    if (QApplication::overrideCursor()) {
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        m_pushed = true;
    }
}

TArrowCursorDuringDialog::~TArrowCursorDuringDialog()
{
    if (m_pushed)
        QApplication::restoreOverrideCursor();
}

void runBusyVoid(const QString &waitText, std::function<void()> work)
{
    TBusyCursor busy;
    const bool ownWait = !waitText.isEmpty();
    if (ownWait)
        TMsgFrm::ShowWait(waitText);

    std::exception_ptr failure;
    QEventLoop loop;
    QThread *worker = QThread::create([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    worker->setObjectName(QStringLiteral("velaris-call"));
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    worker->start();
    // User input waits until the call is over; painting, timers and messages
    // that the call asks the user-interface thread to show go on.
    if (!worker->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker->wait();
    delete worker;

    if (ownWait)
        TMsgFrm::HideWait();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace velaris::gui
