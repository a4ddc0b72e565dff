/*
 * Runs a TSelfUpdate on a worker thread created at the first show and mirrors its reports in the
 * window. It shows progress in kilobytes and a state text; at the Installing stage the bar fills
 * and cancelling is turned off. Cancelling sets the atomic m_cancel handed to the run; the button,
 * Esc and the window's close all go to requestCancel while the worker lives. When the thread
 * finishes, finished() picks the modal result from m_outcome. The destructor raises the flag and
 * waits, so the thread never outlives the object it writes into.
 */
#include "app/NeedUpdateWindow.h"

#include "common/Messenger.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace velaris::gui {

TFrmNeedUpdate::TFrmNeedUpdate(TUpdateSetup setup, TUpdateOffer offer, QWidget *parent)
    : QDialog(parent), m_update(std::move(setup), std::move(offer))
{
    setObjectName(QStringLiteral("FrmNeedUpdate"));
    setWindowTitle(QStringLiteral("Загрузка обновления ..."));
    // No system buttons: the window closes when the update is over or cancelled.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto *layout = new QVBoxLayout(this);
    m_state = new QLabel(QStringLiteral("Загрузка обновления ") + m_update.offer().version + QStringLiteral(" ..."), this);
    m_state->setObjectName(QStringLiteral("LblState"));
    m_state->setWordWrap(true);
    layout->addWidget(m_state);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("PbDownload"));
    // The package size may exceed an int: the bar counts kilobytes.
    m_progress->setRange(0, int(qMin<qint64>((m_update.offer().fileSize + 1023) / 1024, INT_MAX)));
    m_progress->setValue(0);
    layout->addWidget(m_progress);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancelButton = new QPushButton(QStringLiteral("Отмена"), this);
    m_cancelButton->setObjectName(QStringLiteral("BtnCancel"));
    buttons->addWidget(m_cancelButton);
    layout->addLayout(buttons);
    connect(m_cancelButton, &QPushButton::clicked, this, &TFrmNeedUpdate::requestCancel);
    setMinimumWidth(420);
}

TFrmNeedUpdate::~TFrmNeedUpdate()
{
    // Setting the flag before wait lets a running download stop instead of blocking the destructor
    // until it completes.
    if (m_worker) {
        m_cancel = true;
        m_worker->wait();
        delete m_worker;
    }
}

void TFrmNeedUpdate::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A second show after a hide must not start a second worker.
    if (!m_worker)
        start();
}

void TFrmNeedUpdate::start()
{
    // Each report lambda captures a QPointer, so a report still queued after the window is deleted
    // finds it null and does nothing.
    QPointer<TFrmNeedUpdate> self(this);
    // The reports come from the worker thread and are shown on ours.
    TSelfUpdate::Report report;
    report.progress = [self](qint64 received, qint64) {
        QMetaObject::invokeMethod(self, [self, received] {
            if (self)
                self->m_progress->setValue(int(qMin<qint64>(received / 1024, self->m_progress->maximum())));
        }, Qt::QueuedConnection);
    };
    report.state = [self](const QString &text) {
        QMetaObject::invokeMethod(self, [self, text] {
            if (self)
                self->m_state->setText(text);
        }, Qt::QueuedConnection);
    };
    report.stage = [self](TSelfUpdate::Stage stage) {
        QMetaObject::invokeMethod(self, [self, stage] {
            // Only the Installing stage changes the window; other stages pass through silently.
            if (!self || stage != TSelfUpdate::Stage::Installing)
                return;
            // From here on, requestCancel ignores requests, so the replacement cannot be
            // interrupted from the window.
            self->m_installing = true;
            self->m_progress->setValue(self->m_progress->maximum());
            self->m_cancelButton->setEnabled(false);
        }, Qt::QueuedConnection);
    };
    // m_outcome is written on the worker thread and read only in finished(), which runs after the
    // thread has ended.
    m_worker = QThread::create([this, report] { m_outcome = m_update.run(report, m_cancel); });
    // The queued connection makes finished() run on the window's thread, not on the ending worker.
    connect(m_worker, &QThread::finished, this, &TFrmNeedUpdate::finished, Qt::QueuedConnection);
    m_worker->start();
}

void TFrmNeedUpdate::requestCancel()
{
    // Cancelling is refused once installation has begun or the worker has ended.
    if (m_installing || m_done)
        return;
    m_cancel = true;
    // Disabling the button makes a second click impossible while the worker winds down.
    m_cancelButton->setEnabled(false);
    m_state->setText(QStringLiteral("Отмена загрузки обновления..."));
}

void TFrmNeedUpdate::reject()
{
    // Closing by itself only once the worker has ended; until then it is a request to cancel.
    if (m_done)
        QDialog::reject();
    else
        requestCancel();
}

void TFrmNeedUpdate::closeEvent(QCloseEvent *event)
{
    if (m_done) {
        QDialog::closeEvent(event);
        return;
    }
    // The close is refused until the worker ends; it counts only as a cancel request.
    event->ignore();
    requestCancel();
}

void TFrmNeedUpdate::finished()
{
    // From now on the overridden reject and closeEvent really close the window.
    m_done = true;
    switch (m_outcome) {
    case TSelfUpdate::Outcome::Started:
        accept();
        return;
    case TSelfUpdate::Outcome::Cancelled:
        QDialog::reject();
        return;
    case TSelfUpdate::Outcome::Failed:
        m_failure = m_update.failure();
        m_state->setText(m_failure);
        // The user learns the reason and that the old program keeps running before the dialog
        // reports Rejected.
        ShowMsg(m_failure + QStringLiteral("\r\nРабота продолжается в прежней версии программы."), TMsgKind::Error);
        QDialog::reject();
        return;
    }
}

} // namespace velaris::gui
