#pragma once
// Reads a declaration's XML into the object tree: each element into a new
// child of the container with its tag, each attribute of the element into the
// value with its name; names the descriptor does not know are passed over.
namespace pugi {
class xml_node;
}

namespace velaris {

class TMnsObject;

class TDeclarationReader
{
public:
    // The document object was given (LoadFromText, LoadFromBytes) read into a
    // new record of its container with the document element's tag; false when
    // there is no such container.
    static bool ReadDocument(TMnsObject &object);

private:
    static void readElement(TMnsObject &object, const pugi::xml_node &node);
};

} // namespace velaris
