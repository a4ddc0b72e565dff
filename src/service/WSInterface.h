#pragma once
// TWSInterface: the client of the service WSInterface. One typed method per
// operation of the table (Operations.def), in table order:
//
//   TWSInterface service;
//   service.setURL(DMTv->DefUrl());
//   QString answer = service.saveDeclaration(1, docxml, paramsxml);
//   QByteArray pdf = service.getNdsDeclScanDoc(id);
//
// Each method builds the envelope (SoapEnvelope.h), posts it through the
// transport (SoapTransport.h) and returns the result. Every failure - network,
// HTTP status, invalid content type, a SOAP fault (its fault text, status 500)
// or an answer that is not an answer of the operation - is thrown as
// ESOAPHTTPException. The call convention (CheckConnection, error_msg ...)
// lives in ServiceCall.h on top of this.
//
// Thread use: a call blocks until the answer arrives, so windows run it on a
// worker thread; one call at a time per object (calls from several threads
// are serialised by the transport).
#include "service/Operations.h"
#include "service/SoapTransport.h"

#include <QByteArray>
#include <QString>
#include <QVariantList>

namespace velaris {

class TWSInterface
{
public:
    TWSInterface();
    ~TWSInterface();
    TWSInterface(const TWSInterface &) = delete;
    TWSInterface &operator=(const TWSInterface &) = delete;

    THTTPReqResp2 &HTTPWebNode() { return m_transport; }
    // The endpoint address (setting "DefUrl").
    void setURL(const QString &url) { m_transport.setURL(url); }
    QString URL() const { return m_transport.URL(); }

    // Calls any operation with its arguments in table order (QVariant types as
    // in Operations.h) and returns its result (QString or QByteArray).
    QVariant invoke(const TOperationDef &op, const QVariantList &args);
    // The same by name; an unknown name throws ESOAPHTTPException.
    QVariant invoke(const QString &operation, const QVariantList &args);

    // --- typed proxies, one per operation
#define VELARIS_WS_ARG_String const QString &
#define VELARIS_WS_ARG_Int int
#define VELARIS_WS_ARG_Bytes const QByteArray &
#define VELARIS_WS_ARG_Bool bool
#define VELARIS_WS_RET_String QString
#define VELARIS_WS_RET_Bytes QByteArray
#define VELARIS_WS_GET_String toString
#define VELARIS_WS_GET_Bytes toByteArray
#define VELARIS_WS_CALL(n, res, ...) \
    return invoke(*operationByNumber(n), QVariantList {__VA_ARGS__}).VELARIS_WS_GET_##res()
#define VELARIS_OP0(n, name, res, use) \
    VELARIS_WS_RET_##res name() { VELARIS_WS_CALL(n, res); }
#define VELARIS_OP1(n, name, res, use, t1, p1) \
    VELARIS_WS_RET_##res name(VELARIS_WS_ARG_##t1 p1) { VELARIS_WS_CALL(n, res, p1); }
#define VELARIS_OP2(n, name, res, use, t1, p1, t2, p2) \
    VELARIS_WS_RET_##res name(VELARIS_WS_ARG_##t1 p1, VELARIS_WS_ARG_##t2 p2) { VELARIS_WS_CALL(n, res, p1, p2); }
#define VELARIS_OP3(n, name, res, use, t1, p1, t2, p2, t3, p3) \
    VELARIS_WS_RET_##res name(VELARIS_WS_ARG_##t1 p1, VELARIS_WS_ARG_##t2 p2, VELARIS_WS_ARG_##t3 p3) \
    { VELARIS_WS_CALL(n, res, p1, p2, p3); }
#define VELARIS_OP4(n, name, res, use, t1, p1, t2, p2, t3, p3, t4, p4) \
    VELARIS_WS_RET_##res name(VELARIS_WS_ARG_##t1 p1, VELARIS_WS_ARG_##t2 p2, VELARIS_WS_ARG_##t3 p3, \
                              VELARIS_WS_ARG_##t4 p4) { VELARIS_WS_CALL(n, res, p1, p2, p3, p4); }
#define VELARIS_OP5(n, name, res, use, t1, p1, t2, p2, t3, p3, t4, p4, t5, p5) \
    VELARIS_WS_RET_##res name(VELARIS_WS_ARG_##t1 p1, VELARIS_WS_ARG_##t2 p2, VELARIS_WS_ARG_##t3 p3, \
                              VELARIS_WS_ARG_##t4 p4, VELARIS_WS_ARG_##t5 p5) \
    { VELARIS_WS_CALL(n, res, p1, p2, p3, p4, p5); }
#include "service/Operations.def"
#undef VELARIS_OP0
#undef VELARIS_OP1
#undef VELARIS_OP2
#undef VELARIS_OP3
#undef VELARIS_OP4
#undef VELARIS_OP5
#undef VELARIS_WS_CALL
#undef VELARIS_WS_GET_Bytes
#undef VELARIS_WS_GET_String
#undef VELARIS_WS_RET_Bytes
#undef VELARIS_WS_RET_String
#undef VELARIS_WS_ARG_Bool
#undef VELARIS_WS_ARG_Bytes
#undef VELARIS_WS_ARG_Int
#undef VELARIS_WS_ARG_String

private:
    THTTPReqResp2 m_transport;
};

} // namespace velaris
