/*
 * Builds the library's two modal Qt dialogs, both parented to the active window: one lists the key
 * files by name to pick from, the other asks for a key's password. dialogsAvailable tells callers
 * whether either may be shown at all. askPassword never returns the password: it hands each entry
 * to the caller's tryPassword inside the dialog's event loop and stays open on AVCM_E_PASSWORD, so
 * checking the password and loading the key both happen while the window is up.
 */
#include "SignDialogs.h"
#include "SignKeys.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace avcm {

bool dialogsAvailable()
{
    // qobject_cast gives null when there is no application object or only a QCoreApplication, so a
    // headless process gets false instead of a crash in a widget constructor.
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread();
}

namespace {

// completeBaseName drops only the last suffix, so "/k/ivanov.main.p12" is shown as "ivanov.main".
QString keyName(const std::string &path) { return QFileInfo(QString::fromStdString(path)).completeBaseName(); }

QDialogButtonBox *okCancel(QDialog *dialog, const QString &okCaption)
{
    auto *buttons = new QDialogButtonBox(dialog);
    QPushButton *ok = buttons->addButton(okCaption, QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("BtnOk"));
    ok->setDefault(true);
    QPushButton *cancel = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("BtnCancel"));
    return buttons;
}

} // namespace

int chooseKey(const std::vector<std::string> &keyPaths)
{
    QDialog dialog(QApplication::activeWindow());
    dialog.setObjectName(QStringLiteral("AvCmKeyDialog"));
    dialog.setWindowTitle(QStringLiteral("Выбор личного ключа"));
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Личные ключи:"), &dialog));
    auto *list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("KeyList"));
    for (const std::string &path : keyPaths)
        list->addItem(keyName(path));
    // With row 0 preselected, OK picks the first file without a click; with an empty keyPaths the
    // current row stays -1, so accepting returns -1 just like a cancel.
    list->setCurrentRow(0);
    layout->addWidget(list);
    QDialogButtonBox *buttons = okCancel(&dialog, QStringLiteral("Выбрать"));
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    if (dialog.exec() != QDialog::Accepted)
        return -1;
    // Items were added in keyPaths order, so the row is the index into keyPaths.
    return list->currentRow();
}

AVCM_RESULT askPassword(const std::string &keyPath, const std::function<AVCM_RESULT(std::string &password)> &tryPassword)
{
    QDialog dialog(QApplication::activeWindow());
    dialog.setObjectName(QStringLiteral("AvCmPasswordDialog"));
    dialog.setWindowTitle(QStringLiteral("Пароль личного ключа"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *keyLabel = new QLabel(QStringLiteral("Ключ: ") + keyName(keyPath), &dialog);
    keyLabel->setObjectName(QStringLiteral("LblKey"));
    layout->addWidget(keyLabel);
    layout->addWidget(new QLabel(QStringLiteral("Пароль:"), &dialog));
    auto *edit = new QLineEdit(&dialog);
    edit->setObjectName(QStringLiteral("EdPassword"));
    edit->setEchoMode(QLineEdit::Password);
    layout->addWidget(edit);
    auto *error = new QLabel(&dialog);
    error->setObjectName(QStringLiteral("LblError"));
    error->setStyleSheet(QStringLiteral("color: #c00000"));
    error->hide();
    layout->addWidget(error);
    QDialogButtonBox *buttons = okCancel(&dialog, QStringLiteral("ОК"));
    layout->addWidget(buttons);

    // Stays AVCM_E_CANCELLED when the dialog is rejected or closed before any attempt ends it.
    AVCM_RESULT result = AVCM_E_CANCELLED;
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // The lambda captures locals by reference; that holds because it can only run inside
    // dialog.exec() below, while they are alive.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        std::string password = edit->text().toStdString();
        const AVCM_RESULT r = tryPassword(password);
        wipe(password);
        // A wrong password keeps the dialog open, empties the field and shows the error, so the
        // user can retry any number of times.
        if (r == AVCM_E_PASSWORD) {
            edit->clear();
            error->setText(QStringLiteral("Неверный пароль. Повторите ввод."));
            error->show();
            edit->setFocus();
            return;
        }
        result = r;
        // Any other code, success or failure, closes the dialog and becomes the result as it is.
        dialog.done(r == 0 ? QDialog::Accepted : QDialog::Rejected);
    });
    edit->setFocus();
    dialog.exec();
    // Empties the line edit once the loop ends, so the last entry does not stay in the widget.
    edit->clear();
    return result;
}

} // namespace avcm
