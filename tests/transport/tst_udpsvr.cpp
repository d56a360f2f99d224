// The UDP endpoint on loopback addresses: bindings, rebinding, sending, receiving, logging and
// the check for another process on the port.

#include "TestHome.h"
#include "UdpTestUtil.h"
#include "uGlobals.h"
#include "uLogCtrl.h"
#include "uUdpSvr.h"

#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTest>

namespace {

/// A loopback peer that records what it receives and can answer.
class TPeer {
public:
    // Binds only on the given loopback address, refusing to share it. A port of 0 lets the system
    // choose one, which Port() then reports. A failed bind is not raised here: tests that need a
    // fixed port check IsBound() before going on.
    explicit TPeer(const QString &AsAddr, quint16 APort = 0) {
        FSock.bind(QHostAddress(AsAddr), APort, QAbstractSocket::DontShareAddress);
    }
    bool IsBound() const { return FSock.state() == QAbstractSocket::BoundState; }
    quint16 Port() const { return FSock.localPort(); }
    /// Waits for ACount datagrams in total.
    bool WaitFor(int ACount, int ATimeoutMs = 5000) {
        QElapsedTimer t;
        t.start();
        // Polls in 50 ms steps and drains every pending datagram on each step. Received is never
        // cleared, so ACount is a running total: WaitFor(1) followed by WaitFor(2) waits for just
        // one more datagram.
        while (Received.size() < ACount && t.elapsed() < ATimeoutMs) {
            FSock.waitForReadyRead(50);
            while (FSock.hasPendingDatagrams())
                Received << FSock.receiveDatagram();
        }
        // A false result is also useful. Called with a short timeout and a count one higher than
        // expected, it shows that no extra datagram arrived.
        return Received.size() >= ACount;
    }
    // Sends from the peer's own bound socket, so the receiver sees this peer's address and port as
    // the sender.
    void SendTo(const QByteArray &AData, const QString &AsAddr, quint16 APort) {
        FSock.writeDatagram(AData, QHostAddress(AsAddr), APort);
    }
    // Filled only by WaitFor, in arrival order.
    QList<QNetworkDatagram> Received;

private:
    QUdpSocket FSock;
};

// One call of the endpoint's read handler, with the bytes and the binding it reported.
struct TReadCall {
    QByteArray Data;
    TBinding Binding;
};

} // namespace

class TstUdpSvr : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void creatLogCtrl();
    void secondSearchNeitherRebindsNorLogs();
    void reorderedAddressesRebind();
    void changedPortRebinds();
    void noAddressLeftKeepsTheBindings_data();
    void noAddressLeftKeepsTheBindings();
    void twoBindingsSendTwiceWithTheirSources();
    void sendBufToBindingIndex_data();
    void sendBufToBindingIndex();
    void sendingWhileInactiveSendsAndLogsNothing();
    void readHandsOnDataAndBinding();
    void readLineType_data();
    void readLineType();
    void highBytesReadAsQuestionMarks();
    void highCharactersSentAsQuestionMarks();
    void debugModeAddsHexLines();
    void binaryDatagramLoggedAsHex_data();
    void binaryDatagramLoggedAsHex();
    void longInboxIsHandedOnOverSeveralTurns();
    void inboxIsBoundedWhileAHandlerWaits();
    void socketErrorLoggedAsWarning();
    void bindingIsExclusive();
    void portOwnerOnWildcardIsReported();
    void portOwnerOnAnotherAddressIsNoObstacle();
    void busyPortWithoutLogFailsQuietly();
    void invalidSearchTargetKeepsTheOldOne();
    void loopbackTargetBindsLoopback();

private:
    // The in-memory view that the endpoint's log controller writes to; tests inspect its lines and
    // entries.
    std::unique_ptr<TMemoryLogView> FView;
    std::unique_ptr<TUdpSvr> FSvr;
    // Read-handler calls recorded by init; tests wait on its size with QTRY macros, which run the
    // event loop.
    QList<TReadCall> FReads;
};

// The debug flag changes what gets logged (hex lines), and several tests turn it on. It is reset
// here and in cleanup so each test starts from the same flags.
void TstUdpSvr::init() {
    gDebugMode = false;
    gShowStream = true;
    FView = std::make_unique<TMemoryLogView>();
    FSvr = std::make_unique<TUdpSvr>();
    // The log controller is created before any binding, so the bind hints ("Local IP:") and the
    // port-owner check are in effect for every test that uses FSvr.
    FSvr->CreatLogCtrl(FView.get());
    FReads.clear();
    // The handler keeps a copy of each call; tests that install their own handler replace this
    // one.
    FSvr->SetOnRead([this](const QByteArray &AData, const TBinding &ABinding) {
        FReads << TReadCall{AData, ABinding};
    });
}

// The endpoint goes first because its log controller keeps a pointer to the view (see View() in
// creatLogCtrl).
void TstUdpSvr::cleanup() {
    FSvr.reset();
    FView.reset();
    gDebugMode = false;
}

// A fresh endpoint has no controller. Each CreatLogCtrl call returns the new controller with
// default header filter, font size 12 and an empty Whois. A second call replaces the first and
// points at the new view.
void TstUdpSvr::creatLogCtrl() {
    TUdpSvr svr;
    QVERIFY(!svr.LogCtrl());
    TMemoryLogView a, b;
    TRichEditCtrl *first = svr.CreatLogCtrl(&a);
    QVERIFY(first);
    QCOMPARE(svr.LogCtrl(), first);
    QVERIFY(first->HeadFilter == gDefLogHeadFilter);
    QCOMPARE(first->MsgFontSize, 12);
    QVERIFY(first->Whois.isEmpty());
    TRichEditCtrl *second = svr.CreatLogCtrl(&b);
    QCOMPARE(svr.LogCtrl(), second);
    QCOMPARE(second->View(), &b);
}

// The peer listens on the target address at the search port, so the probe lands on its socket. The
// endpoint stays inactive until the first SearchDev binds it.
void TstUdpSvr::secondSearchNeitherRebindsNorLogs() {
    const quint16 port = FreeUdpPort();
    TPeer peer(QStringLiteral("127.0.0.5"), port);
    QVERIFY(peer.IsBound());
    FSvr->SetLocalAddresses({QStringLiteral("127.0.0.2")});
    QVERIFY(FSvr->SetSearchTarget(QStringLiteral("127.0.0.5")));
    QVERIFY(!FSvr->Active());

    QVERIFY(FSvr->SearchDev(QStringLiteral("KEY"), port));
    QVERIFY(FSvr->Active());
    QCOMPARE(CountContaining(*FView, QStringLiteral("Local IP:")), 1);
    QCOMPARE(CountContaining(*FView, QStringLiteral("127.0.0.2")), 2); // hint list + Tx source
    QVERIFY(peer.WaitFor(1));
    // Kept so the second search can be shown to reuse the binding rather than make a new one.
    const quint16 boundPort = FSvr->Binding(0).Port;

    // Same address list and port: no rebinding and no new hint. The equal sender ports below prove
    // one socket sent both probes.
    QVERIFY(FSvr->SearchDev(QStringLiteral("KEY"), port));
    QVERIFY(peer.WaitFor(2));
    QCOMPARE(CountContaining(*FView, QStringLiteral("Local IP:")), 1);
    // The same socket sent both: no rebinding happened.
    QCOMPARE(peer.Received.at(1).senderPort(), peer.Received.at(0).senderPort());
    QCOMPARE(FSvr->Binding(0).Port, boundPort);
    QCOMPARE(peer.Received.at(0).data(), QByteArray("KEY"));
    QCOMPARE(peer.Received.at(1).data(), QByteArray("KEY"));
}

// An unchanged list, in the same order, refreshes without rebinding. A reordered list counts as a
// change: it rebinds, logs a second hint and renumbers Index in list order.
void TstUdpSvr::reorderedAddressesRebind() {
    const quint16 port = FreeUdpPort();
    FSvr->SetLocalAddresses({QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")});
    QVERIFY(FSvr->F5Bindings(port));
    QCOMPARE(FSvr->BindingCount(), 2);
    QCOMPARE(FSvr->Binding(0).IP, QStringLiteral("127.0.0.2"));
    QVERIFY(FSvr->F5Bindings(port));
    QCOMPARE(CountContaining(*FView, QStringLiteral("Local IP:")), 1);

    FSvr->SetLocalAddresses({QStringLiteral("127.0.0.3"), QStringLiteral("127.0.0.2")});
    QVERIFY(FSvr->F5Bindings(port));
    QCOMPARE(CountContaining(*FView, QStringLiteral("Local IP:")), 2);
    QCOMPARE(FSvr->BindingCount(), 2);
    QCOMPARE(FSvr->Binding(0).IP, QStringLiteral("127.0.0.3"));
    QCOMPARE(FSvr->Binding(0).Index, 0);
    QCOMPARE(FSvr->Binding(1).IP, QStringLiteral("127.0.0.2"));
    QCOMPARE(FSvr->Binding(1).Index, 1);
    QVERIFY(FSvr->Active());
    // The hint lists the addresses one per line, in list order.
    const QStringList texts = FView->Texts();
    // The last hint belongs to the rebinding. The two lines after it are the addresses, in the
    // order SetLocalAddresses gave them.
    const int at = int(texts.lastIndexOf(QStringLiteral("Local IP:")));
    QVERIFY(at >= 0);
    QCOMPARE(texts.mid(at + 1, 2), (QStringList{"127.0.0.3", "127.0.0.2"}));
}

// The loop makes sure the two ports differ. With equal ports the second refresh would not rebind,
// and the hint count would stay at 1.
void TstUdpSvr::changedPortRebinds() {
    const quint16 a = FreeUdpPort();
    quint16 b = FreeUdpPort();
    while (b == a)
        b = FreeUdpPort();
    FSvr->SetLocalAddresses({QStringLiteral("127.0.0.2")});
    QVERIFY(FSvr->F5Bindings(a));
    QCOMPARE(FSvr->Binding(0).Port, a);
    QVERIFY(FSvr->F5Bindings(b));
    QCOMPARE(FSvr->Binding(0).Port, b);
    QCOMPARE(CountContaining(*FView, QStringLiteral("Local IP:")), 2);
    // After a deactivation the same list binds again.
    FSvr->SetActive(false);
    QVERIFY(FSvr->F5Bindings(b));
    QVERIFY(FSvr->Active());
    QCOMPARE(CountContaining(*FView, QStringLiteral("Local IP:")), 3);
}

void TstUdpSvr::noAddressLeftKeepsTheBindings_data() {
    QTest::addColumn<bool>("active");
    QTest::newRow("active") << true;
    QTest::newRow("deactivated") << false;
}

void TstUdpSvr::noAddressLeftKeepsTheBindings() {
    // The computer loses its last IPv4 address (cable pulled, DHCP lease gone): a refresh
    // leaves the bindings and the active state alone instead of tearing them down.
    QFETCH(bool, active);
    const quint16 port = FreeUdpPort();
    QStringList system{QStringLiteral("127.0.0.2")};
    // The lambda captures `system` by reference, so clearing or replacing the list changes what
    // the endpoint sees on its next refresh.
    FSvr->SetSystemAddressSource([&system] { return system; });
    QVERIFY(FSvr->F5Bindings(port));
    const TBinding before = FSvr->Binding(0);
    if (!active)
        FSvr->SetActive(false);
    const int lines = FView->LineCount();

    system.clear();
    // A refresh with no addresses still reports success and writes no log line. The binding's IP
    // and port match the earlier ones in both rows.
    QVERIFY(FSvr->F5Bindings(port));
    QCOMPARE(FSvr->Active(), active);
    QCOMPARE(FSvr->BindingCount(), 1);
    QCOMPARE(FSvr->Binding(0).IP, before.IP);
    QCOMPARE(FSvr->Binding(0).Port, before.Port);
    QCOMPARE(FView->LineCount(), lines);
    // Only the active row can receive. Datagrams to the old binding still reach the handler, with
    // that binding's IP.
    if (active) {
        TPeer peer(QStringLiteral("127.0.0.5"));
        peer.SendTo("still here", before.IP, before.Port);
        QTRY_COMPARE_WITH_TIMEOUT(FReads.size(), 1, 5000);
        QCOMPARE(FReads.at(0).Binding.IP, before.IP);
    }

    // An address again: the bindings follow it.
    system = QStringList{QStringLiteral("127.0.0.3")};
    // This holds in both rows: even the deactivated endpoint becomes active once an address
    // returns.
    QVERIFY(FSvr->F5Bindings(port));
    QVERIFY(FSvr->Active());
    QCOMPARE(FSvr->BindingCount(), 1);
    QCOMPARE(FSvr->Binding(0).IP, QStringLiteral("127.0.0.3"));
}

// With two local addresses, one search sends the probe once from each binding, both on the search
// port. Arrival order from two sockets is not fixed, so the senders are sorted before comparing.
void TstUdpSvr::twoBindingsSendTwiceWithTheirSources() {
    const quint16 port = FreeUdpPort();
    TPeer peer(QStringLiteral("127.0.0.5"), port);
    QVERIFY(peer.IsBound());
    FSvr->SetLocalAddresses({QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")});
    QVERIFY(FSvr->SetSearchTarget(QStringLiteral("127.0.0.5")));
    QVERIFY(FSvr->SearchDev(QStringLiteral("KEY"), port));
    QVERIFY(peer.WaitFor(2));
    QStringList senders;
    for (const auto &d : peer.Received) {
        senders << QStringLiteral("%1:%2")
                       .arg(QHostAddress(d.senderAddress().toIPv4Address()).toString())
                       .arg(d.senderPort());
        QCOMPARE(d.data(), QByteArray("KEY"));
    }
    senders.sort();
    QCOMPARE(senders, (QStringList{QStringLiteral("127.0.0.2:%1").arg(port),
                                   QStringLiteral("127.0.0.3:%1").arg(port)}));
    for (const QString &local : {QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")}) {
        // Each send gets its own log entry, keyed "local:port -> target:port". Its header starts
        // with the Tx tag and ends with the [Asc] rendering tag.
        const auto entries =
            EntriesFrom(*FView, QStringLiteral("%1:%2 -> 127.0.0.5:%2").arg(local).arg(port));
        QCOMPARE(entries.size(), 1);
        QVERIFY(entries.first().Header.startsWith(QLatin1String(">[Tx ->]")));
        QVERIFY(entries.first().Header.endsWith(QLatin1String("[Asc]")));
        QCOMPARE(entries.first().Text(), QStringLiteral("KEY"));
    }
}

// An index inside 0..count-1 sends from that binding only. Any other value, here the count itself,
// -1 and 99, sends from every binding.
void TstUdpSvr::sendBufToBindingIndex_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("senders");
    QTest::newRow("first") << 0 << QStringList{"127.0.0.2"};
    QTest::newRow("second") << 1 << QStringList{"127.0.0.3"};
    QTest::newRow("count") << 2 << QStringList{"127.0.0.2", "127.0.0.3"};
    QTest::newRow("-1") << -1 << QStringList{"127.0.0.2", "127.0.0.3"};
    QTest::newRow("far out") << 99 << QStringList{"127.0.0.2", "127.0.0.3"};
}

void TstUdpSvr::sendBufToBindingIndex() {
    QFETCH(int, index);
    QFETCH(QStringList, senders);
    TPeer peer(QStringLiteral("127.0.0.5"));
    FSvr->SetLocalAddresses({QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")});
    QVERIFY(FSvr->F5Bindings(0)); // the system picks each binding's port
    FSvr->SendBufTo(QStringLiteral("127.0.0.5"), peer.Port(), "AT+X\r\n", index);
    QVERIFY(peer.WaitFor(int(senders.size())));
    // A short second wait with a count one higher shows that no extra copy was sent.
    QVERIFY(!peer.WaitFor(int(senders.size()) + 1, 200)); // and no more
    QStringList got;
    for (const auto &d : peer.Received)
        got << QHostAddress(d.senderAddress().toIPv4Address()).toString();
    got.sort();
    QCOMPARE(got, senders);
    // The text is logged with its line end split off.
    const auto entries = LogEntries(*FView);
    int tx = 0;
    for (const auto &e : entries)
        if (e.Header.startsWith(QLatin1String(">[Tx ->]"))) {
            ++tx;
            // "AT+X\r\n" is logged with its line end split off: the text line, then an empty line.
            QCOMPARE(e.Lines, (QStringList{"AT+X", ""}));
        }
    QCOMPARE(tx, int(senders.size()));
}

// Once deactivated, SendStrTo neither sends (the peer gets nothing within 200 ms) nor adds a log
// line.
void TstUdpSvr::sendingWhileInactiveSendsAndLogsNothing() {
    TPeer peer(QStringLiteral("127.0.0.5"));
    FSvr->SetLocalAddresses({QStringLiteral("127.0.0.2")});
    QVERIFY(FSvr->F5Bindings(0));
    QVERIFY(FSvr->SetActive(false));
    const int lines = FView->LineCount();
    FSvr->SendStrTo(QStringLiteral("127.0.0.5"), peer.Port(), QStringLiteral("AT"), -1);
    QVERIFY(!peer.WaitFor(1, 200));
    QCOMPARE(FView->LineCount(), lines);
}

// The datagram goes to binding 1. The handler gets the bytes unchanged, plus that binding with
// Index 1 and the sender's address and port filled in.
void TstUdpSvr::readHandsOnDataAndBinding() {
    TPeer peer(QStringLiteral("127.0.0.5"));
    FSvr->SetLocalAddresses({QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")});
    QVERIFY(FSvr->F5Bindings(0));
    const TBinding b1 = FSvr->Binding(1);
    peer.SendTo("+OK=1\r\n", b1.IP, b1.Port);
    QTRY_COMPARE_WITH_TIMEOUT(FReads.size(), 1, 5000);
    QCOMPARE(FReads.first().Data, QByteArray("+OK=1\r\n"));
    const TBinding &got = FReads.first().Binding;
    QCOMPARE(got.IP, QStringLiteral("127.0.0.3"));
    QCOMPARE(got.Port, b1.Port);
    QCOMPARE(got.Index, 1);
    QCOMPARE(got.PeerIP, QStringLiteral("127.0.0.5"));
    QCOMPARE(got.PeerPort, peer.Port());
    // The endpoint's list keeps the last sender too.
    QCOMPARE(FSvr->Binding(1).PeerIP, QStringLiteral("127.0.0.5"));
    // Received datagrams are logged under "local:port <- peer:port" with the Rx tag.
    const auto entries = EntriesFrom(
        *FView, QStringLiteral("127.0.0.3:%1 <- 127.0.0.5:%2").arg(b1.Port).arg(peer.Port()));
    QCOMPARE(entries.size(), 1);
    QVERIFY(entries.first().Header.startsWith(QLatin1String(">[Rx <-]")));
}

// The rows show that only bytes starting with upper-case "ERR" are styled as errors. A leading
// "+", lower case or a line end in front makes the line ltRxOk.
void TstUdpSvr::readLineType_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("lineType");
    QTest::newRow("ERR upper case") << QByteArray("ERR=-2") << int(ltRxErr);
    QTest::newRow("ERR alone") << QByteArray("ERR") << int(ltRxErr);
    QTest::newRow("plus before ERR") << QByteArray("+ERR=-2") << int(ltRxOk);
    QTest::newRow("lower case") << QByteArray("err=-2") << int(ltRxOk);
    QTest::newRow("line end before ERR") << QByteArray("\r\nERR") << int(ltRxOk);
    QTest::newRow("OK") << QByteArray("+OK") << int(ltRxOk);
}

void TstUdpSvr::readLineType() {
    QFETCH(QByteArray, data);
    QFETCH(int, lineType);
    TPeer peer(QStringLiteral("127.0.0.5"));
    FSvr->SetLocalAddresses({QStringLiteral("127.0.0.2")});
    QVERIFY(FSvr->F5Bindings(0));
    peer.SendTo(data, QStringLiteral("127.0.0.2"), FSvr->Binding(0).Port);
    QTRY_COMPARE_WITH_TIMEOUT(FReads.size(), 1, 5000);
    const auto entries = EntriesFrom(
        *FView,
        QStringLiteral("127.0.0.2:%1 <- 127.0.0.5:%2").arg(FSvr->Binding(0).Port).arg(peer.Port()));
    QCOMPARE(entries.size(), 1);
    // Font size 12 is the controller default that creatLogCtrl checks, so the entry's point size
    // must match it.
    const TLineStyle expected = LineTypeStyle(TeLineType(lineType), 12);
    QCOMPARE(entries.first().Style.Color, expected.Color);
    QCOMPARE(entries.first().Style.Bold, expected.Bold);
    QCOMPARE(entries.first().Style.PointSize, 12);
}

// The literal is split after \xC4 because "\xC4B" would read as one hex escape. The length 5 is
// passed explicitly. Bytes above 0x7F become '?', while 0x7F stays as it is: "A\xC4B\x7F\x80"
// gives "A?B\x7F?".
void TstUdpSvr::highBytesReadAsQuestionMarks() {
    QCOMPARE(AsciiBytesToStr(QByteArray("A\xC4"
                                        "B\x7F\x80",
                                        5)),
             QStringLiteral("A?B\x7F?"));
    TPeer peer(QStringLiteral("127.0.0.5"));
    FSvr->SetLocalAddresses({QStringLiteral("127.0.0.2")});
    QVERIFY(FSvr->F5Bindings(0));
    // The handler receives the raw byte 0xC4; only the text form, both converted and logged, shows
    // '?'.
    peer.SendTo(QByteArray("+OK=\xC4", 5), QStringLiteral("127.0.0.2"), FSvr->Binding(0).Port);
    QTRY_COMPARE_WITH_TIMEOUT(FReads.size(), 1, 5000);
    QCOMPARE(AsciiBytesToStr(FReads.first().Data), QStringLiteral("+OK=?"));
    QVERIFY(FView->Texts().contains(QStringLiteral("+OK=?")));
}

void TstUdpSvr::highCharactersSentAsQuestionMarks() {
    QCOMPARE(StrToAsciiBytes(QStringLiteral("K\u00C4Y\u4E2D")), QByteArray("K?Y?"));
    TPeer peer(QStringLiteral("127.0.0.5"));
    FSvr->SetLocalAddresses({QStringLiteral("127.0.0.2")});
    QVERIFY(FSvr->F5Bindings(0));
    FSvr->SendStrTo(QStringLiteral("127.0.0.5"), peer.Port(), QStringLiteral("S\u00E9ARCH"), 0);
    QVERIFY(peer.WaitFor(1));
    QCOMPARE(peer.Received.first().data(), QByteArray("S?ARCH"));
}

// In debug mode a text datagram gets two entries under the same key: [Asc] with the text, then
// [Hex] with each byte as two upper-case digits and a space, so "AT" gives "41 54 ".
void TstUdpSvr::debugModeAddsHexLines() {
    gDebugMode = true;
    TPeer peer(QStringLiteral("127.0.0.5"));
    FSvr->SetLocalAddresses({QStringLiteral("127.0.0.2")});
    QVERIFY(FSvr->F5Bindings(0));
    const quint16 port = FSvr->Binding(0).Port;
    FSvr->SendStrTo(QStringLiteral("127.0.0.5"), peer.Port(), QStringLiteral("AT"), 0);
    QVERIFY(peer.WaitFor(1));
    peer.SendTo(QByteArray("ERR\xC4", 4), QStringLiteral("127.0.0.2"), port);
    QTRY_COMPARE_WITH_TIMEOUT(FReads.size(), 1, 5000);

    const auto tx = EntriesFrom(
        *FView, QStringLiteral("127.0.0.2:%1 -> 127.0.0.5:%2").arg(port).arg(peer.Port()));
    QCOMPARE(tx.size(), 2);
    QVERIFY(tx.at(0).Header.endsWith(QLatin1String("[Asc]")));
    QCOMPARE(tx.at(0).Text(), QStringLiteral("AT"));
    QVERIFY(tx.at(1).Header.endsWith(QLatin1String("[Hex]")));
    QCOMPARE(tx.at(1).Text(), QStringLiteral("41 54 "));

    const auto rx = EntriesFrom(
        *FView, QStringLiteral("127.0.0.2:%1 <- 127.0.0.5:%2").arg(port).arg(peer.Port()));
    QCOMPARE(rx.size(), 2);
    QCOMPARE(rx.at(0).Text(), QStringLiteral("ERR?"));
    // The hex line shows the raw 0xC4, while the text line shows '?'.
    QCOMPARE(rx.at(1).Text(), QStringLiteral("45 52 52 C4 "));
    // Both lines of an "ERR" datagram carry its line type.
    QCOMPARE(rx.at(1).Style.Color, LineTypeStyle(ltRxErr, 12).Color);
}

// Each row lists, per log entry, the 5-character rendering tag and then the text. Control bytes
// other than tab, CR and LF make a datagram binary: it is logged only as [Hex], even in debug
// mode. High bytes still count as text.
void TstUdpSvr::binaryDatagramLoggedAsHex_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("debug");
    QTest::addColumn<QStringList>("logged"); // per entry: rendering tag, then the text

    const QByteArray can("\xAA\x00\x01\x00\x00\x00\x01\x55", 8);
    const QStringList canHex{"[Hex]", "AA 00 01 00 00 00 01 55 "};
    QTest::newRow("CAN status frame") << can << false << canHex;
    QTest::newRow("CAN status frame, debug mode: still one line") << can << true << canHex;
    QTest::newRow("DEL") << QByteArray("AT\x7F") << false << QStringList{"[Hex]", "41 54 7F "};
    QTest::newRow("NUL at the end")
        << QByteArray("+OK\0", 4) << false << QStringList{"[Hex]", "2B 4F 4B 00 "};
    QTest::newRow("tab and line ends are text")
        << QByteArray("+OK=a\tb\r\n") << false << QStringList{"[Asc]", "+OK=a\tb\r\n"};
    QTest::newRow("a high byte is text")
        << QByteArray("+OK=\xC4") << false << QStringList{"[Asc]", "+OK=?"};
    QTest::newRow("text, debug mode")
        << QByteArray("+OK") << true << QStringList{"[Asc]", "+OK", "[Hex]", "2B 4F 4B "};
    // A datagram of any size costs a bounded line: its first 1024 bytes and its length.
    const QByteArray bigText = QByteArray(1024, 'a') + QByteArray(63976, 'b');
    QTest::newRow("64 KB of text")
        << bigText << true
        << QStringList{"[Asc]", QString(1024, 'a') + " ... (65000 bytes)", "[Hex]",
                       QString("61 ").repeated(1024) + " ... (65000 bytes)"};
    // 1024 + 64000 = 65024 bytes of control bytes, so only a truncated [Hex] line appears.
    const QByteArray bigBinary = QByteArray(1024, '\x01') + QByteArray(64000, '\x02');
    QTest::newRow("64 KB of binary")
        << bigBinary << false
        << QStringList{"[Hex]", QString("01 ").repeated(1024) + " ... (65024 bytes)"};
}

void TstUdpSvr::binaryDatagramLoggedAsHex() {
    QFETCH(QByteArray, data);
    QFETCH(bool, debug);
    QFETCH(QStringList, logged);
    gDebugMode = debug;
    TPeer peer(QStringLiteral("127.0.0.5"));
    FSvr->SetLocalAddresses({QStringLiteral("127.0.0.2")});
    QVERIFY(FSvr->F5Bindings(0));
    const quint16 port = FSvr->Binding(0).Port;
    peer.SendTo(data, QStringLiteral("127.0.0.2"), port);
    QTRY_COMPARE_WITH_TIMEOUT(FReads.size(), 1, 5000);
    // Logging truncates and converts, but the handler always receives the full datagram.
    QCOMPARE(FReads.first().Data, data); // the handler gets the bytes as they came
    QStringList got;
    for (const TLogEntry &e : EntriesFrom(
             *FView, QStringLiteral("127.0.0.2:%1 <- 127.0.0.5:%2").arg(port).arg(peer.Port()))) {
        QVERIFY2(e.Header.startsWith(QLatin1String(">[Rx <-]")), qPrintable(e.Header));
        // right(5) takes the "[Asc]" or "[Hex]" tag at the end of the header.
        got << e.Header.right(5) << e.Text();
    }
    QCOMPARE(got, logged);
}

void TstUdpSvr::longInboxIsHandedOnOverSeveralTurns() {
    // 1000 datagrams waiting at once, each taking its handler 0.1 ms: the window gets turns of
    // its event loop in between, and the datagrams still come in order.
    constexpr int cCount = 1000;
    TPeer peer(QStringLiteral("127.0.0.5"));
    FSvr->SetLocalAddresses({QStringLiteral("127.0.0.2")});
    QVERIFY(FSvr->F5Bindings(0));
    int turns = 0;
    // A zero-interval timer fires once per event-loop pass, so `turns` counts how many passes the
    // loop has made.
    QTimer turn;
    turn.setInterval(0);
    connect(&turn, &QTimer::timeout, [&turns] { ++turns; });
    QVector<int> turnOfRead;
    QStringList texts;
    FSvr->SetOnRead([&](const QByteArray &AData, const TBinding &) {
        turnOfRead << turns;
        texts << QString::fromLatin1(AData);
        QElapsedTimer busy;
        busy.start();
        // A busy wait of 100000 ns (0.1 ms) per datagram. It blocks the loop, so turns only
        // advance between delivery slices.
        while (busy.nsecsElapsed() < 100000) {
        }
    });
    // All 1000 are sent before the event loop runs, so they wait in the socket together.
    for (int i = 0; i < cCount; ++i)
        peer.SendTo(QByteArray::number(i), QStringLiteral("127.0.0.2"), FSvr->Binding(0).Port);
    turn.start();
    QTRY_COMPARE_WITH_TIMEOUT(texts.size(), cCount, 30000);
    QStringList expected;
    for (int i = 0; i < cCount; ++i)
        expected << QString::number(i);
    QCOMPARE(texts, expected);
    // 100 ms of handling in slices of at most cDeliverSliceMs.
    QVERIFY2(turnOfRead.last() - turnOfRead.first() >= 100 / TUdpSvr::cDeliverSliceMs - 1,
             qPrintable(QStringLiteral("%1 turns").arg(turnOfRead.last() - turnOfRead.first())));
}

void TstUdpSvr::inboxIsBoundedWhileAHandlerWaits() {
    // The handler of a datagram on one binding runs the event loop while 300 more arrive on the
    // other: the inbox takes its bound's worth, drops the rest with one warning, and hands on
    // what it took, in order, once the handler is done.
    TPeer peer(QStringLiteral("127.0.0.5"));
    FSvr->SetLocalAddresses({QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")});
    QVERIFY(FSvr->F5Bindings(0));
    // Set after binding, so it applies to the inbox these bindings share.
    FSvr->SetInboxMax(100);
    const TBinding first = FSvr->Binding(0);
    const TBinding other = FSvr->Binding(1);
    auto warnings = [this] {
        return CountContaining(*FView, QStringLiteral("Receiving faster than handled"));
    };
    QStringList texts;
    FSvr->SetOnRead([&](const QByteArray &AData, const TBinding &) {
        texts << QString::fromLatin1(AData);
        // Only the first call floods and waits; later calls just record the data.
        if (texts.size() > 1)
            return;
        for (int i = 1; i <= 300; ++i)
            peer.SendTo(QByteArray::number(i), other.IP, other.Port);
        // QTRY runs a nested event loop inside the handler. The 300 datagrams on the other binding
        // land in the inbox instead of a second handler call. The inbox stops at 100 and reports
        // the overflow exactly once.
        QTRY_COMPARE_WITH_TIMEOUT(warnings(), 1, 10000);
        QCOMPARE(FSvr->InboxCount(), size_t(100));
    });
    peer.SendTo("0", first.IP, first.Port);
    // 1 + 100: the first 100 of the flood are kept (the last is "100") and later arrivals are
    // dropped. The inbox is empty once they have been handed on.
    QTRY_COMPARE_WITH_TIMEOUT(texts.size(), 101, 10000);
    QCOMPARE(FSvr->InboxCount(), size_t(0));
    QCOMPARE(texts.last(), QStringLiteral("100"));
    QCOMPARE(warnings(), 1);
    // Emptied, it takes datagrams again.
    peer.SendTo("again", other.IP, other.Port);
    QTRY_COMPARE_WITH_TIMEOUT(texts.size(), 102, 10000);
    QCOMPARE(texts.last(), QStringLiteral("again"));
}

void TstUdpSvr::socketErrorLoggedAsWarning() {
    TPeer peer(QStringLiteral("127.0.0.5"));
    FSvr->SetLocalAddresses({QStringLiteral("127.0.0.2")});
    QVERIFY(FSvr->F5Bindings(0));
    // Larger than any UDP datagram: the send fails on the spot.
    FSvr->SendBufTo(QStringLiteral("127.0.0.5"), peer.Port(), QByteArray(70000, 'x'), 0);
    bool warned = false;
    for (const auto &e : LogEntries(*FView))
        if (e.Header.startsWith(QLatin1String(">[Warn]"))) {
            warned = true;
            QVERIFY(!e.Text().isEmpty());
            QCOMPARE(e.Style.Color, LineTypeStyle(ltWarn, 12).Color);
        }
    QVERIFY(warned);
    // The endpoint keeps working.
    FSvr->SendBufTo(QStringLiteral("127.0.0.5"), peer.Port(), "AT", 0);
    QVERIFY(peer.WaitFor(1));
}

// Once the endpoint holds the port, neither a sharing bind on the same address nor a wildcard bind
// with ShareAddress succeeds.
void TstUdpSvr::bindingIsExclusive() {
    const quint16 port = FreeUdpPort();
    FSvr->SetLocalAddresses({QStringLiteral("127.0.0.2")});
    QVERIFY(FSvr->F5Bindings(port));
    QUdpSocket intruder;
    QVERIFY(!intruder.bind(QHostAddress(QStringLiteral("127.0.0.2")), port,
                           QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
    QVERIFY(!intruder.bind(QHostAddress::AnyIPv4, port, QAbstractSocket::ShareAddress));
}

// A separate process holds the port on the wildcard address. Refreshing then fails, leaves no
// binding, and logs a single four-line warning: the message, the port, the holder's process ID,
// and the absolute path of its executable.
void TstUdpSvr::portOwnerOnWildcardIsReported() {
    const quint16 port = FreeUdpPort();
    TPortHolder holder;
    QVERIFY2(holder.Start(QStringLiteral("0.0.0.0"), port), "socat could not hold the port");
    FSvr->SetLocalAddresses({QStringLiteral("127.0.0.2")});
    QVERIFY(!FSvr->F5Bindings(port));
    QVERIFY(!FSvr->Active());
    QCOMPARE(FSvr->BindingCount(), 0);
    QVector<TLogEntry> warns;
    for (const auto &e : LogEntries(*FView))
        if (e.Header.startsWith(QLatin1String(">[Warn]")))
            warns << e;
    QCOMPARE(warns.size(), 1);
    const QStringList lines = warns.first().Lines;
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0), QStringLiteral("Port is occupied"));
    QCOMPARE(lines.at(1), QStringLiteral("Port: %1").arg(port));
    QCOMPARE(lines.at(2), QStringLiteral("Process ID: %1").arg(holder.Pid()));
    QVERIFY2(lines.at(3).startsWith(QLatin1String("Path: /")) &&
                 lines.at(3).endsWith(QLatin1String("socat")),
             qPrintable(lines.at(3)));
    // The search that met the busy port sends nothing.
    TPeer peer(QStringLiteral("127.0.0.5"), FreeUdpPort());
    QVERIFY(FSvr->SetSearchTarget(QStringLiteral("127.0.0.5")));
    QVERIFY(!FSvr->SearchDev(QStringLiteral("KEY"), port));
    QCOMPARE(CountContaining(*FView, QStringLiteral("KEY")), 0);
}

void TstUdpSvr::portOwnerOnAnotherAddressIsNoObstacle() {
    const quint16 port = FreeUdpPort();
    TPortHolder holder;
    QVERIFY2(holder.Start(QStringLiteral("127.0.0.3"), port), "socat could not hold the port");
    FSvr->SetLocalAddresses({QStringLiteral("127.0.0.2")});
    QVERIFY(FSvr->F5Bindings(port));
    QVERIFY(FSvr->Active());
    QCOMPARE(FSvr->BindingCount(), 1);
    QCOMPARE(FSvr->Binding(0).Port, port);
    QCOMPARE(CountContaining(*FView, QStringLiteral("Port is occupied")), 0);
}

void TstUdpSvr::busyPortWithoutLogFailsQuietly() {
    const quint16 port = FreeUdpPort();
    TPortHolder holder;
    QVERIFY2(holder.Start(QStringLiteral("0.0.0.0"), port), "socat could not hold the port");
    TUdpSvr svr; // no log controller: no port check, the bind itself fails
    svr.SetLocalAddresses({QStringLiteral("127.0.0.2")});
    // With no log to write to, the bind itself fails and the endpoint stays inactive.
    QVERIFY(!svr.F5Bindings(port));
    QVERIFY(!svr.Active());
}

void TstUdpSvr::invalidSearchTargetKeepsTheOldOne() {
    // By default the search goes to the IPv4 broadcast address.
    QCOMPARE(FSvr->SearchAddresses(), QStringList{"255.255.255.255"});
    QString err;
    QVERIFY(FSvr->SetSearchTarget(QStringLiteral("127.0.0.2-3"), &err));
    QVERIFY(!FSvr->SetSearchTarget(QStringLiteral("10.0.0.0/8"), &err));
    QVERIFY(!err.isEmpty());
    QCOMPARE(FSvr->SearchTarget(), QStringLiteral("127.0.0.2-3"));
    QCOMPARE(FSvr->SearchAddresses(), (QStringList{"127.0.0.2", "127.0.0.3"}));
}

// A loopback search target switches the local addresses to 127.0.0.1. A later explicit
// SetLocalAddresses still takes precedence.
void TstUdpSvr::loopbackTargetBindsLoopback() {
    QVERIFY(FSvr->SetSearchTarget(QStringLiteral("127.0.0.2-9")));
    QCOMPARE(FSvr->LocalAddresses(), QStringList{"127.0.0.1"});
    FSvr->SetLocalAddresses({QStringLiteral("127.0.0.4")});
    QCOMPARE(FSvr->LocalAddresses(), QStringList{"127.0.0.4"});
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication. The .moc include is needed because
// the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TstUdpSvr)
#include "tst_udpsvr.moc"
