#pragma once
// The local file's bytes written straight from the model: what the writer's
// text without keys becomes once read by an XML parser and saved as UTF-8,
// without the text and the parse in between.
#include <QByteArray>

namespace velaris {

class TMnsObject;
struct TByteSink;

class TFileWriter
{
public:
    // The elements under root appended to out; false when a tag is not a plain
    // XML name or a value holds a NUL character (the caller then takes the
    // long way through the parser), or there is no element at all.
    static bool Append(QByteArray &out, const TMnsObject &root);

private:
    static bool write(TByteSink &out, const TMnsObject &object);
};

} // namespace velaris
