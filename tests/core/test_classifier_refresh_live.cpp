// The reference books fetched from a real velaris-server with the demo data:
// the whole refresh of the main menu, what the answers of some books become
// in their tables, and the refresh of a book whose cache file cannot be replaced.
#include "TestHome.h"
#include "RecordingMessenger.h"
#include "ServerProcess.h"

#include "base/ClassifierCache.h"
#include "base/DataModule.h"
#include "service/ServiceCall.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace velaris;

namespace {

QStringList column(TDMTv &dm, const QString &table, const QString &field)
{
    TLStrItem *item = dm.LList().Items().Find(table);
    QStringList out;
    if (!item)
        return out;
    const TMemTable &t = item->MemTable();
    const int f = t.FieldIndex(field);
    for (int r = 0; f >= 0 && r < t.RecordCount(); ++r)
        out.append(t.CellByView(r, f));
    return out;
}

// A cache file that cannot be deleted: a folder by its name, with a file in it.
void blockFile(const QString &path)
{
    QFile::remove(path);
    QVERIFY(QDir().mkpath(path));
    QFile f(QDir(path).filePath(QStringLiteral("keep")));
    QVERIFY(f.open(QIODevice::WriteOnly));
}

} // namespace

class TestClassifierRefreshLive : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_server.start({QStringLiteral("--seed-demo"), QStringLiteral("20")})); }

    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        m_dm = std::make_unique<TDMTv>(optionsFor(m_home->path()));
        m_dm->StoreTypeWork(TTypeWork::twDB);
        m_messages = std::make_unique<RecordingMessenger>();
        m_client = std::make_unique<TServiceClient>(m_dm->ServiceContext());
        m_client->BindService(m_server.url());
        TParamsDocument params;
        params.add(QStringLiteral("username"), QStringLiteral("inspector"))
            .add(QStringLiteral("password"), m_server.password(QStringLiteral("inspector")));
        TServiceAnswer answer;
        QCOMPARE(m_client->Call(Op::login, {params.toString()}, answer), int(csOk));
        m_dm->setUserId(answer.value(u"user_id"));
        m_cache = std::make_unique<TClassifierCache>(*m_dm, m_client.get());
        m_messages->messages.clear();
    }

    void cleanup()
    {
        m_cache.reset();
        m_client.reset();
        m_messages.reset();
        m_dm.reset();
        m_home.reset();
    }

    // "Обновить справочники" on the demo server: every book arrives, the wait
    // window names each one, the lists are refreshed before the final message.
    void refreshAllOnTheDemoServer()
    {
        int listsRefreshed = 0;
        int messagesAtLists = -1;
        const bool refreshed = m_cache->RefreshAll([&] {
            ++listsRefreshed;
            messagesAtLists = int(m_messages->messages.size());
        });
        QVERIFY2(refreshed, qPrintable(m_messages->messages.isEmpty() ? QString() : m_messages->messages.last().text));
        QCOMPARE(listsRefreshed, 1);
        QCOMPARE(messagesAtLists, 0);
        QCOMPARE(m_messages->messages.size(), 1);
        QCOMPARE(m_messages->messages.first().title, QStringLiteral("Информация"));
        QCOMPARE(m_messages->messages.first().text, QStringLiteral("Справочники обновлены"));
        QCOMPARE(m_messages->waits.first(), QStringLiteral("Обновляем\n\rСправочник кодов неблагонадежности"));
        QVERIFY(m_messages->waits.contains(QStringLiteral("Обновляем\n\rСправочник кодов стран")));
        QVERIFY(m_messages->waits.contains(QStringLiteral("Обновляем\n\rСправочник инспекций Российской Федерации")));
        QCOMPARE(m_messages->waits.last(), QStringLiteral("Загружается\n\rОписание 1"));
        for (const QString &w : m_messages->waits)
            QVERIFY2(!w.contains(u'_') && w != QStringLiteral("Обновляем\n\rcountries"), qPrintable(w));

        QVERIFY(column(*m_dm, QStringLiteral("countries"), QStringLiteral("locate")).contains(QStringLiteral("112 - Беларусь"))
                || column(*m_dm, QStringLiteral("countries"), QStringLiteral("code")).contains(QStringLiteral("112")));
        QVERIFY(column(*m_dm, QStringLiteral("units"), QStringLiteral("locate")).contains(QStringLiteral("796 - Штука шт")));
        QVERIFY(m_dm->LList().Items().Need(QStringLiteral("descr_1")).MemTable().RecordCount() > 0);
        for (const char *table : {"classif_unreliability", "countries", "units", "currency_types", "reduced_rate_nds",
                                  "inspections", "groups", "functions", "insprb", "insprf", "inspkz", "inspkg", "inspar",
                                  "pruch", "area"}) {
            QVERIFY2(QFile::exists(m_cache->xmlPath(QLatin1String(table))), table);
            QVERIFY2(QFile::exists(m_cache->stblPath(QLatin1String(table))), table);
        }
        // A Russian inspection code with a leading zero keeps a blank before it.
        QVERIFY(column(*m_dm, QStringLiteral("insprf"), QStringLiteral("code")).contains(QStringLiteral(" 0326")));
        QVERIFY(column(*m_dm, QStringLiteral("insprf"), QStringLiteral("code")).contains(QStringLiteral("7701")));
    }

    // The revocation reasons carry "Да"/"Нет" instead of 1/0, in the table and in the cached XML file.
    void revocationReasonsSayYesOrNo()
    {
        QVERIFY(m_cache->LoadClassif(28, true));
        const QStringList actual = column(*m_dm, QStringLiteral("revoke_reason"), QStringLiteral("actual"));
        QCOMPARE(actual.size(), 6);
        QCOMPARE(actual.count(QStringLiteral("Да")), 5);
        QCOMPARE(actual.last(), QStringLiteral("Нет"));
        QFile xml(m_cache->xmlPath(QStringLiteral("revoke_reason")));
        QVERIFY(xml.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(xml.readAll());
        QVERIFY(text.contains(QStringLiteral("actual=\"Нет\"")));
        QVERIFY(!text.contains(QStringLiteral("actual=\"0\"")));
        QVERIFY(m_messages->messages.isEmpty());
    }

    // A cache file that cannot be replaced: the book's own message, the old
    // table stays in use, and the refresh names the book and the reason.
    void cacheFileThatCannotBeReplaced()
    {
        QVERIFY(m_cache->LoadClassif(2, true));
        const QStringList before = column(*m_dm, QStringLiteral("units"), QStringLiteral("code"));
        QVERIFY(!before.isEmpty());

        const QString stbl = m_cache->stblPath(QStringLiteral("countries"));
        blockFile(stbl);
        m_messages->messages.clear();
        QVERIFY(!m_cache->RefreshAll());
        const QString blocked = QStringLiteral("Невозможно удалить файл для обновления:\r\n") + stbl;
        QCOMPARE(m_messages->messages.size(), 2);
        QCOMPARE(m_messages->messages.at(0).title, QStringLiteral("Ошибка"));
        QCOMPARE(m_messages->messages.at(0).text, blocked);
        QCOMPARE(m_messages->messages.at(1).title, QStringLiteral("Ошибка"));
        QCOMPARE(m_messages->messages.at(1).text, QStringLiteral("Ошибка обновления справочников\r\nСправочник кодов стран: ") + blocked);
        // The other books were refreshed all the same.
        QCOMPARE(column(*m_dm, QStringLiteral("units"), QStringLiteral("code")), before);
        QVERIFY(!column(*m_dm, QStringLiteral("area"), QStringLiteral("code")).isEmpty());
    }

    // The reduced rates alone ("Выгрузка из базы"): the book's own messages.
    void reducedRatesAlone()
    {
        QVERIFY(m_cache->RefreshReducedRates());
        QCOMPARE(m_messages->messages.size(), 1);
        QCOMPARE(m_messages->messages.first().text, QStringLiteral("Справочник обновлен"));
        QVERIFY(column(*m_dm, QStringLiteral("reduced_rate_nds"), QStringLiteral("code")).contains(QStringLiteral("0401")));

        blockFile(m_cache->stblPath(QStringLiteral("reduced_rate_nds")));
        m_messages->messages.clear();
        QVERIFY(!m_cache->RefreshReducedRates());
        QCOMPARE(m_messages->messages.last().title, QStringLiteral("Ошибка"));
        QVERIFY(m_messages->messages.last().text.startsWith(QStringLiteral("Ошибка обновления справочника\r\n")));
    }

    // A service that is gone: the connection messages once, then the refresh
    // says so instead of trying every book.
    void serviceGone()
    {
        m_server.stop();
        QVERIFY(!m_cache->RefreshAll());
        QCOMPARE(m_messages->messages.size(), 2);
        QCOMPARE(m_messages->messages.first().title, QStringLiteral("Внимание")); // the transport's own text
        QCOMPARE(m_messages->messages.last().text,
                 QStringLiteral("Ошибка обновления справочников\r\nСправочник кодов неблагонадежности: Ошибка соединения с сервером"));
        QCOMPARE(m_messages->waits, QStringList{QStringLiteral("Обновляем\n\rСправочник кодов неблагонадежности")});
    }

private:
    test::ServerProcess m_server;
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<TDMTv> m_dm;
    std::unique_ptr<RecordingMessenger> m_messages;
    std::unique_ptr<TServiceClient> m_client;
    std::unique_ptr<TClassifierCache> m_cache;
};

QTEST_GUILESS_MAIN(TestClassifierRefreshLive)
#include "test_classifier_refresh_live.moc"
