#include "uSimBoot.h"

#include "bootp.h"
#include "uAddress.h"
#include "uOptionParse.h"
#include "uSimUdp.h"
#include "uTextUtil.h"
#include "uTftpLink.h"
#include "uWireText.h"

#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSet>
#include <QUdpSocket>
#include <QtEndian>
#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

/// The IPv4 header checksum (RFC 791) of AHeader.
quint16 Ipv4Checksum(const QByteArray &AHeader) {
    // The header is summed as big-endian 16-bit words. The checksum field must be zero while the
    // sum is taken, as BroadcastFromNowhere ensures. An odd last byte would be skipped, but the
    // only caller passes a 20-byte header.
    quint32 sum = 0;
    for (qsizetype i = 0; i + 1 < AHeader.size(); i += 2)
        sum += (quint32(quint8(AHeader.at(i))) << 8) | quint8(AHeader.at(i + 1));
    // Carries are folded back into the low 16 bits until none is left; for example, 0x1A2B3
    // becomes 0xA2B3 + 0x1 = 0xA2B4, and the complement of that is returned.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return quint16(~sum);
}

/// An IPv4 UDP datagram from 0.0.0.0:ASrcPort to 255.255.255.255:ADstPort (no UDP checksum,
/// which IPv4 allows).
QByteArray BroadcastFromNowhere(quint16 ASrcPort, quint16 ADstPort, const QByteArray &APayload) {
    // The UDP length counts its 8-byte header plus the payload, and the IP total length adds the
    // 20-byte IP header; a 300-byte payload gives 308 and 328.
    const int udpLen = 8 + int(APayload.size());
    QByteArray ip(20, '\0');
    // 0x45 means version 4 and a header of 5 four-byte words, with no options. The source address
    // in bytes 12 to 15 stays zero, which is 0.0.0.0.
    ip[0] = char(0x45);
    qToBigEndian(quint16(20 + udpLen), ip.data() + 2);
    ip[8] = char(64); // time to live
    ip[9] = char(IPPROTO_UDP);
    qToBigEndian(quint32(0xFFFFFFFF), ip.data() + 16);
    // The checksum is computed last, over the finished header with bytes 10 and 11 still zero, and
    // is then stored there.
    qToBigEndian(Ipv4Checksum(ip), ip.data() + 10);
    QByteArray udp(8, '\0');
    qToBigEndian(ASrcPort, udp.data());
    qToBigEndian(ADstPort, udp.data() + 2);
    // The UDP checksum in bytes 6 and 7 stays zero, which means the datagram has no checksum.
    qToBigEndian(quint16(udpLen), udp.data() + 4);
    return ip + udp + APayload;
}

/// Adds or deletes the IPv4 address AIp/APrefix on interface AIfIndex over a route netlink
/// socket: no program to run, so a hundred boot loaders restarting at once do not stall the
/// others' transfers. True when the kernel acknowledged it.
bool ChangeAddress(bool AbAdd, unsigned AIfIndex, const QHostAddress &AIp, int APrefix) {
    // The request is one zeroed buffer: the netlink header, the address message, and room for two
    // 4-byte attributes.
    struct {
        nlmsghdr Head;
        ifaddrmsg Addr;
        char Attrs[2 * RTA_SPACE(4)];
    } req{};
    // nlmsg_len starts at the header plus the address message and grows by one aligned attribute
    // on each loop pass.
    req.Head.nlmsg_len = NLMSG_LENGTH(sizeof req.Addr);
    req.Head.nlmsg_type = AbAdd ? RTM_NEWADDR : RTM_DELADDR;
    // NLM_F_ACK asks for the acknowledgement read below. On an add, NLM_F_EXCL makes the kernel
    // refuse an address that is already present, so that add returns false.
    req.Head.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | (AbAdd ? NLM_F_CREATE | NLM_F_EXCL : 0);
    req.Addr.ifa_family = AF_INET;
    req.Addr.ifa_prefixlen = quint8(APrefix);
    req.Addr.ifa_index = AIfIndex;
    const quint32 ip = qToBigEndian(AIp.toIPv4Address());
    // Each attribute is written at the aligned end of what the message holds so far, and both
    // attributes carry the same address in network byte order.
    for (const unsigned short type : {IFA_LOCAL, IFA_ADDRESS}) {
        auto *rta = reinterpret_cast<rtattr *>(reinterpret_cast<char *>(&req) +
                                               NLMSG_ALIGN(req.Head.nlmsg_len));
        rta->rta_type = type;
        rta->rta_len = RTA_LENGTH(sizeof ip);
        std::memcpy(RTA_DATA(rta), &ip, sizeof ip);
        req.Head.nlmsg_len = NLMSG_ALIGN(req.Head.nlmsg_len) + RTA_SPACE(sizeof ip);
    }
    // A new socket is used for each change, and on every path after it opens it is closed before
    // the function returns.
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return false;
    // The kernel answers at once; the bound keeps a lost answer from hanging the simulator.
    const timeval wait{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // A zeroed nl_pid addresses the kernel.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    bool ok = ::sendto(fd, &req, req.Head.nlmsg_len, 0, reinterpret_cast<sockaddr *>(&kernel),
                       sizeof kernel) == ssize_t(req.Head.nlmsg_len);
    // The acknowledgement is an error message (0: done) that repeats our request's header.
    alignas(nlmsghdr) char reply[NLMSG_SPACE(sizeof(nlmsgerr)) + sizeof req];
    // recv waits at most the one-second bound set above. A failed send or a timeout leaves n at
    // -1, which fails the check below.
    const ssize_t n = ok ? ::recv(fd, reply, sizeof reply, 0) : -1;
    const auto *head = reinterpret_cast<const nlmsghdr *>(reply);
    // Success needs at least a whole error message, of type NLMSG_ERROR, with error 0. A negative
    // error, such as for an address that already exists on an add or is missing on a delete, gives
    // false.
    ok = n >= ssize_t(NLMSG_LENGTH(sizeof(nlmsgerr))) && head->nlmsg_type == NLMSG_ERROR &&
         static_cast<const nlmsgerr *>(NLMSG_DATA(head))->error == 0;
    ::close(fd);
    return ok;
}

} // namespace

// FMac holds the raw bytes decoded from the hex text; they are matched against the restart command
// and sent in the BOOTP request. FRetry is single-shot and restarted by each SendBootp, so its
// timeout sends the next request, and while it runs a request is outstanding.
TSimBoot::TSimBoot(const TrSimBootOptions &AOptions, const QString &AsMac, const QString &AsIp,
                   TPrintFn APrint, QObject *AParent)
    : QObject(AParent), FOpt(AOptions), FMac(QByteArray::fromHex(AsMac.toLatin1())), FsIp(AsIp),
      FPrint(std::move(APrint)) {
    FRetry.setSingleShot(true);
    connect(&FRetry, &QTimer::timeout, this, &TSimBoot::SendBootp);
}

// Only the packet socket is a bare descriptor: the Qt sockets are children of this object and the
// TFTP client is an owned member, so they go with it.
TSimBoot::~TSimBoot() {
    if (FiRawFd >= 0)
        ::close(FiRawFd);
}

// Must succeed before any restart command is seen. Both the /proc write and the packet socket need
// root.
bool TSimBoot::Start(QString &AsError) {
    // Other modules may share the interface: deleting this module's address must not take
    // theirs with it (the kernel drops the secondary addresses of a deleted primary unless
    // told to promote one).
    QFile promote(
        QStringLiteral("/proc/sys/net/ipv4/conf/%1/promote_secondaries").arg(FOpt.sIface));
    // The write must store both bytes, or the setting counts as failed.
    if (!promote.open(QIODevice::WriteOnly) || promote.write("1\n") != 2) {
        AsError =
            QStringLiteral("boot loader: cannot set promote_secondaries on %1").arg(FOpt.sIface);
        return false;
    }
    promote.close();
    // A request from 0.0.0.0 while other addresses stay on the interface: a UDP socket would
    // send from one of them, so the request goes out as a whole IP packet.
    FiRawFd = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (FiRawFd < 0) {
        AsError = QStringLiteral("boot loader: no packet socket (root needed)");
        return false;
    }
    // FiPrefix keeps its default 24 unless the interface holds FsIp. The prefix found is used
    // every time the address is deleted and added back.
    const QNetworkInterface nif = QNetworkInterface::interfaceFromName(FOpt.sIface);
    for (const QNetworkAddressEntry &e : nif.addressEntries())
        if (e.ip() == QHostAddress(FsIp))
            FiPrefix = e.prefixLength();
    FUpMode = new QUdpSocket(this);
    // Each module binds port 9 on its own address, so many modules share the port on one
    // interface; DontShareAddress keeps a second socket off this module's address and port.
    if (!FUpMode->bind(QHostAddress(FsIp), FOpt.iUpModePort, QAbstractSocket::DontShareAddress)) {
        AsError = QStringLiteral("boot loader %1:%2: %3")
                      .arg(FsIp)
                      .arg(FOpt.iUpModePort)
                      .arg(FUpMode->errorString());
        return false;
    }
    connect(FUpMode, &QUdpSocket::readyRead, this, &TSimBoot::ReadUpMode);
    return true;
}

// Every pending datagram is read, even when it is not for this MAC or arrives while busy, so the
// queue never fills. In silent mode the command is only logged: FbBusy stays false and nothing
// restarts.
void TSimBoot::ReadUpMode() {
    while (FUpMode->hasPendingDatagrams()) {
        const QNetworkDatagram dg = FUpMode->receiveDatagram();
        if (!IsUpModeCommandFor(dg.data(), FMac) || FbBusy)
            continue;
        FPrint(QStringLiteral("boot restart %1%2")
                   .arg(QString::fromLatin1(FMac.toHex().toUpper()),
                        FOpt.bSilent ? QStringLiteral(" (silent)") : QString()));
        if (FOpt.bSilent)
            continue;
        // Busy from the command on: a repeated command during the reboot restarts nothing.
        FbBusy = true;
        // The restart runs from the event loop after iRestartMs; with the default 0 it runs on a
        // later pass, after this read has finished.
        QTimer::singleShot(FOpt.iRestartMs, this, &TSimBoot::Restart);
    }
}

// The interface index is looked up by name on each call.
bool TSimBoot::SetAddress(bool AbAdd, const QString &AsIp) {
    return ChangeAddress(AbAdd, ::if_nametoindex(FOpt.sIface.toLocal8Bit().constData()),
                         QHostAddress(AsIp), FiPrefix);
}

void TSimBoot::Restart() {
    // FbBusy is set here as well, because Restart is where every restart begins.
    FbBusy = true;
    // A boot loader starts without an address: its request comes from 0.0.0.0.
    SetAddress(false, FsIp);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    const QByteArray dev = FOpt.sIface.toLocal8Bit();
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, dev.constData(), socklen_t(dev.size()));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(FOpt.iClientPort);
    // Any socket left from an earlier attempt is deleted before a new one takes the descriptor.
    delete FBootp;
    FBootp = new QUdpSocket(this);
    // If bind or the hand-over fails, the descriptor is closed, the old address is added back and
    // busy is cleared, so a later restart command can try again.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
        !FBootp->setSocketDescriptor(fd, QAbstractSocket::BoundState)) {
        ::close(fd);
        FPrint(QStringLiteral("boot failed: cannot use 0.0.0.0:%1 on %2")
                   .arg(FOpt.iClientPort)
                   .arg(FOpt.sIface));
        SetAddress(true, FsIp);
        FbBusy = false;
        return;
    }
    connect(FBootp, &QUdpSocket::readyRead, this, &TSimBoot::ReadBootp);
    // Each attempt counts its requests from zero and uses a fresh random transaction id, so a late
    // reply to an earlier attempt does not match.
    FiSent = 0;
    FiXid = QRandomGenerator::global()->generate();
    SendBootp();
}

void TSimBoot::SendBootp() {
    // With the defaults of 10 retries and 1000 ms, the loader gives up about 10 s after its first
    // request: the timeout after request 10 finds FiSent at 10, adds the old address back and
    // clears busy.
    if (FiSent >= FOpt.iRetries) {
        FPrint(QStringLiteral("boot failed: no BOOTP reply"));
        SetAddress(true, FsIp);
        FbBusy = false;
        return;
    }
    ++FiSent;
    // OtherMac is used only when it has exactly 6 bytes; otherwise the module's own MAC is sent.
    const QByteArray mac = FOpt.OtherMac.size() == 6 ? FOpt.OtherMac : FMac;
    const QByteArray packet = BroadcastFromNowhere(FOpt.iClientPort, FOpt.iServerPort,
                                                   BootpRequest(mac, FOpt.FwFlag, FiXid));
    // The link-level destination is ff:ff:ff:ff:ff:ff with protocol IPv4. The SOCK_DGRAM packet
    // socket adds the Ethernet header itself, so packet starts at the IP header.
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_protocol = htons(ETH_P_IP);
    to.sll_ifindex = int(::if_nametoindex(FOpt.sIface.toLocal8Bit().constData()));
    to.sll_halen = 6;
    std::fill(std::begin(to.sll_addr), std::begin(to.sll_addr) + 6, 0xFF);
    ::sendto(FiRawFd, packet.constData(), size_t(packet.size()), 0,
             reinterpret_cast<const sockaddr *>(&to), sizeof to);
    FPrint(QStringLiteral("boot bootp request %1 mac %2 flag %3")
               .arg(FiSent)
               .arg(QString::fromLatin1(mac.toHex().toUpper()), QString::fromLatin1(FOpt.FwFlag)));
    // Restarting the single-shot timer schedules the next try.
    FRetry.start(FOpt.iRetryMs);
}

// A datagram counts only while a request is outstanding, when it holds at least cBootpSize bytes,
// is a reply (op 2) and carries this attempt's id. FiXid is converted to network order before it
// is compared with the packet's field. Anything else is dropped.
void TSimBoot::ReadBootp() {
    while (FBootp && FBootp->hasPendingDatagrams()) {
        const QByteArray d = FBootp->receiveDatagram().data();
        if (d.size() < cBootpSize || !FRetry.isActive())
            continue;
        const TBootpPacket p = BootpFromBytes(d);
        if (p.ucOp != 2 || p.ulXID != qToBigEndian(FiXid))
            continue;
        // Stopping the timer first means that no further request is sent and that later datagrams
        // of this attempt are ignored.
        FRetry.stop();
        const QString yi = QHostAddress(qFromBigEndian(p.ulYIAddr)).toString();
        const QString si = QHostAddress(qFromBigEndian(p.ulSIAddr)).toString();
        FPrint(QStringLiteral("boot bootp reply ip %1 server %2").arg(yi, si));
        // The module takes the offered address, which may differ from its old one, and FsIp keeps
        // it for later restarts.
        FsIp = yi;
        SetAddress(true, FsIp);
        // deleteLater, not delete, because this runs inside the socket's own readyRead handler;
        // FBootp is cleared at once so the loop condition stops.
        FBootp->deleteLater();
        FBootp = nullptr;
        Fetch(si);
        return;
    }
}

void TSimBoot::Fetch(const QString &AsServer) {
    // The client is bound to the newly added address. If Open fails, Fetched is called directly,
    // which clears FbBusy and reports the error.
    FClient = std::make_unique<TTftpClient>(QHostAddress(AsServer), FOpt.iTftpPort, FOpt.Fetch);
    QString err;
    if (!FClient->Open(QHostAddress(FsIp), err)) {
        Fetched(false, err);
        return;
    }
    // Fetched is connected to finished only after Open has succeeded.
    connect(FClient.get(), &TTftpLink::finished, this, &TSimBoot::Fetched);
    FClient->Start();
}

void TSimBoot::Fetched(bool AbSuccess, const QString &AsStatus) {
    // FbBusy is cleared on every outcome, so the next restart command is accepted.
    FbBusy = false;
    if (!AbSuccess || !FClient) {
        FPrint(QStringLiteral("boot failed: %1").arg(AsStatus));
        return;
    }
    const TTftpReceiver &r = FClient->Receiver();
    const QByteArray &img = r.Data();
    FPrint(QStringLiteral("boot tftp blksize %1 windowsize %2 tsize %3")
               .arg(r.BlkSize())
               .arg(r.WindowSize())
               .arg(r.AnnouncedSize()));
    const QString sum =
        QString::fromLatin1(QCryptographicHash::hash(img, QCryptographicHash::Sha256).toHex());
    QString verdict;
    bool expected = true;
    if (!FOpt.sExpect.isEmpty()) {
        QFile f(FOpt.sExpect);
        // The expected file's first 4 bytes are skipped, and the rest must equal the image byte
        // for byte; a file that cannot be opened counts as a mismatch. Without --boot-expect,
        // every complete image counts as expected and verdict stays empty.
        expected = f.open(QIODevice::ReadOnly) && f.readAll().mid(4) == img;
        verdict = expected ? QStringLiteral(" ok") : QStringLiteral(" MISMATCH");
    }
    const QString mac = QString::fromLatin1(FMac.toHex().toUpper());
    if (!FOpt.sSaveDir.isEmpty()) {
        // Written whole or not at all, so a reader never compares half an image.
        QSaveFile kept(QDir(FOpt.sSaveDir).filePath(mac + QStringLiteral(".bin")));
        // A failure to keep the image is only reported; the check and the report below still
        // happen.
        if (!kept.open(QIODevice::WriteOnly) || kept.write(img) != img.size() || !kept.commit())
            FPrint(QStringLiteral("boot cannot keep the image: %1").arg(kept.errorString()));
    }
    // A module whose image is not the expected one keeps reporting its old version.
    if (OnImage && expected)
        OnImage(sum);
    FPrint(QStringLiteral("boot image%1 %2 bytes sha256 %3 mac %4")
               .arg(verdict)
               .arg(img.size())
               .arg(sum, mac));
    // The client stays a while, so a repeated last block (our acknowledgement was lost) is
    // answered again.
    TTftpClient *done = FClient.release();
    // The released client becomes a child of this object, so it is deleted with the TSimBoot if
    // that goes first, and otherwise after three TFTP timeouts. FClient is left empty until the
    // next Fetch.
    done->setParent(this);
    QTimer::singleShot(3 * FOpt.Fetch.iTimeoutMs, done, &QObject::deleteLater);
}

void AddSimBootOptions(QCommandLineParser &AParser) {
    // Options with a third element take a value; the rest are flags tested with isSet.
    AParser.addOptions({
        {"boot", "Play each module's boot loader too (needs --iface and root, in a network "
                 "namespace): firmware upgrade by restart command, BOOTP and TFTP."},
        {"boot-flag", "Firmware flag of the BOOTP request (4 characters, default QV01).", "F"},
        {"boot-mac", "Send this MAC in the BOOTP request instead of the module's.", "MAC"},
        {"boot-retries", "BOOTP requests before giving up (default 10).", "N"},
        {"boot-retry-ms", "Interval between BOOTP requests (default 1000).", "MS"},
        {"boot-silent", "Ignore the restart command."},
        {"boot-restart-ms",
         "Time a module takes to restart into its boot loader (default 0): from the restart "
         "command to its first BOOTP request.",
         "MS"},
        {"boot-blksize", "TFTP blksize option to ask for.", "N"},
        {"boot-windowsize", "TFTP windowsize option to ask for.", "N"},
        {"boot-timeout", "TFTP timeout option to ask for, in seconds.", "S"},
        {"boot-tsize", "Ask for the TFTP tsize option."},
        {"boot-stall", "Stop acknowledging at TFTP block B for MS milliseconds.", "B:MS"},
        {"boot-expect", "The image must equal this firmware file from its byte 4 on.", "FILE"},
        {"boot-save", "Keep each module's image in this folder as MAC.bin.", "DIR"},
        {"boot-version",
         "The version a module's search reply gives after an upgrade (default: \"UP-\" and "
         "the first 8 hex digits of the image's SHA-256).",
         "VER"},
        {"boot-silent-at",
         "Module index (0-based, repeatable or comma list) whose boot loader ignores the "
         "restart command (--boot-silent: every module's).",
         "N"},
        {"boot-flag-at",
         "Module N sends firmware flag F in its BOOTP request (repeatable; --boot-flag: "
         "every module's).",
         "N:F"},
    });
}

bool StartSimBoots(const QCommandLineParser &AParser, TSimUdp &ASim, const QStringList &AIfaces,
                   const TSimBoot::TPrintFn &APrint, std::vector<std::unique_ptr<TSimBoot>> &ABoots,
                   QString &AsError) {
    // Without --boot it starts nothing and succeeds.
    if (!AParser.isSet(QStringLiteral("boot")))
        return true;
    // Every module needs its own interface name, which only --iface supplies in a list as long as
    // the module list.
    if (!AParser.isSet(QStringLiteral("iface")) || AIfaces.size() != ASim.ModuleCount()) {
        AsError = QStringLiteral("--boot needs --iface");
        return false;
    }
    TrSimBootOptions o;
    // The flag must be exactly 4 bytes after Latin-1 conversion.
    if (AParser.isSet("boot-flag")) {
        o.FwFlag = AParser.value("boot-flag").toLatin1();
        if (o.FwFlag.size() != 4) {
            AsError = QStringLiteral("--boot-flag needs 4 characters");
            return false;
        }
    }
    if (AParser.isSet("boot-mac")) {
        // Colons, dashes and spaces are removed first, so 00:11:22:33:44:55 and 00-11-22-33-44-55
        // give the same text.
        const QString mac = RemoveTexts(AParser.value("boot-mac"), {":", "-", " "});
        if (!IsMacText(mac)) {
            AsError = QStringLiteral("invalid --boot-mac");
            return false;
        }
        o.OtherMac = QByteArray::fromHex(mac.toLatin1());
    }
    // blk, win and timeout stay 0 unless their option is given, and each lower bound is at least
    // 1, so a TFTP option is asked for only when it was set.
    int blk = 0, win = 0, timeout = 0;
    if (!ReadIntOption(AParser, "boot-retries", 1, 1000, o.iRetries, AsError) ||
        !ReadIntOption(AParser, "boot-retry-ms", 10, 60000, o.iRetryMs, AsError) ||
        !ReadIntOption(AParser, "boot-restart-ms", 0, 600000, o.iRestartMs, AsError) ||
        !ReadIntOption(AParser, "boot-blksize", 8, 65464, blk, AsError) ||
        !ReadIntOption(AParser, "boot-windowsize", 1, 65535, win, AsError) ||
        !ReadIntOption(AParser, "boot-timeout", 1, 255, timeout, AsError))
        return false;
    // TFTP options are appended in a fixed order: blksize, tsize, timeout, windowsize. A tsize of
    // 0 asks the server to report the size.
    if (blk)
        o.Fetch.Options.append({QStringLiteral("blksize"), QString::number(blk)});
    if (AParser.isSet("boot-tsize"))
        o.Fetch.Options.append({QStringLiteral("tsize"), QStringLiteral("0")});
    if (timeout)
        o.Fetch.Options.append({QStringLiteral("timeout"), QString::number(timeout)});
    if (win)
        o.Fetch.Options.append({QStringLiteral("windowsize"), QString::number(win)});
    if (AParser.isSet("boot-stall")) {
        // The value must be exactly two fields; for example, "5:2000" stalls at block 5 for 2 s,
        // with the block limited to 1 to 2^30 and the time to 0 to 600000 ms.
        const QStringList parts = AParser.value("boot-stall").split(QLatin1Char(':'));
        int block = 0, ms = 0;
        if (parts.size() != 2 || !ParseIntInRange(parts.at(0), 1, 1 << 30, block) ||
            !ParseIntInRange(parts.at(1), 0, 600000, ms)) {
            AsError = QStringLiteral("invalid --boot-stall (B:MS)");
            return false;
        }
        o.Fetch.iStallAtBlock = block;
        o.Fetch.iStallMs = ms;
    }
    o.bSilent = AParser.isSet("boot-silent");
    o.sExpect = AParser.value("boot-expect");
    o.sSaveDir = AParser.value("boot-save");
    if (!o.sSaveDir.isEmpty() && !QFileInfo(o.sSaveDir).isDir()) {
        AsError = QStringLiteral("--boot-save: no folder %1").arg(o.sSaveDir);
        return false;
    }
    const QString version = AParser.value("boot-version");
    // A field of the search reply: the wire's characters, no separator, a short text.
    if (AParser.isSet("boot-version") &&
        (version.isEmpty() || version.size() > 32 || version.contains(QLatin1Char(',')) ||
         !UnsendableChars(version, cUdpMaxChar).isEmpty())) {
        AsError = QStringLiteral("--boot-version needs 1 to 32 ASCII characters, no comma");
        return false;
    }
    // A module's flash holds this much; a longer transfer fails instead of eating memory.
    o.Fetch.iMaxBytes = 64LL << 20;
    // Misbehaviour of single modules, by index.
    QSet<int> silent;
    QHash<int, QByteArray> flags;
    // These indices follow the same rules as --mute: 0 to 4095, comma lists allowed.
    for (const QString &v : AParser.values("boot-silent-at"))
        for (const QString &item : v.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            int n = 0;
            if (!ParseIntInRange(item.trimmed(), 0, 4095, n)) {
                AsError = QStringLiteral("invalid --boot-silent-at %1").arg(item);
                return false;
            }
            silent.insert(n);
        }
    // Each --boot-flag-at is one N:F pair rather than a comma list, and a later pair for the same
    // N replaces the earlier one.
    for (const QString &v : AParser.values("boot-flag-at")) {
        const qsizetype colon = v.indexOf(QLatin1Char(':'));
        int n = 0;
        if (colon < 0 || !ParseIntInRange(v.left(colon), 0, 4095, n) ||
            v.mid(colon + 1).toLatin1().size() != 4) {
            AsError = QStringLiteral("invalid --boot-flag-at %1 (N:FLAG, 4 characters)").arg(v);
            return false;
        }
        flags.insert(n, v.mid(colon + 1).toLatin1());
    }
    for (int i = 0; i < ASim.ModuleCount(); ++i) {
        TSimModule &m = ASim.Module(i);
        // Every module gets a copy of the shared options with its own interface, silence and flag;
        // flags.value falls back to the common flag.
        TrSimBootOptions mo = o;
        mo.sIface = AIfaces.at(i);
        mo.bSilent = o.bSilent || silent.contains(i);
        mo.FwFlag = flags.value(i, o.FwFlag);
        auto boot = std::make_unique<TSimBoot>(mo, m.Mac(), m.Ip(), APrint);
        // The new firmware reports its own version in the search reply.
        boot->OnImage = [&m, version](const QString &AsSha256Hex) {
            m.SetVersion(!version.isEmpty()
                             ? version
                             : QStringLiteral("UP-") + AsSha256Hex.left(8).toUpper());
        };
        // A failed Start returns at once; boot loaders already in ABoots stay there, and this one
        // is dropped.
        if (!boot->Start(AsError))
            return false;
        ABoots.push_back(std::move(boot));
    }
    return true;
}
