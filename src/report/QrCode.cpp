#include "report/QrCode.h"

#include <qrencode.h>

#include <memory>

namespace velaris::report {

TQrModules EncodeQr(const QString &text)
{
    TQrModules out;
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty())
        return out;
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0, QR_ECLEVEL_M),
        &QRcode_free);
    if (!code)
        return out;
    out.Width = code->width;
    out.Dark.resize(qsizetype(code->width) * code->width);
    for (int i = 0; i < code->width * code->width; ++i)
        out.Dark[i] = char(code->data[i] & 1);
    return out;
}

} // namespace velaris::report
