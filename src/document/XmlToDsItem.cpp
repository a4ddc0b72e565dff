// The filling of the schemaless mapping: the table built from the inferred
// columns and filled from the walk's notes, part by part side by side; and the
// two routines over it, the fixed-schema mapping and the mapping half of
// showing an answer in a grid.
#include "document/XmlToDsItem.h"
#include "document/XmlToDsScan.h"

#include "common/DateText.h"

#include <QStringDecoder>

#include <cstring>
#include <exception>
#include <string>

namespace velaris {

using namespace xmlmap;

namespace {

// ---------------------------------------------------------------- dates

// The shapes of the six date masks, in the masks' order.
unsigned shapesOfMask(int mask)
{
    static const unsigned shapes[] = {dsIso, dsDashed, dsDotted, dsIso | dsMinutes, dsDotted | dsMinutes, dsDotted | dsSeconds};
    return shapes[mask];
}

// The value of a date or date-time field: the best mask's matched text read in
// that mask's format, written "dd.MM.yyyy" or "dd.MM.yyyy hh:mm:ss" into out;
// a date field keeps the date only. Returns the length written, 0 for the zero
// date (an empty value), -1 when no mask matches (the value is kept as it is).
int convertDate(const char *s, size_t n, bool unescape, bool dateField, const QString &fieldName, char out[19])
{
    int mask = exactShape(s, n);
    TDateParts p;
    TDateRead read = TDateRead::NoShape;
    if (mask >= 0) {
        read = ReadDateParts(QLatin1StringView(s, qsizetype(n)), shapesOfMask(mask), &p);
    } else {
        QString value = QString::fromUtf8(s, qsizetype(n));
        if (unescape)
            value = UnescapeAnswerText(std::move(value));
        const TFMask::Match m = dateMatcher().match(value);
        if (m.maskIndex < 0)
            return -1;
        mask = m.maskIndex;
        read = ReadDateParts(QStringView(m.text), shapesOfMask(mask), &p);
    }
    if (read != TDateRead::Date) {
        throw TXmlError(QStringLiteral("Значение «%1» поля %2 не является правильной датой")
                            .arg(QString::fromUtf8(s, qsizetype(n)), fieldName));
    }
    if (p.year == 1899 && p.month == 12 && p.day == 30 && p.hour == 0 && p.minute == 0 && p.second == 0)
        return 0;
    return int(WriteDateParts(out, p, TDateForm::Shown, !(mask < 3 || dateField)));
}

// ---------------------------------------------------------------- filling

// What every filler reads of the table being filled.
struct FillPlan {
    const TMemTable &table;
    const std::vector<int> &fieldOf; // column -> field, -1 when dropped
    std::vector<char> dateKind;      // per field: 'D', 'T' or 0
    int curCodeField;
    int writtenOutField;

    FillPlan(const TMemTable &t, const std::vector<int> &columnFields)
        : table(t), fieldOf(columnFields), dateKind(size_t(t.FieldCount()), 0),
          curCodeField(t.FieldIndex(QStringLiteral("CUR_CODE"))),
          writtenOutField(t.FieldIndex(QStringLiteral("WRITTEN_OUT_SUM")))
    {
        for (int f = 0; f < t.FieldCount(); ++f) {
            const TFieldKind k = t.Fields().at(f).kind;
            dateKind[size_t(f)] = k == TFieldKind::Date ? 'D' : k == TFieldKind::DateTime ? 'T' : 0;
        }
    }
};

// Fills the rows of one part's records from its tokens. The texts go into the
// blocks of `texts` (the table itself, or a table that hands them over later),
// not each onto the heap.
class Filler
{
public:
    Filler(const FillPlan &plan, TMemTable &cells, TMemTable &texts, int firstRow)
        : m_plan(plan), m_cells(cells), m_texts(texts), m_firstRow(firstRow), m_recent(size_t(cells.FieldCount()))
    {
    }

    void run(const std::vector<Token> &tokens)
    {
        try {
            fill(tokens);
        } catch (...) {
            error = std::current_exception();
        }
    }

    std::exception_ptr error;
    std::function<void(int row)> setUp; // called for each row before its values

private:
    void fill(const std::vector<Token> &tokens)
    {
        static const QString zeroSum = QStringLiteral("0.00");
        const int curCodeField = m_plan.curCodeField, writtenOutField = m_plan.writtenOutField;
        int rowIndex = m_firstRow - 1;
        QString *row = nullptr;
        for (const Token &t : tokens) {
            if (t.kind == Token::Record) {
                if (setUp)
                    setUp(++rowIndex);
                else
                    ++rowIndex;
                row = m_cells.RowData(rowIndex);
                continue;
            }
            if (t.kind == Token::NoteOnly)
                continue;
            const int field = m_plan.fieldOf[size_t(t.column)];
            if (field < 0)
                continue;
            // Payments in BYN: the written-off sum moves to WRITTEN_OUT_SUM_1.
            if (t.kind == Token::PaymentText && curCodeField >= 0 && row[curCodeField] == u"933") {
                if (writtenOutField >= 0) {
                    row[field] = row[writtenOutField];
                    row[writtenOutField] = zeroSum;
                } else {
                    row[field].clear();
                }
                continue;
            }
            store(row, field, t.text, t.length, t.kind != Token::Attribute);
        }
    }

    QString keepUtf8(const char *s, size_t n)
    {
        // Codes, numbers and dates are ASCII: widened in place, without the decoder.
        size_t ascii = 0;
        while (ascii < n && static_cast<unsigned char>(s[ascii]) < 0x80)
            ++ascii;
        if (ascii == n) {
            QChar *room = m_texts.TextRoom(qsizetype(n));
            for (size_t i = 0; i < n; ++i)
                room[i] = QLatin1Char(s[i]);
            return m_texts.KeepText(room, room + n);
        }
        QChar *room = m_texts.TextRoom(m_utf8.requiredSpace(qsizetype(n)));
        return m_texts.KeepText(room, m_utf8.appendToBuffer(room, QByteArrayView(s, qsizetype(n))));
    }

    // entities: the value is read with unescaping and holds an "&".
    QString convert(int field, const char *s, size_t n, bool unescape, bool entities)
    {
        if (const char kind = m_plan.dateKind[size_t(field)]) {
            char date[19];
            const int length = convertDate(s, n, unescape, kind == 'D', m_plan.table.Fields().at(field).name, date);
            if (length == 0)
                return QString();
            if (length > 0) {
                QChar *room = m_texts.TextRoom(length);
                for (int i = 0; i < length; ++i)
                    room[i] = QLatin1Char(date[i]);
                return m_texts.KeepText(room, room + length);
            }
        }
        return entities ? UnescapeAnswerText(QString::fromUtf8(s, qsizetype(n))) : keepUtf8(s, n);
    }

    // Answers repeat values (codes, statuses, dates, names): a column's recent
    // values are kept by their bytes and shared, not converted and stored
    // again. A column whose values rarely repeat stops looking after a while.
    void store(QString *row, int field, const char *s, size_t n, bool unescape)
    {
        RecentValues &r = m_recent[size_t(field)];
        const bool entities = unescape && std::memchr(s, '&', n);
        if (r.off || n > 32 || entities) {
            row[field] = convert(field, s, n, unescape, entities);
            return;
        }
        unsigned h = unsigned(n);
        for (size_t i = 0; i < n; ++i)
            h = h * 31 + static_cast<unsigned char>(s[i]);
        const size_t slot = (h ^ (h >> 7)) & 7;
        if (r.bytes[slot].size() == n && std::memcmp(r.bytes[slot].data(), s, n) == 0) {
            ++r.hits;
            row[field] = r.value[slot];
            return;
        }
        row[field] = convert(field, s, n, unescape, false);
        r.bytes[slot].assign(s, n);
        r.value[slot] = row[field];
        if (++r.tries >= 512 && r.hits < r.tries / 4)
            r.off = true;
    }

    struct RecentValues {
        std::string bytes[8];
        QString value[8];
        unsigned tries = 0, hits = 0;
        bool off = false;
    };

    const FillPlan &m_plan;
    TMemTable &m_cells;
    TMemTable &m_texts;
    int m_firstRow;
    std::vector<RecentValues> m_recent;
    QStringDecoder m_utf8{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom};
};

} // namespace

QString UnescapeAnswerText(QString text)
{
    // Every replaced text starts with "&" and one of these letters.
    bool candidate = false;
    for (qsizetype at = text.indexOf(u'&'); at >= 0 && !candidate; at = text.indexOf(u'&', at + 1)) {
        const char16_t next = at + 1 < text.size() ? text.at(at + 1).unicode() : 0;
        candidate = next == u'l' || next == u'g' || next == u'q' || next == u'a' || next == u'#' || next == u'L'
                    || next == u'G' || next == u'Q' || next == u'A';
    }
    if (!candidate)
        return text;
    static const struct { QString from; QChar to; } steps[] = {
        {QStringLiteral("&lt;"), u'<'},   {QStringLiteral("&gt;"), u'>'},  {QStringLiteral("&quot;"), u'"'},
        {QStringLiteral("&amp;quot;"), u'"'}, {QStringLiteral("&#38;"), u'&'},
        {QStringLiteral("&LT;"), u'<'},   {QStringLiteral("&GT;"), u'>'},  {QStringLiteral("&QUOT;"), u'"'},
        {QStringLiteral("&AMP;QUOT;"), u'"'}, {QStringLiteral("&#38;"), u'&'},
    };
    for (const auto &s : steps)
        text.replace(s.from, QString(s.to));
    return text;
}

// ---------------------------------------------------------------- field rules

void ApplyFieldRules(const TFieldRules &rules, const QString &slotName, const QString &name, QString &type, int &length)
{
    QString upper;
    bool upperMade = false;
    for (const TFieldRule &rule : rules) {
        if (rule.slot != slotName)
            continue;
        if (rule.names.isEmpty()) {
            if (type.trimmed().toUpper() != u"C" || length >= rule.length)
                continue;
        } else {
            if (!upperMade) {
                upper = name.toUpper();
                upperMade = true;
            }
            if (!rule.names.contains(upper))
                continue;
        }
        type = rule.type;
        length = rule.length;
        return;
    }
}

// ---------------------------------------------------------------- TXmlToDsItem

bool TXmlToDsItem::Ready()
{
    if (!XmlItems || !DsItems)
        return false;
    XmlItems->ItemByName(XmlItemName);
    DsItems->Items().Need(DsItemName);
    return true;
}

TLStrItem *TXmlToDsItem::LoadFromFile(const QString &path)
{
    if (!Ready())
        return nullptr;
    XmlItems->ItemByName(XmlItemName).LoadFromFile(path);
    return Execute();
}

TLStrItem *TXmlToDsItem::Execute()
{
    if (!Ready())
        return nullptr;
    TXmlItem &source = XmlItems->ItemByName(XmlItemName);
    TLStrItem &target = DsItems->Items().Need(DsItemName);

    pugi::xml_node root = RootNodeName.isEmpty() ? pugi::xml_node() : source.GetNodeByName(RootNodeName);
    if (!root)
        root = source.Xml().document_element();

    // 1. The walk over everything under the root (not the root itself), and
    // the type inference over what it noted, in document order.
    std::vector<ScanPart> parts = scanAnswer(root);
    ColumnSet &columns = parts[0].columns;
    int records = 0;
    for (const ScanPart &part : parts)
        records += part.records;

    // 2. The field definition lines: the inferred columns as the field rules
    // and the OnAddField handler leave them.
    m_kept.clear();
    for (const Column &c : columns.columns()) {
        QString name = QString::fromUtf8(c.name);
        QString type = QString(QChar(c.type ? c.type : 'C'));
        int length = type == u"C" ? c.maxLength : 0;
        bool add = true;
        ApplyFieldRules(m_fieldRules, XmlItemName, name, type, length);
        if (OnAddField)
            OnAddField(*this, name, type, length, add);
        if (add)
            m_kept.append(name + QStringLiteral(", ") + type + QStringLiteral(", ") + QString::number(length));
    }
    if (OnCreateKeep)
        OnCreateKeep(*this, m_kept);

    // 3. Fill a table aside; the target takes it over only when all went well.
    TMemTable filled;
    for (const QString &line : m_kept)
        filled.AddFieldLine(line);
    if (!filled.HasField(kActionField))
        filled.AddFieldLine(kActionField + QStringLiteral(", C, 5"));
    filled.Open();
    filled.Reserve(records);

    std::vector<int> fieldOf(columns.columns().size(), -1);
    for (size_t i = 0; i < columns.columns().size(); ++i)
        fieldOf[i] = filled.FieldIndex(QString::fromUtf8(columns.columns()[i].name));
    const FillPlan fillPlan(filled, fieldOf);

    // Every record is set up as appending one would, before its values; then
    // each part of the answer fills its own rows, side by side. Records that
    // take a key or a master's key are set up in order first; others by the
    // part that fills them.
    const TLStrItem::NewRecordPlan plan = target.PlanNewRecords(filled);
    const bool setUpInOrder = plan.keyField >= 0 || target.Master();
    filled.AppendRaw(records);
    if (setUpInOrder) {
        for (int r = 0; r < records; ++r)
            target.InitNewRecord(plan, filled, r);
    }
    auto setUp = [&](int row) { target.InitNewRecord(plan, filled, row); };
    TMemTable secondTexts; // the second part's texts, until the table takes them
    std::vector<Filler> fillers;
    fillers.reserve(parts.size());
    int firstRow = 0;
    for (size_t p = 0; p < parts.size(); ++p) {
        fillers.emplace_back(fillPlan, filled, p == 0 ? filled : secondTexts, firstRow);
        if (!setUpInOrder)
            fillers.back().setUp = setUp;
        firstRow += parts[p].records;
    }
    {
        runSideBySide(
            parts.size() == 2, [&] { fillers[0].run(parts[0].tokens); }, [&] { fillers[1].run(parts[1].tokens); });
        for (const Filler &f : fillers)
            if (f.error)
                std::rethrow_exception(f.error);
    }
    filled.TakeTextBlocks(secondTexts);
    if (OnAddRecord) {
        for (int r = 0; r < records; ++r)
            OnAddRecord(*this, filled, r);
    }
    target.Close();
    target.OpenOptions = ooFromList;
    target.List = m_kept;
    target.Open();
    target.MemTable().TakeContents(filled);
    if (OnCreateDataSet)
        OnCreateDataSet(*this, target.MemTable());
    return &target;
}

// ---------------------------------------------------------------- fixed schema

namespace {

// Pre-order successor of a node within the subtree of top; null at the end.
inline pugi::xml_node nextInSubtree(pugi::xml_node n, const pugi::xml_node &top, bool descend)
{
    if (descend && n.first_child())
        return n.first_child();
    while (n != top) {
        if (pugi::xml_node s = n.next_sibling())
            return s;
        n = n.parent();
    }
    return {};
}

} // namespace

TLStrItem *XmlToDataSet(TLList &lists, TXmlTree &tree, const TListCol &listCol, const QString &tableName,
                        const QString &xmlText)
{
    QStringList columns;
    if (tableName == u"searchfromservice" || tableName == u"listst") {
        TLStrItem *search = lists.Items().Find(QStringLiteral("search"));
        if (search && search->MemTable().RecordCount() > 0) {
            TMemTable &s = search->MemTable();
            for (int r = 0; r < s.StoredCount(); ++r) {
                auto cell = [&s, r](const char *f) {
                    const int i = s.FieldIndex(QString::fromLatin1(f));
                    return i >= 0 ? s.Cell(r, i) : QString();
                };
                if (cell("IsDataSet") == u"1")
                    columns.append(cell("FldName") + QStringLiteral(", ") + cell("DataType") + QStringLiteral(", ")
                                   + cell("DataLength"));
            }
        }
    }
    if (columns.isEmpty() && listCol.Has(tableName))
        columns = listCol.ListCollection(tableName);

    // Parse first: a broken answer leaves the table as it was.
    TXmlItem &slot = tree.ItemByName(tableName);
    slot.setXmlString(xmlText);

    TLStrItem &item = lists.Items().Need(tableName);
    if (item.MemTable().Active())
        item.MemTable().EmptyTable();
    item.OpenOptions = ooFromList;
    if (columns.isEmpty())
        return nullptr;
    item.List = columns;
    item.Open();
    TMemTable &t = item.MemTable();

    const pugi::xml_node top = slot.Xml().document_element();
    std::string buffer;
    for (pugi::xml_node n = top; n; n = nextInSubtree(n, top, n.type() == pugi::node_element)) {
        if (n.type() != pugi::node_element || n == top)
            continue;
        const char *s = nullptr;
        size_t len = 0;
        if (textOnly(n, &s, &len, buffer)) {
            if (t.RecNo() >= 0)
                t.SetValue(QString::fromUtf8(n.name()), UnescapeAnswerText(QString::fromUtf8(s, qsizetype(len))));
        } else if (n.first_child()) {
            if (n.parent() == top)
                t.Append();
        } else if (t.RecNo() >= 0) {
            for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
                t.SetValue(QString::fromUtf8(a.name()), QString::fromUtf8(a.value()));
        }
    }
    t.Post();
    t.First();
    return &item;
}

// ---------------------------------------------------------------- ShowXmlInGrid

int ShowXmlInGrid(TXmlToDsItem &mapper, const QString &slotName, const QString &rootNodeName, const QString &tableName,
                  TLStrItem **item, const TRequiredColumns &required)
{
    mapper.XmlItemName = slotName;
    mapper.RootNodeName = rootNodeName;
    mapper.DsItemName = tableName;
    TLStrItem *table = mapper.Execute();
    if (item)
        *item = table;
    if (!table)
        return -1;
    if (!required.fields.isEmpty()) {
        TXmlItem &source = mapper.XmlItems->ItemByName(slotName);
        pugi::xml_node record;
        if (const pugi::xml_node container = source.GetNodeByName(required.container)) {
            for (pugi::xml_node c = container.first_child(); c; c = c.next_sibling())
                if (c.type() == pugi::node_element && XmlNameEquals(c.name(), required.record)) {
                    record = c;
                    break;
                }
        }
        bool added = false;
        for (const QString &field : required.fields) {
            if (field.isEmpty() || table->MemTable().HasField(field) || !record)
                continue;
            record.append_child(field.toUtf8().constData());
            added = true;
        }
        if (added) {
            source.DomChanged();
            table = mapper.Execute();
            if (item)
                *item = table;
        }
    }
    const int count = table ? table->MemTable().RecordCount() : 0;
    if (count <= 0)
        return -1;
    table->MemTable().First();
    return count;
}

} // namespace velaris
