#include "uTftpSend.h"

#include <QIODevice>

TTftpSender::TTftpSender(const TrTftpTiming &ATiming) : FTiming(ATiming) {
    FiRtoUs = qint64(FTiming.iInitialRtoMs) * 1000;
}

qint64 TTftpSender::BytesAcked() const {
    if (FiBase <= 1)
        return 0;
    return qMin(FiSize, (FiBase - 1) * FSettings.iBlkSize);
}

qint64 TTftpSender::MaxRtoUs() const {
    qint64 m = qint64(FTiming.iMaxRtoMs) * 1000;
    if (FSettings.iTimeoutSec > 0)
        m = qMin(m, qint64(FSettings.iTimeoutSec) * 1000000);
    return qMax(m, qint64(FTiming.iMinRtoMs) * 1000);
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
    AStep.iWakeAtUs = AiNowUs + FiRtoUs;
}

void TTftpSender::Sample(qint64 AiRttUs) {
    if (FiSrttUs < 0) {
        FiSrttUs = AiRttUs;
        FiRttVarUs = AiRttUs / 2;
    } else {
        FiRttVarUs = (3 * FiRttVarUs + qAbs(FiSrttUs - AiRttUs)) / 4;
        FiSrttUs = (7 * FiSrttUs + AiRttUs) / 8;
    }
    FiRtoUs = qBound(qint64(FTiming.iMinRtoMs) * 1000,
                     FiSrttUs + qMax<qint64>(1000, 4 * FiRttVarUs), MaxRtoUs());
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
    if (delta == 0 || delta > FiNext - FiBase)
        return TrTftpStep();
    const qint64 block = FiBase - 1 + delta;
    const TrInFlight acked = FInFlight[size_t(block - FiBase)];
    if (!acked.bResent)
        Sample(AiNowUs - acked.iSentUs);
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
    if (AiNowUs - FiLastProgressUs >= qint64(FTiming.iSilenceMs) * 1000)
        return Finish(false, QStringLiteral("no answer for %1 s, transfer abandoned")
                                 .arg(FTiming.iSilenceMs / 1000.0));
    FiRtoUs = qMin(FiRtoUs * 2, MaxRtoUs());
    TrTftpStep s;
    SendFrom(FiBase, AiNowUs, s);
    return s;
}
