#pragma once
// The operation table of the service WSInterface: 151 operations, each with
// its parameters (name and type, in order), its result type and whether the
// program calls it. Built from Operations.def, the single list that the client
// proxies (WSInterface.h), the server's dispatcher and the service description
// (SoapEnvelope.h, wsdl()) all come from.
//
//   const TOperationDef *op = findOperation(u"saveDeclaration");
//   op->number      // 52, position in the interface (1-based)
//   op->params[1]   // {"docxml", TParamType::String}
//
// Values travel as QVariant: String -> QString, Int -> int, Bytes -> QByteArray
// (raw bytes; base64 only on the wire), Bool -> bool.
#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <span>

namespace velaris {

enum class TParamType { String, Int, Bytes, Bool };

struct TParamDef {
    const char *name = nullptr; // element name in the SOAP message, exact case
    TParamType type = TParamType::String;
};

struct TOperationDef {
    int number = 0;             // 1..151, the position in the interface
    const char *name = nullptr; // operation name, exact case
    TParamType result = TParamType::String; // String or Bytes
    bool called = true;         // false: declared for the interface, no window calls it
    TParamDef paramDefs[5] {};
    int paramCount = 0;

    std::span<const TParamDef> params() const { return {paramDefs, static_cast<size_t>(paramCount)}; }
    QString qname() const { return QString::fromLatin1(name); }
};

inline constexpr int kOperationCount = 151;

// All operations, in interface order (operations()[i].number == i + 1).
std::span<const TOperationDef> operations();
// Exact, case-sensitive look-up by name; nullptr when there is none.
const TOperationDef *findOperation(QStringView name);
// By number 1..151; nullptr outside.
const TOperationDef *operationByNumber(int number);

// Operation numbers as constants: Op::saveDeclaration == 52.
namespace Op {
enum : int {
#define VELARIS_OP0(n, name, ...) name = n,
#define VELARIS_OP1 VELARIS_OP0
#define VELARIS_OP2 VELARIS_OP0
#define VELARIS_OP3 VELARIS_OP0
#define VELARIS_OP4 VELARIS_OP0
#define VELARIS_OP5 VELARIS_OP0
#include "service/Operations.def"
#undef VELARIS_OP0
#undef VELARIS_OP1
#undef VELARIS_OP2
#undef VELARIS_OP3
#undef VELARIS_OP4
#undef VELARIS_OP5
};
} // namespace Op

// XML Schema type of a parameter or result ("xsd:string", "xsd:int",
// "xsd:base64Binary", "xsd:boolean").
const char *xsdTypeName(TParamType type);

// Wire text of a value: strings as they are, integers in decimal, booleans
// "true"/"false", byte arrays in base64.
QString toWireText(TParamType type, const QVariant &value);
// Value from wire text. Integers accept an optional sign and blanks around;
// booleans "true"/"false"/"1"/"0"; byte arrays base64 (blanks and line breaks
// ignored). An empty text gives the type's empty value (empty string, 0,
// false, empty array). *ok is false when the text is not of the type.
QVariant fromWireText(TParamType type, const QString &text, bool *ok = nullptr);
// The empty value of a type.
QVariant emptyValue(TParamType type);

} // namespace velaris
