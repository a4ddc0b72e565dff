#pragma once
// The certificate data of a declaration's signature, as the service gives it.
#include <QDialog>

class QPlainTextEdit;

namespace velaris {

class TFrmViewCert : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmViewCert(const QString &info, QWidget *parent = nullptr);

private:
    QPlainTextEdit *m_text = nullptr;
};

// Shows the window modally over the text.
void ShowCertificateInfo(const QString &info, QWidget *parent = nullptr);

} // namespace velaris
