// velaris-cli convert FILE: writes an older declaration file in the current
// format (UTF-8) to standard output.
#include "CliCommands.h"

#include "declaration/DeclarationFormat.h"
#include "document/XmlTree.h"

#include <QFile>

#include <cstdio>

namespace velaris::cli {

int runConvert(const QStringList &arguments)
{
    if (arguments.size() != 1 || arguments.first().startsWith(u'-')) {
        err() << "Использование: velaris-cli convert ФАЙЛ\n";
        return 2;
    }
    QFile f(arguments.first());
    if (!f.open(QIODevice::ReadOnly)) {
        err() << "Ошибка открытия файла: " << arguments.first() << '\n';
        // An unreadable file gives exit 1 here, while a usage error gives 2.
        return 1;
    }
    QByteArray converted;
    try {
        // A TXmlError from the conversion prints its message and exits 1, leaving standard output
        // empty.
        decl::ConvertOlderDocument(f.readAll(), &converted);
    } catch (const TXmlError &e) {
        err() << "Ошибка формата xml\n" << e.message() << '\n';
        return 1;
    }
    // out() is flushed before the raw write so buffered text comes first. A newline follows the
    // document.
    out().flush();
    std::fwrite(converted.constData(), 1, size_t(converted.size()), stdout);
    std::fputc('\n', stdout);
    return 0;
}

} // namespace velaris::cli
