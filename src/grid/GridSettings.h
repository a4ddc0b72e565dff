#pragma once
// TGridSettings: the one store of grid column layouts (which fields a grid
// shows, in which order, their titles, widths, fonts and alignments), one row
// per grid column, kept per user next to the settings file. Layouts shipped
// with the program give every known grid Russian titles from the first start.
#include "base/DataModule.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace velaris {

// A font as the store keeps it: name, charset, colour (0x00BBGGRR), size and
// style (bit 0 bold, bit 1 italic, bit 2 underline, bit 3 strike-out), each
// followed by the character with code 1.
struct TGridFont {
    QString name = QStringLiteral("Tahoma");
    int charset = 204;
    int color = 0;
    int size = 8;
    int style = 0;

    bool bold() const { return style & 1; }
    QString toText() const;
    // False (and *font unchanged) for a text that is not five such parts.
    static bool fromText(const QString &text, TGridFont *font);
    bool operator==(const TGridFont &o) const = default;
};

// The header font of a grid seen for the first time: Tahoma, size 10, bold.
TGridFont DefaultHeaderFont();

enum TGridAlign { gaLeft = 0, gaRight = 1, gaCenter = 2 };

struct TGridColumn {
    QString id;         // the grid's name ("SearchRB", "GrdPaymentDocs" ...)
    QString fieldName;  // the table field shown
    QString colName;    // the title
    bool show = true;   // the column may be offered at all
    bool visible = true;
    int order = 0;      // position among the shown columns
    int width = 64;
    int rowHeight = 0;     // data row height; 0 = the grid's own
    int fixRowHeight = 0;  // header row height; 0 = the grid's own
    QString font;
    QString fontHeader;
    int align = gaLeft;
    int alignHeader = gaCenter;
};

// What a grid shows of one column when its layout is saved.
struct TGridColumnState {
    QString fieldName;
    int width = 64;
    QString font;
    QString fontHeader;
};

class TGridSettings
{
public:
    // "grds.grdm" in the inspector mode, "grds.grdp" in the payer mode.
    static QString FileName(TTypeWork mode);
    // The store of the data module's user and mode: the file in the home folder
    // (the settings file's folder, never the temporary one) and the layouts
    // shipped in data/grids. Loaded on first use and again when the mode
    // changes; a file that cannot be read is reported and kept aside.
    static TGridSettings &Of(TDMTv &dm);
    // The shipped layouts of a program folder.
    static QString ShippedPath(const QString &dataFolder);

    TGridSettings() = default;
    TGridSettings(QString path, QString shippedPath);

    const QString &path() const { return m_path; }
    const QString &shippedPath() const { return m_shippedPath; }

    // Reads the user's file (a missing file is an empty store) and the shipped
    // layouts. A user's file that does not read leaves the store empty, is
    // renamed to path + ".bad" so nothing is lost, and gives false with a
    // Russian message.
    bool Load(QString *error = nullptr);
    // Writes the whole store through a temporary file renamed into place.
    bool Save(QString *error = nullptr) const;

    bool HasGrid(const QString &grid) const;
    // Every row of the grid, in store order.
    QList<TGridColumn> Columns(const QString &grid) const;
    // The rows a grid shows: offered and visible, by Order; for "GrdRequests"
    // and "GrdRequestsTS" without the KPP fields, for "Grd" without "kpp".
    QList<TGridColumn> ShownColumns(const QString &grid) const;
    // The rows the program's own layout of a grid shows, by Order (empty when
    // it ships none): what a list falls back to when the user's layout does
    // not fit the answer.
    QList<TGridColumn> ShippedShownColumns(const QString &grid) const;
    // Offered but hidden rows, sorted by title.
    QList<TGridColumn> HiddenColumns(const QString &grid) const;
    // The title of a field in a grid; the field name when it has no row.
    QString Title(const QString &grid, const QString &fieldName) const;

    // Makes sure a grid has rows: the shipped layout when there is one, else
    // one shown row per field with the field name as title. Fields the rows
    // lack are added as offered but hidden (a newer answer may bring some).
    // True when rows were added.
    bool EnsureGrid(const QString &grid, const QStringList &fields, int width = 64, int rowHeight = 0,
                    int fixRowHeight = 0);
    // The layout of a grid as it is shown: every row hidden with Order 0, then
    // each shown column, by position from 1, visible with its width and fonts.
    void StoreLayout(const QString &grid, const QList<TGridColumnState> &shown, int rowHeight, int fixRowHeight);
    // The column chooser's result: the offered rows hidden, then the fields in
    // order visible with both fonts. An empty list is refused (false).
    bool SetVisibleFields(const QString &grid, const QStringList &fields, const QString &font,
                          const QString &fontHeader);
    // Removes a grid's rows (its next use starts from the defaults again).
    void ResetGrid(const QString &grid);

    // All rows (for tests and the file).
    const QList<TGridColumn> &rows() const { return m_rows; }

    // The store as ".stbl" text and back.
    QByteArray ToBytes() const;
    // TTableError when the text is no store.
    static QList<TGridColumn> FromBytes(const QByteArray &bytes);

private:
    QList<TGridColumn> shippedRows(const QString &grid) const;

    QString m_path;
    QString m_shippedPath;
    QList<TGridColumn> m_rows;
    QList<TGridColumn> m_shipped;
};

} // namespace velaris
