/*
 * Builds the load window and runs its checks in a fixed order. ChooseFile picks an existing file
 * and remembers its folder. The load button is enabled only for an existing file together with at
 * least one checksum digit. Load then checks that the raw file parses, opens it in the shared
 * declaration window, computes its checksum, checks the connection, runs three service checks and
 * finally compares the typed sum. Any failing step shows a message and returns false, so the
 * dialog stays open. Only a full pass marks the declaration window as opened from file, with
 * status "-1".
 */
#include "declaration/gui/LoadDeclWindow.h"

#include "base/DataModule.h"
#include "common/Messenger.h"
#include "controls/BusyCall.h"
#include "declaration/DeclarationFormat.h"
#include "declaration/DeclarationRules.h"
#include "declaration/MnsDocument.h"
#include "declaration/gui/DeclarationWindow.h"
#include "service/ServiceCall.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace velaris::gui {

namespace {

// The settings section and key under which ChooseFile keeps the folder a file was last opened
// from.
const QString kSection = QStringLiteral("Tfrmloaddecl");
const QString kPathKey = QStringLiteral("PathOpen");

// Keeps only the digits, so blanks typed to group the sum are ignored: "1234 5678" gives
// "12345678". Text with no digits gives an empty string, which keeps the load button disabled.
QString digitsOf(const QString &text)
{
    QString out;
    for (const QChar c : text)
        if (c.isDigit())
            out += c;
    return out;
}

} // namespace

TfrmLoadDecl::TfrmLoadDecl(TDMTv &dm, TServiceClient &service, TFormTv &form, QWidget *parent)
    : QDialog(parent), m_dm(dm), m_service(service), m_form(form)
{
    setObjectName(QStringLiteral("frmloaddecl"));
    setWindowTitle(QStringLiteral("Загрузка заявления из файла"));
    m_file = new QLineEdit(this);
    m_file->setObjectName(QStringLiteral("EdFileName"));
    m_file->setReadOnly(true);
    m_file->setMinimumWidth(360);
    auto *choose = new QPushButton(QStringLiteral("..."), this);
    choose->setObjectName(QStringLiteral("BtnFile"));
    m_checksum = new QLineEdit(this);
    m_checksum->setObjectName(QStringLiteral("EdChecksum"));
    // The digits of the sum, grouped by blanks as the payer's window shows it.
    m_checksum->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9 ]{0,16}")), m_checksum));
    m_load = new QPushButton(QStringLiteral("Загрузить"), this);
    m_load->setObjectName(QStringLiteral("BtnLoad"));
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("BtnCancel"));

    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(m_file, 1);
    fileRow->addWidget(choose);
    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("Имя файла: "), fileRow);
    fields->addRow(QStringLiteral("Контрольная сумма: "), m_checksum);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_load);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    connect(choose, &QPushButton::clicked, this, &TfrmLoadDecl::ChooseFile);
    connect(m_load, &QPushButton::clicked, this, [this] {
        if (Load())
            accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Only checksum edits re-evaluate the button here; the file field is read-only and changes
    // through setFileName, which calls updateButtons itself.
    connect(m_checksum, &QLineEdit::textChanged, this, &TfrmLoadDecl::updateButtons);
    updateButtons();
}

void TfrmLoadDecl::setFileName(const QString &path)
{
    m_file->setText(path);
    updateButtons();
}

QString TfrmLoadDecl::fileName() const { return m_file->text(); }

void TfrmLoadDecl::updateButtons()
{
    // isFile is false for an empty path, a folder or a missing file.
    m_load->setEnabled(QFileInfo(m_file->text()).isFile() && !digitsOf(m_checksum->text()).isEmpty());
}

void TfrmLoadDecl::ChooseFile()
{
    const QString stored = m_dm.readString(kSection, kPathKey);
    // Starts in the stored folder while it still exists, otherwise in the data module's library
    // folder.
    QFileDialog dialog(this, QStringLiteral("Открыть из файла"), QFileInfo(stored).isDir() ? stored : m_dm.libraryFolder(),
                       QStringLiteral("*.xml (*.xml);;*.* (*)"));
    dialog.setObjectName(QStringLiteral("OpenDeclFileDialog"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().first();
    // Stores the folder of the chosen file, not the file itself, so the next dialog opens there.
    m_dm.writeString(kSection, kPathKey, QFileInfo(path).absolutePath());
    setFileName(path);
}

bool TfrmLoadDecl::Load()
{
    const QString path = m_file->text();
    {
        // A file that is no declaration is told plainly, before the window is touched.
        QFile f(path);
        QByteArray converted;
        bool readable = f.open(QIODevice::ReadOnly);
        if (readable) {
            try {
                // The conversion only tests that the file parses; its result is discarded, and the
                // window later opens the file by its path.
                decl::ConvertOlderDocument(f.readAll(), &converted);
            } catch (const TXmlError &) {
                readable = false;
            }
        }
        // An unopenable file and one whose conversion throws TXmlError get the same message.
        if (!readable) {
            ShowMsg(QStringLiteral("Ошибка загрузки файла"), TMsgKind::Error);
            return false;
        }
    }
    {
        TBusyCursor busy;
        // A failed OpenFile returns false without a message from this window.
        if (!m_form.OpenFile(path))
            return false;
        try {
            // The checksum covers the model's local file bytes, not the raw file. It is reduced to
            // digits so it can be compared with digitsOf of the typed sum.
            m_computed = decl::ControlSumDigits(m_dm.crc32().Checksum(decl::LocalFileBytes(*m_form.Model())));
        } catch (const TXmlError &) {
            ShowMsg(QStringLiteral("Ошибка загрузки файла"), TMsgKind::Error);
            return false;
        }
        // Version reason "1" marks the declaration as corrected; any other reason clears the flag.
        m_form.Corrected = m_form.VersionReason() == u"1";
        m_form.RecomputeTotals();
    }
    // The connection is checked once, before the service calls that follow, which pass cfNoCheck.
    if (failed(runBusy(QString(), [this] { return m_service.CheckConnection(); }))) {
        ShowMsg(kConnectionErrorText, TMsgKind::Error);
        return false;
    }
    if (!serviceChecks())
        return false;

    // The sums are compared only after the service checks have passed, so a wrong sum is reported
    // last.
    if (digitsOf(m_checksum->text()) != m_computed) {
        // Without AllowBadChecksum a mismatch refuses the load; with it, the user may confirm
        // loading anyway.
        if (!m_dm.AllowBadChecksum) {
            ShowMsg(QStringLiteral("Указана неверная контрольная сумма файла"), TMsgKind::Error);
            return false;
        }
        if (ShowMsg(QStringLiteral("Указана неверная контрольная сумма файла\r\nЗагрузить заявление?"), TMsgKind::Warning,
                    mbOK | mbCancel) != mrOk)
            return false;
    }
    // Set only after every check has passed; a refused load does not reach these lines.
    m_form.FileName = path;
    m_form.SetStatus(QStringLiteral("-1"));
    m_form.OpenedFromFile = true;
    return true;
}

bool TfrmLoadDecl::serviceChecks()
{
    // The buyer is empty when there is no model or no P1_BUYER_INN record. Whatever is found is
    // escaped before it goes into the parameter XML.
    const QString buyer = m_form.Model() ? [this] {
        const TMnsAttribute *inn = decl::RecordValue(*m_form.Model(), QStringLiteral("P1_BUYER_INN"));
        return inn ? inn->GetText() : QString();
    }() : QString();
    const QString params = QStringLiteral("<params><id_buyer>") + XmlEscape(buyer) + QStringLiteral("</id_buyer><code_inspection>")
                           + XmlEscape(m_dm.CodeInspection()) + QStringLiteral("</code_inspection></params>");
    {
        TServiceAnswer answer;
        QString error;
        const int status = runBusy(QString(), [&] {
            return m_service.Call(Op::checkBuyerInnForInspection, {params}, answer, cfQuiet | cfNoCheck, &error);
        });
        // The buyer kept by another inspection: an info_msg refuses as an error does.
        const QString info = answer.takeInfo();
        if (failed(status) || !info.isEmpty()) {
            // The info text is shown only when the call itself succeeded. Otherwise the error
            // string from the call is preferred, falling back to the answer's error message.
            ShowMsg(!info.isEmpty() && !failed(status) ? info : (error.isEmpty() ? answer.errorMsg() : error), TMsgKind::Error);
            return false;
        }
    }
    // The same document text and user parameters go to both the duplicate check and the
    // unreliable-payers check.
    const QString document = decl::ServiceText(*m_form.Model());
    const QString userParams = QStringLiteral("<params><user_id>") + XmlEscape(m_dm.UserId()) + QStringLiteral("</user_id></params>");
    bool goOn = true;
    {
        TServiceAnswer answer;
        QString error;
        const int status = runBusy(QString(), [&] {
            return m_service.Call(Op::checkDeclarationForDuplicate, {document, userParams}, answer, cfQuiet | cfNoCheck, &error);
        });
        if (failed(status)) {
            ShowMsg(error.isEmpty() ? answer.errorMsg() : error, TMsgKind::Error);
            return false;
        }
        // A found duplicate only asks the user. The choice is kept in goOn, and the
        // unreliable-payers check still runs before it is returned.
        if (answer.value(u"duplicate").trimmed() == u"1") {
            // PlainDuplicatePrompt selects the short warning; otherwise the message lists the
            // fields the duplicate matched on.
            const int choice = m_dm.PlainDuplicatePrompt
                ? ShowMsg(QStringLiteral("Заявление было загружено в базу.\r\nЗагрузить повторно?"), TMsgKind::Warning, mbOK | mbCancel)
                : ShowMsg(QStringLiteral("В базе данных найден дубликат заявления по следующим реквизитам:\r\n"
                                         "   \"УНП покупателя\",\r\n   \"УНП продавца\",\r\n"
                                         "   \"Итоговая сумма налога (НДС/акцизы)\",\r\n"
                                         "   \"Дата принятия на учет товара\" (совпадает месяц).\r\nЗагрузить дубликат?"),
                          TMsgKind::Information, mbOK | mbCancel);
            goOn = choice == mrOk;
        }
    }
    {
        TServiceAnswer answer;
        QString error;
        const int status = runBusy(QString(), [&] {
            return m_service.Call(Op::checkDeclarationForUnreliablePayers, {document, userParams}, answer, cfQuiet | cfNoCheck,
                                  &error);
        });
        // A failed call here does not stop the load. Unreliable payers are only reported, with
        // each payer's name taken from the answer XML.
        if (!failed(status) && answer.value(u"unreliable").trimmed() == u"1") {
            QStringList names;
            for (const pugi::xpath_node &n : answer.item().Xml().select_nodes("//payer"))
                names << QString::fromUtf8(n.node().child("name").text().get());
            ShowMsg(QStringLiteral("Заявление содержит неблагонадежных плательщиков.\r\n") + names.join(QStringLiteral("\r\n")),
                    TMsgKind::Information);
        }
    }
    return goOn;
}

void ShowLoadedDeclaration(TFormTv &form, TDMTv &dm)
{
    // Only a presentation type of "2" is changed, to "1"; other values are left as they are.
    if (TMnsAttribute *present = decl::RecordValue(*form.Model(), QStringLiteral("PRESENT_TYPE")))
        if (present->GetText() == u"2")
            present->SetValue(QStringLiteral("1"));
    // Without function 2 the loaded declaration opens read-only.
    form.SetReadOnly(!dm.userHasFunction(2));
    form.exec();
}

} // namespace velaris::gui
