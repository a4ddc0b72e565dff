#pragma once
// The commands of velaris-cli. A command gets its own arguments (without the
// program and command names), prints to standard output and returns the exit code.
#include <QStringList>
#include <QTextStream>

namespace velaris::cli {

struct CliCommand {
    const char *name;
    const char *usage;   // the arguments, as shown by "velaris-cli help"
    const char *summary; // one line
    int (*run)(const QStringList &arguments);
};

// Every command, in the order "help" lists them.
const QList<CliCommand> &commands();

QTextStream &out(); // standard output, UTF-8
QTextStream &err(); // standard error, UTF-8

} // namespace velaris::cli
