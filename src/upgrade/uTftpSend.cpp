#include "uTftpSend.h"

#include <QIODevice>

namespace {

/// Expiries in a row without a word from the peer before the pause jumps to the cap.
constexpr int cUnansweredBeforeCap = 4;

} // namespace

TTftpSender::TTftpSender(const TrTftpTiming &ATiming) : FTiming(ATiming) {
    FiRtoUs = qint64(FTiming.iInitialRtoMs) * 1000;
    FiBaseRtoUs = FiRtoUs;
}

qint64 TTftpSender::BytesAcked() const {
    if (FiBase <= 1)
        return 0;
    return qMin(FiSize, (FiBase - 1) * FSettings.iBlkSize);
}

qint64 TTftpSender::MaxRtoUs() const {
    // A peer that ignores repeats waits its own timeout before it acknowledges again: the
    // pauses must be able to grow past it, or it never does. A peer that named its timeout
    // gets twice that; the others a cap above the timeouts clients commonly use.
    const qint64 m = FSettings.iTimeoutSec > 0 ? 2 * qint64(FSettings.iTimeoutSec) * 1000000
                                               : qint64(FTiming.iMaxRtoMs) * 1000;
    return qMax(m, qint64(FTiming.iMinRtoMs) * 1000);
}

qint64 TTftpSender::SilenceUs() const {
    return qMax(qint64(FTiming.iSilenceMs) * 1000, 3 * qint64(FSettings.iTimeoutSec) * 1000000);
}

qint64 TTftpSender::WakeAt(qint64 AiNowUs) const {
    // Resends that all went unanswered: the peer is gone, or ignores repeats until its own
    // timeout, which only a pause longer than that lets come.
    const qint64 wait = FiUnanswered >= cUnansweredBeforeCap ? MaxRtoUs() : FiRtoUs;
    return qMin(AiNowUs + wait, FiLastProgressUs + SilenceUs());
}

TrTftpStep TTftpSender::Finish(bool AbSuccess, const QString &AsStatus) {
    TrTftpStep s;
    s.bDone = true;
    s.bSuccess = AbSuccess;
    s.sStatus = AsStatus;
    FbDone = true;
    return s;
}

TrTftpStep TTftpSender::Start(const TrTftpRequest &AReq, QIODevice *ASource,
                              const TrTftpLimits &ALimits, qint64 AiNowUs) {
    if (AReq.Opcode != toRrq || !ASource) {
        TrTftpStep s = Finish(false, QStringLiteral("not a read request"));
        s.Send << TftpErrorBytes(teIllegalOperation, QStringLiteral("Illegal TFTP operation"));
        return s;
    }
    if (AReq.sMode != QLatin1String("octet") && AReq.sMode != QLatin1String("netascii")) {
        TrTftpStep s = Finish(false, QStringLiteral("unsupported mode %1").arg(AReq.sMode));
        s.Send << TftpErrorBytes(teIllegalOperation, QStringLiteral("Unsupported mode"));
        return s;
    }
    FSource = ASource;
    if (AReq.sMode == QLatin1String("netascii")) {
        FConverted = std::make_unique<QBuffer>();
        FConverted->setData(ToNetascii(ASource->readAll()));
        FConverted->open(QIODevice::ReadOnly);
        FSource = FConverted.get();
    }
    FiStart = FSource->pos();
    FiSize = qMax<qint64>(0, FSource->size() - FiStart);
    FSettings = NegotiateTftpOptions(AReq.Options, FiSize, ALimits);
    FiLastBlock = FiSize / FSettings.iBlkSize + 1;
    FiRtoUs = qBound(qint64(FTiming.iMinRtoMs) * 1000, FiRtoUs, MaxRtoUs());
    FiBaseRtoUs = FiRtoUs;
    FiLastProgressUs = AiNowUs;

    TrTftpStep s;
    s.sStatus = QStringLiteral("%1 bytes, blksize %2, windowsize %3")
                    .arg(FiSize)
                    .arg(FSettings.iBlkSize)
                    .arg(FSettings.iWindowSize);
    if (!FSettings.Oack.isEmpty()) {
        FOack = TftpOackBytes(FSettings.Oack);
        FiBase = 0;
        FiNext = 0;
    } else {
        FiBase = 1;
        FiNext = 1;
    }
    SendFrom(FiBase, AiNowUs, s);
    return s;
}

QByteArray TTftpSender::BlockBytes(qint64 AiBlock) {
    if (AiBlock == 0)
        return FOack;
    const qint64 offset = (AiBlock - 1) * FSettings.iBlkSize;
    QByteArray payload;
    if (offset < FiSize && FSource->seek(FiStart + offset))
        payload = FSource->read(qMin<qint64>(FSettings.iBlkSize, FiSize - offset));
    return TftpDataBytes(quint16(AiBlock & 0xFFFF), payload);
}

void TTftpSender::SendFrom(qint64 AiBlock, qint64 AiNowUs, TrTftpStep &AStep) {
    // Go back: whatever was in flight from AiBlock on is sent again, and counts as resent.
    while (FiNext > AiBlock) {
        --FiNext;
        FInFlight.pop_back();
    }
    const qint64 end = FiBase == 0 ? 1 : qMin(FiBase + FSettings.iWindowSize, FiLastBlock + 1);
    for (; FiNext < end; ++FiNext) {
        AStep.Send << BlockBytes(FiNext);
        const bool again = FiNext < FiHighest;
        FInFlight.push_back({AiNowUs, again});
        if (FiNext > 0) {
            ++FiDataSent;
            if (again)
                ++FiDataResent;
        }
    }
    FiHighest = qMax(FiHighest, FiNext);
    AStep.iWakeAtUs = WakeAt(AiNowUs);
}

void TTftpSender::Sample(qint64 AiRttUs) {
    if (FiSrttUs < 0) {
        FiSrttUs = AiRttUs;
        FiRttVarUs = AiRttUs / 2;
    } else {
        FiRttVarUs = (3 * FiRttVarUs + qAbs(FiSrttUs - AiRttUs)) / 4;
        FiSrttUs = (7 * FiSrttUs + AiRttUs) / 8;
    }
    FiBaseRtoUs = qBound(qint64(FTiming.iMinRtoMs) * 1000,
                         FiSrttUs + qMax<qint64>(1000, 4 * FiRttVarUs), MaxRtoUs());
    FiRtoUs = FiBaseRtoUs;
}

TrTftpStep TTftpSender::OnDatagram(const QByteArray &AData, qint64 AiNowUs) {
    if (FbDone)
        return TrTftpStep();
    quint16 code = 0;
    QString msg;
    if (ParseTftpError(AData, code, msg))
        return Finish(false, QStringLiteral("peer error %1: %2").arg(code).arg(msg));
    quint16 ack = 0;
    if (!ParseTftpBlock(AData, toAck, ack))
        return TrTftpStep();
    // How far this acknowledgement reaches past the last one; 0 is a duplicate, more than
    // what is in flight is stale.
    const qint64 delta = qint64(quint16(ack - quint16((FiBase - 1) & 0xFFFF)));
    const bool backedOff = FiRtoUs > FiBaseRtoUs || FiUnanswered >= cUnansweredBeforeCap;
    FiUnanswered = 0;
    if (delta == 0) {
        // The peer is there and waits for what follows: it is never answered by a send, but a
        // retransmission backed off far is brought back to one round-trip timeout from now.
        TrTftpStep s;
        if (backedOff) {
            FiRtoUs = FiBaseRtoUs;
            s.iWakeAtUs = WakeAt(AiNowUs);
        }
        return s;
    }
    if (delta > FiNext - FiBase)
        return TrTftpStep();
    const qint64 block = FiBase - 1 + delta;
    const TrInFlight acked = FInFlight[size_t(block - FiBase)];
    if (!acked.bResent)
        Sample(AiNowUs - acked.iSentUs);
    else
        // No sample (it may answer either send), but the path works again: half the backoff
        // goes, so one lost datagram does not slow every block after it.
        FiRtoUs = qMax(FiBaseRtoUs, FiRtoUs / 2);
    for (qint64 i = FiBase; i <= block; ++i)
        FInFlight.pop_front();
    FiBase = block + 1;
    FiLastProgressUs = AiNowUs;
    if (block >= FiLastBlock)
        return Finish(true, QString());
    TrTftpStep s;
    // An acknowledgement short of everything in flight means the peer saw a gap after it and
    // drops what follows: sending goes back to the block after it.
    SendFrom(FiBase, AiNowUs, s);
    return s;
}

TrTftpStep TTftpSender::OnTimer(qint64 AiNowUs) {
    if (FbDone)
        return TrTftpStep();
    if (AiNowUs - FiLastProgressUs >= SilenceUs()) {
        TrTftpStep s = Finish(false, QStringLiteral("no answer for %1 s, transfer abandoned")
                                         .arg(double(SilenceUs()) / 1e6));
        // The peer learns it is over instead of waiting on a closed port.
        s.Send << TftpErrorBytes(teNotDefined, QStringLiteral("Transfer timed out"));
        return s;
    }
    FiRtoUs = qMin(FiRtoUs * 2, MaxRtoUs());
    ++FiUnanswered;
    TrTftpStep s;
    SendFrom(FiBase, AiNowUs, s);
    return s;
}
