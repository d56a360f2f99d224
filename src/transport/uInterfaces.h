#pragma once
// The local IPv4 addresses the transports and the upgrade server may bind.

#include <QStringList>

/// IPv4 addresses of the interfaces that are up and running, loopback excluded. Fills AList
/// and returns the count; returns 0 and leaves AList unchanged when there is none.
int GetLocalIPv4List(QStringList &AList);
