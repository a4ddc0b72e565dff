// Printing from the declaration window on the real workstation against a real
// velaris-server: "Печать" writes a new PDF into the private temporary folder
// and hands it to the viewer (replaced here by a recorder); the view mode of
// a user without function 2 shows the print output inside the window and
// exports the goods rows. The PDFs are read back with poppler's tools.
#include "ModalDriver.h"
#include "ServerProcess.h"
#include "app/Workstation.h"
#include "base/AppHome.h"
#include "base/DataModule.h"
#include "controls/GuiMessenger.h"
#include "declaration/gui/DeclarationWindow.h"
#include "declaration/gui/StringGrid.h"
#include "document/MemTable.h"
#include "grid/GridView.h"
#include "report/PdfOutput.h"
#include "report/gui/PdfPreview.h"
#include "search/SearchWindow.h"

#include <QAction>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPdfDocument>
#include <QPdfView>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace velaris;
using namespace velaris::gui;

namespace {

// Starts the program, waits up to a minute and returns its standard output read as UTF-8; standard
// error is dropped. If the program cannot start or does not end in time, whatever output has
// arrived is returned, which may be empty.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Reads the page count from pdfinfo's "Pages:" line. For example, a line "Pages:          3" gives
// 3. MultilineOption lets ^ match at the start of every line, not only the first. When no such
// line is found, as with an unreadable file or a missing pdfinfo, the result is -1, which fails
// every check of the form ">= 2" or "== 1".
int pageCount(const QString &pdf)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption).match(run("pdfinfo", {pdf}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// simplified() folds line breaks and runs of blanks into single spaces. This lets a phrase that
// pdftotext split across lines still match contains().
QString pdfText(const QString &pdf) { return run("pdftotext", {pdf, "-"}).simplified(); }

// One signed-in workstation with its own home folder. Members are destroyed in reverse order, so
// the workstation goes first, then the data module, and the home folder with its velaris.ini is
// removed last.
struct Session {
    std::unique_ptr<QTemporaryDir> home = std::make_unique<QTemporaryDir>();
    std::unique_ptr<TDMTv> dm;
    std::unique_ptr<TWorkstation> ws;
};

} // namespace

// One server process serves every test here. It is started in initTestCase, and each test signs in
// a new Session against it.
class TestDeclarationPrint : public QObject
{
    Q_OBJECT

    velaris::test::ServerProcess m_server;
    TGuiMessenger m_messenger;
    // Holds the private temporary folder of every test in this class. The PDFs of one test are
    // still there when later tests run, and missingTemplate relies on that.
    QTemporaryDir m_tmp;
    // Filled in by signIn before InitWork, because the login dialog that InitWork may raise is
    // answered from it by m_driver.
    QString m_user;
    QStringList m_boxes;
    // Worker for the declaration window. When it is unset, the window is closed at once through
    // BtnClose.
    std::function<QString(QWidget *)> m_onForm;
    // Answers each modal dialog by its object name. The login dialog gets m_user and that user's
    // password from the server. The declaration window goes to m_onForm. Any other dialog is taken
    // as a message box: its text is recorded and it is answered Yes when it has such a button,
    // else OK.
    ModalDriver m_driver{[this](QWidget *dialog, const ModalDriver::Seen &seen) -> QString {
        if (dialog->objectName() == u"FrmLogin") {
            dialog->findChild<QLineEdit *>(QStringLiteral("EdUserName"))->setText(m_user);
            dialog->findChild<QLineEdit *>(QStringLiteral("EdPassword"))->setText(m_server.password(m_user));
            return QStringLiteral("BtnOk");
        }
        if (dialog->objectName() == u"FormTv")
            return m_onForm ? m_onForm(dialog) : QStringLiteral("BtnClose");
        m_boxes << seen.text;
        return dialog->findChild<QAbstractButton *>(QStringLiteral("Yes")) ? QStringLiteral("Yes") : QStringLiteral("OK");
    }};
    // Paths handed to the PDF opener in the order they were printed.
    QStringList m_opened;

    // Writes an ini for the service mode against the test server, with updates off. It then builds
    // the data module and the workstation. It returns null when InitWork fails, for example when
    // the login is refused.
    std::unique_ptr<Session> signIn(const QString &user, const QString &dataFolder = {})
    {
        auto s = std::make_unique<Session>();
        {
            QSettings ini(s->home->filePath(QStringLiteral("velaris.ini")), QSettings::IniFormat);
            ini.setValue(QStringLiteral("DMTv/TypeWork"), QStringLiteral("Service"));
            ini.setValue(QStringLiteral("DMTv/DefUrl"), m_server.url());
            ini.setValue(QStringLiteral("DMTv/DefWsdl"), m_server.url() + QStringLiteral("?wsdl"));
            ini.setValue(QStringLiteral("DMTv/NeedUpdate"), 0);
        }
        m_user = user;
        TDMTv::Options o;
        o.homeFolder = s->home->path();
        o.libraryFolder = QStringLiteral(VELARIS_LIB_DIR);
        o.dataFolder = dataFolder;
        s->dm = std::make_unique<TDMTv>(o);
        s->ws = std::make_unique<TWorkstation>(*s->dm);
        if (!s->ws->InitWork())
            return nullptr;
        s->ws->finishStart(true);
        return s;
    }

    // Opens the first row of the main list whose status is one of these, through the list's "Редактировать заявление".
    bool openFromList(Session &s, const QStringList &statuses)
    {
        // The window must be shown before Search can fill its grid.
        TFrmSearch *search = s.ws->FrmSearch();
        if (!QTest::qWaitForWindowExposed(search))
            return false;
        search->Search();
        QTableView *grid = search->SrchGrd();
        TMemTable *result = search->ResultTable();
        for (int r = 0; r < grid->model()->rowCount(); ++r) {
            // Each row is made current, and the status is then read from the result table, so the
            // loop relies on the table's current record following the grid. logicalIndex(0) picks
            // the column shown first, even if the columns were moved.
            grid->setCurrentIndex(grid->model()->index(r, grid->horizontalHeader()->logicalIndex(0)));
            // Values are trimmed because the table may pad them.
            if (statuses.contains(result->Value(QStringLiteral("STATUS")).trimmed())) {
                search->findChild<QAction *>(QStringLiteral("EditDeclA"))->trigger();
                return true;
            }
        }
        // No row with one of the statuses, or the list window never appeared.
        return false;
    }

private slots:
    void initTestCase()
    {
        // The private temporary folder lives in a temporary folder of this test alone.
        QVERIFY(m_tmp.isValid());
        // TMPDIR must be set before anything asks for the private temporary folder. The check on
        // the next line confirms the folder followed it.
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
        QVERIFY(privateTempFolder().startsWith(m_tmp.path()));
        // Prints are recorded instead of opened, so no viewer starts during the run.
        report::SetPdfOpener([this](const QString &path) {
            m_opened << path;
            return true;
        });
        // The exported goods workbook is only written, not opened, so viewModeWithoutFunction2 can
        // read it back.
        TGridController::setOpenExportedFiles(false);
        QVERIFY(m_server.start({QStringLiteral("--seed-demo"), QStringLiteral("600")}));
    }

    // The path through all pieces: the list, the window with the service's
    // declaration, "Печать", the report layer, the PDF in the viewer; a second
    // print is a second file.
    void printFromTheWindow()
    {
        auto s = signIn(QStringLiteral("inspector"));
        QVERIFY(s);
        QString number, buyer;
        bool printShown = false, closed = false;
        // The window is worked once its modal loop runs (message boxes it opens are answered then).
        m_onForm = [&](QWidget *w) {
            // Queued with the window as context, so the work runs inside the window's modal loop
            // and is dropped if the window is destroyed first.
            QTimer::singleShot(0, w, [&, w] {
                auto *f = static_cast<TFormTv *>(w);
                number = f->findChild<QLineEdit *>(QStringLiteral("DOCUMENT_NUMBER"))->text();
                buyer = f->findChild<QLineEdit *>(QStringLiteral("P1_BUYER_INN"))->text();
                auto *print = f->findChild<QPushButton *>(QStringLiteral("BtnPrint"));
                printShown = print->isVisible() && print->isEnabled();
                // Two clicks make two prints. The check on file names below shows the second one
                // gets a new name rather than overwriting the first.
                QTest::mouseClick(print, Qt::LeftButton);
                QTest::mouseClick(print, Qt::LeftButton);
                QTest::mouseClick(f->findChild<QPushButton *>(QStringLiteral("BtnClose")), Qt::LeftButton);
                closed = true;
            });
            // The queued code closes the window itself through BtnClose, so this answer names no
            // button.
            return QString();
        };
        m_opened.clear();
        m_boxes.clear();
        QVERIFY(openFromList(*s, {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("4")}));
        // Polls until the queued code has finished and closed the window, or until QTRY's timeout
        // runs out.
        QTRY_VERIFY(closed);
        m_onForm = nullptr;
        // The list is copied before the checks, since later tests clear m_opened.
        const QStringList printed = m_opened;
        QVERIFY(printShown);
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join(u'\n')));
        QCOMPARE(printed.size(), 2);
        // The first print is doc.pdf and the second doc1.pdf.
        QCOMPARE(QFileInfo(printed.at(0)).fileName(), QStringLiteral("doc.pdf"));
        QCOMPARE(QFileInfo(printed.at(1)).fileName(), QStringLiteral("doc1.pdf"));
        // scripts/screenshot-print.sh keeps the first print to look at.
        const QString keep = qEnvironmentVariable("VELARIS_SCREENSHOT_DIR");
        if (!keep.isEmpty()) {
            QFile::remove(QDir(keep).filePath(QStringLiteral("declaration.pdf")));
            QVERIFY(QFile::copy(printed.at(0), QDir(keep).filePath(QStringLiteral("declaration.pdf"))));
        }
        for (const QString &path : printed) {
            QCOMPARE(QFileInfo(path).absolutePath(), privateTempFolder());
            QVERIFY(pageCount(path) >= 2);
            const QString text = pdfText(path);
            // buyer holds the text of P1_BUYER_INN, as read from the window.
            QVERIFY2(text.contains(number) && text.contains(buyer), qPrintable(text.left(400)));
            QVERIFY(text.contains(QStringLiteral("Раздел 2. Отметки налогового органа")));
        }
    }

    // A missing template is named and nothing is printed.
    void missingTemplate()
    {
        // A data folder of this session: the shipped one without its templates.
        QTemporaryDir data;
        // Every entry of the shipped data folder except templates is linked into this session's
        // data folder. Printing then finds every file but the report template.
        const QDir shipped(QStringLiteral(VELARIS_LIB_DIR "/data"));
        for (const QFileInfo &entry : shipped.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
            if (entry.fileName() != u"templates")
                QVERIFY(QFile::link(entry.absoluteFilePath(), data.filePath(entry.fileName())));
        auto s = signIn(QStringLiteral("inspector"), data.path());
        QVERIFY(s);
        // Sentinel: the QTRY below waits until PrintToPdf has run, and an empty result means
        // nothing was printed.
        QString result = QStringLiteral("<not printed>");
        m_onForm = [&](QWidget *w) {
            QTimer::singleShot(0, w, [&, w] {
                result = static_cast<TFormTv *>(w)->PrintToPdf(true);
                QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("BtnClose")), Qt::LeftButton);
            });
            return QString();
        };
        m_opened.clear();
        m_boxes.clear();
        QVERIFY(openFromList(*s, {QStringLiteral("1"), QStringLiteral("2")}));
        QTRY_VERIFY(result != u"<not printed>");
        m_onForm = nullptr;
        QCOMPARE(result, QString());
        QVERIFY(m_opened.isEmpty());
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY2(m_boxes.first().contains(QStringLiteral("report.xml")), qPrintable(m_boxes.first()));
        // Tests run in the order they are declared, so the private folder still holds exactly the
        // two files from printFromTheWindow and no new one.
        QVERIFY(QDir(privateTempFolder()).entryList({QStringLiteral("*.pdf")}).size() == 2); // the two of the print test only
    }

    // A user without function 2 sees the print output in the window, and the goods export.
    void viewModeWithoutFunction2()
    {
        auto s = signIn(QStringLiteral("viewer"));
        QVERIFY(s);
        QVERIFY(!s->dm->userHasFunction(2));
        QString caption, viewFile, workbook, buyer;
        bool formHidden = false, exportShown = false;
        int pages = 0, goodsRows = 0;
        m_onForm = [&](QWidget *w) {
            QTimer::singleShot(0, w, [&, w] {
                auto *f = static_cast<TFormTv *>(w);
                caption = f->windowTitle();
                // A hidden ScrollBox means the editable form is not shown.
                formHidden = !f->findChild<QScrollArea *>(QStringLiteral("ScrollBox"))->isVisible();
                auto *preview = f->findChild<TPdfPreview *>(QStringLiteral("PdfPreview"));
                // When the preview is missing or hidden, pages stays 0 and the pages check below
                // fails.
                if (preview && preview->isVisible())
                    pages = preview->Document()->pageCount();
                viewFile = f->ViewFile();
                buyer = f->findChild<QLineEdit *>(QStringLiteral("P1_BUYER_INN"))->text();
                // Fixed rows are the grid's header rows, so only goods rows are counted.
                goodsRows = f->GoodsGrid()->RowCount() - f->GoodsGrid()->FixedRows();
                auto *exportGoods = f->findChild<QPushButton *>(QStringLiteral("BtnExportGoods"));
                exportShown = exportGoods->isVisible();
                QTest::mouseClick(exportGoods, Qt::LeftButton);
                // The name under which the goods export is expected in the private temporary
                // folder.
                workbook = QDir(privateTempFolder()).filePath(QStringLiteral("Товары.xlsx"));
                QTest::mouseClick(f->findChild<QPushButton *>(QStringLiteral("BtnClose")), Qt::LeftButton);
            });
            return QString();
        };
        m_opened.clear();
        m_boxes.clear();
        QVERIFY(openFromList(*s, {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("4")}));
        QTRY_VERIFY(!caption.isEmpty());
        // Waits until the queued code has closed the window.
        QTRY_VERIFY(!s->ws->FormTv()->isVisible());
        m_onForm = nullptr;
        QCOMPARE(caption, QStringLiteral("Просмотр заявления"));
        QVERIFY(formHidden);
        QVERIFY(pages >= 2);
        QVERIFY(m_opened.isEmpty()); // shown inside the window, not in a viewer
        // The file shown inside the window is read back with pdftotext.
        QVERIFY(pdfText(viewFile).contains(buyer));
        QVERIFY(exportShown);
        QVERIFY(goodsRows > 0);
        // The workbook's rows read back: the titles and one row a goods item.
        const QString rows = run(QStringLiteral(VELARIS_PYTHON3), {"-c",
                                             "import sys, openpyxl; ws = openpyxl.load_workbook(sys.argv[1]).active; print(ws.max_row)",
                                             workbook})
                                 .trimmed();
        // max_row counts the title row as well. For example, 3 goods rows give 4. If the Python
        // call fails, rows is empty, toInt gives 0 and the check fails.
        QCOMPARE(rows.toInt(), goodsRows + 1);
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join(u'\n')));
        // An editing user opens the same window as the form again.
        auto editor = signIn(QStringLiteral("inspector"));
        QVERIFY(editor);
        bool formShown = false;
        m_onForm = [&](QWidget *w) {
            formShown = w->findChild<QScrollArea *>(QStringLiteral("ScrollBox"))->isVisible();
            // ShowAsView is turned into a number, so "0" in the caption means the window is not in
            // view mode.
            caption = w->windowTitle() + QStringLiteral("|") + QString::number(static_cast<TFormTv *>(w)->ShowAsView());
            return QStringLiteral("BtnClose");
        };
        // Cleared so the QTRY below waits for this window's caption, not the previous one.
        caption.clear();
        QVERIFY(openFromList(*editor, {QStringLiteral("1")}));
        QTRY_VERIFY(!caption.isEmpty());
        m_onForm = nullptr;
        QVERIFY(formShown);
        QCOMPARE(caption, QStringLiteral("Ввод и редактирование заявления|0"));
    }

    // "Просмотр уведомлений" of the main list: the refusal notice of a row in
    // status 17, from the decline document the service keeps, printed and opened.
    void refusalNoticeFromTheList()
    {
        auto s = signIn(QStringLiteral("inspector"));
        QVERIFY(s);
        TFrmSearch *search = s->ws->FrmSearch();
        QVERIFY(QTest::qWaitForWindowExposed(search));
        search->Search();
        QTableView *grid = search->SrchGrd();
        TMemTable *result = search->ResultTable();
        QAction *notices = search->findChild<QAction *>(QStringLiteral("ViewNoticesA"));
        QVERIFY(notices);
        // The action's parent menu updates the action when it is about to show. Emitting
        // aboutToShow by hand runs that update without opening the menu.
        QMenu *menu = qobject_cast<QMenu *>(notices->parent());
        QVERIFY(menu);
        int rejected = -1, accepted = -1;
        // The first row in status 17 and the first row in status 2 are found, walking rows as
        // openFromList does.
        for (int r = 0; r < grid->model()->rowCount(); ++r) {
            grid->setCurrentIndex(grid->model()->index(r, grid->horizontalHeader()->logicalIndex(0)));
            const QString status = result->Value(QStringLiteral("STATUS")).trimmed();
            if (status == u"17" && rejected < 0)
                rejected = r;
            if (status == u"2" && accepted < 0)
                accepted = r;
        }
        QVERIFY(rejected >= 0 && accepted >= 0);
        // For a row in status 2 the entry is shown but disabled.
        grid->setCurrentIndex(grid->model()->index(accepted, grid->horizontalHeader()->logicalIndex(0)));
        Q_EMIT menu->aboutToShow();
        QVERIFY(notices->isVisible());
        QVERIFY(!notices->isEnabled());

        grid->setCurrentIndex(grid->model()->index(rejected, grid->horizontalHeader()->logicalIndex(0)));
        // Read while the status 17 row is current, so it names that row's buyer.
        const QString buyer = result->Value(QStringLiteral("P1_02_BUYER_NAME")).trimmed();
        Q_EMIT menu->aboutToShow();
        QVERIFY(notices->isEnabled());
        m_opened.clear();
        m_boxes.clear();
        notices->trigger();
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join(u'\n')));
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(pageCount(m_opened.first()), 1);
        const QString text = pdfText(m_opened.first());
        QVERIFY2(text.contains(QStringLiteral("УВЕДОМЛЕНИЕ")) && text.contains(QStringLiteral("об отказе")), qPrintable(text));
        // The name is simplified as well, because pdfText folds blanks the same way.
        QVERIFY2(text.contains(buyer.simplified()), qPrintable(buyer + QStringLiteral(" not in ") + text));
    }
};

// Builds the application object and runs the private slots in the order they are declared.
QTEST_MAIN(TestDeclarationPrint)
#include "test_declaration_print.moc"
