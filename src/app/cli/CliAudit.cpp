/*
 * Checks the audit command's --since and --module filters and prints each matching line of the
 * audit trail to standard output; either filter, when malformed, gives a usage error.
 */
#include "CliAudit.h"

#include "CliCommon.h"
#include "uAddress.h"
#include "uAuditLog.h"
#include "uSearchTarget.h"

#include <QDateTime>

int RunCliAudit(const QString &AsSince, const QString &AsModule, const QStringList &AArgs) {
    if (!AArgs.isEmpty())
        return UsageError(QStringLiteral("audit takes no arguments"), cNetworkHelp);
    TrAuditFilter filter;
    if (!AsSince.isEmpty()) {
        // A full date and time is tried first, then a bare date, which becomes midnight UTC.
        filter.Since = QDateTime::fromString(AsSince, Qt::ISODate);
        if (!filter.Since.isValid()) {
            const QDate day = QDate::fromString(AsSince, Qt::ISODate);
            if (day.isValid())
                filter.Since = day.startOfDay(Qt::UTC);
        } else if (filter.Since.timeSpec() == Qt::LocalTime) {
            // A time without an offset is read as the trail writes it: UTC.
            filter.Since.setTimeSpec(Qt::UTC);
        }
        if (!filter.Since.isValid())
            return UsageError(
                QStringLiteral("invalid --since %1 (an ISO 8601 date or time)").arg(AsSince),
                cNetworkHelp);
    }
    // The module filter is tried as an IPv4 address first, then as a MAC, and the matching
    // canonical form goes into the filter.
    if (!AsModule.isEmpty() && !CanonicalIPv4(AsModule, filter.sAddress) &&
        !CanonicalMac(AsModule, filter.sMac))
        return UsageError(
            QStringLiteral("invalid --module %1 (a MAC or an IPv4 address)").arg(AsModule),
            cNetworkHelp);
    for (const QString &line : TAuditLog().Read(filter))
        PrintTo(stdout, line);
    return cExitOk;
}
