#pragma once
// The upgrade server: the network side of a firmware upgrade. It sends the restart command
// from port 9, receives BOOTP requests on port 67 and answers them by broadcast out of the
// interface they came in on, and serves TFTP read requests on port 69, every transfer from the
// address the request was sent to (from its own address on that link when the request went to
// a broadcast address). It logs every datagram of ports 67 and 69 (a bounded part of it) and
// leaves every decision (which module, which file) to its registered observers. Each transfer is
// named by its peer's address and port; there is one per peer address at a time (a newer
// request from that address replaces the running one: the module started its download again)
// and at most TrTftpServeLimits::iMaxTransfers in all, the excess answered with a TFTP error.
// Everything runs on the thread that owns it (the UI thread), event-driven.

#include "uLogCtrl.h"
#include "uObservers.h"
#include "uTftpSend.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QNetworkDatagram;
class QUdpSocket;
class TTftpServeLink;

/// Ports of the server; other values let tests run unprivileged on loopback.
struct TrFwUpPorts {
    quint16 iUpMode = 9;       ///< local port of the restart command
    quint16 iModuleUpMode = 9; ///< the module's port for it
    quint16 iBootpServer = 67;
    quint16 iBootpClient = 68;
    quint16 iTftp = 69;
};

/// How many transfers the server runs at once.
struct TrTftpServeLimits {
    /// Transfers of one peer address: a newer request replaces the oldest beyond this.
    int iMaxPerPeer = 1;
    /// Transfers in all (each holds a socket and an open file); requests beyond are refused.
    int iMaxTransfers = 128;
};

/// A transfer's identity: its peer's IPv4 address and port.
struct TrTftpPeer {
    quint32 iAddr = 0;
    quint16 iPort = 0;
    auto operator<=>(const TrTftpPeer &) const = default;
};

/// The three listeners by their port, for SendBufTo.
enum TeFwUpListener { flUpMode, flBootp, flTftp };

class TFwUpSvr : public QObject, public ISubject_FwUp {
    Q_OBJECT
public:
    explicit TFwUpSvr(QObject *AOwner = nullptr);
    ~TFwUpSvr() override;

    void RegisterObserver(IObserver_FwUp *AIObserver) override;
    void UnregisterObserver(IObserver_FwUp *AIObserver) override;
    bool ObserverDevIpExists(const QString &AsIp) const override;
    void NotifyBootpPkt(const TBootpPacket &ABootpPkt, const TBinding &ABinding) override;
    void NotifyReadFile(const TPeerInfo &PeerInfo, bool &GrantAccess, QIODevice *&AStream) override;
    void NotifyTftpTransferComplete(bool Success, const TPeerInfo &PeerInfo) override;
    void TurnToUpMode(const QString &AsMac, const QString &AsDevIp, int AiBindingIndex) override;
    void RespondBootp(const char *APBuf, int AiLen, int AiBindingIndex) override;
    bool GetbServerActive() const override;
    void StopServer() override;
    /// Binds and activates the listeners (ports 9, 67, 69 in that order). When the local
    /// addresses changed since the last start, the ports are first checked for another owner.
    /// False on an occupied port or a bind error; both are logged.
    bool StartServer() override;
    /// The line the last StartServer logged when the system refused it a port below 1024 for
    /// want of privilege; empty when it bound them all or failed for another reason.
    const QString &BindRefusal() const { return FsBindRefusal; }
    TRichEditCtrl *CreatLogCtrl(ILogView *ARichEdit) override;
    void LogWarn(const QString &AsText) override;
    TRichEditCtrl *LogCtrl() const { return FLogCtrl.get(); }

    /// Broadcasts ABuffer to APort out of the interface of binding ABinding of port 67.
    void BindingBroadcast(int ABinding, quint16 APort, const QByteArray &ABuffer);
    /// Sends ABuffer to AIP:APort from binding ABinding of AServer.
    void BindingSendBufTo(TeFwUpListener AServer, int ABinding, const QString &AIP, quint16 APort,
                          const QByteArray &ABuffer);
    /// Through binding AiBindingIndex of AServer, or through each one when it is out of range.
    void SendBufTo(TeFwUpListener AServer, const QString &AIP, quint16 APort,
                   const QByteArray &ABuffer, int AiBindingIndex);
    void DoLog(const QString &AsMsg, TeLineType ALineType, const QString &AsWhois,
               THexAscType AHat);
    /// True when no other process holds UDP port AiPort (always true without a log).
    bool IsPortFree(quint16 AiPort);
    /// Re-reads the local addresses; when they changed, rebuilds the bindings and says so.
    bool IsIpChanged();

    /// The bound addresses, in binding order.
    const QStringList &IpList() const { return FIpLst; }
    int BindingIndexOf(const QString &AsIp) const override { return int(FIpLst.indexOf(AsIp)); }
    /// Uses AList instead of the computer's addresses (tests, a chosen address); empty: the
    /// computer's addresses again. Takes effect at the next start.
    void SetLocalAddresses(const QStringList &AList) { FFixedAddrs = AList; }
    void SetPorts(const TrFwUpPorts &APorts) { FPorts = APorts; }
    const TrFwUpPorts &Ports() const { return FPorts; }
    void SetTftpTiming(const TrTftpTiming &ATiming) { FTiming = ATiming; }
    void SetTftpLimits(const TrTftpServeLimits &ALimits) { FLimits = ALimits; }
    const TrTftpServeLimits &TftpLimits() const { return FLimits; }
    /// Transfers running now.
    int TransferCount() const { return int(FTransfers.size()); }
    /// Stops the transfers AObserver granted (all of them when it is none): each peer gets a
    /// TFTP error and no end is reported.
    void CancelTransfers(const IObserver_FwUp *AObserver, const QString &AsReason);

private:
    bool Bind(QUdpSocket *ASocket, const QString &AsIp, quint16 APort);
    void ClearBindings();
    void ReadBootp();
    void ReadTftp();
    void LogReceived(const QString &AsLocal, quint16 APort, const QNetworkDatagram &ADatagram);
    void HandleReadRequest(const TrTftpRequest &AReq, const QNetworkDatagram &ADatagram);
    /// Asks the enabled observers for a peer's file; the one that granted it (none: refused).
    IObserver_FwUp *AskForFile(const TPeerInfo &APeer, bool &AGrant, QIODevice *&AStream);
    /// Answers a request that gets no transfer with a TFTP error and logs why.
    void RefuseRequest(const QNetworkDatagram &ADatagram, const TPeerInfo &APeer,
                       const TrReadRefusal &ARefusal);
    /// The transfers of one peer address, oldest first.
    std::vector<TrTftpPeer> TransfersOf(quint32 AAddr) const;
    /// Ends a running transfer without reporting its end: the peer gets error 0.
    void CancelTransfer(const TrTftpPeer &APeer, const QString &AsReason);
    /// The local address a transfer answers from: the request's destination, or for a
    /// broadcast the server's own address on the link it came in on.
    static QHostAddress TransferSource(const QNetworkDatagram &ADatagram);
    void TransferFinished(const TrTftpPeer &APeer, bool AbSuccess);
    void LogTftp(const TPeerInfo &APeer, const QString &AsText, TeLineType ALineType = ltHint);
    int BindingOfInterface(int AiIfIndex) const;
    QList<IObserver_FwUp *> EnabledObservers() const;
    void ForEachEnabled(const std::function<void(IObserver_FwUp *)> &ACall);

    std::unique_ptr<TRichEditCtrl> FLogCtrl;
    QString FsBindRefusal;
    QStringList FIpLst;
    bool FbIpListRead = false;
    QStringList FFixedAddrs;
    std::vector<int> FIfIndex;           ///< interface index of each binding
    std::vector<QUdpSocket *> FSockets9; ///< one per binding
    QUdpSocket *FSocket67 = nullptr;     ///< wildcard: broadcasts reach only such a socket
    QUdpSocket *FSocket69 = nullptr;     ///< wildcard: the request says which address it used
    QList<IObserver_FwUp *> FObservers;
    TrFwUpPorts FPorts;
    TrTftpTiming FTiming;
    TrTftpServeLimits FLimits;
    struct TrTransfer {
        TTftpServeLink *Link = nullptr;
        IObserver_FwUp *Owner = nullptr; ///< the observer that granted it
        quint64 iSerial = 0;             ///< order of the requests
    };
    std::map<TrTftpPeer, TrTransfer> FTransfers;
    quint64 FiTransferSerial = 0;
};
