#pragma once
// TDMTv: the data module, the one owner of what more than one window uses:
// the settings file, the folders, the signed-in user's values, the checksum
// library. Windows reach it through its single instance DMTv.
#include "base/ClassifierSource.h"
#include "common/Checksum.h"
#include "decisions/DigSign.h"
#include "common/TypeWork.h"
#include "document/LList.h"
#include "document/XmlToDsItem.h"
#include "document/XmlTree.h"
#include "rules/ParsFunc.h"
#include "service/ServiceCall.h"

#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

namespace velaris {

enum class TLoginMethod { lmLogin = 0, lmKey = 1 };

// Texts and defaults that more than one place uses.
namespace defaults {
inline const QString kDenominationDate = QStringLiteral("01.07.2016");
QString defUrl();     // the endpoint on the loopback address
QString defWsdl();    // the same with "?wsdl"
QString urlNds();     // the published file of reduced VAT rates
inline constexpr int kStandardVatRate = 20;
inline const QString kBuyerCountryCode = QStringLiteral("112");
} // namespace defaults

// Keys of the settings file.
namespace keys {
inline const QString kSectionDMTv = QStringLiteral("DMTv");
inline const QString kSectionFrmOpt = QStringLiteral("TFrmOpt");
inline const QString kSectionFrmSearch = QStringLiteral("TFrmSearch");
inline const QString kTypeWork = QStringLiteral("TypeWork");
inline const QString kDefUrl = QStringLiteral("DefUrl");
inline const QString kDefWsdl = QStringLiteral("DefWsdl");
inline const QString kDefReportMNSUrl = QStringLiteral("DefReportMNSUrl");
inline const QString kDepotPath = QStringLiteral("DepotPath");
inline const QString kArhPath = QStringLiteral("ArhPath");
inline const QString kUrlNds = QStringLiteral("UrlNds");
inline const QString kNeedUpdate = QStringLiteral("NeedUpdate");
inline const QString kBuyerCountryCode = QStringLiteral("P1_04_BUYER_COUNTRY_CODE_Value");
} // namespace keys

// The six exchange folders, in their fixed order.
struct ExchangeFolder {
    QString key;          // "PathExpRus" ...
    QString defaultPath;  // relative to the home folder, e.g. "export/Россия/"
};
const QList<ExchangeFolder> &exchangeFolders();

class TDMTv : public QObject, public TClassifierSource
{
    Q_OBJECT
    Q_PROPERTY(QString UserId READ UserId WRITE setUserId)
    Q_PROPERTY(QString Login READ Login WRITE setLogin)
    Q_PROPERTY(QString Inspector READ Inspector WRITE setInspector)
    Q_PROPERTY(QString NameInspection READ NameInspection WRITE setNameInspection)
    Q_PROPERTY(QString CodeInspection READ CodeInspection WRITE setCodeInspection)
    Q_PROPERTY(QString UserFunctions READ UserFunctions WRITE setUserFunctions)
    Q_PROPERTY(QString WorkPath READ GetWorkPath)
    Q_PROPERTY(QString DepotPath READ GetDepotPath WRITE SetDepotPath)
    Q_PROPERTY(QString ArhPath MEMBER m_arhPath)
    Q_PROPERTY(QString UrlNds MEMBER m_urlNds)
    Q_PROPERTY(QString ExportPath MEMBER m_exportPath)
    Q_PROPERTY(QString MainFormCaption READ GetMainFormCaption)
    Q_PROPERTY(QString CurrIniFileName READ GetCurrIniFileName)

public:
    struct Options {
        QString homeFolder;     // settings file and work folders
        QString libraryFolder;  // where the run-time libraries live (the executable's folder)
        QString dataFolder;     // the shipped data; empty: found from libraryFolder
        QString programName = QStringLiteral("velaris"); // the settings file is programName + ".ini"
        QString fileVersion = QStringLiteral(VELARIS_VERSION);
    };

    explicit TDMTv(Options options, QObject *parent = nullptr);
    ~TDMTv() override;

    // --- folders and files
    QString homeFolder() const { return m_options.homeFolder; }
    QString libraryFolder() const { return m_options.libraryFolder; }
    QString dataFolder() const { return m_options.dataFolder; }
    QString GetCurrIniFileName() const;
    QString GetWorkPath();
    QString GetDepotPath();
    void SetDepotPath(const QString &path) { m_depotPath = path; }
    QString errorLogPath() const;
    // Adds "\r\n" and the text to "errors.txt".
    void AppendErrorLog(const QString &text) const;
    // What a service client of the workstation is given: the signed-in user,
    // the CA file of the settings, "errors.txt" and the messenger in force.
    TServiceContext ServiceContext();

    // --- settings
    QSettings &settings() { return *m_settings; }
    QString readString(const QString &section, const QString &key, const QString &fallback = {}) const;
    void writeString(const QString &section, const QString &key, const QString &value);
    TTypeWork ReadTypeWorkSetting() const;
    // Service addresses and exchange folders; creates each default exchange folder whose key is empty.
    void ReadServiceSettings();
    // Fills empty service addresses with their defaults; true when one was empty.
    bool FillMissingServiceAddresses();

    QString DefUrl() const { return m_defUrl; }
    QString DefWsdl() const { return m_defWsdl; }
    QString DefReportMNSUrl() const { return m_defReportMNSUrl; }
    void setServiceAddresses(const QString &url, const QString &wsdl, const QString &reportUrl);
    QString exchangePath(const QString &key) const { return m_exchangePaths.value(key); }
    QString ArhPath() const { return m_arhPath; }
    void setArhPath(const QString &p) { m_arhPath = p; }
    QString GetUrlNds() const { return m_urlNds; }
    void setUrlNds(const QString &u) { m_urlNds = u; }
    int NeedUpdate() const;

    // Payer mode: the depot folder in force for this run ("DepotPath" when it
    // names an existing folder; the default written to the file when empty).
    QString ResolveDepotForStart();
    // Reads "ArhPath" and "UrlNds" (with its default).
    void ReadLocalSettings();

    // --- mode and captions
    TTypeWork TypeWork() const { return m_typeWork; }
    void StoreTypeWork(TTypeWork mode) { m_typeWork = mode; }
    TLoginMethod LoginMethod() const { return m_loginMethod; }
    void setLoginMethod(TLoginMethod m) { m_loginMethod = m; }
    QString GetMainFormCaption() const;
    QString fileVersion() const { return m_options.fileVersion; }
    // Caption before sign-in (and in the payer mode).
    QString StartCaption() const;
    // Caption after a successful sign-in.
    QString SignedInCaption() const;

    // --- signed-in user
    QString UserId() const { return m_userId; }
    void setUserId(const QString &v) { m_userId = v; }
    QString Login() const { return m_login; }
    void setLogin(const QString &v) { m_login = v; }
    QString Inspector() const { return m_inspector; }
    void setInspector(const QString &v) { m_inspector = v; }
    QString NameInspection() const { return m_nameInspection; }
    void setNameInspection(const QString &v) { m_nameInspection = v; }
    QString CodeInspection() const { return m_codeInspection; }
    void setCodeInspection(const QString &v) { m_codeInspection = v; }
    QString UserFunctions() const { return m_userFunctions; }
    void setUserFunctions(const QString &v) { m_userFunctions = v; }
    bool userHasFunction(int number) const;
    // Server settings read after sign-in.
    bool AllowBadChecksum = false;      // "22" is "0": a file with a wrong checksum may be loaded after a question
    bool DownloadBankPayments = false;  // "42" is "2": payments come from the bank system first
    bool PlainDuplicatePrompt = false;  // "43" is "1": a duplicate is reported with the short question
    int InspectionLevel() const;

    // --- named documents and tables that the windows share
    TXmlTree &XmlTree() { return m_xmlTree; }
    TLList &LList() { return m_lList; }
    // The column lists of the fixed-schema mapping, the descriptors' registered at start.
    TListCol &ListCol() { return m_listCol; }
    // The mapper of general answers (with their field rules) and the one of reference books.
    TXmlToDsItem &XmlToDs() { return m_xmlToDs; }
    TXmlToDsItem &XmlToSprItem() { return m_xmlToSprItem; }
    // The reference tables of the classifier fields are the named tables.
    TLStrItem *ClassifierTable(const QString &name) override { return m_lList.Items().Find(name); }

    // --- the client-side rules
    // The rule functions and their engine, made with the data module (the payer
    // mode's checks run the rules on it).
    TParsFunc &ParsFunc() { return *m_parsFunc; }
    // The rows of the table "logic" (loaded from its cache file at start) as
    // rules; none when the table is not there.
    QList<TLogicRule> LogicRules();

    // --- signing the decisions
    // The signing wrapper, kept from the end of a sign-in until the program ends (null before).
    TDigSign *DigSign() const { return m_digSign.get(); }
    void CreateDigSign();
    // The window that holds a document says how the text of its kind is built
    // (an empty builder withdraws it).
    using TSignDocBuilder = std::function<QString()>;
    void SetSignDocBuilder(int kind, TSignDocBuilder builder);
    // The text to sign for a document kind (decisions/SignDocument.h): -1, 1, 2
    // and 3 by their own builders, any other by the decline document's; empty
    // when no window builds it.
    QString GetSignDocFromMnsObj(int kind) const;
    // Builds the text of the kind and signs it with the data module's wrapper;
    // the text (as it is to be sent) and its signature go to the outs. keepCert
    // false forgets the chosen attribute certificate afterwards.
    bool AvestCertOk(int kind, QString &text, QString &signature, bool forceFirst, bool keepCert);
    // The next signature asks for the attribute certificate again.
    void ClearSignCertficate();

    // --- shared routines
    TCRC32 &crc32() { return *m_crc32; }
    const QStringList &InputMasks() const { return m_inputMasks; }
    // Deletes our leftover exports: "*.pdf" in the work folder, "*.xls" and "*.rtf" in our temporary folder.
    void CleanTempFiles();

private:
    QString homePath(const QString &relative) const;
    QString ensureFolder(const QString &path);

    Options m_options;
    std::unique_ptr<QSettings> m_settings;
    TXmlTree m_xmlTree;
    TLList m_lList;
    TListCol m_listCol;
    TXmlToDsItem m_xmlToDs;
    TXmlToDsItem m_xmlToSprItem;
    std::unique_ptr<TCRC32> m_crc32;
    std::unique_ptr<TParsFunc> m_parsFunc;
    std::unique_ptr<TDigSign> m_digSign;
    std::map<int, TSignDocBuilder> m_signDocBuilders;
    QStringList m_inputMasks;

    TTypeWork m_typeWork = TTypeWork::twUnknown;
    TLoginMethod m_loginMethod = TLoginMethod::lmLogin;
    QString m_userId, m_login, m_inspector, m_nameInspection, m_codeInspection, m_userFunctions;
    QString m_depotPath, m_arhPath, m_urlNds, m_exportPath;
    QString m_defUrl, m_defWsdl, m_defReportMNSUrl;
    QHash<QString, QString> m_exchangePaths;
};

// The single instance, set while a data module exists.
extern TDMTv *DMTv;

// Inspection level from an inspection code: no "00" gives 3, "00" at the first
// position 1, at the second 2, anywhere else (or an empty code) 0.
int InspectionLevelOf(const QString &code);
// "," + number + "," occurs in "," + functions.
bool FunctionListHas(const QString &functions, int number);

} // namespace velaris
