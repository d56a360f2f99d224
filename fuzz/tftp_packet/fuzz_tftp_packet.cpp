// A datagram on the TFTP port or of a transfer: request with its options, OACK, ERROR, DATA and
// ACK readers, and the negotiation the server runs on a request's options.

#include "FuzzCommon.h"

#include "uTftp.h"

namespace {

// Two requests match only when opcode, file name, mode and the ordered option list are all equal.
bool SameRequest(const TrTftpRequest &A, const TrTftpRequest &B) {
    return A.Opcode == B.Opcode && A.sFileName == B.sFileName && A.sMode == B.sMode &&
           A.Options == B.Options;
}

// Runs the server's option negotiation for a request, file size and limits, then checks the
// settings, the OACK built from them and that OACK's round trip.
void CheckNegotiation(const TTftpOptions &ARequested, qint64 AiSize, const TrTftpLimits &ALimits) {
    const TrTftpSettings s = NegotiateTftpOptions(ARequested, AiSize, ALimits);
    FUZZ_CHECK(s.iBlkSize >= 8 && s.iBlkSize <= 65464);
    // A block size other than the default 512 must fit the limit; qMax(8, ...) lets a limit of 0
    // still allow the minimum of 8.
    FUZZ_CHECK(s.iBlkSize == 512 || s.iBlkSize <= qMax(8, ALimits.iMaxBlkSize));
    FUZZ_CHECK(s.iWindowSize >= 1 && s.iWindowSize <= 65535);
    // As for block size: the default window of 1 always passes, any other must fit the limit, at
    // least 1.
    FUZZ_CHECK(s.iWindowSize == 1 || s.iWindowSize <= qMax(1, ALimits.iMaxWindow));
    FUZZ_CHECK(s.iTimeoutSec >= 0 && s.iTimeoutSec <= 255);
    // Only options the client asked for are acknowledged, each with a value the client can read.
    for (const auto &o : s.Oack) {
        // An acknowledged option must be one the request carried with a non-empty value.
        FUZZ_CHECK(!TftpOptionValue(ARequested, o.first).isEmpty());
        FUZZ_CHECK(!o.second.isEmpty() && !o.second.contains(QChar(0)));
    }
    // What the OACK says is what the transfer runs with.
    const QString blk = TftpOptionValue(s.Oack, QStringLiteral("blksize"));
    FUZZ_CHECK(blk.isEmpty() || blk == QString::number(s.iBlkSize));
    const QString window = TftpOptionValue(s.Oack, QStringLiteral("windowsize"));
    FUZZ_CHECK(window.isEmpty() || window == QString::number(s.iWindowSize));
    const QString timeout = TftpOptionValue(s.Oack, QStringLiteral("timeout"));
    FUZZ_CHECK(timeout.isEmpty() || timeout.toInt() == s.iTimeoutSec);
    // tsize, when acknowledged, reports the file size handed to the negotiation.
    if (!TftpOptionValue(s.Oack, QStringLiteral("tsize")).isEmpty())
        FUZZ_CHECK(TftpOptionValue(s.Oack, QStringLiteral("tsize")) == QString::number(AiSize));
    TTftpOptions back;
    FUZZ_CHECK(ParseTftpOack(TftpOackBytes(s.Oack), back) && back == s.Oack);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize) {
    const QByteArray data = fuzz::Bytes(AData, ASize);
    // A datagram shorter than two bytes yields opcode 0, as the next check requires.
    const quint16 op = TftpOpcode(data);
    FUZZ_CHECK(ASize >= 2 || op == 0);

    TrTftpRequest req;
    if (ParseTftpRequest(data, req)) {
        FUZZ_CHECK(op == toRrq || op == toWrq);
        FUZZ_CHECK(req.Opcode == op && !req.sFileName.isEmpty());
        FUZZ_CHECK(req.sMode == req.sMode.toLower());
        // Written again, the request reads back the same.
        TrTftpRequest again;
        FUZZ_CHECK(ParseTftpRequest(TftpRequestBytes(req), again) && SameRequest(req, again));
        // Three negotiations: a size scaled from the input length (10 bytes gives 10000030) with
        // default limits, a zero size with limits 1400 and 4, and size 1 with zero limits.
        CheckNegotiation(req.Options, qint64(ASize) * 1000003, TrTftpLimits{});
        CheckNegotiation(req.Options, 0, TrTftpLimits{1400, 4});
        CheckNegotiation(req.Options, 1, TrTftpLimits{0, 0});
    }

    TTftpOptions oack;
    if (ParseTftpOack(data, oack)) {
        FUZZ_CHECK(op == toOack);
        TTftpOptions again;
        FUZZ_CHECK(ParseTftpOack(TftpOackBytes(oack), again) && again == oack);
    }

    quint16 code = 0;
    QString message;
    if (ParseTftpError(data, code, message)) {
        FUZZ_CHECK(op == toError && !message.contains(QChar(0)));
        quint16 code2 = 0;
        QString message2;
        FUZZ_CHECK(ParseTftpError(TftpErrorBytes(code, message), code2, message2) &&
                   code2 == code && message2 == message);
    }

    // The same bytes are tried as both DATA and ACK; at most the one matching the opcode may
    // parse.
    for (TeTftpOpcode kind : {toData, toAck}) {
        quint16 block = 0;
        if (ParseTftpBlock(data, kind, block)) {
            FUZZ_CHECK(op == kind && ASize >= 4);
            // The block number is big-endian in bytes 2 and 3: 00 03 01 02 gives 258.
            FUZZ_CHECK(block == (quint16(AData[2]) << 8 | AData[3]));
        }
    }

    const QByteArray ascii = ToNetascii(data);
    // The expected netascii size grows by one byte per LF and per CR: "a\r\n" of 3 bytes gives 5.
    FUZZ_CHECK(ascii.size() == data.size() + data.count('\n') + data.count('\r'));
    return 0;
}
