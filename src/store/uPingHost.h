#pragma once
#include <QString>

/// True when an ICMP echo reply from AsIp came back within ATimeoutMs. Uses an ICMP datagram
/// socket, or a raw socket when running as root; false on any failure. Safe on any thread.
bool PingHost(const QString &AsIp, int ATimeoutMs = 1000);
/// True when this process may open either kind of ICMP socket, that is when PingHost can work
/// at all (the datagram kind needs the group in net.ipv4.ping_group_range, the raw kind
/// CAP_NET_RAW).
bool IcmpEchoAvailable();
/// Why PingHost cannot work here, as one line for the log (IcmpRefusal when the system refuses
/// the sockets for want of privilege); empty when it can.
QString IcmpEchoProblem();
