#pragma once
// Where the program finds what it ships: its data (reference books, the
// declaration descriptor, the search criteria, layouts) and the libraries it
// loads by name. A build or a portable copy keeps both beside the executable
// (data in "data/"); an installed copy keeps them in the system's places,
// found from the executable's folder: ../share/velaris and ../lib/velaris.
#include <QString>

namespace velaris {

// The folder of the shipped data: programFolder/data when it is there, else
// programFolder/../share/velaris when that is there, else programFolder/data.
QString ShippedDataFolder(const QString &programFolder);

// The folder of the libraries loaded by name: programFolder when one of them
// is there, else programFolder/../lib/velaris when that is there, else
// programFolder.
QString RuntimeLibraryFolder(const QString &programFolder);

} // namespace velaris
