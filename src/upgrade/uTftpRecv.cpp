/*
 * Implements the receiver machine. Start builds the read request from the fetch settings and keeps
 * it in FLastSent. OnDatagram takes at most one option acknowledgement, adopting its blksize,
 * windowsize and tsize, then data blocks in order, acknowledging each full window and the short
 * last block. OnTimer resends FLastSent until the retries run out. FiResends starts over with
 * every new acknowledgement, and once the transfer is done only a repeat of the final block is
 * answered.
 */
#include "uTftpRecv.h"

TTftpReceiver::TTftpReceiver(const TrTftpFetch &AFetch) : FFetch(AFetch) {}

TrTftpStep TTftpReceiver::Fail(const QString &AsStatus) {
    TrTftpStep s;
    s.bDone = true;
    s.sStatus = AsStatus;
    FbDone = true;
    return s;
}

TrTftpStep TTftpReceiver::Start(qint64 AiNowUs) {
    TrTftpRequest req;
    req.sFileName = FFetch.sFileName;
    req.sMode = FFetch.sMode;
    req.Options = FFetch.Options;
    FLastSent = TftpRequestBytes(req);
    return SendLast(AiNowUs);
}

TrTftpStep TTftpReceiver::SendLast(qint64 AiNowUs) const {
    TrTftpStep s;
    s.Send << FLastSent;
    // Every send re-arms the wake-up one timeout ahead, e.g. iTimeoutMs 1000 gives now + 1,000,000
    // µs.
    s.iWakeAtUs = AiNowUs + qint64(FFetch.iTimeoutMs) * 1000;
    return s;
}

TrTftpStep TTftpReceiver::Ack(quint16 ABlock, qint64 AiNowUs) {
    FLastSent = TftpAckBytes(ABlock);
    // A new acknowledgement is progress, so the count of resends in a row starts over; OnTimer
    // fails only after iRetries expiries in a row without one.
    FiResends = 0;
    TrTftpStep s = SendLast(AiNowUs);
    if (FFetch.bAckTwice)
        s.Send << FLastSent;
    return s;
}

TrTftpStep TTftpReceiver::OnDatagram(const QByteArray &AData, qint64 AiNowUs) {
    quint16 code = 0;
    QString msg;
    if (FbDone) {
        // Dallying: a repeated last block means the final acknowledgement was lost.
        quint16 block = 0;
        // FiExpected - 1 is the last block taken, cut to the 16-bit number on the wire, e.g.
        // FiExpected 65536 gives block 65535.
        if (ParseTftpBlock(AData, toData, block) && block == quint16((FiExpected - 1) & 0xFFFF))
            return Ack(block, AiNowUs);
        return TrTftpStep();
    }
    if (ParseTftpError(AData, code, msg))
        return Fail(QStringLiteral("server error %1: %2").arg(code).arg(msg));
    // An option acknowledgement counts only before any data; a later one is not a data block, so
    // ParseTftpBlock below drops it.
    if (!FbStarted && TftpOpcode(AData) == toOack) {
        TTftpOptions opts;
        if (!ParseTftpOack(AData, opts))
            return TrTftpStep();
        FbStarted = true;
        FAccepted = opts;
        bool ok = false;
        const int blk = TftpOptionValue(opts, QStringLiteral("blksize")).toInt(&ok);
        if (ok)
            FiBlkSize = blk;
        const int win = TftpOptionValue(opts, QStringLiteral("windowsize")).toInt(&ok);
        if (ok)
            FiWindow = win;
        const qint64 ts = TftpOptionValue(opts, QStringLiteral("tsize")).toLongLong(&ok);
        if (ok)
            FiTsize = ts;
        // Block 0 acknowledges the options; the first data block wanted is still 1.
        return Ack(0, AiNowUs);
    }
    quint16 block = 0;
    if (!ParseTftpBlock(AData, toData, block))
        return TrTftpStep();
    // Once the wanted block reaches iStallAtBlock, the first datagram fixes when the stall ends;
    // until then every data block is dropped unanswered, so the server sees only silence.
    if (FFetch.iStallAtBlock >= 0 && FiExpected >= FFetch.iStallAtBlock) {
        if (FiStallUntilUs < 0)
            FiStallUntilUs = AiNowUs + qint64(FFetch.iStallMs) * 1000;
        if (AiNowUs < FiStallUntilUs)
            return TrTftpStep();
    }
    FbStarted = true;
    ++FiDataReceived;
    const quint16 want = quint16(FiExpected & 0xFFFF);
    if (block != want) {
        // Behind: our acknowledgement was lost, say again how far we are. Ahead: a gap, said
        // once; the blocks after it are dropped until the wanted one comes.
        const bool behind = quint16(want - block) <= 0x8000;
        if (!behind && FbGapAcked)
            return TrTftpStep();
        FbGapAcked = !behind;
        FiSinceAck = 0;
        return Ack(quint16((FiExpected - 1) & 0xFFFF), AiNowUs);
    }
    const QByteArray payload = AData.mid(4);
    if (payload.size() > FiBlkSize)
        return Fail(QStringLiteral("block %1 longer than %2 bytes").arg(block).arg(FiBlkSize));
    if (FData.size() + payload.size() > FFetch.iMaxBytes)
        return Fail(QStringLiteral("more than %1 bytes").arg(FFetch.iMaxBytes));
    FData.append(payload);
    ++FiExpected;
    FbGapAcked = false;
    // A block shorter than blksize ends the transfer, so a file whose size is a multiple of
    // blksize ends with an empty block.
    const bool last = payload.size() < FiBlkSize;
    // With windowsize 4, blocks 1 to 3 only re-arm the timer and block 4 is acknowledged; the last
    // block is acknowledged at once.
    if (last || ++FiSinceAck >= FiWindow) {
        FiSinceAck = 0;
        TrTftpStep s = Ack(block, AiNowUs);
        if (last) {
            FbDone = true;
            s.bDone = true;
            s.bSuccess = true;
        }
        return s;
    }
    TrTftpStep s;
    // A block inside the window sends nothing, but the timer is pushed back so that only real
    // silence leads to a resend.
    s.iWakeAtUs = AiNowUs + qint64(FFetch.iTimeoutMs) * 1000;
    return s;
}

TrTftpStep TTftpReceiver::OnTimer(qint64 AiNowUs) {
    if (FbDone)
        return TrTftpStep();
    // With iRetries 8, the ninth expiry in a row fails the transfer.
    if (++FiResends > FFetch.iRetries)
        return Fail(QStringLiteral("no answer from the server"));
    // Silence: say again how far we are (the request, before the server answered).
    if (FbStarted) {
        // The acknowledgement is rebuilt from FiExpected rather than repeating FLastSent, because
        // in-window blocks may have arrived since the last one was sent.
        FLastSent = TftpAckBytes(quint16((FiExpected - 1) & 0xFFFF));
        FiSinceAck = 0;
    }
    return SendLast(AiNowUs);
}
