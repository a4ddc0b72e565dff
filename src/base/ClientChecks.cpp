/*
 * Runs the payer mode's logic control over the open declaration and keeps its messages in two
 * forms: an XML list in the slot "logic_msgs" and a table of the same name for display.
 * RunClientChecks builds its context from the data module's books through PayerCheckContext, runs
 * the core engine and, with toList, appends each message through AddLogicError. ShowLogicErrors
 * reads a list element, from the slot or from a service answer, through LogicMessagesOf and
 * refills the table that LogicMessagesTable shapes. The slot and the table share one name but are
 * separate stores.
 */
#include "base/ClientChecks.h"

#include "base/DataModule.h"
#include "common/Messenger.h"
#include "declaration/GoodsArithmetic.h"
#include "document/LList.h"
#include "document/MemTable.h"
#include "document/XmlTree.h"

namespace velaris {

namespace {

// One name is the key for both the XML slot and the display table.
const QString kSlot = QStringLiteral("logic_msgs");

// Element names are compared without regard to case, so <Message> matches "message"; the first
// match wins, and no match gives a null node, whose text reads as empty.
pugi::xml_node child(pugi::xml_node node, const char *name)
{
    for (pugi::xml_node c : node.children())
        if (qstricmp(c.name(), name) == 0)
            return c;
    return {};
}

// A missing child yields an empty string, not a failure.
QString textOf(pugi::xml_node node, const char *name) { return QString::fromUtf8(child(node, name).text().get()); }

} // namespace

check::TCheckContext PayerCheckContext(TDMTv &dm, const QString &standardVatRate)
{
    check::TCheckContext c;
    c.rules = dm.LogicRules();
    c.standardVatRate = standardVatRate;
    // Without the table "reduced_rate_nds", reducedRates keeps the value the context was built
    // with.
    if (const TLStrItem *reduced = dm.LList().Items().Find(QStringLiteral("reduced_rate_nds")))
        c.reducedRates = check::ReducedRatesOf(reduced->MemTable());
    // Units are looked up by code and day when a check asks for them; nothing is copied into the
    // context here.
    c.currencyUnits = [](const QString &code, const QDate &day) { return goods::PayerCurrencyUnits(code, day); };
    return c;
}

bool RunClientChecks(TDMTv &dm, TMnsObject &root, const QString &standardVatRate, bool toList)
{
    check::TLogicControl control(PayerCheckContext(dm, standardVatRate));
    // Rule faults go straight to an error box and never become list messages.
    control.OnRuleFault = [](const QString &container, const QString &error) {
        ShowMsg(QStringLiteral("Ошибка правила проверки: ") + container + QStringLiteral("\r\n") + error, TMsgKind::Error);
    };
    QList<check::TLogicMessage> messages;
    const bool passed = control.Run(root, messages);
    // The slot is not emptied here, so repeated runs with toList append unless ClearLogicErrors is
    // called first.
    if (toList)
        for (const check::TLogicMessage &m : messages)
            AddLogicError(dm, m.message, m.critical);
    return passed;
}

void ClearLogicErrors(TDMTv &dm) { dm.XmlTree().ItemByName(kSlot).Clear(); }

void AddLogicError(TDMTv &dm, const QString &text, bool critical)
{
    TXmlItem &slot = dm.XmlTree().ItemByName(kSlot);
    pugi::xml_node list = slot.Xml().document_element();
    // A slot whose root is missing or has another name is emptied and given a fresh root, so
    // messages never land under a foreign element.
    if (!list || qstricmp(list.name(), "logic_msgs") != 0) {
        slot.Clear();
        list = slot.Xml().append_child("logic_msgs");
    }
    pugi::xml_node m = list.append_child("logic_msg");
    m.append_child("tag");
    m.append_child("message").text().set(text.toUtf8().constData());
    // Empty tag and value elements keep the list's shape; is_critical is written only for a
    // critical message, and LogicMessagesOf reads its absence as not critical.
    m.append_child("value");
    if (critical)
        m.append_child("is_critical").text().set("1");
    slot.DomChanged();
}

QList<check::TLogicMessage> LogicMessagesOf(const pugi::xml_node &list)
{
    QList<check::TLogicMessage> out;
    for (pugi::xml_node m : list.children()) {
        // Text and comment nodes between messages are skipped.
        if (m.type() != pugi::node_element)
            continue;
        check::TLogicMessage message;
        message.message = textOf(m, "message");
        message.tag = textOf(m, "tag");
        message.value = textOf(m, "value");
        // is_critical wins whenever it is present, even empty: <is_critical/> next to
        // <critical>1</critical> gives a non-critical message.
        const QString critical = child(m, "is_critical") ? textOf(m, "is_critical") : textOf(m, "critical");
        message.critical = critical.trimmed() == u"1";
        out.append(message);
    }
    return out;
}

TLStrItem &LogicMessagesTable(TDMTv &dm)
{
    TLStrItem &item = dm.LList().Items().Need(kSlot);
    TMemTable &t = item.MemTable();
    // The table is rebuilt when it is closed or lacks the field "Ошибка", that is, when another
    // shape was left under this name; an open table of the right shape keeps its rows.
    if (!t.Active() || !t.HasField(QStringLiteral("Ошибка"))) {
        item.Close();
        item.List = {QStringLiteral("? п/п, N, 0, 1"), QStringLiteral("Ошибка, C, 400, 1"), QStringLiteral("Значение, C, 400, 0"),
                     QStringLiteral("Тег, C, 100, 0"), QStringLiteral("IsCritical, N, 0, 0")};
        item.Open();
    }
    return item;
}

TLStrItem *ShowLogicErrors(TDMTv &dm, const pugi::xml_node &list)
{
    const QList<check::TLogicMessage> messages = LogicMessagesOf(list);
    TLStrItem &item = LogicMessagesTable(dm);
    TMemTable &t = item.MemTable();
    // Old rows are removed even when the new list is empty, so an empty list both clears the
    // display and returns nullptr.
    t.EmptyTable();
    if (messages.isEmpty())
        return nullptr;
    // Field indexes are looked up by name once, outside the loop.
    const int number = t.FieldIndex(QStringLiteral("? п/п")), text = t.FieldIndex(QStringLiteral("Ошибка"));
    const int value = t.FieldIndex(QStringLiteral("Значение")), tag = t.FieldIndex(QStringLiteral("Тег"));
    const int critical = t.FieldIndex(QStringLiteral("IsCritical"));
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const check::TLogicMessage &m = messages.at(i);
        t.Append();
        // Rows are numbered from 1: the third message gets "3".
        t.SetValue(number, QString::number(i + 1));
        t.SetValue(text, m.message);
        t.SetValue(value, m.value);
        t.SetValue(tag, m.tag);
        t.SetValue(critical, m.critical ? QStringLiteral("1") : QStringLiteral("0"));
        t.Post();
    }
    // Leaves the cursor on the first row.
    t.First();
    return &item;
}

} // namespace velaris
