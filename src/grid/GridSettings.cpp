/*
 * Keeps per-grid column layouts (field, title, visibility, order, width, fonts, alignment) in a
 * table-format file in the data module's home folder, next to a shipped default file. Of hands out
 * one store per data module and path. Load fills m_shipped from the shipped file and m_rows from
 * the user's file, and FromBytes and ToBytes convert those rows to and from the table form through
 * TMemTable. EnsureGrid seeds a grid from shipped rows or from a field list, and StoreLayout and
 * SetVisibleFields rewrite visibility and order. The query methods filter m_rows by grid id, and
 * Save writes m_rows back through QSaveFile.
 */
#include "grid/GridSettings.h"

#include "common/Messenger.h"
#include "document/MemTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <map>
#include <memory>

namespace velaris {

namespace {

// The character with code 1 separates the font parts; toText also ends the text with one.
const QChar kFontSep(1);

// The fields of the store file, in file order.
const QStringList &storeFields()
{
    // Each line is "name, type, size". FromBytes finds each field by the part before the first
    // comma, and ToBytes writes cells[0..12] in exactly this order, so a new field must be added
    // here and in both methods at the same index.
    static const QStringList lines = {
        QStringLiteral("Id, C, 50"),         QStringLiteral("FieldName, C, 100"), QStringLiteral("ColName, C, 200"),
        QStringLiteral("Show, N, 0"),        QStringLiteral("Visible, N, 0"),     QStringLiteral("Order, N, 0"),
        QStringLiteral("Width, N, 0"),       QStringLiteral("RowHeight, N, 0"),   QStringLiteral("FixRowHeight, N, 0"),
        QStringLiteral("Font, C, 200"),      QStringLiteral("FontHeader, C, 200"), QStringLiteral("Align, N, 0"),
        QStringLiteral("AlignHeader, N, 0"),
    };
    return lines;
}

bool sameName(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Fields the named grids never show.
bool leftOut(const QString &grid, const QString &field)
{
    // Grid names are compared exactly, while field names ignore letter case.
    if (grid == u"GrdRequests" || grid == u"GrdRequestsTS")
        return sameName(field, QStringLiteral("P1_BUYER_KPP")) || sameName(field, QStringLiteral("P1_SELLER_KPP"));
    if (grid == u"Grd")
        return sameName(field, QStringLiteral("kpp"));
    return false;
}

// Trims before parsing; an empty or non-numeric cell gives the fallback, so an empty Width cell
// becomes 64 in FromBytes.
int intOf(const QString &text, int fallback)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : fallback;
}

// An open failure is turned into TTableError, so Load handles unreadable and malformed files in
// the same branch.
QList<TGridColumn> readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw TTableError(QStringLiteral("Невозможно открыть файл %1: %2").arg(QDir::toNativeSeparators(path), f.errorString()));
    return TGridSettings::FromBytes(f.readAll());
}

} // namespace

// All five parts are each followed by the separator, so the text ends with one; fromText accepts
// that trailing empty part.
QString TGridFont::toText() const
{
    QString out;
    for (const QString &part : {name, QString::number(charset), QString::number(color), QString::number(size),
                                QString::number(style)}) {
        out += part;
        out += kFontSep;
    }
    return out;
}

bool TGridFont::fromText(const QString &text, TGridFont *font)
{
    QStringList parts = text.split(kFontSep);
    // Six parts with an empty last one come from the trailing separator; any other count, or a
    // blank name, is rejected.
    if (parts.size() == 6 && parts.last().isEmpty())
        parts.removeLast();
    if (parts.size() != 5 || parts.at(0).trimmed().isEmpty())
        return false;
    TGridFont f;
    bool ok[4] = {};
    f.name = parts.at(0);
    f.charset = parts.at(1).toInt(&ok[0]);
    f.color = parts.at(2).toInt(&ok[1]);
    f.size = parts.at(3).toInt(&ok[2]);
    f.style = parts.at(4).toInt(&ok[3]);
    // The size must be 1 to 200. On any rejection *font is left untouched.
    if (!ok[0] || !ok[1] || !ok[2] || !ok[3] || f.size <= 0 || f.size > 200)
        return false;
    *font = f;
    return true;
}

TGridFont DefaultHeaderFont()
{
    TGridFont f;
    f.size = 10;
    f.style = 1;
    return f;
}

QString TGridSettings::FileName(TTypeWork mode)
{
    // twLocal picks the .grdp file; every other mode uses .grdm.
    return mode == TTypeWork::twLocal ? QStringLiteral("grds.grdp") : QStringLiteral("grds.grdm");
}

QString TGridSettings::ShippedPath(const QString &dataFolder)
{
    return QDir(dataFolder).filePath(QStringLiteral("grids/grds.stbl"));
}

TGridSettings &TGridSettings::Of(TDMTv &dm)
{
    // One store per data module and mode; a new data module (tests, another
    // home) or a mode change reads the matching file.
    struct Held {
        const TDMTv *dm = nullptr;
        QString path;
        std::unique_ptr<TGridSettings> store;
    };
    static Held held;
    // The path is recomputed on each call, so a changed home folder or mode reloads the store on
    // the next call.
    const QString path = QDir(dm.homeFolder()).filePath(FileName(dm.TypeWork()));
    if (!held.store || held.dm != &dm || held.path != path) {
        // The destroyed hook is added when the held data module changes, not when only the path
        // changes.
        if (held.dm != &dm) {
            // A later data module may get the same address: forget this one when it goes.
            QObject::connect(&dm, &QObject::destroyed, [d = &dm] {
                if (held.dm == d) {
                    held.store.reset();
                    held.dm = nullptr;
                }
            });
        }
        held.dm = &dm;
        held.path = path;
        // A failed Load only warns; the store is still kept and returned with whatever Load left
        // in it.
        held.store = std::make_unique<TGridSettings>(path, ShippedPath(dm.dataFolder()));
        QString error;
        if (!held.store->Load(&error))
            ShowMsg(error, TMsgKind::Warning);
    }
    return *held.store;
}

TGridSettings::TGridSettings(QString path, QString shippedPath)
    : m_path(std::move(path)), m_shippedPath(std::move(shippedPath))
{
}

QByteArray TGridSettings::ToBytes() const
{
    TMemTable table;
    for (const QString &line : storeFields())
        table.AddFieldLine(line);
    table.Open();
    // Ordered by grid name, visibility and position, letter case ignored.
    QList<TGridColumn> sorted = m_rows;
    // Hidden rows come before visible ones (false sorts before true). The sort is stable, so rows
    // with equal keys keep their m_rows order; m_rows itself is not reordered.
    std::stable_sort(sorted.begin(), sorted.end(), [](const TGridColumn &a, const TGridColumn &b) {
        const int byId = a.id.compare(b.id, Qt::CaseInsensitive);
        if (byId != 0)
            return byId < 0;
        if (a.visible != b.visible)
            return a.visible < b.visible;
        return a.order < b.order;
    });
    for (const TGridColumn &c : sorted) {
        const int row = table.AppendRaw();
        QString *cells = table.RowData(row);
        cells[0] = c.id;
        cells[1] = c.fieldName;
        cells[2] = c.colName;
        cells[3] = QString::number(c.show ? 1 : 0);
        cells[4] = QString::number(c.visible ? 1 : 0);
        cells[5] = QString::number(c.order);
        cells[6] = QString::number(c.width);
        cells[7] = QString::number(c.rowHeight);
        cells[8] = QString::number(c.fixRowHeight);
        cells[9] = c.font;
        cells[10] = c.fontHeader;
        cells[11] = QString::number(c.align);
        cells[12] = QString::number(c.alignHeader);
    }
    return table.SaveToBytes();
}

// Fields are looked up by name, so a file with fewer or reordered fields still loads, and missing
// fields take the defaults below.
QList<TGridColumn> TGridSettings::FromBytes(const QByteArray &bytes)
{
    TMemTable table;
    table.LoadFromBytes(bytes);
    int idx[13];
    for (int i = 0; i < 13; ++i) {
        const QString name = storeFields().at(i).section(u',', 0, 0);
        idx[i] = table.FieldIndex(name);
    }
    // Only Id and FieldName are required; every other field may be absent from the file.
    if (idx[0] < 0 || idx[1] < 0)
        throw TTableError(QStringLiteral("в файле нет полей Id и FieldName"));
    auto cell = [&](int row, int i) { return idx[i] >= 0 ? table.Cell(row, idx[i]) : QString(); };
    QList<TGridColumn> rows;
    rows.reserve(table.StoredCount());
    for (int r = 0; r < table.StoredCount(); ++r) {
        TGridColumn c;
        c.id = cell(r, 0);
        c.fieldName = cell(r, 1);
        // Rows with no grid id or field name are dropped silently.
        if (c.id.isEmpty() || c.fieldName.isEmpty())
            continue;
        c.colName = cell(r, 2);
        if (c.colName.isEmpty())
            c.colName = c.fieldName;
        // Missing or non-numeric flags mean shown and visible; alignment defaults to left for
        // cells and centre for the title.
        c.show = intOf(cell(r, 3), 1) != 0;
        c.visible = intOf(cell(r, 4), 1) != 0;
        c.order = intOf(cell(r, 5), 0);
        c.width = intOf(cell(r, 6), 64);
        c.rowHeight = intOf(cell(r, 7), 0);
        c.fixRowHeight = intOf(cell(r, 8), 0);
        c.font = cell(r, 9);
        c.fontHeader = cell(r, 10);
        c.align = intOf(cell(r, 11), gaLeft);
        c.alignHeader = intOf(cell(r, 12), gaCenter);
        rows.append(c);
    }
    return rows;
}

bool TGridSettings::Load(QString *error)
{
    // Both lists are cleared first, so when no user file exists m_rows stays empty and only
    // shipped rows are available.
    m_rows.clear();
    m_shipped.clear();
    bool ok = true;
    if (!m_shippedPath.isEmpty() && QFileInfo::exists(m_shippedPath)) {
        try {
            m_shipped = readFile(m_shippedPath);
        } catch (const TTableError &e) {
            // A shipped-file error is reported but the user file is still read; a later user-file
            // error replaces this message.
            ok = false;
            if (error)
                *error = QStringLiteral("Файл настроек колонок программы %1 не читается: %2")
                             .arg(QDir::toNativeSeparators(m_shippedPath), e.message());
        }
    }
    if (m_path.isEmpty() || !QFileInfo::exists(m_path))
        return ok;
    try {
        m_rows = readFile(m_path);
    } catch (const TTableError &e) {
        // Kept aside, never overwritten: the user may want the layouts back.
        const QString aside = m_path + QStringLiteral(".bad");
        // Removes an older .bad copy first, because the rename fails when the target already
        // exists.
        QFile::remove(aside);
        const bool kept = QFile::rename(m_path, aside);
        if (error) {
            *error = QStringLiteral("Файл настроек колонок %1 повреждён (%2). Колонки показаны по умолчанию.")
                         .arg(QDir::toNativeSeparators(m_path), e.message());
            if (kept)
                *error += QStringLiteral("\r\nПрежний файл сохранён как %1").arg(QDir::toNativeSeparators(aside));
        }
        return false;
    }
    return ok;
}

bool TGridSettings::Save(QString *error) const
{
    if (m_path.isEmpty()) {
        if (error)
            *error = QStringLiteral("Не задан файл настроек колонок");
        return false;
    }
    QSaveFile file(m_path);
    // QSaveFile replaces the file only on commit, so a failed write leaves the previous file in
    // place.
    if (!file.open(QIODevice::WriteOnly) || file.write(ToBytes()) < 0 || !file.commit()) {
        if (error)
            *error = QStringLiteral("Ошибка записи файла настроек колонок %1: %2")
                         .arg(QDir::toNativeSeparators(m_path), file.errorString());
        return false;
    }
    return true;
}

bool TGridSettings::HasGrid(const QString &grid) const
{
    // The grid id is matched exactly, unlike the field-name matches elsewhere.
    return std::any_of(m_rows.cbegin(), m_rows.cend(), [&](const TGridColumn &c) { return c.id == grid; });
}

QList<TGridColumn> TGridSettings::Columns(const QString &grid) const
{
    QList<TGridColumn> out;
    for (const TGridColumn &c : m_rows)
        if (c.id == grid)
            out.append(c);
    return out;
}

// Needs both show and visible and skips the fields leftOut excludes; the result is sorted by
// order, with ties kept in store order.
QList<TGridColumn> TGridSettings::ShownColumns(const QString &grid) const
{
    QList<TGridColumn> out;
    for (const TGridColumn &c : m_rows)
        if (c.id == grid && c.show && c.visible && !leftOut(grid, c.fieldName))
            out.append(c);
    std::stable_sort(out.begin(), out.end(), [](const TGridColumn &a, const TGridColumn &b) { return a.order < b.order; });
    return out;
}

QList<TGridColumn> TGridSettings::ShippedShownColumns(const QString &grid) const
{
    QList<TGridColumn> out;
    for (const TGridColumn &c : m_shipped)
        if (c.id == grid && c.show && c.visible && !leftOut(grid, c.fieldName))
            out.append(c);
    std::stable_sort(out.begin(), out.end(), [](const TGridColumn &a, const TGridColumn &b) { return a.order < b.order; });
    return out;
}

// Columns that may be shown but are currently hidden, sorted by title ignoring letter case.
QList<TGridColumn> TGridSettings::HiddenColumns(const QString &grid) const
{
    QList<TGridColumn> out;
    for (const TGridColumn &c : m_rows)
        if (c.id == grid && c.show && !c.visible && !leftOut(grid, c.fieldName))
            out.append(c);
    std::stable_sort(out.begin(), out.end(), [](const TGridColumn &a, const TGridColumn &b) {
        return a.colName.compare(b.colName, Qt::CaseInsensitive) < 0;
    });
    return out;
}

// Matches the field ignoring letter case; an unknown field returns its own name as the title.
QString TGridSettings::Title(const QString &grid, const QString &fieldName) const
{
    for (const TGridColumn &c : m_rows)
        if (c.id == grid && sameName(c.fieldName, fieldName))
            return c.colName;
    return fieldName;
}

QList<TGridColumn> TGridSettings::shippedRows(const QString &grid) const
{
    QList<TGridColumn> out;
    for (const TGridColumn &c : m_shipped)
        if (c.id == grid)
            out.append(c);
    return out;
}

// An unknown grid first takes its shipped rows. Without shipped rows, each field becomes a visible
// row numbered from 1, so fields A, B give orders 1 and 2. Then every listed field still without a
// row is appended hidden. Returns true when any row was added; nothing is saved here.
bool TGridSettings::EnsureGrid(const QString &grid, const QStringList &fields, int width, int rowHeight,
                               int fixRowHeight)
{
    bool added = false;
    if (!HasGrid(grid)) {
        const QList<TGridColumn> shipped = shippedRows(grid);
        if (!shipped.isEmpty()) {
            m_rows.append(shipped);
        } else {
            const QString headerFont = DefaultHeaderFont().toText();
            int order = 0;
            for (const QString &field : fields) {
                TGridColumn c;
                c.id = grid;
                c.fieldName = field;
                c.colName = field;
                c.order = ++order;
                c.width = width;
                c.rowHeight = rowHeight;
                c.fixRowHeight = fixRowHeight;
                c.fontHeader = headerFont;
                c.alignHeader = gaCenter;
                m_rows.append(c);
            }
        }
        added = true;
    }
    for (const QString &field : fields) {
        const bool known = std::any_of(m_rows.cbegin(), m_rows.cend(), [&](const TGridColumn &c) {
            return c.id == grid && sameName(c.fieldName, field);
        });
        if (known)
            continue;
        TGridColumn c;
        c.id = grid;
        c.fieldName = field;
        c.colName = field;
        // Fields missing from shipped rows or stored layouts arrive hidden, so a new field never
        // changes the visible layout.
        c.visible = false;
        c.width = width;
        c.fontHeader = DefaultHeaderFont().toText();
        m_rows.append(c);
        added = true;
    }
    return added;
}

// Every row of the grid is hidden with order 0 first. Then each shown state, in list order, gets
// positions 1, 2 and so on. A state with no matching row still uses up a position, so orders can
// have gaps. Row heights are set only on the shown rows.
void TGridSettings::StoreLayout(const QString &grid, const QList<TGridColumnState> &shown, int rowHeight,
                                int fixRowHeight)
{
    for (TGridColumn &c : m_rows) {
        if (c.id != grid)
            continue;
        c.visible = false;
        c.order = 0;
    }
    int position = 0;
    for (const TGridColumnState &s : shown) {
        ++position;
        for (TGridColumn &c : m_rows) {
            if (c.id != grid || !sameName(c.fieldName, s.fieldName))
                continue;
            c.visible = true;
            c.width = s.width;
            c.order = position;
            c.font = s.font;
            c.fontHeader = s.fontHeader;
            c.rowHeight = rowHeight;
            c.fixRowHeight = fixRowHeight;
            // Only the first row matching the field is updated.
            break;
        }
    }
}

// An empty list changes nothing and returns false. Otherwise only rows with show set are hidden
// first; rows with show clear keep their flags. The listed fields take orders 1, 2 and so on, and
// all get the same fonts.
bool TGridSettings::SetVisibleFields(const QString &grid, const QStringList &fields, const QString &font,
                                     const QString &fontHeader)
{
    if (fields.isEmpty())
        return false;
    for (TGridColumn &c : m_rows) {
        if (c.id == grid && c.show) {
            c.visible = false;
            c.order = 0;
        }
    }
    int order = 0;
    for (const QString &field : fields) {
        ++order;
        for (TGridColumn &c : m_rows) {
            if (c.id != grid || !sameName(c.fieldName, field))
                continue;
            c.visible = true;
            c.order = order;
            c.font = font;
            c.fontHeader = fontHeader;
            break;
        }
    }
    return true;
}

void TGridSettings::ResetGrid(const QString &grid)
{
    // Only memory changes until Save; the next EnsureGrid then takes the shipped rows for this
    // grid again.
    m_rows.removeIf([&](const TGridColumn &c) { return c.id == grid; });
}

} // namespace velaris
