/*
 * Builds the about dialog. It shows a bold product title, the caller's version text after "Версия
 * ", a short description of the program and an ОК button that accepts the dialog. Each label and
 * the button carry object names, so they can be found by name.
 */
#include "app/AboutBox.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velaris::gui {

TAboutBox::TAboutBox(const QString &version, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("О программе"));
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("<b>Веларис</b>"), this);
    title->setObjectName(QStringLiteral("ProductName"));
    auto *ver = new QLabel(QStringLiteral("Версия ") + version, this);
    ver->setObjectName(QStringLiteral("Version"));
    auto *text = new QLabel(QStringLiteral("Рабочее место инспектора: приём, проверка и решения по заявлениям\n"
                                           "о ввозе товаров и уплате косвенных налогов (ЕАЭС)."),
                            this);
    layout->addWidget(title);
    layout->addWidget(ver);
    layout->addWidget(text);
    auto *ok = new QPushButton(QStringLiteral("ОК"), this);
    ok->setObjectName(QStringLiteral("OKButton"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignRight);
}

} // namespace velaris::gui
