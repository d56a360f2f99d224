#pragma once
// What the program says when the system refuses it a port below 1024 or an ICMP socket for
// want of privilege: the one line that names the capability and how to give it to this very
// program (the package sets it when it installs the program).

#include <QString>

/// Whether AErrno is the system refusing for want of privilege (EACCES, EPERM).
bool IsPrivilegeRefusal(int AErrno);
/// The errno a fresh UDP socket gets binding AsAddr:APort now, 0 when the bind would work.
/// Nothing is sent; the socket is closed at once. Used after a bind failed, to learn why.
int UdpBindErrno(const QString &AsAddr, quint16 APort);
/// The running program's file (for the setcap command).
QString ProgramFilePath();
/// "cannot bind UDP port N on ADDR: permission denied; ..." when AErrno refuses a port below
/// 1024 for want of privilege; empty otherwise (the caller keeps its own reason).
QString PrivilegedBindRefusal(quint16 APort, const QString &AsAddr, int AErrno);
/// "cannot send ICMP echo: permission denied; ..." for a refused ICMP socket.
QString IcmpRefusal();
