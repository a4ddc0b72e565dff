#pragma once
// TFormTv ("Ввод и редактирование заявления"): one declaration as the paper
// form shows it, in one scroll box, bound to the document model through the
// widget host. Created once and reused: each opening builds the model, reads
// the declaration into it and shows the window modally. In the inspector
// mode the declaration lives on the service; in the payer mode in a file.
// The goods and the tool bars are pieces of their own (GoodsPanel,
// DeclarationToolbars); the opening routines are in DeclarationOpening.cpp.
#include "controls/ChangeTracker.h"
#include "declaration/GoodsItems.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <functional>
#include <memory>

namespace pugi {
class xml_node;
}

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QAction;

namespace velaris {
class TDMTv;
class TExchangeRates;
class TMnsAttribute;
class TMnsObject;
class TServiceClient;
class TXmlItem;
} // namespace velaris

namespace velaris::gui {

class TAdditionalSheets;
class TDeclarationToolbars;
class TFrmEdItem;
class TGoodsPanel;
class TRadioGroup;
class TSpecificationLists;
class TPdfPreview;
class TStringGrid;
class TWidgetHost;

class TFormTv : public QDialog
{
    Q_OBJECT
public:
    // service may be null (the payer mode).
    TFormTv(TDMTv &dm, TServiceClient *service, QWidget *parent = nullptr);
    ~TFormTv() override;

    // --- what the window is given by the program around it
    // The standard VAT rate of the settings window.
    std::function<QString()> StandardVatRate;
    // Re-reads one declaration's row of the main list (RefreshSearchById).
    std::function<void(const QString &id)> RefreshSearchRow;
    // The logic check of the declaration (run once for a declaration opened from a file).
    std::function<void()> RunLogicCheck;
    // The data module's reference book menu ("Показать справочники", "Справочники").
    void setSprMenu(QMenu *menu);

    // --- the model
    TMnsObject *Model() const { return m_root.get(); }
    QWidget *ScrollBox() const;
    // The model built from the descriptor "descr_" + number: false (the number
    // remembered as -1) when that table has no records.
    bool BuildModel(int documentNumber = 15);
    int DocumentNumber() const { return m_documentNumber; }
    QString DeclarationId() const;
    void SetDeclarationId(const QString &id);
    QString Status() const;
    // Sets the status ("-1" is stored as "1") and the status line.
    void SetStatus(const QString &code);

    // --- window state
    QString FileName;
    bool OpenedFromFile = false;
    bool SavedOnce = true;
    bool PayerNew = false;
    bool ReasonInitialised = false;
    bool ReasonFree = false;
    QString PendingOldId;
    QString Currency;
    bool ZeroRateAccepted = false;
    bool FromOtherInspection = false;
    QString BossPost;              // p2_boss_post of the list row
    QString AcceptDate;            // accept_date of the list row (the notification prints it)
    bool Corrected = false;        // the list's revision reason marks a corrected declaration

    // The status of the declaration's row in the main list's result (RefreshStatus).
    void RefreshStatus();

    // --- buttons
    void RefreshButtons();
    void ArrangeToolbar();
    // Disables logic, save, save as, print, accept, payments and set-work (and
    // revoke too when withRevoke), as after a revocation.
    void DisableBtns(bool withRevoke);
    // Read-only: nothing of the declaration can be changed.
    void SetReadOnly(bool on);
    bool IsReadOnly() const { return m_readOnly; }

    // --- opening
    // Loads a stored declaration (loadFromDBById) into the model; false after
    // the warning, the window emptied.
    bool LoadFromService(const QString &id);
    // Opens the current row of the main list's result as the search list does:
    // loaded, then shown modally (read-only where the rules say so). searchKind:
    // the list's search kind (1: declarations of the other states). False
    // when nothing was opened.
    bool OpenFromSearchList(int searchKind = 0);
    // "Новое заявление" (inspector mode) and "Создать" (payer mode): an empty
    // declaration with one record of each kind; then shown modally.
    bool PrepareNewInspectorDeclaration();
    bool PrepareNewPayerDeclaration();
    // Reads a declaration text (as the service or a file has it) into the model.
    bool LoadText(const QString &text);
    // Reads a declaration file (older shapes converted); in the inspector mode
    // it is then a declaration opened from a file. False after the error box.
    bool OpenFile(const QString &path);

    // --- sections
    void SetVersionReason(const QString &reason);
    QString VersionReason() const;
    void VersionReasonClicked();
    void ToggleSection3();
    void ClearSection3(bool ask = true);
    bool Section3Open() const;

    // --- goods (the panel does the work; these are the window's commands)
    TGoodsPanel &Goods() const { return *m_goodsPanel; }
    TFrmEdItem *ItemWindow() const { return m_item; }
    TStringGrid *GoodsGrid() const;
    int ItemCount() const;
    void AddItemA();
    void AddCurrentA();
    void EditItemA();
    void DeleteItemA();
    // "Пересчитать все товары" (payer mode; nothing in the inspector mode).
    void RecalcA();
    // Recalculates every item keeping their flags (the declaration date changed).
    void RecalculateAllItems(bool fromReason);
    void ItemToEditor(bool fromReason);
    void EditorToItem();
    void RecomputeTotals();
    // The currency of the declaration from the window's fields.
    QString DeclarationCurrency() const;
    goods::TCurrencyFacts CurrencyFacts() const;
    // Leaving P1_REG_DATE (and before print, check and save): a changed
    // currency with goods present shows the message and recalculates.
    void CheckCurrencyChange();

    // --- saving (DeclarationSaving.cpp)
    // The row_version the stored declaration was read or last saved at: the
    // service refuses a save made over someone else's change.
    QString RowVersion;
    // The logic control's error window over an answer's logic_msgs, shown
    // modally with the answer's slot (the check's code fills it in).
    std::function<void(TXmlItem &answer)> ShowLogicMessages;
    // The check of the earlier declarations that a corrective one replaces;
    // false: the saved declaration waits as "0".
    std::function<bool()> CheckEarlierDeclarations;
    // "Сохранить": to the service (inspector mode) or the declaration's file.
    void SaveA();
    // "Сохранить как...": to a file chosen by the user.
    void SaveAsA();
    bool SaveToServer(bool announce);
    // ask: the questions and the message of the "Сохранить" button.
    bool SaveToFile(bool ask);

    // --- specifications and additional sheets (DeclarationSheets.cpp)
    // "Добавить приложение".
    void AddFrameObjectA();
    // --- the logic control (DeclarationCheck.cpp)
    // "Проверить": the service's logicControl in the inspector mode, the client
    // checks of the payer mode otherwise; the messages go to their fields and
    // to the error window.
    void CheckLogicA();
    // The payer mode's checks of the open declaration (RunClientChecks): the
    // messages go to their fields, and with toList to the list "logic_msgs".
    bool RunClientChecks(bool toList = false);

    // --- printing and the view mode (DeclarationPrinting.cpp)
    // "Печать": the print form as a new PDF in the private temporary folder,
    // opened in the desktop's viewer; the payer mode saves the file first.
    void PrintA();
    // The print form written to a new file; its path, or empty after the error box.
    QString PrintToPdf(bool openAfterExport);
    // The view mode of users without function 2: the print output in place of
    // the form, caption "Просмотр заявления", and the goods export button.
    void SetShowAsView(bool on);
    bool ShowAsView() const { return m_showAsView; }
    // The file the view mode shows (empty outside it).
    QString ViewFile() const;
    // "Экспорт товарных строк в Excel": the goods rows as a workbook in the
    // temporary folder, opened; the path, or empty after the message.
    QString ExportGoodsA();
    // Opened from the list of the other EAEU states' declarations.
    bool OtherStatesView = false;
    // --- acceptance and payments (DeclarationAccept.cpp); the program around
    // the window hands in the windows that do the work.
    struct TAcceptOutcome {
        bool accepted = false;
        QString inspectorName, inspectorPost;
    };
    // The acceptance window over the declaration (status "1").
    std::function<TAcceptOutcome(const QString &id, const QString &payerUnp, const QString &presentType,
                                 const QString &currency)>
        OpenAcceptWindow;
    // The chief's approval (status "2"); true when approved.
    std::function<bool(const QString &id, const QString &presentType)> ApproveByChief;
    // The payments linked to the declaration, read only.
    std::function<void(const QString &id)> ShowPayments;
    // "Утвердить заявление".
    void AcceptAExecute();
    // "Платежи".
    void PaymentsA();

    // --- the payer (DeclarationMessages.cpp)
    // "Уведомление": the notification window for the declaration; its result
    // (mrOk when recorded and printed).
    int NotificationA();
    // "Отправить сообщение в личный кабинет плательщика": the message window bound to the payer.
    int CabinetMessageA();
    // "Привести к нулевой ставке" (payer mode): the declaration's file and its
    // print output in the folder "mail" of the program's home, handed to the
    // mail program, or the folder opened where there is none. The folder, or
    // empty after the error box.
    QString MailZeroRateA();

    // --- the close question
    bool HasChanges() const;
    void ResetChanges();

    // The text of a control of the scroll box by name (edits, radio groups as
    // their stored value, check boxes "1"/"0", classifier fields their code).
    QString ControlText(const QString &name) const;
    template <class T> T *control(const QString &name) const { return findChild<T *>(name); }

    TExchangeRates &Rates() { return *m_rates; }
    // Closing: asks first when something was changed.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void wireControls();
    void wireLogicControl();
    void checkOnService();
    void checkOnClient();
    // The service's messages (a logic_msgs element) on their fields and in the
    // error window, shown modally; false when there is none.
    bool showServiceMessages(const pugi::xml_node &list);
    // The control sum of the payer mode: shown for a declaration that passes the checks, hidden otherwise.
    void showControlSum(bool passed);
    void prepareOpening();
    void applyLoadFixups();
    void applyReasonMode(const QString &reason);
    void clearWindow();
    void afterModelBuilt();
    // The state of the last opening forgotten before a new one.
    void resetOpeningState();
    // A new declaration: one record of each kind, dated today, primary; false after the message.
    bool buildEmptyDeclaration();
    // The model of the declaration descriptor; false after the message.
    bool buildDeclarationModel();
    void setWorkStatus();
    QString statusName(const QString &code) const;
    // The declaration record's status value (its column STATUS), if there is a record.
    TMnsAttribute *statusAttribute() const;
    void fillFromPayerDefaults();
    // A control of the form by name (any letter case); the form's controls are made once.
    QWidget *controlNamed(const QString &name) const;
    QString readOption(const QString &key) const;
    // The payer's next document number: one after the last the settings keep.
    QString nextPayerNumber() const;
    bool inspectorMode() const;
    void wireSaving();
    void wirePrinting();
    void wireMessages();
    // The view mode's output made anew from the declaration.
    void showPrintOutput();
    void wireAcceptance();
    void wireSheets();
    QWidget *makeSheet(QWidget *area);
    void applySheetsReadOnly(bool on);
    // The save dialog in the depot folder with the declaration's file name; empty when cancelled.
    QString chooseDeclarationFile();
    // The declaration's local file bytes into the file (".xml"); false after the error box.
    bool writeDeclarationFile(const QString &path);

    TDMTv &m_dm;
    TServiceClient *m_service;
    std::unique_ptr<TExchangeRates> m_rates;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    std::unique_ptr<TWidgetHost> m_host;
    std::unique_ptr<TMnsObject> m_root;
    int m_documentNumber = -1;
    TFrmEdItem *m_item = nullptr;
    TGoodsPanel *m_goodsPanel = nullptr;
    TDeclarationToolbars *m_toolbars = nullptr;
    TSpecificationLists *m_contractLists = nullptr;
    TAdditionalSheets *m_sheets = nullptr;
    TRadioGroup *m_reason = nullptr;
    QLabel *m_statusBar = nullptr;
    QMenu *m_sprMenu = nullptr;
    TPdfPreview *m_preview = nullptr;
    bool m_showAsView = false;
    TChangeObject m_tracker;
    bool m_readOnly = false;
    bool m_needsPreparing = false;
    bool m_inReasonClick = false;
    bool m_revoked = false;
    bool m_storedChange = false; // the service changed the declaration while it was open
    mutable QHash<QString, QWidget *> m_controls; // the form's controls by lower-cased name
};

} // namespace velaris::gui
