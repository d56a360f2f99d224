#pragma once
// A temporary home folder for one test: the program's files (Cfg.ini, data.db, ...) go there.

#include "uPaths.h"
#include <QTemporaryDir>

class TTestHome {
public:
    TTestHome() { SetHomeDir(FDir.path()); }
    QString Path() const { return FDir.path(); }
    QString File(const QString &AName) const { return FDir.filePath(AName); }

private:
    QTemporaryDir FDir;
};

/// Folder of the built programs (qavsim, qavcfg-cli, data.db), given by the build to CTest.
inline QString BinDir() {
    return QString::fromLocal8Bit(qgetenv("QAV_BIN_DIR"));
}
