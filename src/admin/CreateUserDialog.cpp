/*
 * A dialog that creates a user, or changes one when EditMode is set, through the server. The
 * constructor builds the text fields from kFields, an inspection picker, password and date fields,
 * one checkbox per entry of UserFunctionTable keyed by its number, and the buttons. On the first
 * showing, prepare fills the picker and, in edit mode, loads the user via getUser, then enables
 * controls by the user's status; applyInspectionRule enables some function boxes by the chosen
 * inspection. save checks the input, builds a TUserForm and calls createUser or modifyUser;
 * changeLock calls lockUser or unlockUser. EditMode and UserId must be set before the first show.
 */
#include "admin/CreateUserDialog.h"

#include "admin/InspectionPicker.h"
#include "base/DataModule.h"
#include "base/DeclarationCalls.h"
#include "base/UserAdmin.h"
#include "common/Messenger.h"
#include "controls/BusyCall.h"
#include "controls/DateEdit.h"
#include "service/ServiceCall.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velaris::gui {

namespace {

// control is both the objectName and the key in m_edits; only work_post reads an element of a
// different name.
struct FieldDef {
    const char *control;
    const char *caption;
    const char *readFrom; // element of getUser's answer
};

// The text fields, in the order of the dialog.
constexpr FieldDef kFields[] = {
    {"USER_NAME", "Имя пользователя в системе:", "USER_NAME"},
    {"SURNAME", "Фамилия:", "SURNAME"},
    {"NAME", "Имя:", "NAME"},
    {"SECOND_NAME", "Отчество:", "SECOND_NAME"},
    {"work_post", "Должность:", "WORK_POST"},
    {"PHONE", "Телефон:", "PHONE"},
    {"EMAIL", "Email:", "EMAIL"},
};

} // namespace

TcreateUser::TcreateUser(TDMTv &dm, TServiceClient &service, QWidget *parent) : QDialog(parent), m_dm(dm), m_service(service)
{
    setObjectName(QStringLiteral("createUser"));
    setWindowTitle(QStringLiteral("Создание пользователя"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    for (const FieldDef &f : kFields) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(f.control));
        form->addRow(QString::fromUtf8(f.caption), e);
        m_edits.insert(QLatin1String(f.control), e);
    }
    m_inspection = new QComboBox(this);
    m_inspection->setObjectName(QStringLiteral("CODE_INSPECTION"));
    form->addRow(QStringLiteral("Код инспекции:"), m_inspection);
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("PASSWORD"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password2 = new QLineEdit(this);
    m_password2->setObjectName(QStringLiteral("PASSWORD2"));
    m_password2->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Пароль:"), m_password);
    form->addRow(QStringLiteral("Пароль(подтверждение):"), m_password2);
    m_dateFrom = new QLineEdit(this);
    m_dateFrom->setObjectName(QStringLiteral("date_from"));
    m_dateFrom->setReadOnly(true);
    form->addRow(QStringLiteral("Дата создания:"), m_dateFrom);
    m_dateTill = new TDateEdit(this);
    m_dateTill->setObjectName(QStringLiteral("date_till"));
    form->addRow(QStringLiteral("Дата увольнения:"), m_dateTill);
    layout->addLayout(form);

    auto *functions = new QGroupBox(QStringLiteral("Функции пользователя"), this);
    auto *grid = new QGridLayout(functions);
    int i = 0;
    for (const TUserFunction &f : UserFunctionTable()) {
        auto *box = new QCheckBox(QString::fromUtf8(f.caption), functions);
        box->setObjectName(QLatin1String(f.box));
        // Seven boxes per column: the tenth box (i = 9) goes to row 2, column 1.
        grid->addWidget(box, i % 7, i / 7);
        m_boxes.insert(f.number, box);
        ++i;
    }
    layout->addWidget(functions);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    const auto button = [this, buttons](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    m_save = button("BtnSave", QStringLiteral("Создать"));
    m_lock = button("BtnLock", QStringLiteral("Заблокировать"));
    m_unlock = button("BtnUnlock", QStringLiteral("Разблокировать"));
    m_exit = button("BtnExit", QStringLiteral("Выход"));
    layout->addLayout(buttons);

    connect(m_save, &QPushButton::clicked, this, &TcreateUser::save);
    connect(m_lock, &QPushButton::clicked, this, [this] { changeLock(true); });
    connect(m_unlock, &QPushButton::clicked, this, [this] { changeLock(false); });
    connect(m_exit, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_inspection, &QComboBox::currentIndexChanged, this, &TcreateUser::applyInspectionRule);
    // Once a loaded user is on screen, touching a password field means a new password.
    for (QLineEdit *e : {m_password, m_password2}) {
        // textEdited fires only on the user's typing, not on setText or clear, so loadUser's
        // clearing does not count as a new password.
        connect(e, &QLineEdit::textEdited, this, [this] {
            if (m_loaded)
                m_passwordChanged = true;
        });
    }
}

void TcreateUser::fillInspectionPicker()
{
    const QString own = m_dm.CodeInspection();
    // The cases are tried in this order: own plus subordinate inspections, a table inspection
    // other than the own one, level 3, then the inspections of the level.
    if (FIsSearchSlaveInspection) {
        QStringList codes{own};
        // The call's result is not checked; on failure the list keeps only the own code.
        runBusy(QString(), [&] { return GetSearchSlaveInspections(m_service, own, &codes); });
        FillInspectionPickerFromList(m_inspection, m_dm, codes, false);
    } else if (!FTableInspection.isEmpty() && FTableInspection != own) {
        FillInspectionPickerFromList(m_inspection, m_dm, {FTableInspection}, false);
        // A foreign table inspection is the only choice and stays fixed, as SetUserEnabled never
        // enables a locked picker.
        m_inspectionLocked = true;
    } else if (m_dm.InspectionLevel() == 3) {
        FillInspectionPickerFromList(m_inspection, m_dm, {own}, false);
    } else {
        FillInspectionPickerForLevel(m_inspection, m_dm, false);
    }
    // In edit mode loadUser chooses the user's own inspection instead.
    if (!EditMode)
        PickInspection(m_inspection, own);
}

void TcreateUser::setVisible(bool visible)
{
    if (!visible || m_shown) {
        QDialog::setVisible(visible);
        return;
    }
    // Set before prepare, so it runs only once, even when loading fails.
    m_shown = true;
    prepare();
    QDialog::setVisible(true);
}

void TcreateUser::prepare()
{
    fillInspectionPicker();
    bool active = true;
    if (EditMode) {
        setWindowTitle(QStringLiteral("Изменение пользователя"));
        m_save->setText(QStringLiteral("Изменить"));
        // The user name is never editable in edit mode.
        m_edits.value(QStringLiteral("USER_NAME"))->setEnabled(false);
        if (!loadUser()) {
            // Nothing to change: only "Выход" is left.
            SetUserEnabled(false);
            for (QPushButton *b : {m_save, m_lock, m_unlock})
                b->setEnabled(false);
            return;
        }
        // Status "2" shows the user read-only, but loadUser has left the unlock button enabled.
        active = Status != QLatin1String("2");
        // Status "0" leaves only "Выход" usable.
        if (Status == QLatin1String("0")) {
            SetUserEnabled(false);
            for (QPushButton *b : {m_save, m_lock, m_unlock})
                b->setEnabled(false);
            return;
        }
    } else {
        // Creating: no lock buttons.
        m_lock->hide();
        m_unlock->hide();
    }
    SetUserEnabled(active);
}

bool TcreateUser::loadUser()
{
    TServiceAnswer answer;
    const QString params = TextParams({{QStringLiteral("user_id"), m_service.userId()}, {QStringLiteral("id"), UserId}});
    // The user is looked up by UserId; the caller's own id goes as user_id.
    if (failed(runBusy(QString(), [&] { return m_service.Call(Op::getUser, {QStringLiteral("<search/>"), params}, answer); })))
        return false;
    pugi::xml_node user = answer.node(u"user");
    // A missing user node fails without a message of its own.
    if (!user)
        return false;
    const auto read = [&user](const char *name) {
        // Upper-case names exactly as the answer writes them.
        return QString::fromUtf8(user.child(name).text().get());
    };
    for (const FieldDef &f : kFields)
        m_edits.value(QLatin1String(f.control))->setText(read(f.readFrom));
    m_dateFrom->setText(read("DATE_FROM"));
    m_dateTill->setText(read("DATE_TILL"));
    // A password or its hash in the answer is never shown nor kept: the fields stay empty.
    m_password->clear();
    m_password2->clear();
    // A code absent from the picker is added as an extra item, so the user's inspection is shown
    // and sent unchanged.
    if (!PickInspection(m_inspection, read("CODE_INSPECTION"))) {
        m_inspection->addItem(read("CODE_INSPECTION"), read("CODE_INSPECTION"));
        m_inspection->setCurrentIndex(m_inspection->count() - 1);
    }
    for (QCheckBox *b : m_boxes)
        b->setChecked(false);
    // Every child named FUNCTION, in any case, checks the box with that number; numbers without a
    // box are ignored.
    for (pugi::xml_node n = user.first_child(); n; n = n.next_sibling()) {
        if (QString::fromUtf8(n.name()).compare(QLatin1String("FUNCTION"), Qt::CaseInsensitive) != 0)
            continue;
        if (QCheckBox *b = m_boxes.value(QString::fromUtf8(n.text().get()).trimmed().toInt()))
            b->setChecked(true);
    }
    Status = read("STATUS");
    // Lock and save are enabled only for status "1", and unlock only for status "2".
    m_lock->setEnabled(Status == QLatin1String("1"));
    m_unlock->setEnabled(Status == QLatin1String("2"));
    m_save->setEnabled(Status == QLatin1String("1"));
    // Set last; until now, edits in the password fields are not taken as a new password.
    m_loaded = true;
    return true;
}

void TcreateUser::SetUserEnabled(bool active)
{
    for (const FieldDef &f : kFields)
        m_edits.value(QLatin1String(f.control))->setEnabled(active && !(EditMode && QLatin1String(f.control) == QLatin1String("USER_NAME")));
    m_dateTill->setEnabled(active);
    for (QCheckBox *b : m_boxes)
        b->setEnabled(active);
    // Passwords are disabled only when creating a user under key sign-in, where the server sets
    // the password itself.
    const bool passwords = active && !(m_dm.LoginMethod() == TLoginMethod::lmKey && !EditMode);
    m_password->setEnabled(passwords);
    m_password2->setEnabled(passwords);
    m_inspection->setEnabled(active && !m_inspectionLocked);
    // Function 20 may be given only at inspection level 1.
    m_boxes.value(20)->setEnabled(active && m_dm.InspectionLevel() == 1);
    if (active)
        applyInspectionRule();
}

void TcreateUser::applyInspectionRule()
{
    if (m_inspection->count() == 0 || m_inspection->currentText().isEmpty())
        return;
    // Only the first three characters of the shown text decide.
    const QString t = m_inspection->currentText().left(3);
    // A box that is disabled is also unchecked, so the rule cannot leave a hidden grant behind.
    const auto follow = [](QCheckBox *b, bool on) {
        b->setEnabled(on);
        if (!on)
            b->setChecked(false);
    };
    // For a text beginning "001", box 2 is disabled while boxes 6 and 8 are enabled; for one
    // beginning "123", box 2 is enabled while boxes 6 and 8 are disabled and unchecked.
    follow(m_boxes.value(2), !t.contains(QLatin1String("00")) && t != QLatin1String("1 -"));
    follow(m_boxes.value(6), t == QLatin1String("1 -") || t == QLatin1String("001"));
    follow(m_boxes.value(8), t == QLatin1String("1 -") || t == QLatin1String("001"));
}

void TcreateUser::save()
{
    const auto text = [this](const char *name) { return m_edits.value(QLatin1String(name))->text(); };
    if (text("USER_NAME").trimmed().isEmpty()) {
        ShowMsg(QStringLiteral("Не задано имя пользователя."), TMsgKind::Warning);
        return;
    }
    if (text("SURNAME").trimmed().isEmpty()) {
        ShowMsg(QStringLiteral("Не задана фамилия пользователя."), TMsgKind::Warning);
        return;
    }
    const bool keyCreating = !EditMode && m_dm.LoginMethod() == TLoginMethod::lmKey;
    // Passwords are checked when a user is created with password sign-in, or when a loaded user's
    // password fields were edited.
    const bool checkPassword = (!EditMode && !keyCreating) || m_passwordChanged;
    // The checks run on the trimmed text: that is what goes to the server.
    const QString password = m_password->text().trimmed();
    if (checkPassword) {
        // A non-empty refusal text means the password is refused.
        if (const QString refusal = UserPasswordRefusal(password); !refusal.isEmpty()) {
            ShowMsg(refusal, TMsgKind::Warning);
            return;
        }
        if (password != m_password2->text().trimmed()) {
            ShowMsg(QStringLiteral("Несоответствие паролей."), TMsgKind::Warning);
            return;
        }
    }
    if (m_inspection->currentText().trimmed().isEmpty()) {
        ShowMsg(QStringLiteral("Не задана инспекция."), TMsgKind::Warning);
        return;
    }
    // The warning does not stop the save; the user is still created.
    if (keyCreating) {
        // The server gives such a user its standard password, which opens no password sign-in.
        ShowMsg(QStringLiteral("Пароль будет заполнен стандартным значением сервера.\r\n"
                               "Пароль можно будет изменить при изменении пользователя"),
                TMsgKind::Warning);
    }
    TUserForm form;
    form.userId = m_service.userId();
    form.id = EditMode ? UserId : QString();
    form.userName = text("USER_NAME");
    form.surname = text("SURNAME");
    form.name = text("NAME");
    form.secondName = text("SECOND_NAME");
    form.phone = text("PHONE");
    form.email = text("EMAIL");
    form.workPost = text("work_post");
    form.codeInspection = PickedInspection(m_inspection);
    // sendPassword follows the same rule as checkPassword, so no password is sent for a
    // key-created user or for an edit without a new password.
    form.sendPassword = !keyCreating && (!EditMode || m_passwordChanged);
    form.password = password;
    // A box that is checked but disabled still counts, except box 2.
    for (auto it = m_boxes.cbegin(); it != m_boxes.cend(); ++it) {
        // "Функция редактирования заявлений" counts only while it may be given.
        if (it.value()->isChecked() && (it.key() != 2 || it.value()->isEnabled()))
            form.functions << it.key();
    }
    form.dateTill = m_dateTill->text();
    const QString doc = UserDocument(form);
    TServiceAnswer answer;
    const int status = runBusy(QString(), [&] {
        // The same user document is passed as both arguments of the call.
        return m_service.Call(EditMode ? Op::modifyUser : Op::createUser, {doc, doc}, answer);
    });
    if (failed(status))
        return; // the error is shown; the dialog keeps what was typed
    // The server's info is shown before the dialog closes with accept.
    answer.ShowInfo();
    accept();
}

void TcreateUser::changeLock(bool lock)
{
    // The parameter's name depends on the action, with UserId as its value.
    const QString params = TextParams({{QStringLiteral("user_id"), m_service.userId()},
                                       {lock ? QStringLiteral("lock_user_id") : QStringLiteral("unlock_user_id"), UserId}});
    TServiceAnswer answer;
    const int status = runBusy(QString(), [&] {
        return m_service.Call(lock ? Op::lockUser : Op::unlockUser, {params}, answer);
    });
    if (failed(status))
        return;
    // The answer's info is taken so it is not shown as well.
    answer.takeInfo(); // the window says it in its own words
    // Status is updated locally, with no reload: "2" after a lock, "1" after an unlock.
    Status = lock ? QStringLiteral("2") : QStringLiteral("1");
    ShowMsg(lock ? QStringLiteral("Пользоватеть заблокирован.") : QStringLiteral("Пользоватеть разблокирован."),
            TMsgKind::Information);
    m_lock->setEnabled(!lock);
    m_save->setEnabled(!lock);
    m_unlock->setEnabled(lock);
    // The fields follow the lock: locked means read-only, unlocked means editable again, with the
    // inspection rule applied.
    SetUserEnabled(!lock);
}

} // namespace velaris::gui
