// The logic control of the declaration window: "Проверить" in both modes,
// the payer mode's checks after an item is stored, and the control sum the
// payer mode shows for a declaration that passes.
#include "declaration/gui/DeclarationWindow.h"

#include "base/ClientChecks.h"
#include "base/DataModule.h"
#include "common/Messenger.h"
#include "controls/BusyCall.h"
#include "declaration/DeclarationFormat.h"
#include "declaration/LogicChecks.h"
#include "declaration/MnsDocument.h"
#include "declaration/gui/DeclarationForm.h"
#include "declaration/gui/DeclarationToolbars.h"
#include "declaration/gui/ErrorLogicWindow.h"
#include "document/XmlTree.h"
#include "service/Operations.h"
#include "service/ServiceCall.h"

#include <QLabel>
#include <QPushButton>

namespace velaris::gui {

namespace {

// Shown when the check passes, in both modes.
const QString kPassed = QStringLiteral("Заявление удовлетворяет условиям проверки.");

} // namespace

void TFormTv::wireLogicControl()
{
    // Both buttons run the same slot; CheckLogicA picks the mode.
    for (const char *name : {"BtnLogic", "BtnLogicPayer"}) {
        auto *b = findChild<QPushButton *>(QLatin1String(name));
        b->setProperty(kDormantProperty, false);
        b->show();
        connect(b, &QPushButton::clicked, this, &TFormTv::CheckLogicA);
    }
    m_toolbars->Arrange();
    // A declaration opened from a file is checked as soon as it is shown.
    RunLogicCheck = [this] { CheckLogicA(); };
    // The messages a save is answered with, as those of the service's check.
    ShowLogicMessages = [this](TXmlItem &answer) { showServiceMessages(answer.GetNodeByName(QStringLiteral("logic_msgs"))); };
}

bool TFormTv::RunClientChecks(bool toList)
{
    if (!m_root)
        return false;
    // With no rate callback an empty rate is passed.
    return velaris::RunClientChecks(m_dm, *m_root, StandardVatRate ? StandardVatRate() : QString(), toList);
}

void TFormTv::CheckLogicA()
{
    if (!m_root)
        return;
    // The service is used only in inspector mode with a service present; an inspector without one
    // is checked on the client.
    if (inspectorMode() && m_service)
        checkOnService();
    else
        checkOnClient();
}

void TFormTv::checkOnClient()
{
    // The currency check and totals run before the errors are cleared and the checks made, so the
    // checks see current totals.
    CheckCurrencyChange();
    RecomputeTotals();
    ClearLogicErrors(m_dm);
    TFrmErrorLogic window(m_dm, this);
    const bool passed = RunClientChecks(true);
    // The control sum is shown or hidden before any message box.
    showControlSum(passed);
    if (passed) {
        ShowMsg(kPassed, TMsgKind::Information);
        return;
    }
    // The errors are read from the tree's "logic_msgs" item, whose encoding is set to windows-1251
    // before its document is handed on.
    TXmlItem &slot = m_dm.XmlTree().ItemByName(QStringLiteral("logic_msgs"));
    slot.SetEncoding(QStringLiteral("windows-1251"));
    window.ShowErrors(ShowLogicErrors(m_dm, slot.Xml().document_element()));
    window.exec();
}

void TFormTv::checkOnService()
{
    // The declaration with its keys, claimed for the user's inspection.
    TXmlItem &resp = m_dm.XmlTree().ItemByName(QStringLiteral("resp"));
    QString error;
    // If the declaration text cannot be loaded, its error is shown and nothing is sent.
    if (!resp.TrySetXmlString(decl::ServiceText(*m_root), &error)) {
        ShowMsg(error, TMsgKind::Error);
        return;
    }
    pugi::xml_node record = resp.Xml().document_element();
    // The attribute is added when missing and overwritten when present.
    pugi::xml_attribute code = record.attribute("code_inspection");
    if (!code)
        code = record.append_attribute("code_inspection");
    code.set_value(m_dm.CodeInspection().toUtf8().constData());
    // DomChanged follows the direct edit of the node, and XmlString is read only after it.
    resp.DomChanged();
    const QString text = resp.XmlString();

    TServiceAnswer answer(resp);
    const int status = runBusy(QString(), [&] { return m_service->Call(Op::logicControl, {1, text}, answer); });
    if (failed(status))
        return;
    // An empty message list means the declaration passed.
    if (!showServiceMessages(answer.node(u"logic_msgs")))
        ShowMsg(kPassed, TMsgKind::Information);
}

bool TFormTv::showServiceMessages(const pugi::xml_node &list)
{
    const QList<check::TLogicMessage> messages = LogicMessagesOf(list);
    // Attached before the emptiness test, so an empty answer is attached too.
    check::AttachMessages(*m_root, messages);
    if (messages.isEmpty())
        return false;
    TFrmErrorLogic window(m_dm, this);
    window.ShowErrors(ShowLogicErrors(m_dm, list));
    window.exec();
    return true;
}

void TFormTv::showControlSum(bool passed)
{
    // Inspector mode never touches the control-sum labels.
    if (inspectorMode())
        return;
    QString sum;
    if (passed) {
        // If ControlSumText throws, its message is shown and the sum stays empty, which hides both
        // labels below.
        try {
            sum = decl::ControlSumText(m_dm.crc32(), *m_root);
        } catch (const TXmlError &e) {
            ShowMsg(e.message(), TMsgKind::Error);
        }
    }
    auto *label = m_content->findChild<QLabel *>(QStringLiteral("LbCrc"));
    label->setText(sum);
    label->setVisible(!sum.isEmpty());
    m_content->findChild<QLabel *>(QStringLiteral("LbCrcCaption"))->setVisible(!sum.isEmpty());
}

} // namespace velaris::gui
