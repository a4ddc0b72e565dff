/*
 * Turns a declaration tree into the writer's text. Write appends every value through WriteValue
 * and closes the start tag of a nested object. It then writes each record of each container as an
 * element named after the container's tag, recursing into it. ToXml starts this at the root with a
 * reserved buffer.
 */
#include "declaration/ServiceWriter.h"

#include "declaration/DeclEscape.h"
#include "declaration/MnsObject.h"

namespace velaris {

bool TServiceWriter::WriteValue(QString &out, const TMnsValue &a, bool withKeys)
{
    TValueText text;
    // writtenText decides, with or without keys, whether the value is written at all; on false
    // nothing is appended.
    if (!a.writtenText(withKeys, text))
        return false;
    out += u' ';
    out += a.d->XmlTag;
    out += QLatin1String(" = \"");
    decl::AppendWriterEscaped(out, text.view);
    out += u'"';
    return true;
}

void TServiceWriter::Write(QString &out, const TMnsObject &object, bool withKeys)
{
    for (size_t i = 0; i < object.m_attributes.size(); ++i)
        if (const TMnsValue a = object.valueAt(i); a.isValue())
            WriteValue(out, a, withKeys);
    // The root has no parent attribute, so its start and end tags stay with the caller.
    if (object.m_parentAttribute)
        out += u'>';
    for (const auto &a : object.m_attributes) {
        if (!a || !a->IsContainer())
            continue;
        for (int c = 0; c < a->ChildObjects().Count(); ++c) {
            out += u'<';
            out += a->d->XmlTag;
            // The child's values land inside the "<tag" just opened, before its '>'.
            Write(out, *a->ChildObjects().Object(c), withKeys);
            out += QLatin1String("</");
            out += a->d->XmlTag;
            out += u'>';
        }
    }
}

QString TMnsObject::ToXml(bool withKeys) const
{
    QString out;
    out.reserve(4096);
    TServiceWriter::Write(out, *this, withKeys);
    return out;
}

} // namespace velaris
