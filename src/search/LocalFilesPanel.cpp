/*
 * Shows the depot index as a tree, previews and checks declaration files, and runs folder and file
 * operations on the depot. Start loads or creates the index file and calls Scan, which runs
 * TLocalDepot::Scan with CheckFile as the checker and then rebuildTree fills the model from
 * Entries. CheckFile, ViewA and ShowKsA all go through PreviewOf, which loads each file into one
 * lazily built root object. Renames and drops are stored as one pending operation that a
 * single-shot timer hands to RunDeferred. RunDeferred keeps the submission marks, changes the disk
 * and the index, and scans again. Rule faults from the logic control collect in m_ruleFaults and
 * are shown once an action ends.
 */
#include "search/LocalFilesPanel.h"

#include "base/ClientChecks.h"
#include "base/DataModule.h"
#include "common/Messenger.h"
#include "controls/BusyCall.h"
#include "controls/WaitWindow.h"
#include "declaration/DeclarationFormat.h"
#include "declaration/DeclarationRules.h"
#include "declaration/LogicChecks.h"
#include "declaration/MnsDocument.h"
#include "document/LList.h"
#include "document/XmlTree.h"
#include "search/DepotFiles.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyle>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace velaris::gui {

namespace {

// Each tree item carries its row's id, path and state under these roles. The drag data, path
// lookup, drop checks and CurrentEntry read them back from the item.
constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kPathRole = Qt::UserRole + 2;
constexpr int kStateRole = Qt::UserRole + 3;

// The settings section and keys for the tree's width and for the last folder chosen for
// submission.
const QString kSection = QStringLiteral("TFrmSearch");
const QString kTreeWidthKey = QStringLiteral("FrmSrch.PnlTree.Width");
const QString kToMnsKey = QStringLiteral("ToMnsPath");

// The icon for a row state comes from the application style. stNew and any state not listed get
// the plain file icon.
QIcon stateIcon(int state)
{
    QStyle *s = QApplication::style();
    switch (state) {
    case depot::stFolder: return s->standardIcon(QStyle::SP_DirIcon);
    case depot::stBad: return s->standardIcon(QStyle::SP_MessageBoxCritical);
    case depot::stGood: return s->standardIcon(QStyle::SP_DialogApplyButton);
    case depot::stSubmitted: return s->standardIcon(QStyle::SP_ArrowUp);
    default: return s->standardIcon(QStyle::SP_FileIcon);
    }
}

// The items of the tree; a drag carries the dragged node's row identifier.
class TDepotItems : public QStandardItemModel
{
public:
    using QStandardItemModel::QStandardItemModel;
    // Offering the node MIME type is what lets TDepotTree::dragMoveEvent accept a drag that starts
    // from this model.
    QStringList mimeTypes() const override { return QStandardItemModel::mimeTypes() << TDepotTree::kNodeMime; }
    QMimeData *mimeData(const QModelIndexList &indexes) const override
    {
        QMimeData *data = QStandardItemModel::mimeData(indexes);
        // Only the first dragged index's id is written, as decimal text: id 17 becomes "17", and
        // dropEvent reads it back with toInt.
        if (data && !indexes.isEmpty())
            data->setData(TDepotTree::kNodeMime, QByteArray::number(indexes.first().data(kIdRole).toInt()));
        return data;
    }
};

// The folder's path without its trailing "/", as the file system names it.
QString bare(const QString &path) { return depot::FilePath(path); }

} // namespace

// ---------------------------------------------------------------- TFrmFldDlg

TFrmFldDlg::TFrmFldDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmFldDlg"));
    setWindowTitle(QStringLiteral("Выбор папки"));
    resize(420, 480);
    m_model = new QFileSystemModel(this);
    // Only folders and drives are listed, without the "." and ".." entries.
    m_model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    // An empty root path makes the model start at the top of the file system.
    m_model->setRootPath(QString());
    m_tree = new QTreeView(this);
    m_tree->setObjectName(QStringLiteral("TreeFolders"));
    m_tree->setModel(m_model);
    // Only the name column stays visible.
    for (int c = 1; c < m_model->columnCount(); ++c)
        m_tree->hideColumn(c);
    m_tree->header()->hide();
    m_path = new QLabel(this);
    m_path->setObjectName(QStringLiteral("LbPath"));
    m_select = new QPushButton(QStringLiteral("Выбрать"), this);
    m_select->setObjectName(QStringLiteral("BtnSelect"));
    // The button stays off until currentChanged sees a directory as current.
    m_select->setEnabled(false);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tree, 1);
    layout->addWidget(m_path);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_select);
    layout->addLayout(buttons);
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this, &TFrmFldDlg::currentChanged);
    connect(m_select, &QPushButton::clicked, this, &QDialog::accept);
}

void TFrmFldDlg::setStartFolder(const QString &folder)
{
    // An empty or missing folder, such as an unset setting, falls back to the file system root.
    const QString start = QFileInfo(folder).isDir() ? folder : QDir::rootPath();
    const QModelIndex index = m_model->index(QDir::cleanPath(start));
    m_tree->setCurrentIndex(index);
    m_tree->scrollTo(index);
    m_tree->expand(index);
}

QString TFrmFldDlg::chosenFolder() const
{
    const QString path = m_model->filePath(m_tree->currentIndex());
    // Returns the folder with its trailing "/", or an empty string when the current item is not a
    // directory. CopyDirFileA treats the empty string as a cancel.
    return QFileInfo(path).isDir() ? depot::FolderPath(path) : QString();
}

void TFrmFldDlg::currentChanged()
{
    const QString path = m_model->filePath(m_tree->currentIndex());
    m_path->setText(path);
    m_select->setEnabled(!path.isEmpty() && QFileInfo(path).isDir());
}

// ---------------------------------------------------------------- TDepotTree

void TDepotTree::dragMoveEvent(QDragMoveEvent *event)
{
    // A drag is accepted only when it carries the node MIME type and only over a node whose state
    // is stFolder. Files and empty space refuse it.
    const QModelIndex target = indexAt(event->position().toPoint());
    if (event->mimeData()->hasFormat(kNodeMime) && target.isValid() && target.data(kStateRole).toInt() == depot::stFolder)
        event->acceptProposedAction();
    else
        event->ignore();
}

void TDepotTree::dropEvent(QDropEvent *event)
{
    const QModelIndex target = indexAt(event->position().toPoint());
    // The model is rebuilt from the index after the move: it does not move the node itself.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    bool ok = false;
    // If the data is not a number, ok is false and the drop does nothing.
    const int dragged = event->mimeData()->data(kNodeMime).toInt(&ok);
    if (ok && OnDrop)
        OnDrop(dragged, target);
}

// ---------------------------------------------------------------- TFrmSrch

TFrmSrch::TFrmSrch(TDMTv &dm, QWidget *parent) : QWidget(parent), m_dm(dm)
{
    setObjectName(QStringLiteral("FrmSrch"));
    // The MemT and clp items supply the two tables. The depot keeps references to them, so both
    // tables must stay alive as long as m_depot.
    TLStrItem &index = m_dm.LList().Items().Need(QStringLiteral("MemT"));
    TLStrItem &kept = m_dm.LList().Items().Need(QStringLiteral("clp"));
    m_depot = std::make_unique<depot::TLocalDepot>(index.MemTable(), kept.MemTable());

    m_items = new TDepotItems(this);
    m_tree = new TDepotTree(this);
    m_tree->setObjectName(QStringLiteral("DBTree"));
    m_tree->setModel(m_items);
    m_tree->setHeaderHidden(true);
    m_tree->setDragEnabled(true);
    m_tree->setAcceptDrops(true);
    m_tree->viewport()->setAcceptDrops(true);
    m_tree->setDropIndicatorShown(true);
    m_tree->setDragDropMode(QAbstractItemView::DragDrop);
    m_tree->setDefaultDropAction(Qt::MoveAction);
    // Editing starts on the edit key or on a click on a selected item. Each committed edit reaches
    // itemRenamed through itemChanged.
    m_tree->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    // A drop reaches DropOn with the dragged row id and the target index.
    m_tree->OnDrop = [this](int dragged, const QModelIndex &target) { DropOn(dragged, target); };

    m_preview = new QStackedWidget(this);
    m_preview->setObjectName(QStringLiteral("PnlPreview"));
    m_previewText = new QTextBrowser(m_preview);
    m_previewText->setObjectName(QStringLiteral("PreviewText"));
    m_preview->addWidget(m_previewText);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("SplTree"));
    m_splitter->addWidget(m_tree);
    m_splitter->addWidget(m_preview);
    m_splitter->setStretchFactor(1, 1);
    // The stored width defaults to 177. A non-numeric or non-positive value also gives 177, and
    // the stretch factor gives the preview any extra space.
    const int width = m_dm.readString(kSection, kTreeWidthKey, QStringLiteral("177")).toInt();
    m_splitter->setSizes({width > 0 ? width : 177, 600});
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);

    buildActions();
    // itemChanged fires for any change to an item. itemRenamed filters these with m_building and
    // by comparing the name.
    connect(m_items, &QStandardItemModel::itemChanged, this, &TFrmSrch::itemRenamed);
    connect(m_tree, &QTreeView::clicked, this, [this] { ClearPreview(); });
    connect(m_tree, &QTreeView::doubleClicked, this, [this] { ViewA(); });
    connect(m_tree, &QTreeView::activated, this, [this] { ViewA(); });
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { updateActions(); });
    m_timerCopy.setObjectName(QStringLiteral("TimerCopy"));
    // A 100 ms single-shot timer runs the deferred move or rename after the edit or drop handler
    // has returned.
    m_timerCopy.setSingleShot(true);
    m_timerCopy.setInterval(100);
    connect(&m_timerCopy, &QTimer::timeout, this, &TFrmSrch::RunDeferred);
    ClearPreview();
}

TFrmSrch::~TFrmSrch() = default;

void TFrmSrch::buildActions()
{
    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("PopupTree"));
    struct Def {
        const char *name;
        const char *caption;
        void (TFrmSrch::*slot)();
    };
    // Each action gets the object name in its first field. updateActions and the default action
    // find actions by that name with findChild, so the names must stay unique.
    const Def defs[] = {
        {"ViewA", "Просмотр", &TFrmSrch::ViewA},
        {"NewDirA", "Создать папку", &TFrmSrch::NewDirA},
        {"RenameDirA", "Переименовать папку", &TFrmSrch::RenameDirA},
        {"RenameFileA", "Переименовать файл", &TFrmSrch::RenameFileA},
        {"RefreshA", "Перечитать", &TFrmSrch::RefreshA},
        {"DeleteA", "Удалить", &TFrmSrch::DeleteA},
        {"CopyDirFileA", "Выгрузить в МНС", &TFrmSrch::CopyDirFileA},
        {"ShowKsA", "Показать контр. сумму", &TFrmSrch::ShowKsA},
    };
    for (const Def &d : defs) {
        auto *a = new QAction(QString::fromUtf8(d.caption), this);
        a->setObjectName(QString::fromLatin1(d.name));
        connect(a, &QAction::triggered, this, d.slot);
        m_popup->addAction(a);
    }
    // ViewA is the default action of the popup menu.
    m_popup->setDefaultAction(findChild<QAction *>(QStringLiteral("ViewA")));
}

void TFrmSrch::contextMenuEvent(QContextMenuEvent *event)
{
    // The actions' enabled states are refreshed from the current row right before the menu opens.
    updateActions();
    m_popup->popup(event->globalPos());
}

void TFrmSrch::updateActions()
{
    const depot::TEntry e = CurrentEntry();
    const bool file = e.id >= 0 && !e.isFolder();
    const bool folder = e.id >= 0 && e.isFolder();
    // With no current row (id -1), all five actions named below are disabled. RefreshA, DeleteA
    // and CopyDirFileA are not touched here and keep their state.
    auto set = [this](const char *name, bool on) {
        if (QAction *a = findChild<QAction *>(QString::fromLatin1(name)))
            a->setEnabled(on);
    };
    set("ViewA", file);
    set("NewDirA", folder);
    set("RenameDirA", folder && e.parent != -1);
    set("RenameFileA", file);
    set("ShowKsA", file);
}

QString TFrmSrch::DepotFolder() const { return const_cast<TDMTv &>(m_dm).GetDepotPath(); }

// The index file lives in the work folder, not in the depot folder.
QString TFrmSrch::IndexPath() const { return QDir(const_cast<TDMTv &>(m_dm).GetWorkPath()).filePath(depot::kIndexFile); }

void TFrmSrch::Start()
{
    // An existing index is loaded. Otherwise an empty index is saved first so the file exists, and
    // the scan then fills it.
    if (QFileInfo::exists(IndexPath()))
        m_depot->Load(IndexPath());
    else
        m_depot->Save(IndexPath());
    Scan();
}

void TFrmSrch::SaveIndex()
{
    // An empty index is not written, so an existing file on disk keeps its rows. The tree width is
    // stored in every case.
    if (!m_depot->Entries().isEmpty())
        m_depot->Save(IndexPath());
    m_dm.writeString(kSection, kTreeWidthKey, QString::number(m_tree->width()));
}

bool TFrmSrch::CheckFile(const QString &path)
{
    // A file passes only when it was read and the logic control passed it.
    const TFilePreview p = PreviewOf(path);
    return p.read && p.passed;
}

TMnsObject *TFrmSrch::model()
{
    // The root is built once, on the first call made while descr_15 is active and has records.
    // Until then every call returns nullptr and the next call tries again.
    if (m_root)
        return m_root.get();
    TLStrItem *table = m_dm.LList().Items().Find(QStringLiteral("descr_15"));
    if (!table || !table->MemTable().Active() || table->MemTable().RecordCount() == 0)
        return nullptr;
    m_root = std::make_unique<TMnsObject>(table->MemTable(), TTypeWork::twLocal, &m_dm.LList());
    return m_root.get();
}

TFilePreview TFrmSrch::PreviewOf(const QString &path)
{
    TFilePreview p;
    p.path = path;
    TMnsObject *root = model();
    if (!root) {
        p.error = QStringLiteral("Не загружено описание заявления (descr_15)");
        return p;
    }
    QString error;
    // Each file is loaded into the same root, so after this call the root holds this file. ShowKsA
    // relies on that when it calls model() right after PreviewOf.
    if (!decl::OpenDeclarationFile(path, *root, &error)) {
        p.error = error;
        return p;
    }
    p.read = true;
    decl::ApplyGoodsFixups(*root);
    // During Scan, m_control is set and one compiled control serves every file. Elsewhere, such as
    // ViewA, ShowKsA or a recheck, a fresh control is built and freed within this call.
    std::unique_ptr<check::TLogicControl> single;
    check::TLogicControl *control = m_control.get();
    if (!control) {
        single = makeControl();
        control = single.get();
    }
    QList<check::TLogicMessage> messages;
    p.passed = control->Run(*root, messages);
    for (const check::TLogicMessage &m : messages)
        p.messages << m.message;
    if (p.passed) {
        try {
            // The sum is computed only for a file that passed. A TXmlError here sets error while
            // read and passed stay true.
            p.controlSum = decl::ControlSumText(m_dm.crc32(), *root);
        } catch (const TXmlError &e) {
            p.error = e.message();
        }
    }
    return p;
}

std::unique_ptr<check::TLogicControl> TFrmSrch::makeControl()
{
    // The VAT rate comes from the StandardVatRate callback, or is an empty string when none is
    // set.
    auto control = std::make_unique<check::TLogicControl>(PayerCheckContext(m_dm, StandardVatRate ? StandardVatRate() : QString()));
    // Faults are stored once per distinct "container: why" line. A broken rule hit by many files
    // is therefore reported once.
    control->OnRuleFault = [this](const QString &container, const QString &why) {
        const QString line = container + QStringLiteral(": ") + why;
        if (!m_ruleFaults.contains(line))
            m_ruleFaults << line;
    };
    return control;
}

void TFrmSrch::showRuleFaults()
{
    // All collected faults appear in one message. The list is then cleared so the next action
    // reports only its own faults.
    if (m_ruleFaults.isEmpty())
        return;
    ShowMsg(QStringLiteral("Ошибка правила проверки: ") + m_ruleFaults.join(QStringLiteral("\r\n")), TMsgKind::Error);
    m_ruleFaults.clear();
}

void TFrmSrch::Scan(const QString &select)
{
    // With no path given, the current row's path is kept so the same node is selected after the
    // rebuild.
    QString keep = select;
    if (keep.isEmpty())
        keep = CurrentEntry().path;
    TBusyCursor busy;
    // Painting stays off while the index changes and the model is rebuilt.
    m_tree->setUpdatesEnabled(false);
    bool waiting = false;
    // The books may have changed since the last scan: the rules are compiled anew.
    m_control = makeControl();
    // The progress callback always returns true, so a scan never stops early. waiting records
    // whether the wait window was ever shown, so HideWait runs only in that case.
    m_depot->Scan(DepotFolder(), [this](const QString &path) { return CheckFile(path); },
                  [&waiting](const QString &name, int, int) {
                      TMsgFrm::ShowWait(QStringLiteral("Проверка файла\r\n") + name);
                      waiting = true;
                      // The window keeps painting through a long scan.
                      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                      return true;
                  });
    // The control is dropped after the scan, so later previews build their own.
    m_control.reset();
    if (waiting)
        TMsgFrm::HideWait();
    rebuildTree(keep);
    m_tree->setUpdatesEnabled(true);
    showRuleFaults();
}

void TFrmSrch::RefreshA()
{
    const QString keep = CurrentEntry().path;
    // The state 11 rows are copied to clp while the index still holds them. Emptying the table
    // below drops every row.
    m_depot->KeepMarks();
    // The index emptied: every file is checked again and keeps its mark of submission.
    TLStrItem *index = m_dm.LList().Items().Find(QStringLiteral("MemT"));
    // The MemT table is emptied directly, not through m_depot. The scan then adds every file as
    // new and checks it.
    index->MemTable().EmptyTable();
    Scan(keep);
}

void TFrmSrch::rebuildTree(const QString &select)
{
    // m_building makes itemRenamed ignore the item changes made while the model is refilled.
    m_building = true;
    m_items->clear();
    QHash<int, QStandardItem *> nodes;
    const QList<depot::TEntry> entries = m_depot->Entries();
    // Parents first: an entry's parent has a smaller identifier than it has.
    QList<depot::TEntry> pending = entries;
    // Each pass places the rows whose parent node already exists and puts the rest aside. For rows
    // [5 under 7, 7 at top], pass one places 7 and pass two places 5. The loop stops when a pass
    // places nothing, which leaves orphans out of the tree, or after 64 passes.
    for (int pass = 0; pass < 64 && !pending.isEmpty(); ++pass) {
        QList<depot::TEntry> later;
        for (const depot::TEntry &e : std::as_const(pending)) {
            QStandardItem *parent = e.parent == -1 ? m_items->invisibleRootItem() : nodes.value(e.parent);
            if (!parent) {
                later << e;
                continue;
            }
            auto *item = new QStandardItem(stateIcon(e.state), e.name);
            item->setData(e.id, kIdRole);
            item->setData(e.path, kPathRole);
            item->setData(e.state, kStateRole);
            // The top folder row, with parent -1, cannot be edited, and updateActions and
            // itemRenamed refuse to rename it.
            item->setEditable(e.parent != -1);
            // Only folder nodes accept drops.
            item->setDropEnabled(e.isFolder());
            parent->appendRow(item);
            nodes.insert(e.id, item);
        }
        if (later.size() == pending.size())
            break;
        pending = later;
    }
    m_building = false;
    // The first top-level node is used when the path to select is not found.
    const QModelIndex first = m_items->index(0, 0);
    // The tree is collapsed first. SelectPath then expands only the ancestors of the selected
    // node.
    m_tree->collapseAll();
    if (!SelectPath(select) && first.isValid()) {
        m_tree->setCurrentIndex(first);
        m_tree->expand(first);
    }
    updateActions();
}

QModelIndex TFrmSrch::IndexOfPath(const QString &path) const
{
    if (path.isEmpty())
        return {};
    // The path is matched exactly in file form first, then in folder form. "D:/dep/in/" tries
    // "D:/dep/in" and then "D:/dep/in/", so either spelling finds a folder.
    const QString file = depot::FilePath(path), folder = depot::FolderPath(path);
    const QModelIndexList found =
        m_items->match(m_items->index(0, 0), kPathRole, file, 1, Qt::MatchExactly | Qt::MatchRecursive);
    if (!found.isEmpty())
        return found.first();
    const QModelIndexList folders =
        m_items->match(m_items->index(0, 0), kPathRole, folder, 1, Qt::MatchExactly | Qt::MatchRecursive);
    return folders.isEmpty() ? QModelIndex() : folders.first();
}

bool TFrmSrch::SelectPath(const QString &path)
{
    const QModelIndex index = IndexOfPath(path);
    if (!index.isValid())
        return false;
    // All ancestors are expanded so the selected node is visible.
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        m_tree->expand(p);
    m_tree->setCurrentIndex(index);
    m_tree->expand(index);
    m_tree->scrollTo(index);
    return true;
}

depot::TEntry TFrmSrch::CurrentEntry() const
{
    const QModelIndex index = m_tree->currentIndex();
    if (!index.isValid())
        return {};
    // The entry is read from the depot by id, so the state comes from the index and not from the
    // item's role.
    return m_depot->Entry(index.data(kIdRole).toInt());
}

// ---------------------------------------------------------------- preview and editing

void TFrmSrch::ClearPreview()
{
    m_previewText->clear();
    m_preview->setCurrentWidget(m_previewText);
}

QString TFrmSrch::PreviewText() const { return m_previewText->toPlainText(); }

void TFrmSrch::ShowPreview(const TFilePreview &preview)
{
    // Every path, error and message is HTML-escaped before it goes into the markup.
    QString html = QStringLiteral("<p><b>%1</b></p>").arg(preview.path.toHtmlEscaped());
    // There are three cases: not read (with the error), passed (with the control sum), or failed
    // (with one list item per logic message).
    if (!preview.read) {
        html += QStringLiteral("<p>Невозможно загрузить файл:<br>%1</p><p>%2</p>")
                    .arg(preview.path.toHtmlEscaped(), preview.error.toHtmlEscaped());
    } else if (preview.passed) {
        html += QStringLiteral("<p>Проверка пройдена.</p><p>Контрольная сумма: <b>%1</b></p>")
                    .arg(preview.controlSum.toHtmlEscaped());
    } else {
        html += QStringLiteral("<p>Заявление содержит ошибки:</p><ul>");
        for (const QString &m : preview.messages)
            html += QStringLiteral("<li>%1</li>").arg(m.toHtmlEscaped());
        html += QStringLiteral("</ul>");
    }
    m_previewText->setHtml(html);
    m_preview->setCurrentWidget(m_previewText);
}

void TFrmSrch::ViewA()
{
    const depot::TEntry e = CurrentEntry();
    if (e.id < 0 || e.isFolder())
        return;
    TBusyCursor busy;
    // Each view reloads and rechecks the file from disk; the index state is not used.
    const TFilePreview p = PreviewOf(e.path);
    ShowPreview(p);
    showRuleFaults();
    // A file that cannot be read shows its error in the preview and in a message box too.
    if (!p.read)
        ShowMsg(QStringLiteral("Невозможно загрузить файл:\r\n") + e.path, TMsgKind::Error);
}

void TFrmSrch::EditA()
{
    const depot::TEntry e = CurrentEntry();
    if (e.id < 0 || e.isFolder() || !EditFile)
        return;
    // EditFile returns the saved path, or an empty string when nothing was saved. The old row is
    // removed so the scan adds the saved file as new, checks it and selects it.
    const QString saved = EditFile(e.path);
    if (saved.isEmpty())
        return;
    m_depot->Remove(e.id);
    Scan(saved);
}

// ---------------------------------------------------------------- folders, renaming, moving

void TFrmSrch::NewDirA()
{
    const depot::TEntry e = CurrentEntry();
    if (e.id < 0 || !e.isFolder())
        return;
    // The new folder is made inside the current folder under the name NewFolderName returns. Its
    // row is added without a scan, selected by rebuildTree, and opened for editing so the user can
    // name it.
    const QString path = depot::NewFolderName(bare(e.path));
    if (!QDir().mkdir(path)) {
        ShowMsg(QStringLiteral("Невозможно создать папку"), TMsgKind::Error);
        return;
    }
    m_depot->AddFolder(e.id, path);
    rebuildTree(path);
    m_tree->edit(m_tree->currentIndex());
}

void TFrmSrch::RenameDirA()
{
    const depot::TEntry e = CurrentEntry();
    // The top folder, with parent -1, cannot be renamed.
    if (e.id >= 0 && e.isFolder() && e.parent != -1)
        m_tree->edit(m_tree->currentIndex());
}

void TFrmSrch::RenameFileA()
{
    const depot::TEntry e = CurrentEntry();
    if (e.id >= 0 && !e.isFolder())
        m_tree->edit(m_tree->currentIndex());
}

void TFrmSrch::itemRenamed(QStandardItem *item)
{
    if (m_building)
        return;
    const depot::TEntry e = m_depot->Entry(item->data(kIdRole).toInt());
    const QString text = item->text().trimmed();
    // Unknown rows, the top folder and an unchanged name are ignored. This also filters
    // itemChanged events that do not come from a rename.
    if (e.id < 0 || e.parent == -1 || text == e.name)
        return;
    // A name is one component: a separator would lead the file elsewhere.
    if (text.isEmpty() || text.contains(u'/') || text.contains(u'\\') || text == u"." || text == u"..") {
        ShowMsg(QStringLiteral("Недопустимое имя: ") + text, TMsgKind::Error);
        // Setting the old name back would fire itemChanged again; m_building makes that call
        // return at once.
        m_building = true;
        item->setText(e.name);
        m_building = false;
        return;
    }
    // The new name stays in the same parent folder. "D:/dep/a/" renamed to "b" gives the parent
    // "D:/dep", the target "D:/dep/b" and the folder form "D:/dep/b/".
    const QString parentFolder = QFileInfo(bare(e.path)).absolutePath();
    const QString target = QDir(parentFolder).filePath(text);
    if (e.isFolder())
        defer(Deferred::RenameFolder, e.path, depot::FolderPath(target));
    else
        defer(Deferred::RenameFile, e.path, target);
}

void TFrmSrch::DropOn(int draggedId, const QModelIndex &target)
{
    // Drops count only on folder nodes.
    if (!target.isValid() || target.data(kStateRole).toInt() != depot::stFolder)
        return;
    const depot::TEntry e = m_depot->Entry(draggedId);
    const depot::TEntry to = m_depot->Entry(target.data(kIdRole).toInt());
    // Unknown rows, a drop onto itself and the top folder as the dragged node are ignored.
    if (e.id < 0 || to.id < 0 || e.id == to.id || e.parent == -1)
        return;
    // A folder keeps its row name. A file takes its name from its path on disk.
    const QString name = e.isFolder() ? e.name : QFileInfo(e.path).fileName();
    const QString dest = QDir(bare(to.path)).filePath(name);
    if (e.isFolder())
        defer(Deferred::MoveFolder, e.path, depot::FolderPath(dest));
    else
        defer(Deferred::MoveFile, e.path, dest);
}

void TFrmSrch::defer(Deferred kind, const QString &source, const QString &target)
{
    // Only one operation waits. A second call before the timer fires replaces the first and
    // restarts the 100 ms wait.
    m_pending = {kind, source, target};
    m_timerCopy.start();
}

void TFrmSrch::RunDeferred()
{
    m_timerCopy.stop();
    // The pending operation is taken and cleared in one step, so any later call without a new
    // defer finds None and returns.
    const Pending op = std::exchange(m_pending, Pending{});
    if (op.kind == Deferred::None)
        return;
    // Submission marks are copied to clp before rows are removed or renamed.
    m_depot->KeepMarks();
    QString why;
    QString select = op.target;
    switch (op.kind) {
    case Deferred::MoveFolder:
    case Deferred::RenameFolder: {
        TBusyCursor busy;
        why = depot::MoveFolder(op.source, op.target);
        // After a successful move, every row under the old folder is removed. The scan then finds
        // the files in their new place as new and checks them.
        if (why.isEmpty())
            m_depot->RemoveUnder(op.source);
        break;
    }
    case Deferred::MoveFile:
    case Deferred::RenameFile: {
        why = depot::MoveFile(op.source, op.target);
        const depot::TEntry e = m_depot->EntryByPath(op.source);
        // If the target exists and the move reported no error, the row takes the new name and
        // path. If the file is at neither place, the row is removed. Otherwise the row is left for
        // the scan to settle.
        if (QFileInfo::exists(op.target) && why.isEmpty())
            m_depot->Rename(e.id, op.target);
        else if (!QFileInfo::exists(op.source) && !QFileInfo::exists(op.target))
            m_depot->Remove(e.id);
        break;
    }
    case Deferred::None:
        break;
    }
    // On failure the source is selected again and the reason is shown.
    if (!why.isEmpty()) {
        select = op.source;
        ShowMsg(why, TMsgKind::Error);
    }
    // Every operation ends with a scan, which brings the tree in line with the disk.
    Scan(select);
}

// ---------------------------------------------------------------- deleting

void TFrmSrch::DeleteA()
{
    const depot::TEntry e = CurrentEntry();
    if (e.id < 0)
        return;
    if (e.isFolder()) {
        // Nothing is deleted unless the user confirms with OK.
        if (ShowMsg(QStringLiteral("Удалить папку: \r\n") + e.path + u'?', TMsgKind::Confirmation, mbOK | mbCancel) != mrOk)
            return;
        QStringList failed;
        TBusyCursor busy;
        // Names that could not be deleted are collected in failed. The rows are removed only when
        // the folder is gone, and the scan then selects the parent folder.
        const bool gone = depot::DeleteFolder(bare(e.path), &failed);
        if (gone)
            m_depot->RemoveUnder(e.path);
        if (!failed.isEmpty())
            ShowMsg(QStringLiteral("Не удалось удалить:\r\n") + failed.join(QStringLiteral("\r\n")), TMsgKind::Error);
        Scan(QFileInfo(bare(e.path)).absolutePath());
        return;
    }
    // A file already missing from disk loses its row without a question.
    if (!QFileInfo::exists(e.path)) {
        m_depot->Remove(e.id);
        Scan();
        return;
    }
    if (ShowMsg(QStringLiteral("Удалить файл: \r\n") + e.path + u'?', TMsgKind::Confirmation, mbOK | mbCancel) != mrOk)
        return;
    const QString why = depot::DeleteFile(e.path);
    if (!why.isEmpty()) {
        ShowMsg(QStringLiteral("Невозможно удалить файл ") + e.path + u'?', TMsgKind::Error);
        return;
    }
    m_depot->Remove(e.id);
    // After a deletion, the folder that held the file is selected.
    Scan(QFileInfo(e.path).absolutePath());
}

// ---------------------------------------------------------------- copy for submission

void TFrmSrch::CopyDirFileA()
{
    const depot::TEntry e = CurrentEntry();
    if (e.id < 0)
        return;
    TFrmFldDlg dialog(window());
    dialog.setWindowTitle(QStringLiteral("Выгрузка в МНС"));
    // The dialog opens at the folder last used for submission.
    dialog.setStartFolder(m_dm.readString(kSection, kToMnsKey));
    if (dialog.exec() != QDialog::Accepted || dialog.chosenFolder().isEmpty())
        return;
    const QString folder = dialog.chosenFolder();
    // The chosen folder is remembered for the next submission.
    m_dm.writeString(kSection, kToMnsKey, folder);
    if (e.isFolder()) {
        // The files directly in the folder, not those of its subfolders.
        for (const depot::TEntry &f : m_depot->Entries()) {
            // Each file's name is shown in the wait window while it is copied. The window is
            // hidden once, after the last file.
            if (f.parent != e.id || f.isFolder())
                continue;
            TMsgFrm::ShowWait(QStringLiteral("Копирование файла ") + f.name);
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            copyForSubmission(f, folder);
        }
        TMsgFrm::HideWait();
    } else {
        copyForSubmission(e, folder);
    }
    // The tree is rebuilt from the index without a scan, so new submission icons appear and the
    // same node stays selected.
    rebuildTree(e.path);
    ShowMsg(QStringLiteral("Выгрузка завершена"), TMsgKind::Information);
}

void TFrmSrch::copyForSubmission(const depot::TEntry &entry, const QString &folder)
{
    // A file changed since its check is checked again before it may go.
    const QFileInfo info(entry.path);
    // Recheck runs before the existence test. A missing row gives -1, which maySubmit refuses like
    // stNew or stBad.
    const int state = m_depot->Recheck(entry.id, [this](const QString &path) { return CheckFile(path); });
    if (!info.exists() || !depot::maySubmit(state)) {
        ShowMsg(QStringLiteral("Файл \r\n") + entry.path + QStringLiteral("\r\n") + QStringLiteral("содержит ошибки и не будет выгружен."),
                TMsgKind::Warning);
        return;
    }
    const depot::TEntry e = m_depot->Entry(entry.id);
    const QString target = QDir(folder).filePath(info.fileName());
    // A copy onto itself is skipped and leaves the state alone. For example, "D:/dep/a.xml" sent
    // to "D:/dep/" gives the same absolute path.
    if (depot::FilePath(QFileInfo(target).absoluteFilePath()) == depot::FilePath(info.absoluteFilePath()))
        return;
    const QString why = depot::CopyFile(e.path, target, true);
    // Only a successful copy marks the row as submitted (state 11).
    if (why.isEmpty())
        m_depot->SetState(e.id, depot::stSubmitted);
    else
        ShowMsg(why, TMsgKind::Error);
}

// ---------------------------------------------------------------- control sum

void TFrmSrch::ShowKsA()
{
    const depot::TEntry e = CurrentEntry();
    if (e.id < 0 || e.isFolder())
        return;
    TBusyCursor busy;
    // A file that passed leaves its content in the root from model(), so the bytes below are this
    // file's.
    const TFilePreview p = PreviewOf(e.path);
    showRuleFaults();
    if (!p.read) {
        ShowMsg(QStringLiteral("Невозможно загрузить файл:\r\n") + e.path, TMsgKind::Error);
        return;
    }
    if (!p.passed) {
        ShowMsg(QStringLiteral("Файл ") + e.path + QStringLiteral("\r\n") + QStringLiteral("имеет ошибки ввода данных"),
                TMsgKind::Warning);
        return;
    }
    // The file is written in the program's own form, and its sum is that of what is on disk.
    QByteArray bytes;
    try {
        bytes = decl::LocalFileBytes(*model());
    } catch (const TXmlError &x) {
        ShowMsg(x.message(), TMsgKind::Error);
        return;
    }
    // QSaveFile writes to a temporary file and replaces the original only on commit. A failed
    // write leaves the original as it was.
    QSaveFile out(e.path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        ShowMsg(QStringLiteral("Невозможно записать файл ") + e.path, TMsgKind::Error);
        return;
    }
    // Touch records the new size and time, so the next scan does not check the rewritten file
    // again; its state is kept.
    m_depot->Touch(e.id);
    // The sum is the crc32 of exactly the bytes written, turned into digits and grouped for
    // display.
    const QString sum = decl::GroupControlSum(decl::ControlSumDigits(m_dm.crc32().Checksum(bytes)));
    QDialog box(window());
    box.setObjectName(QStringLiteral("FrmShowKs"));
    box.setWindowTitle(QStringLiteral("Контрольная сумма"));
    auto *layout = new QVBoxLayout(&box);
    auto *name = new QLabel(e.name, &box);
    name->setObjectName(QStringLiteral("LbFileName"));
    auto *value = new QLabel(sum, &box);
    value->setObjectName(QStringLiteral("LbKs"));
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont big = value->font();
    big.setPointSize(big.pointSize() + 4);
    big.setBold(true);
    value->setFont(big);
    auto *close = new QPushButton(QStringLiteral("Закрыть"), &box);
    close->setObjectName(QStringLiteral("BtnClose"));
    QObject::connect(close, &QPushButton::clicked, &box, &QDialog::accept);
    layout->addWidget(name);
    layout->addWidget(value);
    layout->addWidget(close, 0, Qt::AlignRight);
    // The arrow cursor shows while the modal box is open under the busy cursor.
    TArrowCursorDuringDialog arrow;
    box.exec();
}

// ---------------------------------------------------------------- backup and restore

void TFrmSrch::BackupA()
{
    const QString arh = m_dm.ArhPath();
    // The dialog starts in the archive folder only when that folder exists.
    QFileDialog dialog(window(), QStringLiteral("Резервное копирование"), QFileInfo(arh).isDir() ? arh : QString(),
                       QStringLiteral("*.zip (*.zip);;*.* (*)"));
    dialog.setObjectName(QStringLiteral("SaveZipDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QString zip = dialog.selectedFiles().first();
    // ".zip" is added only when missing, so "a.ZIP" stays as it is.
    if (!zip.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
        zip += QStringLiteral(".zip");
    depot::TBackupResult r;
    {
        // The busy cursor covers only the archiving, so the result message shows with the normal
        // cursor.
        TBusyCursor busy;
        r = depot::BackupToZip(DepotFolder(), zip);
    }
    // The three results are: no files found; success, when there is no error and every file found
    // was added; or a creation error.
    if (r.found == 0)
        ShowMsg(zip + QStringLiteral(" - не найдено файлов"), TMsgKind::Warning);
    else if (r.error.isEmpty() && r.added == r.found)
        ShowMsg(zip + QStringLiteral(" ок!"), TMsgKind::Warning);
    else
        ShowMsg(zip + QStringLiteral(" - ошибка создания"), TMsgKind::Warning);
}

void TFrmSrch::RestoreA()
{
    const QString arh = m_dm.ArhPath();
    // Restoring needs an existing archive folder. The final message names it as the place the
    // archive was unpacked.
    if (arh.isEmpty() || !QFileInfo(arh).isDir()) {
        ShowMsg(QStringLiteral("Не указана (или отсутствует)\n\rпапка для восстановления из резервной копии\n\r(см. настройки)"),
                TMsgKind::Warning);
        return;
    }
    QFileDialog dialog(window(), QStringLiteral("Восстановить из резервной копии"), arh,
                       QStringLiteral("*.zip (*.zip);;*.* (*)"));
    dialog.setObjectName(QStringLiteral("OpenZipDialog"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // The callback asks about each file that already exists, and returns true to replace it only
    // when the user answers Yes.
    depot::TRestoreResult r = depot::RestoreFromZip(dialog.selectedFiles().first(), arh, [](const QString &path) {
        return ShowMsg(QStringLiteral("Файл уже существует:\r\n") + path + QStringLiteral("\r\nЗаменить?"),
                       TMsgKind::Confirmation, mbYes | mbNo) == mrYes;
    });
    // An error stops the restore before the lists of refused and failed files are reported.
    if (!r.error.isEmpty()) {
        ShowMsg(r.error, TMsgKind::Error);
        return;
    }
    if (!r.refused.isEmpty())
        ShowMsg(QStringLiteral("Не восстановлены файлы с недопустимыми именами:\r\n") + r.refused.join(QStringLiteral("\r\n")),
                TMsgKind::Warning);
    if (!r.failed.isEmpty())
        ShowMsg(QStringLiteral("Не удалось восстановить:\r\n") + r.failed.join(QStringLiteral("\r\n")), TMsgKind::Error);
    if (r.unpacked > 0)
        ShowMsg(QStringLiteral("Восстановление завершено.\n\rАрхив распакован:\n\r") + arh, TMsgKind::Information);
    // A scan follows every restore that got past the error check, so restored files enter the
    // index and are checked.
    Scan();
}

} // namespace velaris::gui
