// The search target an operator types (command line, settings file): addresses, ranges and
// blocks separated by commas.

#include "FuzzCommon.h"

#include "uSearchTarget.h"

#include <QSet>
#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize) {
    const QString text = QString::fromUtf8(fuzz::Bytes(AData, ASize));
    QStringList addrs{QStringLiteral("stale")};
    QString error = QStringLiteral("stale");
    const bool ok = ParseSearchTarget(text, addrs, error);
    if (!ok) {
        FUZZ_CHECK(addrs.isEmpty());
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    FUZZ_CHECK(error.isEmpty());
    FUZZ_CHECK(!addrs.isEmpty() && addrs.size() <= cMaxSearchTargets);
    // Every address is canonical, none twice; the list is itself a valid target naming the
    // same addresses.
    QSet<QString> seen;
    for (const QString &a : addrs) {
        QString canonical;
        FUZZ_CHECK(CanonicalIPv4(a, canonical) && canonical == a);
        FUZZ_CHECK(!seen.contains(a));
        seen.insert(a);
    }
    QStringList again;
    FUZZ_CHECK(ParseSearchTarget(addrs.join(QLatin1Char(',')), again, error) && again == addrs);
    FUZZ_CHECK(IsLoopbackOnly(addrs) ==
               std::all_of(addrs.cbegin(), addrs.cend(),
                           [](const QString &a) { return a.startsWith(QLatin1String("127.")); }));
    return 0;
}
