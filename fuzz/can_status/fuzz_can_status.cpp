// A CAN status frame: the datagram's bytes as the UDP transceiver hands them to the parser (hex
// text with blanks), and the same bytes read directly as hex text.

#include "FuzzCommon.h"

#include "uHexText.h"
#include "uParseCan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize) {
    const QByteArray bytes = fuzz::Bytes(AData, ASize);
    TCanStatusParse parser;

    const TrCanStatus st = parser.GetCanStatus(BytesToHex(bytes, QStringLiteral(" ")));
    const bool framed = ASize == 8 && AData[0] == 0xAA && AData[1] == 0x00 && AData[7] == 0x55;
    FUZZ_CHECK(st.bValid == framed);
    if (framed) {
        FUZZ_CHECK(st.CanCmd == AData[2]);
        FUZZ_CHECK(st.CanValue == (quint32(AData[3]) << 24 | quint32(AData[4]) << 16 |
                                   quint32(AData[5]) << 8 | quint32(AData[6])));
        const QString caption = CanCaptionResName(st.CanCmd);
        FUZZ_CHECK(caption.isEmpty() || CanKindOf(st.CanCmd) != ckUnknown);
    }

    try {
        // Blanks and a stray last digit aside, the text means its bytes: written back as hex
        // they give the same verdict.
        const QString text = fuzz::Latin1(bytes);
        const TrCanStatus direct = parser.GetCanStatus(text);
        const TrCanStatus again =
            parser.GetCanStatus(BytesToHex(HexToBytes(text), QStringLiteral(" ")));
        FUZZ_CHECK(direct.bValid == again.bValid && direct.CanCmd == again.CanCmd &&
                   direct.CanValue == again.CanValue);
    } catch (const EConvertError &) {
        // not hex: the caller's business
    }
    return 0;
}
