// The server's side of a TFTP read transfer, driven by what a peer sends: acknowledgements in
// and out of order, duplicates, errors, stray datagrams, and timer expiries in between.
//
// Input: two bytes of file size (up to 4096), one byte of options (bits 0-2 blksize 8 << n,
// bits 3-5 windowsize 1 + n, bit 6 netascii, bit 7 tsize), one byte of timeout option (0 for
// none), then events: below 0x20 a timer expiry; below 0x80 an acknowledgement of the last data
// block seen plus a signed offset (the next byte); from 0x80 a raw datagram of (next byte % 64)
// bytes.

#include "FuzzCommon.h"

#include "uTftpSend.h"

#include <QBuffer>

namespace {

class TInput {
public:
    TInput(const uint8_t *AData, size_t ASize) : FData(AData), FSize(ASize) {}
    bool AtEnd() const { return FPos >= FSize; }
    uint8_t Byte() { return AtEnd() ? 0 : FData[FPos++]; }
    QByteArray Bytes(size_t ACount) {
        const size_t n = qMin(ACount, FSize - qMin(FPos, FSize));
        const QByteArray r = fuzz::Bytes(FData + FPos, n);
        FPos += n;
        return r;
    }

private:
    const uint8_t *FData;
    size_t FSize;
    size_t FPos = 0;
};

struct TCheck {
    QByteArray Sent; ///< the bytes the transfer must deliver
    int iBlkSize = 512;
    bool bDoneSeen = false;
    qint64 iAcked = 0;
    qint64 iDataSent = 0;
    quint16 LastBlock = 0; ///< last data block the peer has seen

    void Step(const TTftpSender &ASender, const TrTftpStep &AStep, qint64 AiNowUs) {
        if (bDoneSeen) {
            // After the end nothing more goes out and nothing more is reported.
            FUZZ_CHECK(AStep.Send.isEmpty() && !AStep.bDone);
            return;
        }
        for (const QByteArray &d : AStep.Send) {
            const quint16 op = TftpOpcode(d);
            FUZZ_CHECK(op == toData || op == toOack || op == toError);
            quint16 block = 0;
            if (!ParseTftpBlock(d, toData, block))
                continue;
            // Files here are small enough that block numbers do not roll over.
            const qint64 offset = (qint64(block) - 1) * iBlkSize;
            FUZZ_CHECK(block >= 1 && offset <= Sent.size());
            FUZZ_CHECK(d.mid(4) == Sent.mid(offset, iBlkSize));
            LastBlock = block;
        }
        FUZZ_CHECK(AStep.iWakeAtUs == -1 || AStep.iWakeAtUs >= AiNowUs || AStep.bDone);
        FUZZ_CHECK(ASender.BytesAcked() >= iAcked && ASender.BytesAcked() <= ASender.Size());
        iAcked = ASender.BytesAcked();
        FUZZ_CHECK(ASender.DataSent() >= iDataSent && ASender.DataResent() <= ASender.DataSent());
        iDataSent = ASender.DataSent();
        if (AStep.bDone) {
            bDoneSeen = true;
            FUZZ_CHECK(ASender.Finished());
            FUZZ_CHECK(!AStep.bSuccess || ASender.BytesAcked() == ASender.Size());
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize) {
    TInput in(AData, ASize);
    const int size = ((in.Byte() << 8) | in.Byte()) % 4097;
    const uint8_t opts = in.Byte();
    const uint8_t timeout = in.Byte();

    QByteArray file(size, '\0');
    for (int i = 0; i < size; ++i)
        file[i] = char((i * 131 + 7) & 0xFF);
    const bool netascii = (opts & 0x40) != 0;

    TrTftpRequest req;
    req.sFileName = QStringLiteral("fw.bin");
    req.sMode = netascii ? QStringLiteral("netascii") : QStringLiteral("octet");
    req.Options.append({QStringLiteral("blksize"), QString::number(8 << (opts & 7))});
    req.Options.append({QStringLiteral("windowsize"), QString::number(1 + ((opts >> 3) & 7))});
    if (opts & 0x80)
        req.Options.append({QStringLiteral("tsize"), QStringLiteral("0")});
    if (timeout)
        req.Options.append({QStringLiteral("timeout"), QString::number(timeout)});

    QBuffer source(&file);
    source.open(QIODevice::ReadOnly);
    TTftpSender sender;
    qint64 now = 1000000;
    TCheck check;
    check.Sent = netascii ? ToNetascii(file) : file;
    check.iBlkSize = 8 << (opts & 7);
    TrTftpStep step = sender.Start(req, &source, TrTftpLimits(), now);
    FUZZ_CHECK(sender.Size() == check.Sent.size());
    FUZZ_CHECK(sender.Settings().iBlkSize == check.iBlkSize);
    check.Step(sender, step, now);
    qint64 wake = step.iWakeAtUs;

    while (!in.AtEnd()) {
        const uint8_t t = in.Byte();
        if (t < 0x20) {
            now = qMax(now + t * 1000, wake);
            step = sender.OnTimer(now);
        } else if (t < 0x80) {
            now += (t - 0x20) * 100;
            const int offset = int(int8_t(in.Byte()));
            step = sender.OnDatagram(TftpAckBytes(quint16(check.LastBlock + offset)), now);
        } else {
            now += (t - 0x80) * 100;
            step = sender.OnDatagram(in.Bytes(in.Byte() % 64), now);
        }
        check.Step(sender, step, now);
        if (step.iWakeAtUs >= 0)
            wake = step.iWakeAtUs;
    }
    return 0;
}
