// TFormTv: the notification of the decision and the message to the payer's
// cabinet (inspector mode), and the payer's declaration handed to the mail
// program ("Привести к нулевой ставке", payer mode).
#include "declaration/gui/DeclarationWindow.h"

#include "base/AppHome.h"
#include "base/ClientChecks.h"
#include "base/DataModule.h"
#include "common/Messenger.h"
#include "declaration/DeclarationFormat.h"
#include "declaration/MnsDocument.h"
#include "declaration/gui/DeclarationForm.h"
#include "declaration/gui/DeclarationToolbars.h"
#include "document/XmlTree.h"
#include "payer/PayerMail.h"
#include "payer/gui/NotificationWindow.h"
#include "payer/gui/SendMessageWindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSaveFile>

namespace velaris::gui {

namespace {

// The folder of the declarations handed to the mail program, in the program's home.
const QString kMailFolder = QStringLiteral("mail");

} // namespace

void TFormTv::wireMessages()
{
    for (const char *name : {"btnNotification", "BtnCabinetMessage", "BtnMailPayer"}) {
        auto *b = findChild<QPushButton *>(QLatin1String(name));
        b->setProperty(kDormantProperty, false);
        if (qstrcmp(name, "btnNotification") != 0) // the status decides when the notification shows
            b->show();
    }
    connect(findChild<QPushButton *>(QStringLiteral("btnNotification")), &QPushButton::clicked, this, [this] { NotificationA(); });
    connect(findChild<QPushButton *>(QStringLiteral("BtnCabinetMessage")), &QPushButton::clicked, this, [this] { CabinetMessageA(); });
    connect(findChild<QPushButton *>(QStringLiteral("BtnMailPayer")), &QPushButton::clicked, this, [this] { MailZeroRateA(); });
    m_toolbars->Arrange();
}

int TFormTv::NotificationA()
{
    if (!m_root || !m_service || DeclarationId().isEmpty())
        return mrCancel;
    payer::TNotificationPrintInput print;
    print.Field = [this](const QString &name) { return ControlText(name); };
    print.InspectionName = m_dm.NameInspection();
    print.InspectionCode = m_dm.CodeInspection();
    print.AcceptDate = AcceptDate;
    TFrmNotificatin window(m_dm, *m_service, DeclarationId(), std::move(print), this);
    return window.Execute();
}

int TFormTv::CabinetMessageA()
{
    if (!m_root || !m_service)
        return mrCancel;
    TFrmSendMess window(m_dm, *m_service, this);
    window.BindToPayer(ControlText(QStringLiteral("P1_BUYER_INN")), ControlText(QStringLiteral("P1_02_BUYER_NAME")),
                       ControlText(QStringLiteral("P1_04_BUYER_ADDRESS")));
    return window.Execute();
}

QString TFormTv::MailZeroRateA()
{
    if (!m_root || inspectorMode())
        return {};
    CheckCurrencyChange();
    const QString folder = QDir(m_dm.homeFolder()).filePath(kMailFolder);
    if (!QDir().mkpath(folder)) {
        ShowMsg(QStringLiteral("Не удалось создать папку ") + QDir::toNativeSeparators(folder), TMsgKind::Error);
        return {};
    }
    // The declaration as its file, under the name the payer's files have (both
    // files are the user's to keep, written whole or not at all); the window's
    // own file stays what it was.
    const QString xmlName = decl::LocalFileName(ControlText(QStringLiteral("P1_BUYER_INN")), ControlText(QStringLiteral("DOCUMENT_NUMBER")),
                                                ControlText(QStringLiteral("P1_REG_DATE")));
    const QString xmlPath = QDir(folder).filePath(xmlName);
    {
        QByteArray bytes;
        try {
            bytes = decl::LocalFileBytes(*m_root);
        } catch (const TXmlError &e) {
            ShowMsg(QStringLiteral("Заявление не удалось записать: ") + QString::fromUtf8(e.what()), TMsgKind::Error);
            return {};
        }
        QSaveFile file(xmlPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
            ShowMsg(QStringLiteral("Ошибка сохранения файла: ") + QDir::toNativeSeparators(xmlPath), TMsgKind::Error);
            return {};
        }
    }

    // The check's messages go into the letter.
    ClearLogicErrors(m_dm);
    RunClientChecks(true);
    QStringList messages;
    for (const check::TLogicMessage &m :
         LogicMessagesOf(m_dm.XmlTree().ItemByName(QStringLiteral("logic_msgs")).Xml().document_element()))
        messages << m.message;

    // The print output names the file it goes with.
    const QString ownFile = FileName;
    FileName = xmlPath;
    const QString printed = PrintToPdf(false);
    FileName = ownFile;
    if (printed.isEmpty())
        return {};
    const QString pdfPath = QDir(folder).filePath(QFileInfo(xmlName).completeBaseName() + QStringLiteral(".pdf"));
    bool copied = false;
    {
        QFile from(printed);
        QSaveFile to(pdfPath);
        if (from.open(QIODevice::ReadOnly) && to.open(QIODevice::WriteOnly)) {
            const QByteArray bytes = from.readAll();
            copied = to.write(bytes) == bytes.size() && to.commit();
        }
    }
    QFile::remove(printed);
    if (!copied) {
        ShowMsg(QStringLiteral("Ошибка сохранения файла: ") + QDir::toNativeSeparators(pdfPath), TMsgKind::Error);
        return {};
    }

    const payer::TMailItem mail{payer::MailSubject(xmlName), payer::MailBody(messages), {xmlPath, pdfPath}};
    if (payer::LaunchMail(mail))
        return folder;
    payer::OpenFolder(folder);
    ShowMsg(QStringLiteral("Почтовая программа не настроена.\r\nФайл заявления и его печатная форма сохранены в папке\r\n")
                + QDir::toNativeSeparators(folder) + QStringLiteral("\r\nПриложите их к письму."),
            TMsgKind::Information);
    return folder;
}

} // namespace velaris::gui
