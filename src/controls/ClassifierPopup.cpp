/*
 * Keeps one borderless popup list for the whole program, which classifier fields borrow in turn.
 * attach binds the grid to the field's table model, chooses and sizes its columns, and places the
 * window. open shows the list on the table's current record, and picking a row hands that row to
 * the field before the window closes. While the list is open, the grid's current row and the
 * table's record move together through the selection model's currentRowChanged signal. The grid's
 * keys are filtered so that only Enter, Escape, vertical moves and Alt+Up act, and focus moving
 * elsewhere closes the window.
 */
#include "controls/ClassifierPopup.h"

#include "controls/ClassifierEdit.h"
#include "controls/ClassifierLookup.h"
#include "document/LList.h"
#include "document/TableModel.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>

#include <climits>

namespace velaris::gui {

namespace {

// QPointer becomes null when the popup is deleted, so instance() notices a destroyed popup and
// builds a new one.
QPointer<TSlPopMtForm> g_instance;

void freeInstance()
{
    // Runs when the application object is torn down; deleting a null pointer does nothing when the
    // popup is already gone.
    delete g_instance.data();
}

} // namespace

TSlPopMtForm *TSlPopMtForm::instance()
{
    // The post routine is added once only, even if the popup is destroyed and created again; at
    // the end it frees whichever popup then exists.
    static bool registered = false;
    if (!g_instance) {
        // Created without a parent, so only freeInstance or an explicit delete destroys it.
        g_instance = new TSlPopMtForm;
        if (!registered) {
            qAddPostRoutine(freeInstance);
            registered = true;
        }
    }
    return g_instance.data();
}

TSlPopMtForm *TSlPopMtForm::existing()
{
    return g_instance.data();
}

TSlPopMtForm::TSlPopMtForm(QWidget *parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("SlPopMtForm"));
    resize(kInitialWidth, kInitialHeight);

    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("GridCl"));
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setTabKeyNavigation(false);
    m_grid->horizontalHeader()->hide();
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_grid->verticalHeader()->hide();
    // Rows are one line of the grid's font high plus 4 pixels.
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 4);
    // The popup filters the grid's keys itself; see eventFilter.
    m_grid->installEventFilter(this);
    // One click on a row chooses it, as in any drop-down list.
    connect(m_grid, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        pickRow(index.row());
    });

    // The list closes whenever the focus goes somewhere else.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // now is null when the application loses focus altogether, and the list then stays open;
        // focus moving into the popup or its grid does not close it either.
        if (isVisible() && now && now != this && !isAncestorOf(now))
            close();
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_grid);
}

TLStrItem *TSlPopMtForm::dataSource() const
{
    // m_model clears itself when the table's model is destroyed, so a source whose model is gone
    // reads as nullptr.
    return m_model ? m_source : nullptr;
}

void TSlPopMtForm::attach(TClSlMtEdit *field)
{
    m_field = field;
    // A null field clears the grid's model and leaves the window where it was.
    bind(field ? field->PopupDataSource() : nullptr, field ? field->PopupColumns() : QStringList());
    if (field)
        place(field);
}

void TSlPopMtForm::bind(TLStrItem *source, const QStringList &popupColumns)
{
    TLTableModel *model = source ? source->DataSMt() : nullptr;
    m_source = source;
    // A null model always goes through here, so the grid is emptied even when it was already
    // unbound.
    if (m_model != model || !model) {
        QItemSelectionModel *old = m_grid->selectionModel();
        m_grid->setModel(model);
        // setModel gives the view a new selection model and leaves the old one, so it is deleted
        // here; the row signal is connected to the new one.
        delete old;
        m_model = model;
        if (model)
            connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                    [this](const QModelIndex &current) { gridRowChanged(current.row()); });
    }
    if (!model)
        return;

    const TMemTable &table = *model->table();
    const int count = model->columnCount();
    // Named columns are taken trimmed and in the given order, skipping unknown names and repeats;
    // for example names NAME, CODE, NAME giving indexes 2 and 0 produce the order [2, 0]. If names
    // are given but none match, every column ends up hidden.
    QList<int> order;
    for (const QString &name : popupColumns)
        if (const int c = table.FieldIndex(name.trimmed()); c >= 0 && !order.contains(c))
            order << c;
    if (popupColumns.isEmpty())
        for (int c = 0; c < count; ++c)
            order << c;
    // The action field is hidden even when it is listed.
    const int action = table.FieldIndex(kActionField);
    for (int c = 0; c < count; ++c)
        m_grid->setColumnHidden(c, c == action || !order.contains(c));
    QHeaderView *header = m_grid->horizontalHeader();
    // Moving each chosen column to visual position i lays them out left to right in order; logical
    // indexes stay the same.
    for (int i = 0; i < order.size(); ++i)
        header->moveSection(header->visualIndex(order.at(i)), i);
    sizeColumns();
}

void TSlPopMtForm::sizeColumns()
{
    if (!m_model)
        return;
    const TMemTable &table = *m_model->table();
    const QFontMetrics fm = m_grid->fontMetrics();
    const int rows = table.RecordCount();
    for (int c = 0; c < m_model->columnCount(); ++c) {
        if (m_grid->isColumnHidden(c))
            continue;
        int widest = 0;
        // Every record is measured, so the work grows with rows times shown columns; with no
        // records each column is just kColumnPadding, 20 pixels, wide.
        for (int r = 0; r < rows; ++r)
            widest = qMax(widest, fm.horizontalAdvance(table.CellByView(r, c)));
        m_grid->setColumnWidth(c, widest + kColumnPadding);
    }
}

void TSlPopMtForm::place(const TClSlMtEdit *field)
{
    const QPoint top = field->mapToGlobal(QPoint(0, 0));
    const int h = height();
    int y = top.y() + field->height();
    const QScreen *screen = field->screen();
    // Without a screen the bottom is unbounded and the list always opens below the field.
    const int screenBottom = screen ? screen->geometry().bottom() + 1 : INT_MAX;
    // Near the bottom of the screen the list opens above the field.
    if (y + h + 30 > screenBottom)
        y = top.y() - 3 - h;
    // The width follows the field; the height keeps whatever the window already has.
    setGeometry(top.x(), y, field->width(), h);
}

void TSlPopMtForm::open()
{
    // The grid stands on the row before it is shown: taking the focus without
    // a current row would put it on the first one.
    if (m_model) {
        const int row = m_model->table()->RecNo();
        // A negative RecNo means no current record, and the grid keeps whatever index it had.
        if (row >= 0) {
            // The column at visual position 0 is used so the index lands on the first shown
            // column, not on a hidden one.
            const QModelIndex index = m_model->index(row, m_grid->horizontalHeader()->logicalIndex(0));
            m_grid->setCurrentIndex(index);
            m_grid->scrollTo(index);
        }
    }
    // Clears the flag that mousePressEvent may have set when the list last closed, so outside
    // presses are replayed again.
    setAttribute(Qt::WA_NoMouseReplay, false);
    show();
    raise();
    m_grid->setFocus(Qt::PopupFocusReason);
}

void TSlPopMtForm::mousePressEvent(QMouseEvent *event)
{
    // A press outside closes the list and is then given to the widget under
    // it; on the field's own list button that would open the list again.
    if (m_field && !rect().contains(event->position().toPoint())) {
        const QPoint at = event->globalPosition().toPoint();
        for (TPickButton *button : m_field->ButtonsIn()) {
            // The press is kept from the widget under it only for a visible button whose click
            // handler is the plain function EdShowCl and which contains the press point.
            const auto *handler = button->onClick().target<void (*)(TPickButton *)>();
            if (handler && *handler == &EdShowCl && button->isVisible()
                && button->rect().contains(button->mapFromGlobal(at)))
                setAttribute(Qt::WA_NoMouseReplay);
        }
    }
    // The base handler is what closes a Qt::Popup window on a press outside it.
    QWidget::mousePressEvent(event);
}

void TSlPopMtForm::gridRowChanged(int row)
{
    // The grid stands on the table's current record, as the field does.
    if (m_model && row >= 0)
        m_model->table()->MoveTo(row);
}

void TSlPopMtForm::pickCurrent()
{
    // Without a current index the row is -1, and pickRow then only closes the list.
    pickRow(m_grid->currentIndex().row());
}

void TSlPopMtForm::pickRow(int row)
{
    if (m_field && m_model && row >= 0)
        m_field->PickRow(row);
    // The list closes even when no row was handed over.
    close();
}

void TSlPopMtForm::returnToField()
{
    // Copied before close() so that the focus can still go back afterwards; the QPointer is null
    // if the field has been destroyed.
    const QPointer<TClSlMtEdit> field = m_field;
    close();
    if (field)
        field->setFocus(Qt::OtherFocusReason);
}

bool TSlPopMtForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_grid || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    // The keypad flag is dropped so that keypad Enter and arrows act like the main ones.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (mods == Qt::NoModifier)
            pickCurrent();
        // Enter with a modifier is swallowed without picking anything.
        return true;
    case Qt::Key_Escape:
        if (mods == Qt::NoModifier)
            close();
        return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Down:
        // Plain Down and page moves go on to the grid; with any modifier they are swallowed. Left,
        // Right, Home and End fall to the default branch.
        return mods != Qt::NoModifier;
    case Qt::Key_Up:
        // Alt+Up closes the list and returns to the field; plain Up moves in the grid like Down.
        if (mods == Qt::AltModifier) {
            returnToField();
            return true;
        }
        return mods != Qt::NoModifier;
    default:
        // Every other key is ignored (no search by letters, no Home/End).
        return true;
    }
}

} // namespace velaris::gui
