#pragma once
// TMainMenu: the menu bar and the inspector's toolbar of the main window, built
// from one table of items (MainMenu.cpp). The table says, for every item, its
// object name (by which the rights, the window and the tests find it), its
// caption, the menu it sits in, its mode tag, its place on the toolbar, what
// triggering it does and whether it is available. The mode filter and the
// rights then decide what the user sees.
#include <QHash>
#include <QSet>
#include <QString>

#include <span>

class QAction;
class QMenu;
class QToolBar;

namespace velaris::gui {

class TFrmSearch;

enum class TMenuItemKind { Menu, Action, Separator };

// An unavailable item opens nothing: it stays hidden whatever the mode filter
// and the rights say, until TMainMenu::setItemAvailable makes it available.
enum class TMenuAvailability { Available, Unavailable };

// What triggering an item does in the window.
using TMenuHandler = void (*)(TFrmSearch &window);

struct TMainMenuItem {
    TMenuItemKind kind;
    const char *name;    // object name of the action; a submenu's QMenu has it too; null for a separator
    const char *caption; // UTF-8; null for a separator
    // Object name of the menu the item sits in. Without one a menu goes on the
    // menu bar and an action is in no menu (it is a toolbar button only).
    const char *parent = nullptr;
    int tag = 0; // mode filter: 0 both modes, 1 inspector, 2 payer, 5 never (base/MenuRights.h)
    TMenuAvailability availability = TMenuAvailability::Available;
    int toolbar = 0; // position on the inspector's toolbar, from 1; 0: not on it
    TMenuHandler handler = nullptr;
    const char *shortcut = nullptr; // in QKeySequence's portable text
    const char *toolTip = nullptr;  // null: the caption
};

class TMainMenu
{
public:
    // Builds the menu bar, the pop-up copy of the reference books and the
    // toolbar of the window. The actions are the window's children.
    explicit TMainMenu(TFrmSearch &window);
    TMainMenu(const TMainMenu &) = delete;
    TMainMenu &operator=(const TMainMenu &) = delete;

    // The items, in the order of the menus; toolbar-only buttons come last.
    static std::span<const TMainMenuItem> Items();

    // The action of a table item (a submenu's menu action for a menu); nullptr for another name.
    QAction *action(const QString &name) const;
    QToolBar *toolBar() const { return m_toolBar; }
    // "Справочники" of the menu bar and its pop-up copy.
    QMenu *refMenu() const { return m_refMenu; }
    QMenu *sprMenu() const { return m_sprMenu; }
    void RebuildSprMenu();

    // The mode filter on every item of the menu bar and the toolbar (1 inspector, 2 payer).
    void ApplyModeFilter(int mode);
    // Rights and inspection level decide what the signed-in user sees.
    void ApplyRights(const QString &userFunctions, int inspectionLevel);
    void setItemAvailable(const QString &objectName);
    bool isItemAvailable(const QString &objectName) const;
    // Shows or hides an item by the window's state; an unavailable item stays hidden.
    void showItem(const QString &objectName, bool on);

private:
    TFrmSearch &m_window;
    QHash<QString, QAction *> m_actions;
    QHash<QString, QMenu *> m_menus;
    QSet<QString> m_unavailable;
    QMenu *m_refMenu = nullptr;
    QMenu *m_sprMenu = nullptr;
    QToolBar *m_toolBar = nullptr;
};

} // namespace velaris::gui
