/*
 * Runs the users search window: a criteria panel above a button row and a read-only grid with
 * single-row selection. Search turns the criteria into a flat search XML document and sends it,
 * with the signed-in user's id, through the getUsers service operation. It then loads the answer's
 * users node into the GrdUsers grid through the data module's XML slot. Create, edit and delete
 * act on the current row and then search again with the same criteria. The edit and delete buttons
 * follow whether the grid has rows.
 */
#include "admin/UserSearchWindow.h"

#include "admin/CreateUserDialog.h"
#include "admin/ExportCsv.h"
#include "admin/InspectionPicker.h"
#include "base/DataModule.h"
#include "base/UserAdmin.h"
#include "common/Messenger.h"
#include "controls/BusyCall.h"
#include "document/MemTable.h"
#include "document/TableModel.h"
#include "document/XmlToDsItem.h"
#include "grid/GridRoutines.h"
#include "grid/GridView.h"
#include "service/ServiceCall.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <sstream>

namespace velaris::gui {

namespace {
// kSlot names the XML tree item the answer is read into and shown from. kTable is both the view's
// object name and the export name.
const QString kSlot = QStringLiteral("users");
const QString kTable = QStringLiteral("GrdUsers");
// The order of these fields must match the captions list in the constructor, which is read by
// position. It also sets the element order of the search document.
const char *const kTextFields[] = {"SURNAME", "USER_NAME", "NAME", "SECOND_NAME"};
} // namespace

TFrmUserSrch::TFrmUserSrch(TDMTv &dm, TServiceClient &service, QWidget *parent) : QDialog(parent), m_dm(dm), m_service(service)
{
    setObjectName(QStringLiteral("FrmUserSrch"));
    setWindowTitle(QStringLiteral("Пользователи"));
    auto *layout = new QVBoxLayout(this);
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("PnlSearch"));
    auto *form = new QGridLayout(panel);
    m_inspection = new QComboBox(panel);
    m_inspection->setObjectName(QStringLiteral("CODE_INSPECTION"));
    form->addWidget(new QLabel(QStringLiteral("Код инспекции:"), panel), 0, 0);
    form->addWidget(m_inspection, 0, 1);
    const QStringList captions = {QStringLiteral("Фамилия:"), QStringLiteral("Имя пользователя в системе:"),
                                  QStringLiteral("Имя:"), QStringLiteral("Отчество:")};
    int row = 1;
    // row starts at 1 because row 0 holds the inspection picker; captions.at(row - 1) pairs each
    // field with its caption.
    for (const char *name : kTextFields) {
        auto *e = new QLineEdit(panel);
        e->setObjectName(QLatin1String(name));
        // Pressing Enter in any text field runs the search directly.
        connect(e, &QLineEdit::returnPressed, this, &TFrmUserSrch::Search);
        form->addWidget(new QLabel(captions.at(row - 1), panel), row, 0);
        form->addWidget(e, row, 1);
        ++row;
    }
    m_status = new QComboBox(panel);
    m_status->setObjectName(QStringLiteral("STATUS"));
    m_status->addItems({QStringLiteral("Любой"), QStringLiteral("0 - Удалённый"), QStringLiteral("1 - Активный"),
                        QStringLiteral("2 - Заблокированный")});
    // Index 2 is "1 - Активный". searchDocument sends the index minus one, so a new window
    // searches with STATUS 1.
    m_status->setCurrentIndex(2);
    m_codeType = new QComboBox(panel);
    m_codeType->setObjectName(QStringLiteral("CODE_TYPE"));
    m_codeType->addItems({QStringLiteral("Любой"), QStringLiteral("Сотрудники налоговых органов"), QStringLiteral("Плательщики")});
    // Index 1 makes the default search send CODE_TYPE 1.
    m_codeType->setCurrentIndex(1);
    form->addWidget(new QLabel(QStringLiteral("Статус:"), panel), 0, 2);
    form->addWidget(m_status, 0, 3);
    form->addWidget(new QLabel(QStringLiteral("Тип пользователя:"), panel), 1, 2);
    form->addWidget(m_codeType, 1, 3);
    m_slaves = new QCheckBox(QStringLiteral("Пользователи подчинённых инспекций"), panel);
    m_slaves->setObjectName(QStringLiteral("cbSlaveInspection"));
    m_deleteAdvise = new QCheckBox(QStringLiteral("Рекомендованные к удалению"), panel);
    m_deleteAdvise->setObjectName(QStringLiteral("cbDeleteAdvise"));
    form->addWidget(m_slaves, 2, 2, 1, 2);
    form->addWidget(m_deleteAdvise, 3, 2, 1, 2);
    layout->addWidget(panel);

    auto *buttons = new QHBoxLayout;
    const auto button = [this, buttons](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        // With autoDefault off, the dialog does not press a button on Enter, which leaves Enter to
        // the text fields' returnPressed.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    connect(button("BtnSearch", QStringLiteral("Найти")), &QPushButton::clicked, this, &TFrmUserSrch::Search);
    connect(button("BtnClear", QStringLiteral("Очистить")), &QPushButton::clicked, this, &TFrmUserSrch::ClearCriteria);
    connect(button("BtnCreate", QStringLiteral("Создать")), &QPushButton::clicked, this, &TFrmUserSrch::CreateUser);
    m_edit = button("BtnEdit", QStringLiteral("Изменить"));
    connect(m_edit, &QPushButton::clicked, this, &TFrmUserSrch::EditUser);
    m_delete = button("BtnDelete", QStringLiteral("Удалить"));
    connect(m_delete, &QPushButton::clicked, this, &TFrmUserSrch::DeleteUser);
    QPushButton *excel = button("BtnExcel", QStringLiteral("В excel"));
    QPushButton *csv = button("BtnCsv", QStringLiteral("В CSV"));
    buttons->addStretch(1);
    connect(button("BtnExit", QStringLiteral("Выход")), &QPushButton::clicked, this, &QDialog::reject);
    layout->addLayout(buttons);

    m_view = new QTableView(this);
    m_view->setObjectName(kTable);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(m_view, 1);
    m_grid = new TGridController(m_view, kTable, m_dm, this);
    m_grid->setExportName(kTable);
    // The list's own CSV export (with the function columns) instead of the generic one.
    m_grid->exportCsvAction()->setText(QStringLiteral("Экcпорт в CSV"));
    // Only the grid controller's own connections to the action are dropped; other receivers stay
    // connected.
    disconnect(m_grid->exportCsvAction(), nullptr, m_grid, nullptr);
    connect(m_grid->exportCsvAction(), &QAction::triggered, this, [this] { ExportCsv(*m_grid, kTable); });
    // Both buttons do nothing on an empty list.
    connect(excel, &QPushButton::clicked, this, [this] {
        if (GridRecordCount(m_view) > 0)
            m_grid->exportGrid(TExportFormat::Excel, kTable);
    });
    connect(csv, &QPushButton::clicked, this, [this] {
        if (GridRecordCount(m_view) > 0)
            ExportCsv(*m_grid, kTable);
    });
    // A double click opens the current row, the same as the edit button.
    connect(m_view, &QAbstractItemView::doubleClicked, this, &TFrmUserSrch::EditUser);

    // Every inspection for the central level; the rest see their level's.
    FillInspectionPickerForLevel(m_inspection, m_dm, true);
    // At level 3 the picker is set to the user's own inspection and disabled. ClearCriteria then
    // leaves it, and when that code was found, every search carries it.
    if (m_dm.InspectionLevel() == 3) {
        PickInspection(m_inspection, m_dm.CodeInspection());
        m_inspection->setEnabled(false);
    }
    // updateButtons runs here and after each search; nothing else enables edit and delete.
    updateButtons();
    resize(1000, 600);
}

TFrmUserSrch::~TFrmUserSrch() = default;

void TFrmUserSrch::updateButtons()
{
    const bool rows = GridRecordCount(m_view) > 0;
    m_edit->setEnabled(rows);
    m_delete->setEnabled(rows);
}

QString TFrmUserSrch::searchDocument() const
{
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("search");
    // Empty values add no element, so only filled criteria appear in the document.
    const auto add = [&root](const char *name, const QString &value) {
        if (!value.isEmpty())
            root.append_child(name).text().set(value.toUtf8().constData());
    };
    // A blank picker row sends no inspection; otherwise PickedInspection turns the chosen row into
    // its code.
    add("CODE_INSPECTION", m_inspection->currentText().isEmpty() ? QString() : PickedInspection(m_inspection));
    for (const char *name : kTextFields)
        add(name, findChild<QLineEdit *>(QLatin1String(name))->text().trimmed());
    // "Любой" (or nothing chosen) sends no element.
    if (m_status->currentIndex() > 0)
        add("STATUS", QString::number(m_status->currentIndex() - 1));
    // The second type entry sends CODE_TYPE 1 and the third sends 3.
    if (m_codeType->currentIndex() == 1)
        add("CODE_TYPE", QStringLiteral("1"));
    else if (m_codeType->currentIndex() == 2)
        add("CODE_TYPE", QStringLiteral("3"));
    if (m_slaves->isChecked())
        add("SLAVE_INSPECTION", QStringLiteral("1"));
    if (m_deleteAdvise->isChecked())
        add("DELETE_ADVISE", QStringLiteral("1"));
    std::ostringstream os;
    // Raw format without a declaration gives one line. The defaults with no text give
    // <search><STATUS>1</STATUS><CODE_TYPE>1</CODE_TYPE></search>.
    doc.save(os, "", pugi::format_raw | pugi::format_no_declaration);
    return QString::fromStdString(os.str());
}

void TFrmUserSrch::Search()
{
    // The document is stored before the call, so lastSearchDocument reports it even when the call
    // fails.
    m_lastSearch = searchDocument();
    TServiceAnswer answer(m_dm.XmlTree().ItemByName(kSlot));
    const QString params = TextParams({{QStringLiteral("user_id"), m_service.userId()}});
    // runBusy wraps the getUsers call, which carries the search document and the caller's user_id
    // as text parameters.
    if (failed(runBusy(QString(), [&] { return m_service.Call(Op::getUsers, {m_lastSearch, params}, answer); })))
        return; // the list keeps its rows
    const pugi::xml_node users = answer.node(u"users");
    // An empty answer only adds this message; the grid is still loaded below.
    if (!users || !users.first_child())
        ShowMsg(QStringLiteral("Данных не найдено."), TMsgKind::Information);
    // Columns the list shows stay even when no user of the answer has them.
    TRequiredColumns required{QStringLiteral("users"), QStringLiteral("user"), {}};
    for (const char *f : {"ID", "USER_NAME", "SURNAME", "NAME", "SECOND_NAME", "CODE_INSPECTION", "NAME_INSPECTION",
                          "WORK_POST", "PHONE", "EMAIL", "STATUS", "STATUS_NAME", "DATE_FROM", "DATE_TILL"})
        required.fields << QLatin1String(f);
    TLStrItem *item = nullptr;
    try {
        TBusyCursor busy;
        ShowXmlInGrid(m_dm.XmlToDs(), kSlot, QStringLiteral("users"), kTable, &item, required);
    } catch (const TXmlError &e) {
        ShowMsg(e.message(), TMsgKind::Error);
        // A parse error stops before the buttons are refreshed.
        return;
    }
    // The controller is pointed at the item's table only when its proxy shows a different model,
    // so repeated searches keep the same binding.
    if (item && m_grid->proxy()->sourceModel() != item->DataSMt())
        m_grid->setTable(item);
    // The function columns belong to the export, not to the list.
    for (int c = 0; c < m_grid->proxy()->columnCount(); ++c) {
        if (m_grid->proxy()->fieldNameOf(c).startsWith(QLatin1String("F_")))
            m_view->setColumnHidden(c, true);
    }
    // The first user is selected after each search that returns rows.
    if (GridRecordCount(m_view) > 0)
        m_view->selectRow(0);
    updateButtons();
}

void TFrmUserSrch::ClearCriteria()
{
    for (const char *name : kTextFields)
        findChild<QLineEdit *>(QLatin1String(name))->clear();
    // A disabled picker, the level-3 case, keeps its fixed inspection.
    if (m_inspection->isEnabled())
        m_inspection->setCurrentIndex(0);
    // Clearing sets both combo boxes to "Любой", not to their start-up defaults, and leaves the
    // two check boxes as they are.
    m_status->setCurrentIndex(0);
    m_codeType->setCurrentIndex(0);
}

QString TFrmUserSrch::currentValue(const QString &field) const
{
    const QModelIndex current = m_view->currentIndex();
    if (!current.isValid())
        return {};
    TGridProxy *proxy = m_grid->proxy();
    for (int c = 0; c < proxy->columnCount(); ++c) {
        // Columns are matched by field name without regard to case, so hidden columns can be read
        // too. No current row or no such field gives an empty string.
        if (proxy->fieldNameOf(c).compare(field, Qt::CaseInsensitive) == 0)
            return proxy->index(current.row(), c).data().toString().trimmed();
    }
    return {};
}

void TFrmUserSrch::CreateUser()
{
    TcreateUser dialog(m_dm, m_service, this);
    // Only a level-3 caller passes on the subordinate-inspections box.
    if (m_dm.InspectionLevel() == 3)
        dialog.FIsSearchSlaveInspection = m_slaves->isChecked();
    // The list is searched again only when the dialog is accepted and the list already had rows,
    // so an empty list stays empty.
    if (dialog.exec() == QDialog::Accepted && GridRecordCount(m_view) > 0)
        Search();
}

void TFrmUserSrch::EditUser()
{
    if (GridRecordCount(m_view) == 0)
        return;
    TcreateUser dialog(m_dm, m_service, this);
    dialog.EditMode = true;
    // ID, STATUS and CODE_INSPECTION are read from the current row through currentValue.
    dialog.UserId = currentValue(QStringLiteral("ID"));
    dialog.Status = currentValue(QStringLiteral("STATUS"));
    if (m_dm.InspectionLevel() == 3) {
        const QString code = currentValue(QStringLiteral("CODE_INSPECTION"));
        // FTableInspection stays empty when the row belongs to the caller's own inspection.
        if (code != m_dm.CodeInspection())
            dialog.FTableInspection = code;
        dialog.FIsSearchSlaveInspection = m_slaves->isChecked();
    }
    dialog.exec();
    // Locking and unlocking change the list even when the dialog is left with "Выход".
    Search();
}

void TFrmUserSrch::DeleteUser()
{
    if (GridRecordCount(m_view) == 0)
        return;
    const QString name = currentValue(QStringLiteral("USER_NAME"));
    // Any answer but Yes cancels the deletion.
    if (ShowMsg(QStringLiteral("Действительно удалить пользователя ") + name + u'?', TMsgKind::Confirmation, mbYes | mbNo) != mrYes)
        return;
    // The call gets the caller's id and the row's ID as text parameters, along with an empty
    // search document.
    const QString params = TextParams({{QStringLiteral("user_id"), m_service.userId()}, {QStringLiteral("id"), currentValue(QStringLiteral("ID"))}});
    {
        TServiceAnswer answer;
        if (failed(runBusy(QString(), [&] { return m_service.Call(Op::deleteUser, {QStringLiteral("<search/>"), params}, answer); })))
            return;
    } // the info_msg is shown here, before the list is searched again
    Search();
}

} // namespace velaris::gui
