#pragma once
// Where the classifier fields of a window find a reference table by its name.
// The data module is the workstation's source; a window hands it to its
// fields, a test hands in tables of its own.
#include <QString>

namespace velaris {

class TLStrItem;

class TClassifierSource
{
public:
    virtual ~TClassifierSource() = default;
    // The table of that name; nullptr when there is none.
    virtual TLStrItem *ClassifierTable(const QString &name) = 0;
};

} // namespace velaris
