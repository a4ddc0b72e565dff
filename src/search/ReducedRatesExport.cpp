/*
 * Refreshes the reduced rates in the classifier cache, then copies the cached XML file to a path
 * the user picks in a Qt (non-native) save dialog. Success or the file error is reported through
 * ShowMsg. The function returns false without a message when no cached file exists or the dialog
 * is cancelled.
 */
#include "search/ReducedRatesExport.h"

#include "base/ClassifierCache.h"
#include "common/Messenger.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QSaveFile>

namespace velaris::gui {

bool ExportReducedRates(TClassifierCache &cache, QWidget *parent)
{
    cache.RefreshReducedRates();
    // A failed refresh leaves the last fetched copy, which may still be saved.
    const QString source = cache.xmlPath(ClToItemName(3));
    // With no cached copy at all there is nothing to offer, and the function returns quietly.
    if (!QFile::exists(source))
        return false;

    QFileDialog dialog(parent, QStringLiteral("Сохранить справочник"), QDir::homePath(),
                       QStringLiteral("Файлы XML (*.xml)"));
    dialog.setObjectName(QStringLiteral("SaveRatesDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets ".xml" added.
    dialog.setDefaultSuffix(QStringLiteral("xml"));
    dialog.selectFile(QStringLiteral("Справочник льготных ставок.xml"));
    // Cancel, or an accepted dialog with no selection, ends with false and no message.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    const QString target = dialog.selectedFiles().constFirst();

    QString error;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        error = in.errorString();
    } else {
        // Written aside and renamed: an existing file is replaced whole or not at all.
        const QByteArray bytes = in.readAll();
        QSaveFile out(target);
        // A short write counts as a failure. commit() is then skipped, so the QSaveFile discards
        // its temporary file and the target stays as it was.
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
            error = out.errorString();
    }
    if (!error.isEmpty()) {
        ShowMsg(QStringLiteral("Ошибка сохранения.\r\n") + error, TMsgKind::Error);
        return false;
    }
    ShowMsg(QStringLiteral("Справочник сохранён: ") + QDir::toNativeSeparators(target), TMsgKind::Information);
    return true;
}

} // namespace velaris::gui
