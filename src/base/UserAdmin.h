#pragma once
// What the user windows need without widgets: the fixed table of user
// functions, the password checks and the strength score, the user document
// sent to createUser and modifyUser, and the inspection filters of the pickers.
#include <QList>
#include <QString>
#include <QStringList>

namespace velaris {

struct TUserFunction {
    int number;
    const char *box;     // the check box's object name
    const char *caption;
};
// In the order of the dialog.
const QList<TUserFunction> &UserFunctionTable();
// The order the functions are sent in.
const QList<int> &UserFunctionSendOrder();
// The grid field of a function in the users list ("F_2").
QString UserFunctionField(int number);

// The checks of a password an administrator sets, in their order, on the text
// exactly as it is sent; empty when it passes.
QString UserPasswordRefusal(const QString &password);
// The strength of a new password: one point each for a digit, a Latin
// lower-case and a Latin upper-case letter (0 to 3), and its line.
int PasswordStrength(const QString &password);
QString PasswordStrengthText(int score);

// The inspection code of a picker's text: its first three characters, "001" for "1 -".
QString InspectionCodeOfText(const QString &pickerText);
// The pickers' level filter on the book's code text.
bool InspectionShownForLevel(const QString &code, int level, const QString &userCode);

struct TUserForm {
    QString userId;   // the caller
    QString id;       // the user changed; empty when creating
    QString userName, surname, name, secondName, phone, email, workPost, codeInspection;
    bool sendPassword = false;
    QString password;
    QList<int> functions; // checked (and enabled) boxes
    QString dateTill;
};
// The user document, values trimmed and escaped.
QString UserDocument(const TUserForm &form);

} // namespace velaris
