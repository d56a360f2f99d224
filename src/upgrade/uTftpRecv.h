#pragma once
// The receiving side of one TFTP read transfer as a state machine without sockets, as a boot
// loader runs it: the read request with the options it asks for, then each datagram from the
// server and each timer expiry go in; datagrams to send and the next wake-up come out. It can
// misbehave on purpose (acknowledge twice, stop acknowledging for a while) so servers can be
// tested against such peers.

#include "uTftp.h"

struct TrTftpFetch {
    QString sFileName = QStringLiteral("firmware.bin");
    QString sMode = QStringLiteral("octet");
    TTftpOptions Options;      ///< asked for in the request
    int iTimeoutMs = 1000;     ///< resend the request or the last acknowledgement after this
    int iRetries = 8;          ///< resends in a row before giving up
    bool bAckTwice = false;    ///< every acknowledgement goes out twice
    qint64 iStallAtBlock = -1; ///< from this block on, ignore everything ...
    int iStallMs = 0;          ///< ... for this long
    qint64 iMaxBytes = Q_INT64_C(1) << 32; ///< more than this fails the transfer
};

class TTftpReceiver {
public:
    explicit TTftpReceiver(const TrTftpFetch &AFetch);

    /// The read request.
    TrTftpStep Start(qint64 AiNowUs);
    /// A datagram from the server (the caller keeps to the server's transfer id).
    TrTftpStep OnDatagram(const QByteArray &AData, qint64 AiNowUs);
    TrTftpStep OnTimer(qint64 AiNowUs);

    const QByteArray &Data() const { return FData; }
    bool Finished() const { return FbDone; }
    int BlkSize() const { return FiBlkSize; }
    int WindowSize() const { return FiWindow; }
    /// The tsize the server announced, -1 when none.
    qint64 AnnouncedSize() const { return FiTsize; }
    const TTftpOptions &Accepted() const { return FAccepted; }
    qint64 DataReceived() const { return FiDataReceived; }

private:
    TrTftpStep Ack(quint16 ABlock, qint64 AiNowUs);
    /// The last datagram again, and the next wake-up.
    TrTftpStep SendLast(qint64 AiNowUs) const;
    TrTftpStep Fail(const QString &AsStatus);

    TrTftpFetch FFetch;
    QByteArray FData;
    TTftpOptions FAccepted;
    qint64 FiExpected = 1; ///< next block wanted
    int FiSinceAck = 0;    ///< in-order blocks since the last acknowledgement
    int FiBlkSize = 512;
    int FiWindow = 1;
    qint64 FiTsize = -1;
    bool FbStarted = false; ///< the server has answered
    bool FbGapAcked = false;
    bool FbDone = false;
    QByteArray FLastSent;
    int FiResends = 0;
    qint64 FiStallUntilUs = -1;
    qint64 FiDataReceived = 0;
};
