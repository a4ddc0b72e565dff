#pragma once
// TFrmSrch: the payer mode's local-file panel of the main window. On the left
// the tree of the depot folder over the file index (search/LocalDepot.h), on
// the right the preview of the selected declaration. Folders and files are
// created, renamed, moved by drag and drop, deleted, copied for submission
// and backed up from here; the file operations themselves are those of
// search/DepotFiles.h. The declaration window is reached through the hooks
// the workstation sets.
#include "search/LocalDepot.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QFileSystemModel;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QStandardItem;
class QStandardItemModel;
class QTextBrowser;

namespace velaris {
class TDMTv;
class TMnsObject;
namespace check {
class TLogicControl;
}
} // namespace velaris

namespace velaris::gui {

// TFrmFldDlg ("Выбор папки"): a tree of the computer's folders, the chosen
// path and "Выбрать", enabled only on an existing folder.
class TFrmFldDlg : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmFldDlg(QWidget *parent = nullptr);
    // Opens on the folder when it exists, else on the top of the file system.
    void setStartFolder(const QString &folder);
    QString chosenFolder() const;
    QTreeView *tree() const { return m_tree; }

private:
    void currentChanged();
    QFileSystemModel *m_model;
    QTreeView *m_tree;
    QLabel *m_path;
    QPushButton *m_select;
};

// The tree of the depot: a drop on a folder node asks the panel to move the
// dragged node there.
class TDepotTree : public QTreeView
{
    Q_OBJECT
public:
    using QTreeView::QTreeView;
    // The drag's data names the node's index row (only nodes of this tree are taken).
    static inline const QString kNodeMime = QStringLiteral("application/x-velaris-depot-node");
    std::function<void(int draggedId, const QModelIndex &target)> OnDrop;

protected:
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};

// What the preview shows of a declaration file. The printed form will take
// the place of the text; everything the preview shows goes through ShowPreview.
struct TFilePreview {
    QString path;
    bool read = false;
    bool passed = false;
    QString error;          // why it could not be read
    QStringList messages;   // the check's messages
    QString controlSum;     // of a declaration that passed
};

class TFrmSrch : public QWidget
{
    Q_OBJECT
public:
    TFrmSrch(TDMTv &dm, QWidget *parent = nullptr);
    ~TFrmSrch() override;

    // --- hooks of the workstation
    // The standard VAT rate of the settings window.
    std::function<QString()> StandardVatRate;
    // Opens the file for editing in the declaration window (modal); the file
    // name the window saved to when its fields changed, else empty.
    std::function<QString(const QString &path)> EditFile;
    // A new declaration in the declaration window (modal); the file it was saved to, else empty.
    std::function<QString()> NewDeclaration;

    // --- the index and the scan
    depot::TLocalDepot &Depot() { return *m_depot; }
    QString DepotFolder() const;
    // Reads "idx.stbl" (made empty when missing), then scans.
    void Start();
    // The scan; the tree rebuilt, the remembered (or given) path selected.
    void Scan(const QString &select = {});
    // "Перечитать".
    void RefreshA();
    // Saves "idx.stbl" (at the end of the program); errors are ignored.
    void SaveIndex();
    QString IndexPath() const;

    // --- the tree
    TDepotTree *Tree() const { return m_tree; }
    // The node of a path; invalid when there is none.
    QModelIndex IndexOfPath(const QString &path) const;
    bool SelectPath(const QString &path);
    depot::TEntry CurrentEntry() const;

    // --- actions (also reached from the main menu)
    void ViewA();
    void EditA();
    void NewDirA();
    void RenameDirA();
    void RenameFileA();
    void DeleteA();
    void CopyDirFileA();
    void ShowKsA();
    void BackupA();
    void RestoreA();
    // Drag and drop, as the tree's drop does it.
    void DropOn(int draggedId, const QModelIndex &target);
    // Carries out the pending deferred operation now (the timer's work).
    void RunDeferred();
    QTimer &TimerCopy() { return m_timerCopy; }

    // --- the preview
    // Reads and checks the file as the preview shows it.
    TFilePreview PreviewOf(const QString &path);
    // Everything the preview area shows goes through here.
    void ShowPreview(const TFilePreview &preview);
    // The blank page.
    void ClearPreview();
    QString PreviewText() const;

    // The check of a file at scan time: read and passed the client checks.
    bool CheckFile(const QString &path);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    enum class Deferred { None, MoveFolder, MoveFile, RenameFile, RenameFolder };
    struct Pending {
        Deferred kind = Deferred::None;
        QString source, target;
    };

    void buildActions();
    void rebuildTree(const QString &select);
    void updateActions();
    void itemRenamed(QStandardItem *item);
    void defer(Deferred kind, const QString &source, const QString &target);
    void copyForSubmission(const depot::TEntry &entry, const QString &folder);
    // The model over the descriptor "descr_15"; nullptr after the message.
    TMnsObject *model();
    void showRuleFaults();
    std::unique_ptr<check::TLogicControl> makeControl();

    TDMTv &m_dm;
    std::unique_ptr<depot::TLocalDepot> m_depot;
    QSplitter *m_splitter = nullptr;
    TDepotTree *m_tree = nullptr;
    QStandardItemModel *m_items = nullptr;
    QStackedWidget *m_preview = nullptr;
    QTextBrowser *m_previewText = nullptr;
    QMenu *m_popup = nullptr;
    QTimer m_timerCopy;
    Pending m_pending;
    bool m_building = false;
    std::unique_ptr<TMnsObject> m_root;
    // The rules compiled once for a whole scan (null outside one).
    std::unique_ptr<check::TLogicControl> m_control;
    QStringList m_ruleFaults;
};

} // namespace velaris::gui
