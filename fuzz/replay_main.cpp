// Replays a fuzz target's corpus without libFuzzer: `fuzz_replay TARGET PATH...` feeds every
// file of the folders (or the files) given once to that target's entry point. A broken
// invariant or a sanitizer report ends the process, so the test fails.

#include "FuzzCommon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstring>

// Each target's entry point, renamed by the build (see fuzz/CMakeLists.txt).
#define QAV_FUZZ_TARGET(name) extern "C" int qav_fuzz_##name(const uint8_t *, size_t);
#include "replay_targets.inc"
#undef QAV_FUZZ_TARGET

namespace {

using TFuzzEntry = int (*)(const uint8_t *, size_t);

struct TFuzzTarget {
    const char *Name;
    TFuzzEntry Entry;
};

const TFuzzTarget cTargets[] = {
#define QAV_FUZZ_TARGET(name) {#name, qav_fuzz_##name},
#include "replay_targets.inc"
#undef QAV_FUZZ_TARGET
};

TFuzzEntry FindTarget(const char *AsName) {
    for (const TFuzzTarget &t : cTargets)
        if (std::strcmp(t.Name, AsName) == 0)
            return t.Entry;
    return nullptr;
}

bool Replay(TFuzzEntry AEntry, const QString &AsPath, int &ACount) {
    QFile file(AsPath);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(AsPath));
        return false;
    }
    const QByteArray data = file.readAll();
    AEntry(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size()));
    ++ACount;
    return true;
}

} // namespace

int main(int argc, char **argv) {
    const TFuzzEntry entry = argc > 1 ? FindTarget(argv[1]) : nullptr;
    if (!entry) {
        std::fprintf(stderr, "usage: %s TARGET PATH... (TARGET one of:", argv[0]);
        for (const TFuzzTarget &t : cTargets)
            std::fprintf(stderr, " %s", t.Name);
        std::fprintf(stderr, ")\n");
        return 2;
    }
    int count = 0;
    bool ok = argc > 2;
    for (int i = 2; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        if (QFileInfo(path).isDir()) {
            const QDir dir(path);
            const QStringList names = dir.entryList(QDir::Files, QDir::Name);
            if (names.isEmpty()) {
                std::fprintf(stderr, "no inputs in %s\n", argv[i]);
                ok = false;
            }
            for (const QString &name : names)
                ok = Replay(entry, dir.filePath(name), count) && ok;
        } else {
            ok = Replay(entry, path, count) && ok;
        }
    }
    std::printf("replayed %d inputs\n", count);
    return ok ? 0 : 1;
}
