#include "report/ReportTemplate.h"

#include <QFile>
#include <QFileInfo>

#include <pugixml.hpp>

namespace velaris::report {

namespace {

double num(const pugi::xml_node &n, const char *name, double fallback = 0)
{
    const pugi::xml_attribute a = n.attribute(name);
    return a ? a.as_double(fallback) : fallback;
}

bool flag(const pugi::xml_node &n, const char *name, bool fallback)
{
    const pugi::xml_attribute a = n.attribute(name);
    return a ? a.as_bool(fallback) : fallback;
}

QString text(const pugi::xml_node &n, const char *name)
{
    return QString::fromUtf8(n.attribute(name).value());
}

int alignment(const pugi::xml_node &n, int fallbackHorizontal)
{
    int h = fallbackHorizontal;
    const QString a = text(n, "align");
    if (a == u"center")
        h = Qt::AlignHCenter;
    else if (a == u"right")
        h = Qt::AlignRight;
    else if (a == u"left")
        h = Qt::AlignLeft;
    int v = Qt::AlignTop;
    const QString va = text(n, "valign");
    if (va == u"center")
        v = Qt::AlignVCenter;
    else if (va == u"bottom")
        v = Qt::AlignBottom;
    return h | v;
}

bool readObject(const pugi::xml_node &n, int block, TReportObject &o, QString &problem)
{
    const QString kind = QString::fromUtf8(n.name());
    o.Name = text(n, "name");
    o.Block = block;
    o.Visible = flag(n, "visible", true);
    o.PenWidth = num(n, "width", 0.2);
    if (kind == u"line") {
        o.Kind = TObjectKind::Line;
        o.X = num(n, "x1");
        o.Y = num(n, "y1");
        o.X2 = num(n, "x2");
        o.Y2 = num(n, "y2");
        return true;
    }
    o.X = num(n, "x");
    o.Y = num(n, "y");
    o.W = num(n, "w");
    o.H = num(n, "h");
    if (kind == u"text") {
        o.Kind = TObjectKind::Text;
        o.Text = QString::fromUtf8(n.child_value());
        o.FontSize = num(n, "size");
        o.Bold = flag(n, "bold", false);
        o.Align = alignment(n, Qt::AlignLeft);
        o.Wrap = flag(n, "wrap", true);
        o.Frame = flag(n, "frame", false);
        o.Shrink = flag(n, "shrink", false);
    } else if (kind == u"rect") {
        o.Kind = TObjectKind::Shape;
    } else if (kind == u"qrcode") {
        o.Kind = TObjectKind::QrCode;
        o.H = o.W = num(n, "size", 20);
    } else {
        problem = QStringLiteral("неизвестный объект <%1>").arg(kind);
        return false;
    }
    if (o.W < 0 || o.H < 0) {
        problem = QStringLiteral("отрицательный размер объекта %1").arg(o.Name);
        return false;
    }
    return true;
}

bool readCross(const pugi::xml_node &n, TCrossTable &c, QString &problem)
{
    c.Present = true;
    c.Name = text(n, "name");
    c.X = num(n, "x");
    c.Y = num(n, "y");
    c.W = num(n, "w");
    c.H = num(n, "h");
    c.HeaderHeight = num(n, "header-height", 8);
    c.FontSize = num(n, "size");
    c.ContinueY = num(n, "continue-y", 10);
    c.ContinueH = num(n, "continue-h", 270);
    for (const pugi::xml_node col : n.children("column"))
        c.Columns.append({QString::fromUtf8(col.child_value()), num(col, "width", 10), alignment(col, Qt::AlignHCenter)});
    if (c.Columns.isEmpty()) {
        problem = QStringLiteral("перекрестная таблица %1 без колонок").arg(c.Name);
        return false;
    }
    return true;
}

bool readObjects(const pugi::xml_node &parent, int block, TReportPage &page, QString &problem)
{
    for (const pugi::xml_node n : parent.children()) {
        if (n.type() != pugi::node_element)
            continue;
        const QString kind = QString::fromUtf8(n.name());
        if (kind == u"block") {
            const int number = n.attribute("number").as_int();
            if (number < 1 || number > 3) {
                problem = QStringLiteral("номер блока должен быть от 1 до 3");
                return false;
            }
            if (!readObjects(n, number, page, problem))
                return false;
        } else if (kind == u"crosstab") {
            if (page.Cross.Present) {
                problem = QStringLiteral("вторая перекрестная таблица на странице %1").arg(page.Name);
                return false;
            }
            if (!readCross(n, page.Cross, problem))
                return false;
        } else {
            TReportObject o;
            if (!readObject(n, block, o, problem))
                return false;
            page.Objects.append(o);
        }
    }
    return true;
}

} // namespace

bool ParseTemplate(const QByteArray &bytes, const QString &name, TReportTemplate &out, QString &error)
{
    out = TReportTemplate();
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(bytes.constData(), size_t(bytes.size()));
    const pugi::xml_node root = doc.child("report");
    QString problem;
    if (!parsed)
        problem = QString::fromUtf8(parsed.description());
    else if (!root)
        problem = QStringLiteral("нет элемента report");
    if (problem.isEmpty()) {
        if (root.attribute("font"))
            out.FontFamily = text(root, "font");
        out.FontSize = num(root, "font-size", 8);
        for (const pugi::xml_node p : root.children("page")) {
            TReportPage page;
            page.Name = text(p, "name");
            page.Orientation = text(p, "orientation") == u"landscape" ? TOrientation::Landscape : TOrientation::Portrait;
            page.When = text(p, "when").split(u' ', Qt::SkipEmptyParts);
            page.Sheets = flag(p, "sheets", false);
            if (!readObjects(p, 0, page, problem))
                break;
            out.Pages.append(page);
        }
        if (problem.isEmpty() && out.Pages.isEmpty())
            problem = QStringLiteral("нет ни одной страницы");
    }
    if (problem.isEmpty())
        return true;
    error = QStringLiteral("Шаблон печатной формы %1 не прочитан: %2").arg(name, problem);
    return false;
}

bool LoadTemplate(const QString &path, TReportTemplate &out, QString &error)
{
    QFile f(path);
    if (!QFileInfo::exists(path) || !f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Не найден шаблон печатной формы %1").arg(QFileInfo(path).fileName());
        if (!path.isEmpty())
            error += QStringLiteral(" (%1)").arg(QFileInfo(path).absoluteFilePath());
        return false;
    }
    return ParseTemplate(f.readAll(), QFileInfo(path).fileName(), out, error);
}

} // namespace velaris::report
