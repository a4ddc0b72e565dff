#pragma once
// Reference books kept in tables of their own. The server table names that
// the workstation sends (getClassif, searchKlassif) are looked up in this
// fixed list; table and column names in SQL come only from here.
#include <QString>
#include <QStringList>
#include <vector>

namespace velaris::server {

struct ClassifColumn {
    const char *attr;    // attribute name in the answer rows
    const char *column;  // column of the storage table
    bool isDate = false; // stored "yyyy-MM-dd", answered "dd.MM.yyyy"
};

struct ClassifDef {
    const char *serverName;  // e.g. "NDS_CL_COUNTRIES"
    const char *table;       // e.g. "cl_countries"
    std::vector<ClassifColumn> columns;
};

const std::vector<ClassifDef> &classifierDefs();
// The definition for a server table name (compared case-insensitively), or nullptr.
const ClassifDef *findClassif(const QString &serverName);

using ClassifRow = QStringList; // values in the order of the definition's columns

// Storage of the plain tables (throws DbError).
void createClassifierTables();
void replaceClassifRows(const ClassifDef &def, const std::vector<ClassifRow> &rows);
std::vector<ClassifRow> classifRows(const ClassifDef &def);
// Rows whose code starts with codePrefix and whose name column (when given)
// contains nameNeedle, compared case-insensitively; both may be empty.
std::vector<ClassifRow> searchClassifRows(const ClassifDef &def, const QString &codePrefix,
                                          const QString &nameNeedle);
int classifRowCount(const ClassifDef &def);

} // namespace velaris::server
