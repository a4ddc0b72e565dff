/*
 * Implements the classifier field on top of a pick edit. Every look-up asks PopupDataSource for
 * the table anew. A found row is first made the table's current record with MoveTo, then copied
 * into m_listData as name=value lines (chooseCurrent), and its locate column is shown (showText).
 * setListData emits listDataChanged on any change, but valueChanged only when the ReturnFieldName
 * line differs. Keys are filtered on press (case, MaxLength, whether the text still begins some
 * row) and acted on at release, where searching and Up/Down stepping run; enterField and
 * leaveField bracket the focus.
 */
#include "controls/ClassifierEdit.h"

#include "controls/ClassifierLookup.h"
#include "controls/ClassifierPopup.h"
#include "document/LList.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QStyle>
#include <QTableView>

#include <algorithm>

namespace velaris::gui {

namespace {

// Equal to the QLineEdit default maximum, so the widget's own limit never cuts a row's text.
constexpr int kNoLimit = 32767;

// The first row (view order) whose column begins with the text; -1 when none.
int findPrefix(const TMemTable &table, int field, const QString &text, Qt::CaseSensitivity cs)
{
    // Rows are scanned one by one in view order. An empty text matches row 0, because every string
    // starts with an empty one.
    if (field < 0 || !table.Active())
        return -1;
    const int rows = table.RecordCount();
    for (int r = 0; r < rows; ++r)
        if (table.CellByView(r, field).startsWith(text, cs))
            return r;
    return -1;
}

// A cell equal to a looked-up value: numbers as numbers (an empty value finds
// an empty cell), everything else as text without regard to letter case.
bool sameValue(const TFieldDef &def, const QString &cell, const QString &value)
{
    // For a numeric column " 1.50" and "1.5" match, because both are trimmed and parsed. If either
    // side fails to parse, the check falls back to a case-insensitive comparison of the untrimmed
    // texts.
    if (def.isNumeric()) {
        if (cell.trimmed().isEmpty() || value.trimmed().isEmpty())
            return cell.trimmed().isEmpty() && value.trimmed().isEmpty();
        bool okCell = false, okValue = false;
        const double a = cell.trimmed().toDouble(&okCell);
        const double b = value.trimmed().toDouble(&okValue);
        if (okCell && okValue)
            return a == b;
    }
    return cell.compare(value, Qt::CaseInsensitive) == 0;
}

Qt::KeyboardModifiers plainModifiers(const QKeyEvent *event)
{
    // The keypad flag is dropped so that Enter and the arrows on the numeric keypad pass the exact
    // modifier checks like their main-keyboard forms.
    return event->modifiers() & ~Qt::KeypadModifier;
}

} // namespace

TClSlMtEdit::TClSlMtEdit(QWidget *parent) : TCustomPickEdit(parent)
{
    // m_classifierSource is read at each call, so setClassifierSource may come after construction.
    OnGetPopupDataSource = [this](QObject *sender, TLStrItem *&source) {
        GetPopupDataSource(m_classifierSource, sender, source);
    };
    QLineEdit::setMaxLength(kNoLimit);
    // The field is left when another control of its window takes the focus,
    // also straight from the field's list. Our list taking the focus, or
    // another window becoming active, is no leaving.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // now is null when the whole application loses the focus, and that is not treated as
        // leaving.
        if (m_entered && now && now != this && now->window() == window())
            leaveField();
    });
}

TClSlMtEdit::~TClSlMtEdit()
{
    // The list is hidden only when it is showing this field, so a list serving another field stays
    // open.
    if (TSlPopMtForm *list = TSlPopMtForm::existing(); list && list->shownFor(this))
        list->hide();
}

void TClSlMtEdit::setCharcase(TEditCharCase c)
{
    m_charcase = c;
    // Switching to upper or lower case rewrites the existing text at once and keeps the caret
    // index; switching back to normal leaves the text as it is.
    if (c != ecNormal && !text().isEmpty()) {
        const int pos = cursorPosition();
        setText(applyCase(text()));
        setCursorPosition(pos);
    }
}

void TClSlMtEdit::setMaxLength(int length)
{
    // The limit is on what the user types or pastes; a row's display text is
    // always shown whole, so the line edit's own limit stays off.
    m_maxLength = qMax(0, length);
}

int TClSlMtEdit::roomLeft() const
{
    if (m_maxLength <= 0)
        return kNoLimit;
    // Selected text counts as free room because typing replaces it: with a limit of 10 and a text
    // of 8 with 3 selected, 5 characters are left.
    return qMax(0, m_maxLength - int(text().size()) + int(selectedText().size()));
}

QString TClSlMtEdit::applyCase(const QString &text) const
{
    switch (m_charcase) {
    case ecUpperCase:
        return text.toUpper();
    case ecLowerCase:
        return text.toLower();
    default:
        return text;
    }
}

int TClSlMtEdit::caretPos() const
{
    return hasSelectedText() ? selectionStart() : cursorPosition();
}

TLStrItem *TClSlMtEdit::PopupDataSource()
{
    TLStrItem *source = nullptr;
    if (OnGetPopupDataSource)
        OnGetPopupDataSource(this, source);
    return source;
}

QStringList TClSlMtEdit::RowData(const TMemTable &table)
{
    QStringList lines;
    // No current record gives an empty list, which clears the choice.
    if (table.RecNo() < 0)
        return lines;
    lines.reserve(table.FieldCount());
    for (int f = 0; f < table.FieldCount(); ++f)
        lines << table.Fields().at(f).name + u'=' + table.Value(f);
    return lines;
}

QString TClSlMtEdit::Value() const
{
    const QString returnName = m_returnFieldName.trimmed();
    // The first matching line wins; lines without '=' are skipped.
    for (const QString &line : m_listData) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        if (line.left(eq).trimmed().compare(returnName, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1).trimmed();
    }
    return {};
}

void TClSlMtEdit::setListData(const QStringList &data)
{
    // Equal data returns at once, so re-choosing the same row fires no signal. Value is read
    // before and after the change, so valueChanged fires only when the returned code really
    // differs.
    if (data == m_listData)
        return;
    const QString before = Value();
    m_listData = data;
    Q_EMIT listDataChanged();
    if (const QString after = Value(); after != before)
        Q_EMIT valueChanged(after);
}

void TClSlMtEdit::chooseCurrent(const TMemTable &table)
{
    setListData(RowData(table));
}

QString TClSlMtEdit::displayText(const TMemTable &table) const
{
    // An unknown locate column shows empty text.
    const int f = table.FieldIndex(m_locateFieldName);
    return f >= 0 ? table.Value(f) : QString();
}

void TClSlMtEdit::showText(const QString &text)
{
    setText(applyCase(text));
}

void TClSlMtEdit::setValue(const QString &value)
{
    TLStrItem *source = PopupDataSource();
    // Without a table nothing is chosen: the old row must not survive as the value.
    if (!source || !source->MemTable().Active()) {
        setListData({});
        showText({});
        return;
    }
    TMemTable &table = source->MemTable();
    const int field = table.FieldIndex(m_returnFieldName.trimmed());
    // The scan stops at the first row whose return column matches. An unknown return column leaves
    // found at -1, which clears the field.
    int found = -1;
    if (field >= 0) {
        const TFieldDef &def = table.Fields().at(field);
        const int rows = table.RecordCount();
        for (int r = 0; r < rows && found < 0; ++r)
            if (sameValue(def, table.CellByView(r, field), value))
                found = r;
    }
    // If MoveTo fails, the field is cleared as if nothing matched.
    if (found >= 0 && table.MoveTo(found)) {
        chooseCurrent(table);
        showText(displayText(table));
    } else {
        setListData({});
        showText({});
    }
}

void TClSlMtEdit::PickRow(int viewRow)
{
    TLStrItem *source = PopupDataSource();
    // With no table, or a row that cannot be reached, the field is left unchanged.
    if (!source || !source->MemTable().MoveTo(viewRow))
        return;
    chooseCurrent(source->MemTable());
    showText(displayText(source->MemTable()));
}

void TClSlMtEdit::SearchText()
{
    // An empty LocateFieldName turns searching off entirely.
    if (m_locateFieldName.isEmpty())
        return;
    TLStrItem *source = PopupDataSource();
    if (!source)
        return;
    TMemTable &table = source->MemTable();
    const int field = table.FieldIndex(m_locateFieldName);
    const QString current = text();

    // Completion runs only with the caret inside non-empty text and nothing selected. After
    // stepRow leaves a selection, control falls through to the whole-text lookup below.
    if (table.Active() && !current.isEmpty() && !hasSelectedText()) {
        const int pos = cursorPosition();
        const QString prefix = current.left(pos);
        // With the caret at the start there is no prefix to complete; the whole
        // text is looked up below instead of jumping to the table's first row.
        if (!prefix.isEmpty()) {
            // Example: text "abc" with the caret at 2 looks up "ab" without regard to case. The
            // matching row's display text replaces the field, and the caret returns to 2.
            const int row = findPrefix(table, field, prefix, Qt::CaseInsensitive);
            if (row >= 0 && table.MoveTo(row)) {
                Q_EMIT OnLocatePartialKey(source);
                chooseCurrent(table);
                showText(displayText(table));
                setCursorPosition(qMin(pos, int(text().size())));
            } else if (m_newValues) {
                setListData({});
                showText(current.left(pos));
                setCursorPosition(pos);
            } else {
                // Without NewValues, the last character before the caret is taken back: for "abx"
                // with no matching row, the field shows "ab" and the caret moves to 2.
                setListData({});
                showText(prefix.left(prefix.size() - 1));
                setCursorPosition(pos - 1);
            }
            return;
        }
    }

    // Reached with the caret at the start, with a selection, with an inactive table or with empty
    // text; an inactive table finds no row and clears the choice.
    if (current.isEmpty()) {
        setListData({});
        return;
    }
    // Here the whole text must begin the row's text with the same letter case, unlike the
    // completion above, and the shown text is not replaced.
    const int row = findPrefix(table, field, current, Qt::CaseSensitive);
    if (row >= 0 && table.MoveTo(row)) {
        Q_EMIT OnLocatePartialKey(source);
        chooseCurrent(table);
    } else {
        setListData({});
    }
}

bool TClSlMtEdit::acceptsTyped(const QString &typed)
{
    TLStrItem *source = PopupDataSource();
    if (!source)
        return false;
    const TMemTable &table = source->MemTable();
    // The probe is what the prefix would become: the text up to the selection start or caret, plus
    // the new characters. Text after the caret is ignored.
    const QString probe = text().left(caretPos()) + typed;
    return findPrefix(table, table.FieldIndex(m_locateFieldName), probe, Qt::CaseSensitive) >= 0;
}

void TClSlMtEdit::stepRow(int delta)
{
    TLStrItem *source = PopupDataSource();
    if (!source)
        return;
    TMemTable &table = source->MemTable();
    const int rows = table.RecordCount();
    if (rows == 0)
        return;
    // With no current record the step starts from row 0, so Down lands on row 1. The target is
    // clamped, so Up on row 0 stays there.
    const int from = table.RecNo() < 0 ? 0 : table.RecNo();
    table.MoveTo(qBound(0, from + delta, rows - 1));
    const int pos = caretPos();
    chooseCurrent(table);
    showText(displayText(table));
    const int length = int(text().size());
    // A negative selection length selects backwards from the end: with length 10 and caret 3,
    // characters 3 to 10 are selected and the cursor stays at 3.
    const int caret = qMin(pos, length);
    // The caret stays where it was and the rest of the text is selected.
    setSelection(length, caret - length);
}

void TClSlMtEdit::DropDown()
{
    // Focus and entering come first, so the shared list is attached to this field before it opens.
    if (!hasFocus())
        setFocus(Qt::OtherFocusReason);
    if (!m_entered)
        enterField();
    TSlPopMtForm *list = TSlPopMtForm::instance();
    // A repeated request while the list already serves this field does nothing; a list shown for
    // another field is closed and attached here.
    if (list->shownFor(this))
        return;
    if (list->isVisible())
        list->close();
    list->attach(this);
    TLStrItem *source = PopupDataSource();
    // Without an active table the list is attached but not opened. SearchText runs first so that
    // the table's current record matches the text when the list appears.
    if (source && source->MemTable().Active()) {
        SearchText();
        list->open();
    }
}

TPickButton *TClSlMtEdit::addListButton()
{
    TPickButton *button = addButton(style()->standardIcon(QStyle::SP_ArrowDown), EdShowCl, QStringLiteral("BtnList"));
    button->setToolTip(QStringLiteral("Выбрать из справочника (Alt+Вниз)"));
    return button;
}

void TClSlMtEdit::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = plainModifiers(event);
    // Alt+Down and Alt+Left act when released; nothing else may take them.
    if (mods == Qt::AltModifier && (event->key() == Qt::Key_Down || event->key() == Qt::Key_Left)) {
        event->accept();
        return;
    }
    // With a limit set, a paste is rebuilt by hand: line breaks are dropped, case is applied, and
    // the text is cut to roomLeft. A limit of 5 with 3 characters present inserts at most 2. The
    // prefix check below does not run for pastes.
    if (m_maxLength > 0 && event->matches(QKeySequence::Paste)) {
        QString clip = QGuiApplication::clipboard()->text();
        clip.remove(u'\r').remove(u'\n');
        insert(applyCase(clip.left(roomLeft())));
        event->accept();
        return;
    }
    const QString typed = event->text();
    // Ctrl and Meta combinations count as shortcuts, not typing, and go straight to the base
    // class.
    const bool printable = !typed.isEmpty() && !(mods & (Qt::ControlModifier | Qt::MetaModifier))
        && std::all_of(typed.cbegin(), typed.cend(), [](QChar c) { return c.isPrint(); });
    if (printable) {
        const QString cased = applyCase(typed);
        // Without NewValues, a character that would make the text the start of no row is
        // swallowed; input over the limit is swallowed in either mode.
        if ((!m_newValues && !acceptsTyped(cased)) || int(cased.size()) > roomLeft()) {
            event->accept();
            return;
        }
        if (cased != typed) {
            // When case conversion changes the character, a copy of the event carrying the
            // converted text goes to the base class, and its accepted state is copied back.
            QKeyEvent copy(event->type(), event->key(), event->modifiers(), cased, event->isAutoRepeat(),
                           ushort(event->count()));
            TCustomPickEdit::keyPressEvent(&copy);
            event->setAccepted(copy.isAccepted());
            return;
        }
    }
    TCustomPickEdit::keyPressEvent(event);
}

void TClSlMtEdit::keyReleaseEvent(QKeyEvent *event)
{
    TCustomPickEdit::keyReleaseEvent(event);
    // A held key acts once, when it is let go.
    if (event->isAutoRepeat())
        return;
    const int key = event->key();
    // Tab and Backtab only move the focus. Without a table, no released key does anything here.
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab || !PopupDataSource())
        return;
    TSlPopMtForm *list = TSlPopMtForm::existing();
    const Qt::KeyboardModifiers mods = plainModifiers(event);

    if (mods == Qt::NoModifier) {
        switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter closes this field's list; when none is open, it only removes the selection
            // that stepping left.
            if (list && list->shownFor(this))
                list->close();
            else
                deselect();
            break;
        case Qt::Key_Escape:
            if (list && list->shownFor(this))
                list->close();
            break;
        // These keys cause no search.
        case Qt::Key_Space:
        case Qt::Key_Left:
        case Qt::Key_Right:
            break;
        case Qt::Key_Up:
            stepRow(-1);
            break;
        case Qt::Key_Down:
            stepRow(1);
            break;
        default:
            // Any other key without modifiers, such as letters, digits or Backspace, searches when
            // it is released.
            SearchText();
            break;
        }
    } else if (mods == Qt::AltModifier) {
        if (key == Qt::Key_Left) {
            SearchText();
            event->accept();
        } else if (key == Qt::Key_Down) {
            // With the list already visible, Alt+Down moves the focus into its grid instead of
            // opening the list again.
            if (list && list->isVisible())
                list->GridCl()->setFocus(Qt::OtherFocusReason);
            else
                DropDown();
            event->accept();
        }
    } else if (mods == Qt::ShiftModifier) {
        SearchText();
    }
}

void TClSlMtEdit::focusInEvent(QFocusEvent *event)
{
    TCustomPickEdit::focusInEvent(event);
    // The m_entered check stops a returning focus from saving the focus palette over the one it
    // must restore.
    if (!m_entered)
        enterField();
}

void TClSlMtEdit::enterField()
{
    m_entered = true;
    TSlPopMtForm::instance()->attach(this);
    // The palette is saved before recolouring so that leaveField can restore it; only the Base
    // colour changes.
    m_savedPalette = palette();
    if (m_focusColor.isValid()) {
        QPalette focused = m_savedPalette;
        focused.setColor(QPalette::Base, m_focusColor);
        setPalette(focused);
    }
}

void TClSlMtEdit::leaveField()
{
    m_entered = false;
    if (TSlPopMtForm *list = TSlPopMtForm::existing(); list && list->shownFor(this))
        list->close();
    // The caret goes to 0 so that the start of a long text shows while the field is not being
    // edited.
    if (!text().isEmpty())
        setCursorPosition(0);
    // OnLocate fires on every leave, with a null pointer when there is no table.
    Q_EMIT OnLocate(PopupDataSource());
    if (m_focusColor.isValid())
        setPalette(m_savedPalette);
}

} // namespace velaris::gui
