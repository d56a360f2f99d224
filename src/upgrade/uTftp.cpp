/*
 * Builds and parses TFTP datagrams as byte arrays, and negotiates a read request's options into
 * the settings a transfer runs with. Parsers read the two-byte big-endian opcode first, then split
 * the rest into NUL-terminated strings and, for requests and OACKs, into name/value pairs with
 * lower-cased names. Builders write the same layout back. NegotiateTftpOptions turns those pairs,
 * the file size and the server's limits into a TrTftpSettings whose Oack list is what gets
 * acknowledged. No state is kept between calls.
 */
#include "uTftp.h"
#include "uTextUtil.h"

#include <QSet>
#include <QtEndian>

namespace {

// Big-endian read of the two bytes at AOffset; callers check that AData holds them.
quint16 Get16(const QByteArray &AData, int AOffset) {
    return qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(AData.constData()) + AOffset);
}

// Network byte order, high byte first: 0x0104 appends 0x01 then 0x04.
void Put16(QByteArray &AData, quint16 AValue) {
    AData.append(char(AValue >> 8));
    AData.append(char(AValue & 0xFF));
}

/// NUL-terminated strings from AOffset to the end; false when the last one is not terminated.
bool SplitStrings(const QByteArray &AData, int AOffset, QList<QByteArray> &AItems) {
    int i = AOffset;
    while (i < AData.size()) {
        const int end = int(AData.indexOf('\0', i));
        if (end < 0)
            return false;
        // An empty string between two NULs is kept as an empty item, so item positions match the
        // fields on the wire.
        AItems << AData.mid(i, end - i);
        i = end + 1;
    }
    return true;
}

bool ParseOptionPairs(const QList<QByteArray> &AItems, int AFirst, TTftpOptions &AOptions) {
    // An odd count leaves a name without a value and fails the whole list: filename, mode, blksize
    // gives three items, one left after AFirst 2.
    if ((AItems.size() - AFirst) % 2 != 0)
        return false;
    for (int i = AFirst; i + 1 < AItems.size(); i += 2)
        AOptions.append(
            {QString::fromLatin1(AItems.at(i)).toLower(), QString::fromLatin1(AItems.at(i + 1))});
    return true;
}

void AppendOptions(QByteArray &AData, const TTftpOptions &AOptions) {
    for (const auto &o : AOptions) {
        AData.append(o.first.toLatin1()).append('\0');
        AData.append(o.second.toLatin1()).append('\0');
    }
}

/// A decimal option value from AMin to AMax; false for anything else (signs, blanks, overflow).
bool OptionNumber(const QString &AsValue, qint64 AMin, qint64 AMax, qint64 &AValue) {
    // At most 18 digits keeps toLongLong inside qint64, since the largest such value,
    // 999999999999999999, is below 2^63.
    if (AsValue.isEmpty() || AsValue.size() > 18)
        return false;
    for (QChar c : AsValue)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    AValue = AsValue.toLongLong();
    return AValue >= AMin && AValue <= AMax;
}

} // namespace

quint16 TftpOpcode(const QByteArray &AData) {
    return AData.size() < 2 ? 0 : Get16(AData, 0);
}

bool ParseTftpRequest(const QByteArray &AData, TrTftpRequest &AReq) {
    const quint16 op = TftpOpcode(AData);
    if (op != toRrq && op != toWrq)
        return false;
    QList<QByteArray> items;
    // Items 0 and 1 are the file name and the mode, so an empty name or a missing mode rejects the
    // request.
    if (!SplitStrings(AData, 2, items) || items.size() < 2 || items.at(0).isEmpty())
        return false;
    // Reset first, so no option of an earlier request survives in AReq, even when the pairs then
    // fail to parse.
    AReq = TrTftpRequest();
    AReq.Opcode = TeTftpOpcode(op);
    AReq.sFileName = QString::fromLatin1(items.at(0));
    AReq.sMode = QString::fromLatin1(items.at(1)).toLower();
    return ParseOptionPairs(items, 2, AReq.Options);
}

bool ParseTftpBlock(const QByteArray &AData, TeTftpOpcode AOpcode, quint16 &ABlock) {
    if (AData.size() < 4 || TftpOpcode(AData) != AOpcode)
        return false;
    ABlock = Get16(AData, 2);
    return true;
}

bool ParseTftpOack(const QByteArray &AData, TTftpOptions &AOptions) {
    if (TftpOpcode(AData) != toOack)
        return false;
    QList<QByteArray> items;
    // Cleared first, so on any failure AOptions stays empty: pairs are appended only after the
    // count checks out.
    AOptions.clear();
    return SplitStrings(AData, 2, items) && ParseOptionPairs(items, 0, AOptions);
}

bool ParseTftpError(const QByteArray &AData, quint16 &ACode, QString &AsMessage) {
    if (AData.size() < 4 || TftpOpcode(AData) != toError)
        return false;
    ACode = Get16(AData, 2);
    // Without a terminating NUL the message runs to the end of the datagram, because mid is called
    // with -1.
    const int end = int(AData.indexOf('\0', 4));
    // The peer's own words, only ever shown: one line, its control characters escaped.
    AsMessage = PrintableText(ElidedText(QString::fromLatin1(AData.mid(4, end < 0 ? -1 : end - 4)),
                                         cMaxTftpErrorMessage));
    return true;
}

QString TftpOptionValue(const TTftpOptions &AOptions, const QString &AsName) {
    // A linear search that returns the first match, so a name given twice yields its first value.
    for (const auto &o : AOptions)
        if (o.first.compare(AsName, Qt::CaseInsensitive) == 0)
            return o.second;
    return QString();
}

QByteArray TftpRequestBytes(const TrTftpRequest &AReq) {
    QByteArray d;
    Put16(d, AReq.Opcode);
    d.append(AReq.sFileName.toLatin1()).append('\0');
    d.append(AReq.sMode.toLatin1()).append('\0');
    AppendOptions(d, AReq.Options);
    return d;
}

QByteArray TftpDataBytes(quint16 ABlock, const QByteArray &APayload) {
    QByteArray d;
    d.reserve(4 + APayload.size());
    Put16(d, toData);
    Put16(d, ABlock);
    d.append(APayload);
    return d;
}

QByteArray TftpAckBytes(quint16 ABlock) {
    QByteArray d;
    Put16(d, toAck);
    Put16(d, ABlock);
    return d;
}

QByteArray TftpOackBytes(const TTftpOptions &AOptions) {
    QByteArray d;
    Put16(d, toOack);
    AppendOptions(d, AOptions);
    return d;
}

QByteArray TftpErrorBytes(quint16 ACode, const QString &AsMessage) {
    QByteArray d;
    Put16(d, toError);
    Put16(d, ACode);
    d.append(AsMessage.toLatin1()).append('\0');
    return d;
}

TrTftpSettings NegotiateTftpOptions(const TTftpOptions &ARequested, qint64 AiSize,
                                    const TrTftpLimits &ALimits) {
    TrTftpSettings s;
    QSet<QString> seen;
    for (const auto &o : ARequested) {
        // A repeated option would be acknowledged twice, and the client may take a value the
        // transfer does not run with; the first occurrence decides, as for TftpOptionValue.
        if (seen.contains(o.first))
            continue;
        seen.insert(o.first);
        qint64 v = 0;
        if (o.first == QLatin1String("blksize")) {
            if (!OptionNumber(o.second, 8, 65464, v))
                continue;
            // The client's value is lowered to the server's limit, never raised. A blksize of 1468
            // with iMaxBlkSize 1024 runs and is acknowledged as 1024, and a limit below 8 counts
            // as 8.
            s.iBlkSize = int(qMin<qint64>(v, qMax(8, ALimits.iMaxBlkSize)));
            s.Oack.append({o.first, QString::number(s.iBlkSize)});
        } else if (o.first == QLatin1String("tsize")) {
            if (!OptionNumber(o.second, 0, Q_INT64_C(999999999999999999), v))
                continue;
            // The client's value, 0 in a read request, only has to be valid; the answer is always
            // the file's size.
            s.Oack.append({o.first, QString::number(AiSize)});
        } else if (o.first == QLatin1String("timeout")) {
            if (!OptionNumber(o.second, 1, 255, v))
                continue;
            // Some boot loaders refuse an answer that is not their own text.
            s.iTimeoutSec = int(v);
            s.Oack.append({o.first, o.second});
        } else if (o.first == QLatin1String("windowsize")) {
            if (!OptionNumber(o.second, 1, 65535, v))
                continue;
            // Works as for blksize: a windowsize of 100 with iMaxWindow 64 gives 64, and a limit
            // below 1 counts as 1.
            s.iWindowSize = int(qMin<qint64>(v, qMax(1, ALimits.iMaxWindow)));
            s.Oack.append({o.first, QString::number(s.iWindowSize)});
        }
    }
    return s;
}

int TftpBlkSizeForMtu(int AiMtu) {
    // An unknown MTU falls back to the TFTP default block of 512 bytes.
    if (AiMtu <= 0)
        return 512;
    // An MTU of 1500 gives 1500 - 32 = 1468; an MTU of 30 would give -2 and is raised to 8.
    return qBound(8, AiMtu - 32, 65464);
}

QByteArray ToNetascii(const QByteArray &AData) {
    QByteArray r;
    // Reserves room for about one line break per sixteen bytes; more breaks only cost a
    // reallocation.
    r.reserve(AData.size() + AData.size() / 16);
    // The two-byte appends are needed for CR NUL, because a plain string literal would stop at the
    // NUL.
    for (char c : AData) {
        if (c == '\n')
            r.append("\r\n", 2);
        else if (c == '\r')
            r.append("\r\0", 2);
        else
            r.append(c);
    }
    return r;
}
