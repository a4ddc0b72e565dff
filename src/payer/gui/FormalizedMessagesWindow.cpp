/*
 * Shows the formalized-message book of the service in two windows that share a list helper.
 * TFormalizedMessageList calls returnFormalizedMessage and fills a grid, keeping the parsed
 * messages in the same order as the grid rows so that a row can be mapped back to its message.
 * TClMessages adds and deletes messages through service calls and reloads the list after each
 * change. TFrmListMessage lets the user pick one message and keeps its text. Both windows load
 * before they are shown and return mrNo without opening when loading fails.
 */
#include "payer/gui/FormalizedMessagesWindow.h"

#include "base/DataModule.h"
#include "common/Messenger.h"
#include "controls/BusyCall.h"
#include "service/ServiceCall.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace velaris::gui {

namespace {

// This is the largest number of characters the text field accepts.
constexpr int kMessageLength = 2000;

// The grid has three columns (number, text, creation date), is read-only and selects whole single
// rows; the text column takes the spare width.
QTableWidget *makeGrid(QWidget *parent)
{
    auto *grid = new QTableWidget(0, 3, parent);
    grid->setObjectName(QStringLiteral("GrdMessages"));
    grid->setHorizontalHeaderLabels({QStringLiteral("№"), QStringLiteral("Текст сообщения"), QStringLiteral("Дата создания")});
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    grid->setWordWrap(true);
    grid->setMinimumSize(560, 260);
    return grid;
}

QPushButton *button(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

} // namespace

// ---------------------------------------------------------------- the list

TFormalizedMessageList::TFormalizedMessageList(TDMTv &dm, TServiceClient &service, QTableWidget *grid)
    : QObject(grid), m_dm(dm), m_service(service), m_grid(grid)
{
}

// If the call fails, the grid and the stored messages stay as they were. On success both are
// rebuilt together, the first row is selected and loaded is emitted, so the windows can enable
// their buttons.
bool TFormalizedMessageList::Load()
{
    TServiceAnswer answer;
    if (failed(runBusy(QString(), [&] {
            return m_service.Call(Op::returnFormalizedMessage, {payer::ReturnFormalizedMessageRequest(m_dm.UserId())}, answer);
        })))
        return false;
    // Row r of the grid now shows m_messages[r]; Current depends on this.
    m_messages = payer::FormalizedMessages(answer.text());
    m_grid->clearContents();
    m_grid->setRowCount(int(m_messages.size()));
    for (int r = 0; r < m_messages.size(); ++r) {
        const payer::TFormalizedMessage &m = m_messages.at(r);
        m_grid->setItem(r, 0, new QTableWidgetItem(m.RowNum));
        m_grid->setItem(r, 1, new QTableWidgetItem(m.MessageText));
        m_grid->setItem(r, 2, new QTableWidgetItem(m.CreationDate));
    }
    m_grid->resizeRowsToContents();
    SelectRow(0);
    Q_EMIT loaded();
    return true;
}

const payer::TFormalizedMessage *TFormalizedMessageList::Current() const
{
    const int row = m_grid->currentRow();
    // With no current row, or a row outside the stored messages, there is no current message.
    return row >= 0 && row < m_messages.size() ? &m_messages.at(row) : nullptr;
}

void TFormalizedMessageList::SelectRow(int row)
{
    // With no messages the current cell is cleared, so Current then returns null.
    if (m_messages.isEmpty()) {
        m_grid->setCurrentCell(-1, -1);
        return;
    }
    // The row is clamped into range: row 5 of 3 messages selects row 2. Column 1 is the text
    // column.
    m_grid->setCurrentCell(qBound(0, row, int(m_messages.size()) - 1), 1);
}

// ---------------------------------------------------------------- the book

TClMessages::TClMessages(TDMTv &dm, TServiceClient &service, QWidget *parent) : QDialog(parent), m_dm(dm), m_service(service)
{
    setObjectName(QStringLiteral("ClMessages"));
    setWindowTitle(QStringLiteral("Справочник формализованных сообщений"));
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("Mess_text"));
    m_text->setMaxLength(kMessageLength);
    m_grid = makeGrid(this);
    // The list is parented to the grid, so it is destroyed with it.
    m_list = new TFormalizedMessageList(dm, service, m_grid);
    auto *add = button(this, "BtnAdd", QStringLiteral("Добавить"));
    m_delete = button(this, "BtnDelete", QStringLiteral("Удалить"));
    auto *clear = button(this, "BtnClear", QStringLiteral("Очистить"));
    auto *exit = button(this, "BtnExit", QStringLiteral("Выход"));
    connect(add, &QPushButton::clicked, this, &TClMessages::AddA);
    connect(m_delete, &QPushButton::clicked, this, &TClMessages::DeleteA);
    // Clear empties only the typed text and does not touch the book.
    connect(clear, &QPushButton::clicked, m_text, &QLineEdit::clear);
    connect(exit, &QPushButton::clicked, this, [this] { done(mrCancel); });
    // After each load, Delete is enabled only when there are rows.
    connect(m_list, &TFormalizedMessageList::loaded, this, &TClMessages::updateButtons);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Введите текст формализованного сообщения:"), this));
    layout->addWidget(m_text);
    layout->addWidget(m_grid, 1);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {add, m_delete, clear})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(exit);
    layout->addLayout(buttons);
}

int TClMessages::Execute()
{
    // The book is loaded before the window opens; if that fails, the window never shows.
    if (!m_list->Load())
        return mrNo;
    TArrowCursorDuringDialog arrow;
    return exec();
}

void TClMessages::updateButtons() { m_delete->setEnabled(!m_list->Messages().isEmpty()); }

void TClMessages::AddA()
{
    // A text of blanks is no message: the book would keep an empty line.
    const QString text = payer::MessageText(m_text->text());
    if (text.isEmpty()) {
        ShowMsg(QStringLiteral("Не введен текст сообщения"), TMsgKind::Warning);
        m_text->setFocus();
        return;
    }
    TServiceAnswer answer;
    // If the call fails, the typed text is kept so the user can try again.
    if (failed(runBusy(QString(), [&] {
            return m_service.Call(Op::addFormalizedMessage,
                                  {payer::AddFormalizedMessageRequest(text, m_dm.CodeInspection(), m_dm.UserId())}, answer);
        })))
        return;
    // An info message from the service is shown in place of the default success text.
    const QString info = answer.takeInfo();
    ShowMsg(info.isEmpty() ? QStringLiteral("Сообщение успешно добавлено.") : info, TMsgKind::Warning);
    if (m_list->Load())
        m_list->SelectRow(0);
    // The typed text is cleared even when the reload fails.
    m_text->clear();
}

void TClMessages::DeleteA()
{
    const payer::TFormalizedMessage *current = m_list->Current();
    if (!current)
        return;
    const int row = m_grid->currentRow();
    // The id is copied because current points into the stored messages, and the later Load
    // replaces them.
    const QString id = current->Id;
    TServiceAnswer answer;
    if (failed(runBusy(QString(), [&] {
            return m_service.Call(Op::deleteFormalizedMessage, {payer::DeleteFormalizedMessageRequest(id)}, answer);
        })))
        return;
    const QString info = answer.takeInfo();
    ShowMsg(info.isEmpty() ? QStringLiteral("Сообщение успешно удалено.") : info, TMsgKind::Warning);
    // The same row position is selected after the reload. Deleting row 2 of 5 selects row 2, which
    // is now the next message. Deleting the last of 5 rows asks for row 4, which is clamped to 3.
    // Row 0 needs nothing, because Load already selects it.
    if (m_list->Load() && row > 0)
        m_list->SelectRow(row);
}

// ---------------------------------------------------------------- the picker

TFrmListMessage::TFrmListMessage(TDMTv &dm, TServiceClient &service, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmListMessage"));
    setWindowTitle(QStringLiteral("Список формализованных сообщений"));
    m_grid = makeGrid(this);
    m_list = new TFormalizedMessageList(dm, service, m_grid);
    m_select = button(this, "BtnSelect", QStringLiteral("Выбрать"));
    auto *exit = button(this, "BtnExit", QStringLiteral("Выход"));
    connect(m_select, &QPushButton::clicked, this, &TFrmListMessage::choose);
    // A double click on a cell chooses just as the Select button does.
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, &TFrmListMessage::choose);
    connect(exit, &QPushButton::clicked, this, [this] { done(mrCancel); });
    // Select is enabled only when the list has rows.
    connect(m_list, &TFormalizedMessageList::loaded, this, [this] { m_select->setEnabled(!m_list->Messages().isEmpty()); });
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_grid, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_select);
    buttons->addWidget(exit);
    layout->addLayout(buttons);
}

int TFrmListMessage::Execute()
{
    // The chosen text is cleared first, so a cancelled run or a failed load leaves it empty.
    m_chosen.clear();
    if (!m_list->Load())
        return mrNo;
    TArrowCursorDuringDialog arrow;
    return exec();
}

void TFrmListMessage::choose()
{
    const payer::TFormalizedMessage *current = m_list->Current();
    if (!current)
        return;
    // The chosen message's text is kept for the caller, and the window closes with mrOk.
    m_chosen = current->MessageText;
    done(mrOk);
}

} // namespace velaris::gui
