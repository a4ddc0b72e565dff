// Declaration files are known to the desktop by their content: the shared
// MIME type the workstation package installs, read the way the desktop reads
// it, and the menu entry that opens such files.
#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kType = QStringLiteral("application/x-velaris-declaration");

QString sourcePath(const QString &relative) { return QStringLiteral(VELARIS_SOURCE_DIR "/") + relative; }

} // namespace

class TestFileType : public QObject
{
    Q_OBJECT

    QTemporaryDir m_data;
    QTemporaryDir m_files;

    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_files.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Only our package's file in the data folders: the database reads it
        // as it stands, with Qt's own copy of the common types beneath it.
        QVERIFY(QDir(m_data.path()).mkpath(QStringLiteral("mime/packages")));
        QVERIFY(QFile::copy(sourcePath(QStringLiteral("packaging/velaris-declaration.xml")),
                            m_data.filePath(QStringLiteral("mime/packages/velaris.xml"))));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(m_data.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.filePath(QStringLiteral("home"))));
    }

    void byContent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("declaration");
        const QByteArray decl("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<registry_document format_version=\"2.1.0.0\"/>\n");
        QTest::newRow("declaration .xml") << "decl.xml" << decl << true;
        QTest::newRow("declaration, any name") << "Заявление 5" << decl << true;
        QTest::newRow("older windows-1251 file")
            << "old.xml"
            << QByteArray("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<registry_document format_version=\"1.0.0.26\" "
                          "name_buyer=\"\xc7\xc0\xce\"></registry_document>")
            << true;
        QTest::newRow("other XML") << "rates.xml" << QByteArray("<?xml version=\"1.0\"?>\n<result><row/></result>\n") << false;
        QTest::newRow("the name in text only")
            << "note.xml" << QByteArray("<?xml version=\"1.0\"?>\n<note>registry_document</note>\n") << false;
    }
    void byContent()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, declaration);
        QVERIFY(!bytes.isEmpty());
        const QMimeType type = QMimeDatabase().mimeTypeForFile(write(name, bytes));
        QCOMPARE(type.name() == kType, declaration);
        if (declaration) {
            QVERIFY(type.inherits(QStringLiteral("application/xml")));
            QCOMPARE(type.comment().isEmpty(), false);
        }
    }

    // The menu entry takes the file the file manager hands it and claims the type.
    void desktopEntryOpensTheType()
    {
        QFile entry(sourcePath(QStringLiteral("packaging/velaris.desktop")));
        QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
        QMap<QString, QString> keys;
        for (const QByteArray &line : entry.readAll().split('\n')) {
            const qsizetype eq = line.indexOf('=');
            if (eq > 0)
                keys.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
        }
        QCOMPARE(keys.value(QStringLiteral("Exec")), QStringLiteral("velaris %f"));
        QVERIFY(keys.value(QStringLiteral("MimeType")).split(u';', Qt::SkipEmptyParts).contains(kType));
    }
};

QTEST_GUILESS_MAIN(TestFileType)
#include "test_filetype.moc"
