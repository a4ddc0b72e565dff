#include "controls/BusyCall.h"

#include "controls/WaitWindow.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QDeadlineTimer>
#include <QWindow>
#include <QThread>

namespace velaris::gui {

namespace {

int g_depth = 0;

// While a call runs: drops keyboard and mouse input, except in a dialog that
// the call itself opened (a message it asks the user to read), and holds back
// the closing of the other windows by the user until the call has ended. A main window
// closed under a call would end the event loops, and the user-interface
// thread would then wait for a worker that may itself be waiting for a
// message box to be answered on that thread.
class TCallGuard : public QObject
{
public:
    TCallGuard() : m_modalAtStart(QApplication::activeModalWidget()) { qApp->installEventFilter(this); }
    ~TCallGuard() override
    {
        qApp->removeEventFilter(this);
        // Asked again once the code that ran the call has returned to the
        // event loop; a window gone meanwhile is skipped.
        for (const QPointer<QWidget> &w : std::as_const(m_heldCloses))
            if (w)
                QTimer::singleShot(0, w.data(), [w] {
                    if (w)
                        w->close();
                });
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close)
            return holdClose(watched, event);
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
            break;
        default:
            return false;
        }
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal != m_modalAtStart) {
            auto *w = qobject_cast<QWidget *>(watched);
            if (w && w->window() == modal)
                return false;
            if (auto *window = qobject_cast<QWindow *>(watched); window && modal->windowHandle() == window)
                return false;
        }
        return true;
    }

private:
    // A dialog opened by the call closes as usual: the call waits for it.
    bool openedByTheCall(const QWidget *w) const
    {
        const QWidget *modal = QApplication::activeModalWidget();
        return modal && modal != m_modalAtStart && w == modal;
    }

    // Only a close that the user or the session asks for (the title-bar
    // button, Alt+F4, logging out) waits: the program's own close() calls,
    // such as the wait window's, go through.
    bool holdClose(QObject *watched, QEvent *event)
    {
        auto *w = qobject_cast<QWidget *>(watched);
        if (!event->spontaneous() || !w || !w->isWindow() || w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip
            || openedByTheCall(w))
            return false;
        event->ignore();
        if (!m_heldCloses.contains(w))
            m_heldCloses.append(w);
        return true;
    }

    QPointer<QWidget> m_modalAtStart;
    QList<QPointer<QWidget>> m_heldCloses;
};

} // namespace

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
    // Painting, timers and messages that the call asks the user-interface
    // thread to show go on; the user's clicks and keys and the closing of
    // windows do not.
    if (!worker->isFinished()) {
        TCallGuard guard;
        loop.exec();
        // The loops end early when the program is told to quit (the session
        // ends): the call may still need this thread for a message box, so
        // events are served here until it has finished.
        while (!worker->wait(QDeadlineTimer(20)))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    worker->wait();
    delete worker;

    if (ownWait)
        TMsgFrm::HideWait();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace velaris::gui
