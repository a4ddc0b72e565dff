/*
 * A dialog that searches the server's audit log, or, after SetZeroMode, the zero-period
 * differences, and shows the answer in a grid. The constructor builds the buttons, a form panel
 * whose field names become search elements, and a grid controller. setVisible runs prepare once
 * before the first showing; in audit mode this loads the users and action pickers through service
 * calls. Search turns the panel into a search document, calls the service under a busy indicator
 * and puts the answer into a memory table shown in the grid. SetZeroMode rebuilds the panel and
 * the export actions in place, and m_auditMode makes it a one-way switch.
 */
#include "admin/AuditWindow.h"

#include "admin/ExportCsv.h"
#include "admin/InspectionPicker.h"
#include "base/DataModule.h"
#include "common/Messenger.h"
#include "controls/BusyCall.h"
#include "controls/DateEdit.h"
#include "document/MemTable.h"
#include "document/TableModel.h"
#include "document/XmlToDsItem.h"
#include "grid/GridRoutines.h"
#include "grid/GridView.h"
#include "service/ServiceCall.h"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <sstream>

namespace velaris::gui {

namespace {
// Names of the data module's XML items that the answers are written into; the users and actions
// slots also name the memory tables fillPicker later reads.
const QString kUsersSlot = QStringLiteral("user_insp");
const QString kActionsSlot = QStringLiteral("classif_action");
const QString kAuditSlot = QStringLiteral("userAudit");
const QString kZeroSlot = QStringLiteral("ZERO_PRT");
} // namespace

TfrmAudit::TfrmAudit(TDMTv &dm, TServiceClient &service, QWidget *parent) : QDialog(parent), m_dm(dm), m_service(service)
{
    setObjectName(QStringLiteral("frmAudit"));
    setWindowTitle(QStringLiteral("Просмотр логов аудита"));
    auto *layout = new QVBoxLayout(this);
    auto *buttons = new QHBoxLayout;
    // autoDefault is off so that Enter in a search field does not click one of these buttons.
    const auto button = [this, buttons](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    connect(button("BtnSearch", QStringLiteral("Найти")), &QPushButton::clicked, this, &TfrmAudit::Search);
    QPushButton *clear = button("BtnClear", QStringLiteral("Очистить"));
    clear->setToolTip(QStringLiteral("Очистить условия поиска"));
    connect(clear, &QPushButton::clicked, this, &TfrmAudit::Clear);
    m_primaryExport = button("BtnExcel", QStringLiteral("В excel"));
    m_word = button("BtnWord", QStringLiteral("В word"));
    buttons->addStretch(1);
    connect(button("BtnExit", QStringLiteral("Выход")), &QPushButton::clicked, this, &QDialog::reject);
    layout->addLayout(buttons);

    // Each field widget's objectName becomes its element name in searchDocument, so renaming a
    // control changes the request sent to the server.
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("PnlSearch"));
    m_form = new QFormLayout(m_panel);
    auto *action = new QComboBox(m_panel);
    action->setObjectName(QStringLiteral("CODE_ACTION"));
    m_form->addRow(QStringLiteral("Вид операции"), action);
    auto *from = new TDateEdit(m_panel);
    from->setObjectName(QStringLiteral("DATE_ACTION_FROM"));
    m_form->addRow(QStringLiteral("Дата операции с"), from);
    auto *till = new TDateEdit(m_panel);
    till->setObjectName(QStringLiteral("DATE_ACTION_TILL"));
    m_form->addRow(QStringLiteral("по"), till);
    m_inspection = new QComboBox(m_panel);
    m_inspection->setObjectName(QStringLiteral("CODE_INSPECTION"));
    m_inspectionLabel = new QLabel(QStringLiteral("Код инспекции"), m_panel);
    m_form->addRow(m_inspectionLabel, m_inspection);
    auto *user = new QComboBox(m_panel);
    user->setObjectName(QStringLiteral("ID_USER"));
    m_form->addRow(QStringLiteral("Пользователь"), user);
    auto *decl = new QLineEdit(m_panel);
    decl->setObjectName(QStringLiteral("ID_DECL"));
    m_form->addRow(QStringLiteral("Номер заявления  "), decl);
    layout->addWidget(m_panel);

    m_view = new QTableView(this);
    m_view->setObjectName(QStringLiteral("userAudit"));
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(m_view, 1);
    m_grid = new TGridController(m_view, QStringLiteral("userAudit"), m_dm, this);
    m_grid->setExportName(QStringLiteral("ZeroPrt"));
    // One CSV routine for every list of the window.
    disconnect(m_grid->exportCsvAction(), nullptr, m_grid, nullptr);
    connect(m_grid->exportCsvAction(), &QAction::triggered, this, [this] { ExportCsv(*m_grid); });
    connect(m_primaryExport, &QPushButton::clicked, this, &TfrmAudit::exportPrimary);
    connect(m_word, &QPushButton::clicked, this, &TfrmAudit::exportWord);

    FillInspectionPickerForLevel(m_inspection, m_dm, true);
    // A new inspection brings its users; the same one again does not.
    connect(m_inspection, &QComboBox::currentIndexChanged, this, [this] {
        // In zero mode a change of inspection loads nothing else.
        if (!m_auditMode)
            return;
        // An empty picker text stands for no inspection; LoadAuditUsers then sends no
        // code_inspection at all.
        const QString code = m_inspection->currentText().isEmpty() ? QString() : PickedInspection(m_inspection);
        // m_usersInspection changes only after a successful load, so a failed load is tried again
        // on the next change.
        if (code != m_usersInspection)
            LoadAuditUsers(code);
    });
    resize(1000, 600);
}

void TfrmAudit::setVisible(bool visible)
{
    // Hiding, and any showing after the first, go straight to the dialog.
    if (!visible || m_shown) {
        QDialog::setVisible(visible);
        return;
    }
    // Set before prepare, so prepare runs at most once, even when one of its loads fails.
    m_shown = true;
    prepare();
    QDialog::setVisible(true);
}

void TfrmAudit::prepare()
{
    // In zero mode nothing is loaded, so calling SetZeroMode before the first show avoids the
    // audit requests entirely.
    if (m_auditMode) {
        LoadAuditUsers(QString());
        LoadActions();
    }
}

void TfrmAudit::fillPicker(QComboBox *picker, const QString &table, const QString &textField, const QString &valueField)
{
    // The leading empty item has no data; searchDocument reads its data as an empty value and
    // sends no element for it, so it means "no criterion".
    picker->clear();
    picker->addItem(QString());
    TLStrItem *item = m_dm.LList().Items().Find(table);
    // A missing or inactive table, or a missing field, leaves only the empty item.
    if (!item || !item->MemTable().Active())
        return;
    const TMemTable &t = item->MemTable();
    const int text = t.FieldIndex(textField), value = t.FieldIndex(valueField);
    for (int r = 0; text >= 0 && value >= 0 && r < t.StoredCount(); ++r)
        picker->addItem(t.Cell(r, text), t.Cell(r, value));
}

bool TfrmAudit::LoadAuditUsers(const QString &inspectionCode)
{
    // user_id is always sent; the inspection code is added only when one is chosen.
    QList<std::pair<QString, QString>> params{{QStringLiteral("user_id"), m_service.userId()}};
    if (!inspectionCode.isEmpty())
        params.append({QStringLiteral("code_inspection"), inspectionCode});
    const QString paramsText = TextParams(params);
    TServiceAnswer answer(m_dm.XmlTree().ItemByName(kUsersSlot));
    if (failed(runBusy(QString(), [&] { return m_service.Call(Op::getUsersForInspection, {QStringLiteral("<search/>"), paramsText}, answer); })))
        return false;
    const pugi::xml_node result = answer.node(u"RESULT");
    // The answer must carry a RESULT node, and its name is the node the grid conversion starts
    // from.
    if (!result) {
        ShowMsg(QStringLiteral("Node users not found!!!"), TMsgKind::Error);
        return false;
    }
    try {
        ShowXmlInGrid(m_dm.XmlToDs(), kUsersSlot, QString::fromUtf8(result.name()), kUsersSlot);
    } catch (const TXmlError &e) {
        ShowMsg(e.message(), TMsgKind::Error);
        return false;
    }
    // Refilling the ID_USER picker drops the user chosen before, which then reverts to the empty
    // item.
    fillPicker(findChild<QComboBox *>(QStringLiteral("ID_USER")), kUsersSlot, QStringLiteral("USER_NAME"), QStringLiteral("id"));
    m_usersInspection = inspectionCode;
    return true;
}

bool TfrmAudit::LoadActions()
{
    // The actions come from the NDS_CL_ACTION classifier; the picker shows NAME and sends code.
    const QString params = TextParams({{QStringLiteral("classif_name"), QStringLiteral("NDS_CL_ACTION")},
                                       {QStringLiteral("user_id"), m_service.userId()}});
    TServiceAnswer answer(m_dm.XmlTree().ItemByName(kActionsSlot));
    if (failed(runBusy(QString(), [&] { return m_service.Call(Op::searchKlassif, {QStringLiteral("<search/>"), params}, answer); })))
        return false;
    const pugi::xml_node classif = answer.node(u"classif");
    if (!classif) {
        ShowMsg(QStringLiteral("Node users not found!!!"), TMsgKind::Error);
        return false;
    }
    try {
        ShowXmlInGrid(m_dm.XmlToDs(), kActionsSlot, QString::fromUtf8(classif.name()), kActionsSlot);
    } catch (const TXmlError &e) {
        ShowMsg(e.message(), TMsgKind::Error);
        return false;
    }
    fillPicker(findChild<QComboBox *>(QStringLiteral("CODE_ACTION")), kActionsSlot, QStringLiteral("NAME"), QStringLiteral("code"));
    return true;
}

void TfrmAudit::SetZeroMode()
{
    // A second call does nothing, so the panel is rebuilt only once.
    if (!m_auditMode)
        return;
    m_auditMode = false;
    setWindowTitle(QStringLiteral("Расхождение с 0-периодом в РН"));
    for (const char *name : {"CODE_ACTION", "ID_USER", "ID_DECL", "DATE_ACTION_FROM", "DATE_ACTION_TILL"}) {
        if (QWidget *w = m_panel->findChild<QWidget *>(QLatin1String(name)))
            m_form->removeRow(w);
    }
    // The inspection row stays, but only its caption changes.
    m_inspectionLabel->setText(QStringLiteral("Код ИМНС"));
    auto *seller = new QLineEdit(m_panel);
    seller->setObjectName(QStringLiteral("SELLER_INN"));
    m_form->addRow(QStringLiteral("УНП продавца"), seller);
    auto *from = new TDateEdit(m_panel);
    from->setObjectName(QStringLiteral("TSSEND_DATEFROM"));
    m_form->addRow(QStringLiteral("Дата принятия из ТС с"), from);
    auto *till = new TDateEdit(m_panel);
    till->setObjectName(QStringLiteral("TSSEND_DATETO"));
    m_form->addRow(QStringLiteral("по"), till);
    auto *status = new QComboBox(m_panel);
    status->setObjectName(QStringLiteral("STATUS"));
    // "99" is the first item and stands for any status; the loop skips "99" so that it appears
    // only once.
    status->addItem(QStringLiteral("99 - Любой"), QStringLiteral("99"));
    if (TLStrItem *book = m_dm.LList().Items().Find(QStringLiteral("statusTS")); book && book->MemTable().Active()) {
        TMemTable &t = book->MemTable();
        const int code = t.FieldIndex(QStringLiteral("code")), locate = t.FieldIndex(QStringLiteral("locate"));
        for (int r = 0; code >= 0 && r < t.RecordCount(); ++r) {
            const QString c = t.CellByView(r, code);
            if (c != QLatin1String("99"))
                status->addItem(locate >= 0 ? t.CellByView(r, locate) : c, c);
        }
    }
    m_form->addRow(QStringLiteral("Cтатус заявления"), status);
    m_panel->setFixedHeight(106);
    m_primaryExport->setText(QStringLiteral("В CSV"));
    m_grid->exportExcelAction()->setText(QStringLiteral("Экспорт в CSV"));
    // The same disconnect-and-reconnect as the CSV action: the controller's Excel action now
    // writes CSV.
    disconnect(m_grid->exportExcelAction(), nullptr, m_grid, nullptr);
    connect(m_grid->exportExcelAction(), &QAction::triggered, this, [this] { ExportCsv(*m_grid, QStringLiteral("ZeroPrt")); });
    m_word->hide();
    m_grid->exportWordAction()->setVisible(false);
    // The grid gets its zero-period layout; the inspection picker is filled again for the new
    // mode.
    m_grid->switchLayout(QStringLiteral("zeroPrt"));
    FillInspectionPickerForLevel(m_inspection, m_dm, true);
}

QString TfrmAudit::searchDocument() const
{
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("search");
    // The panel in its order; pickers give their code, dates as shown or ISO.
    for (int row = 0; row < m_form->rowCount(); ++row) {
        QLayoutItem *li = m_form->itemAt(row, QFormLayout::FieldRole);
        QWidget *w = li ? li->widget() : nullptr;
        if (!w || w->objectName().isEmpty())
            continue;
        QString value;
        if (auto *combo = qobject_cast<QComboBox *>(w)) {
            // The inspection picker sends the code PickedInspection extracts from it, not its item
            // data.
            if (combo == m_inspection)
                value = combo->currentText().isEmpty() ? QString() : PickedInspection(combo);
            else
                value = combo->currentData().toString();
        } else if (auto *date = qobject_cast<TDateEdit *>(w)) {
            // Parsed as (m_auditMode || invalid date) ? text : ISO, so only a valid date in zero
            // mode is converted; everything else is sent as shown.
            value = m_auditMode || !date->date().isValid() ? date->text().trimmed() : date->date().toString(Qt::ISODate);
        } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            value = edit->text().trimmed();
        }
        // In the zero mode "any status" is no criterion.
        if (!m_auditMode && w->objectName() == QLatin1String("STATUS") && value == QLatin1String("99"))
            continue;
        // Empty values add no element: an untouched panel gives "<search/>", and one with only a
        // user chosen gives a single ID_USER element holding its id.
        if (!value.isEmpty())
            root.append_child(w->objectName().toLatin1().constData()).text().set(value.toUtf8().constData());
    }
    std::ostringstream os;
    // Raw format without a declaration gives the document on one line, as it is passed to the
    // service.
    doc.save(os, "", pugi::format_raw | pugi::format_no_declaration);
    return QString::fromStdString(os.str());
}

void TfrmAudit::Search()
{
    // Every date edit of the panel is checked first; the first bad one gets the focus and nothing
    // is sent.
    for (TDateEdit *d : m_panel->findChildren<TDateEdit *>()) {
        if (!d->hasValidText()) {
            ShowMsg(QStringLiteral("Неверная дата: ") + d->text(), TMsgKind::Warning);
            d->setFocus();
            return;
        }
    }
    // Kept before the call, so lastSearchDocument returns the last attempted search even when the
    // call fails.
    m_lastSearch = searchDocument();
    const QString slot = m_auditMode ? kAuditSlot : kZeroSlot;
    TServiceAnswer answer(m_dm.XmlTree().ItemByName(slot));
    TParamsDocument params;
    params.add(QStringLiteral("user_id"), m_service.userId());
    const int status = runBusy(QString(), [&] {
        return m_service.Call(m_auditMode ? Op::searchAdmAudit : Op::searchZeroPrt, {m_lastSearch, params.toString()}, answer);
    });
    if (failed(status))
        return; // the grid keeps its rows
    TLStrItem *item = nullptr;
    int count = -1;
    try {
        TBusyCursor busy;
        // The answer's root node differs by mode; count is the number of rows that were converted.
        count = ShowXmlInGrid(m_dm.XmlToDs(), slot, m_auditMode ? QStringLiteral("userAudit") : QStringLiteral("ZERO_PRT"), slot, &item);
    } catch (const TXmlError &e) {
        ShowMsg(e.message(), TMsgKind::Error);
        return;
    }
    // The grid is pointed at the table only when it shows another model, as happens on the first
    // search and after a mode switch.
    if (item && m_grid->proxy()->sourceModel() != item->DataSMt())
        m_grid->setTable(item);
    // A count of zero still replaces the grid's rows before the message appears.
    if (count <= 0)
        ShowMsg(QStringLiteral("Данных не найдено."), TMsgKind::Confirmation, mbOK);
}

void TfrmAudit::Clear()
{
    for (QLineEdit *e : m_panel->findChildren<QLineEdit *>()) {
        // A line edit whose parent is a combo box is that combo's editor; combos are reset below
        // instead.
        if (!qobject_cast<QComboBox *>(e->parentWidget()))
            e->clear();
    }
    for (QComboBox *c : m_panel->findChildren<QComboBox *>())
        c->setCurrentIndex(0);
}

void TfrmAudit::exportPrimary()
{
    if (GridRecordCount(m_view) == 0) {
        ShowMsg(QStringLiteral("Таблица не содержит данных."), TMsgKind::Warning);
        return;
    }
    // Both modes use the export name "ZeroPrt"; audit mode writes Excel, zero mode writes CSV.
    if (m_auditMode)
        m_grid->exportGrid(TExportFormat::Excel, QStringLiteral("ZeroPrt"));
    else
        ExportCsv(*m_grid, QStringLiteral("ZeroPrt"));
}

void TfrmAudit::exportWord()
{
    if (GridRecordCount(m_view) == 0) {
        ShowMsg(QStringLiteral("Таблица не содержит данных."), TMsgKind::Warning);
        return;
    }
    // The Word file takes the view's name "userAudit"; the button is hidden in zero mode.
    m_grid->exportGrid(TExportFormat::Word, m_view->objectName());
}

} // namespace velaris::gui
