/*
 * Builds the menu bar, the inspector's toolbar and a pop-up copy of "Справочники" from one
 * constant table, walked in table order so that each menu exists before the rows placed in it. The
 * constructor records every action and submenu by object name in m_actions and m_menus, and
 * records unavailable names in m_unavailable. ApplyModeFilter, ApplyRights and showItem all
 * consult that set, so an unavailable item stays hidden whichever of them runs last. Apart from
 * that, the last of them to run decides visibility. ApplyModeFilter and the constructor both
 * refresh the pop-up copy through RebuildSprMenu.
 */
#include "search/MainMenu.h"

#include "base/DataModule.h"
#include "base/MenuRights.h"
#include "search/SearchWindow.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include <algorithm>
#include <functional>
#include <vector>

namespace velaris::gui {

namespace {

// The property name under which each action keeps its table tag; ApplyModeFilter reads it back as
// an int.
const char kTag[] = "tag"; // the mode filter's tag of a menu item

// Handlers are free functions matching TMenuHandler, so they can sit in the constexpr table; the
// constructor's connection passes the window to them.
void search(TFrmSearch &w) { w.Search(); }
void clearCriteria(TFrmSearch &w) { w.ClearCriteria(); }
void searchRB(TFrmSearch &w) { w.SetSearchKind(skRB); }
void searchTS(TFrmSearch &w) { w.SetSearchKind(skTS); }
void showOptions(TFrmSearch &w) { Q_EMIT w.optionsRequested(); }
void refreshClassifiers(TFrmSearch &w) { Q_EMIT w.refreshClassifiersRequested(); }
void exportReducedRates(TFrmSearch &w) { Q_EMIT w.exportReducedRatesRequested(); }
void showAbout(TFrmSearch &w) { Q_EMIT w.aboutRequested(); }
void openHelp(TFrmSearch &w) { w.OpenHelp(); }
void openReportEditor(TFrmSearch &w) { w.OpenReportEditor(); }
void exitProgram(TFrmSearch &w) { w.close(); }

constexpr auto Menu = TMenuItemKind::Menu;
constexpr auto Item = TMenuItemKind::Action;
constexpr auto Separator = TMenuItemKind::Separator;
constexpr auto Avail = TMenuAvailability::Available;
constexpr auto Unavail = TMenuAvailability::Unavailable;

// The items in the order of the menus. The names of the items the rights decide
// are those of base/MenuRights.h. Columns: kind, object name, caption, parent
// menu, tag, availability, toolbar position, handler, shortcut, tool tip.
constexpr TMainMenuItem kItems[] = {
    {Menu, "MnFile", "Файл"},
    {Item, "NewDeclA", "Новое заявление", "MnFile", 0, Unavail, 1},
    {Item, "OpenFromFileA", "Открыть из файла", "MnFile", 0, Unavail},
    {Item, "SearchA", "Найти", "MnFile", 1, Avail, 4, search, nullptr, "Поиск по заданным критериям"},
    {Item, "OptionsA", "Настройки программы", "MnFile", 0, Avail, 7, showOptions},
    {Item, "ToMnsA", "Выгрузить в МНС", "MnFile", 2, Unavail},
    {Item, "BackupA", "Резервное копирование", "MnFile", 2, Unavail},
    {Item, "RestoreA", "Восстановить из резервной копии", "MnFile", 2, Unavail},
    {Item, "ApproveA", "Утвердить заявление", "MnFile", 1, Unavail},
    {Item, "ViewPaymentsA", "Просмотр платежей", "MnFile", 1, Unavail},
    {Menu, "MnLoadToDb", "Загрузка в базу", "MnFile", 1, Unavail},
    {Item, "ImportSounA", "Справочник инспекций РФ", "MnLoadToDb", 1},
    {Item, "ImportSppunoA", "Справочник причин учета РФ", "MnLoadToDb", 1},
    {Item, "ImportKzsnoA", "Справочник инспекций РК", "MnLoadToDb", 1},
    {Item, "ImportArsniA", "Справочник инспекций РА", "MnLoadToDb", 1},
    {Item, "ImportKgsnoA", "Справочник инспекций КЫР", "MnLoadToDb", 1},
    {Item, "ImportOksmA", "Справочник стран", "MnLoadToDb", 1},
    {Item, "ImportOkvA", "Справочник валют", "MnLoadToDb", 1},
    {Item, "ImportOkeiA", "Справочник единиц измерения", "MnLoadToDb", 1},
    {Item, "ImportTnvedA", "Справочник ТНВЕД", "MnLoadToDb", 1},
    {Menu, "MnUnloadFromDb", "Выгрузка из базы", "MnFile", 1, Unavail},
    {Item, "ExportNgniA", "Справочник инспекций РБ", "MnUnloadFromDb", 1},
    {Item, "ExportReducedRatesA", "Справочник льготных ставок", "MnUnloadFromDb", 1, Avail, 0, exportReducedRates},
    {Menu, "MnRequests", "Запросы", "MnFile", 0, Unavail},
    {Item, "RequestsRbA", "Запросы РБ", "MnRequests", 0},
    {Item, "RequestsTsA", "Запросы из ТС", "MnRequests", 0},
    {Item, "MnMail", "Почта", "MnFile", 0, Unavail},
    {Item, "ChangePasswordA", "Изменить пароль", "MnFile", 1, Unavail},
    {Separator, nullptr, nullptr, "MnFile"},
    {Item, "ExitA", "Выход", "MnFile", 0, Avail, 8, exitProgram},

    {Menu, "MnEdit", "Правка"},
    {Item, "EditDeclA", "Редактировать заявление", "MnEdit", 0, Avail, 3, nullptr, nullptr, "Просмотр/редактировать"},
    {Item, "ClearA", "Очистить условия поиска", "MnEdit", 1, Avail, 2, clearCriteria},
    {Item, "NewFolderA", "Создать папку", "MnEdit", 2, Unavail},
    {Item, "DeleteFolderA", "Удалить папку", "MnEdit", 2, Unavail},

    {Menu, "MnView", "Просмотр", nullptr, 1, Unavail},
    {Item, "InspectorCertA", "Сертификат инспектора", "MnView", 0},
    {Item, "LoadErrorsA", "Ошибки загрузки", "MnView", 0},
    {Item, "MnJournals", "Журналы загрузки-выгрузки файлов", "MnView", 0, Unavail},
    {Item, "MnAudit", "Логи аудита", "MnView", 0, Unavail},
    {Item, "ZeroPeriodA", "Расхождение с 0-периодом в РН", "MnView", 0, Unavail},
    {Item, "UnreliableA", "Отчет Неблагонадежные", "MnView", 0, Unavail},
    {Item, "RedirectHistoryA", "История перенаправлений", "MnView", 0, Unavail},
    {Item, "RegJournalA", "Журнал регистрации заявлений", "MnView", 0, Unavail},

    {Menu, "MnSpr", "Справочники"},
    {Item, "SprAddressesA", "Контрагенты", "MnSpr", 2, Unavail},
    {Item, "SprRatesA", "Курс валют", "MnSpr", 0, Unavail},
    {Item, "SprCurrenciesA", "Коды валют", "MnSpr", 0, Unavail},
    {Item, "SprCountriesA", "Коды стран", "MnSpr", 0, Unavail},
    {Item, "SprReducedRatesA", "Льготные ставки НДС", "MnSpr", 0, Unavail},
    {Item, "SprUnitsA", "Единицы измерения", "MnSpr", 0, Unavail},
    {Item, "SprStatusA", "Статусы заявлений", "MnSpr", 1, Unavail},
    {Item, "SprRevokeReasonA", "Причины отзыва заявлений", "MnSpr", 0, Unavail},
    {Item, "SprMessagesA", "Формализованные сообщения", "MnSpr", 1, Unavail},
    {Item, "SprTnvedA", "Коды ТНВЭД", "MnSpr", 1, Unavail},
    {Item, "SprRegistryRbA", "Реестр налогоплательщиков РБ", "MnSpr", 1, Unavail},
    {Menu, "MnRegistry", "Реестр налогоплательщиков ЕАЭС", "MnSpr", 1, Unavail},
    {Item, "RegistryRfA", "Российская Федерация", "MnRegistry", 1},
    {Item, "RegistryKzA", "Республика Казахстан", "MnRegistry", 1},
    {Item, "RegistryKgA", "Республика Кыргызстан", "MnRegistry", 1},
    {Item, "RegistryArA", "Республика Армения", "MnRegistry", 1},
    {Item, "SprInspRbA", "Инспекции РБ", "MnSpr", 0, Unavail},
    {Item, "SprInspRfA", "Инспекции РФ", "MnSpr", 0, Unavail},
    {Item, "SprInspKzA", "Инспекции РК", "MnSpr", 0, Unavail},
    {Item, "SprInspKgA", "Инспекции КЫР", "MnSpr", 0, Unavail},
    {Item, "SprInspArA", "Инспекции РА", "MnSpr", 0, Unavail},
    {Item, "SprPruchA", "Коды причин учета РФ", "MnSpr", 1, Unavail},
    {Separator, nullptr, nullptr, "MnSpr"},
    {Item, "RefreshClassifA", "Обновить справочники", "MnSpr", 1, Avail, 0, refreshClassifiers},
    {Item, "RefreshReducedRatesA", "Обновить справочник льготных ставок", "MnSpr", 0, Unavail},

    {Menu, "MnPayments", "Платежи", nullptr, 1, Unavail},
    {Item, "LoadPaymentsA", "Загрузка платежей", "MnPayments", 0},
    {Item, "PaymentDiffA", "Расхождение с платежами в РН", "MnPayments", 0},
    {Item, "RecalcLeftoversA", "Пересчёт остатков", "MnPayments", 5},

    {Menu, "MnUsers", "Пользователи", nullptr, 1, Unavail},
    {Item, "UsersSearchA", "Поиск и редактирование", "MnUsers", 0},

    {Menu, "MnExchangeTS", "Обмен с ТС", nullptr, 1, Unavail},
    {Item, "ImportRuA", "Импорт файлов из России", "MnExchangeTS", 0},
    {Item, "ExportRuA", "Экспорт файлов в Россию", "MnExchangeTS", 0},
    {Item, "ImportKzA", "Импорт файлов из Казахстана", "MnExchangeTS", 0},
    {Item, "ExportKzA", "Экспорт файлов в Казахстан", "MnExchangeTS", 0},
    {Item, "ImportArA", "Импорт файлов из Армении", "MnExchangeTS", 0},
    {Item, "ExportArA", "Экспорт файлов в Армению", "MnExchangeTS", 0},
    {Item, "ImportKgA", "Импорт файлов из Кыргызстана", "MnExchangeTS", 0},
    {Item, "ExportKgA", "Экспорт файлов в Кыргызстан", "MnExchangeTS", 0},
    {Item, "ExportAnswersA", "Экспорт ответов на запросы", "MnExchangeTS", 0},
    {Item, "ExportRequestsA", "Экспорт запросов", "MnExchangeTS", 0},
    {Item, "ExportNoticesA", "Экспорт уведомлений", "MnExchangeTS", 0},
    {Item, "ExportOthersA", "Выгрузка сторонним организациям", "MnExchangeTS", 0},
    {Item, "ExportKgbA", "Выгрузка данных в КГБ", "MnExchangeTS", 0},

    {Menu, "MnHelp", "Помощь"},
    {Item, "AboutA", "О программе...", "MnHelp", 0, Avail, 0, showAbout},
    {Item, "HelpA", "Справка по работе с Веларис", "MnHelp", 0, Avail, 0, openHelp, "F1"},

    // Buttons of the inspector's toolbar only.
    {Item, "SearchRBA", "Поиск по РБ", nullptr, 1, Avail, 5, searchRB},
    {Item, "SearchTSA", "Поиск по ТС", nullptr, 1, Avail, 6, searchTS},
    {Item, "BtnReassign", "Перезакрепление заявлений", nullptr, 1, Unavail, 9},
    {Item, "BtnRedirect", "Перенаправление заявлений \r\nв другую инспекцию", nullptr, 1, Unavail, 10},
    {Item, "BtnCabinetMessage", "Сообщение в личный кабинет плательщика", nullptr, 1, Unavail, 11},
    {Item, "BtnBatchDecision", "Пакетное утверждение/отклонение заявлений", nullptr, 1, Unavail, 12},
    {Item, "BtnOtherInspections", "Поиск заявлений  из других ИМНС", nullptr, 1, Unavail, 13},
    {Item, "BtnTsByRepublic", "Поиск заявлений ТС по республике", nullptr, 1, Unavail, 14},
    {Item, "BtnReportEditor", "Редактор отчётов", nullptr, 1, Avail, 15, openReportEditor},
};

} // namespace

// The span is the whole table in table order, separator rows and toolbar-only rows included.
std::span<const TMainMenuItem> TMainMenu::Items() { return kItems; }

TMainMenu::TMainMenu(TFrmSearch &window) : m_window(window)
{
    for (const TMainMenuItem &item : kItems) {
        // A lookup only finds menus inserted by earlier rows, so a row whose parent comes later
        // gets nullptr; the assertion catches that in debug builds only.
        QMenu *parent = item.parent ? m_menus.value(QString::fromLatin1(item.parent)) : nullptr;
        Q_ASSERT_X(!item.parent || parent, "TMainMenu", "an item's menu must come before it in the table");
        // A separator row without a parent is skipped, because there is no menu to put it in.
        if (item.kind == TMenuItemKind::Separator) {
            if (parent)
                parent->addSeparator();
            continue;
        }
        // Names are converted as Latin-1 identifiers, while captions and tool tips are converted
        // as UTF-8.
        const QString name = QString::fromLatin1(item.name);
        const QString caption = QString::fromUtf8(item.caption);
        // A duplicate name would overwrite the earlier entry in m_actions, and lookups by name
        // would then reach only the later action.
        Q_ASSERT_X(!m_actions.contains(name), "TMainMenu", "object names of the items are unique");
        QAction *a = nullptr;
        // A submenu is represented by its menuAction, so the same tag, visibility and filter code
        // below covers a whole submenu. For example, hiding "MnLoadToDb" hides all nine import
        // rows under it.
        if (item.kind == TMenuItemKind::Menu) {
            QMenu *m = parent ? parent->addMenu(caption) : m_window.menuBar()->addMenu(caption);
            m->setObjectName(name);
            m_menus.insert(name, m);
            a = m->menuAction();
        } else {
            // Actions are children of the window, which lets findChild and findChildren in
            // ApplyRights and showItem reach them. A parentless row such as "SearchRBA" still gets
            // an action here and is placed on the toolbar later.
            a = new QAction(caption, &m_window);
            if (parent)
                parent->addAction(a);
        }
        a->setObjectName(name);
        a->setProperty(kTag, item.tag);
        // Hidden at once and remembered. "MnLoadToDb" is Unavailable while its children rows use
        // the default Available, so those children are unreachable until the menu itself is made
        // available.
        if (item.availability == TMenuAvailability::Unavailable) {
            m_unavailable.insert(name);
            a->setVisible(false);
        }
        if (item.shortcut)
            a->setShortcut(QKeySequence(QString::fromLatin1(item.shortcut)));
        if (item.toolTip)
            a->setToolTip(QString::fromUtf8(item.toolTip));
        // The window is captured by reference and the function pointer by value. Rows with a null
        // handler, such as "EditDeclA", get no connection here.
        if (const TMenuHandler handler = item.handler)
            QObject::connect(a, &QAction::triggered, &m_window, [&w = m_window, handler] { handler(w); });
        m_actions.insert(name, a);
    }
    // RebuildSprMenu dereferences this pointer, so "MnSpr" must stay in the table.
    m_refMenu = m_menus.value(QStringLiteral("MnSpr"));

    // The copy is owned by the window and only ever holds actions owned elsewhere.
    m_sprMenu = new QMenu(&m_window);
    m_sprMenu->setObjectName(QStringLiteral("SprMenu"));

    // The inspector's toolbar, buttons in the order of their positions.
    m_toolBar = m_window.addToolBar(QStringLiteral("Инспектор"));
    m_toolBar->setObjectName(QStringLiteral("TbInspector"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Only rows with a position above 0 become buttons. The stable sort orders them by position,
    // not by table order, for example NewDeclA 1, ClearA 2, EditDeclA 3, SearchA 4, SearchRBA 5.
    // Rows with equal positions keep their table order.
    std::vector<const TMainMenuItem *> buttons;
    for (const TMainMenuItem &item : kItems) {
        if (item.toolbar > 0)
            buttons.push_back(&item);
    }
    std::ranges::stable_sort(buttons, {}, &TMainMenuItem::toolbar);
    // The toolbar shares the menus' QAction objects, so hiding an action hides both its menu entry
    // and its button.
    for (const TMainMenuItem *item : buttons)
        m_toolBar->addAction(m_actions.value(QString::fromLatin1(item->name)));
    // Runs after m_refMenu and m_sprMenu are set, because it uses both.
    RebuildSprMenu();
}

// Returns nullptr for names not in the table; separator rows have no name and no entry.
QAction *TMainMenu::action(const QString &name) const { return m_actions.value(name); }

void TMainMenu::RebuildSprMenu()
{
    // The same actions and submenus: caption, visibility and handler follow the main menu.
    m_sprMenu->clear();
    // The copy reflects "Справочники" only as it is at this moment. An action added to that menu
    // later appears in the copy only after another rebuild.
    for (QAction *a : m_refMenu->actions())
        m_sprMenu->addAction(a);
}

void TMainMenu::ApplyModeFilter(int mode)
{
    // Menus first, then the toolbar's own actions.
    std::function<void(QAction *)> apply = [&](QAction *a) {
        if (a->isSeparator())
            return;
        // Availability overrides the filter; otherwise VisibleInMode decides from the tag, the
        // caption and the mode.
        const bool unavailable = m_unavailable.contains(a->objectName());
        a->setVisible(!unavailable && VisibleInMode(a->property(kTag).toInt(), a->text(), mode));
        // Recursion goes into a submenu even when its menu action was just hidden, so the children
        // already carry the right state if the menu is shown again.
        if (QMenu *sub = a->menu()) {
            for (QAction *child : sub->actions())
                apply(child);
        }
    };
    for (QAction *a : m_window.menuBar()->actions())
        apply(a);
    // Buttons that also sit in a menu get the same value twice. Toolbar-only rows such as
    // "SearchTSA" and "BtnReportEditor" are reached only through this loop.
    for (QAction *a : m_toolBar->actions())
        apply(a);
    // The toolbar as a whole is shown only in mode 1, whatever its buttons' own visibility is.
    m_toolBar->setVisible(mode == 1);
    RebuildSprMenu();
}

void TMainMenu::ApplyRights(const QString &userFunctions, int inspectionLevel)
{
    // Maps object names to the visibility the rights allow; this can show an item that
    // ApplyModeFilter hid, and the other way round.
    const QHash<QString, bool> v = MenuVisibilityAfterSignIn(userFunctions, inspectionLevel);
    for (auto it = v.cbegin(); it != v.cend(); ++it) {
        // findChildren searches the window's descendants recursively by object name. A name with
        // no matching action changes nothing.
        for (QAction *a : m_window.findChildren<QAction *>(it.key()))
            a->setVisible(it.value() && !m_unavailable.contains(it.key()));
    }
    // The reports editor needs right 12.
    showItem(QStringLiteral("BtnReportEditor"), FunctionListHas(userFunctions, 12));
}

// This only clears the flag; the action stays hidden until the next ApplyModeFilter, ApplyRights
// or showItem call sets its visibility.
void TMainMenu::setItemAvailable(const QString &objectName) { m_unavailable.remove(objectName); }

bool TMainMenu::isItemAvailable(const QString &objectName) const
{
    // A name with no QAction among the window's descendants counts as unavailable even though it
    // is not in the set.
    return m_window.findChild<QAction *>(objectName) && !m_unavailable.contains(objectName);
}

void TMainMenu::showItem(const QString &objectName, bool on)
{
    // An unknown name is ignored. If several actions share a name, only the first one findChild
    // returns is changed.
    if (QAction *a = m_window.findChild<QAction *>(objectName))
        a->setVisible(on && !m_unavailable.contains(objectName));
}

} // namespace velaris::gui
