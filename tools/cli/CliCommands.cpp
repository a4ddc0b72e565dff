#include "CliCommands.h"

namespace velaris::cli {

// Add a command: declare its function here and list it below.

const QList<CliCommand> &commands()
{
    static const QList<CliCommand> list = {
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
