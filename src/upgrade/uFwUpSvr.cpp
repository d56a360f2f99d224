#include "uFwUpSvr.h"

#include "uLanguageRes.h"
#include "uPrivilege.h"
#include "uProFun.h"
#include "uPublic.h"
#include "uTftpLink.h"

#include <QIODevice>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>
#include <sys/socket.h>

namespace {

QString Ip4Text(const QHostAddress &A) {
    return QHostAddress(A.toIPv4Address()).toString();
}

QString LinkText(const QString &AsFrom, quint16 AFromPort, const QString &AsArrow,
                 const QString &AsTo, quint16 AToPort) {
    return QStringLiteral("%1:%2 %3 %4:%5")
        .arg(AsFrom)
        .arg(AFromPort)
        .arg(AsArrow, AsTo)
        .arg(AToPort);
}

/// Index of the interface that holds AsIp, 0 when none does.
int InterfaceOf(const QString &AsIp) {
    const QHostAddress ip(AsIp);
    for (const QNetworkInterface &nif : QNetworkInterface::allInterfaces())
        for (const QNetworkAddressEntry &e : nif.addressEntries())
            if (e.ip() == ip)
                return nif.index();
    return 0;
}

} // namespace

TFwUpSvr::TFwUpSvr(QObject *AOwner) : QObject(AOwner) {
    FSocket67 = new QUdpSocket(this);
    FSocket69 = new QUdpSocket(this);
    connect(FSocket67, &QUdpSocket::readyRead, this, &TFwUpSvr::ReadBootp);
    connect(FSocket69, &QUdpSocket::readyRead, this, &TFwUpSvr::ReadTftp);
}

TFwUpSvr::~TFwUpSvr() {
    FObservers.clear();
    for (TTftpServeLink *l : FTransfers)
        l->disconnect(this);
}

TRichEditCtrl *TFwUpSvr::CreatLogCtrl(ILogView *ARichEdit) {
    FLogCtrl.reset();
    FLogCtrl = std::make_unique<TRichEditCtrl>(ARichEdit, QString());
    FLogCtrl->HeadFilter = TsetHeadType{htLineType, htWhois, htTime};
    FLogCtrl->MsgFontSize = 12;
    return FLogCtrl.get();
}

void TFwUpSvr::DoLog(const QString &AsMsg, TeLineType ALineType, const QString &AsWhois,
                     THexAscType AHat) {
    if (!FLogCtrl)
        return;
    FLogCtrl->AddLine(AsMsg, ALineType, AsWhois, ALineType >= ltHint ? haUnknow : AHat);
}

// ---- Observers ----------------------------------------------------------------------------

void TFwUpSvr::RegisterObserver(IObserver_FwUp *AIObserver) {
    if (AIObserver && !FObservers.contains(AIObserver))
        FObservers.append(AIObserver);
}

void TFwUpSvr::UnregisterObserver(IObserver_FwUp *AIObserver) {
    FObservers.removeAll(AIObserver);
    if (FObservers.isEmpty())
        StopServer();
}

bool TFwUpSvr::ObserverDevIpExists(const QString &AsIp) const {
    for (const IObserver_FwUp *o : FObservers)
        if (o->GetDevIp() == AsIp)
            return true;
    return false;
}

QList<IObserver_FwUp *> TFwUpSvr::EnabledObservers() const {
    QList<IObserver_FwUp *> r;
    for (IObserver_FwUp *o : FObservers)
        if (o->GetbEnable())
            r << o;
    return r;
}

void TFwUpSvr::ForEachEnabled(const std::function<void(IObserver_FwUp *)> &ACall) {
    // A handler may unregister observers (its own or others'): each is asked only while it is
    // still registered and enabled.
    for (IObserver_FwUp *o : EnabledObservers())
        if (FObservers.contains(o) && o->GetbEnable())
            ACall(o);
}

void TFwUpSvr::NotifyBootpPkt(const TBootpPacket &ABootpPkt, const TBinding &ABinding) {
    ForEachEnabled([&](IObserver_FwUp *o) { o->HandleBootpPkt(ABootpPkt, ABinding); });
}

void TFwUpSvr::NotifyReadFile(const TPeerInfo &PeerInfo, bool &GrantAccess, QIODevice *&AStream) {
    ForEachEnabled([&](IObserver_FwUp *o) { o->HandleReadFile(PeerInfo, GrantAccess, AStream); });
}

void TFwUpSvr::NotifyTftpTransferComplete(bool Success, const TPeerInfo &PeerInfo) {
    ForEachEnabled([&](IObserver_FwUp *o) { o->HandleTftpTransferComplete(Success, PeerInfo); });
}

// ---- Listeners -----------------------------------------------------------------------------

bool TFwUpSvr::IsIpChanged() {
    QStringList list = FFixedAddrs;
    if (list.isEmpty())
        GetLocalIPv4List(list);
    if (FbIpListRead && list == FIpLst)
        return false;
    FbIpListRead = true;
    FIpLst = list;
    if (list.isEmpty())
        return true;
    ClearBindings();
    for (const QString &ip : std::as_const(FIpLst)) {
        auto *s = new QUdpSocket(this);
        // The modules' answers to port 9 are not looked at.
        connect(s, &QUdpSocket::readyRead, s, [s] {
            while (s->hasPendingDatagrams())
                s->receiveDatagram(0);
        });
        FSockets9.push_back(s);
        FIfIndex.push_back(InterfaceOf(ip));
    }
    return true;
}

void TFwUpSvr::ClearBindings() {
    StopServer();
    for (QUdpSocket *s : FSockets9)
        s->deleteLater();
    FSockets9.clear();
    FIfIndex.clear();
}

bool TFwUpSvr::IsPortFree(quint16 AiPort) {
    if (!FLogCtrl)
        return true;
    // Ports 67 and 69 are bound on the wildcard address: a holder on any address blocks them.
    const int pid = GetUdpPortOwnerPid(AiPort, AiPort == FPorts.iUpMode ? FIpLst : QStringList());
    if (pid <= 0)
        return true;
    FLogCtrl->AddWarn(PortOccupiedText(AiPort, pid));
    return false;
}

bool TFwUpSvr::Bind(QUdpSocket *ASocket, const QString &AsIp, quint16 APort) {
    if (ASocket->state() == QAbstractSocket::BoundState)
        return true;
    if (!ASocket->bind(QHostAddress(AsIp), APort, QAbstractSocket::DontShareAddress)) {
        // The socket's error does not tell a missing capability (EACCES) from a security
        // module's refusal (EPERM) or another cause: a second bind asks the system.
        FsBindRefusal = PrivilegedBindRefusal(APort, AsIp, UdpBindErrno(AsIp, APort));
        if (FLogCtrl)
            FLogCtrl->AddWarn(!FsBindRefusal.isEmpty() ? FsBindRefusal
                                                       : QStringLiteral("UDP %1:%2: %3")
                                                             .arg(AsIp)
                                                             .arg(APort)
                                                             .arg(ASocket->errorString()));
        return false;
    }
    const int on = 1;
    ::setsockopt(int(ASocket->socketDescriptor()), SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
    return true;
}

bool TFwUpSvr::StartServer() {
    FsBindRefusal.clear();
    if (IsIpChanged())
        for (quint16 port : {FPorts.iUpMode, FPorts.iBootpServer, FPorts.iTftp})
            if (!IsPortFree(port))
                return false;
    // An empty address list leaves the old port-9 bindings in place, unused.
    for (int i = 0; i < int(FSockets9.size()) && i < FIpLst.size(); ++i)
        if (!Bind(FSockets9[size_t(i)], FIpLst.at(i), FPorts.iUpMode))
            return false;
    const QString any = QStringLiteral("0.0.0.0");
    return Bind(FSocket67, any, FPorts.iBootpServer) && Bind(FSocket69, any, FPorts.iTftp);
}

void TFwUpSvr::StopServer() {
    for (QUdpSocket *s : FSockets9)
        s->close();
    FSocket67->close();
    FSocket69->close();
}

bool TFwUpSvr::GetbServerActive() const {
    for (const QUdpSocket *s : FSockets9)
        if (s->state() != QAbstractSocket::BoundState)
            return false;
    return FSocket67->state() == QAbstractSocket::BoundState &&
           FSocket69->state() == QAbstractSocket::BoundState;
}

int TFwUpSvr::BindingOfInterface(int AiIfIndex) const {
    for (int i = 0; i < int(FIfIndex.size()) && i < FIpLst.size(); ++i)
        if (AiIfIndex > 0 && FIfIndex[size_t(i)] == AiIfIndex)
            return i;
    return -1;
}

// ---- Sending -------------------------------------------------------------------------------

void TFwUpSvr::TurnToUpMode(const QString &AsMac, const QString &AsDevIp, int AiBindingIndex) {
    if (!IsMacText(AsMac))
        return;
    SendBufTo(flUpMode, AsDevIp, FPorts.iModuleUpMode, UpModeCommand(HexToBytes(AsMac)),
              AiBindingIndex);
}

void TFwUpSvr::RespondBootp(const char *APBuf, int AiLen, int AiBindingIndex) {
    const QByteArray data(APBuf, qMax(0, AiLen));
    if (AiBindingIndex >= 0 && AiBindingIndex < FIpLst.size()) {
        BindingBroadcast(AiBindingIndex, FPorts.iBootpClient, data);
        return;
    }
    for (int i = 0; i < FIpLst.size(); ++i)
        BindingBroadcast(i, FPorts.iBootpClient, data);
}

void TFwUpSvr::SendBufTo(TeFwUpListener AServer, const QString &AIP, quint16 APort,
                         const QByteArray &ABuffer, int AiBindingIndex) {
    if (AiBindingIndex >= 0 && AiBindingIndex < FIpLst.size()) {
        BindingSendBufTo(AServer, AiBindingIndex, AIP, APort, ABuffer);
        return;
    }
    for (int i = 0; i < FIpLst.size(); ++i)
        BindingSendBufTo(AServer, i, AIP, APort, ABuffer);
}

void TFwUpSvr::BindingBroadcast(int ABinding, quint16 APort, const QByteArray &ABuffer) {
    if (ABinding < 0 || ABinding >= FIpLst.size() || ABinding >= int(FIfIndex.size()) ||
        FSocket67->state() != QAbstractSocket::BoundState)
        return;
    // Out of the binding's own interface, whatever the routes say about 255.255.255.255.
    QNetworkDatagram dg(ABuffer, QHostAddress::Broadcast, APort);
    dg.setSender(QHostAddress(FIpLst.at(ABinding)));
    dg.setInterfaceIndex(uint(FIfIndex[size_t(ABinding)]));
    FSocket67->writeDatagram(dg);
    DoLog(BytesToHex(ABuffer, QStringLiteral(" ")), ltTx,
          LinkText(FIpLst.at(ABinding), FSocket67->localPort(), QStringLiteral("->"),
                   QStringLiteral("255.255.255.255"), APort),
          haHex);
}

void TFwUpSvr::BindingSendBufTo(TeFwUpListener AServer, int ABinding, const QString &AIP,
                                quint16 APort, const QByteArray &ABuffer) {
    if (ABinding < 0 || ABinding >= FIpLst.size() ||
        (AServer == flUpMode && ABinding >= int(FSockets9.size())))
        return;
    QUdpSocket *s = AServer == flUpMode  ? FSockets9[size_t(ABinding)]
                    : AServer == flBootp ? FSocket67
                                         : FSocket69;
    if (s->state() != QAbstractSocket::BoundState)
        return;
    QNetworkDatagram dg(ABuffer, QHostAddress(AIP), APort);
    dg.setSender(QHostAddress(FIpLst.at(ABinding)));
    s->writeDatagram(dg);
    DoLog(BytesToHex(ABuffer, QStringLiteral(" ")), ltTx,
          LinkText(FIpLst.at(ABinding), s->localPort(), QStringLiteral("->"), AIP, APort), haHex);
}

// ---- Receiving -----------------------------------------------------------------------------

void TFwUpSvr::LogReceived(const QString &AsLocal, quint16 APort,
                           const QNetworkDatagram &ADatagram) {
    DoLog(BytesToHex(ADatagram.data(), QStringLiteral(" ")), ltRxOk,
          QStringLiteral("[BOOTP] ") + LinkText(AsLocal, APort, QStringLiteral("<-"),
                                                Ip4Text(ADatagram.senderAddress()),
                                                quint16(ADatagram.senderPort())),
          haHex);
}

void TFwUpSvr::ReadBootp() {
    while (FSocket67->hasPendingDatagrams()) {
        const QNetworkDatagram dg = FSocket67->receiveDatagram();
        if (!dg.isValid())
            continue;
        // The wildcard socket sees every interface; the arrival interface names the binding.
        TBinding b;
        b.Index = BindingOfInterface(int(dg.interfaceIndex()));
        b.IP = b.Index >= 0 ? FIpLst.at(b.Index) : QStringLiteral("0.0.0.0");
        b.Port = FSocket67->localPort();
        b.PeerIP = Ip4Text(dg.senderAddress());
        b.PeerPort = quint16(dg.senderPort());
        LogReceived(b.IP, b.Port, dg);
        if (IsBootpRequestAcceptable(dg.data()))
            NotifyBootpPkt(BootpFromBytes(dg.data()), b);
    }
}

void TFwUpSvr::ReadTftp() {
    while (FSocket69->hasPendingDatagrams()) {
        const QNetworkDatagram dg = FSocket69->receiveDatagram();
        if (!dg.isValid())
            continue;
        LogReceived(Ip4Text(dg.destinationAddress()), FSocket69->localPort(), dg);
        TrTftpRequest req;
        if (!ParseTftpRequest(dg.data(), req))
            continue;
        if (req.Opcode == toWrq) {
            // Files are only ever sent, never received.
            FSocket69->writeDatagram(dg.makeReply(TftpErrorBytes(
                teAccessViolation, QStringLiteral("Only read requests are served"))));
            continue;
        }
        HandleReadRequest(req, dg);
    }
}

void TFwUpSvr::HandleReadRequest(const TrTftpRequest &AReq, const QNetworkDatagram &ADatagram) {
    TPeerInfo peer;
    peer.PeerIP = Ip4Text(ADatagram.senderAddress());
    peer.PeerPort = ADatagram.senderPort();
    const QHostAddress peerAddr(peer.PeerIP);
    // A repeated request of a transfer that is already running (its answer was slow or lost)
    // is that transfer's business.
    for (const TTftpServeLink *l : FTransfers)
        if (l->PeerAddress() == peerAddr && l->PeerPort() == quint16(peer.PeerPort))
            return;
    DoLog(QStringLiteral("%1:%2 %3 %4")
              .arg(peer.PeerIP)
              .arg(peer.PeerPort)
              .arg(GetResText(QStringLiteral("resRequestFile")), PrintableText(AReq.sFileName)),
          ltHint, QStringLiteral("TFTP"), haUnknow);
    bool grant = false;
    QIODevice *stream = nullptr;
    NotifyReadFile(peer, grant, stream);
    if (!grant || !stream) {
        delete stream;
        FSocket69->writeDatagram(ADatagram.makeReply(
            TftpErrorBytes(teAccessViolation, QStringLiteral("Access violation"))));
        return;
    }
    auto *link = new TTftpServeLink(peerAddr, quint16(peer.PeerPort), stream, FTiming, this);
    QString err;
    // Every datagram of the transfer leaves from the address the request was sent to.
    if (!link->Open(QHostAddress(ADatagram.destinationAddress().toIPv4Address()), err)) {
        DoLog(QStringLiteral("%1:%2 %3").arg(peer.PeerIP).arg(peer.PeerPort).arg(err), ltHint,
              QStringLiteral("TFTP"), haUnknow);
        delete link;
        NotifyTftpTransferComplete(false, peer);
        return;
    }
    FTransfers.push_back(link);
    connect(link, &TTftpLink::status, this, [this, peer](const QString &AsText) {
        DoLog(QStringLiteral("%1:%2 %3").arg(peer.PeerIP).arg(peer.PeerPort).arg(AsText), ltHint,
              QStringLiteral("TFTP"), haUnknow);
    });
    connect(link, &TTftpServeLink::progress, this, [this, peer](qint64 ASent, qint64 ATotal) {
        ForEachEnabled([&](IObserver_FwUp *o) { o->HandleTftpProgress(peer, ASent, ATotal); });
    });
    connect(link, &TTftpLink::finished, this,
            [this, link](bool AbSuccess) { TransferFinished(link, AbSuccess); });
    TrTftpLimits limits;
    const int mtu = QNetworkInterface::interfaceFromIndex(int(ADatagram.interfaceIndex()))
                        .maximumTransmissionUnit();
    limits.iMaxBlkSize = TftpBlkSizeForMtu(mtu > 0 ? mtu : 1500);
    link->Start(AReq, limits);
}

void TFwUpSvr::TransferFinished(TTftpServeLink *ALink, bool AbSuccess) {
    TPeerInfo peer;
    peer.PeerIP = Ip4Text(ALink->PeerAddress());
    peer.PeerPort = ALink->PeerPort();
    std::erase(FTransfers, ALink);
    ALink->deleteLater();
    DoLog(QStringLiteral("%1:%2 %3 %4")
              .arg(peer.PeerIP)
              .arg(peer.PeerPort)
              .arg(GetResText(QStringLiteral("resFwUp")),
                   GetResText(AbSuccess ? QStringLiteral("resSuccess")
                                        : QStringLiteral("resFailure"))),
          ltHint, QStringLiteral("TFTP"), haUnknow);
    NotifyTftpTransferComplete(AbSuccess, peer);
}
