#pragma once
// The user's colours of list rows, kept on the service (getUserSettings,
// saveUserSettings): one element per colour item, named after the item
// ("STATUS_1", "UNCOMMON_NDS_RATE" ...), its text the row colour, the font
// colour and the bold flag joined by "|".
#include <QMap>
#include <QObject>
#include <QString>

namespace velaris {

class TServiceClient;

// Colours as the settings file and the service keep them: 0x00BBGGRR.
struct TRowColorItem {
    int rowColor = 0xFFFFFF;
    int fontColor = 0x000000;
    bool bold = false;
    bool operator==(const TRowColorItem &o) const = default;
};

// Items by their names as the service gives them.
using TRowColorItems = QMap<QString, TRowColorItem>;

// The signed-in user's items; elements that are not three numbers joined by
// "|" are left out. Quiet: the call status comes back and *error gets the
// text to show (the common connection text when the service is unreachable).
int ReadUserColors(TServiceClient &client, TRowColorItems &items, QString *error = nullptr);
// Stores the items under the signed-in user (names in upper case); the call
// status, with the call's own error boxes.
int SaveUserColors(TServiceClient &client, const TRowColorItems &items);

// Tells every open list that the user saved new colours, so that they are
// painted with them at once rather than after the next start.
class TUserColorsNews : public QObject
{
    Q_OBJECT
public:
    static TUserColorsNews &instance();
    // The items as saved (names as the settings keep them, letter case aside).
    void announce(const TRowColorItems &items) { Q_EMIT changed(items); }

Q_SIGNALS:
    void changed(const velaris::TRowColorItems &items);
};

} // namespace velaris
