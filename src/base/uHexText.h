#pragma once
// Bytes as text and text as bytes: Latin-1 characters, hex digits, and the bounded text of a
// datagram in a log line. None of them logs.

#include <QByteArray>
#include <QString>
#include <stdexcept>

/// Raised by HexToBytes on a pair that is not hexadecimal; callers catch it or check first.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// 0-9, A-F or a-f.
bool IsHexDigit(QChar c);
/// The value of a digit for which IsHexDigit holds (decimal digits too).
int HexValue(QChar c);

/// Each byte as one Latin-1 character (every byte maps to itself).
QString BufToChars(const char *ABuf, int ACount);
/// Each byte as two upper-case hex digits followed by ASep (also after the last byte).
QString BufToHex(const unsigned char *ABuf, int ACount, const QString &ASep);
QString BytesToHex(const QByteArray &ABytes, const QString &ASep);

/// The most bytes of one datagram a log line shows: every datagram of the protocols fits,
/// while junk of any size costs a bounded line.
constexpr int cLogDatagramBytes = 1024;
/// ARender's text of AData, or of its first cLogDatagramBytes followed by " ... (N bytes)"
/// when it is longer.
template <class TRender> QString LoggedDatagram(const QByteArray &AData, TRender &&ARender) {
    if (AData.size() <= cLogDatagramBytes)
        return ARender(AData);
    return ARender(AData.left(cLogDatagramBytes)) +
           QStringLiteral(" ... (%1 bytes)").arg(AData.size());
}

/// Spaces ignored, pairs of hex digits, an unpaired last digit ignored.
/// Throws EConvertError on a pair that is not hexadecimal.
QByteArray HexToBytes(const QString &AsHex);
