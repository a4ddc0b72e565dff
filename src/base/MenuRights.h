#pragma once
// Which items of the main window the signed-in user sees, by the user's rights
// and the level of the user's inspection. Items are named by their object names.
#include <QHash>
#include <QString>

namespace velaris {

namespace menu {
inline const QString kUsers = QStringLiteral("MnUsers");                 // "Пользователи"
inline const QString kExchangeTs = QStringLiteral("MnExchangeTS");       // "Обмен с ТС"
inline const QString kPayments = QStringLiteral("MnPayments");           // "Платежи"
inline const QString kReassign = QStringLiteral("BtnReassign");          // "Перезакрепление заявлений"
inline const QString kRedirect = QStringLiteral("BtnRedirect");          // redirect to another inspection
inline const QString kJournals = QStringLiteral("MnJournals");           // "Журналы загрузки-выгрузки файлов"
inline const QString kLoadToDb = QStringLiteral("MnLoadToDb");           // "Загрузка в базу"
inline const QString kUnloadFromDb = QStringLiteral("MnUnloadFromDb");   // "Выгрузка из базы"
inline const QString kRequests = QStringLiteral("MnRequests");           // "Запросы"
inline const QString kAudit = QStringLiteral("MnAudit");                 // "Логи аудита"
inline const QString kZeroPeriod = QStringLiteral("ZeroPeriodA");        // "Расхождение с 0-периодом в РН"
inline const QString kUsersSearch = QStringLiteral("UsersSearchA");      // "Поиск и редактирование"
inline const QString kChangePassword = QStringLiteral("ChangePasswordA"); // "Изменить пароль"
inline const QString kRegistry = QStringLiteral("MnRegistry");           // "Реестр налогоплательщиков ЕАЭС"
inline const QString kNewDeclaration = QStringLiteral("NewDeclA");       // "Новое заявление"
inline const QString kOpenFromFile = QStringLiteral("OpenFromFileA");    // "Открыть из файла"
inline const QString kApprove = QStringLiteral("ApproveA");              // "Утвердить заявление"
inline const QString kMail = QStringLiteral("MnMail");                   // "Почта"
} // namespace menu

// The visibility of every item the rights decide; items not listed keep theirs.
QHash<QString, bool> MenuVisibilityAfterSignIn(const QString &userFunctions, int inspectionLevel);

// The mode filter of the main menu: an item shows when its tag is 0 or equals
// the mode (1 inspector, 2 payer); "Экспорт ответов на запросы" never shows.
bool VisibleInMode(int tag, const QString &caption, int mode);

} // namespace velaris
