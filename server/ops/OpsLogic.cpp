// The logic control of a declaration: its rule table (getDocLogic) and the
// check itself (logicControl), which runs the workstation's own checks of the
// core over the declaration sent, with the server's books, and adds what only
// the server knows: whether the buyer is kept by the caller's inspection and
// whether the declaration is stored already.
#include "ops/Operations.h"
#include "DeclDocument.h"
#include "storage/Classifiers.h"
#include "storage/LogicStore.h"
#include "storage/MiscStore.h"

#include "common/DateText.h"
#include "declaration/DeclarationFormat.h"
#include "declaration/DescriptorColumns.h"
#include "declaration/GoodsItems.h"
#include "declaration/LogicChecks.h"
#include "declaration/MnsDocument.h"
#include "document/MemTable.h"
#include "document/XmlTree.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QHash>
#include <QMutex>

#include <cstdio>
#include <memory>
#include <sstream>

namespace velaris::server {

namespace {

// The declaration's own document kind in the descriptor.
constexpr int kDeclarationKind = 15;

// The rule table installed with the server, read once.
struct ShippedRules {
    // Stays empty whenever the table failed to load, because the catch leaves it untouched;
    // callers test error, not this list, to tell success.
    QList<TLogicRule> rules;
    QString error; // why it could not be read
};

// Loads the table on the first call only, through a function-local static whose initialisation C++
// makes thread-safe. A failure is kept as well, so every later call reports the same error until
// the process restarts.
const ShippedRules &shippedRules()
{
    static const ShippedRules rules = [] {
        ShippedRules r;
        try {
            // Only TTableError is turned into an error text. Any other exception leaves the static
            // uninitialised, so the next call tries the load again.
            r.rules = check::LoadShippedRules(QCoreApplication::applicationDirPath());
        } catch (const TTableError &e) {
            r.error = e.message();
        }
        return r;
    }();
    return rules;
}

QString rulesMissing() { return QStringLiteral("Правила контроля заявления не загружены: ") + shippedRules().error; }

// The stored descriptor as the model reads it. Read from the database for each
// call (an import may replace it, in any process) and parsed again only when
// it changed.
struct Descriptor {
    // Kept next to the parsed form because runLogicControl hands the model a pointer to this
    // table. Sharing one object keeps both alive while a call uses them, even after the cache
    // moves on.
    TMemTable table;
    std::shared_ptr<const TDescriptor> parsed;
};

// Returns null when the database has no rows for the kind. The rows are fetched outside the lock,
// and only the compare-and-rebuild is serialised. A caller still holding an older pointer keeps a
// valid descriptor after it is replaced.
std::shared_ptr<const Descriptor> storedDescriptor()
{
    static QMutex mutex;
    static QByteArray cachedKey;
    static std::shared_ptr<const Descriptor> cached;
    const QList<QStringList> rows = descriptor(kDeclarationKind);
    if (rows.isEmpty())
        return nullptr;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The field and row separators keep different splits apart: rows {"ab","c"} hash as ab 0x1f c
    // 0x1e, while rows {"a","bc"} hash as a 0x1f bc 0x1e.
    for (const QStringList &r : rows)
        hash.addData(r.join(QChar(0x1f)).append(QChar(0x1e)).toUtf8());
    const QByteArray key = hash.result();
    QMutexLocker lock(&mutex);
    // Checked under the lock, so a thread that waited while another rebuilt for the same rows
    // returns that result instead of parsing again.
    if (cached && key == cachedKey)
        return cached;
    auto d = std::make_shared<Descriptor>();
    for (const QString &line : decl::DescriptorColumns())
        d->table.AddFieldLine(line);
    d->table.Open();
    for (const QStringList &r : rows) {
        const int row = d->table.AppendRaw();
        // Cells past the table's field count are dropped; a short row leaves its remaining cells
        // as AppendRaw made them.
        for (int c = 0; c < r.size() && c < d->table.FieldCount(); ++c)
            d->table.SetCell(row, c, r.at(c));
    }
    d->parsed = std::make_shared<const TDescriptor>(d->table);
    cached = d;
    cachedKey = key;
    return cached;
}

// The text of the string parameter as UTF-8 bytes of a document: the label
// the workstation writes ("windows-1251") no longer holds for text that has
// travelled as Unicode.
QByteArray documentBytes(const QString &text)
{
    // Strips a leading XML declaration and puts a UTF-8 one in its place, e.g. ' <?xml
    // version="1.0" encoding="windows-1251"?><doc/>' becomes '<?xml version="1.0"
    // encoding="UTF-8"?><doc/>'. A declaration with no closing ?> leaves an empty body, so only
    // the new declaration is returned.
    QStringView body(text);
    body = body.trimmed();
    if (body.startsWith(u"<?xml")) {
        const qsizetype end = body.indexOf(u"?>");
        body = end < 0 ? QStringView() : body.mid(end + 2);
    }
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + body.toUtf8();
}

check::TCheckContext serverContext()
{
    // Built afresh for each check: the rules are copied from the shipped table, and the VAT rate
    // falls back to "20" when the nds_rate setting is absent.
    check::TCheckContext c;
    c.rules = shippedRules().rules;
    c.standardVatRate = setting(QStringLiteral("nds_rate")).value_or(QStringLiteral("20"));
    // Without this classifier the reduced-rate list stays empty.
    if (const ClassifDef *def = findClassif(QStringLiteral("NDS_CL_REDUCED_RATE_NDS"))) {
        int code = -1, item = -1, from = -1, till = -1;
        for (int i = 0; i < int(def->columns.size()); ++i) {
            const QLatin1String a(def->columns[size_t(i)].attr);
            if (a == QLatin1String("code"))
                code = i;
            else if (a == QLatin1String("item"))
                item = i;
            else if (a == QLatin1String("dfrom"))
                from = i;
            else if (a == QLatin1String("dto"))
                till = i;
        }
        // Each classifier row becomes one entry of code, item and the two bounding dates, all read
        // from trimmed text.
        for (const ClassifRow &r : classifRows(*def))
            c.reducedRates.append({r.value(code).trimmed(), r.value(item).trimmed(), ReadDate(r.value(from).trimmed()),
                                   ReadDate(r.value(till).trimmed())});
    }
    // The units as getExchangeRateByDate answers them; a declaration's items share few days.
    auto units = std::make_shared<QHash<QString, QString>>();
    // The hash sits behind a shared pointer, so every copy of this lambda shares one cache. Misses
    // are stored too, as an empty string, so a day with no rate is asked of the store only once.
    c.currencyUnits = [units](const QString &code, const QDate &day) -> QString {
        // These two codes answer "1" without any lookup.
        if (code == u"933" || code == u"974")
            return QStringLiteral("1");
        if (!day.isValid() || code.isEmpty())
            return {};
        const QString iso = day.toString(Qt::ISODate);
        // The key is the code and the ISO day joined by '|', so each code and day pair is looked
        // up at most once per context.
        const QString key = code + u'|' + iso;
        const auto it = units->constFind(key);
        if (it != units->cend())
            return *it;
        const auto rate = rateOn(code, iso);
        const QString found = rate ? QString::number(rate->units) : QString();
        units->insert(key, found);
        return found;
    };
    return c;
}

void appendMessage(pugi::xml_node list, const check::TLogicMessage &m)
{
    pugi::xml_node n = list.append_child("logic_msg");
    Answer::addChild(n, "tag", m.tag);
    Answer::addChild(n, "message", m.message);
    Answer::addChild(n, "value", m.value);
    Answer::addChild(n, "is_critical", m.critical ? QStringLiteral("1") : QStringLiteral("0"));
}

// What only the server knows, as messages that forbid storing the declaration.
void serverChecks(const TMnsObject &root, const Caller &caller, QList<check::TLogicMessage> &messages)
{
    // Without a declaration record, or without a buyer's UNP, neither server check runs.
    const TMnsObject *record = goods::DeclarationRecord(root);
    if (!record)
        return;
    auto value = [record](const char *tag) {
        const TMnsAttribute *a = record->FindByTag(QLatin1String(tag));
        return a ? a->GetXmlText().trimmed() : QString();
    };
    const QString buyer = value("id_buyer");
    if (buyer.isEmpty())
        return;
    // A buyer whose inspection is unknown passes. A known one must lie within the caller's whole
    // scope, not only the caller's own inspection as in checkBuyerInnForInspection. The message is
    // critical and shows the inspection code unnormalised.
    if (const std::optional<QString> kept = buyerInspection(buyer);
        kept && !inScope(scopeOf(caller), normaliseInspectionCode(*kept))) {
        messages.append({QStringLiteral("Покупатель с УНП %1 состоит на учете в инспекции %2, а не в инспекции пользователя %3")
                             .arg(buyer, *kept, caller.user.codeInspection),
                         QStringLiteral("id_buyer"), buyer, true});
    }
    const QString number = value("decl_num");
    const QDate date = ReadDate(value("decl_date"));
    // The duplicate check needs both the number and a valid date.
    if (number.isEmpty() || !date.isValid())
        return;
    bool numeric = false;
    // The record's key is passed to the store when it reads as a number; otherwise 0 is passed.
    const qint64 id = record->KeyValue().trimmed().toLongLong(&numeric);
    if (duplicateDeclaration(buyer, number, date.toString(Qt::ISODate), numeric ? id : 0)) {
        messages.append({QStringLiteral("Заявление покупателя с УНП %1 № %2 от %3 уже есть в базе данных")
                             .arg(buyer, number, date.toString(QStringLiteral("dd.MM.yyyy"))),
                         QStringLiteral("decl_num"), number, true});
    }
}

// The steps run in this order: rules, stored descriptor, conversion of the text, load, the core's
// checks, then the server's. Any failure before the checks returns false with the reason in error
// and adds nothing to messages; messages is appended to, never cleared.
bool runLogicControl(const QString &text, const Caller &caller, QList<check::TLogicMessage> &messages, QString *error)
{
    if (!shippedRules().error.isEmpty()) {
        *error = rulesMissing();
        return false;
    }
    const std::shared_ptr<const Descriptor> descr = storedDescriptor();
    if (!descr) {
        *error = QStringLiteral("Не найдено описание документа вида %1").arg(kDeclarationKind);
        return false;
    }
    QByteArray converted;
    try {
        // A malformed document is reported with the parser's message after a fixed prefix.
        decl::ConvertOlderDocument(documentBytes(text), &converted);
    } catch (const TXmlError &e) {
        *error = QStringLiteral("Ошибка формата xml\n\r") + e.message();
        return false;
    }
    // The model keeps pointers into descr, which this function holds until it returns, so the
    // table outlives root.
    TMnsObject root(descr->parsed, &descr->table, TTypeWork::twDB);
    root.BuildAttributes(QString::number(kDeclarationKind), QStringLiteral("-1"));
    // Refused both when loading fails and when the loaded document has no declaration record.
    if (!root.LoadFromBytes(converted) || !goods::DeclarationRecord(root)) {
        *error = QStringLiteral("Документ не содержит заявления");
        return false;
    }
    check::TLogicControl control(serverContext());
    // Faults in single rules go to stderr, with the fault text cut to 300 bytes by the format.
    control.OnRuleFault = [](const QString &container, const QString &fault) {
        std::fprintf(stderr, "velaris-server: правило проверки (%s): %.300s\n", container.toUtf8().constData(),
                     fault.toUtf8().constData());
    };
    control.Run(root, messages);
    // The server's messages follow the core's, so they come last in the answer.
    serverChecks(root, caller, messages);
    return true;
}

QString logicControl(OpContext &ctx)
{
    // Only docnum "1" is accepted after trimming; the value echoed back is cut to 16 characters.
    if (ctx.args.value(QStringLiteral("docnum")).trimmed() != QLatin1String("1"))
        return errorAnswer(QStringLiteral("Неверный вид документа: ") + ctx.args.value(QStringLiteral("docnum")).left(16));
    QList<check::TLogicMessage> messages;
    QString error;
    if (!runLogicControl(ctx.args.value(QStringLiteral("xml")), *ctx.caller, messages, &error))
        return errorAnswer(error);

    Answer a;
    a.add("error_msg", QString());
    pugi::xml_node list = a.root().append_child("logic_msgs");
    for (const check::TLogicMessage &m : messages)
        appendMessage(list, m);
    return a.toString();
}

QString getDocLogic(OpContext &ctx)
{
    bool ok = false;
    // docid is read as an integer, so " 01 " passes as 1, while logicControl wants the text to be
    // exactly "1".
    const int kind = ctx.args.value(QStringLiteral("docid")).trimmed().toInt(&ok);
    if (!ok || kind != 1)
        return errorAnswer(QStringLiteral("Не найдены правила контроля документа вида ") + ctx.args.value(QStringLiteral("docid")).left(16));
    if (!shippedRules().error.isEmpty())
        return errorAnswer(rulesMissing());
    // The rows as the workstation's reference books come: one item a row, its fields as attributes.
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("classif");
    for (const TLogicRule &r : shippedRules().rules) {
        pugi::xml_node item = root.append_child("item");
        Answer::setAttr(item, "Section", r.Section);
        Answer::setAttr(item, "IF_Condition", r.IF_Condition);
        Answer::setAttr(item, "Check_Condition", r.Check_Condition);
        Answer::setAttr(item, "Message", r.Message);
        Answer::setAttr(item, "IsCritical", r.IsCritical ? QStringLiteral("1") : QStringLiteral("0"));
    }
    // Written raw, without an XML declaration, in UTF-8. Unlike the other answers this one has a
    // classif root and no error_msg.
    std::ostringstream os;
    doc.save(os, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return QString::fromStdString(os.str());
}

} // namespace

// Runs the same control as logicControl and copies each message into a DeclMessage, in order,
// appending to messages. Returns false with error when the control could not run.
bool checkDeclarationText(const QString &text, const Caller &caller, QList<DeclMessage> &messages, QString *error)
{
    QList<check::TLogicMessage> found;
    if (!runLogicControl(text, caller, found, error))
        return false;
    for (const check::TLogicMessage &m : found)
        messages << DeclMessage{m.tag, m.message, m.value, m.critical};
    return true;
}

QList<OpRegistration> logicOperations()
{
    return {
        {QStringLiteral("logicControl"), logicControl},
        {QStringLiteral("getDocLogic"), getDocLogic},
    };
}

} // namespace velaris::server
