// The payer's local-file panel on the real main window in the payer mode,
// over a depot folder of fixture files: the states of the scan and the marks
// of submission, new folders, renaming in place, drag and drop, deleting,
// the refused moves, a hostile archive, and a backup restored byte for byte.
#include "FormFields.h"
#include "ModalDriver.h"
#include "app/Workstation.h"
#include "base/DataModule.h"
#include "controls/GuiMessenger.h"
#include "declaration/gui/DeclarationWindow.h"
#include "common/ZipArchive.h"
#include "search/LocalDepot.h"
#include "search/LocalFilesPanel.h"
#include "search/SearchWindow.h"

#include <QAction>
#include <QDirIterator>
#include <QFileDialog>
#include <QMimeData>
#include <QSettings>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>


using namespace velaris;
using namespace velaris::gui;

namespace {

// When VELARIS_TEST_DATA is unset, the path starts at the root with the relative part.
QString dataPath(const QString &relative) { return qEnvironmentVariable("VELARIS_TEST_DATA") + u'/' + relative; }

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as an empty array, so a missing file compares equal to an
    // empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    // Parent folders are made first, so a nested fixture such as "a/b/third.xml" needs a single
    // call.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // QVERIFY inside this void helper only returns from the helper. The failure is recorded, but
    // the calling test goes on.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Every file under the folder, by relative path, with its bytes.
QMap<QString, QByteArray> tree(const QString &folder)
{
    QMap<QString, QByteArray> out;
    // Files only, so empty folders leave no key. Hidden lets dot-files count.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keys are relative to the folder, so trees under different roots, such as the depot and
        // the archive folder, compare equal when their contents match.
        out.insert(QDir(folder).relativeFilePath(path), readAll(path));
    }
    return out;
}

} // namespace

class TestDepotPanel : public QObject
{
    Q_OBJECT

private:
    TGuiMessenger m_messenger;
    // Texts of the message boxes seen, plus the checksum label. init clears it before each test,
    // and the checks search the texts joined with '|'.
    QStringList m_boxes;
    QString m_chooseFolder;  // what the folder chooser selects
    QString m_chooseFile;    // what a file dialog chooses
    bool m_replace = false;  // the answer to "Заменить?"
    // The handler for the declaration window "FormTv". Tests set it just before triggering and
    // reset it to nullptr just after, so a later form falls through to the generic handling below.
    std::function<QString(QWidget *)> m_onForm;
    // Checks run in order: file dialogs, then the folder chooser, then the declaration window,
    // then the checksum window, and any other dialog last. The returned string names the button to
    // press.
    ModalDriver m_driver{[this](QWidget *dialog, const ModalDriver::Seen &seen) -> QString {
        if (auto *files = qobject_cast<QFileDialog *>(dialog)) {
            chooseInFileDialog(files, m_chooseFile);
            // No button name is returned; the choice is left to chooseInFileDialog.
            return {};
        }
        if (auto *folders = qobject_cast<TFrmFldDlg *>(dialog)) {
            folders->setStartFolder(m_chooseFolder);
            // The chooser starts at m_chooseFolder and Select is pressed, so the folder chosen is
            // m_chooseFolder.
            return QStringLiteral("BtnSelect");
        }
        if (dialog->objectName() == u"FormTv" && m_onForm)
            return m_onForm(dialog);
        if (dialog->objectName() == u"FrmShowKs") {
            // The checksum window records its label text rather than the dialog text;
            // showControlSum compares this with the preview.
            m_boxes << dialog->findChild<QLabel *>(QStringLiteral("LbKs"))->text();
            return QStringLiteral("BtnClose");
        }
        m_boxes << seen.text;
        // Only a replace question reads m_replace; hostileArchiveWritesNothingOutside answers it
        // both ways.
        if (seen.text.contains(QStringLiteral("Заменить?")))
            return m_replace ? QStringLiteral("Yes") : QStringLiteral("No");
        // Any other box is accepted with OK where that button exists, otherwise Yes. This is how
        // the delete confirmations get confirmed.
        return dialog->findChild<QAbstractButton *>(QStringLiteral("OK")) ? QStringLiteral("OK") : QStringLiteral("Yes");
    }};
    // Holds the ini, the depot, the archive folder and the copy targets, and is removed when the
    // test object is destroyed.
    QTemporaryDir m_home;
    QString m_depot, m_arh, m_out;
    std::unique_ptr<TDMTv> m_dm;
    // Built on *m_dm, so cleanupTestCase releases it before the data module.
    std::unique_ptr<TWorkstation> m_ws;

    TFrmSrch *panel() const { return m_ws->FrmSrch(); }
    QString depot(const QString &relative) const { return m_depot + u'/' + relative; }
    int stateOf(const QString &path) const { return panel()->Depot().EntryByPath(path).state; }
    void trigger(const char *action) { panel()->findChild<QAction *>(QString::fromLatin1(action))->trigger(); }
    // The deferred operation of a drop or an edit, carried out by its timer.
    void waitDeferred() { QTRY_VERIFY(!panel()->TimerCopy().isActive()); }
    // Drops and renames act on this model directly, as the view's drag and editor code would.
    QStandardItemModel *items() const { return qobject_cast<QStandardItemModel *>(panel()->Tree()->model()); }

    // A drop of the node at `from` onto the node at `onto`, as the tree receives it.
    void drop(const QString &from, const QString &onto)
    {
        TDepotTree *t = panel()->Tree();
        // Selecting the source makes it the current index, whose mime data is the dragged payload.
        QVERIFY(panel()->SelectPath(from));
        const QModelIndex target = panel()->IndexOfPath(onto);
        QVERIFY(target.isValid());
        // Scrolls the target into view so its centre lies inside the viewport and the drop lands
        // on that node.
        t->scrollTo(target);
        const QPoint at = t->visualRect(target).center();
        // The model's own mime data for the node, as a real drag would carry it. No QDrag takes
        // it, so unique_ptr keeps ownership.
        std::unique_ptr<QMimeData> mime(items()->mimeData({t->currentIndex()}));
        // As a drag over the tree delivers it: the enter makes the tree the drag's target.
        QDragEnterEvent enter(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(t->viewport(), &enter);
        // The tree must accept the enter and the move, or no drop follows.
        QVERIFY(enter.isAccepted());
        QDragMoveEvent move(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(t->viewport(), &move);
        QVERIFY(move.isAccepted());
        // The drop's acceptance is not checked, because a refused move such as into the folder's
        // own subtree still arrives here and is answered by a box.
        QDropEvent event(QPointF(at), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(t->viewport(), &event);
        waitDeferred();
    }

    // An in-place rename, as the tree's editor commits it.
    void rename(const QString &path, const QString &text)
    {
        const QModelIndex index = panel()->IndexOfPath(path);
        QVERIFY(index.isValid());
        // Setting EditRole on the item is what the editor's commit does; the panel reacts to the
        // change and defers the file operation.
        items()->setData(index, text, Qt::EditRole);
        waitDeferred();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // depot comes into being through the writeAll calls below; arh and mns are made explicitly
        // because nothing is written into them yet.
        m_depot = m_home.filePath(QStringLiteral("depot"));
        m_arh = m_home.filePath(QStringLiteral("arh"));
        m_out = m_home.filePath(QStringLiteral("mns"));
        QDir().mkpath(m_arh);
        QDir().mkpath(m_out);
        // good.xml and two nested copies of the valid fixture give the subfolder tests something
        // to find; broken.xml fails the check.
        writeAll(depot(QStringLiteral("good.xml")), readAll(dataPath(QStringLiteral("declarations/valid.xml"))));
        writeAll(depot(QStringLiteral("broken.xml")), readAll(dataPath(QStringLiteral("declarations/broken.xml"))));
        writeAll(depot(QStringLiteral("a/second.xml")), readAll(dataPath(QStringLiteral("declarations/valid.xml"))));
        writeAll(depot(QStringLiteral("a/b/third.xml")), readAll(dataPath(QStringLiteral("declarations/valid.xml"))));
        {
            // The braces destroy the QSettings before TDMTv starts, so the values are written to
            // velaris.ini before it is read.
            QSettings ini(m_home.filePath(QStringLiteral("velaris.ini")), QSettings::IniFormat);
            ini.setValue(QStringLiteral("DMTv/TypeWork"), QStringLiteral("Local"));
            ini.setValue(QStringLiteral("DMTv/DepotPath"), m_depot);
            ini.setValue(QStringLiteral("DMTv/ArhPath"), m_arh);
            // The payer's registering body, which the declaration window writes into a saved file.
            ini.setValue(QStringLiteral("TFrmOpt/RegOrganName.Text"), QStringLiteral("101"));
        }
        TDMTv::Options o;
        // The home folder is the temporary one, so the velaris.ini written above is the one the
        // data module reads.
        o.homeFolder = m_home.path();
        o.libraryFolder = QStringLiteral(VELARIS_LIB_DIR);
        m_dm = std::make_unique<TDMTv>(o);
        m_ws = std::make_unique<TWorkstation>(*m_dm);
        // The panel exists only once InitWork has succeeded, which the next line checks.
        QVERIFY(m_ws->InitWork());
        QVERIFY(panel());
        m_ws->finishStart(true);
    }

    // Each test sees only the messages it caused itself.
    void init() { m_boxes.clear(); }

    // A good file passes (10), a broken one does not (9); a copy for
    // submission marks the file (11) and keeps its mark after "Перечитать",
    // until the file is changed on disk: then it is checked again, and a
    // file that no longer passes may not be copied.
    void scanStatesAndSubmission()
    {
        const QString good = depot(QStringLiteral("good.xml")), broken = depot(QStringLiteral("broken.xml"));
        QCOMPARE(stateOf(good), int(depot::stGood));
        QCOMPARE(stateOf(broken), int(depot::stBad));
        QCOMPARE(stateOf(depot(QStringLiteral("a/b/third.xml"))), int(depot::stGood));
        // A folder has a state of its own, distinct from the file states.
        QCOMPARE(stateOf(depot(QStringLiteral("a"))), int(depot::stFolder));

        m_chooseFolder = m_out;
        QVERIFY(panel()->SelectPath(broken));
        // The broken file is refused with a box, and nothing lands in the target folder.
        trigger("CopyDirFileA");
        QVERIFY(m_boxes.join(u'|').contains(QStringLiteral("содержит ошибки и не будет выгружен.")));
        QVERIFY(!QFile::exists(m_out + QStringLiteral("/broken.xml")));

        QVERIFY(panel()->SelectPath(good));
        trigger("CopyDirFileA");
        // The copy is byte for byte, and it sets the submitted mark.
        QCOMPARE(readAll(m_out + QStringLiteral("/good.xml")), readAll(good));
        QCOMPARE(stateOf(good), int(depot::stSubmitted));
        QVERIFY(m_boxes.contains(QStringLiteral("Выгрузка завершена")));

        // Rereading keeps the mark because the file is unchanged on disk.
        trigger("RefreshA");
        QCOMPARE(stateOf(good), int(depot::stSubmitted));
        QCOMPARE(stateOf(broken), int(depot::stBad));
        // The index, saved and read by the next start, keeps the states.
        panel()->SaveIndex();
        {
            // A fresh TLocalDepot over its own tables loads the saved index, as the next start
            // would, without touching the panel's depot.
            TMemTable index, kept;
            depot::TLocalDepot copy(index, kept);
            QVERIFY(copy.Load(panel()->IndexPath()));
            QCOMPARE(copy.EntryByPath(good).state, int(depot::stSubmitted));
        }

        // Changed on disk after its check: broken now, and refused.
        const QByteArray before = readAll(good);
        // The wait gives the rewrite a later modification time than the one recorded at the check.
        QTest::qWait(20);
        writeAll(good, readAll(broken));
        m_boxes.clear();
        QVERIFY(panel()->SelectPath(good));
        // The copy checks the file again before Refresh. It is refused, and the earlier copy in
        // m_out keeps its old bytes.
        trigger("CopyDirFileA");
        QVERIFY(m_boxes.join(u'|').contains(QStringLiteral("содержит ошибки и не будет выгружен.")));
        QCOMPARE(readAll(m_out + QStringLiteral("/good.xml")), before);
        trigger("RefreshA");
        QCOMPARE(stateOf(good), int(depot::stBad));
        // Restoring the old bytes brings back stGood, not the submitted mark, and leaves good.xml
        // as later tests expect it.
        writeAll(good, before);
        trigger("RefreshA");
        QCOMPARE(stateOf(good), int(depot::stGood));
    }

    // A folder's copy takes the files directly in it, not those of its subfolders.
    void submitFolderSkipsSubfolders()
    {
        // A separate target, so the files copied by the previous test do not count.
        const QString out = m_home.filePath(QStringLiteral("mns-folder"));
        QDir().mkpath(out);
        m_chooseFolder = out;
        QVERIFY(panel()->SelectPath(depot(QStringLiteral("a"))));
        trigger("CopyDirFileA");
        // Only second.xml is copied; a/b/third.xml stays unsubmitted with stGood.
        QCOMPARE(QDir(out).entryList(QDir::Files), QStringList{QStringLiteral("second.xml")});
        QCOMPARE(stateOf(depot(QStringLiteral("a/second.xml"))), int(depot::stSubmitted));
        QCOMPARE(stateOf(depot(QStringLiteral("a/b/third.xml"))), int(depot::stGood));
    }

    void newFolderTakesTheNextNumber()
    {
        QDir().mkpath(depot(QStringLiteral("Новая папка 1")));
        QDir().mkpath(depot(QStringLiteral("Новая папка 2")));
        // A rescan lets the panel see folders 1 and 2, so the new folder takes 3.
        panel()->Scan(m_depot);
        QVERIFY(panel()->SelectPath(m_depot));
        trigger("NewDirA");
        QVERIFY(QFileInfo(depot(QStringLiteral("Новая папка 3"))).isDir());
        // Folder entries hold the form of the path that depot::FolderPath gives.
        QCOMPARE(panel()->CurrentEntry().path, depot::FolderPath(depot(QStringLiteral("Новая папка 3"))));
        // The top node's name is not edited in place.
        QVERIFY(!items()->itemFromIndex(panel()->IndexOfPath(m_depot))->isEditable());
        // Closes any editor left open on the current node before the folders go.
        panel()->Tree()->closePersistentEditor(panel()->Tree()->currentIndex());
        for (int n : {1, 2, 3})
            QDir(depot(QStringLiteral("Новая папка %1").arg(n))).removeRecursively();
        // The depot is rescanned without the three folders, for the tests that follow.
        panel()->Scan();
    }

    void renameInPlace()
    {
        writeAll(depot(QStringLiteral("r/old.xml")), readAll(dataPath(QStringLiteral("declarations/valid.xml"))));
        // Rescans so the new r/old.xml has a node to rename.
        panel()->Scan();
        rename(depot(QStringLiteral("r/old.xml")), QStringLiteral("new.xml"));
        QVERIFY(QFile::exists(depot(QStringLiteral("r/new.xml"))));
        QVERIFY(!QFile::exists(depot(QStringLiteral("r/old.xml"))));
        // The renamed file is checked again and passes.
        QCOMPARE(stateOf(depot(QStringLiteral("r/new.xml"))), int(depot::stGood));

        // Renaming a folder moves its contents; the tree then has a node under the new path.
        rename(depot(QStringLiteral("r")), QStringLiteral("renamed"));
        QVERIFY(QFile::exists(depot(QStringLiteral("renamed/new.xml"))));
        QVERIFY(!QFileInfo::exists(depot(QStringLiteral("r"))));
        QVERIFY(panel()->IndexOfPath(depot(QStringLiteral("renamed/new.xml"))).isValid());
    }

    // Onto an existing name, a file or a folder is refused and nothing is lost.
    void renameOntoExistingIsRefused()
    {
        // Short non-XML bytes are enough here; only their survival is compared.
        writeAll(depot(QStringLiteral("x/one.xml")), "one");
        writeAll(depot(QStringLiteral("x/two.xml")), "two");
        writeAll(depot(QStringLiteral("y/keep.xml")), "keep");
        panel()->Scan();
        m_boxes.clear();
        // Renaming onto a sibling's name is refused with a box, and both files keep their bytes.
        rename(depot(QStringLiteral("x/one.xml")), QStringLiteral("two.xml"));
        QVERIFY(m_boxes.join(u'|').contains(QStringLiteral("уже существует")));
        QCOMPARE(readAll(depot(QStringLiteral("x/one.xml"))), QByteArray("one"));
        QCOMPARE(readAll(depot(QStringLiteral("x/two.xml"))), QByteArray("two"));

        m_boxes.clear();
        // A folder onto an existing folder is refused too, with no merging: y gains no one.xml.
        rename(depot(QStringLiteral("x")), QStringLiteral("y"));
        QVERIFY(m_boxes.join(u'|').contains(QStringLiteral("уже существует")));
        QCOMPARE(readAll(depot(QStringLiteral("x/one.xml"))), QByteArray("one"));
        QCOMPARE(readAll(depot(QStringLiteral("y/keep.xml"))), QByteArray("keep"));
        QVERIFY(!QFile::exists(depot(QStringLiteral("y/one.xml"))));
    }

    void dragFileAndFolder()
    {
        writeAll(depot(QStringLiteral("d1/moved.xml")), readAll(dataPath(QStringLiteral("declarations/valid.xml"))));
        writeAll(depot(QStringLiteral("d2/inner/deep.xml")), "deep");
        QDir().mkpath(depot(QStringLiteral("target")));
        panel()->Scan();
        // A file alone keeps its mark of submission.
        panel()->Depot().SetState(panel()->Depot().EntryByPath(depot(QStringLiteral("d1/moved.xml"))).id, depot::stSubmitted);
        drop(depot(QStringLiteral("d1/moved.xml")), depot(QStringLiteral("target")));
        QVERIFY(QFile::exists(depot(QStringLiteral("target/moved.xml"))));
        QVERIFY(!QFile::exists(depot(QStringLiteral("d1/moved.xml"))));
        QCOMPARE(stateOf(depot(QStringLiteral("target/moved.xml"))), int(depot::stSubmitted));

        // A folder moves whole, nested contents included; its old place is gone and the tree shows
        // the new paths.
        drop(depot(QStringLiteral("d2")), depot(QStringLiteral("target")));
        QCOMPARE(readAll(depot(QStringLiteral("target/d2/inner/deep.xml"))), QByteArray("deep"));
        QVERIFY(!QFileInfo::exists(depot(QStringLiteral("d2"))));
        QVERIFY(panel()->IndexOfPath(depot(QStringLiteral("target/d2/inner/deep.xml"))).isValid());
    }

    // Into its own subtree a folder is refused, and everything stays.
    void dragIntoOwnSubtreeIsRefused()
    {
        writeAll(depot(QStringLiteral("p/c/leaf.xml")), "leaf");
        writeAll(depot(QStringLiteral("p/top.xml")), "top");
        panel()->Scan();
        // A snapshot of every file under p, for a byte-for-byte comparison after the refused drop.
        const QMap<QString, QByteArray> before = tree(depot(QStringLiteral("p")));
        m_boxes.clear();
        drop(depot(QStringLiteral("p")), depot(QStringLiteral("p/c")));
        QVERIFY(m_boxes.join(u'|').contains(QStringLiteral("в саму себя")));
        QCOMPARE(tree(depot(QStringLiteral("p"))), before);
        // No copy of p was made under its own child either.
        QVERIFY(!QFileInfo::exists(depot(QStringLiteral("p/c/p"))));
    }

    // A folder with subfolders, one of them named with a ".", goes whole.
    void deleteFolderAndFile()
    {
        writeAll(depot(QStringLiteral("del/v1.2/inside.xml")), "x");
        writeAll(depot(QStringLiteral("del/plain/inside.xml")), "x");
        writeAll(depot(QStringLiteral("del/file.xml")), "x");
        writeAll(depot(QStringLiteral("lone.xml")), "x");
        panel()->Scan();
        QVERIFY(panel()->SelectPath(depot(QStringLiteral("del"))));
        // The driver confirms the box, and its text is checked next.
        trigger("DeleteA");
        QVERIFY(m_boxes.join(u'|').contains(QStringLiteral("Удалить папку:")));
        QVERIFY(!QFileInfo::exists(depot(QStringLiteral("del"))));
        // Nodes under the deleted folder leave the tree as well.
        QVERIFY(!panel()->IndexOfPath(depot(QStringLiteral("del/v1.2/inside.xml"))).isValid());

        QVERIFY(panel()->SelectPath(depot(QStringLiteral("lone.xml"))));
        trigger("DeleteA");
        QVERIFY(!QFile::exists(depot(QStringLiteral("lone.xml"))));
        QVERIFY(!panel()->IndexOfPath(depot(QStringLiteral("lone.xml"))).isValid());
    }

    // "Просмотр/редактировать": the file opened in the declaration window;
    // saved there, it is scanned again and checked anew.
    void editFileAndSave()
    {
        const QString path = depot(QStringLiteral("edit.xml"));
        writeAll(path, readAll(dataPath(QStringLiteral("declarations/valid.xml"))));
        // Scans just the new file so it has an entry and a state.
        panel()->Scan(path);
        QCOMPARE(stateOf(path), int(depot::stGood));
        const qint64 sizeBefore = QFileInfo(path).size();
        bool shown = false;
        // shown is captured by reference; m_onForm is reset right after the trigger, before shown
        // goes out of scope.
        m_onForm = [&shown](QWidget *dialog) {
            auto *window = static_cast<TFormTv *>(dialog);
            // Only the first showing edits and saves; any later showing just closes.
            const bool first = !shown;
            shown = true;
            // Queued, so the edit and the close run from the window's own loop after this callback
            // has returned without pressing a button.
            QMetaObject::invokeMethod(window, [window, first] {
                if (first) {
                    setText(window, "P1_04_BUYER_ADDRESS", QStringLiteral("г. Минск, ул. Другая, 2"));
                    window->SaveToFile(false);
                }
                window->ResetChanges();
                window->reject();
            }, Qt::QueuedConnection);
            return QString();
        };
        QVERIFY(panel()->SelectPath(path));
        // The action lives on the main window, not the panel. It returns once the form has closed,
        // so the checks below see the saved file.
        m_ws->FrmSearch()->findChild<QAction *>(QStringLiteral("EditDeclA"))->trigger();
        m_onForm = nullptr;
        QVERIFY(shown);
        QVERIFY(QString::fromUtf8(readAll(path)).contains(QStringLiteral("ул. Другая, 2")));
        // The changed size confirms the save reached the disk.
        QVERIFY(QFileInfo(path).size() != sizeBefore);
        QCOMPARE(stateOf(path), int(depot::stGood));
        // The selection stays on the edited file.
        QCOMPARE(panel()->CurrentEntry().path, path);
    }

    // "Открыть из файла": any file, outside the depot too, opened in the
    // declaration window; its folder is remembered, the depot is not scanned.
    void openAnyFile()
    {
        const QString outside = m_home.filePath(QStringLiteral("elsewhere/any.xml"));
        writeAll(outside, readAll(dataPath(QStringLiteral("declarations/valid.xml"))));
        QString opened;
        m_onForm = [&opened](QWidget *dialog) {
            auto *window = static_cast<TFormTv *>(dialog);
            // Records the file the declaration window opened, compared with the chosen path below.
            opened = window->FileName;
            QMetaObject::invokeMethod(window, [window] {
                window->ResetChanges();
                window->reject();
            }, Qt::QueuedConnection);
            return QString();
        };
        m_chooseFile = outside;
        m_ws->FrmSearch()->findChild<QAction *>(QStringLiteral("OpenFromFileA"))->trigger();
        m_onForm = nullptr;
        QCOMPARE(opened, outside);
        // The folder of the opened file is stored under TFrmSearch/OpenFromFilePath.
        QCOMPARE(m_dm->readString(QStringLiteral("TFrmSearch"), QStringLiteral("OpenFromFilePath")), QFileInfo(outside).absolutePath());
        // A file outside the depot gets no node in the tree.
        QVERIFY(!panel()->IndexOfPath(outside).isValid());
    }

    void showControlSum()
    {
        const QString path = depot(QStringLiteral("good.xml"));
        QVERIFY(panel()->SelectPath(path));
        trigger("ViewA");
        QVERIFY(panel()->PreviewText().contains(QStringLiteral("Контрольная сумма")));
        // The checksum text is the part after the label in the preview.
        const QString shown = panel()->PreviewText().section(QStringLiteral("Контрольная сумма: "), 1).trimmed();
        trigger("ShowKsA");
        // Only the checksum window added to m_boxes, and its label equals the preview's sum.
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes.first(), shown);
        // Viewing and showing the sum leave the file's start and its state as they were.
        QVERIFY(readAll(path).startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
        QCOMPARE(stateOf(path), int(depot::stGood));

        QVERIFY(panel()->SelectPath(depot(QStringLiteral("broken.xml"))));
        trigger("ViewA");
        // A file that fails the check gets no checksum line in its preview.
        QVERIFY(!panel()->PreviewText().contains(QStringLiteral("Контрольная сумма")));
    }

    // An archive with "../x" and absolute names writes nothing outside the
    // folder of restore; an existing file is replaced only when the user says so.
    void hostileArchiveWritesNothingOutside()
    {
        const QString outside = m_home.filePath(QStringLiteral("outside"));
        QDir().mkpath(outside);
        const QString zipPath = m_home.filePath(QStringLiteral("hostile.zip"));
        {
            TZipWriter zip(zipPath);
            QVERIFY(zip.isOpen());
            // Names that climb out with "..", including after a subfolder and with a backslash,
            // and absolute names, one of them inside the outside folder; only fine/ok.xml is
            // allowed.
            const QList<QPair<QString, QByteArray>> entries = {
                {QStringLiteral("../x"), "parent"},
                {QStringLiteral("/etc/x"), "absolute"},
                {outside + QStringLiteral("/x"), "absolute"},
                {QStringLiteral("sub/../../x"), "parent"},
                {QStringLiteral("..\\x"), "parent"},
                {QStringLiteral("fine/ok.xml"), "fine"},
            };
            for (const auto &[name, bytes] : entries)
                QVERIFY(zip.addData(name, bytes, QDateTime::currentDateTime()));
            // A link to a file outside, under a plain name.
            QVERIFY(zip.addData(QStringLiteral("link.xml"), "/etc/passwd", QDateTime::currentDateTime(), 0120777));
            QVERIFY(zip.close());
        }
        // A file already in the archive folder makes the restore ask whether to replace it.
        writeAll(m_arh + QStringLiteral("/fine/ok.xml"), "mine");
        m_chooseFile = zipPath;
        m_replace = false;
        // Called directly rather than through an action; as the checks show, it restores into the
        // archive folder.
        panel()->RestoreA();
        QVERIFY(!QFile::exists(m_home.filePath(QStringLiteral("x"))));
        QVERIFY(!QFile::exists(outside + QStringLiteral("/x")));
        // /etc/x may already exist on the machine, so the check only requires that it does not
        // hold this archive's bytes.
        QVERIFY(!QFile::exists(QStringLiteral("/etc/x")) || readAll(QStringLiteral("/etc/x")) != "absolute");
        QVERIFY(m_boxes.join(u'|').contains(QStringLiteral("недопустимыми именами")));
        QCOMPARE(readAll(m_arh + QStringLiteral("/fine/ok.xml")), QByteArray("mine"));
        // No link entry is created, as a file or as a link.
        QVERIFY(!QFileInfo::exists(m_arh + QStringLiteral("/link.xml")) && !QFileInfo(m_arh + QStringLiteral("/link.xml")).isSymLink());

        m_boxes.clear();
        // With the replace answered Yes, the same archive overwrites fine/ok.xml.
        m_replace = true;
        panel()->RestoreA();
        QCOMPARE(readAll(m_arh + QStringLiteral("/fine/ok.xml")), QByteArray("fine"));
        QVERIFY(m_boxes.join(u'|').contains(QStringLiteral("Восстановление завершено.")));
        // The archive folder is emptied, because the next test compares it with the depot.
        QDir(m_arh).removeRecursively();
        QDir().mkpath(m_arh);
    }

    void backupThenRestoreGivesTheSameFiles()
    {
        // Given without an extension; the success box shows the same path with ".zip ок!"
        // appended.
        const QString zip = m_home.filePath(QStringLiteral("backup"));
        m_chooseFile = zip;
        panel()->BackupA();
        QVERIFY2(m_boxes.contains(zip + QStringLiteral(".zip ок!")), qPrintable(m_boxes.join(u'|')));
        // The restore reads the file with ".zip" added, as the box reported it.
        m_chooseFile = zip + QStringLiteral(".zip");
        panel()->RestoreA();
        QMap<QString, QByteArray> xmlOnly;
        const QMap<QString, QByteArray> all = tree(m_depot);
        // Only the depot's .xml files are expected back, keyed by relative path.
        for (auto it = all.cbegin(); it != all.cend(); ++it)
            if (it.key().endsWith(QLatin1String(".xml")))
                xmlOnly.insert(it.key(), it.value());
        // Guards against a comparison of two empty maps passing by itself.
        QVERIFY(!xmlOnly.isEmpty());
        // The restore writes into the archive folder, whose tree must equal the depot's XML files
        // byte for byte.
        QCOMPARE(tree(m_arh), xmlOnly);
    }

    // The payer mode with a small depot, a file selected and its preview
    // (saved as a picture when VELARIS_SCREENSHOT_DIR names a folder).
    void pictures_payerPanel()
    {
        TFrmSearch *main = m_ws->FrmSearch();
        // A fixed size, so the picture has the same layout on each run.
        main->resize(1100, 640);
        QVERIFY(panel()->SelectPath(depot(QStringLiteral("good.xml"))));
        trigger("ViewA");
        QVERIFY(panel()->PreviewText().contains(QStringLiteral("Контрольная сумма")));
        // Lets layout and painting finish before the grab.
        QApplication::processEvents();
        const QString folder = qEnvironmentVariable("VELARIS_SCREENSHOT_DIR");
        // The picture is saved only when the variable names a folder.
        if (!folder.isEmpty())
            QVERIFY(main->grab().save(QDir(folder).filePath(QStringLiteral("payer.png"))));
    }

    void cleanupTestCase()
    {
        // The workstation goes first because it was built on the data module.
        m_ws.reset();
        m_dm.reset();
    }
};

QTEST_MAIN(TestDepotPanel)
#include "test_depot_panel.moc"
