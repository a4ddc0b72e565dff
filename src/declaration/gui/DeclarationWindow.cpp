#include "declaration/gui/DeclarationWindow.h"

#include "base/DataModule.h"
#include "base/DeclarationCalls.h"
#include "base/ExchangeRates.h"
#include "common/Messenger.h"
#include "controls/BusyCall.h"
#include "controls/ClassifierEdit.h"
#include "controls/DateEdit.h"
#include "controls/GlassButton.h"
#include "controls/InputRoutines.h"
#include "controls/RadioGroup.h"
#include "declaration/DeclarationFormat.h"
#include "declaration/DeclarationRules.h"
#include "declaration/MnsDocument.h"
#include "declaration/gui/DateFields.h"
#include "declaration/gui/DeclarationForm.h"
#include "declaration/gui/ItemWindow.h"
#include "declaration/gui/StringGrid.h"
#include "declaration/gui/WidgetHost.h"
#include "document/MemTable.h"
#include "grid/RowColors.h"
#include "service/ServiceCall.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace velaris::gui {

namespace {

const QString kSection = QStringLiteral("TFormTv");
const QString kCaptionEdit = QStringLiteral("Ввод и редактирование заявления");
const QString kCaptionView = QStringLiteral("Просмотр заявления");
// A button marked dormant has no action in this program: it follows the
// enabling table like the others but is never shown.
const char *const kDormant = "Dormant";
const char *const kTag = "Tag";

// The totals panel's edits and their goods columns.
const QList<QPair<QString, int>> &totalEdits()
{
    static const QList<QPair<QString, int>> edits = {
        {QStringLiteral("sum_6"), 6},   {QStringLiteral("Sum_15"), 15},
        {QStringLiteral("Sum_19"), 19}, {QStringLiteral("Sum_20"), 20},
        {QStringLiteral("P2_EXCISE_TOTAL_SUM_TO_PAY"), 19}, {QStringLiteral("P2_NDS_TOTAL_SUM_TO_PAY"), 20},
    };
    return edits;
}

bool flagSet(const QString &text) { return text == u"1" || text.compare(u"true", Qt::CaseInsensitive) == 0; }

QColor colourOfBgr(int bgr) { return QColor(bgr & 0xff, (bgr >> 8) & 0xff, (bgr >> 16) & 0xff); }

// The goods rows: an uncommon VAT rate in the colours of the settings, a
// returned item red italic under reason 6, a price-increased one blue italic under 5.
class GoodsRowDelegate final : public QStyledItemDelegate
{
public:
    GoodsRowDelegate(TFormTv *window, TStringGrid *grid, TRowPaint uncommon)
        : QStyledItemDelegate(grid), m_window(window), m_grid(grid), m_uncommon(uncommon)
    {
    }
    void setUncommon(TRowPaint paint) { m_uncommon = paint; }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const int row = index.row();
        if (row < m_grid->FixedRows())
            return;
        const QString reason = m_window->VersionReason();
        long double rate = 0;
        const QString rateText = m_grid->Cell(18, row).trimmed();
        if (!rateText.isEmpty() && goods::ReadNumber(rateText, &rate) && rate != 20) {
            option->backgroundBrush = colourOfBgr(m_uncommon.background);
            if (m_uncommon.ownFont)
                option->palette.setColor(QPalette::Text, colourOfBgr(m_uncommon.font));
            option->font.setBold(m_uncommon.bold);
        }
        if (reason == u"6" && flagSet(m_grid->Cell(goods::kColInReturn, row))) {
            option->palette.setColor(QPalette::Text, Qt::red);
            option->font.setItalic(true);
        } else if (reason == u"5" && flagSet(m_grid->Cell(goods::kColNewPrice, row))) {
            option->palette.setColor(QPalette::Text, Qt::blue);
            option->font.setItalic(true);
        }
    }

private:
    TFormTv *m_window;
    TStringGrid *m_grid;
    TRowPaint m_uncommon;
};

} // namespace

TFormTv::TFormTv(TDMTv &dm, TServiceClient *service, QWidget *parent)
    : QDialog(parent), m_dm(dm), m_service(service), m_rates(std::make_unique<TExchangeRates>(dm, service))
{
    setObjectName(QStringLiteral("FormTv"));
    setWindowTitle(kCaptionEdit);
    setSizeGripEnabled(true);
    m_rates->runNetwork = [](const std::function<void()> &work) { runBusyVoid(QString(), work); };

    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    buildToolbars();
    v->addWidget(m_toolInspector);
    v->addWidget(m_toolPayer);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("ScrollBox"));
    m_scroll->setWidgetResizable(true);
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("PnlScroll"));
    BuildDeclarationForm(m_content, &m_dm);
    m_content->setMinimumWidth(1060);
    m_scroll->setWidget(m_content);
    m_scroll->viewport()->installEventFilter(this);
    v->addWidget(m_scroll, 1);

    m_statusBar = new QLabel(this);
    m_statusBar->setObjectName(QStringLiteral("StatusBar"));
    m_statusBar->setContentsMargins(6, 2, 6, 2);
    v->addWidget(m_statusBar);

    auto factories = std::make_shared<TSubWindowFactories>();
    (*factories)[QStringLiteral("TFrmDeclAdd")] = [this](QWidget *area) { return MakeAdditionalSheet(area, &m_dm); };
    m_host = std::make_unique<TWidgetHost>(m_content, factories);

    m_goods = m_content->findChild<TStringGrid *>(QStringLiteral("NDS_DECLARATION_ITEM"));
    m_reason = m_content->findChild<TRadioGroup *>(QStringLiteral("version_reason_id"));
    m_goods->setItemDelegate(new GoodsRowDelegate(
        this, m_goods, TRowColors::FromSettings(m_dm.settings()).paint(QStringLiteral("UNCOMMON_NDS_RATE"))));

    m_item = new TFrmEdItem(&m_dm, this);
    m_item->context.facts = [this] { return CurrencyFacts(); };
    m_item->context.rates = [this](const QString &code, const QString &date) { return m_rates->Lookup(code, date); };
    m_item->context.reduced = [this](const QString &code) {
        TLStrItem *t = m_dm.LList().Items().Find(QStringLiteral("reduced_rate_nds"));
        return goods::ReducedRateLookup(t ? &t->MemTable() : nullptr)(code);
    };
    m_item->goodsTable = [this]() -> const TMemTable * {
        TLStrItem *t = m_dm.LList().Items().Find(QStringLiteral("tov"));
        return t ? &t->MemTable() : nullptr;
    };

    wireControls();
    resize(1180, 860);
}

TFormTv::~TFormTv()
{
    // The model lets go of its controls before they go.
    if (m_root)
        m_root->ClearAttributes();
    m_root.reset();
}

QWidget *TFormTv::ScrollBox() const { return m_content; }

QPushButton *TFormTv::toolButton(QWidget *bar, const QString &name, const QString &hint, int tag, bool dormant)
{
    auto *b = new TGlassButton(QString(), bar);
    b->setObjectName(name);
    b->setToolTip(hint);
    b->setProperty(kTag, tag);
    b->setProperty(kDormant, dormant);
    b->setFixedSize(40, 40);
    b->setIconSize(QSize(24, 24));
    b->setVisible(!dormant);
    return b;
}

void TFormTv::buildToolbars()
{
    m_toolInspector = new QWidget(this);
    m_toolInspector->setObjectName(QStringLiteral("PnlToolInspector"));
    m_toolInspector->setFixedHeight(44);
    QStyle *s = style();
    struct Def {
        const char *name;
        const char *hint;
        QStyle::StandardPixmap icon;
        bool dormant;
    };
    // Tags order the buttons left to right.
    const Def inspector[] = {
        {"BtnLogic", "Проверить заявление на соответствие \r\nправилам заполнения", QStyle::SP_DialogApplyButton, true},
        {"btnsave", "Сохранить заявление", QStyle::SP_DialogSaveButton, true},
        {"BtnSaveAs", "Сохранить заявление как...", QStyle::SP_DriveFDIcon, true},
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
    int tag = 1;
    for (const Def &d : inspector) {
        QPushButton *b = toolButton(m_toolInspector, QLatin1String(d.name), QString::fromUtf8(d.hint), tag++, d.dormant);
        b->setIcon(s->standardIcon(d.icon));
    }
    QPushButton *close = toolButton(m_toolInspector, QStringLiteral("BtnClose"), QStringLiteral("Закрыть"), 1000, false);
    close->setIcon(s->standardIcon(QStyle::SP_DialogCloseButton));
    connect(close, &QPushButton::clicked, this, &TFormTv::reject);
    connect(findChild<QPushButton *>(QStringLiteral("BtnSetWorkStatus")), &QPushButton::clicked, this, &TFormTv::setWorkStatus);
    findChild<QPushButton *>(QStringLiteral("BtnSpr"))->hide();

    m_toolPayer = new QWidget(this);
    m_toolPayer->setObjectName(QStringLiteral("PnlToolPayer"));
    m_toolPayer->setFixedHeight(44);
    const Def payer[] = {
        {"BtnLogicPayer", "Проверить заявление на соответствие \r\nправилам заполнения", QStyle::SP_DialogApplyButton, true},
        {"btnsavePayer", "Сохранить заявление", QStyle::SP_DialogSaveButton, true},
        {"BtnSaveAsPayer", "Сохранить заявление как...", QStyle::SP_DriveFDIcon, true},
        {"BtnPrintPayer", "Печать заявления", QStyle::SP_FileDialogDetailedView, true},
        {"BtnMailPayer", "Привести к нулевой ставке", QStyle::SP_ArrowDown, true},
        {"BtnSprPayer", "Показать справочники", QStyle::SP_DirIcon, false},
    };
    tag = 1;
    for (const Def &d : payer) {
        QPushButton *b = toolButton(m_toolPayer, QLatin1String(d.name), QString::fromUtf8(d.hint), tag++, d.dormant);
        b->setIcon(s->standardIcon(d.icon));
    }
    findChild<QPushButton *>(QStringLiteral("BtnSprPayer"))->hide();
    QPushButton *closePayer = toolButton(m_toolPayer, QStringLiteral("BtnClosePayer"), QStringLiteral("Закрыть"), 1000, false);
    closePayer->setIcon(s->standardIcon(QStyle::SP_DialogCloseButton));
    connect(closePayer, &QPushButton::clicked, this, &TFormTv::reject);
    ArrangeToolbar();
}

void TFormTv::setSprMenu(QMenu *menu)
{
    m_sprMenu = menu;
    m_item->setSprMenu(menu);
    for (const char *name : {"BtnSpr", "BtnSprPayer"}) {
        auto *b = findChild<QPushButton *>(QLatin1String(name));
        b->disconnect();
        b->setVisible(menu != nullptr);
        if (menu)
            connect(b, &QPushButton::clicked, this, [this, b] { m_sprMenu->popup(b->mapToGlobal(QPoint(0, b->height()))); });
    }
    ArrangeToolbar();
}

void TFormTv::wireControls()
{
    // Date fields: the calendar on Alt+Down, the keypad's decimal key, the check on leaving.
    for (TDateEdit *d : m_content->findChildren<TDateEdit *>()) {
        TDateFieldBehaviour::install(d);
        connect(d, &QLineEdit::editingFinished, this, [this, d] {
            if (d->isReadOnly() || !isVisible())
                return;
            if (!CheckDateField(m_content, d->objectName(), true))
                return;
            if (d->objectName() == u"P1_REG_DATE")
                CheckCurrencyChange();
        });
    }
    // Registration marks are not typed; entering them puts the caret at the start.
    for (const char *name : {"P2_REG_NUM", "P2_REG_DATE", "P2_REVOKED_REG_NUM"}) {
        auto *e = m_content->findChild<QLineEdit *>(QLatin1String(name));
        e->installEventFilter(this);
        if (qstrcmp(name, "P2_REVOKED_REG_NUM") != 0)
            e->setReadOnly(true);
    }
    // The seller's address takes any length once changed.
    auto *address = m_content->findChild<QLineEdit *>(QStringLiteral("P1_03_SELLER_ADDRESS"));
    address->setMaxLength(255);
    connect(address, &QLineEdit::textEdited, address, [address] { address->setMaxLength(32767); });
    // Radio groups show where the focus is.
    for (TRadioGroup *g : m_content->findChildren<TRadioGroup *>())
        for (int i = 0; i < g->items().size(); ++i)
            g->button(i)->installEventFilter(this);
    connect(m_reason, &TRadioGroup::itemIndexChanged, this, [this] {
        if (!m_inReasonClick && isVisible())
            VersionReasonClicked();
    });

    // Goods.
    auto button = [this](const char *name) { return m_content->findChild<QPushButton *>(QLatin1String(name)); };
    connect(button("BtnAddItem"), &QPushButton::clicked, this, &TFormTv::AddItemA);
    connect(button("BtnAddCurrent"), &QPushButton::clicked, this, &TFormTv::AddCurrentA);
    connect(button("BtnEditItem"), &QPushButton::clicked, this, &TFormTv::EditItemA);
    connect(button("BtnDeleteItem"), &QPushButton::clicked, this, &TFormTv::DeleteItemA);
    connect(button("BtnRecalc"), &QPushButton::clicked, this, &TFormTv::RecalcA);
    m_menuAdd = new QAction(QStringLiteral("Добавить"), m_goods);
    m_menuAdd->setObjectName(QStringLiteral("AddItemA"));
    m_menuEdit = new QAction(QStringLiteral("Изменить"), m_goods);
    m_menuEdit->setObjectName(QStringLiteral("EditItemA"));
    m_menuDelete = new QAction(QStringLiteral("Удалить"), m_goods);
    m_menuDelete->setObjectName(QStringLiteral("DeleteItemA"));
    connect(m_menuAdd, &QAction::triggered, this, &TFormTv::AddItemA);
    connect(m_menuEdit, &QAction::triggered, this, &TFormTv::EditItemA);
    connect(m_menuDelete, &QAction::triggered, this, &TFormTv::DeleteItemA);
    m_goods->addActions({m_menuAdd, m_menuEdit, m_menuDelete});
    // The grid's exports and card view have no action here: present, never shown.
    for (const auto &[text, name] : {std::pair{"Экспорт в Excel", "GoodsToExcelA"}, {"Экспорт в Word", "GoodsToWordA"},
                                     {"Показать в виде ленты", "GoodsCardViewA"}}) {
        auto *a = new QAction(QString::fromUtf8(text), m_goods);
        a->setObjectName(QLatin1String(name));
        a->setProperty(kDormant, true);
        a->setVisible(false);
        m_goods->addAction(a);
    }
    m_goods->installEventFilter(this);
    // The goods grid is tracked by its model's reports, not by comparing every cell.
    m_goods->setProperty("Untracked", true);
    const auto touched = [this] { m_goodsChanged = true; };
    QAbstractItemModel *goodsModel = m_goods->model();
    connect(goodsModel, &QAbstractItemModel::dataChanged, this, touched);
    connect(goodsModel, &QAbstractItemModel::rowsInserted, this, touched);
    connect(goodsModel, &QAbstractItemModel::rowsRemoved, this, touched);
    connect(goodsModel, &QAbstractItemModel::modelReset, this, touched);
    connect(m_goods, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.row() >= m_goods->FixedRows())
            setCurrentItemRow(index.row() - m_goods->FixedRows());
        if (m_content->findChild<QPushButton *>(QStringLiteral("BtnEditItem"))->isEnabled()
            && m_content->findChild<QWidget *>(QStringLiteral("PnlItemButtons"))->isVisibleTo(m_content))
            EditItemA();
    });
    connect(m_goods->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &current) {
        if (current.isValid() && current.row() >= m_goods->FixedRows())
            CurrentItemRow = current.row() - m_goods->FixedRows();
    });
    connect(m_goods->horizontalScrollBar(), &QScrollBar::valueChanged, this, &TFormTv::PlaceTotals);
    connect(m_goods->horizontalHeader(), &QHeaderView::sectionResized, this, &TFormTv::PlaceTotals);

    // Section 3.
    connect(button("BtnR3"), &QPushButton::clicked, this, &TFormTv::ToggleSection3);
    connect(button("BtnClearR3"), &QPushButton::clicked, this, [this] { ClearSection3(true); });
    button("BtnClearR3")->setEnabled(false);
    // Party look-ups in the counterparty book and the additional sheets have no action here: present, never shown.
    for (const char *name : {"BtnSelectSeller", "BtnSelectR3Seller", "BtnSelectR3Buyer", "BtnAddSheet"}) {
        button(name)->setProperty(kDormant, true);
        button(name)->hide();
    }
}

// ---------------------------------------------------------------- model

bool TFormTv::BuildModel(int documentNumber)
{
    TLStrItem *table = m_dm.LList().Items().Find(QStringLiteral("descr_%1").arg(documentNumber));
    if (!table || !table->MemTable().Active() || table->MemTable().RecordCount() == 0) {
        m_documentNumber = -1;
        return false;
    }
    clearWindow();
    m_markedSums.clear();
    if (m_root)
        m_root->ClearAttributes();
    m_root.reset();
    const TTypeWork mode = m_dm.TypeWork() == TTypeWork::twDB ? TTypeWork::twDB : TTypeWork::twLocal;
    m_root = std::make_unique<TMnsObject>(table->MemTable(), mode, &m_dm.LList(), m_host.get());
    m_root->BuildAttributes(QString::number(documentNumber), QStringLiteral("-1"));
    m_documentNumber = documentNumber;
    return true;
}

void TFormTv::clearWindow()
{
    // Controls that no record binds keep their texts: a declaration read next must not find them.
    m_host->BeginUpdate();
    if (m_root)
        m_root->ClearAttributes();
    for (QLineEdit *e : m_content->findChildren<QLineEdit *>()) {
        if (auto *lookup = qobject_cast<TClSlMtEdit *>(e))
            lookup->setValue(QString());
        if (!e->objectName().isEmpty() && !e->objectName().startsWith(QLatin1String("qt_")) && !e->text().isEmpty())
            e->clear();
        // Error marks and tints of the last declaration go.
        if (e->testAttribute(Qt::WA_SetPalette))
            e->setPalette(QPalette());
        if (!e->toolTip().isEmpty())
            e->setToolTip(QString());
    }
    for (TRadioGroup *g : m_content->findChildren<TRadioGroup *>())
        g->setItemIndex(-1);
    for (QCheckBox *b : m_content->findChildren<QCheckBox *>())
        b->setChecked(false);
    m_host->EndUpdate();
    m_content->findChild<QLabel *>(QStringLiteral("LbStatus"))->clear();
    m_content->findChild<QLabel *>(QStringLiteral("LbRegNum"))->clear();
    m_content->findChild<QLabel *>(QStringLiteral("LbCrc"))->clear();
    for (const auto &[name, column] : totalEdits()) {
        Q_UNUSED(column);
        m_content->findChild<QLineEdit *>(name)->hide();
    }
    CurrentItemRow = -1;
}

bool TFormTv::LoadText(const QString &text)
{
    if (!BuildModel(15)) {
        ShowMsg(QStringLiteral("Не загружено описание заявления (descr_15)"), TMsgKind::Error);
        return false;
    }
    m_host->BeginUpdate();
    const bool ok = m_root->LoadFromText(text);
    m_host->EndUpdate();
    if (!ok) {
        clearWindow();
        return false;
    }
    afterModelBuilt();
    return true;
}

bool TFormTv::OpenFile(const QString &path)
{
    if (!BuildModel(15)) {
        ShowMsg(QStringLiteral("Не загружено описание заявления (descr_15)"), TMsgKind::Error);
        return false;
    }
    QString error;
    m_host->BeginUpdate();
    const bool ok = decl::OpenDeclarationFile(path, *m_root, &error);
    m_host->EndUpdate();
    if (!ok) {
        clearWindow();
        ShowMsg(error, TMsgKind::Error);
        return false;
    }
    FileName = path;
    OpenedFromFile = m_dm.TypeWork() == TTypeWork::twDB;
    PayerNew = false;
    SavedOnce = true;
    PendingOldId.clear();
    ZeroRateAccepted = false;
    FromOtherInspection = false;
    // A primary declaration just read from a file may still become any version.
    const TMnsAttribute *reason = decl::RecordValue(*m_root, QStringLiteral("version_reason_id"));
    ReasonFree = !reason || reason->GetText().isEmpty() || reason->GetText() == u"1";
    afterModelBuilt();
    SetReadOnly(false);
    return true;
}

void TFormTv::afterModelBuilt()
{
    const QString currency = DeclarationCurrency();
    m_root->SetCurrency(currency);
    if (currency == u"BYN") {
        // Sums of the goods were read before the currency was known: shown with
        // two decimals now, in the cells that hold them (the model's values are the cells).
        TStringGridModel &cells = m_goods->gridModel();
        cells.beginBulk();
        for (int i = 0, n = ItemCount(); i < n; ++i)
            for (int column : {15, 19, 20}) {
                const int row = i + cells.fixedRows();
                long double v = 0;
                if (const QString text = cells.cell(column, row); !text.isEmpty() && goods::ReadNumber(text, &v))
                    cells.setCellText(column, row, goods::CentsText(v));
            }
        cells.endBulk();
    }
    CurrentItemRow = ItemCount() > 0 ? 0 : -1;
    m_needsPreparing = true;
}

QString TFormTv::DeclarationId() const
{
    TMnsObject *record = m_root ? goods::DeclarationRecord(*m_root) : nullptr;
    return record ? record->KeyValue() : QString();
}

void TFormTv::SetDeclarationId(const QString &id)
{
    TMnsObject *record = m_root ? goods::DeclarationRecord(*m_root) : nullptr;
    if (TMnsAttribute *key = record ? record->KeyAttribute() : nullptr)
        key->SetValue(id);
}

QString TFormTv::Status() const
{
    TMnsObject *record = m_root ? goods::DeclarationRecord(*m_root) : nullptr;
    if (!record)
        return {};
    for (qsizetype i = 0; i < record->AttributeCount(); ++i) {
        TMnsAttribute *a = record->Attribute(i);
        if (a->IsValue() && a->DbTabColumn().toUpper() == u"STATUS")
            return a->GetText();
    }
    return {};
}

QString TFormTv::statusName(const QString &code) const
{
    TLStrItem *item = m_dm.LList().Items().Find(QStringLiteral("status"));
    if (!item || code.isEmpty())
        return {};
    const TMemTable &t = item->MemTable();
    const int fCode = t.FieldIndex(QStringLiteral("code")), fLocate = t.FieldIndex(QStringLiteral("locate"));
    for (int r = 0; fCode >= 0 && fLocate >= 0 && r < t.StoredCount(); ++r)
        if (t.Cell(r, fCode).trimmed() == code)
            return t.Cell(r, fLocate);
    return {};
}

void TFormTv::SetStatus(const QString &code)
{
    TMnsObject *record = m_root ? goods::DeclarationRecord(*m_root) : nullptr;
    auto *line = m_content->findChild<QLabel *>(QStringLiteral("LbStatus"));
    if (!record) {
        line->clear();
        return;
    }
    const QString stored = decl::StoredStatus(code);
    for (qsizetype i = 0; i < record->AttributeCount(); ++i) {
        TMnsAttribute *a = record->Attribute(i);
        if (a->IsValue() && a->DbTabColumn().toUpper() == u"STATUS") {
            a->SetValue(stored);
            break;
        }
    }
    // The line's sizes are point sizes; the label's rich text reads "size" as an HTML size step.
    QString text = decl::StatusLineText(statusName(stored));
    static const QRegularExpression size(QStringLiteral("size=\"(\\d+)\""));
    text.replace(size, QStringLiteral("style=\"font-size:\\1pt\""));
    line->setText(text);
}

QWidget *TFormTv::controlNamed(const QString &name) const
{
    if (m_controls.isEmpty())
        for (QWidget *w : m_content->findChildren<QWidget *>())
            if (!w->objectName().isEmpty() && w->parentWidget() && w->parentWidget()->objectName() != u"PnlTotals")
                m_controls.insert(w->objectName().toLower(), w);
    // A sub-window's controls are not the form's: those of the sheets are looked for among them.
    QWidget *w = m_controls.value(name.toLower());
    return w && m_content->isAncestorOf(w) ? w : findControl(m_content, name);
}

QString TFormTv::ControlText(const QString &name) const
{
    QWidget *w = controlNamed(name);
    if (!w)
        return {};
    if (auto *lookup = qobject_cast<TClSlMtEdit *>(w)) {
        const QString code = lookup->Value();
        return code.isEmpty() ? lookup->text().trimmed() : code;
    }
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text().trimmed();
    if (auto *radio = qobject_cast<TRadioGroup *>(w)) {
        if (radio == m_reason)
            return radio->itemIndex() < 0 ? QString() : decl::ReasonOfItem(radio->items().at(radio->itemIndex()));
        return radio->itemIndex() < 0 ? QString() : QString::number(radio->itemIndex() + 1);
    }
    if (auto *box = qobject_cast<QCheckBox *>(w))
        return box->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    return {};
}

goods::TCurrencyFacts TFormTv::CurrencyFacts() const
{
    return goods::CurrencyFactsOf([this](const QString &name) { return ControlText(name); });
}

QString TFormTv::DeclarationCurrency() const { return goods::DeclarationCurrency(CurrencyFacts()); }

QString TFormTv::VersionReason() const
{
    const QString r = ControlText(QStringLiteral("version_reason_id"));
    return r.isEmpty() ? QStringLiteral("1") : r;
}

int TFormTv::ItemCount() const
{
    TMnsAttribute *goods = m_root ? goods::GoodsContainer(*m_root) : nullptr;
    return goods ? goods->ChildObjects().Count() : 0;
}

// ---------------------------------------------------------------- buttons

void TFormTv::RefreshButtons()
{
    decl::TButtonFacts f;
    f.status = Status();
    f.payerMode = m_dm.TypeWork() != TTypeWork::twDB;
    f.viewingOnly = m_dm.userHasFunction(15);
    f.inspectionLevel = m_dm.InspectionLevel();
    f.zeroRate = ZeroRateAccepted;
    f.fromOtherInspection = FromOtherInspection;
    f.presentType = ControlText(QStringLiteral("PRESENT_TYPE"));
    for (const decl::TControlState &state : decl::ButtonStates(f)) {
        QWidget *w = findChild<QWidget *>(state.name);
        if (!w)
            continue;
        if (state.name == u"PnlItemButtons") {
            w->setVisible(state.on && !m_readOnly);
            continue;
        }
        const bool on = state.on && !(m_revoked && state.name != u"BtnReject");
        w->setEnabled(on);
        if (decl::ButtonRuleShows(state.name) && !w->property(kDormant).toBool())
            w->setVisible(on);
    }
    ArrangeToolbar();
}

void TFormTv::DisableBtns(bool withRevoke)
{
    for (const char *name : {"BtnLogic", "btnsave", "BtnSaveAs", "BtnPrint", "BtnAccept", "BtnPayments", "BtnSetWorkStatus"})
        if (QWidget *w = findChild<QWidget *>(QLatin1String(name)))
            w->setEnabled(false);
    if (withRevoke) {
        m_revoked = true;
        findChild<QWidget *>(QStringLiteral("BtnRevoke"))->setEnabled(false);
    }
}

void TFormTv::ArrangeToolbar()
{
    // Visible buttons left to right by their tags, 40 by 40 with 1 pixel
    // between them; hidden ones out of sight; the close button (the highest tag) last.
    for (QWidget *bar : {m_toolInspector, m_toolPayer}) {
        QList<QPushButton *> buttons;
        for (QPushButton *b : bar->findChildren<QPushButton *>(Qt::FindDirectChildrenOnly)) {
            if (!b->isHidden())
                buttons.append(b);
            else
                b->move(b->x(), -50);
        }
        std::stable_sort(buttons.begin(), buttons.end(),
                         [](QPushButton *a, QPushButton *b) { return a->property(kTag).toInt() < b->property(kTag).toInt(); });
        int x = 2;
        for (QPushButton *b : buttons) {
            b->setGeometry(x, 2, 40, 40);
            x += 41;
        }
    }
}

void TFormTv::SetReadOnly(bool on)
{
    m_readOnly = on;
    setWindowTitle(on ? kCaptionView : kCaptionEdit);
    static const QStringList alwaysReadOnly = {QStringLiteral("P2_REG_NUM"), QStringLiteral("P2_REG_DATE")};
    for (QLineEdit *e : m_content->findChildren<QLineEdit *>()) {
        if (qobject_cast<TClSlMtEdit *>(e))
            e->setEnabled(!on);
        else if (!e->parentWidget() || e->parentWidget()->objectName() != u"PnlTotals")
            e->setReadOnly(on || alwaysReadOnly.contains(e->objectName()));
    }
    for (TRadioGroup *g : m_content->findChildren<TRadioGroup *>())
        g->setEnabled(!on);
    for (QCheckBox *b : m_content->findChildren<QCheckBox *>())
        b->setEnabled(!on);
    for (const char *name : {"BtnR3", "BtnClearR3"})
        m_content->findChild<QWidget *>(QLatin1String(name))->setVisible(!on);
    if (on)
        m_content->findChild<QWidget *>(QStringLiteral("PnlItemButtons"))->hide();
    for (QAction *a : {m_menuAdd, m_menuEdit, m_menuDelete})
        a->setVisible(!on);
}

// ---------------------------------------------------------------- opening

bool TFormTv::LoadFromService(const QString &id)
{
    if (!m_service) {
        ShowMsg(kConnectionErrorText, TMsgKind::Warning);
        return false;
    }
    const QString userId = m_dm.UserId();
    const TLoadedDeclaration loaded = runBusy(QString(), [&] { return LoadDeclarationById(*m_service, userId, id); });
    if (!loaded.answerText.isEmpty()) {
        // The last answer, as the service gave it: the named document "Resp" and "~tmp.xml".
        m_dm.XmlTree().ItemByName(QStringLiteral("Resp")).TrySetXmlString(loaded.answerText, nullptr);
        QSaveFile tmp(QDir(m_dm.homeFolder()).filePath(QStringLiteral("~tmp.xml")));
        if (tmp.open(QIODevice::WriteOnly)) {
            tmp.write(loaded.answerText.toUtf8());
            tmp.commit();
        }
    }
    if (loaded.status != csOk) {
        ShowMsg(loaded.error.isEmpty() ? kConnectionErrorText : loaded.error, TMsgKind::Warning);
        if (m_root)
            clearWindow();
        return false;
    }
    OpenedFromFile = false;
    PayerNew = false;
    SavedOnce = true;
    ReasonFree = false;
    PendingOldId.clear();
    FileName.clear();
    if (!LoadText(loaded.document))
        return false;
    SetDeclarationId(id);
    SetStatus(loaded.declarationStatus);
    return true;
}

bool TFormTv::OpenFromSearchList(int searchKind)
{
    if (m_dm.TypeWork() != TTypeWork::twDB)
        return false;
    TLStrItem *result = m_dm.LList().Items().Find(QStringLiteral("searchfromservice"));
    TLStrItem *definition = m_dm.LList().Items().Find(QStringLiteral("search"));
    if (!result || !result->MemTable().Active() || result->MemTable().RecordCount() == 0 || result->MemTable().RecNo() < 0
        || !definition)
        return false;
    // Declarations open only when the installed search definition names the service as their source.
    const TMemTable &def = definition->MemTable();
    bool service = false;
    const int fKey = def.FieldIndex(QStringLiteral("key"));
    for (int r = 0; fKey >= 0 && r < def.StoredCount(); ++r)
        service = service || def.Cell(r, fKey).trimmed() == u"service";
    if (!service)
        return false;

    TMemTable &t = result->MemTable();
    auto value = [&t](const char *field) {
        return t.FieldIndex(QLatin1String(field)) >= 0 ? t.Value(QLatin1String(field)).trimmed() : QString();
    };
    const QString id = value("id");
    const QString inspection = value("code_inspection");
    const QString rowStatus = value("status");
    const QString active = value("Active");
    const QString zero = value("zero_admitted");
    const QString bossPost = value("p2_boss_post");
    const QString revision = value("revision_reason");
    if (id.isEmpty())
        return false;
    if (!LoadFromService(id))
        return false;
    ZeroRateAccepted = zero == u"1";
    BossPost = bossPost;
    Corrected = revision == u"1";
    if (!rowStatus.isEmpty())
        SetStatus(rowStatus);
    FromOtherInspection = !inspection.isEmpty() && inspection != m_dm.CodeInspection();
    // What the viewer shows elsewhere opens here read-only: another inspection's
    // declaration, a level other than the district, a viewing-only user, an inactive row.
    const bool viewer = m_dm.userHasFunction(15) || m_dm.InspectionLevel() != 3 || searchKind == 1 || active != u"1"
        || FromOtherInspection;
    const bool editable = !viewer && m_dm.userHasFunction(2) && (Status() == u"0" || Status() == u"1");
    SetReadOnly(!editable);
    m_storedChange = false;
    exec();
    if (!DeclarationId().isEmpty() && RefreshSearchRow && m_storedChange)
        RefreshSearchRow(DeclarationId());
    m_storedChange = false;
    return true;
}

bool TFormTv::PrepareNewInspectorDeclaration()
{
    if (!BuildModel(15)) {
        ShowMsg(QStringLiteral("Не загружено описание заявления (descr_15)"), TMsgKind::Error);
        return false;
    }
    for (qsizetype i = 0; i < m_root->AttributeCount(); ++i)
        if (m_root->Attribute(i)->AttrType() == TAttrType::atRecForm)
            m_root->Attribute(i)->AddChild();
    OpenedFromFile = false;
    PayerNew = false;
    SavedOnce = true;
    ReasonFree = false;
    PendingOldId.clear();
    FileName.clear();
    ZeroRateAccepted = false;
    FromOtherInspection = false;
    if (TMnsAttribute *date = decl::RecordValue(*m_root, QStringLiteral("P1_REG_DATE")))
        date->SetValue(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
    if (TMnsAttribute *reason = decl::RecordValue(*m_root, QStringLiteral("version_reason_id")))
        reason->SetValue(QStringLiteral("1"));
    afterModelBuilt();
    SetReadOnly(false);
    return true;
}

QString TFormTv::readOption(const QString &key) const
{
    return const_cast<TDMTv &>(m_dm).readString(QStringLiteral("TFrmOpt"), key);
}

void TFormTv::fillFromPayerDefaults()
{
    // The buyer, the buyer's chief and the registering body of the payer's settings.
    static const char *const names[] = {"P1_02_BUYER_NAME", "P1_04_BUYER_ADDRESS", "P1_BUYER_INN", "P1_BUYER_CHIEF_NAME",
                                        "RegOrganName"};
    const QColor tint = colourOfBgr(kWindowColour);
    auto tinted = [&tint](QWidget *w) {
        QPalette p = w->palette();
        p.setColor(QPalette::Base, tint);
        w->setPalette(p);
    };
    for (const char *name : names) {
        const QString value = readOption(QLatin1String(name) + QStringLiteral(".Text"));
        if (TMnsAttribute *a = decl::RecordValue(*m_root, QLatin1String(name)))
            a->SetValue(value);
        if (QWidget *w = findControl(m_content, QLatin1String(name)))
            tinted(w);
    }
    const QString country = readOption(keys::kBuyerCountryCode);
    if (TMnsAttribute *a = decl::RecordValue(*m_root, QStringLiteral("P1_04_BUYER_COUNTRY_CODE")))
        a->SetValue(country.isEmpty() ? defaults::kBuyerCountryCode : country);
    if (QWidget *w = findControl(m_content, QStringLiteral("P1_04_BUYER_COUNTRY_CODE")))
        tinted(w);
}

bool TFormTv::PrepareNewPayerDeclaration()
{
    if (!BuildModel(15)) {
        ShowMsg(QStringLiteral("Не загружено описание заявления (descr_15)"), TMsgKind::Error);
        return false;
    }
    for (qsizetype i = 0; i < m_root->AttributeCount(); ++i)
        if (m_root->Attribute(i)->AttrType() == TAttrType::atRecForm)
            m_root->Attribute(i)->AddChild();
    SavedOnce = false;
    PayerNew = true;
    OpenedFromFile = false;
    ReasonFree = false;
    PendingOldId.clear();
    FileName.clear();
    m_content->findChild<QLabel *>(QStringLiteral("LbCrc"))->clear();
    m_root->ClearErrors();
    fillFromPayerDefaults();
    bool ok = false;
    const int last = readOption(QStringLiteral("EdRegNum.Text")).trimmed().toInt(&ok);
    if (TMnsAttribute *number = decl::RecordValue(*m_root, QStringLiteral("DOCUMENT_NUMBER")))
        number->SetValue(QString::number(ok ? last + 1 : 2));
    if (TMnsAttribute *date = decl::RecordValue(*m_root, QStringLiteral("P1_REG_DATE")))
        date->SetValue(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
    if (TMnsAttribute *reason = decl::RecordValue(*m_root, QStringLiteral("version_reason_id")))
        reason->SetValue(QStringLiteral("1"));
    afterModelBuilt();
    SetReadOnly(false);
    return true;
}

void TFormTv::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_needsPreparing) {
        m_needsPreparing = false;
        prepareOpening();
    }
}

void TFormTv::prepareOpening()
{
    if (!m_root)
        return;
    const bool inspector = m_dm.TypeWork() == TTypeWork::twDB;
    m_toolInspector->setVisible(inspector);
    m_toolPayer->setVisible(!inspector);
    m_content->findChild<QWidget *>(QStringLiteral("PnlR2"))->setVisible(inspector);
    m_revoked = false;

    // 1. Buttons by status; a declaration opened from a file is checked, once per opening.
    auto *line = m_content->findChild<QLabel *>(QStringLiteral("LbStatus"));
    line->setVisible(inspector && !Status().isEmpty());
    if (inspector) {
        RefreshButtons();
        if (DeclarationId().isEmpty()) {
            for (const char *name : {"BtnRevoke", "BtnPrint", "BtnAccept", "BtnPayments"})
                findChild<QWidget *>(QLatin1String(name))->setEnabled(false);
            m_content->findChild<QWidget *>(QStringLiteral("PnlItemButtons"))->setVisible(!m_readOnly);
        }
        // Here, once per opening (not on every activation of the window).
        if (OpenedFromFile && RunLogicCheck)
            RunLogicCheck();
    } else {
        m_content->findChild<QWidget *>(QStringLiteral("PnlItemButtons"))->setVisible(!m_readOnly);
    }

    // 2. Format mark and version reason as the writer's output has them.
    decl::ApplyShownMarksFromValues(*m_root, OpenedFromFile || (!inspector && !PayerNew));
    ReasonInitialised = false;
    VersionReasonClicked();
    ReasonInitialised = true;

    // 3. Section 3 open when the declaration has one, or any of its fields is filled.
    bool section3 = decl::HasSection3(*m_root);
    for (const char *name : {"P3_SELLER_KIND", "P3_BUYER_KIND"})
        section3 = section3 || m_content->findChild<TRadioGroup *>(QLatin1String(name))->itemIndex() >= 0;
    for (QLineEdit *e : m_content->findChild<QWidget *>(QStringLiteral("PnlR3Body"))->findChildren<QLineEdit *>())
        section3 = section3 || !e->text().trimmed().isEmpty();
    auto *spec3 = m_content->findChild<TStringGrid *>(QStringLiteral("SPEC_3"));
    for (int c = 0; c < spec3->ColCount(); ++c)
        section3 = section3 || !spec3->Cell(c, spec3->FixedRows()).trimmed().isEmpty();
    m_content->findChild<QWidget *>(QStringLiteral("PnlR3Body"))->setVisible(section3);
    m_content->findChild<QPushButton *>(QStringLiteral("BtnR3"))
        ->setText(section3 ? QStringLiteral("Удалить третий раздел") : QStringLiteral("Добавить третий раздел"));
    m_content->findChild<QPushButton *>(QStringLiteral("BtnClearR3"))->setEnabled(section3);

    // 4. The currency in the headers of columns 15, 19 and 20.
    Currency = DeclarationCurrency();
    m_root->SetCurrency(Currency);
    refreshGoodsColumnTitles();

    // 5. The status bar: the payer's file name; the inspector has none.
    m_statusBar->setVisible(!inspector);
    m_statusBar->setText(FileName.isEmpty() ? QString() : QDir::toNativeSeparators(FileName));

    // 6. Column layout, fix-ups, totals, the change tracker.
    const QStringList widths = m_dm.readString(kSection, QStringLiteral("GoodsColumns")).split(u',', Qt::SkipEmptyParts);
    for (int c = 0; c < widths.size() && c < m_goods->ColCount(); ++c)
        if (const int w = widths.at(c).toInt(); w > 0 && w != m_goods->columnWidth(c))
            m_goods->setColumnWidth(c, w);
    if (auto *delegate = dynamic_cast<GoodsRowDelegate *>(m_goods->itemDelegate()))
        delegate->setUncommon(TRowColors::FromSettings(m_dm.settings()).paint(QStringLiteral("UNCOMMON_NDS_RATE")));
    applyLoadFixups();
    RecomputeTotals();
    if (CurrentItemRow >= 0)
        m_goods->setCurrentIndex(m_goods->model()->index(CurrentItemRow + m_goods->FixedRows(), 1));
    m_scroll->verticalScrollBar()->setValue(0);
    ResetChanges();
}

void TFormTv::applyLoadFixups()
{
    const bool inspector = m_dm.TypeWork() == TTypeWork::twDB;
    decl::TLoadFacts facts;
    facts.payerMode = !inspector;
    facts.inspectorName = m_dm.Inspector();
    facts.registeringBody = readOption(QStringLiteral("RegOrganName.Text"));
    m_host->BeginUpdate();
    decl::ApplyLoadFixups(*m_root, facts);
    showTransportColumns();
    m_host->EndUpdate();
    m_content->findChild<QLabel *>(QStringLiteral("LbPresentType"))
        ->setVisible(inspector && ControlText(QStringLiteral("PRESENT_TYPE")) == u"2");
    if (inspector) {
        // The registering body: the tax department of the declaration, else the user's inspection.
        auto *department = m_content->findChild<TClSlMtEdit *>(QStringLiteral("TAX_DEPARTMENT"));
        QString body = department->text().trimmed();
        if (body.isEmpty())
            body = m_dm.NameInspection().isEmpty() ? m_dm.CodeInspection() : m_dm.NameInspection();
        if (TMnsAttribute *reg = decl::RecordValue(*m_root, QStringLiteral("RegOrganName")))
            reg->SetValue(body);
        else
            m_content->findChild<QLineEdit *>(QStringLiteral("RegOrganName"))->setText(body);
        if (department->Value().isEmpty() && department->text().trimmed().isEmpty())
            if (TMnsAttribute *dep = decl::RecordValue(*m_root, QStringLiteral("TAX_DEPARTMENT")))
                dep->SetValue(m_dm.CodeInspection());
    }
    m_content->findChild<QLabel *>(QStringLiteral("LbRegNum"))->setText(ControlText(QStringLiteral("P2_REG_NUM")));
}

void TFormTv::showTransportColumns()
{
    TMnsAttribute *goods = m_root ? goods::GoodsContainer(*m_root) : nullptr;
    const int fixed = m_goods->FixedRows();
    if (!goods || goods->ChildObjects().Count() == 0) {
        m_goods->SetCell(goods::kColSeries, fixed, QString());
        m_goods->SetCell(goods::kColDates, fixed, QString());
        return;
    }
    for (int i = 0; i < goods->ChildObjects().Count(); ++i) {
        QStringList series, dates;
        for (const auto &[s, d] : goods::TransportDocuments(*goods->ChildObjects().Object(i))) {
            series << s;
            dates << d;
        }
        m_goods->SetCell(goods::kColSeries, fixed + i, goods::JoinTransportTexts(series));
        m_goods->SetCell(goods::kColDates, fixed + i, goods::JoinTransportTexts(dates));
    }
}

void TFormTv::refreshGoodsColumnTitles()
{
    QStringList titles = GoodsColumnTitles();
    for (int c : {15, 19, 20})
        titles[c] += QStringLiteral(" (") + Currency + u')';
    if (m_goods->HeaderList() != titles)
        m_goods->setHeaderList(titles);
}

// ---------------------------------------------------------------- version reason

void TFormTv::SetVersionReason(const QString &reason)
{
    const QStringList &items = decl::ReasonItems();
    for (int i = 0; i < items.size(); ++i)
        if (decl::ReasonOfItem(items.at(i)) == reason) {
            m_reason->button(i)->setEnabled(true);
            m_reason->setItemIndex(i);
        }
}

void TFormTv::applyReasonMode(const QString &reason)
{
    const decl::TReasonMode mode = decl::ReasonMode(reason);
    auto *panel = m_content->findChild<QWidget *>(QStringLiteral("PnlRP"));
    panel->setVisible(mode.panelShown);
    m_content->findChild<QLabel *>(QStringLiteral("LbRPMode"))->setText(mode.caption);
    for (const QString &name : decl::PriceIncreaseFields()) {
        const bool shown = mode.fields.contains(name);
        if (QWidget *w = panel->findChild<QWidget *>(name))
            w->setVisible(shown);
        if (QLabel *l = panel->findChild<QLabel *>(QStringLiteral("Lb") + name))
            l->setVisible(shown);
    }
    for (const auto &[name, text] : mode.labels)
        if (QLabel *l = panel->findChild<QLabel *>(QStringLiteral("Lb") + name))
            l->setText(text);
    auto rule = [](decl::TCommandRule r, QWidget *w) {
        if (r != decl::TCommandRule::Keep)
            w->setEnabled(r == decl::TCommandRule::Enable);
    };
    auto button = [this](const char *name) { return m_content->findChild<QWidget *>(QLatin1String(name)); };
    rule(mode.add, button("BtnAddItem"));
    rule(mode.addCopy, button("BtnAddCurrent"));
    rule(mode.edit, button("BtnEditItem"));
    rule(mode.remove, button("BtnDeleteItem"));
    rule(mode.recalc, button("BtnRecalc"));
    m_menuAdd->setEnabled(mode.menuAddRemove);
    m_menuDelete->setEnabled(mode.menuAddRemove);
}

void TFormTv::VersionReasonClicked()
{
    if (!m_root || m_inReasonClick)
        return;
    m_inReasonClick = true;
    const QString reason = VersionReason();
    if (m_reason->itemIndex() < 0)
        SetVersionReason(QStringLiteral("1"));
    applyReasonMode(reason);
    const bool inspector = m_dm.TypeWork() == TTypeWork::twDB;
    auto set = [this](const char *name, const QString &value) {
        if (TMnsAttribute *a = decl::RecordValue(*m_root, QLatin1String(name)))
            a->SetValue(value);
        else if (auto *e = m_content->findChild<QLineEdit *>(QLatin1String(name)))
            e->setText(value);
    };

    if (ReasonInitialised && (reason == u"4" || reason == u"6")) {
        set("PREV_MARK_NUM", QString());
        set("PREV_MARK_DATE", QString());
        const QString id = DeclarationId();
        if (!id.isEmpty()) {
            // Saving makes a new declaration; closing unsaved gives the id back.
            PendingOldId = id;
            SetDeclarationId(QString());
        }
    }
    // A declaration whose version is still free becomes a new version when the
    // user chooses a reason; the opening itself leaves its number and date alone.
    if (ReasonFree && !PayerNew && ReasonInitialised) {
        if (inspector && !ControlText(QStringLiteral("P2_REG_NUM")).isEmpty() && (reason == u"4" || reason == u"5" || reason == u"6")) {
            const QString num = ControlText(QStringLiteral("P2_REG_NUM")), date = ControlText(QStringLiteral("P2_REG_DATE"));
            if (reason == u"5") {
                set("PI_MARK_NUM", num);
                set("PI_MARK_DATE", date);
            } else {
                set("PREV_MARK_NUM", num);
                set("PREV_MARK_DATE", date);
            }
            set("P2_REG_NUM", QString());
            set("P2_REG_DATE", QString());
        }
        set("DOCUMENT_NUMBER", QString());
        set("P1_REG_DATE", QString());
        if (!inspector) {
            bool ok = false;
            const int last = readOption(QStringLiteral("EdRegNum.Text")).trimmed().toInt(&ok);
            set("DOCUMENT_NUMBER", QString::number(ok ? last + 1 : 2));
            set("P1_REG_DATE", QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
        }
    }
    // Which reasons may still be chosen: the selected one always, the others
    // after a replacement (but not back to primary) or while the choice is free.
    const int selected = m_reason->itemIndex();
    for (int i = 0; i < m_reason->items().size(); ++i) {
        const bool on = i == selected || (reason == u"4" && i != 0) || ReasonFree;
        m_reason->button(i)->setEnabled(on && !m_readOnly);
    }
    decl::NormaliseGoodsFlags(*m_root, reason);
    if (TMnsObject *record = goods::DeclarationRecord(*m_root)) {
        if (TMnsAttribute *increase = record->FindRec(QStringLiteral("NDS_DECL_PRICE_INCREASING"))) {
            if (reason == u"5" && increase->ChildObjects().Count() == 0)
                increase->AddChild();
            else if (reason != u"5")
                while (increase->ChildObjects().Count() > 0)
                    increase->DeleteChild(0);
        }
    }
    m_goods->viewport()->update();
    m_inReasonClick = false;
}

// ---------------------------------------------------------------- section 3

bool TFormTv::Section3Open() const { return m_content->findChild<QWidget *>(QStringLiteral("PnlR3Body"))->isVisibleTo(m_content); }

void TFormTv::ToggleSection3()
{
    TMnsObject *record = m_root ? goods::DeclarationRecord(*m_root) : nullptr;
    TMnsAttribute *section = record ? record->FindRec(QStringLiteral("NDS_DECL_PART_3")) : nullptr;
    auto *body = m_content->findChild<QWidget *>(QStringLiteral("PnlR3Body"));
    auto *toggle = m_content->findChild<QPushButton *>(QStringLiteral("BtnR3"));
    auto *clear = m_content->findChild<QPushButton *>(QStringLiteral("BtnClearR3"));
    if (!Section3Open()) {
        body->show();
        toggle->setText(QStringLiteral("Удалить третий раздел"));
        clear->setEnabled(true);
        if (section && section->ChildObjects().Count() == 0)
            section->AddChild();
        return;
    }
    if (ShowMsg(QStringLiteral("Удалить третий раздел?"), TMsgKind::Confirmation, mbYes | mbNo) != mrYes)
        return;
    // The fields go with the record: added again, the section starts empty.
    ClearSection3(false);
    if (section)
        while (section->ChildObjects().Count() > 0)
            section->DeleteChild(0);
    body->hide();
    toggle->setText(QStringLiteral("Добавить третий раздел"));
    clear->setEnabled(false);
}

void TFormTv::ClearSection3(bool ask)
{
    if (ask && ShowMsg(QStringLiteral("Очистить данные по 3-му разделу?"), TMsgKind::Confirmation, mbYes | mbNo) != mrYes)
        return;
    auto *body = m_content->findChild<QWidget *>(QStringLiteral("PnlR3Body"));
    for (QLineEdit *e : body->findChildren<QLineEdit *>()) {
        if (auto *lookup = qobject_cast<TClSlMtEdit *>(e))
            lookup->setValue(QString());
        e->clear();
    }
    for (TRadioGroup *g : body->findChildren<TRadioGroup *>())
        g->setItemIndex(-1);
    TMnsObject *record = m_root ? goods::DeclarationRecord(*m_root) : nullptr;
    TMnsAttribute *section = record ? record->FindRec(QStringLiteral("NDS_DECL_PART_3")) : nullptr;
    if (section && section->ChildObjects().Count() > 0)
        if (TMnsAttribute *specs = section->ChildObjects().Object(0)->FindRec(QStringLiteral("SPEC_3")))
            while (specs->ChildObjects().Count() > 0)
                specs->DeleteChild(specs->ChildObjects().Count() - 1);
    auto *spec = body->findChild<TStringGrid *>(QStringLiteral("SPEC_3"));
    spec->ClearRow(spec->FixedRows());
}

// ---------------------------------------------------------------- goods

void TFormTv::setCurrentItemRow(int row)
{
    CurrentItemRow = row;
    if (row >= 0)
        m_goods->setCurrentIndex(m_goods->model()->index(row + m_goods->FixedRows(), 1));
}

void TFormTv::ItemToEditor(bool fromReason)
{
    TMnsAttribute *goods = m_root ? goods::GoodsContainer(*m_root) : nullptr;
    if (!goods || CurrentItemRow < 0 || CurrentItemRow >= goods->ChildObjects().Count())
        return;
    TMnsObject &item = *goods->ChildObjects().Object(CurrentItemRow);
    goods::TReadOptions options;
    options.fromReason = fromReason;
    options.versionReason = VersionReason();
    options.standardVatRate = StandardVatRate ? StandardVatRate() : QStringLiteral("20");
    goods::TItemFields f = goods::ReadItem(item, options);
    f.units.clear();
    m_item->context.transportDocuments = item.FindRec(QStringLiteral("NDS_DECL_ITEM_TRANSP_DOC")) != nullptr;
    m_item->SetFields(f);
}

void TFormTv::EditorToItem()
{
    TMnsAttribute *goods = m_root ? goods::GoodsContainer(*m_root) : nullptr;
    if (!goods || CurrentItemRow < 0 || CurrentItemRow >= goods->ChildObjects().Count())
        return;
    goods::WriteItem(*goods->ChildObjects().Object(CurrentItemRow), m_item->Fields(), DeclarationCurrency());
}

bool TFormTv::editCurrentItem(bool fromReason, bool removeOnCancel)
{
    const QString reason = VersionReason();
    m_item->PriceIncreaseMode = reason == u"5";
    m_item->PartialReturnMode = reason == u"6";
    m_item->context.keepTypedRate = m_dm.TypeWork() == TTypeWork::twDB
        ? std::function<bool(const QString &, const QString &, const QString &)>()
        : [this](const QString &code, const QString &date, const QString &rate) { return m_rates->KeepTypedRate(code, date, rate); };
    ItemToEditor(fromReason);
    m_item->ApplyModes();
    m_item->ArmFocus();
    if (m_item->exec() != QDialog::Accepted) {
        if (removeOnCancel)
            if (TMnsAttribute *goods = goods::GoodsContainer(*m_root); goods && CurrentItemRow >= 0) {
                goods->DeleteChild(CurrentItemRow);
                setCurrentItemRow(qMin(CurrentItemRow, goods->ChildObjects().Count() - 1));
            }
        return false;
    }
    EditorToItem();
    RecomputeTotals();
    if (reason == u"4" || reason == u"5" || reason == u"6")
        m_goods->viewport()->update();
    return true;
}

void TFormTv::AddItemA()
{
    TMnsAttribute *goods = m_root ? goods::GoodsContainer(*m_root) : nullptr;
    if (!goods || m_readOnly)
        return;
    goods->AddChild();
    setCurrentItemRow(goods->ChildObjects().Count() - 1);
    editCurrentItem(true, true);
}

void TFormTv::AddCurrentA()
{
    TMnsAttribute *goods = m_root ? goods::GoodsContainer(*m_root) : nullptr;
    if (!goods || m_readOnly || goods->ChildObjects().Count() == 0)
        return;
    if (CurrentItemRow < 0 || CurrentItemRow >= goods->ChildObjects().Count())
        CurrentItemRow = goods->ChildObjects().Count() - 1;
    // The window starts from the current item; the copy is a new item of its own.
    ItemToEditor(true);
    goods::TItemFields copy = m_item->Fields();
    goods->AddChild();
    setCurrentItemRow(goods->ChildObjects().Count() - 1);
    copy.c[1] = QString::number(goods->ChildObjects().Count());
    goods::WriteItem(*goods->ChildObjects().Object(CurrentItemRow), copy, DeclarationCurrency());
    editCurrentItem(true, true);
}

void TFormTv::EditItemA()
{
    TMnsAttribute *goods = m_root ? goods::GoodsContainer(*m_root) : nullptr;
    if (!goods || m_readOnly)
        return;
    bool added = false;
    if (goods->ChildObjects().Count() == 0) {
        goods->AddChild();
        added = true;
    }
    if (CurrentItemRow < 0 || CurrentItemRow >= goods->ChildObjects().Count())
        setCurrentItemRow(0);
    // An item made only to be edited goes again when the edit is cancelled.
    editCurrentItem(true, added);
}

void TFormTv::DeleteItemA()
{
    TMnsAttribute *goods = m_root ? goods::GoodsContainer(*m_root) : nullptr;
    if (!goods || m_readOnly || CurrentItemRow < 0 || CurrentItemRow >= goods->ChildObjects().Count())
        return;
    if (ShowMsg(QStringLiteral("Удалить?"), TMsgKind::Confirmation, mbYes | mbNo) != mrYes)
        return;
    if (goods->ChildObjects().Count() == 1) {
        m_goods->SetCell(goods::kColSeries, m_goods->FixedRows(), QString());
        m_goods->SetCell(goods::kColDates, m_goods->FixedRows(), QString());
    }
    goods->DeleteChild(CurrentItemRow);
    goods->Renumber(VersionReason());
    setCurrentItemRow(qMin(CurrentItemRow, goods->ChildObjects().Count() - 1));
    RecomputeTotals();
}

void TFormTv::RecalculateAllItems(bool fromReason)
{
    TMnsAttribute *goods = m_root ? goods::GoodsContainer(*m_root) : nullptr;
    if (!goods)
        return;
    TBusyCursor busy;
    const QString reason = VersionReason();
    m_item->PriceIncreaseMode = reason == u"5";
    m_item->PartialReturnMode = reason == u"6";
    const int current = CurrentItemRow;
    m_host->BeginUpdate();
    for (int i = 0; i < goods->ChildObjects().Count(); ++i) {
        CurrentItemRow = i;
        ItemToEditor(fromReason);
        m_item->LookupRateAndUnits();
        m_item->ApplyReducedRate();
        EditorToItem();
    }
    m_host->EndUpdate();
    CurrentItemRow = current;
    RecomputeTotals();
}

void TFormTv::RecalcA()
{
    if (m_dm.TypeWork() == TTypeWork::twDB || m_readOnly)
        return;
    RecalculateAllItems(true);
    ShowMsg(QStringLiteral("Товары пересчитаны"), TMsgKind::Information);
}

void TFormTv::RecomputeTotals()
{
    if (!m_root)
        return;
    TMnsAttribute *goods = goods::GoodsContainer(*m_root);
    const int count = goods ? goods->ChildObjects().Count() : 0;
    const int fixed = m_goods->FixedRows();
    // Errors of unreadable sums put by the last count go first.
    for (const auto &[i, column] : std::as_const(m_markedSums))
        if (i < count)
            if (TMnsAttribute *a = goods::GoodsColumn(*goods->ChildObjects().Object(i), column))
                a->SetError(QString());
    m_markedSums.clear();
    TStringGridModel &cells = m_goods->gridModel();
    const goods::TGoodsTotals totals = goods::ComputeTotals(
        count, [&cells, fixed](int item, int column) { return cells.cellView(column, item + fixed).toString(); }, VersionReason());
    auto set = [this](const char *name, const QString &text) { m_content->findChild<QLineEdit *>(QLatin1String(name))->setText(text); };
    set("sum_6", totals.sum6);
    set("Sum_15", totals.sum15);
    set("Sum_19", totals.sum19);
    set("Sum_20", totals.sum20);
    set("P2_EXCISE_TOTAL_SUM_TO_PAY", totals.exciseToPay);
    set("P2_NDS_TOTAL_SUM_TO_PAY", totals.vatToPay);
    // An exempt item counts: the VAT to pay is then at least "0".
    bool exempt = false;
    for (int i = 0; i < count; ++i) {
        const TMnsAttribute *type = goods->ChildObjects().Object(i)->FindByTag(QStringLiteral("nds_type"));
        exempt = exempt || (type && type->GetText() == u"1");
    }
    if (exempt && totals.vatToPay.isEmpty())
        set("P2_NDS_TOTAL_SUM_TO_PAY", QStringLiteral("0"));
    if (TMnsAttribute *a = decl::RecordValue(*m_root, QStringLiteral("P2_EXCISE_TOTAL_SUM")))
        a->SetValue(totals.sum19);
    if (TMnsAttribute *a = decl::RecordValue(*m_root, QStringLiteral("P2_NDS_TOTAL_SUM")))
        a->SetValue(totals.sum20);
    // A cell that is no number is left out of its total and marked on its item, so that the check fails.
    for (const auto &[item, column] : totals.unreadable)
        if (TMnsAttribute *a = goods::GoodsColumn(*goods->ChildObjects().Object(item), column)) {
            a->SetError(goods::UnreadableSumError(a->Description()));
            m_markedSums.insert({item, column});
        }
    PlaceTotals();
}

void TFormTv::PlaceTotals()
{
    auto *panel = m_content->findChild<QWidget *>(QStringLiteral("PnlTotals"));
    const int offset = m_goods->x() - panel->x() + m_goods->frameWidth();
    for (const auto &[name, column] : totalEdits()) {
        auto *e = panel->findChild<QLineEdit *>(name);
        const int x = m_goods->columnViewportPosition(column);
        const bool row2 = name.startsWith(QLatin1String("P2_"));
        if (e->text().isEmpty() || x < 0 || m_goods->isColumnHidden(column) || x >= m_goods->viewport()->width()) {
            e->hide();
            continue;
        }
        e->setGeometry(offset + x, row2 ? 29 : 4, m_goods->columnWidth(column), 22);
        e->show();
    }
}

void TFormTv::CheckCurrencyChange()
{
    const QString now = DeclarationCurrency();
    if (now == Currency)
        return;
    m_root->SetCurrency(now);
    const QString before = Currency;
    Currency = now;
    refreshGoodsColumnTitles();
    if (ItemCount() > 0 && !before.isEmpty()) {
        ShowMsg(QStringLiteral("Дата заявления изменена. Необходимо пересчитать товары"), TMsgKind::Information);
        RecalculateAllItems(false);
    }
}

// ---------------------------------------------------------------- work status

void TFormTv::setWorkStatus()
{
    if (!m_service)
        return;
    if (ShowMsg(QStringLiteral("Сделать заявление рабочим в районе?"), TMsgKind::Confirmation, mbYes | mbNo) != mrYes)
        return;
    TLStrItem *result = m_dm.LList().Items().Find(QStringLiteral("searchfromservice"));
    if (!result || !result->MemTable().Active())
        return;
    const QString id = DeclarationId();
    const QString userId = m_dm.UserId();
    QString workId;
    const int status = runBusy(QString(), [&] { return SetWorkStatus(*m_service, userId, id, &workId); });
    if (status != csOk)
        return;
    if (!workId.isEmpty() && workId != id)
        SetDeclarationId(workId);
    m_storedChange = true;
    if (RefreshSearchRow)
        RefreshSearchRow(DeclarationId());
    RefreshStatus();
    RefreshButtons();
}

void TFormTv::RefreshStatus()
{
    TLStrItem *result = m_dm.LList().Items().Find(QStringLiteral("searchfromservice"));
    if (!result || !result->MemTable().Active())
        return;
    TMemTable &t = result->MemTable();
    const int fStatus = t.FieldIndex(QStringLiteral("status"));
    const int fId = t.FieldIndex(QStringLiteral("id"));
    // Only the row of this declaration: another current row has another status.
    if (fStatus >= 0 && t.RecNo() >= 0 && (fId < 0 || t.Value(fId).trimmed() == DeclarationId()))
        SetStatus(t.Value(fStatus).trimmed());
}

// ---------------------------------------------------------------- closing

bool TFormTv::HasChanges() const
{
    return m_scroll->isVisible() && (m_goodsChanged || m_tracker.HasChanges(m_content));
}

void TFormTv::ResetChanges()
{
    m_tracker.ResetChanges(m_content);
    m_goodsChanged = false;
}

void TFormTv::reject()
{
    if (HasChanges()
        && ShowMsg(QStringLiteral("Заявление было изменено\n\rВыйти без сохранения?"), TMsgKind::Confirmation, mbYes | mbNo)
            != mrYes)
        return;
    if (DeclarationId().isEmpty() && !PendingOldId.isEmpty())
        SetDeclarationId(PendingOldId);
    QStringList widths;
    for (int c = 0; c < m_goods->ColCount(); ++c)
        widths << QString::number(m_goods->columnWidth(c));
    m_dm.writeString(kSection, QStringLiteral("GoodsColumns"), widths.join(u','));
    PayerNew = false;
    m_content->findChild<QLineEdit *>(QStringLiteral("RegOrganName"))->clear();
    QDialog::reject();
}

bool TFormTv::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Wheel:
        if (watched == m_scroll->viewport()) {
            auto *wheel = static_cast<QWheelEvent *>(event);
            QScrollBar *bar = m_scroll->verticalScrollBar();
            bar->setValue(bar->value() - wheel->angleDelta().y() / 120 * 5 * bar->singleStep());
            return true;
        }
        return false;
    case QEvent::KeyPress:
        if (watched == m_goods) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                const QModelIndex current = m_goods->currentIndex();
                if (current.isValid() && current.row() >= m_goods->FixedRows())
                    CurrentItemRow = current.row() - m_goods->FixedRows();
                if (m_content->findChild<QPushButton *>(QStringLiteral("BtnEditItem"))->isEnabled()
                    && m_content->findChild<QWidget *>(QStringLiteral("PnlItemButtons"))->isVisibleTo(m_content))
                    EditItemA();
                return true;
            }
        }
        return false;
    case QEvent::FocusIn:
        if (auto *edit = qobject_cast<QLineEdit *>(watched)) {
            // The registration marks: the caret at the start, nothing selected.
            QTimer::singleShot(0, edit, [edit] {
                edit->deselect();
                edit->setCursorPosition(0);
            });
            return false;
        }
        [[fallthrough]];
    case QEvent::FocusOut:
        if (auto *button = qobject_cast<QWidget *>(watched); button && qobject_cast<TRadioGroup *>(button->parentWidget())) {
            auto *group = static_cast<TRadioGroup *>(button->parentWidget());
            const bool in = event->type() == QEvent::FocusIn;
            QPalette p = group->palette();
            p.setColor(QPalette::Window, in ? colourOfBgr(8454143) : palette().color(QPalette::Window));
            group->setPalette(p);
            group->setAutoFillBackground(in);
        }
        return false;
    default:
        return false;
    }
}

} // namespace velaris::gui
