/*
 * Moves a goods item between the document model and the flat TItemFields that the item window
 * edits, and recomputes all goods of a declaration. ReadItem finds each grid column's attribute by
 * form position through GoodsColumn, which uses a per-thread cache of tags from the descriptor
 * table, and also reads the types, flags and transport documents. WriteItem stores all of it back,
 * rebuilds the transport rows only when they differ, and refreshes grid columns 9 and 10. For each
 * item, RecalculateGoods reads, looks up the rate, decides the denomination, recalculates, applies
 * a reduced VAT rate with a second pass, then writes. ComputeTotals sums the grid's columns
 * through a cell callback.
 */
#include "declaration/GoodsItems.h"

#include "declaration/MnsDocument.h"
#include "document/MemTable.h"

#include <QHash>

namespace velaris::goods {

namespace {

const QString kTransdocs = QStringLiteral("NDS_DECL_ITEM_TRANSP_DOC");

// "1" or any-case "true" sets a flag; anything else, empty included, leaves it unset.
bool isFlagSet(const QString &text) { return text == u"1" || text.compare(u"true", Qt::CaseInsensitive) == 0; }

// The display form of a number text, grouped (DisplayNumber, GroupThousands).
QString displayMoney(const QString &text)
{
    // A blank text stays empty instead of going through DisplayNumber.
    if (text.trimmed().isEmpty())
        return {};
    return GroupThousands(DisplayNumber(text.trimmed()));
}

QString valueOfTag(const TMnsObject &object, const char *tag)
{
    // A missing tag reads as empty; setTag below does nothing for a missing tag.
    const TMnsAttribute *a = object.FindByTag(QLatin1String(tag));
    return a ? a->GetText() : QString();
}

void setTag(TMnsObject &object, const char *tag, const QString &value)
{
    if (TMnsAttribute *a = object.FindByTag(QLatin1String(tag)))
        a->SetValue(value);
}

// The transdocs container of an item.
TMnsAttribute *transdocsOf(const TMnsObject &item) { return item.FindRec(kTransdocs); }

// Columns 9 and 10 of the item's grid row, when the goods grid is bound.
void showTransportColumns(TMnsObject &item, const QString &series, const QString &dates)
{
    TMnsAttribute *container = item.ParentAttribute();
    TControlBinding *grid = container ? container->Control() : nullptr;
    if (!grid || grid->kind() != TControlBinding::Kind::Grid)
        return;
    // The grid row is the order number plus the fixed rows: order 0 under one fixed row is row 1.
    const int row = item.OrderNum() + grid->fixedRows();
    grid->setCell(kColSeries, row, series);
    grid->setCell(kColDates, row, dates);
}

QDate dateOfText(const QString &text) { return QDate::fromString(text.trimmed(), QStringLiteral("dd.MM.yyyy")); }

} // namespace

bool IsMoneyColumn(int column)
{
    switch (column) {
    // These columns are formatted by displayMoney in ReadItem and by EditorText.
    case 6: case 8: case 14: case 15: case 16: case 17: case 18: case 19: case 20: return true;
    default: return false;
    }
}

QString NdsTypeOfItem(int vatItem)
{
    switch (vatItem) {
    case 1: return QStringLiteral("1");
    case 2: return QStringLiteral("2");
    // Every item other than 1 and 2 is stored as "0", and VatItemOfNdsType reads "0" back as 3.
    default: return QStringLiteral("0");
    }
}

int VatItemOfNdsType(const QString &ndsType)
{
    const QString t = ndsType.trimmed();
    if (t == u"1")
        return 1;
    if (t == u"2")
        return 2;
    // Anything but "1" or "2", blank included, is item 3.
    return 3;
}

QString FixedVatRate(int vatItem)
{
    switch (vatItem) {
    // Only items 1 and 2 have a fixed rate; item 3 takes the standard or the reduced rate.
    case 1: return QStringLiteral("0.0");
    case 2: return QStringLiteral("10.0");
    default: return {};
    }
}

namespace {

// The XML tag of each grid column of a container's rows, read once from the
// descriptor table: the rows of a large table keep their values without
// attribute objects, and looking a column up by tag makes only that one.
const std::array<QString, kGoodsColumns> *columnTags(const TMnsObject &item)
{
    const TMemTable *table = item.DescrDataSet();
    const TMnsAttribute *container = item.ParentAttribute();
    if (!table || !container || !table->Active())
        return nullptr;
    // The rows of one table ask one after another: the last answer first.
    thread_local const TMemTable *lastTable = nullptr;
    thread_local const TMnsAttribute *lastContainer = nullptr;
    thread_local const std::array<QString, kGoodsColumns> *lastTags = nullptr;
    if (table == lastTable && container == lastContainer && lastTags)
        return lastTags;
    thread_local QHash<QString, std::array<QString, kGoodsColumns>> cache;
    lastTable = table;
    lastContainer = container;
    // The table's address, the container's document id and its id together keep different
    // containers of one table apart.
    const QString key = QString::number(quintptr(table)) + u'/' + container->IdDocument() + u'/' + container->Id();
    if (const auto it = cache.constFind(key); it != cache.cend())
        return lastTags = &*it;
    const int fParent = table->FieldIndex(QStringLiteral("PARENT_ATTR_ID")), fDoc = table->FieldIndex(QStringLiteral("ID_DOCUMENT")),
              fPos = table->FieldIndex(QStringLiteral("FORM_POSITION")), fTag = table->FieldIndex(QStringLiteral("XML_TAG"));
    // A missing field returns null without caching anything, so GoodsColumn falls back to its
    // scan. Without ID_DOCUMENT, rows match on the parent alone.
    if (fParent < 0 || fPos < 0 || fTag < 0)
        return nullptr;
    std::array<QString, kGoodsColumns> tags;
    for (int r = 0; r < table->StoredCount(); ++r) {
        if (table->Cell(r, fParent).trimmed() != container->Id() || (fDoc >= 0 && table->Cell(r, fDoc).trimmed() != container->IdDocument()))
            continue;
        bool ok = false;
        const int column = table->Cell(r, fPos).trimmed().toInt(&ok);
        // The first tag given for a position wins; positions outside 0..kGoodsColumns-1 are
        // ignored.
        if (ok && column >= 0 && column < kGoodsColumns && tags[size_t(column)].isEmpty())
            tags[size_t(column)] = table->Cell(r, fTag).trimmed();
    }
    return lastTags = &*cache.insert(key, tags);
}

} // namespace

TMnsAttribute *GoodsColumn(const TMnsObject &item, int column)
{
    const QString position = QString::number(column);
    // A column out of range skips the cache and goes straight to the scan.
    if (const auto *tags = column >= 0 && column < kGoodsColumns ? columnTags(item) : nullptr) {
        const QString &tag = (*tags)[size_t(column)];
        // The table says no attribute sits at this position, so the scan is not tried.
        if (tag.isEmpty())
            return nullptr;
        TMnsAttribute *a = item.FindByTag(tag);
        // A hit by tag counts only as a value at the same form position; anything else falls
        // through to the scan.
        if (a && a->IsValue() && a->FormPosition() == position)
            return a;
    }
    // A descriptor the table does not describe (or changed): every attribute looked at.
    for (qsizetype i = 0; i < item.AttributeCount(); ++i) {
        TMnsAttribute *a = item.Attribute(i);
        if (a->IsValue() && a->FormPosition() == position)
            return a;
    }
    return nullptr;
}

QString GoodsCell(const TMnsObject &item, int column)
{
    const TMnsAttribute *container = item.ParentAttribute();
    const TControlBinding *grid = container ? container->Control() : nullptr;
    if (grid && grid->kind() == TControlBinding::Kind::Grid) {
        QStringView view;
        // dataCellView takes the data row (the order number), while cell() below takes the row
        // counted with the fixed rows.
        if (grid->dataCellView(column, item.OrderNum(), &view))
            return view.trimmed().toString();
        return grid->cell(column, item.OrderNum() + grid->fixedRows()).trimmed();
    }
    const TMnsAttribute *a = GoodsColumn(item, column);
    return a ? a->GetText() : QString();
}

void SetGoodsFlag(const TMnsObject &item, int column, const QString &text)
{
    const TMnsAttribute *container = item.ParentAttribute();
    TControlBinding *grid = container ? container->Control() : nullptr;
    // A flag's display form is its text: the cell is written as SetValue would write it.
    if (grid && grid->kind() == TControlBinding::Kind::Grid && (column == kColNewPrice || column == kColInReturn)) {
        grid->setCell(column, item.OrderNum() + grid->fixedRows(), text);
        return;
    }
    if (TMnsAttribute *a = GoodsColumn(item, column))
        a->SetValue(text);
}

namespace {

// A transport document's date as the grid and the item window show it: a date
// kept as the file writes it ("yyyy-MM-dd") is shown "dd.MM.yyyy" without a
// calendar; anything else takes the attribute's own conversion.
QString shownTransportDate(const TMnsAttribute *date)
{
    if (!date)
        return {};
    const QString raw = date->Value().trimmed();
    TDateParts parts;
    // An ISO date is reformatted by slicing, so "2016-07-05" shows as "05.07.2016"; 1899-12-30 is
    // left to GetText.
    if (ReadDateParts(raw, dsIso, &parts) == TDateRead::Date && !(parts.year == 1899 && parts.month == 12 && parts.day == 30))
        return raw.mid(8, 2) + u'.' + raw.mid(5, 2) + u'.' + raw.left(4);
    return date->GetText();
}

// One value of column 9 or 10 added as JoinTransportTexts joins them, for a
// list of `count` values.
void appendTransportText(QString *out, QStringView value, int count)
{
    if (value.trimmed().isEmpty())
        return;
    out->append(value);
    // Every value gets "; " after it unless the list has exactly one entry, so "A" and "B" give
    // "A; B; ".
    if (count != 1)
        out->append(QLatin1String("; "));
}

// The same for a date, as shownTransportDate shows it; the common date kept
// as the file writes it goes in without texts made on the way.
void appendTransportDate(QString *out, const TMnsAttribute *date, int count)
{
    if (!date)
        return;
    const QString value = date->Value();
    const QStringView raw = QStringView(value).trimmed();
    TDateParts parts;
    // Same test and slicing as in shownTransportDate, appended straight into out.
    if (ReadDateParts(raw, dsIso, &parts) == TDateRead::Date && !(parts.year == 1899 && parts.month == 12 && parts.day == 30)) {
        out->append(raw.mid(8, 2)).append(u'.').append(raw.mid(5, 2)).append(u'.').append(raw.left(4));
        if (count != 1)
            out->append(QLatin1String("; "));
        return;
    }
    // count is the number of all rows, including blank ones, just as JoinTransportTexts decides by
    // values.size().
    appendTransportText(out, date->GetText(), count);
}

} // namespace

QList<QPair<QString, QString>> TransportDocuments(const TMnsObject &item)
{
    QList<QPair<QString, QString>> out;
    const TMnsAttribute *docs = transdocsOf(item);
    if (!docs)
        return out;
    // A row without a series or a date gives an empty text for it.
    for (int i = 0; i < docs->ChildObjects().Count(); ++i) {
        const TMnsObject *row = docs->ChildObjects().Object(i);
        const TMnsAttribute *serie = row->FindByTag(QStringLiteral("transdoc_serie"));
        out.append({serie ? serie->GetText() : QString(), shownTransportDate(row->FindByTag(QStringLiteral("transdoc_date")))});
    }
    return out;
}

void TransportColumnTexts(const TMnsObject &item, QString *series, QString *dates)
{
    // Kept, not freed: the caller reuses the two texts for thousands of items.
    series->resize(0);
    dates->resize(0);
    const TMnsAttribute *docs = transdocsOf(item);
    if (!docs)
        return;
    const int count = docs->ChildObjects().Count();
    for (int i = 0; i < count; ++i) {
        const TMnsObject *row = docs->ChildObjects().Object(i);
        // A row without a series attribute adds nothing to series, but its date still goes into
        // dates.
        if (const TMnsAttribute *serie = row->FindByTag(QStringLiteral("transdoc_serie")))
            appendTransportText(series, serie->GetText(), count);
        appendTransportDate(dates, row->FindByTag(QStringLiteral("transdoc_date")), count);
    }
}

QString JoinTransportTexts(const QStringList &values)
{
    QStringList filled;
    for (const QString &v : values)
        if (!v.trimmed().isEmpty())
            filled << v;
    // The single-value case depends on how many values there are, not how many are filled: {"A"}
    // gives "A", {""} gives empty, and {"A","","B"} gives "A; B; ".
    if (values.size() == 1)
        return filled.value(0);
    QString out;
    for (const QString &v : filled)
        out += v + QStringLiteral("; ");
    return out;
}

TItemFields ReadItem(const TMnsObject &item, const TReadOptions &options)
{
    TItemFields f;
    f.exciseItem = int(ExciseTypeOf(valueOfTag(item, "excise_type")));
    f.vatItem = VatItemOfNdsType(valueOfTag(item, "nds_type"));
    // With fromReason the flags follow the version reason ("5" new price, "6" in return) instead
    // of the stored values.
    if (options.fromReason) {
        f.newPrice = options.versionReason == u"5";
        f.inReturn = options.versionReason == u"6";
    } else {
        f.newPrice = isFlagSet(valueOfTag(item, "new_price"));
        f.inReturn = isFlagSet(valueOfTag(item, "in_return"));
    }
    f.fixedUnit = valueOfTag(item, "fixed_exs_unit_code");
    f.transdocs = TransportDocuments(item);
    // An item without transport documents gets one empty row, so the window has a row to edit.
    if (f.transdocs.isEmpty())
        f.transdocs.append({QString(), QString()});
    for (int n = 1; n < kGoodsColumns; ++n) {
        if (n == kColSeries || n == kColDates)
            continue;
        const TMnsAttribute *a = GoodsColumn(item, n);
        QString text = a ? a->GetText() : QString();
        // An empty VAT rate in column 18 takes the standard rate before it is formatted.
        if (n == 18 && text.isEmpty())
            text = options.standardVatRate;
        f.c[size_t(n)] = IsMoneyColumn(n) ? displayMoney(text) : text;
    }
    return f;
}

QString EditorText(int column, const QString &text, const QString &currency)
{
    if (!IsMoneyColumn(column))
        return text;
    if (text.trimmed().isEmpty())
        return {};
    // Under BYN the base, excise and VAT columns take the two-decimal text; a text that cannot be
    // read falls back to displayMoney.
    if (currency == u"BYN" && (column == 15 || column == 19 || column == 20)) {
        long double v = 0;
        if (ReadNumber(text, &v))
            return CentsText(v);
    }
    return displayMoney(text);
}

void DropEmptyTransportDocuments(TMnsObject &item)
{
    TMnsAttribute *docs = transdocsOf(item);
    if (!docs)
        return;
    // Going backwards keeps the indexes still to visit in place after a deletion.
    for (int i = docs->ChildObjects().Count() - 1; i >= 0; --i)
        if (valueOfTag(*docs->ChildObjects().Object(i), "transdoc_serie").trimmed().isEmpty())
            docs->DeleteChild(i);
}

void WriteItem(TMnsObject &item, const TItemFields &fields, const QString &currency)
{
    for (int n = 1; n < kGoodsColumns; ++n) {
        if (n == kColSeries || n == kColDates)
            continue;
        if (TMnsAttribute *a = GoodsColumn(item, n)) {
            QString text = EditorText(n, fields.c[size_t(n)], currency);
            // The flag columns are written from the booleans, whatever their texts hold.
            if (n == kColNewPrice)
                text = fields.newPrice ? QStringLiteral("1") : QStringLiteral("0");
            else if (n == kColInReturn)
                text = fields.inReturn ? QStringLiteral("1") : QStringLiteral("0");
            a->SetValue(text);
        }
    }
    setTag(item, "excise_type", QString::number(fields.exciseItem));
    setTag(item, "nds_type", NdsTypeOfItem(fields.vatItem));
    setTag(item, "new_price", fields.newPrice ? QStringLiteral("1") : QStringLiteral("0"));
    setTag(item, "in_return", fields.inReturn ? QStringLiteral("1") : QStringLiteral("0"));
    setTag(item, "fixed_exs_unit_code", fields.fixedUnit);

    // The item's transport documents become the list's rows that have a
    // number: the list is the window's copy, edited there and stored here.
    QList<QPair<QString, QString>> wanted;
    // Rows without a number are dropped, and both texts are trimmed.
    for (const auto &row : fields.transdocs)
        if (!row.first.trimmed().isEmpty())
            wanted.append({row.first.trimmed(), row.second.trimmed()});
    if (TMnsAttribute *docs = transdocsOf(item)) {
        // The stored rows are compared in the form TransportDocuments shows them, and they are
        // rebuilt only when they differ.
        if (TransportDocuments(item) != wanted) {
            while (docs->ChildObjects().Count() > 0)
                docs->DeleteChild(docs->ChildObjects().Count() - 1);
            for (const auto &[series, date] : wanted) {
                TMnsObject *row = docs->AddChild();
                setTag(*row, "transdoc_serie", series);
                setTag(*row, "transdoc_date", date);
            }
        }
    }

    // Columns 9 and 10 show what is stored, as they show it when the declaration is read again.
    QStringList series, dates;
    // The grid columns are built from the wanted list and joined as a fresh read would join them.
    for (const auto &[s, d] : wanted) {
        series << s;
        dates << d;
    }
    showTransportColumns(item, JoinTransportTexts(series), JoinTransportTexts(dates));
}

void RecalculateFields(TItemFields &f, const QString &currency, bool denominated)
{
    // The item's texts are copied by position (6 cost, 8 rate, 14–20 excise and VAT). qBound maps
    // 0 to Specific and 9 to None.
    TItemTexts t{f.c[6], f.c[8], f.units, f.c[14], f.c[15], f.c[16], f.c[17], f.c[18], f.c[19], f.c[20]};
    Recalculate(t, TExciseType(qBound(1, f.exciseItem, 5)), currency, denominated);
    // Only the four results are copied back; the cost, rates and units stay as the window had
    // them.
    f.c[14] = t.exciseBase;
    f.c[15] = t.vatBase;
    f.c[19] = t.excise;
    f.c[20] = t.vat;
}

QString GridText(const TMnsObject &item, int column, const QString &currency)
{
    const TMnsAttribute *a = GoodsColumn(item, column);
    const QString text = a ? a->GetText() : QString();
    // The same BYN rule as EditorText, but any other text comes back unformatted.
    if (!text.isEmpty() && currency == u"BYN" && (column == 15 || column == 19 || column == 20)) {
        long double v = 0;
        if (ReadNumber(text, &v))
            return CentsText(v);
    }
    return text;
}

int CachedRateRow(const TMemTable &cache, const QString &code, const QString &date)
{
    const int fCode = cache.FieldIndex(QStringLiteral("code"));
    const int fDate = cache.FieldIndex(QStringLiteral("date"));
    if (!cache.Active() || fCode < 0 || fDate < 0)
        return -1;
    // With index "Idx" one key look-up is made, using the date in dd.MM.yyyy form when it can be
    // read and the raw text otherwise.
    const QDate day = ReadDate(date.trimmed());
    // The rate table keeps the unique index "Idx" on code and date: one look-up by key.
    if (cache.IndexName() == QLatin1String("Idx"))
        return cache.FindKey({code.trimmed(), day.isValid() ? day.toString(QStringLiteral("dd.MM.yyyy")) : date.trimmed()});
    for (int r = 0; r < cache.StoredCount(); ++r) {
        if (cache.CellRef(r, fCode).trimmed() != code.trimmed())
            continue;
        const QString cell = cache.Cell(r, fDate).trimmed();
        // The scan accepts the same date text, or the same day in the first ten characters of the
        // cell.
        if (cell == date.trimmed() || (day.isValid() && ReadDate(cell.left(10)) == day))
            return r;
    }
    return -1;
}

TRateLookup PayerRateLookup(const TMemTable *cache)
{
    // The rate stays empty without a cache or a matching row, but the units are worked out from
    // code and date in either case.
    return [cache](const QString &code, const QString &date) {
        TRateAnswer a;
        if (cache) {
            const int row = CachedRateRow(*cache, code, date);
            if (row >= 0)
                a.rate = cache->Cell(row, cache->FieldIndex(QStringLiteral("value"))).trimmed();
        }
        a.units = PayerCurrencyUnits(code, dateOfText(date));
        return a;
    };
}

TReducedRateLookup ReducedRateLookup(const TMemTable *table)
{
    // Takes the first row whose trimmed code matches, ignoring case.
    return [table](const QString &code) -> QString {
        if (!table || !table->Active())
            return {};
        const int fCode = table->FieldIndex(QStringLiteral("code"));
        const int fItem = table->FieldIndex(QStringLiteral("item"));
        if (fCode < 0 || fItem < 0)
            return {};
        for (int r = 0; r < table->StoredCount(); ++r)
            if (table->CellRef(r, fCode).trimmed().compare(code, Qt::CaseInsensitive) == 0)
                return table->Cell(r, fItem).trimmed();
        return {};
    };
}

void LookupRate(TItemFields &f, const TRateLookup &rates)
{
    const QString date = f.c[13].trimmed();
    const QString code = f.c[7].trimmed();
    // Needs a readable dd.MM.yyyy date in column 13 and a code in column 7.
    if (date.isEmpty() || code.isEmpty() || !dateOfText(date).isValid() || !rates)
        return;
    const TRateAnswer answer = rates(code, date);
    // A found rate only fills an empty column 8, so a typed rate is kept; the units are always
    // replaced, even by an empty text.
    if (!answer.rate.isEmpty() && f.c[8].trimmed().isEmpty())
        f.c[8] = displayMoney(answer.rate);
    f.units = answer.units;
}

bool ApplyReducedRate(TItemFields &f, const TReducedRateLookup &reduced)
{
    // Applies only to item 3 with a code in column 3. It returns true only when column 18 really
    // changes, which tells RecalculateGoods to recalculate.
    if (f.vatItem != 3 || !reduced || f.c[3].trimmed().isEmpty())
        return false;
    const QString rate = reduced(f.c[3].trimmed());
    if (rate.isEmpty())
        return false;
    const QString shown = displayMoney(rate);
    if (shown == f.c[18])
        return false;
    f.c[18] = shown;
    return true;
}

TMnsObject *DeclarationRecord(const TMnsObject &root)
{
    // The declaration record is the first child object of registry_document.
    TMnsAttribute *record = root.FindByTag(QStringLiteral("registry_document"));
    if (!record || record->ChildObjects().Count() == 0)
        return nullptr;
    return record->ChildObjects().Object(0);
}

TMnsAttribute *GoodsContainer(const TMnsObject &root)
{
    TMnsObject *record = DeclarationRecord(root);
    return record ? record->FindRec(QStringLiteral("NDS_DECLARATION_ITEM")) : nullptr;
}

QString ControlValue(const TMnsObject &root, const QString &controlName)
{
    TMnsObject *record = DeclarationRecord(root);
    if (!record)
        return {};
    QList<TMnsAttribute *> found;
    record->FindAttrsByControl(controlName, found);
    // The first attribute bound to the control gives the value.
    return found.isEmpty() ? QString() : found.first()->GetText();
}

TCurrencyFacts CurrencyFactsOf(const std::function<QString(const QString &)> &text)
{
    auto date = [&](const char *name) { return ReadDate(text(QLatin1String(name)).trimmed()); };
    TCurrencyFacts f;
    f.regDate = date("P1_REG_DATE");
    f.markDate = date("PI_MARK_DATE");
    f.sourceMarkDate = date("SOURCE_MARK_DATE");
    bool monthOk = false, yearOk = false;
    const int month = text(QStringLiteral("PI_MONTH")).trimmed().toInt(&monthOk);
    const int year = text(QStringLiteral("PI_YEAR")).trimmed().toInt(&yearOk);
    // A period start is set only when both texts parse; an impossible month gives an invalid date,
    // which counts as empty.
    if (monthOk && yearOk)
        f.periodStart = QDate(year, month, 1);
    f.reason = text(QStringLiteral("version_reason_id")).trimmed();
    return f;
}

TCurrencyFacts CurrencyFactsOf(const TMnsObject &root)
{
    return CurrencyFactsOf([&root](const QString &name) { return ControlValue(root, name); });
}

void RecalculateGoods(TMnsObject &root, const TRateLookup &rates, const TReducedRateLookup &reduced,
                      const QString &standardVatRate, bool fromReason)
{
    TMnsAttribute *goods = GoodsContainer(root);
    if (!goods)
        return;
    const TCurrencyFacts facts = CurrencyFactsOf(root);
    const QString currency = DeclarationCurrency(facts);
    TReadOptions options;
    options.fromReason = fromReason;
    options.versionReason = facts.reason;
    options.standardVatRate = standardVatRate;
    for (int i = 0; i < goods->ChildObjects().Count(); ++i) {
        TMnsObject &item = *goods->ChildObjects().Object(i);
        TItemFields f = ReadItem(item, options);
        LookupRate(f, rates);
        // Denomination is decided per item, by its acceptance date in column 13.
        const bool den = IsDenominated(facts, dateOfText(f.c[13]));
        RecalculateFields(f, currency, den);
        // A second pass, because the reduced rate changes the VAT.
        if (ApplyReducedRate(f, reduced))
            RecalculateFields(f, currency, den);
        WriteItem(item, f, currency);
    }
}

TGoodsTotals ComputeTotals(int itemCount, const std::function<QString(int, int)> &cell, const QString &versionReason)
{
    TGoodsTotals out;
    // Under reason "5" only rows with the new-price flag set count; the flag is unset when it is
    // empty, "0" or any-case "false".
    const bool priceIncrease = versionReason == u"5";
    auto column = [&](int col) {
        QList<TTotalCell> cells;
        cells.reserve(itemCount);
        for (int i = 0; i < itemCount; ++i) {
            bool counts = true;
            if (priceIncrease) {
                const QString flag = cell(i, kColNewPrice).trimmed();
                counts = !flag.isEmpty() && flag != u"0" && flag.compare(u"false", Qt::CaseInsensitive) != 0;
            }
            cells.append({cell(i, col), counts});
        }
        const TColumnTotal total = SumColumn(cells);
        for (int i : total.unreadable)
            out.unreadable.append({i, col});
        return total;
    };
    // Each column is read once, and unreadable cells are collected as (row, column) pairs.
    const TColumnTotal c6 = column(6), c15 = column(15), c19 = column(19), c20 = column(20);
    out.sum6 = TotalText(c6, TTotalForm::Cost);
    out.sum15 = TotalText(c15, TTotalForm::Cents);
    // Columns 19 and 20 give two results: the whole-unit panel sums here, and the two-decimal sums
    // to pay below.
    out.sum19 = TotalText(c19, TTotalForm::Whole);
    out.sum20 = TotalText(c20, TTotalForm::Whole);
    out.exciseToPay = TotalText(c19, TTotalForm::Cents);
    out.vatToPay = TotalText(c20, TTotalForm::Cents);
    return out;
}

QString UnreadableSumError(const QString &description)
{
    // The message fills the column's description into %1.
    return QStringLiteral("Значение графы \"%1\" не является числом и не вошло в итог").arg(description);
}

} // namespace velaris::goods
