#include "CliCommands.h"

namespace velaris::cli {

// Add a command: declare its function here and list it below.
int runCall(const QStringList &arguments);
int runEval(const QStringList &arguments);
int runMap(const QStringList &arguments);

const QList<CliCommand> &commands()
{
    static const QList<CliCommand> list = {
        {"call", "[--url URL] [--ca-file F] [--user NAME --password-file F] OPERATION [param=value | param=@file ...]",
         "вызвать операцию сервиса и вывести ответ", runCall},
        {"eval", "ВЫРАЖЕНИЕ [ВЫРАЖЕНИЕ ...]", "вычислить выражения правил проверки, по строке на выражение", runEval},
        {"map", "FILE [--root NAME] [--slot NAME]", "разобрать ответ XML в таблицу и вывести поля и записи", runMap},
    };
    return list;
}

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

} // namespace velaris::cli
