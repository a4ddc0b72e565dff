/*
 * Holds the workstation's shared state in one data module, TDMTv: its settings file, its folders,
 * the service addresses and the signing helpers. The constructor registers the instance in the
 * global DMTv, fills in the data folder, opens the INI file in the home folder, removes leftover
 * temporary files, fixes the C locale and wires the XML-to-table converters to the module's own
 * tree and list. Settings are read in separate public steps (ReadServiceSettings,
 * ReadLocalSettings, ResolveDepotForStart). The folder getters create their folders on demand and
 * report a failure in an error box.
 */
#include "base/DataModule.h"

#include "base/AnswerFieldRules.h"
#include "base/AppHome.h"
#include "common/InstallPaths.h"
#include "common/Messenger.h"
#include "declaration/DescriptorColumns.h"
#include "decisions/SignDocument.h"
#include "document/DateMask.h"
#include "service/OperationRights.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace velaris {

// Set by the constructor; the destructor clears it only while it still points at that module, so
// an older module's end does not clear a newer one.
TDMTv *DMTv = nullptr;

namespace defaults {
// FillMissingServiceAddresses falls back to these addresses; the WSDL address is the service
// address with "?wsdl" appended.
QString defUrl() { return QStringLiteral("http://127.0.0.1:8080/WSTest/services/WSInterface"); }
QString defWsdl() { return defUrl() + QStringLiteral("?wsdl"); }
// ReadLocalSettings falls back to this address when none is stored.
QString urlNds() { return QStringLiteral("https://www.nalog.gov.by/upload/reduced_rate_nds.xml"); }
} // namespace defaults

// Settings key and default subfolder under the home folder for each country's export and import
// folder; the function-local static is built once.
const QList<ExchangeFolder> &exchangeFolders()
{
    static const QList<ExchangeFolder> folders = {
        {QStringLiteral("PathExpRus"), QStringLiteral("export/Россия/")},
        {QStringLiteral("PathImpRus"), QStringLiteral("import/Россия/")},
        {QStringLiteral("PathExpKaz"), QStringLiteral("export/Казахстан/")},
        {QStringLiteral("PathImpKaz"), QStringLiteral("import/Казахстан/")},
        {QStringLiteral("PathExpBel"), QStringLiteral("export/Беларусь/")},
        {QStringLiteral("PathImpBel"), QStringLiteral("import/Беларусь/")},
    };
    return folders;
}

int InspectionLevelOf(const QString &code)
{
    // The rights table of the operations decides levels by the same rule.
    return inspectionLevelOf(code);
}

bool FunctionListHas(const QString &functions, int number)
{
    // Only a leading comma is added, so the list must end with a comma for its last number to
    // match: in "3,17," number 17 matches, in "3,17" it does not, and 7 never matches 17.
    return (u',' + functions).contains(u',' + QString::number(number) + u',');
}

TDMTv::TDMTv(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
    DMTv = this;
    // An empty data folder falls back to the shipped one found from the library folder.
    if (m_options.dataFolder.isEmpty())
        m_options.dataFolder = ShippedDataFolder(m_options.libraryFolder);
    // The home folder is made before the INI file in it is opened.
    QDir().mkpath(m_options.homeFolder);

    m_settings = std::make_unique<QSettings>(GetCurrIniFileName(), QSettings::IniFormat);

    // Leftover files of an earlier run are removed at every start.
    CleanTempFiles();

    // Every date and number we show, parse or send uses "." and the fixed
    // formats; the C locale keeps any locale-aware call from changing them.
    QLocale::setDefault(QLocale::c());

    // Both converters read XML from the module's own tree and write tables into its list; only the
    // general converter is given the answer field rules.
    m_xmlToDs.XmlItems = &m_xmlTree;
    m_xmlToDs.DsItems = &m_lList;
    m_xmlToDs.SetFieldRules(GeneralAnswerFieldRules());
    m_xmlToSprItem.XmlItems = &m_xmlTree;
    m_xmlToSprItem.DsItems = &m_lList;
    decl::RegisterDescriptorColumns(m_listCol);

    m_inputMasks = TFMask::dateMasks();
    m_crc32 = std::make_unique<TCRC32>(m_options.libraryFolder);
    m_parsFunc = std::make_unique<TParsFunc>();
}

QList<TLogicRule> TDMTv::LogicRules()
{
    const TLStrItem *logic = m_lList.Items().Find(QStringLiteral("logic"));
    // Without a "logic" table the rule list is empty.
    return logic ? LoadLogicRules(logic->MemTable()) : QList<TLogicRule>();
}

TDMTv::~TDMTv()
{
    // Settings written during the run are flushed to the INI file when the module ends.
    if (m_settings)
        m_settings->sync();
    if (DMTv == this)
        DMTv = nullptr;
}

QString TDMTv::homePath(const QString &relative) const
{
    return QDir(m_options.homeFolder).filePath(relative);
}

QString TDMTv::GetCurrIniFileName() const
{
    return homePath(m_options.programName + QStringLiteral(".ini"));
}

QString TDMTv::errorLogPath() const { return homePath(QStringLiteral("errors.txt")); }

void TDMTv::AppendErrorLog(const QString &text) const
{
    // Each entry begins on a new line with CRLF and is appended as UTF-8.
    appendToFile(errorLogPath(), (QStringLiteral("\r\n") + text).toUtf8());
}

TServiceContext TDMTv::ServiceContext()
{
    TServiceContext context;
    // userId is a callback, so it yields the user current at each call, not the one at the time
    // the context was built.
    context.userId = [this] { return m_userId; };
    context.caFile = readString(keys::kSectionDMTv, kCaFileKey);
    context.appendErrorLog = [this](const QString &text) { AppendErrorLog(text); };
    return context;
}

QString TDMTv::ensureFolder(const QString &path)
{
    // An existing or newly made folder returns the path; otherwise an error box names it and the
    // result is an empty string.
    if (QFileInfo(path).isDir() || QDir().mkpath(path))
        return path;
    ShowMsg(QStringLiteral("Невозможно создать путь\n\r") + path, TMsgKind::Error);
    return {};
}

QString TDMTv::GetWorkPath()
{
    return ensureFolder(homePath(QStringLiteral("description")) + u'/');
}

QString TDMTv::GetDepotPath()
{
    // The depot folder is resolved once and kept; an empty result is not cached, so the next call
    // tries again.
    if (!m_depotPath.isEmpty())
        return m_depotPath;
    m_depotPath = ensureFolder(homePath(QStringLiteral("заявления")) + u'/');
    return m_depotPath;
}

QString TDMTv::readString(const QString &section, const QString &key, const QString &fallback) const
{
    return m_settings->value(section + u'/' + key, fallback).toString();
}

void TDMTv::writeString(const QString &section, const QString &key, const QString &value)
{
    m_settings->setValue(section + u'/' + key, value);
}

TTypeWork TDMTv::ReadTypeWorkSetting() const
{
    // The comparison is exact: "service" or no key at all means the payer mode.
    return readString(keys::kSectionDMTv, keys::kTypeWork) == QLatin1String("Service") ? TTypeWork::twDB
                                                                                         : TTypeWork::twLocal;
}

void TDMTv::ReadServiceSettings()
{
    m_defWsdl = readString(keys::kSectionDMTv, keys::kDefWsdl);
    m_defUrl = readString(keys::kSectionDMTv, keys::kDefUrl);
    m_defReportMNSUrl = readString(keys::kSectionDMTv, keys::kDefReportMNSUrl);
    for (const ExchangeFolder &f : exchangeFolders()) {
        QString path = readString(keys::kSectionDMTv, f.key);
        // An unset folder falls back to its default under the home folder, which is created; a
        // stored path is taken as it is, without checking it exists.
        if (path.isEmpty()) {
            path = homePath(f.defaultPath);
            ensureFolder(path);
        }
        m_exchangePaths.insert(f.key, path);
    }
}

// True when at least one address was taken from the defaults.
bool TDMTv::FillMissingServiceAddresses()
{
    bool wasEmpty = false;
    if (m_defUrl.isEmpty()) {
        m_defUrl = defaults::defUrl();
        wasEmpty = true;
    }
    if (m_defWsdl.isEmpty()) {
        m_defWsdl = defaults::defWsdl();
        wasEmpty = true;
    }
    return wasEmpty;
}

void TDMTv::setServiceAddresses(const QString &url, const QString &wsdl, const QString &reportUrl)
{
    m_defUrl = url;
    m_defWsdl = wsdl;
    m_defReportMNSUrl = reportUrl;
}

int TDMTv::NeedUpdate() const
{
    const QString key = keys::kSectionDMTv + u'/' + keys::kNeedUpdate;
    // A missing key is written as 1, so the first read both stores and returns 1; the const_cast
    // lets this const getter make that write.
    if (!m_settings->contains(key))
        const_cast<QSettings &>(*m_settings).setValue(key, 1);
    return m_settings->value(key, 1).toInt();
}

QString TDMTv::ResolveDepotForStart()
{
    const QString stored = readString(keys::kSectionDMTv, keys::kDepotPath);
    // No stored depot: the default folder is made and its path stored for later runs.
    if (stored.isEmpty()) {
        m_depotPath.clear();
        const QString path = GetDepotPath();
        writeString(keys::kSectionDMTv, keys::kDepotPath, path);
        return path;
    }
    // A stored folder that no longer exists is ignored for this run and left in the file.
    if (QFileInfo(stored).isDir()) {
        m_depotPath = stored;
        return stored;
    }
    // Clearing the cached path makes GetDepotPath resolve the default folder again.
    m_depotPath.clear();
    return GetDepotPath();
}

void TDMTv::ReadLocalSettings()
{
    m_arhPath = readString(keys::kSectionDMTv, keys::kArhPath);
    m_urlNds = readString(keys::kSectionDMTv, keys::kUrlNds);
    if (m_urlNds.isEmpty())
        m_urlNds = defaults::urlNds();
}

QString TDMTv::GetMainFormCaption() const
{
    switch (m_typeWork) {
    case TTypeWork::twDB: return QStringLiteral("Веларис ");
    case TTypeWork::twLocal: return QStringLiteral("Сорнак");
    case TTypeWork::twUnknown: break;
    }
    // twUnknown gives an empty caption, so the start caption then begins with " Версия".
    return {};
}

QString TDMTv::StartCaption() const
{
    return GetMainFormCaption() + QStringLiteral(" Версия ") + fileVersion() + QStringLiteral(" Дата деноминации: ")
        + defaults::kDenominationDate;
}

QString TDMTv::SignedInCaption() const
{
    return GetMainFormCaption() + QStringLiteral(" Версия ") + fileVersion() + u' ' + m_nameInspection
        + QStringLiteral(".   Инспектор: ") + m_inspector + QStringLiteral(" (") + m_login + QStringLiteral(")")
        + QStringLiteral(". Дата деноминации: ") + defaults::kDenominationDate;
}

bool TDMTv::userHasFunction(int number) const { return FunctionListHas(m_userFunctions, number); }

int TDMTv::InspectionLevel() const { return InspectionLevelOf(m_codeInspection); }

void TDMTv::CleanTempFiles()
{
    // Only our own folders: other programs' files in the shared temporary folder are not ours to delete.
    deleteMatchingFiles(homePath(QStringLiteral("description")), QStringLiteral("*.pdf"));
    // PDF files go from the description folder; XLS and RTF files from the private temporary
    // folder.
    const QString temp = privateTempFolder();
    deleteMatchingFiles(temp, QStringLiteral("*.xls"));
    deleteMatchingFiles(temp, QStringLiteral("*.rtf"));
}

void TDMTv::CreateDigSign()
{
    // Made on the first call only; later calls keep the existing signer.
    if (!m_digSign)
        m_digSign = std::make_unique<TDigSign>(m_options.libraryFolder);
}

void TDMTv::SetSignDocBuilder(int kind, TSignDocBuilder builder)
{
    // An empty builder removes the kind's entry instead of storing it.
    if (builder)
        m_signDocBuilders[kind] = std::move(builder);
    else
        m_signDocBuilders.erase(kind);
}

QString TDMTv::GetSignDocFromMnsObj(int kind) const
{
    // The lookup uses SignDocKindOf(kind), so a builder is found only when registered under that
    // mapped kind; with none the document text is empty.
    const auto it = m_signDocBuilders.find(SignDocKindOf(kind));
    return it != m_signDocBuilders.end() ? it->second() : QString();
}

bool TDMTv::AvestCertOk(int kind, QString &text, QString &signature, bool forceFirst, bool keepCert)
{
    // Passes the current signer, which is null until CreateDigSign has run, and a callback that
    // builds the document to sign for a kind.
    return velaris::AvestCertOk(m_digSign.get(), kind, [this](int k) { return GetSignDocFromMnsObj(k); }, text,
                                signature, forceFirst, keepCert);
}

void TDMTv::ClearSignCertficate()
{
    // Does nothing when no signer has been made.
    if (m_digSign)
        m_digSign->ClearAttrCert();
}

} // namespace velaris
