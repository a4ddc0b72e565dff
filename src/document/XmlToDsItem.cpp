#include "document/XmlToDsItem.h"

#include "document/DateMask.h"

#include <QDate>
#include <QTime>

#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>

namespace velaris {

namespace {

const QString kZeroDate = QStringLiteral("30.12.1899");

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// ---------------------------------------------------------------- columns

struct Column {
    QByteArray name;   // as first seen
    char type = 0;     // 0 (none yet), 'C', 'N', 'F', 'D', 'T'
    int maxLength = 1;
    bool dateName = false; // "dto" and "dfrom" are dates even when empty
};

// Column look-up by name, case-insensitive. Rows of an answer repeat their
// names in the same order, so the column that followed the previous one last
// time is tried first, by a plain byte comparison.
class ColumnSet
{
public:
    int lookup(const char *name, int previous)
    {
        const size_t slot = size_t(previous + 1);
        const int guess = m_nextAfter[slot];
        if (guess >= 0 && std::strcmp(m_columns[size_t(guess)].name.constData(), name) == 0)
            return guess;
        const int found = find(name);
        m_nextAfter[slot] = found;
        return found;
    }

    std::vector<Column> &columns() { return m_columns; }

private:
    static std::string key(const char *name)
    {
        std::string k;
        for (const char *p = name; *p; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c >= 0x80)
                return QString::fromUtf8(name).toCaseFolded().toStdString();
            k += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
        }
        return k;
    }

    int find(const char *name)
    {
        const std::string k = key(name);
        const auto it = m_byKey.find(k);
        if (it != m_byKey.end())
            return it->second;
        const int index = int(m_columns.size());
        Column c;
        c.name = QByteArray(name);
        c.dateName = k == "dto" || k == "dfrom";
        m_columns.push_back(std::move(c));
        m_nextAfter.push_back(-1);
        m_byKey.emplace(k, index);
        return index;
    }

    std::vector<Column> m_columns;
    std::unordered_map<std::string, int> m_byKey;
    std::vector<int> m_nextAfter{-1}; // [previous + 1] -> guessed next column
};

// ---------------------------------------------------------------- type inference

struct ValueInfo {
    int length = 0;         // in UTF-16 units, as the table counts
    bool integer = false;   // digits, "-" allowed only first
    bool maybeDate = false; // could match one of the date masks at all
};

ValueInfo analyse(const char *s, size_t n)
{
    ValueInfo v;
    bool integer = n > 0;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if ((c & 0xC0) != 0x80)
            ++v.length;
        if (c >= 0xF0)
            ++v.length; // outside the basic plane: two UTF-16 units
        if (!isDigit(char(c)) && !(i == 0 && c == '-'))
            integer = false;
        // Every mask has "-" or "." after two digits within its first five characters.
        if (!v.maybeDate && i >= 2 && (c == '.' || c == '-') && isDigit(s[i - 1]) && isDigit(s[i - 2]))
            v.maybeDate = true;
    }
    v.integer = integer;
    v.maybeDate = v.maybeDate && n >= 10;
    return v;
}

// A value exactly of the shape "dd.MM.yyyy", "dd-MM-yyyy" or "yyyy-MM-dd":
// the whole of it matches mask 2, 1 or 0 and no longer mask can match.
int exactDateShape(const char *s, size_t n)
{
    if (n != 10)
        return -1;
    auto digits = [s](std::initializer_list<int> at) {
        for (int i : at)
            if (!isDigit(s[i]))
                return false;
        return true;
    };
    if (s[2] == '.' && s[5] == '.' && digits({0, 1, 3, 4, 6, 7, 8, 9}))
        return 2;
    if (s[2] == '-' && s[5] == '-' && digits({0, 1, 3, 4, 6, 7, 8, 9}))
        return 1;
    if (s[4] == '-' && s[7] == '-' && digits({0, 1, 2, 3, 5, 6, 8, 9}))
        return 0;
    return -1;
}

const TFMask &dateMatcher()
{
    static const TFMask matcher(TFMask::dateMasks());
    return matcher;
}

// N, or F when the value does not fit 32 bits; a column that is F stays F.
// A value beyond 64 bits makes the column a string column.
char integerType(const char *s, size_t n, char current)
{
    const bool negative = s[0] == '-';
    if (negative && n == 1)
        return 'C';
    unsigned long long magnitude = 0;
    for (size_t i = negative ? 1 : 0; i < n; ++i) {
        const unsigned d = unsigned(s[i] - '0');
        if (magnitude > (std::numeric_limits<unsigned long long>::max() - d) / 10)
            return 'C';
        magnitude = magnitude * 10 + d;
    }
    const unsigned long long limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
    if (magnitude > limit)
        return 'C';
    const bool fits32 = negative ? magnitude <= 2147483648ULL : magnitude <= 2147483647ULL;
    if (!fits32 || current == 'F')
        return 'F';
    return 'N';
}

void note(Column &c, const char *s, size_t n)
{
    if (n == 0) {
        if (c.dateName)
            c.type = 'D';
        return;
    }
    const ValueInfo v = analyse(s, n);
    if (v.length > c.maxLength)
        c.maxLength = v.length;
    switch (c.type) {
    case 'C':
        return;
    case 'N':
    case 'F':
        c.type = v.integer ? integerType(s, n, c.type) : 'C';
        return;
    default:
        break;
    }
    // No type yet, D or T.
    if (v.maybeDate) {
        const int shape = exactDateShape(s, n);
        if (shape >= 0) {
            if (shape != 2 || std::memcmp(s, "30.12.1899", 10) != 0) {
                c.type = 'D';
                return;
            }
        } else {
            const QString value = QString::fromUtf8(s, qsizetype(n));
            const TFMask::Match m = dateMatcher().match(value);
            if (m.maskIndex >= 3 && m.text != kZeroDate && c.type != 'D') {
                c.type = 'T';
                return;
            }
            if (m.maskIndex >= 0 && m.maskIndex <= 2 && m.text.size() == value.size() && m.text != kZeroDate) {
                c.type = 'D';
                return;
            }
        }
    }
    if (c.dateName) {
        c.type = 'D';
        return;
    }
    c.type = v.integer ? integerType(s, n, c.type) : 'C';
}

// ---------------------------------------------------------------- dates

QString twoDigits(int v) { return QString::number(v).rightJustified(2, u'0'); }

// The value of a date or date-time field: the best mask's matched text read
// in that mask's format. A date field keeps the date only.
QString convertDate(const QString &value, bool dateField, const QString &fieldName)
{
    const TFMask::Match m = dateMatcher().match(value);
    if (m.maskIndex < 0)
        return value;
    const QString &t = m.text;
    auto num = [&t](qsizetype from, qsizetype len) { return t.mid(from, len).toInt(); };
    int year, month, day, hour = 0, minute = 0, second = 0;
    if (m.maskIndex == 0 || m.maskIndex == 3) {
        year = num(0, 4), month = num(5, 2), day = num(8, 2);
    } else {
        day = num(0, 2), month = num(3, 2), year = num(6, 4);
    }
    if (m.maskIndex >= 3) {
        hour = num(11, 2), minute = num(14, 2);
        if (m.maskIndex == 5)
            second = num(17, 2);
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        throw TXmlError(QStringLiteral("Значение «%1» поля %2 не является правильной датой").arg(value, fieldName));
    if (date == QDate(1899, 12, 30) && hour == 0 && minute == 0 && second == 0)
        return {};
    QString out = twoDigits(day) + u'.' + twoDigits(month) + u'.' + QString::number(year).rightJustified(4, u'0');
    if (m.maskIndex >= 3 && !dateField)
        out += u' ' + twoDigits(hour) + u':' + twoDigits(minute) + u':' + twoDigits(second);
    return out;
}

// Fast path for the common "dd.MM.yyyy" value; false when another shape needs the masks.
bool quickDate(const char *s, size_t n, QString *out, bool *zero)
{
    if (exactDateShape(s, n) != 2)
        return false;
    const int day = (s[0] - '0') * 10 + (s[1] - '0');
    const int month = (s[3] - '0') * 10 + (s[4] - '0');
    const int year = (s[6] - '0') * 1000 + (s[7] - '0') * 100 + (s[8] - '0') * 10 + (s[9] - '0');
    if (!QDate::isValid(year, month, day))
        return false; // the slow path reports it
    *zero = std::memcmp(s, "30.12.1899", 10) == 0;
    if (!*zero)
        *out = QString::fromLatin1(s, 10);
    return true;
}

// ---------------------------------------------------------------- walking

inline bool isText(const pugi::xml_node &n)
{
    return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

// The element holds text and nothing else; the text (joined when in pieces).
bool textOnly(const pugi::xml_node &e, const char **s, size_t *n, std::string &buffer)
{
    const pugi::xml_node first = e.first_child();
    if (!first || !isText(first))
        return false;
    const pugi::xml_node second = first.next_sibling();
    if (!second) {
        *s = first.value();
        *n = std::strlen(*s);
        return true;
    }
    buffer.clear();
    for (pugi::xml_node c = first; c; c = c.next_sibling()) {
        if (!isText(c))
            return false;
        buffer += c.value();
    }
    *s = buffer.data();
    *n = buffer.size();
    return true;
}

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

class Scanner
{
public:
    explicit Scanner(ColumnSet &columns) : m_columns(columns) {}

    void element(const pugi::xml_node &e)
    {
        // The element's own text: its text up to the first child element, line
        // breaks and tabs removed.
        const pugi::xml_node first = e.first_child();
        const char *own = "";
        size_t ownLength = 0;
        bool ownIsFirstText = false;
        if (first.type() == pugi::node_pcdata) {
            own = first.value();
            ownLength = std::strlen(own);
            if (std::strpbrk(own, "\r\n\t")) {
                m_buffer.clear();
                for (const char *p = own; *p; ++p)
                    if (*p != '\r' && *p != '\n' && *p != '\t')
                        m_buffer += *p;
                own = m_buffer.data();
                ownLength = m_buffer.size();
            } else {
                ownIsFirstText = true;
            }
        }
        noteName(e.name(), own, ownLength);
        attributes(e);
        // Each text child notes the element again with its raw text, and its
        // attributes once more; with no attributes and the same text that
        // changes nothing, so it is skipped.
        const bool hasAttributes = bool(e.first_attribute());
        for (pugi::xml_node c = first; c; c = c.next_sibling()) {
            if (!isText(c))
                continue;
            if (c == first && ownIsFirstText && !hasAttributes)
                continue;
            const char *v = c.value();
            noteName(e.name(), v, std::strlen(v));
            attributes(e);
        }
    }

private:
    void attributes(const pugi::xml_node &e)
    {
        for (pugi::xml_attribute a = e.first_attribute(); a; a = a.next_attribute()) {
            const char *v = a.value();
            noteName(a.name(), v, std::strlen(v));
        }
    }

    void noteName(const char *name, const char *s, size_t n)
    {
        m_previous = m_columns.lookup(name, m_previous);
        note(m_columns.columns()[size_t(m_previous)], s, n);
    }

    ColumnSet &m_columns;
    int m_previous = -1;
    std::string m_buffer;
};

} // namespace

QString UnescapeAnswerText(QString text)
{
    if (!text.contains(u'&'))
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

    // 1. Type inference over everything under the root (not the root itself).
    ColumnSet columns;
    int records = 0;
    if (root) {
        Scanner scan(columns);
        for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element)
                continue;
            ++records;
            for (pugi::xml_node n = child; n; n = nextInSubtree(n, child, n.type() == pugi::node_element))
                if (n.type() == pugi::node_element)
                    scan.element(n);
        }
    }

    // 2. The field definition lines.
    m_kept.clear();
    for (const Column &c : columns.columns()) {
        QString name = QString::fromUtf8(c.name);
        QString type = QString(QChar(c.type ? c.type : 'C'));
        int length = type == u"C" ? c.maxLength : 0;
        bool add = true;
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
    std::vector<char> dateKind(size_t(filled.FieldCount()), 0);
    for (size_t i = 0; i < columns.columns().size(); ++i)
        fieldOf[i] = filled.FieldIndex(QString::fromUtf8(columns.columns()[i].name));
    for (int f = 0; f < filled.FieldCount(); ++f) {
        const TFieldKind k = filled.Fields().at(f).kind;
        dateKind[size_t(f)] = k == TFieldKind::Date ? 'D' : k == TFieldKind::DateTime ? 'T' : 0;
    }
    const int curCodeField = filled.FieldIndex(QStringLiteral("CUR_CODE"));
    const int writtenOutField = filled.FieldIndex(QStringLiteral("WRITTEN_OUT_SUM"));
    const TLStrItem::NewRecordPlan plan = target.PlanNewRecords(filled);
    static const QString zeroSum = QStringLiteral("0.00");

    int previous = -1;
    std::string buffer;
    auto fieldFor = [&](const char *name) {
        previous = columns.lookup(name, previous);
        return size_t(previous) < fieldOf.size() ? fieldOf[size_t(previous)] : -1;
    };
    auto store = [&](QString *row, int field, const char *s, size_t n, bool unescape) {
        const char kind = dateKind[size_t(field)];
        if (kind) {
            QString quick;
            bool zero = false;
            if (quickDate(s, n, &quick, &zero)) {
                row[field] = zero ? QString() : quick;
                return;
            }
            QString text = QString::fromUtf8(s, qsizetype(n));
            if (unescape)
                text = UnescapeAnswerText(std::move(text));
            row[field] = convertDate(text, kind == 'D', filled.Fields().at(field).name);
            return;
        }
        QString text = QString::fromUtf8(s, qsizetype(n));
        row[field] = unescape ? UnescapeAnswerText(std::move(text)) : std::move(text);
    };

    if (root) {
        for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element)
                continue;
            const int rowIndex = filled.AppendRaw();
            target.InitNewRecord(plan, filled, rowIndex);
            for (pugi::xml_node n = child; n; n = nextInSubtree(n, child, n.type() == pugi::node_element)) {
                if (n.type() != pugi::node_element)
                    continue;
                QString *row = filled.RowData(rowIndex);
                const char *s = nullptr;
                size_t len = 0;
                if (textOnly(n, &s, &len, buffer)) {
                    const int field = fieldFor(n.name());
                    if (field >= 0 && len > 0) {
                        // Payments in BYN: the written-off sum moves to WRITTEN_OUT_SUM_1.
                        if (std::strcmp(n.name(), "WRITTEN_OUT_SUM_1") == 0 && curCodeField >= 0
                            && row[curCodeField] == u"933") {
                            if (writtenOutField >= 0) {
                                row[field] = row[writtenOutField];
                                row[writtenOutField] = zeroSum;
                            } else {
                                row[field].clear();
                            }
                        } else {
                            store(row, field, s, len, true);
                        }
                    }
                } else {
                    fieldFor(n.name());
                }
                for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
                    const int field = fieldFor(a.name());
                    const char *v = a.value();
                    const size_t vn = std::strlen(v);
                    if (field >= 0 && vn > 0)
                        store(row, field, v, vn, false);
                }
            }
            if (OnAddRecord)
                OnAddRecord(*this, filled, rowIndex);
        }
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

// ---------------------------------------------------------------- field adjustments

void XmlToDsAddField(const QString &slotName, QString &name, QString &type, int &length, bool &add)
{
    Q_UNUSED(add);
    const QString upper = name.toUpper();
    auto set = [&](const char *t, int len) {
        type = QString::fromLatin1(t);
        length = len;
    };
    auto in = [&upper](std::initializer_list<const char *> names) {
        for (const char *n : names)
            if (upper == QLatin1String(n))
                return true;
        return false;
    };
    if (slotName == u"paymentdocs") {
        if (in({"PAYMENT_SUM", "WRITTEN_OUT_SUM", "PAY_SUM_NDS", "WRITTEN_OUT_SUM_1"}))
            set("F", 0);
        else if (upper == u"PAYMENT_CODE")
            set("C", 100);
    } else if (slotName == u"paydecl") {
        if (in({"PAY_SUM_NDS", "SUM_LEFT", "PAYMENT_SUM"}))
            set("F", 0);
        else if (upper == u"PAYMENT_CODE")
            set("C", 100);
    } else if (slotName == u"search_result") {
        if (in({"P1_BUYER_INN", "P1_SELLER_INN", "P1_05_CONTRACT_NUM", "PREV_MARK_NUM"}))
            set("C", 100);
        else if (type.trimmed().toUpper() == u"C" && length < 100)
            set("C", 100);
    } else if (slotName == u"requests") {
        if (in({"P1_BUYER_INN", "P1_SELLER_INN", "P1_BUYER_KPP", "P1_SELLER_KPP"}))
            set("C", 100);
    } else if (slotName == u"resp") {
        if (in({"P2_REG_NUM", "ID_DECL", "PAYMENT_CODE"}))
            set("C", 100);
    }
}

void InstallXmlToDsAddField(TXmlToDsItem &mapper)
{
    mapper.OnAddField = [](TXmlToDsItem &sender, QString &name, QString &type, int &length, bool &add) {
        XmlToDsAddField(sender.XmlItemName, name, type, length, add);
    };
}

// ---------------------------------------------------------------- fixed schema

TListCol::TListCol()
{
    m_lists.insert(QStringLiteral("descr_1"), DescriptorColumns());
    m_lists.insert(QStringLiteral("descr_15"), DescriptorColumns());
}

const QStringList &TListCol::DescriptorColumns()
{
    static const QStringList lines = {
        QStringLiteral("ID, N, 0"),           QStringLiteral("ID_DOCUMENT, N, 0"),
        QStringLiteral("NAME, C, 150"),       QStringLiteral("ATTR_TYPE, C, 30"),
        QStringLiteral("XML_TAG, C, 50"),     QStringLiteral("DESCRIPTION, C, 150"),
        QStringLiteral("FORM_POSITION, N, 0"), QStringLiteral("FORM_CONTROL, C, 50"),
        QStringLiteral("DB_TABLE, C, 30"),    QStringLiteral("DB_TAB_COLUMN, C, 30"),
        QStringLiteral("XML_PARENT_TAG, C, 50"), QStringLiteral("DB_PARENT_TABLE, C, 30"),
        QStringLiteral("PARENT_ATTR_ID, N, 0"), QStringLiteral("PRINT_FORM_MARK, C, 100"),
        QStringLiteral("XML_ORDER, N, 0"),    QStringLiteral("XML_EXCHANGE_MARK, N, 0"),
        QStringLiteral("XML_NODE_TYPE, C, 1"), QStringLiteral("DROP_IF_EMPTY, N, 0"),
    };
    return lines;
}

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

int ShowXmlInGrid(TXmlToDsItem &mapper, const QString &slotName, const QString &rootNodeName,
                  const QString &gridName, const QStringList &gridColumnFields, const QString &tableName,
                  TLStrItem **item)
{
    mapper.XmlItemName = slotName;
    mapper.RootNodeName = rootNodeName;
    mapper.DsItemName = tableName;
    TLStrItem *table = mapper.Execute();
    if (item)
        *item = table;
    if (!table)
        return -1;
    if (gridName == u"GrdUsers") {
        // Configured columns must exist even when the answer lacks them.
        TXmlItem &source = mapper.XmlItems->ItemByName(slotName);
        pugi::xml_node user;
        if (const pugi::xml_node users = source.GetNodeByName(QStringLiteral("users"))) {
            for (pugi::xml_node c = users.first_child(); c; c = c.next_sibling())
                if (c.type() == pugi::node_element && XmlNameEquals(c.name(), "user")) {
                    user = c;
                    break;
                }
        }
        bool added = false;
        for (const QString &field : gridColumnFields) {
            if (field.isEmpty() || table->MemTable().HasField(field) || !user)
                continue;
            user.append_child(field.toUtf8().constData());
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
