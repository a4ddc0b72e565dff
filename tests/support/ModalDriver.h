#pragma once
// Answers the modal dialogs that real windows open during a test: records what
// each one showed and presses the button the test chose for it.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <functional>

class ModalDriver : public QObject
{
public:
    struct Seen {
        QString objectName;
        QString title;
        QString text;
        QStringList buttons; // captions, in order
    };
    // Decides what to do with a dialog: return the object name of the button to
    // press, or empty to leave it (the handler may have closed it itself).
    using Handler = std::function<QString(QWidget *dialog, const Seen &seen)>;

    explicit ModalDriver(Handler handler) : m_handler(std::move(handler))
    {
        connect(&m_timer, &QTimer::timeout, this, &ModalDriver::poll);
        m_timer.start(20);
        // A long-lived dialog hidden and shown modally again is a new one to answer.
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide && watched == m_last)
            m_last = nullptr;
        return false;
    }

    QList<Seen> seen;

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == m_last)
            return;
        m_last = modal;
        Seen s;
        s.objectName = modal->objectName();
        s.title = modal->windowTitle();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            s.text = box->text();
            for (QAbstractButton *b : box->buttons())
                s.buttons.append(b->text());
        }
        seen.append(s);
        const QString press = m_handler(modal, s);
        if (press.isEmpty())
            return;
        // Pressed once this call has returned: a box the press opens (a refusal,
        // a question) is then answered by the driver too.
        if (auto *button = modal->findChild<QAbstractButton *>(press)) {
            QTimer::singleShot(0, button, [b = QPointer<QAbstractButton>(button)] {
                if (b)
                    b->click();
            });
        } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
            QTimer::singleShot(0, dialog, [d = QPointer<QDialog>(dialog)] {
                if (d)
                    d->reject();
            });
        }
    }

    Handler m_handler;
    QTimer m_timer;
    QPointer<QWidget> m_last;
};

// Chooses a file in a (non-native) QFileDialog as a user does: the path typed
// into its name field and the dialog's own accept at once, before the dialog's
// view of the folder (loaded in the background) can change the field. False
// when the dialog is no file dialog with a name field.
inline bool chooseInFileDialog(QWidget *dialog, const QString &path)
{
    auto *files = qobject_cast<QFileDialog *>(dialog);
    auto *name = files ? files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
    if (!name)
        return false;
    name->setText(path);
    static_cast<QDialog *>(files)->accept(); // QFileDialog's own accept reads the name field
    return true;
}
