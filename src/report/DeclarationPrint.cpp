/*
 * Builds the datasets for printing a declaration from the model's print tables. The field rows are
 * copied and then extended with values of the printed form through put, which overwrites the first
 * row of a name or appends a new one. Every lookup goes through firstValues, a map of each
 * parameter's first value that is taken before anything is changed. Helpers build the date parts,
 * the version reason sentence and the QR text. The goods items are copied whole, or, for a
 * price-increase correction, without the items whose price did not rise.
 */
#include "report/DeclarationPrint.h"

#include <QSet>

namespace velaris::report {

namespace {

const QString kFields = QStringLiteral("NDS_DECLARATION");
const QString kItems = QStringLiteral("NDS_DECLARATION_ITEM");
const QString kSheets = QStringLiteral("NDS_DECLARATION_ADD");

// Sets a field's value: the row of that name takes it, or a new row is added.
void put(QList<TPrintRow> &rows, const QString &name, const QString &value)
{
    for (TPrintRow &r : rows) {
        // Only the first row with the name changes; later rows of the same name keep their values.
        // An appended row gets number 1.
        if (r.Parameter == name) {
            r.Value = value;
            return;
        }
    }
    rows.append({1, name, value});
}

QMap<QString, QString> firstValues(const QList<TPrintRow> &rows)
{
    QMap<QString, QString> out;
    for (const TPrintRow &r : rows)
        if (!out.contains(r.Parameter))
            out.insert(r.Parameter, r.Value);
    return out;
}

// Day, month and year of a date ("dd.MM.yyyy", "-" read as "."); false when it cannot be read.
bool dateParts(const QString &text, QString &d, QString &m, QString &y)
{
    // "-" becomes "." before splitting, so both separators are read. Text that does not give
    // exactly three parts fails.
    QStringList parts = QString(text).replace(u'-', u'.').trimmed().split(u'.');
    if (parts.size() != 3)
        return false;
    // A four-character first part is read as the year, and it is swapped with the last part, so
    // "yyyy.MM.dd" still gives day, month and year in that order.
    if (parts.at(0).size() == 4)
        std::swap(parts[0], parts[2]);
    // Each part must parse as an integer, but the parts are returned as text, so leading zeros
    // stay and ranges are not checked.
    for (const QString &p : parts) {
        bool ok = false;
        p.toInt(&ok);
        if (!ok)
            return false;
    }
    d = parts.at(0);
    m = parts.at(1);
    y = parts.at(2);
    return true;
}

void addDate(QList<TPrintRow> &rows, const QMap<QString, QString> &fields, const QString &name)
{
    QString d, m, y;
    // A missing or unreadable date adds none of the three rows.
    if (!dateParts(fields.value(name), d, m, y))
        return;
    put(rows, name + QStringLiteral("_D"), d);
    put(rows, name + QStringLiteral("_M"), m);
    put(rows, name + QStringLiteral("_Y"), y);
}

// A sum of the window is left off the form when it is zero.
QString printedSum(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    bool ok = false;
    // Spaces are removed and a comma is taken as the decimal point: "0,00" gives an empty value,
    // while "1 000,50" is kept exactly as written. Text that is not a number is printed as it
    // stands.
    const double v = QString(t).remove(u' ').replace(u',', u'.').toDouble(&ok);
    return ok && v == 0 ? QString() : t;
}

} // namespace

QString MonthPrepositional(const QString &month)
{
    static const char *const names[] = {"январе", "феврале", "марте",    "апреле",  "мае",    "июне",
                                        "июле",   "августе", "сентябре", "октябре", "ноябре", "декабре"};
    bool ok = false;
    // "01" and "1" both give 1 and so "январе"; an empty string, "13" or a non-number give an
    // empty string.
    const int m = month.trimmed().toInt(&ok);
    if (!ok || m < 1 || m > 12)
        return {};
    return QString::fromUtf8(names[m - 1]);
}

QString VersionReasonText(const QString &reason, const QMap<QString, QString> &f)
{
    // Reasons 4 and 6 share this sentence built from PREV_MARK_DATE and PREV_MARK_NUM; missing
    // fields leave empty gaps in it.
    const QString replaced = QStringLiteral("Взамен ранее представленного и зарегистрированного в налоговом органе заявления от ")
                             + f.value(QStringLiteral("PREV_MARK_DATE")) + QStringLiteral("  г. №  ")
                             + f.value(QStringLiteral("PREV_MARK_NUM"));
    if (reason == u"4")
        return replaced;
    if (reason == u"6")
        return replaced + QStringLiteral(" в связи с частичным возвратом товаров");
    // Reason 5 uses the PI_ fields; an unreadable PI_MONTH leaves the month word empty.
    if (reason == u"5")
        return QStringLiteral("Корректировка значений показателей, указанных в зарегистрированном в налоговом органе заявлении от ")
               + f.value(QStringLiteral("PI_MARK_DATE")) + QStringLiteral("г. №") + f.value(QStringLiteral("PI_MARK_NUM"))
               + QStringLiteral(", в связи с увеличением цены в ") + MonthPrepositional(f.value(QStringLiteral("PI_MONTH")))
               + u' ' + f.value(QStringLiteral("PI_YEAR")) + QStringLiteral("г");
    return {};
}

QString DeclarationQrText(const QString &number, const QString &date, const QString &payer, const QString &controlSum)
{
    // Only the control sum is changed, by removing its spaces, so "12 345" goes in as "12345". The
    // four values are substituted in one pass.
    return QStringLiteral("N=%1;D=%2;UNP=%3;CRC=%4").arg(number, date, payer, QString(controlSum).remove(u' '));
}

TDeclarationDatasets BuildDeclarationPrint(const TDeclarationPrintInput &in)
{
    TDeclarationDatasets out;
    out.Fields = in.Tables.value(kFields);
    out.Sheets = in.Tables.value(kSheets);
    // Taken before any put, so the lookups below see the model's values, not the ones set here.
    const QMap<QString, QString> f = firstValues(out.Fields);

    addDate(out.Fields, f, QStringLiteral("P1_REG_DATE"));
    addDate(out.Fields, f, QStringLiteral("P2_REG_DATE"));
    for (const char *name : {"P2_NDS_TOTAL_SUM", "P2_EXCISE_TOTAL_SUM", "Sum_6", "Sum_15", "Sum_19", "Sum_20"}) {
        const QString key = QLatin1String(name);
        // A sum present in the window's map wins even when it is empty. The chosen text then goes
        // through printedSum, so a zero sum prints blank.
        put(out.Fields, key, printedSum(in.Sums.contains(key) ? in.Sums.value(key) : f.value(key)));
    }
    // Payer mode prints the registering body from the settings, and any other mode prints the
    // model's P2_INSPECTION_NAME.
    put(out.Fields, QStringLiteral("RegOrganName"),
        in.PayerMode ? in.SettingsRegOrganName : f.value(QStringLiteral("P2_INSPECTION_NAME")));
    put(out.Fields, QStringLiteral("P2_BOSS_NAME"), in.BossName.isEmpty() ? f.value(QStringLiteral("P2_BOSS_NAME")) : in.BossName);
    put(out.Fields, QStringLiteral("P2_BOSS_POST"), in.BossPost.isEmpty() ? f.value(QStringLiteral("P2_BOSS_POST")) : in.BossPost);
    // The currency name in parentheses is printed only outside the other-states mode and only when
    // a name is given.
    put(out.Fields, QStringLiteral("CRC5"),
        in.OtherStatesMode || in.CurrencyName.isEmpty() ? QString() : u'(' + in.CurrencyName + u')');
    const QString reason = f.value(QStringLiteral("VERSION_REASON_ID"));
    put(out.Fields, QStringLiteral("CRC1"), VersionReasonText(reason, f));
    // A sign field holding "1" prints as "X", and any other value prints blank.
    for (const char *name : {"P1_07_LEASING_SIGN", "P1_07_NOT_IP_SIGN", "P1_07_RAW_MATERIALS_SIGN"})
        put(out.Fields, QLatin1String(name), f.value(QLatin1String(name)) == u"1" ? QStringLiteral("X") : QString());
    if (in.PayerMode) {
        // In payer mode, CRC holds the control sum or the failure sentence and CIF the file name.
        // Otherwise CRC is blanked and CIF is left as the model has it.
        put(out.Fields, QStringLiteral("CRC"), in.PassedControl ? in.ControlSum : QStringLiteral("Заявление не прошло контроль"));
        put(out.Fields, QStringLiteral("CIF"), in.FileName);
    } else {
        put(out.Fields, QStringLiteral("CRC"), QString());
    }
    // The QR text uses the unsplit P1_REG_DATE and the control sum in every mode.
    put(out.Fields, QStringLiteral("QR"),
        DeclarationQrText(f.value(QStringLiteral("DOCUMENT_NUMBER")), f.value(QStringLiteral("P1_REG_DATE")),
                          f.value(QStringLiteral("P1_BUYER_INN")), in.ControlSum));

    // A price-increase correction prints only the items whose price went up
    // (a declaration of another state from outside Belarus keeps them all).
    const QList<TPrintRow> items = in.Tables.value(kItems);
    // Filtering applies to reason 5 unless the declaration is in the other-states mode with a
    // source country other than Belarus. An other-states declaration from Belarus is still
    // filtered.
    const bool filter = reason == u"5" && !(in.OtherStatesMode && in.SourceCountryName != QStringLiteral("Беларусь"));
    if (!filter) {
        out.Items = items;
        return out;
    }
    QSet<int> dropped;
    // An item is dropped whole, all rows of its number, when its NEW_PRICE row holds "0" or
    // "false". Items with no NEW_PRICE row are kept.
    for (const TPrintRow &r : items)
        if (r.Parameter == u"NEW_PRICE" && (r.Value == u"0" || r.Value == u"false"))
            dropped.insert(r.Number);
    for (const TPrintRow &r : items)
        if (!dropped.contains(r.Number))
            out.Items.append(r);
    return out;
}

} // namespace velaris::report
