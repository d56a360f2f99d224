/*
 * Parses whole-number option values and rejects any outside the given range, leaving the target
 * unchanged on failure.
 */
#include "uOptionParse.h"

#include <QCommandLineParser>

bool ParseIntInRange(const QString &AsText, int AMin, int AMax, int &AValue) {
    bool ok = false;
    const int v = AsText.toInt(&ok);
    if (!ok || v < AMin || v > AMax)
        return false;
    AValue = v;
    return true;
}

bool ReadIntOption(const QCommandLineParser &AParser, const QString &AsName, int AMin, int AMax,
                   int &AValue, QString &AsError) {
    // An absent option counts as success, so the default already in AValue stands.
    if (!AParser.isSet(AsName) || ParseIntInRange(AParser.value(AsName), AMin, AMax, AValue))
        return true;
    AsError = QStringLiteral("invalid --%1 %2").arg(AsName, AParser.value(AsName));
    return false;
}
