/*
 * Keeps the workstation's classifier books: each book is fetched from the service as XML, saved as
 * <table>.xml in the work folder, mapped into an in-memory table and stored as <table>.stbl beside
 * it. kClassifiers ties each book number to its local table name, to the value ItemNameToClType
 * returns, to its server table and to the call that fetches it. fetch writes the XML and deletes
 * the stale .stbl. loadFromCache then either reads the .stbl or rebuilds it from the XML through
 * rebuildFromXml, adjustFields and finishTable, and afterLoad adds the rate index or the statusTS
 * book. runNetwork wraps every service call, and the XML dates kept in the settings decide when a
 * .stbl is outdated.
 */
#include "base/ClassifierCache.h"

#include "base/DataModule.h"
#include "base/ExchangeRates.h"
#include "common/Messenger.h"
#include "service/ServiceCall.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace velaris {

namespace {

// Selects the service call that fetch makes for a book. None marks books that fetch refuses with a
// reason.
enum class Source { GetClassif, SearchKlassif, GetInspections, GetGroups, GetFunctions, GetUsers, None };

// The table name is used for both cache files. back is the value ItemNameToClType returns for that
// name and is 0 for several books. serverTable is passed to getClassif or searchKlassif and is
// empty where the source does not use it.
struct Classifier {
    int number;
    const char *table;
    int back; // ItemNameToClType
    const char *serverTable;
    Source source;
    const char *title; // the book's name in the wait window and in messages
};

// The classifiers of the workstation, by number.
const Classifier kClassifiers[] = {
    {1, "countries", 1, "NDS_CL_COUNTRIES", Source::GetClassif, "Справочник кодов стран"},
    {2, "units", 2, "NDS_CL_UNITS", Source::GetClassif, "Справочник единиц измерения"},
    {3, "reduced_rate_nds", 3, "NDS_CL_REDUCED_RATE_NDS", Source::GetClassif, "Справочник льготных ставок НДС"},
    {4, "currency_types", 4, "NDS_CL_CURRENCY_TYPES", Source::GetClassif, "Справочник кодов валют"},
    {5, "currency_rate", 5, "NDS_V_EXCHANGE_RATE", Source::GetClassif, "Справочник курсов валют"},
    {6, "status", 6, "NDS_CL_DECL_STATUS", Source::GetClassif, "Справочник статусов заявлений"},
    {7, "addresses", 7, "", Source::None, "Справочник контрагентов"},
    {8, "tov", 8, "", Source::None, "Справочник товаров"},
    {9, "inspections", 9, "", Source::GetInspections, "Справочник инспекций"},
    {10, "groups", 10, "", Source::GetGroups, "Справочник групп пользователей"},
    {11, "functions", 11, "", Source::GetFunctions, "Справочник функций пользователей"},
    {12, "insprb", 12, "NDS_CL_NGNI", Source::SearchKlassif, "Справочник инспекций Республики Беларусь"},
    {13, "inspkz", 13, "NDS_CL_KZSNO", Source::SearchKlassif, "Справочник инспекций Республики Казахстан"},
    {14, "insprf", 14, "NDS_CL_SOUN", Source::SearchKlassif, "Справочник инспекций Российской Федерации"},
    {15, "inspkg", 15, "NDS_CL_KGSNO", Source::SearchKlassif, "Справочник инспекций Республики Кыргызстан"},
    {16, "inspar", 16, "NDS_CL_ARSNI", Source::SearchKlassif, "Справочник инспекций Республики Армении"},
    {17, "pruch", 17, "NDS_CL_SPPUNO", Source::SearchKlassif, "Справочник причин учета Российской Федерации"},
    {18, "payment_type", 18, "", Source::None, "Справочник видов платежей"},
    {19, "area", 19, "NDS_CL_AREA", Source::GetClassif, "Справочник областей"},
    {20, "logic_msgs", 20, "", Source::None, "Сообщения логического контроля"},
    {21, "grds", 21, "", Source::None, "Настройки таблиц"},
    {22, "agreement", 0, "", Source::None, "Справочник соглашений"},
    {23, "status_pl", 0, "", Source::None, "Справочник статусов платежей"},
    {24, "vid_decl", 0, "", Source::None, "Справочник видов заявлений"},
    {25, "userAudit", 0, "", Source::GetUsers, "Пользователи инспекции"},
    {26, "payer_status", 0, "", Source::None, "Справочник статусов плательщиков"},
    {27, "classif_unreliability", 27, "NDS_UNRELIABILITY_CODE", Source::SearchKlassif, "Справочник кодов неблагонадежности"},
    {28, "revoke_reason", 0, "NDS_CL_REVOKE_REASON", Source::GetClassif, "Справочник причин отзыва заявлений"},
    {29, "inspectors", 29, "NDS_V_ATTACHED", Source::GetClassif, "Справочник инспекторов"},
};

// A linear search by number. It returns nullptr for a number that is not in kClassifiers, and
// LoadClassif and fetch treat that as failure.
const Classifier *classifier(int number)
{
    for (const Classifier &c : kClassifiers)
        if (c.number == number)
            return &c;
    return nullptr;
}

// The settings key under which rebuildFromXml records the XML's modification date, e.g.
// "countries_date" for book 1.
QString dateKey(const QString &table) { return table + QStringLiteral("_date"); }

// The fields whose values make up the display text, in order.
QStringList locateFields(int number)
{
    // finishTable joins these values with " - " after the first and a space after each later one,
    // so units read "code - name symbol". Books not listed here get an empty display text.
    switch (number) {
    case 1: case 19: case 3: case 4: return {QStringLiteral("code"), QStringLiteral("name")};
    case 2: return {QStringLiteral("code"), QStringLiteral("name"), QStringLiteral("symbol")};
    case 5: return {QStringLiteral("value"), QStringLiteral("code"), QStringLiteral("name"), QStringLiteral("date"), QStringLiteral("kolval")};
    case 6: return {QStringLiteral("name"), QStringLiteral("code")};
    case 7: return {QStringLiteral("inn")};
    case 9: return {QStringLiteral("CODE"), QStringLiteral("NAME")};
    case 10: return {QStringLiteral("id"), QStringLiteral("group_name")};
    case 11: return {QStringLiteral("id"), QStringLiteral("func_name")};
    case 12: return {QStringLiteral("code"), QStringLiteral("name"), QStringLiteral("phone"), QStringLiteral("address")};
    case 29: return {QStringLiteral("IMNS"), QStringLiteral("fio")};
    default: return {};
    }
}

// These seeds are written by ensureBuiltInXml only when no XML exists. Their single row gives the
// mapper the columns, and the rows are emptied once the table loads.
const char kBuiltInRates[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                             "<result><row code=\"933\" date=\"01.07.2016\" value=\"1\"/></result>";
const char kBuiltInAddresses[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                 "<result><row id=\"\" inn=\"\" kpp=\"\" codecountry=\"\" name=\"\" address=\"\"/></result>";

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
// leaves the old file whole.
bool writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    return file.commit();
}

} // namespace

// Returns empty for an unknown number. The name serves as both the file stem and the data module's
// item name.
QString ClToItemName(int number)
{
    const Classifier *c = classifier(number);
    return c ? QString::fromLatin1(c->table) : QString();
}

// The reverse lookup by local table name. It returns 0 both for unknown names and for books whose
// back value is 0.
int ItemNameToClType(const QString &tableName)
{
    for (const Classifier &c : kClassifiers)
        if (tableName == QLatin1String(c.table))
            return c.back;
    return 0;
}

// Returns empty for books fetched by calls other than getClassif and searchKlassif.
QString ClToTableName(int number)
{
    const Classifier *c = classifier(number);
    return c ? QString::fromLatin1(c->serverTable) : QString();
}

QString ClassifierTitle(int number)
{
    const Classifier *c = classifier(number);
    return c ? QString::fromUtf8(c->title) : QString();
}

TClassifierCache::TClassifierCache(TDMTv &dm, TServiceClient *client) : m_dm(dm), m_client(client)
{
    // By default each piece of network work runs inline. A caller may replace runNetwork to wrap
    // every service call.
    runNetwork = [](const std::function<void()> &work) { work(); };
}

QString TClassifierCache::xmlPath(const QString &tableName) const
{
    // Both cache files sit directly in the data module's work folder and are named after the
    // table.
    return QDir(m_dm.GetWorkPath()).filePath(tableName + QStringLiteral(".xml"));
}

QString TClassifierCache::stblPath(const QString &tableName) const
{
    return QDir(m_dm.GetWorkPath()).filePath(tableName + QStringLiteral(".stbl"));
}

bool TClassifierCache::LoadClassif(int number, bool refresh)
{
    if (!classifier(number))
        return false;
    // The server is tried only in database work mode, with a client, when a refresh is asked for.
    // A failed fetch still falls through to the cache on disk, so the book loads as it was last
    // stored.
    if (m_dm.TypeWork() == TTypeWork::twDB && refresh && m_client) {
        if (fetch(number, nullptr))
            return loadFromCache(number);
    }
    return loadFromCache(number);
}

// A non-null reason puts fetch in quiet mode: the caller collects failures and shows them itself,
// so call and parse errors are not popped up here. A .stbl that cannot be deleted is still shown.
bool TClassifierCache::fetch(int number, QString *reason)
{
    const Classifier *c = classifier(number);
    auto fail = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (!c || c->source == Source::None)
        return fail(QStringLiteral("справочник не запрашивается у сервера"));
    if (!m_client)
        return fail(kConnectionErrorText);
    const QString table = QString::fromLatin1(c->table);
    // A caller that collects the reasons shows them itself, once.
    const TCallFlags flags = reason ? TCallFlags(cfQuiet) : TCallFlags(cfNone);
    QString errorText;

    TServiceAnswer answer;
    int status = 0;
    // Every source except SearchKlassif and GetClassif sends <search/> and the user id. getClassif
    // gets only the server table name.
    runNetwork([&] {
        const QString params = TextParams({{QStringLiteral("user_id"), m_dm.UserId()}});
        switch (c->source) {
        case Source::GetClassif:
            status = m_client->Call(Op::getClassif, {ClToTableName(number)}, answer, flags, &errorText);
            break;
        case Source::SearchKlassif:
            status = m_client->Call(Op::searchKlassif,
                                    {QStringLiteral("<search/>"),
                                     TextParams({{QStringLiteral("classif_name"), ClToTableName(number)},
                                                 {QStringLiteral("user_id"), m_dm.UserId()}})},
                                    answer, flags, &errorText);
            break;
        case Source::GetInspections:
            status = m_client->Call(Op::getInspections, {QStringLiteral("<search/>"), params}, answer, flags, &errorText);
            break;
        case Source::GetGroups:
            status = m_client->Call(Op::getGroups, {QStringLiteral("<search/>"), params}, answer, flags, &errorText);
            break;
        case Source::GetFunctions:
            status = m_client->Call(Op::getFunctions, {QStringLiteral("<search/>"), params}, answer, flags, &errorText);
            break;
        case Source::GetUsers:
            status = m_client->Call(Op::getUsersForInspection, {QStringLiteral("<search/>"), params}, answer, flags, &errorText);
            break;
        case Source::None:
            break;
        }
    });
    if (failed(status)) {
        // RefreshAll reads this flag to stop trying the remaining books once the service cannot be
        // reached at all.
        m_unreachable = unreachable(status);
        return fail(unreachable(status) ? kConnectionErrorText
                    : errorText.isEmpty()   ? QStringLiteral("сервер не дал ответа")
                                            : errorText);
    }

    QString text = answer.text();
    // For the revoke reasons, the actual flag values 1 and 0 are replaced by yes and no words
    // before the text is parsed and stored.
    if (number == 28) {
        text.replace(QLatin1String("actual=\"1\""), QStringLiteral("actual=\"Да\""));
        text.replace(QLatin1String("actual=\"0\""), QStringLiteral("actual=\"Нет\""));
    }
    if (number == 14) // a leading zero of a Russian inspection code keeps its place
        text.replace(QLatin1String("code=\"0"), QLatin1String("code=\" 0"));

    // The answer replaces the book's item in the data module's XML tree and is saved as UTF-8. A
    // text that does not parse leaves the file on disk untouched.
    TXmlItem &doc = m_dm.XmlTree().ItemByName(table);
    QString error;
    if (!doc.TrySetXmlString(text, &error)) {
        if (!reason)
            ShowMsg(error, TMsgKind::Error);
        return fail(error);
    }
    doc.SetEncoding(QStringLiteral("UTF-8"));
    try {
        doc.SaveToFile(xmlPath(table));
    } catch (const TXmlError &e) {
        if (!reason)
            ShowMsg(e.message(), TMsgKind::Error);
        return fail(e.message());
    }

    // Removing the old .stbl makes loadFromCache rebuild from the new XML. If it cannot be removed
    // the fetch fails, because the stale table would otherwise be read.
    const QString stbl = stblPath(table);
    if (QFile::exists(stbl)) {
        QFile f(stbl);
        f.setPermissions(f.permissions() | QFileDevice::WriteOwner);
        if (!f.remove()) {
            const QString blocked = QStringLiteral("Невозможно удалить файл для обновления:\r\n") + stbl;
            ShowMsg(blocked, TMsgKind::Error);
            return fail(blocked);
        }
    }
    return true;
}

// Creates the item when it is missing. A file that does not read throws TTableError, which every
// caller catches.
bool TClassifierCache::loadStbl(const QString &tableName)
{
    TLStrItem &item = m_dm.LList().Items().Need(tableName);
    item.MemTable().LoadFromFile(stblPath(tableName));
    return true;
}

// The .stbl is used unless it is missing, fails to read, or the XML's date differs from the date
// saved at the last rebuild (or none was saved). Books 5 and 7 always use a present .stbl.
// Example: an XML dated 02.03.2024 against a stored 01.03.2024 triggers a rebuild.
bool TClassifierCache::loadFromCache(int number, QString *reason)
{
    const QString table = ClToItemName(number);
    const QString stbl = stblPath(table);
    const QString xml = xmlPath(table);
    bool ok = false;
    if (QFile::exists(stbl)) {
        if (number == 7) {
            // Old caches kept the identification number 12 characters long.
            QFile f(stbl);
            if (f.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = f.readAll();
                f.close();
                // Matches a whole line "inn,C,12" and keeps an optional trailing CR, so files with
                // CRLF line ends keep them when the line becomes "inn,C,14".
                static const QRegularExpression oldInn(QStringLiteral("^inn,C,12(\\r?)$"),
                                                       QRegularExpression::MultilineOption);
                QString text = QString::fromUtf8(bytes);
                if (text.contains(oldInn)) {
                    text.replace(oldInn, QStringLiteral("inn,C,14\\1"));
                    writeFileAtomically(stbl, text.toUtf8());
                }
            }
        }
        try {
            const QFileInfo xmlInfo(xml);
            const QString stored = m_dm.readString(keys::kSectionDMTv, dateKey(table));
            const QString xmlDate = xmlInfo.exists() ? xmlInfo.lastModified().date().toString(QStringLiteral("dd.MM.yyyy")) : QString();
            if (xmlInfo.exists() && (stored.isEmpty() || stored != xmlDate) && number != 5 && number != 7) {
                ok = rebuildFromXml(number, reason); // the rebuilt table is already in place
                // A newer file that does not read leaves the book as it was last built.
                if (!ok) {
                    try {
                        loadStbl(table);
                    } catch (const TTableError &) {
                        // Neither file reads: the book stays empty, as the message said.
                    }
                }
            } else {
                ok = loadStbl(table);
            }
        } catch (const TTableError &) {
            // A .stbl that throws while it is read falls back to a rebuild from the XML.
            ok = rebuildFromXml(number, reason);
        }
    } else {
        ok = rebuildFromXml(number, reason);
    }
    // Runs even when loading failed, because afterLoad returns early for a table that is not
    // active.
    afterLoad(number);
    return ok;
}

void TClassifierCache::afterLoad(int number)
{
    TLStrItem *item = m_dm.LList().Items().Find(ClToItemName(number));
    if (!item || !item->MemTable().Active())
        return;
    // The exchange-rate book gets its rate index after every load, whether the load rebuilt the
    // table or read it from the cache.
    if (number == 5) {
        try {
            UseRateIndex(item->MemTable());
        } catch (const TTableError &e) {
            ShowMsg(e.message(), TMsgKind::Error);
        }
    }
    if (number == 6)
        deriveStatusTS();
}

void TClassifierCache::deriveStatusTS()
{
    // The statuses a search of the other EAEU states offers: the status book
    // narrowed to "any" and the codes of those declarations.
    TLStrItem *status = m_dm.LList().Items().Find(QStringLiteral("status"));
    if (!status || !status->MemTable().Active())
        return;
    // statusTS is a separate copy made by saving and reloading bytes, so its filter leaves the
    // status book's own rows unfiltered.
    TLStrItem &ts = m_dm.LList().Items().Need(QStringLiteral("statusTS"));
    try {
        ts.MemTable().LoadFromBytes(status->MemTable().SaveToBytes());
        ts.MemTable().SetFilterText(QStringLiteral("[TypeSearch] = 'all' or [TypeSearch] = 'ts'"));
    } catch (const TTableError &e) {
        ShowMsg(e.message(), TMsgKind::Error);
    }
}

// The mapper calls this through OnCreateKeep with the field lines it inferred, in the form "name,
// type, size". Some books get a fixed list instead, others get extra fields, and every book gets
// locate, Found, InnerId and Action appended.
void TClassifierCache::adjustFields(int number, QStringList &lines) const
{
    auto replaceBy = [&lines](const QStringList &fixed) { lines = fixed; };
    switch (number) {
    case 1:
        replaceBy({QStringLiteral("code, C, 3"), QStringLiteral("name, C, 50"), QStringLiteral("startDate, D, 0"),
                   QStringLiteral("stopDate, D, 0")});
        break;
    case 3:
        lines << QStringLiteral("dfrom, D, 0") << QStringLiteral("dto, D, 0");
        break;
    case 4:
        replaceBy({QStringLiteral("code, C, 3"), QStringLiteral("name, C, 50"), QStringLiteral("startDate, D, 0"),
                   QStringLiteral("stopDate, D, 0"), QStringLiteral("symbolCode, C, 5")});
        break;
    case 6:
        // Also when the service sent no statuses: the row "any" needs its code and name.
        lines << QStringLiteral("TypeSearch, C, 20") << QStringLiteral("code, C, 10") << QStringLiteral("name, C, 100");
        break;
    case 7:
        replaceBy({QStringLiteral("id, N, 0"), QStringLiteral("inn, C, 14"), QStringLiteral("kpp, C, 10"),
                   QStringLiteral("codecountry, C, 3"), QStringLiteral("name, C, 400"), QStringLiteral("address, C, 400")});
        break;
    case 9: lines << QStringLiteral("CodeStr, C, 10"); break;
    case 14: lines << QStringLiteral("Active, N, 0"); break;
    case 29: lines << QStringLiteral("imnsCode, C, 10"); break;
    default: break;
    }
    lines << QStringLiteral("locate, C, 600") << QStringLiteral("Found, N, 0") << QStringLiteral("InnerId, N, 0")
          << QStringLiteral("Action, C, 1");
}

// Maps the XML with adjustFields hooked in, lets finishTable fill the derived columns, saves the
// .stbl and stores the XML date, so loadFromCache skips the rebuild until the XML changes.
// OnCreateKeep is cleared on both paths because the mapper object is shared with other mappings.
bool TClassifierCache::rebuildFromXml(int number, QString *reason)
{
    const QString table = ClToItemName(number);
    const QString xml = xmlPath(table);
    if (!QFile::exists(xml)) {
        const QString text = QStringLiteral("Файл: ") + xml + QStringLiteral(" не найден");
        ShowMsg(text, TMsgKind::Error);
        if (reason)
            *reason = text;
        return false;
    }
    TXmlToDsItem &mapper = m_dm.XmlToSprItem();
    mapper.XmlItemName = table;
    mapper.DsItemName = table;
    mapper.RootNodeName.clear();
    mapper.OnAddField = nullptr;
    mapper.OnCreateKeep = [this, number](TXmlToDsItem &, QStringList &lines) { adjustFields(number, lines); };
    try {
        // A failure the mapper reports without throwing is turned into an exception, so the same
        // catch shows and reports it.
        if (!mapper.LoadFromFile(xml))
            throw TXmlError(QString());
        finishTable(number);
        m_dm.LList().Items().Need(table).MemTable().SaveToFile(stblPath(table));
        m_dm.writeString(keys::kSectionDMTv, dateKey(table),
                         QFileInfo(xml).lastModified().date().toString(QStringLiteral("dd.MM.yyyy")));
    } catch (const std::exception &e) {
        mapper.OnCreateKeep = nullptr;
        const QString text = QStringLiteral("Ошибка открытия файла: ") + xml;
        ShowMsg(text, TMsgKind::Error);
        if (reason) {
            const TTableError *te = dynamic_cast<const TTableError *>(&e);
            const TXmlError *xe = dynamic_cast<const TXmlError *>(&e);
            // The reason carries the most specific message the exception offers, added in
            // parentheses after the file text.
            const QString detail = te ? te->message() : xe ? xe->message() : QString::fromLocal8Bit(e.what());
            *reason = detail.isEmpty() ? text : text + QStringLiteral(" (") + detail + u')';
        }
        return false;
    }
    mapper.OnCreateKeep = nullptr;
    return true;
}

// For each row this fills the display text in locate (except for book 14), InnerId as the 1-based
// row number, and the columns each book derives.
void TClassifierCache::finishTable(int number)
{
    TMemTable &t = m_dm.LList().Items().Need(ClToItemName(number)).MemTable();
    const QStringList parts = locateFields(number);
    QList<int> partFields;
    for (const QString &p : parts)
        partFields.append(t.FieldIndex(p));
    const int locate = t.FieldIndex(QStringLiteral("locate"));
    const int innerId = t.FieldIndex(QStringLiteral("InnerId"));
    const int code = t.FieldIndex(QStringLiteral("code"));
    const QDate today = QDate::currentDate();
    auto dateOf = [](const QString &text) { return QDate::fromString(text.left(10), QStringLiteral("dd.MM.yyyy")); };

    // Currencies no longer in use are dropped.
    if (number == 4) {
        const int stop = t.FieldIndex(QStringLiteral("stopDate"));
        // The loop walks backwards so that deleting a row does not shift rows still to be visited.
        // Only a valid stop date before today drops a currency; an empty date keeps it.
        for (int r = t.StoredCount() - 1; stop >= 0 && r >= 0; --r) {
            const QDate d = dateOf(t.Cell(r, stop));
            if (d.isValid() && d < today) {
                t.MoveTo(r);
                t.Delete();
            }
        }
    }

    for (int r = 0; r < t.StoredCount(); ++r) {
        QString text;
        for (int i = 0; i < partFields.size(); ++i) {
            if (partFields.at(i) < 0)
                continue;
            // With code A and name B, locate becomes "A - B". A missing field is skipped, but its
            // position still decides the separator, so a missing code gives " - B".
            if (i == 1)
                text += QStringLiteral(" - ");
            else if (i > 1)
                text += u' ';
            text += t.Cell(r, partFields.at(i));
        }
        if (locate >= 0 && number != 14)
            t.SetCell(r, locate, text);
        if (innerId >= 0)
            t.SetCell(r, innerId, QString::number(r + 1));
        switch (number) {
        case 6:
            if (code >= 0) {
                bool ok = false;
                const int c = t.Cell(r, code).toInt(&ok);
                // Codes below 8 are marked "rb" and codes 8 to 12 "ts"; other codes and
                // non-numbers get no mark. For example, code 10 becomes "ts" and so shows in
                // statusTS.
                if (ok && c < 8)
                    t.SetCell(r, t.FieldIndex(QStringLiteral("TypeSearch")), QStringLiteral("rb"));
                else if (ok && c <= 12)
                    t.SetCell(r, t.FieldIndex(QStringLiteral("TypeSearch")), QStringLiteral("ts"));
            }
            break;
        case 9:
            // CodeStr is copied from the lower-case code column when it exists, otherwise from
            // CODE.
            if (code >= 0)
                t.SetCell(r, t.FieldIndex(QStringLiteral("CodeStr")), t.Cell(r, code));
            else if (int upper = t.FieldIndex(QStringLiteral("CODE")); upper >= 0)
                t.SetCell(r, t.FieldIndex(QStringLiteral("CodeStr")), t.Cell(r, upper));
            break;
        case 14: {
            // An answer without expiry dates has no such column: every inspection is in force.
            const int expField = t.FieldIndex(QStringLiteral("exp_date"));
            const QDate expires = expField >= 0 ? dateOf(t.Cell(r, expField)) : QDate();
            // An inspection whose expiry date is valid and past gets the first value; any other
            // inspection gets the second.
            t.SetCell(r, t.FieldIndex(QStringLiteral("Active")),
                      expires.isValid() && expires < today ? QStringLiteral("12303359") : QStringLiteral("16777215"));
            break;
        }
        case 29:
            if (const int imns = t.FieldIndex(QStringLiteral("IMNS")); imns >= 0)
                t.SetCell(r, t.FieldIndex(QStringLiteral("imnsCode")), t.Cell(r, imns));
            break;
        default: break;
        }
    }

    // The status list always ends with "any".
    if (number == 6) {
        // The row "any" is added after the loop, so its locate is set by hand. Its InnerId
        // continues the numbering, and its TypeSearch "all" keeps it in statusTS.
        const int row = t.AppendRaw();
        t.SetCell(row, code, QStringLiteral("99"));
        if (int name = t.FieldIndex(QStringLiteral("name")); name >= 0)
            t.SetCell(row, name, QStringLiteral("Любой"));
        t.SetCell(row, locate, QStringLiteral("Любой"));
        if (int active = t.FieldIndex(QStringLiteral("Active")); active >= 0)
            t.SetCell(row, active, QStringLiteral("1"));
        t.SetCell(row, t.FieldIndex(QStringLiteral("TypeSearch")), QStringLiteral("all"));
        t.SetCell(row, innerId, QString::number(row + 1));
    }
    // Leaves the table positioned at its first row.
    t.First();
}

// Reads only the stored table and never the XML or the service. It returns false when the file is
// missing, or when the file does not read, in which case a message is shown.
bool TClassifierCache::LoadCacheOnly(const QString &tableName)
{
    const QString path = stblPath(tableName);
    if (!QFile::exists(path))
        return false;
    try {
        return loadStbl(tableName);
    } catch (const TTableError &e) {
        ShowMsg(e.message(), TMsgKind::Error);
        return false;
    }
}

void TClassifierCache::ensureBuiltInXml(int number, const QString &xml)
{
    const QString table = ClToItemName(number);
    // An existing XML is loaded as it is. Otherwise the seed is written and loaded only so the
    // table gets its columns, and then emptied.
    if (QFile::exists(xmlPath(table))) {
        loadFromCache(number);
        return;
    }
    writeFileAtomically(xmlPath(table), xml.toUtf8());
    if (loadFromCache(number))
        m_dm.LList().Items().Need(table).MemTable().EmptyTable();
}

void TClassifierCache::InstallShippedFiles()
{
    // What the program ships next to itself seeds an empty cache; the user's own files are never replaced.
    const QDir shipped(QDir(m_dm.dataFolder()).filePath(QStringLiteral("description")));
    const QString work = m_dm.GetWorkPath();
    if (work.isEmpty() || !shipped.exists())
        return;
    for (const QFileInfo &f : shipped.entryInfoList(QDir::Files)) {
        const QString target = QDir(work).filePath(f.fileName());
        // Existing targets are never overwritten. A copied file gets owner read-write and read for
        // everyone else, whatever rights the shipped file had.
        if (!QFile::exists(target) && QFile::copy(f.absoluteFilePath(), target))
            QFile(target).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                         | QFileDevice::ReadOther);
    }
}

// The order matters. Shipped files are installed first so later loads find them. The reduced
// rates, revoke reasons and inspectors are fetched before they are loaded, and they are mapped
// with AddRootNode on, which is switched off again before the other books.
void TClassifierCache::LoadAllClassifs()
{
    InstallShippedFiles();
    const bool inspector = m_dm.TypeWork() == TTypeWork::twDB;
    struct Step {
        int number;
        const char *name;
    };
    auto load = [this](int number, const QString &wait, bool refresh = false) {
        ShowWait(wait);
        LoadClassif(number, refresh);
    };
    const QString loading = QStringLiteral("Загружается\n\r");
    load(1, loading + QStringLiteral("Справочник кодов стран"));
    load(2, loading + QStringLiteral("Справочник единиц измерения"));
    load(4, loading + QStringLiteral("Справочник кодов валют"));

    ShowWait(loading + QStringLiteral("Справочник курсов валют"));
    // Outside database mode the rate book is only seeded from the built-in XML. In database mode
    // it is not loaded here at all.
    if (!inspector)
        ensureBuiltInXml(5, QString::fromLatin1(kBuiltInRates));

    if (inspector) {
        const QString refreshing = QStringLiteral("Обновляем\n\r");
        for (const auto &[n, name] : {Step{3, "Справочник льготных ставок НДС"}, Step{28, "Справочник причин отзыва заявлений"},
                                      Step{29, "Справочник инспекторов"}}) {
            ShowWait(refreshing + QString::fromUtf8(name));
            // Fetch results are not checked, because the loads below fall back to whatever cache
            // is on disk.
            fetch(n, nullptr);
        }
    }
    m_dm.XmlToSprItem().AddRootNode = true;
    load(3, loading + QStringLiteral("Справочник льготных ставок НДС"));
    load(28, loading + QStringLiteral("Справочник причин отзыва заявлений"));
    if (inspector)
        load(29, loading + QStringLiteral("Справочник инспекторов"));
    m_dm.XmlToSprItem().AddRootNode = false;

    ShowWait(loading + QStringLiteral("Справочник контрагентов"));
    ensureBuiltInXml(7, QString::fromLatin1(kBuiltInAddresses));

    if (inspector) {
        for (const auto &[n, name] : {Step{9, "Справочник инспекций"}, Step{10, "Справочник групп пользователей"},
                                      Step{11, "Справочник функций пользователей"},
                                      Step{12, "Справочник инспекций Республики Беларусь"},
                                      Step{14, "Справочник инспекций Российской Федерации"},
                                      Step{13, "Справочник инспекций Республики Казахстан"},
                                      Step{15, "Справочник инспекций Республики Кыргызстан"},
                                      Step{16, "Справочник инспекций Республики Армении"},
                                      Step{17, "Справочник причин учета Российской Федерации"}}) {
            // These books are loaded from disk only when some cache file exists, so a book that is
            // absent is neither fetched nor reported here.
            if (QFile::exists(stblPath(ClToItemName(n))) || QFile::exists(xmlPath(ClToItemName(n))))
                load(n, loading + QString::fromUtf8(name));
        }
        for (const char *name : {"payment_type", "status"})
            LoadCacheOnly(QString::fromLatin1(name));
        // The status book comes from its .stbl. Only when the XML alone exists is it rebuilt, and
        // only then is statusTS derived from a loaded book.
        if (QFile::exists(xmlPath(QStringLiteral("status"))) && !QFile::exists(stblPath(QStringLiteral("status"))))
            LoadClassif(6, false);
        deriveStatusTS();
        LoadCacheOnly(QStringLiteral("userAudit"));
        LoadCacheOnly(QStringLiteral("classif_unreliability"));
        LoadCacheOnly(QStringLiteral("descr_1"));
        if (QFile::exists(stblPath(QStringLiteral("area"))) || QFile::exists(xmlPath(QStringLiteral("area"))))
            LoadClassif(19, false);
        for (const char *name : {"agreement", "status_pl", "payer_status", "vid_decl", "statusreqrb", "uvtype",
                                 "statusreqts", "present_type", "nds_decl_add"})
            LoadCacheOnly(QString::fromLatin1(name));
    }

    ShowWait(loading + QStringLiteral("Описание 2"));
    for (const char *name : {"descr_15", "logic", "tov", "grds"})
        LoadCacheOnly(QString::fromLatin1(name));

    // The list of logic-control messages.
    TLStrItem &msgs = m_dm.LList().Items().Need(QStringLiteral("logic_msgs"));
    // Each field line here has a fourth value after the size. The item is closed and reopened
    // after its field list is replaced.
    msgs.List = {QStringLiteral("? п/п, N, 0, 1"), QStringLiteral("Ошибка, C, 400, 1"), QStringLiteral("Значение, C, 400, 0"),
                 QStringLiteral("Тег, C, 100, 0"), QStringLiteral("IsCritical, N, 0, 0")};
    msgs.Close();
    msgs.Open();
    HideWait();
}

// Each book is fetched quietly and every failure is kept with its reason. After a book finds the
// service unreachable, the loop stops and description 1 is skipped. refreshLists runs in every
// case, before the summary message.
bool TClassifierCache::RefreshAll(const std::function<void()> &refreshLists)
{
    // Every book is tried; the ones that failed are named with their reason at the end.
    QStringList failures;
    m_unreachable = false;
    for (int n : {27, 1, 2, 4, 3, 9, 10, 11, 12, 14, 13, 15, 16, 17, 19}) {
        ShowWait(QStringLiteral("Обновляем\n\r") + ClassifierTitle(n));
        QString reason;
        if (!fetch(n, &reason) || !loadFromCache(n, &reason))
            failures << ClassifierTitle(n) + QStringLiteral(": ") + reason;
        if (m_unreachable)
            break; // no further book would come either
    }
    if (!m_unreachable) {
        ShowWait(QStringLiteral("Загружается\n\rОписание 1"));
        QString reason;
        if (!LoadDescription(1, &reason))
            failures << QStringLiteral("Описание заявления: ") + reason;
    }
    if (refreshLists)
        refreshLists();
    HideWait();
    if (failures.isEmpty())
        ShowMsg(QStringLiteral("Справочники обновлены"), TMsgKind::Information);
    else
        ShowMsg(QStringLiteral("Ошибка обновления справочников") + QStringLiteral("\r\n") + failures.join(QStringLiteral("\r\n")),
                TMsgKind::Error);
    return failures.isEmpty();
}

bool TClassifierCache::RefreshReducedRates()
{
    ShowWait(QStringLiteral("Обновляем\n\r") + ClassifierTitle(3));
    QString reason;
    // The same fetch-then-rebuild as RefreshAll, but for book 3 alone and with its own summary
    // message.
    const bool ok = fetch(3, &reason) && loadFromCache(3, &reason);
    HideWait();
    if (ok)
        ShowMsg(QStringLiteral("Справочник обновлен"), TMsgKind::Information);
    else
        ShowMsg(QStringLiteral("Ошибка обновления справочника") + QStringLiteral("\r\n") + reason, TMsgKind::Error);
    return ok;
}

// Maps the getDocAttributes answer for the kind into the table descr_<kind> and stores it as a
// .stbl. The file is written before the row count is checked, so an empty answer is stored yet
// reported as a failure.
bool TClassifierCache::LoadDescription(int kind, QString *reason)
{
    auto fail = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (!m_client)
        return fail(kConnectionErrorText);
    TServiceAnswer answer;
    int status = 0;
    QString errorText;
    const TCallFlags flags = reason ? TCallFlags(cfQuiet) : TCallFlags(cfNone);
    runNetwork([&] { status = m_client->Call(Op::getDocAttributes, {kind}, answer, flags, &errorText); });
    if (failed(status))
        return fail(unreachable(status) ? kConnectionErrorText : errorText);
    const QString table = QStringLiteral("descr_%1").arg(kind);
    try {
        TLStrItem *item = XmlToDataSet(m_dm.LList(), m_dm.XmlTree(), m_dm.ListCol(), table, answer.text());
        if (!item)
            return fail(QStringLiteral("нет описания столбцов таблицы ") + table);
        item->MemTable().SaveToFile(stblPath(table));
        if (item->MemTable().RecordCount() == 0)
            return fail(QStringLiteral("сервер прислал пустое описание"));
        return true;
    } catch (const std::exception &) {
        ShowMsg(QStringLiteral("Ошибка открытия файла: ") + stblPath(table), TMsgKind::Error);
        return fail(QStringLiteral("Ошибка открытия файла: ") + stblPath(table));
    }
}

bool TClassifierCache::LoadDescriptionsAfterSignIn()
{
    bool kind1 = false;
    // For kinds 1 and 15, a stored description with rows is used, and otherwise the service is
    // asked. Only the result for kind 1 is returned, so a failure for kind 15 does not fail
    // sign-in.
    for (int kind : {1, 15}) {
        const QString table = QStringLiteral("descr_%1").arg(kind);
        bool ok = QFile::exists(stblPath(table)) && LoadCacheOnly(table)
            && m_dm.LList().Items().Need(table).MemTable().RecordCount() > 0;
        if (!ok)
            ok = LoadDescription(kind);
        if (kind == 1)
            kind1 = ok;
    }
    return kind1;
}

// Returns code and name pairs in stored row order. The list is empty when the book or its code
// column is missing, and each name is empty when the name column is missing.
QList<QPair<QString, QString>> TClassifierCache::Statuses() const
{
    QList<QPair<QString, QString>> out;
    TLStrItem *item = m_dm.LList().Items().Find(QStringLiteral("status"));
    if (!item)
        return out;
    const TMemTable &t = item->MemTable();
    const int code = t.FieldIndex(QStringLiteral("code"));
    const int name = t.FieldIndex(QStringLiteral("name"));
    if (code < 0)
        return out;
    for (int r = 0; r < t.StoredCount(); ++r)
        out.append({t.Cell(r, code), name >= 0 ? t.Cell(r, name) : QString()});
    return out;
}

} // namespace velaris
