/*
 * Asks the service whether an update exists and turns its answer into a TUpdateOffer.
 * CheckForUpdate sends getNdsFilesDistrFTP with the parameters from UpdateCheckParams and passes a
 * successful answer to ReadUpdateAnswer. That function reads only direct children of the answer's
 * root and checks each value before it lands in the offer the download will use. Both functions
 * derive the region code the same way.
 */
#include "base/UpdateCheck.h"

#include "common/VersionNumbers.h"

#include <QRegularExpression>

namespace velaris {

namespace {

// The direct children of the answer's root only: an element of that name deeper
// in the answer is not the announcement.
QString child(TServiceAnswer &answer, const char *name)
{
    // Returns the first direct child whose name matches in any letter case, trimmed; with no match
    // the result is empty.
    pugi::xml_node root = answer.item().Xml().document_element();
    for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element && qstricmp(c.name(), name) == 0)
            return QString::fromUtf8(c.text().get()).trimmed();
    }
    return {};
}

// "0" in front, then read as an integer: an empty text is 0.
int zeroPrefixedInt(const QString &text, bool *ok)
{
    // "" gives "0", which is 0 and accepted; "1" gives "01", which is 1. "-1" gives "0-1", which
    // fails, so negative numbers are refused.
    return (QStringLiteral("0") + text).toInt(ok);
}

bool plainName(const QString &s)
{
    // Letters, digits, '_', '.' and '-', at most 128 characters, never starting with '.' or '-'.
    // No '/' or '\' can pass.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._-]{0,127}$"));
    return re.match(s).hasMatch() && s != QLatin1String("..");
}

} // namespace

QString UpdateCheckParams(const QString &fileVersion, const QString &codeInspection)
{
    // "2501" gives "200"; an empty inspection code gives "00".
    const QString region = codeInspection.left(1) + QStringLiteral("00");
    TParamsDocument doc;
    doc.add(QStringLiteral("file_version"), UpdateVersionText(fileVersion));
    doc.add(QStringLiteral("file_type"), QStringLiteral("1"));
    doc.add(QStringLiteral("code_inspection"), region);
    return doc.toString(false);
}

QString AnswerWithoutCredentials(const QString &answerText)
{
    // The backreference requires the matching closing tag. Example:
    // "<ftp_password>abc</ftp_password>" becomes "<ftp_password>***</ftp_password>".
    static const QRegularExpression re(QStringLiteral("(<(ftp_username|ftp_password)\\b[^>]*>)[^<]*(</\\2>)"),
                                       QRegularExpression::CaseInsensitiveOption);
    QString out = answerText;
    out.replace(re, QStringLiteral("\\1***\\3"));
    return out;
}

TUpdateCheckResult ReadUpdateAnswer(TServiceAnswer &answer, const QString &regionCode, TUpdateOffer &offer,
                                    QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return TUpdateCheckResult::Failed;
    };
    bool ok = false;
    // A missing need_update reads as 0 and so means no update; text that is not a number is a
    // failure.
    const int need = zeroPrefixedInt(child(answer, "need_update"), &ok);
    if (!ok)
        return fail(QStringLiteral("Сервер прислал непонятный признак обновления."));
    if (need != 1)
        return TUpdateCheckResult::NoUpdate;

    // The offer is reset so no field from an earlier answer survives a partial read.
    offer = TUpdateOffer();
    offer.id = child(answer, "id");
    offer.host = child(answer, "ftp_addr");
    // The quoted answer has its credentials masked before it reaches the message.
    if (offer.host.isEmpty())
        return fail(QStringLiteral("Ошибка получения адреса сервера обновлений.\r\ncode_inspection=") + regionCode
                    + QStringLiteral("\r\n") + AnswerWithoutCredentials(answer.text()));
    // A host name or an address, nothing that could carry a user, a path or a second URL.
    static const QRegularExpression hostRe(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]{0,252})$"));
    if (!hostRe.match(offer.host).hasMatch())
        return fail(QStringLiteral("Сервер прислал недопустимый адрес сервера обновлений."));
    // An empty port reads as 0, which effectivePort turns into 21 or 443.
    offer.port = zeroPrefixedInt(child(answer, "ftp_port"), &ok);
    if (!ok || offer.port < 0 || offer.port > 65535)
        return fail(QStringLiteral("Сервер прислал недопустимый порт сервера обновлений."));
    // Passive mode stays on only for "1"; "0" or a missing value selects active mode.
    offer.passive = zeroPrefixedInt(child(answer, "ftp_passive"), &ok) == 1;
    offer.userName = child(answer, "ftp_username");
    offer.password = child(answer, "ftp_password");
    offer.fileName = child(answer, "file_name");
    if (!plainName(offer.fileName))
        return fail(QStringLiteral("Сервер прислал недопустимое имя файла обновления."));
    offer.directory = child(answer, "ftp_directory");
    // Empty segments are skipped, so "/pub//upd/" is checked as "pub" and "upd".
    for (const QString &segment : offer.directory.split(u'/', Qt::SkipEmptyParts)) {
        if (!plainName(segment))
            return fail(QStringLiteral("Сервер прислал недопустимую папку обновления."));
    }
    const QString protocol = child(answer, "protocol").toLower();
    // A missing protocol keeps the default "ftp". An unknown one is quoted in the error cut to 16
    // characters.
    if (!protocol.isEmpty()) {
        if (protocol != QLatin1String("ftp") && protocol != QLatin1String("https"))
            return fail(QStringLiteral("Сервер прислал неизвестный способ загрузки обновления: ") + protocol.left(16));
        offer.protocol = protocol;
    }
    const QString size = child(answer, "file_size");
    offer.fileSize = size.toLongLong(&ok);
    if (!ok || offer.fileSize <= 0)
        return fail(QStringLiteral("Сервер не сообщил размер пакета обновления."));
    // The hash is lowercased before the check, so upper-case hex is accepted.
    offer.sha256 = child(answer, "file_sha256").toLower();
    static const QRegularExpression hexRe(QStringLiteral("^[0-9a-f]{64}$"));
    if (!hexRe.match(offer.sha256).hasMatch())
        return fail(QStringLiteral("Сервер не сообщил контрольную сумму SHA-256 пакета обновления."));
    const auto version = ParseVersion(child(answer, "file_version"));
    if (!version)
        return fail(QStringLiteral("Сервер не сообщил версию пакета обновления."));
    // The announced version is stored as VersionToText writes it, not as the server sent it.
    offer.version = VersionToText(*version);
    return TUpdateCheckResult::UpdateAvailable;
}

TUpdateCheckResult CheckForUpdate(TServiceClient &client, const QString &fileVersion, const QString &codeInspection,
                                  TUpdateOffer &offer, QString *error)
{
    const QString region = codeInspection.left(1) + QStringLiteral("00");
    TServiceAnswer answer;
    QString callError;
    if (failed(client.Call(Op::getNdsFilesDistrFTP, {UpdateCheckParams(fileVersion, codeInspection)}, answer, cfQuiet,
                           &callError))) {
        // The call's own error text is preferred; the server's error_msg is used only when the
        // call gave none.
        if (error)
            *error = callError.isEmpty() ? answer.errorMsg() : callError;
        return TUpdateCheckResult::Failed;
    }
    return ReadUpdateAnswer(answer, region, offer, error);
}

} // namespace velaris
