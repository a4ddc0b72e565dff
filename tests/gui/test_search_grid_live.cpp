// The search list's grid in the main window against a real velaris-server:
// layouts that survive an empty search and the other search kind, sums in the
// chosen roubles, exports into new files, titles that fit, and colours saved
// in the settings window reaching the open list.
#include "ModalDriver.h"
#include "ServerProcess.h"
#include "app/ListColorFrame.h"
#include "app/Workstation.h"
#include "base/DataModule.h"
#include "controls/GuiMessenger.h"
#include "controls/RadioGroup.h"
#include "document/MemTable.h"
#include "grid/GridRoutines.h"
#include "grid/GridSettings.h"
#include "grid/GridView.h"
#include "search/SearchWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStyle>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace velaris;
using namespace velaris::gui;

namespace {

// Signs in with the credentials of the moment, records every message box and
// lets a test handle the settings window and the sums box.
struct Dialogs {
    // The credentials typed into the sign-in window. The driver reads them only at the moment that
    // window opens, so signIn stores them before the workstation starts.
    QString user;
    QString password;
    // Gives a test the settings window while it is open. The test fills it in and returns the
    // object name of the button to press. While this is unset the window is cancelled. A test that
    // sets it must unset it afterwards, because its lambda can capture locals of that test.
    std::function<QString(QWidget *dialog)> optionsWindow;
    // Whether the text label of the last message box used a fixed-pitch font, read through the
    // standard QMessageBox label. A test clears it before the box it cares about, so an earlier
    // box cannot answer for it.
    bool lastBoxFixedPitch = false;
    // Runs for each modal dialog while it is still open, and returns the name of the button the
    // driver presses. The settings window goes to optionsWindow. The sign-in window gets the
    // current user and password. Every other window is treated as a message box: it is confirmed
    // with OK, and its font is noted.
    ModalDriver driver{[this](QWidget *dialog, const ModalDriver::Seen &) -> QString {
        if (dialog->objectName() == QLatin1String("FrmOpt"))
            return optionsWindow ? optionsWindow(dialog) : QStringLiteral("BtnCancel");
        // Every window except sign-in and settings counts as a message box. If it has the standard
        // label, its font is sampled before the box is confirmed.
        if (dialog->objectName() != QLatin1String("FrmLogin")) {
            if (auto *label = dialog->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
                lastBoxFixedPitch = QFontInfo(label->font()).fixedPitch();
            return QStringLiteral("OK");
        }
        // The fields get the user and password that signIn set last, so each new session signs in
        // as its own user.
        dialog->findChild<QLineEdit *>(QStringLiteral("EdUserName"))->setText(user);
        dialog->findChild<QLineEdit *>(QStringLiteral("EdPassword"))->setText(password);
        return QStringLiteral("BtnOk");
    }};
    // The message boxes shown since the last call.
    QList<ModalDriver::Seen> take()
    {
        // Drops the sign-in and settings windows from the result but clears the whole record. A
        // second call therefore returns only the boxes shown after the first call.
        QList<ModalDriver::Seen> out;
        for (const ModalDriver::Seen &s : driver.seen)
            if (s.objectName != QLatin1String("FrmLogin") && s.objectName != QLatin1String("FrmOpt"))
                out << s;
        driver.seen.clear();
        return out;
    }
    QStringList texts()
    {
        // Keeps only the texts from take() for comparisons that ignore titles. Like take(), it
        // empties the record.
        QStringList out;
        for (const ModalDriver::Seen &s : take())
            out << s.text;
        return out;
    }
};

struct Session {
    // Members are destroyed in reverse order. The workstation goes before the data module it was
    // built on, and the home folder goes last. The home folder is shared so that a later signIn
    // can reuse it as the same computer.
    std::shared_ptr<QTemporaryDir> home;
    std::unique_ptr<TDMTv> dm;
    std::unique_ptr<TWorkstation> ws;
    // The main search window that the workstation created during start-up.
    TFrmSearch *frm() const { return ws->FrmSearch(); }
};

// A home folder given again is the next start of the program on that computer.
std::unique_ptr<Session> signIn(const velaris::test::ServerProcess &server, Dialogs &dialogs, const QString &user,
                                std::shared_ptr<QTemporaryDir> home = {})
{
    // Starts one workstation against the running server and returns it signed in and with its
    // start-up boxes cleared. Returns null if start-up fails.
    auto s = std::make_unique<Session>();
    // A home folder passed in is reused as it is. Whatever an earlier session saved there is read
    // again by this one.
    s->home = home ? home : std::make_shared<QTemporaryDir>();
    {
        // The settings file is written inside its own block. QSettings then flushes it when it
        // goes out of scope, before the data module reads the home folder. It selects service
        // mode, points at the server and its WSDL address, and clears the update flag.
        QSettings ini(s->home->filePath(QStringLiteral("velaris.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("DMTv/TypeWork"), QStringLiteral("Service"));
        ini.setValue(QStringLiteral("DMTv/DefUrl"), server.url());
        ini.setValue(QStringLiteral("DMTv/DefWsdl"), server.url() + QStringLiteral("?wsdl"));
        ini.setValue(QStringLiteral("DMTv/NeedUpdate"), 0);
    }
    // These must be set before InitWork, because the sign-in window appears while InitWork runs.
    dialogs.user = user;
    dialogs.password = server.password(user);
    TDMTv::Options o;
    o.homeFolder = s->home->path();
    o.libraryFolder = QStringLiteral(VELARIS_LIB_DIR);
    s->dm = std::make_unique<TDMTv>(o);
    s->ws = std::make_unique<TWorkstation>(*s->dm);
    // A failed start returns null, and each caller checks that with QVERIFY.
    if (!s->ws->InitWork())
        return nullptr;
    s->ws->finishStart(true);
    // Drops the message boxes raised during start-up, so the caller's first take() sees only its
    // own.
    dialogs.take();
    return s;
}

// Fills the document number in the criteria panel and presses the search button. With the default
// empty number this also clears a number left by an earlier call. A bare search(f) therefore runs
// over everything the rest of the panel allows.
void search(TFrmSearch *f, const QString &documentNumber = {})
{
    f->PnlCriteria()->findChild<QLineEdit *>(QStringLiteral("DOCUMENT_NUMBER"))->setText(documentNumber);
    QTest::mouseClick(f->findChild<QPushButton *>(QStringLiteral("BtnSearch")), Qt::LeftButton);
}

QStringList visibleTitles(QTableView *grid)
{
    QStringList out;
    QHeaderView *h = grid->horizontalHeader();
    // Walks the visual positions and maps each one to its logical section. The titles come out in
    // the order the user sees after any column moves, and hidden sections are skipped.
    for (int v = 0; v < h->count(); ++v) {
        const int logical = h->logicalIndex(v);
        if (!h->isSectionHidden(logical))
            out << grid->model()->headerData(logical, Qt::Horizontal).toString();
    }
    return out;
}

QStringList shippedTitles(TDMTv &dm, const QString &layout)
{
    QStringList out;
    // The column names of a layout as shipped. These are the expected titles for a user with no
    // saved layout of that kind.
    for (const TGridColumn &c : TGridSettings::Of(dm).ShippedShownColumns(layout))
        out << c.colName;
    return out;
}

// Turns a sum shown with blanks or no-break spaces as thousand separators into whole cents. Text
// that is no number gives -1. For example "1 234.56" becomes "1234.56" and then 123456; qRound64
// absorbs the binary error of multiplying by 100.
qint64 cents(QString text)
{
    text.remove(u' ').remove(QChar(0xA0));
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok ? qRound64(v * 100) : -1;
}

// Adds up one field's cents over every row in view order. The result is what a sums box should
// show for that column.
qint64 columnCents(TMemTable *t, const QString &field)
{
    const int f = t->FieldIndex(field);
    qint64 sum = 0;
    for (int r = 0; r < t->RecordCount(); ++r)
        sum += cents(t->CellByView(r, f));
    return sum;
}

// The figure of a line of the sums box: what follows the caption.
QString figureOf(const QString &message, const QString &caption)
{
    // Returns the trimmed text after the first line that starts with the caption. If no line does,
    // it returns an empty string, which cents turns into -1.
    for (const QString &line : message.split(u'\n'))
        if (line.startsWith(caption))
            return line.mid(caption.size()).trimmed();
    return {};
}

// Titles of columns that the shipped republic layout must not show.
const QStringList kTechnical{QStringLiteral("Идентификатор"), QStringLiteral("Код статуса"),
                             QStringLiteral("Заявление (строка ответа)")};

} // namespace

class TestSearchGridLive : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Exports write their files without opening them in another program, so the run needs no
        // desktop session.
        TGridController::setOpenExportedFiles(false);
        // The whole run fails early if the server with its demo data cannot be started.
        QVERIFY(m_server.start({QStringLiteral("--seed-demo"), QStringLiteral("600")}));
    }

    void emptySearchLeavesTheLayoutToTheNextUser()
    {
        // One home folder for both users, so the second start reads whatever the first one saved
        // when its window closed.
        auto home = std::make_shared<QTemporaryDir>();
        {
            // The first session lives in an inner block. It is closed and destroyed, saving its
            // state into the shared home, before the second user signs in.
            std::unique_ptr<Session> s = signIn(m_server, m_dialogs, QStringLiteral("inspector"), home);
            QVERIFY(s);
            search(s->frm(), QStringLiteral("нет такого"));
            QCOMPARE(m_dialogs.texts().size(), 1); // "заявлений не найдено"
            QCOMPARE(GridRecordCount(s->frm()->SrchGrd()), 0);
            // Closing must succeed. The boxes it raises are dropped on the next line so the second
            // sign-in starts with an empty record.
            QVERIFY(s->frm()->close());
            m_dialogs.take();
        }
        // A different user on the same home folder must get the shipped layout, not one left
        // broken by the empty result.
        std::unique_ptr<Session> next = signIn(m_server, m_dialogs, QStringLiteral("chief"), home);
        QVERIFY(next);
        TFrmSearch *f = next->frm();
        search(f);
        QVERIFY(GridRecordCount(f->SrchGrd()) > 0);
        const QStringList rb = visibleTitles(f->SrchGrd());
        // The expected titles come from the shipped settings for the republic layout, so a change
        // to those settings moves this expectation with it.
        QCOMPARE(rb, shippedTitles(*next->dm, QStringLiteral("SearchRB")));
        for (const QString &t : kTechnical)
            QVERIFY2(!rb.contains(t), qPrintable(t));

        // Each search kind keeps its own layout, an empty search of the other kind between them.
        f->findChild<QAction *>(QStringLiteral("SearchTSA"))->trigger();
        // An empty search of the union kind. Its "not found" box is discarded so it cannot count
        // against what follows.
        search(f, QStringLiteral("нет такого"));
        m_dialogs.take();
        f->findChild<QAction *>(QStringLiteral("SearchRBA"))->trigger();
        search(f);
        // The republic layout is unchanged after the empty union search in between.
        QCOMPARE(visibleTitles(f->SrchGrd()), rb);
        f->findChild<QAction *>(QStringLiteral("SearchTSA"))->trigger();
        search(f);
        QVERIFY(GridRecordCount(f->SrchGrd()) > 0);
        // The union kind, once it has rows, shows its own shipped layout and not the republic one.
        QCOMPARE(visibleTitles(f->SrchGrd()), shippedTitles(*next->dm, QStringLiteral("SearchTS")));
        f->findChild<QAction *>(QStringLiteral("SearchRBA"))->trigger();
        QVERIFY(f->close());
        m_dialogs.take();
    }

    void sumsInTheChosenRoubles_data()
    {
        // The currency index chosen in the window, and the word for the roubles that the sums box
        // must then name.
        QTest::addColumn<int>("currency");
        QTest::addColumn<QString>("roubles");
        QTest::newRow("non-denominated") << 1 << QStringLiteral("неденоминированных");
        QTest::newRow("denominated") << 2 << QStringLiteral("деноминированных");
    }

    void sumsInTheChosenRoubles()
    {
        QFETCH(int, currency);
        QFETCH(QString, roubles);
        // The session is shared with later tests and signed in by whichever needs it first, so
        // each test still runs on its own.
        if (!m_s) {
            m_s = signIn(m_server, m_dialogs, QStringLiteral("inspector"));
            QVERIFY(m_s);
        }
        TFrmSearch *f = m_s->frm();
        // Index 1 or 2 of the currency choice, as the data rows give it. The search below is then
        // run in those roubles.
        f->CurrencyChoice()->setItemIndex(currency);
        search(f);
        // A search that finds rows shows no box; any box here would be an error or a "not found"
        // message.
        QCOMPARE(m_dialogs.texts(), QStringList());
        TMemTable *t = f->ResultTable();
        QVERIFY(t && t->RecordCount() > 20);
        // Cleared first, so only the sums box below can set it.
        m_dialogs.lastBoxFixedPitch = false;
        QTest::mouseClick(f->findChild<QPushButton *>(QStringLiteral("BtnSum")), Qt::LeftButton);
        const QList<ModalDriver::Seen> boxes = m_dialogs.take();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().title, QStringLiteral("Информация"));
        const QString text = boxes.first().text;
        const QStringList lines = text.split(u'\n');
        // The first line of the box names the roubles chosen, so the sums match the currency of
        // the list.
        QCOMPARE(lines.first(), QStringLiteral("Итоговые суммы в %1 рублях по данным критериям поиска: ").arg(roubles));
        // The same roubles as the list shows.
        QCOMPARE(cents(figureOf(text, QStringLiteral("Общая налоговая база НДС:"))), columnCents(t, QStringLiteral("P2_NDS_BASE_SUM")));
        QCOMPARE(cents(figureOf(text, QStringLiteral("Общая итоговая сумма НДС:"))), columnCents(t, QStringLiteral("P2_NDS_TOTAL_SUM")));
        QCOMPARE(cents(figureOf(text, QStringLiteral("Общая итоговая сумма акцизов:"))),
                 columnCents(t, QStringLiteral("P2_EXCISE_TOTAL_SUM")));
        // Thousands grouped with blanks; the figures right-aligned under each other in a fixed-pitch font.
        static const QRegularExpression grouped(QStringLiteral("^-?\\d{1,3}( \\d{3})*\\.\\d\\d$"));
        // Takes the figure at the end of a line after whitespace. In " base:    1 234.56" it
        // captures "1 234.56".
        static const QRegularExpression figureAtEnd(QStringLiteral("\\s(-?\\d{1,3}( \\d{3})*\\.\\d\\d)$"));
        // lineLength stays -1 until the first figure line sets it. Every later figure line must
        // match it, which in a fixed-pitch font means the figures end in one column.
        int figures = 0, thousands = 0, lineLength = -1;
        for (const QString &line : lines.mid(1)) {
            const QRegularExpressionMatch m = figureAtEnd.match(line);
            // The only line allowed without a trailing figure is the subheading of the breakdown.
            if (!m.hasMatch()) {
                QCOMPARE(line.trimmed(), QStringLiteral("В том числе:"));
                continue;
            }
            // Each captured figure must group its thousands with single blanks: "12 345.67"
            // passes, "12345.67" does not.
            QVERIFY2(grouped.match(m.captured(1)).hasMatch(), qPrintable(line));
            thousands += m.captured(1).contains(u' ') ? 1 : 0;
            if (lineLength < 0)
                lineLength = int(line.size());
            QCOMPARE(int(line.size()), lineLength);
            ++figures;
        }
        // The box holds eight figure lines: the totals and their breakdown.
        QCOMPARE(figures, 8);
        // At least one figure must reach a thousand, so the grouping was really exercised.
        QVERIFY(thousands > 0);
        // The label of the sums box must be in a fixed-pitch font, otherwise equal line lengths
        // would not line the figures up.
        QVERIFY(m_dialogs.lastBoxFixedPitch);
    }

    void twoExportsGiveTwoFiles()
    {
        if (!m_s) {
            m_s = signIn(m_server, m_dialogs, QStringLiteral("inspector"));
            QVERIFY(m_s);
        }
        TFrmSearch *f = m_s->frm();
        search(f);
        // Drops any box from the search so that the next take() holds only the export boxes.
        m_dialogs.take();
        // Exports through the menu land in an export folder under the home folder.
        const QString folder = QDir(m_s->home->path()).filePath(QStringLiteral("Экспорт"));
        TGridController *grid = f->GridController();
        // Two exports of each format, in order. The second file of the same name gets "1" before
        // its extension, so nothing is overwritten.
        for (QAction *action : {grid->exportCsvAction(), grid->exportCsvAction(), grid->exportWordAction(),
                                grid->exportWordAction()})
            action->trigger();
        // Expected in trigger order, which is also the order of the four boxes.
        const QStringList expected{"SrchGrd.csv", "SrchGrd1.csv", "SrchGrd.rtf", "SrchGrd1.rtf"};
        const QList<ModalDriver::Seen> boxes = m_dialogs.take();
        QCOMPARE(boxes.size(), 4);
        for (int i = 0; i < 4; ++i) {
            const QString path = QDir(folder).filePath(expected.at(i));
            QVERIFY2(QFileInfo(path).size() > 0, qPrintable(path));
            QCOMPARE(boxes.at(i).title, QStringLiteral("Информация"));
            // Each box names the file with native separators, after a fixed first line.
            QCOMPARE(boxes.at(i).text, QStringLiteral("Экспортировано в файл: \n") + QDir::toNativeSeparators(path));
        }
        // Nothing of the grid's name may be left in the work folder.
        QVERIFY(QDir(m_s->dm->GetWorkPath()).entryList({QStringLiteral("SrchGrd*")}, QDir::Files).isEmpty());
        // An export run directly returns its path. Two runs must give two different existing
        // files, which are removed so the home does not grow.
        const QString first = grid->exportGrid(TExportFormat::Excel);
        const QString second = grid->exportGrid(TExportFormat::Excel);
        QVERIFY(!first.isEmpty() && first != second);
        QVERIFY(QFileInfo::exists(first) && QFileInfo::exists(second));
        QFile::remove(first);
        QFile::remove(second);
    }

    void titlesFitAtTheDefaultFont()
    {
        if (!m_s) {
            m_s = signIn(m_server, m_dialogs, QStringLiteral("inspector"));
            QVERIFY(m_s);
        }
        TFrmSearch *f = m_s->frm();
        // Both search kinds, each switched to and searched, so both layouts are measured.
        for (int kind : {int(skTS), int(skRB)}) {
            f->findChild<QAction *>(kind == skTS ? QStringLiteral("SearchTSA") : QStringLiteral("SearchRBA"))->trigger();
            search(f);
            QTableView *view = f->SrchGrd();
            QHeaderView *header = view->horizontalHeader();
            // The style's header margin is the unit for the room around a title.
            const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
            auto checkAll = [&](const char *when) {
                int checked = 0;
                for (int logical = 0; logical < header->count(); ++logical) {
                    if (header->isSectionHidden(logical))
                        continue;
                    // The header's own font, made bold, so each title is measured at the width it
                    // takes when drawn bold.
                    QFont font = header->model()->headerData(logical, Qt::Horizontal, Qt::FontRole).value<QFont>();
                    font.setBold(true);
                    const QString title = header->model()->headerData(logical, Qt::Horizontal).toString();
                    // The text, its margins and the sort arrow's room (as tall as the header's text).
                    const QFontMetrics fm(font);
                    // Title width plus three margins plus a square as wide as the font is tall for
                    // the sort arrow. A 100 px title with a 4 px margin and a 16 px font height
                    // needs 128 px.
                    const int need = fm.horizontalAdvance(title) + 3 * margin + fm.height();
                    QVERIFY2(header->sectionSize(logical) >= need,
                             qPrintable(QStringLiteral("%1 (%2): %3 < %4").arg(title, QLatin1String(when)).arg(header->sectionSize(logical)).arg(need)));
                    // The header must also be tall enough for one line of the measured font.
                    QVERIFY2(header->height() >= fm.height(), qPrintable(title));
                    ++checked;
                }
                // At least ten shown columns must be checked, so a layout that shows almost
                // nothing cannot pass.
                QVERIFY(checked >= 10);
            };
            checkAll("as laid out");
            // The sort arrow of a title click takes no room from the title.
            Q_EMIT header->sectionClicked(header->logicalIndex(1));
            QVERIFY(header->isSortIndicatorShown());
            checkAll("sorted");
        }
    }

    void coloursReachTheOpenList()
    {
        if (!m_s) {
            m_s = signIn(m_server, m_dialogs, QStringLiteral("inspector"));
            QVERIFY(m_s);
        }
        TFrmSearch *f = m_s->frm();
        search(f);
        TMemTable *t = f->ResultTable();
        // The model's columns are addressed by the result table's field indices.
        QAbstractItemModel *m = f->SrchGrd()->model();
        const int status = t->FieldIndex(QStringLiteral("STATUS"));
        const int uncommon = t->FieldIndex(QStringLiteral("UNCOMMON_NDS_RATE_ITEMS"));
        const int name = t->FieldIndex(QStringLiteral("P1_02_BUYER_NAME"));
        int row = -1;
        // A row of status 1 with no items at uncommon rates, so only the status colour applies to
        // it; the uncommon-rate colour would win otherwise.
        for (int r = 0; r < m->rowCount() && row < 0; ++r)
            if (m->index(r, status).data().toString() == u"1" && m->index(r, uncommon).data().toString().toInt() == 0)
                row = r;
        QVERIFY(row >= 0);
        QStringList frameTexts;
        // Fills in the status 1 frame of the settings window and saves. The labels it meets are
        // kept so their captions can be checked afterwards.
        m_dialogs.optionsWindow = [&frameTexts](QWidget *dialog) {
            auto *frame = dialog->findChild<TFrmColorsStatuses *>(QStringLiteral("Status_1"));
            // Without the frame the window is cancelled. frameTexts stays empty, and the check
            // below fails and prints it.
            if (!frame)
                return QStringLiteral("BtnCancel");
            for (QLabel *l : frame->findChildren<QLabel *>())
                frameTexts << l->text();
            frameTexts << frame->findChild<QCheckBox *>(QStringLiteral("Status_1_fsBold"))->text();
            // Colours are stored as BBGGRR, so 0x00FF00 is green and 0x0000FF is red; the checks
            // below expect QColor(0, 255, 0) and QColor(255, 0, 0).
            frame->setRowColor(0x00FF00);  // green, as BBGGRR
            frame->setFontColor(0x0000FF); // red
            frame->findChild<QCheckBox *>(QStringLiteral("Status_1_fsBold"))->setChecked(true);
            return QStringLiteral("BtnSave");
        };
        // Opening the settings from the search window runs the handler above while the window is
        // modal.
        f->OptionsA()->trigger();
        // Unset at once, because the handler refers to frameTexts on this test's stack.
        m_dialogs.optionsWindow = nullptr;
        QVERIFY2(frameTexts.contains(QStringLiteral("Цвет строки:")), qPrintable(frameTexts.join(u'|')));
        QVERIFY(frameTexts.contains(QStringLiteral("Цвет шрифта:")));
        QVERIFY(frameTexts.contains(QStringLiteral("полужирный")));
        // At least one label must look like a status caption: two leading blanks, a colon at the
        // end and more than four characters.
        QVERIFY2(std::any_of(frameTexts.cbegin(), frameTexts.cend(),
                             [](const QString &s) { return s.startsWith(QLatin1String("  ")) && s.endsWith(u':') && s.size() > 4; }),
                 qPrintable(frameTexts.join(u'|')));
        // The open list, at once: no new search, no restart.
        const QModelIndex cell = m->index(row, name);
        // The open list takes the saved colours at once, without a new search or a restart.
        QCOMPARE(cell.data(Qt::BackgroundRole).value<QColor>(), QColor(0, 255, 0));
        QCOMPARE(cell.data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
        QVERIFY(cell.data(Qt::FontRole).value<QFont>().bold());
    }

    // Closes the shared session at the end of the run, while the server is still up.
    void cleanupTestCase() { m_s.reset(); }

private:
    // Constructed before the other members and kept for the whole run.
    TGuiMessenger m_messenger;
    velaris::test::ServerProcess m_server;
    Dialogs m_dialogs;
    // The session shared by tests that need no fresh start. It is created by whichever test needs
    // it first.
    std::unique_ptr<Session> m_s;
};

QTEST_MAIN(TestSearchGridLive)
#include "test_search_grid_live.moc"
