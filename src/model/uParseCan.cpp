/*
 * Decodes an eight-byte status frame given as hex text and classifies its command codes.
 * GetCanStatus leaves bValid false unless the frame has the right length and the start, reserved
 * and end bytes. CanKindOf sorts codes into buffer, counter and connection kinds, and
 * CanCaptionResName builds a resource name from a code of a known kind.
 */
#include "uParseCan.h"

#include "uHexText.h"

namespace {

constexpr int cFrameSize = 8;
constexpr quint8 cStartMark = 0xAA;
constexpr quint8 cReserved = 0x00;
constexpr quint8 cEndMark = 0x55;

} // namespace

TrCanStatus TCanStatusParse::GetCanStatus(const QString &AsText) {
    TrCanStatus status;
    const QByteArray bytes = HexToBytes(AsText); // a non-hex pair propagates EConvertError
    if (bytes.size() != cFrameSize)
        return status;
    const auto byte = [&bytes](int AIndex) { return quint8(bytes.at(AIndex)); };
    if (byte(0) != cStartMark || byte(1) != cReserved || byte(7) != cEndMark)
        return status;

    status.bValid = true;
    status.CanCmd = byte(2);
    // Bytes 3 to 6 form a big-endian value; for example, 00 00 01 02 gives 258.
    status.CanValue = (quint32(byte(3)) << 24) | (quint32(byte(4)) << 16) |
                      (quint32(byte(5)) << 8) | quint32(byte(6));
    return status;
}

TCanKind CanKindOf(quint8 ACode) {
    switch (ACode) {
    case 0x00:
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x20:
    case 0x21:
        return ckBufferEvent;
    case 0x04:
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x0E:
    case 0x22:
    case 0x25:
    case 0x26:
        return ckCounter;
    case 0x10:
    case 0x11:
    case 0x12:
    case 0x13:
    case 0x27:
    case 0x28:
        return ckConnection;
    default:
        return ckUnknown;
    }
}

QString CanCaptionResName(quint8 ACode) {
    // 0x09 and 0x0A are counters the monitor keeps hidden; they have no caption.
    if (CanKindOf(ACode) == ckUnknown || ACode == 0x09 || ACode == 0x0A)
        return QString();
    return QStringLiteral("resCptcxdtw_") +
           QString::number(ACode, 16).rightJustified(2, QLatin1Char('0')).toUpper();
}
