// The grid windows on a plain table view of our own: the column chooser and
// its layout across a restart, the sort by two columns, colours by status and
// the exports from the pop-up menu.
#include "TestHome.h"
#include "ModalDriver.h"
#include "base/AppHome.h"
#include "base/DataModule.h"
#include "controls/GuiMessenger.h"
#include "document/LList.h"
#include "document/TableModel.h"
#include "grid/GridView.h"
#include "grid/SelColsWindow.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace velaris;
using namespace velaris::gui;

namespace {

// A search result as the search window holds it.
void fillResult(TLStrItem &item)
{
    // Each entry names a field with its type letter and size, in the order used by the row values
    // below.
    item.List = {"ID, N, 0", "STATUS, N, 0", "STATUS_NAME, C, 100", "P1_REG_DATE, D, 0", "P2_REG_NUM, C, 100",
                 "P1_02_BUYER_NAME, C, 100", "P2_NDS_TOTAL_SUM, C, 100", "UNCOMMON_NDS_RATE_ITEMS, N, 0"};
    item.OpenOptions = ooFromList;
    item.Open();
    TMemTable &t = item.MemTable();
    // Registration numbers keep a leading space, and sums use space grouping and a negative value.
    // Id 13 alone has a non-zero UNCOMMON_NDS_RATE_ITEMS.
    const QList<QStringList> rows = {
        {"11", "1", "На рассмотрении", "05.03.2019", " 0001234", "Альфа", "1 234.50", "0"},
        {"12", "2", "Принято", "01.02.2020", " 0000007", "Бета", "9.10", "0"},
        {"13", "1", "На рассмотрении", "31.12.2018", " 0100000", "Гамма", "10 000.00", "2"},
        {"14", "4", "Утверждено", "15.06.2021", " 0000042", "Дельта", "-5.25", "0"},
        {"15", "2", "Принято", "02.02.2020", " 0000043", "Эпсилон", "100.00", "0"},
    };
    for (const QStringList &r : rows) {
        // Values are written raw, column by column by index, so each row lists its values in the
        // field order above.
        const int row = t.AppendRaw();
        for (int c = 0; c < r.size(); ++c)
            t.RowData(row)[c] = r.at(c);
    }
}

struct Host {
    // The controller is parented to the view and dies with it. The export name gives the file base
    // "SrchGrd", and the section "TFrmSearch" holds the sort keys that sortByTwoColumns reads.
    explicit Host(TDMTv &dm, TLStrItem &item)
    {
        view.setObjectName(QStringLiteral("SrchGrd"));
        view.resize(900, 300);
        controller = new TGridController(&view, QStringLiteral("SearchRB"), dm, &view);
        controller->setExportName(QStringLiteral("SrchGrd"));
        controller->setSettingsSection(QStringLiteral("TFrmSearch"));
        controller->setTable(&item);
        // Shown so that header geometry, grabs and mouse clicks work.
        view.show();
    }
    // Walks the header in visual order and maps each position to its logical column, so titles
    // come out left to right as the user sees them, hidden ones skipped.
    QStringList visibleTitles() const
    {
        QStringList out;
        const QHeaderView *h = view.horizontalHeader();
        for (int visual = 0; visual < h->count(); ++visual) {
            const int logical = h->logicalIndex(visual);
            if (!h->isSectionHidden(logical))
                out << view.model()->headerData(logical, Qt::Horizontal).toString();
        }
        return out;
    }
    QStringList column(const QString &field) const
    {
        // The number from sourceColumnOf is used directly on the view's model, and rows are read
        // in the order the view currently shows.
        const int c = controller->proxy()->sourceColumnOf(field);
        QStringList out;
        for (int r = 0; r < view.model()->rowCount(); ++r)
            out << view.model()->index(r, c).data().toString();
        return out;
    }
    QTableView view;
    TGridController *controller;
};

QListWidgetItem *itemTitled(QWidget *dialog, const char *list, const QString &title)
{
    auto *l = dialog->findChild<QListWidget *>(QString::fromLatin1(list));
    const QList<QListWidgetItem *> found = l ? l->findItems(title, Qt::MatchExactly) : QList<QListWidgetItem *>();
    // qFatal stops the run at once; a check macro could not fail the test from this
    // pointer-returning helper called inside a dialog callback.
    if (found.isEmpty())
        qFatal("no item %s in %s", qPrintable(title), list);
    // Exactly one item is left selected, because several selected items disable the move buttons.
    l->clearSelection();
    found.first()->setSelected(true);
    return found.first();
}

void click(QWidget *dialog, const char *button)
{
    auto *b = dialog->findChild<QPushButton *>(QString::fromLatin1(button));
    if (!b)
        qFatal("no button %s", button);
    // A real mouse click, so a disabled button does nothing.
    QTest::mouseClick(b, Qt::LeftButton);
}

bool enabled(QWidget *dialog, const char *button)
{
    return dialog->findChild<QPushButton *>(QString::fromLatin1(button))->isEnabled();
}

} // namespace

class TestGridWindows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Set once for the run, before any export test.
    void initTestCase() { TGridController::setOpenExportedFiles(false); }
    // A fresh home for each test, so layouts, settings and exports do not carry over.
    void init() { m_home = std::make_unique<QTemporaryDir>(); }

    void columnChooserSurvivesRestart()
    {
        TGuiMessenger messenger;
        // After the driver's steps: Статус removed, Итоговые moved from the fourth place to the
        // first, and Идентификатор appended last.
        const QStringList chosen = {"Итоговые суммы НДС", "Дата заявления", "Наименование покупателя",
                                    "Регистрационный номер", "Идентификатор"};
        {
            // The first session lives in this block, so its data module, lists and window are gone
            // before the second start reads the layout.
            TDMTv dm(optionsFor(m_home->path()));
            dm.StoreTypeWork(TTypeWork::twDB);
            TLists lists;
            TLStrItem &item = lists.Need(QStringLiteral("searchfromservice"));
            fillResult(item);
            Host host(dm, item);
            // First start: the shipped layout's Russian titles and order.
            QCOMPARE(host.visibleTitles(), (QStringList{"Статус заявления", "Дата заявления", "Наименование покупателя",
                                                        "Регистрационный номер", "Итоговые суммы НДС"}));
            bool upRefusedAtTop = false;
            // Any other dialog gets OK. In the chooser, after Статус is removed four items remain
            // with Итоговые last; three Up presses bring it to the top, where Up is then disabled.
            ModalDriver driver([&upRefusedAtTop](QWidget *dialog, const ModalDriver::Seen &seen) -> QString {
                if (seen.objectName != u"FrmSelCols")
                    return QStringLiteral("OK");
                itemTitled(dialog, "LstVisible", QStringLiteral("Статус заявления"));
                click(dialog, "BtnRemove");
                itemTitled(dialog, "LstVisible", QStringLiteral("Итоговые суммы НДС"));
                for (int i = 0; i < 3; ++i)
                    click(dialog, "BtnUp");
                upRefusedAtTop = !enabled(dialog, "BtnUp");
                itemTitled(dialog, "LstAll", QStringLiteral("Идентификатор"));
                click(dialog, "BtnAdd");
                // Save closes the chooser and applies the new order to the grid.
                return QStringLiteral("BtnSave");
            });
            host.controller->selColsAction()->trigger();
            // Exactly one dialog appeared, and it was the chooser.
            QCOMPARE(driver.seen.size(), 1);
            QCOMPARE(driver.seen.first().title, QStringLiteral("Установка полей таблицы"));
            QVERIFY(upRefusedAtTop);
            QCOMPARE(host.visibleTitles(), chosen);
            // The window closes: its widths go with the layout.
            // (wider than the title needs: a narrower one is widened so the title is not clipped)
            host.view.horizontalHeader()->resizeSection(host.controller->proxy()->sourceColumnOf("P1_02_BUYER_NAME"), 333);
            // Closing the window stores the layout with its widths.
            QVERIFY(host.view.close());
        }
        // Temporary files cleared between runs change nothing.
        deleteMatchingFiles(privateTempFolder(), QStringLiteral("grds*"));
        TDMTv dm(optionsFor(m_home->path()));
        dm.StoreTypeWork(TTypeWork::twDB);
        TLists lists;
        TLStrItem &item = lists.Need(QStringLiteral("searchfromservice"));
        fillResult(item);
        Host host(dm, item);
        QCOMPARE(host.visibleTitles(), chosen);
        // The width of 333 comes back unchanged with the column order.
        QCOMPARE(host.view.horizontalHeader()->sectionSize(host.controller->proxy()->sourceColumnOf("P1_02_BUYER_NAME")), 333);
        QVERIFY(QFile::exists(QDir(m_home->path()).filePath(QStringLiteral("grds.grdm"))));
    }

    void chooserButtonsAndEmptyChoiceRefused()
    {
        TGuiMessenger messenger;
        ModalDriver driver([](QWidget *, const ModalDriver::Seen &) { return QStringLiteral("OK"); });
        // A store of its own with no data module, and its file path under the home folder.
        TGridSettings store(QDir(m_home->path()).filePath(QStringLiteral("grds.grdm")), {});
        store.EnsureGrid(QStringLiteral("G"), {"A", "B", "C"});
        // A, B and C exist, and A and B are shown.
        store.SetVisibleFields(QStringLiteral("G"), {"A", "B"}, {}, {});
        TFrmSelCols dialog(store, QStringLiteral("G"));
        dialog.show();
        // Nothing selected: only the "all" buttons.
        QVERIFY(!enabled(&dialog, "BtnAdd"));
        QVERIFY(enabled(&dialog, "BtnAddAll"));
        QVERIFY(!enabled(&dialog, "BtnRemove"));
        QVERIFY(enabled(&dialog, "BtnRemoveAll"));
        // B is the last shown item, so Up is enabled and Down is not.
        itemTitled(&dialog, "LstVisible", QStringLiteral("B"));
        QVERIFY(enabled(&dialog, "BtnUp"));
        QVERIFY(!enabled(&dialog, "BtnDown"));
        dialog.rightList()->item(0)->setSelected(true); // two selected: no moving
        QVERIFY(!enabled(&dialog, "BtnUp"));
        // Remove all empties the shown list, after which that button is disabled too.
        click(&dialog, "BtnRemoveAll");
        QCOMPARE(dialog.rightList()->count(), 0);
        QVERIFY(!enabled(&dialog, "BtnRemoveAll"));
        // Saving with nothing shown is refused with a warning. The dialog stays open, the store
        // keeps its two columns, and no file is written.
        click(&dialog, "BtnSave");
        QTRY_COMPARE(driver.seen.size(), 1);
        QCOMPARE(driver.seen.first().text, QStringLiteral("Необходимо выбрать хотя бы видимое одно поле"));
        QVERIFY(dialog.isVisible());
        QCOMPARE(store.ShownColumns(QStringLiteral("G")).size(), 2);
        QVERIFY(!QFile::exists(store.path()));
    }

    void layoutOfOtherFieldsFallsBackToTheShippedOne()
    {
        TGuiMessenger messenger;
        TDMTv dm(optionsFor(m_home->path()));
        dm.StoreTypeWork(TTypeWork::twDB);
        // The data module's own store, the one the controller reads.
        TGridSettings &store = TGridSettings::Of(dm);
        // A layout that shows one field the answers no longer have.
        store.EnsureGrid(QStringLiteral("SearchRB"), {"GONE_1"});
        // The stored layout shows only GONE_1, a field the table does not have.
        QVERIFY(store.SetVisibleFields(QStringLiteral("SearchRB"), {"GONE_1"}, {}, {}));
        TLists lists;
        TLStrItem &item = lists.Need(QStringLiteral("searchfromservice"));
        fillResult(item);
        Host host(dm, item);
        // The program's own layout, not every field of the table (nor an empty grid).
        QCOMPARE(host.visibleTitles(), (QStringList{"Статус заявления", "Дата заявления", "Наименование покупателя",
                                                    "Регистрационный номер", "Итоговые суммы НДС"}));
        // The controller reports that it shows the shipped layout instead.
        QVERIFY(host.controller->borrowedLayout());
        // What it shows is not the user's layout: it is never saved over it.
        QVERIFY(!host.controller->saveLayout());
        // Closing writes nothing: the store still shows GONE_1 alone, and no file appears.
        QVERIFY(host.view.close());
        QCOMPARE(store.ShownColumns(QStringLiteral("SearchRB")).size(), 1);
        QCOMPARE(store.ShownColumns(QStringLiteral("SearchRB")).first().fieldName, QStringLiteral("GONE_1"));
        QVERIFY(!QFile::exists(QDir(m_home->path()).filePath(QStringLiteral("grds.grdm"))));
    }

    // An empty answer says nothing about the columns: the layout stays the user's.
    void emptyAnswerKeepsTheLayout()
    {
        TGuiMessenger messenger;
        TDMTv dm(optionsFor(m_home->path()));
        dm.StoreTypeWork(TTypeWork::twDB);
        TLists lists;
        TLStrItem &item = lists.Need(QStringLiteral("searchfromservice"));
        fillResult(item);
        Host host(dm, item);
        const QStringList shown = host.visibleTitles();
        // Saved once so that a user layout exists; its bytes are kept for comparison.
        QVERIFY(host.controller->saveLayout());
        const QByteArray saved = TGridSettings::Of(dm).ToBytes();
        // The same table emptied, then one of other fields and no rows.
        item.MemTable().EmptyTable();
        // With no rows the layout is not saved, and neither is it with the other fields reopened
        // below.
        QVERIFY(!host.controller->saveLayout());
        item.List = {"DECLARATION, C, 100", "ID, N, 0"};
        item.Open();
        QVERIFY(!host.controller->saveLayout());
        QVERIFY(host.view.close());
        QCOMPARE(TGridSettings::Of(dm).ToBytes(), saved);
        // Refilled with the original fields, the grid shows the user's titles again.
        fillResult(item);
        QCOMPARE(host.visibleTitles(), shown);
    }

    // "Оптимальный размер колонок": every shown column as wide as its longest text and its title.
    void optimalColumnWidths()
    {
        TGuiMessenger messenger;
        TDMTv dm(optionsFor(m_home->path()));
        dm.StoreTypeWork(TTypeWork::twDB);
        TLists lists;
        TLStrItem &item = lists.Need(QStringLiteral("searchfromservice"));
        fillResult(item);
        Host host(dm, item);
        QHeaderView *header = host.view.horizontalHeader();
        const int name = host.controller->proxy()->sourceColumnOf(QStringLiteral("P1_02_BUYER_NAME"));
        const int sum = host.controller->proxy()->sourceColumnOf(QStringLiteral("P2_NDS_TOTAL_SUM"));
        // One column too narrow and one too wide, so the fit must both widen and narrow.
        header->resizeSection(name, 20);
        header->resizeSection(sum, 900);
        QAction *fit = host.controller->optimalWidthAction();
        QCOMPARE(fit->text(), QStringLiteral("Оптимальный размер колонок"));
        QVERIFY(host.controller->menu()->actions().contains(fit));
        fit->trigger();
        for (int c : {name, sum}) {
            int widest = 0;
            // The widest cell text is measured in the view's font.
            for (const QString &text : host.column(host.controller->proxy()->fieldNameOf(c)))
                widest = std::max(widest, host.view.fontMetrics().horizontalAdvance(text));
            // The title is measured in bold.
            QFont bold = header->model()->headerData(c, Qt::Horizontal, Qt::FontRole).value<QFont>();
            bold.setBold(true);
            const int title = QFontMetrics(bold).horizontalAdvance(header->model()->headerData(c, Qt::Horizontal).toString());
            // The column must be at least as wide as its widest text and its title.
            QVERIFY2(header->sectionSize(c) >= std::max(widest, title), qPrintable(QString::number(c)));
            // Fitted, not merely left wide.
            QVERIFY2(header->sectionSize(c) < std::max(widest, title) + 120, qPrintable(QString::number(header->sectionSize(c))));
        }
    }

    void sortByTwoColumns()
    {
        TGuiMessenger messenger;
        TDMTv dm(optionsFor(m_home->path()));
        dm.StoreTypeWork(TTypeWork::twDB);
        TLists lists;
        TLStrItem &item = lists.Need(QStringLiteral("searchfromservice"));
        fillResult(item);
        // A snapshot of the table's bytes to show that sorting leaves the table itself untouched.
        const QByteArray before = item.MemTable().SaveToBytes();
        Host host(dm, item);
        // Row 3 is id 14 before the sort.
        host.view.setCurrentIndex(host.view.model()->index(3, 2));
        {
        // Sorts by status name, then by sum, both descending.
        ModalDriver driver([](QWidget *dialog, const ModalDriver::Seen &seen) -> QString {
            if (seen.objectName != u"FrmSelSortCols")
                return QStringLiteral("OK");
            itemTitled(dialog, "LstAll", QStringLiteral("Статус заявления"));
            click(dialog, "BtnAdd");
            itemTitled(dialog, "LstAll", QStringLiteral("Итоговые суммы НДС"));
            click(dialog, "BtnAdd");
            QTest::mouseClick(dialog->findChild<QRadioButton *>(QStringLiteral("RbDesc")), Qt::LeftButton);
            return QStringLiteral("BtnOk");
        });
        host.controller->sortColsAction()->trigger();
        QCOMPARE(driver.seen.size(), 1);
        // Status names descending, then the sums as numbers, descending.
        QCOMPARE(host.column("ID"), (QStringList{"14", "15", "12", "13", "11"}));
        // The current index followed id 14 from row 3 to row 0.
        QCOMPARE(host.view.currentIndex().row(), 0);
        // The table itself keeps its order and values.
        QCOMPARE(item.MemTable().SaveToBytes(), before);
        // Keys are "SortFields" and "SortAsc" followed by the grid name; "0" stands for
        // descending.
        QCOMPARE(dm.settings().value(QStringLiteral("TFrmSearch/SortFieldsSearchRB")).toString(),
                 QStringLiteral("STATUS_NAME;P2_NDS_TOTAL_SUM"));
        QCOMPARE(dm.settings().value(QStringLiteral("TFrmSearch/SortAscSearchRB")).toString(), QStringLiteral("0"));
        }
        {
            // The list opened again keeps the sort.
            Host second(dm, item);
            QCOMPARE(second.column("ID"), (QStringList{"14", "15", "12", "13", "11"}));
        }

        // Opened again it shows the sort in force; an empty list gives the table order back.
        QStringList sortedTitles;
        bool descending = false;
        // The sorted titles and the direction are captured by reference for checking after the
        // dialog closes.
        ModalDriver again([&](QWidget *dialog, const ModalDriver::Seen &seen) -> QString {
            if (seen.objectName != u"FrmSelSortCols")
                return QStringLiteral("OK");
            auto *sorted = dialog->findChild<QListWidget *>(QStringLiteral("LstSort"));
            for (int i = 0; i < sorted->count(); ++i)
                sortedTitles << sorted->item(i)->text();
            descending = dialog->findChild<QRadioButton *>(QStringLiteral("RbDesc"))->isChecked();
            // Emptying the sort list gives back the table's own order, 11 to 15.
            click(dialog, "BtnRemoveAll");
            return QStringLiteral("BtnOk");
        });
        host.controller->sortColsAction()->trigger();
        QCOMPARE(again.seen.size(), 1);
        QCOMPARE(sortedTitles, (QStringList{"Статус заявления", "Итоговые суммы НДС"}));
        QVERIFY(descending);
        QCOMPARE(host.column("ID"), (QStringList{"11", "12", "13", "14", "15"}));

        // A title click sorts by that column; a second one reverses.
        const int sums = host.controller->proxy()->sourceColumnOf("P2_NDS_TOTAL_SUM");
        // The title's rectangle is computed in header viewport coordinates, where the click is
        // sent.
        const QRect title(host.view.horizontalHeader()->sectionViewportPosition(sums), 0,
                          host.view.horizontalHeader()->sectionSize(sums), host.view.horizontalHeader()->height());
        QTest::mouseClick(host.view.horizontalHeader()->viewport(), Qt::LeftButton, {}, title.center());
        // Ascending sums as numbers: -5.25 (14), 9.10 (12), 100.00 (15), 1 234.50 (11), 10 000.00
        // (13).
        QCOMPARE(host.column("ID"), (QStringList{"14", "12", "15", "11", "13"}));
        QTest::mouseClick(host.view.horizontalHeader()->viewport(), Qt::LeftButton, {}, title.center());
        QCOMPARE(host.column("ID"), (QStringList{"13", "11", "15", "12", "14"}));
    }

    void coloursByStatus()
    {
        TGuiMessenger messenger;
        TDMTv dm(optionsFor(m_home->path()));
        dm.StoreTypeWork(TTypeWork::twDB);
        // Status 1 red rows, status 2 bold blue font; the uncommon rate in green.
        dm.writeString(QStringLiteral("TFrmOpt"), QStringLiteral("Status_1_ColorRow"), QString::number(0x0000FF));
        dm.writeString(QStringLiteral("TFrmOpt"), QStringLiteral("Status_1_ColorFont"), QString::number(0xFFFFFF));
        dm.writeString(QStringLiteral("TFrmOpt"), QStringLiteral("Status_1_fsBold"), QStringLiteral("0"));
        dm.writeString(QStringLiteral("TFrmOpt"), QStringLiteral("Status_2_ColorRow"), QString::number(0xFFFFFF));
        dm.writeString(QStringLiteral("TFrmOpt"), QStringLiteral("Status_2_ColorFont"), QString::number(0xFF0000));
        dm.writeString(QStringLiteral("TFrmOpt"), QStringLiteral("Status_2_fsBold"), QStringLiteral("1"));
        TLists lists;
        TLStrItem &item = lists.Need(QStringLiteral("searchfromservice"));
        fillResult(item);
        Host host(dm, item);
        // The user's colours on the service win over the file.
        TRowColors service;
        service.set(QStringLiteral("UNCOMMON_NDS_RATE"), {0x00FF00, 0x000000, false});
        // The service rule for the uncommon rate is applied over the status colours from the
        // settings.
        host.controller->loadRowColors(TRowColorRule::SearchList, service);
        QAbstractItemModel *m = host.view.model();
        // Column 2 is STATUS_NAME.
        auto background = [&](int row) { return m->index(row, 2).data(Qt::BackgroundRole).value<QColor>(); };
        auto foreground = [&](int row) { return m->index(row, 2).data(Qt::ForegroundRole).value<QColor>(); };
        QCOMPARE(background(0), QColor(Qt::red));
        QCOMPARE(foreground(0), QColor(Qt::white));
        QCOMPARE(background(1), QColor(Qt::white));
        QCOMPARE(foreground(1), QColor(Qt::blue));
        QVERIFY(m->index(1, 2).data(Qt::FontRole).value<QFont>().bold());
        QCOMPARE(background(2), QColor(Qt::green)); // status 1, but uncommon rates first
        QCOMPARE(background(3), QColor(Qt::white)); // status 4 has no item: white and black
        QCOMPARE(foreground(3), QColor(Qt::black));

        // What the view paints: a pixel near the left edge of a cell of each row.
        host.view.clearSelection();
        host.view.setCurrentIndex({});
        // Gives the view time to repaint before the grab.
        QTest::qWait(50);
        const QImage shot = host.view.viewport()->grab().toImage();
        auto painted = [&](int row) {
            // The registration number column is sampled, two pixels inside the cell's right
            // border.
            const QRect cell = host.view.visualRect(m->index(row, host.controller->proxy()->sourceColumnOf("P2_REG_NUM")));
            return QColor(shot.pixel(cell.right() - 2, cell.center().y()));
        };
        QCOMPARE(painted(0), QColor(Qt::red));
        QCOMPARE(painted(2), QColor(Qt::green));
        QCOMPARE(painted(3), QColor(Qt::white));

        // Colours follow the rows when they are sorted.
        host.controller->setGridSort({{"ID"}, false}, false);
        QCOMPARE(background(4), QColor(Qt::red));   // id 11, status 1
        QCOMPARE(background(2), QColor(Qt::green)); // id 13
    }

    void exportsFromTheMenu()
    {
        TGuiMessenger messenger;
        TDMTv dm(optionsFor(m_home->path()));
        dm.StoreTypeWork(TTypeWork::twDB);
        TLists lists;
        TLStrItem &item = lists.Need(QStringLiteral("searchfromservice"));
        fillResult(item);
        const QByteArray before = item.MemTable().SaveToBytes();
        Host host(dm, item);
        // Sorted by id descending, so the first data line is id 15.
        host.controller->setGridSort({{"ID"}, false}, false);

        ModalDriver driver([](QWidget *, const ModalDriver::Seen &) { return QStringLiteral("OK"); });
        host.controller->exportCsvAction()->trigger();
        QTRY_COMPARE(driver.seen.size(), 1);
        // In "Экспорт" of the home folder, not among the reference books of the work folder.
        const QString exportFolder = QDir(m_home->path()).filePath(QStringLiteral("Экспорт"));
        const QString csvPath = QDir(exportFolder).filePath(QStringLiteral("SrchGrd.csv"));
        // An information box naming the file ("\r\n" shows as one line break).
        QCOMPARE(driver.seen.first().title, QStringLiteral("Информация"));
        QCOMPARE(driver.seen.first().text, QStringLiteral("Экспортировано в файл: \n") + QDir::toNativeSeparators(csvPath));
        QFile csv(csvPath);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        // The first three bytes before the header are skipped; lines end in "\r\n" and each field
        // ends with ";".
        const QStringList lines = QString::fromUtf8(csv.readAll().mid(3)).split(QStringLiteral("\r\n"));
        // The shown columns in their order, the rows as sorted.
        QCOMPARE(lines.at(0), QStringLiteral("\"Статус заявления\";\"Дата заявления\";\"Наименование покупателя\";"
                                             "\"Регистрационный номер\";\"Итоговые суммы НДС\";"));
        QCOMPARE(lines.at(1), QStringLiteral("\"Принято\";\"02.02.2020\";\"Эпсилон\";\" 0000043\";\"100.00\";"));

        // Excel goes to the private temporary folder under a name starting "SrchGrd", not to the
        // export folder.
        const QString xlsx = host.controller->exportGrid(TExportFormat::Excel);
        QCOMPARE(QFileInfo(xlsx).absolutePath(), QFileInfo(privateTempFolder()).absoluteFilePath());
        QVERIFY(QFileInfo(xlsx).fileName().startsWith(QStringLiteral("SrchGrd")));
        QVERIFY(QFileInfo(xlsx).size() > 0);
        QFile::remove(xlsx);
        driver.seen.clear();
        // Word goes to the export folder as SrchGrd.rtf and is announced by a box.
        const QString rtf = host.controller->exportGrid(TExportFormat::Word);
        QCOMPARE(rtf, QDir(exportFolder).filePath(QStringLiteral("SrchGrd.rtf")));
        QTRY_COMPARE(driver.seen.size(), 1);
        QCOMPARE(driver.seen.first().text, QStringLiteral("Экспортировано в файл: \n") + QDir::toNativeSeparators(rtf));
        // A second export is a second file; the first stays as it was.
        const QByteArray firstCsv = [&] { QFile f(csvPath); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        host.controller->setGridSort({{"ID"}, true}, false);
        // A second CSV takes the next free name, SrchGrd1.csv, and the first file keeps its bytes.
        QCOMPARE(host.controller->exportGrid(TExportFormat::Csv), QDir(exportFolder).filePath(QStringLiteral("SrchGrd1.csv")));
        QFile again(csvPath);
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), firstCsv);
        // Nothing is written into the home folder itself.
        QVERIFY(QDir(m_home->path()).entryList({QStringLiteral("*.csv"), QStringLiteral("*.rtf")}, QDir::Files).isEmpty());
        // The grid's table: unchanged, no record marked as edited.
        QCOMPARE(item.MemTable().SaveToBytes(), before);
        // The table's bytes are the same and it stays in Browse state.
        QCOMPARE(item.MemTable().state(), TMemTable::State::Browse);
    }

    void failedAndEmptyExportsAreReported()
    {
        TGuiMessenger messenger;
        ModalDriver driver([](QWidget *, const ModalDriver::Seen &) { return QStringLiteral("OK"); });
        TDMTv dm(optionsFor(m_home->path()));
        dm.StoreTypeWork(TTypeWork::twDB);
        TLists lists;
        TLStrItem &item = lists.Need(QStringLiteral("searchfromservice"));
        fillResult(item);
        Host host(dm, item);
        // The export folder cannot be made: a file stands where it should be.
        QFile blocker(QDir(m_home->path()).filePath(QStringLiteral("Экспорт")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(host.controller->exportGrid(TExportFormat::Word).isEmpty());
        QTRY_VERIFY(!driver.seen.isEmpty());
        // Other boxes may come too, so any one of them must be the error for Word.
        QTRY_VERIFY(std::any_of(driver.seen.cbegin(), driver.seen.cend(), [](const ModalDriver::Seen &s) {
            return s.title == u"Ошибка" && s.text.startsWith(QStringLiteral("Ошибка экспорта в Word.\nПапка для сохранения файла недоступна"));
        }));
        driver.seen.clear();
        // An empty table makes the Excel export return empty and show a single box.
        item.MemTable().EmptyTable();
        QVERIFY(host.controller->exportGrid(TExportFormat::Excel).isEmpty());
        QTRY_COMPARE(driver.seen.size(), 1);
        QCOMPARE(driver.seen.first().text, QStringLiteral("Таблица не содержит данных."));
    }

private:
    // Replaced in init, so each test has a fresh home folder.
    std::unique_ptr<QTemporaryDir> m_home;
};

QTEST_MAIN(TestGridWindows)
#include "test_grid_windows.moc"
