// Zip archives written and read back: names in any alphabet, folders and
// file modes, a damaged or cut archive refused with a message, the size bound;
// and the spreadsheet writer, which loads the same minizip, still working in
// a process that reads and writes archives.
#include "common/ZipArchive.h"
#include "grid/GridExport.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace velaris;

class TestZip : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // An archive of a folder, a text under a Cyrillic name and an executable.
    QString writeSample(const QString &name)
    {
        TZipWriter zip(path(name));
        const QDateTime when(QDate(2016, 7, 1), QTime(10, 20, 30));
        bool ok = zip.isOpen() && zip.addFolder(QStringLiteral("Веларис"), when)
                  && zip.addData(QStringLiteral("Веларис/заявление.xml"), QByteArray(5000, 'x') + "конец", when)
                  && zip.addData(QStringLiteral("Веларис/velaris"), "#!/bin/sh\n", when, 0755) && zip.close();
        return ok ? path(name) : QString();
    }

private slots:
    void writtenAndReadBack()
    {
        const QString file = writeSample(QStringLiteral("sample.zip"));
        QVERIFY(!file.isEmpty());
        TZipReader zip(file);
        QVERIFY2(zip.isOpen(), qPrintable(zip.errorString()));
        QCOMPARE(zip.entries().size(), 3);
        const TZipEntry &folder = zip.entries().at(0);
        QCOMPARE(folder.name, QStringLiteral("Веларис/"));
        QVERIFY(folder.isFolder() && folder.isPlain() && !folder.isSymLink());
        const int text = zip.indexOf(QStringLiteral("Веларис/заявление.xml"));
        QCOMPARE(text, 1);
        QCOMPARE(zip.entries().at(text).modified, QDateTime(QDate(2016, 7, 1), QTime(10, 20, 30)));
        QCOMPARE(zip.entries().at(text).unixMode & 0777u, 0644u);
        QByteArray data;
        QString error;
        QVERIFY2(zip.read(text, 1 << 20, &data, &error), qPrintable(error));
        QCOMPARE(data, QByteArray(5000, 'x') + "конец");
        QCOMPARE(zip.entries().at(2).unixMode, 0100755u);
        // Entries are read in any order, and again.
        QVERIFY(zip.read(2, 100, &data, &error));
        QCOMPARE(data, QByteArray("#!/bin/sh\n"));
        QVERIFY(zip.read(text, 1 << 20, &data, &error));
        // The bound holds however small the packed entry is.
        QVERIFY(!zip.read(text, 4000, &data, &error));
        QVERIFY(error.contains(QStringLiteral("больше допустимого")));
        QCOMPARE(zip.indexOf(QStringLiteral("нет/такого")), -1);
    }

    void damagedArchives_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("opens");
        QTest::newRow("not a zip") << "text" << false;
        QTest::newRow("cut in half") << "cut" << false;
        QTest::newRow("a byte of the data changed") << "flip" << true;
        QTest::newRow("missing") << "missing" << false;
    }
    void damagedArchives()
    {
        QFETCH(QString, damage);
        QFETCH(bool, opens);
        const QString file = writeSample(QStringLiteral("damaged-%1.zip").arg(damage));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        if (damage == u"text")
            bytes = "<registry_document/>";
        else if (damage == u"cut")
            bytes.truncate(bytes.size() / 2);
        else if (damage == u"flip") {
            // Inside the packed text: its local header, then its name and extra field, then the data.
            const qsizetype header = bytes.indexOf("заявление.xml") - qsizetype(strlen("Веларис/")) - 30;
            QVERIFY(header >= 0 && bytes.mid(header, 4) == QByteArray("PK\x03\x04", 4));
            auto word = [&](qsizetype at) { return int(uchar(bytes.at(at))) | int(uchar(bytes.at(at + 1))) << 8; };
            const qsizetype at = header + 30 + word(header + 26) + word(header + 28) + 3;
            bytes[at] = char(bytes.at(at) ^ 0x5a);
        }
        f.resize(0);
        f.write(bytes);
        f.close();
        if (damage == u"missing")
            QFile::remove(file);
        TZipReader zip(file);
        QCOMPARE(zip.isOpen(), opens);
        if (!opens) {
            QVERIFY(!zip.errorString().isEmpty());
            QVERIFY(zip.entries().isEmpty());
            return;
        }
        QByteArray data;
        QString error;
        QVERIFY(!zip.read(zip.indexOf(QStringLiteral("Веларис/заявление.xml")), 1 << 20, &data, &error));
        QVERIFY2(error.contains(QStringLiteral("повреждён")), qPrintable(error));
        // The other entries stay readable.
        QVERIFY(zip.read(2, 100, &data, &error));
    }

    void writerRefusesWhereItCannotWrite()
    {
        TZipWriter zip(path(QStringLiteral("нет/папки/archive.zip")));
        QVERIFY(!zip.isOpen());
        QVERIFY(!zip.addData(QStringLiteral("a"), "b", QDateTime()));
        QVERIFY(!zip.errorString().isEmpty());
        QVERIFY(!zip.close());
    }

    // Both libraries in one process: the spreadsheet writer's own archive is whole.
    void spreadsheetBesideArchives()
    {
        QVERIFY(!writeSample(QStringLiteral("before.zip")).isEmpty());
        TExportData data;
        data.gridName = QStringLiteral("GrdTest");
        data.columns = {TExportColumn{QStringLiteral("num"), QStringLiteral("Номер")}};
        data.rows = 2;
        data.text = [](int row, int) { return QString::number(row + 1); };
        QString error;
        const QString book = path(QStringLiteral("book.xlsx"));
        QVERIFY2(WriteXlsx(data, book, m_dir.path(), &error), qPrintable(error));
        TZipReader zip(book);
        QVERIFY2(zip.isOpen(), qPrintable(zip.errorString()));
        QVERIFY(zip.indexOf(QStringLiteral("xl/workbook.xml")) >= 0);
    }
};

QTEST_GUILESS_MAIN(TestZip)
#include "test_zip.moc"
