/*
 * Checks TCRC32, which loads a checksum library from a given folder and computes a CRC-32 over
 * normalised text, against zlib's crc32 over the same normalised bytes. Normalisation drops tabs,
 * CRs and LFs everywhere and trims surrounding blanks and the 0x01 control byte while keeping
 * inner spaces, so texts that differ only in layout share one sum. Each test creates a
 * RecordingMessenger before TCRC32 so that load warnings are captured. A missing library warns
 * once in all and each sum is 0, while a library lacking the function warns when built and again
 * on each call.
 */
#include "RecordingMessenger.h"
#include "common/Checksum.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <zlib.h>

using velaris::TCRC32;

class TestChecksum : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void standardCrc32OverNormalisedBytes_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("passed");
        QTest::newRow("plain") << QByteArray("123456789") << QByteArray("123456789");
        QTest::newRow("tabs and line breaks inside") << QByteArray("12\t34\r\n56\n789") << QByteArray("123456789");
        QTest::newRow("surrounding blanks") << QByteArray("  <a>1 2</a> \x01") << QByteArray("<a>1 2</a>");
        QTest::newRow("only blanks") << QByteArray(" \t\r\n ") << QByteArray();
        QTest::newRow("cyrillic utf-8") << QStringLiteral(" Заявление ").toUtf8() << QStringLiteral("Заявление").toUtf8();
    }
    void standardCrc32OverNormalisedBytes()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, passed);
        RecordingMessenger messages;
        TCRC32 crc(QStringLiteral(VELARIS_LIB_DIR));
        QVERIFY(crc.libraryLoaded());
        QVERIFY(crc.functionFound());
        QCOMPARE(TCRC32::normalised(input), passed);
        // zlib's crc32 with a zero seed over the normalised bytes gives the standard sum the
        // library must match.
        const auto expected = static_cast<uint32_t>(
            ::crc32(0L, reinterpret_cast<const Bytef *>(passed.constData()), static_cast<uInt>(passed.size())));
        QCOMPARE(crc.Checksum(input), expected);
        // A successful load and call leave no message.
        QVERIFY(messages.messages.isEmpty());
    }

    void knownCheckValue()
    {
        RecordingMessenger messages;
        TCRC32 crc(QStringLiteral(VELARIS_LIB_DIR));
        // The CRC-32 check value of "123456789".
        QCOMPARE(crc.Checksum(QStringLiteral("123456789")), 0xCBF43926u);
    }

    void textsDifferingOnlyInLayoutHaveOneSum()
    {
        RecordingMessenger messages;
        TCRC32 crc(QStringLiteral(VELARIS_LIB_DIR));
        QCOMPARE(crc.Checksum(QStringLiteral("<a>\r\n\t<b>1</b>\r\n</a>\r\n")),
                 crc.Checksum(QStringLiteral("  <a><b>1</b></a>")));
        QVERIFY(crc.Checksum(QStringLiteral("<a><b>1</b></a>")) != crc.Checksum(QStringLiteral("<a><b>2</b></a>")));
    }

    void missingLibraryWarnsOnceAndGivesZero()
    {
        RecordingMessenger messages;
        QTemporaryDir empty;
        // An empty temporary folder holds no library, so loading fails.
        TCRC32 crc(empty.path());
        QVERIFY(!crc.libraryLoaded());
        QCOMPARE(crc.Checksum(QStringLiteral("abc")), 0u);
        QCOMPARE(crc.Checksum(QStringLiteral("def")), 0u);
        // The second call adds no further warning.
        QCOMPARE(messages.messages.size(), 1);
        QCOMPARE(messages.messages.first().title, QStringLiteral("Error crc32.dll"));
        QCOMPARE(messages.messages.first().text, QStringLiteral("Can not load crc32.dll"));
    }

    void libraryWithoutFunctionWarnsOnEveryCall()
    {
        // Another shared library under the checksum library's name: it loads, but has no Get_CRC.
        RecordingMessenger messages;
        QTemporaryDir folder;
        QString someLibrary;
        // The first libz found among these common system paths serves as a library that loads but
        // has no Get_CRC.
        for (const char *candidate : {"/lib/x86_64-linux-gnu/libz.so.1", "/usr/lib/x86_64-linux-gnu/libz.so.1",
                                      "/lib/aarch64-linux-gnu/libz.so.1", "/usr/lib/libz.so.1"}) {
            if (QFile::exists(QString::fromLatin1(candidate))) {
                someLibrary = QString::fromLatin1(candidate);
                break;
            }
        }
        if (someLibrary.isEmpty())
            QSKIP("no stand-in shared library on this machine");
        // The copy takes TCRC32's expected file name so that the constructor loads it.
        QVERIFY(QFile::copy(someLibrary, folder.filePath(TCRC32::libraryFileName())));
        TCRC32 crc(folder.path());
        QVERIFY(crc.libraryLoaded());
        QVERIFY(!crc.functionFound());
        QCOMPARE(messages.messages.size(), 1);
        QCOMPARE(messages.messages.at(0).text, QStringLiteral("Can not load function in crc32.dll"));
        QCOMPARE(crc.Checksum(QStringLiteral("abc")), 0u);
        // Each call warns again, under a title and text that differ from the construction warning.
        QCOMPARE(messages.messages.size(), 2);
        QCOMPARE(messages.messages.at(1).title, QStringLiteral("Error dll"));
        QCOMPARE(messages.messages.at(1).text, QStringLiteral("Can not load function in dll"));
    }
};

QTEST_GUILESS_MAIN(TestChecksum)
#include "test_checksum.moc"
