#pragma once
// Shared by the fuzz targets: the input as Qt types, and an invariant check that stops the run
// with a message (libFuzzer then keeps the input as a crash; the replay test fails).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize);

namespace fuzz {

inline QByteArray Bytes(const uint8_t *AData, size_t ASize) {
    return QByteArray(reinterpret_cast<const char *>(AData), qsizetype(ASize));
}

/// One character per byte, as the serial line delivers text.
inline QString Latin1(const QByteArray &ABytes) {
    return QString::fromLatin1(ABytes);
}

[[noreturn]] inline void Fail(const char *AsWhat, const char *AsFile, int ALine) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", AsFile, ALine, AsWhat);
    std::abort();
}

} // namespace fuzz

#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond))                                                                               \
            fuzz::Fail(#cond, __FILE__, __LINE__);                                                 \
    } while (0)
