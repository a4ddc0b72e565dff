// velaris-manual: renders a user manual written in Markdown (or HTML) into a
// PDF file. The build runs it on the offscreen platform for every manual of
// docs/manual, so the shipped PDFs always follow their sources.
//   velaris-manual SOURCE.md|SOURCE.html OUTPUT.pdf
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>
#include <QTextStream>

#include <cstdio>

namespace {

int fail(const QString &text)
{
    QTextStream(stderr) << "velaris-manual: " << text << Qt::endl;
    return 1;
}

// The first level-one heading names the document in the PDF's properties.
QString titleOf(const QString &markdown)
{
    for (const QString &line : markdown.split(u'\n')) {
        if (line.startsWith(QLatin1String("# ")))
            return line.mid(2).trimmed();
    }
    return {};
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3)
        return fail(QStringLiteral("вызов: velaris-manual ИСХОДНЫЙ.md|ИСХОДНЫЙ.html ВЫХОДНОЙ.pdf"));
    const QString sourcePath = args.at(1);
    const QString outputPath = args.at(2);

    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("не удалось открыть файл %1: %2").arg(sourcePath, source.errorString()));
    const QString text = QString::fromUtf8(source.readAll());
    if (text.trimmed().isEmpty())
        return fail(QStringLiteral("файл %1 пуст").arg(sourcePath));

    QTextDocument doc;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10.5);
    doc.setDefaultFont(font);
    doc.setDefaultStyleSheet(QStringLiteral("h1 { font-size: 20pt; } h2 { font-size: 14pt; } h3 { font-size: 12pt; }"));
    const bool html = QFileInfo(sourcePath).suffix().compare(QLatin1String("html"), Qt::CaseInsensitive) == 0;
    if (html)
        doc.setHtml(text);
    else
        doc.setMarkdown(text);
    doc.setMetaInformation(QTextDocument::DocumentTitle, html ? QString() : titleOf(text));

    // Written to the side and put in place at the end: a failed run leaves no half file.
    QSaveFile out(outputPath);
    if (!out.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("не удалось создать файл %1: %2").arg(outputPath, out.errorString()));
    {
        QPdfWriter writer(&out);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 18, 18, 18),
                                         QPageLayout::Millimeter));
        writer.setResolution(300);
        writer.setTitle(doc.metaInformation(QTextDocument::DocumentTitle));
        writer.setCreator(QStringLiteral("Веларис"));
        doc.print(&writer);
    }
    if (!out.commit())
        return fail(QStringLiteral("не удалось записать файл %1: %2").arg(outputPath, out.errorString()));
    return 0;
}
