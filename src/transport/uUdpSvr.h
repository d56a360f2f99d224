#pragma once
// The network side of the UDP transceiver: one UDP socket ("binding") per local IPv4 address,
// all on the search port and all served on the UI thread. It sends the device search and the
// commands, logs every datagram, and hands each received datagram with its binding to the
// read handler.

#include "uBinding.h"
#include "uLogCtrl.h"
#include <QByteArray>
#include <QNetworkDatagram>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include <QUdpSocket>

/// 7-bit ASCII, one byte per character; a character above 127 becomes '?'.
QByteArray StrToAsciiBytes(const QString &AsStr);
/// 7-bit ASCII, one character per byte; a byte above 127 reads as '?'.
QString AsciiBytesToStr(const QByteArray &ABytes);
/// True when AData holds a control byte other than tab, CR and LF (a binary frame, not text).
bool IsBinaryDatagram(const QByteArray &AData);

class TUdpSvr : public QObject {
    Q_OBJECT
public:
    using TUdpReadEvent = std::function<void(const QByteArray &AData, const TBinding &ABinding)>;

    explicit TUdpSvr(QObject *AOwner = nullptr);
    ~TUdpSvr() override;

    /// Replaces the log controller with a new one on ARichEdit (header gDefLogHeadFilter,
    /// message font 12) and returns it.
    TRichEditCtrl *CreatLogCtrl(ILogView *ARichEdit);
    TRichEditCtrl *LogCtrl() const { return FLogCtrl.get(); }

    /// Brings the bindings in line with the local IPv4 addresses on port AiPort and activates
    /// the endpoint. False when another process holds the port (warned in the log) or a socket
    /// cannot be bound; the endpoint is then inactive.
    bool F5Bindings(quint16 AiPort);
    /// Refreshes the bindings on AiBindPort (0: a port the system chooses) and sends AsKey to
    /// port AiPort of every address of the search target through every binding. Modules answer
    /// to the address and port a request came from. False when the bindings failed or the
    /// target is invalid (logged).
    bool SearchDev(const QString &AsKey, quint16 AiPort, quint16 AiBindPort);
    /// From the search port itself.
    bool SearchDev(const QString &AsKey, quint16 AiPort) {
        return SearchDev(AsKey, AiPort, AiPort);
    }
    void SendStrTo(const QString &AIP, quint16 APort, const QString &AsStr, int AiBindingIndex);
    /// Through binding AiBindingIndex, or through every binding when the index is out of range.
    void SendBufTo(const QString &AIP, quint16 APort, const QByteArray &ABuffer,
                   int AiBindingIndex);

    bool Active() const { return FbActive; }
    /// Why the last F5Bindings left the endpoint without a working binding (no local address,
    /// the port held by another process, a bind refused), one line; empty when it did not.
    const QString &BindProblem() const { return FsBindProblem; }
    /// The last F5Bindings failed because another process holds the port.
    bool PortHeld() const { return FbPortHeld; }
    /// Activation opens every binding's socket; false (and inactive) when one fails.
    bool SetActive(bool AbActive);

    int BindingCount() const { return int(FBindings.size()); }
    TBinding Binding(int AIndex) const;

    void SetOnRead(TUdpReadEvent AEvent) { OnUDPRead = std::move(AEvent); }
    /// Datagrams waiting to be handed on at most, and their bytes: more than a full socket
    /// buffer of small datagrams, and 8 MiB. They pile up only while a handler runs the event
    /// loop or a flood outpaces the handlers; beyond, datagrams are dropped with one warning.
    static constexpr size_t cInboxMax = 4096;
    static constexpr qint64 cInboxMaxBytes = 8 << 20;
    /// Datagrams, and bytes, taken from a socket per notification at most: about a full socket
    /// buffer of small datagrams, all of a search's answers from a thousand modules.
    static constexpr int cDrainMax = 1024;
    static constexpr qint64 cDrainMaxBytes = 4 << 20;
    /// Longest time one turn of the event loop hands datagrams on; the rest follow next turn.
    /// With the taking in before it and the painting after, a turn fits in a frame.
    static constexpr int cDeliverSliceMs = 4;
    /// Datagrams waiting to be handed on.
    size_t InboxCount() const { return FInbox.size(); }
    /// A smaller bound than cInboxMax (tests).
    void SetInboxMax(size_t AMax) { FiInboxMax = AMax; }

    /// When the datagram being handed to the read handler was taken from its socket.
    std::chrono::steady_clock::time_point LastReadAt() const { return FLastReadAt; }

    /// Where SearchDev sends the keyword (see ParseSearchTarget); empty means the limited
    /// broadcast. False with a reason when the text is not a valid target; the old target stays.
    bool SetSearchTarget(const QString &AsTarget, QString *AsError = nullptr);
    const QString &SearchTarget() const { return FsSearchTarget; }
    const QStringList &SearchAddresses() const { return FSearchAddrs; }

    /// Uses AList instead of the computer's addresses (tests, or an operator's choice of local
    /// address); an empty list returns to the computer's addresses.
    void SetLocalAddresses(const QStringList &AList) { FFixedAddrs = AList; }
    /// The addresses the next F5Bindings binds: the fixed list when set; else 127.0.0.1 when
    /// the search target lies wholly on loopback (the computer's other addresses could not
    /// reach it); else the computer's IPv4 addresses.
    QStringList LocalAddresses() const;
    /// Where the computer's IPv4 addresses come from: GetLocalIPv4List unless a test plays a
    /// computer whose addresses come and go. An empty function returns to GetLocalIPv4List.
    void SetSystemAddressSource(std::function<QStringList()> ASource) {
        FSystemAddrs = std::move(ASource);
    }

private:
    struct TInboxEntry {
        QPointer<QUdpSocket> Socket;
        QNetworkDatagram Dg;
        std::chrono::steady_clock::time_point At;
    };
    struct TSocketBinding {
        TBinding Data;
        QUdpSocket *Socket = nullptr; ///< child of the endpoint; deleted later, never in its slot
        quint16 ReqPort = 0;          ///< port asked for; 0 lets the system choose
    };

    void ClearBindings();
    void SendThrough(TSocketBinding &ABinding, const QString &AIP, quint16 APort,
                     const QByteArray &ABuffer);
    /// Takes in what waits on ASocket, then hands it on.
    void ReadPending(QUdpSocket *ASocket);
    /// Moves the datagrams waiting on ASocket into the inbox, stamped with the time, within the
    /// inbox's bounds.
    void Drain(QUdpSocket *ASocket);
    /// Hands the inbox to the read handler, oldest first, for at most cDeliverSliceMs a turn.
    void Deliver();
    /// One warning line naming the characters of AsStr that went out as "?".
    void WarnUnsendable(const QString &AsStr);
    void DoRead(const QByteArray &AData, const TBinding &ABinding);
    void LogData(const QString &AsText, const QByteArray &AData, TeLineType ALineType,
                 const QString &AsSource);
    void LogSocketError(QUdpSocket *ASocket);

    std::unique_ptr<TRichEditCtrl> FLogCtrl;
    std::vector<TSocketBinding> FBindings;
    bool FbActive = false;
    QString FsBindProblem;
    bool FbPortHeld = false;
    TUdpReadEvent OnUDPRead;
    std::chrono::steady_clock::time_point FLastReadAt{};
    std::deque<TInboxEntry> FInbox;
    qint64 FiInboxBytes = 0;
    size_t FiInboxMax = cInboxMax;
    bool FbInboxFull = false;
    bool FbDelivering = false;
    /// Hands the rest of the inbox on after a slice of a burst.
    QTimer FDeliverLater;
    QString FsSearchTarget;
    QStringList FSearchAddrs;
    QStringList FFixedAddrs;
    std::function<QStringList()> FSystemAddrs;
};
