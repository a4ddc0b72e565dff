/*
 * Filters keys for input controls. installKeyFilter attaches a TKeyFilter as a child of the
 * control. Its eventFilter turns each printable key press into a character, asks the rule for its
 * kind whether the character is allowed, and swallows the press when it is not. Backspace and Tab
 * reach the rules as kBackspace and kTab.
 */
#include "controls/KeyFilters.h"

#include "common/InputRules.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace velaris::gui {

bool KeyFilterNumber(QWidget *control, QChar key)
{
    if (auto *edit = qobject_cast<QLineEdit *>(control)) {
        // A selection is replaced by the key, so judge the text without it.
        QString text = edit->text();
        qsizetype caret = edit->cursorPosition();
        if (edit->hasSelectedText()) {
            caret = edit->selectionStart();
            // Example: text "123" with "2" selected gives text "13" and caret 1.
            text.remove(caret, edit->selectedText().size());
        }
        return NumberKeyAllowed(key, true, text, caret);
    }
    // Controls other than line edits are judged on the key alone.
    return NumberKeyAllowed(key, false, {}, 0);
}

bool KeyFilterDate(QWidget *, QChar key) { return DateKeyAllowed(key); }

bool KeyFilterDigits(QWidget *, QChar key) { return DigitsKeyAllowed(key); }

void installKeyFilter(QWidget *control, TKeyFilterKind kind)
{
    // The filter is parented to the control, so it is deleted along with it.
    control->installEventFilter(new TKeyFilter(kind, control));
}

bool TKeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // Editing and moving keys are not characters: they pass.
    if (key->text().isEmpty() || key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
        return false;
    QChar ch = key->text().at(0);
    if (key->key() == Qt::Key_Backspace)
        ch = QChar(kBackspace);
    else if (key->key() == Qt::Key_Tab)
        ch = QChar(kTab);
    else if (!ch.isPrint())
        return false; // Enter, Escape: the window handles them
    auto *control = qobject_cast<QWidget *>(watched);
    bool allowed = true;
    switch (m_kind) {
    case TKeyFilterKind::Number: allowed = KeyFilterNumber(control, ch); break;
    case TKeyFilterKind::Date: allowed = KeyFilterDate(control, ch); break;
    case TKeyFilterKind::Digits: allowed = KeyFilterDigits(control, ch); break;
    }
    // Returning true swallows the key press.
    return !allowed;
}

} // namespace velaris::gui
