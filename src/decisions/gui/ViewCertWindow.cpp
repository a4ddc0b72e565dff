/*
 * Shows a certificate description as read-only text in a modal dialog with a single Close button.
 * ShowCertificateInfo builds the dialog on the stack over the given or the active window and
 * returns once it is closed.
 */
#include "decisions/gui/ViewCertWindow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velaris {

TFrmViewCert::TFrmViewCert(const QString &info, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmViewCert"));
    setWindowTitle(QStringLiteral("Данные сертификата"));
    auto *layout = new QVBoxLayout(this);
    // Read-only but selectable: the data is copied into letters and requests.
    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("MemoCert"));
    m_text->setReadOnly(true);
    m_text->setPlainText(info);
    m_text->setMinimumSize(480, 260);
    layout->addWidget(m_text);
    auto *row = new QHBoxLayout;
    row->addStretch();
    auto *close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("BtnClose"));
    close->setDefault(true);
    row->addWidget(close);
    layout->addLayout(row);
    // Close accepts the dialog, but ShowCertificateInfo ignores the result.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

void ShowCertificateInfo(const QString &info, QWidget *parent)
{
    // The dialog lives only for this call. With no parent, the active window is used.
    TFrmViewCert window(info, parent ? parent : QApplication::activeWindow());
    window.exec();
}

} // namespace velaris
