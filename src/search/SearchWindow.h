#pragma once
// TFrmSearch: the main window ("Поиск заявлений"). The inspector mode shows the
// search panel (criteria built from the definition table "search", loaded from
// srch.stbl, and the result grid), the payer mode the local-file panel;
// closing it ends the program.
#include "search/SearchRequest.h"

#include <QMainWindow>
#include <QTimer>
#include <QUrl>

#include <functional>

#include <vector>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QTableView;
class QToolBar;

namespace velaris {
class TDMTv;
class TLStrItem;
class TMemTable;
class TServiceAnswer;
class TServiceClient;
} // namespace velaris

namespace velaris::gui {

class TGridController;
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
    QMenu *SprMenuSource() const { return m_refMenu; }
    QAction *OptionsA() const { return m_optionsA; }
    QAction *AboutA() const { return m_aboutA; }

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
    // Items whose window is not in the program yet stay hidden; a window that
    // comes makes its item available, and the filters above then decide.
    void setItemAvailable(const QString &objectName);
    bool isItemAvailable(const QString &objectName) const;

    int searchKind() const { return m_kind; }
    void SetSearchKind(int kind);
    // Builds the criteria inputs of the current kind and level.
    void BuildCriteriaPanel();
    QWidget *PnlCriteria() const { return m_pnlCriteria; }
    TRadioGroup *CurrencyChoice() const { return m_rgCurrency; }

    // The call status of the search (5, 1 or 3); message: the text of 1 and 3.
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
    void ClearCriteria();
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
    QMenu *SprMenu() const { return m_sprMenu; }
    void RebuildSprMenu();
    // "Редактор отчётов": checks the report service and opens the user's page in the browser.
    void OpenReportEditor();

    // Shows the settings window; true when it was saved (set by the workstation).
    std::function<bool()> ShowOptions;
    // Opens an address or a file in the desktop's program for it.
    std::function<void(const QUrl &)> OpenUrl;

Q_SIGNALS:
    void optionsRequested();
    void aboutRequested();
    void refreshClassifiersRequested();
    void closing(); // the user confirmed the exit
    // Double click or Enter on a result row, or "Редактировать заявление".
    void openDeclarationRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    struct Criterion {
        int row = -1;           // row of the definition table
        QString className;      // lower case
        QString controlName;
        QString paramName;
        QString classifName;
        QString caption;
        QWidget *input = nullptr;
        QLabel *label = nullptr;
    };

    void buildMenus();
    void buildSearchPanel();
    QAction *addItem(QMenu *menu, const QString &text, const QString &name, int tag, bool pending = false);
    QMenu *addMenu(QMenu *parent, const QString &text, const QString &name, int tag, bool pending = false);
    QList<TSearchCriterion> collectCriteria(bool withMonths) const;
    void applyLengthLimits();
    void applyRegionDefaults();
    void bindClassifier(Criterion &c);
    // A filtered copy of a reference book for one input (the shared table keeps no filter).
    TLStrItem *filteredCopy(const QString &source, const QString &copyName, const QString &filter);
    void currentRowChanged();
    void updateRecordLabels();
    void showResult(TLStrItem *item);
    void setupGrid();
    void viewCertificate();
    void viewErrors();
    void openHelp();
    void toggleCriteria();
    QString definitionValue(int row, const char *field) const;

    QWidget *m_pnlSrch;
    QWidget *m_pnlTree;
    QMenu *m_refMenu = nullptr;
    QMenu *m_sprMenu = nullptr;
    QAction *m_optionsA = nullptr;
    QAction *m_aboutA = nullptr;
    QAction *m_searchRbA = nullptr;
    QAction *m_searchTsA = nullptr;
    QAction *m_editDeclA = nullptr;
    QToolBar *m_toolBar = nullptr;
    QTimer m_closeTimer;
    bool m_wasShown = false;
    bool m_closeConfirmed = false;

    TDMTv *m_dm = nullptr;
    TServiceClient *m_service = nullptr;
    int m_kind = skRB;
    QLabel *m_header = nullptr;
    QScrollArea *m_scrCriteria = nullptr;
    QWidget *m_pnlCriteria = nullptr;
    TRadioGroup *m_rgCurrency = nullptr;
    QPushButton *m_btnSum = nullptr;
    QPushButton *m_btnHide = nullptr;
    std::vector<Criterion> m_criteria;
    int m_hiddenHeight = -1;
    QTableView *m_grid = nullptr;
    TGridController *m_gridCtl = nullptr;
    QAction *m_viewCertA = nullptr;
    QAction *m_viewErrorsA = nullptr;
    QLabel *m_lbCurrent = nullptr;
    QLabel *m_lbCount = nullptr;
};

} // namespace velaris::gui
