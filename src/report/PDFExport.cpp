/*
 * Renders a report template to a PDF file with QPdfWriter and QPainter. TPDFExport loads the
 * template in its constructor. Export fills it once, either from name/value pairs (fillValues) or
 * from declaration datasets (fillDeclaration), and the second way also builds the goods table rows
 * and extra landscape pages for sheets 4 and up. TRenderer then draws the objects and cross table
 * of each visible page, with the extra pages following the page marked Sheets. An error is kept in
 * m_error, and Export returns false once one is set.
 */
#include "report/PDFExport.h"

#include "report/GoodsPadding.h"
#include "report/PdfOutput.h"
#include "report/QrCode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QMap>
#include <QPainter>
#include <QPdfWriter>
#include <QSet>

#include <mutex>

namespace velaris::report {

namespace {

// Template coordinates are in millimetres; mm() converts them at 600 dots per inch, so 25.4 mm
// becomes 600 device units.
constexpr int kDpi = 600;
constexpr double kMinShrunkFont = 6;
// Index of the value in an item's row list that fillDeclaration pads with PadGoodsNames.
constexpr int kNameRow = 1; // the goods name: the second row of an item

bool isDataText(const TReportObject &o) { return o.Kind != TObjectKind::Line && !o.Name.startsWith(u"Memo"); }
// A mark is a named line whose name does not start with "Line". fillDeclaration shows it when its
// name equals a parameter followed by that parameter's value.
bool isMark(const TReportObject &o) { return o.Kind == TObjectKind::Line && !o.Name.isEmpty() && !o.Name.startsWith(u"Line"); }

// The fonts of the forms: DejaVu, as the system has it; loaded from its files
// where no font configuration lists it (a bare server or container).
void ensureFonts(const QString &family)
{
    // call_once checks only the family passed on the first call; later calls with another family
    // add nothing.
    static std::once_flag once;
    std::call_once(once, [&family] {
        if (QFontDatabase::families().contains(family))
            return;
        for (const char *file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"})
            QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/") + QLatin1String(file));
    });
}

// "F01_1_SELLER_INN_2" -> ("F01_1_SELLER_INN", 2); block 0 when there is no such ending.
QString withoutBlock(const QString &name, int block)
{
    // With block 2, "F01_1_SELLER_INN_2" gives "F01_1_SELLER_INN". With a name that lacks the
    // ending, such as the same name with block 3, it gives an empty string.
    const QString ending = u'_' + QString::number(block);
    return name.endsWith(ending) ? name.left(name.size() - ending.size()) : QString();
}

class TRenderer
{
public:
    TRenderer(QPdfWriter &writer, const TReportTemplate &t) : m_writer(writer), m_template(t) {}

    void page(const TReportPage &p, const QList<QStringList> &crossRows)
    {
        // Starts the page, then draws the template objects in order and the cross table last.
        start(p.Orientation);
        for (const TReportObject &o : p.Objects)
            draw(o);
        if (p.Cross.Present)
            cross(p, crossRows);
    }
    bool begin()
    {
        return m_painter.begin(&m_writer);
    }
    void end() { m_painter.end(); }
    int pages() const { return m_pages; }

private:
    double mm(double v) const { return v * kDpi / 25.4; }
    QRectF box(double x, double y, double w, double h) const { return QRectF(mm(x), mm(y), mm(w), mm(h)); }

    QFont font(double size, bool bold) const
    {
        QFont f(m_template.FontFamily);
        f.setPointSizeF(size > 0 ? size : m_template.FontSize);
        f.setBold(bold);
        return f;
    }

    void start(TOrientation o)
    {
        const QPageLayout::Orientation want = o == TOrientation::Landscape ? QPageLayout::Landscape : QPageLayout::Portrait;
        // The first page uses the layout Export set on the writer, so its orientation is not
        // changed here. Each later page sets its orientation and then opens a new page.
        if (m_pages == 0) {
            m_pages = 1;
            return;
        }
        m_writer.setPageOrientation(want);
        m_writer.newPage();
        ++m_pages;
    }

    void draw(const TReportObject &o)
    {
        // An object with Visible false is skipped.
        if (!o.Visible)
            return;
        m_painter.setPen(QPen(Qt::black, mm(o.PenWidth)));
        m_painter.setBrush(Qt::NoBrush);
        switch (o.Kind) {
        case TObjectKind::Line:
            m_painter.drawLine(QPointF(mm(o.X), mm(o.Y)), QPointF(mm(o.X2), mm(o.Y2)));
            break;
        case TObjectKind::Shape:
            m_painter.drawRect(box(o.X, o.Y, o.W, o.H));
            break;
        case TObjectKind::QrCode:
            qr(o);
            break;
        case TObjectKind::Text: {
            const QRectF r = box(o.X, o.Y, o.W, o.H);
            if (o.Frame)
                m_painter.drawRect(r);
            QFont f = font(o.FontSize, o.Bold);
            if (o.Shrink) {
                // The font shrinks one point at a time while the text is wider than the box less 1
                // mm, down to at most 6 points. A 10-point text tries 9, 8, 7 and 6. The text is
                // measured at the writer's resolution.
                while (f.pointSizeF() > kMinShrunkFont
                       && QFontMetricsF(f, &m_writer).horizontalAdvance(o.Text) > r.width() - mm(1))
                    f.setPointSizeF(f.pointSizeF() - 1);
            }
            m_painter.setFont(f);
            // The text is inset by 0.5 mm at the sides and 0.3 mm at the top and bottom.
            m_painter.drawText(r.adjusted(mm(0.5), mm(0.3), -mm(0.5), -mm(0.3)), o.Align | (o.Wrap ? Qt::TextWordWrap : 0),
                               o.Text);
            break;
        }
        }
    }

    void qr(const TReportObject &o)
    {
        const TQrModules code = EncodeQr(o.Text);
        // A width of 0 means the encoder produced no code, and nothing is drawn.
        if (code.Width == 0)
            return;
        // The code is drawn square from the object's width alone, so its height ignores H. A 20 mm
        // width and 25 modules give modules of 0.8 mm.
        const double module = mm(o.W) / code.Width;
        m_painter.setPen(Qt::NoPen);
        m_painter.setBrush(Qt::black);
        for (int y = 0; y < code.Width; ++y)
            for (int x = 0; x < code.Width; ++x)
                if (code.Dark.at(y * code.Width + x))
                    m_painter.drawRect(QRectF(mm(o.X) + x * module, mm(o.Y) + y * module, module, module));
        m_painter.setBrush(Qt::NoBrush);
    }

    // One row of the printed table for each data column (goods item); a row
    // that does not fit goes on to a page of its own, under the header again.
    void cross(const TReportPage &p, const QList<QStringList> &rows)
    {
        const TCrossTable &c = p.Cross;
        const QFont f = font(c.FontSize, false);
        m_painter.setFont(f);
        const QFontMetricsF metrics(f, &m_writer);
        double top = c.Y, bottom = c.Y + c.H;
        double y = header(c, top);
        bool anyOnPage = false;
        for (const QStringList &row : rows) {
            double height = 0;
            for (qsizetype k = 0; k < c.Columns.size(); ++k) {
                const QString text = k < row.size() ? row.at(k) : QString();
                // The measuring width is the column width less 1 mm, matching the 0.5 mm insets
                // used when drawing. The row's height is its tallest wrapped cell in millimetres
                // plus 1 mm.
                const QRectF need = metrics.boundingRect(QRectF(0, 0, mm(c.Columns.at(k).Width - 1), 1e9),
                                                         Qt::TextWordWrap | c.Columns.at(k).Align, text);
                height = qMax(height, need.height() * 25.4 / kDpi + 1.0);
            }
            // The anyOnPage test draws a row too tall for the area on a fresh page anyway, instead
            // of opening empty pages without end.
            if (y + height > bottom && anyOnPage) {
                start(p.Orientation);
                m_painter.setFont(f);
                // Continuation pages use their own area, from ContinueY with a height of
                // ContinueH.
                top = c.ContinueY;
                bottom = c.ContinueY + c.ContinueH;
                y = header(c, top);
                anyOnPage = false;
            }
            double x = c.X;
            m_painter.setPen(QPen(Qt::black, mm(0.2)));
            for (qsizetype k = 0; k < c.Columns.size(); ++k) {
                const TCrossColumn &col = c.Columns.at(k);
                const QRectF cell = box(x, y, col.Width, height);
                m_painter.drawRect(cell);
                m_painter.drawText(cell.adjusted(mm(0.5), mm(0.5), -mm(0.5), -mm(0.5)), Qt::TextWordWrap | col.Align,
                                   k < row.size() ? row.at(k) : QString());
                x += col.Width;
            }
            y += height;
            anyOnPage = true;
        }
    }

    double header(const TCrossTable &c, double y)
    {
        double x = c.X;
        m_painter.setPen(QPen(Qt::black, mm(0.2)));
        for (const TCrossColumn &col : c.Columns) {
            const QRectF cell = box(x, y, col.Width, c.HeaderHeight);
            m_painter.drawRect(cell);
            m_painter.drawText(cell, Qt::AlignCenter | Qt::TextWordWrap, col.Title);
            x += col.Width;
        }
        // Returns the y just below the header, where the first row starts.
        return y + c.HeaderHeight;
    }

    QPdfWriter &m_writer;
    const TReportTemplate &m_template;
    QPainter m_painter;
    int m_pages = 0;
};

} // namespace

QString TemplatePath(const QString &dataFolder, const QString &templateName)
{
    // Templates are looked up in the "templates" subfolder of the data folder.
    return QDir(dataFolder).filePath(QStringLiteral("templates/") + templateName);
}

TPDFExport::TPDFExport(const QString &templatePath, const TNameValues &values, TFill fill)
    : m_source(TSource::Values), m_fill(fill), m_values(values)
{
    // A failed load leaves its message in m_error, and Export then stops. With AtOnce, the values
    // are filled straight away; with WhenPrinted, Export fills them.
    if (LoadTemplate(templatePath, m_template, m_error) && fill == TFill::AtOnce)
        fillValues();
}

TPDFExport::TPDFExport(const QString &templatePath, const TDeclarationDatasets &data)
    : m_source(TSource::Declaration), m_fill(TFill::WhenPrinted), m_data(data)
{
    LoadTemplate(templatePath, m_template, m_error);
}

void TPDFExport::fillValues()
{
    // m_filled makes filling happen once, so a second Export draws the already filled template.
    if (m_filled)
        return;
    m_filled = true;
    QHash<QString, QString> byName;
    // Walking the pairs backwards lets insert overwrite later pairs with earlier ones, so the
    // first pair of a name is kept.
    for (auto it = m_values.crbegin(); it != m_values.crend(); ++it)
        byName.insert(it->first, it->second); // the first of a name wins
    for (TReportPage &p : m_template.Pages) {
        for (TReportObject &o : p.Objects) {
            // Lines and shapes take no text, while text and QR objects do.
            if (o.Kind == TObjectKind::Line || o.Kind == TObjectKind::Shape)
                continue;
            const auto it = byName.constFind(o.Name);
            if (it != byName.cend())
                o.Text = it.value();
        }
        // A page with When names is hidden when every named value is empty or missing.
        if (!p.When.isEmpty()) {
            bool any = false;
            for (const QString &name : std::as_const(p.When))
                any = any || !byName.value(name).isEmpty();
            if (!any)
                p.Hidden = true;
        }
    }
}

void TPDFExport::fillDeclaration()
{
    if (m_filled)
        return;
    m_filled = true;
    // The first row of a name counts, as the form's lookup finds it first.
    QHash<QString, QString> fields, sheets;
    QSet<QString> marks;
    for (const TPrintRow &r : std::as_const(m_data.Fields)) {
        if (!fields.contains(r.Parameter))
            fields.insert(r.Parameter, r.Value);
        // A mark key is the parameter followed directly by its value: P1_07_LEASING_SIGN with "X"
        // gives "P1_07_LEASING_SIGNX".
        marks.insert(r.Parameter + r.Value);
    }
    QMap<int, QHash<QString, QString>> sheetValues;
    for (const TPrintRow &r : std::as_const(m_data.Sheets)) {
        // A sheet value is keyed by parameter and sheet number, as in "NAME_2", which matches a
        // template object named for that block.
        const QString key = r.Parameter + u'_' + QString::number(r.Number);
        if (!sheets.contains(key))
            sheets.insert(key, r.Value);
        marks.insert(r.Parameter + r.Value + u'_' + QString::number(r.Number));
        if (!sheetValues[r.Number].contains(r.Parameter))
            sheetValues[r.Number].insert(r.Parameter, r.Value);
    }

    // The goods: one list of values an item, in the items' order.
    QMap<int, QStringList> items;
    // QMap orders the items by number, and each item keeps its rows' values in row order.
    for (const TPrintRow &r : std::as_const(m_data.Items))
        items[r.Number].append(r.Value);
    m_crossRows = items.values();
    QStringList names;
    for (const QStringList &item : std::as_const(m_crossRows))
        names.append(item.size() > kNameRow ? item.at(kNameRow) : QString());
    // The padded names are written back only into items that have a name entry.
    names = PadGoodsNames(names);
    for (qsizetype i = 0; i < m_crossRows.size(); ++i)
        if (m_crossRows[i].size() > kNameRow)
            m_crossRows[i][kNameRow] = names.at(i);

    for (TReportPage &p : m_template.Pages) {
        for (TReportObject &o : p.Objects) {
            if (isMark(o)) {
                if (marks.contains(o.Name))
                    o.Visible = true;
            } else if (isDataText(o) && o.Kind != TObjectKind::Shape) {
                // Sheet values are looked up before fields, so a sheet key wins over a field of
                // the same name.
                const auto s = sheets.constFind(o.Name);
                if (s != sheets.cend()) {
                    o.Text = s.value();
                } else {
                    const auto f = fields.constFind(o.Name);
                    if (f != fields.cend())
                        o.Text = f.value();
                }
            }
        }
        bool shown = true;
        if (!p.When.isEmpty()) {
            shown = false;
            for (const QString &name : std::as_const(p.When))
                shown = shown || !fields.value(name).isEmpty();
        }
        // A page marked Sheets is hidden when the data has no sheet rows at all.
        if (p.Sheets && sheetValues.isEmpty())
            shown = false;
        if (!shown) {
            p.Hidden = true;
            continue;
        }
        if (!p.Sheets)
            continue;
        // Sheets 4 and up: three to a landscape page, each in the place of block 1, 2 or 3.
        QList<int> later;
        // Sheets numbered 4 and up are gathered in ascending order.
        for (auto it = sheetValues.cbegin(); it != sheetValues.cend(); ++it)
            if (it.key() >= 4)
                later.append(it.key());
        for (qsizetype start = 0; start < later.size(); start += 3) {
            TReportPage page;
            page.Name = p.Name + QStringLiteral("_more");
            page.Orientation = TOrientation::Landscape;
            // Sheets 4, 5, 6 and 7 give one page holding blocks 1 to 3 and a second page holding
            // sheet 7 in block 1 only.
            for (int block = 1; block <= 3 && start + block - 1 < later.size(); ++block) {
                const int sheet = later.at(start + block - 1);
                const QHash<QString, QString> &values = sheetValues[sheet];
                for (const TReportObject &pattern : std::as_const(p.Objects)) {
                    // Only the objects of the block being filled are copied, and objects of no
                    // block are left off the extra page.
                    if (pattern.Block != block)
                        continue;
                    TReportObject o = pattern;
                    const QString base = withoutBlock(o.Name, block);
                    if (isMark(o)) {
                        bool on = false;
                        for (auto v = values.cbegin(); v != values.cend() && !on; ++v)
                            on = base == v.key() + v.value();
                        o.Visible = on;
                    } else if (o.Kind == TObjectKind::Text) {
                        // Text whose name lacks the block ending keeps the template's text. Every
                        // copied text may shrink to fit.
                        if (isDataText(o) && !base.isEmpty())
                            o.Text = values.value(base);
                        o.Shrink = true;
                    }
                    page.Objects.append(o);
                }
            }
            m_extraSheetPages.append(page);
        }
    }
}

bool TPDFExport::Export(const QString &path, bool compress, bool openAfterExport)
{
    Q_UNUSED(compress)
    m_pageCount = 0;
    if (!m_error.isEmpty())
        return false;
    if (m_source == TSource::Values)
        fillValues();
    else
        fillDeclaration();

    ensureFonts(m_template.FontFamily);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_error = QStringLiteral("Не удалось записать файл %1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    {
        QPdfWriter writer(&file);
        writer.setResolution(kDpi);
        writer.setCreator(QStringLiteral("Velaris"));
        writer.setTitle(QFileInfo(path).completeBaseName());
        // The first visible page decides the initial orientation, because the renderer does not
        // set it for its first page.
        const TReportPage *first = nullptr;
        for (const TReportPage &p : std::as_const(m_template.Pages))
            if (!p.Hidden && !first)
                first = &p;
        // A4 with zero margins, so millimetre coordinates are measured from the paper's edge.
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                         first && first->Orientation == TOrientation::Landscape ? QPageLayout::Landscape
                                                                                               : QPageLayout::Portrait,
                                         QMarginsF(0, 0, 0, 0)));
        TRenderer renderer(writer, m_template);
        if (!renderer.begin()) {
            m_error = QStringLiteral("Не удалось начать печать в файл %1").arg(QDir::toNativeSeparators(path));
            return false;
        }
        for (const TReportPage &p : std::as_const(m_template.Pages)) {
            if (p.Hidden)
                continue;
            // Every visible page gets the goods rows, but only a page with a cross table draws
            // them. The extra sheet pages get none.
            renderer.page(p, m_crossRows);
            if (p.Sheets)
                for (const TReportPage &more : std::as_const(m_extraSheetPages))
                    renderer.page(more, {});
        }
        renderer.end();
        m_pageCount = renderer.pages();
    }
    // The inner scope has already destroyed the writer, so the PDF is complete before the file is
    // flushed and checked.
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        m_error = QStringLiteral("Не удалось записать файл %1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    file.close();
    // The file is opened only after it has been written without errors.
    if (openAfterExport)
        OpenPdf(path);
    return true;
}

} // namespace velaris::report
