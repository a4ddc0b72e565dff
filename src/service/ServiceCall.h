#pragma once
// The call convention shared by every operation: connection test, parameter
// documents, the answer and its error_msg / info_msg, the call status.
//
// A call site does what TServiceClient::Call does, in one place:
//   1. CheckConnection (initialize); unreachable: the transport's text in a
//      warning box and a line in "errors.txt", then "Ошибка соединения с
//      сервером" in an error box; status 1.
//   2. the operation itself; an error raised by it (a time-out, a SOAP fault,
//      an answer that is no XML) is shown in an error box; status 2.
//   3. error_msg with a value: its text in an error box, status 3;
//      logic_msgs with a row: status 4; otherwise 5.
//   4. info_msg with a value and no error: an information box after the
//      caller has handled the answer, that is when the answer goes out of
//      scope, unless the caller showed it itself first (ShowInfo, with a text
//      of its own in front) or took it as something else (takeInfo).
//
//   TServiceAnswer answer;
//   if (failed(client.Call(Op::saveDeclaration, {1, docxml, client.UserParam()}, answer)))
//       return;
//   QString number = answer.value(u"doc_number");
//
// All of it runs on whatever thread calls it (windows use a worker thread);
// messages go through the messenger of the client's context, which takes them
// to the screen.
#include "common/Messenger.h"
#include "document/XmlTree.h"
#include "service/WSInterface.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <utility>

#include <pugixml.hpp>

namespace velaris {

// Status codes of calls.
enum TCallStatus : int {
    csUnreachable = 1, // the connection test failed
    csCallFailed = 2,  // the operation raised an error after a good connection test
    csError = 3,       // the answer carried error_msg
    csLogicMsgs = 4,   // the answer carried logic-control messages
    csOk = 5,
};

// Callers test a status with these, never by its number: a failure has three
// codes (and a status never set counts as one), an answer to handle two.
// The operation was not done: nothing of the answer is to be used.
constexpr bool failed(int status) { return status != csOk && status != csLogicMsgs; }
// The service could not be reached at all (the connection test failed).
constexpr bool unreachable(int status) { return status == csUnreachable; }

inline const QString kConnectionErrorText = QStringLiteral("Ошибка соединения с сервером");
// Settings key (section DMTv): a PEM file of certificate authorities to verify the server with.
inline const QString kCaFileKey = QStringLiteral("CaFile");

// Escapes a value placed into a document built as text: "&", then "<", ">",
// the double quote and the apostrophe.
QString XmlEscape(const QString &text);

// "<operation><user_id>" + UserId + "</user_id></operation>".
QString UserParam(const QString &userId);


// Shape 1: a params document built through the XML library (which escapes),
// labelled "windows-1251" unless told otherwise.
class TParamsDocument
{
public:
    explicit TParamsDocument(const QString &root = QStringLiteral("params"));
    TParamsDocument &add(const QString &name, const QString &value);
    pugi::xml_node root() const { return m_root; }
    // The text, with <?xml version="1.0" encoding="windows-1251"?> when labelled.
    QString toString(bool withEncodingLabel = true) const;

private:
    pugi::xml_document m_doc;
    pugi::xml_node m_root;
};

// Shapes 3 and 2: "<params>" / "<operation>" + one element per pair + the
// closing tag, without a declaration (a params document, unlabelled).
QString TextParams(const QList<std::pair<QString, QString>> &elements, const QString &root = QStringLiteral("params"));

// An answer document: the answer text loaded into an XML slot, either its
// own or a named document of the data module that the caller hands in.
class TServiceAnswer
{
public:
    TServiceAnswer();
    explicit TServiceAnswer(TXmlItem &slot);
    // Shows an info_msg that nobody has shown or taken yet.
    ~TServiceAnswer();
    TServiceAnswer(const TServiceAnswer &) = delete;
    TServiceAnswer &operator=(const TServiceAnswer &) = delete;

    // Loads the answer; false with a Russian text when it is not well-formed XML.
    bool load(const QString &text, QString *error = nullptr);
    // Empties the document; an info_msg still pending is shown first (its
    // caller is done with the answer when it reuses it for another call).
    void clear();

    TXmlItem &item() { return *m_item; }
    QString text() const { return m_item->XmlString(); }

    // The first element of that name anywhere, case-insensitive.
    pugi::xml_node node(QStringView name) const { return m_item->GetNodeByName(name.toString()); }
    // Its text (its text children joined); empty when absent.
    QString value(QStringView name) const { return m_item->NodeText(name.toString()); }
    bool hasValue(QStringView name) const { return !value(name).isEmpty(); }

    QString errorMsg() const { return value(u"error_msg"); }
    QString infoMsg() const { return value(u"info_msg"); }
    // logic_msgs with at least one child element.
    bool hasLogicMsgs() const;

    // Shows info_msg (with the prefix in front) in an information box when it
    // has a value and there is no error_msg; true when shown. The box goes
    // through the messenger given, else the one of the call, else the one in
    // force. Once shown, it is not shown again when the answer goes.
    bool ShowInfo(const QString &prefix = {}, TMessenger *to = nullptr);
    // The info_msg that a call left to be shown, handed to the caller instead
    // (a caller that treats it as a refusal shows it as an error); empty when
    // there is none.
    QString takeInfo();
    // Called by the client: info_msg is to be shown when the caller is done.
    void setInfoPending(TMessenger *to);

private:
    void showPendingInfo();

    std::unique_ptr<TXmlItem> m_own;
    TXmlItem *m_item;
    bool m_infoPending = false;
    TMessenger *m_infoTo = nullptr;
};

// Options of one call.
enum TCallFlag : unsigned {
    cfNone = 0,
    cfQuiet = 1u << 0,      // show no error box: the caller shows the texts (status, errorText)
    cfNoCheck = 1u << 2,    // skip the connection test (the caller has just made it)
};
using TCallFlags = unsigned;

// What a client needs of the program around it, handed in by whoever owns the
// client (the data module for the workstation, the command line tool, tests).
// Every member may stay empty: no user yet, the system's authorities, no log,
// the messenger in force.
struct TServiceContext {
    // The signed-in user's identifier, asked at each call: sign-in sets it
    // after the client is made.
    std::function<QString()> userId;
    // A PEM file of certificate authorities to verify the server with.
    QString caFile;
    // Where connection errors are appended ("errors.txt").
    std::function<void(const QString &)> appendErrorLog;
    // Where the client's message boxes and the closing of the wait window go.
    TMessenger *messenger = nullptr;
};

class TServiceClient
{
public:
    explicit TServiceClient(TServiceContext context = {});
    ~TServiceClient();
    TServiceClient(const TServiceClient &) = delete;
    TServiceClient &operator=(const TServiceClient &) = delete;

    // The typed proxies (throwing): client.ws().getClassif(name).
    TWSInterface &ws() { return m_ws; }

    const TServiceContext &context() const { return m_context; }
    void setContext(TServiceContext context) { m_context = std::move(context); }

    // Binds to the address (setting "DefUrl") with the context's CA file. A
    // plain http address to a host other than the loopback gets one warning
    // per run of the program.
    void BindService(const QString &url);

    // initialize as the connection test: 5, or 1 after the warning box with
    // the transport's text, the line in "errors.txt" and closing the wait window.
    int CheckConnection();

    // One operation by the convention above; the answer lands in answer.
    // errorText (when given) receives the text of statuses 1, 2 and 3.
    int Call(const TOperationDef &op, const QVariantList &args, TServiceAnswer &answer,
             TCallFlags flags = cfNone, QString *errorText = nullptr);
    int Call(int operationNumber, const QVariantList &args, TServiceAnswer &answer,
             TCallFlags flags = cfNone, QString *errorText = nullptr)
    {
        return Call(*operationByNumber(operationNumber), args, answer, flags, errorText);
    }

    // The server-side setting of that code (getSetting with a params document
    // of user_id and setting_code); error_msg goes to an error box. The text
    // of setting_value, empty when absent or on failure; *status the call status.
    QString GetSettings(const QString &code, int *status = nullptr);

    // The signed-in user's identifier, empty before sign-in.
    QString userId() const { return m_context.userId ? m_context.userId() : QString(); }
    // "<operation><user_id>" with the signed-in user.
    QString UserParam() const { return velaris::UserParam(userId()); }

private:
    TMessenger &msg() const { return m_context.messenger ? *m_context.messenger : messenger(); }

    TServiceContext m_context;
    TWSInterface m_ws;
};

} // namespace velaris
