#pragma once
// The sending side of one TFTP read transfer as a state machine without sockets: the read
// request, then each datagram from the peer and each timer expiry go in; datagrams to send and
// the next wake-up time come out. Times are microseconds of one monotonic clock.
//
// Retransmission follows the round trip it measures (smoothed RTT and variance as TCP does,
// samples from retransmitted blocks ignored, bounded, doubled on each expiry), so a lost
// datagram costs a few round trips rather than a fixed second. A duplicate acknowledgement
// never causes a resend; an acknowledgement inside the window (the peer saw a gap) makes the
// transfer go back to the block after it. Block numbers roll over from 65535 to 0.

#include "uTftp.h"

#include <QBuffer>
#include <deque>
#include <memory>

class QIODevice;

struct TrTftpTiming {
    int iInitialRtoMs = 500; ///< before the first round trip is measured
    int iMinRtoMs = 50;
    int iMaxRtoMs = 2000;   ///< also never above the timeout the peer asked for
    int iSilenceMs = 15000; ///< no progress for this long abandons the transfer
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
    qint64 FiRtoUs = 0;
    qint64 FiLastProgressUs = 0;
    qint64 FiDataSent = 0;
    qint64 FiDataResent = 0;
    bool FbDone = false;
};
