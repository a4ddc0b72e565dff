// The inspector's loading of a payer's declaration file ("Открыть из файла",
// Tfrmloaddecl) on the real workstation against a real velaris-server: the
// checksum the payer gave (right, wrong, overridden), a buyer kept by
// another inspection, an unreliable payer, a duplicate; and the whole path
// from the menu through the window to the declaration registered by the
// server. The payer mode's download of the reduced-rate book the server
// publishes runs here too.
#include "FormFields.h"
#include "ModalDriver.h"
#include "ServerProcess.h"
#include "app/Workstation.h"
#include "base/DataModule.h"
#include "base/DeclarationCalls.h"
#include "controls/GuiMessenger.h"
#include "declaration/gui/DeclarationWindow.h"
#include "declaration/gui/LoadDeclWindow.h"
#include "document/LList.h"
#include "search/ReducedRateBook.h"
#include "search/SearchWindow.h"

#include <QAction>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace velaris;
using namespace velaris::gui;

namespace {

QString dataPath(const QString &relative) { return qEnvironmentVariable("VELARIS_TEST_DATA") + u'/' + relative; }

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The control sum the payer's program shows for a file (velaris-cli check
// prints it under "OK"); its digits.
QString payerControlSum(const QString &path)
{
    QProcess cli;
    cli.start(QStringLiteral(VELARIS_CLI), {QStringLiteral("check"), path});
    if (!cli.waitForFinished(60000) || cli.exitCode() != 0)
        return {};
    const QStringList lines = QString::fromUtf8(cli.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    return lines.size() >= 2 && lines.at(0) == u"OK" ? QString(lines.at(1)).remove(u' ') : QString();
}

} // namespace

class TestLoadDeclLive : public QObject
{
    Q_OBJECT

private:
    velaris::test::ServerProcess m_server;
    TGuiMessenger m_messenger;
    QStringList m_boxes;
    QStringList m_answers; // buttons for the boxes, in turn (else OK or Yes)
    std::function<QString(QWidget *)> m_onLoad;
    std::function<QString(QWidget *)> m_onForm;
    ModalDriver m_driver{[this](QWidget *dialog, const ModalDriver::Seen &seen) -> QString {
        const QString name = dialog->objectName();
        if (name == u"FrmLogin") {
            dialog->findChild<QLineEdit *>(QStringLiteral("EdUserName"))->setText(QStringLiteral("inspector"));
            dialog->findChild<QLineEdit *>(QStringLiteral("EdPassword"))->setText(m_server.password(QStringLiteral("inspector")));
            return QStringLiteral("BtnOk");
        }
        if (name == u"frmloaddecl")
            return m_onLoad ? m_onLoad(dialog) : QStringLiteral("BtnCancel");
        if (name == u"FormTv")
            return m_onForm ? m_onForm(dialog) : QString();
        m_boxes << shown(seen.text);
        if (!m_answers.isEmpty())
            return m_answers.takeFirst();
        return dialog->findChild<QAbstractButton *>(QStringLiteral("OK")) ? QStringLiteral("OK") : QStringLiteral("Yes");
    }};
    QTemporaryDir m_home, m_files;
    std::unique_ptr<TDMTv> m_dm;
    std::unique_ptr<TWorkstation> m_ws;
    QString m_good, m_otherBuyer, m_unreliable, m_goodSum;

    TFormTv *form() const { return m_ws->FormTv(); }

    // A copy of the valid fixture with attributes of the root replaced.
    QString fixture(const QString &name, const QList<QPair<QString, QString>> &replace)
    {
        QString text = QString::fromUtf8(readAll(dataPath(QStringLiteral("declarations/valid.xml"))));
        for (const auto &[from, to] : replace)
            text.replace(from, to);
        const QString path = m_files.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(text.toUtf8());
        return path;
    }

    // The load window over a file and a typed sum; Load's result.
    bool load(const QString &path, const QString &sum)
    {
        TfrmLoadDecl window(*m_dm, m_ws->service(), *form(), m_ws->FrmSearch());
        window.setFileName(path);
        window.findChild<QLineEdit *>(QStringLiteral("EdChecksum"))->setText(sum);
        if (!window.findChild<QPushButton *>(QStringLiteral("BtnLoad"))->isEnabled())
            return false;
        return window.Load();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.start({}));
        m_good = fixture(QStringLiteral("good.xml"), {});
        m_otherBuyer = fixture(QStringLiteral("other-buyer.xml"), {{QStringLiteral("id_buyer=\"190123456\""), QStringLiteral("id_buyer=\"190555555\"")}});
        m_unreliable = fixture(QStringLiteral("unreliable.xml"), {{QStringLiteral("id_seller=\"7701234560\""), QStringLiteral("id_seller=\"7709999995\"")},
                                                                  {QStringLiteral("decl_num=\"21\""), QStringLiteral("decl_num=\"22\"")}});
        m_goodSum = payerControlSum(m_good);
        QVERIFY(!m_goodSum.isEmpty());

        // The other buyer's declarations are kept by inspection 501.
        TWSInterface ws;
        ws.setURL(m_server.url());
        const QString uid2 = velaris::test::signIn(ws, QStringLiteral("inspector2"), m_server.password(QStringLiteral("inspector2")));
        QVERIFY(!uid2.isEmpty());
        const QString doc = QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>")
                            + QString::fromUtf8(readAll(m_otherBuyer)).section(QStringLiteral("?>"), 1);
        const velaris::test::AnswerDoc saved(ws.saveDeclaration(1, doc, SaveDeclarationParams(uid2, true, QStringLiteral("501"), {})));
        QVERIFY2(!saved.value("id").isEmpty(), qPrintable(saved.error()));

        {
            QSettings ini(m_home.filePath(QStringLiteral("velaris.ini")), QSettings::IniFormat);
            ini.setValue(QStringLiteral("DMTv/TypeWork"), QStringLiteral("Service"));
            ini.setValue(QStringLiteral("DMTv/DefUrl"), m_server.url());
            ini.setValue(QStringLiteral("DMTv/DefWsdl"), m_server.url() + QStringLiteral("?wsdl"));
            ini.setValue(QStringLiteral("DMTv/NeedUpdate"), 0);
        }
        TDMTv::Options o;
        o.homeFolder = m_home.path();
        o.libraryFolder = QStringLiteral(VELARIS_LIB_DIR);
        m_dm = std::make_unique<TDMTv>(o);
        m_ws = std::make_unique<TWorkstation>(*m_dm);
        QVERIFY(m_ws->InitWork());
        m_ws->finishStart(true);
    }

    void init()
    {
        m_boxes.clear();
        m_answers.clear();
        m_dm->AllowBadChecksum = false;
        m_dm->PlainDuplicatePrompt = false;
    }

    void cleanupTestCase()
    {
        m_ws.reset();
        m_dm.reset();
    }

    void checksum_data()
    {
        QTest::addColumn<bool>("right");
        QTest::addColumn<bool>("allowBad");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("box");
        QTest::newRow("right") << true << false << QString() << true << QString();
        QTest::newRow("wrong, refused") << false << false << QString() << false
                                        << QStringLiteral("Указана неверная контрольная сумма файла");
        QTest::newRow("wrong, loaded after the question") << false << true << QStringLiteral("OK") << true
                                                          << QStringLiteral("Указана неверная контрольная сумма файла\nЗагрузить заявление?");
        QTest::newRow("wrong, question cancelled") << false << true << QStringLiteral("Cancel") << false
                                                   << QStringLiteral("Указана неверная контрольная сумма файла\nЗагрузить заявление?");
    }

    void checksum()
    {
        QFETCH(bool, right);
        QFETCH(bool, allowBad);
        QFETCH(QString, answer);
        QFETCH(bool, accepted);
        QFETCH(QString, box);
        m_dm->AllowBadChecksum = allowBad;
        if (!answer.isEmpty())
            m_answers << answer;
        // Typed as the payer's window shows it, in groups of three.
        const QString sum = right ? m_goodSum : QString(m_goodSum).replace(0, 1, m_goodSum.at(0) == u'1' ? u'2' : u'1');
        QCOMPARE(load(m_good, sum), accepted);
        QCOMPARE(m_boxes, box.isEmpty() ? QStringList() : QStringList{box});
        if (accepted) {
            QCOMPARE(form()->FileName, m_good);
            QVERIFY(form()->OpenedFromFile);
            QCOMPARE(form()->Status(), QStringLiteral("1"));
        }
    }

    // A buyer kept by another inspection: refused with the service's text.
    void buyerOfAnotherInspection()
    {
        QVERIFY(!load(m_otherBuyer, payerControlSum(m_otherBuyer)));
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY2(m_boxes.first().contains(QStringLiteral("190555555")) && m_boxes.first().contains(QStringLiteral("501")),
                 qPrintable(m_boxes.first()));
    }

    // An unreliable payer is named, and the load goes on.
    void unreliablePayer()
    {
        QVERIFY(load(m_unreliable, payerControlSum(m_unreliable)));
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY(m_boxes.first().startsWith(QStringLiteral("Заявление содержит неблагонадежных плательщиков.\n")));
        QVERIFY(m_boxes.first().contains(QStringLiteral("Транзит-Сервис")));
    }

    // From the menu: the load window, the declaration window opened from the
    // file, registered by the server; the same file again is a duplicate.
    void wholePathAndDuplicate()
    {
        bool saved = false;
        m_onLoad = [this](QWidget *dialog) {
            auto *window = static_cast<TfrmLoadDecl *>(dialog);
            window->setFileName(m_good);
            dialog->findChild<QLineEdit *>(QStringLiteral("EdChecksum"))->setText(m_goodSum);
            // A refusal would leave the window open: closed then, so that the test ends.
            QMetaObject::invokeMethod(window, [window] {
                window->findChild<QPushButton *>(QStringLiteral("BtnLoad"))->click();
                if (window->isVisible())
                    window->reject();
            }, Qt::QueuedConnection);
            return QString();
        };
        m_onForm = [&saved](QWidget *dialog) {
            auto *window = static_cast<TFormTv *>(dialog);
            // Out of the driver's own call, so that the boxes of the save are answered too.
            const bool first = !saved;
            saved = true;
            QMetaObject::invokeMethod(window, [window, first] {
                if (first)
                    window->SaveA();
                window->ResetChanges();
                window->reject();
            }, Qt::QueuedConnection);
            return QString();
        };
        m_answers = {QStringLiteral("Yes"), QStringLiteral("Yes"), QStringLiteral("Yes")};
        m_ws->FrmSearch()->findChild<QAction *>(QStringLiteral("OpenFromFileA"))->trigger();
        m_onLoad = nullptr;
        m_onForm = nullptr;
        QVERIFY(saved);
        QVERIFY2(!form()->DeclarationId().isEmpty(), qPrintable(m_boxes.join(u'|')));

        m_boxes.clear();
        m_answers = {QStringLiteral("Cancel")};
        QVERIFY(!load(m_good, m_goodSum));
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY(m_boxes.first().startsWith(QStringLiteral("В базе данных найден дубликат заявления")));

        m_boxes.clear();
        m_dm->PlainDuplicatePrompt = true;
        m_answers = {QStringLiteral("OK")};
        QVERIFY(load(m_good, m_goodSum));
        QCOMPARE(m_boxes, QStringList{QStringLiteral("Заявление было загружено в базу.\nЗагрузить повторно?")});
    }

    // The payer mode's download of the book the server publishes: the cached
    // book replaced only by one that reads and has rows.
    void reducedRateBookDownload()
    {
        const QString url = QStringLiteral("http://127.0.0.1:%1/reduced_rate_nds.xml").arg(m_server.port());
        QByteArray bytes;
        QString error;
        QVERIFY2(rates::DownloadCapped(url, rates::kMaxBookBytes, {}, QStringLiteral("velaris"), &bytes, &error), qPrintable(error));
        QVERIFY(rates::BookRows(bytes) > 0);
        // Over the cap: refused, nothing kept.
        QVERIFY(!rates::DownloadCapped(url, 64, {}, QStringLiteral("velaris"), &bytes, &error));
        QVERIFY(bytes.isEmpty());

        QVERIFY2(rates::DownloadCapped(url, rates::kMaxBookBytes, {}, QStringLiteral("velaris"), &bytes, &error), qPrintable(error));

        TClassifierCache &cache = m_ws->classifiers();
        QVERIFY2(rates::InstallBook(*m_dm, cache, bytes, &error), qPrintable(error));
        const TLStrItem *table = m_dm->LList().Items().Find(QStringLiteral("reduced_rate_nds"));
        QVERIFY(table);
        QCOMPARE(table->MemTable().RecordCount(), rates::BookRows(bytes));
        const QString cached = cache.xmlPath(QStringLiteral("reduced_rate_nds"));
        QCOMPARE(readAll(cached), bytes);

        for (const QByteArray &bad : {QByteArray("<?xml version=\"1.0\"?><result/>"), QByteArray("<html>not a book")}) {
            QVERIFY(!rates::InstallBook(*m_dm, cache, bad, &error));
            QCOMPARE(readAll(cached), bytes);
            QCOMPARE(table->MemTable().RecordCount(), rates::BookRows(bytes));
        }
    }
};

QTEST_MAIN(TestLoadDeclLive)
#include "test_load_decl_live.moc"
