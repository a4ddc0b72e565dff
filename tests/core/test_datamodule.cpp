/*
 * Tests TDMTv and the free helpers around it. Settings are written to velaris.ini in a temporary
 * home with QSettings before the module that reads them is built. Each test makes its own home
 * folder and a RecordingMessenger that lives as long as the module, so reported errors can be
 * counted. optionsFor supplies the options for a home folder and version string. The checks cover
 * rule loading, the work type, service settings and exchange folders, the depot folder, captions,
 * rights lists, the error log, temporary file cleanup, install layouts and home folder resolution.
 */
#include "TestHome.h"
#include "RecordingMessenger.h"
#include "RuleTestDocument.h"
#include "base/AppHome.h"
#include "base/ClassifierCache.h"
#include "base/DataModule.h"
#include "common/Checksum.h"
#include "common/InstallPaths.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace velaris;

namespace {

// This string appears after "Версия" in the captions checked below.
const QString kFileVersion = QStringLiteral("4.0.1.79");

// Keys take the form "Group/Key", which QSettings writes as INI groups. The QSettings object is
// destroyed at the end of the function, which writes the file before the module is built.
void writeIni(const QString &home, const QList<QPair<QString, QString>> &values)
{
    QSettings ini(QDir(home).filePath(QStringLiteral("velaris.ini")), QSettings::IniFormat);
    for (const auto &[key, value] : values)
        ini.setValue(key, value);
}

} // namespace

class TestDataModule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The cached rule table "logic" becomes the data module's rules, which its
    // ParsFunc runs as they are.
    void logicRulesFromTheCache()
    {
        RecordingMessenger messenger;
        QTemporaryDir home;
        TDMTv dm(optionsFor(home.path(), kFileVersion));
        QVERIFY(dm.LogicRules().isEmpty()); // nothing loaded yet
        QFile f(QDir(dm.GetWorkPath()).filePath(QStringLiteral("logic.stbl")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The cache format is a header line, a field count with name, type and length per field,
        // and a row count, then one CSV line per row. The first row's message is quoted because it
        // contains a comma.
        f.write("STBL,1\nFIELDS,5\nSection,C,50\nIF_Condition,C,250\nCheck_Condition,C,250\nMessage,C,250\nIsCritical,N,0\n"
                "ROWS,2\n"
                "commodity,,F[TNVED]<>NULL&LEN(TNVED)=10,\"Код ТНВЕД, 10 знаков\",1\n"
                "declaration,F[PERSON_SELLER]=FALSE,F[CURRENCY]=BYN,Валюта,0\n");
        f.close();
        TClassifierCache cache(dm, nullptr);
        // LoadCacheOnly reads the .stbl file alone, with no XML behind it, and hands the rows to
        // the data module as rules.
        QVERIFY(cache.LoadCacheOnly(QStringLiteral("logic")));
        const QList<TLogicRule> rules = dm.LogicRules();
        QCOMPARE(rules.size(), 2);
        QCOMPARE(rules[0].Message, QStringLiteral("Код ТНВЕД, 10 знаков"));
        // IsCritical comes from the numeric column: 1 gives true and 0 gives false.
        QVERIFY(rules[0].IsCritical);
        QCOMPARE(rules[1].IF_Condition, QStringLiteral("F[PERSON_SELLER]=FALSE"));
        QVERIFY(!rules[1].IsCritical);

        // The rule's F[...] names are matched to these lower-case attribute names inside the first
        // row of the record form.
        TestObject root;
        TestAttribute *record = root.add(QStringLiteral("registry_document"), velaris::TAttrType::atRecForm);
        TestObject *doc = record->addRow();
        doc->add(QStringLiteral("person_seller"), velaris::TAttrType::atBool, QStringLiteral("false"));
        TestAttribute *currency = doc->add(QStringLiteral("currency"), velaris::TAttrType::atClassif, QStringLiteral("BYN"));
        // The IF condition holds because the seller flag is false, and the check passes because
        // the currency is BYN.
        QVERIFY(dm.ParsFunc().RunRule(rules[1], record));
        currency->value = QStringLiteral("RUB");
        // With RUB the check fails and the rule's Message is written into the failing attribute's
        // error.
        QVERIFY(!dm.ParsFunc().RunRule(rules[1], record));
        QCOMPARE(currency->error, QStringLiteral("Валюта"));
    }

    // Only the exact spelling "Service" selects twDB. A missing key, another case or any other
    // value falls back to twLocal.
    void typeWork_data()
    {
        QTest::addColumn<QString>("stored"); // "<none>" leaves the key out
        QTest::addColumn<int>("mode");
        QTest::newRow("no key") << "<none>" << int(TTypeWork::twLocal);
        QTest::newRow("Service") << "Service" << int(TTypeWork::twDB);
        QTest::newRow("lower case") << "service" << int(TTypeWork::twLocal);
        QTest::newRow("Local") << "Local" << int(TTypeWork::twLocal);
        QTest::newRow("anything") << "DB" << int(TTypeWork::twLocal);
    }
    void typeWork()
    {
        QFETCH(QString, stored);
        QFETCH(int, mode);
        QTemporaryDir home;
        if (stored != QLatin1String("<none>"))
            writeIni(home.path(), {{QStringLiteral("DMTv/TypeWork"), stored}});
        RecordingMessenger messages;
        TDMTv dm(optionsFor(home.path(), kFileVersion));
        QCOMPARE(int(dm.ReadTypeWorkSetting()), mode);
    }

    void serviceSettingsAndExchangeFolders()
    {
        QTemporaryDir home;
        const QString ownExport = home.filePath(QStringLiteral("mine/rus-out/"));
        writeIni(home.path(), {{QStringLiteral("DMTv/DefUrl"), QStringLiteral("http://10.0.0.5:8080/x")},
                               {QStringLiteral("DMTv/PathExpRus"), ownExport}});
        RecordingMessenger messages;
        TDMTv dm(optionsFor(home.path(), kFileVersion));
        dm.ReadServiceSettings();
        QCOMPARE(dm.DefUrl(), QStringLiteral("http://10.0.0.5:8080/x"));
        QVERIFY(dm.DefWsdl().isEmpty());
        // A key that is set is returned as it is, with its trailing slash.
        QCOMPARE(dm.exchangePath(QStringLiteral("PathExpRus")), ownExport);
        // A set key is taken as it is and not created; the empty ones get their default folders.
        QVERIFY(!QFileInfo::exists(ownExport));
        QVERIFY(QFileInfo(home.filePath(QStringLiteral("import/Россия"))).isDir());
        QVERIFY(QFileInfo(home.filePath(QStringLiteral("export/Беларусь"))).isDir());
        // Default exchange folders are built under the home folder and end with a slash.
        QCOMPARE(dm.exchangePath(QStringLiteral("PathImpKaz")), home.filePath(QStringLiteral("import/Казахстан/")));

        // It returns true because the WSDL address was empty and got filled; the URL that was set
        // stays. The second call finds nothing missing and returns false.
        QVERIFY(dm.FillMissingServiceAddresses());
        QCOMPARE(dm.DefUrl(), QStringLiteral("http://10.0.0.5:8080/x"));
        QCOMPARE(dm.DefWsdl(), QStringLiteral("http://127.0.0.1:8080/WSTest/services/WSInterface?wsdl"));
        QVERIFY(!dm.FillMissingServiceAddresses());
        QVERIFY(messages.messages.isEmpty());
    }

    void depotFolderAtStart()
    {
        QTemporaryDir home;
        RecordingMessenger messages;
        {
            // Empty: the default is made and written.
            TDMTv dm(optionsFor(home.path(), kFileVersion));
            // The default depot is a folder under home with a trailing slash. It is created and
            // stored under the DepotPath key.
            const QString depot = dm.ResolveDepotForStart();
            QCOMPARE(depot, home.filePath(QStringLiteral("заявления/")));
            QVERIFY(QFileInfo(depot).isDir());
            QCOMPARE(dm.readString(keys::kSectionDMTv, keys::kDepotPath), depot);
        }
        {
            // A stored folder that is gone: ignored for this run, left unchanged in the file.
            const QString gone = home.filePath(QStringLiteral("removed-depot/"));
            writeIni(home.path(), {{QStringLiteral("DMTv/DepotPath"), gone}});
            TDMTv dm(optionsFor(home.path(), kFileVersion));
            // The stored folder is not recreated. The default is used instead and the stored value
            // stays in the file.
            QCOMPARE(dm.ResolveDepotForStart(), home.filePath(QStringLiteral("заявления/")));
            QVERIFY(!QFileInfo::exists(gone));
            QCOMPARE(dm.readString(keys::kSectionDMTv, keys::kDepotPath), gone);
        }
        QVERIFY(messages.messages.isEmpty());
    }

    // A plain file named "description" sits where the work folder would be created. GetWorkPath
    // then returns an empty string and reports one error whose text ends with the path it tried.
    void folderThatCannotBeMadeIsReported()
    {
        QTemporaryDir home;
        RecordingMessenger messages;
        TDMTv dm(optionsFor(home.path(), kFileVersion));
        // A file where the work folder should be.
        QFile blocker(home.filePath(QStringLiteral("description")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QCOMPARE(dm.GetWorkPath(), QString());
        QCOMPARE(messages.messages.size(), 1);
        QCOMPARE(messages.messages.at(0).title, QStringLiteral("Ошибка"));
        QVERIFY(messages.messages.at(0).text.startsWith(QStringLiteral("Невозможно создать путь\n\r")));
        QVERIFY(messages.messages.at(0).text.endsWith(QStringLiteral("description/")));
    }

    void captions()
    {
        QTemporaryDir home;
        RecordingMessenger messages;
        TDMTv dm(optionsFor(home.path(), kFileVersion));
        // The main form caption is empty until a work type is stored.
        QCOMPARE(dm.GetMainFormCaption(), QString());
        dm.StoreTypeWork(TTypeWork::twLocal);
        // The start caption differs between the two work types, and the signed-in caption adds the
        // inspection, inspector and login, each in its own fixed place.
        QCOMPARE(dm.StartCaption(), QStringLiteral("Сорнак Версия 4.0.1.79 Дата деноминации: 01.07.2016"));
        dm.StoreTypeWork(TTypeWork::twDB);
        QCOMPARE(dm.GetMainFormCaption(), QStringLiteral("Веларис "));
        dm.setNameInspection(QStringLiteral("ИМНС по Центральному району"));
        dm.setInspector(QStringLiteral("Иванова А. А."));
        dm.setLogin(QStringLiteral("ivanova"));
        QCOMPARE(dm.SignedInCaption(),
                 QStringLiteral("Веларис  Версия 4.0.1.79 ИМНС по Центральному району.   Инспектор: Иванова А. А. "
                                "(ivanova). Дата деноминации: 01.07.2016"));
    }

    // The rows pin the level of a three-character code by where its zeros sit: two trailing zeros
    // give 2, two leading zeros give 1, and any other three characters give 3. An empty or longer
    // code gives 0.
    void inspectionLevel_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("level");
        QTest::newRow("500") << "500" << 2;
        QTest::newRow("100") << "100" << 2;
        QTest::newRow("005") << "005" << 1;
        QTest::newRow("000") << "000" << 1;
        QTest::newRow("101") << "101" << 3;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("00 further on") << "1200" << 0;
    }
    void inspectionLevel()
    {
        QFETCH(QString, code);
        QFETCH(int, level);
        QCOMPARE(InspectionLevelOf(code), level);
    }

    // The list holds numbers, each followed by a comma, and whole entries are matched. So 5 is not
    // found in "15,150," and 15 is not found in "115,".
    void rights_data()
    {
        QTest::addColumn<QString>("functions");
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("has");
        QTest::newRow("15 of 15,150") << "15,150," << 15 << true;
        QTest::newRow("5 of 15,150") << "15,150," << 5 << false;
        QTest::newRow("150 of 15,150") << "15,150," << 150 << true;
        QTest::newRow("15 of 115") << "115," << 15 << false;
        QTest::newRow("first") << "5,6,10," << 5 << true;
        QTest::newRow("none") << "" << 5 << false;
    }
    void rights()
    {
        QFETCH(QString, functions);
        QFETCH(int, number);
        QFETCH(bool, has);
        QCOMPARE(FunctionListHas(functions, number), has);
    }

    // The existing line is kept. Each new entry is joined with "\r\n" before it, so the file never
    // ends with a line break.
    void errorLogIsAppendedTo()
    {
        QTemporaryDir home;
        RecordingMessenger messages;
        TDMTv dm(optionsFor(home.path(), kFileVersion));
        QFile log(dm.errorLogPath());
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.write("earlier line");
        log.close();
        dm.AppendErrorLog(QStringLiteral("Соединение отклонено"));
        dm.AppendErrorLog(QStringLiteral("second"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(log.readAll()), QStringLiteral("earlier line\r\nСоединение отклонено\r\nsecond"));
    }

    void cleanupTouchesOnlyOurFiles()
    {
        QTemporaryDir home;
        RecordingMessenger messages;
        const QString work = home.filePath(QStringLiteral("description"));
        QDir().mkpath(work);
        const QString ours = QDir(work).filePath(QStringLiteral("left.pdf"));
        const QString kept = QDir(work).filePath(QStringLiteral("countries.stbl"));
        const QString privateXls = QDir(privateTempFolder()).filePath(QStringLiteral("velaris-test-export.xls"));
        // A file in the shared temporary folder belongs to someone else.
        QTemporaryDir shared(QDir::tempPath() + QStringLiteral("/other-program-XXXXXX"));
        // The process id in the name keeps this file apart from other test runs.
        const QString foreign = QDir(QDir::tempPath()).filePath(QStringLiteral("velaris-foreign-%1.xls").arg(QCoreApplication::applicationPid()));
        for (const QString &path : {ours, kept, privateXls, foreign}) {
            QFile f(path);
            QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
        }
        { TDMTv dm(optionsFor(home.path(), kFileVersion)); }
        QVERIFY(!QFile::exists(ours));
        QVERIFY(!QFile::exists(privateXls));
        QVERIFY(QFile::exists(kept));
        QVERIFY(QFile::exists(foreign));
        // The module leaves the foreign file, so the test removes it itself.
        QFile::remove(foreign);
    }

    void privateTempFolderIsOursAlone()
    {
        const QString folder = privateTempFolder();
        QVERIFY(!folder.isEmpty());
        const QFileInfo info(folder);
        QVERIFY(info.isDir());
        // The folder must give group and others neither read nor write access.
        QCOMPARE(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
    }

    void installedAndBuiltLayouts_data()
    {
        QTest::addColumn<QStringList>("made"); // folders and files under the root
        QTest::addColumn<QString>("data");     // expected data folder, relative to the root
        QTest::addColumn<QString>("libraries");
        // The library file is the marker that places the runtime library folder.
        const QString lib = TCRC32::libraryFileName();
        QTest::newRow("build folder") << QStringList{"bin/data/", "bin/" + lib} << "bin/data" << "bin";
        QTest::newRow("installed") << QStringList{"bin/", "share/velaris/", "lib/velaris/" + lib} << "share/velaris"
                                   << "lib/velaris";
        // A data folder beside the program wins over an installed share folder for data, while
        // libraries still come from lib/velaris.
        QTest::newRow("data beside wins over an install") << QStringList{"bin/data/", "share/velaris/", "lib/velaris/"}
                                                          << "bin/data" << "lib/velaris";
        // With nothing shipped, both fall back to places relative to the program folder.
        QTest::newRow("nothing shipped") << QStringList{"bin/"} << "bin/data" << "bin";
    }
    void installedAndBuiltLayouts()
    {
        QFETCH(QStringList, made);
        QFETCH(QString, data);
        QFETCH(QString, libraries);
        QTemporaryDir root;
        const QDir r(root.path());
        for (const QString &m : made) {
            // An entry ending in a slash is a folder. Any other entry is an empty file, created
            // after its parent folder is made.
            if (m.endsWith(u'/')) {
                QVERIFY(r.mkpath(m));
            } else {
                QVERIFY(r.mkpath(QFileInfo(r.filePath(m)).path()));
                QFile f(r.filePath(m));
                QVERIFY(f.open(QIODevice::WriteOnly));
            }
        }
        const QString program = r.filePath(QStringLiteral("bin"));
        // cleanPath removes the ".." and duplicate separators from the expected path so the
        // strings compare equal.
        QCOMPARE(ShippedDataFolder(program), QDir::cleanPath(r.filePath(data)));
        QCOMPARE(RuntimeLibraryFolder(program), QDir::cleanPath(r.filePath(libraries)));
    }

    void homeFolderResolution()
    {
        QTemporaryDir exeDir, given, fromEnv;
        const QString exe = exeDir.path();
        // The variable is cleared so that the caller's environment cannot change the first
        // results. It is cleared again at the end so later tests are unaffected.
        qunsetenv(kHomeEnvVar);
        // An installed program (no data beside it) keeps its files in the user's folder.
        const QString perUser = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).absolutePath();
        // Without a data folder beside the program, the home folder is the per-user application
        // data location.
        QCOMPARE(resolveHomeFolder({QStringLiteral("velaris")}, exe), perUser);
        // A build or a portable copy keeps them beside itself.
        QVERIFY(QDir(exe).mkdir(QStringLiteral("data")));
        QCOMPARE(resolveHomeFolder({QStringLiteral("velaris")}, exe), QDir(exe).absolutePath());
        // --home is accepted both as a separate argument and in the --home= form.
        QCOMPARE(resolveHomeFolder({QStringLiteral("velaris"), QStringLiteral("--home"), given.path()}, exe),
                 QDir(given.path()).absolutePath());
        QCOMPARE(resolveHomeFolder({QStringLiteral("velaris"), QStringLiteral("--home=") + given.path()}, exe),
                 QDir(given.path()).absolutePath());
        qputenv(kHomeEnvVar, fromEnv.path().toUtf8());
        // With no arguments and no --home, the environment variable takes effect over the data
        // folder beside the program.
        QCOMPARE(resolveHomeFolder({QStringLiteral("velaris")}, exe), QDir(fromEnv.path()).absolutePath());
        qunsetenv(kHomeEnvVar);
    }

    void needUpdateIsWrittenWhenAbsent()
    {
        QTemporaryDir home;
        RecordingMessenger messages;
        {
            TDMTv dm(optionsFor(home.path(), kFileVersion));
            // A missing NeedUpdate key reads as 1. Closing the module's scope before opening the
            // INI shows that the value was written to the file.
            QCOMPARE(dm.NeedUpdate(), 1);
        }
        QSettings ini(QDir(home.path()).filePath(QStringLiteral("velaris.ini")), QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("DMTv/NeedUpdate")).toString(), QStringLiteral("1"));
    }
};

QTEST_GUILESS_MAIN(TestDataModule)
#include "test_datamodule.moc"
