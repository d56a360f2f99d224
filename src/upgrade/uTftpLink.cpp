/*
 * Runs one TFTP transfer over its own non-blocking IPv4 UDP socket, driven by the Qt event loop.
 * TTftpLink holds the socket, a read notifier and a single-shot timer. Each datagram from the peer
 * and each due wake-up goes to the subclass's Datagram or Timer, and Apply carries out the
 * returned TrTftpStep: sends, status, the finished signal and the next wake-up. TTftpServeLink
 * feeds a source device through FSender and reports progress, while TTftpClient fetches through
 * FReceiver, sending its request to the server's well-known port and learning the transfer port
 * from the first answer. Open must succeed before anything is sent or read.
 */
#include "uTftpLink.h"

#include <QIODevice>
#include <QSocketNotifier>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

/// Datagrams read with one call.
constexpr int cMaxBatch = 16;
/// Bytes of receive buffer a link holds for its batch.
constexpr int cBatchBytes = 64 << 10;
/// What a sending transfer reads of a datagram from its peer: an acknowledgement is 4 bytes,
/// an error's message is shown cut far shorter.
constexpr int cMaxPeerDatagram = 1024;

// Takes the address and port in host order and converts both to network order.
sockaddr_in SockAddr(quint32 AAddr, quint16 APort) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(AAddr);
    a.sin_port = htons(APort);
    return a;
}

} // namespace

// The largest datagram read is kept within 4..65536, and the timer is single-shot and precise,
// armed afresh by Apply for each wake-up.
TTftpLink::TTftpLink(QObject *AParent, int AiMaxDatagram)
    : QObject(AParent), FiMaxDatagram(qBound(4, AiMaxDatagram, 65536)) {
    FTimer.setSingleShot(true);
    FTimer.setTimerType(Qt::PreciseTimer);
    FClock.start();
    connect(&FTimer, &QTimer::timeout, this, &TTftpLink::OnTimeout);
}

TTftpLink::~TTftpLink() {
    delete FNotifier;
    if (FiFd >= 0)
        ::close(FiFd);
}

bool TTftpLink::Open(const QHostAddress &ALocal, QString &AsError) {
    bool ipv4 = false;
    const quint32 local = ALocal.toIPv4Address(&ipv4);
    if (!ipv4 || FiFd >= 0) {
        AsError = QStringLiteral("not an IPv4 address: %1").arg(ALocal.toString());
        return false;
    }
    FiFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Port 0 lets the system choose a free port; getsockname then reads back which one, and it is
    // kept in FiLocalPort.
    const sockaddr_in a = SockAddr(local, 0);
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    if (FiFd < 0 || ::bind(FiFd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0 ||
        ::getsockname(FiFd, reinterpret_cast<sockaddr *>(&bound), &len) != 0) {
        AsError = QString::fromLocal8Bit(std::strerror(errno));
        // A failure at any of the three calls closes the socket and leaves FiFd at -1, so Open can
        // be called again.
        if (FiFd >= 0)
            ::close(FiFd);
        FiFd = -1;
        return false;
    }
    FiLocalPort = ntohs(bound.sin_port);
    // Room for a whole window of large blocks, both ways.
    const int room = 1 << 20;
    ::setsockopt(FiFd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    ::setsockopt(FiFd, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    // Makes room for a batch of whole datagrams within cBatchBytes, at most cMaxBatch of them.
    // Datagrams of 1024 bytes give min(64, 16) = 16 slots, 16 KiB in all; datagrams of 65536 bytes
    // give one slot.
    FRecvBuf.resize(
        qMax(FiMaxDatagram, qMin(cBatchBytes / FiMaxDatagram, cMaxBatch) * FiMaxDatagram));
    FNotifier = new QSocketNotifier(FiFd, QSocketNotifier::Read);
    connect(FNotifier, &QSocketNotifier::activated, this, &TTftpLink::ReadPending);
    return true;
}

void TTftpLink::SetPeer(const QHostAddress &APeer, quint16 APort) {
    FPeer = APeer;
    FiPeerPort = APort;
}

void TTftpLink::SendTo(const QList<QByteArray> &AData, quint32 AAddr, quint16 APort) {
    // Nothing is sent before Open succeeds or for an empty list.
    if (FiFd < 0 || AData.isEmpty())
        return;
    sockaddr_in to = SockAddr(AAddr, APort);
    if (AData.size() == 1) {
        ::sendto(FiFd, AData.first().constData(), size_t(AData.first().size()), 0,
                 reinterpret_cast<const sockaddr *>(&to), sizeof to);
        return;
    }
    // A window at once. A datagram the socket has no room for is dropped, as the link could
    // have dropped it; the retransmission timer covers both.
    std::vector<iovec> iov(static_cast<size_t>(AData.size()));
    std::vector<mmsghdr> msgs(static_cast<size_t>(AData.size()));
    for (size_t i = 0; i < iov.size(); ++i) {
        iov[i].iov_base = const_cast<char *>(AData.at(qsizetype(i)).constData());
        iov[i].iov_len = size_t(AData.at(qsizetype(i)).size());
        msgs[i] = mmsghdr{};
        // Every message shares the one destination address.
        msgs[i].msg_hdr.msg_name = &to;
        msgs[i].msg_hdr.msg_namelen = sizeof to;
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
    }
    // sendmmsg may take fewer messages than offered, so the loop resumes after the last one sent;
    // it stops at the first error or a full buffer, since the socket never blocks.
    for (size_t done = 0; done < msgs.size();) {
        const int n = ::sendmmsg(FiFd, msgs.data() + done, unsigned(msgs.size() - done), 0);
        if (n <= 0)
            break;
        done += size_t(n);
    }
}

void TTftpLink::SendToPeer(const QByteArray &AData, quint16 APort) {
    // A port of 0 means the peer's transfer port.
    SendTo({AData}, FPeer.toIPv4Address(), APort ? APort : FiPeerPort);
}

void TTftpLink::Cancel(const QString &AsMessage) {
    // Only the first end counts. Cancel emits no signal, and after it ReadPending drops the peer's
    // datagrams.
    if (FbDone)
        return;
    FbDone = true;
    FbCancelled = true;
    FTimer.stop();
    FiTimerAtUs = -1;
    // Without a known peer port, as for a client not yet answered, there is nowhere to send the
    // ERROR.
    if (FiPeerPort != 0)
        SendToPeer(TftpErrorBytes(teNotDefined, AsMessage));
}

void TTftpLink::Apply(const TrTftpStep &AStep) {
    SendTo(AStep.Send, FPeer.toIPv4Address(), FiPeerPort);
    Sent();
    if (!AStep.sStatus.isEmpty())
        emit status(AStep.sStatus);
    if (AStep.bDone) {
        FbDone = true;
        FTimer.stop();
        FiTimerAtUs = -1;
        emit finished(AStep.bSuccess, AStep.sStatus);
        return;
    }
    // A negative wake time leaves the timer as it was armed.
    if (AStep.iWakeAtUs < 0)
        return;
    FiWakeAtUs = AStep.iWakeAtUs;
    // Most steps move the wake-up later: the running timer then fires early and is re-armed
    // once, instead of being re-armed on every acknowledgement.
    if (FiTimerAtUs >= 0 && FiTimerAtUs <= FiWakeAtUs)
        return;
    const qint64 now = NowUs();
    // Rounded up to whole milliseconds, so the timer never fires before the wake time: 2500 us
    // ahead arms 3 ms, and a time already past arms 0.
    const qint64 ms = qMax<qint64>(0, (FiWakeAtUs - now + 999) / 1000);
    FTimer.start(int(ms));
    FiTimerAtUs = now + ms * 1000;
}

void TTftpLink::OnTimeout() {
    // Cleared first, so the Apply below sees no armed timer and arms a new one.
    FiTimerAtUs = -1;
    if (FbDone || FiWakeAtUs < 0)
        return;
    const qint64 now = NowUs();
    // The timer fired early because a later wake time was kept on the running timer, so it is only
    // re-armed for the time that remains.
    if (now < FiWakeAtUs) {
        TrTftpStep rearm;
        rearm.iWakeAtUs = FiWakeAtUs;
        Apply(rearm);
        return;
    }
    // Cleared before Timer, so only the step's own wake time, if any, arms the next call.
    FiWakeAtUs = -1;
    Apply(Timer(now));
}

void TTftpLink::ReadPending() {
    // The number of slots Open gave the buffer.
    const int batch = int(FRecvBuf.size() / FiMaxDatagram);
    iovec iov[cMaxBatch];
    sockaddr_in from[cMaxBatch];
    mmsghdr msgs[cMaxBatch];
    for (;;) {
        // The headers are rebuilt on each round, since recvmmsg overwrites the address lengths and
        // the received lengths.
        for (int i = 0; i < batch; ++i) {
            iov[i].iov_base = FRecvBuf.data() + qsizetype(i) * FiMaxDatagram;
            iov[i].iov_len = size_t(FiMaxDatagram);
            msgs[i] = mmsghdr{};
            msgs[i].msg_hdr.msg_name = &from[i];
            msgs[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
        }
        const int n = ::recvmmsg(FiFd, msgs, unsigned(batch), MSG_DONTWAIT, nullptr);
        if (n <= 0)
            return;
        for (int i = 0; i < n; ++i) {
            if (msgs[i].msg_hdr.msg_namelen < sizeof(sockaddr_in) || from[i].sin_family != AF_INET)
                continue;
            const quint32 addr = ntohl(from[i].sin_addr.s_addr);
            const quint16 port = ntohs(from[i].sin_port);
            // The peer is fixed by its address, and also by its port once that is known. A client
            // starting with port 0 takes whichever port of the server's address answers first.
            if (addr != FPeer.toIPv4Address() || (FiPeerPort != 0 && port != FiPeerPort)) {
                // Another transfer id: told so, and the transfer goes on.
                SendTo({TftpErrorBytes(teUnknownTid, QStringLiteral("Unknown transfer ID"))}, addr,
                       port);
                continue;
            }
            // After Cancel, the peer's datagrams are still read off the socket but then dropped.
            if (FbCancelled)
                continue;
            if (FiPeerPort == 0)
                FiPeerPort = port;
            // A copy: the buffer is read into again.
            const QByteArray data(static_cast<const char *>(iov[i].iov_base),
                                  qsizetype(qMin<size_t>(msgs[i].msg_len, size_t(FiMaxDatagram))));
            Apply(Datagram(data, NowUs()));
        }
        // A short batch emptied the queue; a full one may have left more.
        if (n < batch)
            return;
    }
}

// Reads at most cMaxPeerDatagram bytes of each datagram from the client.
TTftpServeLink::TTftpServeLink(const QHostAddress &APeer, quint16 APeerPort, QIODevice *ASource,
                               const TrTftpTiming &ATiming, QObject *AParent)
    : TTftpLink(AParent, cMaxPeerDatagram), FSource(ASource), FSender(ATiming) {
    SetPeer(APeer, APeerPort);
}

TTftpServeLink::~TTftpServeLink() = default;

void TTftpServeLink::Start(const TrTftpRequest &AReq, const TrTftpLimits &ALimits) {
    // FbFromPeer is still false here, so this first step reports no progress.
    Apply(FSender.Start(AReq, FSource.get(), ALimits, NowUs()));
}

void TTftpServeLink::Progress() {
    const qint64 total = FSender.Size();
    const qint64 sent = FSender.BytesAcked();
    // Progress is counted in whole percent, with an empty file counting as done: 512000 of 1000000
    // bytes is 51. A signal goes out only when the percent changes, so there are at most 101 per
    // transfer.
    const int percent = total > 0 ? int(sent * 100 / total) : 100;
    if (percent == FiLastPercent)
        return;
    FiLastPercent = percent;
    emit progress(sent, total);
}

TrTftpStep TTftpServeLink::Datagram(const QByteArray &AData, qint64 AiNowUs) {
    // Marks that the step came from a peer datagram, so Sent reports progress for it and not for
    // timer steps.
    FbFromPeer = true;
    return FSender.OnDatagram(AData, AiNowUs);
}

void TTftpServeLink::Sent() {
    // Told after the answer left, so an observer never delays the transfer.
    if (FbFromPeer)
        Progress();
    FbFromPeer = false;
}

TrTftpStep TTftpServeLink::Timer(qint64 AiNowUs) {
    return FSender.OnTimer(AiNowUs);
}

TTftpClient::TTftpClient(const QHostAddress &AServer, quint16 AServerPort,
                         const TrTftpFetch &AFetch, QObject *AParent)
    : TTftpLink(AParent), FiServerPort(AServerPort), FReceiver(AFetch) {
    // The peer port stays 0 until the server's first answer fixes it in ReadPending.
    SetPeer(AServer, 0);
}

void TTftpClient::Start() {
    const TrTftpStep s = FReceiver.Start(NowUs());
    // The request goes to the server's well-known port; its answers come from a new one.
    for (const QByteArray &d : s.Send)
        SendToPeer(d, FiServerPort);
    // Apply carries out the rest of the step without its datagrams, which would otherwise go to
    // peer port 0.
    TrTftpStep rest = s;
    rest.Send.clear();
    Apply(rest);
}

TrTftpStep TTftpClient::Datagram(const QByteArray &AData, qint64 AiNowUs) {
    return FReceiver.OnDatagram(AData, AiNowUs);
}

TrTftpStep TTftpClient::Timer(qint64 AiNowUs) {
    TrTftpStep s = FReceiver.OnTimer(AiNowUs);
    if (PeerPort() == 0 && !s.bDone) {
        // Still no answer: the request is repeated to the well-known port.
        for (const QByteArray &d : s.Send)
            SendToPeer(d, FiServerPort);
        s.Send.clear();
    }
    return s;
}
