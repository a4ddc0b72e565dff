#pragma once
// The declaration model of the payer mode (no controls) over the descriptor
// shipped beside velaris-cli, with a file read into it.
#include "CliCommands.h"

#include "declaration/DeclarationFormat.h"
#include "declaration/MnsDocument.h"
#include "document/MemTable.h"

#include <QCoreApplication>

#include <memory>

namespace velaris::cli {

struct DeclarationFile {
    TMemTable descriptor;
    std::unique_ptr<TMnsObject> root;

    // False after printing the reason to standard error.
    bool open(const QString &path)
    {
        try {
            decl::LoadShippedDescriptor(QCoreApplication::applicationDirPath(), descriptor);
        } catch (const TTableError &e) {
            err() << e.message() << '\n';
            return false;
        }
        root = std::make_unique<TMnsObject>(descriptor, TTypeWork::twLocal);
        QString error;
        if (!decl::OpenDeclarationFile(path, *root, &error)) {
            err() << error << '\n';
            return false;
        }
        return true;
    }
};

} // namespace velaris::cli
