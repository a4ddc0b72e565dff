/*
 * Builds the frame of one additional sheet and manages the sheets in the declaration window. The
 * sheet reads its contract object from an "OwnerObject" property stored as a void pointer.
 * TAdditionalSheets adds a child to the NDS_DECLARATION_ADD record and then focuses the sheet made
 * for that child. A confirmed "X" only hides the sheet and queues it. A zero-interval single-shot
 * timer then deletes the queued sheets' objects from the model once the click handler has
 * returned.
 */
#include "declaration/gui/AdditionalSheet.h"

#include "common/Messenger.h"
#include "controls/RadioGroup.h"
#include "declaration/MnsDocument.h"
#include "declaration/gui/SpecificationLists.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velaris::gui {

TFrmDeclAdd::TFrmDeclAdd(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 6, 8, 8);
    outer->setSpacing(4);
    auto *head = new QHBoxLayout;
    auto *caption = new QLabel(QStringLiteral("Дополнительный лист к заявлению"), this);
    caption->setObjectName(QStringLiteral("LbCaptionSheet"));
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    head->addWidget(caption);
    head->addStretch(1);
    auto *remove = new QPushButton(QStringLiteral("X"), this);
    remove->setObjectName(QStringLiteral("BtnDelSheet"));
    remove->setToolTip(QStringLiteral("Удалить дополнительный лист"));
    remove->setFixedSize(24, 24);
    head->addWidget(remove);
    outer->addLayout(head);
    m_grid = new QGridLayout;
    m_grid->setHorizontalSpacing(6);
    m_grid->setVerticalSpacing(4);
    outer->addLayout(m_grid);
    connect(remove, &QPushButton::clicked, this, &TFrmDeclAdd::deleteClicked);
}

// An unset property gives null, which deleteClicked treats as a sheet with nothing to delete.
TMnsObject *TFrmDeclAdd::OwnerObject() const { return static_cast<TMnsObject *>(property("OwnerObject").value<void *>()); }

void TFrmDeclAdd::SetReadOnly(bool on)
{
    // The button was made by the constructor under this name, so it is expected to be found.
    findChild<QPushButton *>(QStringLiteral("BtnDelSheet"))->setEnabled(!on);
    TSpecificationLists::SetReadOnly(this, on);
}

void TFrmDeclAdd::deleteClicked()
{
    if (!OwnerObject())
        return;
    // Only mrYes goes on; any other answer keeps the sheet.
    if (ShowMsg(QStringLiteral("Удалить?"), TMsgKind::Confirmation, mbYes | mbNo) != mrYes)
        return;
    // The sheet must not be destroyed inside its own button's handler: it hides
    // now, and the window deletes it when this click is over.
    hide();
    Q_EMIT deleteRequested(this);
}

TAdditionalSheets::TAdditionalSheets(QWidget *content, TSpecificationLists &contractLists, std::function<TMnsObject *()> root,
                                     std::function<bool()> readOnly, std::function<void()> scrollToEnd)
    : QObject(content), m_content(content), m_contractLists(contractLists), m_root(std::move(root)), m_readOnly(std::move(readOnly)),
      m_scrollToEnd(std::move(scrollToEnd))
{
    // With a zero interval, deletePending runs on the next pass of the event loop. Requests made
    // in the same pass all land in m_pending, and start() only restarts the timer, so they are
    // handled as one batch.
    m_deletion.setSingleShot(true);
    m_deletion.setInterval(0);
    connect(&m_deletion, &QTimer::timeout, this, &TAdditionalSheets::deletePending);
    if (auto *add = content->findChild<QPushButton *>(QStringLiteral("BtnAddSheet")))
        connect(add, &QPushButton::clicked, this, &TAdditionalSheets::AddFrameObjectA);
}

void TAdditionalSheets::Adopt(TFrmDeclAdd *sheet)
{
    // The QPointer makes the lookup return null once the sheet is destroyed, instead of reading a
    // deleted widget.
    const QPointer<TFrmDeclAdd> guarded(sheet);
    m_contractLists.Attach(sheet, [guarded]() -> TMnsObject * { return guarded ? guarded->OwnerObject() : nullptr; });
    connect(sheet, &TFrmDeclAdd::deleteRequested, this, [this](TFrmDeclAdd *s) {
        m_pending.append(s);
        m_deletion.start();
    });
    // An empty readOnly callback counts as editable.
    sheet->SetReadOnly(m_readOnly && m_readOnly());
}

void TAdditionalSheets::AddFrameObjectA()
{
    TMnsObject *root = m_root ? m_root() : nullptr;
    TMnsAttribute *sheets = root ? root->FindRec(QStringLiteral("NDS_DECLARATION_ADD"), true) : nullptr;
    // Nothing is added when there is no NDS_DECLARATION_ADD record or the window is read-only.
    if (!sheets || (m_readOnly && m_readOnly()))
        return;
    auto *button = m_content->findChild<QPushButton *>(QStringLiteral("BtnAddSheet"));
    button->setEnabled(false);
    TMnsObject *added = sheets->AddChild();
    button->setEnabled(true);
    // The model makes the new sheet's widget, so it is found by matching its owner object. If none
    // matches, nothing is focused but the window still scrolls.
    for (TFrmDeclAdd *sheet : m_content->findChildren<TFrmDeclAdd *>(Qt::FindDirectChildrenOnly)) {
        if (sheet->OwnerObject() != added)
            continue;
        if (auto *kind = sheet->findChild<TRadioGroup *>(QStringLiteral("F01_3_SELLER_KIND")))
            if (QAbstractButton *item = kind->button(qMax(kind->itemIndex(), 0)))
                item->setFocus();
        break;
    }
    if (m_scrollToEnd)
        m_scrollToEnd();
}

void TAdditionalSheets::deletePending()
{
    TMnsObject *root = m_root ? m_root() : nullptr;
    TMnsAttribute *sheets = root ? root->FindRec(QStringLiteral("NDS_DECLARATION_ADD"), true) : nullptr;
    // The queue is emptied before any deletion, so a request made while deleting starts a new
    // batch.
    const QList<QPointer<TFrmDeclAdd>> pending = std::exchange(m_pending, {});
    // Without a sheets record the queued sheets stay hidden and are not deleted.
    if (!sheets)
        return;
    for (const QPointer<TFrmDeclAdd> &sheet : pending) {
        // A sheet the model has let go meanwhile (another declaration opened) is gone already.
        if (!sheet)
            continue;
        // IndexOf gives -1 for a null owner or an object no longer among the children, and that
        // sheet is skipped.
        const int index = sheets->ChildObjects().IndexOf(sheet->OwnerObject());
        if (index >= 0)
            sheets->DeleteChild(index); // the sheet goes with its object; order_pril follows the new positions
    }
}

} // namespace velaris::gui
