#pragma once
// The payer mode's depot folder and its file index MemT ("idx.stbl"): every
// folder and declaration file under the depot with the result of its last
// local check. A scan walks the folder, adds what is new, drops what is gone
// and checks every file not checked yet, or changed on disk since its check:
// each file row keeps the size and modification time the check saw.
//
// Paths are kept with "/" separators; a folder's path ends in "/".
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

namespace velaris {

class TMemTable;

namespace depot {

// IsDir: the state of a row, also the picture of its tree node.
enum TState : int {
    stFolder = 0,
    stNew = 1,       // a declaration file not checked yet
    stBad = 9,       // could not be read, or did not pass the check
    stGood = 10,     // passed the check
    stSubmitted = 11 // copied for submission
};
inline bool isFileState(int state) { return state == stNew || state == stBad || state == stGood || state == stSubmitted; }
inline bool maySubmit(int state) { return state == stGood || state == stSubmitted; }

inline const QString kIndexFile = QStringLiteral("idx.stbl");

// The index's fields (and those of the kept marks "clp").
void DefineIndex(TMemTable &table);

// A path with "/" separators, a folder's with one trailing "/".
QString FolderPath(const QString &path);
QString FilePath(const QString &path);

// One row of the index, as the panel reads it.
struct TEntry {
    int id = -1;
    int parent = -1;
    QString name;
    QString path;
    int state = stFolder;
    bool isFolder() const { return state == stFolder; }
};

class TLocalDepot
{
public:
    // index: MemT; kept: "clp". Both are opened with the index's fields when
    // they are not open with them.
    TLocalDepot(TMemTable &index, TMemTable &kept);

    // The check of one file: true when it was read and passed.
    using Checker = std::function<bool(const QString &path)>;
    // Before each file is checked: its name, how many were checked so far and
    // how many wait. Returns false to stop checking (the rest stay new).
    using Progress = std::function<bool(const QString &name, int done, int total)>;

    // Reads "idx.stbl"; an older file without sizes and times has its files
    // checked again by the next scan. False (the index empty) when it cannot be read.
    bool Load(const QString &path);
    // Saves the index (written to a temporary name and renamed into place).
    bool Save(const QString &path) const;

    // The scan of the depot folder (see the header). Returns the number of
    // files checked.
    int Scan(const QString &depotFolder, const Checker &check, const Progress &progress = {});
    // "Перечитать": the marks of submission kept, the index emptied, scanned.
    int Rescan(const QString &depotFolder, const Checker &check, const Progress &progress = {});
    // Copies the rows in state 11 to the kept marks (before a file operation).
    void KeepMarks();

    // --- rows
    QList<TEntry> Entries() const;
    TEntry Entry(int id) const;
    // The row of a path (a folder's with or without its "/"); id -1 when none.
    TEntry EntryByPath(const QString &path) const;
    // The row's state; false when there is no such row.
    bool SetState(int id, int state);
    // A file rewritten by the program itself: its size and time recorded anew,
    // its state kept.
    void Touch(int id);
    // A file row checked again when its size or time changed since its check
    // (it then loses a mark of submission); its state, -1 when there is no row.
    int Recheck(int id, const Checker &check);
    // Changes a row's name and path (a file moved or renamed).
    void Rename(int id, const QString &newPath);
    void Remove(int id);
    // Removes every row whose path begins with the folder's path.
    void RemoveUnder(const QString &folderPath);
    // Adds a folder row under the parent row; its id.
    int AddFolder(int parentId, const QString &path);

private:
    int row(int id) const;
    int nextId() const;
    void ensureOpen(TMemTable &t);

    TMemTable &m_index;
    TMemTable &m_kept;
};

} // namespace depot
} // namespace velaris
