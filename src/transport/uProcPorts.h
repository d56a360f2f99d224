#pragma once
// Which process holds a local UDP port (read from /proc), and the warning that names it.

#include <QString>
#include <QStringList>

/// Pid of the process holding local UDP port APort, 0 when none, -1 when the table is unreadable.
/// With ALocalAddrs given, only endpoints bound to the wildcard address or to one of those
/// addresses count as holding the port.
int GetUdpPortOwnerPid(quint16 APort, const QStringList &ALocalAddrs = QStringList());
/// The warning about UDP port APort held by process APid: the translated "Port is occupied",
/// the port, the process id and its executable's path, one per line.
QString PortOccupiedText(quint16 APort, int APid);
/// Full path of a process's executable (at most 260 characters), empty when unknown.
QString GetProcessPath(int APid);
