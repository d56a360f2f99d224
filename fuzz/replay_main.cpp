// Replays a fuzz target's corpus without libFuzzer: every file of the folders (or the files)
// given on the command line is fed once to LLVMFuzzerTestOneInput. A broken invariant or a
// sanitizer report ends the process, so the test fails.

#include "FuzzCommon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace {

bool Replay(const QString &AsPath, int &ACount) {
    QFile file(AsPath);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(AsPath));
        return false;
    }
    const QByteArray data = file.readAll();
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(data.constData()),
                           size_t(data.size()));
    ++ACount;
    return true;
}

} // namespace

int main(int argc, char **argv) {
    int count = 0;
    bool ok = argc > 1;
    for (int i = 1; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        if (QFileInfo(path).isDir()) {
            const QDir dir(path);
            const QStringList names = dir.entryList(QDir::Files, QDir::Name);
            if (names.isEmpty()) {
                std::fprintf(stderr, "no inputs in %s\n", argv[i]);
                ok = false;
            }
            for (const QString &name : names)
                ok = Replay(dir.filePath(name), count) && ok;
        } else {
            ok = Replay(path, count) && ok;
        }
    }
    std::printf("replayed %d inputs\n", count);
    return ok ? 0 : 1;
}
