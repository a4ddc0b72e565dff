/*
 * Reads a bank payment DBF from a byte array through shapelib, with file hooks that serve the
 * bytes from memory, and writes such a table with shapelib on disk. readPaymentFile first checks
 * the raw header's counts and lengths against the buffer, then opens the table through the hooks,
 * maps the columns of kColumns by name and turns each record into a CheckedPayment or a
 * RefusedRecord via checkRecord. A fault in the header or in reading a record makes the whole
 * result an error with empty lists. writePaymentFile builds the table in a temporary folder and
 * copies it to the target with QSaveFile.
 */
#include "payments/PaymentFile.h"

#include "storage/PaymentStore.h"
#include "storage/TaxpayerStore.h"

#include <QDate>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <cstring>
#include <shapefil.h>

namespace velaris::server {

namespace {

// The DBF header: its fixed part and one descriptor a field, as the format has them.
constexpr int kHeaderPart = 32;

// shapelib reaches its file through hooks without a context argument; the
// bytes of the file being read are handed to them through the thread.
struct MemoryFile {
    // The buffer being read; it must outlive the handle, as it does inside readPaymentFile.
    const QByteArray *bytes = nullptr;
    // Read position; seeks may move it past the end, and reads there return 0.
    qsizetype pos = 0;
};
// Set only around DBFOpenLL; each opened MemoryFile keeps its own pointer, so later reads do not
// depend on it.
thread_local const QByteArray *t_source = nullptr;

// A null return makes DBFOpenLL fail, which readPaymentFile reports as a damaged file.
SAFile memOpen(const char *name, const char *access)
{
    // Only the table itself, read only: no code page side file, no writes.
    const size_t n = std::strlen(name);
    if (!t_source || std::strchr(access, 'w') || std::strchr(access, '+') || std::strchr(access, 'a') || n < 4
        || std::strcmp(name + n - 4, ".dbf") != 0)
        return nullptr;
    // Each successful open allocates one MemoryFile, deleted in memClose when the DbfPtr closes
    // the table.
    return reinterpret_cast<SAFile>(new MemoryFile{t_source, 0});
}

SAOffset memRead(void *p, SAOffset size, SAOffset nmemb, SAFile file)
{
    auto *f = reinterpret_cast<MemoryFile *>(file);
    // Zero size or count, or a position at or past the end, reads nothing.
    if (size == 0 || nmemb == 0 || f->pos >= f->bytes->size())
        return 0;
    const SAOffset left = SAOffset(f->bytes->size() - f->pos);
    // Only whole items are copied, like fread: with size 32 and 40 bytes left, one item is read
    // and pos moves by 32.
    const SAOffset items = std::min(nmemb, left / size);
    std::memcpy(p, f->bytes->constData() + f->pos, items * size);
    f->pos += qsizetype(items * size);
    return items;
}

// Writes always fail, since the hooks serve only reading.
SAOffset memWrite(void *, SAOffset, SAOffset, SAFile) { return 0; }

SAOffset memSeek(SAFile file, SAOffset offset, int whence)
{
    auto *f = reinterpret_cast<MemoryFile *>(file);
    // SEEK_SET keeps base 0, so the offset is absolute.
    qint64 base = 0;
    if (whence == SEEK_CUR)
        base = f->pos;
    else if (whence == SEEK_END)
        base = f->bytes->size();
    const qint64 to = base + qint64(offset);
    // A target before the start fails with -1 and leaves pos unchanged.
    if (to < 0 || offset > SAOffset(std::numeric_limits<qint64>::max() / 2))
        return SAOffset(-1);
    f->pos = qsizetype(to);
    // 0 means success, as fseek returns it.
    return 0;
}

SAOffset memTell(SAFile file) { return SAOffset(reinterpret_cast<MemoryFile *>(file)->pos); }
int memFlush(SAFile) { return 0; }
int memClose(SAFile file)
{
    delete reinterpret_cast<MemoryFile *>(file);
    return 0;
}
// Nothing is ever removed through these hooks.
int memRemove(const char *) { return -1; }
void memError(const char *) {}
double memAtof(const char *text) { return QByteArray(text).toDouble(); }

// Starts from the library defaults so that any hook not replaced here keeps its default.
SAHooks memoryHooks()
{
    SAHooks h;
    SASetupDefaultHooks(&h);
    h.FOpen = memOpen;
    h.FRead = memRead;
    h.FWrite = memWrite;
    h.FSeek = memSeek;
    h.FTell = memTell;
    h.FFlush = memFlush;
    h.FClose = memClose;
    h.Remove = memRemove;
    h.Error = memError;
    h.Atof = memAtof;
    return h;
}

// Lets DbfPtr close the table on every return path of both functions.
struct DbfCloser {
    void operator()(DBFInfo *h) const { DBFClose(h); }
};
using DbfPtr = std::unique_ptr<DBFInfo, DbfCloser>;

// The columns of the file: name, type, width, decimals.
struct Column {
    const char *name;
    DBFFieldType type;
    int width, decimals;
    // Checked only when reading; a missing optional column reads as empty text.
    bool required;
};
// The writer adds the fields in this order, so field c of a written table is column c; the reader
// finds them by name instead.
const Column kColumns[] = {
    {"N_DOC", FTString, 10, 0, true},     {"D_DOC", FTDate, 8, 0, true},         {"D_RECEIPT", FTDate, 8, 0, true},
    {"D_CHARGE", FTDate, 8, 0, false},    {"UNP", FTString, 9, 0, true},         {"BANK", FTString, 11, 0, true},
    {"ACCOUNT", FTString, 28, 0, false},  {"BUDG_ACC", FTString, 28, 0, false},  {"DEBIT_UNP", FTString, 9, 0, false},
    {"PAY_CODE", FTString, 5, 0, false},  {"PAY_TYPE", FTString, 1, 0, true},    {"PENALTY", FTString, 1, 0, false},
    {"CUR_CODE", FTString, 3, 0, true},   {"SUM", FTDouble, 17, 2, true},        {"SUM_NDS", FTDouble, 17, 2, false},
    {"PURPOSE", FTString, 210, 0, false},
};
// Must follow kColumns entry by entry, since these values index that array and the per-record
// value lists.
enum ColumnIndex {
    cDocNumber, cDocDate, cReceipt, cCharge, cUnp, cBank, cAccount, cBudget, cDebitor, cPayCode, cPayType, cPenalty,
    cCurrency, cSum, cNds, cPurpose, cColumnCount
};

// DBF header numbers are little-endian; the caller guarantees at+3 lies inside the buffer.
quint32 le32(const QByteArray &b, int at)
{
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 | quint32(quint8(b[at + 2])) << 16
         | quint32(quint8(b[at + 3])) << 24;
}
quint16 le16(const QByteArray &b, int at) { return quint16(quint8(b[at]) | quint8(b[at + 1]) << 8); }

QString damaged() { return QStringLiteral("Файл платежей повреждён или не является файлом DBF"); }

// Empty text passes, so the callers check emptiness separately where a value is required.
bool allOf(const QString &s, bool (*ok)(QChar))
{
    for (QChar c : s)
        if (!ok(c))
            return false;
    return true;
}
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }
// ASCII letters only; any other letter fails.
bool isAlnumLatin(QChar c) { return isDigit(c) || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// A date of the file ("yyyyMMdd"), into ISO; empty text gives an empty date.
bool fileDate(const QString &text, const QString &today, QString *iso, QString *reason, const QString &what)
{
    // An empty date leaves *iso untouched; callers that need the date check emptiness first.
    if (text.isEmpty())
        return true;
    const auto part = [&](int from, int n) { return QStringView(text).mid(from, n).toInt(); };
    // Text that is not exactly eight digits, or names no real day, gives an invalid QDate and is
    // refused.
    const QDate d = text.size() == 8 && allOf(text, isDigit) ? QDate(part(0, 4), part(4, 2), part(6, 2)) : QDate();
    if (!d.isValid() || d.year() < 1992) {
        *reason = QStringLiteral("неверная %1: \"%2\"").arg(what, text.left(16));
        return false;
    }
    *iso = d.toString(Qt::ISODate);
    // Both sides are ISO text, so string order equals date order; today must be ISO as well.
    if (*iso > today) {
        *reason = QStringLiteral("%1 %2 позже сегодняшней").arg(what, d.toString(QStringLiteral("dd.MM.yyyy")));
        // The label starts the message here, so its first letter is raised to a capital.
        reason->replace(0, 1, reason->at(0).toUpper());
        return false;
    }
    return true;
}

bool fileSum(const QString &text, qint64 *out)
{
    // An empty sum reads as zero, which lets an empty VAT field pass while an empty payment sum is
    // refused at its own check.
    if (text.isEmpty()) {
        *out = 0;
        return true;
    }
    // Sums beyond a thousand billion are damage, not payments.
    return parseHundredths(text, out) && *out >= 0 && *out < Q_INT64_C(100000000000000);
}

// One record into a payment, or the reason it is refused.
bool checkRecord(const QStringList &v, const QString &today, CheckedPayment *p, QString *reason)
{
    // Fields are filled as checks pass; on refusal *p is partly filled and is discarded by the
    // caller.
    p->docNumber = v[cDocNumber];
    if (p->docNumber.isEmpty() || !allOf(p->docNumber, isDigit)) {
        *reason = QStringLiteral("неверный номер документа: \"%1\"").arg(p->docNumber.left(16));
        return false;
    }
    // Needed because fileDate accepts empty text, while these two dates are required.
    if (v[cDocDate].isEmpty() || v[cReceipt].isEmpty()) {
        *reason = v[cDocDate].isEmpty() ? QStringLiteral("не указана дата документа") : QStringLiteral("не указана дата зачисления");
        return false;
    }
    if (!fileDate(v[cDocDate], today, &p->docDate, reason, QStringLiteral("дата документа"))
        || !fileDate(v[cReceipt], today, &p->receiptDate, reason, QStringLiteral("дата зачисления"))
        || !fileDate(v[cCharge], today, &p->chargeOffDate, reason, QStringLiteral("дата списания")))
        return false;
    // ISO strings compare in date order.
    if (p->receiptDate < p->docDate) {
        *reason = QStringLiteral("дата зачисления раньше даты документа");
        return false;
    }
    // An empty charge-off date skips this range check.
    if (!p->chargeOffDate.isEmpty() && (p->chargeOffDate < p->docDate || p->chargeOffDate > p->receiptDate)) {
        *reason = QStringLiteral("дата списания вне периода от даты документа до даты зачисления");
        return false;
    }
    p->payerUnp = v[cUnp];
    if (!ValidBelarusianUnp(p->payerUnp)) {
        *reason = QStringLiteral("неверный УНП плательщика: \"%1\"").arg(p->payerUnp.left(16));
        return false;
    }
    p->debitorUnp = v[cDebitor];
    if (!p->debitorUnp.isEmpty() && !ValidBelarusianUnp(p->debitorUnp)) {
        *reason = QStringLiteral("неверный УНП дебитора: \"%1\"").arg(p->debitorUnp.left(16));
        return false;
    }
    p->bankCode = v[cBank];
    if (p->bankCode.isEmpty() || !allOf(p->bankCode, isAlnumLatin)) {
        *reason = QStringLiteral("неверный код банка: \"%1\"").arg(p->bankCode.left(16));
        return false;
    }
    p->account = v[cAccount];
    p->budgetAccount = v[cBudget];
    if (!allOf(p->account, isAlnumLatin) || !allOf(p->budgetAccount, isAlnumLatin)) {
        *reason = QStringLiteral("счёт содержит недопустимые символы");
        return false;
    }
    p->paymentCode = v[cPayCode];
    if (!allOf(p->paymentCode, isDigit)) {
        *reason = QStringLiteral("неверный код платежа: \"%1\"").arg(p->paymentCode.left(16));
        return false;
    }
    p->paymentType = v[cPayType];
    if (p->paymentType != QLatin1String("1") && p->paymentType != QLatin1String("2")) {
        *reason = QStringLiteral("неверный тип платежа: \"%1\" (ожидается 1 или 2)").arg(p->paymentType.left(8));
        return false;
    }
    const QString penalty = v[cPenalty];
    if (!penalty.isEmpty() && penalty != QLatin1String("0") && penalty != QLatin1String("1")) {
        *reason = QStringLiteral("неверный признак пени: \"%1\"").arg(penalty.left(8));
        return false;
    }
    // An empty flag counts as "0".
    p->penalty = penalty == QLatin1String("1");
    p->curCode = v[cCurrency];
    if (p->curCode != QLatin1String(kCurrencyByn) && p->curCode != QLatin1String(kCurrencyByr)) {
        *reason = QStringLiteral("неверный код валюты: \"%1\" (ожидается 933 или 974)").arg(p->curCode.left(8));
        return false;
    }
    if (v[cSum].isEmpty() || !fileSum(v[cSum], &p->amount) || p->amount <= 0) {
        *reason = QStringLiteral("неверная сумма платежа: \"%1\"").arg(v[cSum].left(24));
        return false;
    }
    if (!fileSum(v[cNds], &p->nds) || p->nds > p->amount) {
        *reason = QStringLiteral("неверная сумма НДС: \"%1\"").arg(v[cNds].left(24));
        return false;
    }
    p->purpose = v[cPurpose];
    return true;
}

} // namespace

PaymentFileContents readPaymentFile(const QByteArray &bytes, const QString &today)
{
    PaymentFileContents out;
    // The header's own figures are checked against the bytes before the
    // library reads them: a file cut short is refused as a whole, never
    // loaded in part.
    if (bytes.size() < kHeaderPart + 1) {
        // 33 bytes is the fixed part plus at least one byte.
        out.error = bytes.isEmpty() ? QStringLiteral("Файл платежей пуст") : damaged();
        return out;
    }
    const quint32 records = le32(bytes, 4);
    const quint16 headerLength = le16(bytes, 8);
    const quint16 recordLength = le16(bytes, 10);
    // 65 is the smallest header: 32 fixed bytes, one 32-byte field descriptor and the terminator
    // byte.
    if (headerLength < kHeaderPart * 2 + 1 || recordLength < 2 || headerLength > bytes.size()) {
        out.error = damaged();
        return out;
    }
    // Checked before the size product so that the record count stays bounded.
    if (records > quint32(kMaxPaymentFileRecords)) {
        out.error = QStringLiteral("В файле платежей больше %1 записей").arg(kMaxPaymentFileRecords);
        return out;
    }
    // Computed in 64 bits: a million records of 65535 bytes each would overflow int.
    if (qint64(headerLength) + qint64(records) * recordLength > bytes.size()) {
        out.error = QStringLiteral("Файл платежей обрезан: в заголовке %1 записей, а данных меньше").arg(records);
        return out;
    }
    // The field descriptors end with their terminator inside the header
    // (some writers put more after it, which the library passes over).
    bool terminated = false;
    // Looks at the byte after each whole descriptor, starting at 64; with one field and a 65-byte
    // header only byte 64 is checked.
    for (int at = kHeaderPart * 2; at < headerLength && !terminated; at += kHeaderPart)
        terminated = quint8(bytes[at]) == 0x0D;
    if (!terminated) {
        out.error = damaged();
        return out;
    }

    SAHooks hooks = memoryHooks();
    t_source = &bytes;
    // The name only has to end in ".dbf" for memOpen; the data come from t_source.
    DbfPtr dbf(DBFOpenLL("payments.dbf", "rb", &hooks));
    t_source = nullptr;
    if (!dbf) {
        out.error = damaged();
        return out;
    }

    // The columns by name; widths must add up to the record, or the library
    // would read beyond it.
    int widths = 1;
    // -1 marks a column absent from the file.
    int index[cColumnCount];
    for (int &i : index)
        i = -1;
    const int fields = DBFGetFieldCount(dbf.get());
    for (int f = 0; f < fields; ++f) {
        char name[XBASE_FLDNAME_LEN_READ + 1] = {};
        int width = 0, decimals = 0;
        DBFGetFieldInfo(dbf.get(), f, name, &width, &decimals);
        if (width <= 0) {
            out.error = damaged();
            return out;
        }
        // widths starts at 1 for the deletion flag byte that opens each record: fields 10 and 8
        // wide need a record length of 19.
        widths += width;
        // Names match case-insensitively and the first matching field wins when a name repeats.
        for (int c = 0; c < cColumnCount; ++c)
            if (qstricmp(name, kColumns[c].name) == 0 && index[c] < 0)
                index[c] = f;
    }
    // Cross-checks the library's count against the header figure already checked against the
    // buffer size.
    if (widths != recordLength || DBFGetRecordCount(dbf.get()) != int(records)) {
        out.error = damaged();
        return out;
    }
    QStringList missing;
    for (int c = 0; c < cColumnCount; ++c)
        if (kColumns[c].required && index[c] < 0)
            missing << QString::fromLatin1(kColumns[c].name);
    if (!missing.isEmpty()) {
        out.error = QStringLiteral("В файле платежей нет полей: %1").arg(missing.join(QStringLiteral(", ")));
        return out;
    }

    // Texts are windows-1251 unless the file says DOS 866.
    const quint8 ldid = quint8(bytes[29]);
    const char *codePage = (ldid == 0x26 || ldid == 0x65) ? "IBM 866" : "windows-1251";

    QStringDecoder decode(codePage, QStringDecoder::Flag::Stateless);
    // Reused across records; every slot is cleared before each record so an absent column stays
    // empty.
    QStringList values(cColumnCount);
    for (int r = 0; r < int(records); ++r) {
        // Numbers shown to the user count from 1, as the file does.
        const int recordNo = r + 1;
        // A deleted record is refused on its own and the file is still read.
        if (DBFIsRecordDeleted(dbf.get(), r)) {
            out.refused << RefusedRecord{recordNo, QStringLiteral("запись помечена как удалённая")};
            continue;
        }
        bool readable = true, textOk = true;
        for (int c = 0; c < cColumnCount; ++c) {
            values[c].clear();
            if (index[c] < 0)
                continue;
            const char *raw = DBFReadStringAttribute(dbf.get(), r, index[c]);
            if (!raw) {
                readable = false;
                break;
            }
            const QByteArrayView bytesOf(raw);
            if (c == cPurpose) {
                // The decoder is reused for each record's purpose text, so it starts clean and its
                // error flag refers to this field alone.
                decode.resetState();
                values[c] = QString(decode(bytesOf)).trimmed();
                textOk = textOk && !decode.hasError();
            } else {
                // Codes, numbers and dates are plain ASCII.
                values[c] = QString::fromLatin1(bytesOf).trimmed();
                // fromLatin1 maps each byte to one character of the same value, so this refuses
                // any byte of 128 or more.
                textOk = textOk && allOf(values[c], [](QChar ch) { return ch.unicode() < 128; });
            }
        }
        // One unreadable record fails the whole file, and lists gathered so far are cleared so
        // that an error never comes with partial results.
        if (!readable) {
            out.error = damaged();
            out.payments.clear();
            out.refused.clear();
            return out;
        }
        CheckedPayment p;
        p.recordNo = recordNo;
        QString reason;
        // Bad characters refuse the record before any field check runs.
        if (!textOk)
            out.refused << RefusedRecord{recordNo, QStringLiteral("недопустимые символы в полях записи")};
        else if (!checkRecord(values, today, &p, &reason))
            out.refused << RefusedRecord{recordNo, reason};
        else
            out.payments << p;
    }
    return out;
}

bool writePaymentFile(const QString &path, const QList<PaymentFileRecord> &records, QString *error)
{
    // shapelib writes to a path of its own; the finished table is then moved
    // into place whole.
    QTemporaryDir dir;
    // The folder and the table in it are removed when dir goes out of scope.
    if (!dir.isValid()) {
        *error = QStringLiteral("cannot create a temporary folder");
        return false;
    }
    const QByteArray tmp = QFile::encodeName(dir.filePath(QStringLiteral("payments.dbf")));
    {
        // The folder is fresh, so the name cannot collide with another file.
        DbfPtr dbf(DBFCreateEx(tmp.constData(), "LDID/201"));
        if (!dbf) {
            *error = QStringLiteral("cannot create the payment table");
            return false;
        }
        // Fields go in kColumns order, which makes field index c equal ColumnIndex c in the write
        // loop below.
        for (const Column &c : kColumns)
            if (DBFAddField(dbf.get(), c.name, c.type, c.width, c.decimals) < 0) {
                *error = QStringLiteral("cannot add the field %1").arg(QLatin1String(c.name));
                return false;
            }
        QStringEncoder encode("windows-1251");
        int r = 0;
        for (const PaymentFileRecord &rec : records) {
            // This order must follow ColumnIndex, since v[c] is written into field c.
            const QString v[cColumnCount] = {rec.docNumber, rec.docDate,     rec.receiptDate,   rec.chargeOffDate,
                                             rec.payerUnp,  rec.bankCode,    rec.account,       rec.budgetAccount,
                                             rec.debitorUnp, rec.paymentCode, rec.paymentType,  rec.penalty,
                                             rec.curCode,   rec.sum,         rec.ndsSum,        rec.purpose};
            for (int c = 0; c < cColumnCount; ++c) {
                const QByteArray bytes = encode(v[c]);
                // Numbers go in as the text given, right-aligned as the format keeps them.
                QByteArray cell = kColumns[c].type == FTDouble ? bytes.rightJustified(kColumns[c].width, ' ', true) : bytes;
                // Writes the given bytes into the record without the library's number formatting,
                // so invalid test values reach the file.
                if (!DBFWriteAttributeDirectly(dbf.get(), r, c, cell.data())) {
                    *error = QStringLiteral("cannot write record %1").arg(r + 1);
                    return false;
                }
            }
            // Records are numbered in input order from 0.
            ++r;
        }
    }
    // The inner block has closed the table, so the temporary file is complete before it is copied.
    QFile in(QString::fromLocal8Bit(tmp));
    QSaveFile out(path);
    // QSaveFile replaces the target only when commit succeeds, so a failed copy leaves any earlier
    // file in place.
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly) || out.write(in.readAll()) < 0 || !out.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, out.errorString());
        return false;
    }
    return true;
}

} // namespace velaris::server
