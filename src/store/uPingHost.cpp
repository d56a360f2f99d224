#include "uPingHost.h"
#include "uPrivilege.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr char cPayload[] = "Hello,World";
constexpr size_t cPayloadLen = sizeof cPayload - 1;
constexpr size_t cHeaderLen = 8; // type, code, checksum, identifier, sequence

// Sequence numbers unique within the process, so concurrent probes on raw sockets (which see
// every ICMP packet of the host) only take their own replies.
std::atomic<quint16> gSequence{0};

/// An ICMP socket that closes itself.
class TIcmpSocket {
public:
    TIcmpSocket() {
        // The datagram kind needs no privileges where ping_group_range allows it; the kernel then
        // owns the identifier and hands the socket only its own replies.
        FFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (FFd < 0) {
            FFd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
            FbRaw = true;
            if (FFd < 0)
                FiErrno = errno;
        }
    }
    ~TIcmpSocket() {
        if (FFd >= 0)
            ::close(FFd);
    }
    TIcmpSocket(const TIcmpSocket &) = delete;
    TIcmpSocket &operator=(const TIcmpSocket &) = delete;

    bool IsOpen() const { return FFd >= 0; }
    bool IsRaw() const { return FbRaw; }
    int Fd() const { return FFd; }
    /// Why the raw kind, the last one tried, could not be opened.
    int Errno() const { return FiErrno; }

private:
    int FFd = -1;
    bool FbRaw = false;
    int FiErrno = 0;
};

quint16 InternetChecksum(const unsigned char *AData, size_t ALen) {
    quint32 iSum = 0;
    for (size_t i = 0; i + 1 < ALen; i += 2)
        iSum += static_cast<quint32>(AData[i] << 8 | AData[i + 1]);
    if (ALen % 2 != 0)
        iSum += static_cast<quint32>(AData[ALen - 1] << 8);
    while (iSum >> 16)
        iSum = (iSum & 0xFFFF) + (iSum >> 16);
    return static_cast<quint16>(~iSum & 0xFFFF);
}

void PutBE16(unsigned char *AAt, quint16 AValue) {
    AAt[0] = static_cast<unsigned char>(AValue >> 8);
    AAt[1] = static_cast<unsigned char>(AValue & 0xFF);
}

quint16 GetBE16(const unsigned char *AAt) {
    return static_cast<quint16>(AAt[0] << 8 | AAt[1]);
}

/// Whether a received packet is the echo reply to our request. Raw sockets deliver the IP
/// header too and every ICMP packet of the host, datagram sockets only the ICMP message.
bool IsOurReply(const unsigned char *AData, size_t ALen, bool AbRaw, quint16 AId, quint16 ASeq) {
    if (AbRaw) {
        if (ALen < 20)
            return false;
        const size_t iIpHeader = static_cast<size_t>(AData[0] & 0x0F) * 4;
        if (iIpHeader < 20 || ALen < iIpHeader)
            return false;
        AData += iIpHeader;
        ALen -= iIpHeader;
    }
    if (ALen < cHeaderLen + cPayloadLen)
        return false;
    if (AData[0] != ICMP_ECHOREPLY || AData[1] != 0)
        return false;
    if (AbRaw && GetBE16(AData + 4) != AId)
        return false;
    if (GetBE16(AData + 6) != ASeq)
        return false;
    return std::memcmp(AData + cHeaderLen, cPayload, cPayloadLen) == 0;
}

} // namespace

bool IcmpEchoAvailable() {
    return TIcmpSocket().IsOpen();
}

QString IcmpEchoProblem() {
    const TIcmpSocket sock;
    if (sock.IsOpen())
        return QString();
    if (IsPrivilegeRefusal(sock.Errno()))
        return IcmpRefusal();
    return QStringLiteral("cannot send ICMP echo: %1")
        .arg(QString::fromLocal8Bit(std::strerror(sock.Errno())));
}

bool PingHost(const QString &AsIp, int ATimeoutMs) {
    in_addr Target{};
    if (::inet_pton(AF_INET, AsIp.toLatin1().constData(), &Target) != 1)
        return false;

    TIcmpSocket Sock;
    if (!Sock.IsOpen())
        return false;

    const quint16 iId = static_cast<quint16>(::getpid() & 0xFFFF);
    const quint16 iSeq = gSequence.fetch_add(1);
    unsigned char Request[cHeaderLen + cPayloadLen] = {};
    Request[0] = ICMP_ECHO;
    PutBE16(Request + 4, iId);
    PutBE16(Request + 6, iSeq);
    std::memcpy(Request + cHeaderLen, cPayload, cPayloadLen);
    PutBE16(Request + 2, InternetChecksum(Request, sizeof Request));

    sockaddr_in To{};
    To.sin_family = AF_INET;
    To.sin_addr = Target;
    if (::sendto(Sock.Fd(), Request, sizeof Request, 0, reinterpret_cast<const sockaddr *>(&To),
                 sizeof To) != static_cast<ssize_t>(sizeof Request))
        return false;

    using Clock = std::chrono::steady_clock;
    const auto Deadline = Clock::now() + std::chrono::milliseconds(ATimeoutMs > 0 ? ATimeoutMs : 0);
    for (;;) {
        const auto iLeft =
            std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count();
        pollfd Poll{Sock.Fd(), POLLIN, 0};
        const int iReady = ::poll(&Poll, 1, iLeft > 0 ? static_cast<int>(iLeft) : 0);
        if (iReady < 0 && errno == EINTR)
            continue;
        if (iReady <= 0)
            return false;

        unsigned char Reply[1500];
        sockaddr_in From{};
        socklen_t iFromLen = sizeof From;
        const ssize_t n = ::recvfrom(Sock.Fd(), Reply, sizeof Reply, 0,
                                     reinterpret_cast<sockaddr *>(&From), &iFromLen);
        if (n > 0 && From.sin_addr.s_addr == Target.s_addr &&
            IsOurReply(Reply, static_cast<size_t>(n), Sock.IsRaw(), iId, iSeq))
            return true;
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            return false;
        // Other hosts' ICMP traffic on a raw socket must not keep the probe past its time.
        if (Clock::now() >= Deadline)
            return false;
    }
}
