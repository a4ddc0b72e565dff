#pragma once
// TFrmSearch: the main window ("Поиск заявлений"). The inspector mode shows the
// search panel (the criteria panel and the result grid), the payer mode the
// local-file panel; the menu bar and the toolbar come from the table of
// TMainMenu. Closing the window ends the program.
#include "search/CriteriaPanel.h"
#include "search/SearchRequest.h"

#include <QMainWindow>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QTableView;

namespace velaris {
class TDMTv;
class TLStrItem;
class TMemTable;
class TServiceAnswer;
class TServiceClient;
} // namespace velaris

namespace velaris::gui {

class TGridController;
class TMainMenu;
class TRadioGroup;

class TFrmSearch : public QMainWindow
{
    Q_OBJECT
public:
    explicit TFrmSearch(QWidget *parent = nullptr);
    ~TFrmSearch() override;

    QWidget *PnlSrch() const { return m_pnlSrch; }
    QWidget *PnlTree() const { return m_pnlTree; }
    QTimer &CloseTimer() { return m_closeTimer; }
    QMenu *SprMenuSource() const;
    QAction *OptionsA() const;
    QAction *AboutA() const;

    // Shows the panel of the work mode (search panel or local files).
    void showModePanels(bool inspectorMode);
    bool wasShown() const { return m_wasShown; }
    // Ends the program after a failed start: the timer fires once, then the window closes.
    void startCloseTimer();

    // --- the search (inspector mode)
    // The data module and the service client; set once before sign-in.
    void setContext(TDMTv *dm, TServiceClient *service);
    // Loads the definition table "search" from the file; false after an error box.
    bool LoadSearchDefinition(const QString &path);
    // After sign-in: search kind 0, the criteria panel and its defaults.
    void PrepareSearch();
    // The mode filter on every item of the main menu and toolbar (1 inspector, 2 payer).
    void ApplyModeFilter(int mode);
    // Rights and inspection level decide what the signed-in user sees.
    void ApplyRights(const QString &userFunctions, int inspectionLevel);
    // An unavailable item (one that opens no window) stays hidden whatever the
    // mode and the rights; making it available lets the filters above decide.
    void setItemAvailable(const QString &objectName);
    bool isItemAvailable(const QString &objectName) const;

    int searchKind() const { return m_criteria->kind(); }
    void SetSearchKind(int kind);
    // Builds the criteria inputs of the current kind and level.
    void BuildCriteriaPanel();
    TSearchCriteriaPanel *PnlCriteria() const { return m_criteria; }
    TRadioGroup *CurrencyChoice() const { return m_criteria->CurrencyChoice(); }

    // The call status of the search; message: the text of a failed one.
    int SearchFromService(bool byId, int resultType, bool forceDenominated, const QString &id,
                          TServiceAnswer &answer, QString &message);
    // The search document of the current criteria without CUR_TYPE and the month criteria.
    QString GetSearchStr() const;
    // The SEARCH document the next search would send.
    QString SearchDocument(int resultType, const QString &id = {}, bool forceDenominated = false) const;

    void Search();
    // Maps the answer in the document "search_result" onto the result table and
    // shows it in the grid (the table is shown as it is, nothing is copied).
    void ShowSearchResult();
    void ShowCount();
    void ShowSums();
    // Empties every input; month inputs are blanked.
    void ClearCriteria() { m_criteria->Clear(); }
    void RefreshSearchById(const QString &id);
    void RefreshSearchDeclList(const QStringList &ids);

    QTableView *SrchGrd() const { return m_grid; }
    // Column layout, sort, colours, exports and the pop-up menu of the result grid.
    TGridController *GridController() const { return m_gridCtl; }
    // Saves the result grid's column layout under the current kind's name.
    void SaveGridLayout();
    // The result table "searchfromservice"; nullptr before the first search.
    TMemTable *ResultTable() const;
    // The pop-up copy of the reference-book submenu.
    QMenu *SprMenu() const;
    void RebuildSprMenu();
    // "Редактор отчётов": checks the report service and opens the user's page in the browser.
    void OpenReportEditor();
    // "Справка": opens the user manual of the work mode from the shipped data.
    void OpenHelp();

    // Shows the settings window; true when it was saved (set by the workstation).
    std::function<bool()> ShowOptions;
    // Opens an address or a file in the desktop's program for it.
    std::function<void(const QUrl &)> OpenUrl;
    // Shows the certificate data of a declaration's signature (set by the workstation).
    std::function<void(const QString &info)> ShowCertificate;

Q_SIGNALS:
    void optionsRequested();
    void aboutRequested();
    void refreshClassifiersRequested();
    // "Выгрузка из базы" → "Справочник льготных ставок".
    void exportReducedRatesRequested();
    void closing(); // the user confirmed the exit
    // Double click or Enter on a result row, or "Редактировать заявление".
    void openDeclarationRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildSearchPanel();
    void currentRowChanged();
    void updateRecordLabels();
    void showResult(TLStrItem *item);
    void setupGrid();
    void viewCertificate();
    void viewErrors();
    // "Просмотр уведомлений": the refusal notice of the current row (status 17), printed and opened.
    void viewNotices();
    void toggleCriteria();
    void updatePopupItems();

    QWidget *m_pnlSrch;
    QWidget *m_pnlTree;
    std::unique_ptr<TMainMenu> m_menu;
    QTimer m_closeTimer;
    bool m_wasShown = false;
    bool m_closeConfirmed = false;

    TDMTv *m_dm = nullptr;
    TServiceClient *m_service = nullptr;
    QLabel *m_header = nullptr;
    QScrollArea *m_scrCriteria = nullptr;
    TSearchCriteriaPanel *m_criteria = nullptr;
    QPushButton *m_btnSum = nullptr;
    QPushButton *m_btnHide = nullptr;
    int m_hiddenHeight = -1;
    QTableView *m_grid = nullptr;
    TGridController *m_gridCtl = nullptr;
    QAction *m_viewCertA = nullptr;
    QAction *m_viewNoticesA = nullptr;
    QAction *m_viewErrorsA = nullptr;
    QAction *m_popupSeparator = nullptr;
    // Items of the grid's pop-up menu whose operation the service does not offer yet.
    QSet<QString> m_pendingPopupItems;
    QLabel *m_lbCurrent = nullptr;
    QLabel *m_lbCount = nullptr;
};

} // namespace velaris::gui
