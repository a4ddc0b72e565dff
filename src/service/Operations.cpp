/*
 * Builds the fixed table of every interface operation at compile time by expanding each
 * Operations.def row into a TOperationDef, then serves it by position and by name. It also
 * converts parameter values between QVariant and their SOAP text. toWireText and fromWireText are
 * meant to be inverses for each TParamType, and emptyValue gives what a bad input yields.
 */
#include "service/Operations.h"

#include <array>

namespace velaris {

namespace {

using enum TParamType;
constexpr bool Called = true;
constexpr bool NotCalled = false;

// clang-format off
constexpr std::array<TOperationDef, kOperationCount> kOperations = {{
#define VELARIS_OP0(n, name, res, use) \
    {n, #name, res, use, {}, 0},
#define VELARIS_OP1(n, name, res, use, t1, p1) \
    {n, #name, res, use, {{#p1, t1}}, 1},
#define VELARIS_OP2(n, name, res, use, t1, p1, t2, p2) \
    {n, #name, res, use, {{#p1, t1}, {#p2, t2}}, 2},
#define VELARIS_OP3(n, name, res, use, t1, p1, t2, p2, t3, p3) \
    {n, #name, res, use, {{#p1, t1}, {#p2, t2}, {#p3, t3}}, 3},
#define VELARIS_OP4(n, name, res, use, t1, p1, t2, p2, t3, p3, t4, p4) \
    {n, #name, res, use, {{#p1, t1}, {#p2, t2}, {#p3, t3}, {#p4, t4}}, 4},
#define VELARIS_OP5(n, name, res, use, t1, p1, t2, p2, t3, p3, t4, p4, t5, p5) \
    {n, #name, res, use, {{#p1, t1}, {#p2, t2}, {#p3, t3}, {#p4, t4}, {#p5, t5}}, 5},
#include "service/Operations.def"
#undef VELARIS_OP0
#undef VELARIS_OP1
#undef VELARIS_OP2
#undef VELARIS_OP3
#undef VELARIS_OP4
#undef VELARIS_OP5
}};
// clang-format on

constexpr bool numberedInOrder()
{
    for (int i = 0; i < kOperationCount; ++i)
        if (kOperations[static_cast<size_t>(i)].number != i + 1)
            return false;
    return true;
}
// The build fails if a row is out of order. operationByNumber depends on this, because it indexes
// by number - 1 with no search.
static_assert(numberedInOrder(), "operations must be listed in interface order");

} // namespace

std::span<const TOperationDef> operations()
{
    return kOperations;
}

// Linear scan of the 151 rows with an exact, case-sensitive comparison against the Latin-1 name.
// The first matching row wins.
const TOperationDef *findOperation(QStringView name)
{
    for (const TOperationDef &op : kOperations)
        if (name == QLatin1StringView(op.name))
            return &op;
    return nullptr;
}

const TOperationDef *operationByNumber(int number)
{
    // For example, 52 gives index 51, while 0 or 152 give nullptr.
    if (number < 1 || number > kOperationCount)
        return nullptr;
    return &kOperations[static_cast<size_t>(number - 1)];
}

const char *xsdTypeName(TParamType type)
{
    switch (type) {
    case String: return "xsd:string";
    case Int: return "xsd:int";
    case Bytes: return "xsd:base64Binary";
    case Bool: return "xsd:boolean";
    }
    // Reached only by a value outside the four enumerators, such as a cast integer. It falls back
    // to the string type.
    return "xsd:string";
}

QVariant emptyValue(TParamType type)
{
    switch (type) {
    case String: return QString();
    case Int: return 0;
    case Bytes: return QByteArray();
    case Bool: return false;
    }
    return QString();
}

QString toWireText(TParamType type, const QVariant &value)
{
    switch (type) {
    case String: return value.toString();
    case Int: return QString::number(value.toInt());
    // Base64 output is pure ASCII, so the Latin-1 conversion loses nothing.
    case Bytes: return QString::fromLatin1(value.toByteArray().toBase64());
    case Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    return value.toString();
}

QVariant fromWireText(TParamType type, const QString &text, bool *ok)
{
    bool good = true;
    QVariant result;
    // Only strings keep their surrounding blanks. Every other type is parsed from trimmed text, so
    // " 42 " reads as 42.
    const QString t = type == String ? text : text.trimmed();
    switch (type) {
    case String:
        result = text;
        break;
    case Int:
        // An empty text is a valid 0. Text like "4x" clears good, and the result then becomes 0
        // below.
        result = t.isEmpty() ? 0 : t.toInt(&good);
        break;
    case Bool:
        if (t.isEmpty() || t == QLatin1String("false") || t == QLatin1String("0"))
            result = false;
        else if (t == QLatin1String("true") || t == QLatin1String("1"))
            result = true;
        else
            good = false;
        break;
    case Bytes: {
        QByteArray packed = t.toLatin1();
        // Blanks and line breaks are stripped first, so base64 that has been line-wrapped still
        // decodes. Any other stray character aborts the decoding.
        packed.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
        auto decoded = QByteArray::fromBase64Encoding(packed, QByteArray::AbortOnBase64DecodingErrors);
        good = static_cast<bool>(decoded);
        result = good ? decoded.decoded : QByteArray();
        break;
    }
    }
    // A failed parse never hands back a partial value, only the type's empty value. Callers that
    // pass no ok pointer just get that value.
    if (!good)
        result = emptyValue(type);
    if (ok)
        *ok = good;
    return result;
}

} // namespace velaris
