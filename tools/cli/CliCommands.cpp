#include "CliCommands.h"

namespace velaris::cli {

// Add a command: declare its function here and list it below.
int runEval(const QStringList &arguments);

const QList<CliCommand> &commands()
{
    static const QList<CliCommand> list = {
        {"eval", "ВЫРАЖЕНИЕ [ВЫРАЖЕНИЕ ...]", "вычислить выражения правил проверки, по строке на выражение", runEval},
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
