#pragma once
// TFrmSearch: the main window ("Поиск заявлений"). The inspector mode shows the
// search panel, the payer mode the local-file panel; closing it ends the program.
#include <QMainWindow>
#include <QTimer>

class QAction;
class QMenu;

namespace velaris::gui {

class TFrmSearch : public QMainWindow
{
    Q_OBJECT
public:
    explicit TFrmSearch(QWidget *parent = nullptr);

    QWidget *PnlSrch() const { return m_pnlSrch; }
    QWidget *PnlTree() const { return m_pnlTree; }
    QTimer &CloseTimer() { return m_closeTimer; }
    QMenu *SprMenuSource() const { return m_refMenu; }
    QAction *OptionsA() const { return m_optionsA; }
    QAction *AboutA() const { return m_aboutA; }

    // Shows the panel of the work mode (search panel or local files).
    void showModePanels(bool inspectorMode);
    bool wasShown() const { return m_wasShown; }
    // Ends the program after a failed start: the timer fires once, then the window closes.
    void startCloseTimer();

Q_SIGNALS:
    void optionsRequested();
    void aboutRequested();
    void closing(); // the user confirmed the exit

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *m_pnlSrch;
    QWidget *m_pnlTree;
    QMenu *m_refMenu;
    QAction *m_optionsA;
    QAction *m_aboutA;
    QTimer m_closeTimer;
    bool m_wasShown = false;
    bool m_closeConfirmed = false;
};

} // namespace velaris::gui
