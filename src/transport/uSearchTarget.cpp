/*
 * Turns an operator's search-target text into an ordered, duplicate-free list of dotted IPv4
 * addresses. ParseSearchTarget splits the text at commas, and ParseItem turns each item into an
 * inclusive 32-bit range using ParseIPv4 and ParseDecimal. IPv4Text writes each address of that
 * range back out. CanonicalIPv4 and IsLoopbackOnly reuse ParseIPv4, so they accept exactly the
 * address forms a target does.
 */
#include "uSearchTarget.h"

#include <QSet>

namespace {

/// Strict dotted IPv4: four decimal parts of 1 to 3 digits, each 0..255.
bool ParseIPv4(const QString &AsText, quint32 &AValue) {
    const QStringList parts = AsText.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    quint32 v = 0;
    for (const QString &p : parts) {
        if (p.isEmpty() || p.size() > 3)
            return false;
        for (QChar c : p)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        const uint n = p.toUInt();
        if (n > 255)
            return false;
        v = (v << 8) | n;
    }
    AValue = v;
    return true;
}

QString IPv4Text(quint32 AValue) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg((AValue >> 24) & 0xFF)
        .arg((AValue >> 16) & 0xFF)
        .arg((AValue >> 8) & 0xFF)
        .arg(AValue & 0xFF);
}

// Only digits, one to three of them, are accepted. A value above AMax fails but is still stored in
// AValue.
bool ParseDecimal(const QString &AsText, int AMax, int &AValue) {
    if (AsText.isEmpty() || AsText.size() > 3)
        return false;
    for (QChar c : AsText)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    AValue = AsText.toInt();
    return AValue <= AMax;
}

/// Turns one item into its first and last address (inclusive).
bool ParseItem(const QString &AsItem, quint32 &AFirst, quint32 &ALast, QString &AsError) {
    // The dash is tested first, so an item holding both a dash and a slash is parsed as a range.
    const int dash = AsItem.indexOf(QLatin1Char('-'));
    const int slash = AsItem.indexOf(QLatin1Char('/'));
    if (dash >= 0) {
        const QString from = AsItem.left(dash).trimmed();
        const QString to = AsItem.mid(dash + 1).trimmed();
        if (!ParseIPv4(from, AFirst)) {
            AsError = QStringLiteral("invalid address \"%1\" in search target").arg(from);
            return false;
        }
        int last = 0;
        if (ParseDecimal(to, 255, last)) {
            ALast = (AFirst & 0xFFFFFF00u) | quint32(last);
        } else if (!ParseIPv4(to, ALast)) {
            AsError = QStringLiteral("invalid range end \"%1\" in search target").arg(to);
            return false;
        }
        if (ALast < AFirst) {
            AsError = QStringLiteral("range \"%1\" ends before it begins").arg(AsItem);
            return false;
        }
        return true;
    }
    if (slash >= 0) {
        const QString base = AsItem.left(slash).trimmed();
        const QString bits = AsItem.mid(slash + 1).trimmed();
        quint32 addr = 0;
        int n = 0;
        if (!ParseIPv4(base, addr) || !ParseDecimal(bits, 32, n)) {
            AsError = QStringLiteral("invalid address block \"%1\" in search target").arg(AsItem);
            return false;
        }
        const quint64 size = quint64(1) << (32 - n);
        const quint32 mask = n == 0 ? 0u : quint32(0xFFFFFFFFu << (32 - n));
        AFirst = addr & mask;
        ALast = quint32(quint64(AFirst) + size - 1);
        // The network and broadcast addresses of a block are not modules.
        if (n <= 30) {
            // With N of 31 or 32 nothing is trimmed, so a /31 yields both of its addresses.
            ++AFirst;
            --ALast;
        }
        return true;
    }
    if (!ParseIPv4(AsItem, AFirst)) {
        AsError = QStringLiteral("invalid address \"%1\" in search target").arg(AsItem);
        return false;
    }
    ALast = AFirst;
    return true;
}

} // namespace

bool ParseSearchTarget(const QString &AsTarget, QStringList &AAddresses, QString &AsError) {
    AAddresses.clear();
    AsError.clear();
    if (AsTarget.trimmed().isEmpty()) {
        AAddresses << QString::fromLatin1(cDefSearchBroadcast);
        return true;
    }
    QStringList result;
    QSet<quint32> seen;
    for (const QString &raw : AsTarget.split(QLatin1Char(','))) {
        const QString item = raw.trimmed();
        // A leading, trailing or doubled comma leaves an empty item, which fails the whole target.
        if (item.isEmpty()) {
            AsError = QStringLiteral("empty item in search target \"%1\"").arg(AsTarget);
            return false;
        }
        quint32 first = 0;
        quint32 last = 0;
        if (!ParseItem(item, first, last, AsError))
            return false;
        // The item's full size is added to the unique count so far, before duplicates are dropped.
        // Overlapping items can therefore be refused even when their union fits.
        if (quint64(last) - first + 1 + quint64(result.size()) > quint64(cMaxSearchTargets)) {
            AsError = QStringLiteral("search target \"%1\" names more than %2 addresses")
                          .arg(AsTarget)
                          .arg(cMaxSearchTargets);
            return false;
        }
        for (quint64 a = first; a <= last; ++a) {
            if (seen.contains(quint32(a)))
                continue;
            seen.insert(quint32(a));
            result << IPv4Text(quint32(a));
        }
    }
    // AAddresses is assigned only on success, so any failure above leaves it as cleared at the
    // start.
    AAddresses = result;
    return true;
}

bool CanonicalIPv4(const QString &AsText, QString &AsCanonical) {
    quint32 v = 0;
    if (!ParseIPv4(AsText, v))
        return false;
    // The round trip drops leading zeros.
    AsCanonical = IPv4Text(v);
    return true;
}

bool IsLoopbackOnly(const QStringList &AAddresses) {
    if (AAddresses.isEmpty())
        return false;
    for (const QString &a : AAddresses) {
        quint32 v = 0;
        // Any entry that does not parse makes the list not loopback-only.
        if (!ParseIPv4(a, v) || (v >> 24) != 127)
            return false;
    }
    return true;
}
