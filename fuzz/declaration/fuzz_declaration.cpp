// Feeds arbitrary bytes to the declaration reader as a file is opened: read by
// its encoding label, older shapes converted, read into the model over the
// shipped descriptor, written as the payer mode saves it. Whatever was read,
// the file written must be well-formed, the same bytes as the writer's text
// parsed and saved, and read again with the same elements.
#include "common/Messenger.h"
#include "declaration/DeclarationFormat.h"
#include "declaration/MnsDocument.h"
#include "document/MemTable.h"
#include "document/XmlTree.h"

#include <cstdint>
#include <cstdlib>

using namespace velaris;

namespace {

// Messages of broken input are expected here: not shown.
class QuietMessenger : public TMessenger
{
public:
    int showMsg(const QString &, TMsgKind, TMsgButtons, int) override { return mrOk; }
    void systemMessage(const QString &, const QString &) override {}
    void showWait(const QString &) override {}
    void hideWait() override {}
};

const std::shared_ptr<const TDescriptor> &descriptor()
{
    static TMemTable table;
    static const std::shared_ptr<const TDescriptor> d = [] {
        table.LoadFromFile(QStringLiteral(VELARIS_DATA_DIR "/description/descr_15.stbl"));
        return std::make_shared<const TDescriptor>(table);
    }();
    return d;
}

// The objects of a tree, counted.
int objectCount(const TMnsObject &o)
{
    int n = 1;
    for (qsizetype i = 0; i < o.AttributeCount(); ++i) {
        const TMnsAttribute *a = o.Attribute(i);
        for (int c = 0; c < a->ChildObjects().Count(); ++c)
            n += objectCount(*a->ChildObjects().Object(c));
    }
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QuietMessenger quiet;
    setMessenger(&quiet);
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QByteArray converted;
    try {
        decl::ConvertOlderDocument(bytes, &converted);
    } catch (const TXmlError &) {
        return 0;
    }
    TMnsObject root(descriptor(), nullptr, TTypeWork::twLocal);
    root.BuildAttributes(QStringLiteral("15"), QStringLiteral("-1"));
    if (!root.LoadFromBytes(converted))
        return 0;

    QByteArray written;
    try {
        written = decl::LocalFileBytes(root);
    } catch (const TXmlError &) {
        abort(); // the writer made a document that is not well-formed
    }
    // The bytes written directly are those of the writer's text read into a
    // document and saved, whatever was read.
    TXmlItem slot;
    try {
        slot.setXmlString(decl::kXmlProlog + root.ToXml(false));
    } catch (const TXmlError &) {
        abort();
    }
    slot.SetEncoding(QStringLiteral("UTF-8"));
    if (slot.SaveToBytes() != written)
        abort();
    TMnsObject again(descriptor(), nullptr, TTypeWork::twLocal);
    again.BuildAttributes(QStringLiteral("15"), QStringLiteral("-1"));
    if (!again.LoadFromBytes(written) || objectCount(again) != objectCount(root))
        abort();
    // The refusal body must be well-formed too.
    TDeclineInfo info;
    info.message = QStringLiteral("\" <b> & c\r\n");
    if (const TMnsAttribute *record = root.FindByTag(QStringLiteral("registry_document")); record && record->ChildCount())
        info.inspectorName = record->ChildObjects().Object(0)->FindByTag(QStringLiteral("name_buyer"))->Value();
    TXmlItem decline;
    if (!decline.TrySetXmlString(QStringLiteral("<r>") + root.ToDeclineXml(true, {}, info) + QStringLiteral("</r>"), nullptr))
        abort();
    return 0;
}
