/*
 * Converts BOOTP packets between raw bytes and the packed 300-byte record, builds requests and
 * replies, and judges requests for an upgrade. Bytes are copied straight into the record, so
 * values written into it are converted to network order first.
 */
#include "bootp.h"

#include "uHexText.h"

#include <QHostAddress>
#include <QtEndian>
#include <cstring>

bool IsBootpRequestAcceptable(const QByteArray &AData) {
    if (AData.size() != cBootpSize)
        return false;
    const TBootpPacket p = BootpFromBytes(AData);
    return p.ucOp == 1 && p.ucHType == 1 && p.ucHLen == 6 && p.ucHops == 0 && p.usFlags == 0;
}

TBootpPacket BootpFromBytes(const QByteArray &AData) {
    TBootpPacket p;
    std::memset(&p, 0, sizeof p);
    // Zeroing first leaves the tail of a short input zero, and copying at most 300 bytes keeps a
    // longer input from overrunning the record.
    std::memcpy(p.ArrByte(), AData.constData(), size_t(qMin<qsizetype>(AData.size(), cBootpSize)));
    return p;
}

QByteArray BootpToBytes(const TBootpPacket &APkt) {
    return QByteArray(reinterpret_cast<const char *>(APkt.ArrByte()), cBootpSize);
}

QString BootpMacText(const TBootpPacket &APkt) {
    return BufToHex(APkt.pucCHAddr, 6, QString());
}

QString BootpFwFlag(const TBootpPacket &APkt) {
    return BufToChars(APkt.pcSName, 4);
}

namespace {
/// A dotted IPv4 text in network byte order, as the packet keeps it.
quint32 NetOrderIPv4(const QString &AsIp) {
    // toIPv4Address gives host order, so the value is swapped to land in wire order; unparsable
    // text gives 0.
    return qToBigEndian(QHostAddress(AsIp).toIPv4Address());
}
} // namespace

QByteArray BootpReply(const TBootpPacket &ARequest, const QString &AsDevIp,
                      const QString &AsSvrIp) {
    TBootpPacket r = ARequest;
    r.ucOp = 2;
    r.ulCIAddr = NetOrderIPv4(AsDevIp);
    r.ulYIAddr = r.ulCIAddr;
    r.ulSIAddr = NetOrderIPv4(AsSvrIp);
    return BootpToBytes(r);
}

QByteArray BootpRequest(const QByteArray &AMac6, const QByteArray &AFwFlag4, quint32 AXid) {
    TBootpPacket p;
    std::memset(&p, 0, sizeof p);
    p.ucOp = 1;
    p.ucHType = 1;
    p.ucHLen = 6;
    p.ulXID = qToBigEndian(AXid);
    std::memcpy(p.pucCHAddr, AMac6.constData(), size_t(qMin<qsizetype>(AMac6.size(), 16)));
    std::memcpy(p.pcSName, AFwFlag4.constData(), size_t(qMin<qsizetype>(AFwFlag4.size(), 64)));
    return BootpToBytes(p);
}

TeBootpVerdict CheckBootpForModule(const TBootpPacket &APkt, const QString &AsSenderIp,
                                   quint16 AiSenderPort, const QString &AsDevMac, bool AbCheckMac,
                                   const QString &AsFileFlag) {
    if (AsSenderIp != QLatin1String("0.0.0.0") || AiSenderPort != 68)
        return bvIgnore;
    if (AbCheckMac && BootpMacText(APkt).compare(AsDevMac, Qt::CaseInsensitive) != 0)
        return bvMacMismatch;
    if (BootpFwFlag(APkt) != AsFileFlag)
        return bvFwMismatch;
    return bvAccept;
}

QByteArray UpModeCommand(const QByteArray &AMac6) {
    if (AMac6.size() != 6)
        return QByteArray();
    // Example: a MAC of 00 11 22 33 44 55 gives six 0xAA bytes, then 001122334455 four times, 6 +
    // 24 = 30 bytes.
    return QByteArray(6, char(0xAA)) + AMac6.repeated(4);
}

bool IsUpModeCommandFor(const QByteArray &AData, const QByteArray &AMac6) {
    return AMac6.size() == 6 && AData == UpModeCommand(AMac6);
}
