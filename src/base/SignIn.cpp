/*
 * Signs a user in. GetUserId checks the connection, makes the login call with the given pairs and
 * lets TakeUserFromLoginAnswer store the user's values in the data module. Only when the answer
 * carries an error_msg element are the minimum version, the forced password change and the VAT
 * rate handled. The wait window is shown at the start and hidden on every return path.
 */
#include "base/SignIn.h"

#include "base/DataModule.h"
#include "common/Messenger.h"

namespace velaris {

QString FullVersion(const QString &version)
{
    QStringList parts = version.trimmed().split(u'.');
    while (parts.size() < 4)
        parts.append(QStringLiteral("0"));
    for (QString &p : parts)
        p = p.trimmed().rightJustified(3, u'0');
    return parts.join(u'.');
}

bool VersionAtLeast(const QString &programVersion, const QString &minimumVersion)
{
    return FullVersion(programVersion) >= FullVersion(minimumVersion);
}

TLoginMethod LoginMethodFromAnswer(const QString &answer)
{
    return answer == QLatin1String("1") ? TLoginMethod::lmKey : TLoginMethod::lmLogin;
}

bool TakeUserFromLoginAnswer(const TServiceAnswer &answer, TDMTv &dm, bool withUserName)
{
    const QString userId = answer.value(u"user_id").trimmed();
    // No identifier: nobody is signed in, whatever else the answer says.
    if (userId.isEmpty())
        return false;
    dm.setUserId(userId);
    QString functions;
    if (const pugi::xml_node list = answer.node(u"functions")) {
        for (pugi::xml_node f = list.first_child(); f; f = f.next_sibling()) {
            // Only element children named "function", in any letter case, count. Each value is
            // followed by a comma, so values 5 and 16 give "5,16,".
            if (f.type() == pugi::node_element && QString::fromUtf8(f.name()).compare(QLatin1String("function"), Qt::CaseInsensitive) == 0)
                functions += QString::fromUtf8(f.text().get()).trimmed() + u',';
        }
    }
    dm.setUserFunctions(functions);
    dm.setCodeInspection(answer.value(u"code_inspection"));
    dm.setNameInspection(answer.value(u"inspection"));
    dm.setInspector(answer.value(u"inspector"));
    if (withUserName)
        dm.setLogin(answer.value(u"username"));
    return true;
}

TSignInResult GetUserId(TServiceClient &client, TDMTv &dm, const QList<QPair<QString, QString>> &params)
{
    TSignInResult result;
    ShowWait(QStringLiteral("Ждите\n\rИдет присоединение к серверу"));
    // An unreachable service is reported before any parameters are built.
    if (failed(client.CheckConnection())) {
        HideWait();
        result.status = siUnreachable;
        result.message = kConnectionErrorText;
        return result;
    }
    TParamsDocument doc;
    for (const auto &[name, value] : params)
        doc.add(name, value);

    TServiceAnswer answer;
    QString errorText;
    const int status = client.Call(Op::login, {doc.toString()}, answer,
                                   cfQuiet | cfNoCheck, &errorText);
    if (failed(status)) {
        HideWait();
        // error_msg refuses the sign-in; a call that broke down is a connection failure.
        const bool refused = !answer.errorMsg().isEmpty();
        result.status = refused ? siRefused : siUnreachable;
        // The message is taken in this order: the server's refusal text, then the call's own error
        // text, then the general connection text.
        result.message = refused ? answer.errorMsg() : errorText.isEmpty() ? kConnectionErrorText : errorText;
        return result;
    }
    // It is the element's presence that counts, even when it is empty; it also decides whether the
    // user name is taken.
    const bool hasErrorElement = static_cast<bool>(answer.node(u"error_msg"));
    // A call that succeeded but names no user is still a refusal.
    if (!TakeUserFromLoginAnswer(answer, dm, hasErrorElement)) {
        HideWait();
        result.status = siRefused;
        result.message = QStringLiteral("Сервер не сообщил идентификатор пользователя: вход не выполнен.");
        return result;
    }
    if (hasErrorElement) {
        const QString minimum = answer.value(u"min_file_version").trimmed();
        // An empty minimum skips the version check.
        if (!minimum.isEmpty() && !VersionAtLeast(dm.fileVersion(), minimum)) {
            HideWait();
            result.status = siTooOld;
            result.message = QStringLiteral("Версия Веларис для работы с сервером должна быть не менее ") + minimum;
            return result;
        }
        // Until a handed-out password is changed the server answers nothing else.
        result.mustChangePassword = answer.value(u"must_change_password").trimmed() == QLatin1String("1");
        if (result.mustChangePassword) {
            HideWait();
            return result;
        }
        // The standard VAT rate for new goods items.
        TParamsDocument rate;
        rate.add(QStringLiteral("user_id"), dm.UserId());
        TServiceAnswer rateAnswer;
        // A failed rate call leaves ndsRate empty without undoing the sign-in.
        if (!failed(client.Call(Op::GetNdsRate, {rate.toString()}, rateAnswer, cfNoCheck)))
            result.ndsRate = rateAnswer.value(u"nds_rate").trimmed();
    }
    HideWait();
    return result;
}

} // namespace velaris
