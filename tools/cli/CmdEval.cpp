// velaris-cli eval EXPR [EXPR ...]: evaluates rule expressions one after the
// other on one engine (variables carry over), with no document object current.
#include "CliCommands.h"

#include "rules/ParsFunc.h"

namespace velaris::cli {

int runEval(const QStringList &arguments)
{
    if (arguments.isEmpty()) {
        err() << "Использование: velaris-cli eval ВЫРАЖЕНИЕ [ВЫРАЖЕНИЕ ...]\n";
        return 2;
    }
    TParsFunc parsFunc;
    // Every error, a wrong number of parameters included, is printed, not shown in a box.
    parsFunc.LPars().OnNumParameterError = nullptr;
    int code = 0;
    for (const QString &expression : arguments) {
        try {
            const TCompiledExpression compiled = parsFunc.LPars().Compile(expression);
            out() << parsFunc.LPars().Evaluate(compiled) << '\n';
        } catch (const EEngineError &e) {
            out() << "ERROR: " << e.message() << '\n';
            code = 1;
        }
    }
    return code;
}

} // namespace velaris::cli
