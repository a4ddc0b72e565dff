/*
 * Builds parameter texts for operations, either by plain string escaping or through a pugixml
 * document. It then runs each call through TServiceClient::Call, which loads the answer into a
 * TServiceAnswer. A call that returns an info_msg marks the answer as pending rather than showing
 * it at once. The message is later shown by clear() or the destructor, unless ShowInfo or takeInfo
 * consumes it first. Messages go to the messenger of the client's context, and when that is null
 * they go to the global messenger().
 */
#include "service/ServiceCall.h"


#include <atomic>
#include <exception>
#include <string>

namespace velaris {

QString XmlEscape(const QString &text)
{
    QString s = text;
    // "&" must be replaced first, or the "&" of entities added later would be escaped again. For
    // example, "a<b&c" becomes "a&lt;b&amp;c".
    s.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    s.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    s.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    s.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    s.replace(QLatin1Char('\''), QLatin1String("&apos;"));
    return s;
}

QString UserParam(const QString &userId)
{
    return QStringLiteral("<operation><user_id>") + userId + QStringLiteral("</user_id></operation>");
}


// ---------------------------------------------------------------- params document

TParamsDocument::TParamsDocument(const QString &root)
{
    // The root node is kept so that add() can append children to it. Names and values pass through
    // toStdString, which produces UTF-8.
    m_root = m_doc.append_child(root.toStdString().c_str());
}

TParamsDocument &TParamsDocument::add(const QString &name, const QString &value)
{
    // The value is stored as node text, so pugixml escapes it on save. The returned reference lets
    // calls chain, as GetSettings does.
    m_root.append_child(name.toStdString().c_str()).text().set(value.toStdString().c_str());
    return *this;
}

namespace {

// Collects pugixml's chunked output into one string.
struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void *data, size_t size) override { out.append(static_cast<const char *>(data), size); }
};

} // namespace

QString TParamsDocument::toString(bool withEncodingLabel) const
{
    StringWriter w;
    // The output is raw, with no indentation or line breaks. pugixml's own declaration is
    // suppressed so that the label below is the only one.
    m_doc.save(w, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    QString text = QString::fromStdString(w.out);
    if (withEncodingLabel)
        text.prepend(QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>"));
    return text;
}

QString TextParams(const QList<std::pair<QString, QString>> &elements, const QString &root)
{
    TParamsDocument doc(root);
    for (const auto &[name, value] : elements)
        doc.add(name, value);
    return doc.toString(false);
}

// ---------------------------------------------------------------- answers

TServiceAnswer::TServiceAnswer() : m_own(std::make_unique<TXmlItem>()), m_item(m_own.get()) {}

// Writes into the caller's slot and leaves m_own empty. The slot must outlive this answer.
TServiceAnswer::TServiceAnswer(TXmlItem &slot) : m_item(&slot) {}

TServiceAnswer::~TServiceAnswer()
{
    // Not while an error unwinds the caller: its box comes first and the
    // answer was never handled.
    if (std::uncaught_exceptions() == 0)
        showPendingInfo();
}

// Call clears the answer first, so reusing one answer for several calls still shows the previous
// call's pending info_msg.
void TServiceAnswer::clear()
{
    showPendingInfo();
    m_item->Clear();
}

void TServiceAnswer::setInfoPending(TMessenger *to)
{
    m_infoPending = true;
    m_infoTo = to;
}

void TServiceAnswer::showPendingInfo()
{
    if (m_infoPending)
        ShowInfo();
}

// Clearing the flag stops the destructor and clear() from showing the message as well.
QString TServiceAnswer::takeInfo()
{
    if (!m_infoPending)
        return {};
    m_infoPending = false;
    return infoMsg();
}

bool TServiceAnswer::load(const QString &text, QString *error)
{
    QString why;
    if (m_item->TrySetXmlString(text, &why))
        return true;
    if (error)
        *error = QStringLiteral("Ответ сервера не является документом XML: %1").arg(why);
    return false;
}

bool TServiceAnswer::hasLogicMsgs() const
{
    const pugi::xml_node msgs = node(QStringLiteral("logic_msgs"));
    // Only element children count, so text or comments inside logic_msgs do not. An absent node
    // yields a null node with no children, which gives false.
    for (pugi::xml_node c = msgs.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            return true;
    return false;
}

bool TServiceAnswer::ShowInfo(const QString &prefix, TMessenger *to)
{
    TMessenger *target = to ? to : m_infoTo;
    // The flag is cleared even when nothing is shown, either because info_msg is empty or because
    // error_msg is set. After any call to ShowInfo, the destructor stays silent.
    m_infoPending = false;
    const QString info = infoMsg();
    if (info.isEmpty() || !errorMsg().isEmpty())
        return false;
    (target ? *target : messenger()).showMsg(prefix + info, TMsgKind::Information, mbOK);
    return true;
}

// ---------------------------------------------------------------- client

TServiceClient::TServiceClient(TServiceContext context) : m_context(std::move(context)) {}
TServiceClient::~TServiceClient() = default;

void TServiceClient::BindService(const QString &url)
{
    m_ws.setURL(url);
    m_ws.HTTPWebNode().caFile = m_context.caFile;
    // The flag is static, so it is shared by every client in the process. exchange lets only the
    // first plain-http binding show the warning, even across threads.
    static std::atomic<bool> warned {false};
    if (isPlainHttpToRemoteHost(url) && !warned.exchange(true))
        msg().showMsg(QStringLiteral("Адрес сервиса %1 не защищён: имя пользователя, пароль и данные "
                               "передаются по сети открытым текстом. Укажите в настройках адрес https://.")
                    .arg(url),
                TMsgKind::Warning, mbOK);
}

int TServiceClient::CheckConnection()
{
    QString text;
    try {
        // Any exception from initialize counts as unreachable. Its text goes to a warning box and
        // to the error log, and the wait window is closed.
        m_ws.initialize();
        return csOk;
    } catch (const ESOAPHTTPException &e) {
        text = e.message();
    } catch (const std::exception &e) {
        text = QString::fromLocal8Bit(e.what());
    }
    msg().showMsg(text, TMsgKind::Warning, mbOK);
    if (m_context.appendErrorLog)
        m_context.appendErrorLog(text);
    msg().hideWait();
    return csUnreachable;
}

int TServiceClient::Call(const TOperationDef &op, const QVariantList &args, TServiceAnswer &answer,
                         TCallFlags flags, QString *errorText)
{
    answer.clear();
    const bool quiet = flags & cfQuiet;
    // Every failure path goes through this lambda. It fills errorText if one was given, and shows
    // an error box unless cfQuiet is set.
    auto fail = [&](int status, const QString &text) {
        if (errorText)
            *errorText = text;
        if (!quiet)
            msg().showMsg(text, TMsgKind::Error, mbOK);
        return status;
    };

    if (!(flags & cfNoCheck) && CheckConnection() != csOk)
        return fail(csUnreachable, kConnectionErrorText);

    QString text;
    try {
        text = m_ws.invoke(op, args).toString();
    } catch (const ESOAPHTTPException &e) {
        return fail(csCallFailed, e.message());
    } catch (const std::exception &e) {
        return fail(csCallFailed, QString::fromLocal8Bit(e.what()));
    }

    QString parseError;
    if (!answer.load(text, &parseError))
        return fail(csCallFailed, parseError);

    const QString error = answer.errorMsg();
    if (!error.isEmpty())
        return fail(csError, error);
    if (!answer.infoMsg().isEmpty())
        answer.setInfoPending(&msg());
    return answer.hasLogicMsgs() ? csLogicMsgs : csOk;
}

QString TServiceClient::GetSettings(const QString &code, int *status)
{
    TParamsDocument params;
    params.add(QStringLiteral("user_id"), userId())
        .add(QStringLiteral("setting_code"), code);
    TServiceAnswer answer;
    // The parameter text is unlabelled, for example
    // "<params><user_id>U</user_id><setting_code>C</setting_code></params>".
    const int s = Call(Op::getSetting, {params.toString(false)}, answer);
    if (status)
        *status = s;
    // csLogicMsgs is not a failure, so such an answer still returns its setting_value.
    return failed(s) ? QString() : answer.value(QStringLiteral("setting_value"));
}

} // namespace velaris
