/*
 * Runs one operation of the service: the by-name overload looks up its definition, and the other
 * builds the envelope, posts it, parses the answer and turns faults, malformed answers and a 500
 * status into ESOAPHTTPException.
 */
#include "service/WSInterface.h"

#include "service/SoapEnvelope.h"

namespace velaris {

TWSInterface::TWSInterface() = default;
TWSInterface::~TWSInterface() = default;

QVariant TWSInterface::invoke(const QString &operation, const QVariantList &args)
{
    const TOperationDef *op = findOperation(operation);
    if (!op)
        throw ESOAPHTTPException(QStringLiteral("Неизвестная операция: %1").arg(operation));
    return invoke(*op, args);
}

QVariant TWSInterface::invoke(const TOperationDef &op, const QVariantList &args)
{
    const QByteArray answer = m_transport.Execute(soap::buildRequest(op, args));
    const int status = m_transport.lastStatus();
    const soap::TParsedResponse r = soap::parseResponse(answer, op);
    // The transport returns 500 answers instead of throwing, so a result or malformed answer under
    // status 500 falls through to the generic Internal Server Error throw.
    switch (r.kind) {
    case soap::TParsedResponse::Result:
        if (status == 500) // a result under an error status is no result
            break;
        return r.result;
    case soap::TParsedResponse::Fault:
        throw ESOAPHTTPException(r.faultString, status);
    case soap::TParsedResponse::Malformed:
        if (status != 500)
            throw ESOAPHTTPException(r.faultString, status);
        break;
    }
    throw ESOAPHTTPException(QStringLiteral("Internal Server Error (500) - '%1'").arg(m_transport.URL()), status);
}

} // namespace velaris
