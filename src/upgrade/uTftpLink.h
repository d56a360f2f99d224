#pragma once
// One TFTP transfer on its own UDP socket: feeds the transfer's state machine with the
// datagrams of its peer and with its timer, sends what the machine asks for, and answers
// datagrams from any other address or port with error 5 without disturbing the transfer.
//
// The socket is a plain non-blocking one behind a QSocketNotifier: a lock-step transfer waits a
// round trip for every block, so each system call on that path counts. A wake-up reads every
// waiting datagram with one call, a window goes out with one call, and the retransmission timer
// is only re-armed when it must fire earlier than it would.

#include "uTftpRecv.h"
#include "uTftpSend.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <memory>

class QSocketNotifier;

class TTftpLink : public QObject {
    Q_OBJECT
public:
    /// AiMaxDatagram: the longest datagram read whole (longer ones are cut).
    explicit TTftpLink(QObject *AParent = nullptr, int AiMaxDatagram = 65536);
    ~TTftpLink() override;
    /// Binds a new port on ALocal (IPv4). False with the reason in AsError.
    bool Open(const QHostAddress &ALocal, QString &AsError);
    quint16 LocalPort() const { return FiLocalPort; }
    QHostAddress PeerAddress() const { return FPeer; }
    quint16 PeerPort() const { return FiPeerPort; }
    bool Done() const { return FbDone; }
    /// Ends the transfer at once: the peer gets error 0 with AsMessage, nothing more is sent
    /// and finished is not emitted (the one who cancels knows).
    void Cancel(const QString &AsMessage);

signals:
    /// Once, when the transfer is over.
    void finished(bool AbSuccess, const QString &AsStatus);
    /// A line worth logging.
    void status(const QString &AsText);

protected:
    /// APort 0: the peer's port is taken from its first answer (a client's server port).
    void SetPeer(const QHostAddress &APeer, quint16 APort);
    virtual TrTftpStep Datagram(const QByteArray &AData, qint64 AiNowUs) = 0;
    virtual TrTftpStep Timer(qint64 AiNowUs) = 0;
    /// After a step's datagrams have left, before its end is told: work that need not delay
    /// them.
    virtual void Sent() {}
    void Apply(const TrTftpStep &AStep);
    qint64 NowUs() const { return FClock.nsecsElapsed() / 1000; }
    /// Sends to the peer, or to APort of the peer's address when given.
    void SendToPeer(const QByteArray &AData, quint16 APort = 0);

private:
    void ReadPending();
    void OnTimeout();
    void SendTo(const QList<QByteArray> &AData, quint32 AAddr, quint16 APort);

    int FiFd = -1;
    quint16 FiLocalPort = 0;
    int FiMaxDatagram;
    QByteArray FRecvBuf; ///< room for a batch of datagrams
    QSocketNotifier *FNotifier = nullptr;
    QTimer FTimer;
    qint64 FiWakeAtUs = -1;  ///< when the machine wants its timer call
    qint64 FiTimerAtUs = -1; ///< when FTimer fires, -1 when it is stopped
    QElapsedTimer FClock;
    QHostAddress FPeer;
    quint16 FiPeerPort = 0;
    bool FbDone = false;
    bool FbCancelled = false;
};

/// The server's side: sends a file to the peer of a read request.
class TTftpServeLink : public TTftpLink {
    Q_OBJECT
public:
    /// Takes ownership of ASource (positioned at the first byte to send).
    TTftpServeLink(const QHostAddress &APeer, quint16 APeerPort, QIODevice *ASource,
                   const TrTftpTiming &ATiming, QObject *AParent = nullptr);
    ~TTftpServeLink() override;
    /// Sends the first datagram of the answer to ARequest.
    void Start(const TrTftpRequest &AReq, const TrTftpLimits &ALimits);
    const TTftpSender &Sender() const { return FSender; }

signals:
    /// Bytes the peer has acknowledged, of the whole size; at most about every percent.
    void progress(qint64 AiSent, qint64 AiTotal);

protected:
    TrTftpStep Datagram(const QByteArray &AData, qint64 AiNowUs) override;
    TrTftpStep Timer(qint64 AiNowUs) override;
    void Sent() override;

private:
    void Progress();

    std::unique_ptr<QIODevice> FSource;
    TTftpSender FSender;
    int FiLastPercent = -1;
    bool FbFromPeer = false; ///< the step being applied answers a datagram of the peer
};

/// The client's side: fetches a file from a server's port 69 (or another port).
class TTftpClient : public TTftpLink {
    Q_OBJECT
public:
    TTftpClient(const QHostAddress &AServer, quint16 AServerPort, const TrTftpFetch &AFetch,
                QObject *AParent = nullptr);
    void Start();
    const TTftpReceiver &Receiver() const { return FReceiver; }

protected:
    TrTftpStep Datagram(const QByteArray &AData, qint64 AiNowUs) override;
    TrTftpStep Timer(qint64 AiNowUs) override;

private:
    quint16 FiServerPort;
    TTftpReceiver FReceiver;
};
