// The self-update without windows: version numbers, the reading of the
// service's offer, and whole updates against local FTP and HTTPS servers into
// a temporary copy of a program: a good package replaces the files and starts
// the new program; every bad package, a cancelled and an interrupted download
// leave the old program as it was.
#include "UpdateFixture.h"

#include "base/SelfUpdate.h"
#include "base/UpdateCheck.h"
#include "common/VersionNumbers.h"

#include <QTemporaryDir>
#include <QFileInfo>
#include <QTest>
#include <QRandomGenerator>
#include <QThread>

#include <atomic>

using namespace velaris;
using namespace velaris::updatetest;

// Registering Entry lets QList<Entry> serve as a QTest data column in refused_data and be read
// back with QFETCH.
Q_DECLARE_METATYPE(velaris::updatetest::Entry)

class TestSelfUpdate : public QObject
{
    Q_OBJECT

    Keys m_keys;

    // Runs an update to its end, from a worker thread as the window does.
    TSelfUpdate::Outcome runUpdate(TSelfUpdate &update, std::atomic<bool> &cancel,
                                   const std::function<void(qint64, qint64)> &onProgress = {})
    {
        // The report carries only the progress callback. It is handed to run by reference and
        // lives until the worker has finished.
        TSelfUpdate::Report report;
        report.progress = onProgress;
        TSelfUpdate::Outcome outcome = TSelfUpdate::Outcome::Failed;
        // The lambda captures outcome by reference and writes it on the worker thread. It is read
        // only after wait returns true, so the write is finished before the read.
        std::unique_ptr<QThread> worker(QThread::create([&] { outcome = update.run(report, cancel); }));
        worker->start();
        // While waiting, the main thread processes events in 20 ms slices. The "kill" case in
        // stoppedHalfWay calls into qApp with BlockingQueuedConnection from the worker, and
        // without this loop that call would never be served.
        while (!worker->wait(20))
            QCoreApplication::processEvents();
        return outcome;
    }

private Q_SLOTS:
    // The keys are made once for every test. If this fails, QTest runs none of the other tests.
    void initTestCase() { QVERIFY(m_keys.make()); }

    void versions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        // order is the expected sign of CompareVersions(a, b): 1 means a is newer, 0 means equal
        // and -1 means older. The second row shows that parts compare as numbers, so 10 beats 9
        // although "10" sorts before "9" as text.
        QTest::newRow("a later build number") << "4.0.1.100" << "4.0.1.79" << 1;
        QTest::newRow("a part of two digits against three") << "4.0.10.0" << "4.0.9.999" << 1;
        QTest::newRow("missing parts are 0") << "4.1" << "4.1.0.0" << 0;
        QTest::newRow("leading zeros") << "004.000.001.079" << "4.0.1.79" << 0;
        QTest::newRow("older") << "1.9.9.9" << "2.0.0.0" << -1;
    }
    void versions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        const auto va = ParseVersion(a), vb = ParseVersion(b);
        QVERIFY(va && vb);
        QCOMPARE(CompareVersions(*va, *vb), order);
        // Swapping the arguments must flip the sign.
        QCOMPARE(CompareVersions(*vb, *va), -order);
        // The text the service is sent carries the same numbers.
        QCOMPARE(ParseUpdateVersionText(UpdateVersionText(a)), va);
    }

    void versionTexts()
    {
        // Each of the four parts is padded to five digits: 4, 0, 1 and 79 become 00004, 00000,
        // 00001 and 00079. In the next line, the missing parts of "1.0" are written as zeros.
        QCOMPARE(UpdateVersionText(QStringLiteral("4.0.1.79")), QStringLiteral("00004000000000100079"));
        QCOMPARE(UpdateVersionText(QStringLiteral("1.0")), QStringLiteral("00001000000000000000"));
        // These inputs are refused: an empty text, an empty part, five parts, a negative part, a
        // letter and a space.
        for (const char *bad : {"", "1..2", "1.2.3.4.5", "1.-2", "v1", "1.2 .3"})
            QVERIFY2(!ParseVersion(QString::fromLatin1(bad)), bad);
        // Nineteen digits, one short of twenty, is not a valid version text.
        QVERIFY(!ParseUpdateVersionText(QStringLiteral("0000400000000010007")));
        // A part of 100000 has six digits and does not fit five, so no text is produced.
        QVERIFY(UpdateVersionText(QStringLiteral("100000.0.0.0")).isEmpty());
        const QString params = UpdateCheckParams(QStringLiteral("4.0.1.79"), QStringLiteral("512"));
        QVERIFY(params.contains(QStringLiteral("<file_version>00004000000000100079</file_version>")));
        // The inspection code "512" is passed in but appears in the parameters as 500.
        QVERIFY(params.contains(QStringLiteral("<code_inspection>500</code_inspection>")));
    }

    // Offers whose values could steer the download elsewhere are failures, not downloads.
    void readAnswer_data()
    {
        // When replace is not empty, the element before '=' is overwritten with the text after it.
        // "ftp_addr=" therefore leaves the element present but empty.
        QTest::addColumn<QString>("replace");   // element=value put into a good answer
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("message");
        // The message column is a substring the error must contain. The empty string is contained
        // in any error, so success rows pass whatever error holds.
        QTest::newRow("good") << "" << int(TUpdateCheckResult::UpdateAvailable) << "";
        QTest::newRow("no update") << "need_update=0" << int(TUpdateCheckResult::NoUpdate) << "";
        // The full message names the inspection code that was handed to ReadUpdateAnswer, here
        // "100".
        QTest::newRow("no address") << "ftp_addr=" << int(TUpdateCheckResult::Failed)
                                    << "Ошибка получения адреса сервера обновлений.\r\ncode_inspection=100";
        QTest::newRow("user part in the host") << "ftp_addr=evil@127.0.0.1" << int(TUpdateCheckResult::Failed) << "адрес";
        QTest::newRow("folder in the file name") << "file_name=../velaris" << int(TUpdateCheckResult::Failed) << "имя файла";
        QTest::newRow("a parent folder") << "ftp_directory=pub/../../etc" << int(TUpdateCheckResult::Failed) << "папку";
        QTest::newRow("another protocol") << "protocol=file" << int(TUpdateCheckResult::Failed) << "способ";
        QTest::newRow("no hash") << "file_sha256=" << int(TUpdateCheckResult::Failed) << "SHA-256";
        QTest::newRow("no size") << "file_size=0" << int(TUpdateCheckResult::Failed) << "размер";
        QTest::newRow("empty port is the default") << "ftp_port=" << int(TUpdateCheckResult::UpdateAvailable) << "";
    }
    void readAnswer()
    {
        QFETCH(QString, replace);
        QFETCH(int, result);
        QFETCH(QString, message);
        // A QMap is iterated in key order, so the answer text is built the same way on every run.
        QMap<QString, QString> values{{"need_update", "1"},      {"id", "7"},
                                      {"file_size", "1234"},     {"ftp_addr", "updates.example"},
                                      {"ftp_port", "2121"},      {"ftp_passive", "1"},
                                      {"ftp_username", "velaris"}, {"ftp_password", "s3cret-of-ftp"},
                                      {"file_name", "velaris-2.0.0.0.zip"}, {"ftp_directory", "pub/velaris"},
                                      {"file_version", "2.0.0.0"}, {"file_sha256", QString(64, u'a')}};
        // section(u'=', 1) takes everything after the first '=', so an empty value stays empty
        // rather than dropping the element.
        if (!replace.isEmpty())
            values.insert(replace.section(u'=', 0, 0), replace.section(u'=', 1));
        QString text = QStringLiteral("<result>");
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            text += u'<' + it.key() + u'>' + it.value() + QStringLiteral("</") + it.key() + u'>';
        text += QStringLiteral("</result>");
        TServiceAnswer answer;
        QVERIFY(answer.load(text));
        TUpdateOffer offer;
        QString error;
        // The result enum is compared as an int, matching how the data column stores it.
        QCOMPARE(int(ReadUpdateAnswer(answer, QStringLiteral("100"), offer, &error)), result);
        QVERIFY2(error.contains(message), qPrintable(error));
        // The answer is quoted in one message: never with the FTP password.
        QVERIFY(!error.contains(QStringLiteral("s3cret-of-ftp")));
        if (result == int(TUpdateCheckResult::UpdateAvailable)) {
            QCOMPARE(offer.directory, QStringLiteral("pub/velaris"));
            // An empty port falls back to 21; otherwise the announced 2121 is used.
            QCOMPARE(offer.effectivePort(), replace == QLatin1String("ftp_port=") ? 21 : 2121);
            QCOMPARE(offer.version, QStringLiteral("2.0.0.0"));
        }
    }

    void installs_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("serverArgs");
        QTest::addColumn<bool>("passive");
        QTest::newRow("FTP, passive, with a user") << "ftp" << QStringList{"--user", "velaris", "--password", "ftp-pass-1"} << true;
        QTest::newRow("FTP, active, anonymous") << "ftp" << QStringList() << false;
        QTest::newRow("HTTPS") << "https" << QStringList() << true;
    }
    void installs()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, serverArgs);
        QFETCH(bool, passive);
        // The served folder holds what the local server offers, kept apart from the program folder
        // being updated.
        QTemporaryDir served;
        ProgramFolder program;
        QVERIFY(program.make());
        // A stale backup of the library is placed before the update, so the next step can be
        // checked to remove it.
        QFile::copy(program.path(QStringLiteral("libcrc32.so")), program.path(QStringLiteral("libcrc32.so.bck")));
        Published pkg;
        // publish writes the signed package into the served folder and fills pkg with its file
        // name and the offer describing it.
        QVERIFY(publish(served.path(), goodEntries(QStringLiteral("1.2.0.0")), m_keys.publisherCert(),
                        m_keys.publisherKey(), QStringLiteral("1.2.0.0"), &pkg));
        UpdateServer server;
        if (kind == QLatin1String("https"))
            serverArgs << QStringLiteral("--cert") << m_keys.tlsCert() << QStringLiteral("--key") << m_keys.tlsKey();
        QVERIFY(server.start(kind, served.path(), serverArgs));
        // Protocol, port and passive mode are filled in only now, because the port is known only
        // once the server has started.
        pkg.offer.protocol = kind;
        pkg.offer.port = server.port();
        pkg.offer.passive = passive;
        // Credentials are set only for the server started with a user; the other FTP row logs in
        // anonymously.
        if (serverArgs.contains(QStringLiteral("--user"))) {
            pkg.offer.userName = QStringLiteral("velaris");
            pkg.offer.password = QStringLiteral("ftp-pass-1");
        }
        // A backup left by an earlier update goes before the check.
        RemoveUpdateLeftovers(program.setup(m_keys));
        QVERIFY(!QFile::exists(program.path(QStringLiteral("libcrc32.so.bck"))));

        TSelfUpdate update(program.setup(m_keys), pkg.offer);
        std::atomic<bool> cancel{false};
        qint64 lastReceived = 0;
        // The progress callback keeps the last byte count it was given. The later check requires
        // the final report to count the whole announced file size.
        QCOMPARE(runUpdate(update, cancel, [&](qint64 received, qint64) { lastReceived = received; }),
                 TSelfUpdate::Outcome::Started);
        QVERIFY2(update.failure().isEmpty(), qPrintable(update.failure()));
        QCOMPARE(lastReceived, pkg.offer.fileSize);
        // The new program was started, with the arguments of the old one.
        QCOMPARE(program.newProgramStarted(), (QStringList{"new-program", "--home", "/somewhere"}));
        // The library is replaced and a new data file is added. The next line shows that a file
        // absent from the package is kept, not deleted.
        QCOMPARE(readFile(program.path(QStringLiteral("libcrc32.so"))), QByteArray("new checksum library"));
        QCOMPARE(readFile(program.path(QStringLiteral("data/new-book.xml"))), QByteArray("<new/>"));
        QCOMPARE(readFile(program.path(QStringLiteral("data/old-book.xml"))), QByteArray("<old/>"));
        // The unpacked program keeps its executable permission.
        QVERIFY(QFileInfo(program.program()).isExecutable());
        // Nothing of the update is left: no backups, no package, no unpack folder.
        for (const QString &left : {QStringLiteral("velaris.bck"), QStringLiteral("libcrc32.so.bck"),
                                    pkg.fileName + QStringLiteral(".part"), pkg.fileName + QStringLiteral(".dir")})
            QVERIFY2(!QFileInfo::exists(program.path(left)), qPrintable(left));
    }

    // Every package that is not the publisher's, not as announced, not newer,
    // or that would write outside its folder is refused before anything of it
    // is used, and the old program stays as it was.
    void refused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QList<Entry>>("entries");
        QTest::addColumn<bool>("byStranger");
        // announce picks how the offer is bent after publishing, so that each download check meets
        // its own mismatch.
        QTest::addColumn<int>("announce");   // 0 as published, 1 another hash, 2 a larger size, 3 a changed package
        QTest::addColumn<QString>("announcedVersion");
        QTest::addColumn<QString>("message");
        const QList<Entry> good = goodEntries(QStringLiteral("1.2.0.0"));
        // The stranger's certificate and key make a signature that is valid but not the
        // publisher's.
        QTest::newRow("signed by another key") << "ftp" << good << true << 0 << "1.2.0.0" << "подписан не ключом издателя";
        // Row 3 changes the package after signing but announces the changed size and hash, so only
        // the signature check can catch it.
        QTest::newRow("changed after signing") << "https" << good << false << 3 << "1.2.0.0" << "Подпись пакета обновления неверна";
        QTest::newRow("wrong hash") << "ftp" << good << false << 1 << "1.2.0.0" << "SHA-256";
        QTest::newRow("wrong size") << "https" << good << false << 2 << "1.2.0.0" << "Размер пакета обновления";
        QTest::newRow("older version") << "ftp" << goodEntries(QStringLiteral("0.9.0.0")) << false << 0 << "0.9.0.0"
                                       << "не новее работающей программы";
        QTest::newRow("the running version") << "ftp" << goodEntries(QStringLiteral("1.0.0.0")) << false << 0 << "1.0.0.0"
                                             << "не новее работающей программы";
        QTest::newRow("older inside than announced") << "ftp" << goodEntries(QStringLiteral("0.9.0.0")) << false << 0
                                                     << "1.2.0.0" << "не совпадает с объявленной сервером";
        QList<Entry> escape = good;
        // The ".." climbs out of the program folder even though the path starts inside it.
        escape.append({QStringLiteral("Веларис/../x"), "outside"});
        QTest::newRow("entry ../x") << "ftp" << escape << false << 0 << "1.2.0.0" << "недопустимый путь";
        QList<Entry> parent = good;
        parent.append({QStringLiteral("../x"), "outside"});
        QTest::newRow("entry ../x at the top") << "https" << parent << false << 0 << "1.2.0.0" << "недопустимый путь";
        QList<Entry> absolute = good;
        absolute.append({QStringLiteral("/tmp/x"), "outside"});
        QTest::newRow("absolute entry") << "ftp" << absolute << false << 0 << "1.2.0.0" << "недопустимый путь";
        QList<Entry> link = good;
        // The third value marks the entry as a symbolic link whose target lies outside the program
        // folder.
        link.append({QStringLiteral("Веларис/data/link"), "/etc/passwd", 0120777});
        QTest::newRow("symbolic link") << "ftp" << link << false << 0 << "1.2.0.0" << "ссылку";
        QList<Entry> backupName = good;
        // An entry named like the old program's backup could be mistaken for it during
        // replacement.
        backupName.append({QStringLiteral("Веларис/velaris.bck"), "would be taken for the old program"});
        QTest::newRow("a backup's name") << "ftp" << backupName << false << 0 << "1.2.0.0" << "резервной копии";
        QList<Entry> noProgram = good;
        // These two rows rely on goodEntries listing the program third and the version file first,
        // as their expected messages show.
        noProgram.removeAt(2);
        QTest::newRow("no program in it") << "ftp" << noProgram << false << 0 << "1.2.0.0" << "нет программы";
        QList<Entry> noVersion = good;
        noVersion.removeAt(0);
        QTest::newRow("no version file") << "ftp" << noVersion << false << 0 << "1.2.0.0" << "нет файла версии";
    }
    void refused()
    {
        QFETCH(QString, kind);
        QFETCH(QList<Entry>, entries);
        QFETCH(bool, byStranger);
        QFETCH(int, announce);
        QFETCH(QString, announcedVersion);
        QFETCH(QString, message);
        QTemporaryDir served;
        ProgramFolder program;
        QVERIFY(program.make());
        Published pkg;
        QVERIFY(publish(served.path(), entries, byStranger ? m_keys.strangerCert() : m_keys.publisherCert(),
                        byStranger ? m_keys.strangerKey() : m_keys.publisherKey(), announcedVersion, &pkg));
        const QString zip = QDir(served.path()).filePath(pkg.fileName);
        if (announce == 1)
            pkg.offer.sha256 = QString::fromLatin1(QCryptographicHash::hash("another", QCryptographicHash::Sha256).toHex());
        if (announce == 2)
            pkg.offer.fileSize += 100;
        if (announce == 3) {
            // One byte of the archive's comment area changed: size and hash announced for the changed bytes.
            QByteArray bytes = readFile(zip);
            bytes.append('!');
            QVERIFY(writeFile(zip, bytes));
            // Size and hash are announced for the changed bytes, so the download checks pass and
            // the refusal must come from the signature.
            pkg.offer.fileSize = bytes.size();
            pkg.offer.sha256 = sha256Of(zip);
        }
        UpdateServer server;
        QStringList args;
        if (kind == QLatin1String("https"))
            args << QStringLiteral("--cert") << m_keys.tlsCert() << QStringLiteral("--key") << m_keys.tlsKey();
        QVERIFY(server.start(kind, served.path(), args));
        pkg.offer.protocol = kind;
        pkg.offer.port = server.port();

        TSelfUpdate update(program.setup(m_keys), pkg.offer);
        std::atomic<bool> cancel{false};
        QCOMPARE(runUpdate(update, cancel), TSelfUpdate::Outcome::Failed);
        QVERIFY2(update.failure().contains(message), qPrintable(update.failure()));
        QVERIFY(program.intact());
        // No new program may be seen started within the wait given to newProgramStarted.
        QVERIFY(program.newProgramStarted(300).isEmpty());
    }

    // A replacement that cannot start the new program puts the old one back.
    void startFailureRestoresTheOldProgram()
    {
        QTemporaryDir served;
        ProgramFolder program;
        QVERIFY(program.make());
        Published pkg;
        QVERIFY(publish(served.path(), goodEntries(QStringLiteral("1.2.0.0")), m_keys.publisherCert(),
                        m_keys.publisherKey(), QStringLiteral("1.2.0.0"), &pkg));
        UpdateServer server;
        QVERIFY(server.start(QStringLiteral("ftp"), served.path()));
        // Only the port is set here; protocol and the other offer fields stay as publish left
        // them.
        pkg.offer.port = server.port();
        TUpdateSetup setup = program.setup(m_keys);
        QStringList seenFiles;
        // The start step is replaced so that it fails. It records the library's content at that
        // moment, sets an error text and returns false.
        setup.start = [&](const QString &, const QStringList &, QString *error) {
            // At this moment the new files are in place.
            seenFiles << QString::fromUtf8(readFile(program.path(QStringLiteral("libcrc32.so"))));
            *error = QStringLiteral("нет такой программы");
            return false;
        };
        TSelfUpdate update(setup, pkg.offer);
        std::atomic<bool> cancel{false};
        QCOMPARE(runUpdate(update, cancel), TSelfUpdate::Outcome::Failed);
        // Exactly one start attempt happened, and it saw the new library. The old files are
        // restored only after the failed start, as the following intact check shows.
        QCOMPARE(seenFiles, QStringList{QStringLiteral("new checksum library")});
        // The failure is a fixed prefix, CRLF, then the error text the start step reported.
        QVERIFY(update.failure().startsWith(QStringLiteral("Ошибка вызова исходной программы:\r\nнет такой программы")));
        QVERIFY(program.intact());
    }

    // Cancelled half way, and dropped by the server half way: the old program is untouched.
    void stoppedHalfWay_data()
    {
        QTest::addColumn<QString>("kind");
        // "kill" stops the server from the test; "half" asks the server to drop the transfer on
        // its own.
        QTest::addColumn<QString>("how"); // cancel, kill (the server ends), half (the server drops the transfer)
        QTest::newRow("FTP, cancelled") << "ftp" << "cancel";
        QTest::newRow("HTTPS, cancelled") << "https" << "cancel";
        QTest::newRow("FTP, the server ends") << "ftp" << "kill";
        QTest::newRow("HTTPS, the server drops the transfer") << "https" << "half";
    }
    void stoppedHalfWay()
    {
        QFETCH(QString, kind);
        QFETCH(QString, how);
        QTemporaryDir served;
        ProgramFolder program;
        QVERIFY(program.make());
        // A package big enough to be seen half way at 200 KB a second.
        QList<Entry> entries = goodEntries(QStringLiteral("1.2.0.0"));
        // Random bytes: the archive cannot make them smaller.
        QList<quint32> words(150 * 1024);
        QRandomGenerator::global()->fillRange(words.data(), words.size());
        const QByteArray filler(reinterpret_cast<const char *>(words.constData()), words.size() * 4);
        entries.append({QStringLiteral("Веларис/data/big.bin"), filler});
        Published pkg;
        QVERIFY(publish(served.path(), entries, m_keys.publisherCert(), m_keys.publisherKey(), QStringLiteral("1.2.0.0"), &pkg));
        // --rate throttles the server so that progress reports arrive well before the end of the
        // transfer.
        QStringList args{QStringLiteral("--rate"), QStringLiteral("200000")};
        if (kind == QLatin1String("https"))
            args << QStringLiteral("--cert") << m_keys.tlsCert() << QStringLiteral("--key") << m_keys.tlsKey();
        if (how == QLatin1String("half"))
            args << QStringLiteral("--half");
        UpdateServer server;
        QVERIFY(server.start(kind, served.path(), args));
        pkg.offer.protocol = kind;
        pkg.offer.port = server.port();

        TSelfUpdate update(program.setup(m_keys), pkg.offer);
        std::atomic<bool> cancel{false};
        // acted makes the action happen once. exchange(true) returns the earlier value, so only
        // the first report past halfway acts.
        std::atomic<bool> acted{false};
        const auto outcome = runUpdate(update, cancel, [&](qint64 received, qint64 total) {
            // Nothing happens before half the total has arrived. With 614400 bytes, the first
            // report at or past 307200 acts.
            if (received * 2 < total || acted.exchange(true))
                return;
            if (how == QLatin1String("cancel"))
                cancel = true;
            else if (how == QLatin1String("kill"))
                QMetaObject::invokeMethod(qApp, [&server] { server.stop(); }, Qt::BlockingQueuedConnection);
        });
        if (how == QLatin1String("cancel")) {
            QCOMPARE(outcome, TSelfUpdate::Outcome::Cancelled);
            // What was received so far stays, as a ".part" file.
            QVERIFY(QFileInfo(program.path(pkg.fileName + QStringLiteral(".part"))).size() < pkg.offer.fileSize);
            // The partial file is the only thing allowed to differ from the program folder as it
            // was made.
            QVERIFY(program.intact({pkg.fileName + QStringLiteral(".part")}));
        } else {
            QCOMPARE(outcome, TSelfUpdate::Outcome::Failed);
            // Both a server that ends and one that drops the transfer are reported with the same
            // request error prefix.
            QVERIFY2(update.failure().startsWith(QStringLiteral("Ошибка запроса обновления...\r\n")), qPrintable(update.failure()));
            QVERIFY(program.intact());
        }
        // In the "half" case the server may drop the transfer before progress reaches half, so no
        // action is required there.
        QVERIFY(acted || how == QLatin1String("half"));
    }

    // The demo script's package of this build passes the workstation's own checks and unpacks.
    void demoScriptPackage()
    {
        // The sanitizer build makes the core tests alone, not the program the script packs.
        if (!QFileInfo::exists(QStringLiteral(VELARIS_BUILD_DIR "/bin/velaris")))
            QSKIP("no workstation built in this build folder to pack");
        QTemporaryDir out;
        QByteArray printed;
        // The script is given the build folder, the version and the output folder. Its printed
        // output is captured in printed.
        QVERIFY(run(QStringLiteral("bash"), {QStringLiteral(VELARIS_SOURCE_DIR "/scripts/make-update-package.sh"),
                                             QStringLiteral("--build"), QStringLiteral(VELARIS_BUILD_DIR),
                                             QStringLiteral("--version"), QStringLiteral("9.0.0.0"), out.path()},
                    &printed));
        const QString package = out.filePath(QStringLiteral("velaris-9.0.0.0.zip"));
        // The script prints the package's SHA-256, which must match the hash of the file it wrote.
        QVERIFY(printed.contains("update_sha256=" + sha256Of(package).toLatin1()));
        TPackageExpectation expected;
        expected.size = QFileInfo(package).size();
        expected.sha256 = sha256Of(package);
        expected.announcedVersion = QStringLiteral("9.0.0.0");
        expected.runningVersion = QStringLiteral("1.0.0.0");
        // The expectation uses the publisher certificate the script left beside the package, so
        // the package is checked against its own signer.
        expected.publisherCertFile = out.filePath(QStringLiteral("publisher/publisher.pem"));
        QString version, error;
        // The signature is read from the ".p7s" file next to the package.
        QVERIFY2(VerifyUpdatePackage(package, readFile(package + QStringLiteral(".p7s")), expected, &version, &error),
                 qPrintable(error));
        QCOMPARE(version, QStringLiteral("9.0.0.0"));
        // Another publisher's certificate does not accept it.
        expected.publisherCertFile = m_keys.publisherCert();
        // A null version pointer is passed because only refusal is checked here.
        QVERIFY(!VerifyUpdatePackage(package, readFile(package + QStringLiteral(".p7s")), expected, nullptr, &error));
        QStringList files;
        // files receives the names as they sit in the unpack folder, such as "velaris" and
        // "libcrc32.so".
        QVERIFY2(UnpackUpdatePackage(package, out.filePath(QStringLiteral("unpacked")), &files, &error), qPrintable(error));
        QVERIFY(files.contains(QStringLiteral("velaris")));
        QVERIFY(files.contains(QStringLiteral("libcrc32.so")));
        QVERIFY(QFileInfo(out.filePath(QStringLiteral("unpacked/velaris"))).isExecutable());
    }

    // A refused FTP log-in is reported without the password it was tried with.
    void credentialsStayOutOfMessages()
    {
        QTemporaryDir served;
        ProgramFolder program;
        QVERIFY(program.make());
        Published pkg;
        QVERIFY(publish(served.path(), goodEntries(QStringLiteral("1.2.0.0")), m_keys.publisherCert(),
                        m_keys.publisherKey(), QStringLiteral("1.2.0.0"), &pkg));
        UpdateServer server;
        QVERIFY(server.start(QStringLiteral("ftp"), served.path(),
                             {QStringLiteral("--user"), QStringLiteral("velaris"), QStringLiteral("--password"), QStringLiteral("right")}));
        pkg.offer.port = server.port();
        pkg.offer.userName = QStringLiteral("velaris");
        // The offer carries a different password, so the FTP log-in is refused.
        pkg.offer.password = QStringLiteral("Wr0ng-Pa55word");
        TSelfUpdate update(program.setup(m_keys), pkg.offer);
        std::atomic<bool> cancel{false};
        QCOMPARE(runUpdate(update, cancel), TSelfUpdate::Outcome::Failed);
        QVERIFY(!update.failure().isEmpty());
        QVERIFY2(!update.failure().contains(QStringLiteral("Wr0ng-Pa55word")), qPrintable(update.failure()));
        QVERIFY(program.intact());
    }
};

// QTEST_GUILESS_MAIN provides the QCoreApplication whose event loop runUpdate drives while a
// worker runs.
QTEST_GUILESS_MAIN(TestSelfUpdate)
#include "test_selfupdate.moc"
