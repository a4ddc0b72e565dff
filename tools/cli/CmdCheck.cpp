// velaris-cli check FILE: the payer mode's check of a declaration file (the
// shipped rule table, the identification numbers, the specification dates
// and the goods, with the shipped reduced VAT rates and the payer mode's
// currency units). Prints each message as the error list shows it, one a
// line; a declaration that passes gives "OK" and then its control sum.
// Exit code 0 passed, 1 messages, 2 a file that cannot be read.
#include "CliCommands.h"
#include "DeclarationFile.h"

#include "common/Checksum.h"
#include "common/InstallPaths.h"
#include "declaration/DeclarationRules.h"
#include "declaration/GoodsArithmetic.h"
#include "declaration/LogicChecks.h"
#include "document/XmlTree.h"

namespace velaris::cli {

int runCheck(const QStringList &arguments)
{
    if (arguments.size() != 1 || arguments.first().startsWith(u'-')) {
        err() << "Использование: velaris-cli check ФАЙЛ\n";
        return 2;
    }
    const QString programFolder = QCoreApplication::applicationDirPath();
    check::TCheckContext context;
    try {
        context.rules = check::LoadShippedRules(programFolder);
    } catch (const TTableError &e) {
        err() << "Правила проверки не прочитаны: " << e.message() << '\n';
        return 2;
    }
    context.reducedRates = check::LoadShippedReducedRates(programFolder);
    context.currencyUnits = [](const QString &code, const QDate &day) { return goods::PayerCurrencyUnits(code, day); };

    DeclarationFile file;
    if (!file.open(arguments.first()))
        return 2;
    TMnsObject &root = *file.root;
    // As the declaration window has it once the file is open.
    decl::ApplyGoodsFixups(root);

    check::TLogicControl control(context);
    control.OnRuleFault = [](const QString &container, const QString &error) {
        err() << "Ошибка правила проверки (" << container << "): " << error << '\n';
    };
    QList<check::TLogicMessage> messages;
    if (!control.Run(root, messages)) {
        for (const check::TLogicMessage &m : messages)
            out() << m.message << '\n';
        return 1;
    }
    out() << "OK\n";
    const TCRC32 crc(RuntimeLibraryFolder(programFolder));
    if (!crc.functionFound())
        err() << "Не найдена библиотека контрольной суммы " << TCRC32::libraryFileName() << '\n';
    try {
        out() << decl::ControlSumText(crc, root) << '\n';
    } catch (const TXmlError &e) {
        err() << e.message() << '\n';
        return 2;
    }
    return 0;
}

} // namespace velaris::cli
