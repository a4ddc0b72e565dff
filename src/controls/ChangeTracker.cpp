/*
 * Turns a window's controls into one joined text and keeps a copy per window, so a later call can
 * tell whether anything differs. collect walks the widget tree depth-first in children() order and
 * appends each recognised control's content. It descends only into widgets it does not recognise,
 * and contentsOf is its entry point. ResetChanges stores the current text under the container's
 * objectName and HasChanges compares the current text against it, so a window must be reset before
 * it can report changes.
 */
#include "controls/ChangeTracker.h"

#include "common/Checksum.h"
#include "controls/RadioGroup.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace velaris::gui {

namespace {

// The first matching type wins and ends the descent, so widgets inside a recognised control are
// never visited; an Untracked widget is skipped together with its whole subtree. Values are
// appended with no separator, so edits holding "ab","c" and "a","bc" produce the same text.
void collect(QWidget *w, QString &out)
{
    for (QObject *child : w->children()) {
        auto *c = qobject_cast<QWidget *>(child);
        if (!c || c->property("Untracked").toBool())
            continue;
        if (auto *radio = qobject_cast<TRadioGroup *>(c)) {
            out += u'1' + QString::number(radio->itemIndex());
            continue;
        }
        if (auto *edit = qobject_cast<QLineEdit *>(c)) {
            out += edit->text();
            continue;
        }
        if (auto *text = qobject_cast<QTextEdit *>(c)) {
            out += text->toPlainText();
            continue;
        }
        if (auto *plain = qobject_cast<QPlainTextEdit *>(c)) {
            out += plain->toPlainText();
            continue;
        }
        if (auto *combo = qobject_cast<QComboBox *>(c)) {
            out += combo->currentText();
            continue;
        }
        if (auto *spin = qobject_cast<QAbstractSpinBox *>(c)) {
            out += spin->text();
            continue;
        }
        if (auto *button = qobject_cast<QAbstractButton *>(c)) {
            // A button that is not checkable adds nothing, but it still stops the descent.
            if (button->isCheckable())
                out += button->isChecked() ? u'1' : u'0';
            continue;
        }
        if (auto *view = qobject_cast<QAbstractItemView *>(c)) {
            if (const QAbstractItemModel *model = view->model()) {
                // Only top-level rows are read, because index() is called with no parent.
                for (int r = 0; r < model->rowCount(); ++r)
                    for (int col = 0; col < model->columnCount(); ++col)
                        out += model->index(r, col).data(Qt::DisplayRole).toString();
            }
            continue;
        }
        collect(c, out);
    }
}

} // namespace

QString TChangeObject::contentsOf(QWidget *container)
{
    QString out;
    if (container)
        collect(container, out);
    return out;
}

QString TChangeObject::fingerprint(QWidget *container) const
{
    // Without a checksum object the result is "0" whatever the contents.
    return QString::number(m_crc ? m_crc->Checksum(contentsOf(container)) : 0u);
}

void TChangeObject::ResetChanges(QWidget *container)
{
    // insert replaces any earlier snapshot with the same objectName, so windows that share a name
    // share one slot.
    m_kept.insert(container->objectName(), contentsOf(container));
}

bool TChangeObject::HasChanges(QWidget *container) const
{
    const auto it = m_kept.constFind(container->objectName());
    // A window that was never reset reports no changes.
    if (it == m_kept.constEnd())
        return false;
    return *it != contentsOf(container);
}

} // namespace velaris::gui
