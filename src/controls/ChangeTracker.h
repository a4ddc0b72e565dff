#pragma once
// TChangeObject: tells whether the user changed anything in a window since the
// last reset. The tracked text is every control's content, in control order;
// a control whose property "Untracked" is true is left out (its window tracks
// it its own way, as a large grid whose model reports its changes).
#include <QHash>
#include <QString>

class QWidget;

namespace velaris {
class TCRC32;
}

namespace velaris::gui {

class TChangeObject
{
public:
    explicit TChangeObject(const TCRC32 *crc = nullptr) : m_crc(crc) {}

    void ResetChanges(QWidget *container);
    bool HasChanges(QWidget *container) const;

    // The joined contents: edits' texts, "1"/"0" for check boxes, "1" and the
    // index for radio groups, every cell of grids row by row.
    static QString contentsOf(QWidget *container);
    // The contents through the checksum library, as a decimal number (0 without the library).
    QString fingerprint(QWidget *container) const;

private:
    const TCRC32 *m_crc;
    // The texts themselves are compared: the checksum alone would see no
    // change at all when the checksum library is missing.
    QHash<QString, QString> m_kept;
};

} // namespace velaris::gui
