// The report layer: templates filled by name and written as PDF, read back with
// poppler's tools (pdfinfo, pdftotext, pdffonts, pdftoppm) and the QR code with zbarimg.
#include "declaration/DeclarationFormat.h"
#include "declaration/MnsDocument.h"
#include "document/MemTable.h"
#include "report/DeclarationPrint.h"
#include "report/GoodsPadding.h"
#include "report/PDFExport.h"
#include "report/PdfOutput.h"
#include "report/RefusalNotice.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace velaris;
using namespace velaris::report;

namespace {

// The fixture folder comes from VELARIS_TEST_DATA; when it is unset the path begins at
// /declarations/ and the load below fails with a warning.
QString fixture(const QString &name)
{
    return qEnvironmentVariable("VELARIS_TEST_DATA") + QStringLiteral("/declarations/") + name;
}

// Templates are looked up in the data folder fixed at build time by VELARIS_DATA_DIR.
QString templatePath(const QString &name) { return TemplatePath(QStringLiteral(VELARIS_DATA_DIR), name); }

QString run(const QString &program, const QStringList &args, int *exitCode = nullptr)
{
    QProcess p;
    p.start(program, args);
    // A tool that hangs gives a marker text instead of output, so page-count and text checks fail
    // visibly rather than wait.
    if (!p.waitForFinished(60000))
        return QStringLiteral("<%1 did not finish>").arg(program);
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput());
}

int pageCount(const QString &pdf)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption).match(run("pdfinfo", {pdf}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The text of one page (from 1), or of all with page 0; blanks and line breaks
// folded to single blanks, so that a value broken over lines of its box still reads.
QString pageText(const QString &pdf, int page = 0)
{
    QStringList args;
    if (page > 0)
        args << "-f" << QString::number(page) << "-l" << QString::number(page);
    args << pdf << "-";
    return run("pdftotext", args).simplified();
}

bool pageIsLandscape(const QString &pdf, int page)
{
    // With -f and -l pdfinfo also reports the size of each page in that range.
    const QString info = run("pdfinfo", {"-f", QString::number(page), "-l", QString::number(page), pdf});
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("size:\\s+([\\d.]+) x ([\\d.]+)")).match(info);
    // The page is landscape only when its width is greater than its height; a square page, or a
    // report without a size, counts as portrait.
    return m.hasMatch() && m.captured(1).toDouble() > m.captured(2).toDouble();
}

TPrintTables fullTables(const TMemTable &descriptor)
{
    // The object is built from the shared descriptor in local mode and filled from full.xml.
    TMnsObject root(descriptor, TTypeWork::twLocal);
    QString error;
    if (!decl::OpenDeclarationFile(fixture(QStringLiteral("full.xml")), root, &error))
        qWarning("%s", qPrintable(error));
    // Only these three tables are turned into print rows: the head, the items and the additional
    // sheets.
    return root.ToPrintTable({QStringLiteral("NDS_DECLARATION"), QStringLiteral("NDS_DECLARATION_ITEM"),
                              QStringLiteral("NDS_DECLARATION_ADD")});
}

void setField(TPrintTables &t, const QString &name, const QString &value)
{
    // Every row of the head table that carries that parameter is changed, not only the first.
    for (TPrintRow &r : t[QStringLiteral("NDS_DECLARATION")])
        if (r.Parameter == name)
            r.Value = value;
}

QString valueOf(const QList<TPrintRow> &rows, const QString &name)
{
    for (const TPrintRow &r : rows)
        if (r.Parameter == name)
            return r.Value;
    return QStringLiteral("<none>");
}

} // namespace

class TestReport : public QObject
{
    Q_OBJECT

    TMemTable descriptor;
    // One output folder is shared by all tests and removed at the end unless VELARIS_KEEP_PDF is
    // set.
    QTemporaryDir out;

    QString exportDeclaration(const TDeclarationPrintInput &in, const QString &name)
    {
        // The datasets are built from the input, then placed into the declaration template.
        TPDFExport pdf(templatePath(kDeclarationTemplate), BuildDeclarationPrint(in));
        const QString path = out.filePath(name);
        // The third argument false keeps the file from being opened (see opensWhenAsked); on
        // failure the path is still returned, so pageCount gives -1 and the caller's check fails.
        if (!pdf.Export(path, false, false))
            qWarning("%s", qPrintable(pdf.ErrorText()));
        return path;
    }

    // Payer mode with passed control makes CRC the control sum and CIF the file name; Sum_19 of
    // "0.0" is expected to print empty.
    TDeclarationPrintInput fullInput()
    {
        TDeclarationPrintInput in;
        in.Tables = fullTables(descriptor);
        in.PayerMode = true;
        in.PassedControl = true;
        in.ControlSum = QStringLiteral("1 234 567 890");
        in.FileName = QStringLiteral("190123456_17_01_07_2016.xml");
        in.SettingsRegOrganName = QStringLiteral("Инспекция МНС по Советскому району г. Минска");
        in.CurrencyName = QStringLiteral("белорусских рублей");
        in.Sums = {{QStringLiteral("Sum_15"), QStringLiteral("1 234 567.89")},
                   {QStringLiteral("Sum_20"), QStringLiteral("246 914")},
                   {QStringLiteral("Sum_19"), QStringLiteral("0.0")}};
        return in;
    }

private slots:
    void initTestCase()
    {
        // The descriptor is loaded once here and shared by every test through fullTables.
        decl::LoadShippedDescriptor(QStringLiteral(VELARIS_LIB_DIR), descriptor);
        QVERIFY(out.isValid());
        // To look at the forms: VELARIS_KEEP_PDF=1 keeps them and names the folder.
        if (qEnvironmentVariableIsSet("VELARIS_KEEP_PDF")) {
            out.setAutoRemove(false);
            qInfo("PDF files in %s", qPrintable(out.path()));
        }
        // A failed check in initTestCase stops the whole run, so a missing tool is reported by
        // name once, instead of as -1 pages in each test.
        for (const char *tool : {"pdfinfo", "pdftotext", "pdffonts", "pdftoppm", "zbarimg"})
            QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty(),
                     qPrintable(QStringLiteral("%1 is missing: scripts/test-velaris.sh installs it").arg(QLatin1String(tool))));
    }

    // --- the goods-name padding

    void estimatedLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        // Even an empty name takes one line.
        QTest::newRow("empty") << QString() << 1;
        QTest::newRow("short") << QStringLiteral("Станок токарный") << 1;
        // 19 lower-case letters (96.2 units) fit; the 20th (101.3) does not.
        QTest::newRow("19 lower-case") << QString(19, u'а') << 1;
        // A single word too long for the line is broken inside the word.
        QTest::newRow("20 lower-case, broken inside") << QString(20, u'а') << 2;
        // 15 capitals take 102.9 units: the second word goes to a new line.
        QTest::newRow("two words") << (QString(10, u'А') + u' ' + QString(5, u'А')) << 2;
        // An explicit line break starts a new line.
        QTest::newRow("line break") << QStringLiteral("а\nб") << 2;
    }
    void estimatedLines()
    {
        QFETCH(QString, text);
        QFETCH(int, lines);
        QCOMPARE(EstimatedLines(text), lines);
    }

    void padding_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<int>>("added");
        // One item: nothing to spread the padding over (and no division by zero).
        QTest::newRow("one item") << QStringList{QStringLiteral("Станок")} << QList<int>{0};
        // Two one-line names: S = 4 (each counts 2), below 9: no padding.
        QTest::newRow("short list") << QStringList{QStringLiteral("а"), QStringLiteral("б")} << QList<int>{0, 0};
        // Five names of two lines: S = 10, F = 8, P = 23 - 8 = 15; P div 4 = 3
        // each for the first three, the fourth the 6 left.
        const QString two = QString(30, u'а');
        // The fifth (last) item never gets padding.
        QTest::newRow("five items") << QStringList(5, two) << QList<int>{3, 3, 3, 6, 0};
        // The same with one-line names (counted as 2): one more for each.
        QTest::newRow("five one-line items") << QStringList(5, QStringLiteral("а")) << QList<int>{4, 4, 4, 7, 0};
        // Twelve two-line names: S = 24 (more than 22): no padding.
        QTest::newRow("long list") << QStringList(12, two) << QList<int>(12, 0);
        // 21 items: S = 42 -> 14, F = 40 -> 12, P = 11; P div 20 = 0, the 20th gets 11.
        QList<int> last(21, 0);
        // Index 19 is the 20th item, the only one padded.
        last[19] = 11;
        QTest::newRow("after the first page") << QStringList(21, two) << last;
    }
    void padding()
    {
        QFETCH(QStringList, names);
        QFETCH(QList<int>, added);
        const QStringList padded = PadGoodsNames(names);
        // Padding never adds or drops names.
        QCOMPARE(padded.size(), names.size());
        for (qsizetype i = 0; i < names.size(); ++i) {
            // A padded name is the original followed by line breaks and nothing else, exactly as
            // many as listed in added.
            QVERIFY(padded.at(i).startsWith(names.at(i)));
            QCOMPARE(int(padded.at(i).size() - names.at(i).size()), added.at(i));
            QCOMPARE(padded.at(i).mid(names.at(i).size()), QString(added.at(i), u'\n'));
        }
    }

    // --- the values the print adds

    void months_data()
    {
        QTest::addColumn<QString>("month");
        QTest::addColumn<QString>("text");
        QTest::newRow("1") << "1" << QStringLiteral("январе");
        // A leading zero is accepted, so "01" is January.
        QTest::newRow("01") << "01" << QStringLiteral("январе");
        QTest::newRow("5") << "5" << QStringLiteral("мае");
        QTest::newRow("12") << "12" << QStringLiteral("декабре");
        // A number outside 1 to 12, or an empty string, gives an empty text.
        QTest::newRow("13") << "13" << QString();
        QTest::newRow("empty") << "" << QString();
    }
    void months()
    {
        QFETCH(QString, month);
        QFETCH(QString, text);
        QCOMPARE(MonthPrepositional(month), text);
    }

    void versionReason_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("text");
        // Reason 1 adds no text.
        QTest::newRow("1") << "1" << QString();
        // Reasons 4 and 6 use the previous mark's date and number; 6 adds the partial return of
        // goods; the double blanks are part of the expected text.
        QTest::newRow("4") << "4"
                           << QStringLiteral("Взамен ранее представленного и зарегистрированного в налоговом органе "
                                             "заявления от 15.06.2016  г. №  1010000123");
        QTest::newRow("6") << "6"
                           << QStringLiteral("Взамен ранее представленного и зарегистрированного в налоговом органе "
                                             "заявления от 15.06.2016  г. №  1010000123 в связи с частичным возвратом товаров");
        // Reason 5 uses the PI_ date, number, month and year; month "05" becomes "мае" as in
        // MonthPrepositional.
        QTest::newRow("5") << "5"
                           << QStringLiteral("Корректировка значений показателей, указанных в зарегистрированном в налоговом "
                                             "органе заявлении от 20.05.2016г. №1010000100, в связи с увеличением цены в мае 2016г");
    }
    void versionReason()
    {
        QFETCH(QString, reason);
        QFETCH(QString, text);
        const QMap<QString, QString> fields{{"PREV_MARK_DATE", "15.06.2016"}, {"PREV_MARK_NUM", "1010000123"},
                                            {"PI_MARK_DATE", "20.05.2016"},   {"PI_MARK_NUM", "1010000100"},
                                            {"PI_MONTH", "05"},               {"PI_YEAR", "2016"}};
        QCOMPARE(VersionReasonText(reason, fields), text);
    }

    // The fixture is a price-increase correction (reason 5) of two items, only
    // the first with its price raised; leasing and raw materials set, not_ip not.
    void declarationValues()
    {
        TDeclarationPrintInput in = fullInput();
        TDeclarationDatasets d = BuildDeclarationPrint(in);
        // The registration date 2016-07-01 is split into day, month and year fields.
        QCOMPARE(valueOf(d.Fields, "P1_REG_DATE_D"), QStringLiteral("01"));
        QCOMPARE(valueOf(d.Fields, "P1_REG_DATE_M"), QStringLiteral("07"));
        QCOMPARE(valueOf(d.Fields, "P1_REG_DATE_Y"), QStringLiteral("2016"));
        // A flag that is set prints as "X", one that is not as an empty value.
        QCOMPARE(valueOf(d.Fields, "P1_07_LEASING_SIGN"), QStringLiteral("X"));
        QCOMPARE(valueOf(d.Fields, "P1_07_RAW_MATERIALS_SIGN"), QStringLiteral("X"));
        QCOMPARE(valueOf(d.Fields, "P1_07_NOT_IP_SIGN"), QString());
        QCOMPARE(valueOf(d.Fields, "Sum_15"), QStringLiteral("1 234 567.89"));
        // The zero sum "0.0" is printed empty, not as a number.
        QCOMPARE(valueOf(d.Fields, "Sum_19"), QString());
        // The currency name is printed in brackets.
        QCOMPARE(valueOf(d.Fields, "CRC5"), QStringLiteral("(белорусских рублей)"));
        QCOMPARE(valueOf(d.Fields, "CRC"), QStringLiteral("1 234 567 890"));
        QCOMPARE(valueOf(d.Fields, "CIF"), in.FileName);
        QCOMPARE(valueOf(d.Fields, "RegOrganName"), in.SettingsRegOrganName);
        QVERIFY(valueOf(d.Fields, "CRC1").endsWith(QStringLiteral("в связи с увеличением цены в мае 2016г")));
        // Only the raised item's 22 rows are left.
        QCOMPARE(d.Items.size(), 22);
        QCOMPARE(valueOf(d.Items, "NAME_GOODS"), QStringLiteral("Станок токарный"));

        in.PassedControl = false;
        // When control failed, CRC holds a notice instead of the control sum.
        QCOMPARE(valueOf(BuildDeclarationPrint(in).Fields, "CRC"), QStringLiteral("Заявление не прошло контроль"));
        // With the service: no control value; the registering body of the declaration.
        in.PayerMode = false;
        d = BuildDeclarationPrint(in);
        QCOMPARE(valueOf(d.Fields, "CRC"), QString());
        QCOMPARE(valueOf(d.Fields, "CIF"), QStringLiteral("<none>"));
        // A declaration of another state from outside Belarus keeps all its items.
        in.OtherStatesMode = true;
        in.SourceCountryName = QStringLiteral("Россия");
        // With another state and a source country the price-increase filter no longer drops the
        // second item, and the currency field is left empty.
        d = BuildDeclarationPrint(in);
        QCOMPARE(d.Items.size(), 44);
        QCOMPARE(valueOf(d.Fields, "CRC5"), QString());
    }

    // --- the PDF read back

    void declarationWithSection3()
    {
        const TDeclarationPrintInput in = fullInput();
        const QString pdf = exportDeclaration(in, QStringLiteral("full.pdf"));
        // Section 1, section 2, section 3, the page of the two additional sheets.
        QCOMPARE(pageCount(pdf), 4);
        QVERIFY(!pageIsLandscape(pdf, 1));
        // The sheets' page is landscape while section 1 is portrait.
        QVERIFY(pageIsLandscape(pdf, 4));
        const QString page1 = pageText(pdf, 1);
        for (const QString &text : {QStringLiteral("ЗАЯВЛЕНИЕ"), QStringLiteral("190123456"), QStringLiteral("ЗАО Ромашка"),
                                    QStringLiteral("Станок"), QStringLiteral("токарный"), QStringLiteral("8458110000"),
                                    QStringLiteral("1 234 567.89"), QStringLiteral("246 914"),
                                    QStringLiteral("(белорусских рублей)"), QStringLiteral("1 234 567 890"), in.FileName,
                                    QStringLiteral("в связи с увеличением цены в мае 2016г")})
            QVERIFY2(page1.contains(text), qPrintable(text + QStringLiteral(" not in: ") + page1));
        // The item whose price did not go up is left out.
        QVERIFY(!page1.contains(QStringLiteral("Пиво")));
        QVERIFY(pageText(pdf, 3).contains(QStringLiteral("ООО Комитент")));
        QVERIFY(pageText(pdf, 4).contains(QStringLiteral("ООО Лист один")));
        // Every font is embedded (Cyrillic prints the same on any machine).
        const QStringList fonts = run("pdffonts", {pdf}).split(u'\n', Qt::SkipEmptyParts).mid(2);
        QVERIFY(!fonts.isEmpty());
        for (const QString &line : fonts)
            QVERIFY2(line.split(u' ', Qt::SkipEmptyParts).value(line.split(u' ', Qt::SkipEmptyParts).size() - 5) == u"yes",
                     qPrintable(line));
    }

    void declarationWithoutSection3()
    {
        TDeclarationPrintInput in = fullInput();
        // With both section-3 taxpayer numbers empty, section 3 is not printed, which leaves three
        // pages.
        setField(in.Tables, "P3_SELLER_INN", QString());
        setField(in.Tables, "P3_BUYER_INN", QString());
        const QString pdf = exportDeclaration(in, QStringLiteral("no3.pdf"));
        QCOMPARE(pageCount(pdf), 3);
        QVERIFY(!pageText(pdf).contains(QStringLiteral("Раздел 3")));
        QVERIFY(pageText(pdf, 3).contains(QStringLiteral("Дополнительный лист")));
        // Without sheets the fourth page goes too.
        in.Tables[QStringLiteral("NDS_DECLARATION_ADD")].clear();
        QCOMPARE(pageCount(exportDeclaration(in, QStringLiteral("no3no4.pdf"))), 2);
    }

    // Sheets 1 to 3 on the template's page; 4 to 6 on a page of their own, 7 on another.
    void sevenSheets()
    {
        TDeclarationPrintInput in = fullInput();
        // The rows of sheet 1 are copied seven times, each copy with its own number and a seller
        // name that tells it apart.
        QList<TPrintRow> &sheets = in.Tables[QStringLiteral("NDS_DECLARATION_ADD")];
        QList<TPrintRow> first;
        for (const TPrintRow &r : std::as_const(sheets))
            if (r.Number == 1)
                first.append(r);
        sheets.clear();
        for (int n = 1; n <= 7; ++n) {
            for (TPrintRow r : std::as_const(first)) {
                r.Number = n;
                if (r.Parameter == u"F02_SELLER_NAME")
                    r.Value = QStringLiteral("Продавец листа %1").arg(n);
                if (r.Parameter == u"F01_3_SELLER_KIND")
                    r.Value = QString::number(n);
                sheets.append(r);
            }
        }
        const QString pdf = exportDeclaration(in, QStringLiteral("seven.pdf"));
        // Three main pages and three sheet pages: 1 to 3, 4 to 6, and 7.
        QCOMPARE(pageCount(pdf), 6);
        const QString sheets1to3 = pageText(pdf, 4), sheets4to6 = pageText(pdf, 5), sheet7 = pageText(pdf, 6);
        for (int n = 1; n <= 7; ++n) {
            const QString name = QStringLiteral("Продавец листа %1").arg(n);
            QCOMPARE(sheets1to3.contains(name), n <= 3);
            QCOMPARE(sheets4to6.contains(name), n >= 4 && n <= 6);
            QCOMPARE(sheet7.contains(name), n == 7);
        }
        QVERIFY(pageIsLandscape(pdf, 5));
        QVERIFY(pageIsLandscape(pdf, 6));
        // Sheet 7 has its own seller name, yet still shows values copied from sheet 1, such as
        // 190111111.
        QVERIFY(sheet7.contains(QStringLiteral("ООО Лист один")) == false);
        QVERIFY(sheet7.contains(QStringLiteral("190111111")));
    }

    // More goods than the first page holds go on to further pages, under the titles again.
    void goodsRunOver()
    {
        TDeclarationPrintInput in = fullInput();
        // Reason 1 replaces the fixture's reason 5, under which only items with a raised price are
        // printed.
        setField(in.Tables, "VERSION_REASON_ID", QStringLiteral("1"));
        QList<TPrintRow> &items = in.Tables[QStringLiteral("NDS_DECLARATION_ITEM")];
        QList<TPrintRow> one;
        for (const TPrintRow &r : std::as_const(items))
            if (r.Number == 1)
                one.append(r);
        items.clear();
        // Sixty copies of item 1, each with a numbered name, make more goods than one page holds.
        for (int n = 1; n <= 60; ++n)
            for (TPrintRow r : std::as_const(one)) {
                r.Number = n;
                if (r.Parameter == u"NAME_GOODS")
                    r.Value = QStringLiteral("Товар%1").arg(n);
                items.append(r);
            }
        const QString pdf = exportDeclaration(in, QStringLiteral("many.pdf"));
        QVERIFY(pageCount(pdf) > 4);
        const QString all = pageText(pdf);
        // The trailing blank keeps Товар10 to Товар19 from counting as a match for Товар1.
        QVERIFY(all.contains(QStringLiteral("Товар1 ")));
        QVERIFY(all.contains(QStringLiteral("Товар60")));
        QVERIFY(!pageText(pdf, 1).contains(QStringLiteral("Товар60")));
    }

    // Two prints in a row: doc.pdf, then doc1.pdf; a file already there is never written over.
    void twoPrintsInARow()
    {
        QTemporaryDir folder;
        QFile foreign(folder.filePath(QStringLiteral("doc2.pdf")));
        QVERIFY(foreign.open(QIODevice::WriteOnly));
        foreign.write("not ours");
        foreign.close();
        QString error;
        // Each call reserves its name, so the next call moves on: doc.pdf, doc1.pdf, then doc3.pdf
        // because doc2.pdf already exists.
        const QString first = CreateOutputFile(folder.path(), error);
        const QString second = CreateOutputFile(folder.path(), error);
        const QString third = CreateOutputFile(folder.path(), error);
        QCOMPARE(QFileInfo(first).fileName(), QStringLiteral("doc.pdf"));
        QCOMPARE(QFileInfo(second).fileName(), QStringLiteral("doc1.pdf"));
        QCOMPARE(QFileInfo(third).fileName(), QStringLiteral("doc3.pdf"));
        // Both reserved paths must take a full export of four pages.
        for (const QString &path : {first, second}) {
            TPDFExport pdf(templatePath(kDeclarationTemplate), BuildDeclarationPrint(fullInput()));
            QVERIFY2(pdf.Export(path, false, false), qPrintable(pdf.ErrorText()));
            QCOMPARE(pageCount(path), 4);
        }
        QVERIFY(foreign.open(QIODevice::ReadOnly));
        // The file that was already there keeps its content.
        QCOMPARE(foreign.readAll(), QByteArray("not ours"));
        // A folder that does not exist gives an empty path and sets error.
        QVERIFY(CreateOutputFile(folder.filePath(QStringLiteral("missing")), error).isEmpty());
        QVERIFY(!error.isEmpty());
    }

    // The opener is called with the path only when asked to open.
    void opensWhenAsked()
    {
        QStringList opened;
        // The opener is set for all exports; the lambda holds a reference to the local list, so it
        // is reset at the end before that list goes away.
        SetPdfOpener([&opened](const QString &path) {
            opened.append(path);
            return true;
        });
        TPDFExport pdf(templatePath(kDeclarationTemplate), BuildDeclarationPrint(fullInput()));
        QVERIFY(pdf.Export(out.filePath(QStringLiteral("closed.pdf")), false, false));
        QVERIFY(opened.isEmpty());
        QVERIFY(pdf.Export(out.filePath(QStringLiteral("opened.pdf")), false, true));
        // Only the export asked to open reaches the opener, with its exact path.
        QCOMPARE(opened, QStringList{out.filePath(QStringLiteral("opened.pdf"))});
        SetPdfOpener({});
    }

    void missingTemplate()
    {
        const QString path = out.filePath(QStringLiteral("never.pdf"));
        // A template that does not exist makes the export invalid from the start.
        TPDFExport pdf(templatePath(QStringLiteral("nosuch.xml")), TNameValues{{"A", "1"}});
        QVERIFY(!pdf.IsValid());
        QVERIFY(!pdf.Export(path, false, true));
        QVERIFY2(pdf.ErrorText().contains(QStringLiteral("nosuch.xml")), qPrintable(pdf.ErrorText()));
        // A failed export writes no file at the target path.
        QVERIFY(!QFile::exists(path));
        // A template that is not one: its name and what is wrong.
        QTemporaryDir dir;
        QFile bad(dir.filePath(QStringLiteral("bad.xml")));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        // An element the template format does not know makes this template fail to load.
        bad.write("<report><page><circle/></page></report>");
        bad.close();
        TPDFExport broken(bad.fileName(), TNameValues{});
        QVERIFY(!broken.Export(path, false, false));
        QVERIFY(broken.ErrorText().contains(QStringLiteral("bad.xml")));
        QVERIFY(!QFile::exists(path));
    }

    void refusalNotice_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("title");
        QTest::newRow("0") << "0" << QStringLiteral("об отказе в принятии заявления заинтересованного лица");
        QTest::newRow("1") << "1" << QStringLiteral("об отказе в осуществлении административной процедуры");
        QTest::newRow("2") << "2" << QStringLiteral("об отказе в подтверждении факта уплаты косвенных налогов");
    }
    void refusalNotice()
    {
        QFETCH(QString, reason);
        QFETCH(QString, title);
        // "&amp;" in the attribute has to come out as "&" in the printed text.
        const QString answer = QStringLiteral(
            "<result><decline_document decline_document_from=\"2016-07-15\" id_buyer=\"190123456\" name_buyer=\"ЗАО Ромашка\" "
            "decl_num=\"17\" decl_date=\"2016-07-01\" mark_num=\"\" mark_date=\"\" address_buyer=\"г. Минск\" code_insp=\"101\" "
            "decline_date=\"2016-07-15\" decline_message=\"Неверно указан код товара &amp; ставка\" insp_name=\"Петрова А.А.\"/></result>");
        TNameValues values;
        QString error;
        QVERIFY(RefusalNoticeValues(answer, values, error));
        TPDFExport pdf(templatePath(RefusalTemplate(reason)), values);
        const QString path = out.filePath(QStringLiteral("notice%1.pdf").arg(reason));
        QVERIFY2(pdf.Export(path, false, false), qPrintable(pdf.ErrorText()));
        QCOMPARE(pageCount(path), 1);
        const QString text = pageText(path);
        // The decline date also prints as a long date, "15 июля 2016"; the answer has no
        // tax_department, so the default department is expected.
        for (const QString &expected : {title, QStringLiteral("ЗАО Ромашка"), QStringLiteral("01.07.2016"),
                                        QStringLiteral("15 июля 2016"), QStringLiteral("Неверно указан код товара & ставка"),
                                        QStringLiteral("Петрова А.А."), kDefaultTaxDepartment})
            QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" not in: ") + text));
    }

    void refusalNoticeValues()
    {
        TNameValues values;
        QString error;
        // An answer without decline_document fails with a fixed error text.
        QVERIFY(!RefusalNoticeValues(QStringLiteral("<result/>"), values, error));
        QCOMPARE(error, QStringLiteral("Ошибка в методе getSignMessage"));
        QVERIFY(RefusalNoticeValues(QStringLiteral("<result><decline_document tax_department=\"ИМНС по району\" "
                                                   "decline_date=\"2016-12-01\"/></result>"),
                                    values, error));
        // Only the given attribute is passed on, followed by the two forms of the decline date;
        // the long form keeps the leading zero of the day.
        QCOMPARE(values, (TNameValues{{"TAX_DEPARTMENT", "ИМНС по району"},
                                      {"DECLINE_LONGDATE", "01 декабря 2016"},
                                      {"DECLINE_DATE", "01.12.2016"}}));
        // Reason 3 has no template, so the name is empty.
        QCOMPARE(RefusalTemplate(QStringLiteral("3")), QString());
        // The id is escaped and the request is declared as windows-1251.
        QCOMPARE(SignMessageRequest(QStringLiteral("5<"), QStringLiteral("2")),
                 QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?><result><id_decl>5&lt;</id_decl>"
                                "<decl_reason>2</decl_reason></result>"));
    }

    // The QR code of the top margin leads back to the electronic record.
    void qrCodeDecodes()
    {
        const TDeclarationPrintInput in = fullInput();
        const QString pdf = exportDeclaration(in, QStringLiteral("qr.pdf"));
        const QString prefix = out.filePath(QStringLiteral("qr-page"));
        int code = -1;
        // pdftoppm renders page 1 at 200 dpi; -singlefile writes prefix.png without a page number
        // in the name.
        run("pdftoppm", {"-r", "200", "-f", "1", "-l", "1", "-png", "-singlefile", pdf, prefix}, &code);
        QCOMPARE(code, 0);
        // --raw prints only the decoded data and -q drops the summary; trimmed() removes the final
        // line break.
        const QString decoded = run("zbarimg", {"--raw", "-q", prefix + QStringLiteral(".png")}, &code).trimmed();
        QCOMPARE(code, 0);
        // The QR text carries the control sum without its blanks, "1234567890", while the input
        // holds "1 234 567 890".
        QCOMPARE(decoded, DeclarationQrText(QStringLiteral("17"), QStringLiteral("01.07.2016"), QStringLiteral("190123456"),
                                            QStringLiteral("1234567890")));
    }
};

// Same entry point as the other test file: builds the application and runs the private slots of
// TestReport.
QTEST_MAIN(TestReport)
#include "test_report.moc"
