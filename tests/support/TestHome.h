#pragma once
// The data module's options for a test: the test's own home folder and the
// run-time libraries of this build (VELARIS_LIB_DIR, set by the test's target).
#include "base/DataModule.h"

#include <QString>

inline velaris::TDMTv::Options optionsFor(const QString &home, const QString &fileVersion = {})
{
    velaris::TDMTv::Options o;
    o.homeFolder = home;
    o.libraryFolder = QStringLiteral(VELARIS_LIB_DIR);
    if (!fileVersion.isEmpty())
        o.fileVersion = fileVersion;
    return o;
}
