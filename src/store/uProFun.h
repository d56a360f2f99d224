#pragma once
// System routines: the program's version, local IPv4 addresses, a console runner, the
// message-pumping wait and the lookup of the process that holds a local UDP port.

#include <QString>
#include <QStringList>

/// "major.minor.release" of the version compiled into the program; AFileName is accepted for
/// symmetry with callers that name the executable and is otherwise unused.
QString GetFileVersionText(const QString &AFileName = QString());
/// IPv4 addresses of the interfaces that are up and running, loopback excluded. Fills AList
/// and returns the count; returns 0 and leaves AList unchanged when there is none.
int GetLocalIPv4List(QStringList &AList);
/// Runs a program with an argument list (no shell), merging stdout and stderr; returns what it
/// wrote, or empty text when it cannot be started. Waits at most ATimeoutMs.
QString RunConsole(const QString &AProgram, const QStringList &AArgs, int ATimeoutMs = 10000);
/// Keeps handling events of the calling (UI) thread until AMs milliseconds have passed.
/// AMs <= 0 returns at once without handling anything.
void WaitWithMessages(int AMs);
/// Pid of the process holding local UDP port APort, 0 when none, -1 when the table is unreadable.
/// With ALocalAddrs given, only endpoints bound to the wildcard address or to one of those
/// addresses count as holding the port.
int GetUdpPortOwnerPid(quint16 APort, const QStringList &ALocalAddrs = QStringList());
/// The warning about UDP port APort held by process APid: the translated "Port is occupied",
/// the port, the process id and its executable's path, one per line.
QString PortOccupiedText(quint16 APort, int APid);
/// Full path of a process's executable (at most 260 characters), empty when unknown.
QString GetProcessPath(int APid);
