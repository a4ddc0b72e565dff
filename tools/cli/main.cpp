/*
 * Runs the command named by the first argument from the commands() table, passing it the remaining
 * arguments, and returns its exit code. With no arguments or an unknown name, it prints the
 * command list to standard error and returns 2. help and --help print the list to standard output
 * and return 0.
 */
#include "CliCommands.h"

#include <QCoreApplication>

using namespace velaris::cli;

namespace {

int usage(int code)
{
    QTextStream &s = code == 0 ? out() : err();
    s << "Использование: velaris-cli КОМАНДА [АРГУМЕНТЫ]\n\nКоманды:\n";
    for (const CliCommand &c : commands())
        s << "  " << c.name << ' ' << c.usage << "\n      " << QString::fromUtf8(c.summary) << '\n';
    s.flush();
    return code;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty())
        return usage(2);
    const QString name = args.takeFirst();
    if (name == QLatin1String("help") || name == QLatin1String("--help"))
        return usage(0);
    for (const CliCommand &c : commands()) {
        if (name == QLatin1String(c.name)) {
            const int code = c.run(args);
            // Both shared streams are flushed so that text still buffered in them is written
            // before the process exits.
            out().flush();
            err().flush();
            return code;
        }
    }
    err() << "Неизвестная команда: " << name << '\n';
    return usage(2);
}
