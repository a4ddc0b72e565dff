// The bank's payment file as the server reads it: arbitrary bytes must give
// either a whole-file refusal or records each loaded or refused, never both,
// and every loaded record must satisfy what the store relies on.
#include "payments/PaymentFile.h"
#include "storage/TaxpayerStore.h"

#include <QByteArray>
#include <cstdlib>

using namespace velaris::server;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const PaymentFileContents c = readPaymentFile(bytes, QStringLiteral("2026-12-31"));
    if (!c.error.isEmpty() && (!c.payments.isEmpty() || !c.refused.isEmpty()))
        std::abort();
    int last = 0;
    for (const CheckedPayment &p : c.payments) {
        if (p.recordNo <= last || p.amount <= 0 || p.nds < 0 || p.nds > p.amount || !ValidBelarusianUnp(p.payerUnp)
            || p.receiptDate < p.docDate || p.receiptDate > QLatin1String("2026-12-31")
            || (p.curCode != QLatin1String("933") && p.curCode != QLatin1String("974")))
            std::abort();
        last = p.recordNo;
    }
    for (const RefusedRecord &r : c.refused)
        if (r.recordNo <= 0 || r.reason.isEmpty())
            std::abort();
    return 0;
}
