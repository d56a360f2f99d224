#pragma once
// qavcfg-cli audit: prints the audit trail of writes to modules, oldest first.

#include <QString>
#include <QStringList>

/// AsSince: an ISO 8601 date or date and time (UTC unless it names its offset), or empty;
/// AsModule: a MAC in any usual spelling or an IPv4 address, or empty. Returns the exit status
/// (a usage error for an unreadable filter or an argument).
int RunCliAudit(const QString &AsSince, const QString &AsModule, const QStringList &AArgs);
