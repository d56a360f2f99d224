// A datagram on the BOOTP port: the server's acceptance check, the record read from it, the
// upgrade procedure's verdict and the reply built from it. Also the restart command check,
// which reads datagrams of the same kind.

#include "FuzzCommon.h"

#include "bootp.h"
#include "uAddress.h"
#include "uHexText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize) {
    const QByteArray data = fuzz::Bytes(AData, ASize);
    const bool acceptable = IsBootpRequestAcceptable(data);
    FUZZ_CHECK(acceptable == (ASize == cBootpSize && AData[0] == 1 && AData[1] == 1 &&
                              AData[2] == 6 && AData[3] == 0 && AData[10] == 0 && AData[11] == 0));

    // A restart command names one MAC four times after six 0xAA bytes.
    const QByteArray mac6 = data.mid(6, 6);
    FUZZ_CHECK(IsUpModeCommandFor(data, mac6) ==
               (mac6.size() == 6 && data == QByteArray(6, char(0xAA)) + mac6.repeated(4)));

    const TBootpPacket pkt = BootpFromBytes(data);
    // The record is the first 300 bytes as they came, zeros after a short datagram.
    QByteArray expected = data.left(cBootpSize);
    expected.append(QByteArray(cBootpSize - expected.size(), '\0'));
    FUZZ_CHECK(BootpToBytes(pkt) == expected);
    if (!acceptable)
        return 0;

    const QString mac = BootpMacText(pkt);
    FUZZ_CHECK(mac == BytesToHex(data.mid(28, 6), QString()) && IsMacText(mac));
    const QString flag = BootpFwFlag(pkt);
    FUZZ_CHECK(flag == QString::fromLatin1(data.mid(44, 4)));

    const QString zero = QStringLiteral("0.0.0.0");
    FUZZ_CHECK(CheckBootpForModule(pkt, zero, 68, mac.toLower(), true, flag) == bvAccept);
    FUZZ_CHECK(CheckBootpForModule(pkt, zero, 68, QString(), false, flag) == bvAccept);
    FUZZ_CHECK(CheckBootpForModule(pkt, zero, 67, mac, true, flag) == bvIgnore);
    FUZZ_CHECK(CheckBootpForModule(pkt, QStringLiteral("10.0.0.7"), 68, mac, true, flag) ==
               bvIgnore);
    FUZZ_CHECK(CheckBootpForModule(pkt, zero, 68, QStringLiteral("000000000000"), true, flag) ==
               (mac == QLatin1String("000000000000") ? bvAccept : bvMacMismatch));
    FUZZ_CHECK(CheckBootpForModule(pkt, zero, 68, mac, true, flag + u'x') == bvFwMismatch);

    // The reply changes op and the three addresses, nothing else.
    const QByteArray reply =
        BootpReply(pkt, QStringLiteral("10.0.0.7"), QStringLiteral("10.0.0.1"));
    FUZZ_CHECK(reply.size() == cBootpSize);
    FUZZ_CHECK(reply.at(0) == 2);
    FUZZ_CHECK(reply.mid(12, 12) ==
               QByteArray("\x0A\x00\x00\x07\x0A\x00\x00\x07\x0A\x00\x00\x01", 12));
    FUZZ_CHECK(reply.mid(1, 11) == data.mid(1, 11) && reply.mid(24) == data.mid(24));
    FUZZ_CHECK(IsBootpRequestAcceptable(BootpRequest(data.mid(28, 6), data.mid(44, 4), 1)));
    return 0;
}
