/*
 * The main search window. A splitter holds the criteria panel (in a scroll area) above the result
 * grid; a status bar shows the current row and the count, and the menu and toolbar come from
 * TMainMenu. setContext must be given the data module before the grid exists, and PrepareSearch
 * then applies row colours, the stored panel height and kind RB. Search, ShowCount and ShowSums
 * all go through SearchFromService, which sends the SEARCH document to the service. For a row
 * search, the answer lands in the data module's XML tree item, is converted into the result table
 * and is shown through the grid controller. Row changes enable menu actions and update the labels,
 * and closing asks for confirmation.
 */
#include "search/SearchWindow.h"

#include "base/AppHome.h"
#include "base/DataModule.h"
#include "base/MenuRights.h"
#include "common/Messenger.h"
#include "controls/BusyCall.h"
#include "controls/GuiMessenger.h"
#include "controls/RadioGroup.h"
#include "document/DateMask.h"
#include "document/TableModel.h"
#include "grid/GridView.h"
#include "grid/GridRoutines.h"
#include "report/RefusalNotice.h"
#include "search/MainMenu.h"
#include "search/ReportService.h"
#include "service/ServiceCall.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

namespace velaris::gui {

namespace {

// The table item of the data module that holds the result rows; ResultTable looks it up by this
// name.
const QString kResultTable = QStringLiteral("searchfromservice");
// The XML tree item that receives the searchDeclaration answer of a row search.
const QString kResultSlot = QStringLiteral("search_result");
const QString kNotFound = QStringLiteral("По данным критериям поиска \rзаявлений не найдено.");

} // namespace

TFrmSearch::TFrmSearch(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("FrmSearch"));
    setWindowTitle(QStringLiteral("Поиск заявлений"));

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("PnlMain"));
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pnlSrch = new QWidget(central);
    m_pnlSrch->setObjectName(QStringLiteral("PnlSrch"));
    m_pnlTree = new QWidget(central);
    m_pnlTree->setObjectName(QStringLiteral("PnlTree"));
    layout->addWidget(m_pnlSrch, 1);
    layout->addWidget(m_pnlTree, 1);
    // The tree panel starts hidden; showModePanels switches between it and the search panel.
    m_pnlTree->hide();
    setCentralWidget(central);

    // Made before buildSearchPanel, whose activation handler asks the menu for EditDeclA.
    m_menu = std::make_unique<TMainMenu>(*this);
    // Opens the declaration of the current result row; enabled while the result has rows.
    QAction *editDeclA = m_menu->action(QStringLiteral("EditDeclA"));
    editDeclA->setEnabled(false);
    connect(editDeclA, &QAction::triggered, this, &TFrmSearch::openDeclarationRequested);
    buildSearchPanel();

    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    m_lbCurrent = new QLabel(statusBar());
    m_lbCurrent->setObjectName(QStringLiteral("LbCurrentRecord"));
    m_lbCount = new QLabel(statusBar());
    m_lbCount->setObjectName(QStringLiteral("LbRecordCount"));
    // Wide enough for their longest texts from the start: a label sized to
    // its first, shorter text shows a cut number until the bar is laid out anew.
    m_lbCurrent->setMinimumWidth(m_lbCurrent->fontMetrics().horizontalAdvance(QStringLiteral("Текущая запись: 0000000")) + 8);
    m_lbCount->setMinimumWidth(m_lbCount->fontMetrics().horizontalAdvance(QStringLiteral("Найдено записей: 0000000")) + 8);
    statusBar()->addWidget(m_lbCurrent);
    statusBar()->addWidget(m_lbCount);
    // m_grid exists by now because buildSearchPanel ran above, and updateRecordLabels reads it.
    updateRecordLabels();

    m_closeTimer.setObjectName(QStringLiteral("CloseTimer"));
    // Fires one second after startCloseTimer. The handler stops the timer first, so this repeating
    // timer acts only once.
    m_closeTimer.setInterval(1000);
    m_closeTimer.setSingleShot(false);
    connect(&m_closeTimer, &QTimer::timeout, this, [this] {
        m_closeTimer.stop();
        close();
        // quit() follows close(), so the event loop ends even if the close is refused.
        QApplication::quit();
    });
    // A replaceable hook; OpenHelp and OpenReportEditor open their targets only through it.
    OpenUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    resize(1280, 800);
}

TFrmSearch::~TFrmSearch()
{
    // The grid's model belongs to the table item of the data module.
    if (m_gridCtl)
        m_gridCtl->setSourceModel(nullptr);
}

QMenu *TFrmSearch::SprMenuSource() const { return m_menu->refMenu(); }
QMenu *TFrmSearch::SprMenu() const { return m_menu->sprMenu(); }
QAction *TFrmSearch::OptionsA() const { return m_menu->action(QStringLiteral("OptionsA")); }
QAction *TFrmSearch::AboutA() const { return m_menu->action(QStringLiteral("AboutA")); }
void TFrmSearch::RebuildSprMenu() { m_menu->RebuildSprMenu(); }

void TFrmSearch::buildSearchPanel()
{
    auto *outer = new QVBoxLayout(m_pnlSrch);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *splitter = new QSplitter(Qt::Vertical, m_pnlSrch);
    splitter->setObjectName(QStringLiteral("SplSrch"));
    // Neither pane can be dragged down to zero height.
    splitter->setChildrenCollapsible(false);
    outer->addWidget(splitter);

    auto *top = new QWidget(splitter);
    top->setObjectName(QStringLiteral("PnlSearchTop"));
    auto *topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(4, 4, 4, 4);
    m_header = new QLabel(top);
    m_header->setObjectName(QStringLiteral("LbHeader"));
    QFont bold = m_header->font();
    bold.setBold(true);
    bold.setPointSize(12);
    m_header->setFont(bold);
    topLayout->addWidget(m_header);

    auto *buttons = new QHBoxLayout;
    auto addButton = [&](const QString &text, const QString &name) {
        auto *b = new QPushButton(text, top);
        b->setObjectName(name);
        buttons->addWidget(b);
        return b;
    };
    connect(addButton(QStringLiteral("Найти"), QStringLiteral("BtnSearch")), &QPushButton::clicked, this, &TFrmSearch::Search);
    connect(addButton(QStringLiteral("Показать количество"), QStringLiteral("BtnCount")), &QPushButton::clicked, this,
            &TFrmSearch::ShowCount);
    m_btnSum = addButton(QStringLiteral("Показать сумму"), QStringLiteral("BtnSum"));
    connect(m_btnSum, &QPushButton::clicked, this, &TFrmSearch::ShowSums);
    connect(addButton(QStringLiteral("Очистить условия поиска"), QStringLiteral("BtnClear")), &QPushButton::clicked, this,
            &TFrmSearch::ClearCriteria);
    m_btnHide = addButton(QStringLiteral("Скрыть параметры поиска"), QStringLiteral("BtnHideCriteria"));
    connect(m_btnHide, &QPushButton::clicked, this, &TFrmSearch::toggleCriteria);
    buttons->addStretch(1);
    topLayout->addLayout(buttons);

    m_scrCriteria = new QScrollArea(top);
    m_scrCriteria->setObjectName(QStringLiteral("ScrCriteria"));
    // The panel keeps its own size. BuildCriteriaPanel lays it out to the viewport's width, and
    // the area scrolls the rest.
    m_scrCriteria->setWidgetResizable(false);
    m_criteria = new TSearchCriteriaPanel;
    m_scrCriteria->setWidget(m_criteria);
    connect(m_criteria, &TSearchCriteriaPanel::searchRequested, this, &TFrmSearch::Search);
    topLayout->addWidget(m_scrCriteria, 1);

    m_grid = new QTableView(splitter);
    m_grid->setObjectName(QStringLiteral("SrchGrd"));
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setWordWrap(false);
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->horizontalHeader()->setSectionsMovable(true);
    m_grid->horizontalHeader()->setSectionsClickable(true);
    // Double click or Enter on a result row opens its declaration.
    connect(m_grid, &QAbstractItemView::activated, this, [this] {
        // The menu action's enabled state gates activation, so an empty result opens nothing.
        if (m_menu->action(QStringLiteral("EditDeclA"))->isEnabled())
            Q_EMIT openDeclarationRequested();
    });
    splitter->addWidget(top);
    splitter->addWidget(m_grid);
    // Extra height goes to the grid when the window grows. 360 and 440 are only the starting
    // heights.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({360, 440});
}

void TFrmSearch::setContext(TDMTv *dm, TServiceClient *service)
{
    m_dm = dm;
    m_service = service;
    m_criteria->setDataModule(dm);
    // The controller needs the data module, so it is made once, on the first call that brings a
    // non-null one.
    if (!m_gridCtl && m_dm)
        setupGrid();
}

void TFrmSearch::setupGrid()
{
    // Starts with the SearchRB layout; SetSearchKind switches it for kind TS.
    m_gridCtl = new TGridController(m_grid, QStringLiteral("SearchRB"), *m_dm, this);
    m_gridCtl->setExportName(QStringLiteral("SrchGrd"));
    m_gridCtl->setSettingsSection(keys::kSectionFrmSearch);
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TFrmSearch::currentRowChanged);
    // The window's own items come first in the grid's pop-up menu.
    QMenu *menu = m_gridCtl->menu();
    // value(0) gives null for an empty menu, and insertAction with a null anchor appends. The new
    // items then simply come last.
    QAction *first = menu->actions().value(0);
    m_viewCertA = new QAction(QStringLiteral("Просмотр сертификата"), menu);
    m_viewCertA->setObjectName(QStringLiteral("ViewCertificateA"));
    connect(m_viewCertA, &QAction::triggered, this, &TFrmSearch::viewCertificate);
    m_viewErrorsA = new QAction(QStringLiteral("Просмотр ошибок"), menu);
    m_viewErrorsA->setObjectName(QStringLiteral("ViewErrorsA"));
    connect(m_viewErrorsA, &QAction::triggered, this, &TFrmSearch::viewErrors);
    m_viewNoticesA = new QAction(QStringLiteral("Просмотр уведомлений"), menu);
    m_viewNoticesA->setObjectName(QStringLiteral("ViewNoticesA"));
    connect(m_viewNoticesA, &QAction::triggered, this, &TFrmSearch::viewNotices);
    menu->insertAction(first, m_viewCertA);
    menu->insertAction(first, m_viewErrorsA);
    menu->insertAction(first, m_viewNoticesA);
    // The separator goes between the three new items and the grid's own first item.
    m_popupSeparator = menu->insertSeparator(first);
    // The service of today refuses both operations: the items wait, hidden,
    // until setItemAvailable names them, as the pending items of the main menu do.
    m_pendingPopupItems = {m_viewCertA->objectName(), m_viewErrorsA->objectName()};
    // The pending items are hidden at once, before the menu is first shown.
    updatePopupItems();
    connect(menu, &QMenu::aboutToShow, this, [this] {
        // The enabled states are worked out anew each time the menu opens, from the row the result
        // table currently stands on.
        const bool rows = GridRecordCount(m_grid) > 0;
        m_viewCertA->setEnabled(rows);
        m_viewErrorsA->setEnabled(rows);
        // A refusal confirmed by the chief has its notice, on paper or electronic.
        TMemTable *t = ResultTable();
        const auto field = [t](const char *name) {
            // A field missing from the table reads as empty, which leaves the notice item
            // disabled.
            return t && t->FieldIndex(QLatin1String(name)) >= 0 ? t->Value(QLatin1String(name)).trimmed() : QString();
        };
        // For example, status 17 with present_type 2 enables it, while status 17 with present_type
        // 3 does not.
        m_viewNoticesA->setEnabled(rows && field("status") == u"17"
                                   && (field("present_type") == u"1" || field("present_type") == u"2"));
        updatePopupItems();
    });
}

void TFrmSearch::SaveGridLayout()
{
    if (m_gridCtl)
        m_gridCtl->saveLayout();
}

bool TFrmSearch::LoadSearchDefinition(const QString &path)
{
    // Without a data module this gives false and nothing is loaded.
    return m_dm && m_criteria->LoadDefinition(path);
}

void TFrmSearch::PrepareSearch()
{
    // Stays disabled until a search gives rows.
    m_menu->action(QStringLiteral("EditDeclA"))->setEnabled(false);
    m_menu->toolBar()->show();
    if (m_gridCtl) {
        // The user's colours on the service over those of the settings file.
        // When the service cannot be asked, the file's colours stay.
        TRowColorItems serviceItems;
        if (m_service && !m_dm->UserId().isEmpty())
            runBusy(QString(), [&] { return ReadUserColors(*m_service, serviceItems); });
        // Called even when the service was not asked; the item list is then empty.
        m_gridCtl->loadRowColors(TRowColorRule::SearchList, TRowColors::FromItems(serviceItems));
    }
    // The search panel's height of the last run.
    const int height = m_dm->readString(keys::kSectionFrmSearch, QStringLiteral("PnlSrch.Height")).toInt();
    // A stored value of 0 or a non-number (toInt gives 0) leaves the sizes alone. The grid keeps
    // at least 100 pixels. For example, a total of 800 with a height of 300 gives 300 and 500, and
    // with 750 gives 750 and 100.
    if (auto *splitter = findChild<QSplitter *>(QStringLiteral("SplSrch")); splitter && height > 0) {
        const QList<int> sizes = splitter->sizes();
        const int total = sizes.value(0) + sizes.value(1);
        splitter->setSizes({height, qMax(100, total - height)});
    }
    // Every prepared search starts as kind RB.
    SetSearchKind(skRB);
}

void TFrmSearch::SetSearchKind(int kind)
{
    // Any value other than TS is treated as RB.
    kind = kind == skTS ? skTS : skRB;
    if (m_gridCtl)
        m_gridCtl->switchLayout(kind == skRB ? QStringLiteral("SearchRB") : QStringLiteral("SearchTS"));
    // The definition narrowed to the kind; the currency choice shows in kind RB only.
    m_criteria->setKind(kind);
    m_header->setText(kind == skRB ? QStringLiteral(" Поиск заявлений (Республика Беларусь) ")
                                   : QStringLiteral(" Поиск заявлений (ТС) "));
    // Each of these actions switches to the other kind, so only the one leading away from the
    // current kind is enabled.
    m_menu->action(QStringLiteral("SearchTSA"))->setEnabled(kind == skRB);
    m_menu->action(QStringLiteral("SearchRBA"))->setEnabled(kind == skTS);
    m_btnSum->setVisible(true);
    // Level 0 without a data module, which hides or disables the level-dependent items below.
    const int level = m_dm ? m_dm->InspectionLevel() : 0;
    m_menu->showItem(QStringLiteral("BtnBatchDecision"), kind == skRB);
    m_menu->showItem(QStringLiteral("EditDeclA"), kind == skRB);
    m_menu->showItem(QStringLiteral("BtnOtherInspections"), kind == skRB);
    m_menu->showItem(QStringLiteral("BtnTsByRepublic"), kind == skTS && (level == 2 || level == 3));
    // Rebuilt after setKind, so the panel is laid out for the new kind's criteria.
    BuildCriteriaPanel();
    // Opening a file is for the district level.
    if (m_menu->isItemAvailable(menu::kOpenFromFile))
        m_menu->action(menu::kOpenFromFile)->setEnabled(level == 3);
    m_criteria->ApplyRegionDefaults();
    // The result of the other kind has other columns.
    if (TMemTable *t = ResultTable(); t && t->Active())
        t->EmptyTable();
    updateRecordLabels();
}

// The viewport width is passed, so the panel is built to the visible width of the scroll area.
void TFrmSearch::BuildCriteriaPanel() { m_criteria->Build(m_scrCriteria->viewport()->width()); }

QString TFrmSearch::SearchDocument(int resultType, const QString &id, bool forceDenominated) const
{
    return m_criteria->SearchDocument(resultType, id, forceDenominated);
}

QString TFrmSearch::GetSearchStr() const { return m_criteria->GetSearchStr(); }

// Returns a service status, and message carries the service's text on failure. With byId set, the
// id goes into the document and the criteria are left out.
int TFrmSearch::SearchFromService(bool byId, int resultType, bool forceDenominated, const QString &id,
                                  TServiceAnswer &answer, QString &message)
{
    message.clear();
    if (!m_service || !m_dm)
        return csUnreachable;
    const QString doc = SearchDocument(resultType, byId ? id : QString(), forceDenominated);
    // The user id is XML-escaped because it is spliced into the parameter text.
    const QString params = QStringLiteral("<user_id>") + XmlEscape(m_dm->UserId()) + QStringLiteral("</user_id>");
    const int status = runBusy(QString(), [&] {
        // Callers show message themselves when the status is a failure.
        return m_service->Call(Op::searchDeclaration, {doc, params}, answer, cfQuiet, &message);
    });
    if (failed(status))
        return status;
    // Registration numbers keep their leading zeros: a blank in front makes them text.
    pugi::xml_node result = answer.node(u"result");
    for (pugi::xml_node decl = result.first_child(); decl; decl = decl.next_sibling()) {
        for (pugi::xml_node f = decl.first_child(); f; f = f.next_sibling()) {
            if (f.type() == pugi::node_element && QByteArray(f.name()).compare("P2_REG_NUM", Qt::CaseInsensitive) == 0) {
                // For example, "00123" becomes " 00123". Only elements named P2_REG_NUM (in any
                // case) that sit directly under a declaration are changed.
                const std::string text = std::string(" ") + f.text().get();
                f.text().set(text.c_str());
            }
        }
    }
    answer.item().DomChanged();
    // An empty answer still returns csOk after the message, so Search goes on to show the empty
    // grid.
    if (!result || !result.first_child())
        ShowMsg(kNotFound, TMsgKind::Information);
    return csOk;
}

void TFrmSearch::Search()
{
    if (!m_dm || !m_criteria->CheckDates())
        return;
    // The answer is bound to the tree item that ShowSearchResult reads next.
    TServiceAnswer answer(m_dm->XmlTree().ItemByName(kResultSlot));
    QString message;
    const int status = SearchFromService(false, srtRows, false, QString(), answer, message);
    if (failed(status)) {
        ShowMsg(message, TMsgKind::Error);
        return; // the grid keeps its rows
    }
    ShowSearchResult(); // info_msg follows, when the answer goes
}

void TFrmSearch::ShowSearchResult()
{
    if (!m_dm)
        return;
    TLStrItem *item = nullptr;
    try {
        TBusyCursor busy;
        // Converts the tree item's "result" nodes into the result table and hands back its table
        // item through item. The busy cursor lasts only for this conversion.
        ShowXmlInGrid(m_dm->XmlToDs(), kResultSlot, QStringLiteral("result"), kResultTable, &item);
    } catch (const TXmlError &e) {
        // On a conversion error the message is shown and showResult is skipped.
        ShowMsg(QString::fromUtf8(e.what()), TMsgKind::Error);
        return;
    }
    showResult(item);
}

void TFrmSearch::showResult(TLStrItem *item)
{
    // The controller is rebound only when the grid shows a different model, so a repeated search
    // keeps the existing binding.
    if (item && m_gridCtl && m_gridCtl->proxy()->sourceModel() != item->DataSMt())
        m_gridCtl->setTable(item);
    m_grid->horizontalHeader()->setSortIndicatorShown(false);
    m_grid->horizontalHeader()->setToolTip(searchKind() == skRB ? QStringLiteral("RB") : QStringLiteral("TS"));
    const bool rows = GridRecordCount(m_grid) > 0;
    m_menu->action(QStringLiteral("EditDeclA"))->setEnabled(rows);
    // These two are enabled by row presence here. currentRowChanged then narrows kRedirect by the
    // current row's status.
    for (const QString &name : {menu::kReassign, menu::kRedirect})
        m_menu->action(name)->setEnabled(rows);
    if (rows)
        m_grid->setCurrentIndex(m_grid->model()->index(0, m_grid->horizontalHeader()->logicalIndex(0)));
    updateRecordLabels();
}

void TFrmSearch::ShowCount()
{
    if (!m_dm || !m_criteria->CheckDates())
        return;
    // Not bound to any tree item: the count is read straight from the answer.
    TServiceAnswer answer;
    QString message;
    const int status = SearchFromService(false, srtCount, false, QString(), answer, message);
    if (failed(status)) {
        ShowMsg(message, TMsgKind::Error);
        return;
    }
    // For example, a count of "23" gives a message ending in "23 заявления.".
    ShowMsg(CountMessage(answer.value(u"count")), TMsgKind::Information);
}

void TFrmSearch::ShowSums()
{
    if (!m_dm || !m_criteria->CheckDates())
        return;
    TServiceAnswer answer;
    QString message;
    // The sums in the roubles the list shows (the other kind's sums are in new roubles).
    const int currency = searchKind() == skRB ? CurrencyChoice()->itemIndex() : 2;
    const int status = SearchFromService(false, srtSums, false, QString(), answer, message);
    if (failed(status)) {
        ShowMsg(message, TMsgKind::Error);
        return;
    }
    const pugi::xml_node result = answer.node(u"result");
    const QString text = SumsMessage(searchKind(), SumsCurrencyType(currency) == u"2",
                                     [&result](const QString &name) {
                                         // A missing element gives an empty string, which
                                         // SumsMessage shows as 0.
                                         return QString::fromUtf8(result.child(name.toUtf8().constData()).text().get());
                                     });
    auto *gui = dynamic_cast<TGuiMessenger *>(&messenger());
    // Without the GUI messenger the text goes out through ShowMsg as it is.
    if (!gui) {
        ShowMsg(text, TMsgKind::Information);
        return;
    }
    // The figures stand under each other only in a fixed-pitch font.
    std::unique_ptr<QMessageBox> box(TGuiMessenger::buildDialog(text, TMsgKind::Information, mbOK, this));
    // qt_msgbox_label is the name of QMessageBox's own text label. If it is not found, the default
    // font stays.
    if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
        label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Keeps the arrow cursor while the modal box runs.
    TArrowCursorDuringDialog arrow;
    box->exec();
}

TMemTable *TFrmSearch::ResultTable() const
{
    // Null when there is no data module or the table item has not been made yet.
    TLStrItem *item = m_dm ? m_dm->LList().Items().Find(kResultTable) : nullptr;
    return item ? &item->MemTable() : nullptr;
}

// Asks the service for one declaration again and merges it into the loaded result. The row with
// the same Id is updated, or a new row is appended.
void TFrmSearch::RefreshSearchById(const QString &id)
{
    if (!m_dm || id.isEmpty())
        return;
    TServiceAnswer answer;
    QString message;
    const int status = SearchFromService(true, srtRows, false, id, answer, message);
    if (failed(status)) {
        ShowMsg(message, TMsgKind::Error);
        return;
    }
    TMemTable *t = ResultTable();
    const pugi::xml_node decl = answer.node(u"DECLARATION");
    // Nothing is merged without an active result table or without a DECLARATION node in the
    // answer.
    if (!t || !t->Active() || !decl)
        return;
    const int idField = t->FieldIndex(QStringLiteral("Id"));
    if (idField < 0)
        return;
    int found = -1;
    for (int v = 0; v < t->RecordCount(); ++v) {
        // Compared as text in view order; the first match wins.
        if (t->CellByView(v, idField) == id) {
            found = v;
            break;
        }
    }
    // A declaration not yet in the list is appended, so it appears after the refresh even though
    // no search listed it.
    if (found < 0) {
        t->Append();
    } else {
        t->MoveTo(found);
        t->Edit();
    }
    // Only answer elements whose names are table fields are copied. Date fields go through
    // DateByMask, and the others through UnescapeAnswerText.
    for (pugi::xml_node f = decl.first_child(); f; f = f.next_sibling()) {
        if (f.type() != pugi::node_element)
            continue;
        const QString name = QString::fromUtf8(f.name());
        const int field = t->FieldIndex(name);
        if (field < 0)
            continue;
        const QString text = QString::fromUtf8(f.text().get());
        t->SetValue(field, t->Fields().at(field).isDate() ? DateByMask(text)
                                                         : UnescapeAnswerText(text));
    }
    // Post ends the append or edit, and RecNo then gives the row to select.
    t->Post();
    const int row = t->RecNo();
    if (row >= 0) {
        auto *proxy = m_gridCtl ? m_gridCtl->proxy() : nullptr;
        // The source row is mapped through the proxy, so any sorting or filtering in the grid
        // still selects the right row.
        const QModelIndex src = proxy && proxy->sourceModel() ? proxy->sourceModel()->index(row, 0) : QModelIndex();
        if (src.isValid())
            m_grid->setCurrentIndex(proxy->mapFromSource(src));
    }
    updateRecordLabels();
}

void TFrmSearch::RefreshSearchDeclList(const QStringList &ids)
{
    // One service call per id, each showing its own failure message.
    for (const QString &id : ids)
        RefreshSearchById(id);
}

void TFrmSearch::currentRowChanged()
{
    TMemTable *t = ResultTable();
    if (!m_gridCtl)
        return;
    const QModelIndex src = m_gridCtl->proxy()->mapToSource(m_grid->currentIndex());
    // MoveTo puts the table's cursor on the grid's current row, so the Value calls below read that
    // row.
    const bool onRow = t && t->Active() && src.isValid() && t->MoveTo(src.row());
    auto value = [&](const char *field) { return onRow ? t->Value(QString::fromLatin1(field)).trimmed() : QString(); };
    const QString status = value("STATUS");
    const bool active = value("ACTIVE") == u"1";
    // For example, an active row with STATUS 4 enables payments only, STATUS 2 enables approval
    // only, and STATUS 1 enables both. An inactive row enables none of them.
    const bool payments = active && QStringList({"0", "1", "4", "5", "6"}).contains(status);
    m_menu->action(QStringLiteral("ViewPaymentsA"))->setEnabled(payments);
    m_menu->action(QStringLiteral("ApproveA"))->setEnabled(active && (status == u"1" || status == u"2"));
    const bool redirect = active && (status == u"9" || status == u"11") && value("ACCEPT_DATE").isEmpty();
    // This overrides the row-presence enabling that showResult gave kRedirect.
    m_menu->action(menu::kRedirect)->setEnabled(redirect);
    updateRecordLabels();
}

void TFrmSearch::updateRecordLabels()
{
    const int count = GridRecordCount(m_grid);
    // The row number in the view plus one, so the first row shows 1; 0 when no row is current.
    const int current = m_grid->currentIndex().isValid() ? m_grid->currentIndex().row() + 1 : 0;
    m_lbCurrent->setText(count > 0 ? QStringLiteral("Текущая запись: %1").arg(current) : QString());
    // A count below zero is shown as 0.
    m_lbCount->setText(QStringLiteral("Найдено записей: %1").arg(qMax(0, count)));
}

void TFrmSearch::viewCertificate()
{
    TMemTable *t = ResultTable();
    // Needs a row the table stands on and a service.
    if (!t || t->RecNo() < 0 || !m_service)
        return;
    TParamsDocument params;
    params.add(QStringLiteral("user_id"), m_dm->UserId()).add(QStringLiteral("declaration_id"), t->Value(QStringLiteral("id")));
    TServiceAnswer answer;
    if (failed(runBusy(QString(), [&] { return m_service->Call(Op::viewCertificateInfo, {params.toString()}, answer); })))
        return;
    // An empty certificate_info is reported as a declaration without a signature. ShowCertificate
    // is an optional hook, and when it is unset a found certificate is not shown.
    const QString info = answer.value(u"certificate_info");
    if (info.isEmpty())
        ShowMsg(QStringLiteral("Подпись для данного заявления отсутствует"), TMsgKind::Information);
    else if (ShowCertificate)
        ShowCertificate(info);
}

void TFrmSearch::viewErrors()
{
    TMemTable *t = ResultTable();
    if (!t || t->RecNo() < 0 || !m_service)
        return;
    TParamsDocument params;
    params.add(QStringLiteral("user_id"), m_dm->UserId()).add(QStringLiteral("declaration_id"), t->Value(QStringLiteral("id")));
    TServiceAnswer answer;
    if (failed(runBusy(QString(), [&] { return m_service->Call(Op::getDeclarationErrors, {params.toString()}, answer); })))
        return;
    QStringList lines;
    // Walks siblings from the first error node and takes only elements named error (in any case).
    // Other nodes in between are skipped.
    for (pugi::xml_node n = answer.node(u"error"); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element && QByteArray(n.name()).compare("error", Qt::CaseInsensitive) == 0)
            lines << QString::fromUtf8(n.child("err_text").text().get());
    }
    ShowMsg(lines.isEmpty() ? QStringLiteral("Ошибки отсутствуют") : lines.join(QStringLiteral("\r\n")),
            TMsgKind::Information);
}

void TFrmSearch::viewNotices()
{
    TMemTable *t = ResultTable();
    if (!t || t->RecNo() < 0 || !m_service)
        return;
    // The list's row may name the reason; without it the service's document says which notice it was.
    const QString reason = t->FieldIndex(QStringLiteral("decline_reason")) >= 0 ? t->Value(QStringLiteral("decline_reason")) : QString();
    TServiceAnswer answer;
    if (failed(runBusy(QString(), [&] {
            // The id is trimmed, and the reason may be empty.
            return m_service->Call(Op::getSignMessage, {report::SignMessageRequest(t->Value(QStringLiteral("id")).trimmed(), reason)},
                                   answer);
        })))
        return;
    QString error;
    // An empty returned path means the export failed, and error holds the reason.
    if (report::ExportRefusalNotice(answer.text(), reason, m_dm->dataFolder(), privateTempFolder(), true, error).isEmpty())
        ShowMsg(error, TMsgKind::Error);
}

void TFrmSearch::OpenHelp()
{
    // Local work picks the payer manual; any other mode picks the other manual.
    const bool payer = m_dm && m_dm->TypeWork() == TTypeWork::twLocal;
    // The manuals are shipped with the data (made from docs/manual at build time).
    const QString folder = m_dm ? m_dm->dataFolder() : QApplication::applicationDirPath();
    const QString path = QDir(folder).filePath(payer ? QStringLiteral("Сорнак.pdf") : QStringLiteral("Веларис.pdf"));
    if (!QFile::exists(path)) {
        ShowMsg(QStringLiteral("Отсутствует файл с руководством: ") + QDir::toNativeSeparators(path), TMsgKind::Warning);
        return;
    }
    if (OpenUrl)
        OpenUrl(QUrl::fromLocalFile(path));
}

void TFrmSearch::OpenReportEditor()
{
    // Returns without a message when the user lacks function 12.
    if (!m_dm || !m_dm->userHasFunction(12))
        return;
    if (m_dm->DefReportMNSUrl().isEmpty()) {
        ShowMsg(QStringLiteral("Не определён путь к сервису отчётов."), TMsgKind::Warning);
        // Goes on only when ShowOptions is set, returns true, and the address is set afterwards.
        if (!ShowOptions || !ShowOptions() || m_dm->DefReportMNSUrl().isEmpty())
            return;
    }
    const QString base = m_dm->DefReportMNSUrl();
    // An empty caFile leaves libcurl's own authorities in use.
    const QString caFile = m_dm->readString(keys::kSectionDMTv, kCaFileKey);
    // The ping blocks under the busy indicator, for up to 30 seconds.
    const TReportPing ping = runBusy(QString(), [&] { return PingReportService(base, caFile); });
    // error is set only when no HTTP answer came, so a wrong answer gets the separate message
    // below.
    if (!ping.error.isEmpty()) {
        ShowMsg(QStringLiteral("Ошибка доступа к сервису отчётов.\r\nОшибка: \r\n") + ping.error, TMsgKind::Error);
        return;
    }
    if (!ping.online) {
        ShowMsg(QStringLiteral("Сервис отчётов не отвечает. Проверьте правильность пути к сервису отчётов в настройках."),
                TMsgKind::Warning);
        return;
    }
    if (OpenUrl)
        OpenUrl(QUrl(ReportEditorAddress(base, m_dm->UserId())));
}

void TFrmSearch::toggleCriteria()
{
    QWidget *top = m_scrCriteria->parentWidget();
    auto *splitter = qobject_cast<QSplitter *>(top->parentWidget());
    // m_hiddenHeight is -1 while the criteria show, and holds the scroll area's height while they
    // are hidden.
    if (m_hiddenHeight < 0) {
        m_hiddenHeight = m_scrCriteria->height();
        m_scrCriteria->hide();
        m_btnHide->setText(QStringLiteral("Показать параметры поиска"));
        if (splitter) {
            QList<int> sizes = splitter->sizes();
            // The space freed down to the top panel's minimum goes to the grid. For example, sizes
            // 360/440 with a minimum of 80 become 80/720.
            sizes[1] += sizes[0] - top->minimumSizeHint().height();
            sizes[0] = top->minimumSizeHint().height();
            splitter->setSizes(sizes);
        }
    } else {
        m_scrCriteria->show();
        m_btnHide->setText(QStringLiteral("Скрыть параметры поиска"));
        if (splitter) {
            QList<int> sizes = splitter->sizes();
            const int total = sizes[0] + sizes[1];
            // At most the grid panel's height less 100 pixels.
            const int grow = qMin(m_hiddenHeight, qMax(0, sizes[1] - 100));
            sizes[0] += grow;
            // The total is kept, so the window's height does not change.
            sizes[1] = total - sizes[0];
            splitter->setSizes(sizes);
        }
        m_hiddenHeight = -1;
    }
}

void TFrmSearch::ApplyModeFilter(int mode) { m_menu->ApplyModeFilter(mode); }

void TFrmSearch::ApplyRights(const QString &userFunctions, int inspectionLevel)
{
    m_menu->ApplyRights(userFunctions, inspectionLevel);
}

void TFrmSearch::setItemAvailable(const QString &objectName)
{
    // Pending popup items are released here. Any other name goes to the main menu.
    if (m_pendingPopupItems.remove(objectName)) {
        updatePopupItems();
        return;
    }
    m_menu->setItemAvailable(objectName);
}

bool TFrmSearch::isItemAvailable(const QString &objectName) const
{
    // A name still pending here counts as unavailable, whatever the menu says.
    return !m_pendingPopupItems.contains(objectName) && m_menu->isItemAvailable(objectName);
}

void TFrmSearch::updatePopupItems()
{
    // Null until setupGrid has made the popup items.
    if (!m_viewCertA)
        return;
    m_viewCertA->setVisible(!m_pendingPopupItems.contains(m_viewCertA->objectName()));
    m_viewErrorsA->setVisible(!m_pendingPopupItems.contains(m_viewErrorsA->objectName()));
    // No separator above the grid's own items when nothing stands above it.
    m_popupSeparator->setVisible(m_viewCertA->isVisible() || m_viewErrorsA->isVisible() || m_viewNoticesA->isVisible());
}

void TFrmSearch::showModePanels(bool inspectorMode)
{
    m_pnlSrch->setVisible(inspectorMode);
    m_pnlTree->setVisible(!inspectorMode);
    m_menu->toolBar()->setVisible(inspectorMode);
}

void TFrmSearch::startCloseTimer() { m_closeTimer.start(); }

void TFrmSearch::showEvent(QShowEvent *event)
{
    // Lets closeEvent tell apart a window that never appeared.
    m_wasShown = true;
    QMainWindow::showEvent(event);
}

void TFrmSearch::closeEvent(QCloseEvent *event)
{
    // A window that was never shown (a failed start) closes at once.
    if (!m_wasShown || m_closeConfirmed) {
        event->accept();
        return;
    }
    // Cancel keeps the window open and nothing is saved.
    if (ShowMsg(QStringLiteral("Выйти из программы"), TMsgKind::Confirmation, mbOK | mbCancel) != mrOk) {
        event->ignore();
        return;
    }
    // Grid layout and panel height are saved only in database mode.
    if (m_dm && m_dm->TypeWork() == TTypeWork::twDB) {
        SaveGridLayout();
        // The criteria are shown again first, so the stored height is the full panel height rather
        // than the collapsed one.
        if (m_hiddenHeight >= 0)
            toggleCriteria();
        if (auto *splitter = findChild<QSplitter *>(QStringLiteral("SplSrch")))
            m_dm->writeString(keys::kSectionFrmSearch, QStringLiteral("PnlSrch.Height"),
                              QString::number(splitter->sizes().value(0)));
    }
    // Set before closing(), so a later close, for example from the close timer, passes without
    // asking again.
    m_closeConfirmed = true;
    // Emitted only on the confirmed path, not on the early accept above.
    Q_EMIT closing();
    event->accept();
}

} // namespace velaris::gui
