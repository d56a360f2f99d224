#pragma once
// The sending side of one TFTP read transfer as a state machine without sockets: the read
// request, then each datagram from the peer and each timer expiry go in; datagrams to send and
// the next wake-up time come out. Times are microseconds of one monotonic clock.
//
// Retransmission follows the round trip it measures (smoothed RTT and variance as TCP does,
// samples from retransmitted blocks ignored), from a floor, doubled on each expiry up to a cap;
// after a few expiries that the peer left unanswered the pause is the cap. The cap lies above
// the usual clients' own timeouts: some ignore a repeated block after answering it once, and
// only their own timeout makes them acknowledge again, which needs a pause longer than that. A
// duplicate acknowledgement never causes a resend (the Sorcerer's Apprentice rule), it only undoes
// the backoff; an acknowledgement inside the window (the peer saw a gap) makes the transfer go back
// to the block after it. No progress for a bounded time abandons the transfer with an error to the
// peer. Block numbers roll over from 65535 to 0.

#include "uTftp.h"

#include <QBuffer>
#include <deque>
#include <memory>

class QIODevice;

struct TrTftpTiming {
    int iInitialRtoMs = 500; ///< before the first round trip is measured
    int iMinRtoMs = 50;
    /// Above the 5 s most clients wait; with a timeout option of the peer, twice its timeout.
    int iMaxRtoMs = 10000;
    /// No progress for this long abandons the transfer; with a timeout option of the peer, at
    /// least three of its timeouts.
    int iSilenceMs = 45000;
};

class TTftpSender {
public:
    explicit TTftpSender(const TrTftpTiming &ATiming = TrTftpTiming());

    /// Starts the transfer of a read request. ASource is read from its current position to its
    /// end, with seeks (not owned; it must outlive the transfer). The first step holds the
    /// option acknowledgement or the first data, or an error datagram and bDone.
    TrTftpStep Start(const TrTftpRequest &AReq, QIODevice *ASource, const TrTftpLimits &ALimits,
                     qint64 AiNowUs);
    /// A datagram from the peer (the caller has checked the transfer id).
    TrTftpStep OnDatagram(const QByteArray &AData, qint64 AiNowUs);
    /// The wake-up time asked for has come.
    TrTftpStep OnTimer(qint64 AiNowUs);

    const TrTftpSettings &Settings() const { return FSettings; }
    qint64 Size() const { return FiSize; }
    /// Bytes the peer has acknowledged.
    qint64 BytesAcked() const;
    bool Finished() const { return FbDone; }
    /// Data datagrams sent so far, first sends and resends.
    qint64 DataSent() const { return FiDataSent; }
    qint64 DataResent() const { return FiDataResent; }
    int RtoMs() const { return int(FiRtoUs / 1000); }

private:
    struct TrInFlight {
        qint64 iSentUs = 0;
        bool bResent = false;
    };

    void SendFrom(qint64 AiBlock, qint64 AiNowUs, TrTftpStep &AStep);
    QByteArray BlockBytes(qint64 AiBlock);
    void Sample(qint64 AiRttUs);
    TrTftpStep Finish(bool AbSuccess, const QString &AsStatus);
    qint64 MaxRtoUs() const;
    qint64 SilenceUs() const;
    /// The next wake-up: a retransmission, or the end of the patience when that comes first.
    qint64 WakeAt(qint64 AiNowUs) const;

    TrTftpTiming FTiming;
    TrTftpSettings FSettings;
    QIODevice *FSource = nullptr;
    std::unique_ptr<QBuffer> FConverted; ///< netascii form of the file
    qint64 FiStart = 0;                  ///< position of the first byte in FSource
    qint64 FiSize = 0;
    qint64 FiLastBlock = 1;
    qint64 FiBase = 1;    ///< oldest unacknowledged block; 0 is the option acknowledgement
    qint64 FiNext = 1;    ///< next block to send
    qint64 FiHighest = 0; ///< blocks below this have been sent before
    std::deque<TrInFlight> FInFlight; ///< blocks FiBase .. FiNext-1
    QByteArray FOack;
    qint64 FiSrttUs = -1;
    qint64 FiRttVarUs = 0;
    qint64 FiRtoUs = 0;     ///< the retransmission timeout, backed off
    qint64 FiBaseRtoUs = 0; ///< the same from the round trips alone
    int FiUnanswered = 0;   ///< expiries since the peer last sent anything
    qint64 FiLastProgressUs = 0;
    qint64 FiDataSent = 0;
    qint64 FiDataResent = 0;
    bool FbDone = false;
};
