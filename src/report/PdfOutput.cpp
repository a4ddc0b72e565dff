#include "report/PdfOutput.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QUrl>

namespace velaris::report {

namespace {

std::function<bool(const QString &)> &opener()
{
    static std::function<bool(const QString &)> current;
    return current;
}

} // namespace

QString CreateOutputFile(const QString &folder, QString &error, const QString &stem, const QString &extension)
{
    if (folder.isEmpty() || !QDir(folder).exists()) {
        error = QStringLiteral("Нет папки временных файлов для печатной формы");
        return {};
    }
    for (int n = 0; n < 100000; ++n) {
        const QString path = QDir(folder).filePath(stem + (n ? QString::number(n) : QString()) + extension);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return path;
        if (!f.exists()) {
            error = QStringLiteral("Не удалось создать файл %1: %2").arg(path, f.errorString());
            return {};
        }
    }
    error = QStringLiteral("Нет свободного имени файла в папке %1").arg(folder);
    return {};
}

bool OpenPdf(const QString &path)
{
    if (opener())
        return opener()(path);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void SetPdfOpener(std::function<bool(const QString &)> o) { opener() = std::move(o); }

} // namespace velaris::report
