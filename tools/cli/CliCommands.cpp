/*
 * Keeps the velaris-cli commands in one table and gives the shared output and error streams. Each
 * entry pairs a command's name, usage, one-line summary and function, and the table's order is the
 * order that "help" lists them. Commands reach their output through out() and err() rather than
 * opening streams of their own.
 */
#include "CliCommands.h"

namespace velaris::cli {

// Add a command: declare its function here and list it below.
int runCall(const QStringList &arguments);
int runEval(const QStringList &arguments);
int runMap(const QStringList &arguments);
int runConvert(const QStringList &arguments);
int runCrc(const QStringList &arguments);
int runRoundtrip(const QStringList &arguments);
int runRecalc(const QStringList &arguments);
int runCheck(const QStringList &arguments);

const QList<CliCommand> &commands()
{
    // The table is built once, on the first call, and every caller gets a reference to that same
    // list.
    static const QList<CliCommand> list = {
        {"call", "[--url URL] [--ca-file F] [--user NAME --password-file F] OPERATION [param=value | param=@file ...]",
         "вызвать операцию сервиса и вывести ответ", runCall},
        {"eval", "ВЫРАЖЕНИЕ [ВЫРАЖЕНИЕ ...]", "вычислить выражения правил проверки, по строке на выражение", runEval},
        {"map", "FILE [--root NAME] [--slot NAME]", "разобрать ответ XML в таблицу и вывести поля и записи", runMap},
        {"convert", "ФАЙЛ", "вывести заявление прежнего формата в текущем формате", runConvert},
        {"crc", "ФАЙЛ", "вывести контрольную сумму файла заявления, как её показывает окно заявления", runCrc},
        {"roundtrip", "ФАЙЛ", "прочитать файл заявления в модель и вывести его, как его сохраняет режим плательщика", runRoundtrip},
        {"recalc", "ФАЙЛ [-o ВЫХОД] [--table] [--rates КУРСЫ.stbl]",
         "пересчитать все товары и итоги заявления, как режим плательщика; --table: таблица граф 14, 15, 19, 20 и итогов "
         "(заявление тогда пишется только в ВЫХОД)",
         runRecalc},
        {"check", "ФАЙЛ",
         "проверить заявление, как режим плательщика: сообщения по строке; без ошибок OK и контрольная сумма "
         "(код выхода 0 без ошибок, 1 есть сообщения, 2 файл не прочитан)",
         runCheck},
    };
    return list;
}

QTextStream &out()
{
    // A single stream for the whole process means every command's output goes through one buffer,
    // so text written from different places keeps its order.
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

} // namespace velaris::cli
