/*
 * Converts between bytes and text: tests hex digits and gives their values, writes buffers as
 * Latin-1 characters or hex pairs, and parses hex text back into bytes. BytesToHex passes a
 * QByteArray to BufToHex, and HexToBytes relies on IsHexDigit and HexValue.
 */
#include "uHexText.h"

bool IsHexDigit(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'F') || (u >= u'a' && u <= u'f');
}

// There is no range check, so the caller must test the digit first. The comparisons rely on
// '0'-'9', 'A'-'F' and 'a'-'f' coming in that code order.
int HexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u <= u'9')
        return u - u'0';
    if (u <= u'F')
        return u - u'A' + 10;
    return u - u'a' + 10;
}

QString BufToChars(const char *ABuf, int ACount) {
    if (ABuf == nullptr || ACount <= 0)
        return QString();
    return QString::fromLatin1(ABuf, ACount);
}

QString BufToHex(const unsigned char *ABuf, int ACount, const QString &ASep) {
    static const char sDigits[] = "0123456789ABCDEF";
    QString sResult;
    if (ABuf == nullptr || ACount <= 0)
        return sResult;
    // Each byte takes two digits and one separator: 3 bytes with " " give "0A 1B FF ", which is 9
    // characters.
    sResult.reserve(ACount * (2 + ASep.size()));
    for (int i = 0; i < ACount; ++i) {
        sResult += QLatin1Char(sDigits[ABuf[i] >> 4]);
        sResult += QLatin1Char(sDigits[ABuf[i] & 0x0F]);
        sResult += ASep;
    }
    return sResult;
}

QString BytesToHex(const QByteArray &ABytes, const QString &ASep) {
    return BufToHex(reinterpret_cast<const unsigned char *>(ABytes.constData()),
                    static_cast<int>(ABytes.size()), ASep);
}

QByteArray HexToBytes(const QString &AsHex) {
    QString sHex = AsHex;
    sHex.remove(u' ');
    // Integer division drops an unpaired last digit: "ABC" gives one byte, 0xAB.
    const qsizetype n = sHex.size() / 2;
    QByteArray Bytes(n, '\0');
    for (qsizetype i = 0; i < n; ++i) {
        const QChar cHigh = sHex.at(2 * i);
        const QChar cLow = sHex.at(2 * i + 1);
        if (!IsHexDigit(cHigh) || !IsHexDigit(cLow)) {
            throw EConvertError(QStringLiteral("'%1' is not a valid hexadecimal byte")
                                    .arg(sHex.mid(2 * i, 2))
                                    .toStdString());
        }
        // The high digit is shifted four places and combined with the low one: "1F" is 1*16+15 =
        // 31.
        Bytes[i] = static_cast<char>(HexValue(cHigh) << 4 | HexValue(cLow));
    }
    return Bytes;
}
