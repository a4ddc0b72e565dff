/*
 * Holds the user administration rules that need no widgets: a fixed table of numbered user
 * functions and a separate order in which they are sent, the password checks and strength score,
 * the inspection picker filters, and the building of the user document handed to TextParams. Each
 * function depends only on its arguments and two static tables.
 */
#include "base/UserAdmin.h"

#include "service/ServiceCall.h"

namespace velaris {

// Built once on first call; number is the function's id, used by UserFunctionField and the send
// order.
const QList<TUserFunction> &UserFunctionTable()
{
    static const QList<TUserFunction> table = {
        {2, "cbDeclEdit", "Функция редактирования заявлений"},
        {5, "cbUserCreating", "Функция создания пользователей"},
        {6, "cbMail", "Отсылка заявлений в ТС"},
        {8, "cbDbfImport", "Функция загрузки платежей"},
        {9, "cbFullAccept", "Функция акцептирования заявлений без платежей"},
        {10, "cbFullEdit", "Работа с заявлениями всей инспекции"},
        {11, "cbRedirect", "Перенаправление заявлений в другую инспекцию"},
        {12, "cbReports", "Выполнение отчетов"},
        {14, "cbRevoke", "Отзыв заявления из ТС"},
        {15, "cbViewOnly", "Только просмотр заявлений (запрет редактирования и отзыва)"},
        {16, "cbAudit", "Просмотр аудита"},
        {17, "cbZeroRateWithErrors", "Принятие к нулевой ставке заявлений с ошибками"},
        {18, "cbBossAccept", "Функция акцептирования заявлений руководителем"},
        {20, "cbNdsEditing", "Функция редактирование справочника льготных ставок НДС"},
    };
    return table;
}

const QList<int> &UserFunctionSendOrder()
{
    // The same numbers as the table in another order (18 follows 9, 6 follows 11); UserDocument
    // emits functions in this order.
    static const QList<int> order = {2, 5, 8, 9, 18, 10, 11, 6, 12, 14, 16, 15, 17, 20};
    return order;
}

// E.g. 12 gives "F_12".
QString UserFunctionField(int number) { return QStringLiteral("F_%1").arg(number); }

namespace {
// ASCII letters only.
bool isLatin(QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
// The Cyrillic letters of the 8-bit code page (codes 192 to 255 there): А to я.
bool isCyrillic(QChar c) { return c >= QChar(0x0410) && c <= QChar(0x044F); }
} // namespace

// Returns the first failing rule's message; size() counts UTF-16 units. Example: "12345678" passes
// length and digit and is refused for having no letter. Ё and ё lie outside the Cyrillic range
// tested and do not count as letters.
QString UserPasswordRefusal(const QString &password)
{
    if (password.isEmpty())
        return QStringLiteral("Не задан пароль.");
    if (password.size() < 8)
        return QStringLiteral("Длина пароля должна быть не менее 8 символов.");
    bool digit = false, letter = false;
    for (QChar c : password) {
        digit = digit || (c >= u'0' && c <= u'9');
        letter = letter || isLatin(c) || isCyrillic(c);
    }
    if (!digit)
        return QStringLiteral("Пароль должен содержать хотя бы одну цифру.");
    if (!letter)
        return QStringLiteral("Пароль должен содержать хотя бы одну букву.");
    return {};
}

// Length plays no part and only ASCII letters count: "пароль12" scores 1, "Abc12345" scores 3.
int PasswordStrength(const QString &password)
{
    bool digit = false, lower = false, upper = false;
    for (QChar c : password) {
        digit = digit || (c >= u'0' && c <= u'9');
        lower = lower || (c >= u'a' && c <= u'z');
        upper = upper || (c >= u'A' && c <= u'Z');
    }
    return int(digit) + int(lower) + int(upper);
}

QString PasswordStrengthText(int score)
{
    // Score 0 maps to the length line; 3 and any higher value fall to the high line.
    switch (score) {
    case 0: return QStringLiteral("*Длина пароля должна быть не менее 8 символов.");
    case 1: return QStringLiteral("*Уровень надежности пароля - простой.");
    case 2: return QStringLiteral("*Уровень надежности пароля - средний");
    default: return QStringLiteral("*Уровень надежности пароля - высокий");
    }
}

// E.g. "770 - Name" gives "770"; a text shorter than three characters comes back whole, trimmed.
QString InspectionCodeOfText(const QString &pickerText)
{
    if (pickerText.startsWith(QLatin1String("1 -")))
        return QStringLiteral("001");
    return pickerText.left(3).trimmed();
}

// Level 1 shows every code but "1". Level 2 also needs the user code's first character, and an
// empty userCode matches all. Level 3 needs the whole user code as a prefix. Any other level shows
// nothing.
bool InspectionShownForLevel(const QString &code, int level, const QString &userCode)
{
    switch (level) {
    case 1: return code != QLatin1String("1");
    case 2: return code != QLatin1String("1") && code.startsWith(userCode.left(1));
    case 3: return code.startsWith(userCode);
    default: return false;
    }
}

// Entries go out in this order: id only when editing, password only when sendPassword is set,
// date_till only when not blank.
QString UserDocument(const TUserForm &f)
{
    QList<std::pair<QString, QString>> e = {
        {QStringLiteral("user_id"), f.userId},
        {QStringLiteral("code_type"), QStringLiteral("1")},
        {QStringLiteral("id_node"), QStringLiteral("01")},
        {QStringLiteral("status"), QStringLiteral("1")},
    };
    if (!f.id.isEmpty())
        e.append({QStringLiteral("id"), f.id});
    e.append({QStringLiteral("user_name"), f.userName.trimmed()});
    if (f.sendPassword)
        e.append({QStringLiteral("password"), f.password.trimmed()});
    e.append({QStringLiteral("surname"), f.surname.trimmed()});
    e.append({QStringLiteral("name"), f.name.trimmed()});
    e.append({QStringLiteral("second_name"), f.secondName.trimmed()});
    e.append({QStringLiteral("phone"), f.phone.trimmed()});
    e.append({QStringLiteral("email"), f.email.trimmed()});
    e.append({QStringLiteral("work_post"), f.workPost.trimmed()});
    e.append({QStringLiteral("code_inspection"), f.codeInspection.trimmed()});
    // Checked functions go out as repeated "function" entries in send order; a number absent from
    // that order is dropped.
    for (int n : UserFunctionSendOrder()) {
        if (f.functions.contains(n))
            e.append({QStringLiteral("function"), QString::number(n)});
    }
    if (!f.dateTill.trimmed().isEmpty())
        e.append({QStringLiteral("date_till"), f.dateTill.trimmed()});
    return TextParams(e);
}

} // namespace velaris
