#pragma once
// A print form of ours: pages of named objects placed in millimetres from the
// page's top left corner, read from a template file (data/templates/README.md
// gives the format). The template names its objects; the filling rules of the
// print data find them by name, and the renderer draws whatever the filled
// copy holds.
#include <QList>
#include <QString>
#include <QStringList>

namespace velaris::report {

enum class TObjectKind { Text, Line, Shape, QrCode };

struct TReportObject {
    TObjectKind Kind = TObjectKind::Text;
    QString Name;
    // Text, Shape, QrCode: the box; Line: from (X, Y) to (X2, Y2).
    double X = 0, Y = 0, W = 0, H = 0, X2 = 0, Y2 = 0;
    QString Text;
    double FontSize = 0;  // points; 0: the template's
    bool Bold = false;
    int Align = 0;        // Qt::Alignment flags
    bool Wrap = true;
    bool Frame = false;
    double PenWidth = 0.2; // millimetres
    bool Visible = true;
    int Block = 0;        // 1 to 3: a copyable block of a sheet page; 0 none
    bool Shrink = false;  // font shrinks, down to 6 points, until the text fits the width
};

struct TCrossColumn {
    QString Title;
    double Width = 0;
    int Align = 0;
};

// The one cross table: data column k becomes the k-th row of the printed
// table, data row r its r-th column (as the paper form lays out goods items).
struct TCrossTable {
    bool Present = false;
    QString Name;
    double X = 0, Y = 0, W = 0, H = 0;
    double HeaderHeight = 8;
    double FontSize = 0;
    double ContinueY = 10;  // where the table goes on, on the pages it runs over to
    double ContinueH = 270;
    QList<TCrossColumn> Columns;
};

enum class TOrientation { Portrait, Landscape };

struct TReportPage {
    QString Name;
    TOrientation Orientation = TOrientation::Portrait;
    // Printed only when one of these values is not empty (none: always).
    QStringList When;
    // The page of the additional sheets: printed only with sheets, and the
    // pattern of the pages of sheets 4 and up (its blocks 1 to 3).
    bool Sheets = false;
    QList<TReportObject> Objects;
    TCrossTable Cross;
    // Set by the filling: the page is left out of this print.
    bool Hidden = false;
};

struct TReportTemplate {
    QString FontFamily = QStringLiteral("DejaVu Sans");
    double FontSize = 8;
    QList<TReportPage> Pages;
};

// Reads a template file; false with a Russian message naming the file.
bool LoadTemplate(const QString &path, TReportTemplate &out, QString &error);
// The same from text (the file's content); name is used in the message.
bool ParseTemplate(const QByteArray &text, const QString &name, TReportTemplate &out, QString &error);

} // namespace velaris::report
