#pragma once
// TFrmAddPaydoc ("Прикрепление платежа"): the sum of a payment to link to a
// declaration, or the new sum of a link (ChangeMode), with the write-off
// reason of a penalty payment.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace velaris::gui {

class TFrmAddPaydoc : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmAddPaydoc(QWidget *parent = nullptr);

    double MaxSum = 0;        // the most a new link may take; the field starts with it
    bool ChangeMode = false;  // a link's new sum: no maximum
    double ResultSum = 0;

    // "Прикрепление платежа №" / "Изменение суммы платежа №" + the number.
    void SetCaptionText(const QString &text);
    void SetCurrency(const QString &currency);
    QString Currency() const;
    // The reason memo and its label; readOnly with the link's own reason.
    void ShowReason(bool shown, const QString &text = {}, bool readOnly = false);
    QString Reason() const;
    // The text the sum field starts with (MaxSum when not given).
    void SetStartText(const QString &text) { m_startText = text; }

    // "Прикрепить": the checks, then OK.
    void AttachClicked();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *m_caption, *m_currency, *m_reasonLabel;
    QLineEdit *m_sum;
    QPlainTextEdit *m_reason;
    QString m_startText;
};

// The sum field's key rule: whether a typed character may go into the text
// at the caret (digits, a point that keeps a number, at most two decimals).
bool SumKeyAllowed(const QString &text, int caret, QChar key);

} // namespace velaris::gui
