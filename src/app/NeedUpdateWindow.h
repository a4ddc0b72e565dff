#pragma once
// TFrmNeedUpdate: the window of a self-update ("Загрузка обновления ..."): the
// progress of the download and "Отмена". The work itself (transfer,
// verification, replacement, start of the new program) is TSelfUpdate's, run
// on a worker thread; the window shows what it reports.
// Modal result: Accepted when the new program was started (this one then
// ends), Rejected when the update was cancelled or failed (the reason has
// been shown; the old program goes on).
#include "base/SelfUpdate.h"

#include <QDialog>

#include <atomic>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QThread;

namespace velaris::gui {

class TFrmNeedUpdate : public QDialog
{
    Q_OBJECT
public:
    TFrmNeedUpdate(TUpdateSetup setup, TUpdateOffer offer, QWidget *parent = nullptr);
    ~TFrmNeedUpdate() override;

    // The reason of a failed update (empty otherwise).
    QString failure() const { return m_failure; }
    bool cancelled() const { return m_outcome == TSelfUpdate::Outcome::Cancelled; }

    // Esc and the window manager's close ask to cancel, like the button.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void start();
    void requestCancel();
    void finished();

    TSelfUpdate m_update;
    std::atomic<bool> m_cancel{false};
    QThread *m_worker = nullptr;
    TSelfUpdate::Outcome m_outcome = TSelfUpdate::Outcome::Cancelled;
    QString m_failure;
    bool m_installing = false;
    bool m_done = false;
    QLabel *m_state = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_cancelButton = nullptr;
};

} // namespace velaris::gui
