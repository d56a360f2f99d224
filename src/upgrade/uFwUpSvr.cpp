/*
 * Runs a firmware-upgrade server on UDP ports 9, 67 and 69 and hands every decision to registered
 * observers. StartServer reads the local addresses and builds one port-9 socket per address, lined
 * up by index with FIpLst and FIfIndex. It then binds those sockets and the two wildcard sockets,
 * whose readyRead signals drive ReadBootp and ReadTftp. A TFTP read request passes the limits and
 * an observer's grant, then becomes a TTftpServeLink keyed by peer address and port in FTransfers.
 * A transfer leaves that map either through TransferFinished, which is reported to observers, or
 * through CancelTransfer, which is not; observer calls go through ForEachEnabled.
 */
#include "uFwUpSvr.h"

#include "uAddress.h"
#include "uHexText.h"
#include "uInterfaces.h"
#include "uLanguageRes.h"
#include "uPrivilege.h"
#include "uProcPorts.h"
#include "uTextUtil.h"
#include "uTftpLink.h"

#include <QIODevice>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>
#include <algorithm>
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

/// The peer of a transfer as the observers and the log name it.
TPeerInfo PeerInfoOf(const TrTftpPeer &APeer) {
    TPeerInfo peer;
    peer.PeerIP = QHostAddress(APeer.iAddr).toString();
    peer.PeerPort = APeer.iPort;
    return peer;
}

/// A datagram as the log shows it: hexadecimal, a bounded part of it.
QString HexForLog(const QByteArray &AData) {
    return LoggedDatagram(
        AData, [](const QByteArray &ABytes) { return BytesToHex(ABytes, QStringLiteral(" ")); });
}

/// Index of the interface that holds AsIp, 0 when none does.
int InterfaceOf(const QString &AsIp) {
    // The 0 returned when no address matches is the index that BindingOfInterface never matches,
    // so no arriving datagram is ever assigned to such a binding.
    const QHostAddress ip(AsIp);
    for (const QNetworkInterface &nif : QNetworkInterface::allInterfaces())
        for (const QNetworkAddressEntry &e : nif.addressEntries())
            if (e.ip() == ip)
                return nif.index();
    return 0;
}

} // namespace

// Both sockets stay unbound until StartServer and are owned by this object. Their readyRead
// connections last for the object's lifetime, so closing and rebinding them later needs no new
// connect.
TFwUpSvr::TFwUpSvr(QObject *AOwner) : QObject(AOwner) {
    FSocket67 = new QUdpSocket(this);
    FSocket69 = new QUdpSocket(this);
    connect(FSocket67, &QUdpSocket::readyRead, this, &TFwUpSvr::ReadBootp);
    connect(FSocket69, &QUdpSocket::readyRead, this, &TFwUpSvr::ReadTftp);
}

TFwUpSvr::~TFwUpSvr() {
    FObservers.clear();
    // A transfer must not outlive the server that opened it: its file would still go out.
    CancelTransfers(nullptr, QStringLiteral("the upgrade server ends"));
}

// Any earlier log control is destroyed before the new one is built. The returned pointer stays
// owned by the server and is valid until the next call or destruction. Until this is called, every
// logging path here does nothing.
TRichEditCtrl *TFwUpSvr::CreatLogCtrl(ILogView *ARichEdit) {
    FLogCtrl.reset();
    FLogCtrl = std::make_unique<TRichEditCtrl>(ARichEdit, QString());
    FLogCtrl->HeadFilter = TsetHeadType{htLineType, htWhois, htTime};
    FLogCtrl->MsgFontSize = 12;
    return FLogCtrl.get();
}

void TFwUpSvr::LogWarn(const QString &AsText) {
    if (FLogCtrl)
        FLogCtrl->AddWarn(AsText);
}

// Any line type ordered at or after ltHint is shown as haUnknow, whatever AHat asks for. Only
// lower types, such as received and sent datagrams, keep their hexadecimal form.
void TFwUpSvr::DoLog(const QString &AsMsg, TeLineType ALineType, const QString &AsWhois,
                     THexAscType AHat) {
    if (!FLogCtrl)
        return;
    FLogCtrl->AddLine(AsMsg, ALineType, AsWhois, ALineType >= ltHint ? haUnknow : AHat);
}

// ---- Observers ----------------------------------------------------------------------------

void TFwUpSvr::RegisterObserver(IObserver_FwUp *AIObserver) {
    // Null pointers and duplicates are ignored, so each observer is called at most once per
    // notification.
    if (AIObserver && !FObservers.contains(AIObserver))
        FObservers.append(AIObserver);
}

// Removing the last observer stops the server, which closes every socket. This also happens when
// the observer was never registered but the list is already empty.
void TFwUpSvr::UnregisterObserver(IObserver_FwUp *AIObserver) {
    FObservers.removeAll(AIObserver);
    // The upgrade that granted a transfer is gone (its window closed): the file must not go on
    // to the module.
    CancelTransfers(AIObserver, QStringLiteral("the upgrade was closed"));
    if (FObservers.isEmpty())
        StopServer();
}

// Checks every registered observer, enabled or not, by exact text comparison.
bool TFwUpSvr::ObserverDevIpExists(const QString &AsIp) const {
    for (const IObserver_FwUp *o : FObservers)
        if (o->GetDevIp() == AsIp)
            return true;
    return false;
}

// A copy, so callers can walk it while FObservers changes underneath.
QList<IObserver_FwUp *> TFwUpSvr::EnabledObservers() const {
    QList<IObserver_FwUp *> r;
    for (IObserver_FwUp *o : FObservers)
        if (o->GetbEnable())
            r << o;
    return r;
}

// The snapshot is taken once, so an observer registered during the loop is not called in this
// round.
void TFwUpSvr::ForEachEnabled(const std::function<void(IObserver_FwUp *)> &ACall) {
    // A handler may unregister observers (its own or others'): each is asked only while it is
    // still registered and enabled.
    for (IObserver_FwUp *o : EnabledObservers())
        if (FObservers.contains(o) && o->GetbEnable())
            ACall(o);
}

// Every enabled observer sees each packet; none can keep it from the others.
void TFwUpSvr::NotifyBootpPkt(const TBootpPacket &ABootpPkt, const TBinding &ABinding) {
    ForEachEnabled([&](IObserver_FwUp *o) { o->HandleBootpPkt(ABootpPkt, ABinding); });
}

// Which observer granted the file is dropped here; only HandleReadRequest keeps it as the
// transfer's owner.
void TFwUpSvr::NotifyReadFile(const TPeerInfo &PeerInfo, bool &GrantAccess, QIODevice *&AStream) {
    AskForFile(PeerInfo, GrantAccess, AStream);
}

void TFwUpSvr::NotifyTftpTransferComplete(bool Success, const TPeerInfo &PeerInfo) {
    ForEachEnabled([&](IObserver_FwUp *o) { o->HandleTftpTransferComplete(Success, PeerInfo); });
}

// ---- Listeners -----------------------------------------------------------------------------

bool TFwUpSvr::IsIpChanged() {
    // Fixed addresses, when set, replace the computer's own. The first call always counts as a
    // change because FbIpListRead is still false. On a change, ClearBindings closes everything,
    // then one unbound port-9 socket and one interface index are added per address. Index i then
    // names the same binding in FIpLst, FSockets9 and FIfIndex.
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

// The 67 and 69 sockets are only closed through StopServer and are kept for rebinding; the port-9
// sockets are deleted through the event loop.
void TFwUpSvr::ClearBindings() {
    StopServer();
    for (QUdpSocket *s : FSockets9)
        s->deleteLater();
    FSockets9.clear();
    FIfIndex.clear();
}

// For port 9 the owner search is limited to the addresses about to be bound. Ports 67 and 69 pass
// an empty list, which stands for any address. A pid of zero or below counts as no other owner.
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

// A socket that is already bound is left as it is, so a repeated StartServer binds only what is
// still closed. DontShareAddress asks for the port exclusively.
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
    // When the new list is not empty, ClearBindings has already closed every socket, so an
    // occupied port leaves the server wholly inactive. An unchanged list skips the check and only
    // rebinds.
    if (IsIpChanged())
        for (quint16 port : {FPorts.iUpMode, FPorts.iBootpServer, FPorts.iTftp})
            if (!IsPortFree(port))
                return false;
    // An empty address list leaves the old port-9 bindings in place, unused.
    for (int i = 0; i < int(FSockets9.size()) && i < FIpLst.size(); ++i)
        if (!Bind(FSockets9[size_t(i)], FIpLst.at(i), FPorts.iUpMode))
            return false;
    // The wildcard address lets one socket per port hear broadcasts and requests on every
    // interface.
    const QString any = QStringLiteral("0.0.0.0");
    return Bind(FSocket67, any, FPorts.iBootpServer) && Bind(FSocket69, any, FPorts.iTftp);
}

// Transfers are cancelled before the sockets close, so each peer gets its TFTP error from a live
// link. The sockets are closed, not deleted, so StartServer can bind them again.
void TFwUpSvr::StopServer() {
    CancelTransfers(nullptr, QStringLiteral("the upgrade server stops"));
    for (QUdpSocket *s : FSockets9)
        s->close();
    FSocket67->close();
    FSocket69->close();
}

// With no addresses, FSockets9 is empty and only ports 67 and 69 decide.
bool TFwUpSvr::GetbServerActive() const {
    for (const QUdpSocket *s : FSockets9)
        if (s->state() != QAbstractSocket::BoundState)
            return false;
    return FSocket67->state() == QAbstractSocket::BoundState &&
           FSocket69->state() == QAbstractSocket::BoundState;
}

// Index 0 stands for an unknown interface and never matches. When two addresses share an
// interface, the first binding wins: with FIfIndex {3, 3, 5}, interface 3 gives 0.
int TFwUpSvr::BindingOfInterface(int AiIfIndex) const {
    for (int i = 0; i < int(FIfIndex.size()) && i < FIpLst.size(); ++i)
        if (AiIfIndex > 0 && FIfIndex[size_t(i)] == AiIfIndex)
            return i;
    return -1;
}

// ---- Sending -------------------------------------------------------------------------------

void TFwUpSvr::TurnToUpMode(const QString &AsMac, const QString &AsDevIp, int AiBindingIndex) {
    // Text that is not a MAC sends nothing. An out-of-range binding index sends the command from
    // every port-9 binding.
    if (!IsMacText(AsMac))
        return;
    SendBufTo(flUpMode, AsDevIp, FPorts.iModuleUpMode, UpModeCommand(HexToBytes(AsMac)),
              AiBindingIndex);
}

// A negative length gives an empty datagram. An out-of-range index broadcasts out of each
// binding's interface in turn.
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

// Always sent from the port-67 socket, so the reply's source port is the BOOTP server port.
// setSender picks the binding's address as the source, and the interface index picks the link it
// leaves on.
void TFwUpSvr::BindingBroadcast(int ABinding, quint16 APort, const QByteArray &ABuffer) {
    if (ABinding < 0 || ABinding >= FIpLst.size() || ABinding >= int(FIfIndex.size()) ||
        FSocket67->state() != QAbstractSocket::BoundState)
        return;
    // Out of the binding's own interface, whatever the routes say about 255.255.255.255.
    QNetworkDatagram dg(ABuffer, QHostAddress::Broadcast, APort);
    dg.setSender(QHostAddress(FIpLst.at(ABinding)));
    dg.setInterfaceIndex(uint(FIfIndex[size_t(ABinding)]));
    FSocket67->writeDatagram(dg);
    DoLog(HexForLog(ABuffer), ltTx,
          LinkText(FIpLst.at(ABinding), FSocket67->localPort(), QStringLiteral("->"),
                   QStringLiteral("255.255.255.255"), APort),
          haHex);
}

// Only flUpMode needs a per-binding socket; flBootp and flTftp use the one wildcard socket with
// the binding's address as sender. Any value other than flUpMode and flBootp selects the port-69
// socket.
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
    DoLog(HexForLog(ABuffer), ltTx,
          LinkText(FIpLst.at(ABinding), s->localPort(), QStringLiteral("->"), AIP, APort), haHex);
}

// ---- Receiving -----------------------------------------------------------------------------

void TFwUpSvr::LogReceived(const QString &AsLocal, quint16 APort,
                           const QNetworkDatagram &ADatagram) {
    DoLog(HexForLog(ADatagram.data()), ltRxOk,
          QStringLiteral("[BOOTP] ") + LinkText(AsLocal, APort, QStringLiteral("<-"),
                                                Ip4Text(ADatagram.senderAddress()),
                                                quint16(ADatagram.senderPort())),
          haHex);
}

// Drains every pending datagram in one signal. Each datagram is logged, including those that
// IsBootpRequestAcceptable then rejects.
void TFwUpSvr::ReadBootp() {
    while (FSocket67->hasPendingDatagrams()) {
        const QNetworkDatagram dg = FSocket67->receiveDatagram();
        if (!dg.isValid())
            continue;
        // The wildcard socket sees every interface; the arrival interface names the binding.
        TBinding b;
        // On an unknown interface the index is -1 and the address is 0.0.0.0. An observer passing
        // that -1 to RespondBootp or TurnToUpMode reaches every binding.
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

// The log shows the request's own destination, which may be a broadcast address. Datagrams that
// fail to parse are dropped after being logged.
void TFwUpSvr::ReadTftp() {
    while (FSocket69->hasPendingDatagrams()) {
        const QNetworkDatagram dg = FSocket69->receiveDatagram();
        if (!dg.isValid())
            continue;
        LogReceived(Ip4Text(dg.destinationAddress()), FSocket69->localPort(), dg);
        TrTftpRequest req;
        if (!ParseTftpRequest(dg.data(), req))
            continue;
        // makeReply answers the sender from this same socket, so the error reaches the peer's
        // port.
        if (req.Opcode == toWrq) {
            // Files are only ever sent, never received.
            FSocket69->writeDatagram(dg.makeReply(TftpErrorBytes(
                teAccessViolation, QStringLiteral("Only read requests are served"))));
            continue;
        }
        HandleReadRequest(req, dg);
    }
}

void TFwUpSvr::LogTftp(const TPeerInfo &APeer, const QString &AsText, TeLineType ALineType) {
    DoLog(QStringLiteral("%1:%2 %3").arg(APeer.PeerIP).arg(APeer.PeerPort).arg(AsText), ALineType,
          QStringLiteral("TFTP"), haUnknow);
}

// The map is ordered by address, then port, so the sort by serial restores request order. For
// example, port 3000 with serial 7 and port 2000 with serial 9 give [3000, 2000].
std::vector<TrTftpPeer> TFwUpSvr::TransfersOf(quint32 AAddr) const {
    std::vector<TrTftpPeer> r;
    for (const auto &[key, t] : FTransfers)
        if (key.iAddr == AAddr)
            r.push_back(key);
    std::sort(r.begin(), r.end(), [this](const TrTftpPeer &A, const TrTftpPeer &B) {
        return FTransfers.at(A).iSerial < FTransfers.at(B).iSerial;
    });
    return r;
}

// Every enabled observer is asked, even after a grant. The result is the observer that last turned
// AGrant from false to true, which stays set even if a later one turns AGrant back to false.
IObserver_FwUp *TFwUpSvr::AskForFile(const TPeerInfo &APeer, bool &AGrant, QIODevice *&AStream) {
    IObserver_FwUp *granter = nullptr;
    ForEachEnabled([&](IObserver_FwUp *o) {
        const bool before = AGrant;
        o->HandleReadFile(APeer, AGrant, AStream);
        if (!before && AGrant)
            granter = o;
    });
    return granter;
}

// The error always goes to the peer; the log gets a line only when the refusal carries a reason.
void TFwUpSvr::RefuseRequest(const QNetworkDatagram &ADatagram, const TPeerInfo &APeer,
                             const TrReadRefusal &ARefusal) {
    FSocket69->writeDatagram(
        ADatagram.makeReply(TftpErrorBytes(ARefusal.iCode, ARefusal.sMessage)));
    if (!ARefusal.sReason.isEmpty())
        LogTftp(APeer, QStringLiteral("refused: %1").arg(ARefusal.sReason), ltWarn);
}

QHostAddress TFwUpSvr::TransferSource(const QNetworkDatagram &ADatagram) {
    const QHostAddress dest(ADatagram.destinationAddress().toIPv4Address());
    if (QNetworkInterface::allAddresses().contains(dest))
        return dest;
    // A broadcast (limited or directed): a socket bound to it would never hear the peer's
    // acknowledgements. The server's own address on the arrival link answers, preferably the
    // one on the peer's subnet.
    const QHostAddress peer(ADatagram.senderAddress().toIPv4Address());
    QHostAddress first;
    const QNetworkInterface nif =
        QNetworkInterface::interfaceFromIndex(int(ADatagram.interfaceIndex()));
    for (const QNetworkAddressEntry &e : nif.addressEntries()) {
        if (e.ip().protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        if (peer.isInSubnet(e.ip(), e.prefixLength()))
            return e.ip();
        if (first.isNull())
            first = e.ip();
    }
    return first.isNull() ? QHostAddress(QHostAddress::AnyIPv4) : first;
}

// The order of the checks matters: duplicate key, capacity, grant, replacement, then opening the
// link. An older transfer is cancelled only after the new one is granted, so a refused request
// never stops a running one.
void TFwUpSvr::HandleReadRequest(const TrTftpRequest &AReq, const QNetworkDatagram &ADatagram) {
    TPeerInfo peer;
    peer.PeerIP = Ip4Text(ADatagram.senderAddress());
    peer.PeerPort = ADatagram.senderPort();
    const TrTftpPeer key{ADatagram.senderAddress().toIPv4Address(), quint16(peer.PeerPort)};
    // A repeated request of a transfer that is already running (its answer was slow or lost)
    // is that transfer's business.
    if (FTransfers.contains(key))
        return;
    LogTftp(peer, QStringLiteral("%1 %2").arg(GetResText(QStringLiteral("resRequestFile")),
                                              PrintableText(BoundedText(AReq.sFileName))));
    // The peer's oldest transfers that a granted request would replace do not count.
    const std::vector<TrTftpPeer> ofPeer = TransfersOf(key.iAddr);
    // The limit is read as at least 1. With the default 1 and one running transfer, replaced = 1 -
    // 1 + 1 = 1. A lowered limit of 2 with 3 running gives 3 - 2 + 1 = 2.
    const size_t replaced = ofPeer.size() >= size_t(qMax(1, FLimits.iMaxPerPeer))
                                ? ofPeer.size() - size_t(qMax(1, FLimits.iMaxPerPeer)) + 1
                                : 0;
    // A limit of zero or below refuses every request. With 128 of 128 running, a request from a
    // peer that already has one gives 128 - 1 = 127 and is accepted.
    if (FTransfers.size() - replaced >= size_t(qMax(0, FLimits.iMaxTransfers))) {
        RefuseRequest(ADatagram, peer,
                      {teNotDefined, QStringLiteral("Too many transfers, try again later"),
                       QStringLiteral("%1 transfers are running").arg(FTransfers.size())});
        return;
    }
    bool grant = false;
    QIODevice *stream = nullptr;
    IObserver_FwUp *owner = AskForFile(peer, grant, stream);
    // A grant without a stream, or a stream without a grant, are both refused, and any stream
    // handed back is deleted here.
    if (!grant || !stream) {
        delete stream;
        // The first enabled observer whose ReadRefusal returns true supplies the error. Otherwise
        // this default goes out with an empty reason and nothing is logged.
        TrReadRefusal refusal{teAccessViolation, QStringLiteral("Access violation"), QString()};
        for (IObserver_FwUp *o : EnabledObservers())
            if (o->ReadRefusal(peer, refusal))
                break;
        RefuseRequest(ADatagram, peer, refusal);
        return;
    }
    // ofPeer is oldest first, so the first entries up to the replaced count are the oldest
    // transfers.
    for (size_t i = 0; i < replaced; ++i)
        CancelTransfer(
            ofPeer[i],
            QStringLiteral("replaced by a newer request from port %1").arg(peer.PeerPort));
    // On an open failure the link is deleted at once and observers hear of a failed transfer that
    // was never registered.
    auto *link = new TTftpServeLink(QHostAddress(key.iAddr), key.iPort, stream, FTiming, this);
    QString err;
    if (!link->Open(TransferSource(ADatagram), err)) {
        LogTftp(peer, err);
        delete link;
        NotifyTftpTransferComplete(false, peer);
        return;
    }
    // The serial is incremented first, so the first transfer gets 1. The finished handler captures
    // the key rather than an iterator because the map changes between calls.
    FTransfers[key] = TrTransfer{link, owner, ++FiTransferSerial};
    // Every connection uses this object as context, so CancelTransfer's disconnect(this) cuts them
    // all at once.
    connect(link, &TTftpLink::status, this,
            [this, peer](const QString &AsText) { LogTftp(peer, AsText); });
    connect(link, &TTftpServeLink::progress, this, [this, peer](qint64 ASent, qint64 ATotal) {
        ForEachEnabled([&](IObserver_FwUp *o) { o->HandleTftpProgress(peer, ASent, ATotal); });
    });
    connect(link, &TTftpLink::finished, this,
            [this, key](bool AbSuccess) { TransferFinished(key, AbSuccess); });
    // The block size follows the arrival interface's MTU, falling back to 1500 when Qt reports
    // none.
    TrTftpLimits limits;
    const int mtu = QNetworkInterface::interfaceFromIndex(int(ADatagram.interfaceIndex()))
                        .maximumTransmissionUnit();
    limits.iMaxBlkSize = TftpBlkSizeForMtu(mtu > 0 ? mtu : 1500);
    link->Start(AReq, limits);
}

// The entry is erased and the link disconnected before Cancel, so a finished signal from Cancel
// never reaches TransferFinished and observers are not told. Deletion is deferred to the event
// loop.
void TFwUpSvr::CancelTransfer(const TrTftpPeer &APeer, const QString &AsReason) {
    const auto it = FTransfers.find(APeer);
    if (it == FTransfers.end())
        return;
    TTftpServeLink *link = it->second.Link;
    FTransfers.erase(it);
    link->disconnect(this);
    link->Cancel(QStringLiteral("Transfer cancelled"));
    link->deleteLater();
    const TPeerInfo peer = PeerInfoOf(APeer);
    LogTftp(peer, QStringLiteral("transfer cancelled: %1").arg(AsReason), ltWarn);
}

// Keys are collected first because CancelTransfer erases map entries during the loop. A null
// observer selects every transfer.
void TFwUpSvr::CancelTransfers(const IObserver_FwUp *AObserver, const QString &AsReason) {
    std::vector<TrTftpPeer> keys;
    for (const auto &[key, t] : FTransfers)
        if (!AObserver || t.Owner == AObserver)
            keys.push_back(key);
    for (const TrTftpPeer &key : keys)
        CancelTransfer(key, AsReason);
}

// This is called from the link's own finished signal, so the link is deleted only later through
// the event loop. A key that is no longer in the map belongs to a transfer that was already
// cancelled, and the call is ignored.
void TFwUpSvr::TransferFinished(const TrTftpPeer &APeer, bool AbSuccess) {
    const auto it = FTransfers.find(APeer);
    if (it == FTransfers.end())
        return;
    it->second.Link->deleteLater();
    FTransfers.erase(it);
    const TPeerInfo peer = PeerInfoOf(APeer);
    LogTftp(peer,
            QStringLiteral("%1 %2").arg(GetResText(QStringLiteral("resFwUp")),
                                        GetResText(AbSuccess ? QStringLiteral("resSuccess")
                                                             : QStringLiteral("resFailure"))));
    NotifyTftpTransferComplete(AbSuccess, peer);
}
