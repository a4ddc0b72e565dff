/*
 * Keeps an index of a depot folder tree in a TMemTable: one row for each folder or *.xml file,
 * with its id, parent id, name, path, state and the size and time seen last. Scan walks the
 * folder, marks the rows it finds, adds new rows, drops rows whose files are gone, and runs the
 * checker on rows whose state text is "1". Rescan first copies the rows in state "11" to the
 * second table, so that Scan can give that state back to files that did not change. Folder paths
 * end in "/" and file paths do not. Paths link the two tables, while the other methods take ids.
 */
#include "search/LocalDepot.h"

#include "document/MemTable.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

namespace velaris::depot {

namespace {

// Column numbers in the order of kFieldLines; fieldCount is both the number of columns and the
// size of that array.
enum Field { fId, fParent, fName, fPath, fState, fFound, fAction, fSize, fTime, fieldCount };

// Each line starts with the column name, which is what hasIndexFields and Load compare.
const char *const kFieldLines[fieldCount] = {
    "ID, N, 0",      "ID_PARENT, N, 0", "NAME, C, 255", "PATH, C, 300", "IsDir, N, 0",
    "Found, N, 0",   "Action, C, 1",    "FSIZE, N, 0",  "FTIME, C, 24",
};

// What a check saw of a file: a change of either makes it new again.
QString sizeText(const QFileInfo &info) { return QString::number(info.size()); }
// Milliseconds since the epoch, so a change within one second still differs. The text is compared
// and never parsed.
QString timeText(const QFileInfo &info)
{
    return QString::number(info.lastModified().toMSecsSinceEpoch());
}

QString lastComponent(const QString &folderPath)
{
    // Trailing slashes are dropped before the last part is taken: "/a/b/" gives "b", and "b" gives
    // "b".
    QString p = folderPath;
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf(u'/');
    return slash < 0 ? p : p.mid(slash + 1);
}

bool hasIndexFields(const TMemTable &t)
{
    // A table counts as an index only when it is open and has exactly fieldCount (nine) columns,
    // named as in kFieldLines and in that order, with case ignored. The types are not compared.
    if (!t.Active() || t.FieldCount() != fieldCount)
        return false;
    for (int i = 0; i < fieldCount; ++i) {
        TFieldDef def;
        ParseFieldLine(QString::fromLatin1(kFieldLines[i]), &def);
        if (t.Fields().at(i).name.compare(def.name, Qt::CaseInsensitive) != 0)
            return false;
    }
    return true;
}

} // namespace

void DefineIndex(TMemTable &table)
{
    // The table is closed while its columns are replaced, then opened again with exactly the
    // columns of kFieldLines.
    table.Close();
    table.ClearFields();
    for (const char *line : kFieldLines)
        table.AddFieldLine(QString::fromLatin1(line));
    table.Open();
}

QString FolderPath(const QString &path)
{
    // Separators become "/" and one trailing "/" is ensured; on Windows "C:\d\x" gives "C:/d/x/".
    // Folder rows are stored and looked up in this form.
    QString p = QDir::fromNativeSeparators(path);
    if (!p.endsWith(u'/'))
        p += u'/';
    return p;
}

QString FilePath(const QString &path)
{
    // All trailing slashes are removed but a lone "/" is kept: "a/b//" gives "a/b".
    QString p = QDir::fromNativeSeparators(path);
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    return p;
}

TLocalDepot::TLocalDepot(TMemTable &index, TMemTable &kept) : m_index(index), m_kept(kept)
{
    // Each table gets the index columns only if it lacks them. A table that already has them keeps
    // its rows.
    ensureOpen(m_index);
    ensureOpen(m_kept);
}

void TLocalDepot::ensureOpen(TMemTable &t)
{
    if (!hasIndexFields(t))
        DefineIndex(t);
}

bool TLocalDepot::Load(const QString &path)
{
    // The file is read into a local table first. If it cannot be read, m_index is redefined with
    // the index columns, gets no rows, and false is returned.
    TMemTable read;
    try {
        read.LoadFromFile(path);
    } catch (const TTableError &) {
        DefineIndex(m_index);
        return false;
    }
    DefineIndex(m_index);
    // An index of an older shape: its rows kept, its files checked again.
    QList<int> from;
    // Columns are matched by name, so an older file with fewer or reordered columns still loads.
    // from holds -1 for a missing column, and the copy skips it.
    for (int i = 0; i < fieldCount; ++i) {
        TFieldDef def;
        ParseFieldLine(QString::fromLatin1(kFieldLines[i]), &def);
        from << read.FieldIndex(def.name);
    }
    // Rows without an id, path or state cannot be used; m_index stays defined but gets no rows.
    if (from[fId] < 0 || from[fPath] < 0 || from[fState] < 0)
        return false;
    const bool timed = from[fSize] >= 0 && from[fTime] >= 0;
    for (int r = 0; r < read.StoredCount(); ++r) {
        const int row = m_index.AppendRaw();
        for (int f = 0; f < fieldCount; ++f)
            if (from[f] >= 0)
                m_index.SetCell(row, f, read.Cell(r, from[f]));
        // For example, a row with state "10" from a file without FSIZE or FTIME comes in as new,
        // while a row with state "0" stays as it is.
        if (!timed && m_index.Cell(row, fState) != QLatin1String("0"))
            m_index.SetCell(row, fState, QString::number(stNew));
    }
    return true;
}

bool TLocalDepot::Save(const QString &path) const
{
    try {
        // Any table error while writing gives false; nothing else is reported.
        m_index.SaveToFile(path);
    } catch (const TTableError &) {
        return false;
    }
    return true;
}

int TLocalDepot::row(int id) const
{
    // A linear search that compares the id as text: id 7 matches only the cell "7". The result is
    // -1 when there is no match.
    const QString key = QString::number(id);
    for (int r = 0; r < m_index.StoredCount(); ++r)
        if (m_index.CellRef(r, fId) == key)
            return r;
    return -1;
}

int TLocalDepot::nextId() const
{
    // One above the largest id, or 0 for an empty table. Ids of removed rows come back only when
    // the removed row held the largest id.
    int top = -1;
    for (int r = 0; r < m_index.StoredCount(); ++r)
        top = std::max(top, m_index.Cell(r, fId).toInt());
    return top + 1;
}

void TLocalDepot::KeepMarks()
{
    // m_kept is emptied first, so it holds only the state "11" rows of the latest call.
    m_kept.EmptyTable();
    for (int r = 0; r < m_index.StoredCount(); ++r) {
        if (m_index.CellRef(r, fState) != QLatin1String("11"))
            continue;
        const int k = m_kept.AppendRaw();
        for (int f = 0; f < fieldCount; ++f)
            m_kept.SetCell(k, f, m_index.Cell(r, f));
    }
}

int TLocalDepot::Rescan(const QString &depotFolder, const Checker &check, const Progress &progress)
{
    KeepMarks();
    // After KeepMarks the index is emptied, so Scan adds every row fresh, with new ids and states.
    // Only the rows kept in m_kept can get state "11" back.
    m_index.EmptyTable();
    return Scan(depotFolder, check, progress);
}

int TLocalDepot::Scan(const QString &depotFolder, const Checker &check, const Progress &progress)
{
    // The top folder is put in FolderPath form, like the stored folder rows, so it finds its own
    // row.
    const QString top = FolderPath(QFileInfo(depotFolder).absoluteFilePath());
    // Maps each path to its row number. Rows the walk does not reach keep Found "0" and are
    // deleted afterwards.
    QHash<QString, int> rows;
    rows.reserve(m_index.StoredCount() * 2);
    for (int r = 0; r < m_index.StoredCount(); ++r) {
        rows.insert(m_index.Cell(r, fPath), r);
        m_index.SetCell(r, fFound, QStringLiteral("0"));
    }
    int counter = nextId();

    // The parent's row is looked up by the parent's path. The top folder, and any row whose parent
    // path is not in rows, gets the parent -1.
    auto addRow = [&](const QString &path, const QString &name, int state, const QString &parentPath) {
        const int r = m_index.AppendRaw();
        const auto parent = rows.constFind(parentPath);
        m_index.SetCell(r, fId, QString::number(counter++));
        m_index.SetCell(r, fParent, parent == rows.cend() ? QStringLiteral("-1") : m_index.Cell(*parent, fId));
        m_index.SetCell(r, fName, name);
        m_index.SetCell(r, fPath, path);
        m_index.SetCell(r, fState, QString::number(state));
        m_index.SetCell(r, fFound, QStringLiteral("1"));
        rows.insert(path, r);
        return r;
    };

    // For a missing path or a path that is not a folder, only the Found marks reset above change,
    // and 0 is returned.
    if (!QFileInfo(top).isDir())
        return 0;
    if (const auto it = rows.constFind(top); it != rows.cend())
        m_index.SetCell(*it, fFound, QStringLiteral("1"));
    else
        addRow(top, lastComponent(top), stFolder, QString());

    // Symbolic links to folders are not followed: a link back up would never end.
    QDirIterator walk(top, {QStringLiteral("*.xml")}, QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        walk.next();
        const QFileInfo info = walk.fileInfo();
        const QString parentPath = FolderPath(info.path());
        // With the name filter "*.xml", AllDirs still lists every folder whatever its name, while
        // files must match the filter.
        if (info.isDir()) {
            const QString path = FolderPath(info.filePath());
            if (const auto it = rows.constFind(path); it != rows.cend())
                m_index.SetCell(*it, fFound, QStringLiteral("1"));
            else
                addRow(path, info.fileName(), stFolder, parentPath);
            continue;
        }
        // Files are keyed without a trailing slash and folders with one, so a file and a folder
        // never share a row.
        const QString path = FilePath(info.filePath());
        const QString size = sizeText(info), time = timeText(info);
        int r;
        if (const auto it = rows.constFind(path); it != rows.cend()) {
            r = *it;
            m_index.SetCell(r, fFound, QStringLiteral("1"));
            // An existing file whose size or time text differs from the stored one goes back to
            // the new state; an unchanged file keeps its state.
            if (m_index.CellRef(r, fSize) != size || m_index.CellRef(r, fTime) != time)
                m_index.SetCell(r, fState, QString::number(stNew));
        } else {
            r = addRow(path, info.fileName(), stNew, parentPath);
        }
        // Size and time are stored in both branches, so the next Scan compares against what this
        // walk saw.
        m_index.SetCell(r, fSize, size);
        m_index.SetCell(r, fTime, time);
    }

    // Entries that are gone.
    for (int r = m_index.StoredCount() - 1; r >= 0; --r) {
        if (m_index.CellRef(r, fFound) == QLatin1String("1"))
            continue;
        // Rows are visited backwards, so deleting one does not shift the rows still to be visited.
        m_index.MoveTo(r);
        m_index.Delete();
    }
    // Row numbers changed with the deletions, so the map is rebuilt before the kept marks use it.
    rows.clear();
    for (int r = 0; r < m_index.StoredCount(); ++r)
        rows.insert(m_index.Cell(r, fPath), r);

    // The rows are collected first, because the check loop changes states and progress needs the
    // total.
    QList<int> unchecked;
    for (int r = 0; r < m_index.StoredCount(); ++r)
        if (m_index.CellRef(r, fState) == QLatin1String("1"))
            unchecked << r;
    int checked = 0;
    for (const int r : std::as_const(unchecked)) {
        // progress gets the name, the count checked so far and the total. A false answer stops the
        // loop and leaves the remaining rows in state "1" for a later call.
        if (progress && !progress(m_index.Cell(r, fName), checked, int(unchecked.size())))
            break;
        // With no checker, the check counts as failed.
        const bool passed = check && check(m_index.Cell(r, fPath));
        m_index.SetCell(r, fState, QString::number(passed ? stGood : stBad));
        ++checked;
    }

    // The marks of submission come back only on the very file that was
    // submitted: one changed since (size or time) has just been checked anew.
    for (int k = 0; k < m_kept.StoredCount(); ++k) {
        // Kept rows are matched by path, since their ids are from before the rescan. State "11"
        // returns only to rows in state "10" whose size and time texts equal the kept ones.
        const auto it = rows.constFind(m_kept.Cell(k, fPath));
        if (it == rows.cend())
            continue;
        const int r = *it;
        if (m_index.CellRef(r, fState) == QLatin1String("10") && m_index.CellRef(r, fSize) == m_kept.CellRef(k, fSize)
            && m_index.CellRef(r, fTime) == m_kept.CellRef(k, fTime))
            m_index.SetCell(r, fState, QString::number(stSubmitted));
    }
    // m_kept is emptied so that its marks are used once.
    m_kept.EmptyTable();
    return checked;
}

QList<TEntry> TLocalDepot::Entries() const
{
    QList<TEntry> out;
    out.reserve(m_index.StoredCount());
    for (int r = 0; r < m_index.StoredCount(); ++r)
        out.append({m_index.Cell(r, fId).toInt(), m_index.Cell(r, fParent).toInt(), m_index.Cell(r, fName),
                    m_index.Cell(r, fPath), m_index.Cell(r, fState).toInt()});
    // Folders before files, then by name, under each parent.
    std::stable_sort(out.begin(), out.end(), [](const TEntry &a, const TEntry &b) {
        if (a.parent != b.parent)
            return a.parent < b.parent;
        if (a.isFolder() != b.isFolder())
            return a.isFolder();
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    return out;
}

TEntry TLocalDepot::Entry(int id) const
{
    const int r = row(id);
    // An unknown id gives a default TEntry.
    if (r < 0)
        return {};
    return {id, m_index.Cell(r, fParent).toInt(), m_index.Cell(r, fName), m_index.Cell(r, fPath),
            m_index.Cell(r, fState).toInt()};
}

TEntry TLocalDepot::EntryByPath(const QString &path) const
{
    // A path given with or without a trailing slash matches either a file row or a folder row; the
    // first match in table order wins.
    const QString file = FilePath(path), folder = FolderPath(path);
    for (int r = 0; r < m_index.StoredCount(); ++r) {
        const QStringView p = m_index.CellRef(r, fPath);
        if (p == file || p == folder)
            return Entry(m_index.Cell(r, fId).toInt());
    }
    return {};
}

bool TLocalDepot::SetState(int id, int state)
{
    const int r = row(id);
    if (r < 0)
        return false;
    // Only the state text changes. Size and time stay, so a later Scan still compares against the
    // values of the last check.
    m_index.SetCell(r, fState, QString::number(state));
    return true;
}

void TLocalDepot::Touch(int id)
{
    const int r = row(id);
    if (r < 0)
        return;
    // Records the file's present size and time without checking it, so a following Scan or Recheck
    // treats the file as unchanged.
    const QFileInfo info(m_index.Cell(r, fPath));
    m_index.SetCell(r, fSize, sizeText(info));
    m_index.SetCell(r, fTime, timeText(info));
}

int TLocalDepot::Recheck(int id, const Checker &check)
{
    const int r = row(id);
    if (r < 0)
        return -1;
    // Returns -1 for an unknown id. A folder, or a file whose size and time texts still match,
    // keeps its stored state. Otherwise the file is checked again, and it gets stBad when it no
    // longer exists, when the checker refuses it, or when there is no checker.
    const int state = m_index.Cell(r, fState).toInt();
    if (state == stFolder)
        return state;
    const QFileInfo info(m_index.Cell(r, fPath));
    if (state != stNew && m_index.CellRef(r, fSize) == sizeText(info) && m_index.CellRef(r, fTime) == timeText(info))
        return state;
    m_index.SetCell(r, fSize, sizeText(info));
    m_index.SetCell(r, fTime, timeText(info));
    const int now = info.exists() && check && check(info.filePath()) ? stGood : stBad;
    m_index.SetCell(r, fState, QString::number(now));
    return now;
}

void TLocalDepot::Rename(int id, const QString &newPath)
{
    const int r = row(id);
    if (r < 0)
        return;
    // Whether the row is a folder or a file comes from the state text "0"; the name is recomputed
    // from the new path.
    const bool folder = m_index.CellRef(r, fState) == QLatin1String("0");
    const QString path = folder ? FolderPath(newPath) : FilePath(newPath);
    m_index.SetCell(r, fPath, path);
    m_index.SetCell(r, fName, folder ? lastComponent(path) : QFileInfo(path).fileName());
}

void TLocalDepot::Remove(int id)
{
    const int r = row(id);
    if (r < 0)
        return;
    // Only this row is deleted; RemoveUnder handles a folder with its content.
    m_index.MoveTo(r);
    m_index.Delete();
}

void TLocalDepot::RemoveUnder(const QString &folderPath)
{
    // The match is a prefix of the FolderPath form, so the folder's own row goes too, and "/a/b/"
    // does not match "/a/bc/". Rows are visited backwards because each deletion shifts the rows
    // after it.
    const QString prefix = FolderPath(folderPath);
    for (int r = m_index.StoredCount() - 1; r >= 0; --r) {
        if (!m_index.CellRef(r, fPath).startsWith(prefix))
            continue;
        m_index.MoveTo(r);
        m_index.Delete();
    }
}

int TLocalDepot::AddFolder(int parentId, const QString &path)
{
    // parentId is written as given, without a check. The row is marked found with the folder state
    // "0", so a Scan keeps it when the folder exists.
    const int id = nextId();
    const int r = m_index.AppendRaw();
    const QString folder = FolderPath(path);
    m_index.SetCell(r, fId, QString::number(id));
    m_index.SetCell(r, fParent, QString::number(parentId));
    m_index.SetCell(r, fName, lastComponent(folder));
    m_index.SetCell(r, fPath, folder);
    m_index.SetCell(r, fState, QStringLiteral("0"));
    m_index.SetCell(r, fFound, QStringLiteral("1"));
    return id;
}

} // namespace velaris::depot
