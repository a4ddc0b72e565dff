/*
 * Provides the two-list dialogs for picking grid columns. TFrmTwoLists keeps a left list of
 * available fields and a right list of chosen ones; each item holds its field name in
 * Qt::UserRole, and buttons, double clicks and drag and drop move items between and within the
 * lists. TFrmSelCols fills the lists from the store's shown and hidden columns, lets the grid and
 * header fonts be picked, and on save writes the right list's fields and both fonts back to the
 * store and saves it. TFrmSelSortCols puts the current sort fields on the right in their order and
 * the other columns on the left, and result() reads back the fields and direction. Subclasses add
 * their controls to extrasArea() and buttonArea() and call updateButtons() once their lists are
 * filled.
 */
#include "grid/SelColsWindow.h"

#include "common/Messenger.h"
#include "grid/GridView.h"

#include <QFontDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velaris::gui {

namespace {

// Several items can be selected, and a drop moves rather than copies, so a dragged item never ends
// up in both lists.
QListWidget *makeList(const QString &name, QWidget *parent)
{
    auto *list = new QListWidget(parent);
    list->setObjectName(name);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Items are dragged between the lists and within one.
    list->setDragDropMode(QAbstractItemView::DragDrop);
    list->setDefaultDropAction(Qt::MoveAction);
    list->setDragEnabled(true);
    list->setAcceptDrops(true);
    list->setMinimumSize(220, 260);
    return list;
}

QPushButton *makeButton(const QString &name, const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

} // namespace

// ---------------------------------------------------------------- two lists

TFrmTwoLists::TFrmTwoLists(const QString &leftTitle, const QString &rightTitle, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Установка полей таблицы"));
    auto *grid = new QGridLayout(this);
    auto *leftLabel = new QLabel(leftTitle, this);
    auto *rightLabel = new QLabel(rightTitle, this);
    m_left = makeList(QStringLiteral("LstAll"), this);
    m_right = makeList(QStringLiteral("LstVisible"), this);
    // The buddy makes a label's mnemonic move focus to its list.
    leftLabel->setBuddy(m_left);
    rightLabel->setBuddy(m_right);

    auto *middle = new QWidget(this);
    auto *mid = new QVBoxLayout(middle);
    m_add = makeButton(QStringLiteral("BtnAdd"), QStringLiteral("Добавить выделенное поле"), middle);
    m_addAll = makeButton(QStringLiteral("BtnAddAll"), QStringLiteral("Добавить все поля"), middle);
    m_remove = makeButton(QStringLiteral("BtnRemove"), QStringLiteral("Удалить выделенное поле "), middle);
    m_removeAll = makeButton(QStringLiteral("BtnRemoveAll"), QStringLiteral("Удалить все поля"), middle);
    m_up = makeButton(QStringLiteral("BtnUp"), QStringLiteral("Переместить на одну ▲"), middle);
    m_down = makeButton(QStringLiteral("BtnDown"), QStringLiteral("Переместить на одну ▼"), middle);
    m_up->setToolTip(QStringLiteral("Переместить на одну позицию вверх"));
    m_down->setToolTip(QStringLiteral("Переместить на одну позицию вниз"));
    mid->addStretch();
    for (QPushButton *b : {m_add, m_addAll, m_remove, m_removeAll, m_up, m_down})
        mid->addWidget(b);
    // An empty, margin-free column under the move buttons where subclasses put their own controls
    // (font buttons, sort direction).
    m_extras = new QWidget(middle);
    new QVBoxLayout(m_extras);
    m_extras->layout()->setContentsMargins(0, 0, 0, 0);
    mid->addWidget(m_extras);
    mid->addStretch();

    // The leading stretch pushes the buttons that subclasses add later to the right edge.
    m_buttons = new QWidget(this);
    auto *bottom = new QHBoxLayout(m_buttons);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addStretch();

    // Titles sit above columns 0 and 2, the move buttons between the lists in column 1, and the
    // button row spans all three columns.
    grid->addWidget(leftLabel, 0, 0);
    grid->addWidget(rightLabel, 0, 2);
    grid->addWidget(m_left, 1, 0);
    grid->addWidget(middle, 1, 1);
    grid->addWidget(m_right, 1, 2);
    grid->addWidget(m_buttons, 2, 0, 1, 3);

    connect(m_add, &QPushButton::clicked, this, [this] { moveSelected(m_left, m_right); });
    connect(m_addAll, &QPushButton::clicked, this, [this] { moveAll(m_left, m_right); });
    connect(m_remove, &QPushButton::clicked, this, [this] { moveSelected(m_right, m_left); });
    connect(m_removeAll, &QPushButton::clicked, this, [this] { moveAll(m_right, m_left); });
    // Up and Down only ever act on the right list.
    connect(m_up, &QPushButton::clicked, this, [this] { moveCurrent(-1); });
    connect(m_down, &QPushButton::clicked, this, [this] { moveCurrent(1); });
    for (QListWidget *list : {m_left, m_right}) {
        connect(list, &QListWidget::itemSelectionChanged, this, &TFrmTwoLists::updateButtons);
        // Drops change the lists without a selection change.
        connect(list->model(), &QAbstractItemModel::rowsInserted, this, &TFrmTwoLists::updateButtons);
        connect(list->model(), &QAbstractItemModel::rowsRemoved, this, &TFrmTwoLists::updateButtons);
    }
    // A double click moves every selected item of that list, not only the one clicked.
    connect(m_left, &QListWidget::itemDoubleClicked, this, [this] { moveSelected(m_left, m_right); });
    connect(m_right, &QListWidget::itemDoubleClicked, this, [this] { moveSelected(m_right, m_left); });
}

// The title is what the list shows; rightFields reads back the field name kept in Qt::UserRole,
// which the tooltip also shows.
QListWidgetItem *TFrmTwoLists::makeItem(const QString &title, const QString &field)
{
    auto *item = new QListWidgetItem(title);
    item->setData(Qt::UserRole, field);
    item->setToolTip(field);
    return item;
}

// Field names in the right list's top-to-bottom order, which is the order saved or sorted by.
QStringList TFrmTwoLists::rightFields() const
{
    QStringList out;
    for (int i = 0; i < m_right->count(); ++i)
        out << m_right->item(i)->data(Qt::UserRole).toString();
    return out;
}

void TFrmTwoLists::updateButtons()
{
    m_add->setEnabled(!m_left->selectedItems().isEmpty());
    m_addAll->setEnabled(m_left->count() > 0);
    m_remove->setEnabled(!m_right->selectedItems().isEmpty());
    m_removeAll->setEnabled(m_right->count() > 0);
    const QList<QListWidgetItem *> selected = m_right->selectedItems();
    // Up and Down need exactly one selected item on the right; e.g. with three items and row 2
    // selected, Up is on and Down off, since 2 is not below 2.
    const int row = selected.size() == 1 ? m_right->row(selected.first()) : -1;
    m_up->setEnabled(row > 0);
    m_down->setEnabled(row >= 0 && row < m_right->count() - 1);
}

void TFrmTwoLists::moveSelected(QListWidget *from, QListWidget *to)
{
    // In list order, not in the order they were picked.
    QList<QListWidgetItem *> items;
    for (int i = 0; i < from->count(); ++i)
        if (from->item(i)->isSelected())
            items << from->item(i);
    if (items.isEmpty())
        return;
    // Clearing the target first leaves only the moved items selected there, so they can be moved
    // back or reordered at once.
    to->clearSelection();
    for (QListWidgetItem *item : items) {
        // takeItem detaches the item without deleting it, so the same item can be handed to the
        // other list.
        from->takeItem(from->row(item));
        to->addItem(item);
        item->setSelected(true);
    }
    updateButtons();
}

void TFrmTwoLists::moveAll(QListWidget *from, QListWidget *to)
{
    // Always taking the first item keeps the source's order, appended after the target's existing
    // items.
    while (from->count() > 0)
        to->addItem(from->takeItem(0));
    updateButtons();
}

void TFrmTwoLists::moveCurrent(int delta)
{
    const QList<QListWidgetItem *> selected = m_right->selectedItems();
    if (selected.size() != 1)
        return;
    const int row = m_right->row(selected.first());
    const int target = row + delta;
    // Up on the first row or Down on the last does nothing.
    if (target < 0 || target >= m_right->count())
        return;
    QListWidgetItem *item = m_right->takeItem(row);
    m_right->insertItem(target, item);
    m_right->clearSelection();
    item->setSelected(true);
    // The moved item also becomes current, so keyboard navigation continues from it.
    m_right->setCurrentItem(item);
    updateButtons();
}

// ---------------------------------------------------------------- column chooser

TFrmSelCols::TFrmSelCols(TGridSettings &store, const QString &grid, QWidget *parent)
    : TFrmTwoLists(QStringLiteral("Все поля"), QStringLiteral("Видимые поля"), parent), m_store(store), m_grid(grid)
{
    setObjectName(QStringLiteral("FrmSelCols"));
    // Shown columns go right in their stored order, hidden ones left.
    const QList<TGridColumn> shown = store.ShownColumns(grid);
    for (const TGridColumn &c : shown)
        rightList()->addItem(makeItem(c.colName, c.fieldName));
    for (const TGridColumn &c : store.HiddenColumns(grid))
        leftList()->addItem(makeItem(c.colName, c.fieldName));
    // The first shown column's font texts stand for the whole grid's fonts; with no shown columns
    // the header font stays DefaultHeaderFont().
    m_headerFont = DefaultHeaderFont();
    if (!shown.isEmpty()) {
        TGridFont::fromText(shown.first().font, &m_font);
        TGridFont::fromText(shown.first().fontHeader, &m_headerFont);
    }

    auto *gridFont = makeButton(QStringLiteral("BtnGridFont"), QStringLiteral("Шрифт сетки"), extrasArea());
    auto *headerFont = makeButton(QStringLiteral("BtnHeaderFont"), QStringLiteral("Шрифт заголовка"), extrasArea());
    extrasArea()->layout()->addWidget(gridFont);
    extrasArea()->layout()->addWidget(headerFont);
    connect(gridFont, &QPushButton::clicked, this, [this] { pickFont(false); });
    connect(headerFont, &QPushButton::clicked, this, [this] { pickFont(true); });

    auto *saveButton = makeButton(QStringLiteral("BtnSave"), QStringLiteral("Сохранить"), buttonArea());
    auto *cancel = makeButton(QStringLiteral("BtnCancel"), QStringLiteral("Отмена"), buttonArea());
    buttonArea()->layout()->addWidget(saveButton);
    buttonArea()->layout()->addWidget(cancel);
    saveButton->setDefault(true);
    connect(saveButton, &QPushButton::clicked, this, &TFrmSelCols::save);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Needed here because the base constructor ran before the lists had items.
    updateButtons();
}

void TFrmSelCols::pickFont(bool header)
{
    TGridFont &target = header ? m_headerFont : m_font;
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, FontOfGridFont(target, font()), this,
                                              header ? QStringLiteral("Шрифт заголовка") : QStringLiteral("Шрифт сетки"));
    // Only a confirmed choice is kept; the stored colour is carried over, since the font dialog
    // picks no colour.
    if (ok)
        target = GridFontOf(chosen, target.color);
}

void TFrmSelCols::save()
{
    const QStringList fields = rightFields();
    // An empty right list is refused and the dialog stays open.
    if (fields.isEmpty()) {
        ShowMsg(QStringLiteral("Необходимо выбрать хотя бы видимое одно поле"), TMsgKind::Warning);
        return;
    }
    m_store.SetVisibleFields(m_grid, fields, m_font.toText(), m_headerFont.toText());
    QString error;
    // A failed save shows its error, yet the dialog still closes as accepted with the new fields
    // already set in the store.
    if (!m_store.Save(&error))
        ShowMsg(error, TMsgKind::Error);
    accept();
}

// ---------------------------------------------------------------- sort

TFrmSelSortCols::TFrmSelSortCols(const QList<QPair<QString, QString>> &columns, const TGridSort &current,
                                 QWidget *parent)
    : TFrmTwoLists(QStringLiteral("Все колонки"), QStringLiteral("Сортируемые колонки"), parent)
{
    setObjectName(QStringLiteral("FrmSelSortCols"));
    rightList()->setObjectName(QStringLiteral("LstSort"));
    // The sort's fields in its order on the right, the rest on the left.
    for (const QString &field : current.fields) {
        // Fields match without letter case and the right list takes the column's spelling; a sort
        // field with no column is dropped. E.g. sort ["date", "NUM"] with columns NUM, DATE, SUM
        // puts DATE, NUM on the right and SUM on the left.
        for (const auto &[f, title] : columns) {
            if (f.compare(field, Qt::CaseInsensitive) == 0) {
                rightList()->addItem(makeItem(title, f));
                break;
            }
        }
    }
    for (const auto &[f, title] : columns) {
        // Columns already in the sort are skipped so none appears in both lists.
        const bool sorted = std::any_of(current.fields.cbegin(), current.fields.cend(),
                                        [&](const QString &s) { return s.compare(f, Qt::CaseInsensitive) == 0; });
        if (!sorted)
            leftList()->addItem(makeItem(title, f));
    }
    m_asc = new QRadioButton(QStringLiteral("Сортировать по возрастанию"), extrasArea());
    m_asc->setObjectName(QStringLiteral("RbAsc"));
    m_desc = new QRadioButton(QStringLiteral("Сортировать по убыванию"), extrasArea());
    m_desc->setObjectName(QStringLiteral("RbDesc"));
    (current.ascending ? m_asc : m_desc)->setChecked(true);
    extrasArea()->layout()->addWidget(m_asc);
    extrasArea()->layout()->addWidget(m_desc);

    auto *ok = makeButton(QStringLiteral("BtnOk"), QStringLiteral("Ок"), buttonArea());
    auto *cancel = makeButton(QStringLiteral("BtnCancel"), QStringLiteral("Отмена"), buttonArea());
    buttonArea()->layout()->addWidget(ok);
    buttonArea()->layout()->addWidget(cancel);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    updateButtons();
}

TGridSort TFrmSelSortCols::result() const
{
    TGridSort s;
    // Fields come back in the right list's order and may be empty; the direction follows the
    // ascending radio button, the only one of the two that is read.
    s.fields = rightFields();
    s.ascending = m_asc->isChecked();
    return s;
}

} // namespace velaris::gui
