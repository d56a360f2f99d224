// HexToBytes on any text, and the round trip between bytes and hex text.

#include "FuzzCommon.h"

#include "uHexText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize) {
    const QByteArray bytes = fuzz::Bytes(AData, ASize);
    // Bytes written as hex, with or without blanks, read back as the same bytes.
    FUZZ_CHECK(HexToBytes(BytesToHex(bytes, QStringLiteral(" "))) == bytes);
    FUZZ_CHECK(HexToBytes(BytesToHex(bytes, QString())) == bytes);

    const QString text = QString::fromUtf8(bytes);
    try {
        const QByteArray read = HexToBytes(text);
        // Every pair was hex: written back, it is the text without blanks, in upper case, less
        // an unpaired last digit.
        QString digits = text;
        digits.remove(QLatin1Char(' '));
        digits.truncate(digits.size() / 2 * 2);
        FUZZ_CHECK(BytesToHex(read, QString()) == digits.toUpper());
    } catch (const EConvertError &) {
        // A pair that is not hex: refused as a whole.
    }
    return 0;
}
