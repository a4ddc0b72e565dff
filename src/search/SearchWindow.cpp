#include "search/SearchWindow.h"

#include "base/DataModule.h"
#include "base/MenuRights.h"
#include "common/Messenger.h"
#include "controls/BusyCall.h"
#include "controls/ClassifierEdit.h"
#include "controls/DateEdit.h"
#include "controls/RadioGroup.h"
#include "controls/SprItemFrame.h"
#include "document/DateMask.h"
#include "document/TableModel.h"
#include "grid/GridView.h"
#include "grid/GridRoutines.h"
#include "search/MonthEdit.h"
#include "search/ReportService.h"
#include "service/ServiceCall.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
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

const char kTag[] = "tag";         // the mode filter's tag of a menu item
const char kPending[] = "pending"; // the item's window is not in the program yet

const QString kDefinitionTable = QStringLiteral("search");
const QString kResultTable = QStringLiteral("searchfromservice");
const QString kResultSlot = QStringLiteral("search_result");
const QString kNotFound = QStringLiteral("По данным критериям поиска \rзаявлений не найдено.");

// Layout of the criteria panel.
constexpr int kCaptionLeft = 10;
constexpr int kInputLeft = 270;
constexpr int kColumn2Caption = 650;
constexpr int kColumn2Input = kColumn2Caption + 270;
constexpr int kRowGap = 3;
constexpr int kColumn2Step = 27;
constexpr int kPanelMargin = 50;

bool isCheckBox(const QString &cls) { return cls == u"tcheckbox"; }
bool isText(const QString &cls) { return cls == u"tadvedit"; }
bool isClassifier(const QString &cls) { return cls == u"tfrmspritem"; }
bool isDate(const QString &cls) { return cls == u"tplannerdatepicker"; }
bool isMonth(const QString &cls) { return cls == u"tdatetimepicker"; }

// Classifier criteria whose "any" entry (99) is not sent.
bool skipsAny(const QString &classif)
{
    return classif.compare(u"status", Qt::CaseInsensitive) == 0 || classif.compare(u"present_type", Qt::CaseInsensitive) == 0
        || classif.compare(u"nds_decl_add", Qt::CaseInsensitive) == 0;
}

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
    m_pnlTree->hide();
    setCentralWidget(central);

    buildMenus();
    buildSearchPanel();

    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    m_lbCurrent = new QLabel(statusBar());
    m_lbCurrent->setObjectName(QStringLiteral("LbCurrentRecord"));
    m_lbCount = new QLabel(statusBar());
    m_lbCount->setObjectName(QStringLiteral("LbRecordCount"));
    statusBar()->addWidget(m_lbCurrent);
    statusBar()->addWidget(m_lbCount);
    updateRecordLabels();

    m_closeTimer.setObjectName(QStringLiteral("CloseTimer"));
    m_closeTimer.setInterval(1000);
    m_closeTimer.setSingleShot(false);
    connect(&m_closeTimer, &QTimer::timeout, this, [this] {
        m_closeTimer.stop();
        close();
        QApplication::quit();
    });
    OpenUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    resize(1280, 800);
}

TFrmSearch::~TFrmSearch()
{
    // The grid's model belongs to the table item of the data module.
    if (m_gridCtl)
        m_gridCtl->setSourceModel(nullptr);
}

QAction *TFrmSearch::addItem(QMenu *menu, const QString &text, const QString &name, int tag, bool pending)
{
    auto *a = new QAction(text, this);
    a->setObjectName(name);
    a->setProperty(kTag, tag);
    if (pending) {
        a->setProperty(kPending, true);
        a->setVisible(false);
    }
    if (menu)
        menu->addAction(a);
    return a;
}

QMenu *TFrmSearch::addMenu(QMenu *parent, const QString &text, const QString &name, int tag, bool pending)
{
    QMenu *m = parent ? parent->addMenu(text) : menuBar()->addMenu(text);
    m->setObjectName(name);
    QAction *a = m->menuAction();
    a->setObjectName(name);
    a->setProperty(kTag, tag);
    if (pending) {
        a->setProperty(kPending, true);
        a->setVisible(false);
    }
    return m;
}

void TFrmSearch::buildMenus()
{
    // Items whose windows come with later parts of the program are made
    // pending: hidden, whatever the mode and the rights say.
    QMenu *file = addMenu(nullptr, QStringLiteral("Файл"), QStringLiteral("MnFile"), 0);
    addItem(file, QStringLiteral("Новое заявление"), menu::kNewDeclaration, 0, true);
    addItem(file, QStringLiteral("Открыть из файла"), menu::kOpenFromFile, 0, true);
    QAction *searchA = addItem(file, QStringLiteral("Найти"), QStringLiteral("SearchA"), 1);
    searchA->setToolTip(QStringLiteral("Поиск по заданным критериям"));
    connect(searchA, &QAction::triggered, this, &TFrmSearch::Search);
    m_optionsA = addItem(file, QStringLiteral("Настройки программы"), QStringLiteral("OptionsA"), 0);
    connect(m_optionsA, &QAction::triggered, this, &TFrmSearch::optionsRequested);
    addItem(file, QStringLiteral("Выгрузить в МНС"), QStringLiteral("ToMnsA"), 2, true);
    addItem(file, QStringLiteral("Резервное копирование"), QStringLiteral("BackupA"), 2, true);
    addItem(file, QStringLiteral("Восстановить из резервной копии"), QStringLiteral("RestoreA"), 2, true);
    addItem(file, QStringLiteral("Утвердить заявление"), menu::kApprove, 1, true);
    addItem(file, QStringLiteral("Просмотр платежей"), QStringLiteral("ViewPaymentsA"), 1, true);
    QMenu *load = addMenu(file, QStringLiteral("Загрузка в базу"), menu::kLoadToDb, 1, true);
    for (const auto &[text, name] : {std::pair{"Справочник инспекций РФ", "ImportSounA"},
                                     {"Справочник причин учета РФ", "ImportSppunoA"},
                                     {"Справочник инспекций РК", "ImportKzsnoA"},
                                     {"Справочник инспекций РА", "ImportArsniA"},
                                     {"Справочник инспекций КЫР", "ImportKgsnoA"},
                                     {"Справочник стран", "ImportOksmA"},
                                     {"Справочник валют", "ImportOkvA"},
                                     {"Справочник единиц измерения", "ImportOkeiA"},
                                     {"Справочник ТНВЕД", "ImportTnvedA"}})
        addItem(load, QString::fromUtf8(text), QString::fromLatin1(name), 1);
    QMenu *unload = addMenu(file, QStringLiteral("Выгрузка из базы"), menu::kUnloadFromDb, 1, true);
    addItem(unload, QStringLiteral("Справочник инспекций РБ"), QStringLiteral("ExportNgniA"), 1);
    addItem(unload, QStringLiteral("Справочник льготных ставок"), QStringLiteral("ExportReducedRatesA"), 1);
    QMenu *requests = addMenu(file, QStringLiteral("Запросы"), menu::kRequests, 0, true);
    addItem(requests, QStringLiteral("Запросы РБ"), QStringLiteral("RequestsRbA"), 0);
    addItem(requests, QStringLiteral("Запросы из ТС"), QStringLiteral("RequestsTsA"), 0);
    addItem(file, QStringLiteral("Почта"), menu::kMail, 0, true);
    addItem(file, QStringLiteral("Изменить пароль"), QStringLiteral("ChangePasswordA"), 0, true);
    file->addSeparator();
    QAction *exitA = addItem(file, QStringLiteral("Выход"), QStringLiteral("ExitA"), 0);
    connect(exitA, &QAction::triggered, this, &QWidget::close);

    QMenu *edit = addMenu(nullptr, QStringLiteral("Правка"), QStringLiteral("MnEdit"), 0);
    // Opens the declaration of the current result row; enabled while the result has rows.
    m_editDeclA = addItem(edit, QStringLiteral("Редактировать заявление"), QStringLiteral("EditDeclA"), 0);
    m_editDeclA->setToolTip(QStringLiteral("Просмотр/редактировать"));
    m_editDeclA->setEnabled(false);
    connect(m_editDeclA, &QAction::triggered, this, &TFrmSearch::openDeclarationRequested);
    QAction *clearA = addItem(edit, QStringLiteral("Очистить условия поиска"), QStringLiteral("ClearA"), 1);
    connect(clearA, &QAction::triggered, this, &TFrmSearch::ClearCriteria);
    addItem(edit, QStringLiteral("Создать папку"), QStringLiteral("NewFolderA"), 2, true);
    addItem(edit, QStringLiteral("Удалить папку"), QStringLiteral("DeleteFolderA"), 2, true);

    QMenu *view = addMenu(nullptr, QStringLiteral("Просмотр"), QStringLiteral("MnView"), 1, true);
    addItem(view, QStringLiteral("Сертификат инспектора"), QStringLiteral("InspectorCertA"), 0);
    addItem(view, QStringLiteral("Ошибки загрузки"), QStringLiteral("LoadErrorsA"), 0);
    addItem(view, QStringLiteral("Журналы загрузки-выгрузки файлов"), menu::kJournals, 0, true);
    addItem(view, QStringLiteral("Логи аудита"), menu::kAudit, 0, true);
    addItem(view, QStringLiteral("Расхождение с 0-периодом в РН"), QStringLiteral("ZeroPeriodA"), 0, true);
    addItem(view, QStringLiteral("Отчет Неблагонадежные"), QStringLiteral("UnreliableA"), 0, true);
    addItem(view, QStringLiteral("История перенаправлений"), QStringLiteral("RedirectHistoryA"), 0, true);
    addItem(view, QStringLiteral("Журнал регистрации заявлений"), QStringLiteral("RegJournalA"), 0, true);

    m_refMenu = addMenu(nullptr, QStringLiteral("Справочники"), QStringLiteral("MnSpr"), 0);
    for (const auto &[text, name, tag] : {std::tuple{"Контрагенты", "SprAddressesA", 2}, {"Курс валют", "SprRatesA", 0},
                                          {"Коды валют", "SprCurrenciesA", 0}, {"Коды стран", "SprCountriesA", 0},
                                          {"Льготные ставки НДС", "SprReducedRatesA", 0},
                                          {"Единицы измерения", "SprUnitsA", 0}, {"Статусы заявлений", "SprStatusA", 1},
                                          {"Причины отзыва заявлений", "SprRevokeReasonA", 0},
                                          {"Формализованные сообщения", "SprMessagesA", 1},
                                          {"Коды ТНВЭД", "SprTnvedA", 1},
                                          {"Реестр налогоплательщиков РБ", "SprRegistryRbA", 1}})
        addItem(m_refMenu, QString::fromUtf8(text), QString::fromLatin1(name), tag, true);
    QMenu *registry = addMenu(m_refMenu, QStringLiteral("Реестр налогоплательщиков ЕАЭС"), menu::kRegistry, 1, true);
    for (const auto &[text, name] : {std::pair{"Российская Федерация", "RegistryRfA"}, {"Республика Казахстан", "RegistryKzA"},
                                     {"Республика Кыргызстан", "RegistryKgA"}, {"Республика Армения", "RegistryArA"}})
        addItem(registry, QString::fromUtf8(text), QString::fromLatin1(name), 1);
    for (const auto &[text, name, tag] : {std::tuple{"Инспекции РБ", "SprInspRbA", 0}, {"Инспекции РФ", "SprInspRfA", 0},
                                          {"Инспекции РК", "SprInspKzA", 0}, {"Инспекции КЫР", "SprInspKgA", 0},
                                          {"Инспекции РА", "SprInspArA", 0}, {"Коды причин учета РФ", "SprPruchA", 1}})
        addItem(m_refMenu, QString::fromUtf8(text), QString::fromLatin1(name), tag, true);
    m_refMenu->addSeparator();
    QAction *refreshA = addItem(m_refMenu, QStringLiteral("Обновить справочники"), QStringLiteral("RefreshClassifA"), 1);
    connect(refreshA, &QAction::triggered, this, &TFrmSearch::refreshClassifiersRequested);
    addItem(m_refMenu, QStringLiteral("Обновить справочник льготных ставок"), QStringLiteral("RefreshReducedRatesA"), 0, true);

    QMenu *payments = addMenu(nullptr, QStringLiteral("Платежи"), menu::kPayments, 1, true);
    addItem(payments, QStringLiteral("Загрузка платежей"), QStringLiteral("LoadPaymentsA"), 0);
    addItem(payments, QStringLiteral("Расхождение с платежами в РН"), QStringLiteral("PaymentDiffA"), 0);
    addItem(payments, QStringLiteral("Пересчёт остатков"), QStringLiteral("RecalcLeftoversA"), 5);

    QMenu *users = addMenu(nullptr, QStringLiteral("Пользователи"), menu::kUsers, 1, true);
    addItem(users, QStringLiteral("Поиск и редактирование"), QStringLiteral("UsersSearchA"), 0);

    QMenu *exchange = addMenu(nullptr, QStringLiteral("Обмен с ТС"), menu::kExchangeTs, 1, true);
    for (const auto &[text, name] : {std::pair{"Импорт файлов из России", "ImportRuA"}, {"Экспорт файлов в Россию", "ExportRuA"},
                                     {"Импорт файлов из Казахстана", "ImportKzA"}, {"Экспорт файлов в Казахстан", "ExportKzA"},
                                     {"Импорт файлов из Армении", "ImportArA"}, {"Экспорт файлов в Армению", "ExportArA"},
                                     {"Импорт файлов из Кыргызстана", "ImportKgA"},
                                     {"Экспорт файлов в Кыргызстан", "ExportKgA"},
                                     {"Экспорт ответов на запросы", "ExportAnswersA"}, {"Экспорт запросов", "ExportRequestsA"},
                                     {"Экспорт уведомлений", "ExportNoticesA"},
                                     {"Выгрузка сторонним организациям", "ExportOthersA"},
                                     {"Выгрузка данных в КГБ", "ExportKgbA"}})
        addItem(exchange, QString::fromUtf8(text), QString::fromLatin1(name), 0);

    QMenu *help = addMenu(nullptr, QStringLiteral("Помощь"), QStringLiteral("MnHelp"), 0);
    m_aboutA = addItem(help, QStringLiteral("О программе..."), QStringLiteral("AboutA"), 0);
    connect(m_aboutA, &QAction::triggered, this, &TFrmSearch::aboutRequested);
    QAction *helpA = addItem(help, QStringLiteral("Справка по работе с Веларис"), QStringLiteral("HelpA"), 0);
    helpA->setShortcut(QKeySequence(Qt::Key_F1));
    connect(helpA, &QAction::triggered, this, &TFrmSearch::openHelp);

    m_sprMenu = new QMenu(this);
    m_sprMenu->setObjectName(QStringLiteral("SprMenu"));

    // The inspector's toolbar, buttons in the order of their tags.
    m_toolBar = addToolBar(QStringLiteral("Инспектор"));
    m_toolBar->setObjectName(QStringLiteral("TbInspector"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_toolBar->addAction(findChild<QAction *>(menu::kNewDeclaration));
    m_toolBar->addAction(clearA);
    m_toolBar->addAction(m_editDeclA);
    m_toolBar->addAction(searchA);
    m_searchRbA = addItem(nullptr, QStringLiteral("Поиск по РБ"), QStringLiteral("SearchRBA"), 1);
    m_searchTsA = addItem(nullptr, QStringLiteral("Поиск по ТС"), QStringLiteral("SearchTSA"), 1);
    connect(m_searchRbA, &QAction::triggered, this, [this] { SetSearchKind(skRB); });
    connect(m_searchTsA, &QAction::triggered, this, [this] { SetSearchKind(skTS); });
    m_toolBar->addAction(m_searchRbA);
    m_toolBar->addAction(m_searchTsA);
    m_toolBar->addAction(m_optionsA);
    m_toolBar->addAction(exitA);
    for (const auto &[text, name] : {std::pair{"Перезакрепление заявлений", "BtnReassign"},
                                     {"Перенаправление заявлений \r\nв другую инспекцию", "BtnRedirect"},
                                     {"Сообщение в личный кабинет плательщика", "BtnCabinetMessage"},
                                     {"Пакетное утверждение/отклонение заявлений", "BtnBatchDecision"},
                                     {"Поиск заявлений  из других ИМНС", "BtnOtherInspections"},
                                     {"Поиск заявлений ТС по республике", "BtnTsByRepublic"}})
        m_toolBar->addAction(addItem(nullptr, QString::fromUtf8(text), QString::fromLatin1(name), 1, true));
    QAction *reportsA = addItem(nullptr, QStringLiteral("Редактор отчётов"), QStringLiteral("BtnReportEditor"), 1);
    connect(reportsA, &QAction::triggered, this, &TFrmSearch::OpenReportEditor);
    m_toolBar->addAction(reportsA);
    RebuildSprMenu();
}

void TFrmSearch::RebuildSprMenu()
{
    // The same actions and submenus: caption, visibility and handler follow the main menu.
    m_sprMenu->clear();
    for (QAction *a : m_refMenu->actions())
        m_sprMenu->addAction(a);
}

void TFrmSearch::buildSearchPanel()
{
    auto *outer = new QVBoxLayout(m_pnlSrch);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *splitter = new QSplitter(Qt::Vertical, m_pnlSrch);
    splitter->setObjectName(QStringLiteral("SplSrch"));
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
    m_scrCriteria->setWidgetResizable(false);
    m_pnlCriteria = new QWidget;
    m_pnlCriteria->setObjectName(QStringLiteral("PnlCriteria"));
    m_rgCurrency = new TRadioGroup(QStringLiteral("Итоговые суммы выводить в рублях:"),
                                   {QStringLiteral("заявлений"), QStringLiteral("неденоминированных"),
                                    QStringLiteral("деноминированных")},
                                   m_pnlCriteria);
    m_rgCurrency->setObjectName(QStringLiteral("RgCurrency"));
    m_rgCurrency->setItemIndex(0);
    m_rgCurrency->setGeometry(kCaptionLeft, 5, 400, 100);
    m_pnlCriteria->resize(1300, 160);
    m_scrCriteria->setWidget(m_pnlCriteria);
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
    connect(m_grid, &QAbstractItemView::activated, this, [this] {
        if (m_editDeclA->isEnabled())
            Q_EMIT openDeclarationRequested();
    });
    splitter->addWidget(top);
    splitter->addWidget(m_grid);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({360, 440});
}

void TFrmSearch::setContext(TDMTv *dm, TServiceClient *service)
{
    m_dm = dm;
    m_service = service;
    if (!m_gridCtl && m_dm)
        setupGrid();
}

void TFrmSearch::setupGrid()
{
    m_gridCtl = new TGridController(m_grid, QStringLiteral("SearchRB"), *m_dm, this);
    m_gridCtl->setExportName(QStringLiteral("SrchGrd"));
    m_gridCtl->setSettingsSection(keys::kSectionFrmSearch);
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TFrmSearch::currentRowChanged);
    // The window's own items come first in the grid's pop-up menu.
    QMenu *menu = m_gridCtl->menu();
    QAction *first = menu->actions().value(0);
    m_viewCertA = new QAction(QStringLiteral("Просмотр сертификата"), menu);
    m_viewCertA->setObjectName(QStringLiteral("ViewCertificateA"));
    connect(m_viewCertA, &QAction::triggered, this, &TFrmSearch::viewCertificate);
    m_viewErrorsA = new QAction(QStringLiteral("Просмотр ошибок"), menu);
    m_viewErrorsA->setObjectName(QStringLiteral("ViewErrorsA"));
    connect(m_viewErrorsA, &QAction::triggered, this, &TFrmSearch::viewErrors);
    menu->insertAction(first, m_viewCertA);
    menu->insertAction(first, m_viewErrorsA);
    menu->insertSeparator(first);
    connect(menu, &QMenu::aboutToShow, this, [this] {
        const bool rows = GridRecordCount(m_grid) > 0;
        m_viewCertA->setEnabled(rows);
        m_viewErrorsA->setEnabled(rows);
    });
}

void TFrmSearch::SaveGridLayout()
{
    if (m_gridCtl)
        m_gridCtl->saveLayout();
}

bool TFrmSearch::LoadSearchDefinition(const QString &path)
{
    if (!m_dm)
        return false;
    TLStrItem &item = m_dm->LList().Items().Need(kDefinitionTable);
    try {
        item.MemTable().LoadFromFile(path);
    } catch (const TTableError &e) {
        ShowMsg(e.message(), TMsgKind::Error);
        return false;
    }
    return true;
}

QString TFrmSearch::definitionValue(int row, const char *field) const
{
    TLStrItem *item = m_dm ? m_dm->LList().Items().Find(kDefinitionTable) : nullptr;
    if (!item)
        return {};
    const TMemTable &t = item->MemTable();
    const int f = t.FieldIndex(QString::fromLatin1(field));
    return f >= 0 && row >= 0 && row < t.StoredCount() ? t.Cell(row, f) : QString();
}

void TFrmSearch::PrepareSearch()
{
    m_editDeclA->setEnabled(false);
    m_toolBar->show();
    if (m_gridCtl) {
        // The user's colours on the service over those of the settings file.
        // When the service cannot be asked, the file's colours stay.
        TRowColorItems serviceItems;
        if (m_service && !m_dm->UserId().isEmpty())
            runBusy(QString(), [&] { return ReadUserColors(*m_service, serviceItems); });
        m_gridCtl->loadRowColors(TRowColorRule::SearchList, TRowColors::FromItems(serviceItems));
    }
    // The search panel's height of the last run.
    const int height = m_dm->readString(keys::kSectionFrmSearch, QStringLiteral("PnlSrch.Height")).toInt();
    if (auto *splitter = findChild<QSplitter *>(QStringLiteral("SplSrch")); splitter && height > 0) {
        const QList<int> sizes = splitter->sizes();
        const int total = sizes.value(0) + sizes.value(1);
        splitter->setSizes({height, qMax(100, total - height)});
    }
    SetSearchKind(skRB);
}

void TFrmSearch::SetSearchKind(int kind)
{
    m_kind = kind == skTS ? skTS : skRB;
    if (m_gridCtl)
        m_gridCtl->switchLayout(m_kind == skRB ? QStringLiteral("SearchRB") : QStringLiteral("SearchTS"));
    if (TLStrItem *item = m_dm ? m_dm->LList().Items().Find(kDefinitionTable) : nullptr) {
        TMemTable &t = item->MemTable();
        if (t.Active()) {
            try {
                t.SetFilterText(m_kind == skRB ? QStringLiteral("[Ident] = 'decl'") : QStringLiteral("[Ident] = 'ts'"));
            } catch (const TTableError &e) {
                ShowMsg(e.message(), TMsgKind::Error);
            }
        }
    }
    m_header->setText(m_kind == skRB ? QStringLiteral(" Поиск заявлений (Республика Беларусь) ")
                                     : QStringLiteral(" Поиск заявлений (ТС) "));
    m_searchTsA->setEnabled(m_kind == skRB);
    m_searchRbA->setEnabled(m_kind == skTS);
    m_btnSum->setVisible(true);
    m_rgCurrency->setVisible(m_kind == skRB);
    const int level = m_dm ? m_dm->InspectionLevel() : 0;
    auto show = [this](const char *name, bool on) {
        if (QAction *a = findChild<QAction *>(QString::fromLatin1(name)))
            a->setVisible(on && !a->property(kPending).toBool());
    };
    show("BtnBatchDecision", m_kind == skRB);
    show("EditDeclA", m_kind == skRB);
    show("BtnOtherInspections", m_kind == skRB);
    show("BtnTsByRepublic", m_kind == skTS && (level == 2 || level == 3));
    BuildCriteriaPanel();
    applyRegionDefaults();
    // The result of the other kind has other columns.
    if (TMemTable *t = ResultTable(); t && t->Active())
        t->EmptyTable();
    updateRecordLabels();
}

void TFrmSearch::BuildCriteriaPanel()
{
    for (Criterion &c : m_criteria) {
        delete c.input;
        delete c.label;
    }
    m_criteria.clear();
    TLStrItem *item = m_dm ? m_dm->LList().Items().Find(kDefinitionTable) : nullptr;
    if (!item || !item->MemTable().Active())
        return;
    const TMemTable &t = item->MemTable();
    const int level = m_dm->InspectionLevel();
    const QString levelDigit = QString::number(level - 1);
    const QString secondColumn = m_kind == skRB ? QStringLiteral("P2_REG_DATE_1") : QStringLiteral("ARTICLE_REG_DATE_FROM");
    const int panelWidth = m_scrCriteria->viewport()->width() > 0 ? m_scrCriteria->viewport()->width() : 1200;

    int y1 = m_kind == skRB ? m_rgCurrency->geometry().bottom() + kRowGap * 2 : 5;
    int y2 = 5;
    bool inSecond = false;
    int bottom = y1;
    for (int v = 0; v < t.RecordCount(); ++v) {
        const int row = t.StoredRow(v);
        if (level < 1 || !definitionValue(row, "SrchType").contains(levelDigit)
            || definitionValue(row, "Visible") != u"1")
            continue;
        Criterion c;
        c.row = row;
        c.className = definitionValue(row, "ClassName").trimmed().toLower();
        c.controlName = definitionValue(row, "ControlName").trimmed();
        if (c.className.isEmpty() || c.controlName.isEmpty())
            continue;
        c.paramName = definitionValue(row, "ParamName").trimmed();
        c.classifName = definitionValue(row, "ClassifName").trimmed();
        c.caption = definitionValue(row, "ColName");
        if (c.controlName.compare(secondColumn, Qt::CaseInsensitive) == 0)
            inSecond = true;
        bool wOk = false;
        int width = definitionValue(row, "Width").toInt(&wOk);
        if (!wOk || width <= 0)
            width = panelWidth - 30;

        if (isCheckBox(c.className)) {
            auto *box = new QCheckBox(c.caption, m_pnlCriteria);
            if (c.caption.contains(u"с учетом 3-го раздела"))
                connect(box, &QCheckBox::toggled, this, &TFrmSearch::applyLengthLimits);
            c.input = box;
        } else if (isText(c.className)) {
            c.input = new QLineEdit(m_pnlCriteria);
        } else if (isClassifier(c.className)) {
            auto *frame = new TFrmSprItem(m_pnlCriteria);
            c.input = frame;
            bindClassifier(c);
        } else if (isDate(c.className)) {
            c.input = new TDateEdit(m_pnlCriteria);
        } else if (isMonth(c.className)) {
            c.input = new TMonthEdit(m_pnlCriteria);
        } else {
            continue;
        }
        c.input->setObjectName(c.controlName);
        const int h = c.input->sizeHint().height();
        if (!isCheckBox(c.className)) {
            c.label = new QLabel(c.caption + u':', m_pnlCriteria);
            c.label->setObjectName(QStringLiteral("Lb_") + c.controlName);
        }
        if (!inSecond) {
            if (c.label)
                c.label->setGeometry(kCaptionLeft, y1, kInputLeft - kCaptionLeft - 5, h);
            c.input->setGeometry(c.label ? kInputLeft : kCaptionLeft, y1, width, h);
            y1 += h + kRowGap;
            bottom = qMax(bottom, y1);
        } else {
            const int left = c.label ? kColumn2Input : kColumn2Caption;
            if (c.label)
                c.label->setGeometry(kColumn2Caption, y2, kColumn2Input - kColumn2Caption - 5, h);
            c.input->setGeometry(left, y2, width, h);
            y2 += kColumn2Step;
            bottom = qMax(bottom, y2);
        }
        c.input->show();
        if (c.label)
            c.label->show();
        m_criteria.push_back(c);
    }
    int right = 0;
    for (const Criterion &c : m_criteria)
        right = qMax(right, c.input->geometry().right());
    m_pnlCriteria->resize(qMax(right + 20, 900), bottom + kPanelMargin);
    applyLengthLimits();
}

TLStrItem *TFrmSearch::filteredCopy(const QString &source, const QString &copyName, const QString &filter)
{
    TLStrItem *src = m_dm->LList().Items().Find(source);
    TLStrItem &copy = m_dm->LList().Items().Need(copyName);
    if (!src || !src->MemTable().Active()) {
        copy.MemTable().Close();
        return &copy;
    }
    try {
        copy.MemTable().LoadFromBytes(src->MemTable().SaveToBytes());
        if (!filter.isEmpty())
            copy.MemTable().SetFilterText(filter);
    } catch (const TTableError &e) {
        ShowMsg(e.message(), TMsgKind::Error);
    }
    return &copy;
}

void TFrmSearch::bindClassifier(Criterion &c)
{
    auto *frame = static_cast<TFrmSprItem *>(c.input);
    TClSlMtEdit *ed = frame->Ed();
    ed->addListButton();
    const QString table = c.classifName;
    if (table.compare(u"status", Qt::CaseInsensitive) == 0) {
        const QString filter = m_kind == skRB ? QStringLiteral("[TypeSearch] = 'all' or [TypeSearch] = 'rb'")
                                              : QStringLiteral("[TypeSearch] = 'all' or [TypeSearch] = 'ts'");
        TLStrItem *copy = filteredCopy(QStringLiteral("status"), QStringLiteral("srch_status"), filter);
        ed->OnGetPopupDataSource = [copy](QObject *, TLStrItem *&ds) { ds = copy; };
        ed->setValue(QStringLiteral("99"));
        return;
    }
    if (table.compare(u"inspections", Qt::CaseInsensitive) == 0) {
        // Choosing a region narrows this list; the shared table keeps all rows.
        TLStrItem *copy = filteredCopy(QStringLiteral("inspections"), QStringLiteral("srch_inspections"), {});
        ed->OnGetPopupDataSource = [copy](QObject *, TLStrItem *&ds) { ds = copy; };
        connect(ed, &TClSlMtEdit::valueChanged, this, [this](const QString &code) {
            // The inspection decides its region.
            QWidget *area = m_pnlCriteria->findChild<QWidget *>(QStringLiteral("AREA"));
            if (auto *f = qobject_cast<TFrmSprItem *>(area); f && !code.isEmpty() && f->text() != code.left(1))
                f->setText(code.left(1));
        });
        return;
    }
    ed->setTableName(table);
    ed->setClassifierSource(m_dm);
    if (table.compare(u"area", Qt::CaseInsensitive) == 0) {
        connect(ed, &TClSlMtEdit::valueChanged, this, [this](const QString &code) {
            TLStrItem *insp = m_dm->LList().Items().Find(QStringLiteral("srch_inspections"));
            if (!insp || !insp->MemTable().Active())
                return;
            TMemTable &t = insp->MemTable();
            const int f = t.FieldIndex(QStringLiteral("CodeStr")) >= 0 ? t.FieldIndex(QStringLiteral("CodeStr"))
                                                                       : t.FieldIndex(QStringLiteral("code"));
            if (code.isEmpty() || f < 0) {
                t.ClearFilter();
                return;
            }
            const QChar first = code.at(0);
            t.SetFilter([f, first](const TMemTable &tab, int row) { return tab.CellRef(row, f).startsWith(first); });
            QWidget *region = m_pnlCriteria->findChild<QWidget *>(QStringLiteral("REGION"));
            if (auto *r = qobject_cast<TFrmSprItem *>(region); r && !r->text().isEmpty() && !r->text().startsWith(first))
                r->setText(QString());
        });
    } else if (table.compare(u"inspectors", Qt::CaseInsensitive) == 0) {
        ed->setLocateFieldName(QStringLiteral("fio"));
        ed->setReturnFieldName(QStringLiteral("id"));
    }
    if (skipsAny(table))
        ed->setValue(QStringLiteral("99"));
}

void TFrmSearch::applyLengthLimits()
{
    bool with3 = false;
    for (const Criterion &c : m_criteria) {
        if (isCheckBox(c.className) && (c.controlName.contains(u"SELLER_3") || c.controlName.contains(u"BUYER_3"))
            && static_cast<QCheckBox *>(c.input)->isChecked())
            with3 = true;
    }
    for (const Criterion &c : m_criteria) {
        auto *edit = qobject_cast<QLineEdit *>(c.input);
        if (!edit || qobject_cast<TDateEdit *>(c.input))
            continue;
        const bool seller = c.controlName.contains(u"SELLER_INN") || c.controlName.contains(u"SELLER_KPP");
        const bool buyer = c.controlName.contains(u"BUYER_INN") || c.controlName.contains(u"BUYER_KPP");
        if (!seller && !buyer)
            continue;
        int limit;
        if (with3)
            limit = 50;
        else if (seller)
            limit = m_kind == skRB ? 12 : 9;
        else
            limit = m_kind == skRB ? 9 : 12;
        edit->setMaxLength(limit);
    }
}

void TFrmSearch::applyRegionDefaults()
{
    TLStrItem *insp = m_dm ? m_dm->LList().Items().Find(QStringLiteral("inspections")) : nullptr;
    const int level = m_dm ? m_dm->InspectionLevel() : 0;
    if (QAction *open = findChild<QAction *>(menu::kOpenFromFile); open && !open->property(kPending).toBool())
        open->setEnabled(level == 3);
    if (!insp || !insp->MemTable().Active() || insp->MemTable().RecordCount() == 0)
        return;
    const QString code = m_dm->CodeInspection();
    auto *area = m_pnlCriteria->findChild<TFrmSprItem *>(QStringLiteral("AREA"));
    auto *region = m_pnlCriteria->findChild<TFrmSprItem *>(QStringLiteral("REGION"));
    if (level == 1 && area)
        area->setText(code.left(1));
    if ((level == 1 || level == 2) && region)
        region->setText(code);
}

QList<TSearchCriterion> TFrmSearch::collectCriteria(bool withMonths) const
{
    QList<TSearchCriterion> out;
    for (const Criterion &c : m_criteria) {
        if (c.paramName.isEmpty())
            continue;
        QString value;
        if (isCheckBox(c.className)) {
            value = static_cast<QCheckBox *>(c.input)->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        } else if (isMonth(c.className)) {
            if (!withMonths)
                continue;
            const QDate m = static_cast<TMonthEdit *>(c.input)->month();
            if (!m.isValid())
                continue;
            value = m.toString(QStringLiteral("dd.MM.yyyy"));
        } else if (isClassifier(c.className)) {
            value = static_cast<TFrmSprItem *>(c.input)->Ed()->Value();
            if (skipsAny(c.classifName) && value == u"99")
                continue;
        } else if (auto *edit = qobject_cast<QLineEdit *>(c.input)) {
            value = edit->text();
        }
        if (value.isEmpty())
            continue;
        out.append({c.paramName, value});
    }
    return out;
}

QString TFrmSearch::SearchDocument(int resultType, const QString &id, bool forceDenominated) const
{
    TSearchRequest r;
    r.kind = m_kind;
    r.id = id;
    r.resultType = resultType;
    r.currencyIndex = forceDenominated ? 2 : qMax(0, m_rgCurrency->itemIndex());
    if (id.isEmpty())
        r.criteria = collectCriteria(true);
    return SearchDocumentText(r);
}

QString TFrmSearch::GetSearchStr() const
{
    TSearchRequest r;
    r.kind = m_kind;
    r.resultType = srtRows;
    r.withCurrency = false;
    r.criteria = collectCriteria(false);
    return SearchDocumentText(r);
}

int TFrmSearch::SearchFromService(bool byId, int resultType, bool forceDenominated, const QString &id,
                                  TServiceAnswer &answer, QString &message)
{
    message.clear();
    if (!m_service || !m_dm)
        return csUnreachable;
    const QString doc = SearchDocument(resultType, byId ? id : QString(), forceDenominated);
    const QString params = QStringLiteral("<user_id>") + XmlEscape(m_dm->UserId()) + QStringLiteral("</user_id>");
    const int status = runBusy(QString(), [&] {
        return m_service->Call(Op::searchDeclaration, {doc, params}, answer, cfQuiet | cfDeferInfo, &message);
    });
    if (status == csCallFailed)
        return csError;
    if (status != csOk && status != csLogicMsgs)
        return status;
    // Registration numbers keep their leading zeros: a blank in front makes them text.
    pugi::xml_node result = answer.node(u"result");
    for (pugi::xml_node decl = result.first_child(); decl; decl = decl.next_sibling()) {
        for (pugi::xml_node f = decl.first_child(); f; f = f.next_sibling()) {
            if (f.type() == pugi::node_element && QByteArray(f.name()).compare("P2_REG_NUM", Qt::CaseInsensitive) == 0) {
                const std::string text = std::string(" ") + f.text().get();
                f.text().set(text.c_str());
            }
        }
    }
    answer.item().DomChanged();
    if (!result || !result.first_child())
        ShowMsg(kNotFound, TMsgKind::Information);
    return csOk;
}

void TFrmSearch::Search()
{
    if (!m_dm)
        return;
    TServiceAnswer answer(m_dm->XmlTree().ItemByName(kResultSlot));
    QString message;
    const int status = SearchFromService(false, srtRows, false, QString(), answer, message);
    if (status == csUnreachable || status == csError) {
        ShowMsg(message, TMsgKind::Error);
        return; // the grid keeps its rows
    }
    answer.ShowInfo();
    ShowSearchResult();
}

void TFrmSearch::ShowSearchResult()
{
    if (!m_dm)
        return;
    TLStrItem *item = nullptr;
    try {
        TBusyCursor busy;
        ShowXmlInGrid(m_dm->XmlToDs(), kResultSlot, QStringLiteral("result"), QStringLiteral("SrchGrd"), {}, kResultTable,
                      &item);
    } catch (const TXmlError &e) {
        ShowMsg(QString::fromUtf8(e.what()), TMsgKind::Error);
        return;
    }
    showResult(item);
}

void TFrmSearch::showResult(TLStrItem *item)
{
    if (item && m_gridCtl && m_gridCtl->proxy()->sourceModel() != item->DataSMt())
        m_gridCtl->setTable(item);
    m_grid->horizontalHeader()->setSortIndicatorShown(false);
    m_grid->horizontalHeader()->setToolTip(m_kind == skRB ? QStringLiteral("RB") : QStringLiteral("TS"));
    const bool rows = GridRecordCount(m_grid) > 0;
    m_editDeclA->setEnabled(rows);
    for (const char *name : {"BtnReassign", "BtnRedirect"}) {
        if (QAction *a = findChild<QAction *>(QString::fromLatin1(name)))
            a->setEnabled(rows);
    }
    if (rows)
        m_grid->setCurrentIndex(m_grid->model()->index(0, m_grid->horizontalHeader()->logicalIndex(0)));
    updateRecordLabels();
}

void TFrmSearch::ShowCount()
{
    if (!m_dm)
        return;
    TServiceAnswer answer;
    QString message;
    const int status = SearchFromService(false, srtCount, false, QString(), answer, message);
    if (status != csOk) {
        ShowMsg(message, TMsgKind::Error);
        return;
    }
    ShowMsg(CountMessage(answer.value(u"count")), TMsgKind::Information);
}

void TFrmSearch::ShowSums()
{
    if (!m_dm)
        return;
    TServiceAnswer answer;
    QString message;
    const int status = SearchFromService(false, srtSums, true, QString(), answer, message);
    if (status != csOk) {
        ShowMsg(message, TMsgKind::Error);
        return;
    }
    const pugi::xml_node result = answer.node(u"result");
    ShowMsg(SumsMessage(m_kind,
                        [&result](const QString &name) {
                            return QString::fromUtf8(result.child(name.toUtf8().constData()).text().get());
                        }),
            TMsgKind::Information);
}

void TFrmSearch::ClearCriteria()
{
    for (const Criterion &c : m_criteria) {
        if (auto *month = qobject_cast<TMonthEdit *>(c.input))
            month->blank();
        else if (auto *box = qobject_cast<QCheckBox *>(c.input))
            box->setChecked(false);
        else if (auto *frame = qobject_cast<TFrmSprItem *>(c.input))
            frame->Ed()->setValue(skipsAny(c.classifName) ? QStringLiteral("99") : QString());
        else if (auto *edit = qobject_cast<QLineEdit *>(c.input))
            edit->clear();
    }
}

TMemTable *TFrmSearch::ResultTable() const
{
    TLStrItem *item = m_dm ? m_dm->LList().Items().Find(kResultTable) : nullptr;
    return item ? &item->MemTable() : nullptr;
}

void TFrmSearch::RefreshSearchById(const QString &id)
{
    if (!m_dm || id.isEmpty())
        return;
    TServiceAnswer answer;
    QString message;
    const int status = SearchFromService(true, srtRows, false, id, answer, message);
    if (status != csOk) {
        ShowMsg(message, TMsgKind::Error);
        return;
    }
    TMemTable *t = ResultTable();
    const pugi::xml_node decl = answer.node(u"DECLARATION");
    if (!t || !t->Active() || !decl)
        return;
    const int idField = t->FieldIndex(QStringLiteral("Id"));
    if (idField < 0)
        return;
    int found = -1;
    for (int v = 0; v < t->RecordCount(); ++v) {
        if (t->CellByView(v, idField) == id) {
            found = v;
            break;
        }
    }
    if (found < 0) {
        t->Append();
    } else {
        t->MoveTo(found);
        t->Edit();
    }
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
    t->Post();
    const int row = t->RecNo();
    if (row >= 0) {
        auto *proxy = m_gridCtl ? m_gridCtl->proxy() : nullptr;
        const QModelIndex src = proxy && proxy->sourceModel() ? proxy->sourceModel()->index(row, 0) : QModelIndex();
        if (src.isValid())
            m_grid->setCurrentIndex(proxy->mapFromSource(src));
    }
    updateRecordLabels();
}

void TFrmSearch::RefreshSearchDeclList(const QStringList &ids)
{
    for (const QString &id : ids)
        RefreshSearchById(id);
}

void TFrmSearch::currentRowChanged()
{
    TMemTable *t = ResultTable();
    if (!m_gridCtl)
        return;
    const QModelIndex src = m_gridCtl->proxy()->mapToSource(m_grid->currentIndex());
    const bool onRow = t && t->Active() && src.isValid() && t->MoveTo(src.row());
    auto value = [&](const char *field) { return onRow ? t->Value(QString::fromLatin1(field)).trimmed() : QString(); };
    const QString status = value("STATUS");
    const bool active = value("ACTIVE") == u"1";
    if (QAction *a = findChild<QAction *>(QStringLiteral("ViewPaymentsA")))
        a->setEnabled(active && QStringList({"0", "1", "4", "5", "6"}).contains(status));
    if (QAction *a = findChild<QAction *>(menu::kRedirect))
        a->setEnabled(active && (status == u"9" || status == u"11") && value("ACCEPT_DATE").isEmpty());
    updateRecordLabels();
}

void TFrmSearch::updateRecordLabels()
{
    const int count = GridRecordCount(m_grid);
    const int current = m_grid->currentIndex().isValid() ? m_grid->currentIndex().row() + 1 : 0;
    m_lbCurrent->setText(count > 0 ? QStringLiteral("Текущая запись: %1").arg(current) : QString());
    m_lbCount->setText(QStringLiteral("Найдено записей: %1").arg(qMax(0, count)));
}

void TFrmSearch::viewCertificate()
{
    TMemTable *t = ResultTable();
    if (!t || t->RecNo() < 0 || !m_service)
        return;
    TParamsDocument params;
    params.add(QStringLiteral("user_id"), m_dm->UserId()).add(QStringLiteral("declaration_id"), t->Value(QStringLiteral("id")));
    TServiceAnswer answer;
    if (runBusy(QString(), [&] { return m_service->Call(Op::viewCertificateInfo, {params.toString()}, answer); }) != csOk)
        return;
    const QString info = answer.value(u"certificate_info");
    ShowMsg(info.isEmpty() ? QStringLiteral("Подпись для данного заявления отсутствует") : info, TMsgKind::Information);
}

void TFrmSearch::viewErrors()
{
    TMemTable *t = ResultTable();
    if (!t || t->RecNo() < 0 || !m_service)
        return;
    TParamsDocument params;
    params.add(QStringLiteral("user_id"), m_dm->UserId()).add(QStringLiteral("declaration_id"), t->Value(QStringLiteral("id")));
    TServiceAnswer answer;
    if (runBusy(QString(), [&] { return m_service->Call(Op::getDeclarationErrors, {params.toString()}, answer); }) != csOk)
        return;
    QStringList lines;
    for (pugi::xml_node n = answer.node(u"error"); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element && QByteArray(n.name()).compare("error", Qt::CaseInsensitive) == 0)
            lines << QString::fromUtf8(n.child("err_text").text().get());
    }
    ShowMsg(lines.isEmpty() ? QStringLiteral("Ошибки отсутствуют") : lines.join(QStringLiteral("\r\n")),
            TMsgKind::Information);
}

void TFrmSearch::openHelp()
{
    const bool payer = m_dm && m_dm->TypeWork() == TTypeWork::twLocal;
    const QString folder = m_dm ? m_dm->libraryFolder() : QApplication::applicationDirPath();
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
    if (!m_dm || !m_dm->userHasFunction(12))
        return;
    if (m_dm->DefReportMNSUrl().isEmpty()) {
        ShowMsg(QStringLiteral("Не определён путь к сервису отчётов."), TMsgKind::Warning);
        if (!ShowOptions || !ShowOptions() || m_dm->DefReportMNSUrl().isEmpty())
            return;
    }
    const QString base = m_dm->DefReportMNSUrl();
    const QString caFile = m_dm->readString(keys::kSectionDMTv, kCaFileKey);
    const TReportPing ping = runBusy(QString(), [&] { return PingReportService(base, caFile); });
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
    if (m_hiddenHeight < 0) {
        m_hiddenHeight = m_scrCriteria->height();
        m_scrCriteria->hide();
        m_btnHide->setText(QStringLiteral("Показать параметры поиска"));
        if (splitter) {
            QList<int> sizes = splitter->sizes();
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
            sizes[1] = total - sizes[0];
            splitter->setSizes(sizes);
        }
        m_hiddenHeight = -1;
    }
}

void TFrmSearch::ApplyModeFilter(int mode)
{
    // Menus first, then the toolbar's own actions.
    std::function<void(QAction *)> apply = [&](QAction *a) {
        if (a->isSeparator())
            return;
        const bool pending = a->property(kPending).toBool();
        a->setVisible(!pending && VisibleInMode(a->property(kTag).toInt(), a->text(), mode));
        if (QMenu *sub = a->menu()) {
            for (QAction *child : sub->actions())
                apply(child);
        }
    };
    for (QAction *a : menuBar()->actions())
        apply(a);
    for (QAction *a : m_toolBar->actions())
        apply(a);
    m_toolBar->setVisible(mode == 1);
    RebuildSprMenu();
}

void TFrmSearch::ApplyRights(const QString &userFunctions, int inspectionLevel)
{
    const QHash<QString, bool> v = MenuVisibilityAfterSignIn(userFunctions, inspectionLevel);
    for (auto it = v.cbegin(); it != v.cend(); ++it) {
        for (QAction *a : findChildren<QAction *>(it.key()))
            a->setVisible(it.value() && !a->property(kPending).toBool());
    }
    // The reports editor needs right 12.
    if (QAction *a = findChild<QAction *>(QStringLiteral("BtnReportEditor")))
        a->setVisible(FunctionListHas(userFunctions, 12) && !a->property(kPending).toBool());
}

void TFrmSearch::setItemAvailable(const QString &objectName)
{
    for (QAction *a : findChildren<QAction *>(objectName))
        a->setProperty(kPending, false);
}

bool TFrmSearch::isItemAvailable(const QString &objectName) const
{
    const QAction *a = findChild<QAction *>(objectName);
    return a && !a->property(kPending).toBool();
}

void TFrmSearch::showModePanels(bool inspectorMode)
{
    m_pnlSrch->setVisible(inspectorMode);
    m_pnlTree->setVisible(!inspectorMode);
    m_toolBar->setVisible(inspectorMode);
}

void TFrmSearch::startCloseTimer() { m_closeTimer.start(); }

void TFrmSearch::showEvent(QShowEvent *event)
{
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
    if (ShowMsg(QStringLiteral("Выйти из программы"), TMsgKind::Confirmation, mbOK | mbCancel) != mrOk) {
        event->ignore();
        return;
    }
    if (m_dm && m_dm->TypeWork() == TTypeWork::twDB) {
        SaveGridLayout();
        if (m_hiddenHeight >= 0)
            toggleCriteria();
        if (auto *splitter = findChild<QSplitter *>(QStringLiteral("SplSrch")))
            m_dm->writeString(keys::kSectionFrmSearch, QStringLiteral("PnlSrch.Height"),
                              QString::number(splitter->sizes().value(0)));
    }
    m_closeConfirmed = true;
    Q_EMIT closing();
    event->accept();
}

} // namespace velaris::gui
