#pragma once
// The upgrade server and the upgrade procedures that use it meet through these two interfaces:
// the server passes every accepted request to the registered procedures, each procedure decides
// whether the request is its module's.

#include "bootp.h"
#include "uBinding.h"

#include <QString>

class QIODevice;
class ILogView;
class TRichEditCtrl;

/// The peer of a TFTP transfer: its address and port name the transfer.
struct TPeerInfo {
    QString PeerIP;
    qint32 PeerPort = 0;
};

/// Why a read request of an observer's own module was refused: the TFTP error to answer and a
/// reason for the log.
struct TrReadRefusal {
    quint16 iCode = 2; ///< a TeTftpErrorCode (2: access violation)
    QString sMessage;  ///< the error datagram's text
    QString sReason;   ///< why, for the log
};

class IObserver_FwUp {
public:
    virtual ~IObserver_FwUp() = default;
    /// An accepted BOOTP request; ABinding says where it arrived (Index: binding position,
    /// PeerIP/PeerPort: its sender).
    virtual void HandleBootpPkt(const TBootpPacket &ABootpPkt, const TBinding &ABinding) = 0;
    virtual void HandleTftpTransferComplete(bool Success, const TPeerInfo &PeerInfo) = 0;
    /// A TFTP read request. An observer that serves it sets GrantAccess and hands over AStream
    /// positioned at the first byte to send; the server deletes the stream after the transfer.
    virtual void HandleReadFile(const TPeerInfo &PeerInfo, bool &GrantAccess,
                                QIODevice *&AStream) = 0;
    /// After HandleReadFile left a request of this observer's module refused for a reason of
    /// its own (the file cannot be read): that reason; false when the request was not its
    /// module's or it has none.
    virtual bool ReadRefusal(const TPeerInfo &PeerInfo, TrReadRefusal &ARefusal) const {
        Q_UNUSED(PeerInfo);
        Q_UNUSED(ARefusal);
        return false;
    }
    /// Never called by the server.
    virtual void HandleTftpUdpRead(const QByteArray &AData, const TBinding &ABinding) {
        Q_UNUSED(AData);
        Q_UNUSED(ABinding);
    }
    virtual void ParamInit(const QString &AsFileName, const QString &AsMac, const QString &AsDevIp,
                           const QString &AsSvrIp, int AiBindingIndex) = 0;
    virtual bool StartUp(const QString &AsFileName, const QString &AsMac, const QString &AsDevIp,
                         const QString &AsSvrIp, int AiBindingIndex) = 0;
    virtual QString GetDevIp() const = 0;
    virtual bool GetbEnable() const = 0;
    virtual void SetbEnable(bool AbEnable) = 0;
    /// Bytes of the file the peer has acknowledged so far, of ATotal.
    virtual void HandleTftpProgress(const TPeerInfo &PeerInfo, qint64 ASent, qint64 ATotal) {
        Q_UNUSED(PeerInfo);
        Q_UNUSED(ASent);
        Q_UNUSED(ATotal);
    }
};

class ISubject_FwUp {
public:
    virtual ~ISubject_FwUp() = default;
    /// Adds the observer unless it is registered already.
    virtual void RegisterObserver(IObserver_FwUp *AIObserver) = 0;
    /// Removes it and stops the transfers it granted; the server stops (every transfer with
    /// it) when no observer is left.
    virtual void UnregisterObserver(IObserver_FwUp *AIObserver) = 0;
    virtual bool ObserverDevIpExists(const QString &AsIp) const = 0;
    virtual void NotifyBootpPkt(const TBootpPacket &ABootpPkt, const TBinding &ABinding) = 0;
    virtual void NotifyReadFile(const TPeerInfo &PeerInfo, bool &GrantAccess,
                                QIODevice *&AStream) = 0;
    virtual void NotifyTftpTransferComplete(bool Success, const TPeerInfo &PeerInfo) = 0;
    /// Sends the restart command to AsDevIp through binding AiBindingIndex (-1: every one).
    virtual void TurnToUpMode(const QString &AsMac, const QString &AsDevIp, int AiBindingIndex) = 0;
    /// Broadcasts a BOOTP reply through binding AiBindingIndex (-1: every one).
    virtual void RespondBootp(const char *APBuf, int AiLen, int AiBindingIndex) = 0;
    virtual bool GetbServerActive() const = 0;
    /// Position of a local address among the bindings, -1 when it is none of them.
    virtual int BindingIndexOf(const QString &AsIp) const = 0;
    virtual void StopServer() = 0;
    virtual bool StartServer() = 0;
    virtual TRichEditCtrl *CreatLogCtrl(ILogView *ARichEdit) = 0;
    /// A warning line in the server's log (an upgrade refused, and why).
    virtual void LogWarn(const QString &AsText) { Q_UNUSED(AsText); }
};
