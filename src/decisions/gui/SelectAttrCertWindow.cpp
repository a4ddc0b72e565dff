/*
 * Builds a modal combo-box dialog over attribute-certificate captions and returns the index
 * picked, in the captions' order. Nothing is preselected, so pressing Ok without a choice yields
 * -1, the same as closing the window. installAttrCertWindow hands SelectAttrCertWithWindow to
 * setAttrCertChooser as the chooser.
 */
#include "decisions/gui/SelectAttrCertWindow.h"

#include "decisions/DigSign.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace velaris {

TSelectAttrCrtForms::TSelectAttrCrtForms(const QStringList &captions, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TSelectAttrCrtForms"));
    setWindowTitle(QStringLiteral("Выбор аттрибутного сертификата"));
    auto *layout = new QVBoxLayout(this);
    m_combo = new QComboBox(this);
    m_combo->setObjectName(QStringLiteral("CrtCombo"));
    m_combo->setEditable(false);
    m_combo->addItems(captions);
    m_combo->setCurrentIndex(-1); // nothing preselected
    m_combo->setMinimumWidth(360);
    layout->addWidget(m_combo);
    auto *row = new QHBoxLayout;
    row->addStretch();
    m_ok = new QPushButton(QStringLiteral("Ok"), this);
    m_ok->setObjectName(QStringLiteral("BtnOk"));
    m_ok->setDefault(true);
    row->addWidget(m_ok);
    layout->addLayout(row);
    connect(m_ok, &QPushButton::clicked, this, [this] {
        // The index is read only on Ok. Any other way of closing leaves m_chosen at -1 and exec
        // not Accepted.
        m_chosen = m_combo->currentIndex();
        accept();
    });
}

int SelectAttrCertWithWindow(const QStringList &captions, QWidget *parent)
{
    // With no parent given, the active window becomes the parent so that the dialog sits over it.
    TSelectAttrCrtForms window(captions, parent ? parent : QApplication::activeWindow());
    if (window.exec() != QDialog::Accepted)
        return -1;
    return window.chosenIndex();
}

void installAttrCertWindow()
{
    setAttrCertChooser([](const QStringList &captions) { return SelectAttrCertWithWindow(captions); });
}

} // namespace velaris
