/*
 * Builds the declaration's texts for the service and for local files, reads the format and version
 * marks back from the writer's output, rewrites older documents into the current shape, and makes
 * file names and the control sum. OpenDeclarationFile ties these together in order: the raw bytes
 * go through ConvertOlderDocument, the converted bytes are loaded into a rebuilt root, and
 * ApplyShownMarks then sets the two marks from that root's own output. LocalFileBytes feeds
 * ControlSumText, so the sum is taken over the bytes a local file would hold.
 */
#include "declaration/DeclarationFormat.h"

#include "common/Checksum.h"
#include "common/InstallPaths.h"
#include "declaration/MnsDocument.h"
#include "document/MemTable.h"
#include "document/XmlTree.h"

#include <QDir>
#include <QFile>

#include <cstring>

namespace velaris::decl {

QString ServiceText(const TMnsObject &root) { return kXmlProlog + root.ToXml(true); }

QByteArray LocalFileBytes(const TMnsObject &root)
{
    // The model writes the file's bytes itself in one pass; the same bytes as the
    // writer's text read into a document, labelled UTF-8 and saved.
    QByteArray bytes("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    if (root.AppendFileXml(bytes))
        return bytes;
    // Names or values the direct writer does not take (and an empty model) go the
    // long way, with its errors.
    TXmlItem slot;
    // When the direct writer declines, the bytes returned come from slot instead: it reads the
    // text labelled windows-1251 and is relabelled UTF-8 before saving.
    slot.setXmlString(kXmlProlog + root.ToXml(false));
    slot.SetEncoding(QStringLiteral("UTF-8"));
    return slot.SaveToBytes();
}

QString FormatMarkOf(const QString &writerOutput)
{
    const qsizetype at = writerOutput.indexOf(QLatin1String("format_version"));
    if (at < 0)
        return kFormatVersion;
    const QString after = writerOutput.mid(at + qsizetype(std::strlen("format_version")), 21);
    return after.contains(kOldFormatVersion) ? kOldFormatVersion : kFormatVersion;
}

QString VersionReasonOf(const QString &writerOutput)
{
    // The order decides when several reasons occur: output holding both version_reason_id="4" and
    // "5" gives "5". Any other value, or none, gives "1".
    for (const char *reason : {"5", "6", "4"}) {
        const QString spaced = QStringLiteral("version_reason_id = \"%1\"").arg(QLatin1String(reason));
        const QString tight = QStringLiteral("version_reason_id=\"%1\"").arg(QLatin1String(reason));
        if (writerOutput.contains(spaced) || writerOutput.contains(tight))
            return QLatin1String(reason);
    }
    return QStringLiteral("1");
}

namespace {
// The tag's value on the first child object of registry_document; null when that container is
// missing or has no child.
TMnsAttribute *declarationValue(TMnsObject &root, const char *tag)
{
    TMnsAttribute *record = root.FindByTag(QStringLiteral("registry_document"));
    if (!record || record->ChildObjects().Count() == 0)
        return nullptr;
    return record->ChildObjects().Object(0)->FindByTag(QLatin1String(tag));
}
} // namespace

void ApplyShownMarks(TMnsObject &root, bool fromFile)
{
    // Both marks are read from output taken before either is set, so setting format_version does
    // not affect the reason that is read.
    const QString text = root.ToXml(true);
    if (TMnsAttribute *format = declarationValue(root, "format_version"))
        format->SetValue(fromFile ? FormatMarkOf(text) : kFormatVersion);
    if (TMnsAttribute *reason = declarationValue(root, "version_reason_id"))
        reason->SetValue(VersionReasonOf(text));
}

namespace {

const char *const kSection3Names[] = {
    "id_seller_3",     "name_seller_3",  "country_seller_3",   "address_seller_3",   "type_seller_3",
    "id_buyer_3",      "name_buyer_3",   "country_buyer_3",    "address_buyer_3",    "type_buyer_3",
    "chief_name_buyer_3", "chief_date_buyer_3", "accountant_name_3", "accountant_date_3",
};

} // namespace

bool ConvertOlderDocument(const QByteArray &bytes, QByteArray *converted)
{
    TXmlItem slot;
    slot.LoadXmlBytes(bytes);
    pugi::xml_node doc = slot.Xml().document_element();
    bool changed = false;
    if (doc && XmlNameEquals(doc.name(), "registry_document")) {
        for (pugi::xml_node item : doc.children()) {
            if (item.type() != pugi::node_element || !XmlNameEquals(item.name(), "commodity"))
                continue;
            pugi::xml_attribute serie = item.attribute("transdoc_serie");
            pugi::xml_attribute date = item.attribute("transdoc_date");
            if (!serie && !date)
                continue;
            // prepend_child puts transdocs before the item's other children. Each attribute is
            // copied and then removed from the item, so the value lives in one place only.
            pugi::xml_node transdocs = item.prepend_child("transdocs");
            if (serie) {
                transdocs.append_attribute("transdoc_serie") = serie.value();
                item.remove_attribute(serie);
            }
            if (date) {
                transdocs.append_attribute("transdoc_date") = date.value();
                item.remove_attribute(date);
            }
            changed = true;
        }

        // Only the section 3 values named in the format move, and only they make a
        // section: a root attribute that merely ends in "_3" (contract_num_3 of a
        // newer descriptor) stays where it is, and so does a spec_3 with no section.
        bool hasSection3 = false;
        for (const char *name : kSection3Names)
            hasSection3 = hasSection3 || bool(doc.attribute(name));
        if (hasSection3) {
            // An existing sect_3 is reused, so values already in it stay and the moved ones follow
            // them.
            pugi::xml_node sect = doc.child("sect_3");
            if (!sect)
                sect = doc.append_child("sect_3");
            for (const char *name : kSection3Names) {
                if (pugi::xml_attribute a = doc.attribute(name)) {
                    sect.append_attribute(name) = a.value();
                    doc.remove_attribute(a);
                }
            }
            for (pugi::xml_node c = doc.first_child(); c;) {
                // next is taken before the move because append_move detaches c, and its sibling
                // link then no longer leads through the rest of the root's children.
                pugi::xml_node next = c.next_sibling();
                if (c.type() == pugi::node_element && XmlNameEquals(c.name(), "spec_3"))
                    sect.append_move(c);
                c = next;
            }
            changed = true;
        }

        pugi::xml_attribute format = doc.attribute("format_version");
        const QString mark = format ? QString::fromUtf8(format.value()) : QString();
        // A missing or different mark counts as a change. A mark containing the old version is
        // left as it is, though changed is still set. Any other mark, an absent attribute
        // included, is set to the current version.
        if (mark != kFormatVersion) {
            changed = true;
            if (!mark.contains(kOldFormatVersion)) {
                if (!format)
                    format = doc.append_attribute("format_version");
                format.set_value(kFormatVersion.toUtf8().constData());
            }
        }
    }
    // Saved even when nothing changed and when the root is not registry_document, so once parsing
    // succeeds *converted holds re-serialised UTF-8 bytes.
    slot.DomChanged();
    slot.SetEncoding(QStringLiteral("UTF-8"));
    if (converted)
        *converted = slot.SaveToBytes();
    return changed;
}

QString CleanFileNamePart(const QString &part)
{
    QString s = part;
    // Dots are replaced as well, so a part cannot add an extension or "..": "12/3.a" becomes
    // "12_3_a".
    for (QChar &c : s)
        if (QStringView(u"/\\:*?\"<>|+.").contains(c))
            c = u'_';
    return s;
}

QString LocalFileName(const QString &buyerInn, const QString &documentNumber, const QString &regDate)
{
    // Cleaned on every save: a number typed with a slash must not lead the file elsewhere.
    return CleanFileNamePart(buyerInn) + u'_' + CleanFileNamePart(documentNumber) + u'_'
        + CleanFileNamePart(QString(regDate).replace(u'.', u'_')) + QLatin1String(".xml");
}

QString WithXmlExtension(const QString &fileName)
{
    // Only a dot after the last slash or backslash is an extension: "a.txt" gives "a.xml", while
    // "dir.v1/file" gives "dir.v1/file.xml".
    const qsizetype slash = qMax(fileName.lastIndexOf(u'/'), fileName.lastIndexOf(u'\\'));
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return (dot > slash ? fileName.left(dot) : fileName) + QLatin1String(".xml");
}

QString ControlSumDigits(uint32_t value)
{
    // Padding on the right changes the value: 2345072 gives "2345072000", which is shown grouped
    // as "2 345 072 000".
    QString digits = QString::number(value);
    while (digits.size() < 10)
        digits += u'0';
    return digits;
}

QString GroupControlSum(const QString &digits) { return GroupThousands(digits); }

QString ControlSumText(const TCRC32 &crc, const TMnsObject &root)
{
    // The sum is computed over LocalFileBytes, so it follows the UTF-8 file form, not ServiceText.
    return GroupControlSum(ControlSumDigits(crc.Checksum(LocalFileBytes(root))));
}

bool OpenDeclarationFile(const QString &path, TMnsObject &root, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Ошибка открытия файла: ") + path;
        return false;
    }
    QByteArray converted;
    try {
        // Conversion runs before the root is cleared, so a malformed file leaves the open
        // declaration untouched. Only the bytes are used here, not the returned flag.
        ConvertOlderDocument(f.readAll(), &converted);
    } catch (const TXmlError &e) {
        if (error)
            *error = QStringLiteral("Ошибка формата xml\n\r") + e.message();
        return false;
    }
    root.ClearAttributes();
    root.BuildAttributes(QStringLiteral("15"), QStringLiteral("-1"));
    // From here on, a failure leaves root emptied and rebuilt but without the file's data.
    if (!root.LoadFromBytes(converted)) {
        if (error)
            *error = QStringLiteral("Файл не содержит заявления: ") + path;
        return false;
    }
    ApplyShownMarks(root, true);
    return true;
}

void LoadShippedDescriptor(const QString &programFolder, TMemTable &table)
{
    table.LoadFromFile(QDir(ShippedDataFolder(programFolder)).filePath(QStringLiteral("description/descr_15.stbl")));
}

} // namespace velaris::decl
