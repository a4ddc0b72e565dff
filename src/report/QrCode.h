#pragma once
// A QR code of a text (libqrencode), as rows of dark and light modules.
#include <QByteArray>
#include <QString>

namespace velaris::report {

struct TQrModules {
    int Width = 0;        // modules a side; 0 when the text could not be encoded
    QByteArray Dark;      // Width * Width bytes, row by row, 1 for a dark module
};

// The text as UTF-8 in byte mode, medium error correction.
TQrModules EncodeQr(const QString &text);

} // namespace velaris::report
