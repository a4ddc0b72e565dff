#pragma once
// The writer's text of a declaration: each value as ' name = "value"' in the
// writer's own escaping, the records and rows of a container as elements of
// its tag inside. With keys and links it is the text for the service; without
// them it is what a local file is made of.
#include <QString>

namespace velaris {

class TMnsObject;
class TMnsValue;

class TServiceWriter
{
public:
    // The values and elements of object appended to out; the element's own
    // start and end tags are the caller's.
    static void Write(QString &out, const TMnsObject &object, bool withKeys);
    // One value appended to out; false, nothing appended, when it is left out.
    static bool WriteValue(QString &out, const TMnsValue &value, bool withKeys);
};

} // namespace velaris
