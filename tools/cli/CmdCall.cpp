// velaris-cli call: calls any operation of the service and prints its answer.
//
//   velaris-cli call [--url URL] [--ca-file F] [--user NAME --password-file F]
//                    OPERATION [param=value | param=@file ...]
//
// With --user the tool signs in first (login with a params document of
// username and password) so that the session travels with the call; the
// password is read from the file, never from the command line. Exit codes:
// 0 answer printed, 1 the call failed, 2 wrong arguments, 3 the answer carries
// error_msg (printed all the same).
#include "CliCommands.h"

#include "base/DataModule.h"
#include "document/XmlTree.h"
#include "service/ServiceCall.h"
#include "service/WSInterface.h"

#include <QFile>
#include <QStringDecoder>

#include <cstdio>

namespace velaris::cli {

namespace {

// A text file: read by the encoding its byte-order mark or XML declaration
// names (windows-1251, UTF-8, UTF-16 ...), as the program reads documents;
// anything else is UTF-8.
bool readTextFile(const QString &path, QString &text, QString &error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Не удалось открыть файл %1: %2").arg(path, f.errorString());
        return false;
    }
    QByteArray utf8;
    try {
        // Any TXmlError from the conversion becomes the message "Файл path: reason" and a false
        // return, so callers only check the result.
        utf8 = XmlBytesToUtf8(f.readAll());
    } catch (const TXmlError &e) {
        error = QStringLiteral("Файл %1: %2").arg(path, e.message());
        return false;
    }
    // The converted bytes are decoded again as UTF-8, and hasError catches bytes that do not match
    // the named encoding. Such a file is rejected instead of being passed on with replacement
    // characters.
    QStringDecoder decoder(QStringConverter::Utf8);
    text = decoder.decode(utf8);
    if (decoder.hasError()) {
        error = QStringLiteral("Файл %1 не в кодировке UTF-8").arg(path);
        return false;
    }
    return true;
}

// Prints the message and the usage line to standard error, then returns 2 (wrong arguments), so
// callers can return its result directly.
int callUsage(const QString &message)
{
    err() << message << "\nИспользование: velaris-cli call [--url URL] [--ca-file F] [--user ИМЯ --password-file F] "
                        "ОПЕРАЦИЯ [параметр=значение | параметр=@файл ...]\n";
    return 2;
}

} // namespace

int runCall(const QStringList &arguments)
{
    QString url = defaults::defUrl();
    QString caFile, user, passwordFile, operation;
    QStringList assignments;
    // Options may appear anywhere. The first word not starting with "--" becomes the operation,
    // even if it contains '='. Only words after it that contain '=' are assignments. So "x=1 OP"
    // takes x=1 as the operation and then rejects OP as not understood.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        // Advances i and stores the following word in the given variable. It returns false when
        // the option is the last word, which gives the usage error. A repeated option keeps its
        // last value.
        auto next = [&](QString &into) {
            if (i + 1 >= arguments.size())
                return false;
            into = arguments[++i];
            return true;
        };
        if (a == QLatin1String("--url")) {
            if (!next(url))
                return callUsage(QStringLiteral("После --url нужен адрес"));
        } else if (a == QLatin1String("--ca-file")) {
            if (!next(caFile))
                return callUsage(QStringLiteral("После --ca-file нужен файл"));
        } else if (a == QLatin1String("--user")) {
            if (!next(user))
                return callUsage(QStringLiteral("После --user нужно имя"));
        } else if (a == QLatin1String("--password-file")) {
            if (!next(passwordFile))
                return callUsage(QStringLiteral("После --password-file нужен файл"));
        } else if (a == QLatin1String("--password")) {
            // Refused outright so that a password never appears among the process arguments.
            return callUsage(QStringLiteral("Пароль в командной строке не принимается: укажите --password-file"));
        } else if (operation.isEmpty() && !a.startsWith(QLatin1String("--"))) {
            operation = a;
        } else if (!operation.isEmpty() && a.contains(QLatin1Char('='))) {
            assignments << a;
        } else {
            return callUsage(QStringLiteral("Непонятный аргумент: %1").arg(a));
        }
    }
    if (operation.isEmpty())
        return callUsage(QStringLiteral("Не указана операция"));
    // Both or neither: a name without a password file, or a password file without a name, is an
    // argument error.
    if (user.isEmpty() != passwordFile.isEmpty())
        return callUsage(QStringLiteral("--user и --password-file указываются вместе"));

    const TOperationDef *op = findOperation(operation);
    if (!op) {
        err() << "Неизвестная операция: " << operation << '\n';
        return 2;
    }

    // Arguments in table order; those not given are sent empty.
    QVariantList args;
    // One slot per declared parameter, in declared order, each prefilled with the empty value of
    // its type. Assignments overwrite slots by index, so a name given twice keeps its last value.
    for (const TParamDef &p : op->params())
        args << emptyValue(p.type);
    for (const QString &assignment : std::as_const(assignments)) {
        // The name is the text before the first '=' and the value is everything after it: "q=a=b"
        // gives name q and value "a=b".
        const QString name = assignment.section(QLatin1Char('='), 0, 0);
        QString value = assignment.section(QLatin1Char('='), 1);
        qsizetype index = -1;
        const auto params = op->params();
        for (size_t k = 0; k < params.size(); ++k)
            if (name == QLatin1String(params[k].name))
                index = qsizetype(k);
        // An unknown name is reported with the operation's parameter list, or "нет" when it has
        // none.
        if (index < 0) {
            QStringList names;
            for (const TParamDef &p : params)
                names << QString::fromLatin1(p.name);
            err() << "У операции " << operation << " нет параметра " << name << " (параметры: "
                  << (names.isEmpty() ? QStringLiteral("нет") : names.join(QStringLiteral(", "))) << ")\n";
            return 2;
        }
        const TParamType type = params[size_t(index)].type;
        // For "@path", a Bytes parameter receives the file's raw bytes unchanged. Any other type
        // reads the file as text and then converts it like an inline value.
        if (value.startsWith(QLatin1Char('@'))) {
            const QString path = value.mid(1);
            if (type == TParamType::Bytes) {
                QFile f(path);
                if (!f.open(QIODevice::ReadOnly)) {
                    err() << "Не удалось открыть файл " << path << ": " << f.errorString() << '\n';
                    return 2;
                }
                args[index] = f.readAll();
                continue;
            }
            QString error;
            if (!readTextFile(path, value, error)) {
                err() << error << '\n';
                return 2;
            }
        }
        // An inline Bytes value is sent as its UTF-8 bytes, with no type check.
        if (type == TParamType::Bytes) {
            args[index] = value.toUtf8();
            continue;
        }
        bool ok = false;
        // fromWireText converts the text to the parameter's type. When ok is false, the run stops
        // with exit 2 and shows the rejected value.
        args[index] = fromWireText(type, value, &ok);
        if (!ok) {
            err() << "Значение параметра " << name << " не подходит к его типу: " << value << '\n';
            return 2;
        }
    }

    TWSInterface ws;
    ws.setURL(url);
    ws.HTTPWebNode().caFile = caFile;
    // Only a warning: the call still goes ahead.
    if (isPlainHttpToRemoteHost(url))
        err() << "Внимание: адрес " << url << " не защищён, данные и пароль идут по сети открытым текстом\n";
    try {
        if (!user.isEmpty()) {
            QFile f(passwordFile);
            if (!f.open(QIODevice::ReadOnly)) {
                err() << "Не удалось открыть файл пароля " << passwordFile << ": " << f.errorString() << '\n';
                return 2;
            }
            // Only the first line of the file counts, and trailing CR/LF are stripped:
            // "secret\r\n" gives "secret".
            QString password = QString::fromUtf8(f.readLine());
            while (password.endsWith(QLatin1Char('\n')) || password.endsWith(QLatin1Char('\r')))
                password.chop(1);
            TParamsDocument params;
            params.add(QStringLiteral("username"), user).add(QStringLiteral("password"), password);
            TServiceAnswer answer;
            QString error;
            // A reply that cannot be loaded gives exit 1. A loaded reply carrying error_msg gives
            // exit 3.
            if (!answer.load(ws.login(params.toString()), &error)) {
                err() << "Вход не выполнен: " << error << '\n';
                return 1;
            }
            if (answer.hasValue(QStringLiteral("error_msg"))) {
                err() << "Вход не выполнен: " << answer.errorMsg() << '\n';
                return 3;
            }
        }
        const QVariant result = ws.invoke(*op, args);
        // Bytes results are written raw with nothing appended and are not checked for error_msg.
        // out() is flushed first so that earlier text comes before them.
        if (op->result == TParamType::Bytes) {
            out().flush();
            const QByteArray bytes = result.toByteArray();
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
            std::fflush(stdout);
            return 0;
        }
        const QString text = result.toString();
        out() << text << '\n';
        TServiceAnswer answer;
        // The text is printed before it is inspected, so an error answer is still shown. Exit 3
        // only when the text loads and has error_msg. Text that does not load counts as success.
        return answer.load(text) && answer.hasValue(QStringLiteral("error_msg")) ? 3 : 0;
    } catch (const ESOAPHTTPException &e) {
        err() << e.message() << '\n';
        return 1;
    }
}

} // namespace velaris::cli
