/*
 * Builds the declaration window's two tool bars, one for inspector mode and one for payer mode,
 * from constant tables of button definitions. The constructor makes each bar's buttons through
 * toolButton and tags them 1 upward in table order. It adds a close button carrying kCloseTag,
 * hides the two reference-book buttons and lays the bars out. Arrange places only the buttons that
 * are not hidden at the moment it runs, so it has to run again after any button is shown or hidden
 * for the row to close up. ShowMode decides which of the two bars is visible.
 */
#include "declaration/gui/DeclarationToolbars.h"

#include "controls/GlassButton.h"
#include "declaration/gui/DeclarationForm.h"

#include <QPushButton>
#include <QStyle>

#include <algorithm>

namespace velaris::gui {

namespace {

// Name of the dynamic property that holds a button's position key; Arrange reads it back to sort.
const char *const kTag = "Tag";
constexpr int kCloseTag = 1000; // the highest tag: the close button stands last

// One row per button: name becomes the object name the enabling rules and findChild look buttons
// up by, hint becomes the tooltip, and icon is a standard pixmap of the window's style.
struct TButtonDef {
    const char *name;
    const char *hint;
    QStyle::StandardPixmap icon;
    bool dormant; // its action comes with later work: made, never shown
};

// Tags order the buttons left to right as they stand here.
const TButtonDef kInspectorButtons[] = {
    {"BtnLogic", "Проверить заявление на соответствие \r\nправилам заполнения", QStyle::SP_DialogApplyButton, true},
    {"btnsave", "Сохранить заявление", QStyle::SP_DialogSaveButton, false},
    {"BtnSaveAs", "Сохранить заявление как...", QStyle::SP_DriveFDIcon, false},
    {"BtnPrint", "Печать заявления", QStyle::SP_FileDialogDetailedView, true},
    {"BtnAccept", "Утвердить заявление", QStyle::SP_DialogYesButton, true},
    {"BtnPayments", "Платежи", QStyle::SP_FileDialogListView, true},
    {"BtnReject", "отклонить", QStyle::SP_DialogNoButton, true},
    {"BtnRevoke", "Отозвать заявление", QStyle::SP_BrowserStop, true},
    {"BtnDisconDecl", "Присвоить статус \"Рассмотрение прекращено\"", QStyle::SP_MediaStop, true},
    {"BtnSetWorkStatus", "Сделать рабочим в районе", QStyle::SP_BrowserReload, false},
    {"BtnZeroRateNDS", "Привести к нулевой ставке по НДС", QStyle::SP_ArrowDown, true},
    {"BtnCancelZeroRate", "Отменить нулевую ставку по НДС", QStyle::SP_ArrowUp, true},
    {"btnNotification", "Уведомление", QStyle::SP_MessageBoxInformation, true},
    {"BtnCabinetMessage", "Отправить сообщение в личный кабинет плательщика", QStyle::SP_FileDialogContentsView, true},
    {"btnAddScanDoc", "Прикрепить сканированный документ к заявлению", QStyle::SP_FileIcon, true},
    {"BtnExportGoods", "Экспорт товарных строк в Excel", QStyle::SP_FileDialogToParent, true},
    {"BtnSpr", "Показать справочники", QStyle::SP_DirIcon, false},
};

// Every name here ends in "Payer", so a findChild on the window finds a distinct button even
// though both bars live under the same window.
const TButtonDef kPayerButtons[] = {
    {"BtnLogicPayer", "Проверить заявление на соответствие \r\nправилам заполнения", QStyle::SP_DialogApplyButton, true},
    {"btnsavePayer", "Сохранить заявление", QStyle::SP_DialogSaveButton, false},
    {"BtnSaveAsPayer", "Сохранить заявление как...", QStyle::SP_DriveFDIcon, false},
    {"BtnPrintPayer", "Печать заявления", QStyle::SP_FileDialogDetailedView, true},
    {"BtnMailPayer", "Привести к нулевой ставке", QStyle::SP_ArrowDown, true},
    {"BtnSprPayer", "Показать справочники", QStyle::SP_DirIcon, false},
};

} // namespace

// The same close callback is connected to the close button of both bars.
TDeclarationToolbars::TDeclarationToolbars(QWidget *window, const std::function<void()> &close) : QObject(window)
{
    // Icons are taken from the window's style, so they follow whatever style the window uses.
    QStyle *s = window->style();
    // The tag restarts at 1 for each bar, so tags order buttons only within their own bar.
    auto makeBar = [&](const char *name, const auto &defs, const char *closeName) {
        auto *bar = new QWidget(window);
        bar->setObjectName(QLatin1String(name));
        bar->setFixedHeight(44);
        int tag = 1;
        for (const TButtonDef &d : defs)
            toolButton(bar, QLatin1String(d.name), QString::fromUtf8(d.hint), tag++, d.dormant)->setIcon(s->standardIcon(d.icon));
        // The close button is never dormant, and its tag of 1000 sorts it after every table
        // button, so it always stands rightmost.
        QPushButton *closeButton = toolButton(bar, QLatin1String(closeName), QStringLiteral("Закрыть"), kCloseTag, false);
        closeButton->setIcon(s->standardIcon(QStyle::SP_DialogCloseButton));
        connect(closeButton, &QPushButton::clicked, this, close);
        return bar;
    };
    // The inspector bar gets the BtnClose button and the payer bar gets BtnClosePayer.
    m_inspector = makeBar("PnlToolInspector", kInspectorButtons, "BtnClose");
    m_payer = makeBar("PnlToolPayer", kPayerButtons, "BtnClosePayer");
    // The reference books show only once the window is given their menu.
    for (const char *name : {"BtnSpr", "BtnSprPayer"})
        window->findChild<QPushButton *>(QLatin1String(name))->hide();
    // Arranging now also moves the dormant and reference-book buttons out of sight.
    Arrange();
}

// Dormant buttons start hidden, and the kDormantProperty flag lets RefreshButtons keep them hidden
// even when an enabling rule would show them.
QPushButton *TDeclarationToolbars::toolButton(QWidget *bar, const QString &name, const QString &hint, int tag, bool dormant)
{
    auto *b = new TGlassButton(QString(), bar);
    b->setObjectName(name);
    b->setToolTip(hint);
    b->setProperty(kTag, tag);
    b->setProperty(kDormantProperty, dormant);
    b->setFixedSize(40, 40);
    b->setIconSize(QSize(24, 24));
    b->setVisible(!dormant);
    return b;
}

// Both bars stay in the window's layout; only their visibility switches.
void TDeclarationToolbars::ShowMode(bool inspector)
{
    m_inspector->setVisible(inspector);
    m_payer->setVisible(!inspector);
}

// Each visible button is 40 by 40 with 1 pixel between them, as the existing note says.
void TDeclarationToolbars::Arrange()
{
    // 40 by 40 with 1 pixel between them.
    for (QWidget *bar : {m_inspector, m_payer}) {
        QList<QPushButton *> buttons;
        // Only direct children of the bar are taken, so widgets nested inside a button are not
        // counted.
        for (QPushButton *b : bar->findChildren<QPushButton *>(Qt::FindDirectChildrenOnly)) {
            if (!b->isHidden())
                buttons.append(b);
            else
                b->move(b->x(), -50);
        }
        // The sort is stable, so buttons with equal tags keep the order findChildren gave them.
        std::stable_sort(buttons.begin(), buttons.end(),
                         [](QPushButton *a, QPushButton *b) { return a->property(kTag).toInt() < b->property(kTag).toInt(); });
        // Example: the first button sits at x = 2, the second at 43 and the third at 84. With 17
        // inspector buttons and the close button all visible, the close button lands at 2 + 17 ×
        // 41 = 699.
        int x = 2;
        for (QPushButton *b : buttons) {
            b->setGeometry(x, 2, 40, 40);
            x += 41;
        }
    }
}

} // namespace velaris::gui
