#pragma once
#include <QString>

/// True when an ICMP echo reply from AsIp came back within ATimeoutMs. Uses an ICMP datagram
/// socket, or a raw socket when running as root; false on any failure. Safe on any thread.
bool PingHost(const QString &AsIp, int ATimeoutMs = 1000);
