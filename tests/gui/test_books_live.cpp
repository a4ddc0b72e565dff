// The reference-book items of the main window against a real velaris-server
// with the demo data: "Обновить справочники" and "Выгрузка из базы" →
// "Справочник льготных ставок", from the menu action to the files and boxes.
#include "ModalDriver.h"
#include "ServerProcess.h"

#include "app/Workstation.h"
#include "base/ClassifierCache.h"
#include "base/DataModule.h"
#include "controls/GuiMessenger.h"
#include "search/SearchWindow.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace velaris;
using namespace velaris::gui;

class TestBooksLive : public QObject
{
    Q_OBJECT

    velaris::test::ServerProcess m_server;
    TGuiMessenger m_messenger; // the boxes are real, answered by the driver below
    QTemporaryDir m_home;
    std::unique_ptr<TDMTv> m_dm;
    std::unique_ptr<TWorkstation> m_ws;
    // The file the save dialog is given; empty: the dialog is cancelled.
    QString m_saveAs;
    ModalDriver m_dialogs{[this](QWidget *dialog, const ModalDriver::Seen &) -> QString {
        if (dialog->objectName() == QLatin1String("FrmLogin")) {
            dialog->findChild<QLineEdit *>(QStringLiteral("EdUserName"))->setText(QStringLiteral("inspector"));
            dialog->findChild<QLineEdit *>(QStringLiteral("EdPassword"))->setText(m_server.password(QStringLiteral("inspector")));
            return QStringLiteral("BtnOk");
        }
        if (auto *save = qobject_cast<QFileDialog *>(dialog)) {
            m_defaultName = save->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
            if (m_saveAs.isEmpty())
                return QStringLiteral("cancel");
            chooseInFileDialog(save, m_saveAs);
            return QString();
        }
        return QStringLiteral("OK");
    }};
    QString m_defaultName;

    // Texts of the boxes since the last call (the sign-in and save dialogs left out).
    QStringList boxes()
    {
        QStringList out;
        for (const ModalDriver::Seen &s : m_dialogs.seen)
            if (s.objectName != QLatin1String("FrmLogin") && s.objectName != QLatin1String("SaveRatesDialog"))
                out << s.text;
        m_dialogs.seen.clear();
        return out;
    }
    void trigger(const char *action)
    {
        QAction *a = m_ws->FrmSearch()->findChild<QAction *>(QLatin1String(action));
        QVERIFY(a);
        a->trigger();
    }
    QString work(const QString &file) const { return QDir(m_dm->GetWorkPath()).filePath(file); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.start({QStringLiteral("--seed-demo"), QStringLiteral("20")}));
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
        boxes();
    }
    void cleanupTestCase()
    {
        m_ws.reset();
        m_dm.reset();
    }

    // The whole refresh: every book anew (the description of the declaration
    // too), the search panel's lists made again from them, then the box.
    void refreshAll()
    {
        // The status list of the panel is a copy the panel makes of the book.
        TLStrItem *copy = m_dm->LList().Items().Find(QStringLiteral("srch_status"));
        QVERIFY(copy && copy->MemTable().RecordCount() > 0);
        QFile::remove(work(QStringLiteral("units.xml")));
        copy->MemTable().EmptyTable(); // a list gone stale
        trigger("RefreshClassifA");
        QCOMPARE(boxes(), QStringList{QStringLiteral("Справочники обновлены")});
        QVERIFY(QFile::exists(work(QStringLiteral("units.xml"))));
        copy = m_dm->LList().Items().Find(QStringLiteral("srch_status"));
        QVERIFY(copy && copy->MemTable().RecordCount() > 0);
        QVERIFY(m_dm->LList().Items().Find(QStringLiteral("descr_1"))->MemTable().RecordCount() > 0);
    }

    void exportReducedRates()
    {
        QTemporaryDir out;
        m_saveAs = out.filePath(QStringLiteral("ставки.xml"));
        trigger("ExportReducedRatesA");
        QCOMPARE(m_defaultName, QStringLiteral("Справочник льготных ставок.xml"));
        QCOMPARE(boxes(), (QStringList{QStringLiteral("Справочник обновлен"),
                                       QStringLiteral("Справочник сохранён: ") + m_saveAs}));
        QFile saved(m_saveAs), cached(work(QStringLiteral("reduced_rate_nds.xml")));
        QVERIFY(saved.open(QIODevice::ReadOnly) && cached.open(QIODevice::ReadOnly));
        const QByteArray bytes = saved.readAll();
        QCOMPARE(bytes, cached.readAll());
        QVERIFY(bytes.contains("0401"));

        // A folder that is not there: the reason, and nothing written.
        m_saveAs = out.filePath(QStringLiteral("нет/ставки.xml"));
        trigger("ExportReducedRatesA");
        const QStringList shown = boxes();
        QCOMPARE(shown.size(), 2);
        QVERIFY2(shown.last().startsWith(QStringLiteral("Ошибка сохранения.")) && shown.last().size() > 20, qPrintable(shown.last()));
        QVERIFY(!QFile::exists(m_saveAs));

        // Cancelled: refreshed, nothing saved, no further box.
        m_saveAs.clear();
        trigger("ExportReducedRatesA");
        QCOMPARE(boxes(), QStringList{QStringLiteral("Справочник обновлен")});
    }
};

QTEST_MAIN(TestBooksLive)
#include "test_books_live.moc"
