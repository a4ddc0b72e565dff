// The audit log search, the book of its kinds of operation, and the
// zero-period comparison of declarations received from the other states.
#include "ops/Operations.h"
#include "service/OperationRights.h"
#include "storage/AuditStore.h"
#include "storage/MiscStore.h"
#include "Utf8Answer.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>
#include <cstdio>
#include <string>

namespace velaris::server {

namespace {

// Names of the kinds of operation the log holds most; the others are shown by
// their operation name.
const QHash<QString, QString> &actionNames()
{
    // The map is built once on first call and then shared. It holds the Russian labels that
    // actionName and auditActionBook show.
    static const QHash<QString, QString> names = {
        {QStringLiteral("login"), QStringLiteral("Вход в систему")},
        {QStringLiteral("login_failed"), QStringLiteral("Неудачная попытка входа")},
        {QStringLiteral("login_throttled"), QStringLiteral("Вход отклонён: слишком много попыток")},
        {QStringLiteral("key_login_failed"), QStringLiteral("Неудачный вход по ключу")},
        {QStringLiteral("password_change_failed"), QStringLiteral("Неудачная смена пароля")},
        {QStringLiteral("changeUserPassword"), QStringLiteral("Смена пароля")},
        {QStringLiteral("createUser"), QStringLiteral("Создание пользователя")},
        {QStringLiteral("modifyUser"), QStringLiteral("Изменение пользователя")},
        {QStringLiteral("deleteUser"), QStringLiteral("Удаление пользователя")},
        {QStringLiteral("lockUser"), QStringLiteral("Блокировка пользователя")},
        {QStringLiteral("unlockUser"), QStringLiteral("Разблокировка пользователя")},
        {QStringLiteral("saveUserSettings"), QStringLiteral("Сохранение настроек пользователя")},
        {QStringLiteral("saveDeclaration"), QStringLiteral("Сохранение заявления")},
        {QStringLiteral("changeDeclaration"), QStringLiteral("Изменение заявления")},
        {QStringLiteral("acceptDocument"), QStringLiteral("Принятие заявления")},
        {QStringLiteral("declineDocument"), QStringLiteral("Отклонение заявления")},
        {QStringLiteral("revokeDocument"), QStringLiteral("Отзыв заявления")},
        {QStringLiteral("acceptZeroRate"), QStringLiteral("Принятие к нулевой ставке")},
        {QStringLiteral("cancelZeroAccept"), QStringLiteral("Отмена нулевой ставки")},
        {QStringLiteral("modifyAcceptedDocument"), QStringLiteral("Изменение принятого заявления")},
        {QStringLiteral("redirectDeclaration"), QStringLiteral("Перенаправление заявления")},
        {QStringLiteral("reassignDeclarations"), QStringLiteral("Перезакрепление заявлений")},
        {QStringLiteral("setNoFurtherReview"), QStringLiteral("Не подлежит дальнейшему рассмотрению")},
        {QStringLiteral("setDiscontinueReview"), QStringLiteral("Прекращение рассмотрения")},
        {QStringLiteral("addPaymentToDeclaration"), QStringLiteral("Зачёт платежа")},
        {QStringLiteral("deletePaymentToDeclaration"), QStringLiteral("Отмена зачёта платежа")},
        {QStringLiteral("loadPaymentDocsFromDbf"), QStringLiteral("Загрузка платежей")},
        {QStringLiteral("sendMessage"), QStringLiteral("Сообщение плательщику")},
    };
    return names;
}

// A code without a label is shown as the code itself.
QString actionName(const QString &code) { return actionNames().value(code, code); }

// The log's UTC time ("2023-03-01T10:00:00.000Z") as local "dd.MM.yyyy hh:mm:ss".
// A page holds hundreds of times: each is read by position and the offset of
// its day is asked of the time zone once (a day whose offset is the same at its
// start and end has no change of offset in it).
class LocalTimes
{
public:
    // Reads fixed positions: year 0–3, month 5–6, day 8–9, hour 11–12, minute 14–15, second 17–18;
    // the separators are not checked. Text shorter than 19 characters, or failing the range
    // checks, comes back unchanged.
    QByteArray shown(const QString &iso)
    {
        // num gives -1 when a non-digit appears. In the month, the day or any time field, that -1
        // fails the validity and range checks that follow.
        const auto num = [&iso](int at, int n) {
            int v = 0;
            for (int i = at; i < at + n; ++i) {
                const QChar c = iso.at(i);
                if (c < u'0' || c > u'9')
                    return -1;
                v = v * 10 + (c.unicode() - u'0');
            }
            return v;
        };
        if (iso.size() < 19)
            return iso.toUtf8();
        const QDate date(num(0, 4), num(5, 2), num(8, 2));
        const int h = num(11, 2), m = num(14, 2), sec = num(17, 2);
        if (!date.isValid() || h < 0 || h > 23 || m < 0 || m > 59 || sec < 0 || sec > 59)
            return iso.toUtf8();
        const qint64 day = date.toJulianDay();
        // For example, 23:30 UTC in a zone at +3 hours gives 84600 + 10800 = 95400 seconds. That
        // is day + 1 at 9000 seconds, shown as 02:30.
        qint64 secs = h * 3600 + m * 60 + sec;
        secs += offsetOf(day, secs);
        // A negative sum moves back one day. For example, 01:00 at -3 hours gives -7200, which the
        // next line folds to 79200, that is 22:00 on the previous day. Offsets stay under a day,
        // so one day back is enough.
        const qint64 localDay = day + (secs < 0 ? -1 : secs / 86400);
        secs = ((secs % 86400) + 86400) % 86400;
        const QDate local = QDate::fromJulianDay(localDay);
        // The format yields 19 characters for four-digit years, which fits with its terminator.
        char buf[24];
        std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", local.day(), local.month(), local.year(),
                      int(secs / 3600), int(secs / 60 % 60), int(secs % 60));
        return QByteArray(buf);
    }

private:
    // The first time a day is seen, the zone is asked at 00:00:00 and 23:59:59. Equal offsets are
    // cached for the whole day; otherwise the kChanging mark makes each time on that day ask the
    // zone at its own second.
    int offsetOf(qint64 julianDay, qint64 secondOfDay)
    {
        const auto at = [](qint64 jd, qint64 s) {
            return QDateTime(QDate::fromJulianDay(jd), QTime(0, 0), Qt::UTC).addSecs(s).toLocalTime().offsetFromUtc();
        };
        auto it = m_days.constFind(julianDay);
        if (it == m_days.cend()) {
            const int first = at(julianDay, 0), last = at(julianDay, 86399);
            it = m_days.insert(julianDay, first == last ? first : kChanging);
        }
        return *it != kChanging ? *it : at(julianDay, secondOfDay);
    }
    // The mark lies far beyond any real offset in seconds, so it cannot be mistaken for one.
    static constexpr int kChanging = 1 << 30;
    // The cache lives as long as the LocalTimes object, which in searchAdmAudit is a single page.
    QHash<qint64, int> m_days;
};

QDate dateOf(const QString &text)
{
    // dd.MM.yyyy is tried first, then ISO. Empty or unreadable text gives an invalid date, which
    // the callers tell apart from an empty field.
    QDate d = QDate::fromString(text.trimmed(), QStringLiteral("dd.MM.yyyy"));
    if (!d.isValid())
        d = QDate::fromString(text.trimmed(), Qt::ISODate);
    return d;
}

// The start of a local day as the log's UTC text.
QString dayStartUtc(const QDate &d)
{
    // The day starts at local midnight. In zones east of UTC, the text therefore falls on the
    // previous UTC day.
    return QDateTime(d, QTime(0, 0)).toUTC().toString(Qt::ISODateWithMs);
}

QString searchAdmAudit(OpContext &ctx)
{
    const ParamDoc &s = ctx.param(QStringLiteral("srchxml"));
    if (!s.ok())
        return errorAnswer(msg::badParams());
    const auto text = [&](const char *name) { return s.value(QString::fromLatin1(name)).trimmed(); };
    AuditFilter f;
    // The caller's scope always goes into the filter. An inspection that is asked for must lie
    // inside it, or the search is refused.
    f.scope = scopeOf(*ctx.caller);
    f.action = text("CODE_ACTION");
    f.codeInspection = normaliseInspectionCode(text("CODE_INSPECTION"));
    if (!f.codeInspection.isEmpty() && !inScope(f.scope, f.codeInspection))
        return errorAnswer(refusal::otherInspection());
    // An empty field stores 0 with no error. A non-number gives a message quoting at most 32
    // characters of it.
    const auto number = [&](const char *name, const QString &label, qint64 *out) {
        const QString v = text(name);
        bool ok = true;
        *out = v.isEmpty() ? 0 : v.toLongLong(&ok);
        return ok ? QString() : QStringLiteral("Неверное значение поля \"%1\": %2").arg(label, v.left(32));
    };
    // Both fields are parsed before the loop, and the first error found is reported.
    for (const QString &e : {number("ID_USER", QStringLiteral("Пользователь"), &f.userId),
                             number("ID_DECL", QStringLiteral("Номер заявления"), &f.declarationId)}) {
        if (!e.isEmpty())
            return errorAnswer(e);
    }
    const QString from = text("DATE_ACTION_FROM"), till = text("DATE_ACTION_TILL");
    const QDate fromDate = dateOf(from), tillDate = dateOf(till);
    if ((!from.isEmpty() && !fromDate.isValid()) || (!till.isEmpty() && !tillDate.isValid()))
        return errorAnswer(QStringLiteral("Неверная дата операции"));
    if (fromDate.isValid())
        f.fromUtc = dayStartUtc(fromDate);
    // The upper bound is the start of the day after "till", so the whole of the "till" day is
    // included.
    if (tillDate.isValid())
        f.tillUtc = dayStartUtc(tillDate.addDays(1));
    // A page number that is missing, zero, negative or not a number becomes 1. The page size
    // defaults to 500 and is capped at 5000.
    const int page = text("PAGE_NUM").toInt();
    f.page = page > 0 ? page : 1;
    const int size = text("PAGE_SIZE").toInt();
    f.pageSize = size > 0 ? qMin(size, 5000) : 500;

    // Written straight into the bytes that go out: a page of the log is the large answer of this window.
    LocalTimes times;
    Utf8Answer out;
    // The buffer is reserved at about 400 bytes per row plus 64 for the enclosing tag.
    out.reserve(qsizetype(f.pageSize) * 400 + 64);
    out.tag("userAudit", false);
    // A zero id is written as an empty element.
    const auto id = [&out](std::string_view name, qint64 v) { out.plainElement(name, v ? std::to_string(v) : std::string()); };
    QString fio;
    fio.reserve(128);
    // visitAudit hands over each row as it is read, and the row is written straight away, so no
    // list of rows is kept.
    visitAudit(f, [&](const AuditRow &r) {
        out.tag("row", false);
        id("ID", r.id);
        const QByteArray at = times.shown(r.at);
        out.plainElement("DATE_ACTION", std::string_view(at.constData(), size_t(at.size())));
        out.element("USER_NAME", r.userName);
        // One buffer for every row's name: no string is made a row.
        fio.resize(0);
        fio.append(r.surname);
        // A space is added only before a non-empty part, so a missing name or second name leaves
        // no doubled space.
        for (const QString *part : {&r.name, &r.secondName}) {
            if (!part->isEmpty())
                fio.append(u' ').append(*part);
        }
        out.element("FIO", fio);
        out.element("CODE_INSPECTION", r.codeInspection);
        out.element("CODE_ACTION", r.action);
        out.element("NAME_ACTION", actionName(r.action));
        id("ID_DECL", r.declarationId);
        out.element("OBJECT_TYPE", r.objectType);
        id("OBJECT_ID", r.objectId);
        out.element("DETAILS", r.details);
        out.tag("row", true);
    });
    out.tag("userAudit", true);
    // The bytes go out through ctx.utf8Result, and the text answer is left empty.
    ctx.utf8Result = std::move(out);
    return {};
}

QString searchZeroPrt(OpContext &ctx)
{
    const ParamDoc &s = ctx.param(QStringLiteral("srchxml"));
    if (!s.ok())
        return errorAnswer(msg::badParams());
    const auto text = [&](const char *name) { return s.value(QString::fromLatin1(name)).trimmed(); };
    ZeroPeriodFilter f;
    f.scope = scopeOf(*ctx.caller);
    f.codeInspection = normaliseInspectionCode(text("CODE_INSPECTION"));
    if (!f.codeInspection.isEmpty() && !inScope(f.scope, f.codeInspection))
        return errorAnswer(refusal::otherInspection());
    f.sellerInn = text("SELLER_INN");
    // Status "99" clears the status filter, as an empty one does.
    f.status = text("STATUS") == QLatin1String("99") ? QString() : text("STATUS");
    const QString from = text("TSSEND_DATEFROM"), till = text("TSSEND_DATETO");
    const QDate fromDate = dateOf(from), tillDate = dateOf(till);
    if ((!from.isEmpty() && !fromDate.isValid()) || (!till.isEmpty() && !tillDate.isValid()))
        return errorAnswer(QStringLiteral("Неверная дата принятия из ТС"));
    // Unlike the audit search, the dates are passed as plain ISO days with no day added.
    f.fromIso = fromDate.isValid() ? fromDate.toString(Qt::ISODate) : QString();
    f.tillIso = tillDate.isValid() ? tillDate.toString(Qt::ISODate) : QString();
    QString out = QStringLiteral("<ZERO_PRT>");
    for (const ZeroPeriodRow &r : searchZeroPeriod(f)) {
        // A zero-rate base declared without the zero rate admitted, or the other way round.
        const bool differs = (r.zeroBaseCents != 0) != r.zeroAdmitted;
        out += QStringLiteral("<row>");
        appendElement(out, QLatin1StringView("ID"), QString::number(r.id));
        appendElement(out, QLatin1StringView("CODE_INSPECTION"), r.codeInspection);
        appendElement(out, QLatin1StringView("DOCUMENT_NUMBER"), r.documentNumber);
        appendElement(out, QLatin1StringView("SELLER_INN"), r.sellerInn);
        appendElement(out, QLatin1StringView("SELLER_NAME"), r.sellerName);
        appendElement(out, QLatin1StringView("BUYER_INN"), r.buyerInn);
        appendElement(out, QLatin1StringView("BUYER_NAME"), r.buyerName);
        // An ISO receipt date is shown as dd.MM.yyyy; anything else is shown as stored.
        const QDate received = QDate::fromString(r.receiptDate, Qt::ISODate);
        appendElement(out, QLatin1StringView("TSSEND_DATE"),
                      received.isValid() ? received.toString(QStringLiteral("dd.MM.yyyy")) : r.receiptDate);
        appendElement(out, QLatin1StringView("STATUS"), r.status);
        appendElement(out, QLatin1StringView("NDS0_BASE"), formatCents(r.zeroBaseCents));
        appendElement(out, QLatin1StringView("NDS_SUM"), formatCents(r.ndsSumCents));
        appendElement(out, QLatin1StringView("ZERO_ADMITTED"), r.zeroAdmitted ? QStringLiteral("Да") : QStringLiteral("Нет"));
        appendElement(out, QLatin1StringView("DIFFERS"), differs ? QStringLiteral("Да") : QStringLiteral("Нет"));
        out += QStringLiteral("</row>");
    }
    out += QStringLiteral("</ZERO_PRT>");
    return out;
}

} // namespace

// The book holds the fixed sign-in and password codes plus every operation that operationRights
// marks as changing data.
QList<QStringList> auditActionBook()
{
    // Every operation that changes data, and the sign-in events.
    QStringList codes = {QStringLiteral("login"), QStringLiteral("login_failed"), QStringLiteral("login_throttled"),
                         QStringLiteral("key_login_failed"), QStringLiteral("password_change_failed"),
                         QStringLiteral("changeUserPassword"), QStringLiteral("saveUserSettings")};
    for (const TOperationRights &r : operationRights()) {
        if (r.changesData)
            codes << QString::fromLatin1(r.name);
    }
    QList<QStringList> rows;
    for (const QString &c : codes)
        rows << QStringList{c, actionName(c)};
    // Rows sort by their shown name, comparing QString code units. Codes without a label, shown in
    // Latin letters, therefore come before the Cyrillic labels.
    std::sort(rows.begin(), rows.end(), [](const QStringList &a, const QStringList &b) { return a[1] < b[1]; });
    return rows;
}

// Both handlers are registered under the names the workstation calls.
QList<OpRegistration> auditOperations()
{
    return {
        {QStringLiteral("searchAdmAudit"), searchAdmAudit},
        {QStringLiteral("searchZeroPrt"), searchZeroPrt},
    };
}

} // namespace velaris::server
