#include "controls/BusyCall.h"

#include "controls/WaitWindow.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QWindow>
#include <QThread>

namespace velaris::gui {

namespace {

int g_depth = 0;

// Drops keyboard and mouse input while a call runs, except in a dialog that
// the call itself opened (a message it asks the user to read).
class TInputBlocker : public QObject
{
public:
    TInputBlocker() : m_modalAtStart(QApplication::activeModalWidget()) { qApp->installEventFilter(this); }
    ~TInputBlocker() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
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
    QPointer<QWidget> m_modalAtStart;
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
    // thread to show go on; the user's clicks and keys do not.
    if (!worker->isFinished()) {
        TInputBlocker blocker;
        loop.exec();
    }
    worker->wait();
    delete worker;

    if (ownWait)
        TMsgFrm::HideWait();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace velaris::gui
