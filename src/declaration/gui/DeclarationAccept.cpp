// "Утвердить заявление" and "Платежи" of the declaration window.
#include "declaration/gui/DeclarationForm.h"
#include "declaration/gui/DeclarationToolbars.h"
#include "declaration/gui/DeclarationWindow.h"

#include "base/DataModule.h"
#include "common/Messenger.h"

#include <QLineEdit>
#include <QPushButton>

namespace velaris::gui {

// Clears the dormant property and shows each button before Arrange runs, so Arrange lays them out
// among the visible ones. Each button is expected to exist.
void TFormTv::wireAcceptance()
{
    const std::pair<const char *, void (TFormTv::*)()> buttons[] = {{"BtnAccept", &TFormTv::AcceptAExecute},
                                                                     {"BtnPayments", &TFormTv::PaymentsA}};
    for (const auto &[name, action] : buttons) {
        auto *b = findChild<QPushButton *>(QLatin1String(name));
        b->setProperty(kDormantProperty, false);
        b->show();
        connect(b, &QPushButton::clicked, this, action);
    }
    m_toolbars->Arrange();
}

void TFormTv::PaymentsA()
{
    const QString id = DeclarationId();
    // Both the id and the callback are needed; a declaration with no id does nothing.
    if (!id.isEmpty() && ShowPayments)
        ShowPayments(id);
}

void TFormTv::AcceptAExecute()
{
    const QString id = DeclarationId();
    if (id.isEmpty() || !m_root)
        return;
    const QString presentType = ControlText(QStringLiteral("PRESENT_TYPE"));
    // Status "2" makes this press the chief's approval: on success the status becomes "4",
    // otherwise it stays "2".
    if (Status() == u"2") {
        if (ApproveByChief && ApproveByChief(id, presentType)) {
            SetStatus(QStringLiteral("4"));
            if (RefreshSearchRow)
                RefreshSearchRow(id);
        }
        return;
    }
    // Unsaved edits to a "1" declaration must be saved first; Cancel or a failed save stops here.
    if (Status() == u"1" && HasChanges()) {
        if (ShowMsg(QStringLiteral("Сохранить заявление?"), TMsgKind::Confirmation, mbOK | mbCancel) != mrOk)
            return;
        if (!SaveToServer(false))
            return;
        if (RefreshSearchRow)
            RefreshSearchRow(id);
    }
    // A save with errors leaves the declaration waiting as "0": nothing to accept.
    if (Status() != u"1" || !OpenAcceptWindow)
        return;
    const TAcceptOutcome outcome =
        OpenAcceptWindow(id, ControlText(QStringLiteral("P1_BUYER_INN")), presentType, DeclarationCurrency());
    if (!outcome.accepted)
        return;
    // An accepted declaration becomes "2"; the inspector's name and post go into section 2 only if
    // those fields exist.
    SetStatus(QStringLiteral("2"));
    if (QWidget *mark = m_content->findChild<QWidget *>(QStringLiteral("PnlR2Mark"))) {
        if (auto *name = mark->findChild<QLineEdit *>(QStringLiteral("P2_INSPECTOR_NAME")))
            name->setText(outcome.inspectorName);
        if (auto *post = mark->findChild<QLineEdit *>(QStringLiteral("p2_inspector_post")))
            post->setText(outcome.inspectorPost);
    }
    // Comes after the names are written, so they do not count as unsaved changes.
    ResetChanges();
    if (RefreshSearchRow)
        RefreshSearchRow(id);
}

} // namespace velaris::gui
