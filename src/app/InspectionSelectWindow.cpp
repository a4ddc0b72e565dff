/*
 * Lets a user who belongs to several inspections pick one. The caller passes the codes, and
 * optionally the inspections table to turn them into display texts. The dialog starts with nothing
 * chosen and refuses to close with Принять until a row is picked. chosenCode then turns the chosen
 * text back into a three-character code.
 */
#include "app/InspectionSelectWindow.h"

#include "common/Messenger.h"
#include "document/MemTable.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velaris::gui {

TfrmUserLoginInspectionSelect::TfrmUserLoginInspectionSelect(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmUserLoginInspectionSelect"));
    setWindowTitle(QStringLiteral("Инспекции пользователя"));
    // The window stays above other windows.
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Выберите инспекцию:"), this));
    m_list = new QComboBox(this);
    m_list->setObjectName(QStringLiteral("CbInspections"));
    m_list->setEditable(false);
    m_list->setMinimumWidth(380);
    layout->addWidget(m_list);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *ok = new QPushButton(QStringLiteral("Принять"), this);
    ok->setObjectName(QStringLiteral("BtnOk"));
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("BtnCancel"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &TfrmUserLoginInspectionSelect::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmUserLoginInspectionSelect::setInspections(const QStringList &codes, const TMemTable *inspections)
{
    m_list->clear();
    for (const QString &code : codes) {
        QString text = code;
        if (inspections) {
            const int codeField = inspections->FieldIndex(QStringLiteral("code"));
            const int locate = inspections->FieldIndex(QStringLiteral("locate"));
            // The lookup needs both the code and locate fields; without the table, either field,
            // or a matching row, the code itself is shown.
            for (int r = 0; codeField >= 0 && locate >= 0 && r < inspections->StoredCount(); ++r) {
                // Both sides are trimmed before comparing.
                if (inspections->Cell(r, codeField).trimmed() == code.trimmed()) {
                    text = inspections->Cell(r, locate);
                    break;
                }
            }
        }
        m_list->addItem(text);
    }
    // With index -1 the user must choose a row, or accept refuses.
    m_list->setCurrentIndex(-1); // nothing chosen at first
}

QString TfrmUserLoginInspectionSelect::codeOfText(const QString &text)
{
    // "1 - ..." gives "001". Any other text gives its first three characters, so "101 - ..." gives
    // "101", and an empty text gives an empty code.
    if (text.startsWith(QLatin1String("1 -")))
        return QStringLiteral("001");
    return text.left(3);
}

QString TfrmUserLoginInspectionSelect::chosenCode() const { return codeOfText(m_list->currentText()); }

void TfrmUserLoginInspectionSelect::accept()
{
    // With no row chosen the dialog warns and stays open instead of accepting.
    if (m_list->currentIndex() < 0) {
        ShowMsg(QStringLiteral("Инспекция не выбрана."), TMsgKind::Warning);
        return;
    }
    QDialog::accept();
}

} // namespace velaris::gui
