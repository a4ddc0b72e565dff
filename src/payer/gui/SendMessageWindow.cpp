/*
 * Composes and sends a message to one payer. The four payer fields are filled only through
 * showPayer. BindToPayer fills them with a declaration's payer and locks the number; SearchA looks
 * the number up in the register or, when the number is empty, asks PickFromRegister. The text is
 * typed, or replaced from the formalized-message book. SendA checks the number and the text before
 * calling sendMessage, and only a successful send closes the window with mrOk.
 */
#include "payer/gui/SendMessageWindow.h"

#include "base/DataModule.h"
#include "common/Messenger.h"
#include "controls/BusyCall.h"
#include "payer/gui/FormalizedMessagesWindow.h"
#include "service/ServiceCall.h"

#include <QAction>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QVBoxLayout>

namespace velaris::gui {

namespace {

// The most characters the text field keeps; the textChanged handler cuts anything longer.
constexpr int kMessageLength = 4000;

QLineEdit *readOnlyField(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setReadOnly(true);
    return e;
}

QPushButton *button(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

} // namespace

TFrmSendMess::TFrmSendMess(TDMTv &dm, TServiceClient &service, QWidget *parent) : QDialog(parent), m_dm(dm), m_service(service)
{
    setObjectName(QStringLiteral("FrmSendMess"));
    setWindowTitle(QStringLiteral("Отправка сообщений плательщику"));
    m_unp = new QLineEdit(this);
    m_unp->setObjectName(QStringLiteral("Unp"));
    m_unp->setMaxLength(9);
    // The validator accepts only digits, at most nine, matching setMaxLength. An empty field is
    // still valid, which is how SearchA can receive an empty number.
    m_unp->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,9}")), m_unp));
    m_search = m_unp->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::TrailingPosition);
    m_search->setObjectName(QStringLiteral("BtnSearchUnp"));
    m_search->setToolTip(QStringLiteral("Найти плательщика"));
    m_clear = m_unp->addAction(style()->standardIcon(QStyle::SP_DialogResetButton), QLineEdit::TrailingPosition);
    m_clear->setObjectName(QStringLiteral("BtnClearUnp"));
    m_clear->setToolTip(QStringLiteral("Очистить"));
    connect(m_search, &QAction::triggered, this, &TFrmSendMess::SearchA);
    connect(m_clear, &QAction::triggered, this, &TFrmSendMess::ClearPayer);
    // Enter in the number field runs the same search as the search action.
    connect(m_unp, &QLineEdit::returnPressed, this, &TFrmSendMess::SearchA);
    m_name = readOnlyField(this, "NAME_UNP");
    m_address = readOnlyField(this, "ADDRESS_UNP");
    m_inspection = readOnlyField(this, "INSP_UNP");
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("УНП:"), m_unp);
    form->addRow(QStringLiteral("Наименование:"), m_name);
    form->addRow(QStringLiteral("Адрес:"), m_address);
    form->addRow(QStringLiteral("Инспекция:"), m_inspection);

    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("mPrim"));
    m_text->setMinimumSize(520, 180);
    // The service keeps at most this much of a message.
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
        // Cutting calls setPlainText, which fires textChanged again; the text is then within the
        // limit, so the handler stops there. Example: a paste that brings a 3990-character text to
        // 4100 keeps the first 4000 characters and moves the cursor to the end.
        if (m_text->toPlainText().size() > kMessageLength) {
            QTextCursor c = m_text->textCursor();
            m_text->setPlainText(m_text->toPlainText().left(kMessageLength));
            c.movePosition(QTextCursor::End);
            m_text->setTextCursor(c);
        }
    });

    auto *fromBook = button(this, "BtnFromBook", QStringLiteral("Выбрать из справочника"));
    auto *send = button(this, "BtnSend", QStringLiteral("Отправить"));
    auto *exit = button(this, "BtnExit", QStringLiteral("Выход"));
    connect(fromBook, &QPushButton::clicked, this, &TFrmSendMess::ChooseFromBookA);
    connect(send, &QPushButton::clicked, this, &TFrmSendMess::SendA);
    connect(exit, &QPushButton::clicked, this, [this] { done(mrCancel); });

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral(" Введите текст сообщения :"), this));
    layout->addWidget(m_text, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(fromBook);
    buttons->addStretch();
    buttons->addWidget(send);
    buttons->addWidget(exit);
    layout->addLayout(buttons);
}

void TFrmSendMess::BindToPayer(const QString &unp, const QString &name, const QString &address)
{
    // The number is trimmed, and the inspection is the user's own (CodeInspection), not one taken
    // from the register.
    showPayer({unp.trimmed(), name, address, m_dm.CodeInspection()});
    // SearchA and ClearPayer both test the read-only state of the number, so once the window is
    // bound neither Enter nor those actions can change the payer; the actions are also hidden.
    m_unp->setReadOnly(true);
    m_search->setVisible(false);
    m_clear->setVisible(false);
}

int TFrmSendMess::Execute()
{
    TArrowCursorDuringDialog arrow;
    return exec();
}

void TFrmSendMess::showPayer(const payer::TTaxpayer &p)
{
    m_unp->setText(p.Unp);
    m_name->setText(p.Name);
    m_address->setText(p.Address);
    m_inspection->setText(p.Inspection);
    // Puts each field's cursor at the start, so a long value shows its beginning rather than its
    // end.
    for (QLineEdit *e : {m_name, m_address, m_inspection})
        e->setCursorPosition(0);
}

void TFrmSendMess::ClearPayer()
{
    // Clears all four fields, the number included, but only in a window that is not bound.
    if (!m_unp->isReadOnly())
        showPayer({});
}

void TFrmSendMess::SearchA()
{
    if (m_unp->isReadOnly())
        return;
    const QString unp = m_unp->text().trimmed();
    // With no number, the search becomes a pick from the register when PickFromRegister is set. A
    // pick that returns false leaves the fields as they were.
    if (unp.isEmpty()) {
        payer::TTaxpayer chosen;
        if (!PickFromRegister) {
            ShowMsg(QStringLiteral("Введите УНП плательщика"), TMsgKind::Warning);
            m_unp->setFocus();
        } else if (PickFromRegister(chosen)) {
            showPayer(chosen);
        }
        return;
    }
    TServiceAnswer answer;
    // A failed search returns here and leaves the fields as they were.
    if (failed(runBusy(QString(), [&] {
            return m_service.Call(Op::searchJurreestr, {payer::RegisterSearchByUnp(unp), payer::RegisterParams(m_dm.UserId())},
                                  answer);
        })))
        return;
    const QList<payer::TTaxpayer> found = payer::Taxpayers(answer.text());
    // When nothing is found, all fields are emptied, so no earlier payer stays next to a number
    // that has none.
    if (found.isEmpty()) {
        showPayer({});
        ShowMsg(QStringLiteral("Данных не найдено."), TMsgKind::Information);
        return;
    }
    // When several payers share the number, the first one is shown.
    showPayer(found.first());
}

void TFrmSendMess::ChooseFromBookA()
{
    TFrmListMessage list(m_dm, m_service, this);
    // Only a pick that returns mrOk changes the text, and it replaces the whole text. A picked
    // text over the limit is cut by the textChanged handler, just like a typed one.
    if (list.Execute() == mrOk)
        m_text->setPlainText(list.Chosen());
}

void TFrmSendMess::SendA()
{
    const QString unp = m_unp->text().trimmed();
    // A message of blanks is no message: checked as it is sent.
    const QString text = payer::MessageText(m_text->toPlainText());
    // The number is checked before the text, so when both are empty only the number's warning
    // appears.
    if (unp.isEmpty()) {
        ShowMsg(QStringLiteral("Не задан УНП плательщика"), TMsgKind::Warning);
        return;
    }
    if (text.isEmpty()) {
        ShowMsg(QStringLiteral("Не введен текст сообщения"), TMsgKind::Warning);
        m_text->setFocus();
        return;
    }
    TServiceAnswer answer;
    // A refusal (an error box) keeps the window and the text: nothing typed is lost.
    if (failed(runBusy(QString(), [&] { return m_service.Call(Op::sendMessage, {payer::SendMessageRequest(unp, text)}, answer); })))
        return;
    // An information text in a successful answer is shown as a warning, and the window still
    // closes with mrOk.
    const QString info = answer.takeInfo();
    if (!info.isEmpty())
        ShowMsg(info, TMsgKind::Warning);
    done(mrOk);
}

} // namespace velaris::gui
