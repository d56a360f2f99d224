/*
 * Builds the log lines for privilege refusals and probes why a UDP bind failed. UdpBindErrno
 * repeats the bind on a throwaway socket to get its errno. PrivilegedBindRefusal turns that errno
 * into a message only for a low port refused for want of privilege. Both messages end with the
 * setcap command for ProgramFilePath.
 */
#include "uPrivilege.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Lower ports are bound only with this capability (net.ipv4.ip_unprivileged_port_start).
constexpr quint16 cFirstUnprivilegedPort = 1024;

QString HowToGrant() {
    // One command grants both capabilities, covering the low port and the ICMP probe together.
    return QStringLiteral("(the package sets it; after a build: sudo setcap "
                          "cap_net_bind_service,cap_net_raw+ep %1)")
        .arg(ProgramFilePath());
}

} // namespace

bool IsPrivilegeRefusal(int AErrno) {
    return AErrno == EACCES || AErrno == EPERM;
}

int UdpBindErrno(const QString &AsAddr, quint16 APort) {
    const QHostAddress addr(AsAddr);
    bool ok = false;
    const quint32 v4 = addr.toIPv4Address(&ok);
    // An address with no IPv4 form gives EINVAL without opening a socket.
    if (!ok)
        return EINVAL;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(APort);
    sa.sin_addr.s_addr = htonl(v4);
    const int rc = ::bind(fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa);
    // errno is read before close, which could overwrite it.
    const int err = rc == 0 ? 0 : errno;
    ::close(fd);
    return err;
}

QString ProgramFilePath() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    // Before the application object exists, the path comes from the running executable's /proc
    // link.
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

QString PrivilegedBindRefusal(quint16 APort, const QString &AsAddr, int AErrno) {
    // Port 80 with EACCES gives the message; port 8080, or port 80 with EADDRINUSE, gives empty
    // text.
    if (APort >= cFirstUnprivilegedPort || !IsPrivilegeRefusal(AErrno))
        return QString();
    return QStringLiteral("cannot bind UDP port %1 on %2: permission denied; ports below 1024 "
                          "need the capability cap_net_bind_service %3")
        .arg(APort)
        .arg(AsAddr, HowToGrant());
}

QString IcmpRefusal() {
    return QStringLiteral("cannot send ICMP echo: permission denied; the probe needs the "
                          "capability cap_net_raw %1")
        .arg(HowToGrant());
}
