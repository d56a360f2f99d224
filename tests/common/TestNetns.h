#pragma once
// Network namespaces for tests that must send broadcasts or use privileged ports without
// touching the machine's real network. The test process moves itself into a namespace of its
// own (EnterOwnNetns); TPeerNetns adds a second namespace joined to it by a veth pair, runs
// programs in it and opens sockets in it. Needs root; callers skip otherwise.

#include "RunProgram.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <QUdpSocket>
#include <arpa/inet.h>
#include <fcntl.h>
#include <memory>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace qavtest {

/// Runs a program with arguments; the exit code, -1 when it could not run. Its output (both
/// channels) in AsOut.
inline int RunCmd(const QString &AProgram, const QStringList &AArgs, QString *AsOut = nullptr,
                  int ATimeoutMs = 30000) {
    const TrCmd r = Run(AProgram, AArgs, ATimeoutMs);
    if (AsOut)
        *AsOut = r.Out + r.Err;
    return r.Exit;
}

inline bool Ip(const QStringList &AArgs, QString &AsError) {
    QString out;
    if (RunCmd(QStringLiteral("ip"), AArgs, &out) == 0)
        return true;
    AsError = QStringLiteral("ip %1: %2").arg(AArgs.join(' '), out.trimmed());
    return false;
}

/// Moves the calling process (its main thread, which creates every socket) into a new network
/// namespace with only a loopback interface. False with the reason when that is not allowed.
inline bool EnterOwnNetns(QString &AsError) {
    if (::geteuid() != 0) {
        AsError = QStringLiteral("needs root for a network namespace");
        return false;
    }
    if (::unshare(CLONE_NEWNET) != 0) {
        AsError = QStringLiteral("unshare(CLONE_NEWNET) failed");
        return false;
    }
    return Ip({"link", "set", "lo", "up"}, AsError);
}

/// A second namespace, joined to the caller's by a veth pair: the local end ("here") in the
/// caller's namespace, the other end ("there") in the peer namespace. Removed at destruction.
class TPeerNetns {
public:
    TPeerNetns() {
        const QString tag =
            QStringLiteral("%1%2")
                .arg(::getpid())
                .arg(QRandomGenerator::global()->bounded(1000), 3, 10, QLatin1Char('0'));
        Name = QStringLiteral("qavpeer") + tag;
        FsTag = tag.right(8);
    }
    ~TPeerNetns() {
        QString ignored;
        if (FbCreated)
            Ip({"netns", "del", Name}, ignored);
    }
    TPeerNetns(const TPeerNetns &) = delete;
    TPeerNetns &operator=(const TPeerNetns &) = delete;

    /// Creates the namespace.
    bool Create(QString &AsError) {
        if (!Ip({"netns", "add", Name}, AsError))
            return false;
        FbCreated = true;
        return Ip({"-n", Name, "link", "set", "lo", "up"}, AsError);
    }

    /// Adds a veth pair: AsHereAddr (may be empty) on the local end, AsThereAddr (may be empty)
    /// on the peer's end, each /24 unless it gives its own prefix ("10.200.0.1/22"). Returns
    /// the two interface names in AHere and AThere.
    bool AddLink(const QString &AsHereAddr, const QString &AsThereAddr, QString &AHere,
                 QString &AThere, QString &AsError) {
        const QString n = QString::number(FiLinks++);
        AHere = QStringLiteral("qh%1%2").arg(FsTag, n);
        AThere = QStringLiteral("qt%1%2").arg(FsTag, n);
        if (!Ip({"link", "add", AHere, "type", "veth", "peer", "name", AThere, "netns", Name},
                AsError))
            return false;
        if (!AsHereAddr.isEmpty() &&
            !Ip({"addr", "add", WithPrefix(AsHereAddr), "dev", AHere}, AsError))
            return false;
        if (!AsThereAddr.isEmpty() &&
            !Ip({"-n", Name, "addr", "add", WithPrefix(AsThereAddr), "dev", AThere}, AsError))
            return false;
        return Ip({"link", "set", AHere, "up"}, AsError) &&
               Ip({"-n", Name, "link", "set", AThere, "up"}, AsError);
    }

    /// Adds every address of AAddrs (each /24 unless it gives its own prefix) to the peer's
    /// interface AsThere in one run of "ip", so a thousand take a moment rather than minutes.
    bool AddThereAddresses(const QString &AsThere, const QStringList &AAddrs, QString &AsError) {
        QTemporaryFile batch;
        if (!batch.open()) {
            AsError = QStringLiteral("cannot write the address list for ip -batch");
            return false;
        }
        for (const QString &a : AAddrs)
            batch.write(
                QStringLiteral("addr add %1 dev %2\n").arg(WithPrefix(a), AsThere).toLatin1());
        batch.flush();
        return Ip({"-n", Name, "-batch", batch.fileName()}, AsError);
    }

    /// Arguments of "ip" that run AProgram in the peer namespace.
    QStringList Exec(const QString &AProgram, const QStringList &AArgs) const {
        return QStringList{"netns", "exec", Name, AProgram} + AArgs;
    }

    /// A UDP socket of the peer namespace bound to AsAddr:APort (and to device AsDevice when
    /// given), with broadcast allowed; nullptr on failure. The socket stays in that namespace
    /// wherever it is used from.
    QUdpSocket *UdpSocket(const QString &AsAddr, quint16 APort, const QString &AsDevice,
                          QObject *AParent) const {
        const int fd = UdpSocketFd(AsAddr, APort, AsDevice);
        if (fd < 0)
            return nullptr;
        auto *s = new QUdpSocket(AParent);
        if (!s->setSocketDescriptor(fd, QAbstractSocket::BoundState)) {
            delete s;
            ::close(fd);
            return nullptr;
        }
        return s;
    }

    /// The descriptor of such a socket, -1 on failure.
    int UdpSocketFd(const QString &AsAddr, quint16 APort, const QString &AsDevice) const {
        int fd = -1;
        const QByteArray nsPath = QStringLiteral("/run/netns/%1").arg(Name).toLocal8Bit();
        const QByteArray dev = AsDevice.toLocal8Bit();
        const QByteArray addr = AsAddr.toLocal8Bit();
        // Only the thread that joins a namespace is in it; the socket is made there.
        std::thread t([&] {
            const int ns = ::open(nsPath.constData(), O_RDONLY | O_CLOEXEC);
            if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0) {
                if (ns >= 0)
                    ::close(ns);
                return;
            }
            ::close(ns);
            fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            const int on = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            if (!dev.isEmpty())
                ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, dev.constData(),
                             socklen_t(dev.size()));
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_port = htons(APort);
            ::inet_pton(AF_INET, addr.constData(), &sa.sin_addr);
            if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
                ::close(fd);
                fd = -1;
            }
        });
        t.join();
        return fd;
    }

    /// Drops APercent of the UDP datagrams arriving in this namespace and in the caller's (both
    /// directions of a link between them) at random; 0 removes the rule. nftables rather than
    /// netem, which not every kernel has; dropped on arrival, because a datagram dropped on its
    /// way out fails the sender's sendto().
    bool DropUdp(int APercent) const {
        bool ok = true;
        for (const QStringList &pre : {QStringList{}, QStringList{"netns", "exec", Name}}) {
            auto nft = [&](const QStringList &AArgs) {
                if (pre.isEmpty())
                    return RunCmd(QStringLiteral("nft"), AArgs) == 0;
                return RunCmd(QStringLiteral("ip"), pre + QStringList{"nft"} + AArgs) == 0;
            };
            nft({"delete", "table", "inet", "qavloss"});
            if (APercent == 0)
                continue;
            ok = ok && nft({"add", "table", "inet", "qavloss"}) &&
                 nft({"add", "chain", "inet", "qavloss", "in",
                      "{ type filter hook prerouting priority 0; }"}) &&
                 nft({"add", "rule", "inet", "qavloss", "in", "meta", "l4proto", "udp", "numgen",
                      "random", "mod", "100", "<", QString::number(APercent), "drop"});
        }
        return ok;
    }

    QString Name;

private:
    static QString WithPrefix(const QString &AsAddr) {
        return AsAddr.contains(QLatin1Char('/')) ? AsAddr : AsAddr + QStringLiteral("/24");
    }

    QString FsTag;
    int FiLinks = 0;
    bool FbCreated = false;
};

/// The usual set-up of a test: this process in a namespace of its own, joined to a new peer
/// namespace by a veth pair with AsHereAddr here and AsThereAddr there (AThere: the peer's
/// interface). Null, with the reason in AsError, when namespaces are unavailable.
inline std::unique_ptr<TPeerNetns> JoinPeerNetns(const QString &AsHereAddr,
                                                 const QString &AsThereAddr, QString &AThere,
                                                 QString &AsError) {
    if (!EnterOwnNetns(AsError))
        return nullptr;
    auto peer = std::make_unique<TPeerNetns>();
    QString here;
    if (!peer->Create(AsError) || !peer->AddLink(AsHereAddr, AsThereAddr, here, AThere, AsError))
        return nullptr;
    return peer;
}

} // namespace qavtest
