// The BOOTP record, the server's acceptance check, the reply, the restart command and the
// upgrade procedure's verdict on a request, all on bytes.

#include "bootp.h"

#include <QTest>

namespace {
const QByteArray cMac = QByteArray::fromHex("02A0C8000001");
const QByteArray cFlag("QV01");

// Builds the module's request with transaction id 0x12345678, then resizes it: resize pads with
// zero bytes past the built length or cuts the tail, which gives the wrong-length rows.
QByteArray Request(int ASize = cBootpSize) {
    QByteArray d = BootpRequest(cMac, cFlag, 0x12345678);
    d.resize(ASize, '\0');
    return d;
}
} // namespace

// Each _data slot fills a table, and QTest runs the slot of the same name once per row of it.
class TstBootp : public QObject {
    Q_OBJECT
private slots:
    void acceptance_data();
    void acceptance();
    void replyChangesOnlyOpAndAddresses();
    void upModeCommand();
    void verdict_data();
    void verdict();
};

void TstBootp::acceptance_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("accepted");
    // Every other row changes one thing in this accepted request, so each refusal comes from that
    // thing alone.
    QTest::newRow("module request") << Request() << true;
    // Lengths one short of and one over the record size are both refused, so only the exact size
    // passes and a request with DHCP options appended is not taken.
    QTest::newRow("299 bytes") << Request(299) << false;
    QTest::newRow("301 bytes (DHCP options)") << Request(301) << false;
    // Overwrites bytes at a fixed offset of an otherwise accepted request.
    auto with = [](int AOffset, const QByteArray &ABytes) {
        QByteArray d = Request();
        d.replace(AOffset, ABytes.size(), ABytes);
        return d;
    };
    // Offsets follow the BOOTP header: op 0, htype 1, hlen 2, hops 3, xid 4-7, secs 8-9, flags
    // 10-11; 0x8000 sets the broadcast bit.
    QTest::newRow("broadcast flag") << with(10, QByteArray::fromHex("8000")) << false;
    QTest::newRow("hops 1 (relayed)") << with(3, QByteArray::fromHex("01")) << false;
    QTest::newRow("op 2 (a reply)") << with(0, QByteArray::fromHex("02")) << false;
    QTest::newRow("htype 6") << with(1, QByteArray::fromHex("06")) << false;
    QTest::newRow("hlen 16") << with(2, QByteArray::fromHex("10")) << false;
    // Six bytes from offset 4 cover xid and secs and stop just before flags, so neither field is
    // checked.
    QTest::newRow("secs and xid do not matter") << with(4, QByteArray(6, char(0x7F))) << true;
}

void TstBootp::acceptance() {
    QFETCH(QByteArray, data);
    QFETCH(bool, accepted);
    QCOMPARE(IsBootpRequestAcceptable(data), accepted);
}

void TstBootp::replyChangesOnlyOpAndAddresses() {
    // Bytes 0-3 (op, htype, hlen, hops) keep their built values, so the packet still reads as a
    // request; 12-23 are skipped because the reply overwrites them.
    QByteArray req = Request();
    // Every byte the reply must carry back unchanged gets a value of its own.
    for (int i = 4; i < cBootpSize; ++i)
        if (i < 12 || i >= 24)
            req[i] = char(i * 7 + 1);
    const TBootpPacket pkt = BootpFromBytes(req);
    // The MAC text has no lower-case letters. cMac holds A0 and C8, so lower-case output would
    // fail here.
    QCOMPARE(BootpMacText(pkt), BootpMacText(pkt).toUpper());
    // The module address goes into ciaddr and yiaddr, and the local address into siaddr.
    const QByteArray reply =
        BootpReply(pkt, QStringLiteral("10.199.0.2"), QStringLiteral("10.199.0.1"));
    QCOMPARE(reply.size(), cBootpSize);
    QCOMPARE(quint8(reply[0]), quint8(2));
    QCOMPARE(reply.mid(12, 4), QByteArray::fromHex("0AC70002")); // ciaddr
    QCOMPARE(reply.mid(16, 4), QByteArray::fromHex("0AC70002")); // yiaddr
    QCOMPARE(reply.mid(20, 4), QByteArray::fromHex("0AC70001")); // siaddr
    // htype through flags (bytes 1-11) and everything from giaddr on come back as the request had
    // them.
    QCOMPARE(reply.mid(1, 11), req.mid(1, 11));
    QCOMPARE(reply.mid(24), req.mid(24));
}

void TstBootp::upModeCommand() {
    const QByteArray cmd = UpModeCommand(cMac);
    // Six 0xAA bytes, then the six-byte MAC four times, 30 bytes in all.
    QCOMPARE(cmd.toHex(' ').toUpper(),
             QByteArray("AA AA AA AA AA AA 02 A0 C8 00 00 01 02 A0 C8 00 00 01 "
                        "02 A0 C8 00 00 01 02 A0 C8 00 00 01"));
    QVERIFY(IsUpModeCommandFor(cmd, cMac));
    // A command built for one MAC does not match a MAC that differs only in its last byte.
    QVERIFY(!IsUpModeCommandFor(cmd, QByteArray::fromHex("02A0C8000002")));
    // A five-byte MAC gives no command at all.
    QVERIFY(UpModeCommand(QByteArray::fromHex("02A0C80000")).isEmpty());
}

void TstBootp::verdict_data() {
    QTest::addColumn<QString>("sender");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("mac");
    QTest::addColumn<bool>("checkMac");
    QTest::addColumn<QString>("flag");
    QTest::addColumn<int>("verdict");
    const QString any = QStringLiteral("0.0.0.0");
    QTest::newRow("the module") << any << 68 << "02A0C8000001" << true << "QV01" << int(bvAccept);
    QTest::newRow("MAC typed in lower case")
        << any << 68 << "02a0c8000001" << true << "QV01" << int(bvAccept);
    // Port 67 and an addressed sender are ignored rather than refused, so no MAC or flag verdict
    // is given.
    QTest::newRow("sender port 67")
        << any << 67 << "02A0C8000001" << true << "QV01" << int(bvIgnore);
    QTest::newRow("sender with an address")
        << "10.199.0.2" << 68 << "02A0C8000001" << true << "QV01" << int(bvIgnore);
    QTest::newRow("another module")
        << any << 68 << "02A0C8000002" << true << "QV01" << int(bvMacMismatch);
    QTest::newRow("another module, MAC not checked")
        << any << 68 << "02A0C8000002" << false << "QV01" << int(bvAccept);
    QTest::newRow("another firmware flag")
        << any << 68 << "02A0C8000001" << true << "QV02" << int(bvFwMismatch);
    QTest::newRow("another module with another flag: the MAC decides first")
        << any << 68 << "02A0C8000002" << true << "QV02" << int(bvMacMismatch);
}

void TstBootp::verdict() {
    QFETCH(QString, sender);
    QFETCH(int, port);
    QFETCH(QString, mac);
    QFETCH(bool, checkMac);
    QFETCH(QString, flag);
    QFETCH(int, verdict);
    // The packet always carries cMac and QV01. The columns vary what the procedure expects and
    // where the packet came from.
    const TBootpPacket pkt = BootpFromBytes(Request());
    QCOMPARE(int(CheckBootpForModule(pkt, sender, quint16(port), mac, checkMac, flag)), verdict);
}

// Runs on a core application with no GUI. The moc include is needed because the Q_OBJECT class is
// declared in this .cpp.
QTEST_GUILESS_MAIN(TstBootp)
#include "tst_bootp.moc"
