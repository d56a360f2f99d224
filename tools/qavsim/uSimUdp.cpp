/*
 * Serves the simulated modules over UDP on one port. Start binds a socket to each module's address
 * and, when asked, a wildcard socket for broadcasts; ReadPending drains each socket, passing
 * datagrams to Handle for their own module, or for every module from the wildcard socket. Handle
 * answers the search word with SearchReply and other unicast data with Answer, at once or through
 * TSimDelay, and records the sender for SendCanStatus. Only modules added before Start get a
 * socket.
 */
#include "uSimUdp.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

TSimUdp::TSimUdp(const TrSimUdpOptions &AOptions, TPrintFn APrint, QObject *AParent)
    : QObject(AParent), FOptions(AOptions), FPrint(std::move(APrint)) {
    connect(&FCanTimer, &QTimer::timeout, this, &TSimUdp::SendCanStatus);
}

TSimUdp::~TSimUdp() = default;

void TSimUdp::AddModule(std::unique_ptr<TSimModule> AModule) {
    TSimEndpoint e;
    e.Module = std::move(AModule);
    FModules.push_back(std::move(e));
}

bool TSimUdp::Start(QString &AsError) {
    // With a wildcard listener for broadcasts, every module's socket must share the port with
    // it; unicast still goes to the socket bound to the module's own address.
    const QAbstractSocket::BindMode mode =
        FOptions.bAnyAddress ? QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint
                             : QAbstractSocket::DontShareAddress;
    if (FOptions.bAnyAddress) {
        FAnySocket = new QUdpSocket(this);
        if (!FAnySocket->bind(QHostAddress::AnyIPv4, FOptions.iPort, mode)) {
            AsError = QStringLiteral("cannot bind 0.0.0.0:%1: %2")
                          .arg(FOptions.iPort)
                          .arg(FAnySocket->errorString());
            return false;
        }
        connect(FAnySocket, &QUdpSocket::readyRead, this, [this] { ReadPending(FAnySocket, -1); });
    }
    for (size_t i = 0; i < FModules.size(); ++i) {
        auto *s = new QUdpSocket(this);
        const QString ip = FModules[i].Module->Ip();
        if (!s->bind(QHostAddress(ip), FOptions.iPort, mode)) {
            AsError = QStringLiteral("cannot bind %1:%2: %3")
                          .arg(ip)
                          .arg(FOptions.iPort)
                          .arg(s->errorString());
            return false;
        }
        FModules[i].Socket = s;
        // The lambda keeps the index, not a reference into FModules.
        const int index = int(i);
        connect(s, &QUdpSocket::readyRead, this, [this, s, index] { ReadPending(s, index); });
    }
    // An interval of 0 or less leaves the CAN status timer stopped.
    if (FOptions.iCanStatusMs > 0)
        FCanTimer.start(FOptions.iCanStatusMs);
    return true;
}

void TSimUdp::ReadPending(QUdpSocket *ASocket, int AModuleIndex) {
    while (ASocket->hasPendingDatagrams()) {
        const QNetworkDatagram dg = ASocket->receiveDatagram();
        // An invalid datagram ends this round of reading.
        if (!dg.isValid())
            return;
        if (AModuleIndex >= 0) {
            Handle(AModuleIndex, dg, false);
            continue;
        }
        // The wildcard socket only gets what no module's own socket takes: broadcasts, which
        // every module hears.
        for (size_t i = 0; i < FModules.size(); ++i)
            Handle(int(i), dg, true);
    }
}

void TSimUdp::Handle(int AModuleIndex, const QNetworkDatagram &ADatagram, bool AbBroadcast) {
    TSimEndpoint &e = FModules[size_t(AModuleIndex)];
    // The sender is reduced to a plain IPv4 address, so replies and logs use the dotted form.
    const QHostAddress peer(ADatagram.senderAddress().toIPv4Address());
    const quint16 peerPort = quint16(ADatagram.senderPort());
    const QByteArray data = ADatagram.data();
    Verbose([&] {
        return QStringLiteral("%1 <- %2:%3 %4")
            .arg(e.Module->Ip(), peer.toString())
            .arg(peerPort)
            .arg(SimPrintable(data));
    });
    // Stored before deciding on a reply, so a broadcast search or an unanswered request also makes
    // its sender the target of CAN status frames.
    e.LastPeer = peer;
    e.LastPeerPort = peerPort;
    QByteArray reply;
    // The search word must be the whole datagram; other broadcast data gets no answer and no log
    // line.
    if (data == FOptions.sWord)
        reply = e.Module->SearchReply();
    else if (!AbBroadcast)
        reply = e.Module->Answer(data);
    if (reply.isEmpty()) {
        if (!AbBroadcast)
            Verbose([&] { return QStringLiteral("%1 no answer").arg(e.Module->Ip()); });
        return;
    }
    if (FOptions.iDelayMs > 0) {
        // Counted from the moment the request was taken in, as a module's own clock would.
        const bool queued =
            FDelay.RunAt(TSimDelay::TClock::now() + std::chrono::milliseconds(FOptions.iDelayMs),
                         [this, AModuleIndex, reply, peer, peerPort] {
                             Reply(AModuleIndex, reply, peer, peerPort);
                         });
        if (!queued)
            Verbose([&] {
                return QStringLiteral("%1 answer dropped: too many answers waiting")
                    .arg(e.Module->Ip());
            });
    } else {
        Reply(AModuleIndex, reply, peer, peerPort);
    }
}

void TSimUdp::Reply(int AModuleIndex, const QByteArray &AData, const QHostAddress &APeer,
                    quint16 APeerPort) {
    TSimEndpoint &e = FModules[size_t(AModuleIndex)];
    // Always from the module's own socket, so the answer carries its address and port.
    e.Socket->writeDatagram(AData, APeer, APeerPort);
    Verbose([&] {
        return QStringLiteral("%1 -> %2:%3 %4")
            .arg(e.Module->Ip(), APeer.toString())
            .arg(APeerPort)
            .arg(SimPrintable(AData));
    });
}

void TSimUdp::SendCanStatus() {
    // A module that never received a datagram has port 0 and is skipped; each frame sent advances
    // that module's step.
    for (size_t i = 0; i < FModules.size(); ++i)
        if (FModules[i].LastPeerPort != 0)
            Reply(int(i), FModules[i].Module->NextCanStatusFrame(), FModules[i].LastPeer,
                  FModules[i].LastPeerPort);
}
