/*
 * A dialog for entering the sum of a payment to link, or a link's new sum, with an optional reason
 * memo. The constructor builds the layout and hides the memo. showEvent then fills the sum field
 * and selects it. Every printable key typed into that field goes through eventFilter to
 * SumKeyAllowed. AttachClicked checks the sum and the reason, stores ResultSum and closes with OK.
 * The caller must set MaxSum, ChangeMode, the start text and the memo before showing the dialog,
 * because showEvent and AttachClicked read them.
 */
#include "payments/gui/AddPaydocWindow.h"

#include "common/Messenger.h"
#include "common/Numbers.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>

#include <cmath>

namespace velaris::gui {

bool SumKeyAllowed(const QString &text, int caret, QChar key)
{
    // Example: with text "12.34", point is 2 and two decimals follow it. A key at caret 5 is
    // refused, but at caret 1 a digit may still widen the whole part.
    const int point = int(text.indexOf(QLatin1Char('.')));
    // Two decimals typed and the caret behind the point: the sum is complete.
    if (point >= 0 && caret > point && text.size() - point - 1 >= 2)
        return false;
    if (key.isDigit())
        return true;
    if (key == QLatin1Char('.')) {
        // The point is tried in place: "1.2" with a second point fails, while ".5" passes because
        // both digit runs may be empty.
        static const QRegularExpression number(QStringLiteral("^\\d*\\.\\d*$"));
        const QString after = text.left(caret) + key + text.mid(caret);
        return number.match(after).hasMatch();
    }
    return false;
}

TFrmAddPaydoc::TFrmAddPaydoc(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmAddPaydoc"));
    setWindowTitle(QStringLiteral("Прикрепление платежа"));
    auto *grid = new QGridLayout(this);
    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("LbCaption"));
    grid->addWidget(m_caption, 0, 0, 1, 3);
    auto *sumLabel = new QLabel(QStringLiteral("Сумма:"), this);
    m_sum = new QLineEdit(this);
    m_sum->setObjectName(QStringLiteral("EdSum"));
    m_sum->installEventFilter(this);
    m_currency = new QLabel(this);
    m_currency->setObjectName(QStringLiteral("LbCurrency"));
    grid->addWidget(sumLabel, 1, 0);
    grid->addWidget(m_sum, 1, 1);
    grid->addWidget(m_currency, 1, 2);
    m_reasonLabel = new QLabel(QStringLiteral("Основание для списания:"), this);
    m_reasonLabel->setObjectName(QStringLiteral("LbReason"));
    m_reason = new QPlainTextEdit(this);
    m_reason->setObjectName(QStringLiteral("MemoReason"));
    grid->addWidget(m_reasonLabel, 2, 0, 1, 3);
    grid->addWidget(m_reason, 3, 0, 1, 3);
    auto *bar = new QHBoxLayout;
    auto *attach = new QPushButton(QStringLiteral("Прикрепить"), this);
    attach->setObjectName(QStringLiteral("BtnAttach"));
    attach->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("BtnCancel"));
    bar->addStretch(1);
    bar->addWidget(attach);
    bar->addWidget(cancel);
    grid->addLayout(bar, 4, 0, 1, 3);
    connect(attach, &QPushButton::clicked, this, &TFrmAddPaydoc::AttachClicked);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    ShowReason(false);
}

void TFrmAddPaydoc::SetCaptionText(const QString &text) { m_caption->setText(text); }
void TFrmAddPaydoc::SetCurrency(const QString &currency) { m_currency->setText(currency); }
QString TFrmAddPaydoc::Currency() const { return m_currency->text(); }
QString TFrmAddPaydoc::Reason() const { return m_reason->isVisible() || !m_reason->isHidden() ? m_reason->toPlainText() : QString(); }

void TFrmAddPaydoc::ShowReason(bool shown, const QString &text, bool readOnly)
{
    m_reason->setVisible(shown);
    m_reasonLabel->setVisible(shown);
    m_reason->setPlainText(text);
    m_reason->setReadOnly(readOnly);
    // Resizes the dialog so that it grows or shrinks with the memo and its label.
    adjustSize();
}

void TFrmAddPaydoc::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // This runs on every show, so the field is reset each time. Without a start text it shows
    // MaxSum as CentsPlain formats it.
    m_sum->setText(m_startText.isEmpty() ? CentsPlain(MaxSum) : m_startText);
    m_sum->setFocus();
    m_sum->selectAll();
}

bool TFrmAddPaydoc::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_sum && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const QString typed = key->text();
        // Only typed characters are filtered; moving the caret and Tab stay the field's.
        if (typed.size() == 1 && typed.at(0).isPrint()) {
            QString text = m_sum->text();
            int caret = m_sum->cursorPosition();
            // The selection is dropped before the check because the key replaces it. After
            // selectAll, typing "5" over "0.30" is judged against an empty text and is allowed.
            if (m_sum->hasSelectedText()) {
                text.remove(m_sum->selectionStart(), m_sum->selectedText().size());
                caret = m_sum->selectionStart();
            }
            if (!SumKeyAllowed(text, caret, typed.at(0)))
                return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFrmAddPaydoc::AttachClicked()
{
    QString text = m_sum->text().trimmed();
    if (text.endsWith(QLatin1String(".0")))
        text.chop(2);
    long double value = 0;
    // A text that fails to parse, zero, a negative value and NaN are all refused here.
    if (!ReadNumber(NormaliseNumber(text), &value) || !(value > 0)) {
        ShowMsg(QStringLiteral("Неверная сумма"), TMsgKind::Error);
        return;
    }
    // Compared in cents: a maximum shown as 0.30 is not exceeded by 0.30.
    if (!ChangeMode && std::llround(double(value) * 100) > std::llround(MaxSum * 100)) {
        ShowMsg(QStringLiteral("Превышена максимальная сумма"), TMsgKind::Error);
        return;
    }
    // The reason is required only while the memo is shown and editable. A link's own read-only
    // reason is not checked.
    if (!m_reason->isHidden() && !m_reason->isReadOnly() && m_reason->toPlainText().trimmed().isEmpty()) {
        ShowMsg(QStringLiteral("Введите основание для списания"), TMsgKind::Error);
        return;
    }
    // ResultSum is set only after every check has passed, so the caller should read it only when
    // the dialog was accepted.
    ResultSum = double(value);
    accept();
}

} // namespace velaris::gui
