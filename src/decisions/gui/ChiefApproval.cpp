/*
 * Runs the chief's approval of a declaration. It first asks for confirmation, then gets either the
 * paper date from the date dialog or the chief's signatures from SignAcceptance together with
 * today's date. It then makes one acceptDocument call carrying the signed texts and the
 * parameters, and finally shows the service's messages. A cancelled question, date or signing
 * returns false before anything is sent.
 */
#include "decisions/gui/ChiefApproval.h"

#include "base/AcceptanceSigning.h"
#include "base/DataModule.h"
#include "common/Messenger.h"
#include "controls/BusyCall.h"
#include "decisions/gui/AcceptDateBossWindow.h"
#include "service/ServiceCall.h"

#include <QDate>

namespace velaris::gui {

bool TChiefApproval::Approve(const QString &declarationId, const QString &presentType)
{
    if (ShowMsg(QStringLiteral("Утвердить документ?"), TMsgKind::Confirmation, mbYes | mbNo) != mrYes)
        return false;
    // Only the type "1" counts as paper; every other type goes through signing.
    const bool paper = presentType == QLatin1String("1");
    TAcceptanceSignatures signatures;
    QString date;
    if (paper) {
        date = dateWindow.Ask();
        if (date.isEmpty())
            return false;
    } else {
        if (!SignAcceptance(dm, service, declarationId, QStringLiteral("2"), presentType, signatures,
                            [](const std::function<void()> &work) { runBusyVoid(QString(), work); }))
            return false;
        date = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    }
    const QString params = TextParams({{QStringLiteral("user_id"), dm.UserId()},
                                       {QStringLiteral("approve"), QStringLiteral("1")},
                                       {QStringLiteral("approve_date"), date},
                                       {QStringLiteral("declaration_id"), declarationId}});
    // On paper, signatures stays default-constructed, so its four fields are sent as they are,
    // beside the parameters.
    TServiceAnswer answer;
    const int status = runBusy(QString(), [&] {
        return service.Call(Op::acceptDocument,
                            {signatures.signedXml, signatures.signature, signatures.notificationXml,
                             signatures.notificationSignature, params},
                            answer);
    });
    if (failed(status))
        return false;
    // The service's info is shown as a warning before the success message, and it does not stop
    // the approval.
    if (const QString info = answer.takeInfo(); !info.isEmpty())
        ShowMsg(info, TMsgKind::Warning);
    ShowMsg(QStringLiteral("Документ утвержден."), TMsgKind::Information);
    if (paper && openNotification
        && ShowMsg(QStringLiteral("Сформировать уведомление плательщику?"), TMsgKind::Confirmation, mbOK | mbCancel) == mrOk)
        openNotification(declarationId);
    return true;
}

} // namespace velaris::gui
