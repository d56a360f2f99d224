// CAN status report frames: decoding, the code table and the captions of the codes.

#include "uHexText.h"
#include "uLanguageRes.h"
#include "uParseCan.h"

#include <QTest>

// Table-driven checks of TCanStatusParse::GetCanStatus and of the code-table helpers; QTest runs
// each slot once per row that its _data companion adds.
class TstParseCan : public QObject {
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void nonHexRaises_data();
    void nonHexRaises();
    void codeTable_data();
    void codeTable();
};

// Rows follow an eight-byte frame: start mark AA, a reserved byte that must be zero, the command
// code, four value bytes most significant first, then end mark 55. In the first row 00 00 01 2C
// gives 0x12C = 300. Blanks between pairs, letter case and a trailing blank do not matter.
void TstParseCan::decode_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("cmd");
    QTest::addColumn<quint32>("value");
    QTest::newRow("spaced counter") << "AA 00 0B 00 00 01 2C 55" << true << 0x0B << 300u;
    QTest::newRow("packed counter") << "AA000B0000012C55" << true << 0x0B << 300u;
    QTest::newRow("lower case") << "aa 00 0b 00 00 01 2c 55" << true << 0x0B << 300u;
    QTest::newRow("bytes as hex dump") << "AA 00 0B 00 00 01 2C 55 " << true << 0x0B << 300u;
    QTest::newRow("connected") << "AA 00 10 00 00 00 01 55" << true << 0x10 << 1u;
    QTest::newRow("largest value") << "AA 00 00 FF FF FF FF 55" << true << 0x00 << 0xFFFFFFFFu;
    QTest::newRow("byte order") << "AA 00 04 12 34 56 78 55" << true << 0x04 << 0x12345678u;
    // Decoding does not consult the code table: 0x3C is ckUnknown in codeTable, yet the frame is
    // still valid.
    QTest::newRow("unknown code still valid") << "AA 00 3C 00 00 00 07 55" << true << 0x3C << 7u;
    // A lone hex digit after the eighth byte forms no byte, so the frame still counts as eight
    // bytes; a whole ninth byte, as in the next row, makes it invalid.
    QTest::newRow("unpaired last digit ignored")
        << "AA 00 0B 00 00 01 2C 55 5" << true << 0x0B << 300u;
    QTest::newRow("nine bytes") << "AA 00 0B 00 00 01 2C 55 00" << false << 0 << 0u;
    QTest::newRow("seven bytes") << "AA 00 0B 00 00 01 55" << false << 0 << 0u;
    QTest::newRow("bad start mark") << "AB 00 0B 00 00 01 2C 55" << false << 0 << 0u;
    QTest::newRow("reserved not zero") << "AA 01 0B 00 00 01 2C 55" << false << 0 << 0u;
    QTest::newRow("bad end mark") << "AA 00 0B 00 00 01 2C 56" << false << 0 << 0u;
    // Empty and blank input give an invalid status rather than an exception, unlike the rows of
    // nonHexRaises.
    QTest::newRow("empty") << QString() << false << 0 << 0u;
    QTest::newRow("only spaces") << "   " << false << 0 << 0u;
}

void TstParseCan::decode() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, cmd);
    QFETCH(quint32, value);
    TCanStatusParse parser;
    const TrCanStatus status = parser.GetCanStatus(text);
    QCOMPARE(status.bValid, valid);
    // For an invalid status only bValid is checked, so the cmd and value columns of invalid rows
    // are never read.
    if (valid) {
        QCOMPARE(int(status.CanCmd), cmd);
        QCOMPARE(status.CanValue, value);
    }
}

// A character pair that is not hex makes GetCanStatus throw EConvertError instead of returning an
// invalid status, even inside an otherwise well-formed frame.
void TstParseCan::nonHexRaises_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("letters") << "ZZ";
    QTest::newRow("bad pair inside frame") << "AA 00 0B 00 0G 01 2C 55";
    QTest::newRow("AT reply") << "+OK=1,2";
}

void TstParseCan::nonHexRaises() {
    QFETCH(QString, text);
    TCanStatusParse parser;
    QVERIFY_THROWS_EXCEPTION(EConvertError, parser.GetCanStatus(text));
}

// An empty caption means the code has no caption resource: 09 and 0A are counters without one, and
// the last four rows are codes outside the table. Captions are compared exactly, trailing blanks
// included.
void TstParseCan::codeTable_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("caption");
    QTest::newRow("00") << 0x00 << int(ckBufferEvent) << "Serial TX buffer";
    QTest::newRow("01") << 0x01 << int(ckBufferEvent) << "CAN1 TX buffer";
    QTest::newRow("02") << 0x02 << int(ckBufferEvent) << "Serial RX buffer";
    QTest::newRow("03") << 0x03 << int(ckBufferEvent) << "CAN1 RX buffer";
    QTest::newRow("04") << 0x04 << int(ckCounter) << "Number of CAN1 receiving filter frames";
    QTest::newRow("09") << 0x09 << int(ckCounter) << QString();
    QTest::newRow("0A") << 0x0A << int(ckCounter) << QString();
    QTest::newRow("0B") << 0x0B << int(ckCounter) << "Number of CAN1 receiving packet";
    QTest::newRow("0C") << 0x0C << int(ckCounter) << "Number of CAN1 transmitting packet";
    QTest::newRow("0D") << 0x0D << int(ckCounter) << "Length of serial RXD";
    QTest::newRow("0E") << 0x0E << int(ckCounter) << "Length of serial TXD";
    QTest::newRow("10") << 0x10 << int(ckConnection) << "Connect status of CAN1 socketA ";
    QTest::newRow("11") << 0x11 << int(ckConnection) << "Connect status of CAN1 socketB";
    QTest::newRow("12") << 0x12 << int(ckConnection) << "Connect status of serial socketA ";
    QTest::newRow("13") << 0x13 << int(ckConnection) << "Connect status of serial socketB";
    QTest::newRow("20") << 0x20 << int(ckBufferEvent) << "CAN2 TX buffer";
    QTest::newRow("21") << 0x21 << int(ckBufferEvent) << "CAN2 RX buffer";
    QTest::newRow("22") << 0x22 << int(ckCounter) << "Number of CAN2 receiving filter frames";
    QTest::newRow("25") << 0x25 << int(ckCounter) << "Number of CAN2 receiving packet";
    QTest::newRow("26") << 0x26 << int(ckCounter) << "Number of CAN2 transmitting packet";
    QTest::newRow("27") << 0x27 << int(ckConnection) << "Connect status of CAN2 socketA ";
    QTest::newRow("28") << 0x28 << int(ckConnection) << "Connect status of CAN2 socketB";
    QTest::newRow("05 unknown") << 0x05 << int(ckUnknown) << QString();
    QTest::newRow("0F unknown") << 0x0F << int(ckUnknown) << QString();
    QTest::newRow("3C unknown") << 0x3C << int(ckUnknown) << QString();
    QTest::newRow("FF unknown") << 0xFF << int(ckUnknown) << QString();
}

void TstParseCan::codeTable() {
    QFETCH(int, code);
    QFETCH(int, kind);
    QFETCH(QString, caption);
    QCOMPARE(int(CanKindOf(quint8(code))), kind);
    const QString resName = CanCaptionResName(quint8(code));
    if (caption.isEmpty()) {
        QVERIFY(resName.isEmpty());
    } else {
        // The resource name is the fixed prefix plus the code's two upper-case hex digits, taken
        // from the row tag; for 0x0B that is resCptcxdtw_0B.
        QCOMPARE(resName, QStringLiteral("resCptcxdtw_") +
                              QString::fromLatin1(QTest::currentDataTag()).left(2));
        // ResSourceText maps that name to its source-language caption, so each row checks both the
        // name and the text behind it.
        QCOMPARE(ResSourceText(resName), caption);
    }
}

QTEST_GUILESS_MAIN(TstParseCan)
#include "tst_parsecan.moc"
