/*
 * Exercises the in-memory table TMemTable and the item list TLList with Qt Test. It covers
 * field-line parsing, negative keys for new records, the Action marks, master–detail chains, the
 * bracket filter language, typed date values, the STBL text form, the item model and indexes. Each
 * slot builds its own table or list, so no state carries from one test to the next. Each
 * data-driven slot pairs a _data method, which adds columns and rows, with a body that fetches
 * them by the same names.
 */
#include "document/LList.h"
#include "document/TableModel.h"

#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTest>

using namespace velaris;

namespace {

// Sets the field lines and optional key field, then opens the item. Opening an item that has
// children also opens its details, so a test sets the detail items up before calling this.
void openTable(TLStrItem &item, const QStringList &fields, const QString &key = {})
{
    item.List = fields;
    item.KeyName = key;
    item.Open();
}

// Reads a stored cell by field name. The field index is looked up on each call, so the Action
// field that opening appends can be read the same way as declared fields.
QString cell(const TLStrItem &item, int row, const char *field)
{
    const TMemTable &t = item.MemTable();
    return t.Cell(row, t.FieldIndex(QString::fromLatin1(field)));
}

} // namespace

class TestTables : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A field line is "name, type letter, length", with the type letter read case-insensitively.
    // An empty length counts as 0, and a fourth part is ignored. A line with an unknown letter or
    // without a length part is refused.
    void fieldLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("added");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("length");
        QTest::newRow("string") << "NAME, C, 150" << true << "NAME" << int(TFieldKind::String) << 150;
        QTest::newRow("integer, lower case type") << "ID, n, 0" << true << "ID" << int(TFieldKind::Integer) << 0;
        QTest::newRow("fourth part ignored") << "Ошибка, C, 400, 1" << true << "Ошибка" << int(TFieldKind::String) << 400;
        QTest::newRow("empty length") << "D1, D," << true << "D1" << int(TFieldKind::Date) << 0;
        QTest::newRow("long type is a string") << "X, String, 12" << true << "X" << int(TFieldKind::String) << 12;
        QTest::newRow("unknown letter skipped") << "X, Z, 1" << false << "" << 0 << 0;
        QTest::newRow("one comma skipped") << "X, C" << false << "" << 0 << 0;
    }
    // When a line is accepted, the first field carries the parsed name, kind and length. A
    // rejected line returns early, because no field exists to inspect.
    void fieldLines()
    {
        QFETCH(QString, line);
        QFETCH(bool, added);
        QFETCH(QString, name);
        QFETCH(int, kind);
        QFETCH(int, length);
        TMemTable t;
        QCOMPARE(t.AddFieldLine(line), added);
        if (!added)
            return;
        QCOMPARE(t.Fields().at(0).name, name);
        QCOMPARE(int(t.Fields().at(0).kind), kind);
        QCOMPARE(t.Fields().at(0).length, length);
        // Adding the same name again in lower case is refused, so field names are unique
        // regardless of case.
        QVERIFY(!t.AddFieldLine(name.toLower() + QStringLiteral(", C, 1"))); // not twice, case-insensitive
    }

    // A fresh TLists hands out keys starting at -1 and decreasing by one on each call, so
    // temporary keys never collide with positive server keys.
    void inIdCountsDown()
    {
        TLists lists;
        QCOMPARE(lists.InId(), -1);
        QCOMPARE(lists.InId(), -2);
        QCOMPARE(lists.InId(), -3);
    }

    // Opening an item with a key field appends an Action field as the last column. New records get
    // keys from the counting-down counter, and DefValues entries of the form "FIELD=value" are
    // applied when a record is posted.
    void actionKeyAndDefValues()
    {
        TLList list;
        TLStrItem &item = list.Items().Need(QStringLiteral("goods"));
        item.DefValues = QStringList{QStringLiteral("STATE=new")};
        openTable(item, {QStringLiteral("ID, N, 0"), QStringLiteral("NAME, C, 50"), QStringLiteral("STATE, C, 5")},
                  QStringLiteral("ID"));
        QCOMPARE(item.MemTable().Fields().last().name, QStringLiteral("Action"));
        TMemTable &t = item.MemTable();
        t.Append();
        QVERIFY(t.SetValue(QStringLiteral("NAME"), QStringLiteral("a")));
        // Append while inserting posts the pending record first, so after the next Post there are
        // two rows, with keys -1 and -2.
        t.Append(); // posts the first
        t.Post();
        QCOMPARE(cell(item, 0, "Action"), QStringLiteral("A"));
        QCOMPARE(cell(item, 0, "ID"), QStringLiteral("-1"));
        QCOMPARE(cell(item, 1, "ID"), QStringLiteral("-2"));
        QCOMPARE(cell(item, 0, "STATE"), QStringLiteral("new"));

        // A record from the server (empty Action) becomes "E" when edited; "A" stays "A".
        t.SetCell(1, t.FieldIndex(kActionField), QString());
        // Setting STATE to "old" directly on the cell shows that posting the edit below applies
        // the DefValues entry again, bringing it back to "new".
        t.SetCell(1, t.FieldIndex(QStringLiteral("STATE")), QStringLiteral("old"));
        QVERIFY(t.MoveTo(1));
        QVERIFY(t.SetValue(QStringLiteral("NAME"), QStringLiteral("b")));
        t.Post();
        QCOMPARE(cell(item, 1, "Action"), QStringLiteral("E"));
        QCOMPARE(cell(item, 1, "STATE"), QStringLiteral("new"));
        QVERIFY(t.MoveTo(0));
        // Editing and posting an appended record leaves its mark at "A". Only a record with an
        // empty mark becomes "E".
        QVERIFY(t.Edit());
        t.Post();
        QCOMPARE(cell(item, 0, "Action"), QStringLiteral("A"));
        // Cancel restores the edited record.
        QVERIFY(t.SetValue(QStringLiteral("NAME"), QStringLiteral("zzz")));
        // SetValue after Post enters edit mode on its own, so Cancel can roll NAME back from "zzz"
        // to the posted "a".
        t.Cancel();
        QCOMPARE(cell(item, 0, "NAME"), QStringLiteral("a"));
        // A value a number field cannot take is refused.
        QVERIFY(!t.SetValue(QStringLiteral("ID"), QStringLiteral("12.5")));
        // 3000000000 is above the signed 32-bit maximum of 2147483647 and is refused just like the
        // fraction 12.5. A refused SetValue still leaves the record in edit, which is why Cancel
        // follows.
        QVERIFY(!t.SetValue(QStringLiteral("ID"), QStringLiteral("3000000000")));
        t.Cancel();
        // CountOf gives the row count of a named item, here 2, and -1 for a name the list does not
        // hold.
        QCOMPARE(list.CountOf(QStringLiteral("goods")), 2);
        QCOMPARE(list.CountOf(QStringLiteral("none")), -1);
    }

    // Declaration -> goods -> additional sheet: a new detail takes its master's
    // key after the master is posted; a change to a detail marks every
    // unchanged master up the chain "E".
    void masterDetail()
    {
        // Three items chained decl → goods → sheet. setChildItemsNames also records the parent
        // name on each child, which is what Master() resolves.
        TLList list;
        TLStrItem &decl = list.Items().Need(QStringLiteral("decl"));
        TLStrItem &goods = list.Items().Need(QStringLiteral("goods"));
        TLStrItem &sheet = list.Items().Need(QStringLiteral("sheet"));
        decl.setChildItemsNames({QStringLiteral("goods")});
        goods.setChildItemsNames({QStringLiteral("sheet")});
        QCOMPARE(goods.ParentItemName, QStringLiteral("decl"));
        QCOMPARE(sheet.Master(), &goods);
        goods.ParentKeyName = QStringLiteral("DECL_ID");
        sheet.ParentKeyName = QStringLiteral("GOODS_ID");
        // The details get their fields and keys before the master is opened, because opening decl
        // opens goods and sheet with it.
        goods.List = {QStringLiteral("ID, N, 0"), QStringLiteral("DECL_ID, N, 0"), QStringLiteral("NAME, C, 20")};
        goods.KeyName = QStringLiteral("ID");
        sheet.List = {QStringLiteral("ID, N, 0"), QStringLiteral("GOODS_ID, N, 0")};
        sheet.KeyName = QStringLiteral("ID");
        openTable(decl, {QStringLiteral("ID, N, 0")}, QStringLiteral("ID"));
        QVERIFY(goods.MemTable().Active()); // details open with the master

        // Records as they came from the server: Action empty.
        TMemTable &d = decl.MemTable();
        TMemTable &g = goods.MemTable();
        d.Append();
        d.SetValue(QStringLiteral("ID"), QStringLiteral("100"));
        d.Post();
        // Clearing Action makes the decl record look as if it came from the server, so the next
        // detail change has to mark it "E".
        d.SetCell(0, d.FieldIndex(kActionField), QString());
        // Appending a detail posts the master that is still in insert, copies its key 100 into
        // DECL_ID and marks the new detail "A".
        g.Append();
        QCOMPARE(d.state(), TMemTable::State::Browse); // the master was posted
        QCOMPARE(cell(goods, 0, "DECL_ID"), QStringLiteral("100"));
        QCOMPARE(cell(goods, 0, "Action"), QStringLiteral("A"));
        QCOMPARE(cell(decl, 0, "Action"), QStringLiteral("E"));
        g.SetValue(QStringLiteral("ID"), QStringLiteral("7"));
        g.Post();
        // Both marks are cleared again, so the sheet post below has to bring each one up to "E".
        g.SetCell(0, g.FieldIndex(kActionField), QString());
        d.SetCell(0, d.FieldIndex(kActionField), QString());

        // The new sheet row takes GOODS_ID 7 from the current goods record. The change then marks
        // goods and, through it, decl.
        sheet.MemTable().Append();
        sheet.MemTable().Post();
        QCOMPARE(cell(sheet, 0, "GOODS_ID"), QStringLiteral("7"));
        QCOMPARE(cell(goods, 0, "Action"), QStringLiteral("E"));
        QCOMPARE(cell(decl, 0, "Action"), QStringLiteral("E")); // up the chain

        // An appended master keeps "A" when its details change.
        d.SetCell(0, d.FieldIndex(kActionField), QStringLiteral("A"));
        // goods is edited while decl carries "A", to show the upward marking leaves an appended
        // master unchanged.
        QVERIFY(g.MoveTo(0));
        QVERIFY(g.SetValue(QStringLiteral("NAME"), QStringLiteral("x")));
        g.Post();
        QCOMPARE(cell(decl, 0, "Action"), QStringLiteral("A"));

        // FreeTree removes the item and its details.
        list.Items().FreeTree(QStringLiteral("goods"));
        QVERIFY(!list.Items().Find(QStringLiteral("goods")));
        QVERIFY(!list.Items().Find(QStringLiteral("sheet")));
        QVERIFY(decl.ChildItemsNames().isEmpty());
    }

    // Scrolling the master shows in a filtered detail the records of the
    // current master only; a key with a quote is compared, not spliced.
    void scrollFiltersDetails()
    {
        // d is a filtered detail of m keyed by MKEY. The master key name is set only after m is
        // opened, so the key is read when scrolling rather than at open time.
        TLList list;
        TLStrItem &m = list.Items().Need(QStringLiteral("m"));
        TLStrItem &dt = list.Items().Need(QStringLiteral("d"));
        m.setChildItemsNames({QStringLiteral("d")});
        dt.ParentKeyName = QStringLiteral("MKEY");
        dt.UseFilter = true;
        dt.List = {QStringLiteral("MKEY, C, 10"), QStringLiteral("V, C, 10")};
        openTable(m, {QStringLiteral("K, C, 10")});
        m.KeyName = QStringLiteral("K");
        TMemTable &mt = m.MemTable();
        TMemTable &d = dt.MemTable();
        // The key "a'b" holds a quote. The detail filter must compare it as a value, not build
        // filter text from it, or it would break on the quote.
        for (const char *k : {"a'b", "c"}) {
            mt.Append();
            mt.SetValue(QStringLiteral("K"), QString::fromUtf8(k));
            mt.Post();
        }
        for (const char *k : {"a'b", "c", "c"}) {
            d.Append();
            d.SetValue(QStringLiteral("MKEY"), QString::fromUtf8(k));
            d.Post();
        }
        // On master "a'b" one detail row is visible, and on "c" two are. StoredCount still reports
        // all 3 rows under the filter.
        mt.First();
        QCOMPARE(d.RecordCount(), 1);
        mt.Next();
        QCOMPARE(d.RecordCount(), 2);
        QCOMPARE(d.StoredCount(), 3);
        // Closing the master closes its detail too.
        m.Close();
        QVERIFY(!d.Active());
    }

    // Rows hold codes 1, 2, 12 and 99. Keywords work in either case, fields are written as [name]
    // or bare, and a doubled quote inside a literal stands for one quote.
    void filterLanguage_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("codes"); // codes of the rows left, joined by ","
        QTest::newRow("or of texts") << "[TypeSearch] = 'all' or [TypeSearch] = 'ts'" << "2,99";
        // A text comparison would also keep 2, since "2" sorts after "10" as text, so the result
        // 12,99 shows that the comparison is numeric.
        QTest::newRow("number compare") << "[code] >= 10" << "12,99";
        QTest::newRow("not and parentheses") << "NOT ([code] > 5) AND [TypeSearch] <> ''" << "1,2";
        QTest::newRow("quote inside a literal") << "[name] = 'O''Brien'" << "12";
        // As text "31.12.2020" is greater than "01.01.2021", so keeping code 2 shows that dates
        // are compared as dates.
        QTest::newRow("date compare") << "[dt] < '01.01.2021'" << "1,2";
        QTest::newRow("bare field name") << "TypeSearch='rb'" << "1";
    }
    void filterLanguage()
    {
        QFETCH(QString, filter);
        QFETCH(QString, codes);
        TMemTable t;
        for (const char *f : {"code, N, 0", "TypeSearch, C, 20", "name, C, 20", "dt, D, 0"})
            t.AddFieldLine(QString::fromLatin1(f));
        t.Open();
        const QList<QStringList> rows = {{"1", "rb", "a", "01.02.2020"},
                                         {"2", "ts", "b", "31.12.2020"},
                                         {"12", "", "O'Brien", "01.01.2021"},
                                         {"99", "all", "Любой", "15.03.2022"}};
        for (const QStringList &r : rows) {
            // AppendRaw adds a row without the insert state, and RowData writes it directly, which
            // bypasses the SetValue checks.
            const int row = t.AppendRaw();
            for (int f = 0; f < 4; ++f)
                t.RowData(row)[f] = r.at(f);
        }
        t.SetFilterText(filter);
        QStringList left;
        for (t.First(); !t.Eof(); t.Next())
            left.append(t.Value(0));
        QCOMPARE(left.join(u','), codes);
        // ClearFilter brings back all 4 rows.
        t.ClearFilter();
        QCOMPARE(t.RecordCount(), 4);
    }

    // A date column sorts and compares real dates by their number; a text of
    // the shape that is no date is compared as the text it is.
    void dateColumnTypedValues_data()
    {
        // A valid date turns into a yyyyMMddhhmmss number. For example, "06.03.2019 10:15" gives
        // 20190306101500, with seconds 00. An impossible date or hour stays as its text, and an
        // empty cell gives an invalid QVariant.
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QVariant>("typed");
        QTest::newRow("date") << "05.03.2019" << QVariant(qint64(20190305000000));
        QTest::newRow("with minutes") << "06.03.2019 10:15" << QVariant(qint64(20190306101500));
        QTest::newRow("with seconds") << "06.03.2019 10:15:30" << QVariant(qint64(20190306101530));
        QTest::newRow("leap day") << "29.02.2024" << QVariant(qint64(20240229000000));
        QTest::newRow("no 29 February in 2023") << "29.02.2023" << QVariant(QStringLiteral("29.02.2023"));
        QTest::newRow("31 February") << "31.02.2020" << QVariant(QStringLiteral("31.02.2020"));
        QTest::newRow("hour 25") << "06.03.2019 25:00" << QVariant(QStringLiteral("06.03.2019 25:00"));
        QTest::newRow("empty") << "" << QVariant();
    }
    void dateColumnTypedValues()
    {
        QFETCH(QString, cell);
        QFETCH(QVariant, typed);
        TMemTable t;
        t.AddFieldLine(QStringLiteral("dt, D, 0"));
        t.Open();
        t.RowData(t.AppendRaw())[0] = cell;
        QCOMPARE(t.TypedValue(0, 0), typed);
    }

    // A filter names fields by position; a table reopened with other fields drops it.
    void filterDoesNotOutliveTheFields()
    {
        // The filter on b refers to the second field, which no longer exists after ClearFields and
        // reopening with a single field. Open therefore drops the filter.
        TMemTable t;
        t.AddFieldLine(QStringLiteral("a, C, 1"));
        t.AddFieldLine(QStringLiteral("b, C, 1"));
        t.Open();
        t.SetFilterText(QStringLiteral("[b] = 'x'"));
        QVERIFY(t.Filtered());
        t.Close();
        t.ClearFields();
        t.AddFieldLine(QStringLiteral("a, C, 1"));
        t.Open();
        QVERIFY(!t.Filtered());
        // Append and Post still work after the filter is dropped, giving 1 visible record.
        t.Append();
        t.Post();
        QCOMPARE(t.RecordCount(), 1);
    }

    // Each error message ends with a 1-based character position. For example, in "[code] = 'a" the
    // opening quote is the 10th character, and in "[code] = 1; drop" the semicolon is the 11th.
    void filterErrors_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown field") << "[nope] = 1" << "Ошибка в условии фильтра: неизвестное поле «nope» (позиция 1)";
        QTest::newRow("unclosed text") << "[code] = 'a" << "Ошибка в условии фильтра: незакрытая строка (позиция 10)";
        QTest::newRow("no operator") << "[code] 'a'" << "Ошибка в условии фильтра: ожидался знак сравнения (позиция 8)";
        QTest::newRow("trailing text") << "[code] = 1 2" << "Ошибка в условии фильтра: лишний текст (позиция 12)";
        QTest::newRow("a statement is not a filter") << "[code] = 1; drop" << "Ошибка в условии фильтра: недопустимый символ «;» (позиция 11)";
    }
    void filterErrors()
    {
        QFETCH(QString, filter);
        QFETCH(QString, message);
        TMemTable t;
        t.AddFieldLine(QStringLiteral("code, N, 0"));
        t.Open();
        // The error is reported as a TTableError exception. Reaching QFAIL would mean that the
        // filter was accepted.
        try {
            t.SetFilterText(filter);
            QFAIL("no error");
        } catch (const TTableError &e) {
            QCOMPARE(e.message(), message);
        }
        // A rejected filter leaves the table unfiltered rather than half set.
        QVERIFY(!t.Filtered());
    }

    // Values with separators, quotes and line breaks survive the text form.
    void stblRoundTrip()
    {
        // The fields include a Cyrillic name and a field literally named Action, so the STBL form
        // must keep non-Latin names and treat Action as an ordinary column when loading.
        TMemTable t;
        for (const char *f : {"ID, N, 0", "NAME, C, 400", "D, D, 0", "Ошибка, C, 400", "Action, C, 5"})
            t.AddFieldLine(QString::fromUtf8(f));
        t.Open();
        // The cells contain commas, double quotes, LF, CRLF, a lone CR, surrounding spaces and
        // empty values. Each one must come back byte for byte.
        const QList<QStringList> rows = {
            {"1", "a,b", "01.02.2020", "\"quoted\"", "A"},
            {"2", "line1\nline2\r\nline3\r", "", "  leading and trailing  ", ""},
            {"-3", "", "", "", ""},
            {"4", "\"", ",", "Ж, \"ж\"\n", "E"},
        };
        for (const QStringList &r : rows) {
            const int row = t.AppendRaw();
            for (int f = 0; f < 5; ++f)
                t.RowData(row)[f] = r.at(f);
        }
        TMemTable back;
        // A fresh table takes its fields, kinds and lengths from the bytes alone, so the header
        // must carry them.
        back.LoadFromBytes(t.SaveToBytes());
        QCOMPARE(back.FieldCount(), 5);
        QCOMPARE(back.Fields().at(3).name, QStringLiteral("Ошибка"));
        QCOMPARE(int(back.Fields().at(2).kind), int(TFieldKind::Date));
        QCOMPARE(back.Fields().at(1).length, 400);
        QCOMPARE(back.StoredCount(), 4);
        for (int r = 0; r < 4; ++r)
            for (int f = 0; f < 5; ++f)
                QCOMPARE(back.Cell(r, f), rows.at(r).at(f));
    }

    void brokenStblIsReported_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The STBL form is a "STBL,1" line, then "FIELDS,n" and n field lines, then "ROWS,n" and n
        // data lines. Each case breaks one part of that layout.
        QTest::newRow("not ours") << QByteArray("id,name\n1,2\n");
        QTest::newRow("too few rows") << QByteArray("STBL,1\nFIELDS,1\nA,C,1\nROWS,2\nx\n");
        QTest::newRow("wrong value count") << QByteArray("STBL,1\nFIELDS,1\nA,C,1\nROWS,1\nx,y\n");
        QTest::newRow("unclosed quote") << QByteArray("STBL,1\nFIELDS,1\nA,C,1\nROWS,1\n\"x\n");
        QTest::newRow("bad type") << QByteArray("STBL,1\nFIELDS,1\nA,Q,1\nROWS,0\n");
    }
    void brokenStblIsReported()
    {
        QFETCH(QByteArray, bytes);
        TMemTable t;
        t.AddFieldLine(QStringLiteral("KEEP, C, 1"));
        // The table is filled first so the test can check that a failed load leaves both fields
        // and rows as they were.
        t.Open();
        t.RowData(t.AppendRaw())[0] = QStringLiteral("k");
        try {
            t.LoadFromBytes(bytes);
            QFAIL("no error");
        } catch (const TTableError &e) {
            // Every load error starts with the same fixed prefix. QVERIFY2 prints the full message
            // on failure.
            QVERIFY2(e.message().startsWith(QStringLiteral("Ошибка в файле таблицы: ")), qPrintable(e.message()));
        }
        QCOMPARE(t.Fields().at(0).name, QStringLiteral("KEEP"));
        QCOMPARE(t.Cell(0, 0), QStringLiteral("k"));
    }

    // The model reads the table in place and follows its changes.
    void itemModel()
    {
        TLList list;
        TLStrItem &item = list.Items().Need(QStringLiteral("t"));
        // Three declared fields plus the appended Action give 4 columns. Action is column 3, which
        // the edit check below reads.
        openTable(item, {QStringLiteral("N, N, 0"), QStringLiteral("S, C, 10"), QStringLiteral("F, F, 0")});
        TLTableModel *model = item.DataSMt();
        QCOMPARE(model->columnCount(), 4);
        QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("S"));
        // Each Post of an appended record emits one rowsInserted. dataChanged fires at least once
        // per record, and the exact count is not fixed.
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        TMemTable &t = item.MemTable();
        const QList<QStringList> rows = {{"10", "b", "2.5"}, {"9", "a", "-1e3"}, {"100", "c", "10"}, {"", "Б", ""}};
        for (const QStringList &r : rows) {
            t.Append();
            for (int f = 0; f < 3; ++f)
                t.SetValue(f, r.at(f));
            t.Post();
        }
        QCOMPARE(inserted.count(), 4);
        QVERIFY(changed.count() >= 4);
        QCOMPARE(model->rowCount(), 4);
        QCOMPARE(model->index(1, 1).data().toString(), QStringLiteral("a"));

        QSortFilterProxyModel proxy;
        proxy.setSourceModel(model);
        // SortRole gives the proxy typed values instead of display text, so 9 sorts before 10.
        proxy.setSortRole(TLTableModel::SortRole);
        auto column = [&proxy](int c) {
            QStringList out;
            for (int r = 0; r < proxy.rowCount(); ++r)
                out.append(proxy.index(r, c).data().toString());
            return out;
        };
        // Numbers by value, not as text; an empty value sorts after every number.
        proxy.sort(0);
        QCOMPARE(column(0), (QStringList{"9", "10", "100", ""}));
        // Empty sorts after every number in ascending order, so in descending order it comes
        // first: "", 10, 2.5, -1e3.
        proxy.sort(2, Qt::DescendingOrder);
        QCOMPARE(column(2), (QStringList{"", "10", "2.5", "-1e3"}));

        // Editing through the model goes through the table's rules.
        model->setEditable(true);
        t.SetCell(0, t.FieldIndex(kActionField), QString());
        QVERIFY(model->setData(model->index(0, 1), QStringLiteral("z")));
        QCOMPARE(t.Cell(0, 1), QStringLiteral("z"));
        QCOMPARE(t.Cell(0, 3), QStringLiteral("E"));
        QVERIFY(!model->setData(model->index(0, 0), QStringLiteral("x")));

        // A filter shows through the model as fewer rows.
        t.SetFilterText(QStringLiteral("[N] >= 10"));
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(proxy.rowCount(), 2);
        t.Close();
        QCOMPARE(model->rowCount(), 0);
    }

    // A unique descending index on a text and a date field: the order it
    // gives, look-up by key, and how changes keep both.
    void uniqueDescendingIndex()
    {
        // The rows are stored as 840/30.06.2016, 978/01.07.2016, 840/01.07.2016 and
        // 840/02.12.2015, with values 2, 3, 4 and 1.
        TMemTable t;
        for (const char *line : {"code, C, 3", "date, D, 0", "value, C, 20"})
            QVERIFY(t.AddFieldLine(QString::fromLatin1(line)));
        t.Open();
        const QList<QStringList> rows = {{"840", "30.06.2016", "2"}, {"978", "01.07.2016", "3"},
                                         {"840", "01.07.2016", "4"}, {"840", "02.12.2015", "1"}};
        for (const QStringList &r : rows) {
            const int row = t.AppendRaw();
            for (int f = 0; f < 3; ++f)
                t.SetCell(row, f, r.at(f));
        }
        auto values = [&t] {
            QStringList out;
            for (int r = 0; r < t.RecordCount(); ++r)
                out << t.CellByView(r, 2);
            return out;
        };
        // The two booleans are passed as true, true. indexErrors passes true, false for the
        // refused duplicate-key index and false, false for the index that keeps both rows.
        TIndexDef idx{QStringLiteral("Idx"), {QStringLiteral("code"), QStringLiteral("date")}, true, true};
        t.AddIndex(idx);
        QCOMPARE(values(), (QStringList{"2", "3", "4", "1"})); // not in use yet
        // Descending on both fields puts 978 before 840, and within 840 the dates run newest
        // first. The order is 3, 4, 2, 1.
        t.SetIndexName(QStringLiteral("Idx"));
        // Newest first per currency: dates as dates, not as "dd.MM.yyyy" texts.
        QCOMPARE(values(), (QStringList{"3", "4", "2", "1"}));
        // FindKey returns the stored row number, not the view position. Here 840/30.06.2016 is
        // stored row 0 but third in the view, and a key that is absent gives -1.
        QCOMPARE(t.FindKey({QStringLiteral("840"), QStringLiteral("30.06.2016")}), 0);
        QCOMPARE(t.FindKey({QStringLiteral("840"), QStringLiteral("29.06.2016")}), -1);
        QCOMPARE(t.FindKey({QStringLiteral("643"), QStringLiteral("30.06.2016")}), -1);

        // A repeated key is refused when posted; the record stays to be put right.
        t.Append();
        t.SetValue(0, QStringLiteral("978"));
        t.SetValue(1, QStringLiteral("01.07.2016"));
        // The duplicate 978/01.07.2016 throws on Post. The record stays in Insert, so changing its
        // date lets it post.
        QVERIFY_THROWS_EXCEPTION(TTableError, t.Post());
        QCOMPARE(t.state(), TMemTable::State::Insert);
        t.SetValue(1, QStringLiteral("02.07.2016"));
        t.SetValue(2, QStringLiteral("5"));
        t.Post();
        // The newly posted 978/02.07.2016 sorts first, is stored as row 4, and the cursor stays on
        // it.
        QCOMPARE(values(), (QStringList{"5", "3", "4", "2", "1"}));
        QCOMPARE(t.Value(2), QStringLiteral("5")); // the cursor follows the posted record
        QCOMPARE(t.FindKey({QStringLiteral("978"), QStringLiteral("02.07.2016")}), 4);

        // A changed key moves the row; a deleted row leaves the look-up right.
        t.SetCell(3, 1, QStringLiteral("01.01.2017"));
        QCOMPARE(values(), (QStringList{"5", "3", "1", "4", "2"}));
        // MoveTo counts view positions, so position 1 is the row with value 3, stored as row 1.
        // After the delete, the later stored rows shift down by one, so FindKey gives 3 and 1.
        QVERIFY(t.MoveTo(1));
        t.Delete();
        QCOMPARE(values(), (QStringList{"5", "1", "4", "2"}));
        QCOMPARE(t.FindKey({QStringLiteral("978"), QStringLiteral("02.07.2016")}), 3);
        QCOMPARE(t.FindKey({QStringLiteral("840"), QStringLiteral("01.07.2016")}), 1);

        // Back to the stored order; a new load drops the index.
        t.SetIndexName(QString());
        QCOMPARE(values(), (QStringList{"2", "4", "1", "5"}));
        t.LoadFromBytes(t.SaveToBytes());
        QVERIFY(!t.HasIndex(QStringLiteral("Idx")));
    }

    void indexErrors()
    {
        TMemTable t;
        QVERIFY(t.AddFieldLine(QStringLiteral("code, C, 3")));
        t.Open();
        for (const char *code : {"840", "840"})
            t.SetCell(t.AppendRaw(), 0, QString::fromLatin1(code));
        // A unique index over duplicate codes throws and is not kept. An index on an unknown field
        // also throws, so X is never added and selecting it throws.
        QVERIFY_THROWS_EXCEPTION(TTableError, t.AddIndex({QStringLiteral("U"), {QStringLiteral("code")}, true, false}));
        QVERIFY(!t.HasIndex(QStringLiteral("U")));
        QVERIFY_THROWS_EXCEPTION(TTableError, t.AddIndex({QStringLiteral("X"), {QStringLiteral("nope")}, false, false}));
        QVERIFY_THROWS_EXCEPTION(TTableError, t.SetIndexName(QStringLiteral("X")));
        // Not unique: both rows stay, and the look-up finds one of them.
        t.AddIndex({QStringLiteral("N"), {QStringLiteral("code")}, false, false});
        // Selecting "n" finds the index "N", so index names are matched without regard to case.
        t.SetIndexName(QStringLiteral("n"));
        QCOMPARE(t.RecordCount(), 2);
        QVERIFY(t.FindKey({QStringLiteral("840")}) >= 0);
    }
};

QTEST_GUILESS_MAIN(TestTables)
#include "test_tables.moc"
