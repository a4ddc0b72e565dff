// velaris-cli roundtrip FILE: reads a declaration file into the model (payer
// mode, no controls) and writes it to standard output as the payer mode saves it.
#include "CliCommands.h"
#include "DeclarationFile.h"

#include "document/XmlTree.h"

#include <cstdio>

namespace velaris::cli {

int runRoundtrip(const QStringList &arguments)
{
    if (arguments.size() != 1 || arguments.first().startsWith(u'-')) {
        err() << "Использование: velaris-cli roundtrip ФАЙЛ\n";
        return 2;
    }
    DeclarationFile file;
    if (!file.open(arguments.first()))
        return 1;
    QByteArray bytes;
    try {
        bytes = decl::LocalFileBytes(*file.root);
    } catch (const TXmlError &e) {
        err() << e.message() << '\n';
        return 1;
    }
    out().flush();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    return 0;
}

} // namespace velaris::cli
