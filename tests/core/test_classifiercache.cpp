/*
 * Tests TClassifierCache. Each test writes a classifier XML file, or an old .stbl cache file, into
 * a temporary home folder. It then calls LoadClassif with a classifier number and reads the
 * resulting table back from the data module's list. The cache compares the day of the XML file's
 * modification time with a date stored in the data module's settings to choose between rebuilding
 * from XML and reusing the cached table. Failures are checked through the RecordingMessenger,
 * which collects the messages the code reports. init builds a fresh folder, module and cache for
 * every test, and cleanup tears them down.
 */
#include "RecordingMessenger.h"
#include "base/ClassifierCache.h"
#include "base/DataModule.h"
#include "declaration/GoodsItems.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace velaris;

namespace {

// Writes the file first and only then sets the modification time, because writing would otherwise
// stamp the current time over it. Setting the time needs an open file, hence the second open in
// ReadWrite mode. A QVERIFY failure here returns from the helper only, so the calling test records
// the failure but carries on.
void writeFile(const QString &path, const QByteArray &bytes, const QDateTime &modified = {})
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    if (modified.isValid()) {
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(modified, QFileDevice::FileModificationTime));
    }
}

// Reads cells by stored row position with Cell and StoredCount, not through the view order that
// CellByView uses. A field the table lacks gives FieldIndex below zero, which ends the loop at
// once, so the result is an empty list rather than an out-of-range read.
QStringList column(TDMTv &dm, const QString &table, const QString &field)
{
    TMemTable &t = dm.LList().Items().Need(table).MemTable();
    QStringList out;
    const int f = t.FieldIndex(field);
    for (int r = 0; f >= 0 && r < t.StoredCount(); ++r)
        out.append(t.Cell(r, f));
    return out;
}

} // namespace

class TestClassifierCache : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Home and library folders both point at the same fresh temporary folder, so xmlPath and
    // stblPath resolve inside it and no two tests share cache files. The messenger is created
    // before the module so that anything reported while the module is built is captured. Its list
    // is then cleared, so each test counts only the messages from its own calls.
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        TDMTv::Options o;
        o.homeFolder = m_home->path();
        o.libraryFolder = m_home->path();
        m_messages = std::make_unique<RecordingMessenger>();
        m_dm = std::make_unique<TDMTv>(o);
        // The work type is stored before the cache is made.
        m_dm->StoreTypeWork(TTypeWork::twDB);
        m_cache = std::make_unique<TClassifierCache>(*m_dm, nullptr);
        m_messages->messages.clear();
    }
    void cleanup()
    {
        // The cache is reset first because it was constructed from a reference to the data module.
        m_cache.reset();
        m_dm.reset();
        m_messages.reset();
    }

    void countriesAreBuiltFromTheXmlAndCached()
    {
        // The extra attribute on the first row lets the field check show that attributes outside
        // the fixed field set do not become fields.
        const QString xml = m_cache->xmlPath(QStringLiteral("countries"));
        writeFile(xml, QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><result>"
                                      "<row code=\"112\" name=\"БЕЛАРУСЬ\" startDate=\"01.01.1992\" extra=\"x\"/>"
                                      "<row code=\"643\" name=\"РОССИЯ\"/></result>").toUtf8(),
                  QDateTime(QDate(2026, 3, 1), QTime(10, 0)));
        // Classifier number 1 fills the "countries" table, which is the one read back below.
        QVERIFY(m_cache->LoadClassif(1, false));
        TMemTable &t = m_dm->LList().Items().Need(QStringLiteral("countries")).MemTable();
        QStringList names;
        for (const TFieldDef &f : t.Fields())
            names.append(f.name);
        // The attributes are replaced by the fixed fields, then the common ones.
        QCOMPARE(names, (QStringList{"code", "name", "startDate", "stopDate", "locate", "Found", "InnerId", "Action"}));
        // locate joins code and name with " - ", for example code 643 and name РОССИЯ give "643 -
        // РОССИЯ".
        QCOMPARE(column(*m_dm, QStringLiteral("countries"), QStringLiteral("locate")),
                 (QStringList{"112 - БЕЛАРУСЬ", "643 - РОССИЯ"}));
        // InnerId numbers the rows from 1 in file order.
        QCOMPARE(column(*m_dm, QStringLiteral("countries"), QStringLiteral("InnerId")), (QStringList{"1", "2"}));
        QVERIFY(QFile::exists(m_cache->stblPath(QStringLiteral("countries"))));
        // The stored date is the modification day given to writeFile, in dd.MM.yyyy form, not the
        // date the load ran.
        QCOMPARE(m_dm->readString(keys::kSectionDMTv, QStringLiteral("countries_date")), QStringLiteral("01.03.2026"));
        QVERIFY(m_messages->messages.isEmpty());
    }

    void anewXmlDateRebuildsTheCacheAndTheSameDateReusesIt()
    {
        const QString xml = m_cache->xmlPath(QStringLiteral("countries"));
        const QDateTime day1(QDate(2026, 3, 1), QTime(10, 0));
        writeFile(xml, "<result><row code=\"112\" name=\"OLD\"/></result>", day1);
        // This first load builds the cache and records the file's day.
        QVERIFY(m_cache->LoadClassif(1, false));
        // Same date, other content: the cached table is used as it is.
        writeFile(xml, "<result><row code=\"112\" name=\"NEW\"/></result>", day1.addSecs(3600));
        // The rewrite moves the time one hour forward on the same day. The table still reads OLD,
        // which shows the comparison uses the day alone.
        QVERIFY(m_cache->LoadClassif(1, false));
        QCOMPARE(column(*m_dm, QStringLiteral("countries"), QStringLiteral("name")), QStringList{"OLD"});
        // Another date: rebuilt from the XML file.
        writeFile(xml, "<result><row code=\"112\" name=\"NEW\"/></result>", day1.addDays(1));
        QVERIFY(m_cache->LoadClassif(1, false));
        QCOMPARE(column(*m_dm, QStringLiteral("countries"), QStringLiteral("name")), QStringList{"NEW"});
        QCOMPARE(m_dm->readString(keys::kSectionDMTv, QStringLiteral("countries_date")), QStringLiteral("02.03.2026"));
    }

    // For classifier 5 the second file carries a later modification day and a different code. The
    // table still holds the first code, so once the cache exists a newer XML file is not read for
    // this book.
    void exchangeRatesAreNeverRebuiltFromTheXml()
    {
        const QString xml = m_cache->xmlPath(QStringLiteral("currency_rate"));
        writeFile(xml, "<result><row code=\"933\" date=\"01.07.2016\" value=\"1\"/></result>", QDateTime(QDate(2026, 1, 1), QTime(1, 0)));
        QVERIFY(m_cache->LoadClassif(5, false));
        writeFile(xml, "<result><row code=\"840\" date=\"01.07.2016\" value=\"2\"/></result>", QDateTime(QDate(2026, 2, 1), QTime(1, 0)));
        QVERIFY(m_cache->LoadClassif(5, false));
        QCOMPARE(column(*m_dm, QStringLiteral("currency_rate"), QStringLiteral("code")), QStringList{"933"});
    }

    // The TypeSearch values are not in the XML; the cache assigns them per code. In both rows an
    // extra code 99 with TypeSearch "all" is appended after the file's rows, even when the file
    // has none.
    void statusesEndWithAny_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QStringList>("typeSearch");
        QTest::newRow("some statuses") << QByteArray("<result><row code=\"1\" name=\"На рассмотрении\"/>"
                                                     "<row code=\"9\" name=\"ТС\"/><row code=\"16\" name=\"Отказ\"/></result>")
                                       << QStringList{"1", "9", "16", "99"} << QStringList{"rb", "ts", "", "all"};
        // An empty result still yields the single appended row.
        QTest::newRow("no statuses") << QByteArray("<result/>") << QStringList{"99"} << QStringList{"all"};
    }
    void statusesEndWithAny()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QStringList, codes);
        QFETCH(QStringList, typeSearch);
        writeFile(m_cache->xmlPath(QStringLiteral("status")), xml);
        QVERIFY(m_cache->LoadClassif(6, false));
        QCOMPARE(column(*m_dm, QStringLiteral("status"), QStringLiteral("code")), codes);
        QCOMPARE(column(*m_dm, QStringLiteral("status"), QStringLiteral("TypeSearch")), typeSearch);
        // last() is safe on both data rows only because the appended row always exists. Its locate
        // text is the name alone, not the "code - name" form.
        QCOMPARE(column(*m_dm, QStringLiteral("status"), QStringLiteral("locate")).last(), QStringLiteral("Любой"));
        // Statuses exposes the same appended entry as a code and name pair.
        QCOMPARE(m_cache->Statuses().last(), (QPair<QString, QString>(QStringLiteral("99"), QStringLiteral("Любой"))));
    }

    // The stop day is computed from today, so the row that ends yesterday is always out of use
    // however long the test lives. The row without stopDate is kept.
    void currenciesOutOfUseAreDropped()
    {
        const QString past = QDate::currentDate().addDays(-1).toString(QStringLiteral("dd.MM.yyyy"));
        writeFile(m_cache->xmlPath(QStringLiteral("currency_types")),
                  QStringLiteral("<result><row code=\"974\" name=\"Белорусский рубль\" stopDate=\"%1\"/>"
                                 "<row code=\"933\" name=\"Белорусский рубль\"/></result>").arg(past).toUtf8());
        QVERIFY(m_cache->LoadClassif(4, false));
        QCOMPARE(column(*m_dm, QStringLiteral("currency_types"), QStringLiteral("code")), QStringList{"933"});
    }

    void missingXmlIsReported()
    {
        // No file is written, so the load of classifier 2 fails and exactly one error names the
        // missing "units" path.
        QVERIFY(!m_cache->LoadClassif(2, false));
        QCOMPARE(m_messages->messages.size(), 1);
        QCOMPARE(m_messages->messages.first().title, QStringLiteral("Ошибка"));
        QCOMPARE(m_messages->messages.first().text,
                 QStringLiteral("Файл: ") + m_cache->xmlPath(QStringLiteral("units")) + QStringLiteral(" не найден"));
    }

    void brokenXmlIsReportedAndTheCacheStays()
    {
        // The XML is cut off mid-element, so parsing fails and the load returns false with one
        // message.
        writeFile(m_cache->xmlPath(QStringLiteral("units")), "<result><row code=\"796\"", {});
        QVERIFY(!m_cache->LoadClassif(2, false));
        QCOMPARE(m_messages->messages.size(), 1);
        QVERIFY(m_messages->messages.first().text.startsWith(QStringLiteral("Ошибка открытия файла: ")));
    }

    // No XML is written for classifier 7, so the load can only come from the cache file. The test
    // shows that an old layout is read and its "inn" field widened to 14 while the stored row is
    // kept.
    void oldCounterpartyCacheIsWidened()
    {
        // A table saved when the identification number had 12 characters.
        {
            // The inner scope writes and closes the old table before the load reads it.
            TMemTable old;
            for (const char *line : {"id, N, 0", "inn, C, 12", "name, C, 400", "locate, C, 600"})
                old.AddFieldLine(QString::fromLatin1(line));
            old.Open();
            old.Append();
            old.SetValue(QStringLiteral("inn"), QStringLiteral("190000001"));
            old.SetValue(QStringLiteral("name"), QStringLiteral("ООО \"Ромашка\""));
            old.Post();
            old.SaveToFile(m_cache->stblPath(QStringLiteral("addresses")));
        }
        QVERIFY(m_cache->LoadClassif(7, false));
        TMemTable &t = m_dm->LList().Items().Need(QStringLiteral("addresses")).MemTable();
        QCOMPARE(t.Fields().at(t.FieldIndex(QStringLiteral("inn"))).length, 14);
        QCOMPARE(column(*m_dm, QStringLiteral("addresses"), QStringLiteral("name")), QStringList{"ООО \"Ромашка\""});
    }

    // A newer XML file that does not read: the message, and the table built last time stays in use.
    void failedRebuildKeepsTheCachedTable()
    {
        const QString xml = m_cache->xmlPath(QStringLiteral("countries"));
        const QDateTime day1(QDate(2026, 3, 1), QTime(10, 0));
        writeFile(xml, "<result><row code=\"112\" name=\"OLD\"/></result>", day1);
        QVERIFY(m_cache->LoadClassif(1, false));
        // The newer file has a later day, which forces a rebuild, and it is cut off so the rebuild
        // fails.
        writeFile(xml, "<result><row code=\"112\" name=", day1.addDays(1));
        // Emptying the table in memory ensures that the OLD row checked below was read back from
        // the cache file, not left over from the first load.
        m_dm->LList().Items().Need(QStringLiteral("countries")).MemTable().EmptyTable();
        QVERIFY(!m_cache->LoadClassif(1, false));
        QCOMPARE(m_messages->messages.size(), 1);
        QCOMPARE(m_messages->messages.first().text, QStringLiteral("Ошибка открытия файла: ") + xml);
        QCOMPARE(column(*m_dm, QStringLiteral("countries"), QStringLiteral("name")), QStringList{"OLD"});
        // The date of the file that was read is kept, so the next start tries the new file again.
        QCOMPARE(m_dm->readString(keys::kSectionDMTv, QStringLiteral("countries_date")), QStringLiteral("01.03.2026"));
    }

    // "statusTS" is the status book narrowed to "any" and the statuses of the other states' declarations.
    void statusTSFollowsTheStatuses()
    {
        writeFile(m_cache->xmlPath(QStringLiteral("status")),
                  QStringLiteral("<result><row code=\"1\" name=\"На рассмотрении\"/><row code=\"9\" name=\"Получено\"/>"
                                 "<row code=\"12\" name=\"Отозвано\"/><row code=\"16\" name=\"Отклонено\"/></result>").toUtf8());
        QVERIFY(m_cache->LoadClassif(6, false));
        // statusTS is a filtered view, so its rows are read with RecordCount and CellByView. Codes
        // 1 and 16 carry no "ts" or "all" TypeSearch and so drop out.
        TMemTable &ts = m_dm->LList().Items().Need(QStringLiteral("statusTS")).MemTable();
        QStringList codes;
        for (int r = 0; r < ts.RecordCount(); ++r)
            codes << ts.CellByView(r, ts.FieldIndex(QStringLiteral("code")));
        QCOMPARE(codes, (QStringList{"9", "12", "99"}));
        // The filter text is compared exactly, so the order of its two terms matters.
        QCOMPARE(ts.FilterText(), QStringLiteral("[TypeSearch] = 'all' or [TypeSearch] = 'ts'"));
        // The status book itself keeps every row.
        QCOMPARE(column(*m_dm, QStringLiteral("status"), QStringLiteral("code")), (QStringList{"1", "9", "12", "16", "99"}));
    }

    // The exchange rates: newest first per currency, one row per currency and
    // day, and the rate look-up by key, whatever the day's spelling.
    void exchangeRatesByTheirIndex_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("value");
        QTest::newRow("day") << "840" << "30.06.2016" << "2.0350";
        QTest::newRow("day with time") << "840" << "01.07.2016 00:00:00" << "2.0450";
        QTest::newRow("ISO day") << "978" << "2016-07-01" << "2.2580";
        QTest::newRow("repeated row, the first counts") << "978" << "30.06.2016" << "2.2500";
        QTest::newRow("unknown day") << "840" << "29.06.2016" << "";
        QTest::newRow("unknown currency") << "643" << "30.06.2016" << "";
    }
    void exchangeRatesByTheirIndex()
    {
        QFETCH(QString, code);
        QFETCH(QString, date);
        QFETCH(QString, value);
        // The last row repeats code 978 for a day that already has a row. Only the first of the
        // two is kept, so 9.9999 appears nowhere.
        writeFile(m_cache->xmlPath(QStringLiteral("currency_rate")),
                  "<result><row value=\"2.0350\" code=\"840\" date=\"30.06.2016\" kolval=\"1\"/>"
                  "<row value=\"2.2500\" code=\"978\" date=\"30.06.2016\" kolval=\"1\"/>"
                  "<row value=\"2.0450\" code=\"840\" date=\"01.07.2016\" kolval=\"1\"/>"
                  "<row value=\"2.2580\" code=\"978\" date=\"01.07.2016\" kolval=\"1\"/>"
                  "<row value=\"9.9999\" code=\"978\" date=\"30.06.2016\" kolval=\"1\"/></result>");
        QVERIFY(m_cache->LoadClassif(5, false));
        TMemTable &t = m_dm->LList().Items().Need(QStringLiteral("currency_rate")).MemTable();
        // The view is ordered by the "Idx" index: by currency code descending, and within a
        // currency newest first, giving 978's two rates before 840's.
        QCOMPARE(t.IndexName(), QStringLiteral("Idx"));
        QStringList order;
        for (int r = 0; r < t.RecordCount(); ++r)
            order << t.CellByView(r, t.FieldIndex(QStringLiteral("value")));
        QCOMPARE(order, (QStringList{"2.2580", "2.2500", "2.0450", "2.0350"}));
        // CachedRateRow returns a stored row usable with Cell, or a negative value when no row
        // matches. The date is matched after normalising day-first, day-with-time and year-first
        // spellings, so all three find the same day's row.
        const int row = goods::CachedRateRow(t, code, date);
        QCOMPARE(row >= 0 ? t.Cell(row, t.FieldIndex(QStringLiteral("value"))) : QString(), value);
        // The cache file is only ever read: the index is put in use again on each load.
        QVERIFY(m_cache->LoadClassif(5, false));
        // The second load reads the cache file again, which resets the table, so the index has to
        // be set again for IndexName to stay "Idx".
        QCOMPARE(t.IndexName(), QStringLiteral("Idx"));
    }

    // Unknown names map to 0 and unknown numbers to empty strings, so callers must treat 0 and
    // empty as "no such classifier".
    void namesAndNumbers()
    {
        QCOMPARE(ClToItemName(14), QStringLiteral("insprf"));
        QCOMPARE(ItemNameToClType(QStringLiteral("insprf")), 14);
        QCOMPARE(ItemNameToClType(QStringLiteral("revoke_reason")), 0);
        QCOMPARE(ItemNameToClType(QStringLiteral("descr_1")), 0);
        QCOMPARE(ClToTableName(6), QStringLiteral("NDS_CL_DECL_STATUS"));
        QCOMPARE(ClToTableName(9), QString());
        QCOMPARE(ClassifierTitle(19), QStringLiteral("Справочник областей"));
        QCOMPARE(ClassifierTitle(99), QString());
    }

private:
    // Declaration order makes the default destruction run cache, module, messenger, home. That is
    // the same order cleanup uses explicitly.
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<RecordingMessenger> m_messages;
    std::unique_ptr<TDMTv> m_dm;
    std::unique_ptr<TClassifierCache> m_cache;
};

QTEST_GUILESS_MAIN(TestClassifierCache)
#include "test_classifiercache.moc"
